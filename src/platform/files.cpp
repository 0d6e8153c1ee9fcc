#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "platform/log.h"
#include "platform/string_table.h"

namespace cv {

namespace {

// What marks a replacement's new file as the program's own: ".<target>.clipvane-new.<pid>.<n>".
constexpr std::string_view kNewFileMark = ".clipvane-new.";
// The longest part of the target's name carried in it, so that the whole stays under
// the 255 bytes a name may have.
constexpr size_t kNewFileBaseMax = 200;

const char* KindOfFile(mode_t mode) {
  if (S_ISDIR(mode)) return "is a folder";
  if (S_ISFIFO(mode)) return "is a FIFO";
  if (S_ISSOCK(mode)) return "is a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device";
  return "is not a regular file";
}

}  // namespace

int OpenRegularFile(const std::string& path, int flags, std::string& why, int mode) {
  // O_NONBLOCK makes the open of a FIFO with no writer return at once instead of
  // waiting for one; the descriptor goes back to blocking mode once it is known to be
  // a regular file, where the flag changes nothing anyway.
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) {
    const int err = errno;
    struct stat st;
    if (err == ELOOP && (flags & O_NOFOLLOW)) {
      why = "is a symbolic link";
    } else if ((err == ENXIO || err == EISDIR || err == ENODEV) && ::stat(path.c_str(), &st) == 0 &&
               !S_ISREG(st.st_mode)) {
      // A FIFO opened for writing with no reader, or a folder opened for writing.
      why = KindOfFile(st.st_mode);
    } else {
      why = std::strerror(err);
    }
    errno = err;
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    why = std::strerror(err);
    ::close(fd);
    errno = err;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    why = KindOfFile(st.st_mode);
    ::close(fd);
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::string* why, size_t maxBytes) {
  std::string reason;
  const int fd = OpenRegularFile(path, O_RDONLY, reason);
  if (fd < 0) {
    if (why) *why = reason;
    return std::nullopt;
  }
  std::string data;
  struct stat st;
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    if (static_cast<uint64_t>(st.st_size) > maxBytes) {
      ::close(fd);
      if (why) *why = "is too large";
      return std::nullopt;
    }
    data.reserve(static_cast<size_t>(st.st_size));
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (why) *why = std::strerror(errno);
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    if (data.size() + static_cast<size_t>(n) > maxBytes) {
      // The file grew past the limit while it was read.
      ::close(fd);
      if (why) *why = "is too large";
      return std::nullopt;
    }
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

std::optional<std::string> ReadOwnSettingsFile(const std::string& path, std::string* unreadable) {
  if (unreadable) unreadable->clear();
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return std::nullopt;
  std::string why;
  auto text = ReadWholeFile(path, &why);
  if (text) return text;
  const int err = errno;
  // Kept for the life of the process (never destroyed, so that a read during the
  // process's end finds them whole).
  static auto* told = new std::mutex;
  static auto* toldOf = new std::set<std::string>;
  {
    std::lock_guard hold(*told);
    if (toldOf->insert(path + '\n' + why).second)
      LogLine("the settings file " + path + " could not be read (" + why +
              "): its settings are not used, and the program does not write over it");
  }
  if (unreadable) *unreadable = why;
  errno = err;
  return std::nullopt;
}

namespace {

// Writes all of `bytes` to `fd`; false (errno kept) when a write failed.
bool WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// The folder part of a path ("." for a bare name).
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool FileReplacement::Fail(int error) {
  if (error_ == 0) error_ = error != 0 ? error : EIO;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  errno = error_;
  return false;
}

namespace {

// The name of a replacement's new file beside `target`: hidden, carrying the target's
// own name (cut where a long one would pass the system's limit on a name) and the
// program's mark with the writer's process and a counter. Only this program writes a
// name of that shape, so a later sweep can tell its own leftovers from a user's file.
std::string NewFileNameBeside(const std::string& target, pid_t pid, unsigned n) {
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  if (base.size() > kNewFileBaseMax) base.resize(kNewFileBaseMax);
  return folder + "." + base + std::string(kNewFileMark) + std::to_string(pid) + "." + std::to_string(n);
}

// The name `path` leads to: symbolic links standing at the name are followed (a
// relative one from its own folder) up to a name that is no link, or that is missing;
// with `ownOnly`, only links of this user are followed, and the first link of someone
// else is where it ends. False (errno ELOOP) for a chain of links that does not end.
bool FollowNameLinks(const std::string& path, std::string& leadsTo, bool ownOnly) {
  std::string at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || (ownOnly && st.st_uid != ::geteuid())) {
      leadsTo = at;
      return true;
    }
    std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 2);
    const ssize_t n = ::readlink(at.c_str(), buf.data(), buf.size());
    if (n <= 0 || static_cast<size_t>(n) >= buf.size()) {
      // Changed while it was read, or empty: taken again from the start of the loop.
      if (n < 0) return false;
      continue;
    }
    const std::string to(buf.data(), static_cast<size_t>(n));
    at = to[0] == '/' ? to : JoinPath(FolderOf(at), to);
  }
  errno = ELOOP;
  return false;
}

}  // namespace

