// A download run started from the main window (Xvfb): a normal start on a fresh data
// folder fetches the source list from the fixture central server (TLS on 127.0.0.1)
// once the user agrees, opens the main window, and "Le notizie di oggi..." runs the
// download with the progress window until the articles are stored and the tree is
// filled again. A run or a reload asked for while a find in the archive works stops
// the find first.
#include <gtest/gtest.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/wx.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "app/main_commands.h"
#include "export/ui/export_commands.h"
#include "export/docs/print_stamp.h"
#include "export/ui/print_windows.h"
#include "platform/input_fence.h"
#include "maintenance/ui/find_dlg.h"
#include "panes/ui/tree_view.h"
#include "reviews/find_text.h"
#include "store/article_view.h"
#include "store/clock.h"
#include "app/run_controller.h"
#include "app/shell_channel.h"
#include "app/shell_context.h"
#include "app/ui/main_frame.h"
#include "app/ui/main_panes.h"
#include "app/ui/prompts_wx.h"
#include "app/ui/shell_app.h"
#include "app/ui/splash_wx.h"
#include "central_fixture.h"
#include "gui_test_environment.h"
#include "net_test_support.h"
#include "panes/ui/list_view.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "retrieval/controller.h"
#include "retrieval/ui/progress_dlg.h"
#include "reviews/query_cache.h"
#include "reviews/review_tables.h"
#include "reviews/ui/query_sheet.h"
#include "run_tables.h"
#include "screenshot.h"
#include "store/cb_data.h"
#include "store/registry.h"
#include "ui_test_helpers.h"

namespace cv {
namespace {

constexpr RegRoot kUser = RegRoot::CurrentUser;

// Takes every message of the program, and keeps its text.
struct RecordingMessages : HeadlessPrompts {
  int Message(const MessageRequest& request) override {
    texts.push_back(request.text);
    return kAnswerOk;
  }
  std::vector<std::string> texts;
};

int StoredArticles(const std::string& folder) {
  CCBData db(folder);
  db.compactOnClose = false;
  CCBArticle& a = db.articles;
  int n = 0;
  if (!a.Open(1)) return n;
  for (bool row = a.Seek(0, "", "ID"); row; row = a.Next()) ++n;
  a.Close();
  return n;
}

// The program with its real main window on a data folder of its own, pointed at the
// fixture central server: two reviews in fresh tables (no source list yet, so the start
// fetches it once the user agrees), the windows, the controller and the prompts.
class MainWindowRun : public ::testing::Test {
 protected:
  void TearDown() override { SetFindArticlePause(std::chrono::microseconds(0)); }
  void SetUp() override {
    server_.SetArticles("borsa", server_.MakeArticles(testing::kFixtureSourceA, 1, 3, "Borsa"));
    server_.SetArticles("meteo", server_.MakeArticles(testing::kFixtureSourceB, 7, 2, "Meteo"));
    WriteRegistryString(kUser, kProductKey, "DefaultServerHost", server_.Host());
    WriteRegistryString(kUser, kProductKey, "serviceRedirectHost", server_.Host());
    WriteRegistryString(kUser, kProductKey, "ExtraCaFile", testing::SharedPki().CaFile());
    WriteRegistryString(kUser, kProductKey, "id", "87");
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    data_ = PrivateTempFolder() + "main-window-run/" + info->name() + "/";
    (void)!std::system(("rm -rf '" + data_ + "'").c_str());
    ASSERT_TRUE(MakeDirs(data_, 0700));
    ASSERT_TRUE(testing::MakeRunReviews(data_, {{"Borsa", "borsa"}, {"Meteo", "meteo"}},
                                        {testing::kFixtureSourceA, testing::kFixtureSourceB}));
  }

