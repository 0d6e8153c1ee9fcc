/*
 * Gives each row of a wxListCtrl or wxTreeCtrl an accessible object, so that a screen reader can
 * reach rows the control merely paints. ExposeRows puts a windowless holder widget into the
 * control's drawing area; ATK's questions to the holder's accessible go to a RowSource, which
 * reads the live control. Events of the control make Teller queue one idle turn, in which Tell
 * compares the rows with the snapshot in Told and signals the differences. Row objects are made on
 * demand and kept by index, so an object stands for a position, not for an item.
 */
#include "platform/ui/row_access.h"

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>
#include <wx/listctrl.h>
#include <wx/treectrl.h>
#include <wx/weakref.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cv {
namespace {

// ---- the rows, as the control shows them ------------------------------------------

class RowSource {
 public:
  virtual ~RowSource() = default;
  // To be asked before the other methods, which use the control without a check of their own;
  // SourceOfWidget does so for the callers below.
  virtual bool Alive() const = 0;
  virtual AtkRole Role() const = 0;
  virtual AtkRole RowRole() const = 0;
  // Drops what was read of the control before (its rows may have changed).
  virtual void Reread() {}
  // Rows are numbered from 0 to Count() - 1. The methods that take a row do not check it, so
  // callers compare it with Count() first.
  virtual int Count() = 0;
  virtual std::string Text(int row) = 0;
  virtual bool Selected(int row) = 0;
  // The row with the keyboard's focus, -1 for none.
  virtual int Current() = 0;
  virtual bool HasFocus() = 0;
  // No value means that the row has no check box, which is not the same as unticked: RowStates
  // calls a row checkable only when there is a value.
  virtual std::optional<bool> Ticked(int) { return std::nullopt; }
  // No value means that the row has nothing to open; false is a row with children that is closed.
  virtual std::optional<bool> Open(int) { return std::nullopt; }
  // Depth counted from 0; RowAttributes adds one when it reports it.
  virtual int Level(int) { return 0; }
  // The part of the row on the screen (screen coordinates); false when none is.
  virtual bool RowOnScreen(int row, wxRect& area) = 0;
  virtual bool Multiple() = 0;
  virtual void Select(int row, bool on) = 0;
  // The control's top-level window's origin on the screen.
  virtual wxPoint WindowOrigin() = 0;
};

std::string Utf8(const wxString& text) { return text.utf8_string(); }

// The part of `rect` (in `window`'s client coordinates) that `window` shows, on screen.
bool VisiblePart(wxWindow* window, wxRect rect, wxRect& area) {
  // A row half scrolled off the top, at y -10 with height 20, is cut to y 0 and height 10. A row
  // wholly outside leaves an empty rectangle.
  rect.Intersect(wxRect(window->GetClientSize()));
  if (rect.IsEmpty() || !window->IsShownOnScreen()) return false;
  area = wxRect(window->ClientToScreen(rect.GetTopLeft()), rect.GetSize());
  return true;
}

wxPoint TopOrigin(wxWindow* window) {
  wxWindow* top = wxGetTopLevelParent(window);
  return top ? top->GetScreenPosition() : wxPoint();
}

class ListRows : public RowSource {
 public:
  explicit ListRows(wxListCtrl* list) : list_(list) {}
  bool Alive() const override { return list_.get() != nullptr; }
  AtkRole Role() const override { return ATK_ROLE_LIST; }
  AtkRole RowRole() const override { return ATK_ROLE_LIST_ITEM; }
  int Count() override { return list_->GetItemCount(); }
  std::string Text(int row) override {
    // The columns' texts, as a row reads from left to right.
    std::string text;
    // A list without columns still has a text in column 0, so at least one is read.
    const int columns = std::max(list_->GetColumnCount(), 1);
    for (int c = 0; c < columns; ++c) {
      const std::string cell = Utf8(list_->GetItemText(row, c));
      // Skipping empty cells avoids doubled commas: "a", "" and "b" read as "a, b".
      if (cell.empty()) continue;
      if (!text.empty()) text += ", ";
      text += cell;
    }
    return text;
  }
  bool Selected(int row) override { return list_->GetItemState(row, wxLIST_STATE_SELECTED) != 0; }
  // Starting from -1 searches all rows, and -1 is also the answer when no row has the focus, as
  // Current() requires.
  int Current() override { return static_cast<int>(list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED)); }
  bool HasFocus() override {
    // The keyboard focus may be on a window inside the list rather than on the list itself, so the
    // search goes up through the parents.
    for (wxWindow* w = wxWindow::FindFocus(); w; w = w->GetParent())
      if (w == list_.get()) return true;
    return false;
  }
  std::optional<bool> Ticked(int row) override {
    if (!list_->HasCheckBoxes()) return std::nullopt;
    return list_->IsItemChecked(row);
  }
  bool RowOnScreen(int row, wxRect& area) override {
    wxRect rect;
    return list_->GetItemRect(row, rect) && VisiblePart(list_.get(), rect, area);
  }
  bool Multiple() override { return !list_->HasFlag(wxLC_SINGLE_SEL); }
  // The last argument is the mask: only the selected bit changes, and the row's focus stays as it
  // was.
  void Select(int row, bool on) override { list_->SetItemState(row, on ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED); }
  wxPoint WindowOrigin() override { return TopOrigin(list_.get()); }

