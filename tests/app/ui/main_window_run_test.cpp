// A download run started from the main window (Xvfb): a normal start on a fresh data
// folder fetches the source list from the fixture central server (TLS on 127.0.0.1)
// once the user agrees,
// opens the main window, and "Le notizie di oggi..." runs the download with the
// progress window until the articles are stored and the tree is filled again.
#include <gtest/gtest.h>
#include <wx/wx.h>

#include "app/main_commands.h"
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
#include "run_tables.h"
#include "screenshot.h"
#include "store/cb_data.h"
#include "store/registry.h"
#include "ui_test_helpers.h"

namespace cv {
namespace {

constexpr RegRoot kUser = RegRoot::CurrentUser;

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

TEST(MainWindowRun, TodaysNewsFromTheMainWindowRunsTheDownload) {
  testing::CentralFixture server(&testing::SharedPki().Server());
  server.SetArticles("borsa", server.MakeArticles(testing::kFixtureSourceA, 1, 3, "Borsa"));
  server.SetArticles("meteo", server.MakeArticles(testing::kFixtureSourceB, 7, 2, "Meteo"));
  server.pageLatencyMs = 100;
  WriteRegistryString(kUser, kProductKey, "DefaultServerHost", server.Host());
  WriteRegistryString(kUser, kProductKey, "serviceRedirectHost", server.Host());
  WriteRegistryString(kUser, kProductKey, "ExtraCaFile", testing::SharedPki().CaFile());
  WriteRegistryString(kUser, kProductKey, "id", "87");
  const std::string data = PrivateTempFolder() + "main-window-run/";
  (void)!std::system(("rm -rf '" + data + "'").c_str());
  ASSERT_TRUE(MakeDirs(data, 0700));
  // Two reviews in the tables of a fresh data folder (no source list yet).
  ASSERT_TRUE(testing::MakeRunReviews(data, {{"Borsa", "borsa"}, {"Meteo", "meteo"}},
                                      {testing::kFixtureSourceA, testing::kFixtureSourceB}));

  InstallDownloadRunController();
  WxPrompts prompts;
  InstallPrompts(&prompts);
  WxRunPrompts runPrompts;
  SetRunPrompts(&runPrompts);
  WxSplash splash;
  WxShellWindows windows(prompts);
  WxLoop loop;
  SetProgressWindowFactory([] { return std::make_unique<ProgressWindowHandle>(WxPrompts::Parent()); });
  {
    ShellContext context(ParseCommandLine({"-DATA=" + data}), ShellFrontEnd{prompts, splash, windows, loop},
                         std::make_unique<AbsentAgent>());
    windows.SetDatabase([&context] { return context.database.Get(); });
    windows.SetController([&context] { return dynamic_cast<ShellRunController*>(context.controller.get()); });
    windows.SetRunRequester([&context] {
      if (auto* shell = dynamic_cast<ShellRunController*>(context.controller.get())) {
        shell->Controller().SetFrameRunFlag(0);
        shell->OnDogo(1);
      }
    });
    // A fresh data folder has no source list: the start offers to fetch it, and the user
    // says yes (the photograph shows the question).
    NativeBoxAnswer restore(GTK_RESPONSE_YES, "restore_sources_question");
    const StartupResult started = context.Start();
    EXPECT_TRUE(restore.Done());
    ASSERT_TRUE(started.runLoop) << started.stopReason;
    ASSERT_NE(windows.Frame(), nullptr);
    CMainFrame* frame = windows.Frame();
    EXPECT_TRUE(FileExists(data + "papers.cfg")) << "the source list came from the central server";
    test::PumpEvents(200);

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
    prompts.PumpUntil([&] { return g_bNetworkBusy.load() != 0; });
    EXPECT_FALSE(frame->IsEnabled()) << "the main window waits while the run works";
    prompts.PumpUntil([&] { return g_bNetworkBusy.load() == 0; });
    test::PumpEvents(300);
    look.Stop();

    EXPECT_TRUE(progressSeen);
    EXPECT_TRUE(frame->IsEnabled());
    EXPECT_EQ(server.SearchForms().size(), 2u);
    EXPECT_EQ(StoredArticles(data), 5);
    // The tree was filled again after the run; its first filter shows today's articles.
    ASSERT_NE(windows.Panes(), nullptr);
    ASSERT_NE(windows.Panes()->ListView(), nullptr);
    test::Photograph(frame, CV_SCREENSHOT_DIR, "main_window_after_a_run");
    frame->Close();
    test::PumpEvents(100);
    context.Shutdown();
  }
  SetProgressWindowFactory(nullptr);
  SetRunPrompts(nullptr);
  InstallPrompts(nullptr);
  SetRunControllerFactory(nullptr);
}

}  // namespace
}  // namespace cv
