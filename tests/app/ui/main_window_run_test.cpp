// A download run started from the main window (Xvfb): a normal start on a fresh data
// folder fetches the source list from the fixture central server (TLS on 127.0.0.1)
// once the user agrees, opens the main window, and "Le notizie di oggi..." runs the
// download with the progress window until the articles are stored and the tree is
// filled again. A run or a reload asked for while a find in the archive works stops
// the find first.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/dataview.h>
#include <wx/notebook.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>
#include <wx/wx.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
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
#include "app/ui/modal_watch.h"
#include "app/ui/options_dlg.h"
#include "mail/ui/publish_windows.h"
#include "net/conn_err.h"
#include "net/ui/conn_err_dlg.h"
#include "app/options_model.h"
#include "app/ui/prompts_wx.h"
#include "app/ui/shell_app.h"
#include "app/ui/splash_wx.h"
#include "central_fixture.h"
#include "gui_test_environment.h"
#include "net_test_support.h"
#include "panes/show_article.h"
#include "panes/ui/desc_view.h"
#include "panes/ui/list_view.h"
#include "platform/files.h"
#include "platform/cp1252.h"
#include "platform/folders.h"
#include "platform/settings_store.h"
#include "retrieval/controller.h"
#include "retrieval/ui/progress_dlg.h"
#include "reviews/query_cache.h"
#include "reviews/review_tables.h"
#include "reviews/ui/query_sheet.h"
#include "run_tables.h"
#include "sample_server/sample_central.h"
#include "sample_server/sample_launch.h"
#include "sources/paper_data.h"
#include "store/central_host.h"
#include "screenshot.h"
#include "store/cb_data.h"
#include "store/options_data.h"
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

// A loopback port that refuses every connection for as long as the object lives (bound,
// never listening), and its address for the publishing settings.
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
  }
  ~RefusingPort() { ::close(fd_); }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A window that must not open: each time one of kind T is modal, a failure, and the
// window ends with Cancel.
template <class T>
class Unwanted {
 public:
  explicit Unwanted(std::string why) : why_(std::move(why)) {
    timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<T*>(w); d && d->IsShown() && d->IsModal()) {
          ADD_FAILURE() << why_;
          d->EndModal(wxID_CANCEL);
          return;
        }
    });
    timer_.Start(40);
  }

 private:
  std::string why_;
  wxTimer timer_;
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
    startArgs_ = {"-DATA=" + data_};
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
      ShellContext context(ParseCommandLine(startArgs_), ShellFrontEnd{prompts_, splash, windows, loop},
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
      // user says yes (the photograph shows the question), with the Enter key where the
      // case is about the keys.
      std::optional<NativeBoxAnswer> restore;
      std::optional<test::NativeBoxKey> restoreByKey;
      if (answerWithKeys_) {
        restoreByKey.emplace(WXK_RETURN, "first_start_restore_sources_question");
      } else {
        restore.emplace(GTK_RESPONSE_YES, "restore_sources_question");
      }
      const StartupResult started = context.Start();
      EXPECT_TRUE(restore ? restore->Done() : restoreByKey->Done());
      restore.reset();
      restoreByKey.reset();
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

  // Clicks the built-in filter of today's news in the tree, through the X server, so that
  // the tree has the focus and a review's commands have their subject.
  void ClickTodaysNews() {
    CNTreeView* tree = windows_->Panes()->Tree();
    wxRect node;
    ASSERT_TRUE(tree->Tree()->GetBoundingRect(tree->FindFilterItem(0), node, true));
    wxUIActionSimulator mouse;
    mouse.MouseMove(tree->Tree()->ClientToScreen(node.GetPosition() + wxPoint(node.width / 2, node.height / 2)));
    mouse.MouseClick();
    test::PumpEvents(300);
  }

  testing::CentralFixture server_{&testing::SharedPki().Server()};
  std::string data_;
  // The start's command line (the data folder of the case).
  std::vector<std::string> startArgs_;
  // The source list's question is answered with the keyboard (XTest), not by the dialog.
  bool answerWithKeys_ = false;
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
        if (command == kCmdExportCsv) {
          EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), listed + 1);
        }
        if (command == kCmdExportPdf) {
          EXPECT_EQ(written.rfind("%PDF", 0), 0u);
        }
        if (command == kCmdExportMhtml) {
          EXPECT_NE(written.find("multipart/related"), std::string::npos);
        }
      }
    }
    EXPECT_GT(windows_->Panes()->ListView()->ItemCount(), 0) << "the month's filter lists the run's articles";
    SetFileAsker(nullptr);
  });
}

