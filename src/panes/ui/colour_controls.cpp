/*
 * Provides a pop-up palette, a split button that opens it, a combo box of palette colours and a
 * list box that writes categories in their colours. The pop-up sends its events to the button that
 * owns it; the button updates its own state and sends events of its own to its parent. A selection
 * ends once, by choice, by cancel or by dismissal, and the pop-up then destroys itself after the
 * running handler has returned. The combo and the list stand apart from that path and share the
 * colour conversions with it.
 */
#include "panes/ui/colour_controls.h"

#include <wx/colordlg.h>
#include <wx/dcbuffer.h>
#include <wx/display.h>
#include <wx/renderer.h>
#include <wx/settings.h>

#include "platform/cp1252.h"
#include "platform/string_table.h"

namespace cv {

// These events carry the colour in the extra long. The int differs by sender: the pop-up puts the
// entry there, the button its own window id.
wxDEFINE_EVENT(EVT_CV_COLOUR_SELCHANGE, wxCommandEvent);
wxDEFINE_EVENT(EVT_CV_COLOUR_DROPDOWN, wxCommandEvent);
wxDEFINE_EVENT(EVT_CV_COLOUR_CLOSEUP, wxCommandEvent);
wxDEFINE_EVENT(EVT_CV_COLOUR_SELENDOK, wxCommandEvent);
wxDEFINE_EVENT(EVT_CV_COLOUR_SELENDCANCEL, wxCommandEvent);
wxDEFINE_EVENT(EVT_CV_COLOUR_MAINCLICK, wxCommandEvent);

// Red is in the lowest byte, then green, then blue: 0x0000FFFF gives red 255, green 255, blue 0,
// which is yellow.
wxColour ToWxColour(ColorRef c) { return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

ColorRef FromWxColour(const wxColour& c) { return Rgb(c.Red(), c.Green(), c.Blue()); }

namespace {

wxColour Sys(wxSystemColour c) { return wxSystemSettings::GetColour(c); }

// Resource strings come as Windows-1252 bytes and go through UTF-8 to become a wxString.
wxString Text(int id) { return wxString::FromUTF8(Cp1252ToUtf8(LoadResString(id))); }

wxRect ToRect(const PopupRect& r) { return wxRect(r.left, r.top, r.Width(), r.Height()); }

// The screen the pop-up opens on: the display under the point, and the edges of all
// displays together.
PopupScreen ScreenAt(const wxPoint& at) {
  // width and height hold the right and bottom edges of the display in desktop coordinates, not
  // its size. A display 1920 wide that starts at x = 1920 gives width 3840. A display left of the
  // origin, say at -1280, makes virtualLeft -1280.
  PopupScreen s;
  int display = wxDisplay::GetFromPoint(at);
  // A point outside all displays falls back to the first one.
  if (display == wxNOT_FOUND) display = 0;
  const wxRect primary = wxDisplay(static_cast<unsigned>(display)).GetGeometry();
  s.width = primary.GetRight() + 1;
  s.height = primary.GetBottom() + 1;
  s.virtualLeft = 0;
  s.virtualRight = s.width;
  for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) {
    const wxRect g = wxDisplay(i).GetGeometry();
    s.virtualLeft = std::min(s.virtualLeft, g.GetLeft());
    s.virtualRight = std::max(s.virtualRight, g.GetRight() + 1);
  }
  return s;
}

// A raised inner or sunken outer one-pixel edge.
void Edge(wxDC& dc, const wxRect& r, bool raised) {
  // Raised means light on the left and top and dark on the right and bottom; sunken swaps the two.
  // DrawLine leaves out its end point, so the + 1 is what fills the last pixel of the top and
  // right edges.
  dc.SetPen(wxPen(raised ? Sys(wxSYS_COLOUR_BTNHIGHLIGHT) : Sys(wxSYS_COLOUR_BTNSHADOW)));
  dc.DrawLine(r.GetLeft(), r.GetBottom(), r.GetLeft(), r.GetTop());
  dc.DrawLine(r.GetLeft(), r.GetTop(), r.GetRight() + 1, r.GetTop());
  dc.SetPen(wxPen(raised ? Sys(wxSYS_COLOUR_BTNSHADOW) : Sys(wxSYS_COLOUR_BTNHIGHLIGHT)));
  dc.DrawLine(r.GetRight(), r.GetTop() + 1, r.GetRight(), r.GetBottom() + 1);
  dc.DrawLine(r.GetLeft(), r.GetBottom(), r.GetRight(), r.GetBottom());
}

}  // namespace

// ---- pop-up ----

CColourPopup::CColourPopup(wxWindow* parent, const wxPoint& at, int buttonHeight, ColorRef colour,
                           const wxString& defaultText, const wxString& customText)
    : wxPopupTransientWindow(parent, wxBORDER_NONE),
      owner_(parent),
      defaultText_(defaultText),
      customText_(customText),
      initial_(colour),
      currentColour_(colour) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
  // The texts must be measured with the pop-up's own font before the layout, as the layout is
  // computed from the larger width and height of the two.
  wxClientDC dc(this);
  dc.SetFont(GetFont());
  wxSize text(0, 0);
  for (const wxString* t : {&defaultText_, &customText_}) {
    if (t->empty()) continue;
    const wxSize e = dc.GetTextExtent(*t);
    text.x = std::max(text.x, e.x);
    text.y = std::max(text.y, e.y);
  }
  // GetMetric can return -1 where the metric is not supported; the lower bound of 2 covers that.
  const int margin = std::max(wxSystemSettings::GetMetric(wxSYS_EDGE_X, this), 2);
  // An empty text means the pop-up has no such entry, neither in the layout nor for the keys.
  layout_ = LayoutColourPopup(margin, text.x, text.y, !defaultText_.empty(), !customText_.empty());
  // The entry that matches the opening colour stays marked as chosen while the pop-up is open.
  // current_ starts on it and then follows the mouse and the keys.
  chosen_ = ChosenEntry(colour, layout_.hasDefault, layout_.hasCustom);
  current_ = chosen_;
  SetClientSize(layout_.width, layout_.height);
  const PopupPoint p = PlaceColourPopup(at.x, at.y, layout_.width, layout_.height, buttonHeight, ScreenAt(at));
  // The button's height has already been taken into account in the placing, so Position gets a
  // zero size and adds no offset of its own.
  Position(wxPoint(p.x, p.y), wxSize(0, 0));

