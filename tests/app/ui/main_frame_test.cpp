// The main window on screen (Xvfb): its menus, toolbar and status bar, the panes in
// their splitters and the active pane, the appearance commands, the categories window,
// and what closing stores. Photographs go into the build folder.
#include "app/ui/main_frame.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <gtk/gtk.h>
#include <wx/fontenum.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>
#include <wx/wx.h>

#include <set>

#include "app/main_commands.h"
#include "classify/categories.h"
#include "panes/ui/float_category.h"
#include "panes/ui/font_faces.h"
#include "gui_test_environment.h"
#include "menu_texts.h"
#include "panes/ui/pane_art.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "screenshot.h"
#include "store/clock.h"
#include "store/options_data.h"
#include "store/registry.h"
#include "store/registry_settings.h"

namespace cv {
namespace {

constexpr RegRoot kUser = RegRoot::CurrentUser;

void Photograph(wxWindow* window, const std::string& name) { test::Photograph(window, CV_SCREENSHOT_DIR, name); }

// A pane of another kind than CNView, as the tree, list and article panes may be.
struct PlainPane : wxPanel {
  explicit PlainPane(wxWindow* parent) : wxPanel(parent) {
    edit = new wxTextCtrl(this, wxID_ANY, "testo");
    auto* s = new wxBoxSizer(wxVERTICAL);
    s->Add(edit, 1, wxEXPAND);
    SetSizer(s);
  }
  wxTextCtrl* edit;
};

struct Frame : ::testing::Test {
  void SetUp() override {
    WriteRegistryDword(kUser, kProductKey, "cxLeftPane", 240);
  }
  void TearDown() override {
    if (frame) frame->Destroy();
    test::PumpEvents(50);
  }
  CMainFrame* Open(FrameServices services = {}, PaneLayout::Factories panes = {}) {
    frame = new CMainFrame(std::move(services), std::move(panes));
    frame->Show();
    test::PumpEvents(200);
    return frame;
  }
  // The state the menus would show for a command now.
  wxUpdateUIEvent Update(int id) {
    wxUpdateUIEvent e(MenuIdOfCommand(id));
    e.SetEventObject(frame);
    frame->GetEventHandler()->ProcessEvent(e);
    return e;
  }
  // Opens the window on a data folder whose "category.cfg" holds `categories`; the
  // file that was there before is put back once the window has read it.
  void OpenWithCategories(const std::string& categories, FrameServices services = {}) {
    const std::string file = JoinPath(DataFolder(), "category.cfg");
    const std::optional<std::string> before = ReadWholeFile(file);
    ASSERT_TRUE(WriteFileAtomic(file, categories));
    Open(std::move(services));
    if (before) WriteFileAtomic(file, *before);
    else ::unlink(file.c_str());
  }
  // The activation a window manager gives a frame it has just mapped. Under a bare X
  // server focus moves only as windows come and go, so a test that judges the
  // categories window delivers it itself instead of relying on the server's timing.
  void Activate() {
    wxActivateEvent active(wxEVT_ACTIVATE, true);
    active.SetEventObject(frame);
    frame->GetEventHandler()->ProcessEvent(active);
  }
  CMainFrame* frame = nullptr;
};

// Commands that only the panes' own menus show.
const std::set<int> kContextOnly = {kCmdTodaysNewsForView, kCmdAllNews, kCmdBrowseWeb, kCmdSaveAs,
                                    kCmdLearn,             kCmdUnlearn, kCmdLearnState, kCmdClassifyNow};

TEST_F(Frame, OpensWithMenusToolbarStatusBarAndThreePanes) {
  Open();
  EXPECT_EQ(frame->GetTitle(), wxString::FromUTF8("Clipdesk - Rassegna stampa"));
  wxMenuBar* bar = frame->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->GetMenuCount(), MainMenu().size());
  EXPECT_EQ(bar->GetMenuLabelText(2), "Visualizza");
  // Every command of the tables has its menu item, button or key.
  for (const auto& c : AllCommands()) {
    if (*c.text) {
      EXPECT_TRUE(bar->FindItem(MenuIdOfCommand(c.id)) || kContextOnly.count(c.id)) << c.text;
    }
  }
  wxToolBar* tools = frame->GetToolBar();
  ASSERT_NE(tools, nullptr);
  EXPECT_EQ(tools->GetToolsCount(), ToolbarButtons().size());
  EXPECT_EQ(tools->GetName(), "Barra pulsanti");
  ASSERT_NE(frame->GetStatusBar(), nullptr);
  EXPECT_EQ(frame->GetStatusBar()->GetFieldsCount(), 3);
  // The status panes are as wide as their sizing texts.
  wxRect position;
  ASSERT_TRUE(frame->GetStatusBar()->GetFieldRect(CMainFrame::kStatusPosition, position));
  EXPECT_GT(position.width, frame->GetStatusBar()->GetTextExtent("Articolo 99999 of 99999.").x);

