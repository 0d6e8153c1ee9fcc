// The program as a user starts it: on an X display of its own with a window manager
// (openbox, which reports the frames' sizes as the desktops do), with a private home,
// configuration, data and runtime folders and a fresh data folder. Once its main
// window is on the screen and laid out, once the guide has opened over it (F1), and
// after it has closed, nothing was printed on standard error: no toolkit warning, no
// note of the agent it started.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/local_channel.h"
#include "spawn_program.h"

// Xlib last: its macros would clash with the other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern char** environ;

namespace cv {
namespace {

using namespace std::chrono_literals;

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// The program found on the PATH, "" when there is none.
std::string OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string all = path ? path : "/usr/bin:/bin";
  size_t from = 0;
  while (from <= all.size()) {
    const size_t to = std::min(all.find(':', from), all.size());
    const std::string candidate = all.substr(from, to - from) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    from = to + 1;
  }
  return "";
}

// A process of the test, ended (and waited for) when the object goes.
struct Child {
  pid_t pid = -1;
  ~Child() { Stop(); }
  void Stop() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    if (!WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 10s)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    pid = -1;
  }
};

// An X server of its own: Xvfb picks a free display number and writes it to a pipe.
bool StartServer(Child& server, std::string& display, const std::string& log) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  const std::string xvfb = OnPath("Xvfb");
  if (xvfb.empty()) return false;
  std::vector<std::string> args = {xvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24",
                                   "-nolisten", "tcp"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  const bool started = posix_spawn(&server.pid, xvfb.c_str(), &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (!started) {
    server.pid = -1;
    ::close(fds[0]);
    return false;
  }
  // The number arrives once the server listens (bounded: a server that does not start
  // closes the pipe).
  std::string number;
  const auto end = std::chrono::steady_clock::now() + 30s;
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  while (std::chrono::steady_clock::now() < end) {
    char c = 0;
    const ssize_t n = ::read(fds[0], &c, 1);
    if (n == 1 && c == '\n') break;
    if (n == 1) number += c;
    else if (n == 0) break;
    else std::this_thread::sleep_for(20ms);
  }
  ::close(fds[0]);
  if (number.empty()) return false;
  display = ":" + number;
  return true;
}

// The display as a client of it sees it.
class XClient {
 public:
  explicit XClient(const std::string& name) : d_(XOpenDisplay(name.c_str())) {}
  ~XClient() {
    if (d_) XCloseDisplay(d_);
  }
  bool Ok() const { return d_ != nullptr; }

  // A window manager runs (it names its check window on the root window).
  bool ManagerRuns() { return WindowProperty(DefaultRootWindow(d_), "_NET_SUPPORTING_WM_CHECK").size() == 1; }

  // A window that the manager lists is viewable and its title begins with `title`.
  bool Shows(const std::string& title) { return Find(title) != 0; }

  // The widest of the icons the window whose title begins with `title` gives the
  // desktop (its task switcher and title bar take the large ones), 0 for none.
  long WidestIcon(const std::string& title) {
    const Window w = Find(title);
    if (!w) return 0;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long widest = 0;
    if (XGetWindowProperty(d_, w, XInternAtom(d_, "_NET_WM_ICON", False), 0, 1 << 22, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 32) {
      // Each icon is its width, its height and then that many pixels.
      const auto* v = reinterpret_cast<const unsigned long*>(data);
      for (unsigned long i = 0; i + 2 <= count;) {
        const unsigned long width = v[i], height = v[i + 1];
        if (width == 0 || height == 0 || width * height > count - i - 2) break;
        widest = std::max(widest, long(width));
        i += 2 + width * height;
      }
    }
    if (data) XFree(data);
    return widest;
  }

  // A key pressed on the window whose title begins with `title`, as a person presses it.
  bool Press(const std::string& title, KeySym key) {
    const Window w = Find(title);
    if (!w) return false;
    XRaiseWindow(d_, w);
    XSetInputFocus(d_, w, RevertToParent, CurrentTime);
    XSync(d_, False);
    const KeyCode code = XKeysymToKeycode(d_, key);
    const bool sent = code != 0 && XTestFakeKeyEvent(d_, code, True, 0) && XTestFakeKeyEvent(d_, code, False, 0);
    XSync(d_, False);
    return sent;
  }

 private:
  Window Find(const std::string& title) {
    for (Window w : WindowProperty(DefaultRootWindow(d_), "_NET_CLIENT_LIST")) {
      char* name = nullptr;
      XWindowAttributes a;
      const bool viewable = XGetWindowAttributes(d_, w, &a) && a.map_state == IsViewable;
      const bool named = XFetchName(d_, w, &name) && name && std::string(name).rfind(title, 0) == 0;
      if (name) XFree(name);
      if (viewable && named) return w;
    }
    return 0;
  }

  std::vector<Window> WindowProperty(Window w, const char* property) {
    std::vector<Window> out;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d_, w, XInternAtom(d_, property, False), 0, 4096, False, XA_WINDOW, &type, &format, &count,
                           &after, &data) == Success &&
        data && format == 32) {
      const auto* windows = reinterpret_cast<const unsigned long*>(data);
      out.assign(windows, windows + count);
    }
    if (data) XFree(data);
    return out;
  }

  ::Display* d_;
};

