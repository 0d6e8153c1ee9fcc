// The shell's windows on screen (Xvfb): every question and wait window, the splash,
// the about box with its credits, and the three windowed modes of the start-up road
// run as the program runs them. Each window is photographed into the build folder.
#include <gtest/gtest.h>
#include <wx/combo.h>
#include <wx/datectrl.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>
#include <wx/uiaction.h>
#include <wx/wx.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "app/shell_channel.h"
#include "app/shell_context.h"
#include "app/option_pages.h"
#include "app/ui/about_dlg.h"
#include "app/ui/command_dialogs.h"
#include "app/ui/options_dlg.h"
#include "app/ui/main_frame.h"
#include "app/ui/main_panes.h"
#include "app/ui/prompts_wx.h"
#include "app/ui/shell_app.h"
#include "app/ui/splash_wx.h"
#include "gui_test_environment.h"
#include "panes/ui/review_picker.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/input_fence.h"
#include "platform/log.h"
#include "platform/ui/toolkit_asserts.h"
#include "platform/string_table.h"
#include "platform/ui/date_field.h"
#include "store/archive_access.h"
#include "store/cb_file.h"
#include "store/clock.h"
#include "store/registry.h"
#include "store/table_repair.h"
#include "ui_test_helpers.h"
#include "x_desktop.h"
#include "../../tools/italian_locale.h"

#include <X11/keysym.h>

extern char** environ;