 private:
  // Becomes null when the control is destroyed, which Alive() reports. Accessible objects are
  // reference counted and may outlive the control.
  wxWeakRef<wxListCtrl> list_;
};

class TreeRows : public RowSource {
 public:
  explicit TreeRows(wxTreeCtrl* tree) : tree_(tree) {}
  bool Alive() const override { return tree_.get() != nullptr; }
  AtkRole Role() const override { return ATK_ROLE_TREE; }
  AtkRole RowRole() const override { return ATK_ROLE_TREE_ITEM; }
  // The tree says when it deletes an item: from then on no row read before is used.
  void Reread() override { read_ = false; }
  int Count() override { return static_cast<int>(Rows().size()); }
  std::string Text(int row) override { return Utf8(tree_->GetItemText(Item(row))); }
  bool Selected(int row) override { return tree_->IsSelected(Item(row)); }
  int Current() override {
    const wxTreeItemId focused = tree_->GetFocusedItem();
    const auto& rows = Rows();
    for (size_t i = 0; focused.IsOk() && i < rows.size(); ++i)
      if (rows[i].item == focused) return static_cast<int>(i);
    return -1;
  }
  bool HasFocus() override { return wxWindow::FindFocus() == tree_.get(); }
  std::optional<bool> Open(int row) override {
    if (!tree_->ItemHasChildren(Item(row))) return std::nullopt;
    return tree_->IsExpanded(Item(row));
  }
  int Level(int row) override { return Rows()[static_cast<size_t>(row)].level; }
  bool RowOnScreen(int row, wxRect& area) override {
    wxRect rect;
    return tree_->GetBoundingRect(Item(row), rect) && VisiblePart(tree_.get(), rect, area);
  }
  bool Multiple() override { return tree_->HasFlag(wxTR_MULTIPLE); }
  void Select(int row, bool on) override {
    // Only a multiple-selection tree can deselect a single item. Otherwise Unselect() drops the
    // whole selection, whichever row was passed; the callers here pass false only for rows that
    // are selected.
    if (Multiple()) tree_->SelectItem(Item(row), on);
    else if (on) tree_->SelectItem(Item(row));
    else tree_->Unselect();
  }
  wxPoint WindowOrigin() override { return TopOrigin(tree_.get()); }

 private:
  struct Row {
    wxTreeItemId item;
    int level;
  };
  // The tree flattened in the order it is shown, depth first and without the children of closed
  // items, kept until Reread(). An open A with two children followed by B gives A, A1, A2, B at
  // levels 0, 1, 1, 0; with A closed there are two rows, and B moves from index 3 to 1.
  const std::vector<Row>& Rows() {
    if (read_) return rows_;
    rows_.clear();
    const wxTreeItemId root = tree_->GetRootItem();
    if (root.IsOk()) {
      // A hidden root is no row: its children then start at level 0 instead of 1.
      if (tree_->HasFlag(wxTR_HIDE_ROOT)) AddChildren(root, 0);
      else Add(root, 0);
    }
    read_ = true;
    return rows_;
  }
  void Add(const wxTreeItemId& item, int level) {
    rows_.push_back({item, level});
    if (tree_->IsExpanded(item)) AddChildren(item, level + 1);
  }
  void AddChildren(const wxTreeItemId& parent, int level) {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree_->GetFirstChild(parent, cookie); child.IsOk(); child = tree_->GetNextChild(parent, cookie))
      Add(child, level);
  }
  // Precondition: 0 <= row < Count(). The index is not checked here.
  wxTreeItemId Item(int row) { return Rows()[static_cast<size_t>(row)].item; }

  wxWeakRef<wxTreeCtrl> tree_;
  std::vector<Row> rows_;
  bool read_ = false;
};

// ---- the widget that holds the accessible ----------------------------------------

struct CvRows {
  // GObject casts an instance to its parent type by address, so the parent has to be the first
  // member, here and in the instance and class structures below.
  GtkWidget parent;
};
struct CvRowsClass {
  GtkWidgetClass parent_class;
};

GType cv_rows_accessible_get_type();

G_DEFINE_TYPE(CvRows, cv_rows, GTK_TYPE_WIDGET)