  // The tree column takes the stored width; with stand-in panes all three slots show.
  ASSERT_NE(frame->GetTreeView(), nullptr);
  EXPECT_EQ(frame->Panels().TreeWidth(), 240);
  frame->OpenArticlePanes(kPaneModeReview);
  test::PumpEvents(100);
  ASSERT_NE(frame->GetListView(), nullptr);
  ASSERT_NE(frame->GetDescView(), nullptr);
  EXPECT_GT(frame->GetListView()->GetSize().y, 50);
  EXPECT_GT(frame->GetDescView()->GetSize().y, frame->GetListView()->GetSize().y);
  frame->SetStatusText("Pronto", CMainFrame::kStatusMessage);
  frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
  // Buttons of commands the program cannot run yet are disabled; the others not.
  EXPECT_FALSE(tools->GetToolEnabled(MenuIdOfCommand(kCmdNewQuery)));
  EXPECT_FALSE(tools->GetToolEnabled(MenuIdOfCommand(kCmdDelete)));
  EXPECT_TRUE(tools->GetToolEnabled(MenuIdOfCommand(kCmdTodaysNews)));
  EXPECT_TRUE(tools->GetToolEnabled(MenuIdOfCommand(kCmdCategoryWindowButton)));
  Photograph(frame, "main_window");
}

// Opens a menu of the menu bar as a click would and photographs what drops down.
void PhotographMenu(wxMenuBar* bar, int index, const std::string& name) {
  GtkWidget* shell = static_cast<GtkWidget*>(bar->GetHandle());
  while (shell && !GTK_IS_MENU_SHELL(shell)) {
    GList* kids = GTK_IS_CONTAINER(shell) ? gtk_container_get_children(GTK_CONTAINER(shell)) : nullptr;
    shell = kids ? GTK_WIDGET(kids->data) : nullptr;
    g_list_free(kids);
  }
  ASSERT_NE(shell, nullptr);
  GList* items = gtk_container_get_children(GTK_CONTAINER(shell));
  GtkWidget* item = GTK_WIDGET(g_list_nth_data(items, static_cast<guint>(index)));
  g_list_free(items);
  ASSERT_NE(item, nullptr);
  gtk_menu_shell_select_item(GTK_MENU_SHELL(shell), item);
  gtk_menu_item_activate(GTK_MENU_ITEM(item));
  GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
  ASSERT_NE(menu, nullptr);
  GtkWidget* top = gtk_widget_get_toplevel(menu);
  // The drop-down is mapped when the server gets to it.
  test::PumpUntil([&] { return gtk_widget_get_window(top) != nullptr && gtk_widget_get_mapped(top); });
  test::PumpEvents(100);
  GdkWindow* g = gtk_widget_get_window(top);
  ASSERT_NE(g, nullptr);
  int x = 0, y = 0;
  gdk_window_get_origin(g, &x, &y);
  test::SaveScreen(CV_SCREENSHOT_DIR, x, y, gdk_window_get_width(g), gdk_window_get_height(g), name);
  gtk_menu_shell_deactivate(GTK_MENU_SHELL(shell));
  test::PumpEvents(50);
}

TEST_F(Frame, MenusAsTheyDropDown) {
  Open();
  PhotographMenu(frame->GetMenuBar(), 0, "menu_file");
  PhotographMenu(frame->GetMenuBar(), 1, "menu_modifica");
  PhotographMenu(frame->GetMenuBar(), 2, "menu_visualizza");
}

// Every menu of the menu bar has a letter of its own, and Alt with that letter, pressed
// as a user does (XTest), drops that menu down: "&File" and "&Fonti" both took Alt+F,
// which opened File.
TEST_F(Frame, EachMenuOfTheMenuBarOpensWithItsOwnAltKey) {
  Open();
  wxMenuBar* bar = frame->GetMenuBar();
  std::set<wxChar> letters;
  wxUIActionSimulator input;
  const wxRect area = frame->GetScreenRect();
  input.MouseMove(area.GetPosition() + wxPoint(area.width / 2, area.height / 2));
  frame->Raise();
  frame->SetFocus();
  test::PumpEvents(300);
  for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
    const wxString label = bar->GetMenuLabel(i);
    SCOPED_TRACE(label.utf8_string());
    const size_t mark = label.find('&');
    ASSERT_NE(mark, wxString::npos);
    ASSERT_LT(mark + 1, label.size());
    const wxChar letter = wxTolower(label[mark + 1]);
    EXPECT_TRUE(letters.insert(letter).second) << "the letter is taken by another menu";
    if (!wxIsalpha(letter)) continue;  // "?" needs Shift on most keyboards
    const std::string first = bar->GetMenu(i)->FindItemByPosition(0)->GetItemLabelText().utf8_string();
    std::vector<std::string> shown;
    for (int tries = 0; tries < 3 && shown.empty(); ++tries) {
      input.Char(wxToupper(letter), wxMOD_ALT);
      test::PumpUntil([&] { return !(shown = test::ShownMenuTexts()).empty(); }, 3000);
    }
    ASSERT_FALSE(shown.empty()) << "Alt+" << char(letter) << " opened no menu";
    EXPECT_EQ(shown.front(), first) << "Alt+" << char(letter) << " opened another menu";
    if (i == 4) {
      const wxSize screen = wxGetDisplaySize();
      test::SaveScreen(CV_SCREENSHOT_DIR, 0, 0, screen.x, screen.y, "menu_fonti_by_alt_key");
    }
    for (int tries = 0; tries < 5 && !test::ShownMenuTexts().empty(); ++tries) {
      input.Char(WXK_ESCAPE);
      test::PumpEvents(200);
    }
    input.Char(WXK_ESCAPE);
    test::PumpEvents(200);
  }
}

