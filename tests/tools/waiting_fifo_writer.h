// A writer that waits on a FIFO: a thread blocked in its open for writing, which only a
// reader opening the FIFO lets in. The tests of the program's local files look at it to
// tell that nothing opened the FIFO (a FIFO opened for reading, even without waiting,
// releases a writer that waits on it).
#pragma once
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace cv::test {

class WaitingFifoWriter {
 public:
  explicit WaitingFifoWriter(std::string path) : path_(std::move(path)) {
    thread_ = std::thread([this] {
      tid_ = static_cast<pid_t>(::syscall(SYS_gettid));
      const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
      released_ = true;
      if (fd >= 0) ::close(fd);
    });
  }
  ~WaitingFifoWriter() {
    // Let it in, if nobody did, so that the thread ends.
    if (!released_) {
      const int reader = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      while (!released_) std::this_thread::yield();
      if (reader >= 0) ::close(reader);
    }
    thread_.join();
  }
  WaitingFifoWriter(const WaitingFifoWriter&) = delete;
  WaitingFifoWriter& operator=(const WaitingFifoWriter&) = delete;

  // Whether it waits in its open now (its thread's system call, as the kernel shows
  // it); false once a reader has let it in.
  bool Waiting() const {
    if (released_ || tid_ == 0) return false;
    std::ifstream call("/proc/self/task/" + std::to_string(tid_) + "/syscall");
    long number = -1;
    call >> number;
    return number == SYS_openat || number == SYS_open;
  }
  // Waits, within a bound, until it waits in its open.
  bool WaitUntilWaiting(std::chrono::seconds bound = std::chrono::seconds(20)) const {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!Waiting()) {
      if (released_ || std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  bool Released() const { return released_; }

 private:
  std::string path_;
  std::atomic<pid_t> tid_{0};
  std::atomic<bool> released_{false};
  std::thread thread_;
};

}  // namespace cv::test
