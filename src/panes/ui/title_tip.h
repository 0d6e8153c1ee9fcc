// The in-place title tip of a list: a small window laid exactly over a cell whose text
// does not fit, showing the whole text as the cell shows it (the row's font and colour
// on the list's background), from the cell's left edge on. It lets every click and every pointer move through to the list beneath (its
// input region is empty), so a click on the tip or next to it acts on the row that is
// really there; the list moves, shows and hides it.
#pragma once
#include <wx/popupwin.h>

namespace cv {

class CTitleTip : public wxPopupWindow {
 public:
  explicit CTitleTip(wxWindow* list);

  // Shows `text` over `cellOnScreen` (screen coordinates) with the text `offset`
  // pixels from the cell's left edge, in `font` and `colour`; a text that fits the cell
  // shows no tip. True when the tip is shown.
  bool ShowOver(const wxRect& cellOnScreen, const wxString& text, int offset, const wxFont& font,
                const wxColour& colour);
  // Hides the tip (nothing when it is hidden).
  void HideTip();

  const wxString& Text() const { return text_; }

 private:
  void OnPaint(wxPaintEvent&);
  void PassInputThrough();

  wxWindow* list_;
  wxString text_;
  int offset_ = 0;
  wxColour colour_;
};

}  // namespace cv
