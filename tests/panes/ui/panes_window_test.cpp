// The tree and list panes on screen (Xvfb), in a frame that plays the main window: the
// tree opens on the first filter, selecting nodes fills the list (2 500 rows with their
// styles), header clicks sort, the column order survives a restart, the context menus
// hold their commands, renaming in place, and the picker. Screenshots go to the build
// folder.
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <wx/dataview.h>
#include <wx/dcscreen.h>
#include <wx/splitter.h>
#include <wx/uiaction.h>
#include <wx/wx.h>

#include <memory>

#include "gui_test_environment.h"
#include "screenshot.h"
#include "panes/ui/caption_strip.h"
#include "panes/ui/list_view.h"
#include "panes/ui/pane_art.h"
#include "panes/ui/review_picker.h"
#include "panes/ui/title_tip.h"
#include "panes/ui/tree_view.h"
#include "panes_fixture.h"
#include "store/registry.h"

namespace cv::test {
namespace {

// The main window as far as the panes need one: the tree on the left, the list over an
// empty article area on the right; the right side is rebuilt when the display mode of
// the tree's selection changes, as the frame does.
class HostFrame : public wxFrame, public PaneHost {
 public:
  // Builds the frame with its splitters and the empty article area, but without tree or list. It
  // registers itself as the pane host last, so that the host is in place when Build() creates the
  // panes, which reach the database, the list and the commands through it.
  explicit HostFrame(CCBData* db) : wxFrame(nullptr, wxID_ANY, "Clipvane", wxPoint(0, 0), wxSize(1280, 800)), db_(db) {
    split_ = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_LIVE_UPDATE | wxSP_3DSASH);
    right_ = new wxSplitterWindow(split_, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_LIVE_UPDATE | wxSP_3DSASH);
    article_ = new wxPanel(right_);
    article_->SetBackgroundColour(*wxWHITE);
    SetPaneHost(this);
  }
  // Leaves no host registered once the frame is gone. The fixture's TearDown() puts its own host
  // back afterwards.
  ~HostFrame() override { SetPaneHost(nullptr); }

  // Creating the tree may already select a node and so bring in the list through
  // SwitchArticlePanes(). The list is made here only if there is still none; a second switch would
  // break the count of one that the first test expects.
  void Build() {
    tree_ = new CNTreeView(split_);
    split_->SplitVertically(tree_, right_, 260);
    if (list_ == nullptr) SwitchArticlePanes(kModeReview);
    Layout();
  }

  bool FrameExists() const override { return true; }
  CCBData* Database() override { return db_; }
  // Null until the first SwitchArticlePanes(), and OpenListMode() answers 0 for the same time.
  ListPane* List() override { return list_ != nullptr ? &list_->Pane() : nullptr; }
  int OpenListMode() const override { return list_ != nullptr ? mode_ : 0; }
  // Each switch makes a new list view. The first one splits the right side, and later ones take
  // the old view's place in the splitter, which does not delete the window it gives up, hence the
  // Destroy(). list_ already points to the new view by then. A CNListView pointer fetched before a
  // switch must not be used after it, so the tests fetch it again after selecting a node that may
  // change the mode.
  void SwitchArticlePanes(int mode) override {
    ++switches;
    mode_ = mode;
    CNListView* old = list_;
    list_ = new CNListView(right_);
    if (old != nullptr) {
      right_->ReplaceWindow(old, list_);
      old->Destroy();
    } else {
      right_->SplitHorizontally(list_, article_, 360);
    }
  }
  // Stands in for the article pane: it notes the row and tells the list that this row is now the
  // shown one, so that the list's own state goes on as it would with a real article.
  void ShowArticle(ListPane& list, int index, bool, int*) override {
    shown.push_back(index);
    list.SetShownRow(index);
  }
  void OpenInBrowser(const std::string& url) override { opened.push_back(url); }
  void RunCommand(int command) override { commands.push_back(command); }

  CNTreeView* Tree() const { return tree_; }
  CNListView* ListView() const { return list_; }

  int switches = 0;
  std::vector<int> shown;
  std::vector<std::string> opened;
  std::vector<int> commands;