  // Starts the program, runs `body` with its main window, and ends the program.
  void WithMainWindow(const std::function<void(CMainFrame* frame)>& body) {
    InstallDownloadRunController();
    InstallPrompts(&prompts_);
    WxRunPrompts runPrompts;
    SetRunPrompts(&runPrompts);
    WxSplash splash;
    WxShellWindows windows(prompts_);
    windows_ = &windows;
    WxLoop loop;
    SetProgressWindowFactory([] { return std::make_unique<ProgressWindowHandle>(WxPrompts::Parent()); });
    {
      ShellContext context(ParseCommandLine({"-DATA=" + data_}), ShellFrontEnd{prompts_, splash, windows, loop},
                           std::make_unique<AbsentAgent>());
      windows.SetDatabase([&context] { return context.database.Get(); });
      windows.SetController([&context] { return dynamic_cast<ShellRunController*>(context.controller.get()); });
      windows.SetRunRequester([&context] {
        if (auto* shell = dynamic_cast<ShellRunController*>(context.controller.get())) {
          shell->Controller().SetFrameRunFlag(0);
          shell->OnDogo(1);
        }
      });
      // A fresh data folder has no source list: the start offers to fetch it, and the
      // user says yes (the photograph shows the question).
      NativeBoxAnswer restore(GTK_RESPONSE_YES, "restore_sources_question");
      const StartupResult started = context.Start();
      EXPECT_TRUE(restore.Done());
      if (started.runLoop && windows.Frame()) {
        EXPECT_TRUE(FileExists(data_ + "papers.cfg")) << "the source list came from the central server";
        test::PumpEvents(200);
        body(windows.Frame());
        windows.Frame()->Close();
        test::PumpEvents(100);
      } else {
        ADD_FAILURE() << "the program did not start: " << started.stopReason;
      }
      context.Shutdown();
    }
    windows_ = nullptr;
    SetProgressWindowFactory(nullptr);
    SetRunPrompts(nullptr);
    InstallPrompts(nullptr);
    SetRunControllerFactory(nullptr);
  }

  // Waits for the network job under way (started by the command just run) to end.
  void WaitForTheNetwork() {
    EXPECT_NE(g_bNetworkBusy.load(), 0) << "no network job was started";
    EXPECT_TRUE(test::PumpUntil([&] { return g_bNetworkBusy.load() == 0; }, 60000));
    test::PumpEvents(300);
  }

  testing::CentralFixture server_{&testing::SharedPki().Server()};
  std::string data_;
  WxPrompts prompts_;
  WxShellWindows* windows_ = nullptr;
};

TEST_F(MainWindowRun, TodaysNewsFromTheMainWindowRunsTheDownload) {
  server_.pageLatencyMs = 100;
  WithMainWindow([&](CMainFrame* frame) {
    // The command runs as the menu item would; the progress window comes up at once.
    bool progressSeen = false;
    wxTimer look;
    look.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      for (wxWindow* w : wxTopLevelWindows) {
        auto* d = dynamic_cast<CClipUpdateDlg*>(w);
        if (d && d->IsShown()) progressSeen = true;
      }
    });
    look.Start(10);
    EXPECT_TRUE(frame->RunCommand(kCmdTodaysNews));
    prompts_.PumpUntil([&] { return g_bNetworkBusy.load() != 0; });
    EXPECT_FALSE(frame->IsEnabled()) << "the main window waits while the run works";
    prompts_.PumpUntil([&] { return g_bNetworkBusy.load() == 0; });
    test::PumpEvents(300);
    look.Stop();

    EXPECT_TRUE(progressSeen);
    EXPECT_TRUE(frame->IsEnabled());
    EXPECT_EQ(server_.SearchForms().size(), 2u);
    EXPECT_EQ(StoredArticles(data_), 5);
    // The tree was filled again after the run; its first filter shows today's articles.
    ASSERT_NE(windows_->Panes(), nullptr);
    ASSERT_NE(windows_->Panes()->ListView(), nullptr);
    // Every column of the list is in sight: the title column takes only the room the
    // others leave.
    {
      wxDataViewCtrl* ctrl = windows_->Panes()->ListView()->ListCtrl();
      int others = 0;
      for (unsigned i = 0; i < ctrl->GetColumnCount(); ++i)
        if (ctrl->GetColumn(i)->GetModelColumn() != 2) others += ctrl->GetColumn(i)->GetWidth();
      int title = 0;
      for (unsigned i = 0; i < ctrl->GetColumnCount(); ++i)
        if (ctrl->GetColumn(i)->GetModelColumn() == 2) title = ctrl->GetColumn(i)->GetWidth();
      EXPECT_LE(title + others, ctrl->GetClientSize().x + 60) << "title " << title << ", the others " << others;
    }
    test::Photograph(frame, CV_SCREENSHOT_DIR, "main_window_after_a_run");
    // Each built-in filter ("all reviews", no review rows) exports what its list shows:
    // CSV, PDF and MHTML files for a filter with articles, a message and no file for
    // one without.
    for (int32_t f : {0, 1, 2, 3}) {
      windows_->Panes()->Tree()->Tree()->SelectItem(windows_->Panes()->Tree()->FindFilterItem(f));
      test::PumpEvents(300);
      const int listed = windows_->Panes()->ListView()->ItemCount();
      for (int command : {kCmdExportCsv, kCmdExportPdf, kCmdExportMhtml}) {
        const std::string target = data_ + "filter" + std::to_string(f) + "-" + std::to_string(command);
        SetFileAsker([&](const FileQuestion&) { return target; });
        RecordingMessages quiet;
        InstallPrompts(&quiet);
        EXPECT_TRUE(frame->RunCommand(command));
        InstallPrompts(&prompts_);
        SCOPED_TRACE("filter " + std::to_string(f) + ", command " + std::to_string(command));
        if (listed == 0) {
          EXPECT_FALSE(FileExists(target));
          ASSERT_EQ(quiet.texts.size(), 1u);
          EXPECT_NE(quiet.texts[0].find("non contiene articoli"), std::string::npos) << quiet.texts[0];
          continue;
        }
        EXPECT_TRUE(quiet.texts.empty()) << quiet.texts[0];
        const std::string written = ReadWholeFile(target).value_or("");
        if (command == kCmdExportCsv) EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), listed + 1);
        if (command == kCmdExportPdf) EXPECT_EQ(written.rfind("%PDF", 0), 0u);
        if (command == kCmdExportMhtml) EXPECT_NE(written.find("multipart/related"), std::string::npos);
      }
    }
    EXPECT_GT(windows_->Panes()->ListView()->ItemCount(), 0) << "the month's filter lists the run's articles";
    SetFileAsker(nullptr);
  });
}