TEST_F(Frame, CommandsWithoutTheirHandlerAreDisabledAndContextTextsFollow) {
  Open();
  EXPECT_FALSE(Update(kCmdReload).GetEnabled());
  EXPECT_FALSE(Update(kCmdManageQueries).GetEnabled());  // its handler comes with the review commands
  EXPECT_TRUE(Update(kCmdOptions).GetEnabled());
  EXPECT_TRUE(Update(kCmdAbout).GetEnabled());
  EXPECT_TRUE(Update(kCmdTodaysNews).GetEnabled());
  // The print command's text follows the selection even while it cannot run.
  frame->SetFocus();
  test::PumpEvents(50);
  const wxUpdateUIEvent print = Update(kCmdPrint);
  EXPECT_FALSE(print.GetEnabled());
  // A handler added later enables its command; a key of a disabled command runs nothing.
  int ran = 0;
  EXPECT_FALSE(frame->RunCommand(kCmdManageQueries));
  frame->SetCommandHandler(kCmdManageQueries, [&](int) { ++ran; });
  EXPECT_TRUE(Update(kCmdManageQueries).GetEnabled());
  wxCommandEvent key(wxEVT_MENU, MenuIdOfCommand(kCmdManageQueries));
  frame->GetEventHandler()->ProcessEvent(key);
  EXPECT_EQ(ran, 1);
  // The tree pane sees every command first.
  frame->SetFirstCommandTarget([](int id) { return id == kCmdManageQueries; });
  EXPECT_TRUE(frame->RunCommand(kCmdManageQueries));
  EXPECT_EQ(ran, 1);
}

TEST_F(Frame, AcceleratorsAllParse) {
  for (const auto& a : FrameAccelerators()) {
    wxAcceleratorEntry entry;
    EXPECT_TRUE(entry.FromString(a.keys)) << a.keys;
  }
}