namespace cv {
namespace {

// The date fields write and read dates as the Italian interface does ("13/12/2026"),
// in an Italian locale and in the plain C one alike (the toolkit's picker wrote
// 12/13/2026 there); their calendar names the months in Italian. The locale is made
// with localedef where the system has none; numbers keep their point in both.
TEST(Locale, DateFieldsWriteItalianDatesInEveryLocale) {
  const auto check = [](bool photograph) {
    UseUserLocaleInWindows();
    const int64_t day = FromLocalTime(2026, 12, 13, 10, 30, 0);
    auto* dialog = new CDlgCambiaData(nullptr, day);
    dialog->Show();
    test::PumpEvents(50);
    CDateField* field = dialog->Picker();
    EXPECT_EQ(field->Combo()->GetValue(), "13/12/2026");
    EXPECT_EQ(field->GetValue(), wxDateTime(13, wxDateTime::Dec, 2026));
    EXPECT_EQ(dialog->Time(), day) << "the day shown, at the time of the command";
    // Typed: day first, whatever the separators; two-digit years of this century.
    field->Combo()->ChangeValue("5.3.24");
    EXPECT_EQ(field->GetValue(), wxDateTime(5, wxDateTime::Mar, 2024));
    field->Combo()->ChangeValue("31/02/2024");
    EXPECT_FALSE(field->GetValue().IsValid()) << "no such day";
    field->SetValue(wxDateTime(13, wxDateTime::Dec, 2026));
    if (photograph) {
      field->ShowCalendar();
      test::PumpEvents(300);
      const wxRect r = dialog->GetScreenRect();
      SaveScreen(r.x, r.y, 420, 360, "date_field_calendar");
      field->Combo()->Dismiss();
    }
    dialog->Destroy();
    test::PumpEvents(50);
    const double half = std::atof("0.5");
    EXPECT_EQ(half, 0.5) << "numbers keep their point";
  };
  {
    SCOPED_TRACE("the process's own locale (C)");
    check(true);
  }
  test::ItalianLocale italian;
  if (italian.Available()) {
    SCOPED_TRACE("it_IT.UTF-8");
    check(false);
    italian.Leave();
  }
  UseUserLocaleInWindows();
}

TEST(DayText, WrittenAndReadDayFirst) {
  EXPECT_EQ(DayText({2026, 12, 14}), "14/12/2026");
  EXPECT_EQ(DayText({2024, 3, 5}), "05/03/2024");
  const struct {
    const char* typed;
    std::optional<DayOfYear> day;
  } cases[] = {{"14/12/2026", DayOfYear{2026, 12, 14}}, {"5.3.24", DayOfYear{2024, 3, 5}},
               {" 29-02-2024 ", DayOfYear{2024, 2, 29}}, {"29/02/2023", std::nullopt},
               {"12/13/2026", std::nullopt},             {"", std::nullopt},
               {"14/12", std::nullopt},                  {"14/12/2026/1", std::nullopt},
               {"14/x/2026", std::nullopt},              {"00/12/2026", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(ParseDayText(c.typed), c.day) << c.typed;
}

TEST(Prompts, TheMessageBoxAndItsAutomaticClose) {
  WxPrompts prompts;
  MessageRequest r;
  r.text = LoadResString(758);
  r.icon = PromptIcon::kStop;
  {
    NativeBoxAnswer answer(GTK_RESPONSE_OK, "message_box");
    EXPECT_EQ(prompts.Message(r), kAnswerOk);
    EXPECT_TRUE(answer.Done());
  }
  r.text = LoadResString(351);
  r.icon = PromptIcon::kQuestion;
  r.buttons = PromptButtons::kYesNo;
  {
    NativeBoxAnswer answer(GTK_RESPONSE_NO, "question_box");
    EXPECT_EQ(prompts.Message(r), kAnswerNo);
  }
  // The program's own box ends by itself with OK; with no Cancel shown, Escape still cancels.
  r.buttons = PromptButtons::kOk;
  r.autoCloseMs = 300;
  r.text = "Errore durante l'invio di Rassegna";
  bool shot = false;
  WhenModal<AutoCloseMessageBox> photo([&](AutoCloseMessageBox* d) { Photograph(d, "message_box_auto_close"); shot = true; });
  EXPECT_EQ(prompts.Message(r), kAnswerOk);
  EXPECT_TRUE(shot);
  r.autoCloseMs = 60000;
  WhenModal<AutoCloseMessageBox> escape([](AutoCloseMessageBox* d) {
    wxKeyEvent key(wxEVT_CHAR_HOOK);
    key.m_keyCode = WXK_ESCAPE;
    d->GetEventHandler()->ProcessEvent(key);
  });
  EXPECT_EQ(prompts.Message(r), kAnswerCancel);
}

// The boxes that say why the archive could not be changed or used, as the program
// shows them: the read-only archive at start-up and a command it refuses, an unusable
// lock file, a full disk, a subscription password not kept. Each is photographed so
// that its long text can be looked at.
TEST(Prompts, TheBoxesThatSayWhyTheArchiveCannotBeChanged) {
  WxPrompts prompts;
  SetArchiveReadOnly("Permission denied", EACCES);
  const struct {
    std::string text;
    PromptIcon icon;
    const char* shot;
  } boxes[] = {
      {ArchiveReadOnlyNotice("/home/mario/.local/share/Clipvane/Data"), PromptIcon::kExclamation,
       "message_archive_read_only"},
      {ArchiveReadOnlyRefusal(), PromptIcon::kExclamation, "message_archive_read_only_refusal"},
      {TableLockRefusalText("/home/mario/.local/share/Clipvane/Data/ARTICLES.lck", "is a FIFO"), PromptIcon::kStop,
       "message_table_lock_refused"},
      {StoreFailureText(xbase::kErrWrite, ENOSPC), PromptIcon::kStop, "message_disk_full"},
      {LoadResString(61217), PromptIcon::kExclamation, "message_password_not_kept"},
  };
  SetArchiveReadOnly("");
  for (const auto& b : boxes) {
    SCOPED_TRACE(b.shot);
    EXPECT_EQ(b.text.find("%s"), std::string::npos);
    MessageRequest r;
    r.text = b.text;
    r.icon = b.icon;
    NativeBoxAnswer answer(GTK_RESPONSE_OK, b.shot);
    EXPECT_EQ(prompts.Message(r), kAnswerOk);
    EXPECT_TRUE(answer.Done());
  }
}

TEST(Prompts, DuringAScheduledRunNobodyWatchesQuestionsTakeTheirSafeAnswers) {
  WxPrompts prompts;
  std::atomic<bool> unattended{true};
  prompts.FollowUnattended(&unattended);
  EXPECT_TRUE(prompts.Unattended());
  MessageRequest r;
  r.text = "Sovrascrivere?";
  r.buttons = PromptButtons::kYesNo;
  EXPECT_EQ(prompts.Message(r), kAnswerNo);
  EXPECT_EQ(prompts.ConfirmDelete("Eliminare?"), kAnswerCancel);
  EXPECT_EQ(prompts.CorruptTable(), kCorruptExit);
  for (wxWindow* w : wxTopLevelWindows) EXPECT_FALSE(w->IsShown()) << w->GetLabel();
  // The connection notice waits for its automatic retry instead of opening.
  ShellConnErrPrompt connErr(&unattended);
  SetConnErrPrompt(&connErr);
  struct InstantClock : NoticeClock {
    std::chrono::milliseconds Now() override { return now; }
    void Sleep(std::chrono::milliseconds span) override { now += span; }
    std::chrono::milliseconds now{0};
  } clock;
  CConnErrDlg notice(CConnErrDlg::kMsgNoInternet, &clock);
  EXPECT_EQ(notice.DoModal(), kIdOk);
  EXPECT_TRUE(notice.EndedByTimer());
  SetConnErrPrompt(nullptr);
  unattended = false;
  EXPECT_FALSE(prompts.Unattended());
}

TEST(Prompts, QuestionsWithADontShowAgainBox) {
  WxPrompts prompts;
  struct Case {
    const char* name;
    int button;  // 0: Escape
    bool tick;
    int answer;
  } cases[] = {{"yes", wxID_OK, false, kAnswerOk}, {"no, ticked", wxID_NO, true, kAnswerNo}, {"escape", 0, false, kAnswerCancel}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WhenModal<DontShowAgainDialog> act([&](DontShowAgainDialog* d) {
      if (std::string(c.name) == "yes") Photograph(d, "question_dont_show_again");
      if (c.tick) {
        for (wxWindow* child : d->GetChildren())
          if (auto* box = dynamic_cast<wxCheckBox*>(child)) box->SetValue(true);
      }
      if (c.button) {
        Press(d, c.button);
      } else {
        // The Escape key as the user presses it.
        wxKeyEvent key(wxEVT_CHAR_HOOK);
        key.m_keyCode = WXK_ESCAPE;
        d->GetEventHandler()->ProcessEvent(key);
      }
    });
    const TickedAnswer a = prompts.AskDontShowAgain("Si desidera eliminare gli articoli selezionati?", kAnswerNo);
    EXPECT_EQ(a.answer, c.answer);
    EXPECT_EQ(a.dontShowAgain, c.tick);
  }
  // The yes/no question with a remembered answer does not open at all.
  bool remembered = true;
  EXPECT_EQ(prompts.AskYesNoRemembered("Archiviare?", true, remembered), kAnswerYes);
  remembered = false;
  WhenModal<DontShowAgainDialog> no([](DontShowAgainDialog* d) { Press(d, wxID_NO); });
  EXPECT_EQ(prompts.AskYesNoRemembered("Archiviare?", true, remembered), kAnswerNo);
}

// The questions that delete or throw away, answered with the keys as a user does
// (XTest): Enter, the reflex after Escape, takes the answer that loses nothing; Tab
// goes from button to button (past the box "Non mostrare più", never onto the text),
// and Enter on "Sì" then answers it.
TEST(Prompts, EnterInAQuestionThatDeletesOrDiscardsLosesNothingAndTabMovesBetweenTheButtons) {
  WxPrompts prompts;
  MessageRequest question;
  question.icon = PromptIcon::kQuestion;
  question.buttons = PromptButtons::kYesNo;
  auto message = [&](int textId) {
    return [&prompts, question, textId]() mutable {
      question.text = LoadResString(textId);
      return prompts.Message(question);
    };
  };
  const struct {
    const char* name;
    std::function<int()> ask;
    int tabsToYes;  // Tab presses from the focused "No" to "Sì"
    int safe, yes;
  } cases[] = {
      {"review deleted", [&] { return prompts.ConfirmDelete(LoadResString(155)); }, 1, kAnswerCancel, kAnswerOk},
      {"filter deleted", [&] { return prompts.ConfirmDelete(LoadResString(156)); }, 1, kAnswerCancel, kAnswerOk},
      {"editor's edits thrown away", message(2107), 1, kAnswerNo, kAnswerYes},
      {"learned data reset", message(354), 1, kAnswerNo, kAnswerYes},
      {"articles deleted",
       [&] { return prompts.AskDontShowAgain(LoadResString(302), kAnswerNo).answer; }, 2, kAnswerNo, kAnswerOk},
  };
  for (const auto& c : cases) {
    for (const bool tab : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (tab ? ", Tab then Enter" : ", Enter"));
      std::vector<unsigned long> keys(tab ? c.tabsToYes : 0, XK_Tab);
      keys.push_back(XK_Return);
      size_t pressed = 0;
      int clicks = 0;
      std::vector<std::string> focused;  // what had the focus before each key
      wxTimer step;
      step.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        wxDialog* box = nullptr;
        for (wxWindow* w : wxTopLevelWindows)
          if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsShown() && d->IsModal()) box = d;
        if (pressed >= keys.size()) return;
        if (!box) {
          // The toolkit's own box (not the program's) gets a click, then the keys.
          GList* all = gtk_window_list_toplevels();
          for (GList* l = all; l; l = l->next) {
            if (!GTK_IS_MESSAGE_DIALOG(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data))) continue;
            if (!gtk_window_is_active(GTK_WINDOW(l->data)) && clicks < 20) {
              int x = 0, y = 0;
              gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(l->data)), &x, &y);
              test::ClickOnScreen(x + 20, y + 20);
              ++clicks;
            } else {
              focused.push_back("the toolkit's box");
              test::PressKeyOnScreen(keys[pressed++]);
            }
            break;
          }
          g_list_free(all);
          return;
        }
        // A box not yet active gets a click on its text first (at most a few times).
        if (!box->IsActive() && clicks < 20) {
          const wxPoint at = box->GetScreenPosition() + wxPoint(box->FromDIP(30), box->FromDIP(30));
          test::ClickOnScreen(at.x, at.y);
          ++clicks;
          return;
        }
        if (pressed == 0 && !tab) Photograph(box, std::string("question_focus_") + std::to_string(&c - cases));
        wxWindow* focus = wxWindow::FindFocus();
        auto* button = dynamic_cast<wxButton*>(focus);
        focused.push_back(button ? button->GetLabelText().utf8_string()
                                 : focus ? wxString(focus->GetClassInfo()->GetClassName()).utf8_string() : "nothing");
        test::PressKeyOnScreen(keys[pressed++]);
      });
      step.Start(150);
      const int answer = c.ask();
      step.Stop();
      EXPECT_EQ(answer, tab ? c.yes : c.safe);
      ASSERT_FALSE(focused.empty());
      EXPECT_EQ(focused.front(), "No") << "the answer that loses nothing has the focus";
      if (tab) {
        EXPECT_EQ(focused.back(), "S\xC3\xAC") << "Tab reaches \"Sì\"";
      }
    }
  }
}

