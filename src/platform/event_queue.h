// The loop of a process without windows (the unattended download run): tasks posted
// from any thread run one after another on the thread that runs the queue. It also
// offers the wait that keeps that loop turning while a worker thread does a long job.
//
// A quit asked for while a wait is under way is kept: the wait goes on until its job
// is done (a database being closed is never abandoned half-way), and the loop ends
// as soon as the wait is over.
#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace cv {

class EventQueue {
 public:
  // Any thread.
  void Post(std::function<void()> task);
  // Ends Run with `code` once the task under way (and any wait) is over. The first
  // code given wins.
  void Quit(int code);
  bool QuitRequested() const;
  // Makes a waiting PumpUntil test its condition at once (a worker that has finished).
  void Wake();

  // Runs tasks until Quit; the quit code.
  int Run();
  // Runs tasks until `done()` is true; `done` is tested after every task and at least
  // every `poll`. Returns at once when it is true already.
  void PumpUntil(const std::function<bool()>& done,
                 std::chrono::milliseconds poll = std::chrono::milliseconds(100));

 private:
  // Runs the tasks waiting now; false when none was waiting.
  bool RunPending();

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool quit_ = false;
  int quitCode_ = 0;
  bool woken_ = false;
};

}  // namespace cv