TEST_F(Frame, AppearanceCommandsMarkAndStoreTheirChoice) {
  Open();
  g_Settings.pointSize = 85;
  g_Settings.fontFamily = "Tahoma";
  EXPECT_TRUE(frame->RunCommand(40190));
  EXPECT_EQ(g_Settings.pointSize, 110);
  EXPECT_TRUE(Update(40190).GetChecked());
  EXPECT_FALSE(Update(40187).GetChecked());
  EXPECT_TRUE(frame->RunCommand(kCmdFontVerdana));
  EXPECT_EQ(ReadRegistryString(kUser, kProductKey, "fontFamily"), "Verdana");
  // Marked when it is installed; else the face used in its place is.
  EXPECT_EQ(Update(kCmdFontVerdana).GetChecked(), wxFontEnumerator::IsValidFacename("Verdana"));
  EXPECT_TRUE(frame->RunCommand(kCmdLookVS2005));
  EXPECT_EQ(ReadRegistryDword(kUser, kProductKey, "CBCGVisualManager", 0), 1u);
  EXPECT_TRUE(Update(kCmdLookVS2005).GetChecked());
  // The Office 2003 look paints the splitters in its own colours.
  const wxColour desktopFace = frame->Panels().MainSplitter()->GetColours().face;
  EXPECT_TRUE(frame->RunCommand(kCmdLookOffice2003));
  EXPECT_NE(frame->Panels().MainSplitter()->GetColours().face, desktopFace);
  // The faces found on the system follow the four fixed ones.
  ASSERT_NE(frame->FaceMenu(), nullptr);
  EXPECT_EQ(frame->FaceMenu()->GetMenuItemCount(), 5 + frame->FontNames().size());
  if (!frame->FontNames().empty()) {
    EXPECT_TRUE(frame->RunCommand(kCmdOtherFontFirst));
    EXPECT_EQ(g_Settings.fontFamily, frame->FontNames()[0]);
  }
  g_Settings.pointSize = 85;
  g_Settings.fontFamily = "Tahoma";
}

// A face the system lacks leaves the desktop's face; an installed one is taken.
TEST_F(Frame, PaneFontFallsBackToTheDesktopsFace) {
  const wxFont desktop = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  g_Settings.fontFamily = "No Such Face 12345";
  g_Settings.pointSize = 120;
  wxFont font = PaneFont();
  EXPECT_EQ(font.GetFaceName(), desktop.GetFaceName());
  EXPECT_DOUBLE_EQ(font.GetFractionalPointSize(), 12.0);
  const wxArrayString faces = wxFontEnumerator::GetFacenames();
  ASSERT_FALSE(faces.empty());
  g_Settings.fontFamily = faces[0].utf8_string();
  EXPECT_EQ(PaneFont().GetFaceName(), faces[0]);
  g_Settings.pointSize = 85;
  g_Settings.fontFamily = "Tahoma";
  // The font menu marks the face really used: with the stored face missing, the
  // desktop's, and not the stored one.
  if (!FaceInstalled("Tahoma")) {
    Open();
    EXPECT_FALSE(Update(kCmdFontTahoma).GetChecked());
    // The family the desktop draws its face with (its "Sans" is an alias, not a face).
    const wxString used = wxString::FromUTF8(FaceInUse(desktop.GetFaceName().utf8_string()));
    bool desktopMarked = false;
    std::vector<std::string> offered;
    for (int id = kCmdOtherFontFirst; id <= kCmdOtherFontLast; ++id) {
      wxMenuItem* item = frame->GetMenuBar()->FindItem(MenuIdOfCommand(id));
      if (!item) continue;
      offered.push_back(item->GetItemLabelText().utf8_string());
      if (Update(id).GetChecked()) desktopMarked = item->GetItemLabelText() == used;
    }
    EXPECT_TRUE(desktopMarked) << used;
    // Only real families that write text: no symbol, icon or emoji family, no alias.
    for (const DesktopFace& f : DesktopFaces())
      if (!f.writesText) {
        EXPECT_EQ(std::count(offered.begin(), offered.end(), f.name), 0) << f.name;
      }
    // Symbol families that map their pictures onto the letters' codes (the desktop's
    // Dingbats and Symbol clones) are no text faces either.
    for (const char* symbols : {"D050000L", "Standard Symbols PS", "Dingbats"})
      EXPECT_EQ(std::count(offered.begin(), offered.end(), std::string(symbols)), 0) << symbols;
    for (const char* alias : {"Sans", "Serif", "Monospace", "System-ui"})
      EXPECT_EQ(std::count(offered.begin(), offered.end(), std::string(alias)), 0) << alias;
  }
}