TEST(Prompts, DeleteSourcesCorruptAndUpgradeQuestions) {
  WxPrompts prompts;
  {
    NativeBoxAnswer answer(GTK_RESPONSE_YES, "delete_question");
    EXPECT_EQ(prompts.ConfirmDelete("Eliminare gli articoli selezionati?"), kAnswerOk);
  }
  {
    WhenModal<wxDialog> act([](wxDialog* d) { Photograph(d, "reviews_without_sources"); Press(d, wxID_OK); });
    EXPECT_EQ(prompts.ReviewsWithoutSources(), kAnswerOk);
  }
  // The review of an imported article: the chosen name's index, or -1 for Cancel.
  {
    WhenModal<wxDialog> act([](wxDialog* d) {
      auto* choice = dynamic_cast<wxChoice*>(d->FindWindow("review"));
      ASSERT_NE(choice, nullptr);
      EXPECT_EQ(choice->GetSelection(), 0) << "the first name is selected";
      EXPECT_EQ(choice->GetCount(), 3u);
      choice->SetSelection(2);
      Photograph(d, "choose_review");
      Press(d, wxID_OK);
    });
    EXPECT_EQ(prompts.ChooseReview("Economy", "Borse in rialzo, lo spread scende sotto quota 150", "Il Sole 24 Ore",
                                   {"Economia", "Sport", "Politica estera"}),
              2);
  }
  {
    WhenModal<wxDialog> act([](wxDialog* d) { Press(d, wxID_CANCEL); });
    EXPECT_EQ(prompts.ChooseReview("", "t", "s", {"Economia"}), -1);
  }
  {
    WhenModal<wxDialog> act([](wxDialog* d) { Photograph(d, "table_damaged"); Press(d, wxID_CANCEL); });
    EXPECT_EQ(prompts.CorruptTable(), kCorruptExit);
  }
  {
    WhenModal<wxDialog> act([](wxDialog* d) { Press(d, wxID_OK); });
    EXPECT_EQ(prompts.CorruptTable(), kCorruptProceed);
  }
  // "Aggiorna ora" runs the conversion; its end decides the answer.
  int runs = 0;
  {
    WhenModal<wxDialog> act([](wxDialog* d) { Photograph(d, "upgrade_question"); Press(d, wxID_OK); });
    EXPECT_EQ(prompts.OfferUpgrade([&] { return ++runs > 0; }), kAnswerOk);
  }
  {
    WhenModal<wxDialog> act([](wxDialog* d) { Press(d, wxID_OK); });
    EXPECT_EQ(prompts.OfferUpgrade([] { return false; }), kAnswerCancel);
  }
  {
    WhenModal<wxDialog> act([](wxDialog* d) { Press(d, wxID_CANCEL); });
    EXPECT_EQ(prompts.OfferUpgrade([&] { return ++runs > 0; }), kAnswerCancel);
  }
  EXPECT_EQ(runs, 1);
}