bool FileReplacement::Begin(const std::string& target, int mode, TargetKind kind) {
  Abandon();
  error_ = 0;
  target_ = target;
  replaced_ = target;
  struct stat old {};
  bool keepMode = false;
  const bool userFile = kind == TargetKind::kUserFile;
  // A file the user named is written through any link at its name; one of the
  // program's own through the user's own links (a settings file kept in a dotfiles
  // folder), never through a link someone else put there.
  if (!FollowNameLinks(target, replaced_, !userFile)) return Fail(errno);
  if (userFile || replaced_ != target) {
    keepMode = ::lstat(replaced_.c_str(), &old) == 0;
    // Only a file is replaced: a folder, a device or a FIFO a link leads to stays.
    if (keepMode && !S_ISREG(old.st_mode)) return Fail(S_ISDIR(old.st_mode) ? EISDIR : EINVAL);
    RemoveLeftoverReplacements(FolderOf(replaced_));
  }
  // A user's file keeps its mode; the program's own file reached through a link keeps
  // no more of it than the program's own mode allows (a file of settings stays
  // private even where the file it leads to was not).
  const mode_t keptMode = static_cast<mode_t>(old.st_mode & (userFile ? 0777 : mode & 0777));
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = NewFileNameBeside(replaced_, ::getpid(), counter.fetch_add(1));
    // A file that takes an old one's mode is made for this user alone first and opened
    // up to that mode before any byte is in it.
    fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, keepMode ? 0600 : mode);
    if (fd_ >= 0) {
      temp_ = candidate;
      // Held until the file is closed: a lock nobody holds tells a later sweep of the
      // folder that the writer of a file left here is gone.
      (void)::flock(fd_, LOCK_EX | LOCK_NB);
      if (keepMode) {
        // The group first: a change of group may clear mode bits. Where the system
        // refuses either, the new file stays readable by this user alone.
        struct stat made {};
        if (::fstat(fd_, &made) == 0 && made.st_gid != old.st_gid) (void)::fchown(fd_, static_cast<uid_t>(-1), old.st_gid);
        (void)::fchmod(fd_, keptMode);
      }
      return true;
    }
    if (errno != EEXIST) break;
  }
  return Fail(errno);
}

bool FileReplacement::Write(std::string_view bytes) {
  if (fd_ < 0) return Fail(error_ != 0 ? error_ : EBADF);
  if (!WriteAll(fd_, bytes)) return Fail(errno);
  return true;
}

