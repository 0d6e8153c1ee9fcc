// The main window's commands on reviews, filters and articles under Xvfb, each run as
// its menu item or key runs it (the menu event of its number) with the real tree and
// list on real tables: one table of cases per group, the dialogs answered as a user
// answers them, and photographs of the article dialogs.
#include <gtest/gtest.h>
#include <wx/choice.h>
#include <wx/datectrl.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/dcmemory.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>
#include <wx/bookctrl.h>
#include <wx/propdlg.h>
#include <wx/uiaction.h>
#include <wx/wx.h>
#include <gtk/gtk.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/main_commands.h"
#include "article_deleting_services.h"
#include "app/ui/command_dialogs.h"
#include "app/ui/frame_categories.h"
#include "app/ui/frame_command_host.h"
#include "classify/bayes.h"
#include "classify/ui/priors_dlg.h"
#include "panes/ui/category_dlg.h"
#include "panes/ui/color_menu_item.h"
#include "panes/ui/colour_controls.h"
#include "classify/priors.h"
#include "app/ui/main_frame.h"
#include "app/ui/main_panes.h"
#include "maintenance/ui/modify_article_dlg.h"
#include "edit_walk.h"
#include "gui_test_environment.h"
#include "panes/list_pane.h"
#include "panes/tree_model.h"
#include "panes/ui/desc_view.h"
#include "panes/ui/list_view.h"
#include "panes/ui/menu_key_hint.h"
#include "panes/ui/pane_base.h"
#include "panes/ui/tree_view.h"
#include "panes_fixture.h"
#include "platform/files.h"
#include "recording_prompts.h"
#include "reviews/query_cache.h"
#include "reviews/review_services.h"
#include "reviews/ui/query_sheet.h"
#include "reviews/manager_model.h"
#include "reviews/query_pages.h"
#include "reviews/ui/manager_dlg.h"
#include "reviews/ui/move_dialog.h"
#include "reviews/reviews_strings.h"
#include "platform/string_table.h"
#include "reviews/ui/view_sheet.h"
#include "reviews/view_data.h"
#include "sources/paper_data.h"
#include "screenshot.h"
#include "sources/ui/source_windows.h"
#include "sources/ui/subscription_windows.h"
#include "store/archive_access.h"
#include "store/registry.h"
#include "store/registry_settings.h"

namespace cv {
namespace {

// A step of a case: what it answers in the dialog the command opens (kept alive while
// the command runs).
using Answer = std::function<std::shared_ptr<void>()>;

// One step of a table-driven walk. RunCases calls arrange, then answer, then runs the command and
// calls check, so each part can count on the ones before it. Any of the three functions may be
// null: no preparation, no dialog to answer, nothing to check beyond the command being enabled.
// Cases in a table share one window and one set of tables, so moving or removing a case changes
// what the later ones find.
struct CommandCase {
  const char* name;
  std::function<void()> arrange;
  int command;
  // Holds a factory, not the answering object itself: the table is built in full before the first
  // case runs, while the object that waits for a dialog must come into being just before its own
  // command.
  Answer answer;
  std::function<void()> check;
};

// Wraps what a test does in a dialog of type T into a factory for a case. The act is copied into
// the lambda, so it outlives the table's initialiser. T has to be named by the caller, because a
// lambda does not let the compiler deduce it through std::function.
template <typename T>
Answer Answering(std::function<void(T*)> act) {
  // The shared_ptr<void> forgets the type but still destroys the object as the WhenModal<T> it was
  // made as, which lets cases for different dialogs sit in one table.
  return [act] { return std::make_shared<test::WhenModal<T>>(act); };
}

// Fixture of these tests: SetUp fills the tables and replaces the prompts, and Open then builds
// the real window on them. The two are apart so that a test can add reviews, install a catalogue
// or store a window placement before the window first reads them. The helpers below select, focus
// and run commands, and wait for the list to finish loading before they return.
class FrameCommandsWindow : public test::PanesFixture {
 protected:
  void SetUp() override {
    PanesFixture::SetUp();
    // Removed before any list is built, so no column order left in the registry decides how this
    // test's list starts.
    DeleteRegistryValue(kProductKey, "Column Order");
    InstallPrompts(&prompts_);
    deletingServices_ = std::make_unique<test::ArticleDeletingServices>(db_.get());
    SetReviewServices(deletingServices_.get());
    LoadCategories();
    ClearFilters();
    // Filter 0 is the fixed one: the manager's delete test expects it to survive. Its name begins
    // with three spaces, which that test trims in the list but needs whole in the question it
    // expects.
    AddFilter(0, "   Notizie di oggi", true, {}, 2, 0);
    economy_ = AddReview("Economia");
    politics_ = AddReview("Politica");
    // Filter 6 chooses both reviews, so at first it shows all twelve articles; the date-range case
    // later narrows it.
    AddFilter(6, "Economia e politica", false, {economy_, politics_});
    std::vector<Article> list;
    // Articles alternate between the reviews, one a day: i = 0 is "Economia" on 1 March, i = 1
    // "Politica" on 2 March, and so on. "Economia" thus gets the 1st, 3rd, 5th, 7th, 9th and 11th,
    // six of the twelve. The counts and dates checked in the cases rest on this pattern.
    for (int i = 0; i < 12; ++i) {
      Article a;
      a.review = i % 2 == 0 ? economy_ : politics_;
      a.date = Day(2024, 3, 1 + i);
      a.title = "Notizia numero " + std::to_string(i);
      a.source = "Ansa";
      a.url = "https://example.org/articolo/" + std::to_string(i);
      list.push_back(a);
    }
    AddArticles(list);
    // Deletions run without their question, so the delete cases need no answer. The read-only test
    // sets this back to 0 for a while to show that the refusal comes before the question.
    g_Settings.hideDeletePopup = 1;
  }
  void TearDown() override {
    // Destroy only schedules the deletion of a top-level window. Pumping events right after lets
    // it happen while host_ and panes_ still exist, which the destroy handler bound in Open needs
    // in order to detach them.
    if (frame_) frame_->Destroy();
    test::PumpEvents(50);
    // The host goes before the panes because it was built with a reference to them. The services
    // and prompts are unset after both, and the base fixture's tables go last.
    host_.reset();
    panes_.reset();
    g_Settings.hideDeletePopup = 0;
    SetReviewServices(nullptr);
    InstallPrompts(nullptr);
    PanesFixture::TearDown();
  }
  // Builds the window in the order its parts need each other: the panes, the frame made from the
  // panes' factories, then the command host, which takes references to both. It returns once the
  // tree exists, the frame is on screen and the list has loaded, so a test can select and run
  // commands at once.
  void Open() {
    panes_ = std::make_unique<MainPanes>([this] { return db_.get(); });
    MainPanes* p = panes_.get();
    FrameServices services;
    services.describe = [this, p](UiSnapshot& ui) {
      p->Describe(ui);
      // The frame exists before the host does, so a snapshot asked for in between has to do
      // without the host's part.
      if (host_) host_->Describe(ui);
    };
    services.setCategory = [p](int32_t c) { p->SetCategory(c); };
    services.updatePaneFonts = [p] { p->UpdateFonts(); };
    // The toolkit owns the frame once it is created; frame_ is a plain pointer, and TearDown ends
    // it with Destroy, not delete.
    frame_ = new CMainFrame(services, panes_->Factories());
    frame_->SetSize(1100, 720);
    FrameCommandHooks hooks;
    hooks.database = [this] { return db_.get(); };
    // This hook and the next record instead of acting: runs_ counts the requests for a run and
    // reloaded_ keeps the rows of the last reload. The cases can check what was asked without any
    // page being fetched.
    hooks.requestRun = [this] { ++runs_; };
    hooks.reload = [this](std::shared_ptr<ReloadRowSource> rows) { reloaded_ = rows->SelectedRows(); };
    host_ = std::make_unique<FrameCommandHost>(*frame_, *panes_, std::move(hooks));
    host_->Install();
    frame_->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& e) {
      // A destroy event is a command event and so travels up from child windows too. Without this
      // comparison, the end of any control inside the frame would detach the host and the panes
      // while the window is still in use.
      if (e.GetEventObject() == frame_) {
        if (host_) host_->Detach();
        if (panes_) panes_->Detach();
      }
      // Skipped so that the toolkit's own handling of the destruction still runs.
      e.Skip();
    });
    panes_->Attach(frame_);
    frame_->Show();
    ASSERT_TRUE(test::PumpUntil([&] { return panes_->Tree() != nullptr && frame_->IsShownOnScreen(); }));
    Settle();
  }
  // Waits until the list exists and its row cache has stopped running, then handles events for a
  // little longer so that what the load posted is dealt with. Row counts and row contents are only
  // meaningful after this, which is why Select and both ways of running a command end with it.
  void Settle() {
    test::PumpUntil([&] {
      CNListView* list = panes_->ListView();
      return list && !list->Pane().Cache().Running();
    });
    test::PumpEvents(30);
  }
  // Selects a tree node as a click would and waits for its list. The pointer must come from the
  // current model, so callers look it up just before the call.
  void Select(TreeNode* node) {
    ASSERT_NE(node, nullptr);
    CNTreeView* tree = panes_->Tree();
    // A node may be in the model without an item in the control yet. Expanding its parent creates
    // the item; only one level is opened, so the parent itself must already have one.
    if (!tree->ItemOf(node).IsOk() && node->parent) tree->Tree()->Expand(tree->ItemOf(node->parent));
    tree->Tree()->SelectItem(tree->ItemOf(node));
    Settle();
  }
  // Looked up afresh at each call, with null for a node that is gone. The cases use this to check
  // that a new review has reached the tree and that a deleted one has left it.
  TreeNode* ReviewNode(int32_t id) { return panes_->Tree()->Model().FindReviewItem(id); }
  TreeNode* FilterNode(int32_t id) { return panes_->Tree()->Model().FindFilterItem(id); }
  // Waits until the frame itself reports the tree as focused, not merely until SetFocus returns.
  // Commands such as delete and properties act on the focused pane, and RunFromContextMenu picks
  // its menu from the same snapshot.
  void FocusTree() {
    panes_->Tree()->Tree()->SetFocus();
    ASSERT_TRUE(test::PumpUntil([&] { return frame_->Snapshot().focus == FocusArea::kTree; }));
  }
  // Replaces the list's selection with these row positions and gives the list the focus, waiting
  // until the frame reports it. Without the focus, a delete that follows could go to the tree's
  // selected review instead of the articles.
  void SelectRows(std::initializer_list<int> rows) {
    CNListView* list = panes_->ListView();
    ASSERT_NE(list, nullptr);
    list->ClearSelection();
    for (int r : rows) list->SetRowState(r, true);
    list->ListCtrl()->SetFocus();
    ASSERT_TRUE(test::PumpUntil([&] { return frame_->Snapshot().focus == FocusArea::kList; }));
  }
  // Runs the command as its menu item or key does; false when it was disabled.
  bool RunFromMenu(int command) {
    // A command that has a text must also be found in the menu bar. The colour marks are excepted.
    // A missing item is recorded as a failure but the command still runs, so the rest of the case
    // is checked as well.
    const CommandInfo* info = FindCommand(command);
    if (info && info->text[0] != '\0' && frame_->GetMenuBar()->FindItem(MenuIdOfCommand(command)) == nullptr &&
        !IsColorMarkCommand(command))
      ADD_FAILURE() << "command " << command << " is in no menu";
    // The enabled state is optional: a command that says nothing about it counts as available, and
    // only an explicit false stops here.
    const CommandState state = frame_->StateOf(command);
    if (state.enabled.has_value() && !*state.enabled) return false;
    wxCommandEvent event(wxEVT_MENU, MenuIdOfCommand(command));
    event.SetEventObject(frame_);
    // The event is handled before this call returns. If the command opens a modal dialog, the
    // dialog has been answered and closed by the next line, so whatever answers it must exist
    // before RunFromMenu is called.
    frame_->ProcessWindowEvent(event);
    Settle();
    return true;
  }
  // Runs the command as the item of its pane's context menu: the list's for a focused
  // list, the tree's (on its selected node) for a focused tree. The toolkit's pop-up
  // really opens and closes (Escape), taking the focus and giving it back as a user's
  // menu does; then the command's item is the choice. False when it was disabled.
  bool RunFromContextMenu(int command) {
    // Read before the menu opens, because the pop-up takes the focus away and the choice between
    // the tree's and the list's menu would otherwise be lost.
    const bool tree = frame_->Snapshot().focus == FocusArea::kTree;
    bool found = false, enabled = false;
    // Stands in for the user's choice: it receives the real menu as the pane built it, finds the
    // command's item, lets the menu open and close, then returns the item's id. It fills the
    // locals above by reference, so it has to be uninstalled before this method returns.
    SetContextMenuChooser([&](wxWindow* owner, wxMenu& menu) {
      int chosen = wxID_NONE;
      for (size_t i = 0; i < menu.GetMenuItemCount(); ++i) {
        wxMenuItem* item = menu.FindItemByPosition(i);
        int itemCommand = 0;
        // The tree's items are matched by position in kTreeContextMenu, the list's by the entry
        // behind the menu id. A list entry with a colour swatch counts as 0, so a category is not
        // mistaken for the command looked for.
        if (tree && i < kTreeContextMenu.size()) itemCommand = kTreeContextMenu[i].id;
        if (!tree) {
          const MenuEntry* entry = panes_->ListView()->EntryOfMenuId(item->GetId());
          itemCommand = entry && !entry->hasSwatch ? entry->id : 0;
        }
        if (item->IsSeparator() || itemCommand != command) continue;
        found = true;
        enabled = item->IsEnabled();
        chosen = item->GetId();
      }
      // Started before the menu opens because GetPopupMenuSelectionFromUser blocks. The timer
      // fires 300 ms later inside the menu's own event loop and sends the Escape that ends it.
      wxTimer close;
      close.Bind(wxEVT_TIMER, [](wxTimerEvent&) { wxUIActionSimulator().Char(WXK_ESCAPE); });
      close.StartOnce(300);
      owner->GetPopupMenuSelectionFromUser(menu, wxPoint(10, 10));
      // What the pop-up itself returned is ignored, as Escape closed it. A disabled item gives
      // wxID_NONE, so the pane runs nothing and the caller gets false.
      return enabled ? chosen : wxID_NONE;
    });
    if (tree) {
      wxTreeCtrl* ctrl = panes_->Tree()->Tree();
      wxRect rect;
      // The point sent is 4 pixels inside the label of the selected item, in screen coordinates,
      // so the tree opens the menu for that node and not for the empty area.
      ctrl->GetBoundingRect(ctrl->GetSelection(), rect, true);
      wxContextMenuEvent event(wxEVT_CONTEXT_MENU, ctrl->GetId(), ctrl->ClientToScreen(rect.GetPosition() + wxPoint(4, 4)));
      event.SetEventObject(ctrl);
      ctrl->GetEventHandler()->ProcessEvent(event);
    } else {
      panes_->ListView()->ShowContextMenu(wxDefaultPosition);
    }
    // Taken away at once: the chooser refers to locals of this call, and a later context menu must
    // not reach it.
    SetContextMenuChooser(nullptr);
    Settle();
    // Found and enabled are reported apart: an item missing from the menu fails here, while one
    // that is there but greyed is left for the caller to judge.
    EXPECT_TRUE(found) << "command " << command << " is in no context menu";
    return enabled;
  }
  // Runs the cases in order in the same window, each starting from the state the one before left.
  // A disabled command fails its case but check still runs, and the walk goes on to the next case.
  void RunCases(const std::vector<CommandCase>& cases) {
    for (const CommandCase& c : cases) {
      SCOPED_TRACE(c.name);
      if (c.arrange) c.arrange();
      // Made after arrange, so that it waits only for the command's dialog, and held in this
      // variable until the end of the turn, so it is still there when the dialog appears.
      std::shared_ptr<void> answer = c.answer ? c.answer() : nullptr;
      // The context menu is used only for commands it offers. The others in the same table, such
      // as the managers or a new review, go through the main menu in both runs.
      const bool viaMenu = viaContextMenu_ && IsContextMenuCommand(c.command);
      EXPECT_TRUE(viaMenu ? RunFromContextMenu(c.command) : RunFromMenu(c.command)) << "disabled";
      if (c.check) c.check();
    }
  }
  // The commands that the list's and the tree's context menus offer.
  static bool IsContextMenuCommand(int command) {
    for (int c : {kCmdModifyArticle, kCmdMoveArticles, kCmdChangeDate, kCmdReload, kCmdDelete, kCmdProperties})
      if (c == command) return true;
    return false;
  }
  bool viaContextMenu_ = false;
  void ReviewAndFilterCases();
  void ArticleCases();
  // The row at position k as the list shows it now. A changed date or a move can put another
  // article there, so cases that need the same article afterwards copy its recno first.
  const ListRowRecord* Row(int k) { return panes_->ListView()->Pane().RowAt(k); }