// A review made through the review sheet is what the next download run asks the
// central server for: its words, its sources, its sections and its result limit.
// "Pubblica..." (Ctrl+P) and "Pubblicazione multipla..." on a home where publishing was
// never set up (no service address, no credential, no web folder): no connection is
// tried; a question says publishing is not set up yet, and "Sì" (Enter) opens the
// options at the publishing page.
TEST_F(MainWindowRun, PublishingNeverSetUpOffersItsSettingsInsteadOfAConnection) {
  for (const char* name : {"ClipvaneServer", "Authorization", "bUseFolder", "WebFolder"})
    DeleteRegistryValue(kProductKey, name);
  WithMainWindow([&](CMainFrame* frame) {
    // What opens when a publication goes ahead: a failure here, closed at once.
    test::WhenModal<CChooseDateDlg> date([](CChooseDateDlg* d) {
      ADD_FAILURE() << "the publication went ahead";
      d->EndModal(wxID_CANCEL);
    });
    test::WhenModal<CPublishMg> list([](CPublishMg* d) {
      ADD_FAILURE() << "the publication list opened";
      d->EndModal(wxID_CANCEL);
    });
    ASSERT_NO_FATAL_FAILURE(ClickTodaysNews());
    wxUIActionSimulator keys;
    {
      // Ctrl+P, answered "No": nothing more happens.
      NativeBoxAnswer no(GTK_RESPONSE_NO, "publishing_not_set_up");
      keys.Char('p', wxMOD_CONTROL);
      ASSERT_TRUE(test::PumpUntil([&] { return no.Done(); }, 20000)) << "Ctrl+P asked nothing";
      EXPECT_NE(no.Text().find("non è ancora stata impostata"), std::string::npos) << no.Text();
      EXPECT_EQ(no.Text().find("Impossibile"), std::string::npos) << no.Text();
      test::PumpEvents(300);
      EXPECT_EQ(ModalDialogs::Top(), nullptr) << "something opened after No";
    }
    {
      // File > "Pubblicazione multipla...", clicked in the menu; Enter takes "Sì".
      int page = -1;
      test::WhenModal<OptionsDialog> options([&](OptionsDialog* dialog) {
        page = dialog->CurrentPage();
        test::Photograph(dialog, CV_SCREENSHOT_DIR, "publishing_settings_offered");
        dialog->EndModal(wxID_CANCEL);
      });
      test::NativeBoxKey enter(WXK_RETURN, "");
      wxMenuItem* item = frame->GetMenuBar()->FindItem(MenuIdOfCommand(kCmdMultiplePublish));
      ASSERT_NE(item, nullptr);
      keys.Char('f', wxMOD_ALT);
      ASSERT_TRUE(test::PumpUntil([&] { return gtk_widget_get_mapped(item->GetMenuItem()); }, 10000))
          << "the File menu did not open";
      GtkWidget* widget = item->GetMenuItem();
      GtkAllocation area;
      gtk_widget_get_allocation(widget, &area);
      int x = 0, y = 0;
      gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
      keys.MouseMove(x + area.x + area.width / 2, y + area.y + area.height / 2);
      test::PumpEvents(100);
      keys.MouseClick();
      ASSERT_TRUE(test::PumpUntil([&] { return options.Done(); }, 20000)) << "the options did not open";
      EXPECT_EQ(page, kPagePublish);
      EXPECT_TRUE(enter.Done());
    }
  });
}

