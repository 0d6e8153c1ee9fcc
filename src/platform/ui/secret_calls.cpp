#include "platform/ui/secret_calls.h"

#include <wx/evtloop.h>
#include <wx/thread.h>
#include <wx/app.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/secret_store.h"

namespace cv {

void RunSecretCallsAsideFromWindows() {
  SetSecretCallRunner([](const std::function<void()>& call) {
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (!wxThread::IsMain() || !loop) {
      call();
      return;
    }
    std::mutex mutex;
    std::condition_variable over;
    bool done = false;
    std::thread aside([&] {
      call();
      {
        std::lock_guard lock(mutex);
        done = true;
      }
      over.notify_all();
      wxWakeUpIdle();
    });
    // Most calls answer at once: the windows are not greyed for those.
    bool quick;
    {
      std::unique_lock lock(mutex);
      quick = over.wait_for(lock, std::chrono::milliseconds(200), [&] { return done; });
    }
    if (!quick) {
      wxWindowDisabler noInput;
      wxBusyCursor busy;
      for (;;) {
        {
          std::lock_guard lock(mutex);
          if (done) break;
        }
        loop->DispatchTimeout(100);
      }
    }
    aside.join();
  });
}

}  // namespace cv
