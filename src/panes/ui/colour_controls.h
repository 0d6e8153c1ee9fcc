// The colour controls: the pop-up grid of the sixteen palette colours (with an
// optional "no colour" entry above and an optional custom entry below), the drop-down
// colour button that opens it (the article pane's highlighter), and two owner-drawn
// controls of the category editor: the colour combo box and the category list.
//
// The pop-up reports to its button and the button to its owner with the colour events
// below; each carries the colour (GetExtraLong, a ColorRef, kNoColour for none) and,
// from the pop-up, the entry index (GetInt: 0-15 a cell, kEntryDefault,
// kEntryCustom), from the button its window id (GetId).
#pragma once
#include <wx/control.h>
#include <wx/odcombo.h>
#include <wx/popupwin.h>
#include <wx/vlbox.h>

#include <string>
#include <vector>

#include "panes/colour_popup.h"

namespace cv {

// The selection changed while the pop-up is open.
wxDECLARE_EVENT(EVT_CV_COLOUR_SELCHANGE, wxCommandEvent);
// The pop-up was opened.
wxDECLARE_EVENT(EVT_CV_COLOUR_DROPDOWN, wxCommandEvent);
// The pop-up closed.
wxDECLARE_EVENT(EVT_CV_COLOUR_CLOSEUP, wxCommandEvent);
// A colour was chosen.
wxDECLARE_EVENT(EVT_CV_COLOUR_SELENDOK, wxCommandEvent);
// The pop-up was dismissed without a choice.
wxDECLARE_EVENT(EVT_CV_COLOUR_SELENDCANCEL, wxCommandEvent);
// The colour button's main part was clicked.
wxDECLARE_EVENT(EVT_CV_COLOUR_MAINCLICK, wxCommandEvent);

wxColour ToWxColour(ColorRef colour);
ColorRef FromWxColour(const wxColour& colour);

class CColourPopup : public wxPopupTransientWindow {
 public:
  // Opens at (x, y) in screen pixels below a control `buttonHeight` high (moved to
  // stay on the screen), marking the entry of `colour`. Texts are UTF-8; an empty
  // text leaves its entry out. The pop-up deletes itself when it ends.
  CColourPopup(wxWindow* parent, const wxPoint& at, int buttonHeight, ColorRef colour, const wxString& defaultText,
               const wxString& customText);

  const ColourPopupLayout& Layout() const { return layout_; }
  int Current() const { return current_; }
  int Chosen() const { return chosen_; }
  ColorRef CurrentColour() const { return currentColour_; }

  // What the mouse and the keys do (also for tests).
  void SetCurrent(int entry);
  void MoveCurrent(PopupKey key);
  // Ends with OK (the custom entry first asks the desktop's colour chooser) or cancels.
  void EndSelection(bool ok);

 private:
  void OnPaint(wxPaintEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnKeyDown(wxKeyEvent& event);
  void OnDismiss() override;
  void DrawEntry(wxDC& dc, int entry);
  void Notify(const wxEventType& type, ColorRef colour, int index);
  void Finish();

  wxWindow* owner_;
  ColourPopupLayout layout_;
  wxString defaultText_, customText_;
  ColorRef initial_;
  ColorRef currentColour_;
  int current_ = kEntryNone;
  int chosen_ = kEntryNone;
  bool ended_ = false;
  bool childDialog_ = false;
};

class CMyColorButton : public wxControl {
 public:
  CMyColorButton(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                 const wxSize& size = wxDefaultSize);

  ColorRef Colour() const { return colour_; }
  void SetColour(ColorRef colour);
  ColorRef DefaultColour() const { return defaultColour_; }
  int ChosenIndex() const { return chosenIndex_; }
  bool Dropped() const { return dropState_ == 1; }
  void SetTrackSelection(bool on) { track_ = on; }
  void SetTexts(const wxString& defaultText, const wxString& customText);
  CColourPopup* Popup() const { return popup_; }

  // A click at a point of the button: the main part, or the arrow at its right end.
  void ClickAt(int x);
  static constexpr int kArrowPart = 9;

 protected:
  wxSize DoGetBestClientSize() const override;

 private:
  void OnPaint(wxPaintEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnKeyDown(wxKeyEvent& event);
  void OnPopupChange(wxCommandEvent& event);
  void OnPopupOk(wxCommandEvent& event);
  void OnPopupCancel(wxCommandEvent& event);
  void Notify(const wxEventType& type, ColorRef colour);
  void DrawHighlighterIcon(wxDC& dc, const wxRect& box, bool enabled);

  ColorRef defaultColour_;
  ColorRef colour_;
  wxString defaultText_;
  wxString customText_;
  int chosenIndex_ = 12;
  int dropState_ = 0;
  bool track_ = false;
  bool pressed_ = false;
  CColourPopup* popup_ = nullptr;
};

// The category editor's colour choice: the sixteen palette colours as swatches.
class CComboColorPicker : public wxOwnerDrawnComboBox {
 public:
  CComboColorPicker(wxWindow* parent, wxWindowID id);
  // The selected colour (black when none is selected).
  ColorRef SelectedColour() const;
  void SelectColour(ColorRef colour);

  void OnDrawItem(wxDC& dc, const wxRect& rect, int item, int flags) const override;
  wxCoord OnMeasureItem(size_t item) const override;
  wxCoord OnMeasureItemWidth(size_t item) const override;
};

// The category list: each entry's text in the colour of its category.
class CColorListBox : public wxVListBox {
 public:
  CColorListBox(wxWindow* parent, wxWindowID id);
  void Append(const std::string& text, int32_t categoryId);  // text: core text
  void Clear();
  void Delete(int index);
  int32_t CategoryOf(int index) const;
  wxString TextOf(int index) const;
  int Count() const { return static_cast<int>(items_.size()); }

 protected:
  void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override;
  wxCoord OnMeasureItem(size_t n) const override;
  void OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const override;

 private:
  struct Item {
    wxString text;
    int32_t category;
  };
  std::vector<Item> items_;
};

}  // namespace cv
