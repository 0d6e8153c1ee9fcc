/*
 * Computes the pop-up's geometry, placement and key moves purely from the arguments, keeping no
 * state between calls. LayoutColourPopup fixes cell size and entry boxes; Cell and EntryAt then
 * read that result, so a drawn cell and its hit area agree. Entries travel as ints, 0 to 15 for
 * cells and negative codes for the rest, a numbering shared by ChosenEntry, NextEntry and
 * EntryColour.
 */
#include "panes/colour_popup.h"

#include <algorithm>

namespace cv {
namespace {

constexpr int kRows = (kPaletteCount + kPopupColumns - 1) / kPopupColumns;
constexpr int kLastCell = kPaletteCount - 1;

// The entry above the grid, else the one below it, else `otherwise`.
int DefaultElseCustom(bool hasDefault, bool hasCustom, int otherwise) {
  return hasDefault ? kEntryDefault : hasCustom ? kEntryCustom : otherwise;
}
int CustomElseDefault(bool hasDefault, bool hasCustom, int otherwise) {
  return hasCustom ? kEntryCustom : hasDefault ? kEntryDefault : otherwise;
}

}  // namespace

PopupRect ColourPopupLayout::Cell(int index) const {
  const int column = index % kPopupColumns;
  const int row = index / kPopupColumns;
  PopupRect r;
  r.left = column * cell + margin;
  // The grid starts one margin below the default box when there is one: with margin 2 and a box 25
  // high, row 0 begins at 2 + 25 + 2 = 29.
  r.top = row * cell + margin + (hasDefault ? defaultRect.Height() + margin : 0);
  r.right = r.left + cell;
  r.bottom = r.top + cell;
  return r;
}

int ColourPopupLayout::EntryAt(int x, int y) const {
  if (hasCustom && customRect.Contains(x, y)) return kEntryCustom;
  if (hasDefault && defaultRect.Contains(x, y)) return kEntryDefault;
  for (int i = 0; i < kPaletteCount; ++i)
    if (Cell(i).Contains(x, y)) return i;
  return kEntryNone;
}

ColourPopupLayout LayoutColourPopup(int margin, int textWidth, int textHeight, bool hasDefault, bool hasCustom) {
  ColourPopupLayout l;
  l.margin = margin;
  l.cell = std::max(18, 2 * margin + 7);
  l.rows = kRows;
  l.hasDefault = hasDefault;
  l.hasCustom = hasCustom;
  const int boxHeight = textHeight + 4 * margin + 2;
  const int boxWidth = textWidth + 2 * margin;
  l.width = 2 * margin + kPopupColumns * l.cell;
  l.height = 2 * margin + kRows * l.cell;
  if (hasDefault) {
    l.width = std::max(l.width, boxWidth);
    l.defaultRect = {margin, margin, l.width - margin, 2 * margin + boxHeight};
    l.height += 2 * margin + l.defaultRect.Height();
  }
  if (hasCustom) {
    l.width = std::max(l.width, boxWidth);
    // The height so far is this box's top, so the default box must have added its share first.
    // With margin 2, text height 13 and both entries, the top is 40 + 29 = 69, the bottom 94 and
    // the final height 98.
    l.customRect = {margin, l.height, l.width - margin, l.height + margin + boxHeight};
    l.height += 2 * margin + l.customRect.Height();
  }
  // A default box widened after the grid was laid out spans the final width.
  if (hasDefault) l.defaultRect.right = l.width - margin;
  return l;
}

PopupPoint PlaceColourPopup(int x, int y, int width, int height, int buttonHeight, const PopupScreen& s) {
  PopupPoint p{x, y};
  if (p.x + width > s.width) {
    if (p.x >= s.width && s.virtualRight > s.width) {
      // On a monitor right of the primary: only as far as that monitor's edge needs.
      if (p.x + width > s.virtualRight) p.x = s.virtualRight - width;
    } else {
      // A pop-up that starts on the primary is pulled back to its edge: x 1900 and width 150 on a
      // 1920 wide screen give 1770.
      p.x = s.width - width;
    }
  }
  if (p.x < 0) {
    // Only a pop-up wholly left of the primary may keep a negative x; one straddling the edge
    // moves to 0.
    if (p.x + width <= 0 && s.virtualLeft < 0) {
      if (p.x < s.virtualLeft) p.x = s.virtualLeft;
    } else {
      p.x = 0;
    }
  }
  if (p.y + height > s.height) p.y -= height + buttonHeight;
  return p;
}

int ChosenEntry(ColorRef colour, bool hasDefault, bool hasCustom) {
  for (int i = 0; i < kPaletteCount; ++i)
    if (PaletteColor(i) == colour) return i;
  if (colour == kNoColour && hasDefault) return kEntryDefault;
  if (hasCustom) return kEntryCustom;
  return kEntryNone;
}

// The entries form a ring: default, cells 0 to 15, custom, and round again, skipping an entry that
// does not exist. Up and Down move by 8 inside the grid, so Down from 3 gives 11, while Down from
// 11 would give 19 and leaves the grid.
int NextEntry(int current, PopupKey key, bool hasDefault, bool hasCustom) {
  const bool back = key == PopupKey::kLeft || key == PopupKey::kUp;
  if (current == kEntryDefault) return back ? (hasCustom ? kEntryCustom : kLastCell) : 0;
  if (current == kEntryCustom) return back ? kLastCell : (hasDefault ? kEntryDefault : 0);
  if (current < 0 || current > kLastCell) return back ? kLastCell : 0;
  const int row = current / kPopupColumns;
  switch (key) {
    case PopupKey::kLeft:
      return current > 0 ? current - 1 : DefaultElseCustom(hasDefault, hasCustom, kLastCell);
    case PopupKey::kUp:
      return row > 0 ? current - kPopupColumns : DefaultElseCustom(hasDefault, hasCustom, kLastCell);
    case PopupKey::kRight:
      return current < kLastCell ? current + 1 : CustomElseDefault(hasDefault, hasCustom, 0);
    case PopupKey::kDown:
      return current + kPopupColumns <= kLastCell ? current + kPopupColumns
                                                  : CustomElseDefault(hasDefault, hasCustom, 0);
  }
  return current;
}

ColorRef EntryColour(int entry, ColorRef initial) {
  if (entry >= 0 && entry < kPaletteCount) return PaletteColor(entry);
  if (entry == kEntryDefault) return kNoColour;
  return initial;
}

}  // namespace cv