  Bind(wxEVT_PAINT, &CColourPopup::OnPaint, this);
  Bind(wxEVT_MOTION, &CColourPopup::OnMotion, this);
  Bind(wxEVT_LEFT_UP, &CColourPopup::OnLeftUp, this);
  Bind(wxEVT_KEY_DOWN, &CColourPopup::OnKeyDown, this);
  // The hook comes before the key-down event. A key handled there is not skipped, so no key-down
  // follows and the selection does not move twice.
  Bind(wxEVT_CHAR_HOOK, &CColourPopup::OnKeyDown, this);
}

// ProcessEvent runs the owner's handler before it returns, so state the handler may look at or
// cause to be tested, such as ended_, has to be set before the call.
void CColourPopup::Notify(const wxEventType& type, ColorRef colour, int index) {
  wxCommandEvent e(type, GetId());
  e.SetEventObject(this);
  e.SetExtraLong(static_cast<long>(colour));
  e.SetInt(index);
  if (owner_) owner_->GetEventHandler()->ProcessEvent(e);
}

void CColourPopup::SetCurrent(int entry) {
  // Staying on the same entry sends nothing, so mouse movement within one cell does not flood the
  // owner with change events. After the end of the selection nothing moves any more.
  if (entry == current_ || ended_) return;
  // Numbers past the last palette cell are taken as the custom entry.
  if (entry > kPaletteCount - 1) entry = kEntryCustom;
  current_ = entry;
  currentColour_ = EntryColour(entry, initial_);
  Refresh();
  // Palette cells have tips in the string table, one id per cell counted from kPaletteTipFirst.
  // The text entries have none.
  if (entry >= 0 && entry < kPaletteCount) SetToolTip(Text(kPaletteTipFirst + entry));
  else UnsetToolTip();
  Notify(EVT_CV_COLOUR_SELCHANGE, currentColour_, current_);
}

