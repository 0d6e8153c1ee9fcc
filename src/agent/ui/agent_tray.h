// The agent's tray icon. Where the desktop has a host for status notifier items (the
// D-Bus name "org.kde.StatusNotifierWatcher" has an owner), the icon and its menu are
// an AppIndicator; otherwise the toolkit's tray icon is used, which shows only where
// the desktop has a system tray. Without either the agent runs on without an icon.
//
// Both are built from the agent's menu model. A status notifier's menu is always at
// hand, so its items are greyed while a run is under way, and each choice first asks
// the agent whether the menu may act now (as a right click does).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "agent/agent.h"
#include "agent/tray_menu.h"
#include "agent/ui/tray_icons.h"

class wxMenu;

namespace cv {

class AgentTray {
 public:
  virtual ~AgentTray() = default;
  virtual void Show(const TrayImage& image) = 0;
  // The agent's menu model changed.
  virtual void MenuChanged() = 0;
  // The desktop shows the icon.
  virtual bool Visible() const = 0;
  // The desktop has a place for the icon (a status notifier host or a system tray).
  virtual bool DesktopShowsIt() const = 0;
  // "status notifier" or "toolkit tray".
  virtual std::string Kind() const = 0;
};

// True when a status notifier host runs on the session bus (never asks a bus to be
// started: without a session bus address there is none).
bool StatusNotifierHostAvailable();

// The status notifier item, or null when this build or the session has none.
std::unique_ptr<AgentTray> MakeIndicatorTray(Agent& agent);
// The toolkit's tray icon.
std::unique_ptr<AgentTray> MakeToolkitTray(Agent& agent);
// The status notifier where there is a host, else the toolkit's tray icon.
std::unique_ptr<AgentTray> MakeAgentTray(Agent& agent);

// A pop-up menu of the model (cp1252 texts shown in UTF-8). The toolkit's item ids
// must stay below 0x7fff, so each item carries kTrayMenuFirstId plus its position;
// TrayCommandOf gives back its command.
inline constexpr int kTrayMenuFirstId = 6000;
wxMenu* BuildTrayMenu(const std::vector<TrayMenuItem>& items);
// The command of a menu item id of BuildTrayMenu; 0 when there is none.
int TrayCommandOf(const std::vector<TrayMenuItem>& items, int menuId);

}  // namespace cv