// A click into a pane makes it the active pane; the pane that loses it is told.
TEST_F(Frame, ActivePaneFollowsClicksAndFocus) {
  PlainPane* list = nullptr;
  PaneLayout::Factories panes;
  panes.list = [&](wxWindow* parent) { return list = new PlainPane(parent); };
  Open({}, std::move(panes));
  frame->OpenArticlePanes(kPaneModeFilter);
  test::PumpEvents(100);
  ASSERT_NE(list, nullptr);
  CNView* listPane = frame->GetListView();
  ASSERT_NE(listPane, nullptr);
  EXPECT_EQ(listPane->Content(), list);  // a plain window is wrapped in a pane

  auto click = [](wxWindow* w) {
    wxMouseEvent down(wxEVT_LEFT_DOWN);
    down.SetEventObject(w);
    w->GetEventHandler()->ProcessEvent(down);
  };
  click(frame->GetTreeView());
  EXPECT_EQ(frame->Panes().Active(), frame->GetTreeView());
  click(list->edit);
  EXPECT_EQ(frame->Panes().Active(), listPane);
  // Closing the article panes while the list is active leaves no active pane.
  frame->CloseArticlePanes();
  EXPECT_EQ(frame->Panes().Active(), nullptr);
  EXPECT_EQ(frame->GetListView(), nullptr);
  frame->OpenArticlePanes(kPaneModeReview);
  EXPECT_EQ(frame->Panes().Active(), nullptr);
}

TEST_F(Frame, ZoomGivesTheArticlePaneTheWindowAndBringsTheSizesBack) {
  Open();
  frame->OpenArticlePanes(kPaneModeReview);
  test::PumpEvents(100);
  PaneLayout& l = frame->Panels();
  const int tree = l.TreeWidth();
  const int list = l.RightSplitter()->GetSashPosition();
  l.SetZoom(true);
  test::PumpEvents(50);
  EXPECT_TRUE(l.Zoomed());
  EXPECT_FALSE(frame->GetTreeView()->IsShown());
  EXPECT_FALSE(frame->GetListView()->IsShown());
  // Panes closed while zoomed leave nothing of theirs in the layout: the window shows
  // one of its own windows in their place.
  l.CloseArticlePanes();
  ASSERT_NE(l.MainSplitter()->GetChildren().Find(l.MainSplitter()->GetWindow1()), nullptr);
  EXPECT_TRUE(l.MainSplitter()->GetWindow1()->IsShown());
  // Panes opened while zoomed come without the list row, and the window shows them.
  frame->OpenArticlePanes(kPaneModeFilter);
  EXPECT_FALSE(l.RightSplitter()->IsSplit());
  ASSERT_EQ(l.MainSplitter()->GetWindow1(), l.RightSplitter());
  EXPECT_TRUE(l.ArticlePane()->IsShownOnScreen());
  l.SetZoom(false);
  test::PumpEvents(50);
  EXPECT_EQ(l.MainSplitter()->GetWindow1(), l.TreePane());
  EXPECT_EQ(l.MainSplitter()->GetWindow2(), l.RightSplitter());
  EXPECT_EQ(l.TreeWidth(), tree);
  EXPECT_TRUE(l.RightSplitter()->IsSplit());
  EXPECT_EQ(l.RightSplitter()->GetSashPosition(), list);
}

