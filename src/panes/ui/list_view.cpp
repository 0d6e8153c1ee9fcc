#include "panes/ui/list_view.h"
#include "panes/ui/color_menu_item.h"
#include "panes/ui/menu_key_hint.h"

#include <wx/bmpbndl.h>
#include <wx/menu.h>
#include <wx/progdlg.h>
#include <wx/sizer.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "panes/pane_host.h"
#include "panes/ui/pane_base.h"
#include "panes/ui/caption_strip.h"
#include "panes/ui/pane_art.h"
#include "panes/ui/title_tip.h"
#include "platform/folders.h"
#include "platform/string_table.h"

namespace cv {

// The list control's rows: what the row cache holds, as the pane shows it. The item
// count is the control's own; a cell of a row the cache no longer has stays empty.
class CNListView::RowModel : public wxDataViewVirtualListModel {
 public:
  explicit RowModel(CNListView& view) : wxDataViewVirtualListModel(0), view_(view) {
    bitmaps_[0] = wxBitmapBundle(ReadStateBitmap(0));
    bitmaps_[1] = wxBitmapBundle(ReadStateBitmap(1));
  }

  unsigned GetColumnCount() const override { return kListColumnCount; }
  wxString GetColumnType(unsigned column) const override { return column == 0 ? "wxBitmapBundle" : "string"; }

  void GetValueByRow(wxVariant& value, unsigned row, unsigned column) const override {
    const ListRowRecord* r = view_.pane_ ? view_.pane_->RowAt(static_cast<int>(row)) : nullptr;
    if (column == 0) {
      if (r != nullptr && r->date != 0) {
        value << bitmaps_[ListRowImage(*r)];
      } else {
        value << wxBitmapBundle();
      }
      return;
    }
    value = r != nullptr ? FromCore(ListCellText(*r, static_cast<int>(column))) : wxString();
  }

  bool GetAttrByRow(unsigned row, unsigned, wxDataViewItemAttr& attr) const override {
    const ListRowRecord* r = view_.pane_ ? view_.pane_->RowAt(static_cast<int>(row)) : nullptr;
    if (r == nullptr) return false;
    const ListRowStyle style = ListRowStyleOf(*r);
    if (style.bold) attr.SetBold(true);
    // Category 0 and black categories keep the theme's text colour, so that a dark
    // theme does not get black text.
    if (style.colour != 0) attr.SetColour(ToWx(style.colour));
    return style.bold || style.colour != 0;
  }

  bool SetValueByRow(const wxVariant&, unsigned, unsigned) override { return false; }

 private:
  CNListView& view_;
  wxBitmapBundle bitmaps_[2];
};

CNListView::CNListView(wxWindow* parent, wxWindowID id)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE) {
  caption_ = new CaptionStrip(this, kIdCaption);
  caption_->SetText(wxString::FromUTF8("Notizie di oggi"));
  list_ = new wxDataViewCtrl(this, kIdList, wxDefaultPosition, wxDefaultSize, wxDV_MULTIPLE | wxBORDER_NONE);
  model_ = new RowModel(*this);
  list_->AssociateModel(model_);
  model_->DecRef();
  pane_ = std::make_unique<ListPane>(*this, this, this);
  CreateColumns();
  UpdateFonts();
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(caption_, 0, wxEXPAND);
  sizer->Add(list_, 1, wxEXPAND);
  SetSizer(sizer);

  Bind(wxEVT_SIZE, &CNListView::OnSize, this);
  Bind(wxEVT_CHAR_HOOK, &CNListView::OnCharHook, this);
  Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent&) { list_->SetFocus(); });
  list_->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, &CNListView::OnSelectionChanged, this);
  list_->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, &CNListView::OnActivated, this);
  list_->Bind(wxEVT_DATAVIEW_COLUMN_HEADER_CLICK, &CNListView::OnHeaderClick, this);
  list_->Bind(wxEVT_DATAVIEW_COLUMN_SORTED, &CNListView::OnSorted, this);
  list_->Bind(wxEVT_DATAVIEW_COLUMN_REORDERED, &CNListView::OnReordered, this);
  list_->Bind(wxEVT_DATAVIEW_ITEM_CONTEXT_MENU, &CNListView::OnItemMenu, this);
  // The in-place tip belongs to the cell under the pointer: it follows the pointer,
  // goes when the pointer leaves the rows or the wheel turns them, and gives way to a
  // click (the click itself goes through it to the row beneath).
  tip_ = new CTitleTip(list_);
  wxWindow* rows = list_->GetMainWindow();
  rows->Bind(wxEVT_MOTION, &CNListView::OnMotion, this);
  rows->Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& event) {
    event.Skip();
    HideTitleTip();
    clickedCell_ = {-1, -1};
  });
  rows->Bind(wxEVT_MOUSEWHEEL, [this](wxMouseEvent& event) {
    event.Skip();
    HideTitleTip();
  });
  // The native rows report no leave and no button of their own: while the tip shows,
  // the pointer is looked after here.
  tipWatch_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { FollowPointer(); });
  // A window that comes over the list (a dialog, another program) never finds the tip
  // above it.
  topLevel_ = wxGetTopLevelParent(this);
  if (topLevel_) topLevel_->Bind(wxEVT_ACTIVATE, &CNListView::OnTopLevelActivate, this);
  Bind(wxEVT_CONTEXT_MENU, &CNListView::OnContextMenu, this);
}