TEST(Prompts, WaitWindowsFollowTheirWorker) {
  WxPrompts prompts;
  const struct {
    WaitKind kind;
    const char* name;
    const char* text;
  } kinds[] = {{WaitKind::kBusy, "wait_busy", ""},
               {WaitKind::kRepair, "wait_repair", ""},
               {WaitKind::kUpgrade, "wait_upgrade", "Aggiornamendo del database in corso..."},
               {WaitKind::kClosing, "wait_closing", ""}};
  for (const auto& k : kinds) {
    std::atomic<bool> photographed{false};
    RunWithWait(prompts, k.kind, k.text, [&](WaitWindow& wait) {
      if (k.kind == WaitKind::kClosing) {
        wait.SetStatus("Ottimizzazione in corso...");
        wait.ShowProgress();
      }
      wait.SetRange(0, 10);
      wait.SetPosition(6);
      // The photograph is taken on the user-interface thread while the worker waits.
      wxTheApp->CallAfter([&] {
        test::PumpEvents(250);
        for (wxWindow* w : wxTopLevelWindows)
          if (auto* d = dynamic_cast<WaitDialog*>(w)) Photograph(d, k.name);
        photographed = true;
      });
      while (!photographed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    EXPECT_TRUE(photographed);
  }
  test::PumpEvents(50);
  for (wxWindow* w : wxTopLevelWindows) EXPECT_EQ(dynamic_cast<WaitDialog*>(w), nullptr);
}

// A job on the user-interface thread (the archive import) asks its wait window now and
// then whether to stop: the window serves "Annulla" and Escape meanwhile, and the other
// windows take no input until the job is over.
TEST(Prompts, TheCancellableWaitTakesAnnullaWhileItsJobRunsHere) {
  WxPrompts prompts;
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Clipvane");
  frame->Show();
  test::PumpEvents(50);
  for (const bool escape : {false, true}) {
    {
      auto wait = prompts.OpenWait(WaitKind::kCancellable, "");
      wait->ShowProgress();
      wait->SetRange(0, 10);
      WaitDialog* dialog = nullptr;
      for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<WaitDialog*>(w)) dialog = d;
      ASSERT_NE(dialog, nullptr);
      EXPECT_FALSE(wait->CancelRequested());
      EXPECT_FALSE(frame->IsEnabled()) << "the main window takes no input during the job";
      wait->SetPosition(6);
      if (!escape) Photograph(dialog, "wait_cancellable");
      auto* cancel = dynamic_cast<wxButton*>(dialog->FindWindow(wxID_CANCEL));
      ASSERT_NE(cancel, nullptr);
      EXPECT_EQ(cancel->GetLabel(), "Annulla");
      // The user's press comes from the display, as a real one does.
      wxUIActionSimulator user;
      if (escape) {
        dialog->Raise();
        cancel->SetFocus();
        test::PumpEvents(100);
        user.Char(WXK_ESCAPE);
      } else {
        const wxPoint target = cancel->ClientToScreen(wxPoint(cancel->GetClientSize().x / 2, cancel->GetClientSize().y / 2));
        user.MouseMove(target);
        ASSERT_TRUE(test::PumpUntil([&] { return wxGetMousePosition() == target; }));
        user.MouseClick();
      }
      // The job goes on and asks again later: by then the press has been served.
      bool cancelled = false;
      for (int i = 0; i < 50 && !cancelled; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        cancelled = wait->CancelRequested();
      }
      EXPECT_TRUE(cancelled) << (escape ? "Escape" : "Annulla");
    }
    test::PumpEvents(50);
    EXPECT_TRUE(frame->IsEnabled());
  }
  frame->Destroy();
}

TEST(Splash, TheUserCannotCloseItOnlyTheStartUp) {
  WxSplash splash;
  splash.Show();
  SplashWindow* window = splash.Window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->IsShown());
  Photograph(window, "splash");
  EXPECT_FALSE(window->Close(false));  // Alt+F4 asks; it is refused
  test::PumpEvents(50);
  EXPECT_TRUE(window->IsShown());
  splash.Close();
  test::PumpEvents(50);
  for (wxWindow* w : wxTopLevelWindows) EXPECT_EQ(dynamic_cast<SplashWindow*>(w), nullptr);
  splash.Close();  // closing twice is harmless
}

TEST(AboutBox, CreditsScrollUpThroughTheirFrame) {
  WhenModal<AboutDialog> act([](AboutDialog* d) {
    CScrollingRtf* credits = d->Credits();
    EXPECT_GT(credits->DocumentHeight(), credits->GetClientSize().y);
    const int start = credits->Position();
    for (int i = 0; i < 150; ++i) credits->Step();
    EXPECT_EQ(credits->Position(), start - 150);
    // The icon is drawn whole, at the size of its control.
    auto* icon = dynamic_cast<wxStaticBitmap*>(d->FindWindow(AboutDialog::kIdIcon));
    ASSERT_NE(icon, nullptr);
    const wxBitmap shown = icon->GetBitmap();
    EXPECT_EQ(shown.GetScaleFactor(), 1.0);
    EXPECT_EQ(shown.GetLogicalSize(), icon->GetSize());
    Photograph(d, "about_box");
    Press(d, wxID_OK);
  });
  RunAboutDialog(nullptr);
  EXPECT_TRUE(act.Done());
}

// A failed check of the toolkit in the programs goes to the log with its place and
// text; no window of the toolkit's own opens (its English "Stop" would end the program).
TEST(ToolkitChecks, AFailedCheckGoesToTheLogAndOpensNoWindow) {
  std::vector<std::string> lines;
  std::mutex mutex;
  auto previousSink = SetLogSink([&](const std::string& line) {
    std::lock_guard lock(mutex);
    lines.push_back(line);
  });
  const wxAssertHandler_t previous = RouteToolkitAssertsToLog();
  const size_t windows = wxTopLevelWindows.size();
  wxFAIL_MSG("numero di voce non valido");
  test::PumpEvents(100);
  wxSetAssertHandler(previous);
  SetLogSink(previousSink);
  EXPECT_EQ(wxTopLevelWindows.size(), windows);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("toolkit check failed"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("numero di voce non valido"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("app_ui_test.cpp"), std::string::npos) << lines[0];
}

TEST(InputFence, WhileAPrintRunsOnlyThePrintWindowTakesInput) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "main");
  auto* button = new wxButton(frame, wxID_ANY, "main button");
  auto* print = new wxFrame(nullptr, wxID_ANY, "print");
  auto* cancel = new wxButton(print, wxID_CANCEL, "Annulla");
  auto verdict = [&](wxWindow* target, wxEventType type) {
    wxCommandEvent e(type, target->GetId());
    e.SetEventObject(target);
    return FenceEvent(e);
  };
  EXPECT_EQ(verdict(button, wxEVT_BUTTON), wxApp::Event_Skip);
  SetPrintProgressWindow(print);
  EXPECT_EQ(verdict(button, wxEVT_BUTTON), wxApp::Event_Ignore);
  EXPECT_EQ(verdict(cancel, wxEVT_BUTTON), wxApp::Event_Skip);
  wxMouseEvent click(wxEVT_LEFT_DOWN);
  click.SetEventObject(frame);
  EXPECT_EQ(FenceEvent(click), wxApp::Event_Ignore);
  wxSizeEvent size;
  size.SetEventObject(frame);
  EXPECT_EQ(FenceEvent(size), wxApp::Event_Skip);
  SetPrintProgressWindow(nullptr);
  EXPECT_EQ(verdict(button, wxEVT_BUTTON), wxApp::Event_Skip);
  frame->Destroy();
  print->Destroy();
  test::PumpEvents(20);
}

