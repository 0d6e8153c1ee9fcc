/*
 * Positional reads, writes, truncation and syncs on file descriptors, plus a few helpers for path
 * names. Transfers carry on after interruptions and partial results, so a caller sees either the
 * whole request done or false, and the system error behind a failed transfer is kept per thread
 * for LastSystemError. Writes and syncs first ask a process-wide hook, the seam, which can refuse
 * them by returning an errno value. The seams are swapped under one mutex but called outside it.
 */
#include "platform/xbase/dbf_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>

#include "platform/xbase/write_seam.h"

namespace cv::xbase {

namespace {

// Lets a write skip the mutex while no seam is set. The relaxed load is enough because the seam
// itself is read under the mutex.
std::atomic<bool> g_seam_armed{false};
std::mutex g_seam_mutex;
std::shared_ptr<WriteSeam> g_seam;
std::atomic<bool> g_sync_seam_armed{false};
std::shared_ptr<SyncSeam> g_sync_seam;  // under g_seam_mutex
// Success does not clear this: it keeps the thread's last noted failure until ForgetSystemError.
thread_local int t_last_error = 0;

}  // namespace

void SetWriteSeam(WriteSeam seam) {
  std::lock_guard<std::mutex> g(g_seam_mutex);
  // Shared ownership keeps a seam alive for a call already running it when another thread replaces
  // it. An empty function disarms the check.
  g_seam = seam ? std::make_shared<WriteSeam>(std::move(seam)) : nullptr;
  g_seam_armed = g_seam != nullptr;
}

void SetSyncSeam(SyncSeam seam) {
  std::lock_guard<std::mutex> g(g_seam_mutex);
  g_sync_seam = seam ? std::make_shared<SyncSeam>(std::move(seam)) : nullptr;
  g_sync_seam_armed = g_sync_seam != nullptr;
}

namespace io {

namespace {

int AskSyncSeam(int fd) {
  if (!g_sync_seam_armed.load(std::memory_order_relaxed)) return 0;
  std::shared_ptr<SyncSeam> seam;
  {
    std::lock_guard<std::mutex> g(g_seam_mutex);
    seam = g_sync_seam;
  }
  // Called after the lock is released, so a seam may itself set a seam without deadlocking.
  return seam ? (*seam)(fd) : 0;
}

}  // namespace

bool SyncData(int fd) {
  int error = AskSyncSeam(fd);
  if (error == 0) {
    if (::fdatasync(fd) == 0) return true;
    error = errno;
  }
  NoteSystemError(error);
  // Set last, so the caller finds the reason in errno also when the seam refused and fdatasync
  // never ran.
  errno = error;
  return false;
}

// Asked once per request with its full length, not for each partial transfer.
int AskWriteSeam(int fd, uint64_t offset, size_t length) {
  if (!g_seam_armed.load(std::memory_order_relaxed)) return 0;
  std::shared_ptr<WriteSeam> seam;
  {
    std::lock_guard<std::mutex> g(g_seam_mutex);
    seam = g_seam;
  }
  const int error = seam ? (*seam)(fd, offset, length) : 0;
  if (error != 0) {
    errno = error;
    t_last_error = error;
  }
  return error;
}

int LastSystemError() { return t_last_error; }

void NoteSystemError(int error) {
  if (error != 0) t_last_error = error;
}

void ForgetSystemError() { t_last_error = 0; }

namespace {

// Repeats a positional read or write until all `n` bytes are done; false on an error
// or when the file ends first.
template <typename Byte, typename Transfer>
bool WholeAt(int fd, Byte* p, size_t n, uint64_t offset, Transfer transfer) {
  while (n > 0) {
    // If 60 of 100 bytes at offset 512 are done, the next round asks for 40 at 572.
    const ssize_t done = transfer(fd, p, n, static_cast<off_t>(offset));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      // A read that meets the end of the file has no system error of its own.
      NoteSystemError(done < 0 ? errno : 0);
      return false;
    }
    p += done;
    n -= static_cast<size_t>(done);
    offset += static_cast<uint64_t>(done);
  }
  return true;
}

}  // namespace

bool ReadAt(int fd, void* buf, size_t n, uint64_t offset) {
  return WholeAt(fd, static_cast<uint8_t*>(buf), n, offset,
                 [](int f, uint8_t* p, size_t len, off_t at) { return pread(f, p, len, at); });
}

bool WriteAt(int fd, const void* buf, size_t n, uint64_t offset) {
  if (AskWriteSeam(fd, offset, n) != 0) return false;
  return WholeAt(fd, static_cast<const uint8_t*>(buf), n, offset,
                 [](int f, const uint8_t* p, size_t len, off_t at) { return pwrite(f, p, len, at); });
}

bool WriteVecAt(int fd, struct iovec* iov, int count, uint64_t offset) {
  size_t total = 0;
  for (int i = 0; i < count; ++i) total += iov[i].iov_len;
  if (AskWriteSeam(fd, offset, total) != 0) return false;
  while (count > 0) {
    const ssize_t w = pwritev(fd, iov, count, static_cast<off_t>(offset));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // A write that moves nothing sets no errno, so it is recorded as a full disk.
      NoteSystemError(w < 0 ? errno : ENOSPC);
      return false;
    }
    offset += static_cast<uint64_t>(w);
    size_t left = static_cast<size_t>(w);
    // Advances the caller's own array, which is therefore used up afterwards. With buffers of 10
    // and 20 bytes and 14 written, the first is dropped and the second resumes at byte 4 with 16
    // left.
    while (count > 0 && left >= iov->iov_len) {
      left -= iov->iov_len;
      ++iov;
      --count;
    }
    if (count > 0) {
      iov->iov_base = static_cast<uint8_t*>(iov->iov_base) + left;
      iov->iov_len -= left;
    }
  }
  return true;
}

bool Truncate(int fd, uint64_t length) {
  for (;;) {
    if (ftruncate(fd, static_cast<off_t>(length)) == 0) return true;
    if (errno != EINTR) {
      NoteSystemError(errno);
      return false;
    }
  }
}

bool FileSize(int fd, uint64_t& size) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  size = static_cast<uint64_t>(st.st_size);
  return true;
}

std::string_view FileName(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool HasExtension(std::string_view path) {
  const std::string_view name = FileName(path);
  const size_t dot = name.find_last_of('.');
  // A leading dot starts a name, not an extension: ".dbf" has none. Dots in folder names don't
  // count either.
  return dot != std::string_view::npos && dot > 0;
}

std::string StripExtension(std::string_view path) {
  if (!HasExtension(path)) return std::string(path);
  return std::string(path.substr(0, path.find_last_of('.')));
}

// Folds ASCII letters only; other bytes must match exactly.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool SyncFolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // "a.dbf" gives ".", "/a.dbf" gives "/", and "/d/a.dbf" gives "/d". Syncing the folder is what
  // makes a rename or a new file's name durable.
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int error = AskSyncSeam(fd);
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (error != 0) NoteSystemError(error);
  const bool ok = error == 0;
  ::close(fd);
  return ok;
}

}  // namespace io
}  // namespace cv::xbase