void CNListView::OnTopLevelActivate(wxActivateEvent& event) {
  event.Skip();
  if (!event.GetActive()) HideTitleTip();
}

CNListView::~CNListView() {
  tipWatch_.Stop();
  if (topLevel_) topLevel_->Unbind(wxEVT_ACTIVATE, &CNListView::OnTopLevelActivate, this);
  // Find in archive writes into these rows, and the fill's worker posts to this
  // window: both are stopped before anything goes.
  PaneHost& host = ThePaneHost();
  if (host.FindInArchiveRunning()) host.StopFindInArchive();
  pane_->Cache().ResetCache();
  if (frozen_) list_->Thaw();
  SaveOrder();
  pane_.reset();
}

namespace {

// The widest value of a column of numbers or dates ("" for the columns of texts,
// which end in "…" when cut): such a column is never narrower than that value, so
// that relevance 100 never reads "1…".
const char* WidestValue(int column) {
  switch (column) {
    case 1: return "100";
    case 5:
    case 6: return "00.00.00";
    default: return "";
  }
}

}  // namespace

int CNListView::ValueWidth(const char* widest) const {
  // Unread rows are bold; the cell's own padding on both sides and the room the
  // toolkit keeps around a cell come on top.
  const wxFont bold = list_->GetFont().Bold();
  int width = 0, height = 0;
  list_->GetTextExtent(widest, &width, &height, nullptr, nullptr, &bold);
  return width + FromDIP(16);
}

void CNListView::CreateColumns() {
  std::vector<int> order = LoadColumnOrder();
  if (order.empty())
    for (int c = 0; c < kListColumnCount; ++c) order.push_back(c);
  for (int c : order) {
    const ListColumn& spec = kListColumns[static_cast<size_t>(c)];
    const int flags = wxDATAVIEW_COL_REORDERABLE | wxDATAVIEW_COL_SORTABLE |
                      (spec.fixedWidth ? 0 : wxDATAVIEW_COL_RESIZABLE);
    wxDataViewColumn* column = nullptr;
    int width = spec.width + 8;
    if (c == 0) {
      column = new wxDataViewColumn(wxBitmapBundle(ReadHeaderBitmap()), new wxDataViewBitmapRenderer(), 0, width,
                                    wxALIGN_CENTER, flags);
    } else if (c == 1) {
      column = new wxDataViewColumn(wxBitmapBundle(RelevanceHeaderBitmap()), new wxDataViewTextRenderer(), 1, width,
                                    wxALIGN_CENTER, flags);
    } else {
      // The widths were made for a smaller font than the desktop's: a column is never
      // narrower than its title with the room of the sort arrow.
      const wxString title = FromCore(ListColumnTitle(c));
      width = std::max(spec.width, list_->GetTextExtent(title).x + 32);
      column = new wxDataViewColumn(title, new wxDataViewTextRenderer(), static_cast<unsigned>(c), width,
                                    wxALIGN_LEFT, flags);
    }
    // A text longer than its column ends in "…", as GTK lists show it (GTK itself cuts
    // it short without a mark).
    if (c > 0) column->GetRenderer()->EnableEllipsize(wxELLIPSIZE_END);
    int minWidth = spec.minWidth;
    if (*WidestValue(c) != '\0') {
      minWidth = std::max(minWidth, ValueWidth(WidestValue(c)));
      width = std::max(width, minWidth);
      column->SetWidth(width);
    }
    column->SetMinWidth(minWidth);
    requested_[static_cast<size_t>(c)] = width;
    list_->AppendColumn(column);
  }
}

