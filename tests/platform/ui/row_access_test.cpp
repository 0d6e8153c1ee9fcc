// The rows of the lists and trees the toolkit draws itself, as a screen reader reads
// them through the toolkit's accessibility (ATK) in this process: their number, names,
// states and selection, what they tell as they change, and a row that is gone.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/treectrl.h>
#include <wx/wx.h>

#include <string>
#include <vector>

#include "gui_test_environment.h"
#include "platform/ui/row_access.h"
#include "screenshot.h"

namespace cv {
namespace {

// The accessible of the rows of `window` (the first list or tree under its accessible).
AtkObject* RowsOf(wxWindow* window) {
  std::vector<AtkObject*> todo = {gtk_widget_get_accessible(window->GetHandle())};
  for (size_t at = 0; at < todo.size(); ++at) {
    AtkObject* object = todo[at];
    const AtkRole role = atk_object_get_role(object);
    if (role == ATK_ROLE_LIST || role == ATK_ROLE_TREE) return object;
    for (int i = 0; i < atk_object_get_n_accessible_children(object); ++i) {
      AtkObject* child = atk_object_ref_accessible_child(object, i);
      if (!child) continue;
      todo.push_back(child);
      g_object_unref(child);  // the widgets' accessibles live as long as their widgets
    }
  }
  return nullptr;
}

std::vector<std::string> Names(AtkObject* rows) {
  std::vector<std::string> names;
  for (int i = 0; i < atk_object_get_n_accessible_children(rows); ++i) {
    AtkObject* row = atk_object_ref_accessible_child(rows, i);
    names.push_back(atk_object_get_name(row) ? atk_object_get_name(row) : "");
    g_object_unref(row);
  }
  return names;
}

bool Has(AtkObject* object, AtkStateType state) {
  AtkStateSet* states = atk_object_ref_state_set(object);
  const bool has = atk_state_set_contains_state(states, state);
  g_object_unref(states);
  return has;
}

// Counts the signals an accessible gives.
struct Heard {
  int added = 0, removed = 0, selection = 0, active = 0;
  std::vector<gulong> ids;
  AtkObject* object;
  explicit Heard(AtkObject* o) : object(o) {
    ids.push_back(g_signal_connect(o, "children-changed::add", G_CALLBACK(+[](AtkObject*, guint, gpointer, Heard* h) { ++h->added; }), this));
    ids.push_back(g_signal_connect(o, "children-changed::remove", G_CALLBACK(+[](AtkObject*, guint, gpointer, Heard* h) { ++h->removed; }), this));
    ids.push_back(g_signal_connect(o, "selection-changed", G_CALLBACK(+[](AtkObject*, Heard* h) { ++h->selection; }), this));
    ids.push_back(g_signal_connect(o, "active-descendant-changed", G_CALLBACK(+[](AtkObject*, gpointer, Heard* h) { ++h->active; }), this));
  }
  ~Heard() {
    for (gulong id : ids) g_signal_handler_disconnect(object, id);
  }
};

class RowAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    frame_ = new wxFrame(nullptr, wxID_ANY, "Righe", wxDefaultPosition, wxSize(500, 400));
    sizer_ = new wxBoxSizer(wxVERTICAL);
    frame_->SetSizer(sizer_);
  }
  void TearDown() override {
    frame_->Destroy();
    test::PumpEvents(100);
  }
  void ShowWith(wxWindow* control) {
    sizer_->Add(control, 1, wxEXPAND);
    frame_->Layout();
    frame_->Show();
    test::PumpEvents(200);
    ExposeRows(control);
    ExposeRows(control);  // once is enough: a second call adds nothing
    test::PumpEvents(100);
  }
  wxFrame* frame_ = nullptr;
  wxBoxSizer* sizer_ = nullptr;
};

