#include "full_disk_shim.h"

#include <dlfcn.h>
#include <fcntl.h>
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

std::mutex g_mutex;
std::string g_folder;  // "" while disarmed
std::atomic<bool> g_armed{false};
std::atomic<long> g_refused{0};
std::atomic<bool> g_stalled{false};  // writes below the folder wait instead of failing

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// True when a write of `n` bytes to `fd` finds the disk full.
bool Refused(int fd, size_t n) {
  if (!g_armed.load() || n == 0) return false;
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t len = ::readlink(link, target, sizeof target - 1);
  if (len <= 0) return false;
  const std::string path(target, static_cast<size_t>(len));
  {
    std::lock_guard<std::mutex> g(g_mutex);
    if (g_folder.empty() || path.compare(0, g_folder.size() + 1, g_folder + "/") != 0) return false;
  }
  if (g_stalled.load()) {
    // A disk that no longer answers: the write waits until the process is killed.
    for (;;) ::pause();
  }
  ++g_refused;
  errno = ENOSPC;
  return true;
}

size_t Total(const struct iovec* iov, int count) {
  size_t total = 0;
  for (int i = 0; i < count; ++i) total += iov[i].iov_len;
  return total;
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buf, size_t n) {
  static auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
  return Refused(fd, n) ? -1 : real(fd, buf, n);
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
  static auto real = Real<ssize_t (*)(int, const struct iovec*, int)>("writev");
  return Refused(fd, Total(iov, count)) ? -1 : real(fd, iov, count);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) {
  static auto real = Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  return Refused(fd, n) ? -1 : real(fd, buf, n, off);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off_t off) {
  static auto real = Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
  return Refused(fd, n) ? -1 : real(fd, buf, n, off);
}

ssize_t pwritev(int fd, const struct iovec* iov, int count, off_t off) {
  static auto real = Real<ssize_t (*)(int, const struct iovec*, int, off_t)>("pwritev");
  return Refused(fd, Total(iov, count)) ? -1 : real(fd, iov, count, off);
}

}  // extern "C"

namespace cv::test {

void ArmFullDisk(const std::string& folder) {
  std::lock_guard<std::mutex> g(g_mutex);
  g_folder = folder;
  while (!g_folder.empty() && g_folder.back() == '/') g_folder.pop_back();
  g_refused = 0;
  g_stalled = false;
  g_armed = !g_folder.empty();
}

void ArmStalledDisk(const std::string& folder) {
  ArmFullDisk(folder);
  g_stalled = !folder.empty();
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