// The question of "Pubblica..." with publishing not set up names what the publishing
// page it opens lacks, and only that: a field the text names is empty on the page, a
// field it does not name holds a value. On a new home the page shows the address
// 127.0.0.1, so only the user and the password are missing; the cases after it change
// the running settings as the page's OK would.
TEST_F(MainWindowRun, ThePublishingQuestionNamesWhatThePublishingPageLacks) {
  for (const char* name : {"ClipvaneServer", "Authorization", "bUseFolder", "WebFolder"})
    DeleteRegistryValue(kProductKey, name);
  struct Case {
    const char* why;
    std::function<void()> settings;
    std::vector<const char*> named;  // the fields the question says are missing
  };
  // An address of one's own that no service answers: a command that tries to connect
  // meets the connection notice at once.
  RefusingPort refusing;
  const std::string ownAddress = refusing.Address();
  const Case cases[] = {
      {"a new home", [] {}, {"publishUser", "publishPassword"}},
      {"an address of one's own, no user nor password",
       [&] { g_Options.publishServer = ownAddress; },
       {"publishUser", "publishPassword"}},
      {"an address of one's own and a password, no user",
       [&] {
         g_Options.publishServer = ownAddress;
         g_Options.publishPassword = "segreta";
       },
       {"publishUser"}},
      {"an address of one's own and a user, no password",
       [&] {
         g_Options.publishServer = ownAddress;
         g_Options.publishUser = "anna";
       },
       {"publishPassword"}},
      {"a user on a new home, no password", [] { g_Options.publishUser = "anna"; }, {"publishPassword"}},
      {"the address emptied, a user without a password",
       [] {
         g_Options.publishServer.clear();
         g_Options.publishUser = "anna";
       },
       {"ClipvaneServer", "publishPassword"}},
      {"the address emptied",
       [] { g_Options.publishServer.clear(); },
       {"ClipvaneServer", "publishUser", "publishPassword"}},
      {"a password without a user", [] { g_Options.publishPassword = "segreta"; }, {"publishUser"}},
      {"the address emptied, a password without a user",
       [] {
         g_Options.publishServer.clear();
         g_Options.publishPassword = "segreta";
       },
       {"ClipvaneServer", "publishUser"}},
      {"a folder without its name",
       [] {
         g_Options.useFolder = 1;
         g_Options.webFolder.clear();
       },
       {"WebFolder"}},
  };
  // What the question calls each field.
  const std::map<std::string, std::vector<std::string>> words = {
      {"ClipvaneServer", {"l'indirizzo"}},
      {"publishUser", {"l'utente"}},
      {"publishPassword", {"la password"}},
      {"WebFolder", {"la cartella"}}};
  InstallConnErrWindow();
  WithMainWindow([&](CMainFrame* frame) {
    (void)frame;
    ASSERT_NO_FATAL_FAILURE(ClickTodaysNews());
    wxUIActionSimulator keys;
    const COptionsData start = g_Options;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.why);
      g_Options = start;
      c.settings();
      // A connection tried instead of the question: its notice, and what follows it.
      test::WhenModal<ConnErrWindow> connecting([](ConnErrWindow* d) {
        ADD_FAILURE() << "a connection was tried instead of the question";
        test::Press(d, ConnErrWindow::kIdCancelButton);
      });
      test::WhenModal<CChooseDateDlg> date([](CChooseDateDlg* d) {
        ADD_FAILURE() << "the publication went ahead";
        d->EndModal(wxID_CANCEL);
      });
      std::map<std::string, std::string> page;
      test::WhenModal<OptionsDialog> options([&](OptionsDialog* dialog) {
        for (const auto& [field, unused] : words)
          if (auto* box = dynamic_cast<wxTextCtrl*>(wxWindow::FindWindowByName(field, dialog)))
            page[field] = box->GetValue().utf8_string();
        test::Photograph(dialog, CV_SCREENSHOT_DIR, std::string("publishing_settings_") + c.why);
        dialog->EndModal(wxID_CANCEL);
      });
      NativeBoxAnswer yes(GTK_RESPONSE_YES, std::string("publishing_question_") + c.why);
      keys.Char('p', wxMOD_CONTROL);
      if (!test::PumpUntil([&] { return yes.Done() || date.Done(); }, 20000) || !yes.Done()) {
        ADD_FAILURE() << "Ctrl+P asked nothing";
        test::PumpUntil([&] { return g_bNetworkBusy.load() == 0 && !ModalDialogs::Top(); }, 20000);
        continue;
      }
      ASSERT_TRUE(test::PumpUntil([&] { return options.Done(); }, 20000)) << "Sì opened no settings";
      // The box breaks its lines where it likes: the words are looked for across them.
      std::string text = yes.Text();
      std::replace(text.begin(), text.end(), '\n', ' ');
      EXPECT_NE(text.find("non \xC3\xA8 ancora stata impostata"), std::string::npos) << text;
      for (const auto& [field, said] : words) {
        const bool named = std::find_if(c.named.begin(), c.named.end(),
                                        [&](const char* n) { return field == n; }) != c.named.end();
        for (const std::string& word : said)
          EXPECT_EQ(text.find(word) != std::string::npos, named) << field << " in: " << text;
        if (field == "WebFolder" ? g_Options.useFolder != 0 : g_Options.useFolder == 0) {
          ASSERT_TRUE(page.count(field)) << field << " not on the page";
          EXPECT_EQ(page[field].empty(), named) << field << " on the page: \"" << page[field] << "\"; the question: " << text;
        }
      }
      // The address the page shows is the one the question names.
      if (g_Options.useFolder == 0 && !page["ClipvaneServer"].empty()) {
        EXPECT_NE(text.find(page["ClipvaneServer"]), std::string::npos) << text;
      }
    }
    g_Options = start;
  });
  SetConnErrPrompt(nullptr);
}