// ---- the windowed modes of the start-up road ----

class WindowedMode : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = PrivateTempFolder() + "mode-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ASSERT_TRUE(MakeDirs(dir_));
    ASSERT_TRUE(WriteFileAtomic(dir_ + "/Papers.cfg",
                                ReadWholeFile(std::string(CV_FIXTURES_DIR) + "/sources/Papers.cfg").value_or("")));
    InstallPrompts(&prompts_);
  }
  void TearDown() override { InstallPrompts(nullptr); }

  // Runs the road and, when it lives on, the loop until the main window is closed.
  int Run(std::vector<std::string> args) {
    args.push_back("-DATA=" + dir_);
    ShellContext context(ParseCommandLine(args), ShellFrontEnd{prompts_, splash_, windows_, loop_},
                         std::make_unique<AbsentAgent>());
    const StartupResult started = context.Start();
    int code = started.exitCode;
    if (started.runLoop) {
      // The test's loop stands for the program's own: files handed over wait for it.
      test::PumpUntil([&] { return !windows_.HasMainWindow() || loop_.QuitPending(); }, 240000);
      code = loop_.QuitPending() ? loop_.ExitCode() : kExitOk;
    }
    context.Shutdown();
    return code;
  }

  std::string dir_;
  WxPrompts prompts_;
  WxSplash splash_;
  WxShellWindows windows_{prompts_};
  WxLoop loop_;
};