 private:
  CCBData* db_;
  wxSplitterWindow* split_ = nullptr;
  wxSplitterWindow* right_ = nullptr;
  wxPanel* article_ = nullptr;
  CNTreeView* tree_ = nullptr;
  CNListView* list_ = nullptr;
  int mode_ = 0;
};

class PanesWindowTest : public PanesFixture {
 protected:
  // Fills the store with 2500 articles whose values follow from their number, so the tests can
  // work out what to expect. The frame comes last, over a finished database, and its panes are not
  // built until a test calls Open(). This leaves a test room to add reviews, articles or a stored
  // column order first.
  void SetUp() override {
    PanesFixture::SetUp();
    // Every test starts from the creation order of the columns.
    DeleteRegistryValue(kProductKey, "Column Order");
    LoadCategories();
    ClearFilters();
    // The leading blanks are part of the stored title. The first test expects the tree to show the
    // label without them.
    AddFilter(0, "   Notizie di oggi", true, {}, 2, 0);
    AddFilter(5, "Non lette", true, {}, 0, 0);
    economy_ = AddReview("Economia");
    politics_ = AddReview("Politica");
    AddReview("Sport", true);
    // The only filter here that names its reviews. The picker test chooses the second of them
    // through the pair of filter 6 and politics_.
    AddFilter(6, "Economia e politica", false, {economy_, politics_});
    std::vector<Article> list;
    const char* sources[] = {"Il Sole 24 Ore", "Corriere della Sera", "La Repubblica", "Ansa", "La Stampa"};
    const char* topics[] = {"Borsa", "Mercati", "Governo", "Parlamento", "Europa", "Energia", "Banche", "Lavoro"};
    for (int i = 0; i < 2500; ++i) {
      Article a;
      // Even numbers go to one review and odd ones to the other, 1250 articles each.
      a.review = i % 2 == 0 ? economy_ : politics_;
      // The month repeats every 12 articles and the day every 28, so a full date comes back every
      // 84. The first of January belongs to the numbers 0, 84, 168 and so on, all of them even and
      // therefore all in the economy review.
      a.date = Day(2024, 1 + i % 12, 1 + i % 28);
      a.title = std::string(topics[i % 8]) + ": notizia numero " + std::to_string(i);
      a.source = sources[i % 5];
      a.url = "https://example.org/articolo/" + std::to_string(i);
      // Every third article is unread, so both styles of row occur in the list.
      a.read = i % 3 == 0 ? 0 : 1;
      // Categories are taken by their position, 3 to 6, and turned into ids, because a category's
      // id need not equal its position.
      a.category = TheCategories().GetIdAt(3 + i % 4);
      // Relevance runs from 0 to 99. The test that needs the three-digit value 100 adds an article
      // of its own.
      a.relevance = i % 100;
      list.push_back(a);
    }
    AddArticles(list);
    frame_ = new HostFrame(db_.get());
  }
  void TearDown() override {
    // The frame goes first because its destructor sets the pane host to null. Putting the
    // fixture's host back before that would be undone.
    CloseFrame();
    SetPaneHost(&host_);
    PanesFixture::TearDown();
  }
  // Destroys the frame and waits until it has left the screen.
  void CloseFrame() {
    if (frame_ == nullptr) return;
    wxWindow* gone = frame_;
    frame_->Destroy();
    frame_ = nullptr;
    // Destroy() only schedules the deletion of a top-level window, and the window leaves this list
    // when it is really deleted. The wait is bounded at about a second. The old pointer is used
    // for comparison only and is never followed.
    for (int i = 0; i < 100 && wxTopLevelWindows.Find(gone) != nullptr; ++i) test::PumpEvents(10);
    test::PumpEvents(50);
  }
  void Open() {
    frame_->Build();
    frame_->Show();
    frame_->Raise();
    test::PumpEvents(200);
  }
  // Waits for the list's fill and the posts it made.
  void Settle() {
    // Waits up to about ten seconds and then returns without reporting a failure, so the checks
    // that follow have to notice an unfinished list. The view is fetched anew on each pass because
    // a selection can replace it. The fill must be found idle twice, 60 ms apart, since events
    // handled in between may start another one.
    for (int i = 0; i < 400; ++i) {
      CNListView* list = frame_->ListView();
      if (list != nullptr && !list->Pane().Cache().Running()) {
        test::PumpEvents(60);
        if (!list->Pane().Cache().Running()) return;
      }
      test::PumpEvents(25);
    }
  }
  void Shot(const std::string& name) {
    test::PumpEvents(150);
    frame_->Raise();
    frame_->Update();
    test::PumpEvents(50);
    const wxSize r = frame_->GetClientSize();
    wxBitmap bitmap(r.x, r.y);
    wxMemoryDC memory(bitmap);
    wxClientDC window(frame_);
    memory.Blit(0, 0, r.x, r.y, &window, 0, 0);
    // The bitmap has to be released from the memory DC before it is saved, as wxWidgets does not
    // allow other use of it while it is selected there.
    memory.SelectObject(wxNullBitmap);
    ASSERT_TRUE(bitmap.SaveFile(std::string(CV_BUILD_DIR) + "/" + name, wxBITMAP_TYPE_PNG));
  }
  // A part of the screen: for windows over other windows, such as an open drop-down.
  void ShotScreen(const wxRect& r, const std::string& name) {
    test::PumpEvents(150);
    wxBitmap bitmap(r.width, r.height);
    wxMemoryDC memory(bitmap);
    wxScreenDC screen;
    memory.Blit(0, 0, r.width, r.height, &screen, r.x, r.y);
    memory.SelectObject(wxNullBitmap);
    ASSERT_TRUE(bitmap.SaveFile(std::string(CV_BUILD_DIR) + "/" + name, wxBITMAP_TYPE_PNG));
  }
  wxDataViewVirtualListModel* ListModel() {
    return static_cast<wxDataViewVirtualListModel*>(frame_->ListView()->ListCtrl()->GetModel());
  }
  // Reads the value from the model, as the control would ask for it, so rows outside the visible
  // part can be checked too.
  wxString Cell(unsigned row, unsigned column) {
    wxVariant v;
    ListModel()->GetValueByRow(v, row, column);
    return v.GetString();
  }
  // Returns once the list's fill has come to rest. The selection may have switched the panes, so
  // list pointers taken before this call may be out of date.
  void Select(const wxTreeItemId& item) {
    frame_->Tree()->Tree()->SelectItem(item);
    Settle();
  }