  test::RecordingPrompts prompts_;
  std::unique_ptr<test::ArticleDeletingServices> deletingServices_;
  // Declared before host_, which refers to it, so that the members' own destruction also takes the
  // host first.
  std::unique_ptr<MainPanes> panes_;
  std::unique_ptr<FrameCommandHost> host_;
  CMainFrame* frame_ = nullptr;
  int32_t economy_ = 0, politics_ = 0;
  int runs_ = 0;
  // The rows of the last reload request. A test that expects none clears it first, since nothing
  // else empties it.
  std::vector<ReloadRow> reloaded_;
};

TEST_F(FrameCommandsWindow, ReviewAndFilterCommandsThroughTheMenus) { ReviewAndFilterCases(); }

// Each item of the tree's context menu runs as its twin of the main menu.
TEST_F(FrameCommandsWindow, ReviewAndFilterCommandsThroughTheContextMenus) {
  viaContextMenu_ = true;
  ReviewAndFilterCases();
}

// One chain of cases shared by the main-menu run and the context-menu run. The first review made
// here, "Cultura", is the third row the review manager later counts, and the filter renamed here
// is found by its new name in the filter manager. The deletions come last, because the earlier
// cases need filter 6 and "Economia".
void FrameCommandsWindow::ReviewAndFilterCases() {
  Open();
  const std::vector<CommandCase> cases = {
      {"today's news without an agent runs on the program's controller", nullptr, kCmdTodaysNews, nullptr,
       [&] { EXPECT_EQ(runs_, 1); }},
      {"a new review named in its sheet, with a source and a section",
       [] {
         // One country, one source, one section.
         auto catalogue = std::make_shared<CPaperData>();
         ASSERT_TRUE(catalogue->ParseCatalogue(
             "1\n\n\n1\n89\t0\t0\tItalia\n1\n5\t89\tGazzetta\thttp://g.example/\t1\t0\t\t0\n"
             "1\n10\tCultura\n0\n0\n0\n0\n0\n0\n"));
         // Installed before the sheet opens, so that row 0 of its sources page is "Gazzetta" and
         // row 0 of its sections page is "Cultura", number 10. That is the section the check
         // expects in the stored review.
         PaperCatalogue::Install(catalogue);
       },
       kCmdNewQuery,
       Answering<CQuerySheet>([](CQuerySheet* d) {
         d->keywords->title->SetValue("Cultura");
         d->keywords->keywords->SetValue("teatro");
         for (int page : {kPageFonti, kPageSezioni}) {
           d->ShowPage(page);
           wxListCtrl* list = page == kPageFonti ? d->papers->list : d->sections->list;
           list->CheckItem(0, true);
           // Besides setting the box, the event is handed to the list with its row number, so the
           // page's handler learns of the choice as it does when a user ticks it.
           wxListEvent checked(wxEVT_LIST_ITEM_CHECKED, list->GetId());
           checked.SetEventObject(list);
           checked.m_itemIndex = 0;
           list->GetEventHandler()->ProcessEvent(checked);
         }
         // The feed page's "Aggiungi" opens the sources' feed monitor.
         d->ShowPage(kPageRss);
         {
           // A dialog opened from within a dialog: this answer must exist before Add is called,
           // since Add returns only when the feed window has closed. The inner block ends it
           // before the sheet's own Ok is pressed.
           test::WhenModal<CRssMonitorDlg> feed([](CRssMonitorDlg* f) {
             static_cast<wxTextCtrl*>(f->FindWindow(CRssMonitorDlg::kIdAddress))
                 ->SetValue("https://feeds.example.org/cultura.xml");
             test::Photograph(f, CV_SCREENSHOT_DIR, "review_sheet_feed_monitor");
             test::Press(f, wxID_OK);
           });
           d->feeds->Add();
           // Without this check, an Add that opened nothing would show up only later, as a missing
           // feed in the stored review.
           EXPECT_TRUE(feed.Done());
         }
         test::Photograph(d, CV_SCREENSHOT_DIR, "review_sheet");
         test::Press(d, wxID_OK);
       }),
       [&] {
         // An empty catalogue replaces the one of this case, so the later cases do not find its
         // source and section.
         PaperCatalogue::Install(std::make_shared<CPaperData>());
         const int32_t id = GetQueryIdByName("Cultura");
         EXPECT_GT(id, 0);
         CQuery made;
         GetQueryCopy(made, id);
         EXPECT_EQ(made.keywords, "teatro");
         EXPECT_EQ(made.sections, std::vector<int32_t>{10});
         ASSERT_EQ(made.feedEntries.size(), 1u);
         EXPECT_EQ(made.feedEntries[0].url, "https://feeds.example.org/cultura.xml");
         // The new review must also be the selected node, not merely be present in the tree.
         EXPECT_EQ(panes_->Tree()->NodeOf(panes_->Tree()->Tree()->GetSelection()), ReviewNode(id));
       }},
      {"a review switched off", [&] { Select(ReviewNode(politics_)); }, kCmdEnableQuery, nullptr,
       [&] {
         // The same command switches a review off and on. The switch is therefore checked in three
         // places: the stored flag, the node's image, and the command's text, which now offers to
         // activate.
         EXPECT_EQ(IsQueryDisabled(politics_), 1);
         EXPECT_EQ(ReviewNode(politics_)->image, kImageReviewDisabled);
         EXPECT_EQ(frame_->StateOf(kCmdEnableQuery).text, std::optional<std::string>("Attiva Rassegna"));
       }},
      {"a filter renamed in its sheet",
       [&] {
         Select(FilterNode(6));
         FocusTree();
       },
       kCmdProperties,
       Answering<CViewSheet>([](CViewSheet* d) {
         d->page->name->SetValue("Politica ed economia");
         test::Press(d, wxID_OK);
       }),
       [&] {
         // The model's label and the text held by the control are separate copies, so both are
         // checked: a rename could reach one and leave the other stale.
         ASSERT_NE(FilterNode(6), nullptr);
         EXPECT_EQ(FilterNode(6)->label, "Politica ed economia");
         const wxTreeItemId item = panes_->Tree()->FindFilterItem(6);
         EXPECT_EQ(panes_->Tree()->Tree()->GetItemText(item), "Politica ed economia");
       }},
      {"a filter built on a date range and one review shows only its articles",
       [&] {
         Select(FilterNode(6));
         // Confirms the starting point: all twelve articles show, so the two found afterwards are
         // the work of the new criteria.
         EXPECT_EQ(panes_->ListView()->ItemCount(), 12);
         FocusTree();
       },
       kCmdProperties,
       Answering<CViewSheet>([](CViewSheet* d) {
         CViewPage* page = d->page;
         page->criteria->SetValue(true);
         // SetSelection sends no event, so the page would not notice the change. The helper sends
         // the choice event itself, as a user's pick would, and the page's handlers then prepare
         // the row for the next field.
         auto choose = [](wxChoice* c, int item) {
           c->SetSelection(item);
           wxCommandEvent e(wxEVT_CHOICE, c->GetId());
           e.SetEventObject(c);
           e.SetInt(item);
           c->ProcessWindowEvent(e);
         };
         // After the 4th of March and before the 9th.
         choose(page->rows[0]->kind, kCritDay);
         choose(page->rows[0]->comparison, 4);
         page->rows[0]->date->SetValue(wxDateTime(4, wxDateTime::Mar, 2024));
         choose(page->op1, kOpAnd);
         choose(page->rows[1]->kind, kCritDay);
         choose(page->rows[1]->comparison, 3);
         page->rows[1]->date->SetValue(wxDateTime(9, wxDateTime::Mar, 2024));
         // Only the articles of "Economia".
         page->chosen->SetValue(true);
         // Each row is set to true or false, not just "Economia" to true, because the filter
         // starts with both reviews ticked and "Politica" has to be cleared.
         for (long row = 0; row < page->list->GetItemCount(); ++row)
           page->list->CheckItem(row, page->list->GetItemText(row) == "Economia");
         page->UpdateLayout();
         // One operator is chosen, so two criteria rows are in use: the first shows its date
         // field, the second is visible, and the third stays hidden.
         EXPECT_TRUE(page->rows[0]->date->IsShown());
         EXPECT_TRUE(page->rows[1]->IsShown());
         EXPECT_FALSE(page->rows[2]->IsShown());
         test::Photograph(d, CV_SCREENSHOT_DIR, "filter_sheet");
         test::Press(d, wxID_OK);
       }),
       [&] {
         // Leaving the filter and coming back makes the second selection a real change, so the
         // list is loaded again with the stored criteria.
         Select(ReviewNode(politics_));
         Select(FilterNode(6));
         // The articles of "Economia" of the 5th and the 7th.
         ASSERT_EQ(panes_->ListView()->ItemCount(), 2);
         // "Economia" has articles on the 1st, 3rd, 5th, 7th, 9th and 11th. The lower limit drops
         // the 1st and 3rd, the upper one drops the 9th and 11th, the 9th itself being outside.
         for (int k = 0; k < 2; ++k) {
           EXPECT_EQ(Row(k)->reviewId, economy_);
           EXPECT_GT(Row(k)->date, Day(2024, 3, 4, 23, 59));
           EXPECT_LT(Row(k)->date, Day(2024, 3, 9, 0, 0));
         }
       }},
      {"the review manager exports a review, imports it back and switches every review",
       [&] {
         // Any file left by an earlier run is removed, so finding it after OnExport proves that
         // this export wrote it.
         std::filesystem::remove(dir_ + "Economia.cvq");
         // A review as its sheet stores it, with keywords: an import takes only what
         // the sheet would take.
         CQuery economy;
         GetQueryCopy(economy, economy_);
         economy.keywords = "borsa";
         EXPECT_TRUE(SaveQuery(economy, kSaveAll));
       },
       kCmdManageQueries,
       Answering<CManagerDlg>([&](CManagerDlg* d) {
         wxListCtrl* list = d->list;
         // "Economia", "Politica" and the "Cultura" made by the earlier case.
         ASSERT_EQ(list->GetItemCount(), 3);
         EXPECT_EQ(list->GetColumnCount(), 3);
         long row = -1;
         // Found by its title in column 1, so the test does not depend on how the manager orders
         // its rows.
         for (long r = 0; r < list->GetItemCount(); ++r)
           if (list->GetItemText(r, 1) == "Economia") row = r;
         ASSERT_NE(row, -1);
         // The fixture's reviews have no sources: they stand out in red.
         EXPECT_EQ(list->GetItemTextColour(row), wxColour(255, 0, 0));
         list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
         // Takes the place of the file chooser, which a test could not answer easily. It also
         // checks the name the manager suggests, built from the review's title, and puts the file
         // into the test's own folder.
         d->chooseSavePath = [&](const std::string& suggested) -> std::optional<std::string> {
           EXPECT_EQ(suggested, "Economia.cvq");
           return dir_ + suggested;
         };
         d->OnExport();
         EXPECT_TRUE(FileExists(dir_ + "Economia.cvq"));
         d->chooseOpenPaths = [&] { return std::vector<std::string>{dir_ + "Economia.cvq"}; };
         d->OnImport();
         ASSERT_EQ(list->GetItemCount(), 4);
         EXPECT_EQ(list->GetColumnCount(), 3);
         bool found = false;
         // The title "Economia" is taken, so the imported copy gets a number after it. The tree
         // must show the copy at once, while the manager is still open.
         for (long r = 0; r < list->GetItemCount(); ++r) found = found || list->GetItemText(r, 1) == "Economia 1";
         EXPECT_TRUE(found);
         EXPECT_NE(ReviewNode(GetQueryIdByName("Economia 1")), nullptr);
         // Switching takes effect straight away, in the stored reviews, the tree and the manager's
         // boxes, without waiting for the dialog to close. That is why everything is checked
         // inside the dialog and Cancel at the end undoes nothing.
         d->OnSwitchAll(false);
         EXPECT_EQ(IsQueryDisabled(economy_), 1);
         EXPECT_EQ(ReviewNode(economy_)->image, kImageReviewDisabled);
         for (long r = 0; r < list->GetItemCount(); ++r) EXPECT_FALSE(list->IsItemChecked(r));
         d->OnSwitchAll(true);
         EXPECT_EQ(IsQueryDisabled(politics_), 0);
         EXPECT_EQ(ReviewNode(politics_)->image, kImageReview);
         // One box cleared by the user switches its review off at once.
         for (long r = 0; r < list->GetItemCount(); ++r)
           if (list->GetItemText(r, 1) == "Economia") row = r;
         list->CheckItem(row, false);
         test::PumpEvents(20);
         EXPECT_EQ(IsQueryDisabled(economy_), 1);
         EXPECT_EQ(ReviewNode(economy_)->image, kImageReviewDisabled);
         test::Photograph(d, CV_SCREENSHOT_DIR, "review_manager");
         test::Press(d, wxID_CANCEL);
       }),
       nullptr},
      {"the filter manager exports a filter and imports it back with reviews of this installation",
       [&] { std::filesystem::remove(dir_ + "Economia.cvf"); }, kCmdManageViews,
       Answering<CManagerDlg>([&](CManagerDlg* d) {
         // Here the filter's name is in column 0, its reviews in column 1 and its conditions,
         // written out as text, in column 2.
         wxListCtrl* list = d->list;
         long row = -1;
         for (long r = 0; r < list->GetItemCount(); ++r)
           if (list->GetItemText(r, 0) == "Politica ed economia") row = r;
         ASSERT_NE(row, -1);
         EXPECT_EQ(list->GetItemText(row, 1), "Economia");
         EXPECT_NE(list->GetItemText(row, 2).Find(" E con data inferiore a"), wxNOT_FOUND) << list->GetItemText(row, 2);
         list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
         d->chooseSavePath = [&](const std::string& suggested) -> std::optional<std::string> {
           // The suggested file takes the name "Economia", not the filter's title, so arrange has
           // to remove that same file beforehand.
           EXPECT_EQ(suggested, "Economia.cvf");
           return dir_ + suggested;
         };
         d->OnExport();
         test::Photograph(d, CV_SCREENSHOT_DIR, "filter_manager");
         // Imported back it is stored at once, under a name of its own, with the
         // reviews of this installation whose ids the file names chosen: "Economia".
         const int before = list->GetItemCount();
         d->chooseOpenPaths = [&] { return std::vector<std::string>{dir_ + "Economia.cvf"}; };
         d->OnImport();
         ASSERT_EQ(list->GetItemCount(), before + 1);
         long imported = -1;
         for (long r = 0; r < list->GetItemCount(); ++r)
           if (list->GetItemText(r, 0) == "Politica ed economia 1") imported = r;
         ASSERT_NE(imported, -1);
         EXPECT_EQ(list->GetItemText(imported, 1), "Economia");
         // The two condition texts are compared whole, so a criterion lost or altered on the way
         // through the file would show. This reads the old filter at its former row, and so relies
         // on the import leaving that row in place.
         EXPECT_EQ(list->GetItemText(imported, 2), list->GetItemText(row, 2));
         test::Press(d, wxID_CANCEL);
       }),
       nullptr},
      {"a filter deleted from the tree",
       [&] {
         Select(FilterNode(6));
         FocusTree();
       },
       kCmdDelete, nullptr,
       [&] {
         // Gone from the model and from the control. No question was asked, because the fixture
         // hides it.
         EXPECT_EQ(FilterNode(6), nullptr);
         EXPECT_FALSE(panes_->Tree()->FindFilterItem(6).IsOk());
       }},
      {"a review deleted with its articles",
       [&] {
         Select(ReviewNode(economy_));
         FocusTree();
       },
       kCmdDelete, nullptr,
       [&] {
         // A deleted review has an empty name. Its articles must go with it, or they would stay in
         // the archive without a review.
         EXPECT_EQ(GetQueryName(economy_), "");
         EXPECT_EQ(CountArticles(economy_), 0);
         EXPECT_FALSE(panes_->Tree()->FindReviewItem(economy_).IsOk());
       }},
  };
  RunCases(cases);
  test::Photograph(frame_, CV_SCREENSHOT_DIR, "frame_commands_reviews");
}

