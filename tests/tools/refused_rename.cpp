/*
 * Defines the process's own rename, which compares the target's ending with a list kept under a
 * mutex and either fails with the chosen errno or calls the next rename that dlsym finds. The list
 * comes from a direct call or, when the code is loaded, from an environment variable. An atomic
 * flag lets a disarmed process skip the lock.
 */
#include "refused_rename.h"

#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::mutex g_mutex;
// The endings refused (under g_mutex). Made on first use and never destroyed: renames
// may come until the process is gone.
std::vector<std::string>& Endings() {
  static auto* endings = new std::vector<std::string>;
  return *endings;
}
std::atomic<bool> g_armed{false};
int g_error = EIO;  // under g_mutex
std::atomic<long> g_refused{0};

bool EndsWith(const char* path, const std::string& ending) {
  const size_t n = std::strlen(path);
  return n >= ending.size() && std::memcmp(path + n - ending.size(), ending.data(), ending.size()) == 0;
}

// 0, or the error a rename onto `to` is refused with.
int RefusalOf(const char* to) {
  if (!g_armed.load() || to == nullptr) return 0;
  std::lock_guard<std::mutex> hold(g_mutex);
  for (const std::string& ending : Endings())
    if (EndsWith(to, ending)) return g_error;
  return 0;
}

__attribute__((constructor)) void ArmFromEnvironment() {
  const char* setting = std::getenv(cv::test::kRefusedRenameVariable);
  if (setting == nullptr || *setting == '\0') return;
  const std::string text = setting;
  std::vector<std::string> endings;
  // Each pass takes the text between one colon and the next, the last one up to the end:
  // "5:/A.DBF:/A.CDX" gives error 5 and the endings "/A.DBF" and "/A.CDX". Without a colon there
  // are no endings, which leaves renames disarmed.
  size_t at = text.find(':');
  const int error = std::atoi(text.substr(0, at).c_str());
  while (at != std::string::npos) {
    const size_t next = text.find(':', at + 1);
    endings.push_back(text.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
    at = next;
  }
  // atoi gives 0 for text that is no number, and RefusalOf uses 0 for "not refused", so EIO takes
  // its place.
  cv::test::RefuseRenamesOnto(endings, error != 0 ? error : EIO);
}

}  // namespace

namespace cv::test {

void RefuseRenamesOnto(const std::vector<std::string>& endings, int error) {
  std::lock_guard<std::mutex> hold(g_mutex);
  Endings() = endings;
  g_error = error;
  g_armed = !endings.empty();
}

long RefusedRenames() { return g_refused.load(); }

}  // namespace cv::test

extern "C" int rename(const char* from, const char* to) noexcept {
  using Fn = int (*)(const char*, const char*);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "rename"));
  if (const int error = RefusalOf(to); error != 0) {
    ++g_refused;
    errno = error;
    return -1;
  }
  return real(from, to);
}