TEST_F(Frame, CategoriesWindowTogglesAndClosingStoresThePlaces) {
  WriteRegistryString(kUser, kProductKey, "bShowCategories", "YES");
  WriteRegistryDword(kUser, kProductKey, "categListLeft", 600);
  WriteRegistryDword(kUser, kProductKey, "categListTop", 100);
  WriteRegistryDword(kUser, kProductKey, "categListRight", 720);
  WriteRegistryDword(kUser, kProductKey, "categListBottom", 400);
  int32_t given = 99;
  FrameServices services;
  services.setCategory = [&](int32_t c) { given = c; };
  // The user's categories of the data folder, which the frame loads as it opens.
  ASSERT_NO_FATAL_FAILURE(OpenWithCategories("5;Sport;255\n6;Cultura;65280\n", services));
  test::PumpEvents(100);
  Activate();
  CFloatCategory* categories = frame->CategoryWindow();
  ASSERT_NE(categories, nullptr);
  EXPECT_TRUE(frame->CategoriesWanted());
  EXPECT_TRUE(categories->IsShown());
  EXPECT_TRUE(Update(kCmdCategoryWindow).GetChecked());
  // Nessuna, Non pertinente, Non recuperato, then the user's categories.
  ASSERT_GE(categories->List()->GetItemCount(), 3);
  EXPECT_EQ(categories->CategoryAt(0), 0);
  EXPECT_EQ(categories->CategoryAt(1), -2);
  EXPECT_EQ(categories->CategoryAt(2), -1);
  std::vector<std::string> names;
  for (int row = 0; row < categories->List()->GetItemCount(); ++row)
    names.push_back(categories->List()->GetItemText(row).utf8_string());
  EXPECT_EQ(names, (std::vector<std::string>{"Nessuna", "Non pertinente", "Non recuperato", "Sport", "Cultura",
                                             "Pubblicato"}));
  categories->ClickRow(1);
  EXPECT_EQ(given, -2);
  Photograph(categories, "categories_window");

  frame->RunCommand(kCmdCategoryWindowButton);
  EXPECT_FALSE(categories->IsShown());
  EXPECT_FALSE(frame->CategoriesWanted());
  frame->RunCommand(kCmdCategoryWindow);
  EXPECT_TRUE(categories->IsShown());
  test::PumpEvents(100);
  EXPECT_EQ(categories->GetPosition(), wxPoint(600, 100)) << "shown again where it was";
  // Closing the window only hides it.
  categories->Close();
  EXPECT_FALSE(frame->CategoriesWanted());
  EXPECT_FALSE(categories->IsBeingDeleted());

  frame->Panels().MainSplitter()->SetSashPosition(222);
  EXPECT_TRUE(frame->SavePlacement());
  EXPECT_EQ(ReadRegistryDword(kUser, kProductKey, "cxLeftPane", 0), 222u);
  EXPECT_EQ(ReadRegistryString(kUser, kProductKey, "bShowCategories"), "no");
  EXPECT_NE(ReadRegistryDword(kUser, kProductKey, "categListRight", 0), 0u);
}

// Without a stored place the categories window is as wide as its longest name needs
// (never narrower than 100 pixels), and it keeps the place the user gave it whatever
// hides it for a while: a dialog of a command, the main window losing the activation.
TEST_F(Frame, CategoriesWindowFitsItsNamesAndKeepsItsPlace) {
  WriteRegistryString(kUser, kProductKey, "bShowCategories", "yes");
  for (const char* v : {"categListLeft", "categListTop", "categListRight", "categListBottom"})
    WriteRegistryDword(kUser, kProductKey, v, 0);
  ASSERT_NO_FATAL_FAILURE(OpenWithCategories("5;Politica internazionale;255\n"));
  test::PumpEvents(100);
  Activate();
  CFloatCategory* categories = frame->CategoryWindow();
  ASSERT_NE(categories, nullptr);
  ASSERT_TRUE(test::PumpUntil([&] { return categories->IsShown(); }));
  wxListCtrl* list = categories->List();
  const int widest = list->GetTextExtent(wxString::FromUTF8("Politica internazionale")).x;
  EXPECT_GE(categories->GetSize().x, 100);
  EXPECT_GE(list->GetColumnWidth(0), widest) << "the longest name is cut";
  Photograph(categories, "categories_window_names");

  const wxPoint place(700, 150);
  categories->Move(place);
  test::PumpUntil([&] { return categories->GetPosition() == place; });
  frame->WithCategoriesHidden([&] {
    EXPECT_FALSE(categories->IsShown());
    // What the dialog does inside (a question of its own, a pane that hides the window
    // around its message box) does not bring the window back over the dialog.
    frame->WithCategoriesHidden([] {});
    frame->ShowCategoryWindow(false);
    frame->ShowCategoryWindow(true);
    EXPECT_FALSE(categories->IsShown()) << "shown over a dialog that is still open";
    wxDialog dialog(frame, wxID_ANY, "Trova nell'archivio");
    dialog.CallAfter([&dialog] { dialog.EndModal(wxID_CANCEL); });
    dialog.ShowModal();
  });
  test::PumpEvents(100);
  EXPECT_TRUE(categories->IsShown());
  EXPECT_EQ(categories->GetPosition(), place) << "after a dialog";
  // The main window loses the activation to another program and gets it back.
  wxActivateEvent inactive(wxEVT_ACTIVATE, false);
  inactive.SetEventObject(frame);
  frame->GetEventHandler()->ProcessEvent(inactive);
  test::PumpEvents(100);
  Activate();
  test::PumpEvents(100);
  EXPECT_TRUE(categories->IsShown());
  EXPECT_EQ(categories->GetPosition(), place) << "after the activation came back";
}