// "Annulla" on the connection notice of a publishing service that cannot be reached
// ends the command there, on each road that asks the service for its publication
// folders first: "Pubblica..." (Ctrl+P) opens no "Data di pubblicazione",
// "Pubblicazione multipla..." no list, and "Dettagli..." of the automation page no
// list either (whose OK would keep only the "Standard" row of the stored entries).
TEST_F(MainWindowRun, AnnullaOnTheConnectionNoticeOfPublishingEndsTheCommand) {
  RefusingPort refusing;
  InstallConnErrWindow();
  TheOptionsWindowHooks().editPublications = [](wxWindow* parent) { EditPublications(parent); };
  WithMainWindow([&](CMainFrame* frame) {
    g_Options.useFolder = 0;
    g_Options.publishServer = refusing.Address();
    g_Options.publishUser = "anna";
    g_Options.publishPassword = "segreta";
    ASSERT_FALSE(g_Options.serverHost.empty()) << "the date question asks the service only with a central server";
    ASSERT_NO_FATAL_FAILURE(ClickTodaysNews());
    int notices = 0;
    // The notice's "Annulla", clicked as a user does.
    const auto annulla = [&](const std::string& shot) {
      return std::make_unique<test::WhenModal<ConnErrWindow>>([&notices, shot](ConnErrWindow* d) {
        ++notices;
        test::PumpEvents(150);
        test::Photograph(d, CV_SCREENSHOT_DIR, shot);
        test::ClickOn(d->FindWindow(ConnErrWindow::kIdCancelButton));
      });
    };
    // What a command that went on after Annulla opens: each closed at once, counted.
    Unwanted<CChooseDateDlg> date("\"Data di pubblicazione\" opened after Annulla");
    Unwanted<CPublishMg> list("the publication list opened after Annulla");
    wxUIActionSimulator keys;
    {
      auto notice = annulla("publishing_notice_ctrl_p");
      keys.Char('p', wxMOD_CONTROL);
      ASSERT_TRUE(test::PumpUntil([&] { return notice->Done(); }, 20000)) << "Ctrl+P met no notice";
      EXPECT_TRUE(test::PumpUntil([&] { return g_bNetworkBusy.load() == 0 && !ModalDialogs::Top(); }, 20000));
      test::PumpEvents(500);
      EXPECT_EQ(notices, 1);
    }
    {
      auto notice = annulla("publishing_notice_multiple");
      wxTheApp->CallAfter([frame] { frame->RunCommand(kCmdMultiplePublish); });
      ASSERT_TRUE(test::PumpUntil([&] { return notice->Done(); }, 20000)) << "the multiple publishing met no notice";
      EXPECT_TRUE(test::PumpUntil([&] { return !ModalDialogs::Top(); }, 20000));
      test::PumpEvents(500);
      EXPECT_EQ(notices, 2);
    }
    {
      // Opzioni > Automazione: "Dettagli..." beside "Pubblica" (ticked, so that the
      // button is enabled); after Annulla the options are still there, and nothing else.
      bool optionsStayed = false;
      std::unique_ptr<test::WhenModal<ConnErrWindow>> notice;
      test::WhenModal<OptionsDialog> options([&](OptionsDialog* dialog) {
        ASSERT_TRUE(dialog->SelectPage(kPageAutomation));
        test::PumpEvents(200);
        auto* publish = dynamic_cast<wxCheckBox*>(wxWindow::FindWindowByName("bPublish", dialog));
        ASSERT_NE(publish, nullptr);
        if (!publish->GetValue()) test::ClickOn(publish);
        auto* details = dynamic_cast<wxButton*>(wxWindow::FindWindowByName("publishDetails", dialog));
        ASSERT_NE(details, nullptr);
        ASSERT_TRUE(test::PumpUntil([&] { return details->IsEnabled(); }, 5000));
        notice = annulla("publishing_notice_options");
        test::ClickOn(details);
        ASSERT_TRUE(test::PumpUntil([&] { return notice->Done(); }, 20000)) << "Dettagli... met no notice";
        test::PumpEvents(500);
        optionsStayed = ModalDialogs::Top() == dialog;
        dialog->EndModal(wxID_CANCEL);
      });
      wxTheApp->CallAfter([frame] { frame->RunCommand(kCmdOptions); });
      ASSERT_TRUE(test::PumpUntil([&] { return options.Done() && !ModalDialogs::Top(); }, 60000));
      EXPECT_TRUE(optionsStayed);
      EXPECT_EQ(notices, 3);
    }
  });
  TheOptionsWindowHooks().editPublications = nullptr;
  SetConnErrPrompt(nullptr);
}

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

