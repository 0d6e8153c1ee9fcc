// The download run's windows on screen (Xvfb): the progress window fed by a fake run
// on a worker thread, the update offer and the date dialog. Photographs go into the
// build folder.
#include <gtest/gtest.h>
#include <wx/datectrl.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/wx.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include "gui_test_environment.h"
#include "net/conn_err.h"
#include "net/socket.h"
#include "platform/cp1252.h"
#include "platform/string_table.h"
#include "retrieval/ui/progress_dlg.h"
#include "retrieval/ui/run_dialogs.h"
#include "screenshot.h"
#include "store/options_data.h"
#include "store/registry.h"

namespace cv {
namespace {

void Photograph(wxWindow* window, const std::string& name) { test::Photograph(window, CV_SCREENSHOT_DIR, name); }

// Waits (serving events) until `done`; a guard against a hang, not a timing condition.
bool PumpUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    test::PumpEvents(10);
  }
  return true;
}

void WaitFor(const std::atomic<bool>& flag) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!flag && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

wxColour TextColour(wxListCtrl* list, long row) { return list->GetItemTextColour(row); }

// A run of two reviews on its own thread fills the window through the link only; the
// window shows each step, and the run's end closes it with the run's result.
TEST(ProgressWindow, AFakeRunFillsTheWindowAndEndsIt) {
  WriteRegistryDword(RegRoot::CurrentUser, kProductKey, "bShowDetails", 1);
  CClipUpdateDlg dialog(nullptr);
  std::shared_ptr<ProgressWindowLink> link = dialog.Link();
  std::atomic<bool> looked{false};
  std::atomic<bool> runEnded{false};
  std::thread run([&] {
    // The run waits for the window before it writes to it.
    while (!link->HasWindow()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    link->SetCaption(LoadResString(kTextConnecting));
    link->SetReviewCount(2);
    link->DeleteAllRows();
    // An "&" in the review's name is shown as written.
    link->SetReviewCaption(0, Utf8ToCp1252("Economia & finanza"));
    link->SetListRedraw(false);
    link->SetProgressRange(4);
    link->AddRow("https://www.corriere.it/economia/1", "Corriere della Sera", Utf8ToCp1252("Borse in rialzo, spread giù"));
    link->AddRow("https://www.repubblica.it/economia/2", "la Repubblica", "Il PIL del terzo trimestre");
    link->AddRow("https://www.ilsole24ore.com/art/3", "Il Sole 24 Ore", "Tassi, la BCE decide");
    link->AddRow("https://www.lastampa.it/economia/4", "La Stampa", "Mercati asiatici in calo");
    link->AddRow("https://www.corriere.it/economia/1", "Duplicato", "Una seconda riga per lo stesso indirizzo");
    link->SetListRedraw(true);
    link->SetRowState("https://www.corriere.it/economia/1", "in ricezione");
    link->SetRowState("https://www.corriere.it/economia/1", "recuperato");
    link->SetRowState("https://www.repubblica.it/economia/2", "Errore recuperando");
    link->SetRowState("https://www.ilsole24ore.com/art/3", "in ricezione");
    link->SetRowState("https://nowhere.example/9", "recuperato");  // no row: ignored
    link->SetProgressPos(2);
    EXPECT_EQ(link->ReviewIndex(), 0);
    EXPECT_EQ(link->JobCount(), 4);
    WaitFor(looked);
    link->SetReviewCaption(2, "");
    link->RunDone(0);
    runEnded = true;
  });
  bool seen = false;
  test::WhenModal<CClipUpdateDlg> look([&](CClipUpdateDlg* d) {
    // Everything the run sent has arrived once the bar stands at its position.
    ASSERT_TRUE(PumpUntil([&] { return d->Content().Position() == 2 && d->Content().Rows().size() == 4 &&
                                       d->Content().Rows()[2].state == RowState::kReceiving; }));
    wxListCtrl* list = d->List();
    EXPECT_EQ(list->GetItemCount(), 4);
    EXPECT_EQ(list->GetItemText(0, 0), "Corriere della Sera");
    EXPECT_EQ(list->GetItemText(0, 3), "recuperato");
    EXPECT_EQ(list->GetItemText(1, 3), "errore");
    EXPECT_EQ(list->GetItemText(3, 3), "in attesa");
    EXPECT_EQ(TextColour(list, 0), wxColour(0, 0, 0));
    EXPECT_EQ(TextColour(list, 1), wxColour(128, 0, 0));
    EXPECT_EQ(TextColour(list, 2), wxColour(0, 0, 128));
    EXPECT_EQ(TextColour(list, 3), wxColour(128, 128, 128));
    EXPECT_EQ(d->CaptionText()->GetLabelText(),
              wxString::FromUTF8("Aggiornamento in corso della Rassegna:\nEconomia & finanza"));
    EXPECT_EQ(d->Gauge()->GetValue(), CClipUpdateDlg::kGaugeScale * 2 / 8);
    EXPECT_TRUE(d->DetailsShown());
    Photograph(d, "progress_window");
    // Enter, Escape and the close box do not end the window.
    for (int key : {WXK_ESCAPE, WXK_RETURN}) {
      wxKeyEvent e(wxEVT_CHAR_HOOK);
      e.m_keyCode = key;
      d->GetEventHandler()->ProcessEvent(e);
    }
    d->Close();
    test::PumpEvents(50);
    EXPECT_TRUE(d->IsModal());
    seen = true;
    looked = true;
  });
  EXPECT_EQ(dialog.ShowModal(), 0);
  run.join();
  EXPECT_TRUE(seen);
  EXPECT_TRUE(runEnded);
  EXPECT_EQ(dialog.RunResult(), 0);
  EXPECT_EQ(dialog.Gauge()->GetValue(), CClipUpdateDlg::kGaugeScale);  // the end of the searches
  EXPECT_EQ(g_bKeepFrameEnabled.load(), 1);
}

TEST(ProgressWindow, CancelSetsTheRunsFlagsAndTheWindowStays) {
  g_bCancelRun = 0;
  g_HTTPCancel = 0;
  CClipUpdateDlg dialog(nullptr);
  test::WhenModal<CClipUpdateDlg> press([&](CClipUpdateDlg* d) {
    test::Press(d, CClipUpdateDlg::kIdCancelRun);
    EXPECT_EQ(g_bCancelRun.load(), 1);
    EXPECT_EQ(g_HTTPCancel.load(), 1);
    test::PumpEvents(30);
    EXPECT_TRUE(d->IsModal());
    d->Link()->RunDone(1);  // the worker ends the window
  });
  EXPECT_EQ(dialog.ShowModal(), 0);
  EXPECT_EQ(dialog.RunResult(), 1);
  g_bCancelRun = 0;
  g_HTTPCancel = 0;
}

TEST(ProgressWindow, TheDetailsChoiceIsKept) {
  WriteRegistryDword(RegRoot::CurrentUser, kProductKey, "bShowDetails", 0);
  int collapsed = 0;
  {
    CClipUpdateDlg dialog(nullptr);
    EXPECT_FALSE(dialog.DetailsShown());
    EXPECT_FALSE(dialog.List()->IsShown());
    EXPECT_EQ(dialog.DetailsButton()->GetLabel(), "Dettagli...");
    collapsed = dialog.GetSize().y;
    dialog.Show();
    test::PumpEvents(50);
    Photograph(&dialog, "progress_window_collapsed");
    dialog.ToggleDetails();
    EXPECT_EQ(dialog.DetailsButton()->GetLabel(), "Nascondi...");
    EXPECT_GT(dialog.GetSize().y, collapsed);
    EXPECT_EQ(ReadRegistryDword(RegRoot::CurrentUser, kProductKey, "bShowDetails", 0), 1u);
  }
  CClipUpdateDlg again(nullptr);
  EXPECT_TRUE(again.DetailsShown());
  EXPECT_TRUE(again.List()->IsShown());
}

// A worker's calls that arrive after the window has gone are dropped.
TEST(ProgressWindow, CallsAfterTheWindowHasGoneAreDropped) {
  std::shared_ptr<ProgressWindowLink> link;
  {
    CClipUpdateDlg dialog(nullptr);
    link = dialog.Link();
    link->AddRow("u", "s", "t");
  }
  link->AddRow("v", "s", "t");
  link->RunDone(0);
  EXPECT_FALSE(link->HasWindow());
  test::PumpEvents(50);
}

TEST(RunDialogs, TheUpdateOfferCountsAsPostponedWhenNobodyAnswers) {
  g_Options.serverHost = "news.example.org";
  {
    CUpdateDlg offer(nullptr, std::chrono::milliseconds(300));
    bool shot = false;
    test::WhenModal<CUpdateDlg> photo([&](CUpdateDlg* d) {
      Photograph(d, "update_offer");
      shot = true;
    });
    EXPECT_EQ(offer.ShowModal(), kIdCancel);
    EXPECT_TRUE(shot);
  }
  CUpdateDlg offer(nullptr);
  test::WhenModal<CUpdateDlg> press([](CUpdateDlg* d) { test::Press(d, CUpdateDlg::kIdUpdateNow); });
  EXPECT_EQ(offer.ShowModal(), kIdOk);
  g_Options.serverHost.clear();
}

// The run asks from its worker thread; the window opens on the user-interface thread.
TEST(RunDialogs, TheRunAsksFromItsThread) {
  WxRunPrompts prompts;
  std::atomic<int> answer{0};
  std::atomic<bool> done{false};
  test::WhenModal<CUpdateDlg> press([](CUpdateDlg* d) { test::Press(d, CUpdateDlg::kIdLater); });
  std::thread run([&] {
    answer = prompts.OfferProgramUpdate();
    done = true;
  });
  EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
  run.join();
  EXPECT_EQ(answer.load(), kIdCancel);
}

TEST(RunDialogs, TheDateDialogKeepsTheTimeOfDay) {
  std::tm tm{};
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 4;
  tm.tm_mday = 7;
  tm.tm_hour = 15;
  tm.tm_min = 30;
  tm.tm_isdst = -1;
  const int64_t start = std::mktime(&tm);
  WxRunPrompts prompts;
  int64_t date = start;
  test::WhenModal<CChooseRefreshDateDlg> choose([&](CChooseRefreshDateDlg* d) {
    d->Picker()->SetValue(wxDateTime(3, wxDateTime::May, 2024));
    Photograph(d, "refresh_date_dialog");
    test::Press(d, wxID_OK);
  });
  ASSERT_TRUE(prompts.ChooseRefreshDate(date));
  EXPECT_EQ(date, DayWithTimeOf(2024, 5, 3, start));
  EXPECT_EQ(start - date, 4 * 86400);
  // Confirmed untouched: the day it started with.
  test::WhenModal<CChooseRefreshDateDlg> ok([](CChooseRefreshDateDlg* d) { test::Press(d, wxID_OK); });
  date = start;
  ASSERT_TRUE(prompts.ChooseRefreshDate(date));
  EXPECT_EQ(date, start);
  test::WhenModal<CChooseRefreshDateDlg> cancel([](CChooseRefreshDateDlg* d) { d->EndModal(wxID_CANCEL); });
  date = 5;
  EXPECT_FALSE(prompts.ChooseRefreshDate(date));
  EXPECT_EQ(date, 5);
}

}  // namespace
}  // namespace cv