wxDataViewColumn* CNListView::ColumnOfModel(int modelColumn) const {
  for (unsigned i = 0; i < list_->GetColumnCount(); ++i)
    if (static_cast<int>(list_->GetColumn(i)->GetModelColumn()) == modelColumn) return list_->GetColumn(i);
  return nullptr;
}

std::vector<int> CNListView::ColumnOrder() const {
  std::vector<int> order(list_->GetColumnCount(), -1);
  for (unsigned i = 0; i < list_->GetColumnCount(); ++i) {
    wxDataViewColumn* column = list_->GetColumn(i);
    const int position = list_->GetColumnPosition(column);
    if (position >= 0 && position < static_cast<int>(order.size()))
      order[static_cast<size_t>(position)] = static_cast<int>(column->GetModelColumn());
  }
  return order;
}

void CNListView::SaveOrder() {
  const std::vector<int> order = ColumnOrder();
  if (std::find(order.begin(), order.end(), -1) == order.end()) SaveColumnOrder(order);
}

void CNListView::UpdateFonts() {
  list_->SetFont(PaneFont());
  list_->Refresh();
}

void CNListView::FitTitleColumn() {
  // The toolkit stretches the last column over the room left; that room is what the
  // title column takes, so the last column counts with the width it was given. The
  // title column, whose width this sets, counts with the width it was last given.
  const std::vector<int> order = ColumnOrder();
  const int last = order.empty() ? -1 : order.back();
  std::array<int, kListColumnCount> widths{};
  for (int c = 0; c < kListColumnCount; ++c) {
    wxDataViewColumn* column = ColumnOfModel(c);
    const size_t i = static_cast<size_t>(c);
    // A column the toolkit has not laid out yet reports no width: it counts with the
    // width it was given, or the title column would take the whole row.
    const int shown = column != nullptr ? column->GetWidth() : 0;
    widths[i] = (c == last || c == 2 || shown <= 0) ? requested_[i] : shown;
  }
  const auto width = TitleColumnWidth(GetClientSize().x, widths);
  wxDataViewColumn* title = ColumnOfModel(2);
  if (!width || title == nullptr || *width == widths[2]) return;
  requested_[2] = *width;
  title->SetWidth(*width);
}

void CNListView::OnSize(wxSizeEvent& event) {
  event.Skip();
  CallAfter([this] { FitTitleColumn(); });
}

// ---- ListControlPort ----

int CNListView::ItemCount() const { return static_cast<int>(model_->GetCount()); }

void CNListView::SetItemCount(int count) {
  const int now = ItemCount();
  if (count > now) {
    // Appended rows keep the selection and the scroll position.
    for (int i = now; i < count; ++i) model_->RowAppended();
  } else if (count < now) {
    model_->Reset(static_cast<unsigned>(count));
  }
}

void CNListView::DeleteAllItems() { model_->Reset(0); }

void CNListView::DeleteItem(int row) {
  if (row >= 0 && row < ItemCount()) model_->RowDeleted(static_cast<unsigned>(row));
}

std::vector<int> CNListView::SelectedRows() const {
  wxDataViewItemArray items;
  list_->GetSelections(items);
  std::vector<int> rows;
  for (const wxDataViewItem& item : items) rows.push_back(static_cast<int>(model_->GetRow(item)));
  std::sort(rows.begin(), rows.end());
  return rows;
}

