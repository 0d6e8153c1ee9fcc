/*
 * Works on GDK's own X connection: it reads back the properties that the window manager keeps on
 * the root window, and sends it requests as client messages to that root. StackedWindows joins the
 * window list, titles, process ids and places into one snapshot, which FindManagedWindow and
 * StackingIndex then search. EnsureWindowManager and StopWindowManager share g_wm, the process id
 * of an openbox started here. Requests are only flushed, not waited for, so a caller must allow
 * the window manager time before reading their effect.
 */
#include "x_desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace cv::test {
namespace {

// Stays 0 when a window manager was already running, so StopWindowManager leaves that one alone.
pid_t g_wm = 0;

Display* Dpy() { return gdk_x11_get_default_xdisplay(); }

Atom AtomOf(const char* name) { return XInternAtom(Dpy(), name, False); }

// A property that is absent, of another type or not in 32-bit items gives an empty list. The
// length 4096 counts 32-bit units, so at most 4096 ids are read.
std::vector<unsigned long> WindowList(Window w, const char* property) {
  std::vector<unsigned long> out;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(Dpy(), w, AtomOf(property), 0, 4096, False, XA_WINDOW, &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    if (format == 32) {
      // Xlib hands over 32-bit items as an array of long, which takes 8 bytes each on 64-bit
      // Linux, so a cast to a 32-bit type would misread the ids.
      const auto* ids = reinterpret_cast<const unsigned long*>(data);
      out.assign(ids, ids + count);
    }
    XFree(data);
  }
  return out;
}

std::string TitleOf(Window w) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(Dpy(), w, AtomOf("_NET_WM_NAME"), 0, 1024, False, AtomOf("UTF8_STRING"), &type, &format,
                         &count, &after, &data) == Success &&
      data) {
    // UTF8_STRING items are bytes, so count is the length in bytes; the 1024 units asked for cap
    // it at 4096.
    title.assign(reinterpret_cast<const char*>(data), count);
    XFree(data);
  }
  // Clients that set no UTF-8 title may still have the older WM_NAME, which XFetchName reads.
  if (title.empty()) {
    char* name = nullptr;
    if (XFetchName(Dpy(), w, &name) && name) {
      title = name;
      XFree(name);
    }
  }
  return title;
}

long PidOf(Window w) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = 0;
  if (XGetWindowProperty(Dpy(), w, AtomOf("_NET_WM_PID"), 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success &&
      data) {
    if (format == 32 && count == 1) pid = *reinterpret_cast<const long*>(data);
    XFree(data);
  }
  return pid;
}

bool WindowManagerRuns() {
  const auto check = WindowList(DefaultRootWindow(Dpy()), "_NET_SUPPORTING_WM_CHECK");
  if (check.empty()) return false;
  // The root may still name the window of a manager that has ended (one stopped by an
  // earlier test of the same program): reading a window that is gone is no error here.
  GdkDisplay* display = gdk_display_get_default();
  // Outside a trap GDK's error handler ends the program on BadWindow; inside it the read just
  // fails and the list comes back empty.
  gdk_x11_display_error_trap_push(display);
  const bool runs = !WindowList(check[0], "_NET_SUPPORTING_WM_CHECK").empty();
  gdk_x11_display_error_trap_pop_ignored(display);
  return runs;
}

}  // namespace