void cv_rows_class_init(CvRowsClass* klass) {
  // GTK makes an object of this type the first time the holder's accessible is asked for; until
  // then there are no row objects.
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), cv_rows_accessible_get_type());
}

void cv_rows_init(CvRows* self) {
  // The holder creates no GdkWindow of its own, and GTK has to be told so before the widget is
  // realized. Refusing the focus leaves the keys to the control.
  gtk_widget_set_has_window(GTK_WIDGET(self), FALSE);
  gtk_widget_set_can_focus(GTK_WIDGET(self), FALSE);
}

const char kSourceKey[] = "cv-row-source";          // on the holder: its rows
const char kAccessibleKey[] = "cv-row-accessible";  // on the holder: its accessible, once made
const char kHolderKey[] = "cv-row-holder";          // on the control's drawing area

using SourcePtr = std::shared_ptr<RowSource>;

// Null when the widget is gone, holds no source, or its control has been destroyed. The functions
// below take null as the sign that nothing may be read any more.
RowSource* SourceOfWidget(GtkWidget* widget) {
  if (!widget) return nullptr;
  auto* held = static_cast<SourcePtr*>(g_object_get_data(G_OBJECT(widget), kSourceKey));
  return held && *held && (*held)->Alive() ? held->get() : nullptr;
}

// ---- the accessible of the rows -----------------------------------------------------

// What was last told of the rows, to tell only what changed.
struct Told {
  std::vector<AtkObject*> rows;  // the row objects made so far, by index (each held)
  int count = 0;
  // One entry for each row of the last snapshot. A row without a check box or without children is
  // stored as 0, like an unticked or closed one.
  std::vector<char> selected, ticked, open;
  int current = -1;
  bool focused = false;
  // Id of the pending idle source, 0 when none is queued.
  guint idle = 0;
};

struct CvRowsAccessible {
  GtkWidgetAccessible parent;
  // Owned: made in cv_rows_accessible_init, deleted in ListFinalize.
  Told* told;
};
struct CvRowsAccessibleClass {
  GtkWidgetAccessibleClass parent_class;
};

void cv_rows_selection_init(AtkSelectionIface* iface);

G_DEFINE_TYPE_WITH_CODE(CvRowsAccessible, cv_rows_accessible, GTK_TYPE_WIDGET_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_SELECTION, cv_rows_selection_init))

#define CV_ROWS_ACCESSIBLE(o) (G_TYPE_CHECK_INSTANCE_CAST((o), cv_rows_accessible_get_type(), CvRowsAccessible))

RowSource* SourceOf(CvRowsAccessible* self) {
  return SourceOfWidget(gtk_accessible_get_widget(GTK_ACCESSIBLE(self)));
}

// ---- one row ----

struct CvRowAccessible {
  AtkObject parent;
  CvRowsAccessible* list;  // weak: cleared when the list's accessible goes
  // Fixed when the object is made. With rows 0 to 4, deleting row 1 leaves objects 1 to 3 in place
  // with the texts of the rows that moved up, and object 4 is the one told as gone.
  int index;
  // A pointer because GObject allocates the structure without running C++ constructors. It holds
  // the last name read or told.
  std::string* name;
};
struct CvRowAccessibleClass {
  AtkObjectClass parent_class;
};

void cv_row_component_init(AtkComponentIface* iface);

G_DEFINE_TYPE_WITH_CODE(CvRowAccessible, cv_row_accessible, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, cv_row_component_init))

#define CV_ROW_ACCESSIBLE(o) (G_TYPE_CHECK_INSTANCE_CAST((o), cv_row_accessible_get_type(), CvRowAccessible))

// The row's source while the row is still one of the control's, else null.
RowSource* LiveSource(CvRowAccessible* row) {
  if (!row->list) return nullptr;
  RowSource* source = SourceOf(row->list);
  // The control may have lost rows since the object was made, so the index is compared with the
  // present count on every call.
  return source && row->index < source->Count() ? source : nullptr;
}

const gchar* RowName(AtkObject* object) {
  CvRowAccessible* row = CV_ROW_ACCESSIBLE(object);
  // Stored in the row because ATK gets a bare pointer, which has to stay valid after the return. A
  // name read here counts as told, since Tell compares against the same string. Once the row is
  // gone, the last name is still given.
  if (RowSource* source = LiveSource(row)) *row->name = source->Text(row->index);
  return row->name->c_str();
}

AtkObject* RowParent(AtkObject* object) {
  CvRowAccessible* row = CV_ROW_ACCESSIBLE(object);
  // Returned without a new reference, as ATK's get_parent does, unlike ListChild.
  return row->list ? ATK_OBJECT(row->list) : nullptr;
}

gint RowIndex(AtkObject* object) { return CV_ROW_ACCESSIBLE(object)->index; }

