// The connection-failure notice on screen (Xvfb): it opens with its texts, the
// automatic retry fires with a fake clock and ends it with "Riprova"; and the
// animation control of the progress dialogs plays over its placeholder.
#include <gtest/gtest.h>
#include <wx/animate.h>
#include <wx/imaggif.h>
#include <wx/wx.h>

#include <atomic>
#include <thread>

#include "gui_test_environment.h"
#include "net/conn_err.h"
#include "net/ui/conn_err_dlg.h"
#include "net/ui/dialog_animation.h"

namespace cv {
namespace {

class FakeClock : public NoticeClock {
 public:
  std::chrono::milliseconds Now() override { return now; }
  void Sleep(std::chrono::milliseconds span) override { now += span; }
  std::chrono::milliseconds now{0};
};

TEST(ConnErrWindow, AutomaticRetryEndsTheNoticeWithRetry) {
  InstallConnErrWindow();
  FakeClock clock;
  CConnErrDlg notice(CConnErrDlg::kMsgNoInternet, &clock);
  notice.SetRetryAllowed(false);

  bool sawWindow = false, retryDisabledAtStart = false, messageShown = false;
  wxTimer probe;
  probe.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    auto* window = dynamic_cast<ConnErrWindow*>(wxGetActiveWindow());
    if (!window) {
      for (wxWindow* w : wxTopLevelWindows)
        if ((window = dynamic_cast<ConnErrWindow*>(w))) break;
    }
    if (!window) return;
    if (!sawWindow) {
      sawWindow = true;
      retryDisabledAtStart = !window->RetryButton()->IsEnabled();
      auto* message = dynamic_cast<wxStaticText*>(window->FindWindow(ConnErrWindow::kIdMessage));
      messageShown = message && message->GetLabel() == "Il software non riesce ad accedere ad internet";
      clock.now += CConnErrDlg::kAutoRetryDelay;  // five minutes pass
    }
  });
  probe.Start(50);
  const int result = notice.DoModal();
  probe.Stop();
  EXPECT_TRUE(sawWindow);
  EXPECT_TRUE(retryDisabledAtStart);
  EXPECT_TRUE(messageShown);
  EXPECT_EQ(result, kIdOk);
  EXPECT_TRUE(notice.EndedByTimer());
  SetConnErrPrompt(nullptr);
}

TEST(ConnErrWindow, AWorkerAsksThroughTheUserInterfaceThread) {
  InstallConnErrWindow();
  FakeClock clock;
  CConnErrDlg notice(CConnErrDlg::kMsgNoPublishing, &clock);
  std::atomic<int> result{0};
  // A user presses "Annulla" once the window is there (inside its modal loop).
  wxTimer probe;
  probe.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    for (wxWindow* w : wxTopLevelWindows) {
      if (auto* window = dynamic_cast<ConnErrWindow*>(w); window && window->IsModal()) {
        wxCommandEvent press(wxEVT_BUTTON, ConnErrWindow::kIdCancelButton);
        window->GetEventHandler()->ProcessEvent(press);
        return;
      }
    }
  });
  probe.Start(50);
  std::thread worker([&] { result = notice.DoModal(); });
  for (int i = 0; i < 200 && result == 0; ++i) test::PumpEvents(20);
  probe.Stop();
  worker.join();
  EXPECT_EQ(result, kIdCancel);
  EXPECT_FALSE(notice.EndedByTimer());
  SetConnErrPrompt(nullptr);
}

TEST(DialogAnimation, PlaysOverThePlaceholder) {
  wxDialog dialog(nullptr, wxID_ANY, "progress");
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* placeholder = new wxPanel(&dialog, kAnimationPlaceholderId, wxDefaultPosition, wxSize(64, 32));
  sizer->Add(placeholder, 0, wxALL, 5);
  dialog.SetSizerAndFit(sizer);
  dialog.Show();
  wxAnimationCtrl* control = ShowDialogAnimation(&dialog, 150, 297);
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->GetId(), 150);
  EXPECT_TRUE(control->IsPlaying());
  EXPECT_TRUE(control->GetAnimation().IsOk());
  EXPECT_EQ(control->GetAnimation().GetSize(), wxSize(64, 32));
  // wx's own GIF reader reads every frame of the file.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_GIF)) wxImage::AddHandler(new wxGIFHandler);
  EXPECT_EQ(wxImage::GetImageCount(wxString::FromUTF8(AnimationFile(297)), wxBITMAP_TYPE_GIF), 8);
  wxImage last(wxString::FromUTF8(AnimationFile(297)), wxBITMAP_TYPE_GIF, 7);
  EXPECT_TRUE(last.IsOk());
  EXPECT_FALSE(placeholder->IsShown());
  test::PumpEvents(100);
  wxDialog bare(nullptr, wxID_ANY, "no placeholder");
  EXPECT_EQ(ShowDialogAnimation(&bare, 150, 297), nullptr);
}

}  // namespace
}  // namespace cv
