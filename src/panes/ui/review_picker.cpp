/*
 * Implements a drop-down field whose popup is a two-level tree: filters, each with its reviews
 * beneath. The field creates and fills the tree in CreateDropTree; until that has run,
 * SelectItemData fails and the chosen ids read 0. Mouse, keyboard and program all settle a choice
 * through Choose, which keeps the item and its entry's word. A choice by the user is also reported
 * to the field's parent as cvEVT_PICKER_CHOSEN, one made by the program is not.
 */
#include "panes/ui/review_picker.h"

#include <wx/dc.h>
#include <wx/settings.h>

#include <algorithm>

#include "panes/ui/pane_art.h"

namespace cv {

wxDEFINE_EVENT(cvEVT_PICKER_CHOSEN, wxCommandEvent);

namespace {

// Points at an entry without owning it, so the entry must stay in place as long as the tree item
// exists.
class EntryData : public wxTreeItemData {
 public:
  explicit EntryData(const PickerEntry* entry) : entry_(entry) {}
  const PickerEntry* Entry() const { return entry_; }

 private:
  const PickerEntry* entry_;
};

constexpr int kDropHeight = 300;

}  // namespace

CTreeCtrlFolder::CTreeCtrlFolder() = default;

bool CTreeCtrlFolder::Create(wxWindow* parent) {
  if (!wxTreeCtrl::Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                          wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT | wxTR_SINGLE | wxBORDER_SIMPLE))
    return false;
  // The tree takes ownership of the list here and deletes it; SetImageList would leave that to the
  // caller.
  AssignImageList(CreatePickerImageList());
  Bind(wxEVT_MOTION, &CTreeCtrlFolder::OnMotion, this);
  Bind(wxEVT_LEFT_UP, &CTreeCtrlFolder::OnLeftUp, this);
  Bind(wxEVT_KEY_DOWN, &CTreeCtrlFolder::OnKey, this);
  Bind(wxEVT_TREE_ITEM_EXPANDED, &CTreeCtrlFolder::OnExpanded, this);
  // Collapsing shares the handler because OnExpanded reads the item's actual state.
  Bind(wxEVT_TREE_ITEM_COLLAPSED, &CTreeCtrlFolder::OnExpanded, this);
  return true;
}

const PickerEntry* CTreeCtrlFolder::EntryOf(const wxTreeItemId& item) const {
  if (!item.IsOk()) return nullptr;
  auto* data = static_cast<EntryData*>(GetItemData(item));
  return data != nullptr ? data->Entry() : nullptr;
}

void CTreeCtrlFolder::Fill() {
  // The items go before entries_ is replaced, since their data points into it. chosen_ is cleared
  // too, as it would name a deleted item.
  DeleteAllItems();
  chosen_ = wxTreeItemId();
  chosenData_ = 0;
  entries_ = LoadPickerEntries();
  const wxTreeItemId root = AddRoot(wxString());
  // By reference on purpose: the items keep the addresses of these elements, so entries_ and its
  // children must not change until the next Fill.
  for (const PickerEntry& filter : entries_) {
    const wxTreeItemId f = AppendItem(root, FromCore(filter.label), filter.Image(), filter.Image(), new EntryData(&filter));
    for (const PickerEntry& review : filter.children)
      AppendItem(f, FromCore(review.label), review.Image(), review.Image(), new EntryData(&review));
  }
}

wxString CTreeCtrlFolder::GetStringValue() const {
  const PickerEntry* entry = Chosen();
  return entry != nullptr ? FromCore(entry->label) : wxString();
}

// Searches depth first: a filter, then its reviews, then the next filter; the first match wins. An
// invalid `start` means the whole tree.
wxTreeItemId CTreeCtrlFolder::FindItemByData(uint32_t word, wxTreeItemId start) const {
  if (!start.IsOk()) {
    wxTreeItemIdValue cookie;
    start = GetFirstChild(GetRootItem(), cookie);
  }
  for (wxTreeItemId item = start; item.IsOk(); item = GetNextSibling(item)) {
    const PickerEntry* entry = EntryOf(item);
    if (entry != nullptr && entry->Word() == word) return item;
    wxTreeItemIdValue cookie;
    const wxTreeItemId child = GetFirstChild(item, cookie);
    // Recursing with an invalid child would start again at the first filter and never end.
    if (child.IsOk()) {
      const wxTreeItemId found = FindItemByData(word, child);
      if (found.IsOk()) return found;
    }
  }
  return wxTreeItemId();
}

