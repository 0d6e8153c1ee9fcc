// The colour pop-up's rules: the sixteen colours of the palette as a grid of 8 columns,
// with an optional default entry above it ("no colour") and an optional custom entry
// below it (any colour, from the desktop's colour chooser); its size and its place on
// the screen; which entry the mouse is over; how the arrow keys move between entries;
// and the colour each entry stands for. The window (ui/colour_controls) only draws
// and reports.
#pragma once
#include <cstdint>

#include "classify/categories.h"

namespace cv {

// "No colour": what the default entry reports.
inline constexpr ColorRef kNoColour = 0xFF000000;

inline constexpr int kPaletteCount = 16;
inline constexpr int kPopupColumns = 8;

// Entries besides the cells 0..15.
inline constexpr int kEntryNone = -1;
inline constexpr int kEntryCustom = -2;
inline constexpr int kEntryDefault = -3;

struct PopupRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const PopupRect&) const = default;
};

// The pop-up's layout in client pixels.
struct ColourPopupLayout {
  int margin = 0;
  int cell = 0;
  int rows = 0;
  int width = 0;
  int height = 0;
  bool hasDefault = false;
  bool hasCustom = false;
  PopupRect defaultRect;
  PopupRect customRect;

  PopupRect Cell(int index) const;
  // The entry at a client point, or kEntryNone when the point hits none.
  int EntryAt(int x, int y) const;
};

// `margin` is the desktop's edge width; `textWidth` and `textHeight` are the larger
// of the two entries' texts; an entry exists when its text is not empty.
ColourPopupLayout LayoutColourPopup(int margin, int textWidth, int textHeight, bool hasDefault, bool hasCustom);

// The screen as the pop-up's placement sees it.
struct PopupScreen {
  int width = 0, height = 0;              // the primary screen
  int virtualLeft = 0, virtualRight = 0;  // the virtual screen's edges
};
struct PopupPoint {
  int x = 0, y = 0;
  bool operator==(const PopupPoint&) const = default;
};
// The pop-up's top-left corner when it opens at (x, y) below a button of the given
// height: moved left to stay on the screen, and above the button when it would pass
// the screen's bottom.
PopupPoint PlaceColourPopup(int x, int y, int width, int height, int buttonHeight, const PopupScreen& screen);

// The entry a pop-up opened with `colour` marks as chosen.
int ChosenEntry(ColorRef colour, bool hasDefault, bool hasCustom);

enum class PopupKey { kLeft, kUp, kRight, kDown };
// The entry the key moves to from `current`.
int NextEntry(int current, PopupKey key, bool hasDefault, bool hasCustom);

// The colour of an entry: a cell's palette colour, kNoColour for the default entry,
// the colour the pop-up opened with for the custom entry (and for none).
ColorRef EntryColour(int entry, ColorRef initial);

// The palette's tool tips: string-table texts 600..615.
inline constexpr int kPaletteTipFirst = 600;
// The colour button's default entry text "Rimuovi evidenziazione".
inline constexpr int kTextRemoveHighlight = 616;

}  // namespace cv