  HostFrame* frame_ = nullptr;
  int32_t economy_ = 0, politics_ = 0;
};

TEST_F(PanesWindowTest, TheTreeOpensOnTheFirstFilterAndTheHistoryShowsEveryRowWithItsStyle) {
  Open();
  Settle();
  CAdvTreeCtrl* tree = frame_->Tree()->Tree();
  TreeNode* selected = frame_->Tree()->NodeOf(tree->GetSelection());
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->label, "Notizie di oggi");
  EXPECT_EQ(frame_->switches, 1) << "the first selection opened the filter's panes";
  // The history is shown in another mode than the filter selected at the start, so this selection
  // rebuilds the list view and raises the count to two.
  Select(frame_->Tree()->ItemOf(frame_->Tree()->Model().HistoryRoot()));
  EXPECT_EQ(frame_->switches, 2);
  CNListView* list = frame_->ListView();
  ASSERT_EQ(list->ItemCount(), 2500);
  EXPECT_EQ(list->Caption()->Text(), "Cronologia");
  // Rows are as the cache holds them, newest first; unread rows bold in their category's colour.
  int bold = 0;
  // Steps of 97 give a sample of 26 rows, from 0 to 2425, spread over the whole list.
  for (unsigned row = 0; row < 2500; row += 97) {
    const ListRowRecord* r = list->Pane().RowAt(static_cast<int>(row));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Cell(row, 2), FromCore(r->title));
    EXPECT_EQ(Cell(row, 3), FromCore(r->paper));
    wxDataViewItemAttr attr;
    ListModel()->GetAttrByRow(row, 2, attr);
    EXPECT_EQ(attr.GetBold(), r->read == 0);
    bold += attr.GetBold() ? 1 : 0;
    // Rows whose category colour is 0 are left out of the colour comparison.
    if (GetCategoryColor(r->category) != 0) {
      EXPECT_EQ(FromWx(attr.GetColour()), GetCategoryColor(r->category));
    }
  }
  // Without this the comparison above could pass on a sample with no unread row in it, and would
  // say nothing about bold.
  EXPECT_GT(bold, 0);
  Shot("panes_tree_list.png");
}

TEST_F(PanesWindowTest, AHeaderClickSortsTheRowsAndKeepsTheFocusedArticle) {
  Open();
  Select(frame_->Tree()->FindReviewItem(economy_));
  CNListView* list = frame_->ListView();
  ASSERT_EQ(list->ItemCount(), 1250);
  list->SetRowState(3, true);
  // The record number is kept because sorting moves the article to another row. It is the only
  // thing here that still identifies the article afterwards.
  const int32_t focused = list->Pane().RowAt(3)->recno;
  // A person clicks the "Titolo" header.
  wxDataViewCtrl* ctrl = list->ListCtrl();
  // Finds the left edge of the header by adding up the widths of the columns displayed before it.
  // Three numberings meet here: the control's column index, the position on screen and the model
  // column. With the columns in creation order, x ends as the width of columns 0 and 1 together.
  int x = 0;
  for (int position = 0; position < static_cast<int>(ctrl->GetColumnCount()); ++position) {
    wxDataViewColumn* column = nullptr;
    for (unsigned i = 0; i < ctrl->GetColumnCount(); ++i)
      if (ctrl->GetColumnPosition(ctrl->GetColumn(i)) == position) column = ctrl->GetColumn(i);
    if (column->GetModelColumn() == 2) break;
    x += column->GetWidth();
  }
  wxUIActionSimulator mouse;
  // Client coordinates of the control include its header, so a height of 8 falls on the header and
  // not on the first row.
  mouse.MouseMove(ctrl->ClientToScreen(wxPoint(x + 30, 8)));
  test::PumpEvents(100);
  mouse.MouseClick();
  test::PumpEvents(300);
  EXPECT_EQ(list->Pane().SortColumn(), 2);
  EXPECT_TRUE(list->Pane().SortAscending());
  // Compares each row with the one before it, using the cache's own comparison. Equal neighbours
  // are allowed.
  for (int i = 1; i < list->Pane().Cache().RowCount(); ++i)
    ASSERT_LE(list->Pane().Cache().CompareRows(*list->Pane().RowAt(i - 1), *list->Pane().RowAt(i), 0), 0) << i;
  const int now = list->FocusedSelectedRow();
  ASSERT_GE(now, 0);
  EXPECT_EQ(list->Pane().RowAt(now)->recno, focused);
  wxDataViewColumn* title = nullptr;
  for (unsigned i = 0; i < ctrl->GetColumnCount(); ++i)
    if (ctrl->GetColumn(i)->GetModelColumn() == 2) title = ctrl->GetColumn(i);
  ASSERT_NE(title, nullptr);
  EXPECT_TRUE(title->IsSortKey());
  EXPECT_TRUE(title->IsSortOrderAscending());
  Shot("panes_list_sorted.png");
}

TEST_F(PanesWindowTest, TheColumnOrderSurvivesARestart) {
  // Written before Open(), because the columns take their order from the registry when the list
  // view is made. SetUp() has removed the value left by earlier tests.
  ASSERT_TRUE(WriteRegistryString(RegRoot::CurrentUser, kProductKey, "Column Order", "2;0;1;3;4;5;6;7;8"));
  Open();
  EXPECT_EQ(frame_->ListView()->ColumnOrder(), (std::vector<int>{2, 0, 1, 3, 4, 5, 6, 7, 8}));
  // The user drags "Fonte" to the front; the order is stored as it changes.
  Select(frame_->Tree()->ItemOf(frame_->Tree()->Model().HistoryRoot()));
  // Fetched after the selection above, which may have replaced the list view together with its
  // control.
  wxDataViewCtrl* ctrl = frame_->ListView()->ListCtrl();
  wxDataViewColumn* fonte = nullptr;
  for (unsigned i = 0; i < ctrl->GetColumnCount(); ++i)
    if (ctrl->GetColumn(i)->GetModelColumn() == 3) fonte = ctrl->GetColumn(i);
  ASSERT_NE(fonte, nullptr);
  const wxRect cell = ctrl->GetItemRect(ctrl->GetTopItem(), fonte);
  ASSERT_GT(cell.width, 0);
  const wxPoint start = ctrl->ClientToScreen(wxPoint(cell.x + cell.width / 2, 8));
  wxUIActionSimulator mouse;
  mouse.MouseMove(start);
  test::PumpEvents(80);
  mouse.MouseDown();
  test::PumpEvents(80);
  // The pointer travels in twenty small moves, as a hand would, so that the toolkit sees a drag
  // and not a jump. The last move ends 4 pixels inside the control's left edge. From 500 with the
  // edge at 260, the way is 236 pixels: the first move goes to 489 and the last to 264.
  for (int step = 1; step <= 20; ++step) {
    mouse.MouseMove(wxPoint(start.x - step * (start.x - ctrl->GetScreenPosition().x - 4) / 20, start.y));
    test::PumpEvents(20);
  }
  mouse.MouseUp();
  test::PumpEvents(300);
  // Read while the view still exists. The registry is read after the frame has closed, so the
  // comparison covers what is left for the next start.
  const std::vector<int> dragged = frame_->ListView()->ColumnOrder();
  CloseFrame();
  const std::string stored = ReadRegistryString(RegRoot::CurrentUser, kProductKey, "Column Order");
  EXPECT_EQ(stored, FormatColumnOrder(dragged));
  // The next start shows the columns in the stored order.
  frame_ = new HostFrame(db_.get());
  Open();
  EXPECT_EQ(frame_->ListView()->ColumnOrder(), dragged);
  // Guards against a drag that did nothing: the order would then be stored and restored without
  // change, and the checks above would pass all the same.
  EXPECT_NE(dragged, (std::vector<int>{2, 0, 1, 3, 4, 5, 6, 7, 8})) << "the drag moved a column";
}

