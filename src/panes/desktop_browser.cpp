#include "panes/desktop_browser.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "pages/browser_pages.h"
#include "platform/log.h"

extern char** environ;

namespace cv {

bool OpenInDesktopBrowser(const std::string& address) {
  if (!IsWebAddress(address)) return false;
  std::string program = "xdg-open";
  std::string argument = address;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) {
    LogLine("the desktop's browser could not be started (xdg-open) for " + address);
    return false;
  }
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace cv