AtkStateSet* RowStates(AtkObject* object) {
  CvRowAccessible* row = CV_ROW_ACCESSIBLE(object);
  AtkStateSet* states = atk_state_set_new();
  RowSource* source = LiveSource(row);
  if (!source) {
    // A row that is gone has this state alone; nothing else is asked of the control.
    atk_state_set_add_state(states, ATK_STATE_DEFUNCT);
    return states;
  }
  for (AtkStateType s : {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE, ATK_STATE_VISIBLE, ATK_STATE_SELECTABLE,
                         ATK_STATE_FOCUSABLE, ATK_STATE_TRANSIENT})
    atk_state_set_add_state(states, s);
  wxRect area;
  // A row scrolled out of view stays VISIBLE but is not SHOWING.
  if (source->RowOnScreen(row->index, area)) atk_state_set_add_state(states, ATK_STATE_SHOWING);
  if (source->Selected(row->index)) atk_state_set_add_state(states, ATK_STATE_SELECTED);
  // The control remembers its current row while the focus is elsewhere, so both conditions are
  // needed.
  if (source->HasFocus() && source->Current() == row->index) {
    atk_state_set_add_state(states, ATK_STATE_FOCUSED);
    atk_state_set_add_state(states, ATK_STATE_ACTIVE);
  }
  if (const auto ticked = source->Ticked(row->index)) {
    atk_state_set_add_state(states, ATK_STATE_CHECKABLE);
    if (*ticked) atk_state_set_add_state(states, ATK_STATE_CHECKED);
  }
  if (const auto open = source->Open(row->index)) {
    atk_state_set_add_state(states, ATK_STATE_EXPANDABLE);
    if (*open) atk_state_set_add_state(states, ATK_STATE_EXPANDED);
  }
  return states;
}

AtkAttributeSet* RowAttributes(AtkObject* object) {
  CvRowAccessible* row = CV_ROW_ACCESSIBLE(object);
  RowSource* source = LiveSource(row);
  // A null set is an empty one: plain lists have no levels.
  if (!source || source->Role() != ATK_ROLE_TREE) return nullptr;
  auto* level = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
  level->name = g_strdup("level");
  // Reported from 1, so a top row of level 0 reads "1". The caller frees the set, hence the GLib
  // allocations.
  level->value = g_strdup_printf("%d", source->Level(row->index) + 1);
  return g_slist_append(nullptr, level);
}

void RowFinalize(GObject* object) {
  CvRowAccessible* row = CV_ROW_ACCESSIBLE(object);
  // Without this, GObject would write null into the freed row when the list's accessible goes
  // later.
  if (row->list) g_object_remove_weak_pointer(G_OBJECT(row->list), reinterpret_cast<gpointer*>(&row->list));
  delete row->name;
  G_OBJECT_CLASS(cv_row_accessible_parent_class)->finalize(object);
}

void cv_row_accessible_class_init(CvRowAccessibleClass* klass) {
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->get_name = RowName;
  atk->get_parent = RowParent;
  atk->get_index_in_parent = RowIndex;
  atk->ref_state_set = RowStates;
  atk->get_attributes = RowAttributes;
  G_OBJECT_CLASS(klass)->finalize = RowFinalize;
}

void cv_row_accessible_init(CvRowAccessible* row) {
  row->list = nullptr;
  row->index = 0;
  row->name = new std::string;
}

void RowExtents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords) {
  *x = *y = *width = *height = 0;
  CvRowAccessible* row = CV_ROW_ACCESSIBLE(component);
  RowSource* source = LiveSource(row);
  wxRect area;
  if (!source || !source->RowOnScreen(row->index, area)) return;
  // Screen coordinates become relative to the top-level window: a row at (300, 250) in a window at
  // (100, 50) is reported at (200, 200).
  if (coords == ATK_XY_WINDOW) area.Offset(-source->WindowOrigin());
  *x = area.x;
  *y = area.y;
  *width = area.width;
  *height = area.height;
}

void cv_row_component_init(AtkComponentIface* iface) { iface->get_extents = RowExtents; }

// ---- the list's accessible ----

AtkObject* RowAt(CvRowsAccessible* self, int index) {
  std::vector<AtkObject*>& rows = self->told->rows;
  // Asking for row 7 first makes eight places, of which only the last is filled. The index must
  // not be negative.
  if (static_cast<size_t>(index) >= rows.size()) rows.resize(static_cast<size_t>(index) + 1, nullptr);
  if (!rows[static_cast<size_t>(index)]) {
    auto* row = CV_ROW_ACCESSIBLE(g_object_new(cv_row_accessible_get_type(), nullptr));
    row->list = self;
    // Sets row->list to null when the list's accessible goes, for rows that somebody else still
    // holds.
    g_object_add_weak_pointer(G_OBJECT(self), reinterpret_cast<gpointer*>(&row->list));
    row->index = index;
    RowSource* source = SourceOf(self);
    atk_object_set_role(ATK_OBJECT(row), source ? source->RowRole() : ATK_ROLE_LIST_ITEM);
    rows[static_cast<size_t>(index)] = ATK_OBJECT(row);
  }
  // The reference stays with Told; ListChild and SelectionRef add one of their own for the caller.
  return rows[static_cast<size_t>(index)];
}

