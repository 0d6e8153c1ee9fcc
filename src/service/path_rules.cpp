/*
 * Turns request URLs into files or paths under a root folder. Both lookups put a '/' in front when
 * it is missing and clean the text first, so no ".." is left by the time the file system is asked.
 * One then lets the kernel walk from an open folder descriptor; the other resolves links with
 * realpath and compares the result with the root by text, which is why the root has to be in
 * resolved form itself.
 */
#include "service/path_rules.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <vector>

namespace cv {

void CanonicalizePath(std::string& path) {
  if (path.empty()) return;
  bool absolute = path[0] == '/';
  size_t pos = 0;
  // Leading "./" and "../" of a relative path: dropped, a "../" leaves a '/' in front.
  while (!absolute && pos < path.size()) {
    if (path.compare(pos, 2, "./") == 0) {
      pos += 2;
    } else if (path.compare(pos, 3, "../") == 0) {
      pos += 3;
      absolute = true;
    } else {
      break;
    }
  }
  // "../a//b/../c/" enters here past its "../" with absolute set; a and b are pushed, ".." pops b,
  // c is pushed, and the result is "/a/c".
  std::vector<std::string> parts;
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  path = out.empty() ? "/" : out;
}

int OpenBelowRoot(int rootFd, const std::string& url) {
  std::string rel = url;
  if (rel.empty() || rel[0] != '/') rel = "/" + rel;
  CanonicalizePath(rel);
  // RESOLVE_BENEATH refuses absolute paths, so the leading '/' is cut; "." opens the root folder
  // itself.
  rel = rel == "/" ? "." : rel.substr(1);
  open_how how{};
  how.flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  // openat2 may report EAGAIN when a rename disturbs the walk, so it is tried again; other errors
  // return -1 with errno kept.
  for (;;) {
    const long fd = ::syscall(SYS_openat2, rootFd, rel.c_str(), &how, sizeof how);
    if (fd >= 0 || errno != EAGAIN) return static_cast<int>(fd);
  }
}

bool IsAtOrBelow(const std::string& root, const std::string& path) {
  if (path.size() < root.size() || path.compare(0, root.size(), root) != 0) return false;
  // The '/' check keeps "/srv/www2" from passing as below "/srv/www".
  return path.size() == root.size() || path[root.size()] == '/' || root == "/";
}

std::optional<std::string> ResolveFolder(const std::string& folder) {
  char buf[PATH_MAX];
  if (folder.empty() || !::realpath(folder.c_str(), buf)) return std::nullopt;
  struct stat st;
  if (::stat(buf, &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return std::string(buf);
}

std::optional<std::string> ResolveBelowRoot(const std::string& root, const std::string& url, bool mustExist) {
  std::string rel = url;
  if (rel.empty() || rel[0] != '/') rel = "/" + rel;
  CanonicalizePath(rel);
  const std::string joined = rel == "/" ? root : root + rel;
  if (!IsAtOrBelow(root, joined)) return std::nullopt;
  char buf[PATH_MAX];
  if (::realpath(joined.c_str(), buf)) {
    const std::string resolved = buf;
    // Checked again after resolving, since a link inside the root can lead out of it.
    return IsAtOrBelow(root, resolved) ? std::optional(resolved) : std::nullopt;
  }
  if (mustExist) return std::nullopt;
  // Resolve the deepest part that exists; the rest is created below it.
  std::string head = joined, tail;
  // With root "/w" and only "/w/a" existing, "/w/a/new/f" moves "/f", then "/new" into tail, and
  // "/w/a" resolves.
  while (head.size() > root.size()) {
    const size_t slash = head.rfind('/');
    if (slash == std::string::npos || slash < root.size()) return std::nullopt;
    tail = head.substr(slash) + tail;
    head.erase(slash);
    if (::realpath(head.c_str(), buf)) {
      const std::string resolved = buf;
      struct stat st;
      if (!IsAtOrBelow(root, resolved) || ::stat(buf, &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
      return resolved + tail;
    }
  }
  return std::nullopt;
}

}  // namespace cv