// The items in display order, leaving out the reviews of collapsed filters; rows merely scrolled
// out of view are included.
std::vector<wxTreeItemId> CTreeCtrlFolder::VisibleItems() const {
  std::vector<wxTreeItemId> items;
  wxTreeItemIdValue cookie;
  for (wxTreeItemId f = GetFirstChild(GetRootItem(), cookie); f.IsOk(); f = GetNextSibling(f)) {
    items.push_back(f);
    if (!IsExpanded(f)) continue;
    wxTreeItemIdValue inner;
    for (wxTreeItemId r = GetFirstChild(f, inner); r.IsOk(); r = GetNextSibling(r)) items.push_back(r);
  }
  return items;
}

// An invalid item clears the choice, and its word becomes 0. With `report` the parent handles the
// event before this returns, and the focus then goes to the field, even if the handler moved it
// elsewhere.
void CTreeCtrlFolder::Choose(const wxTreeItemId& item, bool report) {
  chosen_ = item;
  const PickerEntry* entry = EntryOf(item);
  chosenData_ = entry != nullptr ? entry->Word() : 0;
  if (item.IsOk()) SelectItem(item);
  wxComboCtrl* combo = GetComboCtrl();
  if (combo == nullptr) return;
  combo->Refresh();
  if (!report) return;
  wxCommandEvent chosen(cvEVT_PICKER_CHOSEN, combo->GetId());
  chosen.SetInt(static_cast<int>(chosenData_));
  chosen.SetEventObject(combo);
  if (wxWindow* parent = combo->GetParent()) parent->GetEventHandler()->ProcessEvent(chosen);
  combo->SetFocus();
}

// Moving the mouse shifts the selection without choosing, so a reopened list must be put back on
// the chosen item.
void CTreeCtrlFolder::OnPopup() {
  if (chosen_.IsOk()) {
    SelectItem(chosen_);
    EnsureVisible(chosen_);
  }
}

// At most 300 pixels high, less where the room is smaller: a maxHeight of 200 gives 200.
wxSize CTreeCtrlFolder::GetAdjustedSize(int minWidth, int, int maxHeight) {
  return wxSize(minWidth, std::min(kDropHeight, maxHeight));
}

void CTreeCtrlFolder::PaintComboControl(wxDC& dc, const wxRect& rect) {
  const PickerEntry* entry = Chosen();
  if (entry == nullptr) return;
  wxComboCtrl* combo = GetComboCtrl();
  const bool focused = combo != nullptr && combo->ShouldDrawFocus();
  // The first 18 pixels hold the image (a 2-pixel gap and 16 of picture), so the focus highlight
  // covers only the text.
  wxRect text(rect.x + 18, rect.y + 1, rect.width - 18, rect.height - 2);
  if (focused) {
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(text);
    dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT));
  } else {
    // A field that is switched off shows its choice greyed, as the toolkit's own do.
    const bool enabled = combo == nullptr || combo->IsThisEnabled();
    dc.SetTextForeground(wxSystemSettings::GetColour(enabled ? wxSYS_COLOUR_WINDOWTEXT : wxSYS_COLOUR_GRAYTEXT));
  }
  if (wxImageList* images = GetImageList())
    images->Draw(entry->Image(), dc, rect.x + 2, rect.y + (rect.height - 16) / 2, wxIMAGELIST_DRAW_TRANSPARENT);
  dc.SetFont(combo != nullptr ? combo->GetFont() : GetFont());
  dc.DrawLabel(FromCore(entry->label), wxRect(text.x + 2, text.y, text.width - 2, text.height),
               wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
}

void CTreeCtrlFolder::OnComboKeyEvent(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  const bool back = key == WXK_UP || key == WXK_LEFT;
  const bool forward = key == WXK_DOWN || key == WXK_RIGHT;
  // Other keys, and arrows with Alt held, go on to the combo control so that its own shortcuts
  // keep working.
  if (event.AltDown() || (!back && !forward)) {
    event.Skip();
    return;
  }
  const std::vector<wxTreeItemId> items = VisibleItems();
  auto at = std::find(items.begin(), items.end(), chosen_);
  wxTreeItemId next;
  // Nothing is chosen, or the choice sits under a collapsed filter: stepping starts at the first
  // item. At either end `next` stays invalid, so nothing changes and nothing is reported.
  if (at == items.end()) {
    if (!items.empty()) next = items.front();
  } else if (back && at != items.begin()) {
    next = *(at - 1);
  } else if (forward && at + 1 != items.end()) {
    next = *(at + 1);
  }
  if (next.IsOk()) Choose(next, true);
}