gint ListChildren(AtkObject* object) {
  RowSource* source = SourceOf(CV_ROWS_ACCESSIBLE(object));
  return source ? source->Count() : 0;
}

AtkObject* ListChild(AtkObject* object, gint index) {
  CvRowsAccessible* self = CV_ROWS_ACCESSIBLE(object);
  RowSource* source = SourceOf(self);
  if (!source || index < 0 || index >= source->Count()) return nullptr;
  return ATK_OBJECT(g_object_ref(RowAt(self, index)));
}

AtkRole ListRole(AtkObject* object) {
  RowSource* source = SourceOf(CV_ROWS_ACCESSIBLE(object));
  return source ? source->Role() : ATK_ROLE_LIST;
}

AtkStateSet* ListStates(AtkObject* object) {
  // The parent class supplies the widget's general states, and the caller owns the set.
  AtkStateSet* states = ATK_OBJECT_CLASS(cv_rows_accessible_parent_class)->ref_state_set(object);
  RowSource* source = SourceOf(CV_ROWS_ACCESSIBLE(object));
  if (!source) {
    atk_state_set_add_state(states, ATK_STATE_DEFUNCT);
    return states;
  }
  // Tells the screen reader to follow "active-descendant-changed" instead of tracking all the
  // children; the rows carry the matching TRANSIENT state.
  atk_state_set_add_state(states, ATK_STATE_MANAGES_DESCENDANTS);
  atk_state_set_add_state(states, ATK_STATE_FOCUSABLE);
  if (source->HasFocus()) atk_state_set_add_state(states, ATK_STATE_FOCUSED);
  if (source->Multiple()) atk_state_set_add_state(states, ATK_STATE_MULTISELECTABLE);
  return states;
}

// What the rows are now, taken as told.
void Observe(Told& told, RowSource* source) {
  // Read afresh first, or the count and the states would come from a tree as it was earlier.
  source->Reread();
  told.count = source->Count();
  told.selected.assign(static_cast<size_t>(told.count), 0);
  told.ticked.assign(static_cast<size_t>(told.count), 0);
  told.open.assign(static_cast<size_t>(told.count), 0);
  for (int i = 0; i < told.count; ++i) {
    told.selected[static_cast<size_t>(i)] = source->Selected(i);
    told.ticked[static_cast<size_t>(i)] = source->Ticked(i).value_or(false);
    told.open[static_cast<size_t>(i)] = source->Open(i).value_or(false);
  }
  told.focused = source->HasFocus();
  told.current = source->Current();
}

void ListInitialize(AtkObject* object, gpointer data) {
  ATK_OBJECT_CLASS(cv_rows_accessible_parent_class)->initialize(object, data);
  // From now on what changes is told, starting from the rows as they are.
  g_object_set_data(G_OBJECT(data), kAccessibleKey, object);
  // Without this snapshot the first Tell would compare with an empty list and announce the rows
  // already there as new.
  if (RowSource* source = SourceOfWidget(GTK_WIDGET(data))) {
    object->role = source->Role();
    Observe(*CV_ROWS_ACCESSIBLE(object)->told, source);
  }
}

void ListFinalize(GObject* object) {
  CvRowsAccessible* self = CV_ROWS_ACCESSIBLE(object);
  // The idle source holds a bare pointer to this object and would otherwise run on freed memory.
  if (self->told->idle) g_source_remove(self->told->idle);
  for (AtkObject* row : self->told->rows)
    if (row) g_object_unref(row);
  delete self->told;
  G_OBJECT_CLASS(cv_rows_accessible_parent_class)->finalize(object);
}

void cv_rows_accessible_class_init(CvRowsAccessibleClass* klass) {
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->initialize = ListInitialize;
  atk->get_n_children = ListChildren;
  atk->ref_child = ListChild;
  atk->get_role = ListRole;
  atk->ref_state_set = ListStates;
  G_OBJECT_CLASS(klass)->finalize = ListFinalize;
}

void cv_rows_accessible_init(CvRowsAccessible* self) { self->told = new Told; }

// ---- selection ----

std::vector<int> SelectedRows(RowSource* source) {
  // Ascending row numbers, collected before anything is changed, so callers can alter the
  // selection while they go through them.
  std::vector<int> rows;
  const int count = source->Count();
  for (int i = 0; i < count; ++i)
    if (source->Selected(i)) rows.push_back(i);
  return rows;
}

