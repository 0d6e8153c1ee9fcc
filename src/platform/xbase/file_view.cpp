#include "platform/xbase/file_view.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace cv::xbase {
namespace {

// The copy under way on this thread, if any: the bus error handler jumps back to it.
// Initial-exec, so that the handler reads it without calling into the loader.
__attribute__((tls_model("initial-exec"))) thread_local sigjmp_buf* t_copy = nullptr;

struct sigaction g_previous;

void OnBusError(int sig, siginfo_t* info, void* context) {
  if (sigjmp_buf* copy = t_copy) {
    t_copy = nullptr;
    siglongjmp(*copy, 1);
  }
  // Not a guarded copy: whatever handled the signal before us decides.
  if (g_previous.sa_flags & SA_SIGINFO) {
    if (g_previous.sa_sigaction) g_previous.sa_sigaction(sig, info, context);
    return;
  }
  if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
    g_previous.sa_handler(sig);
    return;
  }
  // The default action: returning repeats the faulting access, which now ends the
  // process as it would have without us.
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(SIGBUS, &plain, nullptr);
}

void InstallHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    // No deferral: the jump out of the handler leaves the signal unblocked.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &g_previous);
  });
}

// Room mapped beyond the file's length, so that appends stay inside the mapping.
constexpr uint64_t kHeadroom = 16u << 20;
// A stretch of the mapping: what the kernel maps at once on a first touch.
constexpr int kStretchBits = 16;
// Scattered reads of a stretch that go to the file before the mapping takes over: a
// first touch costs about as much as five or six read calls.
constexpr uint8_t kReadsBeforeMapping = 4;

}  // namespace

bool GuardedCopy(void* out, const void* from, size_t n) {
  InstallHandler();
  sigjmp_buf copy;
  if (sigsetjmp(copy, 0) != 0) return false;  // a page of the range is gone
  t_copy = &copy;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(out, from, n);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_copy = nullptr;
  return true;
}

void FileView::Open(int fd) {
  Close();
  fd_ = fd;
  Refresh(0);
}

void FileView::Close() {
  if (base_) munmap(base_, length_);
  base_ = nullptr;
  length_ = known_ = 0;
  reads_.clear();
  fd_ = -1;
}

bool FileView::Refresh(uint64_t end) {
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size > length_) {
    if (base_) munmap(base_, length_);
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    const uint64_t want = (size + size / 4 + kHeadroom + page - 1) / page * page;
    void* p = mmap(nullptr, want, PROT_READ, MAP_SHARED, fd_, 0);
    base_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
    length_ = base_ ? want : 0;
    reads_.assign(static_cast<size_t>((length_ >> kStretchBits) + 1), 0);
  }
  known_ = base_ ? size : 0;
  return end <= known_;
}

bool FileView::Copy(uint64_t offset, void* out, size_t n, bool scattered) {
  const uint64_t end = offset + n;
  if (end > known_ && !Refresh(end)) return false;
  uint8_t& reads = reads_[static_cast<size_t>(offset >> kStretchBits)];
  if (reads < kReadsBeforeMapping) {
    if (scattered) {
      ++reads;
      return false;
    }
    reads = kReadsBeforeMapping;
  }
  return GuardedCopy(out, base_ + offset, n);
}

}  // namespace cv::xbase