void CColourPopup::MoveCurrent(PopupKey key) {
  SetCurrent(NextEntry(current_, key, layout_.hasDefault, layout_.hasCustom));
}

void CColourPopup::EndSelection(bool ok) {
  // The first end wins; later key presses or clicks before the window is destroyed do nothing.
  if (ended_) return;
  ColorRef colour = initial_;
  if (ok && current_ == kEntryCustom) {
    // The desktop's colour chooser, on the colour the pop-up opened with.
    childDialog_ = true;
    // childDialog_ is set while the chooser is open, because the chooser takes the activation and
    // OnDismiss would otherwise report a cancel. Cancelling the chooser turns the whole selection
    // into a cancel with the opening colour.
    wxColourData data;
    data.SetChooseFull(true);
    data.SetColour(ToWxColour(initial_));
    wxColourDialog dialog(owner_, &data);
    ok = dialog.ShowModal() == wxID_OK;
    if (ok) colour = FromWxColour(dialog.GetColourData().GetColour());
    childDialog_ = false;
  } else if (ok) {
    colour = currentColour_;
  }
  // Set before the event and before Dismiss, so that an OnDismiss arriving during either does not
  // send a second end event.
  ended_ = true;
  Notify(ok ? EVT_CV_COLOUR_SELENDOK : EVT_CV_COLOUR_SELENDCANCEL, colour, current_);
  Finish();
}

void CColourPopup::Finish() {
  if (IsShown()) Dismiss();
  // Destroying is put off until the current event is done, since this is reached from the pop-up's
  // own mouse and key handlers.
  CallAfter([this] { Destroy(); });
}

void CColourPopup::OnDismiss() {
  // A click outside, or the program losing the activation: a cancel.
  if (!ended_ && !childDialog_) {
    // The owner gets the opening colour back, which lets it undo any colour it took on while the
    // mouse moved over the entries.
    ended_ = true;
    Notify(EVT_CV_COLOUR_SELENDCANCEL, initial_, current_);
    CallAfter([this] { Destroy(); });
  }
}

void CColourPopup::OnMotion(wxMouseEvent& event) {
  const int entry = layout_.EntryAt(event.GetX(), event.GetY());
  // Between entries the last one stays current, so the highlight does not flicker off in the gaps.
  if (entry != kEntryNone) SetCurrent(entry);
}

void CColourPopup::OnLeftUp(wxMouseEvent& event) {
  const wxPoint p = event.GetPosition();
  // A release anywhere inside the pop-up takes the current entry, even in a gap between cells. A
  // release outside cancels.
  EndSelection(p.x >= 0 && p.y >= 0 && p.x < layout_.width && p.y < layout_.height);
}

void CColourPopup::OnKeyDown(wxKeyEvent& event) {
  // Keys handled here are not skipped and so go no further; others are passed on.
  switch (event.GetKeyCode()) {
    case WXK_LEFT: MoveCurrent(PopupKey::kLeft); break;
    case WXK_UP: MoveCurrent(PopupKey::kUp); break;
    case WXK_RIGHT: MoveCurrent(PopupKey::kRight); break;
    case WXK_DOWN: MoveCurrent(PopupKey::kDown); break;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
    case WXK_SPACE: EndSelection(true); break;
    case WXK_ESCAPE: EndSelection(false); break;
    default: event.Skip(); break;
  }
}

