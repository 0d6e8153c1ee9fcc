// A download run against the fixture central server (TLS on 127.0.0.1) with the
// progress window the program opens: the controller opens it without waiting, the
// run's worker fills it from its thread (one row per article, their states, the bar),
// the other windows stay disabled meanwhile, and the run's end closes it.
#include <gtest/gtest.h>
#include <wx/listctrl.h>
#include <wx/wx.h>

#include "gui_test_environment.h"
#include "retrieval/automation.h"
#include "retrieval/ui/progress_dlg.h"
#include "run_fixture.h"
#include "screenshot.h"

namespace cv {
namespace {

class NoAgent : public AgentLink {
 public:
  bool PostSetState(int64_t, int64_t) override { return false; }
  void SendTrayFrame(int) override {}
};

class NoFollowUps : public FollowUps {
 public:
  std::vector<AutoPublishEntry> LoadAutoPublish() override { return {}; }
  void PublishReview(int, const std::string&, bool, int, bool) override {}
  std::vector<AutoEmailEntry> LoadAutoEmails() override { return {}; }
  void SendReviewByMail(int, int, const AutoEmailEntry&) override {}
  void PrintReview(int, int, bool, std::function<void()> done) override { done(); }
  void PlaySound(const std::string&, std::function<void()> done) override { done(); }
};

// The windowed program as the controller sees it: its loop and its progress window.
class WindowHost : public ControllerHost {
 public:
  explicit WindowHost(wxWindow* frame) : frame_(frame) {}
  void Post(std::function<void()> task) override { wxTheApp->CallAfter(std::move(task)); }
  void EndProcess(int) override {}
  bool HasMainFrame() override { return true; }
  std::unique_ptr<DownloadProgress> OpenProgress() override {
    ++opened;
    return std::make_unique<ProgressWindowHandle>(frame_);
  }
  void RefreshFrameAfterRun() override { ++refreshed; }
  int opened = 0;
  int refreshed = 0;

 private:
  wxWindow* frame_;
};

class RunWindow : public test::RunTest {};

TEST_F(RunWindow, ARunFillsTheProgressWindowAndItsEndClosesIt) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Clipdesk", wxPoint(0, 0), wxSize(900, 600));
  frame->Show();
  WriteRegistryDword(RegRoot::CurrentUser, kProductKey, "bShowDetails", 1);
  const int32_t economy = AddReview("Economia", "economia");
  const int32_t politics = AddReview("Politica", "politica");
  server_->SetArticles("economia", server_->MakeArticles(testing::kFixtureSourceA, 1, 4, "Borsa"));
  server_->SetArticles("politica", server_->MakeArticles(testing::kFixtureSourceB, 11, 3, "Governo"));
  // One page waits until the window has been seen with articles both fetched and still
  // to come; the others come as soon as they are asked for.
  server_->HoldPages({13});

  WindowHost host(frame);
  NoAgent agent;
  NoFollowUps followUps;
  std::atomic<bool> unattended{false};
  ControllerPorts ports;
  ports.host = &host;
  ports.agent = &agent;
  ports.followUps = &followUps;
  ports.appUnattended = &unattended;
  ports.database = [this] { return db_.get(); };
  ports.unattendedRetries = 0;
  ports.managerOptions.pauseMs = 5;
  auto wnd = std::make_unique<CMyWnd>(ports);

  // While the run works: the window shows the review's rows; the frame is disabled.
  bool seen = false;
  std::vector<ProgressRow> rows;
  wxTimer look;
  look.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (seen) return;
    for (wxWindow* w : wxTopLevelWindows) {
      auto* d = dynamic_cast<CClipUpdateDlg*>(w);
      if (!d || !d->IsShown() || d->Content().Rows().empty()) continue;
      // A moment with articles both fetched and still to come.
      bool fetched = false, pending = false;
      for (const auto& r : d->Content().Rows()) {
        fetched |= r.state == RowState::kFetched;
        pending |= r.state != RowState::kFetched;
      }
      if (!fetched || !pending) continue;
      seen = true;
      EXPECT_FALSE(frame->IsEnabled());
      EXPECT_EQ(static_cast<size_t>(d->List()->GetItemCount()), d->Content().Rows().size());
      rows = d->Content().Rows();
      // Drawn now and taken at once: events served meanwhile would move the run on.
      d->Refresh();
      d->Update();
      const wxRect r = d->GetScreenRect();
      test::SaveScreen(CV_SCREENSHOT_DIR, r.x, r.y, r.width, r.height, "progress_window_during_a_run");
      server_->ReleasePages();
      return;
    }
  });
  look.Start(20);

  wnd->OnDogo(1);
  EXPECT_EQ(host.opened, 1);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((g_bNetworkBusy.load() != 0 || wnd->WorkerRunning()) && std::chrono::steady_clock::now() < end)
    test::PumpEvents(20);
  test::PumpEvents(100);
  look.Stop();

  EXPECT_EQ(g_bNetworkBusy.load(), 0);
  EXPECT_TRUE(seen);
  ASSERT_FALSE(rows.empty());
  EXPECT_TRUE(rows.front().url.find("127.0.0.1") != std::string::npos) << rows.front().url;
  // The run stored every article, its end closed the window and gave the frame back.
  EXPECT_EQ(StoredOf(economy), 4);
  EXPECT_EQ(StoredOf(politics), 3);
  EXPECT_EQ(host.refreshed, 1);
  EXPECT_EQ(wnd->Progress(), nullptr);
  for (wxWindow* w : wxTopLevelWindows) {
    auto* d = dynamic_cast<CClipUpdateDlg*>(w);
    EXPECT_TRUE(!d || !d->IsShown());
  }
  EXPECT_TRUE(frame->IsEnabled());
  wnd.reset();
  frame->Destroy();
  test::PumpEvents(50);
}

}  // namespace
}  // namespace cv
