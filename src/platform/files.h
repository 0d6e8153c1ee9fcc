// File helpers shared by every subsystem: whole-file reads, atomic replacement
// (temporary file + fsync + rename, so a reader never sees half a file) and an
// advisory lock that two programs of the suite take around a read-modify-write.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cv {

// Opens `path` with `flags` (O_CLOEXEC added) without ever blocking on the open: a FIFO,
// a device or a socket put where a file is expected is refused, as is a folder, and
// with O_NOFOLLOW in `flags` a symbolic link in its place. Returns the descriptor in
// blocking mode, or -1 with `why` set to the reason in words ("is a FIFO", the
// system's text for errno...) and errno kept from the failing call.
int OpenRegularFile(const std::string& path, int flags, std::string& why, int mode = 0644);

// The whole file, or nullopt when it cannot be opened or read, when it is not a
// regular file (see OpenRegularFile) or when it holds more than `maxBytes`; `why`,
// when given, receives the reason.
std::optional<std::string> ReadWholeFile(const std::string& path, std::string* why = nullptr,
                                         size_t maxBytes = SIZE_MAX);

// Replaces `path` with `bytes`: writes "<path>.tmp.<pid>.<n>", fsyncs it, renames it
// over `path`. Returns false (and leaves `path` untouched) on any error.
bool WriteFileAtomic(const std::string& path, std::string_view bytes, int mode = 0644);

bool FileExists(const std::string& path);
bool IsDirectory(const std::string& path);
// Creates the folder and its parents; true when it exists afterwards.
bool MakeDirs(const std::string& path, int mode = 0755);
// Creates a new file "<folder><prefix><five digits><suffix>" that did not exist before
// (O_EXCL, no link followed, mode 0600) and returns its open descriptor; `path`
// receives its name. -1 when no such file could be made.
int CreateExclusiveFile(const std::string& folder, const std::string& prefix, const std::string& suffix,
                        std::string& path);
// Makes a new folder "<folder><prefix><five digits>" that did not exist before (mode
// 0755 less the umask) and returns its path; empty (errno kept) when none could be made.
std::string CreateExclusiveFolder(const std::string& folder, const std::string& prefix);

// Writes all of `bytes` to the open descriptor and closes it; false when a write or
// the close failed.
bool WriteAllAndClose(int fd, std::string_view bytes);

// The path without its trailing slashes ("/" stays "/").
std::string WithoutTrailingSlashes(std::string path);

// Deletes the folder and everything in it without following a symbolic link: a link
// inside is removed, never what it points to, and a link in the folder's own place is
// removed without being entered (false then). False when the folder could not be
// listed (missing, not a folder).
bool RemoveFolderTree(const std::string& folder);
// Deletes everything inside the folder in the same way and keeps the folder itself.
// False when it could not be listed; a link in its place is neither entered nor removed.
bool EmptyFolderTree(const std::string& folder);

// "a/b" + "c" -> "a/b/c" (one slash between).
std::string JoinPath(std::string_view dir, std::string_view name);

// An exclusive advisory lock (flock) on "<path>.lock", held for the object's life.
// Blocks until it is granted; a holder that dies releases it with its descriptor.
class FileLock {
 public:
  explicit FileLock(const std::string& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace cv
