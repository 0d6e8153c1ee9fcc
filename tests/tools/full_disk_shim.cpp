#include "full_disk_shim.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace {

enum class Mode { kOff, kFull, kIoError, kNoSpace, kKill, kStalled };

std::mutex g_mutex;
// The armed folder, "" while disarmed. Made on first use (the preload library arms it
// from a constructor) and never destroyed, as writes may come until the process is gone.
std::string& Folder() {
  static std::string* folder = new std::string;
  return *folder;
}
std::atomic<bool> g_armed{false};
std::atomic<long> g_refused{0};
Mode g_mode = Mode::kOff;  // under g_mutex
uint64_t g_budget = 0;     // under g_mutex
uint64_t g_used = 0;       // under g_mutex
bool g_failed = false;     // under g_mutex

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

std::string PathOf(int fd) {
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t len = ::readlink(link, target, sizeof target - 1);
  return len > 0 ? std::string(target, static_cast<size_t>(len)) : std::string();
}

// Whether `fd` is a file below the armed folder (or the folder itself).
bool Below(int fd) {
  const std::string path = PathOf(fd);
  return !path.empty() && !Folder().empty() &&
         (path == Folder() || path.compare(0, Folder().size() + 1, Folder() + "/") == 0);
}

// How many bytes a write of `n` bytes at `offset` (-1: the file position) adds to the
// file `fd`.
uint64_t Growth(int fd, size_t n, off_t offset) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return n;
  off_t at = offset;
  if (at < 0) {
    const int flags = ::fcntl(fd, F_GETFL);
    at = (flags >= 0 && (flags & O_APPEND) != 0) ? st.st_size : ::lseek(fd, 0, SEEK_CUR);
    if (at < 0) at = st.st_size;
  }
  const uint64_t end = static_cast<uint64_t>(at) + n;
  return end > static_cast<uint64_t>(st.st_size) ? end - static_cast<uint64_t>(st.st_size) : 0;
}

int Refuse(int error) {
  ++g_refused;
  errno = error;
  return error;
}

// Counts `amount` against the budget; false (the disk has failed, for good) when it
// would go past it. Under g_mutex.
bool Spend(uint64_t amount) {
  if (!g_failed && g_used + amount <= g_budget) {
    g_used += amount;
    return true;
  }
  g_failed = true;
  return false;
}

// 0 when a write of `n` bytes at `offset` (-1: the file position) to `fd` goes
// through, else the errno it fails with (errno is set too).
int Refused(int fd, size_t n, off_t offset) {
  if (!g_armed.load() || n == 0) return 0;
  std::unique_lock<std::mutex> g(g_mutex);
  if (g_mode == Mode::kOff || !Below(fd)) return 0;
  switch (g_mode) {
    case Mode::kStalled:
      // A disk that no longer answers: the write waits until the process is killed
      // (without the lock, so that writes elsewhere go on).
      g.unlock();
      for (;;) ::pause();
    case Mode::kFull:
      return Refuse(ENOSPC);
    case Mode::kIoError:
      return Spend(n) ? 0 : Refuse(EIO);
    case Mode::kKill:
      if (Spend(1)) return 0;
      {
        // Said on standard error, so that the test can tell where the program stopped.
        static auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
        const std::string line = "failing disk: killed before a write of " + PathOf(fd) + "\n";
        real(2, line.data(), line.size());
      }
      ::raise(SIGKILL);
      return Refuse(EIO);
    case Mode::kNoSpace: {
      const uint64_t grows = Growth(fd, n, offset);
      return grows == 0 || Spend(grows) ? 0 : Refuse(ENOSPC);
    }
    case Mode::kOff:
      break;
  }
  return 0;
}

// A failing device refuses the syncs of its files as well.
bool SyncRefused(int fd) {
  if (!g_armed.load()) return false;
  std::lock_guard<std::mutex> g(g_mutex);
  if (g_mode != Mode::kIoError || !g_failed || !Below(fd)) return false;
  Refuse(EIO);
  return true;
}

