// What the tests of file readers put where a file is expected: a FIFO, a sparse file
// of any size that costs no disk, and a bounded wait for a reader that might block on
// such a thing, plus a prompts object that keeps the messages shown.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/prompts.h"

namespace cv::test {

inline bool MakeFifo(const std::string& path) {
  ::unlink(path.c_str());
  return ::mkfifo(path.c_str(), 0600) == 0;
}

// A file of `size` bytes made of one hole (ftruncate): it reads as zeros and takes no
// room on the disk. `head`, when given, is written at its start.
inline bool MakeSparseFile(const std::string& path, uint64_t size, const std::string& head = "") {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
  if (ok && !head.empty()) ok = ::pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size());
  return ::close(fd) == 0 && ok;
}

// Something other than a readable file under a file's name, and a word the message
// that refuses it holds.
struct OddFile {
  const char* name;
  std::function<bool(const std::string&)> make;
  const char* reason;
};
// A FIFO, and a sparse file one byte over `limit` that starts with `head`.
inline std::vector<OddFile> FifoAndTooLarge(uint64_t limit, const std::string& head = "") {
  return {{"a FIFO", [](const std::string& p) { return MakeFifo(p); }, "FIFO"},
          {"a sparse file over the limit", [=](const std::string& p) { return MakeSparseFile(p, limit + 1, head); },
           "troppo grande"}};
}

// Runs `read` on a thread of its own and waits for it at most `limit`. True when it
// came back in time. When it did not (it blocks on the FIFO `fifo`), a writer opens
// and closes the FIFO, again for every open that waits on it, so that the reader gets
// the end of the file each time and the thread can be joined; the result is false.
// A reader that still waits after a hundred such ends stops the test program (a test
// must not hang).
inline bool ReturnsInTime(const std::function<void()>& read, const std::string& fifo,
                          std::chrono::seconds limit = std::chrono::seconds(10)) {
  std::packaged_task<void()> task(read);
  std::future<void> done = task.get_future();
  std::thread reader(std::move(task));
  const bool inTime = done.wait_for(limit) == std::future_status::ready;
  for (int tries = 0; done.wait_for(std::chrono::milliseconds(inTime ? 0 : 100)) != std::future_status::ready;
       ++tries) {
    if (tries == 100) {
      std::fprintf(stderr, "a reader still waits on the FIFO %s\n", fifo.c_str());
      std::abort();
    }
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  reader.join();
  return inTime;
}

// Keeps the text of every message box; answers like the headless prompts. Installed
// as the program's prompts while it lives.
class KeptMessages : public HeadlessPrompts {
 public:
  KeptMessages() { InstallPrompts(this); }
  ~KeptMessages() override { InstallPrompts(nullptr); }
  int Message(const MessageRequest& request) override {
    texts.push_back(request.text);
    return HeadlessPrompts::Message(request);
  }
  // True when one message holds every one of `parts`.
  bool Said(std::initializer_list<std::string> parts) const {
    for (const std::string& text : texts) {
      bool all = true;
      for (const std::string& part : parts) all = all && text.find(part) != std::string::npos;
      if (all) return true;
    }
    return false;
  }
  std::vector<std::string> texts;
};

}  // namespace cv::test