gboolean SelectionAdd(AtkSelection* selection, gint index) {
  RowSource* source = SourceOf(CV_ROWS_ACCESSIBLE(selection));
  if (!source || index < 0 || index >= source->Count()) return FALSE;
  source->Select(index, true);
  return TRUE;
}

gboolean SelectionClear(AtkSelection* selection) {
  RowSource* source = SourceOf(CV_ROWS_ACCESSIBLE(selection));
  if (!source) return FALSE;
  for (int row : SelectedRows(source)) source->Select(row, false);
  return TRUE;
}

AtkObject* SelectionRef(AtkSelection* selection, gint i) {
  CvRowsAccessible* self = CV_ROWS_ACCESSIBLE(selection);
  RowSource* source = SourceOf(self);
  if (!source) return nullptr;
  const std::vector<int> rows = SelectedRows(source);
  // Here i counts the selected rows, not the rows of the list: with rows 2, 5 and 9 selected, 1
  // means row 5. SelectionRemove counts the same way, while SelectionAdd and SelectionHas take a
  // row number.
  if (i < 0 || static_cast<size_t>(i) >= rows.size()) return nullptr;
  return ATK_OBJECT(g_object_ref(RowAt(self, rows[static_cast<size_t>(i)])));
}

gint SelectionCount(AtkSelection* selection) {
  RowSource* source = SourceOf(CV_ROWS_ACCESSIBLE(selection));
  return source ? static_cast<gint>(SelectedRows(source).size()) : 0;
}

gboolean SelectionHas(AtkSelection* selection, gint index) {
  RowSource* source = SourceOf(CV_ROWS_ACCESSIBLE(selection));
  return source && index >= 0 && index < source->Count() && source->Selected(index);
}

gboolean SelectionRemove(AtkSelection* selection, gint i) {
  RowSource* source = SourceOf(CV_ROWS_ACCESSIBLE(selection));
  if (!source) return FALSE;
  const std::vector<int> rows = SelectedRows(source);
  if (i < 0 || static_cast<size_t>(i) >= rows.size()) return FALSE;
  source->Select(rows[static_cast<size_t>(i)], false);
  return TRUE;
}

gboolean SelectionAll(AtkSelection* selection) {
  RowSource* source = SourceOf(CV_ROWS_ACCESSIBLE(selection));
  // A single-selection control cannot select all its rows, so it refuses rather than ending on the
  // last one.
  if (!source || !source->Multiple()) return FALSE;
  const int count = source->Count();
  for (int i = 0; i < count; ++i) source->Select(i, true);
  return TRUE;
}

void cv_rows_selection_init(AtkSelectionIface* iface) {
  iface->add_selection = SelectionAdd;
  iface->clear_selection = SelectionClear;
  iface->ref_selection = SelectionRef;
  iface->get_selection_count = SelectionCount;
  iface->is_child_selected = SelectionHas;
  iface->remove_selection = SelectionRemove;
  iface->select_all_selection = SelectionAll;
}

// ---- telling what changed ----

// Changes of more rows than this at once (a list filled or emptied) are told as one
// change of what the list shows, not row by row.
constexpr int kRowsToldOneByOne = 64;

// A state of the rows made so far, told where it changed.
void TellStates(CvRowsAccessible* self, std::vector<char>& told, const std::vector<char>& now, AtkStateType state) {
  const std::vector<AtkObject*>& rows = self->told->rows;
  // Only rows that have an object can be told. An entry beyond the old snapshot belongs to a new
  // row, whose state is told whatever it is.
  for (size_t i = 0; i < now.size() && i < rows.size(); ++i)
    if (rows[i] && (i >= told.size() || told[i] != now[i])) atk_object_notify_state_change(rows[i], state, now[i] != 0);
  // Taken over for rows without an object as well, so that one made later is not told a change
  // from before its time.
  told = now;
}