TEST_F(PanesWindowTest, TheContextMenuHoldsTheArticleCommandsAndTheCategories) {
  Open();
  // The menu is built but not shown, and it is attached to no window, so the test owns it and
  // deletes it.
  std::unique_ptr<wxMenu> menu(frame_->ListView()->BuildContextMenu(false));
  std::vector<wxString> labels;
  for (wxMenuItem* item : menu->GetMenuItems()) labels.push_back(item->IsSeparator() ? "-" : item->GetItemLabel());
  // The positions used further on count along this list, separators included: 2 is the category
  // menu, 4 the automatic classification and 16 the delete command. A new entry in the middle
  // shifts them.
  EXPECT_EQ(labels, (std::vector<wxString>{"Sfoglia sul &Web", "-", "&Categorie", "&Definisci categorie",
                                           "Classificazione automatica", "-", "&Modifica dati articolo...",
                                           "&Aggiungi...", "S&posta...", "Cambia data...", "&Ricarica...", "-",
                                           "Salva &come...", "&Invia...", "&Stampa...", "-", "&Elimina"}));
  wxMenu* categories = menu->FindItemByPosition(2)->GetSubMenu();
  ASSERT_NE(categories, nullptr);
  ASSERT_EQ(static_cast<int>(categories->GetMenuItemCount()), TheCategories().Count());
  EXPECT_EQ(categories->FindItemByPosition(3)->GetItemLabelText(), FromCore(TheCategories().GetNameAt(3)));
  EXPECT_TRUE(categories->FindItemByPosition(3)->GetBitmap().IsOk()) << "each category shows its colour";
  wxMenu* learning = menu->FindItemByPosition(4)->GetSubMenu();
  ASSERT_NE(learning, nullptr);
  EXPECT_FALSE(learning->FindItemByPosition(0)->IsEnabled());
  // Every other command goes to the frame by its number.
  const MenuEntry* erase = frame_->ListView()->EntryOfMenuId(menu->FindItemByPosition(16)->GetId());
  ASSERT_NE(erase, nullptr);
  frame_->ListView()->RunMenuEntry(*erase);
  EXPECT_EQ(frame_->commands, (std::vector<int>{kListCmdDelete}));
  std::unique_ptr<wxMenu> browser(frame_->ListView()->BuildContextMenu(true));
  // The variant for the browser has three items more than the 17 above. Its last one, at position
  // 19, is the refresh command.
  EXPECT_EQ(browser->GetMenuItemCount(), menu->GetMenuItemCount() + 3);
  const MenuEntry* refresh =
      frame_->ListView()->EntryOfMenuId(browser->FindItemByPosition(browser->GetMenuItemCount() - 1)->GetId());
  ASSERT_NE(refresh, nullptr);
  EXPECT_EQ(refresh->id, kListCmdBrowserRefresh);
}

TEST_F(PanesWindowTest, ACategoryCommandGivesTheSelectedArticleItsCategory) {
  Open();
  Select(frame_->Tree()->FindReviewItem(politics_));
  CNListView* list = frame_->ListView();
  list->SetRowState(0, true);
  std::unique_ptr<wxMenu> menu(list->BuildContextMenu(false));
  // Position 4 is a real change for this row. The newest date is 28 December, which falls to the
  // numbers 83, 167, 251 and so on, each leaving a remainder of 3 when divided by 4. Their
  // category is the one at position 6.
  const int32_t target = TheCategories().GetIdAt(4);
  wxMenuItem* item = menu->FindItemByPosition(2)->GetSubMenu()->FindItemByPosition(4);
  const MenuEntry* entry = list->EntryOfMenuId(item->GetId());
  ASSERT_NE(entry, nullptr);
  // The command number holds the category's position in the menu, not its id. The row, in
  // contrast, has to end up with the id.
  EXPECT_EQ(entry->id, kListCmdCategoryFirst + 4);
  list->RunMenuEntry(*entry);
  EXPECT_EQ(list->Pane().RowAt(0)->category, target);
  EXPECT_EQ(list->SelectedRows(), (std::vector<int>{1})) << "the next article is selected";
}