// Shown and hidden again before the X server's notice of the mapping came back (a
// dialog opened right after the window came up): the late notice neither marks the
// hidden window as shown nor keeps it from coming back when the dialog has gone.
TEST_F(Frame, CategoriesWindowHiddenAtOnceStaysHiddenAndComesBack) {
  WriteRegistryString(kUser, kProductKey, "bShowCategories", "yes");
  Open();
  test::PumpEvents(100);
  Activate();
  CFloatCategory* categories = frame->CategoryWindow();
  ASSERT_NE(categories, nullptr);
  auto* widget = static_cast<GtkWidget*>(categories->GetHandle());
  ASSERT_TRUE(test::PumpUntil([&] { return gtk_widget_get_mapped(widget); }));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    frame->ShowCategoryWindow(false);
    test::PumpEvents(100);
    // The window comes up and a dialog hides it at once.
    frame->ShowCategoryWindow(true);
    frame->WithCategoriesHidden([&] {
      test::PumpEvents(200);
      EXPECT_FALSE(categories->IsShown()) << "marked as shown under the dialog";
      EXPECT_FALSE(gtk_widget_get_visible(widget));
    });
    EXPECT_TRUE(test::PumpUntil([&] { return gtk_widget_get_mapped(widget) && categories->IsShown(); }))
        << "not back after the dialog";
  }
}

TEST_F(Frame, TodaysNewsAsksTheControllerForARun) {
  int runs = 0;
  FrameServices services;
  services.requestRun = [&] { ++runs; };
  Open(services);
  wxCommandEvent button(wxEVT_TOOL, MenuIdOfCommand(kCmdTodaysNews));
  button.SetEventObject(frame->GetToolBar());
  frame->GetToolBar()->GetEventHandler()->ProcessEvent(button);
  EXPECT_EQ(runs, 1);
}

TEST_F(Frame, ArchivingAfterARunOnlyWhenDue) {
  int archived = 0;
  bool busy = false;
  FrameServices services;
  services.autoArchive = [&] { ++archived; };
  services.runBusy = [&] { return busy; };
  Open(services);
  g_Options.backupDays = 14;
  const int64_t now = FromLocalTime(2024, 3, 5, 10, 30, 0);
  SetClock([now] { return now; });
  struct ClockBack {
    ~ClockBack() { SetClock(nullptr); }
  } clockBack;
  g_Options.lastBackup = now - 20 * 86400;
  busy = true;
  frame->RunEnded();
  test::PumpEvents(50);
  EXPECT_EQ(archived, 0);
  busy = false;
  frame->RunEnded();
  test::PumpEvents(50);
  EXPECT_EQ(archived, 1);
  g_Options.lastBackup = now - 13 * 86400;
  frame->RunEnded();
  test::PumpEvents(50);
  EXPECT_EQ(archived, 1);
}

}  // namespace
}  // namespace cv