bool EnsureWindowManager(std::string* why) {
  if (WindowManagerRuns()) return true;
  std::string program = "openbox";
  char* argv[] = {program.data(), nullptr};
  if (posix_spawnp(&g_wm, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
    if (why) *why = "openbox cannot be started (it is in scripts/debian-packages-test.txt)";
    // posix_spawnp leaves the id unspecified when it fails, so it is reset here.
    g_wm = 0;
    return false;
  }
  // 200 rounds of 50 ms make up the 10 s named in the last message.
  for (int i = 0; i < 200; ++i) {
    XSync(Dpy(), False);
    if (WindowManagerRuns()) return true;
    int status = 0;
    if (waitpid(g_wm, &status, WNOHANG) == g_wm) {
      // waitpid has reaped the process, so its id may be used again by the system; keeping it
      // would let StopWindowManager signal a stranger.
      g_wm = 0;
      if (why) *why = "openbox ended at once";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // g_wm stays set: openbox is still alive, and StopWindowManager can end it.
  if (why) *why = "openbox did not take the display within 10 s";
  return false;
}

void StopWindowManager() {
  if (g_wm <= 0) return;
  kill(g_wm, SIGTERM);
  int status = 0;
  // Blocks until openbox has ended, which also reaps it.
  waitpid(g_wm, &status, 0);
  g_wm = 0;
}

std::vector<ManagedWindow> StackedWindows() {
  XSync(Dpy(), False);
  // A window may go while it is read: its errors are expected, not fatal.
  GdkDisplay* display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(display);
  std::vector<ManagedWindow> out;
  const Window root = DefaultRootWindow(Dpy());
  for (unsigned long id : WindowList(root, "_NET_CLIENT_LIST_STACKING")) {
    XWindowAttributes a;
    // A window that went after the list was read is left out; one that goes later may stay in with
    // an empty title and pid 0.
    if (!XGetWindowAttributes(Dpy(), id, &a)) continue;
    ManagedWindow m;
    m.xid = id;
    m.title = TitleOf(id);
    m.pid = PidOf(id);
    Window child = 0;
    // The attributes give x and y relative to the parent, which may be the window manager's frame.
    // Translating the client's own origin (0, 0) to the root gives its place on the screen.
    XTranslateCoordinates(Dpy(), id, root, 0, 0, &m.x, &m.y, &child);
    m.width = a.width;
    m.height = a.height;
    out.push_back(m);
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return out;
}

std::optional<ManagedWindow> FindManagedWindow(const std::string& title, long pid) {
  const auto all = StackedWindows();
  // The list is bottom first, so walking it backwards meets the topmost of several windows with
  // the same title first.
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if (it->title == title && (pid == 0 || it->pid == pid)) return *it;
  return std::nullopt;
}

int StackingIndex(unsigned long xid) {
  // Each call takes a new snapshot, so two indexes compare only while no window is opened, closed
  // or restacked between the calls.
  const auto all = StackedWindows();
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].xid == xid) return static_cast<int>(i);
  return -1;
}

unsigned long ActiveWindow() {
  const auto active = WindowList(DefaultRootWindow(Dpy()), "_NET_ACTIVE_WINDOW");
  return active.empty() ? 0 : active[0];
}

void CloseManagedWindow(unsigned long xid) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = xid;
  e.xclient.message_type = AtomOf("_NET_CLOSE_WINDOW");
  e.xclient.format = 32;
  e.xclient.data.l[0] = CurrentTime;
  e.xclient.data.l[1] = 2;  // from a pager: the window manager does as it is asked
  // The root and the substructure masks bring the event to the window manager; the window it
  // concerns is named only in xclient.window.
  XSendEvent(Dpy(), DefaultRootWindow(Dpy()), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(Dpy());
}

void SetManagedWindowMaximised(unsigned long xid, bool maximised) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = xid;
  e.xclient.message_type = AtomOf("_NET_WM_STATE");
  e.xclient.format = 32;
  e.xclient.data.l[0] = maximised ? 1 : 0;  // add, remove
  // One message carries both directions, so height and width change together.
  e.xclient.data.l[1] = static_cast<long>(AtomOf("_NET_WM_STATE_MAXIMIZED_VERT"));
  e.xclient.data.l[2] = static_cast<long>(AtomOf("_NET_WM_STATE_MAXIMIZED_HORZ"));
  e.xclient.data.l[3] = 2;
  XSendEvent(Dpy(), DefaultRootWindow(Dpy()), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(Dpy());
}

unsigned long XidOf(wxWindow* topLevel) {
  if (!topLevel || !topLevel->GetHandle()) return 0;
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(topLevel->GetHandle()));
  return g ? gdk_x11_window_get_xid(g) : 0;
}

void ClickOnScreen(int x, int y) {
  XTestFakeMotionEvent(Dpy(), -1, x, y, 0);
  XSync(Dpy(), False);
  XTestFakeButtonEvent(Dpy(), 1, True, 0);
  XTestFakeButtonEvent(Dpy(), 1, False, 0);
  XSync(Dpy(), False);
}

void PressKeyOnScreen(unsigned long keysym) {
  // This finds only the physical key: a keysym that needs Shift, such as a capital letter, gives
  // its unshifted key.
  const KeyCode code = XKeysymToKeycode(Dpy(), keysym);
  if (code == 0) return;
  XTestFakeKeyEvent(Dpy(), code, True, 0);
  XTestFakeKeyEvent(Dpy(), code, False, 0);
  XSync(Dpy(), False);
}

void PressKeyWithModifierOnScreen(unsigned long modifier, unsigned long keysym) {
  const KeyCode held = XKeysymToKeycode(Dpy(), modifier), code = XKeysymToKeycode(Dpy(), keysym);
  // Both codes are checked before anything is pressed, so a missing key can't leave the modifier
  // held down.
  if (held == 0 || code == 0) return;
  XTestFakeKeyEvent(Dpy(), held, True, 0);
  XTestFakeKeyEvent(Dpy(), code, True, 0);
  XTestFakeKeyEvent(Dpy(), code, False, 0);
  XTestFakeKeyEvent(Dpy(), held, False, 0);
  XSync(Dpy(), False);
}

unsigned long AddBottomPanel(int height) {
  Display* d = Dpy();
  const int screen = DefaultScreen(d);
  const int width = DisplayWidth(d, screen), bottom = DisplayHeight(d, screen);
  XSetWindowAttributes attributes{};
  attributes.background_pixel = BlackPixel(d, screen);
  const Window panel = XCreateWindow(d, RootWindow(d, screen), 0, bottom - height, static_cast<unsigned>(width),
                                     static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                     CWBackPixel, &attributes);
  const Atom dock = AtomOf("_NET_WM_WINDOW_TYPE_DOCK");
  XChangeProperty(d, panel, AtomOf("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&dock), 1);
  // left, right, top, bottom, then the start and end of each edge's stretch.
  const long strut[12] = {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, width - 1};
  // The array is of long because Xlib takes 32-bit items that way. On a screen 1920 wide, a height
  // of 40 gives bottom 40 with a stretch from 0 to 1919.
  XChangeProperty(d, panel, AtomOf("_NET_WM_STRUT_PARTIAL"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(strut), 12);
  // The older property is just the first four values, without the stretches.
  XChangeProperty(d, panel, AtomOf("_NET_WM_STRUT"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(strut), 4);
  // Mapped last, so that the type and the struts are already there when the window manager first
  // sees the panel.
  XMapWindow(d, panel);
  XFlush(d);
  return panel;
}

void RemoveBottomPanel(unsigned long panel) {
  XDestroyWindow(Dpy(), panel);
  XFlush(Dpy());
}

std::optional<WorkArea> AnnouncedWorkArea() {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<WorkArea> area;
  // The property holds x, y, width and height for each desktop in turn; reading four values from
  // offset 0 takes the first group.
  if (XGetWindowProperty(Dpy(), DefaultRootWindow(Dpy()), AtomOf("_NET_WORKAREA"), 0, 4, False, XA_CARDINAL, &type,
                         &format, &count, &after, &data) == Success &&
      data) {
    if (format == 32 && count >= 4) {
      const auto* v = reinterpret_cast<const long*>(data);
      area = WorkArea{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3])};
    }
    XFree(data);
  }
  return area;
}

}  // namespace cv::test