// The order matters: surplus row objects are dropped before the names and states are read by
// index, and the focus comes last, when the row it lands on has already been announced.
void Tell(CvRowsAccessible* self) {
  RowSource* source = SourceOf(self);
  if (!source) return;
  Told& told = *self->told;
  source->Reread();
  const int count = source->Count();
  // Rows gone: each row object made for them is gone too.
  if (count < told.count) {
    const bool oneByOne = told.count - count <= kRowsToldOneByOne;
    // From the last row down, so that each index is still the end of the list as the listener
    // knows it: from 10 rows to 7 gives 9, 8, 7. From 100 to 20 is 80 rows, over the limit, and
    // gives one signal.
    for (int i = told.count - 1; i >= count; --i) {
      AtkObject* row = static_cast<size_t>(i) < told.rows.size() ? told.rows[static_cast<size_t>(i)] : nullptr;
      // Told while Told still holds its reference; the object is released only after the signals.
      if (row) atk_object_notify_state_change(row, ATK_STATE_DEFUNCT, TRUE);
      if (oneByOne) g_signal_emit_by_name(self, "children-changed::remove", i, row);
    }
    for (size_t i = static_cast<size_t>(count); i < told.rows.size(); ++i)
      if (told.rows[i]) g_object_unref(told.rows[i]);
    // The name loop below reads the text of every index in this vector, so none may reach the new
    // count.
    if (told.rows.size() > static_cast<size_t>(count)) told.rows.resize(static_cast<size_t>(count));
    if (!oneByOne) g_signal_emit_by_name(self, "visible-data-changed");
  } else if (count > told.count) {
    if (count - told.count <= kRowsToldOneByOne) {
      // From 3 rows to 5 makes and announces objects 3 and 4. Above the limit no object is made
      // here, and ListChild makes them when asked.
      for (int i = told.count; i < count; ++i) g_signal_emit_by_name(self, "children-changed::add", i, RowAt(self, i));
    } else {
      g_signal_emit_by_name(self, "visible-data-changed");
    }
  }
  told.count = count;
  // The names of the rows made so far.
  for (size_t i = 0; i < told.rows.size(); ++i) {
    CvRowAccessible* row = told.rows[i] ? CV_ROW_ACCESSIBLE(told.rows[i]) : nullptr;
    if (!row) continue;
    const std::string name = source->Text(static_cast<int>(i));
    // The stored name starts empty, so an object whose name was never read is told once if its row
    // has a text.
    if (name == *row->name) continue;
    *row->name = name;
    g_object_notify(G_OBJECT(row), "accessible-name");
  }
  std::vector<char> selected(static_cast<size_t>(count)), ticked(static_cast<size_t>(count)), open(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    selected[static_cast<size_t>(i)] = source->Selected(i);
    ticked[static_cast<size_t>(i)] = source->Ticked(i).value_or(false);
    open[static_cast<size_t>(i)] = source->Open(i).value_or(false);
  }
  // Compared before TellStates, which overwrites told.selected with the new values.
  const bool selectionChanged = selected != told.selected;
  TellStates(self, told.selected, selected, ATK_STATE_SELECTED);
  if (selectionChanged) g_signal_emit_by_name(self, "selection-changed");
  TellStates(self, told.ticked, ticked, ATK_STATE_CHECKED);
  TellStates(self, told.open, open, ATK_STATE_EXPANDED);
  // The focus: on the list, and on its row, which the screen reader then says.
  const bool focused = source->HasFocus();
  const int current = source->Current();
  if (focused != told.focused) atk_object_notify_state_change(ATK_OBJECT(self), ATK_STATE_FOCUSED, focused);
  // Told when the current row changed or when the list has just received the focus; coming back to
  // the same row has to be spoken too.
  if (focused && current >= 0 && (current != told.current || !told.focused)) {
    // The row that had the focus may be among those just dropped, or may never have had an object.
    if (told.current >= 0 && static_cast<size_t>(told.current) < told.rows.size() && told.rows[static_cast<size_t>(told.current)])
      atk_object_notify_state_change(told.rows[static_cast<size_t>(told.current)], ATK_STATE_FOCUSED, FALSE);
    AtkObject* row = RowAt(self, current);
    atk_object_notify_state_change(row, ATK_STATE_FOCUSED, TRUE);
    g_signal_emit_by_name(self, "active-descendant-changed", row);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // What GTK's own lists do for their focused row: the screen reader follows it.
    atk_focus_tracker_notify(row);
#pragma GCC diagnostic pop
  }
  told.focused = focused;
  // Kept even while the list is without focus; the test above then relies on told.focused to speak
  // the row on return.
  told.current = current;
}

gboolean TellWhenIdle(gpointer data) {
  CvRowsAccessible* self = CV_ROWS_ACCESSIBLE(data);
  // Cleared before Tell, so that a change arising during the telling can queue another turn, and
  // ListFinalize does not remove a source that is already ending.
  self->told->idle = 0;
  Tell(self);
  return G_SOURCE_REMOVE;
}

// What the control did may have changed its rows: they are read again, and what
// changed told, once the control is done (on the next idle turn of the loop), and only
// when a screen reader has asked for them.
class Teller {
 public:
  // The event handlers can outlive the holder, so GObject nulls widget_ when it goes. The address
  // of the member is registered, which means that a Teller must not be copied or moved; it is
  // shared by pointer.
  explicit Teller(GtkWidget* widget) : widget_(widget) { g_object_add_weak_pointer(G_OBJECT(widget_), reinterpret_cast<gpointer*>(&widget_)); }
  ~Teller() {
    if (widget_) g_object_remove_weak_pointer(G_OBJECT(widget_), reinterpret_cast<gpointer*>(&widget_));
  }
  void Soon() {
    if (!widget_) return;
    auto* accessible = static_cast<AtkObject*>(g_object_get_data(G_OBJECT(widget_), kAccessibleKey));
    // No screen reader has asked yet. ListInitialize takes the rows as they are when the
    // accessible is made, so nothing is lost.
    if (!accessible) return;
    CvRowsAccessible* self = CV_ROWS_ACCESSIBLE(accessible);
    // Many events share one turn: inserting 500 rows in one go raises 500 events but a single
    // comparison.
    if (self->told->idle) return;
    self->told->idle = g_idle_add(TellWhenIdle, self);
  }

