// Menu items that show a category's colour: a 14 x 14 swatch before the category's
// name. The pop-up menu hook turns every item of a menu (and its sub-menus) whose
// command is a colour command (40047 to 40078) and whose text is a category id into
// such an item, keeping its check mark and its enabled state.
#pragma once
#include <wx/bitmap.h>
#include <wx/menu.h>

#include <cstdint>
#include <functional>

#include "classify/categories.h"

namespace cv {

// The swatch of a colour item: the colour in a 14 x 14 square with a dark frame, or a
// grey square for a disabled item.
wxBitmap CategorySwatchBitmap(ColorRef colour, bool enabled);

class C16ColorMenuItem : public wxMenuItem {
 public:
  static constexpr int kFirstCommand = 40047;
  static constexpr int kLastCommand = 40078;

  C16ColorMenuItem(wxMenu* menu, int menuId, int32_t categoryId, const CCategoryData& table, bool checkable);
  int32_t CategoryId() const { return categoryId_; }
  // The swatch again for the enabled state (a disabled item shows grey).
  void ShowEnabled(bool enabled);

 private:
  int32_t categoryId_;
  ColorRef colour_;
};

// The frame's pop-up menu hook. `commandOf` gives the command of a menu id. The number
// of items turned.
int SetUpColorMenuItems(wxMenu& menu, const CCategoryData& table, const std::function<int(int menuId)>& commandOf);

}  // namespace cv
