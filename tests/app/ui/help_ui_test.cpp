// The user guide on screen (Xvfb): F1 and the help commands of the main window, F1
// and "&Guida" in two option pages and in the review manager open the viewer at
// their topic; the viewer remembers its place; a missing or damaged book gives one
// message and no viewer. Photographs of the viewer go into the build folder.
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <gtk/gtk.h>
#include <wx/bookctrl.h>
#include <wx/toolbar.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>
#include <wx/wx.h>

#include <fstream>

#include "store/registry.h"
#include "app/main_commands.h"
#include "app/ui/help_viewer.h"
#include "app/ui/main_frame.h"
#include "app/ui/options_dlg.h"
#include "app/ui/shell_app.h"
#include "gui_test_environment.h"
#include "options_fixture.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/prompts.h"
#include "recording_prompts.h"
#include "reviews/ui/manager_dlg.h"
#include "reviews/ui/placement.h"
#include "screenshot.h"

namespace cv {
namespace {

constexpr char kBook[] = CV_HELP_BOOK;

void Photograph(wxWindow* window, const std::string& name) { test::Photograph(window, CV_SCREENSHOT_DIR, name); }

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The keys as the window receives them before any control does.
void PressF1(wxWindow* window, bool shift = false) {
  wxKeyEvent key(wxEVT_CHAR_HOOK);
  key.m_keyCode = WXK_F1;
  key.m_shiftDown = shift;
  key.SetEventObject(window);
  window->GetEventHandler()->ProcessEvent(key);
}

void ClickHelpButton(wxWindow* window) {
  wxWindow* button = window->FindWindow(wxID_HELP);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->GetLabel(), "&Guida");
  wxCommandEvent click(wxEVT_BUTTON, wxID_HELP);
  click.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(click);
}

class HelpOnScreen : public OptionsWorld {
 protected:
  void SetUp() override {
    OptionsWorld::SetUp();
    UseItalianToolkitTexts();
    InstallPrompts(&prompts_);
    viewer_ = std::make_unique<HelpViewer>(kBook);
    InstallHelpViewer(viewer_.get());
  }
  void TearDown() override {
    InstallHelpViewer(nullptr);
    viewer_.reset();
    test::PumpEvents(50);
    InstallPrompts(nullptr);
    OptionsWorld::TearDown();
  }
  // The page the viewer shows once it has drawn it.
  std::string Shown() {
    test::PumpEvents(150);
    return viewer_->OpenedPage();
  }
  test::RecordingPrompts prompts_;
  std::unique_ptr<HelpViewer> viewer_;
};

TEST_F(HelpOnScreen, TheMainWindowsHelpCommandsOpenItsTopicAndThePanesOwn) {
  auto* frame = new CMainFrame({}, {});
  frame->Show();
  test::PumpEvents(200);
  // F1, the toolbar's button and "? > Guida in linea" are one command.
  wxCommandEvent help(wxEVT_MENU, MenuIdOfCommand(kCmdHelp));
  help.SetEventObject(frame);
  frame->GetEventHandler()->ProcessEvent(help);
  EXPECT_TRUE(EndsWith(Shown(), "main_window.html")) << viewer_->OpenedPage();
  ASSERT_NE(viewer_->Frame(), nullptr);
  EXPECT_TRUE(viewer_->Frame()->IsShown());
  EXPECT_FALSE(viewer_->Frame()->IsKindOf(wxCLASSINFO(wxDialog)));
  Photograph(viewer_->Frame(), "help_main_window");
  // Shift+F1 with the focus outside the panes: the main window's topic again.
  EXPECT_TRUE(frame->RunCommand(kCmdContextHelp));
  EXPECT_TRUE(EndsWith(Shown(), "main_window.html"));
  frame->Destroy();
}

TEST_F(HelpOnScreen, F1AndGuidaInTwoOptionPagesOpenTheirTopics) {
  OptionsController controller(host_);
  OptionsDialog dialog(nullptr, controller, 10);
  dialog.Show();
  test::PumpEvents(100);
  Photograph(&dialog, "options_with_guida");
  PressF1(&dialog);
  EXPECT_TRUE(EndsWith(Shown(), "opt_connection.html")) << viewer_->OpenedPage();
  Photograph(viewer_->Frame(), "help_option_connection");
  ASSERT_TRUE(dialog.SelectPage(kPagePrinting));
  ClickHelpButton(&dialog);
  EXPECT_TRUE(EndsWith(Shown(), "opt_printing.html")) << viewer_->OpenedPage();
  ASSERT_TRUE(dialog.SelectPage(kPageAppearance));
  PressF1(&dialog);
  EXPECT_TRUE(EndsWith(Shown(), "opt_general.html")) << viewer_->OpenedPage();
  EXPECT_TRUE(prompts_.asked.empty());
}

TEST_F(HelpOnScreen, TheReviewManagerOpensItsTopicAndTheFilterManagerItsOwn) {
  {
    CManagerDlg reviews(nullptr, kManageReviews, ManagerHost{});
    reviews.Show();
    test::PumpEvents(100);
    Photograph(&reviews, "review_manager_with_guida");
    PressF1(&reviews);
    EXPECT_TRUE(EndsWith(Shown(), "review_manager.html")) << viewer_->OpenedPage();
    Photograph(viewer_->Frame(), "help_review_manager");
  }
  CManagerDlg filters(nullptr, kManageFilters, ManagerHost{});
  filters.Show();
  ClickHelpButton(&filters);
  EXPECT_TRUE(EndsWith(Shown(), "filter_manager.html")) << viewer_->OpenedPage();
}

TEST_F(HelpOnScreen, TheViewerComesBackWhereItWasClosed) {
  ShowHelp(kHelpFind);
  ASSERT_NE(viewer_->Frame(), nullptr);
  viewer_->Frame()->SetSize(60, 70, 640, 480);
  test::PumpEvents(100);
  const wxRect before = viewer_->Frame()->GetRect();
  viewer_->Close();
  test::PumpEvents(100);
  EXPECT_EQ(viewer_->Frame(), nullptr);
  ShowHelp(kHelpFind);
  ASSERT_NE(viewer_->Frame(), nullptr);
  test::PumpEvents(100);
  EXPECT_EQ(viewer_->Frame()->GetSize(), before.GetSize());
  EXPECT_TRUE(EndsWith(Shown(), "find.html"));
}

// Opened for the first time (no place kept), the guide shows its whole contents tree
// beside a page, and its three tabs without scroll arrows.
TEST_F(HelpOnScreen, TheGuideOpensFirstAtASizeThatShowsItsContentsAndItsTabs) {
  DeleteRegistryValue(std::string(kProductKey) + "\\HelpWindow", "WindowPlacement");
  ShowHelp(kHelpFind);
  wxFrame* frame = viewer_->Frame();
  ASSERT_NE(frame, nullptr);
  test::PumpEvents(300);
  std::function<wxTreeCtrl*(wxWindow*)> findTree = [&](wxWindow* w) -> wxTreeCtrl* {
    if (auto* t = dynamic_cast<wxTreeCtrl*>(w); t && t->IsShownOnScreen()) return t;
    for (wxWindow* c : w->GetChildren())
      if (wxTreeCtrl* t = findTree(c)) return t;
    return nullptr;
  };
  wxTreeCtrl* contents = findTree(frame);
  ASSERT_NE(contents, nullptr);
  // Every title of the contents, opened out, ends inside the tree.
  contents->ExpandAll();
  test::PumpEvents(200);
  int titles = 0;
  std::vector<std::string> shownTitles = {"the start"};
  for (wxTreeItemId item = contents->GetFirstVisibleItem(); item.IsOk(); item = contents->GetNextVisible(item)) {
    wxRect text;
    if (!contents->GetBoundingRect(item, text, true)) continue;
    ++titles;
    const std::string title = contents->GetItemText(item).utf8_string();
    EXPECT_FALSE(title.empty()) << "a title of the contents is empty, after " << shownTitles.back();
    shownTitles.push_back(title);
    EXPECT_LE(text.GetRight(), contents->GetClientSize().x) << title;
  }
  EXPECT_GT(titles, 5);
  // Titles with accented letters read as written.
  EXPECT_NE(std::find(shownTitles.begin(), shownTitles.end(), "Propriet\xC3\xA0 della rassegna: Generale"),
            shownTitles.end());
  // The tabs fit their book: none behind the arrows.
  std::function<wxBookCtrlBase*(wxWindow*)> findBook = [&](wxWindow* w) -> wxBookCtrlBase* {
    if (auto* b = dynamic_cast<wxBookCtrlBase*>(w)) return b;
    for (wxWindow* c : w->GetChildren())
      if (wxBookCtrlBase* b = findBook(c)) return b;
    return nullptr;
  };
  wxBookCtrlBase* book = findBook(frame);
  ASSERT_NE(book, nullptr);
  GtkNotebook* notebook = GTK_NOTEBOOK(book->GetHandle());
  int tabs = 0;
  for (int i = 0; i < gtk_notebook_get_n_pages(notebook); ++i) {
    GtkAllocation a;
    gtk_widget_get_allocation(gtk_notebook_get_tab_label(notebook, gtk_notebook_get_nth_page(notebook, i)), &a);
    tabs += a.width + 24;  // the label and the tab's own padding
  }
  GtkAllocation whole;
  gtk_widget_get_allocation(GTK_WIDGET(notebook), &whole);
  EXPECT_LE(tabs, whole.width) << "the tabs need " << tabs << " pixels, the book has " << whole.width;
  const wxSize screen = wxGetDisplaySize();
  contents->Refresh();
  test::PumpEvents(200);
  Photograph(frame, "help_first_open_" + std::to_string(screen.x) + "x" + std::to_string(screen.y));
}

// The tooltip windows of the program that are on screen, with their text.
std::vector<std::string> TooltipsShown() {
  std::vector<std::string> shown;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    if (std::string(G_OBJECT_TYPE_NAME(w)) != "GtkTooltipWindow" || !gtk_widget_get_mapped(w)) continue;
    std::string text;
    std::function<void(GtkWidget*)> labels = [&](GtkWidget* c) {
      if (GTK_IS_LABEL(c)) text += gtk_label_get_text(GTK_LABEL(c));
      if (GTK_IS_CONTAINER(c)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(c));
        for (GList* k = children; k; k = k->next) labels(GTK_WIDGET(k->data));
        g_list_free(children);
      }
    };
    labels(w);
    shown.push_back(text);
  }
  g_list_free(all);
  return shown;
}

