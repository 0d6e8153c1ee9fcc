// The agent's tray menu as data: its items in menu order with their command ids and
// texts. The tray (a status notifier's menu or the toolkit's pop-up) is built from it,
// so the menu is the same whichever tray the desktop offers, and tests read it
// without a display.
//
// Texts are written as the glyph's number, "|" and the text shown ("187|Apri"); the
// glyph is dropped here, as the desktop's own menus draw no pictures beside items.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/local_channel.h"

namespace cv {

// Command ids of the tray menu (the main program knows three of them by the same
// numbers: its options, its about box and today's news).
inline constexpr int kMenuOpen = 40005;
inline constexpr int kMenuOptions = kCommandOptions;
inline constexpr int kMenuAbout = kCommandAbout;
inline constexpr int kMenuToggle = 40001;
inline constexpr int kMenuTodaysNews = kCommandTodaysNews;
inline constexpr int kMenuExit = 32777;

// String-table texts of the toggle item.
inline constexpr int kTextDisable = 200;
inline constexpr int kTextEnable = 201;

struct TrayMenuItem {
  int id = 0;              // 0: a separator
  std::string text;        // cp1252, without the glyph
  bool isDefault = false;  // what a double click on the icon does too
  bool enabled = true;
};

// "187|Apri" -> "Apri"; a text without "|" stays as it is.
std::string_view MenuItemText(std::string_view resourceText);

// The menu for the agent's state: `automaticRuns` picks "Disabilita" or "Abilita";
// `usable` false greys every item (a run is under way in the main program).
std::vector<TrayMenuItem> TrayMenuModel(bool automaticRuns, bool usable);

// The tip of the tray icon.
inline constexpr const char* kTrayTip = "Clipvane Agent";

}  // namespace cv
