// Small controls shared by several dialogs: the gradient title strip of the options
// dialog (CNetButton), the font-name combo box that shows each face in itself
// (CCustComboBox), the push button with a right-pointing arrow (CMenuButton), an
// animation that sits in a pane of a status bar and follows it (CStatusbarAnimate),
// the list whose cells the owner edits in place (CMyListCtrl), and a plain picture
// (CTransparentImage).
#pragma once
#include <wx/animate.h>
#include <wx/control.h>
#include <wx/listctrl.h>
#include <wx/odcombo.h>
#include <wx/statbmp.h>

#include "panes/small_controls.h"

class wxStatusBar;

namespace cv {

// A title on a horizontal gradient. A text with a tab shows the part after it at the
// right in the second font. An empty text leaves a plain face-coloured strip.
class CNetButton : public wxControl {
 public:
  CNetButton(wxWindow* parent, wxWindowID id, const wxString& text = wxEmptyString);

  void SetColours(ColorRef start, ColorRef end, ColorRef text);
  // The title's font (bold by default) and the font of the part after the tab.
  void SetTitleFont(const wxFont& font) { titleFont_ = font; Refresh(); }
  void SetSecondFont(const wxFont& font) { secondFont_ = font; Refresh(); }
  void SetLabel(const wxString& label) override;
  bool AcceptsFocus() const override { return false; }

 protected:
  wxSize DoGetBestClientSize() const override;

 private:
  void OnPaint(wxPaintEvent& event);

  ColorRef start_ = kTitleStripStart;
  ColorRef end_ = kTitleStripEnd;
  ColorRef text_ = kTitleStripText;
  wxFont titleFont_;
  wxFont secondFont_;
};

// The installed faces, each drawn in itself. With `plain` it is an ordinary read-only
// combo box of texts.
class CCustComboBox : public wxOwnerDrawnComboBox {
 public:
  CCustComboBox(wxWindow* parent, wxWindowID id, bool plain = false);
  // The faces are listed once the control exists (its first idle moment).
  bool Filled() const { return filled_; }
  void FillFonts();
  wxString SelectedFace() const;
  // Selects the face; one that is not installed selects the face the desktop draws it
  // with. False when neither is listed.
  bool SelectFace(const wxString& face);

  void OnDrawItem(wxDC& dc, const wxRect& rect, int item, int flags) const override;
  wxCoord OnMeasureItem(size_t item) const override;

 private:
  bool plain_;
  bool filled_ = false;
};

// A push button that draws a small arrow pointing right; a click sends wxEVT_BUTTON.
class CMenuButton : public wxControl {
 public:
  CMenuButton(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize);

 protected:
  wxSize DoGetBestClientSize() const override;

 private:
  void OnPaint(wxPaintEvent& event);
  void Click();
  bool pressed_ = false;
};

// An animation in a pane of a frame's status bar, inside the pane less one pixel, kept
// there when the status bar changes size.
class CStatusbarAnimate : public wxAnimationCtrl {
 public:
  // Null when the frame has no status bar or the animation cannot be read.
  static CStatusbarAnimate* Create(wxWindow* frame, int animationId, int pane);
  int Pane() const { return pane_; }
  // Moves the control onto its pane when the pane has moved.
  void Place();

 private:
  CStatusbarAnimate(wxStatusBar* bar, const wxAnimation& animation, int pane);
  wxStatusBar* bar_;
  int pane_;
  wxRect placed_;
};

// The owner is asked to begin or end the edit of a cell: GetInt() is the row,
// GetExtraLong() the column (-1, -1 when no cell was being edited).
wxDECLARE_EVENT(EVT_CV_CELL_BEGIN_EDIT, wxCommandEvent);
wxDECLARE_EVENT(EVT_CV_CELL_END_EDIT, wxCommandEvent);

// A report list whose cells of column 1 and later the owner edits in place: a click on
// such a cell of the focused row asks to begin there (ending the edit before); a click
// elsewhere asks to end. A cell's text shows as a tip while the mouse is over it. Rows
// whose second column is empty are drawn in red while that column is visible.
class CMyListCtrl : public wxListCtrl {
 public:
  CMyListCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize);

  // The cell at a point of the list's client area (row -1 when none).
  CellRef CellAt(const wxPoint& point) const;
  const CellEditTracker& Edits() const { return edits_; }
  // The owner ended the edit itself.
  void EditEnded() { edits_.Clear(); }
  // Sets a cell's text and keeps the row's colour right.
  void SetCellText(long row, int column, const wxString& text);
  void UpdateRowColours();
  // Handles a left click at a client point as the mouse does.
  void ClickAt(const wxPoint& point);

 private:
  void OnLeftDown(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnBeginLabelEdit(wxListEvent& event);
  void OnSetFocus(wxFocusEvent& event);
  void UpdateRowColour(long row);
  wxWindow* RowsWindow() const;
  wxPoint ListPoint(const wxMouseEvent& event) const;
  void Post(const wxEventType& type, const CellRef& cell);

  CellEditTracker edits_;
  CellRef tipCell_;
};

// A plain picture.
class CTransparentImage : public wxStaticBitmap {
 public:
  using wxStaticBitmap::wxStaticBitmap;
};

}  // namespace cv
