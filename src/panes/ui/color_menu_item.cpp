// Colour menu items; see color_menu_item.h.
#include "panes/ui/color_menu_item.h"

#include <wx/control.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>

#include <string>

#include "panes/ui/colour_controls.h"
#include "platform/ui/dialog_text.h"

namespace cv {

namespace {

constexpr int kSwatch = 14;

// The whole text as a category id, or false.
bool ParseCategoryId(const wxString& text, int32_t& id) {
  // Accepts decimal digits with an optional leading minus: "12" gives 12 and "-5" gives -5, while
  // "", "-" and "1a" are refused. On false `id` is left untouched.
  const std::string s = text.utf8_string();
  if (s.empty()) return false;
  size_t i = s[0] == '-' ? 1 : 0;
  if (i == s.size()) return false;
  for (size_t k = i; k < s.size(); ++k)
    if (s[k] < '0' || s[k] > '9') return false;
  if (s.size() > 10) return false;
  id = static_cast<int32_t>(std::stol(s));
  return true;
}

}  // namespace

wxBitmap CategorySwatchBitmap(ColorRef colour, bool enabled) {
  wxBitmap bitmap(kSwatch, kSwatch, 24);
  wxMemoryDC dc(bitmap);
  const wxColour grey = wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
  dc.SetPen(wxPen(enabled ? wxColour(64, 64, 64) : grey));
  dc.SetBrush(wxBrush(enabled ? ToWxColour(colour) : grey));
  dc.DrawRectangle(0, 0, kSwatch, kSwatch);
  // The bitmap has to be released from the memory DC before it is used elsewhere.
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

C16ColorMenuItem::C16ColorMenuItem(wxMenu* menu, int menuId, int32_t categoryId, const CCategoryData& table,
                                   bool checkable)
    : wxMenuItem(menu, menuId, wxControl::EscapeMnemonics(Core(table.GetName(categoryId))), wxEmptyString,
                 checkable ? wxITEM_CHECK : wxITEM_NORMAL),
      categoryId_(categoryId),
      colour_(table.GetColor(categoryId)) {
  // The name and the colour are read from the table once, here. A later change in the table does
  // not reach an existing item. EscapeMnemonics keeps an ampersand in a name visible instead of
  // making it a shortcut mark.
  SetBitmap(CategorySwatchBitmap(colour_, true));
}

void C16ColorMenuItem::ShowEnabled(bool enabled) { SetBitmap(CategorySwatchBitmap(colour_, enabled)); }

int SetUpColorMenuItems(wxMenu& menu, const CCategoryData& table, const std::function<int(int menuId)>& commandOf) {
  // Sub-menus are handled by recursion and their count is added in. A replacement goes in at the
  // position of the old item, so the loop can go on by position.
  int turned = 0;
  for (size_t pos = 0; pos < menu.GetMenuItemCount(); ++pos) {
    wxMenuItem* item = menu.FindItemByPosition(pos);
    if (wxMenu* sub = item->GetSubMenu()) {
      turned += SetUpColorMenuItems(*sub, table, commandOf);
      continue;
    }
    // Items already turned are passed over, so running the hook again on the same menu does not
    // rebuild them, even if a category's name is itself a number.
    if (dynamic_cast<C16ColorMenuItem*>(item)) continue;
    const int command = commandOf(item->GetId());
    int32_t id = 0;
    if (command < C16ColorMenuItem::kFirstCommand || command > C16ColorMenuItem::kLastCommand ||
        !ParseCategoryId(item->GetItemLabelText(), id))
      continue;
    // The states are read now because the old item is deleted before the new one is inserted.
    const bool checkable = item->IsCheckable();
    const bool checked = checkable && item->IsChecked();
    const bool enabled = item->IsEnabled();
    auto* colour = new C16ColorMenuItem(&menu, item->GetId(), id, table, checkable);
    colour->ShowEnabled(enabled);
    // Remove detaches the item and hands it to the caller, hence the delete. Insert then gives the
    // new item to the menu. `item` must not be used after this.
    delete menu.Remove(item);
    menu.Insert(pos, colour);
    colour->Enable(enabled);
    // `checked` can be true only for a checkable item, so Check is not called on a plain one.
    if (checked) colour->Check(true);
    ++turned;
  }
  return turned;
}

}  // namespace cv