TEST_F(PanesWindowTest, DatesOpenUnderAReviewAndTheCaptionShowsThePath) {
  Open();
  CNTreeView* view = frame_->Tree();
  const wxTreeItemId review = view->FindReviewItem(economy_);
  Select(review);
  EXPECT_TRUE(view->Tree()->IsExpanded(review)) << "selecting a node opens it";
  wxTreeItemIdValue cookie;
  // A review's years, months and days are its child items, and each level is selected before its
  // first child is asked for.
  const wxTreeItemId year = view->Tree()->GetFirstChild(review, cookie);
  ASSERT_TRUE(year.IsOk());
  EXPECT_EQ(view->Tree()->GetItemText(year), "2024");
  Select(year);
  const wxTreeItemId month = view->Tree()->GetFirstChild(year, cookie);
  EXPECT_EQ(view->Tree()->GetItemText(month), "Gen");
  Select(month);
  const wxTreeItemId day = view->Tree()->GetFirstChild(month, cookie);
  Select(day);
  // The path ends in 01 because article 0 and every 84th after it are dated 1 January 2024, and
  // all of these belong to this review.
  EXPECT_EQ(frame_->ListView()->Caption()->Text(), "Cronologia : Economia : 2024 : Gen : 01");
  EXPECT_GT(frame_->ListView()->ItemCount(), 0);
  Shot("panes_tree_dates.png");
  // Collapsing the selected node is refused; another node closes.
  Select(month);
  view->Tree()->Collapse(month);
  EXPECT_TRUE(view->Tree()->IsExpanded(month));
  // The year is not the selected node, so it closes although the selected month lies inside it.
  view->Tree()->Collapse(year);
  EXPECT_FALSE(view->Tree()->IsExpanded(year));
  // Delete on the tree runs the frame's delete command.
  wxKeyEvent key(wxEVT_KEY_DOWN);
  key.m_keyCode = WXK_DELETE;
  // The key event is wrapped in a tree event and handed straight to the handler, so the test does
  // not depend on the keyboard focus. The handler finds the key only through SetKeyEvent().
  wxTreeEvent deleteKey(wxEVT_TREE_KEY_DOWN, view->Tree(), wxTreeItemId());
  deleteKey.SetKeyEvent(key);
  view->Tree()->GetEventHandler()->ProcessEvent(deleteKey);
  EXPECT_EQ(frame_->commands, (std::vector<int>{kTreeCmdDelete}));
}

TEST_F(PanesWindowTest, RenamingInPlaceStoresTheNewTitleOrKeepsTheOldOne) {
  Open();
  CNTreeView* view = frame_->Tree();
  const wxTreeItemId review = view->FindReviewItem(politics_);
  Select(review);
  // The first rename starts with the menu command, sent to the view as an event. The second one
  // below opens the editor directly on the tree.
  wxCommandEvent rename(wxEVT_MENU, kTreeCmdRename);
  view->GetEventHandler()->ProcessEvent(rename);
  wxTextCtrl* edit = view->Tree()->GetEditControl();
  ASSERT_NE(edit, nullptr);
  edit->SetValue("Politica estera");
  // False means that the edit is not discarded, so the new text is offered for saving as if Enter
  // had been pressed.
  view->Tree()->EndEditLabel(review, false);
  test::PumpEvents(100);
  EXPECT_EQ(GetQueryName(politics_), "Politica estera");
  EXPECT_EQ(view->Tree()->GetItemText(review), "Politica estera");
  view->Tree()->EditLabel(review);
  // An editor exists only while its edit lasts, so the pointer from the first rename cannot be
  // used for the second.
  edit = view->Tree()->GetEditControl();
  ASSERT_NE(edit, nullptr);
  // Differs from the existing review "Economia" only in case, so its refusal shows that titles are
  // compared without regard to case.
  edit->SetValue("ECONOMIA");
  view->Tree()->EndEditLabel(review, false);
  test::PumpEvents(100);
  EXPECT_EQ(GetQueryName(politics_), "Politica estera") << "another review's title is refused";
  EXPECT_EQ(view->Tree()->GetItemText(review), "Politica estera");
  // F2 on the history root does nothing.
  Select(view->ItemOf(view->Model().HistoryRoot()));
  view->BeginRename();
  EXPECT_EQ(view->Tree()->GetEditControl(), nullptr);
}

// A click on the selected item renames it in place, as the toolkit's trees do, but not
// on a filter's row (a header that a click opens and closes): a filter, the built-in
// ones among them, is renamed with F2 only.
TEST_F(PanesWindowTest, AClickOnTheSelectionRenamesAReviewButNotAFilter) {
  Open();
  Settle();
  CAdvTreeCtrl* tree = frame_->Tree()->Tree();
  wxUIActionSimulator mouse;
  // The item selected and settled in the focused tree, then one click on its label.
  auto clickSelected = [&](const wxTreeItemId& item) {
    // The item is selected from code, so the mouse click that follows is its first and finds it
    // already selected. A click that also had to select it would test something else.
    Select(item);
    tree->SetFocus();
    tree->EnsureVisible(item);
    test::PumpEvents(300);
    wxRect label;
    ASSERT_TRUE(tree->GetBoundingRect(item, label, true));
    const wxPoint at = tree->ClientToScreen(label.GetPosition() + wxPoint(label.width / 2, label.height / 2));
    mouse.MouseMove(at);
    test::PumpUntil([&] { return wxGetMousePosition() == at; });
    test::PumpEvents(600);
    mouse.MouseClick();
  };
  const wxTreeItemId filter = frame_->Tree()->FindFilterItem(5);
  ASSERT_TRUE(filter.IsOk());
  clickSelected(filter);
  ASSERT_EQ(tree->GetSelection(), filter);
  // The in-place editor may open only some time after the click, so one look right away would
  // prove nothing. The test watches for a second and a half and expects the wait to fail.
  EXPECT_FALSE(test::PumpUntil([&] { return tree->GetEditControl() != nullptr; }, 1500)) << "a click renames a filter";
  // Should an editor have opened after all, it is closed and its text discarded, so that the
  // rename started next begins from a clean state.
  if (tree->GetEditControl() != nullptr) tree->EndEditLabel(filter, true);
  test::PumpEvents(100);
  frame_->Tree()->BeginRename();
  ASSERT_NE(tree->GetEditControl(), nullptr) << "F2 renames it";
  tree->EndEditLabel(filter, true);
  test::PumpEvents(100);

  const wxTreeItemId review = frame_->Tree()->FindReviewItem(economy_);
  ASSERT_TRUE(review.IsOk());
  clickSelected(review);
  EXPECT_TRUE(test::PumpUntil([&] { return tree->GetEditControl() != nullptr; }, 3000)) << "a review is renamed in place";
  if (tree->GetEditControl() != nullptr) tree->EndEditLabel(review, true);
  test::PumpEvents(100);
}

