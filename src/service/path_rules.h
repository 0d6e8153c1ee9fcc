// How a request's URL becomes a file below the web root. Every path built from a
// request is first made canonical (no ".", "..", or doubled '/'), then resolved
// through the file system (symbolic links included), and used only when the result
// is the root itself or lies below root + "/". Parts of the path that begin with '.'
// are hidden and never served.
#pragma once
#include <optional>
#include <string>

namespace cv {

// Rewrites a '/'-separated path in place: leading "./" and "../" dropped (one '/'
// kept in front when a "../" was among them), '/' runs collapsed, "/./" and
// "/seg/../" removed, a ".." with nothing before it dropped, a final '/' removed
// unless it is the whole path; ".", ".." or an emptied path become "/". An empty
// path stays empty.
void CanonicalizePath(std::string& path);

// The resolved path of root + url: the canonical path with every symbolic link of
// its existing part resolved. With `mustExist` the whole path must exist; without,
// the missing tail is kept as written (a file about to be created). nullopt when the
// result is not the root or below it, or when a part cannot be resolved. `root` must
// itself be resolved (no links, no trailing '/').
std::optional<std::string> ResolveBelowRoot(const std::string& root, const std::string& url, bool mustExist);

// Opens what `url` names below the folder open as `rootFd`, with the kernel keeping
// the walk below it. The walk takes no symbolic link at all: -1 with errno ELOOP
// when the path holds one (the caller then resolves it with ResolveBelowRoot, which
// also checks where the link leads), ENOSYS on a kernel without openat2, ENOENT
// when nothing has that name. Opened read-only, never waiting (a pipe).
int OpenBelowRoot(int rootFd, const std::string& url);

// True when `path` is `root` or lies below root + "/".
bool IsAtOrBelow(const std::string& root, const std::string& path);

// The resolved form of a folder (realpath), without a trailing '/'; nullopt when it
// does not exist.
std::optional<std::string> ResolveFolder(const std::string& folder);

}  // namespace cv
