#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/log.h>
#include <wx/wx.h>

#include <chrono>
#include <thread>

#include "failure_evidence.h"
#include "gui_test_environment.h"

namespace {

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
  ADD_FAILURE() << "wx assert " << cond.utf8_str() << " in " << func.utf8_str() << " at "
                << file.utf8_str() << ":" << line << ": " << msg.utf8_str();
}

class TestApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

}  // namespace

namespace cv::test {

void PumpEvents(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  do {
    if (loop) {
      while (loop->Pending()) loop->Dispatch();
    }
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < end);
}

}  // namespace cv::test

int main(int argc, char** argv) {
  if (int rc = 0; cv::test::RunScreenshotCopy(argc, argv, rc)) return rc;
  ::testing::InitGoogleTest(&argc, argv);
  wxApp::SetInstance(new TestApp);
  int wxArgc = 1;
  char* wxArgv[] = {argv[0], nullptr};
  if (!wxEntryStart(wxArgc, wxArgv)) {
    fprintf(stderr, "cannot start wxWidgets (no display?)\n");
    return 1;
  }
  wxSetAssertHandler(FailOnAssert);
  cv::test::InstallFailureEvidence(argv[0]);
  wxTheApp->CallOnInit();
  wxEventLoop loop;
  wxEventLoopActivator activate(&loop);
  const int rc = RUN_ALL_TESTS();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return rc;
}