int CNListView::FocusedSelectedRow() const {
  const wxDataViewItem current = list_->GetCurrentItem();
  if (!current.IsOk() || !list_->IsSelected(current)) return -1;
  return static_cast<int>(model_->GetRow(current));
}

void CNListView::SetRowState(int row, bool selectedAndFocused) {
  if (row < 0 || row >= ItemCount()) return;
  const wxDataViewItem item = model_->GetItem(static_cast<unsigned>(row));
  if (selectedAndFocused) {
    list_->SetCurrentItem(item);
    list_->Select(item);
  } else {
    list_->Unselect(item);
  }
}

void CNListView::ClearSelection() { list_->UnselectAll(); }

void CNListView::EnsureVisible(int row) {
  if (row >= 0 && row < ItemCount()) list_->EnsureVisible(model_->GetItem(static_cast<unsigned>(row)));
}

void CNListView::SetRedraw(bool on) {
  // A switch, as the list's redraw flag is: two "off" are undone by one "on".
  if (on && frozen_) {
    frozen_ = false;
    list_->Thaw();
  } else if (!on && !frozen_) {
    frozen_ = true;
    list_->Freeze();
  }
}

void CNListView::Invalidate() { list_->Refresh(false); }

void CNListView::TakeFocus() { list_->SetFocus(); }

void CNListView::HideTitleTip() {
  if (tip_) tip_->HideTip();
  tipWatch_.Stop();
}

void CNListView::SetSortArrow(int column, bool ascending) {
  arrowColumn_ = column;
  arrowAscending_ = ascending;
  ApplySortArrow();
}

void CNListView::ApplySortArrow() {
  for (unsigned i = 0; i < list_->GetColumnCount(); ++i) {
    wxDataViewColumn* column = list_->GetColumn(i);
    if (static_cast<int>(column->GetModelColumn()) == arrowColumn_) {
      column->SetSortOrder(arrowAscending_);
    } else if (column->IsSortKey()) {
      column->UnsetAsSortKey();
    }
  }
}

void CNListView::SetCaption(const std::string& text) { caption_->SetText(FromCore(text)); }

// ---- the fill's posts ----

void CNListView::PostItemCount(uint64_t generation, int count, int) {
  CallAfter([this, generation, count] { pane_->OnItemCount(generation, count); });
}

void CNListView::PostSelectRow(uint64_t generation, int row) {
  CallAfter([this, generation, row] { pane_->OnSelectRow(generation, row); });
}

// ---- events ----

void CNListView::OnSelectionChanged(wxDataViewEvent&) {
  // A click (it went through the tip) selects the row under the pointer: that cell
  // shows its selection, not the tip, until the pointer moves to another cell.
  clickedCell_ = CellUnderPointer();
  HideTitleTip();
  pane_->OnClick();
}

void CNListView::OnActivated(wxDataViewEvent&) { pane_->OpenFocusedAddress(); }

void CNListView::OnHeaderClick(wxDataViewEvent& event) {
  if (wxDataViewColumn* column = event.GetDataViewColumn())
    pane_->ColumnClick(static_cast<int>(column->GetModelColumn()));
}

void CNListView::OnSorted(wxDataViewEvent&) {
  // The control turns its own sort arrow after a click; the rows sort by the pane's rule.
  ApplySortArrow();
}

void CNListView::OnReordered(wxDataViewEvent& event) {
  event.Skip();
  CallAfter([this] { SaveOrder(); });
}

wxString CNListView::TipAt(const wxPoint& point) const {
  if (pane_->Cache().Running()) return wxString();
  const std::pair<int, int> cell = CellAt(point);
  const ListRowRecord* row = cell.first >= 0 ? pane_->RowAt(cell.first) : nullptr;
  return row != nullptr ? FromCore(ListTipText(*row, cell.second)) : wxString();
}

void CNListView::OnMotion(wxMouseEvent& event) {
  event.Skip();
  FollowPointer();
}

std::pair<int, int> CNListView::CellUnderPointer() const {
  // Where the pointer really is, in the control's own coordinates: the rows' events
  // count from below the header, the hit test from the control's top.
  return CellAt(list_->ScreenToClient(wxGetMousePosition()));
}