bool FileReplacement::SyncAndClose() {
  if (fd_ < 0) return Fail(error_ != 0 ? error_ : EBADF);
  if (::fsync(fd_) != 0) return Fail(errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return Fail(errno);
  return true;
}

bool FileReplacement::Commit() {
  if (!SyncAndClose()) return false;
  if (::rename(temp_.c_str(), replaced_.c_str()) != 0) return Fail(errno);
  temp_.clear();
  // The new name itself reaches the disk with the folder.
  const int dir = ::open(FolderOf(replaced_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool FileReplacement::CommitNew() {
  if (!SyncAndClose()) return false;
  if (::link(temp_.c_str(), replaced_.c_str()) != 0) return Fail(errno);
  ::unlink(temp_.c_str());
  temp_.clear();
  return true;
}

void FileReplacement::Abandon() {
  const int saved = errno;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  errno = saved;
}

bool WriteFileAtomic(const std::string& path, std::string_view bytes, int mode, int* error) {
  FileReplacement file;
  const bool ok = file.Begin(path, mode) && file.Write(bytes) && file.Commit();
  if (error) *error = ok ? 0 : file.error();
  if (!ok) errno = file.error();
  return ok;
}

bool WriteUserFile(const std::string& path, std::string_view bytes, int* error) {
  FileReplacement file;
  const bool ok = file.Begin(path, 0666, TargetKind::kUserFile) && file.Write(bytes) && file.Commit();
  if (error) *error = ok ? 0 : file.error();
  if (!ok) errno = file.error();
  return ok;
}

namespace {

// Digits as std::to_string writes a number: no sign, no leading zero but for "0".
bool IsPlainNumber(std::string_view text) {
  if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0')) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The process id in the name of a replacement's new file
// (".<target>.clipvane-new.<pid>.<n>", see NewFileNameBeside), or 0 for a name of any
// other shape.
pid_t ReplacementWriter(std::string_view name) {
  if (name.size() < 2 || name[0] != '.') return 0;
  const size_t lastDot = name.rfind('.');
  if (lastDot == std::string_view::npos || lastDot == 0 || !IsPlainNumber(name.substr(lastDot + 1))) return 0;
  const size_t pidDot = name.rfind('.', lastDot - 1);
  if (pidDot == std::string_view::npos) return 0;
  const std::string_view pid = name.substr(pidDot + 1, lastDot - pidDot - 1);
  // The mark ends with the dot before the process id; a target's name of one byte at
  // least stands between the leading dot and the mark.
  if (!IsPlainNumber(pid) || pidDot + 1 < kNewFileMark.size() + 2) return 0;
  if (name.substr(pidDot + 1 - kNewFileMark.size(), kNewFileMark.size()) != kNewFileMark) return 0;
  const long long value = std::stoll(std::string(pid));
  return value > 0 && value <= INT32_MAX ? static_cast<pid_t>(value) : 0;
}

bool ProcessRuns(pid_t pid) { return pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

int RemoveLeftoverReplacements(const std::string& folder) {
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return 0;
  const int listed = ::dup(dirFd);
  DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
  if (!dir) {
    if (listed >= 0) ::close(listed);
    ::close(dirFd);
    return 0;
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir))
    if (ReplacementWriter(e->d_name) != 0) names.emplace_back(e->d_name);
  ::closedir(dir);
  int removed = 0;
  for (const std::string& name : names) {
    if (ProcessRuns(ReplacementWriter(name))) continue;
    const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {}, named {};
    // Removed only while this lock shows that no writer holds the file, and only when
    // the name still stands for the file locked.
    const bool leftover = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
                          ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                          ::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                          named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
    if (leftover && ::unlinkat(dirFd, name.c_str(), 0) == 0) ++removed;
    ::close(fd);
  }
  ::close(dirFd);
  return removed;
}

std::string WriteFailureText(int error) {
  int id = 0;
  switch (error) {
    case ENOSPC:
    case EDQUOT: id = kTextWriteDiskFull; break;
    case EROFS: id = kTextWriteReadOnly; break;
    case EACCES:
    case EPERM: id = kTextWriteRefused; break;
    case EIO: id = kTextWriteIoError; break;
    case EISDIR: id = kTextWriteOverFolder; break;
    default: break;
  }
  std::string text = id != 0 ? LoadResString(id) : std::string();
  if (text.empty()) text = std::strerror(error != 0 ? error : EIO);
  return text;
}

std::string FileNotWrittenText(const std::string& path, int error) {
  std::string text = LoadResStringWith(kTextFileNotWritten, {path, WriteFailureText(error)});
  if (text.empty()) text = "Impossibile scrivere il file " + path + ": " + WriteFailureText(error) + ".";
  return text;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeDirs(const std::string& path, int mode) {
  if (path.empty()) return false;
  if (IsDirectory(path)) return true;
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos == path.size() || path[pos] == '/') {
      const std::string part = path.substr(0, pos);
      if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
  }
  return IsDirectory(path);
}

namespace {

// Five digits for a new name; successive calls (from any thread) give other ones.
std::string CandidateDigits() {
  static std::atomic<unsigned> seed{static_cast<unsigned>(::getpid()) * 7919u};
  char digits[8];
  std::snprintf(digits, sizeof digits, "%05u", (seed.fetch_add(7) * 2654435761u >> 7) % 100000u);
  return digits;
}

}  // namespace

int CreateExclusiveFile(const std::string& folder, const std::string& prefix, const std::string& suffix,
                        std::string& path) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    const std::string candidate = folder + prefix + CandidateDigits() + suffix;
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      path = candidate;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

std::string CreateExclusiveFolder(const std::string& folder, const std::string& prefix) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    const std::string candidate = folder + prefix + CandidateDigits();
    if (::mkdir(candidate.c_str(), 0755) == 0) return candidate;
    if (errno != EEXIST) return {};
  }
  return {};
}

namespace {

// Empties the folder open as `fd` (which it closes). Sub-folders are opened relative
// to their parent with O_NOFOLLOW, so a link swapped in for a folder is never entered.
void EmptyOpenFolder(int fd) {
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  // The names first: a listing that is changed while it is read may skip entries.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  for (const std::string& name : names) {
    struct stat st {};
    if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      const int sub = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) EmptyOpenFolder(sub);
      ::unlinkat(::dirfd(dir), name.c_str(), AT_REMOVEDIR);
    } else {
      ::unlinkat(::dirfd(dir), name.c_str(), 0);
    }
  }
  ::closedir(dir);
}

// Without trailing slashes: "link/" would make open() follow the link.
}  // namespace

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool RemoveFolderTree(const std::string& folder) {
  const std::string path = WithoutTrailingSlashes(folder);
  if (path.empty()) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(path.c_str());
    return false;
  }
  EmptyOpenFolder(fd);
  ::rmdir(path.c_str());
  return true;
}

bool EmptyFolderTree(const std::string& folder) {
  const std::string path = WithoutTrailingSlashes(folder);
  if (path.empty()) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  EmptyOpenFolder(fd);
  return true;
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (!out.empty() && out.back() != '/') out += '/';
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  out += name;
  return out;
}

FileLock::FileLock(const std::string& path) {
  fd_ = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) return;
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the flock
}

bool WriteAllAndClose(int fd, std::string_view bytes) {
  const bool written = WriteAll(fd, bytes);
  const int error = errno;
  const bool closed = ::close(fd) == 0;
  if (!written) errno = error;
  return written && closed;
}

}  // namespace cv
