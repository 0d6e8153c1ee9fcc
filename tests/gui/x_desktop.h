// The desktop around the window tests that need one: a window manager (openbox) on
// the test's X display, as a user's desktop has, and what the X server tells of the
// windows it manages (stacking order, place, title), read back through Xlib. Windows
// are named by their X window id; those of this process come from XidOf.
#pragma once
#include <wx/window.h>

#include <optional>
#include <string>
#include <vector>

namespace cv::test {

// Starts openbox on the display unless a window manager runs there already; true once
// one runs (`why` says what failed otherwise). StopWindowManager ends only the one
// started here.
bool EnsureWindowManager(std::string* why);
void StopWindowManager();

struct ManagedWindow {
  unsigned long xid = 0;
  std::string title;
  long pid = 0;  // the process that owns it, as it says (_NET_WM_PID)
  int x = 0, y = 0, width = 0, height = 0;  // the client window on the screen
  int CentreX() const { return x + width / 2; }
  int CentreY() const { return y + height / 2; }
};

// The windows the window manager manages, bottom first (its stacking order).
std::vector<ManagedWindow> StackedWindows();
// The topmost managed window with this title (of process `pid` when not 0).
std::optional<ManagedWindow> FindManagedWindow(const std::string& title, long pid = 0);
// Its position in the stacking order (higher is above), -1 when not managed.
int StackingIndex(unsigned long xid);
// The window the window manager says is active (0: none).
unsigned long ActiveWindow();
// Asks the window manager to close the window, as its close button does.
void CloseManagedWindow(unsigned long xid);
// Maximises or restores the window as its title bar's button does (through the
// window manager).
void SetManagedWindowMaximised(unsigned long xid, bool maximised);
// A click of the first mouse button at a point of the screen, and a key (an X keysym)
// pressed and released, through the X server's test extension, whichever program's
// window is there or has the keyboard.
void ClickOnScreen(int x, int y);
void PressKeyOnScreen(unsigned long keysym);
// A key pressed while a modifier key (an X keysym, such as XK_Alt_L) is held.
void PressKeyWithModifierOnScreen(unsigned long modifier, unsigned long keysym);
// A panel along the bottom of the screen, `height` pixels high, as a desktop's task bar
// is: the window manager keeps it out of the work area that windows are fitted to.
// The returned id goes to RemoveBottomPanel.
unsigned long AddBottomPanel(int height);
void RemoveBottomPanel(unsigned long panel);
// The work area the window manager announces (_NET_WORKAREA of the first desktop).
struct WorkArea {
  int x = 0, y = 0, width = 0, height = 0;
};
std::optional<WorkArea> AnnouncedWorkArea();
// The X window of a top-level window of this process (0 before it is realised).
unsigned long XidOf(wxWindow* topLevel);

}  // namespace cv::test