std::pair<int, int> CNListView::CellAt(const wxPoint& listPoint) const {
  wxDataViewItem item;
  wxDataViewColumn* column = nullptr;
  list_->HitTest(listPoint, item, column);
  if (!item.IsOk() || column == nullptr) return {-1, -1};
  return {static_cast<int>(model_->GetRow(item)), static_cast<int>(column->GetModelColumn())};
}

void CNListView::FollowPointer() {
  // While a fill runs the rows are still arriving: no tips. Nor where the pointer is
  // not over the list, or the list not on the screen.
  const wxPoint pointer = wxGetMousePosition();
  if (pane_->Cache().Running() || !list_->IsShownOnScreen() || !list_->GetScreenRect().Contains(pointer)) {
    HideTitleTip();
    clickedCell_ = {-1, -1};
    return;
  }
  const std::pair<int, int> cell = CellUnderPointer();
  const ListRowRecord* row = cell.first >= 0 ? pane_->RowAt(cell.first) : nullptr;
  wxDataViewColumn* column = ColumnOfModel(cell.second);
  if (row == nullptr || column == nullptr) {
    HideTitleTip();
    clickedCell_ = {-1, -1};
    return;
  }
  // A cell just clicked keeps its own look (the selection) until the pointer moves on.
  if (cell == clickedCell_) return;
  clickedCell_ = {-1, -1};
  const wxRect rect = list_->GetItemRect(model_->GetItem(static_cast<unsigned>(cell.first)), column);
  const ListRowStyle style = ListRowStyleOf(*row);
  const wxFont font = style.bold ? list_->GetFont().Bold() : list_->GetFont();
  const wxColour colour = style.colour != 0 ? ToWx(style.colour) : list_->GetForegroundColour();
  if (tip_->ShowOver(wxRect(list_->ClientToScreen(rect.GetTopLeft()), rect.GetSize()),
                     FromCore(ListTipText(*row, cell.second)), FromDIP(kTitleTipOffset), font, colour) &&
      !tipWatch_.IsRunning())
    tipWatch_.Start(150);
}

void CNListView::OnCharHook(wxKeyEvent& event) {
  // Keys move the rows under a pointer that stays where it is.
  HideTitleTip();
  if (event.HasAnyModifiers()) {
    event.Skip();
    return;
  }
  ListKey key = ListKey::kOther;
  switch (event.GetKeyCode()) {
    case WXK_BACK: key = ListKey::kBack; break;
    case WXK_DELETE: key = ListKey::kDelete; break;
    case WXK_HOME: key = ListKey::kHome; break;
    case WXK_END: key = ListKey::kEnd; break;
    case WXK_UP: key = ListKey::kUp; break;
    case WXK_DOWN: key = ListKey::kDown; break;
    case WXK_PAGEUP: key = ListKey::kPageUp; break;
    case WXK_PAGEDOWN: key = ListKey::kPageDown; break;
    default: break;
  }
  int top = 0;
  if (const wxDataViewItem first = list_->GetTopItem(); first.IsOk()) top = static_cast<int>(model_->GetRow(first));
  const int perPage = std::max(1, list_->GetCountPerPage());
  if (key == ListKey::kOther || !pane_->KeyDown(key, top, perPage)) event.Skip();
}

void CNListView::OnItemMenu(wxDataViewEvent& event) {
  // The toolkit selects a row right-clicked outside the selection but leaves the
  // current row where it was, so no row would be both and none shown. The row
  // becomes the current one and is shown, as a click shows it, so that the menu's
  // commands act on the article the list has selected. A right click inside a
  // selection of several rows keeps it as it is.
  const wxDataViewItem item = event.GetItem();
  if (item.IsOk() && list_->IsSelected(item) && list_->GetSelectedItemsCount() == 1 &&
      list_->GetCurrentItem() != item) {
    list_->SetCurrentItem(item);
    if (pane_->ShownRow() != static_cast<int>(model_->GetRow(item))) pane_->OnClick();
  }
  ShowContextMenu(wxGetMousePosition());
}