// Every box of every page of the windows that the main window's commands open takes
// the focus by a click and by Tab and shows what the user types (the review sheet's
// "E che non contengono..." box did not: its number was the toolkit's "Cut"), and no
// control bears a number the toolkit keeps for itself.
TEST_F(FrameCommandsWindow, EveryEditBoxOfTheCommandsWindowsTakesTheFocusAndWhatIsTyped) {
  Open();
  // Needed for the last case: the command that opens the category editor is installed apart from
  // the host's own commands.
  InstallCategoryCommands(*frame_, *host_);
  // Faults are collected and reported together at the end, so one run names every box that fails
  // and not just the first.
  std::vector<std::string> faults;
  // Walks the boxes of one dialog. A property sheet is taken page by page, because a control on a
  // hidden page cannot take the focus; each fault then carries the window's name and the page's
  // title.
  auto walk = [&](wxDialog* d, const std::string& name) {
    auto add = [&](std::vector<std::string> found) { faults.insert(faults.end(), found.begin(), found.end()); };
    if (auto* sheet = dynamic_cast<wxPropertySheetDialog*>(d)) {
      wxBookCtrlBase* book = sheet->GetBookCtrl();
      for (size_t p = 0; p < book->GetPageCount(); ++p) {
        book->SetSelection(p);
        test::PumpEvents(100);
        add(test::WalkEditBoxes(d, name + " / " + book->GetPageText(p).utf8_string()));
      }
    } else {
      add(test::WalkEditBoxes(d, name));
    }
    // Ends the dialog directly with the Cancel code, so the walk needs no particular button and
    // does not confirm what it typed.
    d->EndModal(wxID_CANCEL);
  };
  // The commands on articles need a selected row and the list focused, or they would be disabled.
  const auto row = [&] {
    Select(ReviewNode(economy_));
    SelectRows({0});
  };
  struct Case {
    const char* name;
    std::function<void()> arrange;
    int command;
  } cases[] = {
      {"new review", [&] { FocusTree(); }, kCmdNewQuery},
      {"new filter", [&] { FocusTree(); }, kCmdNewView},
      {"review manager", nullptr, kCmdManageQueries},
      {"filter manager", nullptr, kCmdManageViews},
      {"find in the archive", nullptr, kCmdFindInArchive},
      {"article data", row, kCmdModifyArticle},
      {"move articles", row, kCmdMoveArticles},
      {"change the date", row, kCmdChangeDate},
      {"add an article", nullptr, kCmdAddArticle},
      {"source manager", nullptr, kCmdManageSources},
      {"subscriptions", nullptr, kCmdSubscriptions},
      {"categories", nullptr, kCmdDefineCategories},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.arrange) c.arrange();
    // Answers a dialog of whatever class, since the table mixes many. Done() below then tells a
    // window that was walked from a command that opened nothing, which would otherwise pass with
    // no faults.
    test::WhenModal<wxDialog> act([&](wxDialog* d) { walk(d, c.name); });
    EXPECT_TRUE(RunFromMenu(c.command)) << "disabled";
    EXPECT_TRUE(act.Done()) << "no window opened";
  }
  EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

