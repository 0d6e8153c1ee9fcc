// The commands of the main window as data: their numbers, menu texts, keys and
// toolbar buttons, and the layout of the main menu and of the toolbar. The window
// builds its menus, accelerators and toolbar from these tables, and the command-state
// evaluator (command_state.h) decides for each number whether it is enabled, checked
// and what its text reads.
//
// Texts here are UTF-8 (they go to the window as they stand). A menu text may carry a
// key after a tab; that key is also in the accelerator table, so the two never
// disagree.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace cv {

// Command numbers. The panes post the same numbers to the frame.
enum CommandId : int {
  // Reviews, filters, options and downloads.
  kCmdOptions = 32782,
  kCmdTodaysNews = 32783,
  kCmdNewQuery = 32784,
  kCmdDelete = 32786,
  kCmdNewView = 32801,
  kCmdProperties = 32805,
  kCmdEnableQuery = 32811,
  kCmdManageQueries = 32816,
  kCmdManageViews = 32817,
  kCmdAllNews = 40107,
  kCmdTodaysNewsForView = 40185,
  // Articles, navigation and tools.
  kCmdBrowseWeb = 32810,
  kCmdSaveAs = 32832,
  kCmdStopArticle = 40000,
  kCmdRefreshArticle = 40001,
  kCmdRename = 40002,
  kCmdPageDown = 40004,
  kCmdMoveArticles = 40121,
  kCmdAddArticle = 40106,
  kCmdTextOnly = 40144,
  kCmdDeleteDuplicates = 40172,
  kCmdDeleteFaulty = 40173,
  kCmdDeleteSameTitle = 40177,
  kCmdColorMarkFirst = 40047,
  kCmdColorMarkLast = 40078,
  kCmdNextArticle = 32818,
  kCmdPrevArticle = 32819,
  kCmdNextQuery = 32820,
  kCmdPrevQuery = 32821,
  kCmdNextPane = 57680,
  kCmdPrevPane = 57681,
  kCmdZoom = 32806,
  kCmdHome = 40082,
  kCmdDefineCategories = 32815,
  kCmdSubscriptions = 32828,
  kCmdManageSources = 40175,
  kCmdSourcesInfo = 40120,
  kCmdServerOptions = 40117,
  kCmdPageSetup = 40169,
  kCmdBugReport = 32843,
  kCmdAbout = 40007,
  kCmdHelp = 57670,
  kCmdContextHelp = 57669,
  // Article data.
  kCmdModifyArticle = 40149,
  kCmdChangeDate = 40186,
  // Appearance: look, font face, text size.
  kCmdLookOffice2003 = 40501,
  kCmdLookVS2005 = 40502,
  kCmdFontArial = 40300,
  kCmdFontTahoma = 40301,
  kCmdFontTrebuchet = 40302,
  kCmdFontVerdana = 40303,
  kCmdOtherFontFirst = 40304,
  kCmdOtherFontLast = 40499,
  kCmdTextSizeFirst = 40187,
  kCmdTextSizeLast = 40193,
  // Printing and export.
  kCmdPrint = 57607,
  kCmdExportPdf = 40513,
  kCmdExportCsv = 40516,
  kCmdExportMhtml = 40179,
  kCmdExportWinHelp = 40174,
  kCmdExportArticles = 40180,
  kCmdImportArticles = 40181,
  // Mail and publishing.
  kCmdSendMail = 32807,
  kCmdPublish = 40084,
  kCmdMultiplePublish = 40176,
  kCmdMultipleMail = 40514,
  // Find in archive, reload, archive view.
  kCmdFindInArchive = 32835,
  kCmdFindInArchiveKey = 40006,
  kCmdReload = 40081,
  kCmdArchivedArticles = 40152,
  kCmdCurrentArticles = 40153,
  // Categories window and classification.
  kCmdCategoryWindow = 40503,
  kCmdCategoryWindowButton = 40504,
  kCmdAutomation = 40506,
  kCmdLearn = 40507,
  kCmdUnlearn = 40508,
  kCmdLearnState = 40509,
  kCmdClassifyNow = 40510,
  // Bars and exit.
  kCmdToolBar = 59392,
  kCmdStatusBar = 59393,
  kCmdExit = 57665,
  // Double click on the status pane of find in archive.
  kCmdFindPane = 254,
};

inline constexpr bool IsColorMarkCommand(int id) { return id >= kCmdColorMarkFirst && id <= kCmdColorMarkLast; }
inline constexpr bool IsOtherFontCommand(int id) { return id >= kCmdOtherFontFirst && id <= kCmdOtherFontLast; }
inline constexpr bool IsFixedFontCommand(int id) { return id >= kCmdFontArial && id <= kCmdFontVerdana; }
inline constexpr bool IsTextSizeCommand(int id) { return id >= kCmdTextSizeFirst && id <= kCmdTextSizeLast; }

enum class CommandKind { kNormal, kCheck, kRadio };

struct CommandInfo {
  int id;
  const char* text;     // menu text with its key after a tab; "" for key-only commands
  const char* tip;      // toolbar tip and status help; "" for none
  CommandKind kind;
};

// Every command of the main window with a fixed number (the font faces found on the
// system take numbers from kCmdOtherFontFirst on and are not listed).
std::span<const CommandInfo> AllCommands();
// The entry of a command; null when it has none.
const CommandInfo* FindCommand(int id);

// One key of the accelerator table: modifiers and a key name as the toolkit spells it
// in menu texts ("Ctrl+O", "Shift+F6", "F10", "Ctrl+PgDn", "Tab").
struct AcceleratorInfo {
  const char* keys;
  int command;
};
// The frame's keys. The clipboard and undo keys are left to the focused control.
std::span<const AcceleratorInfo> FrameAccelerators();

// One entry of a menu: a command, a separator, or a submenu with its entries.
struct MainMenuEntry {
  enum class Type { kCommand, kSeparator, kSubmenu, kFontPlaceholder };
  Type type = Type::kCommand;
  int command = 0;
  std::string text;              // submenus: their title; commands: "" = the table's text
  std::vector<MainMenuEntry> items;  // submenus
};
struct MainMenuInfo {
  std::string title;
  std::vector<MainMenuEntry> items;
};
// The main menu, left to right.
const std::vector<MainMenuInfo>& MainMenu();

// The toolbar's buttons in order; 0 stands for a separator.
std::span<const int> ToolbarButtons();

// The toolkit takes item numbers below 32767 and keeps 4999..5999 for its own items: the
// commands from 30000 up go to the toolkit 30000 lower (32782 -> 2782, 57607 -> 27607),
// the ones below unchanged.
int MenuIdOfCommand(int command);
int CommandOfMenuId(int menuId);

// The command's menu text without its key ("&Opzioni\tCtrl+O" -> "&Opzioni") and its key
// ("Ctrl+O", "" when none).
std::string MenuLabel(const std::string& text);
std::string MenuKey(const std::string& text);

}  // namespace cv