TEST_F(WindowedMode, InfoShowsTheAboutBoxAndEndsWhenItCloses) {
  WhenModal<AboutDialog> act([](AboutDialog* d) {
    // The credits rise from the bottom edge: a few seconds into the scroll.
    for (int i = 0; i < 120; ++i) d->Credits()->Step();
    Photograph(d, "mode_info_about_box");
    Press(d, wxID_OK);
  });
  EXPECT_EQ(Run({"-INFO"}), kExitOk);
  EXPECT_TRUE(act.Done());
  EXPECT_FALSE(windows_.HasMainWindow());
}

TEST_F(WindowedMode, PropShowsOnlyTheOptionsWindowAndSavesWhatTheUserChanges) {
  WhenModal<OptionsDialog> act([](OptionsDialog* d) {
    Photograph(d, "mode_prop_options");
    auto* box = dynamic_cast<wxCheckBox*>(wxWindow::FindWindowByName("hideDeleteDupPopup", d));
    ASSERT_NE(box, nullptr);
    box->SetValue(!box->GetValue());
    // The print choice lists the saved filters of the data folder (the built-in ones).
    ASSERT_TRUE(d->SelectPage(kPageAutomation));
    auto* picker = dynamic_cast<CComboBoxFolder*>(wxWindow::FindWindowByName("printChoice", d));
    ASSERT_NE(picker, nullptr);
    EXPECT_FALSE(picker->DropTree()->VisibleItems().empty());
    Photograph(d, "mode_prop_automation");
    Press(d, wxID_OK);
  });
  const uint32_t before = ReadRegistryDword(RegRoot::CurrentUser, kProductKey, "hideDeleteDupPopup", 0);
  EXPECT_EQ(Run({"-PROP"}), kExitOk);
  EXPECT_TRUE(act.Done());
  EXPECT_FALSE(windows_.HasMainWindow());
  EXPECT_EQ(ReadRegistryDword(RegRoot::CurrentUser, kProductKey, "hideDeleteDupPopup", 0), before ? 0u : 1u);
  EXPECT_TRUE(FileExists(dir_ + "/Options"));
}