TEST_F(FrameCommandsWindow, TheStartUpWarningAboutReviewsWithoutSourcesOpensTheReviewManager) {
  Open();
  // The fixture's reviews have no sources: the warning comes, and its "Gestione
  // Rassegne" opens the manager with them in red.
  prompts_.sourcesAnswer = kAnswerOk;
  bool opened = false;
  {
    // The inner block keeps the answer alive for the one call that opens the manager. That call
    // returns only after the Cancel pressed here.
    test::WhenModal<CManagerDlg> manager([&](CManagerDlg* d) {
      opened = true;
      EXPECT_EQ(d->GetTitle(), "Gestione Rassegne");
      ASSERT_EQ(d->list->GetItemCount(), 2);
      for (long r = 0; r < 2; ++r) EXPECT_EQ(d->list->GetItemTextColour(r), wxColour(255, 0, 0));
      test::Photograph(d, CV_SCREENSHOT_DIR, "review_manager_from_warning");
      test::Press(d, wxID_CANCEL);
    });
    host_->Commands().CheckQueriesWithoutSources();
  }
  EXPECT_TRUE(opened);
  EXPECT_EQ(prompts_.asked, std::vector<std::string>{"sources"});
  // Once every review has a source, nothing is asked.
  for (int32_t id : {economy_, politics_}) {
    CQuery q;
    GetQueryCopy(q, id);
    q.sources = {1};
    ASSERT_TRUE(SaveQueryLocked(q, kSaveAll));
  }
  // The first question is forgotten here; otherwise the expectation below would find it and fail.
  prompts_.asked.clear();
  host_->Commands().CheckQueriesWithoutSources();
  EXPECT_TRUE(prompts_.asked.empty());
}

TEST_F(FrameCommandsWindow, TheMoveDialogNeedsAChoiceAndRefusesADeletedReview) {
  Open();
  {
    // The article's review is gone: nothing is preselected and OK waits for a choice.
    CSpostaDlg dialog(frame_, 999);
    // Shown without a modal loop, so the idle-time updates that enable and disable buttons do not
    // come by themselves. UpdateWindowUI asks for them before each look at the OK button.
    dialog.Show();
    dialog.UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_EQ(dialog.Reviews()->GetSelection(), wxNOT_FOUND);
    EXPECT_FALSE(dialog.FindWindow(wxID_OK)->IsEnabled());
    dialog.Reviews()->SetSelection(1);
    dialog.UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_TRUE(dialog.FindWindow(wxID_OK)->IsEnabled());
    dialog.Hide();
  }
  std::vector<std::string> refused;
  bool stayed = false;
  test::WhenModal<CSpostaDlg> answer([&](CSpostaDlg* d) {
    EXPECT_EQ(d->Reviews()->GetStringSelection(), "Politica");
    // Replaces the dialog's message box with a recorder, so the refusal does not open a further
    // window that would wait for an answer.
    d->refuse = [&](const std::string& text) { refused.push_back(text); };
    // Deleted by another part of the program while the dialog is open.
    ASSERT_TRUE(DeleteQuery(politics_));
    test::Press(d, wxID_OK);
    // Still shown after OK means the dialog refused the choice. It is then cancelled, so
    // ChooseReview gives no value, which is what tells its caller to move nothing.
    stayed = d->IsShown();
    test::Photograph(d, CV_SCREENSHOT_DIR, "move_dialog_refusal");
    test::Press(d, wxID_CANCEL);
  });
  WxCommandDialogs dialogs([this]() -> wxWindow* { return frame_; }, nullptr);
  EXPECT_FALSE(dialogs.ChooseReview(politics_).has_value());
  EXPECT_TRUE(stayed);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0], LoadResString(IDS_MOVE_REVIEW_GONE));
}