// A text too long for its column ends in "…", as GTK lists show it: every text column's
// cell, as the toolkit draws it, ellipsizes at its end.
TEST_F(PanesWindowTest, ACutCellEndsInAnEllipsis) {
  Open();
  wxDataViewCtrl* ctrl = frame_->ListView()->ListCtrl();
  int textColumns = 0;
  for (unsigned i = 0; i < ctrl->GetColumnCount(); ++i) {
    wxDataViewColumn* column = ctrl->GetColumn(i);
    // GTK returns a new list whose nodes the caller frees, while the renderers in it still belong
    // to the column.
    GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column->GetGtkHandle()));
    for (GList* c = cells; c; c = c->next) {
      if (!GTK_IS_CELL_RENDERER_TEXT(c->data)) continue;
      ++textColumns;
      PangoEllipsizeMode mode = PANGO_ELLIPSIZE_NONE;
      gboolean set = FALSE;
      // Both properties are read because the mode takes effect only when it is marked as set.
      g_object_get(c->data, "ellipsize", &mode, "ellipsize-set", &set, nullptr);
      EXPECT_TRUE(set && mode == PANGO_ELLIPSIZE_END) << "column " << column->GetTitle() << ": ellipsize " << mode;
    }
    g_list_free(cells);
  }
  // Makes sure that the loop has found text columns. Without any, it would have checked nothing
  // and passed.
  EXPECT_GE(textColumns, 7);
}

// A label wider than the tree ends in "…" (the window's edge cut it with no mark), a
// filter's header row as a review's row; a label that fits is shown whole.
TEST_F(PanesWindowTest, ATreeLabelTooWideForThePaneEndsInAnEllipsis) {
  // Both long names have to be in the store before Open(), since the tree is built from it there.
  const int32_t culture = AddReview("Cultura e spettacoli in tutta Italia e nel resto del mondo");
  AddFilter(7, "Rassegna di cultura, spettacoli e tempo libero della settimana", true, {culture});
  Open();
  CAdvTreeCtrl* tree = frame_->Tree()->Tree();
  const wxTreeItemId history = tree->GetLastChild(tree->GetRootItem());
  // The review sits under the history, the last item at the top level. That branch is opened so
  // that the review's row is on display and has a width to be cut to.
  tree->Expand(history);
  test::PumpEvents(200);
  const auto check = [&](const wxTreeItemId& item, bool cut) {
    ASSERT_TRUE(item.IsOk());
    const wxString full = tree->GetItemText(item), shown = tree->LabelAsDrawn(item);
    SCOPED_TRACE(full.utf8_string());
    if (cut) {
      EXPECT_TRUE(shown.EndsWith(wxString::FromUTF8("\xE2\x80\xA6"))) << shown.utf8_string();
      // Without its last character the drawn label has to be the beginning of the full one, as
      // "Cultura e spe…" is for the long review title. Taking off one character is right because
      // the ellipsis is a single character, although it takes three bytes in UTF-8.
      EXPECT_TRUE(full.StartsWith(shown.Left(shown.size() - 1))) << shown.utf8_string();
    } else {
      EXPECT_EQ(shown, full);
    }
  };
  check(frame_->Tree()->FindReviewItem(culture), true);
  check(frame_->Tree()->FindFilterItem(7), true);
  check(frame_->Tree()->FindReviewItem(economy_), false);
  check(frame_->Tree()->FindFilterItem(5), false);
  Shot("panes_tree_cut_labels.png");
  tree->SetFocus();
  // The same label is checked again while its row is selected, since selecting must not bring back
  // the full text.
  Select(frame_->Tree()->FindReviewItem(culture));
  check(frame_->Tree()->FindReviewItem(culture), true);
  Shot("panes_tree_cut_label_selected.png");
}