void CNListView::OnContextMenu(wxContextMenuEvent& event) {
  // Menus from the keyboard come here; mouse menus arrive as the control's item menu.
  ShowContextMenu(event.GetPosition());
}

namespace {

// Ids of the menu's items: the frame's command numbers do not fit a menu id.
constexpr int kFirstMenuId = 100;

void AddEntries(wxMenu& menu, const std::vector<MenuEntry>& entries, std::vector<MenuEntry>& byId) {
  PaneHost& host = ThePaneHost();
  for (const MenuEntry& e : entries) {
    if (e.IsSeparator()) {
      menu.AppendSeparator();
    } else if (!e.items.empty() || e.id == 0) {
      auto* sub = new wxMenu;
      AddEntries(*sub, e.items, byId);
      menu.AppendSubMenu(sub, FromCore(e.text));
    } else {
      const int id = kFirstMenuId + static_cast<int>(byId.size());
      byId.push_back(e);
      // A category item carries its id; the colour-item hook gives it name and swatch.
      auto* item = new wxMenuItem(&menu, id,
                                  e.hasSwatch ? wxString::Format("%d", e.categoryId) : FromCore(host.CommandText(e.id, e.text)));
      menu.Append(item);
      item->Enable(e.enabled && (e.hasSwatch || host.CommandEnabled(e.id)));
      if (e.id == kListCmdDelete) ShowDeleteKeyHint(item);
    }
  }
}

}  // namespace

wxMenu* CNListView::BuildContextMenu(bool fromBrowser) {
  // A private copy of the categories: the menu names them as the file has them now.
  CCategoryData categories;
  categories.Load(DataFolder());
  menuEntries_.clear();
  auto* menu = new wxMenu;
  AddEntries(*menu, ListContextMenu(categories, fromBrowser), menuEntries_);
  SetUpColorMenuItems(*menu, categories, [this](int id) {
    const MenuEntry* entry = EntryOfMenuId(id);
    return entry ? entry->id : 0;
  });
  return menu;
}

const MenuEntry* CNListView::EntryOfMenuId(int id) const {
  const size_t index = static_cast<size_t>(id - kFirstMenuId);
  return id >= kFirstMenuId && index < menuEntries_.size() ? &menuEntries_[index] : nullptr;
}

void CNListView::RunMenuEntry(const MenuEntry& entry) {
  if (entry.hasSwatch) {
    pane_->SetCategory(entry.categoryId);
  } else {
    ThePaneHost().RunCommand(entry.id);
  }
}

void CNListView::ShowContextMenu(const wxPoint& screen, bool fromBrowser) {
  const ContextMenuScope scope(fromBrowser ? ContextMenuPane::kArticle : ContextMenuPane::kList);
  std::unique_ptr<wxMenu> menu(BuildContextMenu(fromBrowser));
  wxPoint at = screen;
  if (at == wxDefaultPosition) at = ClientToScreen(wxPoint(5, 5));
  const int chosen = ChooseFromContextMenu(this, *menu, ScreenToClient(at));
  if (const MenuEntry* entry = EntryOfMenuId(chosen)) {
    const MenuEntry copy = *entry;
    RunMenuEntry(copy);
  }
}

void CNListView::DeleteFaulty() {
  pane_->DeleteFaulty([this](const FaultyScan& scan, int total) {
    std::atomic<int> stop{0}, progress{0};
    std::atomic<bool> done{false};
    std::vector<int32_t> found;
    std::thread worker([&] {
      found = scan(stop, progress);
      done = true;
    });
    {
      wxProgressDialog dialog(wxString::FromUTF8("Eliminazione articoli"), wxString::FromUTF8("Ricerca degli articoli con errori..."),
                              std::max(total, 1), this, wxPD_APP_MODAL | wxPD_CAN_ABORT | wxPD_AUTO_HIDE);
      while (!done.load()) {
        if (!dialog.Update(std::min(progress.load(), std::max(total, 1) - 1))) stop = 1;
        wxMilliSleep(50);
      }
    }
    worker.join();
    return found;
  });
}

}  // namespace cv