void CColourPopup::DrawEntry(wxDC& dc, int entry) {
  // Current takes precedence over chosen: the current entry has a raised edge on the plain face,
  // the chosen one a sunken edge on a lighter fill.
  const bool isCurrent = entry == current_;
  const bool isChosen = entry == chosen_;
  const int m = layout_.margin;
  const wxColour face = Sys(wxSYS_COLOUR_BTNFACE);
  // Numbers from zero up are palette cells. Other values are the default or the custom text entry,
  // drawn further down.
  if (entry >= 0) {
    const wxRect cell = ToRect(layout_.Cell(entry));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(isChosen && !isCurrent ? Sys(wxSYS_COLOUR_BTNHIGHLIGHT) : face));
    dc.DrawRectangle(cell);
    if (isCurrent) Edge(dc, cell, true);
    else if (isChosen) Edge(dc, cell, false);
    // The swatch is inset by the margin plus the edge pixel on each side: with a margin of 2, a
    // cell of 18 pixels leaves a swatch of 12.
    const wxRect swatch = wxRect(cell).Deflate(m + 1);
    dc.SetPen(wxPen(Sys(wxSYS_COLOUR_BTNSHADOW)));
    dc.SetBrush(wxBrush(ToWxColour(PaletteColor(entry))));
    dc.DrawRectangle(swatch);
    return;
  }
  const bool isDefault = entry == kEntryDefault;
  wxRect r = ToRect(isDefault ? layout_.defaultRect : layout_.customRect);
  const wxString& text = isDefault ? defaultText_ : customText_;
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(face));
  dc.DrawRectangle(r);
  if (!isDefault) {
    // A separator above the custom entry.
    const int y = r.GetTop() + m;
    dc.SetPen(wxPen(Sys(wxSYS_COLOUR_BTNSHADOW)));
    dc.DrawLine(r.GetLeft() + 2 * m, y, r.GetRight() - 2 * m, y);
    dc.SetPen(wxPen(Sys(wxSYS_COLOUR_BTNHIGHLIGHT)));
    dc.DrawLine(r.GetLeft() + 2 * m, y + 1, r.GetRight() - 2 * m, y + 1);
    // Takes the separator's strip off the top. With m = 2 the two lines lie 2 and 3 pixels down
    // and the entry's box starts at 4.
    r.y += 2 * m;
    r.height -= 2 * m;
  }
  wxRect inner = r.Deflate(1);
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(isChosen && !isCurrent ? Sys(wxSYS_COLOUR_3DLIGHT) : face));
  dc.DrawRectangle(inner);
  dc.SetPen(wxPen(Sys(wxSYS_COLOUR_BTNSHADOW)));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawRectangle(wxRect(inner).Deflate(2 * m));
  if (isCurrent) Edge(dc, inner, true);
  else if (isChosen) Edge(dc, inner, false);
  dc.SetTextForeground(Sys(wxSYS_COLOUR_BTNTEXT));
  dc.DrawLabel(text, inner, wxALIGN_CENTER);
}

void CColourPopup::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(wxBrush(Sys(wxSYS_COLOUR_BTNFACE)));
  dc.Clear();
  dc.SetFont(GetFont());
  if (layout_.hasDefault) DrawEntry(dc, kEntryDefault);
  for (int i = 0; i < kPaletteCount; ++i) DrawEntry(dc, i);
  if (layout_.hasCustom) DrawEntry(dc, kEntryCustom);
  // The outer edge comes last, so that no entry paints over it.
  Edge(dc, wxRect(0, 0, layout_.width, layout_.height), true);
}

// ---- colour button ----

CMyColorButton::CMyColorButton(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxControl(parent, id, pos, size, wxBORDER_NONE | wxWANTS_CHARS),
      defaultColour_(Rgb(255, 255, 0)),
      colour_(Rgb(255, 255, 0)),
      defaultText_(Text(kTextRemoveHighlight)) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetInitialSize(size);
  Bind(wxEVT_PAINT, &CMyColorButton::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, &CMyColorButton::OnLeftDown, this);
  Bind(wxEVT_LEFT_UP, &CMyColorButton::OnLeftUp, this);
  // The wxWANTS_CHARS style lets Enter reach this handler inside a dialog instead of pressing the
  // dialog's default button.
  Bind(wxEVT_KEY_DOWN, &CMyColorButton::OnKeyDown, this);
  // OnPaint draws the focus state, so both focus changes need a repaint.
  Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) { Refresh(); e.Skip(); });
  Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) { Refresh(); e.Skip(); });
  // The pop-up is created with this button as its owner, so its events arrive here and are sent on
  // by the button's own Notify.
  Bind(EVT_CV_COLOUR_SELCHANGE, &CMyColorButton::OnPopupChange, this);
  Bind(EVT_CV_COLOUR_SELENDOK, &CMyColorButton::OnPopupOk, this);
  Bind(EVT_CV_COLOUR_SELENDCANCEL, &CMyColorButton::OnPopupCancel, this);
}

wxSize CMyColorButton::DoGetBestClientSize() const { return FromDIP(wxSize(36, 26)); }

