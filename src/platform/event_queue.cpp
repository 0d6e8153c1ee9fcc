/*
 * Post, Quit and Wake change state under one mutex, then notify the condition variable Run and
 * PumpUntil sleep on; tasks run with the mutex released, so they may call back into the queue.
 */
#include "platform/event_queue.h"

namespace cv {

void EventQueue::Post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  cv_.notify_all();
}

void EventQueue::Quit(int code) {
  {
    std::lock_guard lock(mutex_);
    if (!quit_) {
      quit_ = true;
      quitCode_ = code;
    }
  }
  cv_.notify_all();
}

bool EventQueue::QuitRequested() const {
  std::lock_guard lock(mutex_);
  return quit_;
}

void EventQueue::Wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  cv_.notify_all();
}

bool EventQueue::RunPending() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    // Tasks posted while this batch runs land in the emptied queue and wait for the next call.
    batch.swap(tasks_);
  }
  for (auto& task : batch) task();
  return !batch.empty();
}

int EventQueue::Run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return quit_ || !tasks_.empty(); });
      // Tested before the queue, so tasks still waiting at a quit stay unrun.
      if (quit_) return quitCode_;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

void EventQueue::PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds poll) {
  while (!done()) {
    if (RunPending()) continue;
    std::unique_lock lock(mutex_);
    // The flag outlives its notification, so a Wake that falls between done() and this wait still
    // ends it at once.
    cv_.wait_for(lock, poll, [this] { return woken_ || !tasks_.empty(); });
    woken_ = false;
  }
}

}  // namespace cv
