// The caption strip over the tree and list panes: one line of text on a vertical
// colour gradient, with an optional icon at its right end. The gradient runs between
// two shades of the desktop's selection colour, and the text takes the selection's
// text colour, so it stays readable under every theme.
#pragma once
#include <wx/bitmap.h>
#include <wx/window.h>

namespace cv {

class CaptionStrip : public wxWindow {
 public:
  static constexpr int kHeight = 24;

  CaptionStrip(wxWindow* parent, wxWindowID id);

  void SetText(const wxString& text);
  const wxString& Text() const { return text_; }
  void SetIcon(const wxBitmap& icon);
  // Border width in pixels (0: none); the inside of the border is filled with the face colour.
  void SetBorderWidth(int width);

 protected:
  wxSize DoGetBestClientSize() const override;

 private:
  void OnPaint(wxPaintEvent&);
  void OnColoursChanged(wxSysColourChangedEvent&);

  wxString text_;
  wxBitmap icon_;
  int border_ = 0;
};

}  // namespace cv