size_t Total(const struct iovec* iov, int count) {
  size_t total = 0;
  for (int i = 0; i < count; ++i) total += iov[i].iov_len;
  return total;
}

void Arm(const std::string& folder, Mode mode, uint64_t budget) {
  std::lock_guard<std::mutex> g(g_mutex);
  Folder() = folder;
  while (!Folder().empty() && Folder().back() == '/') Folder().pop_back();
  g_mode = Folder().empty() ? Mode::kOff : mode;
  g_budget = budget;
  g_used = 0;
  g_failed = false;
  g_refused = 0;
  g_armed = g_mode != Mode::kOff;
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buf, size_t n) {
  static auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
  return Refused(fd, n, -1) != 0 ? -1 : real(fd, buf, n);
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
  static auto real = Real<ssize_t (*)(int, const struct iovec*, int)>("writev");
  return Refused(fd, Total(iov, count), -1) != 0 ? -1 : real(fd, iov, count);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) {
  static auto real = Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  return Refused(fd, n, off) != 0 ? -1 : real(fd, buf, n, off);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off_t off) {
  static auto real = Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
  return Refused(fd, n, off) != 0 ? -1 : real(fd, buf, n, off);
}

ssize_t pwritev(int fd, const struct iovec* iov, int count, off_t off) {
  static auto real = Real<ssize_t (*)(int, const struct iovec*, int, off_t)>("pwritev");
  return Refused(fd, Total(iov, count), off) != 0 ? -1 : real(fd, iov, count, off);
}

int fsync(int fd) {
  static auto real = Real<int (*)(int)>("fsync");
  return SyncRefused(fd) ? -1 : real(fd);
}

int fdatasync(int fd) {
  static auto real = Real<int (*)(int)>("fdatasync");
  return SyncRefused(fd) ? -1 : real(fd);
}

}  // extern "C"

namespace cv::test {

void ArmFullDisk(const std::string& folder) { Arm(folder, Mode::kFull, 0); }

void ArmStalledDisk(const std::string& folder) { Arm(folder, Mode::kStalled, 0); }

void ArmFailingDisk(const std::string& folder, DiskFault fault, uint64_t budget) {
  Arm(folder, fault == DiskFault::kIoError ? Mode::kIoError : fault == DiskFault::kNoSpace ? Mode::kNoSpace : Mode::kKill,
      budget);
}

uint64_t BudgetBytesUsed() {
  std::lock_guard<std::mutex> g(g_mutex);
  return g_used;
}

bool DiskFailed() {
  std::lock_guard<std::mutex> g(g_mutex);
  return g_failed;
}


long RefusedWrites() { return g_refused.load(); }

FullDiskFolder::FullDiskFolder(const std::string& path, Kind kind) : path_(path), kind_(kind) {
  while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  std::filesystem::create_directories(path_, ec);
  if (kind_ == kWrappedCalls) {
    usable_ = true;
    return;
  }
  // 256 KB: room for the old files of a test, little enough to fill at once.
  if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=256k,mode=0755") != 0) {
    why_ = std::string("no small file system can be mounted here: ") + std::strerror(errno);
    return;
  }
  mounted_ = usable_ = true;
}

FullDiskFolder::~FullDiskFolder() {
  Free();
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void FullDiskFolder::Fill() {
  if (kind_ == kWrappedCalls) {
    ArmFullDisk(path_);
    return;
  }
  static auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
  const std::string filler = path_ + "/" + kFiller;
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // Large blocks first, then single bytes, until not one more byte fits.
  for (size_t block : {size_t{65536}, size_t{4096}, size_t{1}}) {
    const std::string bytes(block, 'f');
    while (real(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())) {
    }
  }
  ::fsync(fd);
  ::close(fd);
}

void FullDiskFolder::Free() {
  if (kind_ == kWrappedCalls) {
    ArmFullDisk("");
    return;
  }
  ::unlink((path_ + "/" + kFiller).c_str());
}

}  // namespace cv::test