// After a find in the archive, a click on the tree's node that is selected already (as a
// user clicks it, through the display) shows that node's articles again in place of
// the rows found, as a click on another node shows that one's.
TEST_F(MainWindowRun, AClickOnTheSelectedNodeAfterAFindShowsItsArticlesAgain) {
  FillArticles(data_, "ARTICLES", 30, 3, server_);
  WithMainWindow([&](CMainFrame* frame) {
    CNTreeView* tree = windows_->Panes()->Tree();
    CNListView* list = windows_->Panes()->ListView();
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(list, nullptr);
    const wxTreeItemId selected = tree->Tree()->GetSelection();
    ASSERT_TRUE(selected.IsOk());
    test::PumpUntil([&] { return list->ItemCount() == 30; }, 10000);
    const int shown = list->ItemCount();
    ASSERT_GT(shown, 3) << "the selected node shows its articles";
    StartFind(frame);
    ASSERT_TRUE(test::PumpUntil([&] { return !FindInArchiveRunning() && list->ItemCount() == 3; }, 60000));
    ASSERT_TRUE(list->Pane().ShowsFoundRows());
    test::PumpUntil([&] { return !FindWindowOpen(); }, 10000);
    test::PumpEvents(300);

    wxRect rect;
    ASSERT_TRUE(tree->Tree()->GetBoundingRect(selected, rect, true));
    const wxPoint at = tree->Tree()->ClientToScreen(rect.GetPosition() + wxPoint(rect.width / 2, rect.height / 2));
    wxUIActionSimulator mouse;
    for (int tries = 0; tries < 3 && list->Pane().ShowsFoundRows(); ++tries) {
      mouse.MouseMove(at);
      test::PumpUntil([&] { return wxGetMousePosition() == at; });
      mouse.MouseClick();
      test::PumpUntil([&] { return !list->Pane().ShowsFoundRows(); }, 3000);
    }
    EXPECT_FALSE(list->Pane().ShowsFoundRows()) << "the rows found stay after a click on the selected node";
    EXPECT_TRUE(test::PumpUntil([&] { return list->ItemCount() == shown; }, 10000)) << list->ItemCount();
    EXPECT_EQ(tree->Tree()->GetSelection(), selected);
    test::Photograph(frame, CV_SCREENSHOT_DIR, "main_window_node_clicked_after_a_find");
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


// A new user's first start through the run command's steps: an empty home folder and no
// central server named, so the local sample central server runs for the session and
// the start is pointed at it through its environment. The start reaches the main
// window (the source list's question answered with Enter), a review made through the
// menu and its sheet with keys and clicks finds what its words find and its excluded
// word leaves out, and "Le notizie di oggi" stores exactly those articles, which the
// list and the pane show. Nothing of the sample server reaches the settings.
class FirstStart : public MainWindowRun {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = PrivateTempFolder() + "first-start/" + info->name() + "/";
    (void)!std::system(("rm -rf '" + root_ + "'").c_str());
    ASSERT_TRUE(MakeDirs(root_ + "home", 0700));
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
      if (const char* v = std::getenv(name)) savedEnv_.emplace_back(name, v);
    ::setenv("HOME", (root_ + "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ + "home/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ + "home/.local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root_ + "home/.cache").c_str(), 1);
    savedRegistry_ = SettingsStore::ForRoot(RegRoot::CurrentUser).Path();
    SettingsStore::SetRootPath(RegRoot::CurrentUser, ConfigFolder() + "registry");
    SetDataFolder("");
    const int64_t day = FromLocalTime(2026, 3, 5, 11, 0, 0);
    const auto start = std::chrono::steady_clock::now();
    SetClock([day, start] {
      return day + std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    });

    // The run command's steps: no server named, so the sample server and the session's
    // trust, handed over in the environment.
    ASSERT_FALSE(StartNamesCentralServer({}));
    ASSERT_TRUE(MakeDirs(root_ + "sample", 0700));
    SampleCentral::Options options;
    options.folder = root_ + "sample";
    options.now = [] { return NowSeconds(); };
    sample_ = std::make_unique<SampleCentral>(BuiltInSampleCorpus(), options);
    const std::string trust = root_ + "sample/trust.pem";
    ASSERT_TRUE(WriteFileAtomic(trust, SampleSessionTrust(ReadWholeFile(sample_->CaFile()).value_or("")), 0600));
    ::setenv(kSampleCentralHostVariable, sample_->Host().c_str(), 1);
    ::setenv(kSampleCentralCaVariable, trust.c_str(), 1);
    g_Options = COptionsData();

    data_ = DefaultDataFolder();
    startArgs_ = {};
    answerWithKeys_ = true;
  }
  void TearDown() override {
    ::unsetenv(kSampleCentralHostVariable);
    ::unsetenv(kSampleCentralCaVariable);
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) ::unsetenv(name);
    for (const auto& [name, value] : savedEnv_) ::setenv(name.c_str(), value.c_str(), 1);
    SettingsStore::SetRootPath(RegRoot::CurrentUser, savedRegistry_);
    SetDataFolder("");
    SetClock(nullptr);
    sample_.reset();
    g_Options = COptionsData();
    MainWindowRun::TearDown();
  }

  // Moves the pointer over a window (at a point of its client area, its middle by
  // default) and clicks there, through the X server.
  static void ClickOn(wxWindow* window, std::optional<wxPoint> at = std::nullopt) {
    const wxSize size = window->GetClientSize();
    ClickAtScreen(window->ClientToScreen(at.value_or(wxPoint(size.x / 2, size.y / 2))));
  }
  static void ClickAtScreen(wxPoint at) {
    wxUIActionSimulator ui;
    ui.MouseMove(at);
    ui.MouseClick();
  }
  // The middle of a notebook page's tab, on the screen.
  static wxPoint TabCentre(wxBookCtrlBase* book, int page) {
    GtkNotebook* notebook = GTK_NOTEBOOK(book->GetHandle());
    GtkWidget* label = gtk_notebook_get_tab_label(notebook, gtk_notebook_get_nth_page(notebook, page));
    GtkWidget* top = gtk_widget_get_toplevel(label);
    GtkAllocation a;
    gtk_widget_get_allocation(label, &a);
    int x = 0, y = 0, ox = 0, oy = 0;
    gtk_widget_translate_coordinates(label, top, a.width / 2, a.height / 2, &x, &y);
    gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
    return wxPoint(ox + x, oy + y);
  }
  static void Type(const char* text) { wxUIActionSimulator().Text(text); }

  // The button of a window whose label reads `text` (its mnemonic aside).
  static wxWindow* ButtonLabelled(wxWindow* parent, const wxString& text) {
    for (wxWindow* child : parent->GetChildren()) {
      if (auto* button = dynamic_cast<wxButton*>(child); button && button->GetLabelText() == text) return button;
      if (wxWindow* inner = ButtonLabelled(child, text)) return inner;
    }
    return nullptr;
  }

  // The text of a message box that is open, or "".
  static std::string OpenMessageBoxText() {
    std::string text;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l && text.empty(); l = l->next) {
      if (!GTK_IS_MESSAGE_DIALOG(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data))) continue;
      gchar* primary = nullptr;
      g_object_get(l->data, "text", &primary, nullptr);
      text = primary ? primary : "(a message box)";
      g_free(primary);
    }
    g_list_free(all);
    if (text.empty())
      if (wxDialog* box = test::OpenProgramBox()) text = test::ProgramBoxText(box);
    return text;
  }

  // Actions run one a tick of a timer (a step that answers false is tried again at the
  // next tick), so that whatever loop is running, a modal dialog's too, goes on between
  // them as it does for a person.
  class Steps {
   public:
    explicit Steps(std::vector<std::function<bool()>> steps) : steps_(std::move(steps)) {
      timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        // A message box where none belongs: the step has failed; it is answered so
        // that the case ends.
        if (const std::string box = OpenMessageBoxText(); !box.empty()) {
          ADD_FAILURE() << "step " << at_ << " met the message \"" << box << "\"";
          wxUIActionSimulator().Char(WXK_RETURN);
          return;
        }
        if (at_ < steps_.size() && steps_[at_]()) ++at_;
        if (at_ == steps_.size()) timer_.Stop();
      });
      timer_.Start(250);
    }
    bool Done() const { return at_ == steps_.size(); }
    size_t At() const { return at_; }

   private:
    std::vector<std::function<bool()>> steps_;
    size_t at_ = 0;
    wxTimer timer_;
  };

  // The corpus numbers of the articles an independent reading of the corpus finds at
  // this moment for a whole word and without another: whole words compared in lower
  // case, in the title, the caption, the document's title and the paragraphs.
  std::set<int> Expected(const std::string& word, const std::string& excluded) const {
    auto has = [](std::string text, const std::string& w) {
      for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      for (size_t at = text.find(w); at != std::string::npos; at = text.find(w, at + 1)) {
        const bool before = at == 0 || !std::isalpha(static_cast<unsigned char>(text[at - 1]));
        const size_t end = at + w.size();
        const bool after = end == text.size() || !std::isalpha(static_cast<unsigned char>(text[end]));
        if (before && after) return true;
      }
      return false;
    };
    std::set<int> found;
    const int64_t now = NowSeconds();
    for (const SampleArticle& a : BuiltInSampleCorpus().articles) {
      std::string text = a.title + " " + a.caption + " " + a.document;
      for (const std::string& p : a.paragraphs) text += " " + p;
      if (sample_->PublishedAt(a, now) <= now && has(text, word) && !has(text, excluded)) found.insert(a.number);
    }
    return found;
  }

  // The corpus numbers of the stored articles, by their addresses.
  std::set<int> StoredNumbers() const {
    std::set<int> numbers;
    CCBData db(data_);
    db.compactOnClose = false;
    CCBArticle& a = db.articles;
    if (!a.Open(1)) return numbers;
    for (bool row = a.Seek(0, "", "ID"); row; row = a.Next()) {
      int source = 0, number = 0;
      const size_t at = a.url.find("/a/");
      if (at != std::string::npos && std::sscanf(a.url.c_str() + at, "/a/%d/%d", &source, &number) == 2)
        numbers.insert(number);
    }
    a.Close();
    return numbers;
  }

  std::string root_, savedRegistry_;
  std::vector<std::pair<std::string, std::string>> savedEnv_;
  std::unique_ptr<SampleCentral> sample_;
};