TEST_F(WindowedMode, AfterACrashTheNextFullStartOffersTheReport) {
  // The run before was cut short.
  ASSERT_TRUE(WriteFileAtomic(dir_ + "/bug.lck", ""));
  // A start that shows only the options leaves the sign for the next full start.
  WhenModal<OptionsDialog> options([](OptionsDialog* d) { Press(d, wxID_CANCEL); });
  EXPECT_EQ(Run({"-PROP"}), kExitOk);
  EXPECT_TRUE(FileExists(dir_ + "/bug.lck"));
  // The full start asks; "No" leaves no trace, and a clean end removes the marker.
  wxTimer closer;
  closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (windows_.Frame() && windows_.Frame()->IsShown()) windows_.Frame()->Close();
  });
  closer.Start(100);
  NativeBoxAnswer no(GTK_RESPONSE_NO, "unclean_exit_question");
  EXPECT_EQ(Run({}), kExitOk);
  EXPECT_TRUE(no.Done());
  EXPECT_FALSE(FileExists(dir_ + "/bug.lck"));
}

TEST_F(WindowedMode, ANormalStartShowsTheSplashThenTheMainWindow) {
  bool splashSeen = false, frameSeen = false;
  wxTimer probe;
  probe.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (!splashSeen && splash_.Window() && splash_.Window()->IsShown()) {
      splashSeen = true;
      Photograph(splash_.Window(), "mode_normal_splash");
    }
    if (!frameSeen && windows_.Frame() && windows_.Frame()->IsShown()) {
      frameSeen = true;
      // The splash is gone once the main window is up.
      EXPECT_EQ(splash_.Window(), nullptr);
      // The review tree with its first filter selected, and the list of that filter.
      ASSERT_NE(windows_.Panes(), nullptr);
      EXPECT_NE(windows_.Panes()->Tree(), nullptr);
      EXPECT_NE(windows_.Panes()->ListView(), nullptr);
      EXPECT_EQ(windows_.Frame()->Panels().OpenMode(), kPaneModeFilter);
      UiSnapshot ui = windows_.Frame()->Snapshot();
      EXPECT_EQ(ui.selection, TreeSelection::kFilter);
      EXPECT_EQ(ui.filterId, 0);
      Photograph(windows_.Frame(), "mode_normal_main_window");
      windows_.Frame()->Close();
    }
  });
  probe.Start(100);
  EXPECT_EQ(Run({}), kExitOk);
  EXPECT_TRUE(splashSeen);
  EXPECT_TRUE(frameSeen);
  // The file types were written into the user's folders.
  EXPECT_TRUE(FileExists(std::string(std::getenv("XDG_DATA_HOME")) + "/applications/clipvane.desktop"));
}