// No toolbar tooltip stays over the guide: the pointer rests on "Solo Testo" until its
// tip shows, then "? > Guida in linea" is clicked (its item drops down over the
// toolbar, where the pointer is left), or F1 pressed; no tip is shown while the guide
// is on screen.
TEST_F(HelpOnScreen, TheToolbarsTooltipIsGoneOnceTheGuideOpens) {
  DeleteRegistryValue(std::string(kProductKey) + "\\HelpWindow", "WindowPlacement");
  auto* frame = new CMainFrame({}, {});
  frame->SetSize(0, 0, 1000, 700);
  frame->Show();
  frame->Raise();
  test::PumpEvents(300);
  wxToolBar* bar = frame->GetToolBar();
  ASSERT_NE(bar, nullptr);
  std::function<GtkWidget*(GtkWidget*)> findToolbar = [&](GtkWidget* w) -> GtkWidget* {
    if (GTK_IS_TOOLBAR(w)) return w;
    GtkWidget* found = nullptr;
    if (GTK_IS_CONTAINER(w)) {
      GList* children = gtk_container_get_children(GTK_CONTAINER(w));
      for (GList* k = children; k && !found; k = k->next) found = findToolbar(GTK_WIDGET(k->data));
      g_list_free(children);
    }
    return found;
  };
  GtkWidget* toolbar = findToolbar(bar->GetHandle());
  ASSERT_NE(toolbar, nullptr);
  GtkToolItem* tool = gtk_toolbar_get_nth_item(GTK_TOOLBAR(toolbar), bar->GetToolPos(MenuIdOfCommand(kCmdTextOnly)));
  ASSERT_NE(tool, nullptr);
  const char* tip = "Mostra solo il testo degli articoli";
  wxMenuItem* guide = frame->GetMenuBar()->FindItem(MenuIdOfCommand(kCmdHelp));
  ASSERT_NE(guide, nullptr);
  // The centre of a widget on the screen.
  const auto centre = [](GtkWidget* w) {
    GtkAllocation a;
    gtk_widget_get_allocation(w, &a);
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(w), &x, &y);
    if (!gtk_widget_get_has_window(w)) x += a.x, y += a.y;
    return wxPoint(x + a.width / 2, y + a.height / 2);
  };
  const struct {
    const char* how;
    std::function<void(wxUIActionSimulator&)> open;
  } ways[] = {
      // A click on "?", then on its first item, which drops down over the toolbar.
      {"the menu", [&](wxUIActionSimulator& mouse) {
         GtkWidget* bar = nullptr;
         std::function<void(GtkWidget*)> findBar = [&](GtkWidget* w) {
           if (GTK_IS_MENU_BAR(w)) bar = w;
           if (!bar && GTK_IS_CONTAINER(w)) {
             GList* children = gtk_container_get_children(GTK_CONTAINER(w));
             for (GList* k = children; k && !bar; k = k->next) findBar(GTK_WIDGET(k->data));
             g_list_free(children);
           }
         };
         findBar(frame->GetHandle());
         ASSERT_NE(bar, nullptr);
         GList* titles = gtk_container_get_children(GTK_CONTAINER(bar));
         GtkWidget* help = GTK_WIDGET(g_list_last(titles)->data);
         g_list_free(titles);
         mouse.MouseMove(centre(help));
         test::PumpEvents(100);
         mouse.MouseClick();
         ASSERT_TRUE(test::PumpUntil([&] { return gtk_widget_get_mapped(guide->GetMenuItem()); }, 10000))
             << "the menu ? did not open";
         test::PumpEvents(200);
         mouse.MouseMove(centre(guide->GetMenuItem()));
         test::PumpEvents(200);
         mouse.MouseClick();
       }},
      {"F1", [](wxUIActionSimulator& keys) { keys.Char(WXK_F1); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    frame->Raise();
    frame->SetFocus();
    test::PumpEvents(200);
    const wxPoint onTool = centre(GTK_WIDGET(tool));
    wxUIActionSimulator input;
    input.MouseMove(onTool + wxPoint(3, 1));
    test::PumpEvents(50);
    input.MouseMove(onTool);
    ASSERT_TRUE(test::PumpUntil([&] { return TooltipsShown() == std::vector<std::string>{tip}; }, 10000))
        << "the tip of Solo Testo did not show";
    way.open(input);
    ASSERT_TRUE(test::PumpUntil([&] { return viewer_->Frame() && viewer_->Frame()->IsShownOnScreen(); }, 20000))
        << "the guide did not open";
    // The toolkit shows a tip half a second after the pointer rests: a tip that comes
    // back would be there after twice that.
    test::PumpEvents(1200);
    EXPECT_EQ(TooltipsShown(), std::vector<std::string>{}) << "a tip is drawn over the guide";
    Photograph(viewer_->Frame(), std::string("help_over_toolbar_tip_") + (way.how[0] == 'F' ? "f1" : "menu"));
    viewer_->Close();
    ASSERT_TRUE(test::PumpUntil([&] { return viewer_->Frame() == nullptr; }, 10000));
  }
  frame->Destroy();
  test::PumpEvents(100);
}

TEST_F(HelpOnScreen, EscapeClosesTheViewer) {
  ShowHelp(kHelpFind);
  ASSERT_NE(viewer_->Frame(), nullptr);
  test::PumpEvents(100);
  wxKeyEvent escape(wxEVT_CHAR_HOOK);
  escape.m_keyCode = WXK_ESCAPE;
  escape.SetEventObject(viewer_->Frame());
  viewer_->Frame()->GetEventHandler()->ProcessEvent(escape);
  EXPECT_TRUE(test::PumpUntil([&] { return viewer_->Frame() == nullptr; }));
}

TEST_F(HelpOnScreen, AMissingOrDamagedBookGivesOneMessageAndNoViewer) {
  const std::string damaged = PrivateTempFolder() + "damaged.htb";
  std::ofstream(damaged) << "PK\x03\x04 not a zip at all";
  for (const std::string& path : {PrivateTempFolder() + "missing.htb", damaged}) {
    prompts_.asked.clear();
    HelpViewer viewer(path);
    EXPECT_FALSE(viewer.DisplaySection(kHelpMainWindow)) << path;
    EXPECT_EQ(viewer.Frame(), nullptr);
    EXPECT_EQ(prompts_.asked, std::vector<std::string>{"message: " + HelpBookUnavailableText(path)}) << path;
  }
}

}  // namespace
}  // namespace cv