// A number or a date is never cut: the relevance column holds "100" and the date
// columns their widest date, in the bold of an unread row, as the toolkit's own
// renderer measures them (relevance 100 read "1…").
TEST_F(PanesWindowTest, NumbersAndDatesAreNeverCut) {
  // The articles from SetUp() stop at a relevance of 99, so this one supplies the widest number.
  // It is also unread, and is therefore drawn in bold.
  AddArticles({{.review = economy_, .date = Day(2024, 12, 28), .title = "La notizia piu' rilevante",
                .read = 0, .relevance = 100}});
  Open();
  Select(frame_->Tree()->FindReviewItem(economy_));
  wxDataViewCtrl* ctrl = frame_->ListView()->ListCtrl();
  gint separator = 0;
  gtk_widget_style_get(GTK_WIDGET(ctrl->GtkGetTreeView()), "horizontal-separator", &separator, nullptr);
  // Pairs of model column and text: column 1 is the relevance, 5 and 6 are the dates.
  const std::pair<unsigned, const char*> widest[] = {{1, "100"}, {5, "28.08.88"}, {6, "28.08.88"}};
  for (const auto& [model, text] : widest) {
    wxDataViewColumn* column = nullptr;
    for (unsigned i = 0; i < ctrl->GetColumnCount(); ++i)
      if (ctrl->GetColumn(i)->GetModelColumn() == model) column = ctrl->GetColumn(i);
    ASSERT_NE(column, nullptr);
    GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column->GetGtkHandle()));
    ASSERT_NE(cells, nullptr);
    GtkCellRenderer* renderer = GTK_CELL_RENDERER(cells->data);
    // Frees the list's nodes only. The renderer taken from it belongs to the column and stays
    // valid.
    g_list_free(cells);
    // Puts the widest text, in bold, into the column's own renderer, so that the measurement uses
    // the font and padding with which the cells are drawn.
    g_object_set(renderer, "text", text, "weight", PANGO_WEIGHT_BOLD, "weight-set", TRUE, nullptr);
    gint minimum = 0, natural = 0;
    gtk_cell_renderer_get_preferred_width(renderer, GTK_WIDGET(ctrl->GtkGetTreeView()), &minimum, &natural);
    const int shown = gtk_tree_view_column_get_width(GTK_TREE_VIEW_COLUMN(column->GetGtkHandle()));
    // The cell needs its natural width and the tree view's separator: with 30 and 2 pixels, the
    // column must be at least 32 wide. The next check asks the same of the minimum width, so that
    // a user cannot narrow the column below it.
    EXPECT_GE(shown, natural + separator) << "column " << model << " cuts \"" << text << "\"";
    EXPECT_GE(column->GetMinWidth(), natural + separator) << "column " << model << " may be narrowed below \"" << text << "\"";
  }
  Shot("panes_list_relevance_100.png");
}

TEST_F(PanesWindowTest, TipsShowTheCellsTextOnceTheFillHasEnded) {
  Open();
  Select(frame_->Tree()->FindReviewItem(economy_));
  CNListView* list = frame_->ListView();
  wxDataViewCtrl* ctrl = list->ListCtrl();
  // Only the row's vertical place is taken from this rectangle. The horizontal one is worked out
  // below from the column widths.
  wxRect cell = ctrl->GetItemRect(ctrl->GetTopItem(), nullptr);
  ASSERT_FALSE(cell.IsEmpty());
  // The relevance column: its cell sits after the read-state column in the creation order.
  wxDataViewColumn* relevance = nullptr;
  int x = 0;
  // Walks the columns in display order and stops at the relevance. Until then each column's width
  // is added, so x ends at the left edge of the relevance cell: with a read-state column 24 wide,
  // x is 24.
  for (unsigned position = 0; position < ctrl->GetColumnCount() && relevance == nullptr; ++position) {
    for (unsigned i = 0; i < ctrl->GetColumnCount(); ++i) {
      wxDataViewColumn* c = ctrl->GetColumn(i);
      if (ctrl->GetColumnPosition(c) != static_cast<int>(position)) continue;
      if (c->GetModelColumn() == 1) relevance = c;
      else x += c->GetWidth();
    }
  }
  ASSERT_NE(relevance, nullptr);
  const ListRowRecord* top = list->Pane().RowAt(0);
  EXPECT_EQ(list->TipAt(wxPoint(x + 5, cell.y + cell.height / 2)), wxString::Format("%d", top->relevance));
  // The point is 20 pixels past the right edge of the relevance column, so it falls into the
  // column after it.
  EXPECT_EQ(list->TipAt(wxPoint(x + relevance->GetWidth() + 20, cell.y + cell.height / 2)), FromCore(top->title))
      << "the title column, next in the creation order";

}

// The real pointer over the rows (through the X server, as a user moves it): the title
// tip lies over the cell under the pointer, showing that row's title and not the one
// above; a click on the tip or on the row below selects and shows the row that is
// there; the tip goes when the pointer leaves the rows.
TEST_F(PanesWindowTest, TheTitleTipLiesOverTheCellUnderThePointerAndLetsClicksThrough) {
  Open();
  Select(frame_->Tree()->FindReviewItem(economy_));
  CNListView* list = frame_->ListView();
  wxDataViewCtrl* ctrl = list->ListCtrl();
  auto* model = dynamic_cast<wxDataViewVirtualListModel*>(ctrl->GetModel());
  wxDataViewColumn* title = nullptr;
  for (unsigned i = 0; i < ctrl->GetColumnCount(); ++i)
    if (ctrl->GetColumn(i)->GetModelColumn() == 2) title = ctrl->GetColumn(i);
  ASSERT_NE(title, nullptr);
  // Too narrow for the titles: every title cell has a tip.
  title->SetWidth(90);
  test::PumpEvents(200);
  CTitleTip* tip = list->TitleTip();
  ASSERT_NE(tip, nullptr);
  // Turns a cell's rectangle into screen coordinates, which both the simulated mouse and the tip's
  // own rectangle use.
  auto cellOnScreen = [&](int row) {
    const wxRect r = ctrl->GetItemRect(model->GetItem(static_cast<unsigned>(row)), title);
    return wxRect(ctrl->ClientToScreen(r.GetTopLeft()), r.GetSize());
  };
  wxUIActionSimulator mouse;
  // Hovers over rows 1 and 3 and clicks the row below each, 2 and 4, so the second round starts
  // with a selection already in the list.
  for (int k : {1, 3}) {
    SCOPED_TRACE(k);
    const wxRect cell = cellOnScreen(k);
    ASSERT_FALSE(cell.IsEmpty());
    const wxString expected = FromCore(list->Pane().RowAt(k)->title);
    mouse.MouseMove(wxPoint(cell.x + cell.width / 2, cell.y + cell.height / 2));
    EXPECT_TRUE(test::PumpUntil([&] { return tip->IsShown() && tip->Text() == expected; }))
        << "shown: " << tip->IsShown() << " \"" << tip->Text() << "\"";
    const wxRect over = tip->GetScreenRect();
    // The tip starts at the cell's left edge, stays within its height and is wider than the
    // narrowed cell, so it can show more of the title without covering the rows above and below.
    EXPECT_EQ(over.x, cell.x);
    EXPECT_GE(over.y, cell.y);
    EXPECT_LE(over.GetBottom(), cell.GetBottom());
    EXPECT_GT(over.width, cell.width);
    if (k == 1) Photograph(frame_, CV_SCREENSHOT_DIR, "list_title_tip");
    // The row below, clicked where the pointer comes to lie: on its own tip.
    const wxRect below = cellOnScreen(k + 1);
    mouse.MouseMove(wxPoint(below.x + below.width / 2, below.y + below.height / 2));
    // The result of this wait is not checked: the click has to reach the row whether or not the
    // tip has come up by then.
    test::PumpUntil([&] { return tip->IsShown() && tip->Text() == FromCore(list->Pane().RowAt(k + 1)->title); });
    mouse.MouseClick();
    EXPECT_TRUE(test::PumpUntil([&] { return list->SelectedRows() == std::vector<int>{k + 1}; }));
    // Rows arrive in this vector through HostFrame::ShowArticle(), so the check shows that the
    // click also showed the article, beyond selecting its row.
    ASSERT_FALSE(frame_->shown.empty());
    EXPECT_EQ(frame_->shown.back(), k + 1);
    // The clicked cell shows its selection: no tip over it until the pointer moves on.
    EXPECT_FALSE(tip->IsShown());
  }
  // Out of the rows, over the tree: no tip.
  mouse.MouseMove(frame_->Tree()->GetScreenRect().GetTopLeft() + wxPoint(40, 200));
  EXPECT_TRUE(test::PumpUntil([&] { return !tip->IsShown(); }));
}