TEST_F(FrameCommandsWindow, TheManagersSendWritesItsFilesIntoAPrivateFolderItRemovesAfterwards) {
  Open();
  std::vector<ManagedMailFile> handed;
  std::vector<std::string> contents;
  std::string folder;
  unsigned mode = 0;
  ManagerHost host;
  // The files must be read here, inside the callback: the manager removes their folder as soon as
  // send returns. Contents and folder mode are therefore copied out and checked afterwards.
  host.send = [&](const std::vector<ManagedMailFile>& files) {
    handed = files;
    for (const ManagedMailFile& f : files) contents.push_back(ReadWholeFile(f.path).value_or("<missing>"));
    folder = std::filesystem::path(files.at(0).path).parent_path().string();
    struct stat st {};
    // Only the permission bits are kept, so the value can be compared with 0700: access for the
    // owner and nobody else.
    if (::stat(folder.c_str(), &st) == 0) mode = st.st_mode & 0777;
  };
  CManagerDlg dialog(frame_, kManageReviews, host);
  for (long r = 0; r < dialog.list->GetItemCount(); ++r)
    dialog.list->SetItemState(r, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  dialog.OnSend();
  ASSERT_EQ(handed.size(), 2u);
  // The name shown to the recipient comes from the review's title, while the file on disk has a
  // plain numbered name, 01 and 02 in the order handed over.
  EXPECT_EQ(handed[0].name, "Economia.cvq");
  EXPECT_EQ(std::filesystem::path(handed[0].path).filename(), "cvqtmp01.cvq");
  EXPECT_EQ(std::filesystem::path(handed[1].path).filename(), "cvqtmp02.cvq");
  EXPECT_EQ(contents[0].rfind("Economia\n", 0), 0u);
  EXPECT_EQ(mode, 0700u);
  // Gone once the mail window has returned.
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(FrameCommandsWindow, TheManagersDeleteAsksOnceAndKeepsTheFixedFilter) {
  Open();
  // escaped starts as true and only the fallback timer clears it. The dialog closes after the
  // answer below has returned, so its success shows as the timer not firing.
  bool done = false, escaped = true;
  // Declared outside the answer because it must still run after the answer has returned, while the
  // manager waits for Escape.
  wxTimer fallback;
  test::WhenModal<CManagerDlg> answer([&](CManagerDlg* d) {
    wxListCtrl* list = d->list;
    const int before = list->GetItemCount();
    for (long r = 0; r < list->GetItemCount(); ++r) list->SetItemState(r, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    prompts_.asked.clear();
    // "&Elimina" pressed from the keyboard: the button has the focus.
    d->FindWindow(CManagerDlg::kIdDelete)->SetFocus();
    test::PumpEvents(50);
    test::Press(d, CManagerDlg::kIdDelete);
    // One question for both, naming them; the filter of today's news stays, with its
    // message.
    ASSERT_GE(prompts_.asked.size(), 2u);
    EXPECT_EQ(prompts_.asked[0],
              "delete: " + ManagerDeleteQuestion(kManageFilters, {"   Notizie di oggi", "Economia e politica"}));
    EXPECT_EQ(prompts_.asked[1].rfind("message: ", 0), 0u);
    // Both filters were selected but only one line may go: the fixed filter stays, and its leading
    // spaces are trimmed before the comparison.
    EXPECT_EQ(list->GetItemCount(), before - 1);
    EXPECT_EQ(list->GetItemText(0, 0).Trim(false), "Notizie di oggi");
    done = true;
    // Escape still closes the manager, whose focused button went disabled with the rows.
    wxUIActionSimulator keys;
    // The key goes through the display and is handled only when the dialog's event loop runs
    // again, after this function returns; no result can be checked on the next line.
    keys.Char(WXK_ESCAPE);
    // The dialog pointer is captured by value, since the parameter d no longer exists when the
    // timer fires. If Escape has no effect within 5 seconds, the timer closes the manager, so the
    // test fails instead of hanging.
    fallback.Bind(wxEVT_TIMER, [&, d](wxTimerEvent&) {
      escaped = false;
      test::Press(d, wxID_CANCEL);
    });
    fallback.StartOnce(5000);
  });
  EXPECT_TRUE(RunFromMenu(kCmdManageViews));
  // Stopped as soon as the command returns, so the timer cannot fire for a dialog that has already
  // closed.
  fallback.Stop();
  EXPECT_TRUE(done);
  EXPECT_TRUE(escaped) << "Escape did nothing after the deletion";
  EXPECT_EQ(FilterNode(6), nullptr);
  ASSERT_NE(FilterNode(0), nullptr);
}

// The review manager opens centred on the main window whatever place it was left at,
// and shows every title whole: a review and its imported copy can be told apart.
TEST_F(FrameCommandsWindow, TheReviewManagerOpensOverTheWindowAndShowsTitlesWhole) {
  // Ends in "1" like the title of an imported copy: if the column cut the end off, the copy would
  // look like its original.
  const std::string longTitle = "Economia e finanza internazionale 1";
  AddReview(longTitle);
  // Stores a place in the top left corner before the window opens. The manager must not return to
  // it, which the distance between the two centres shows.
  SaveSheetPlacement(CManagerDlg::kPlacementName, {0, 0, 300, 200, false});
  Open();
  bool seen = false;
  test::WhenModal<CManagerDlg> look([&](CManagerDlg* d) {
    seen = true;
    test::PumpEvents(300);
    const wxRect frame = frame_->GetScreenRect(), manager = d->GetScreenRect();
    const wxPoint centre = frame.GetPosition() + wxPoint(frame.width / 2, frame.height / 2);
    const wxPoint mine = manager.GetPosition() + wxPoint(manager.width / 2, manager.height / 2);
    // Compares centres, not corners, so the manager's size does not matter. Up to 40 pixels of
    // difference are allowed on each axis.
    EXPECT_LE(std::abs(centre.x - mine.x), 40) << "manager at " << manager.x << "," << manager.y;
    EXPECT_LE(std::abs(centre.y - mine.y), 40) << "manager at " << manager.x << "," << manager.y;
    EXPECT_GE(d->list->GetColumnWidth(1), d->list->GetTextExtent(wxString::FromUTF8(longTitle)).x);
    test::Photograph(d, CV_SCREENSHOT_DIR, "review_manager_titles");
    test::Press(d, wxID_CANCEL);
  });
  EXPECT_TRUE(RunFromMenu(kCmdManageQueries));
  EXPECT_TRUE(seen);
}

// "Elimina" shows its key ("Canc") in the main menu and the panes' menus, whatever text
// the command's state gives it, as a hint only: the Delete key typed into the tree's
// rename field deletes a character there and deletes no review.
TEST_F(FrameCommandsWindow, TheDeleteItemsShowTheirKeyWhichTextFieldsKeep) {
  Open();
  Select(ReviewNode(politics_));
  FocusTree();
  const int id = MenuIdOfCommand(kCmdDelete);
  wxMenuItem* item = frame_->GetMenuBar()->FindItem(id);
  ASSERT_NE(item, nullptr);
  // Makes the frame apply the command's state to the item now; only then does its label read
  // "Elimina Rassegna" for the selected review.
  frame_->UpdateWindowUI(wxUPDATE_UI_RECURSE);
  test::PumpEvents(50);
  EXPECT_EQ(item->GetItemLabelText(), "Elimina Rassegna");
  EXPECT_EQ(ShownKeyHint(item), static_cast<unsigned>(GDK_KEY_Delete));
  // The menu is built but not shown, so no window owns it and the unique_ptr has to delete it.
  std::unique_ptr<wxMenu> listMenu(panes_->ListView()->BuildContextMenu(false));
  bool listHint = false;
  for (wxMenuItem* i : listMenu->GetMenuItems())
    listHint = listHint || (ShownKeyHint(i) == static_cast<unsigned>(GDK_KEY_Delete) &&
                            i->GetItemLabelText().StartsWith("Elimina"));
  EXPECT_TRUE(listHint);

  // The key in the rename field, while an article of the list is selected (so that the
  // menu's command would delete it).
  ASSERT_GT(panes_->ListView()->ItemCount(), 0);
  // The row is selected first and the tree focused after it, because SelectRows moves the focus to
  // the list.
  SelectRows({0});
  FocusTree();
  CAdvTreeCtrl* tree = panes_->Tree()->Tree();
  panes_->Tree()->BeginRename();
  wxTextCtrl* edit = tree->GetEditControl();
  ASSERT_NE(edit, nullptr);
  edit->SetFocus();
  // With the caret before the first letter, Delete removes the "P" of "Politica" and leaves
  // "olitica", which proves that the key reached the field.
  edit->SetInsertionPoint(0);
  test::PumpUntil([&] { return wxWindow::FindFocus() == edit; });
  prompts_.asked.clear();
  wxUIActionSimulator keys;
  keys.Char(WXK_DELETE);
  test::PumpEvents(300);
  EXPECT_EQ(edit->GetValue(), "olitica");
  // The first question is read for the message only if the expectation fails, and then the list
  // has at least one entry.
  EXPECT_TRUE(prompts_.asked.empty()) << prompts_.asked.front();
  // Discards the edit, so the review keeps its name and the checks below see a tree with no rename
  // open.
  tree->EndEditLabel(tree->GetSelection(), true);
  test::PumpEvents(100);
  EXPECT_NE(ReviewNode(politics_), nullptr);
  EXPECT_GT(panes_->ListView()->ItemCount(), 0);
}

TEST_F(FrameCommandsWindow, ArticleCommandsThroughTheMenus) { ArticleCases(); }

// Each item of the list's context menu runs as its twin of the main menu.
TEST_F(FrameCommandsWindow, ArticleCommandsThroughTheContextMenus) {
  viaContextMenu_ = true;
  ArticleCases();
}

// One chain on the six articles of "Economia", shared by both menu runs. The counts follow from
// case to case: six, five after the move to "Politica", six with the page added by hand, five
// after the final deletion.
void FrameCommandsWindow::ArticleCases() {
  Open();
  Select(ReviewNode(economy_));
  ASSERT_EQ(panes_->ListView()->ItemCount(), 6);
  // Declared outside the table because arrange writes them and check reads them. They hold record
  // numbers, which still find the article after its row has moved or left the list.
  int32_t first = 0, second = 0;
  const std::string page = dir_ + "nota.htm";
  // A real file in the test's own folder, because the document dialog is given its address as a
  // local page.
  ASSERT_TRUE(WriteFileAtomic(page, "<html><body>Nota scritta a mano</body></html>"));
  const std::vector<CommandCase> cases = {
      {"the date of two articles changed",
       [&] {
         SelectRows({0, 1});
         first = Row(0)->recno;
         second = Row(1)->recno;
       },
       kCmdChangeDate,
       Answering<CDlgCambiaData>([](CDlgCambiaData* d) {
         d->Picker()->SetValue(wxDateTime(24, wxDateTime::Dec, 2023));
         test::Photograph(d, CV_SCREENSHOT_DIR, "change_date_dialog");
         test::Press(d, wxID_OK);
       }),
       [&] {
         EXPECT_EQ(static_cast<int64_t>(Stored(first).date), Day(2023, 12, 24, 0));
         EXPECT_EQ(static_cast<int64_t>(Stored(second).date), Day(2023, 12, 24, 0));
       }},
      {"an article moved to another review",
       [&] {
         SelectRows({0});
         first = Row(0)->recno;
       },
       kCmdMoveArticles,
       Answering<CSpostaDlg>([](CSpostaDlg* d) {
         d->Reviews()->SetStringSelection("Politica");
         test::Photograph(d, CV_SCREENSHOT_DIR, "move_dialog");
         test::Press(d, wxID_OK);
       }),
       [&] {
         // The record is read from the archive by number: it has left this review's list, so its
         // old row now belongs to another article.
         EXPECT_EQ(Stored(first).reviewId, politics_);
         EXPECT_EQ(CountArticles(economy_), 5);
       }},
      {"an article's title corrected in the article data dialog",
       [&] {
         SelectRows({1});
         first = Row(1)->recno;
       },
       kCmdModifyArticle,
       Answering<CModifyArticle>([](CModifyArticle* d) {
         // The title is typed with spaces around it and must be stored without them.
         static_cast<wxTextCtrl*>(d->FindWindow(CModifyArticle::kIdTitle))->SetValue("  Titolo corretto  ");
         test::Photograph(d, CV_SCREENSHOT_DIR, "modify_article_dialog");
         test::Press(d, wxID_OK);
       }),
       [&] { EXPECT_EQ(Stored(first).title, "Titolo corretto"); }},
      {"a local page added by hand", nullptr, kCmdAddArticle,
       Answering<CUrlMonitorDlg>([&](CUrlMonitorDlg* d) {
         static_cast<wxTextCtrl*>(d->FindWindow(CUrlMonitorDlg::kIdAddress))->SetValue("file://" + page);
         static_cast<wxTextCtrl*>(d->FindWindow(CUrlMonitorDlg::kIdTitle))->SetValue("Nota");
         static_cast<wxTextCtrl*>(d->FindWindow(CUrlMonitorDlg::kIdAbstract))->SetValue("prima riga\nseconda");
         test::Photograph(d, CV_SCREENSHOT_DIR, "add_document_dialog");
         test::Press(d, wxID_OK);
       }),
       [&] { EXPECT_EQ(CountArticles(economy_), 6); }},
      {"the next article shown", [&] { SelectRows({0}); }, kCmdNextArticle, nullptr,
       [&] { EXPECT_EQ(panes_->ListView()->Pane().ShownRow(), 0); }},
      {"and the one after", nullptr, kCmdNextArticle, nullptr,
       [&] { EXPECT_EQ(panes_->ListView()->Pane().ShownRow(), 1); }},
      {"the shown page loaded again", nullptr, kCmdRefreshArticle, nullptr,
       [&] { EXPECT_EQ(panes_->ListView()->Pane().ShownRow(), 1); }},
      {"home: no article shown", nullptr, kCmdHome, nullptr,
       [&] {
         // Undoes what the next-article cases did: no row shown, none selected, and a description
         // pane that belongs to no review. -1 stands for none in both checks.
         EXPECT_EQ(panes_->ListView()->Pane().ShownRow(), -1);
         EXPECT_TRUE(panes_->ListView()->SelectedRows().empty());
         ASSERT_NE(panes_->DescView(), nullptr);
         EXPECT_EQ(panes_->DescView()->State().reviewId, -1);
       }},
      {"the zoom on", [&] { SelectRows({0}); }, kCmdZoom, nullptr, [&] { EXPECT_TRUE(frame_->Panels().Zoomed()); }},
      {"and off", nullptr, kCmdZoom, nullptr, [&] { EXPECT_FALSE(frame_->Panels().Zoomed()); }},
      {"text only", nullptr, kCmdTextOnly, nullptr, [&] { EXPECT_EQ(g_Settings.showTextOnly.load(), 1); }},
      {"text only off", nullptr, kCmdTextOnly, nullptr, [&] { EXPECT_EQ(g_Settings.showTextOnly.load(), 0); }},
      {"the selected articles reloaded", [&] { SelectRows({1, 2}); }, kCmdReload, nullptr,
       [&] {
         // Asserted before the rows are indexed. Rows 1 and 2 were selected, so the first request
         // must carry the address of row 1.
         ASSERT_EQ(reloaded_.size(), 2u);
         EXPECT_EQ(reloaded_[0].url, std::string(Row(1)->url));
       }},
      {"the selected article deleted", [&] { SelectRows({0}); }, kCmdDelete, nullptr,
       [&] { EXPECT_EQ(CountArticles(economy_), 5); }},
  };
  RunCases(cases);
  test::Photograph(frame_, CV_SCREENSHOT_DIR, "frame_commands_articles");
}

// An archive opened read-only (its folder refused writing at start-up): every command
// that would change it says so and changes nothing, instead of a confirmed delete that
// does nothing without a word; the commands that only read still work, and once the
// archive may be written again the same commands work.
TEST_F(FrameCommandsWindow, AReadOnlyArchiveRefusesTheCommandsThatWouldChangeItWithAMessage) {
  Open();
  Select(ReviewNode(economy_));
  ASSERT_EQ(panes_->ListView()->ItemCount(), 6);
  SetArchiveReadOnly(std::strerror(EROFS), EROFS);
  // The full text the prompts record for a refusal. It is built once and compared whole, so each
  // refused command must give the same message.
  const std::string refusal = "message: " + ArchiveReadOnlyRefusal();
  EXPECT_NE(refusal.find(std::strerror(EROFS)), std::string::npos) << "the system's own reason";
  struct Refused {
    const char* name;
    int command;
    bool contextMenu;
  } refused[] = {
      {"a confirmed delete from the menu", kCmdDelete, false},
      {"a delete from the list's menu", kCmdDelete, true},
      {"the news of today", kCmdTodaysNews, false},
      {"a reload", kCmdReload, true},
      {"the removal of duplicates", kCmdDeleteDuplicates, false},
      {"a category", kCmdColorMarkFirst + 2, false},
  };
  g_Settings.hideDeletePopup = 0;  // the delete asks first, as it does by default
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    SelectRows({0, 1});
    // Cleared for each command, so the comparison below also proves that the refusal was the only
    // prompt: no delete question came before or after it.
    prompts_.asked.clear();
    reloaded_.clear();
    viaContextMenu_ = r.contextMenu;
    // The commands stay enabled on a read-only archive and explain themselves when run. A greyed
    // item would give no reason, and would fail here.
    EXPECT_TRUE(r.contextMenu ? RunFromContextMenu(r.command) : RunFromMenu(r.command)) << "disabled";
    EXPECT_EQ(prompts_.asked, std::vector<std::string>{refusal}) << "refused at once, with a message";
  }
  viaContextMenu_ = false;
  // Hidden again, so that the delete at the end of the test runs without a question.
  g_Settings.hideDeletePopup = 1;
  // Nothing may have changed: the six articles are still stored and listed, no run or reload was
  // requested, and no row took the category tried last.
  EXPECT_EQ(CountArticles(economy_), 6);
  EXPECT_EQ(panes_->ListView()->ItemCount(), 6);
  EXPECT_EQ(runs_, 0);
  EXPECT_TRUE(reloaded_.empty());
  for (int k = 0; k < 6; ++k) EXPECT_EQ(Row(k)->category, 0) << k;

  // Reading goes on.
  SelectRows({0});
  prompts_.asked.clear();
  EXPECT_TRUE(RunFromMenu(kCmdNextArticle));
  EXPECT_EQ(panes_->ListView()->Pane().ShownRow(), 0);
  EXPECT_TRUE(prompts_.asked.empty());

  SetArchiveReadOnly("");
  SelectRows({0});
  // The command that was refused twice above now removes the one selected article, leaving five of
  // the six.
  EXPECT_TRUE(RunFromMenu(kCmdDelete));
  EXPECT_EQ(CountArticles(economy_), 5);
}

// "&Abbonamenti..." opens the subscription manager over the frame, listing the source
// whose credentials are stored with its password masked.
TEST_F(FrameCommandsWindow, SubscriptionsOpenTheSubscriptionManager) {
  auto catalogue = std::make_shared<CPaperData>();
  ASSERT_TRUE(catalogue->ParseCatalogue("1\r\n-\r\n-\r\n1\r\n1\t0\t0\tItalia\r\n1\r\n"
                                        "41\t1\tGiornale in Abbonamento\thttp://giornale.example\t1\t1\t"
                                        "http://giornale.example/login\t0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n"));
  // Points into the catalogue, so the credentials set through it are in place when the catalogue
  // is installed. Both happen before Open, so the window starts with this source known.
  CPaperData::CPaper* paper = catalogue->FindPaper(41);
  ASSERT_NE(paper, nullptr);
  paper->subscribed = 1;
  paper->userName = "mario";
  paper->password = "segreto";
  PaperCatalogue::Install(catalogue);
  Open();
  bool shown = false;
  RunCases({{"the subscription manager", nullptr, kCmdSubscriptions,
             Answering<CSubscriptionManager>([&](CSubscriptionManager* d) {
               shown = true;
               EXPECT_EQ(d->GetParent(), frame_);
               EXPECT_EQ(d->GetTitle(), "Abbonamenti");
               EXPECT_EQ(d->List()->GetItemCount(), 1);
               EXPECT_EQ(d->List()->GetItemText(0, 0), "Giornale in Abbonamento");
               EXPECT_EQ(d->List()->GetItemText(0, 1), "mario");
               // Five stars stand for a password of seven letters, so the mask does not follow its
               // length.
               EXPECT_EQ(d->List()->GetItemText(0, 2), "*****");
               test::Photograph(d, CV_SCREENSHOT_DIR, "subscription_manager_from_frame");
               test::Press(d, wxID_CANCEL);
             }),
             [&] { EXPECT_TRUE(shown); }}});
  // Leaves an empty catalogue behind, so a later test does not find this source and its
  // credentials.
  PaperCatalogue::Install(std::make_shared<CPaperData>());
}

// The focus and tree steps form a chain, each starting where the last one ended. The commands are
// sent as menu events by number; no key is typed here.
TEST_F(FrameCommandsWindow, NavigationCommandsThroughTheKeys) {
  Open();
  Select(ReviewNode(economy_));
  const std::vector<CommandCase> cases = {
      {"F6 from the tree goes to the list", [&] { FocusTree(); }, kCmdNextPane, nullptr,
       [&] { EXPECT_EQ(frame_->Snapshot().focus, FocusArea::kList); }},
      {"Shift+F6 from the list goes back to the tree", nullptr, kCmdPrevPane, nullptr,
       [&] { EXPECT_EQ(frame_->Snapshot().focus, FocusArea::kTree); }},
      {"Ctrl+PageDown steps to the review's first date", nullptr, kCmdNextQuery, nullptr,
       [&] {
         // The node is judged by its parent: being directly under the review is enough, and no
         // particular date is expected.
         const TreeNode* node = panes_->Tree()->NodeOf(panes_->Tree()->Tree()->GetSelection());
         ASSERT_NE(node, nullptr);
         EXPECT_EQ(node->parent, ReviewNode(economy_));
       }},
      {"Ctrl+PageUp steps back to the review", nullptr, kCmdPrevQuery, nullptr,
       [&] {
         EXPECT_EQ(panes_->Tree()->NodeOf(panes_->Tree()->Tree()->GetSelection()), ReviewNode(economy_));
       }},
  };
  RunCases(cases);
}


// The category commands on real tables: two categories learned from list rows, a
// further article classified now and shown in its category's colour; the editor, the
// colour items and the prior-probability dialog with one edit in place.
// The prior-probability dialog as a user works it, with clicks and keys through the
// display, one action a tick of a timer: a click on a cut opens its editor over the
// cell, 5 and Enter store it in the row and the dialog stays; a click on a boost opens
// its editor, Escape leaves it with the value unchanged and the dialog open; "Ok"
// stores the cut. (The click reached the list's frame, never its rows: nothing opened.)
// The prior-probability dialog shows its column titles and category names whole
// ("media", "limite", "Non pertine..." were cut at the columns' first widths).
TEST_F(FrameCommandsWindow, ThePriorsDialogShowsItsTitlesAndNamesWhole) {
  // The classifier is shared, not made for each test. It is emptied and enabled here, then emptied
  // and disabled at the end, so what one test teaches it does not reach the next.
  CBayesClassifier& bayes = TheBayesClassifier();
  bayes.Clear();
  bayes.SetEnabled(true);
  Open();
  bayes.AddClass(economy_);
  std::vector<std::string> cut;
  bool shown = false;
  {
    test::WhenModal<CDlgPrioriBoost> look([&](CDlgPrioriBoost* d) {
      test::PumpEvents(200);
      wxListCtrl* list = d->List();
      for (int c = 0; c < list->GetColumnCount(); ++c) {
        wxListItem column;
        column.SetMask(wxLIST_MASK_TEXT);
        list->GetColumn(c, column);
        std::vector<wxString> texts{column.GetText()};
        // The column's title and each of its cells are measured in the list's own font.
        for (int r = 0; r < list->GetItemCount(); ++r) texts.push_back(list->GetItemText(r, c));
        for (const wxString& text : texts)
          if (list->GetTextExtent(text).x + d->FromDIP(8) > list->GetColumnWidth(c)) cut.push_back(text.utf8_string());
      }
      test::Photograph(d, CV_SCREENSHOT_DIR, "priors_dialog_whole_titles");
      shown = true;
      // Closed as cancelled, so looking at the dialog stores nothing.
      d->EndModal(wxID_CANCEL);
    });
    ShowPriorsDialog(frame_, economy_);
  }
  EXPECT_TRUE(shown);
  EXPECT_TRUE(cut.empty()) << cut.front();
  bayes.Clear();
  bayes.SetEnabled(false);
}

TEST_F(FrameCommandsWindow, ThePriorsDialogEditsTheValueClickedAndEnterStoresIt) {
  CBayesClassifier& bayes = TheBayesClassifier();
  bayes.Clear();
  bayes.SetEnabled(true);
  Open();
  bayes.AddClass(economy_);
  bayes.AddBucket(economy_, 1);
  wxUIActionSimulator input;
  // The steps of the walk, in order. An action and the wait for its effect are separate steps,
  // because clicks and keys sent through the display are handled only after the current tick has
  // returned. kOk is where the walk ends: its click closes the dialog, and the test checks
  // afterwards that this was the step reached.
  enum Step { kClickCut, kTypeCut, kEnterCut, kCutShown, kClickBoost, kTypeBoost, kEscapeBoost, kBoostLeft, kOk, kDone };
  // waited counts the ticks spent in the present step and goes back to 0 with each new one. row
  // stays -1 until the dialog is up and the category's line has been found.
  int step = kClickCut, waited = 0, row = -1;
  std::vector<std::string> failures;
  // Clicks the middle of a cell with the real pointer. If the list cannot give the cell's
  // rectangle yet, nothing is clicked and a later tick tries again.
  auto clickCell = [&](CDlgPrioriBoost* d, int column) {
    wxRect cell;
    if (!d->List()->GetSubItemRect(row, column, cell)) return;
    const wxPoint at = d->List()->ClientToScreen(cell.GetPosition() + wxPoint(cell.width / 2, cell.height / 2));
    input.MouseMove(at);
    input.MouseClick();
  };
  auto cellText = [&](CDlgPrioriBoost* d, int column) { return d->List()->GetItemText(row, column).utf8_string(); };
  std::string boostBefore;
  wxTimer tick;
  tick.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    CDlgPrioriBoost* d = nullptr;
    // The dialog is created inside ShowPriorsDialog, which blocks, so each tick looks for it among
    // the open windows. Ticks that come before it is modal return here and do not count as
    // waiting.
    for (wxWindow* w : wxTopLevelWindows)
      if (auto* p = dynamic_cast<CDlgPrioriBoost*>(w); p && p->IsShown() && p->IsModal()) d = p;
    if (d == nullptr) return;
    if (row < 0) {
      for (int r = 0; r < d->Table().RowCount(); ++r)
        if (d->Table().RowAt(r).categoryId == 1) row = r;
      if (row < 0) {
        failures.push_back("no row for the category");
        d->EndModal(wxID_CANCEL);
        return;
      }
    }
    // A step whose state does not come is asked again, within a bound.
    if (++waited > 60) {
      failures.push_back("step " + std::to_string(step) + " never took effect");
      d->EndModal(wxID_CANCEL);
      return;
    }
    switch (step) {
      case kClickCut:
        // Clicks on the 1st, 11th, 21st tick and so on. The nine ticks between give the editor
        // time to open; a click on every tick could disturb one that was just opening.
        if (waited % 10 == 1) clickCell(d, PriorTable::kCut);
        // Being visible is not enough: a key typed before the editor has the focus would go to
        // another control.
        if (d->Editor()->IsShown() && wxWindow::FindFocus() == d->Editor()) step = kTypeCut, waited = 0;
        return;
      case kTypeCut:
        // Typed once, with the wait left to the next step. Typing again while waiting would give
        // "55".
        input.Char('5');
        step = kEnterCut, waited = 0;
        return;
      case kEnterCut:
        if (d->Editor()->GetValue() != "5") return;
        input.Char(WXK_RETURN);
        step = kCutShown, waited = 0;
        return;
      case kCutShown:
        // Enter has worked when the editor is gone and the cell shows the value. The dialog must
        // also still be open, since a closed one would not be found by the next tick.
        if (d->Editor()->IsShown() || cellText(d, PriorTable::kCut) != "5") return;
        boostBefore = cellText(d, PriorTable::kBoost);
        step = kClickBoost, waited = 0;
        return;
      case kClickBoost:
        if (waited % 10 == 1) clickCell(d, PriorTable::kBoost);
        if (d->Editor()->IsShown() && wxWindow::FindFocus() == d->Editor()) step = kTypeBoost, waited = 0;
        return;
      case kTypeBoost:
        input.Char('3');
        step = kEscapeBoost, waited = 0;
        return;
      case kEscapeBoost:
        if (d->Editor()->GetValue() != "3") return;
        test::Photograph(d, CV_SCREENSHOT_DIR, "priors_dialog_editing");
        input.Char(WXK_ESCAPE);
        step = kBoostLeft, waited = 0;
        return;
      case kBoostLeft:
        if (d->Editor()->IsShown()) return;
        // The typed 3 was seen in the editor before Escape, so an unchanged cell shows that the
        // value was dropped and not that it was never typed.
        if (cellText(d, PriorTable::kBoost) != boostBefore) failures.push_back("Escape stored the boost");
        step = kOk, waited = 0;
        return;
      case kOk:
        if (waited % 10 == 1) {
          wxWindow* ok = d->FindWindow(wxID_OK);
          // The middle of the button in screen coordinates, clicked again every tenth tick until
          // the dialog closes.
          input.MouseMove(ok->GetScreenRect().GetPosition() + ok->GetSize() / 2);
          input.MouseClick();
        }
        return;
      default:
        return;
    }
  });
  // Must start before the next line, which returns only when the dialog has closed. The ticks are
  // delivered by the dialog's own event loop.
  tick.Start(100);
  ShowPriorsDialog(frame_, economy_);
  tick.Stop();
  EXPECT_TRUE(failures.empty()) << failures.front();
  // Had Enter or Escape closed the dialog, the walk would have stopped at an earlier step.
  EXPECT_EQ(step, kOk) << "the dialog closed before its Ok";
  ASSERT_TRUE(bayes.FindClass(economy_).has_value());
  // The stored values, not the displayed ones: the cut confirmed with Enter is 5, and the boost
  // left with Escape is still 1.
  EXPECT_EQ(bayes.FindClass(economy_)->FindBucket(1)->cut, 5u);
  EXPECT_EQ(bayes.FindClass(economy_)->FindBucket(1)->boost, 1.0);
  bayes.Clear();
  bayes.SetEnabled(false);
}