 private:
  GtkWidget* widget_;
};

// The GTK container a wx window draws in.
GtkContainer* DrawingArea(wxWindow* window) {
  GtkWidget* widget = window->GetHandle();
  // A scrollable window's handle is the outer scrolled window; the drawing area is its child,
  // possibly behind a viewport.
  if (widget && GTK_IS_SCROLLED_WINDOW(widget)) widget = gtk_bin_get_child(GTK_BIN(widget));
  if (widget && GTK_IS_VIEWPORT(widget)) widget = gtk_bin_get_child(GTK_BIN(widget));
  return widget && GTK_IS_CONTAINER(widget) ? GTK_CONTAINER(widget) : nullptr;
}

}  // namespace

// The first window the list makes (its column header, when it has one, comes after).
// Neither tells its kind.
wxWindow* ListRowsWindow(wxListCtrl* list) {
  const wxWindowList& children = list->GetChildren();
  return children.empty() ? nullptr : children.front();
}

void ExposeRows(wxWindow* window) {
  if (!window) return;
  auto* list = wxDynamicCast(window, wxListCtrl);
  auto* tree = wxDynamicCast(window, wxTreeCtrl);
  if (!list && !tree) return;
  wxWindow* rowsWindow = list ? ListRowsWindow(list) : tree;
  GtkContainer* area = rowsWindow ? DrawingArea(rowsWindow) : nullptr;
  // The key marks an area that already has its holder, so a second call for the same control adds
  // neither a holder nor handlers.
  if (!area || g_object_get_data(G_OBJECT(area), kHolderKey)) return;
  SourcePtr source = list ? SourcePtr(std::make_shared<ListRows>(list)) : SourcePtr(std::make_shared<TreeRows>(tree));
  GtkWidget* holder = GTK_WIDGET(g_object_new(cv_rows_get_type(), nullptr));
  // The holder owns a heap copy of the shared pointer, deleted with the holder. The tree's delete
  // handler keeps a second share, so the source stays valid for it.
  g_object_set_data_full(G_OBJECT(holder), kSourceKey, new SourcePtr(source),
                         [](gpointer held) { delete static_cast<SourcePtr*>(held); });
  g_object_set_data(G_OBJECT(area), kHolderKey, holder);
  // The container takes over the new widget's floating reference and so owns the holder.
  gtk_container_add(area, holder);
  gtk_widget_show(holder);

  auto teller = std::make_shared<Teller>(holder);
  const auto soon = [teller](wxEvent& e) {
    teller->Soon();
    // Bound handlers run before the control's own event table; without Skip the control would not
    // paint or handle its focus.
    e.Skip();
  };
  // A repaint also covers changes without an event among those bound here, such as scrolling or a
  // new text in a cell.
  rowsWindow->Bind(wxEVT_PAINT, soon);
  rowsWindow->Bind(wxEVT_SET_FOCUS, soon);
  rowsWindow->Bind(wxEVT_KILL_FOCUS, soon);
  if (list) {
    list->Bind(wxEVT_LIST_ITEM_SELECTED, soon);
    list->Bind(wxEVT_LIST_ITEM_DESELECTED, soon);
    list->Bind(wxEVT_LIST_ITEM_FOCUSED, soon);
    list->Bind(wxEVT_LIST_INSERT_ITEM, soon);
    list->Bind(wxEVT_LIST_DELETE_ITEM, soon);
    list->Bind(wxEVT_LIST_DELETE_ALL_ITEMS, soon);
    list->Bind(wxEVT_LIST_ITEM_CHECKED, soon);
    list->Bind(wxEVT_LIST_ITEM_UNCHECKED, soon);
  } else {
    // A deleted item is never read again: the rows read before are let go at once.
    tree->Bind(wxEVT_TREE_DELETE_ITEM, [source, teller](wxTreeEvent& e) {
      source->Reread();
      teller->Soon();
      e.Skip();
    });
    tree->Bind(wxEVT_TREE_SEL_CHANGED, soon);
    tree->Bind(wxEVT_TREE_ITEM_EXPANDED, soon);
    tree->Bind(wxEVT_TREE_ITEM_COLLAPSED, soon);
  }
}

}  // namespace cv
