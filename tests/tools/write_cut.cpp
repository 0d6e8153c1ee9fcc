#include "write_cut.h"

#include <dlfcn.h>
#include <sys/uio.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

namespace cv::test {
WriteCut g_writeCut;
}  // namespace cv::test

using cv::test::g_writeCut;

namespace {

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);

// A write not yet synced: where it went and what it replaced.
struct Unsynced {
  std::string path;
  off_t offset = 0;
  std::string old;   // the bytes that were there (shorter when the file ended)
  off_t oldSize = 0; // the file's length before the write
};
std::vector<Unsynced> g_unsynced;

std::string PathOf(int fd) {
  char link[64], target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

// Remembers what a write of `n` bytes at `offset` is about to replace.
void Remember(int fd, size_t n, off_t offset) {
  if (!g_writeCut.armed) return;
  using PreadFn = ssize_t (*)(int, void*, size_t, off_t);
  static PreadFn real_pread = Real<PreadFn>("pread");
  Unsynced w;
  w.path = PathOf(fd);
  w.offset = offset;
  struct stat st {};
  w.oldSize = ::fstat(fd, &st) == 0 ? st.st_size : 0;
  w.old.resize(n);
  const ssize_t got = real_pread(fd, w.old.data(), n, offset);
  w.old.resize(got > 0 ? static_cast<size_t>(got) : 0);
  g_unsynced.push_back(std::move(w));
}

// A sync that succeeded makes the file's writes durable, through whichever descriptor
// they were made.
void Synced(int fd) {
  const std::string path = PathOf(fd);
  g_unsynced.erase(std::remove_if(g_unsynced.begin(), g_unsynced.end(),
                                  [&](const Unsynced& w) { return w.path == path; }),
                   g_unsynced.end());
}

bool MachineStopped() { return g_writeCut.armed && g_writeCut.count >= g_writeCut.at; }

}  // namespace

namespace cv::test {

void ArmWriteCut(long at) {
  g_unsynced.clear();
  g_writeCut = WriteCut{true, 0, at};
}

void LoseUnsyncedWrites(const std::function<bool(const std::string& path)>& lost) {
  static PwriteFn real_pwrite = Real<PwriteFn>("pwrite");
  using TruncateFn = int (*)(int, off_t);
  static TruncateFn real_ftruncate = Real<TruncateFn>("ftruncate");
  for (auto it = g_unsynced.rbegin(); it != g_unsynced.rend(); ++it) {
    if (lost && !lost(it->path)) continue;
    const int fd = ::open(it->path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) continue;  // the file is gone (renamed over, deleted)
    if (!it->old.empty()) (void)real_pwrite(fd, it->old.data(), it->old.size(), it->offset);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > it->oldSize) (void)real_ftruncate(fd, it->oldSize);
    ::close(fd);
  }
  g_unsynced.clear();
}

}  // namespace cv::test

namespace {

// How many of `n` bytes the next write may put on disk.
size_t Allow(size_t n) {
  if (!g_writeCut.armed) return n;
  ++g_writeCut.count;
  if (g_writeCut.count < g_writeCut.at) return n;
  if (g_writeCut.count == g_writeCut.at) return n / 2;
  return 0;
}

ssize_t CutPwrite(const char* name, int fd, const void* buf, size_t n, off_t off) {
  using Fn = ssize_t (*)(int, const void*, size_t, off_t);
  static Fn real = Real<Fn>(name);
  Remember(fd, n, off);
  size_t allowed = Allow(n);
  if (allowed == n) return real(fd, buf, n, off);
  if (allowed > 0) (void)real(fd, buf, allowed, off);
  errno = EIO;
  return -1;
}

// A sync through `real`: refused once the machine has stopped; a sync that succeeds
// makes the file's writes survive a power loss.
int SyncThrough(int (*real)(int), int fd) {
  if (MachineStopped()) {
    errno = EIO;
    return -1;
  }
  const int rc = real(fd);
  if (rc == 0) Synced(fd);
  return rc;
}

}  // namespace

extern "C" {

ssize_t pwrite(int fd, const void* buf, size_t n, off_t off) { return CutPwrite("pwrite", fd, buf, n, off); }
ssize_t pwrite64(int fd, const void* buf, size_t n, off_t off) { return CutPwrite("pwrite64", fd, buf, n, off); }

ssize_t pwritev(int fd, const struct iovec* iov, int count, off_t off) {
  using Fn = ssize_t (*)(int, const struct iovec*, int, off_t);
  static Fn real = Real<Fn>("pwritev");
  using Pw = ssize_t (*)(int, const void*, size_t, off_t);
  static Pw real_pwrite = Real<Pw>("pwrite");
  size_t total = 0;
  for (int i = 0; i < count; ++i) total += iov[i].iov_len;
  Remember(fd, total, off);
  size_t allowed = Allow(total);
  if (allowed == total) return real(fd, iov, count, off);
  for (int i = 0; i < count && allowed > 0; ++i) {
    size_t part = std::min(allowed, iov[i].iov_len);
    (void)real_pwrite(fd, iov[i].iov_base, part, off);
    off += static_cast<off_t>(part);
    allowed -= part;
  }
  errno = EIO;
  return -1;
}

int ftruncate(int fd, off_t length) noexcept {
  using Fn = int (*)(int, off_t);
  static Fn real = Real<Fn>("ftruncate");
  if (Allow(1) == 1) return real(fd, length);
  errno = EIO;
  return -1;
}

int rename(const char* from, const char* to) noexcept {
  using Fn = int (*)(const char*, const char*);
  static Fn real = Real<Fn>("rename");
  if (Allow(1) == 1) return real(from, to);
  errno = EIO;
  return -1;
}

int fsync(int fd) {
  static auto real = Real<int (*)(int)>("fsync");
  return SyncThrough(real, fd);
}

int fdatasync(int fd) {
  static auto real = Real<int (*)(int)>("fdatasync");
  return SyncThrough(real, fd);
}

}  // extern "C"
