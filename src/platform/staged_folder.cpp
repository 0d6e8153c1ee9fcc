#include "platform/staged_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/files.h"

namespace cv {
namespace {

// The names in the folder open as `fd`, "." and ".." left out; `fd` stays open.
std::vector<std::string> NamesIn(int fd) {
  std::vector<std::string> names;
  const int own = ::dup(fd);
  if (own < 0) return names;
  DIR* dir = ::fdopendir(own);
  if (!dir) {
    ::close(own);
    return names;
  }
  while (const dirent* e = ::readdir(dir))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  ::closedir(dir);
  return names;
}

// Copies the regular file `name` of the folder `from` into the folder `to`.
bool CopyFileAt(int from, int to, const std::string& name) {
  const int in = ::openat(from, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return false;
  const int out = ::openat(to, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (out < 0) {
    const int saved = errno;
    ::close(in);
    errno = saved;
    return false;
  }
  bool ok = true;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  const int saved = errno;
  ::close(in);
  if (::close(out) != 0) ok = false;
  errno = saved;
  return ok;
}

// Puts into the folder `to` what the folder `from` holds: regular files linked (or
// copied where links cannot be made), real sub-folders made and filled alike; hidden
// entries, links and anything else left out.
bool MirrorInto(int from, int to, std::string& why) {
  for (const std::string& name : NamesIn(from)) {
    if (name[0] == '.') continue;
    struct stat st {};
    if (::fstatat(from, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(st.st_mode)) {
      if (::linkat(from, name.c_str(), to, name.c_str(), 0) == 0 || CopyFileAt(from, to, name)) continue;
      why = name + ": " + std::strerror(errno);
      return false;
    }
    if (!S_ISDIR(st.st_mode)) continue;
    if (::mkdirat(to, name.c_str(), 0755) != 0) {
      why = name + ": " + std::strerror(errno);
      return false;
    }
    const int sub = ::openat(from, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int subTo = ::openat(to, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const bool ok = sub >= 0 && subTo >= 0 && MirrorInto(sub, subTo, why);
    if (sub >= 0) ::close(sub);
    if (subTo >= 0) ::close(subTo);
    if (!ok) {
      if (why.empty()) why = name + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

// Removes what is at `path`: a folder with its content, anything else as a file.
void RemoveEntry(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode))
    RemoveFolderTree(path);
  else
    ::unlink(path.c_str());
}

}  // namespace

std::string StagingPrefix(std::string_view leaf) { return "." + std::string(leaf) + ".stage"; }

int RemoveFoldersStartingWith(const std::string& parent, std::string_view prefix) {
  const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  int found = 0;
  for (const std::string& name : NamesIn(fd)) {
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    RemoveEntry(JoinPath(parent, name));
    ++found;
  }
  ::close(fd);
  return found;
}

std::string BeginStagedFolder(const std::string& target, bool withContent, std::string& why) {
  const std::string path = WithoutTrailingSlashes(target);
  const size_t slash = path.rfind('/');
  const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  if (leaf.empty() || leaf == "." || leaf == "..") {
    why = "no folder to publish into";
    return {};
  }
  RemoveFoldersStartingWith(parent, StagingPrefix(leaf));
  const std::string staged = CreateExclusiveFolder(parent == "/" ? parent : parent + "/", StagingPrefix(leaf));
  if (staged.empty()) {
    why = parent + ": " + std::strerror(errno);
    return {};
  }
  if (withContent) {
    const int from = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (from >= 0) {
      const int to = ::open(staged.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      const bool ok = to >= 0 && MirrorInto(from, to, why);
      if (to < 0) why = staged + ": " + std::strerror(errno);
      if (to >= 0) ::close(to);
      ::close(from);
      if (!ok) {
        RemoveFolderTree(staged);
        return {};
      }
    }
  }
  return staged;
}

bool SwitchInStagedFolder(const std::string& staged, const std::string& target, std::string& why) {
  const std::string to = WithoutTrailingSlashes(target);
  if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
    RemoveEntry(staged);  // the old content, now under the staging name
    return true;
  }
  const int err = errno;
  if (err == ENOENT) {
    // Nothing at the target yet (a day published for the first time).
    if (::rename(staged.c_str(), to.c_str()) == 0) return true;
    why = to + ": " + std::strerror(errno);
    return false;
  }
  if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) {
    why = to + ": " + std::strerror(err);
    return false;
  }
  // A file system that cannot exchange two names: the old folder goes aside first.
  const std::string aside = staged + ".old";
  RemoveEntry(aside);
  if (::rename(to.c_str(), aside.c_str()) != 0) {
    why = to + ": " + std::strerror(errno);
    return false;
  }
  if (::rename(staged.c_str(), to.c_str()) != 0) {
    why = to + ": " + std::strerror(errno);
    ::rename(aside.c_str(), to.c_str());
    return false;
  }
  RemoveEntry(aside);
  return true;
}

}  // namespace cv
