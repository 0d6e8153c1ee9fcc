/*
 * Works out the folders the program uses from environment variables, the password database and the
 * path of the running executable. Results are computed at the call, except for two that are kept:
 * the data folder given to SetDataFolder, guarded by a mutex, and the private temporary folder,
 * made once per process and removed at exit. Paths are joined as plain text, so WithSlash supplies
 * the separator before a name is appended. DataFolderArgument and DataFolderOverride just choose a
 * folder; neither of them sets it.
 */
#include "platform/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "platform/files.h"

namespace cv {
namespace {

std::mutex g_mutex;
std::string g_dataFolder;

// An empty string stays empty instead of becoming "/", so SetDataFolder("") goes back to the
// default and does not select the root folder.
std::string WithSlash(std::string s) {
  if (!s.empty() && s.back() != '/') s += '/';
  return s;
}

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : fallback;
}

std::string XdgOr(const char* variable, const std::string& fallback) {
  const std::string folder = XdgFolder(variable);
  return folder.empty() ? fallback : folder;
}

}  // namespace

std::string XdgFolder(const char* variable) {
  const char* v = std::getenv(variable);
  return (v && v[0] == '/') ? std::string(v) : std::string();
}

std::string HomeFolder() {
  if (const char* h = std::getenv("HOME"); h && h[0] == '/') return h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

std::string ProgramFolder() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  // readlink writes no terminating zero, so the length comes from its result. "/usr/bin/clipvane"
  // is then cut after its last slash to "/usr/bin/".
  std::string path(buf, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/') + 1);
}

std::string ResourceFolder() {
  if (const char* r = std::getenv("CLIPVANE_RES_DIR"); r && *r) return WithSlash(r);
  const std::string installed = ProgramFolder() + "../share/clipvane/res/";
  if (IsDirectory(installed)) return installed;
#ifdef CV_RES_DIR
  return WithSlash(CV_RES_DIR);
#else
  return ProgramFolder() + "res/";
#endif
}

std::string DefaultDataFolder() {
  const std::string dataHome = XdgOr("XDG_DATA_HOME", HomeFolder() + "/.local/share");
  return WithSlash(dataHome) + "Clipvane/Data/";
}

// Three outcomes to keep apart: nullopt (some other argument), an empty string (DATA= was given
// but refused) and a folder. "-DATA=/srv/x" gives "/srv/x/", while "DATA=x" gives an empty string
// and sets the reason.
std::optional<std::string> DataFolderArgument(std::string_view argument, std::string* refused) {
  constexpr std::string_view kData = "DATA=";
  if (!argument.empty() && (argument[0] == '-' || argument[0] == '/')) argument.remove_prefix(1);
  if (argument.substr(0, kData.size()) != kData) return std::nullopt;
  const std::string folder(argument.substr(kData.size()));
  if (folder.empty() || folder[0] != '/') {
    if (refused) *refused = "DATA= needs an absolute folder, got \"" + folder + "\": the default data folder is used";
    return std::string();
  }
  return WithSlash(folder);
}

std::string DataFolderOverride(const std::string& commandLineFolder, const std::string& dataPathSetting,
                               std::string* refused) {
  if (!commandLineFolder.empty()) return WithSlash(commandLineFolder);
  if (dataPathSetting.empty()) return {};
  if (dataPathSetting[0] != '/') {
    if (refused) *refused = "the setting DataPath \"" + dataPathSetting + "\" is no absolute folder: ignored";
    return {};
  }
  return WithSlash(dataPathSetting);
}

std::string DataFolder() {
  std::lock_guard lock(g_mutex);
  return g_dataFolder.empty() ? DefaultDataFolder() : g_dataFolder;
}

void SetDataFolder(const std::string& folder) {
  std::lock_guard lock(g_mutex);
  g_dataFolder = WithSlash(folder);
}

std::string ConfigFolder() {
  return WithSlash(XdgOr("XDG_CONFIG_HOME", HomeFolder() + "/.config")) + "Clipvane/";
}

namespace {

std::string g_privateTemp;  // the folder this process made, without its slash
pid_t g_privateTempOwner = 0;

// The process that made the folder removes it with everything in it when it ends; a
// child forked from it that ends with exit() leaves it to its parent.
void RemovePrivateTempFolder() {
  if (::getpid() == g_privateTempOwner && !g_privateTemp.empty()) RemoveFolderTree(g_privateTemp);
}

}  // namespace

std::string PrivateTempFolder() {
  static std::once_flag once;
  static std::string folder;
  std::call_once(once, [] {
    std::string base = WithSlash(EnvOr("TMPDIR", "/tmp")) + "clipvane-XXXXXX";
    if (::mkdtemp(base.data()) != nullptr) {
      ::chmod(base.c_str(), 0700);
      folder = WithSlash(base);
      // These two are set before the exit handler that reads them is registered. The owner's
      // process number is stored because a forked child inherits both the handler and the path.
      g_privateTemp = base;
      g_privateTempOwner = ::getpid();
      std::atexit(RemovePrivateTempFolder);
    } else {
      folder = WithSlash(EnvOr("TMPDIR", "/tmp"));
    }
  });
  return folder;
}

std::string TempFilesFolder() {
  const std::string cache = WithSlash(XdgOr("XDG_CACHE_HOME", HomeFolder() + "/.cache"));
  // Kept without a trailing slash until the return: with one, lstat below would follow a link
  // standing in the folder's place.
  const std::string folder = cache + "Clipvane/tmp";
  MakeDirs(cache + "Clipvane", 0700);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st {};
  // Not followed: a link in its place could point the removal of old files elsewhere.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 077) != 0)
    return {};
  return folder + "/";
}

}  // namespace cv