TEST_F(PanesWindowTest, TheTreeRowsFollowTheFontSize) {
  Open();
  CAdvTreeCtrl* tree = frame_->Tree()->Tree();
  const int small = tree->RowHeight(), smallText = tree->TextHeight();
  g_Settings.pointSize = 140;
  frame_->Tree()->UpdateFonts();
  // The row grows by exactly as much as the text, which means that the space around it does not
  // scale. With the 8 pixels checked below, a text height of 16 gives a row of 24, and one of 26
  // gives 34.
  EXPECT_EQ(tree->RowHeight() - small, tree->TextHeight() - smallText);
  EXPECT_GT(tree->RowHeight(), small);
  EXPECT_EQ(tree->RowHeight(), tree->TextHeight() + 8);
  // The settings are global and outlive this test, so the size is set back for the tests that run
  // after it.
  g_Settings.pointSize = 85;
}

TEST_F(PanesWindowTest, ThePickerChoosesFiltersAndReviewsFromItsTree) {
  Open();
  auto* dialog = new wxDialog(frame_, wxID_ANY, "Automazione");
  auto* label = new wxStaticText(dialog, wxID_ANY, "Filtro da stampare:");
  auto* picker = new CComboBoxFolder(dialog, wxID_ANY, wxDefaultPosition, wxSize(260, -1));
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(label, 0, wxALL, 10);
  sizer->Add(picker, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
  sizer->AddStretchSpacer();
  dialog->SetSizer(sizer);
  std::vector<uint32_t> reported;
  // The event carries filter and review packed into one word, the same that PickerWord() makes.
  // The cast lets it be compared with the unsigned words of the entries.
  dialog->Bind(cvEVT_PICKER_CHOSEN, [&](wxCommandEvent& e) { reported.push_back(static_cast<uint32_t>(e.GetInt())); });
  picker->CreateDropTree();
  dialog->SetClientSize(280, 380);
  dialog->Layout();
  dialog->Show();
  test::PumpEvents(100);
  EXPECT_EQ(picker->ChosenFilterId(), 0) << "the first filter by id is chosen";
  EXPECT_EQ(picker->ChosenReviewId(), 0);
  EXPECT_TRUE(picker->SelectItemData(6, politics_));
  EXPECT_EQ(picker->ChosenData(), PickerWord(6, politics_));
  EXPECT_FALSE(picker->SelectItemData(6, 4242)) << "unknown ids keep the choice";
  EXPECT_EQ(picker->ChosenReviewId(), politics_);
  // Down on the closed field walks the visible entries and reports each.
  picker->SelectItemData(0, 0);
  std::vector<uint32_t> expected;
  const auto visible = picker->DropTree()->VisibleItems();
  // Starts at 1 because the first visible entry is already chosen. With five visible entries, four
  // presses of Down give four reports.
  for (size_t i = 1; i < visible.size(); ++i) expected.push_back(picker->DropTree()->EntryOf(visible[i])->Word());
  picker->SetFocus();
  for (size_t i = 1; i < visible.size(); ++i) {
    wxKeyEvent down(wxEVT_KEY_DOWN);
    down.m_keyCode = WXK_DOWN;
    // Hands the key straight to the drop tree's handler for the closed field, so the result does
    // not depend on which window has the focus.
    picker->DropTree()->OnComboKeyEvent(down);
  }
  // The earlier calls of SelectItemData() must have left nothing here either: only the choices
  // made with the key are reported, not those made from code.
  EXPECT_EQ(reported, expected);
  picker->SelectItemData(6, politics_);
  picker->Popup();
  test::PumpEvents(200);
  ASSERT_TRUE(picker->IsPopupShown());
  wxRect area = dialog->GetScreenRect();
  // The open drop-down is a window of its own and may reach beyond the dialog, so the photograph
  // covers both and is taken from the screen.
  area.Union(picker->GetPopupWindow()->GetScreenRect());
  ShotScreen(area, "panes_picker.png");
  picker->Dismiss();
  dialog->Destroy();
}

}  // namespace
}  // namespace cv::test