TEST(QuietStart, AStartWithItsWindowShownPrintsNothingOnStandardError) {
  const std::string root = PrivateTempFolder() + "quiet-start/";
  (void)!std::system(("rm -rf '" + root + "'").c_str());
  const std::string home = root + "home", run = root + "run", data = root + "Data";
  for (const std::string& folder : {home + "/.config", home + "/.local/share", home + "/.cache", run, data})
    ASSERT_TRUE(MakeDirs(folder, 0700)) << folder;
  ::chmod(run.c_str(), 0700);
  // The source list is there: a first start fetches nothing from the network.
  ASSERT_TRUE(WriteFileAtomic(data + "/Papers.cfg",
                              ReadWholeFile(std::string(CV_FIXTURES_DIR) + "/sources/Papers.cfg").value_or("")));

  Child server, manager, program;
  std::string display;
  ASSERT_TRUE(StartServer(server, display, root + "xvfb.log")) << "Xvfb did not start";
  const std::string openbox = OnPath("openbox");
  ASSERT_FALSE(openbox.empty()) << "openbox is needed (scripts/debian-packages-test.txt)";
  // Its notes go to a file of their own.
  manager.pid = test::SpawnProgram("/bin/sh", {"-c", "exec '" + openbox + "' >'" + root + "openbox.log' 2>&1"},
                                   {{"DISPLAY", display}, {"HOME", home}}, root + "openbox.log");
  ASSERT_GT(manager.pid, 0);
  XClient x(display);
  ASSERT_TRUE(x.Ok());
  ASSERT_TRUE(WaitFor([&] { return x.ManagerRuns(); }, 30s)) << "openbox did not take the display";

  const std::string err = root + "clipvane-stderr";
  program.pid = test::SpawnProgram(CV_CLIPVANE_BINARY, {"DATA=" + data},
                                   {{"DISPLAY", display},
                                    {"WAYLAND_DISPLAY", ""},
                                    {"HOME", home},
                                    {"XDG_CONFIG_HOME", home + "/.config"},
                                    {"XDG_DATA_HOME", home + "/.local/share"},
                                    {"XDG_CACHE_HOME", home + "/.cache"},
                                    {"XDG_RUNTIME_DIR", run},
                                    {"CLIPVANE_REGISTRY_FILE", ""},
                                    {"CLIPVANE_LOCK_DIR", root + "locks"},
                                    {"DBUS_SESSION_BUS_ADDRESS", ""},
                                    {"NO_AT_BRIDGE", "1"}},
                                   err);
  ASSERT_GT(program.pid, 0);
  EXPECT_TRUE(WaitFor([&] { return x.Shows("Clipdesk - "); }, 60s)) << ReadWholeFile(err).value_or("");
  // The window manager has told the frame's size and the panes have been laid out.
  std::this_thread::sleep_for(2s);
  const std::string atTheWindow = ReadWholeFile(err).value_or("");
  // The window gives the desktop its large icon as well as the small one.
  EXPECT_GE(x.WidestIcon("Clipdesk - "), 48);

  // The guide opens over the window (its title reads "Aiuto: " and the page's).
  EXPECT_TRUE(x.Press("Clipdesk - ", XK_F1));
  EXPECT_TRUE(WaitFor([&] { return x.Shows("Aiuto"); }, 30s)) << "the guide did not open";
  std::this_thread::sleep_for(2s);
  const std::string atTheGuide = ReadWholeFile(err).value_or("");

  // Closed as the desktop closes it, the program ends by itself, and so does the agent
  // it started (automatic runs are off in a fresh data folder).
  const std::string channel = run + "/Clipvane/";
  EXPECT_EQ(SendChannelMessage(channel + kMainEndpoint + ".sock", {ChannelKind::kClose, 0, 0, ""}, 30s).value_or(-1), 1);
  int status = 0;
  EXPECT_TRUE(WaitFor([&] { return ::waitpid(program.pid, &status, WNOHANG) == program.pid; }, 60s));
  if (WIFEXITED(status)) program.pid = -1;
  EXPECT_TRUE(WaitFor([&] { return InstanceLock::TryAcquire(channel + kAgentEndpoint + ".lock") != nullptr; }, 30s))
      << "the agent still runs";

  EXPECT_EQ(atTheWindow, "");
  EXPECT_EQ(atTheGuide, "");
  EXPECT_EQ(ReadWholeFile(err).value_or(""), "");
}

}  // namespace
}  // namespace cv