void CTreeCtrlFolder::OnMotion(wxMouseEvent& event) {
  event.Skip();
  int flags = 0;
  const wxTreeItemId item = HitTest(event.GetPosition(), flags);
  // Only highlights the item under the mouse; chosen_ stays until the button is released.
  if (item.IsOk() && (flags & wxTREE_HITTEST_ONITEM) != 0 && item != GetSelection()) SelectItem(item);
}

void CTreeCtrlFolder::OnLeftUp(wxMouseEvent& event) {
  int flags = 0;
  wxTreeItemId item = HitTest(event.GetPosition(), flags);
  // A release on the expand button only opens or closes a branch, so the list stays up.
  if ((flags & wxTREE_HITTEST_ONITEMBUTTON) != 0) {
    event.Skip();
    return;
  }
  // Released off the items, the click takes the one highlighted last.
  if (!item.IsOk()) item = GetSelection();
  // The popup closes first, so the parent's handler runs, and the field gets the focus, with the
  // list already gone.
  Dismiss();
  Choose(item, true);
}

void CTreeCtrlFolder::OnKey(wxKeyEvent& event) {
  switch (event.GetKeyCode()) {
    case WXK_ESCAPE:
      // Leaves chosen_ as it was, even if the highlight has moved.
      Dismiss();
      break;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
      Dismiss();
      Choose(GetSelection(), true);
      break;
    default:
      event.Skip();
  }
}

void CTreeCtrlFolder::OnExpanded(wxTreeEvent& event) {
  const wxTreeItemId item = event.GetItem();
  const PickerEntry* entry = EntryOf(item);
  if (entry == nullptr) return;
  // The open picture follows the closed one in the image list: an entry with image 0 shows 1 while
  // expanded. Both icon kinds are set, or the picture would change back on selection.
  const int image = entry->Image() + (IsExpanded(item) ? 1 : 0);
  SetItemImage(item, image, wxTreeItemIcon_Normal);
  SetItemImage(item, image, wxTreeItemIcon_Selected);
}

// ---- the field ----

CComboBoxFolder::CComboBoxFolder(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxComboCtrl(parent, id, wxString(), pos, size, wxCB_READONLY) {
  SetCustomPaintWidth(0);
}

// Can be called again to reload the entries: the tree is made once, then refilled, and the choice
// returns to the first filter without a report.
void CComboBoxFolder::CreateDropTree() {
  if (tree_ == nullptr) {
    tree_ = new CTreeCtrlFolder;
    // Creates the tree's window through its Create, so it must come before Fill adds items.
    SetPopupControl(tree_);
    SetPopupMaxHeight(kDropHeight);
  }
  tree_->Fill();
  wxTreeItemIdValue cookie;
  const wxTreeItemId first = tree_->GetFirstChild(tree_->GetRootItem(), cookie);
  if (first.IsOk()) {
    tree_->Expand(first);
    tree_->Choose(first, false);
  }
  Refresh();
}

// Looks up the word made from both ids. When no item has it, returns false and leaves the current
// choice alone.
bool CComboBoxFolder::SelectItemData(int32_t filterId, int32_t reviewId) {
  if (tree_ == nullptr) return false;
  const wxTreeItemId item = tree_->FindItemByData(PickerWord(filterId, reviewId));
  if (!item.IsOk()) return false;
  tree_->Choose(item, false);
  return true;
}

int32_t CComboBoxFolder::ChosenFilterId() const {
  const PickerEntry* e = tree_ != nullptr ? tree_->Chosen() : nullptr;
  return e != nullptr ? e->filterId : 0;
}

int32_t CComboBoxFolder::ChosenReviewId() const {
  const PickerEntry* e = tree_ != nullptr ? tree_->Chosen() : nullptr;
  return e != nullptr ? e->reviewId : 0;
}

}  // namespace cv
