// Positional writes with an optional test hook (see cdx_io.h).
#include "platform/xbase/cdx_io.h"

#include <unistd.h>

#include <cerrno>

#include "platform/xbase/write_seam.h"

namespace cv::xbase {

namespace {
CdxWriteHook& Hook() {
  static CdxWriteHook hook;
  return hook;
}
}  // namespace

void SetCdxWriteHook(CdxWriteHook hook) { Hook() = std::move(hook); }

bool CdxWriteAt(int fd, uint64_t offset, const void* data, size_t len) {
  if (io::AskWriteSeam(fd, offset, len) != 0) return false;
  size_t allowed = len;
  if (Hook()) allowed = Hook()(fd, offset, len);
  if (allowed > len) allowed = len;
  const char* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < allowed) {
    ssize_t n = ::pwrite(fd, p + done, allowed - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      io::NoteSystemError(n < 0 ? errno : ENOSPC);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return allowed == len;
}

bool CdxSync(int fd) { return io::SyncData(fd); }

}  // namespace cv::xbase