// A review made through the review sheet is what the next download run asks the
// central server for: its words, its sources, its sections and its result limit.
TEST_F(MainWindowRun, AReviewMadeInTheSheetIsWhatTheRunSends) {
  WithMainWindow([&](CMainFrame* frame) {
    auto tick = [](wxListCtrl* list, long row) {
      ASSERT_GE(row, 0);
      list->CheckItem(row, true);
      wxListEvent checked(wxEVT_LIST_ITEM_CHECKED, list->GetId());
      checked.SetEventObject(list);
      checked.m_itemIndex = row;
      list->GetEventHandler()->ProcessEvent(checked);
    };
    test::WhenModal<CQuerySheet> fill([&](CQuerySheet* sheet) {
      sheet->keywords->title->SetValue("Teatro");
      sheet->keywords->keywords->SetValue("teatro AND prima");
      sheet->keywords->excluded->SetValue("calcio");
      sheet->keywords->maximum->SetValue(42);
      sheet->ShowPage(kPageFonti);
      for (const char* name : {"Corriere di Prova", "Gazzetta di Prova"})
        tick(sheet->papers->list, sheet->papers->list->FindItem(-1, name));
      sheet->ShowPage(kPageSezioni);
      tick(sheet->sections->list, sheet->sections->list->FindItem(-1, "Economia"));
      test::Press(sheet, wxID_OK);
    });
    EXPECT_TRUE(frame->RunCommand(kCmdNewQuery));
    EXPECT_TRUE(fill.Done());
    ASSERT_GT(GetQueryIdByName("Teatro"), 0);

    EXPECT_TRUE(frame->RunCommand(kCmdTodaysNews));
    prompts_.PumpUntil([&] { return g_bNetworkBusy.load() != 0; });
    prompts_.PumpUntil([&] { return g_bNetworkBusy.load() == 0; });
    test::PumpEvents(300);

    std::vector<std::pair<std::string, std::string>> sent;
    for (const auto& form : server_.SearchForms())
      for (const auto& field : form)
        if (field == std::pair<std::string, std::string>("testo", "teatro AND prima")) sent = form;
    ASSERT_FALSE(sent.empty()) << "the new review was searched";
    auto values = [&](const std::string& name) {
      std::vector<std::string> out;
      for (const auto& [key, value] : sent)
        if (key == name) out.push_back(value);
      return out;
    };
    EXPECT_EQ(values("not"), std::vector<std::string>{"calcio"});
    EXPECT_EQ(values("Giornale"), (std::vector<std::string>{"101", "102"})) << "catalogue order";
    EXPECT_EQ(values("Categorie"), std::vector<std::string>{"2"});
    EXPECT_EQ(values("max"), std::vector<std::string>{"42"});
  });
}

