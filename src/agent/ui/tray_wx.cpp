// The toolkit's tray icon (wxTaskBarIcon) and the tray's choice.
#include <wx/menu.h>
#include <wx/taskbar.h>

#include "agent/ui/agent_tray.h"
#include "platform/cp1252.h"

namespace cv {
namespace {

// Builds its menu afresh at each right click, which is why MenuChanged() has nothing to do.
class ToolkitTray : public AgentTray, public wxTaskBarIcon {
 public:
  explicit ToolkitTray(Agent& agent) : agent_(agent) {
    Bind(wxEVT_TASKBAR_LEFT_DCLICK, [this](wxTaskBarIconEvent&) { agent_.OnTrayDoubleClick(); });
  }
  ~ToolkitTray() override { RemoveIcon(); }

  void Show(const TrayImage& image) override { SetIcon(TrayIconBundle(image), kTrayTip); }
  void MenuChanged() override {}
  // A tray on the desktop is not enough: the icon must also have been set by Show().
  bool Visible() const override { return wxTaskBarIcon::IsAvailable() && IsIconInstalled(); }
  bool DesktopShowsIt() const override { return wxTaskBarIcon::IsAvailable(); }
  std::string Kind() const override { return "toolkit tray"; }

 protected:
  // A right click: the agent decides whether the menu opens now.
  wxMenu* CreatePopupMenu() override {
    // A null menu makes wx open nothing.
    if (!agent_.OnTrayMenuRequest()) return nullptr;
    // Kept as its own list, so that the ids of the open menu still find their commands if the
    // agent's model changes meanwhile.
    items_ = agent_.Menu();
    wxMenu* menu = BuildTrayMenu(items_);
    menu->Bind(wxEVT_MENU, [this](wxCommandEvent& e) {
      if (const int command = TrayCommandOf(items_, e.GetId())) agent_.OnCommand(command);
    });
    // wx deletes the menu after it closes.
    return menu;
  }

 private:
  Agent& agent_;
  // The items of the menu shown last.
  std::vector<TrayMenuItem> items_;
};

}  // namespace

wxMenu* BuildTrayMenu(const std::vector<TrayMenuItem>& items) {
  auto* menu = new wxMenu;
  for (size_t i = 0; i < items.size(); ++i) {
    const TrayMenuItem& item = items[i];
    // A separator takes up a position without using its id: for item, separator, item the entries
    // get 6000 and 6002.
    if (item.id == 0) {
      menu->AppendSeparator();
      continue;
    }
    wxMenuItem* entry = menu->Append(kTrayMenuFirstId + static_cast<int>(i), wxString::FromUTF8(Cp1252ToUtf8(item.text)));
    entry->Enable(item.enabled);
  }
  return menu;
}

int TrayCommandOf(const std::vector<TrayMenuItem>& items, int menuId) {
  const int position = menuId - kTrayMenuFirstId;
  // Ids outside the list give 0, as a separator's position does; 6002 gives the command at index
  // 2.
  if (position < 0 || position >= static_cast<int>(items.size())) return 0;
  return items[static_cast<size_t>(position)].id;
}

std::unique_ptr<AgentTray> MakeToolkitTray(Agent& agent) { return std::make_unique<ToolkitTray>(agent); }

std::unique_ptr<AgentTray> MakeAgentTray(Agent& agent) {
  if (StatusNotifierHostAvailable()) {
    // A host alone does not settle it: when the indicator cannot be made, the toolkit's icon is
    // used.
    if (auto tray = MakeIndicatorTray(agent)) return tray;
  }
  return MakeToolkitTray(agent);
}

}  // namespace cv