void CMyColorButton::SetColour(ColorRef colour) {
  // Sends no event; a change made by the program is not reported to the parent.
  colour_ = colour;
  Refresh();
}

void CMyColorButton::SetTexts(const wxString& defaultText, const wxString& customText) {
  // The texts are handed to the pop-up when it is created, so a change shows the next time it
  // opens. An empty text leaves out its entry.
  defaultText_ = defaultText;
  customText_ = customText;
}

void CMyColorButton::Notify(const wxEventType& type, ColorRef colour) {
  wxCommandEvent e(type, GetId());
  e.SetEventObject(this);
  e.SetExtraLong(static_cast<long>(colour));
  e.SetInt(GetId());
  // Straight to the owner: the button's own handlers take the pop-up's events of the
  // same kinds.
  if (wxWindow* owner = GetParent()) owner->GetEventHandler()->ProcessEvent(e);
}

void CMyColorButton::ClickAt(int x) {
  // Left of the arrow part the click reports the present colour and opens nothing. The arrow part
  // opens the pop-up.
  if (x < GetClientSize().x - FromDIP(kArrowPart)) {
    dropState_ = 0;
    Notify(EVT_CV_COLOUR_MAINCLICK, colour_);
    return;
  }
  dropState_ = 1;
  Refresh();
  const wxRect screen = GetScreenRect();
  // GetBottomLeft is the last pixel row of the button, so one more gives the first row below it.
  // The pop-up destroys itself; popup_ is just cleared when its end event arrives.
  popup_ = new CColourPopup(this, screen.GetBottomLeft() + wxPoint(0, 1), screen.height, colour_, defaultText_,
                            customText_);
  popup_->Popup();
  Notify(EVT_CV_COLOUR_DROPDOWN, colour_);
}

void CMyColorButton::OnLeftDown(wxMouseEvent& event) {
  pressed_ = true;
  SetFocus();
  Refresh();
  event.Skip();
}

void CMyColorButton::OnLeftUp(wxMouseEvent& event) {
  // A release counts only after a press on this button, and dragging off the button before letting
  // go drops the click.
  if (!pressed_) return;
  pressed_ = false;
  Refresh();
  if (GetClientRect().Contains(event.GetPosition())) ClickAt(event.GetX());
}

void CMyColorButton::OnKeyDown(wxKeyEvent& event) {
  // Space or Enter presses the main part; Alt+Down or F4 opens the colours, as a
  // drop-down does.
  const int key = event.GetKeyCode();
  // The keys go through ClickAt with an x inside the wanted part: the last pixel is the arrow, 0
  // is the main part.
  if ((key == WXK_DOWN && event.AltDown()) || key == WXK_F4) ClickAt(GetClientSize().x - 1);
  else if (key == WXK_SPACE || key == WXK_RETURN) ClickAt(0);
  else event.Skip();
}

void CMyColorButton::OnPopupChange(wxCommandEvent& event) {
  const ColorRef colour = static_cast<ColorRef>(event.GetExtraLong());
  // With track_ set the button takes on each colour as the user moves over the entries. The parent
  // hears of the change either way.
  if (track_) SetColour(colour);
  chosenIndex_ = event.GetInt();
  Notify(EVT_CV_COLOUR_SELCHANGE, colour);
}

void CMyColorButton::OnPopupOk(wxCommandEvent& event) {
  const ColorRef colour = static_cast<ColorRef>(event.GetExtraLong());
  // With tracking on, colour_ may already be the picked colour. The comparison below then finds no
  // difference, and the parent does not get the same change twice.
  const ColorRef before = colour_;
  popup_ = nullptr;
  chosenIndex_ = event.GetInt();
  dropState_ = 0;
  colour_ = colour;
  Refresh();
  // Repaints at once, so the new colour is visible even if a handler called below takes long or
  // opens a window.
  Update();
  // The parent is told of the closing first, then of the choice, and last of the change if the
  // colour differs.
  Notify(EVT_CV_COLOUR_CLOSEUP, colour);
  Notify(EVT_CV_COLOUR_SELENDOK, colour);
  if (colour != before) Notify(EVT_CV_COLOUR_SELCHANGE, colour);
}