TEST_F(FrameCommandsWindow, CategoryCommandsTeachTheClassifierAndEditCategories) {
  CBayesClassifier& bayes = TheBayesClassifier();
  bayes.Clear();
  bayes.SetEnabled(true);
  Open();
  InstallCategoryCommands(*frame_, *host_);
  Select(ReviewNode(economy_));
  CNListView* view = panes_->ListView();
  ASSERT_EQ(view->ItemCount(), 6);
  // The learning commands sit in the list menu's "Classificazione automatica".
  auto fromLearningMenu = [&](int command) {
    bool chosen = false;
    // Looks only inside submenus and returns the command's item if it is enabled. Unlike
    // RunFromContextMenu, it opens no pop-up. A command that is missing or disabled leaves chosen
    // false and nothing is run.
    SetContextMenuChooser([&](wxWindow*, wxMenu& m) {
      for (size_t i = 0; i < m.GetMenuItemCount(); ++i)
        if (wxMenu* sub = m.FindItemByPosition(i)->GetSubMenu())
          for (size_t k = 0; k < sub->GetMenuItemCount(); ++k) {
            wxMenuItem* item = sub->FindItemByPosition(k);
            const MenuEntry* entry = view->EntryOfMenuId(item->GetId());
            if (entry && !entry->hasSwatch && entry->id == command && item->IsEnabled()) {
              chosen = true;
              return item->GetId();
            }
          }
      // The cast gives this return the same type as the item's id above; a lambda without a
      // written return type must have one type throughout.
      return static_cast<int>(wxID_NONE);
    });
    view->ShowContextMenu(wxDefaultPosition);
    SetContextMenuChooser(nullptr);
    Settle();
    return chosen;
  };
  // Rows 0-3 "Strategica" (1), rows 4-5 "Importante" (2), given as the floating list does.
  SelectRows({0, 1, 2, 3});
  view->Pane().SetCategory(1);
  SelectRows({4, 5});
  view->Pane().SetCategory(2);
  Settle();
  EXPECT_FALSE(frame_->StateOf(kCmdClassifyNow).enabled.value_or(true) && !bayes.IsEnabled());
  SelectRows({0, 1, 2, 3, 4, 5});
  EXPECT_EQ(frame_->StateOf(kCmdLearnState).text.value_or(""), "Stato: NON utilizzato per l'apprendimento");
  ASSERT_TRUE(fromLearningMenu(kCmdLearn));
  // Four and two documents, just as the rows were given categories 1 and 2. The difference matters
  // below, where only the larger bucket has enough to be chosen.
  EXPECT_EQ(bayes.DocumentCount(economy_, 1), 4u);
  EXPECT_EQ(bayes.DocumentCount(economy_, 2), 2u);
  for (int r = 0; r < 6; ++r) EXPECT_EQ(view->Pane().RowAt(r)->pageKind, 1) << r;
  EXPECT_EQ(frame_->StateOf(kCmdLearnState).text.value_or(""), "Stato: utilizzato per l'apprendimento");

  // Classified now, the last row goes to the only bucket with enough documents.
  bayes.EnableClass(economy_, true);
  ASSERT_TRUE(bayes.IsClassReady(economy_));
  // Kept to show that classifying on demand leaves the learning switch as it found it.
  const bool learning = bayes.IsLearning();
  SelectRows({5});
  ASSERT_TRUE(fromLearningMenu(kCmdClassifyNow));
  EXPECT_EQ(bayes.IsLearning(), learning);
  // Row 5 had been given category 2 by hand, so a 1 here can only come from the classifier.
  EXPECT_EQ(view->Pane().RowAt(5)->category, 1);
  EXPECT_EQ(view->Pane().RowAt(5)->pageKind, 3);
  EXPECT_EQ(ListRowStyleOf(*view->Pane().RowAt(5)).colour, GetCategoryColor(1));
  // Still four: the article classified now was put into the category but not learned from.
  EXPECT_EQ(bayes.DocumentCount(economy_, 1), 4u);
  test::Photograph(frame_, CV_SCREENSHOT_DIR, "categories_classified_list");

  // The editor: a category added; the table is saved and read again afterwards.
  bool edited = false;
  {
    test::WhenModal<CCategoryDlg> editor([&](CCategoryDlg* d) {
      d->NameField()->SetValue("Sport");
      EXPECT_TRUE(d->AddButton()->IsEnabled());
      d->ColourCombo()->SetSelection(10);
      d->OnAdd();
      // This second name is only typed. OnAdd is not called for it, so "Sport" is the one category
      // the editor adds.
      d->NameField()->SetValue("sport;calcio");
      d->OnSelect(3);
      test::Photograph(d, CV_SCREENSHOT_DIR, "category_editor");
      edited = true;
      d->EndModal(wxID_OK);
    });
    ASSERT_TRUE(RunFromMenu(kCmdDefineCategories));
  }
  ASSERT_TRUE(edited);
  // The new category has number 5, and its name, its colour and its line in the saved file are
  // each checked.
  EXPECT_EQ(TheCategories().Lookup(5).name, "Sport");
  EXPECT_EQ(TheCategories().GetColor(5), PaletteColor(10));
  EXPECT_NE(ReadWholeFile(DataFolder() + "category.cfg").value_or("").find("5;Sport;255"), std::string::npos);

  // Colour items: commands named by a category id get its name and swatch.
  wxMenu menu;
  // The labels are what is matched here: "1" and "5" are category numbers under colour commands,
  // "Altro" is no number, and "2" sits under a command that is not a colour. So two of the four
  // items are converted.
  menu.Append(MenuIdOfCommand(C16ColorMenuItem::kFirstCommand), "1");
  menu.AppendCheckItem(MenuIdOfCommand(C16ColorMenuItem::kFirstCommand + 1), "5")->Check(true);
  menu.Append(MenuIdOfCommand(C16ColorMenuItem::kFirstCommand + 2), "Altro");
  menu.Append(MenuIdOfCommand(kCmdAbout), "2");
  EXPECT_EQ(SetUpColorMenuItems(menu, TheCategories(), CommandOfMenuId), 2);
  // Fetched again by position after the conversion, which has put items of the colour class in
  // place of the plain ones. Order and check mark must have been kept.
  auto* first = dynamic_cast<C16ColorMenuItem*>(menu.FindItemByPosition(0));
  auto* second = dynamic_cast<C16ColorMenuItem*>(menu.FindItemByPosition(1));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->GetItemLabelText(), "Strategica");
  EXPECT_EQ(second->GetItemLabelText(), "Sport");
  EXPECT_TRUE(second->IsChecked());
  EXPECT_EQ(first->GetBitmap().GetSize(), wxSize(14, 14));
  EXPECT_EQ(dynamic_cast<C16ColorMenuItem*>(menu.FindItemByPosition(2)), nullptr);
  // The swatches side by side, enabled and disabled, as a picture to look at.
  {
    // Four cells of 20 pixels, each holding a 14-pixel swatch with 3 pixels around it, hence the
    // left edges 3, 23, 43 and 63.
    wxBitmap sheet(4 * 20, 20, 24);
    wxMemoryDC dc(sheet);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.DrawBitmap(CategorySwatchBitmap(GetCategoryColor(1), true), 3, 3);
    dc.DrawBitmap(CategorySwatchBitmap(GetCategoryColor(5), true), 23, 3);
    dc.DrawBitmap(CategorySwatchBitmap(GetCategoryColor(2), true), 43, 3);
    dc.DrawBitmap(CategorySwatchBitmap(GetCategoryColor(2), false), 63, 3);
    // The bitmap has to be released from the drawing context before it is saved.
    dc.SelectObject(wxNullBitmap);
    std::filesystem::create_directories(CV_SCREENSHOT_DIR);
    EXPECT_TRUE(sheet.SaveFile(std::string(CV_SCREENSHOT_DIR) + "/colour_menu_swatches.png", wxBITMAP_TYPE_PNG));
  }
  // The list's own context menu carries the colour items too.
  bool sawColourItems = false;
  SetContextMenuChooser([&](wxWindow*, wxMenu& m) {
    for (size_t i = 0; i < m.GetMenuItemCount(); ++i)
      if (wxMenu* sub = m.FindItemByPosition(i)->GetSubMenu())
        for (size_t k = 0; k < sub->GetMenuItemCount(); ++k)
          sawColourItems = sawColourItems || dynamic_cast<C16ColorMenuItem*>(sub->FindItemByPosition(k)) != nullptr;
    // No item is chosen, so looking through the menu runs no command.
    return wxID_NONE;
  });
  view->ShowContextMenu(wxDefaultPosition);
  SetContextMenuChooser(nullptr);
  EXPECT_TRUE(sawColourItems);

  // The prior-probability dialog: the cut of "Strategica" edited in place, stored on OK.
  bool shown = false;
  {
    test::WhenModal<CDlgPrioriBoost> priors([&](CDlgPrioriBoost* d) {
      int row = -1;
      for (int r = 0; r < d->Table().RowCount(); ++r)
        if (d->Table().RowAt(r).categoryId == 1) row = r;
      ASSERT_GE(row, 0);
      // Opens the editor through the dialog's own method instead of a click; the test above covers
      // the mouse and the keys.
      d->OpenEditor(row, PriorTable::kCut);
      EXPECT_TRUE(d->Editor()->IsShown());
      d->Editor()->SetValue("2");
      // Puts the typed value into the row only. The classifier gets it when the dialog is
      // accepted.
      EXPECT_TRUE(d->CommitEdit());
      EXPECT_EQ(d->List()->GetItemText(row, PriorTable::kCut), "2");
      d->OpenEditor(row, PriorTable::kBoost);
      test::Photograph(d, CV_SCREENSHOT_DIR, "priors_dialog");
      d->CancelEdit();
      shown = true;
      // EndModal does not go through the "Ok" button, so the dialog's Accept is called first; it
      // stores the values and says whether they were taken.
      if (d->Accept()) d->EndModal(wxID_OK);
    });
    ShowPriorsDialog(frame_, economy_);
  }
  ASSERT_TRUE(shown);
  // The committed cut was stored, while the boost, whose editor was opened and cancelled, keeps
  // its 1.
  EXPECT_EQ(bayes.FindClass(economy_)->FindBucket(1)->cut, 2u);
  EXPECT_EQ(bayes.FindClass(economy_)->FindBucket(1)->boost, 1.0);
  bayes.Clear();
  bayes.SetEnabled(false);
}

}  // namespace
}  // namespace cv