// `count` articles of today in the table `table` of the data folder, each a page of a
// few kilobytes; the first `matching` hold the word "Pantheon". Their addresses are
// pages of the fixture server.
void FillArticles(const std::string& data, const std::string& table, int count, int matching,
                  const testing::CentralFixture& server) {
  CCBData db(data, "", table);
  db.compactOnClose = false;
  CCBArticle& a = db.articles;
  ASSERT_TRUE(a.Open(0) || (a.Create() && a.Open(0)));
  std::string filler;
  for (int i = 0; i < 400; ++i) filler += "<p>Paragrafo " + std::to_string(i * 7919 % 1000) + " del giornale di oggi.</p>";
  for (int n = 1; n <= count; ++n) {
    ASSERT_TRUE(a.AddNew());
    a.reviewId = 1;
    a.date = static_cast<time_t>(NowSeconds());
    a.artDate = a.date;
    a.source = "Gazzetta di Prova";
    a.title = "Articolo " + std::to_string(n);
    a.url = server.ArticleUrl(testing::kFixtureSourceA, 100 + n);
    a.text = "<html><body><h1>" + a.title + "</h1>" + (n <= matching ? "<p>Pantheon</p>" : "") + filler +
             std::to_string(n) + "</body></html>";
    a.category = 0;
    ASSERT_TRUE(a.Update());
  }
  a.Close();
}

// Starts a find in the archive for "Pantheon" over every article of the table the list
// shows, as the find dialog does.
void StartFind(CMainFrame* frame) {
  // A millisecond an article keeps the search at work for seconds on any machine.
  SetFindArticlePause(std::chrono::milliseconds(1));
  WhenModal<CDlgFind> act([&](CDlgFind* d) {
    static_cast<wxTextCtrl*>(d->FindWindow(CDlgFind::kIdText))->SetValue("Pantheon");
    static_cast<wxRadioButton*>(d->FindWindow(CDlgFind::kIdAllFolders))->SetValue(true);
    Press(d, wxID_OK);
  });
  EXPECT_TRUE(frame->RunCommand(kCmdFindInArchive));
}

bool FindWindowOpen() {
  for (wxWindow* w : wxTopLevelWindows)
    if (dynamic_cast<CFindingDlg*>(w) && !w->IsBeingDeleted() && w->IsShown()) return true;
  return false;
}

// A run asked for while a find runs over the archived articles: the find stops, its
// progress window closes and the list is back on the current articles before the run
// begins, and the run stores its articles there. At the end of the cycle the tree's
// first item is selected, open and in sight.
TEST_F(MainWindowRun, ARunStopsAFindInTheArchiveAndShowsTheCurrentArticles) {
  FillArticles(data_, "ARCHIVE", 3000, 0, server_);
  WithMainWindow([&](CMainFrame* frame) {
    EXPECT_TRUE(frame->RunCommand(kCmdArchivedArticles));
    ASSERT_TRUE(ArchiveTableShown());
    StartFind(frame);
    ASSERT_TRUE(FindInArchiveRunning()) << "the find is still at work when the run is asked for";
    ASSERT_TRUE(FindWindowOpen());
    test::Photograph(frame, CV_SCREENSHOT_DIR, "find_running_before_a_run");

    EXPECT_TRUE(frame->RunCommand(kCmdTodaysNews));
    EXPECT_FALSE(FindInArchiveRunning());
    EXPECT_FALSE(FindWindowOpen());
    EXPECT_FALSE(ArchiveTableShown());
    WaitForTheNetwork();
    EXPECT_EQ(StoredArticles(data_), 5);

    CNTreeView* tree = windows_->Panes()->Tree();
    ASSERT_NE(tree, nullptr);
    const wxTreeItemId first = tree->ItemOf(tree->Model().FirstItem());
    ASSERT_TRUE(first.IsOk());
    EXPECT_EQ(tree->Tree()->GetSelection(), first);
    EXPECT_TRUE(tree->Tree()->IsExpanded(first));
    EXPECT_TRUE(tree->Tree()->IsVisible(first));
    test::Photograph(frame, CV_SCREENSHOT_DIR, "main_window_after_a_run_during_a_find");
  });
}

// A reload asked for while a find runs over the current articles: the find stops and
// its progress window closes; the list stays on the current articles, whose selected
// row is fetched again and stored.
TEST_F(MainWindowRun, AReloadStopsAFindInTheArchive) {
  FillArticles(data_, "ARTICLES", 4000, 3, server_);
  WithMainWindow([&](CMainFrame* frame) {
    StartFind(frame);
    CNListView* list = windows_->Panes()->ListView();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(test::PumpUntil([&] { return list->ItemCount() >= 1; }, 60000));
    ASSERT_TRUE(FindInArchiveRunning()) << "the find is still at work when the reload is asked for";
    // The user clicks the first row found: the list has the focus and a selected row.
    list->SetRowState(0, true);
    list->TakeFocus();
    test::PumpEvents(50);
    ASSERT_TRUE(FindInArchiveRunning());
    const std::string url = list->Pane().RowAt(0)->url;

    NativeBoxAnswer yes(GTK_RESPONSE_YES, "");
    EXPECT_TRUE(frame->RunCommand(kCmdReload));
    EXPECT_TRUE(yes.Done());
    EXPECT_FALSE(FindInArchiveRunning());
    EXPECT_FALSE(FindWindowOpen());
    EXPECT_FALSE(ArchiveTableShown());
    WaitForTheNetwork();

    CCBData db(data_);
    db.compactOnClose = false;
    CCBArticle& a = db.articles;
    ASSERT_TRUE(a.Open(1));
    bool reloaded = false;
    for (bool row = a.Seek(0, "", "ID"); row; row = a.Next())
      if (a.url == url) reloaded = a.text.find("Il testo dell'articolo") != std::string::npos;
    a.Close();
    EXPECT_TRUE(reloaded) << url;
  });
}

}  // namespace
}  // namespace cv