TEST_F(FirstStart, TheSampleServerTakesANewUserToTheMainWindowAndAReviewsOwnArticles) {
  const std::set<int> expected = Expected("treno", "sciopero");
  ASSERT_GE(expected.size(), 2u) << "the corpus has articles of trains without strikes";
  ASSERT_LT(expected.size(), Expected("treno", "nessunaparola").size()) << "and some with strikes";

  WithMainWindow([&](CMainFrame* frame) {
    // The start fetched the sample server's source list.
    EXPECT_EQ(PaperCatalogue::Current()->Papers().size(), BuiltInSampleCorpus().sources.size());
    frame->Raise();
    test::PumpUntil([&] { return frame->IsActive(); }, 5000);

    // A new review: File > Nuova Rassegna, its title, words and excluded word typed,
    // the Fonti and Sezioni pages seen (Ctrl+PgDn), OK clicked.
    // One action a tick, so that the sheet's own loop runs between them as it does for
    // a person.
    CQuerySheet* sheet = nullptr;
    bool sheetSeen = false;
    Steps steps({
        [&] {
          for (wxWindow* w : wxTopLevelWindows)
            if (auto* d = dynamic_cast<CQuerySheet*>(w); d && d->IsShown() && d->IsActive()) sheet = d;
          sheetSeen = sheet != nullptr;
          return sheetSeen;
        },
        [&] { return ClickOn(sheet->keywords->title), true; },
        [&] { return wxUIActionSimulator().Char('a', wxMOD_CONTROL), true; },
        [&] { return Type("Treni"), true; },
        [&] { return ClickOn(sheet->keywords->keywords), true; },
        [&] { return Type("treno"), true; },
        [&] { return ClickOn(sheet->keywords->excluded), true; },
        [&] { return Type("sciopero"), true; },
        [&] { return ClickAtScreen(TabCentre(sheet->GetBookCtrl(), 1)), true; },
        [&] { return sheet->GetBookCtrl()->GetSelection() == 1; },
        // Every source: "Seleziona tutto".
        [&] { return ClickOn(ButtonLabelled(sheet->papers, "Seleziona tutto")), true; },
        [&] { return ClickAtScreen(TabCentre(sheet->GetBookCtrl(), 2)), true; },
        [&] { return sheet->GetBookCtrl()->GetSelection() == 2; },
        // Every section.
        [&] { return ClickOn(ButtonLabelled(sheet->sections, "Seleziona tutto")), true; },
        [&] { return test::Photograph(sheet, CV_SCREENSHOT_DIR, "first_start_new_review"), true; },
        [&] { return ClickOn(sheet->FindWindow(wxID_OK)), true; },
    });
    wxUIActionSimulator keys;
    keys.Char('f', wxMOD_ALT);
    test::PumpEvents(300);
    keys.Char('n');
    ASSERT_TRUE(test::PumpUntil([&] { return steps.Done() && GetQueryIdByName("Treni") > 0 && !ModalDialogs::Top(); },
                                30000))
        << "the review was not made (sheet seen: " << sheetSeen << ", step " << steps.At() << ")";
    CQuery review;
    GetQueryCopy(review, GetQueryIdByName("Treni"));
    EXPECT_EQ(review.keywords, "treno");
    EXPECT_EQ(review.excluded, "sciopero");

    // Rassegne > Le notizie di oggi: the download run against the sample server.
    keys.Char('r', wxMOD_ALT);
    test::PumpEvents(300);
    keys.Char('l');
    ASSERT_TRUE(test::PumpUntil([&] { return g_bNetworkBusy.load() != 0; }, 10000)) << "no run started";
    ASSERT_TRUE(test::PumpUntil([&] { return g_bNetworkBusy.load() == 0; }, 120000)) << "the run did not end";
    test::PumpEvents(500);
    EXPECT_EQ(StoredNumbers(), expected);

    // Today's articles in the list: the built-in filter of today's news, clicked.
    CNTreeView* tree = windows_->Panes()->Tree();
    wxRect node;
    ASSERT_TRUE(tree->Tree()->GetBoundingRect(tree->FindFilterItem(0), node, true));
    ClickOn(tree->Tree(), node.GetPosition() + wxPoint(node.width / 2, node.height / 2));
    test::PumpEvents(300);
    CNListView* list = windows_->Panes()->ListView();
    EXPECT_TRUE(test::PumpUntil([&] { return list->ItemCount() == static_cast<int>(expected.size()); }, 10000))
        << list->ItemCount() << " rows listed";
    std::set<std::string> titles, listed;
    for (const int n : expected) titles.insert(BuiltInSampleCorpus().articles[static_cast<size_t>(n) - 1].title);
    wxDataViewCtrl* rows = list->ListCtrl();
    auto* model = static_cast<wxDataViewVirtualListModel*>(rows->GetModel());
    EXPECT_TRUE(test::PumpUntil(
        [&] {
          listed.clear();
          for (int row = 0; row < list->ItemCount(); ++row) {
            wxVariant value;
            model->GetValueByRow(value, static_cast<unsigned>(row), 2);
            listed.insert(Utf8ToCp1252(value.GetString().utf8_string()));
          }
          return listed == titles;
        },
        10000));
    EXPECT_EQ(listed, titles);

    // The first row, clicked, in the pane: its title, and its page with the article's text.
    const wxRect first = rows->GetItemRect(model->GetItem(0), rows->GetColumn(2));
    ClickOn(rows, first.GetPosition() + wxPoint(first.width / 2, first.height / 2));
    wxVariant firstTitle;
    model->GetValueByRow(firstTitle, 0, 2);
    CNDescView* pane = windows_->Panes()->DescView();
    EXPECT_TRUE(test::PumpUntil(
        [&] { return !pane->LoadedAddress().empty() && pane->TitleField()->GetValue() == firstTitle.GetString(); },
        20000))
        << "the pane shows \"" << pane->TitleField()->GetValue() << "\"";
    const SampleArticle* shown = nullptr;
    for (const int n : expected)
      if (BuiltInSampleCorpus().articles[static_cast<size_t>(n) - 1].title ==
          Utf8ToCp1252(firstTitle.GetString().utf8_string()))
        shown = &BuiltInSampleCorpus().articles[static_cast<size_t>(n) - 1];
    ASSERT_NE(shown, nullptr);
    std::string path = pane->LoadedAddress();
    const std::string scheme = std::string(kPageScheme) + "://";
    if (path.rfind(scheme, 0) == 0) path = path.substr(scheme.size());
    const std::string page = Utf8ToCp1252(ReadWholeFile(path).value_or(""));
    EXPECT_NE(page.find(shown->paragraphs.front().substr(0, 40)), std::string::npos) << path;
    test::PumpEvents(1500);  // the web view draws the page it has loaded
    test::Photograph(frame, CV_SCREENSHOT_DIR, "first_start_main_window");
  });
  // Nothing of the session's server is in the settings.
  const std::string options = ReadWholeFile(data_ + "Options").value_or("");
  const std::string registry = ReadWholeFile(ConfigFolder() + "registry").value_or("");
  EXPECT_EQ(options.find(sample_->Host()), std::string::npos) << options;
  EXPECT_EQ(registry.find(sample_->Host()), std::string::npos) << registry;
  EXPECT_EQ(registry.find(sample_->CaFile()), std::string::npos) << registry;
}

}  // namespace
}  // namespace cv