TEST_F(WindowedMode, ASecondStartBringsTheRunningProgramForwardAndOpensItsFile) {
  bool forwarded = false;
  int imported = -1;
  wxTimer probe;
  probe.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (forwarded || !windows_.Frame()) return;
    forwarded = true;
    // A later start hands its file over and ends at once (the file is taken); the file
    // is not a filter: the running program refuses it with a message.
    ASSERT_TRUE(WriteFileAtomic(dir_ + "/broken.CVF", "nothing\n"));
    std::thread second([&] {
      imported = static_cast<int>(
          SendChannelMessage(EndpointSocketPath(kMainEndpoint), {ChannelKind::kOpen, 0, 0, dir_ + "/broken.CVF"},
                             std::chrono::seconds(60))
              .value_or(-2));
    });
    NativeBoxAnswer ok(GTK_RESPONSE_OK, "open_refused_file");
    EXPECT_TRUE(test::PumpUntil([&] { return ok.Done(); }, 30000));
    second.join();
    windows_.Frame()->Close();
  });
  probe.Start(100);
  EXPECT_EQ(Run({"-GONOW"}), kExitOk);
  EXPECT_TRUE(forwarded);
  EXPECT_EQ(imported, kOpenTaken);
}

// The program itself: a normal start comes up with its main window, a second start
// only brings it forward, and a close from the channel ends it with code 0.
TEST_F(WindowedMode, TheProgramStartsAndEndsWhenAskedToClose) {
  std::string program = CV_CLIPVANE_BINARY;
  std::string data = "-DATA=" + dir_;
  char* argv[] = {program.data(), data.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
  const std::string socket = EndpointSocketPath(kMainEndpoint);
  bool up = false;
  for (int i = 0; i < 600 && !up; ++i) {
    up = EndpointAnswers(socket);
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(up);
  pid_t second = 0;
  ASSERT_EQ(posix_spawn(&second, program.c_str(), nullptr, nullptr, argv, environ), 0);
  int status = 0;
  ::waitpid(second, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(SendChannelMessage(socket, {ChannelKind::kClose, 0, 0, ""}, std::chrono::seconds(30)).value_or(-1), 1);
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(EndpointAnswers(socket));
}

}  // namespace
}  // namespace cv