namespace cv {
namespace {

// "Stampa" after a run, printed to PDF files through GTK's print-to-file backend (the
// printer check honours the same seam): the tree's filter as its index page after
// "Stampa Filtro", then two selected rows of the list, one page each in one document,
// with the progress window up until the last page has gone.
TEST_F(MainWindowRun, PrintPrintsTheTreesFilterAndTheSelectedRows) {
  const std::string printed = data_ + "printed/";
  ASSERT_TRUE(MakeDirs(printed, 0700));
  ::setenv("CLIPVANE_PRINT_TO_PDF", printed.c_str(), 1);
  auto pdfs = [&] {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(printed)) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
  };
  WithMainWindow([&](CMainFrame* frame) {
    EXPECT_TRUE(frame->RunCommand(kCmdTodaysNews));
    WaitForTheNetwork();
    CNTreeView* tree = windows_->Panes()->Tree();
    tree->Tree()->SelectItem(tree->FindFilterItem(0));
    tree->Tree()->SetFocus();
    ASSERT_TRUE(test::PumpUntil([&] { return frame->Snapshot().focus == FocusArea::kTree; }));
    test::PumpEvents(300);
    ASSERT_GT(windows_->Panes()->ListView()->ItemCount(), 1);

    test::WhenModal<CPrintReviewDlg> choose([](CPrintReviewDlg* dialog) {
      static_cast<wxRadioButton*>(dialog->FindWindow(1071))->SetValue(true);  // "solo indice"
      test::Press(dialog, wxID_OK);
    });
    EXPECT_TRUE(frame->RunCommand(kCmdPrint));
    EXPECT_TRUE(choose.Done());
    EXPECT_TRUE(test::PumpUntil([&] { return g_bNetworkBusy.load() == 0 && !PrintProgressWindow(); }, 90000));
    ASSERT_EQ(pdfs().size(), 1u);
    std::string index;
    if (FILE* pipe = ::popen(("pdftotext '" + pdfs()[0] + "' -").c_str(), "r")) {
      char buffer[4096];
      for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) index.append(buffer, n);
      ::pclose(pipe);
    }
    EXPECT_NE(index.find("Borsa"), std::string::npos) << index;

    CNListView* list = windows_->Panes()->ListView();
    list->ClearSelection();
    for (int row : {0, 1}) list->SetRowState(row, true);
    list->ListCtrl()->SetFocus();
    ASSERT_TRUE(test::PumpUntil([&] { return frame->Snapshot().focus == FocusArea::kList; }));
    EXPECT_TRUE(frame->RunCommand(kCmdPrint));
    EXPECT_TRUE(test::PumpUntil([&] { return PrintProgressWindow() != nullptr; }, 10000));
    EXPECT_FALSE(frame->IsEnabled()) << "the main window waits while the pages print";
    EXPECT_TRUE(test::PumpUntil([&] { return !PrintProgressWindow(); }, 90000));
    EXPECT_TRUE(frame->IsEnabled());
    // One print, one document: the two rows, a sheet each.
    ASSERT_EQ(pdfs().size(), 2u);
    EXPECT_EQ(PdfPageCount(pdfs()[1]), 2);

    // "Imposta pagina..." opens the program's page setup, whose margins the prints use.
    test::WhenModal<CPageSetupDlg> setup([](CPageSetupDlg* dialog) {
      static_cast<wxTextCtrl*>(dialog->FindWindow(1155))->SetValue("1");
      test::Press(dialog, wxID_OK);
    });
    EXPECT_TRUE(frame->RunCommand(kCmdPageSetup));
    EXPECT_TRUE(test::PumpUntil([&] { return setup.Done(); }, 10000));
    EXPECT_EQ(ReadRegistryString(kUser, kPageSetupKey, "LeftMargin"), "1.000");
  });
  ::unsetenv("CLIPVANE_PRINT_TO_PDF");
}

}  // namespace
}  // namespace cv