void CMyColorButton::OnPopupCancel(wxCommandEvent& event) {
  const ColorRef colour = static_cast<ColorRef>(event.GetExtraLong());
  popup_ = nullptr;
  dropState_ = 0;
  // The pop-up sends the colour it was opened with, so this takes back what tracking may have set.
  colour_ = colour;
  Refresh();
  Notify(EVT_CV_COLOUR_CLOSEUP, colour);
  Notify(EVT_CV_COLOUR_SELENDCANCEL, colour);
}

void CMyColorButton::DrawHighlighterIcon(wxDC& dc, const wxRect& box, bool enabled) {
  // A marker pen, slanted, its tip at the lower left.
  const wxColour ink = enabled ? Sys(wxSYS_COLOUR_BTNTEXT) : Sys(wxSYS_COLOUR_GRAYTEXT);
  const int x = box.x, y = box.y;
  // The body's lower left side, from (5, 8) to (8, 11), is also a side of the tip, so the two
  // shapes join without a gap.
  const wxPoint body[] = {{x + 5, y + 8}, {x + 11, y + 2}, {x + 14, y + 5}, {x + 8, y + 11}};
  dc.SetPen(wxPen(ink));
  dc.SetBrush(wxBrush(enabled ? Sys(wxSYS_COLOUR_WINDOW) : Sys(wxSYS_COLOUR_BTNFACE)));
  dc.DrawPolygon(4, body);
  const wxPoint tip[] = {{x + 5, y + 8}, {x + 8, y + 11}, {x + 3, y + 11}};
  dc.SetBrush(wxBrush(ink));
  dc.DrawPolygon(3, tip);
}

void CMyColorButton::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
  dc.Clear();
  // The button looks pressed while the pop-up is open, not just while the mouse is down.
  const bool pressed = pressed_ || dropState_ == 1;
  int flags = 0;
  if (pressed) flags |= wxCONTROL_PRESSED;
  if (HasFocus() || dropState_ == 1) flags |= wxCONTROL_FOCUSED;
  if (!IsEnabled()) flags |= wxCONTROL_DISABLED;
  wxRect r = GetClientRect();
  wxRendererNative::Get().DrawPushButton(this, dc, r, flags);
  // Arrow, line and icon are placed from r, so shifting it moves the content along with the
  // pressed face.
  if (pressed) r.Offset(1, 1);
  const int edge = std::max(wxSystemSettings::GetMetric(wxSYS_EDGE_X, this), 1);
  r.Deflate(edge);
  // The arrow at the right end, an etched line before it.
  const int right = r.GetRight() - edge / 2;
  const int mid = r.y + r.height / 2;
  const wxColour ink = IsEnabled() ? *wxBLACK : Sys(wxSYS_COLOUR_GRAYTEXT);
  const wxPoint arrow[] = {{right - 6, mid - 1}, {right - 2, mid - 1}, {right - 4, mid + 1}};
  dc.SetPen(wxPen(ink));
  dc.SetBrush(wxBrush(ink));
  dc.DrawPolygon(3, arrow);
  // For a button 36 wide, not pressed, with an edge of 2, r ends at 33 and `right` is 32. The
  // arrow spans 26 to 30, and the two lines stand at 23 and 24.
  const int line = right - 6 - edge / 2 - 2;
  dc.SetPen(wxPen(Sys(wxSYS_COLOUR_BTNSHADOW)));
  dc.DrawLine(line, r.y + 2, line, r.GetBottom() - 1);
  dc.SetPen(wxPen(Sys(wxSYS_COLOUR_BTNHIGHLIGHT)));
  dc.DrawLine(line + 1, r.y + 2, line + 1, r.GetBottom() - 1);
  // The icon, and under it the colour bar (none for "no colour" chosen by its entry).
  const wxRect icon(r.x + 2, r.y + 1, 16, 12);
  DrawHighlighterIcon(dc, icon, IsEnabled());
  if (IsEnabled() && chosenIndex_ != kEntryDefault) {
    // kNoColour is not a colour that can be drawn, so the default colour takes its place in the
    // bar.
    const ColorRef bar = colour_ == kNoColour ? defaultColour_ : colour_;
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(ToWxColour(bar)));
    dc.DrawRectangle(icon.x + 1, icon.y + 12, 12, 5);
  }
}