TEST_F(RowAccess, AListReadsItsRowsTheirTicksTheSelectionAndTheRowWithTheFocus) {
  auto* list = new wxListCtrl(frame_, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT);
  list->EnableCheckBoxes(true);
  list->AppendColumn("Nome");
  list->AppendColumn("Paese");
  for (const char* name : {"Il Giornale", "La Voce", "Le Monde"}) {
    const long row = list->InsertItem(list->GetItemCount(), name);
    list->SetItem(row, 1, row == 2 ? "Francia" : "Italia");
  }
  list->CheckItem(1, true);
  ShowWith(list);
  AtkObject* rows = RowsOf(list);
  ASSERT_NE(rows, nullptr) << "no list under the control";
  EXPECT_EQ(atk_object_get_role(rows), ATK_ROLE_LIST);
  EXPECT_EQ(Names(rows), (std::vector<std::string>{"Il Giornale, Italia", "La Voce, Italia", "Le Monde, Francia"}));
  AtkObject* second = atk_object_ref_accessible_child(rows, 1);
  EXPECT_EQ(atk_object_get_role(second), ATK_ROLE_LIST_ITEM);
  EXPECT_EQ(atk_object_get_index_in_parent(second), 1);
  EXPECT_EQ(atk_object_get_parent(second), rows);
  EXPECT_TRUE(Has(second, ATK_STATE_CHECKABLE));
  EXPECT_TRUE(Has(second, ATK_STATE_CHECKED));
  EXPECT_TRUE(Has(second, ATK_STATE_SHOWING));
  EXPECT_FALSE(Has(second, ATK_STATE_SELECTED));
  gint x = 0, y = 0, w = 0, h = 0;
  atk_component_get_extents(ATK_COMPONENT(second), &x, &y, &w, &h, ATK_XY_SCREEN);
  wxRect item;
  ASSERT_TRUE(list->GetItemRect(1, item));
  const wxPoint at = list->ClientToScreen(item.GetTopLeft());
  EXPECT_EQ(wxPoint(x, y), at);
  EXPECT_GT(w, 0);
  EXPECT_GT(h, 0);

  // The user selects the second row by keys: the list has the focus, the row is
  // selected, the screen reader is told of both.
  Heard heard(rows);
  list->SetFocus();
  list->SetItemState(1, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  ASSERT_TRUE(test::PumpUntil([&] { return heard.selection > 0 && heard.active > 0; }, 5000))
      << "selection " << heard.selection << ", focus " << heard.active;
  EXPECT_TRUE(Has(second, ATK_STATE_SELECTED));
  EXPECT_TRUE(Has(second, ATK_STATE_FOCUSED));
  EXPECT_EQ(atk_selection_get_selection_count(ATK_SELECTION(rows)), 1);
  AtkObject* chosen = atk_selection_ref_selection(ATK_SELECTION(rows), 0);
  EXPECT_EQ(chosen, second);
  g_object_unref(chosen);
  // The screen reader selects the third row.
  EXPECT_TRUE(atk_selection_add_selection(ATK_SELECTION(rows), 2));
  EXPECT_TRUE(list->GetItemState(2, wxLIST_STATE_SELECTED));

  // A row added and all removed: told, and a row object kept by the reader is gone.
  list->InsertItem(3, "ANSA");
  ASSERT_TRUE(test::PumpUntil([&] { return heard.added == 1; }, 5000));
  EXPECT_EQ(atk_object_get_n_accessible_children(rows), 4);
  list->DeleteAllItems();
  ASSERT_TRUE(test::PumpUntil([&] { return heard.removed == 4; }, 5000)) << heard.removed;
  EXPECT_EQ(atk_object_get_n_accessible_children(rows), 0);
  EXPECT_TRUE(Has(second, ATK_STATE_DEFUNCT));
  g_object_unref(second);
}

TEST_F(RowAccess, ATreeReadsTheRowsOfItsOpenBranchesAndLetsGoOfDeletedOnes) {
  auto* tree = new wxTreeCtrl(frame_, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxTR_HAS_BUTTONS | wxTR_HIDE_ROOT | wxTR_SINGLE);
  const wxTreeItemId root = tree->AddRoot("radice");
  const wxTreeItemId today = tree->AppendItem(root, "Notizie di oggi");
  const wxTreeItemId reviews = tree->AppendItem(root, "Rassegne");
  const wxTreeItemId economy = tree->AppendItem(reviews, "Economia");
  tree->AppendItem(reviews, "Cultura");
  (void)today;
  ShowWith(tree);
  AtkObject* rows = RowsOf(tree);
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(atk_object_get_role(rows), ATK_ROLE_TREE);
  EXPECT_EQ(Names(rows), (std::vector<std::string>{"Notizie di oggi", "Rassegne"})) << "a closed branch shows no rows";
  AtkObject* branch = atk_object_ref_accessible_child(rows, 1);
  EXPECT_TRUE(Has(branch, ATK_STATE_EXPANDABLE));
  EXPECT_FALSE(Has(branch, ATK_STATE_EXPANDED));
  g_object_unref(branch);

  Heard heard(rows);
  tree->Expand(reviews);
  ASSERT_TRUE(test::PumpUntil([&] { return heard.added == 2; }, 5000)) << heard.added;
  EXPECT_EQ(Names(rows), (std::vector<std::string>{"Notizie di oggi", "Rassegne", "Economia", "Cultura"}));
  AtkObject* row = atk_object_ref_accessible_child(rows, 2);
  AtkAttributeSet* attributes = atk_object_get_attributes(row);
  ASSERT_NE(attributes, nullptr);
  EXPECT_STREQ(static_cast<AtkAttribute*>(attributes->data)->value, "2");
  atk_attribute_set_free(attributes);

  tree->SetFocus();
  tree->SelectItem(economy);
  ASSERT_TRUE(test::PumpUntil([&] { return heard.selection > 0 && heard.active > 0; }, 5000));
  EXPECT_TRUE(Has(row, ATK_STATE_SELECTED));
  EXPECT_TRUE(Has(row, ATK_STATE_FOCUSED));

  // The branch deleted: its rows go at once, and the row object held says it is gone.
  tree->DeleteChildren(reviews);
  EXPECT_EQ(Names(rows), (std::vector<std::string>{"Notizie di oggi", "Rassegne"}));
  EXPECT_TRUE(Has(row, ATK_STATE_DEFUNCT));
  ASSERT_TRUE(test::PumpUntil([&] { return heard.removed == 2; }, 5000));
  g_object_unref(row);
}

// A list of the program's own (not drawn by the toolkit itself) is left as it is.
TEST_F(RowAccess, AWindowThatIsNoDrawnListGetsNothing) {
  auto* text = new wxTextCtrl(frame_, wxID_ANY, "testo");
  ShowWith(text);
  EXPECT_EQ(RowsOf(text), nullptr);
}

}  // namespace
}  // namespace cv
