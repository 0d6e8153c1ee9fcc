// The main window's commands: the tables agree with each other, and each command's
// state for the window states that gate it.
#include "app/command_state.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/appearance.h"
#include "app/main_commands.h"

namespace cv {
namespace {

using Sel = TreeSelection;

// Every number a menu, the toolbar or a key names has its entry; numbers, keys and
// keys shown in menu texts agree.
TEST(MainCommands, TablesAgree) {
  // Insertion into the set fails on a number already seen, which is how a command entered twice is
  // found.
  std::set<int> ids;
  for (const auto& c : AllCommands()) EXPECT_TRUE(ids.insert(c.id).second) << "twice: " << c.id;

  std::map<std::string, int> keys;
  // Builds the map from key to command that the menu texts are compared with below. A key may
  // stand for one command only, and that command must have an entry in the command table.
  for (const auto& a : FrameAccelerators()) {
    EXPECT_TRUE(keys.emplace(a.keys, a.command).second) << "key twice: " << a.keys;
    EXPECT_NE(FindCommand(a.command), nullptr) << a.keys;
  }
  for (const auto& c : AllCommands()) {
    const std::string key = MenuKey(c.text);
    if (key.empty()) continue;
    // Must stop the test here: the lookup with keys[key] below would otherwise add the missing key
    // with command 0 and report a misleading number.
    ASSERT_TRUE(keys.count(key)) << c.text << ": the key of the menu text is not in the table";
    // Ctrl+T opens find in archive through its own number, as the menu item does.
    if (c.id != kCmdFindInArchive) {
      EXPECT_EQ(keys[key], c.id) << c.text;
    }
  }

  // A std::function, because the lambda has to call itself for submenus. The fatal check inside it
  // leaves just the current call, so the remaining menus are still walked. Entries that are
  // neither commands nor submenus pass unchecked.
  std::function<void(const std::vector<MainMenuEntry>&)> walk = [&](const std::vector<MainMenuEntry>& items) {
    for (const auto& e : items) {
      if (e.type == MainMenuEntry::Type::kCommand) {
        const CommandInfo* info = FindCommand(e.command);
        ASSERT_NE(info, nullptr) << e.command;
        EXPECT_STRNE(info->text, "") << "a menu item without text: " << e.command;
      }
      if (e.type == MainMenuEntry::Type::kSubmenu) walk(e.items);
    }
  };
  for (const auto& m : MainMenu()) walk(m.items);

  const std::vector<int> toolbar(ToolbarButtons().begin(), ToolbarButtons().end());
  // The buttons in their order from left to right, with 0 for a gap between groups. A change to
  // the toolbar has to be repeated here.
  const std::vector<int> expected = {32783, 0, 32784, 32801, 0, 57607, 32807, 32835, 0, 32786, 0,
                                     32816, 32817, 0, 40144, 0, 40504, 0, 32806, 40082, 0, 57670};
  EXPECT_EQ(toolbar, expected);
  for (int id : toolbar) {
    if (id) {
      EXPECT_STRNE(FindCommand(id)->tip, "") << "a button without a tip: " << id;
    }
  }
}

// Every command has a number the toolkit accepts for a menu item, none of its own
// items, and comes back from it.
TEST(MainCommands, MenuIdsRoundTrip) {
  // The numbers of the other fonts and of the colour marks are added as ranges, so that each
  // number in them is tried even where the command table has no entry for it. A number collected
  // twice does no harm, since both counts at the end are taken from sets.
  std::vector<int> all;
  for (const auto& c : AllCommands()) all.push_back(c.id);
  for (int id = kCmdOtherFontFirst; id <= kCmdOtherFontLast; ++id) all.push_back(id);
  for (int id = kCmdColorMarkFirst; id <= kCmdColorMarkLast; ++id) all.push_back(id);
  std::set<int> menuIds;
  for (int id : all) {
    // A command number can be too large for a menu item: 57607 is above 0x7fff, which is 32767. It
    // is therefore mapped to a smaller one and has to come back unchanged from CommandOfMenuId.
    // The range 4999 to 5999 is kept free for the toolkit.
    const int m = MenuIdOfCommand(id);
    EXPECT_GE(m, 0) << id;
    EXPECT_LT(m, 0x7fff) << id;
    EXPECT_FALSE(m >= 4999 && m <= 5999) << id;
    EXPECT_EQ(CommandOfMenuId(m), id) << id;
    menuIds.insert(m);
  }
  // As many menu numbers as distinct commands means that no two commands share one.
  EXPECT_EQ(menuIds.size(), std::set<int>(all.begin(), all.end()).size());
}

TEST(MainCommands, MenuLabelAndKey) {
  EXPECT_EQ(MenuLabel("&Opzioni\tCtrl+O"), "&Opzioni");
  EXPECT_EQ(MenuKey("&Opzioni\tCtrl+O"), "Ctrl+O");
  EXPECT_EQ(MenuLabel("Solo Testo"), "Solo Testo");
  EXPECT_EQ(MenuKey("Solo Testo"), "");
}

// A snapshot with every handler present and all else at its defaults, for the commands that need
// neither tree nor list.
UiSnapshot Handled() {
  UiSnapshot ui;
  ui.handled = [](int) { return true; };
  return ui;
}

// The window with its tree pane open but with nothing focused and no list beside it. The helpers
// below start from it, and the cases change single fields, so that a result can be put down to the
// field that was changed.
UiSnapshot Base() {
  UiSnapshot ui;
  ui.mainSplitter = true;
  ui.treePane = true;
  ui.handled = [](int) { return true; };
  return ui;
}

// The right splitter stays unset, so these snapshots have a focused tree and no article list. The
// filter number matters for the news commands: 0 is the fixed filter, and the default 5 stands for
// any other.
UiSnapshot TreeFocus(Sel s, int32_t filterId = 5) {
  UiSnapshot ui = Base();
  ui.focus = FocusArea::kTree;
  ui.selection = s;
  ui.filterId = filterId;
  return ui;
}

// The focused row and the number of selected rows are set separately. ListFocus(false) therefore
// still has one selected row out of ten: enough to colour or learn, not enough to delete, print or
// reload.
UiSnapshot ListFocus(bool focusedRow, int rows = 10, int selected = 1) {
  UiSnapshot ui = Base();
  ui.rightSplitter = true;
  ui.focus = FocusArea::kList;
  ui.listRows = rows;
  ui.selectedRows = selected;
  ui.focusedSelectedRow = focusedRow;
  return ui;
}

// One expected result. An empty enabled differs from false: the evaluation gives no answer, and
// the menu item keeps the state it had.
struct Case {
  const char* name;
  int command;
  UiSnapshot ui;
  std::optional<bool> enabled;  // empty: left as it is
  const char* text;             // nullptr: left as it is
};

TEST(CommandState, GatedCommands) {
  UiSnapshot noTree = Base();
  noTree.treePane = false;
  // Base has no focus already; the second name just makes the rows below readable.
  UiSnapshot noFocus = Base();
  UiSnapshot printing = TreeFocus(Sel::kFilter);
  printing.printRunning = true;
  UiSnapshot disabledReview = TreeFocus(Sel::kReview);
  disabledReview.reviewDisabled = true;
  // The history root has nothing of its own to delete, and without a list there is no article to
  // fall back on, so the delete row expects a disabled command.
  UiSnapshot treeFocusNoList = TreeFocus(Sel::kHistoryRoot);
  UiSnapshot emptyList = ListFocus(false, 0, 0);
  // A focused row does not help here: with the right splitter gone there is no list to move in,
  // and the next article command is disabled.
  UiSnapshot listNoSplitter = ListFocus(true);
  listNoSplitter.rightSplitter = false;

  // The rows are grouped by command, and within a group the focus decides first. With the tree
  // focused the selected node sets state and text; with the list focused the article row does.
  // Without a focus or without the tree pane, delete, print and send give no answer, whereas
  // properties is switched off and goes back to its plain text. The lambdas called on the spot
  // change a field of a helper's snapshot for a single row.
  const Case cases[] = {
      // Properties: only a review or a filter in the focused tree.
      {"properties of a review", kCmdProperties, TreeFocus(Sel::kReview), true, "&Proprietà Rassegna..."},
      {"properties of a filter's review", kCmdProperties, TreeFocus(Sel::kFilterReview), true, "&Proprietà Rassegna..."},
      {"properties of a filter", kCmdProperties, TreeFocus(Sel::kFilter), true, "&Proprietà Filtro..."},
      {"properties of a date", kCmdProperties, TreeFocus(Sel::kDateNode), false, "&Proprietà..."},
      {"properties with the list focused", kCmdProperties, ListFocus(true), false, "&Proprietà..."},
      // Delete: by the focused tree's node, else by the list.
      {"delete without tree pane", kCmdDelete, noTree, std::nullopt, nullptr},
      {"delete without focus", kCmdDelete, noFocus, std::nullopt, nullptr},
      {"delete a review", kCmdDelete, TreeFocus(Sel::kReview), true, "&Elimina Rassegna"},
      {"delete a date's articles", kCmdDelete, TreeFocus(Sel::kDateNode), true, "&Elimina gli articoli"},
      {"delete a filter's review's articles", kCmdDelete, TreeFocus(Sel::kFilterReview), true, "&Elimina gli articoli"},
      {"delete a filter", kCmdDelete, TreeFocus(Sel::kFilter), true, "&Elimina Filtro"},
      {"delete on the history root, no list", kCmdDelete, treeFocusNoList, false, "&Elimina"},
      {"delete an article", kCmdDelete, ListFocus(true), true, "&Elimina articolo"},
      {"delete without a focused row", kCmdDelete, ListFocus(false), false, "&Elimina"},
      // Enable a review.
      {"switch a review off", kCmdEnableQuery, TreeFocus(Sel::kReview), true, "Disattiva Rassegna"},
      {"switch a review on", kCmdEnableQuery, disabledReview, true, "Attiva Rassegna"},
      {"switch a filter", kCmdEnableQuery, TreeFocus(Sel::kFilter), false, nullptr},
      // The filter's news: a filter's review or the fixed filter 0.
      {"news of a filter's review", kCmdTodaysNewsForView, TreeFocus(Sel::kFilterReview), true, nullptr},
      {"news of filter 0", kCmdAllNews, TreeFocus(Sel::kFilter, 0), true, nullptr},
      {"news of filter 5", kCmdAllNews, TreeFocus(Sel::kFilter, 5), false, nullptr},
      {"news of a review", kCmdTodaysNewsForView, TreeFocus(Sel::kReview), false, nullptr},
      // An article row.
      {"reload a focused row", kCmdReload, ListFocus(true), true, nullptr},
      {"reload without a focused row", kCmdReload, ListFocus(false), false, nullptr},
      {"browse without the tree pane", kCmdBrowseWeb, [] { auto u = ListFocus(true); u.treePane = false; return u; }(),
       false, nullptr},
      {"change date of a row", kCmdChangeDate, ListFocus(true), true, nullptr},
      // The list.
      {"add an article to the list", kCmdAddArticle, ListFocus(false), true, nullptr},
      {"next article without the list", kCmdNextArticle, listNoSplitter, false, nullptr},
      {"zoom with the list", kCmdZoom, ListFocus(false), true, nullptr},
      {"duplicates of an empty list", kCmdDeleteDuplicates, emptyList, false, nullptr},
      {"duplicates of a list", kCmdDeleteSameTitle, ListFocus(false), true, nullptr},
      {"colour a selection", kCmdColorMarkFirst + 3, ListFocus(false, 10, 2), true, nullptr},
      {"colour nothing", kCmdColorMarkLast, ListFocus(false, 10, 0), false, nullptr},
      // Print.
      {"print a review node", kCmdPrint, TreeFocus(Sel::kReview), false, "&Stampa\tCtrl+S"},
      {"print the history root", kCmdPrint, TreeFocus(Sel::kHistoryRoot), false, "&Stampa\tCtrl+S"},
      {"print a filter", kCmdPrint, TreeFocus(Sel::kFilter), true, "&Stampa Filtro\tCtrl+S"},
      {"print a filter's review", kCmdPrint, TreeFocus(Sel::kFilterReview), true, "&Stampa Rassegna\tCtrl+S"},
      {"print while printing", kCmdPrint, printing, false, "&Stampa\tCtrl+S"},
      {"print an article", kCmdPrint, ListFocus(true), true, "&Stampa articolo\tCtrl+S"},
      {"print without a row", kCmdPrint, ListFocus(false), false, "&Stampa\tCtrl+S"},
      {"print without focus", kCmdPrint, noFocus, std::nullopt, nullptr},
      // Send.
      {"send a review node", kCmdSendMail, TreeFocus(Sel::kReview), false, "&Invia...\tCtrl+I"},
      {"send a filter", kCmdSendMail, TreeFocus(Sel::kFilter), true, "&Invia Filtro...\tCtrl+I"},
      {"send a filter's review", kCmdSendMail, TreeFocus(Sel::kFilterReview), true, "&Invia Rassegna...\tCtrl+I"},
      {"send an article", kCmdSendMail, ListFocus(true), true, "&Invia articolo...\tCtrl+I"},
      {"send without tree pane", kCmdSendMail, noTree, std::nullopt, nullptr},
      // Publish.
      {"publish a filter in the tree", kCmdPublish, TreeFocus(Sel::kFilter), true, "Pubblica...\tCtrl+P"},
      {"publish a review node", kCmdPublish, TreeFocus(Sel::kReview), false, "Pubblica...\tCtrl+P"},
      {"publish with the list focused", kCmdPublish, ListFocus(true), false, "Pubblica...\tCtrl+P"},
      // Exports.
      {"export a filter", kCmdExportPdf, TreeFocus(Sel::kFilter), true, nullptr},
      {"export with the list focused", kCmdExportCsv, ListFocus(true), false, nullptr},
      {"export without focus", kCmdExportMhtml, noFocus, std::nullopt, nullptr},
      {"export articles of a date", kCmdExportArticles, TreeFocus(Sel::kDateNode), true, nullptr},
      {"export articles of the root", kCmdExportArticles, TreeFocus(Sel::kHistoryRoot), false, nullptr},
      // Find in archive.
      {"find while none runs", kCmdFindInArchive, Base(), true, nullptr},
      {"find while one runs", kCmdFindInArchiveKey, [] { auto u = Base(); u.findRunning = true; return u; }(), false,
       nullptr},
      // Learning.
      {"learn a selection", kCmdLearn, ListFocus(false, 10, 1), true, nullptr},
      {"unlearn an unlearned row", kCmdUnlearn, ListFocus(true), false, nullptr},
      {"unlearn a learned row",
       kCmdUnlearn, [] { auto u = ListFocus(true); u.focusedSelectedLearned = true; return u; }(), true, nullptr},
      {"state without selection", kCmdLearnState, ListFocus(false, 10, 0), false, "Stato:"},
      {"state of a learned row", kCmdLearnState,
       [] { auto u = ListFocus(true); u.firstSelectedLearned = true; return u; }(), false,
       "Stato: utilizzato per l'apprendimento"},
      {"state of another row", kCmdLearnState, ListFocus(true), false, "Stato: NON utilizzato per l'apprendimento"},
      {"classify with the classifier off", kCmdClassifyNow, ListFocus(true), false, nullptr},
      {"classify", kCmdClassifyNow, [] { auto u = ListFocus(true); u.classifierEnabled = true; return u; }(), true,
       nullptr},
      {"classify an unfetched row", kCmdClassifyNow,
       [] { auto u = ListFocus(true); u.classifierEnabled = true; u.firstSelectedCategory = -1; return u; }(), false,
       nullptr},
      // Archive view.
      {"archive without a table", kCmdArchivedArticles, Base(), false, nullptr},
      {"archive with a table", kCmdArchivedArticles, [] { auto u = Base(); u.archiveTableExists = true; return u; }(),
       true, nullptr},
      // Always.
      {"options", kCmdOptions, Handled(), true, nullptr},
      {"today's news", kCmdTodaysNews, Handled(), true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandState s = EvaluateCommand(c.command, c.ui);
    EXPECT_EQ(s.enabled, c.enabled);
    // A null text asks for more than no comparison: the evaluation must not have set any text, or
    // the item's present text would be overwritten.
    if (c.text) {
      EXPECT_EQ(s.text, std::optional<std::string>(c.text));
    } else {
      EXPECT_FALSE(s.text.has_value());
    }
  }
}

// A command whose handler the program does not have yet stays disabled.
TEST(CommandState, CommandsWithoutHandlerAreDisabled) {
  UiSnapshot ui = ListFocus(true);
  ui.handled = [](int id) { return id != kCmdReload; };
  // An optional without a value is not equal to false, so this demands a definite answer of
  // disabled, not a missing one.
  EXPECT_EQ(EvaluateCommand(kCmdReload, ui).enabled, false);
  EXPECT_EQ(EvaluateCommand(kCmdOptions, ui).enabled, true);
  // An empty function counts as no handler for any command. The evaluation has to test for it
  // first, since calling an empty std::function throws.
  ui.handled = nullptr;
  EXPECT_EQ(EvaluateCommand(kCmdOptions, ui).enabled, false);
  // The text of a context-dependent command still follows the selection.
  ui.handled = [](int) { return false; };
  // The handler decides whether the command is enabled, the selection decides its text, and the
  // two are worked out apart from each other.
  EXPECT_EQ(EvaluateCommand(kCmdDelete, ui).text, std::optional<std::string>("&Elimina articolo"));
}

TEST(CommandState, ChecksOfAppearanceAndViews) {
  UiSnapshot ui = Base();
  ui.fontFamily = "Verdana";
  // Sizes use the unit of TextSizeOfCommand, where the commands from 40187 to 40193 run from 85 to
  // 140. The 110 set here belongs to 40190, so that row is checked and 40187 is not.
  ui.pointSize = 110;
  ui.lookChoice = 1;
  // The position in this list ties a name to its command: kCmdOtherFontFirst + 1 is "DejaVu Sans".
  // With two names the command at + 5 has no font behind it, and it must come out unchecked
  // without reading past the end of the list.
  ui.fontNames = {"Cantarell", "DejaVu Sans"};
  ui.showTextOnly = true;
  ui.showCategories = false;
  ui.archiveView = true;
  ui.archiveTableExists = true;
  struct C {
    int id;
    std::optional<bool> checked;
  } cases[] = {
      {kCmdFontVerdana, true},     {kCmdFontArial, false},   {kCmdOtherFontFirst, false},
      {kCmdOtherFontFirst + 1, false}, {kCmdOtherFontFirst + 5, false}, {40190, true},
      {40187, false},              {kCmdLookVS2005, true},   {kCmdLookOffice2003, false},
      {kCmdTextOnly, true},        {kCmdCategoryWindow, false}, {kCmdCategoryWindowButton, false},
      {kCmdArchivedArticles, true}, {kCmdCurrentArticles, false}, {kCmdToolBar, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(EvaluateCommand(c.id, ui).checked, c.checked);
    // Enabled in every row, whether checked or not: an unchecked choice has to stay selectable.
    EXPECT_EQ(EvaluateCommand(c.id, ui).enabled, true) << c.id;
  }
  // The check follows the family name. The same command was unchecked above, while Verdana was the
  // font.
  ui.fontFamily = "DejaVu Sans";
  EXPECT_EQ(EvaluateCommand(kCmdOtherFontFirst + 1, ui).checked, true);
  // A size typed on the options page that is none of the seven marks no size.
  ui.pointSize = 95;
  // No answer is expected here, not false: with a size that fits none of the commands, no item is
  // told to change its mark.
  for (int id = kCmdTextSizeFirst; id <= kCmdTextSizeLast; ++id)
    EXPECT_FALSE(EvaluateCommand(id, ui).checked.has_value()) << id;
}

// The lookups signal no match by a plain value instead of failing: 40194, one past the last size,
// gives 0, the unlisted size 95 gives command 0, and a number without a fixed font gives an empty
// name. Callers have to test for these before using the result.
TEST(CommandState, TextSizesAndFaces) {
  EXPECT_EQ(TextSizeOfCommand(40187), 85);
  EXPECT_EQ(TextSizeOfCommand(40193), 140);
  EXPECT_EQ(TextSizeOfCommand(40194), 0);
  EXPECT_EQ(CommandOfTextSize(100), 40189);
  EXPECT_EQ(CommandOfTextSize(95), 0);
  EXPECT_STREQ(FixedFontOfCommand(40302), "Trebuchet MS");
  EXPECT_STREQ(FixedFontOfCommand(40304), "");
}

}  // namespace
}  // namespace cv

namespace cv {
namespace {

// What an archive opened read-only refuses: the commands that write its tables,
// categories or classifier; reading, exporting, printing, mailing and publishing stay.
TEST(CommandState, TheCommandsThatChangeTheArchive) {
  // A command that writes to the archive belongs in this list; one left out of
  // CommandChangesArchive would stay available on an archive opened read-only. Of the colour marks
  // the first and the last are tried, the two ends of their range.
  for (int c : {kCmdTodaysNews, kCmdAllNews, kCmdTodaysNewsForView, kCmdReload, kCmdNewQuery, kCmdNewView, kCmdProperties,
                kCmdEnableQuery, kCmdManageQueries, kCmdManageViews, kCmdRename, kCmdDelete, kCmdDeleteDuplicates,
                kCmdDeleteFaulty, kCmdDeleteSameTitle, kCmdMoveArticles, kCmdAddArticle, kCmdModifyArticle,
                kCmdChangeDate, kCmdImportArticles, kCmdDefineCategories, kCmdLearn, kCmdUnlearn, kCmdClassifyNow,
                kCmdColorMarkFirst, kCmdColorMarkLast})
    EXPECT_TRUE(CommandChangesArchive(c)) << c;
  // The opposite direction: refusing too much would take away what a read-only archive is still
  // good for. Saving and exporting are here because they write to files outside the archive's
  // tables.
  for (int c : {kCmdNextArticle, kCmdPrevArticle, kCmdFindInArchive, kCmdExportPdf, kCmdExportCsv, kCmdExportArticles,
                kCmdPrint, kCmdSendMail, kCmdPublish, kCmdOptions, kCmdTextOnly, kCmdZoom, kCmdHome, kCmdArchivedArticles,
                kCmdCurrentArticles, kCmdAbout, kCmdExit, kCmdBrowseWeb, kCmdSaveAs})
    EXPECT_FALSE(CommandChangesArchive(c)) << c;
}

}  // namespace
}  // namespace cv