// ---- colour combo ----

CComboColorPicker::CComboColorPicker(wxWindow* parent, wxWindowID id)
    : wxOwnerDrawnComboBox(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxCB_READONLY) {
  // An item's position is its palette index, which SelectedColour and SelectColour rely on. The
  // number text is not drawn; OnDrawItem paints the colour instead.
  for (int i = 0; i < kPaletteCount; ++i) Append(wxString::Format("%d", i));
  SetMinSize(FromDIP(wxSize(90, -1)));
}

ColorRef CComboColorPicker::SelectedColour() const {
  const int i = GetSelection();
  // With nothing selected the first palette colour is returned, so callers get a usable colour in
  // any case.
  return i == wxNOT_FOUND ? PaletteColor(0) : PaletteColor(i);
}

void CComboColorPicker::SelectColour(ColorRef colour) { SetSelection(PaletteIndex(colour)); }

void CComboColorPicker::OnDrawItem(wxDC& dc, const wxRect& rect, int item, int flags) const {
  // A negative item means that the closed control is being painted with nothing selected.
  if (item < 0) return;
  wxRect r = rect;
  if (flags & wxODCB_PAINTING_SELECTED) {
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(Sys(wxSYS_COLOUR_HIGHLIGHT)));
    dc.DrawRectangle(rect);
  }
  r.Deflate(2);
  dc.SetPen(*wxBLACK_PEN);
  dc.SetBrush(wxBrush(ToWxColour(PaletteColor(item))));
  dc.DrawRectangle(r);
}

wxCoord CComboColorPicker::OnMeasureItem(size_t) const { return FromDIP(18); }

wxCoord CComboColorPicker::OnMeasureItemWidth(size_t) const { return FromDIP(60); }

// ---- category list ----

CColorListBox::CColorListBox(wxWindow* parent, wxWindowID id) : wxVListBox(parent, id) {}

void CColorListBox::Append(const std::string& text, int32_t categoryId) {
  items_.push_back({wxString::FromUTF8(Cp1252ToUtf8(text)), categoryId});
  // wxVListBox stores no rows and asks for them by number, so its count must follow items_ after
  // each change.
  SetItemCount(items_.size());
  RefreshAll();
}

void CColorListBox::Clear() {
  items_.clear();
  SetItemCount(0);
  RefreshAll();
}

void CColorListBox::Delete(int index) {
  // Rows out of range, wxNOT_FOUND among them, are ignored.
  if (index < 0 || index >= Count()) return;
  items_.erase(items_.begin() + index);
  SetItemCount(items_.size());
  RefreshAll();
}

int32_t CColorListBox::CategoryOf(int index) const {
  // 0 is also the answer for a row out of range; OnDrawItem treats category 0 as one without a
  // colour of its own.
  return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)].category : 0;
}

wxString CColorListBox::TextOf(int index) const {
  return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)].text : wxString();
}

void CColorListBox::OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const {
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(IsSelected(n) ? Sys(wxSYS_COLOUR_HIGHLIGHT) : Sys(wxSYS_COLOUR_LISTBOX)));
  dc.DrawRectangle(rect);
}

void CColorListBox::OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const {
  if (n >= items_.size()) return;
  const Item& item = items_[n];
  // Selection comes first, then the disabled state, then the category. The colour is looked up at
  // each paint, so a changed category colour shows at the next repaint without filling the list
  // again.
  wxColour colour;
  if (IsSelected(n)) colour = Sys(wxSYS_COLOUR_HIGHLIGHTTEXT);
  else if (!IsEnabled()) colour = Sys(wxSYS_COLOUR_GRAYTEXT);
  else if (item.category == 0) colour = Sys(wxSYS_COLOUR_WINDOWTEXT);
  else colour = ToWxColour(TheCategories().Lookup(item.category).color);
  dc.SetTextForeground(colour);
  wxRect text = rect;
  text.x += 3;
  text.width -= 3;
  dc.DrawLabel(item.text, text, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
}

wxCoord CColorListBox::OnMeasureItem(size_t) const { return GetCharHeight() + FromDIP(4); }

}  // namespace cv
