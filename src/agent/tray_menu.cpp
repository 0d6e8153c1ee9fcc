/*
 * Builds the tray menu afresh from a fixed table whose order is the order shown; only the toggle's
 * text and the enabled flags depend on the agent's state.
 */
#include "agent/tray_menu.h"

#include "platform/string_table.h"

namespace cv {

std::string_view MenuItemText(std::string_view resourceText) {
  const size_t bar = resourceText.find('|');
  return bar == std::string_view::npos ? resourceText : resourceText.substr(bar + 1);
}

std::vector<TrayMenuItem> TrayMenuModel(bool automaticRuns, bool usable) {
  struct Entry {
    int id;
    const char* text;  // null: the toggle's string-table text
  };
  static const Entry kMenu[] = {
      {kMenuOpen, "187|Apri"},
      {kMenuOptions, "183|Opzioni..."},
      {kMenuAbout, "185|Informazioni su..."},
      {0, ""},
      {kMenuToggle, nullptr},
      {0, ""},
      {kMenuTodaysNews, "106|Le notizie di oggi..."},
      {0, ""},
      {kMenuExit, "184|Esci"},
  };
  std::vector<TrayMenuItem> items;
  for (const Entry& e : kMenu) {
    TrayMenuItem item;
    item.id = e.id;
    const std::string text = e.text ? e.text : LoadResString(automaticRuns ? kTextDisable : kTextEnable);
    // MenuItemText returns a view into the local text, so the item takes its own copy before this
    // pass ends.
    item.text = MenuItemText(text);
    item.isDefault = e.id == kMenuOpen;
    // Separators, with id 0, stay disabled even when usable is true.
    item.enabled = usable && e.id != 0;
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace cv
