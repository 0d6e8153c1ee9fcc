/*
 * Keeps the day of the field as text in a combo control and reads it back through ParseDayText
 * whenever a date is asked for, so typed and picked days obey the same rules. When the drop-down
 * opens, the combo hands its text to the calendar, which holds a chosen day and, apart from it,
 * the month shown. The calendar writes to the field only on a click or Enter, as text made by
 * DayText. Months count from 1 in DayOfYear and from 0 in wxDateTime; DaysIn, DayOf and DateOf
 * convert between them.
 */
#include "platform/ui/date_field.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include <algorithm>
#include <cstdio>

#include "platform/ui/dialog_text.h"
#include "platform/string_table.h"

namespace cv {
namespace {

// String table: day names from Sunday (305 long, 312 short), months (319 long).
constexpr int kFirstShortDay = 312;
constexpr int kFirstMonth = 319;

wxString Res(int id) { return Core(LoadResString(id)); }

int DaysIn(int year, int month) {
  return wxDateTime::GetNumberOfDays(static_cast<wxDateTime::Month>(month - 1), year);
}

DayOfYear DayOf(const wxDateTime& d) {
  return {d.GetYear(), static_cast<int>(d.GetMonth()) + 1, static_cast<int>(d.GetDay())};
}

wxDateTime DateOf(const DayOfYear& d) {
  return wxDateTime(static_cast<wxDateTime::wxDateTime_t>(d.day), static_cast<wxDateTime::Month>(d.month - 1), d.year);
}

// The month calendar of the drop-down: a header with the month and the year between two
// arrows, the days of the week from Monday, and the month's days; the day shown is
// marked, a click picks a day, the arrows and Page Up/Down move by month.
class MonthCalendar : public wxWindow, public wxComboPopup {
 public:
  bool Create(wxWindow* parent) override {
    if (!wxWindow::Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE | wxWANTS_CHARS))
      return false;
    // wxAutoBufferedPaintDC needs this style, and OnPaint then clears the background itself.
    // wxWANTS_CHARS above lets the arrows and Enter reach OnKey.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &MonthCalendar::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &MonthCalendar::OnClick, this);
    Bind(wxEVT_KEY_DOWN, &MonthCalendar::OnKey, this);
    return true;
  }
  wxWindow* GetControl() override { return this; }
  void SetStringValue(const wxString& text) override {
    const std::optional<DayOfYear> d = ParseDayText(text.utf8_string());
    // A text that names no day opens the calendar on today.
    chosen_ = d.value_or(DayOf(wxDateTime::Today()));
    shownYear_ = chosen_.year;
    shownMonth_ = chosen_.month;
    Refresh();
  }
  wxString GetStringValue() const override { return wxString::FromUTF8(DayText(chosen_)); }
  // Eight rows: the header, the day names and up to six weeks. A month of 31 days that starts on a
  // Sunday fills slots 6 to 36, which end in the sixth week.
  wxSize GetAdjustedSize(int, int, int) override { return wxSize(Cell().x * 7 + 2, Cell().y * 8 + 2); }
  void OnPopup() override { SetFocus(); }

 private:
  // OnPaint and OnClick both measure by this cell, so the drawing and the click areas change
  // together.
  wxSize Cell() const {
    const wxSize text = GetTextExtent("00");
    return wxSize(std::max(text.x + FromDIP(14), FromDIP(30)), text.y + FromDIP(8));
  }
  int FirstColumn() const {
    // Monday first: Sunday is the last column.
    const int weekday = static_cast<int>(wxDateTime(1, static_cast<wxDateTime::Month>(shownMonth_ - 1), shownYear_)
                                             .GetWeekDay());
    // wxDateTime counts Sunday as 0: it becomes column 6, and Monday (1) becomes column 0.
    return (weekday + 6) % 7;
  }
  // Changes the month shown, not the chosen day. December plus one is 13, carried to January of
  // the next year.
  void MoveMonth(int by) {
    shownMonth_ += by;
    while (shownMonth_ < 1) shownMonth_ += 12, --shownYear_;
    while (shownMonth_ > 12) shownMonth_ -= 12, ++shownYear_;
    Refresh();
  }
  void Pick(const DayOfYear& d) {
    chosen_ = d;
    Dismiss();
    // SetValue, unlike ChangeValue, sends a text event, so whoever listens to the field learns of
    // the pick.
    if (GetComboCtrl()) GetComboCtrl()->SetValue(wxString::FromUTF8(DayText(d)));
  }
  void OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize cell = Cell();
    const wxColour back = wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX);
    const wxColour text = wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOXTEXT);
    dc.SetBackground(wxBrush(back));
    dc.Clear();
    dc.SetFont(GetFont());
    dc.SetTextForeground(text);
    // Header: "‹  dicembre 2026  ›".
    const wxRect header(0, 0, cell.x * 7, cell.y);
    const wxString title = Res(kFirstMonth + shownMonth_ - 1) + wxString::Format(" %d", shownYear_);
    dc.SetFont(GetFont().Bold());
    dc.DrawLabel(title, header, wxALIGN_CENTER);
    dc.DrawLabel(wxString::FromUTF8("\xE2\x80\xB9"), wxRect(0, 0, cell.x, cell.y), wxALIGN_CENTER);
    dc.DrawLabel(wxString::FromUTF8("\xE2\x80\xBA"), wxRect(cell.x * 6, 0, cell.x, cell.y), wxALIGN_CENTER);
    dc.SetFont(GetFont());
    // The days of the week, Monday first.
    dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
    // The string table starts on Sunday, so column 0 takes entry 1 and column 6 wraps to entry 0.
    for (int c = 0; c < 7; ++c)
      dc.DrawLabel(Res(kFirstShortDay + (c + 1) % 7), wxRect(c * cell.x, cell.y, cell.x, cell.y), wxALIGN_CENTER);
    const int first = FirstColumn();
    const int days = DaysIn(shownYear_, shownMonth_);
    const DayOfYear today = DayOf(wxDateTime::Today());
    for (int d = 1; d <= days; ++d) {
      // 1 December 2026 is a Tuesday, so `first` is 1; the 14th gets slot 14, which is column 0 of
      // row 4, counting the two heading rows.
      const int slot = first + d - 1;
      const wxRect r((slot % 7) * cell.x, (2 + slot / 7) * cell.y, cell.x, cell.y);
      const DayOfYear day{shownYear_, shownMonth_, d};
      // Tested before today's outline: a chosen day that is also today gets the filled mark alone.
      if (day == chosen_) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)));
        dc.DrawRectangle(wxRect(r).Deflate(1));
        dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT));
      } else {
        dc.SetTextForeground(text);
        if (day == today) {
          dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)));
          dc.SetBrush(*wxTRANSPARENT_BRUSH);
          dc.DrawRectangle(wxRect(r).Deflate(1));
        }
      }
      dc.DrawLabel(wxString::Format("%d", d), r, wxALIGN_CENTER);
    }
  }
  void OnClick(wxMouseEvent& event) {
    const wxSize cell = Cell();
    const wxPoint p = event.GetPosition();
    const int column = p.x / cell.x, row = p.y / cell.y;
    if (row == 0) {
      if (column == 0) MoveMonth(-1);
      else if (column == 6) MoveMonth(1);
      return;
    }
    if (row < 2) return;
    // The inverse of the slot in OnPaint: row 4, column 0 with a first column of 1 gives 14. Cells
    // before the 1st give 0 or less, cells after the month's end too much, and both are ignored.
    const int day = (row - 2) * 7 + column - FirstColumn() + 1;
    if (day >= 1 && day <= DaysIn(shownYear_, shownMonth_)) Pick({shownYear_, shownMonth_, day});
  }
  void OnKey(wxKeyEvent& event) {
    // The keys move chosen_ inside the calendar; the field keeps its text until Enter, and Escape
    // closes without writing. A month step lands on the last day when the day does not exist
    // there: 31 January goes to 28 or 29 February.
    wxDateTime d = DateOf(chosen_);
    switch (event.GetKeyCode()) {
      case WXK_LEFT: d -= wxDateSpan::Day(); break;
      case WXK_RIGHT: d += wxDateSpan::Day(); break;
      case WXK_UP: d -= wxDateSpan::Week(); break;
      case WXK_DOWN: d += wxDateSpan::Week(); break;
      case WXK_PAGEUP: d -= wxDateSpan::Month(); break;
      case WXK_PAGEDOWN: d += wxDateSpan::Month(); break;
      case WXK_RETURN:
      case WXK_NUMPAD_ENTER: Pick(chosen_); return;
      case WXK_ESCAPE: Dismiss(); return;
      default: event.Skip(); return;
    }
    chosen_ = DayOf(d);
    shownYear_ = chosen_.year;
    shownMonth_ = chosen_.month;
    Refresh();
  }

  DayOfYear chosen_ = DayOf(wxDateTime::Today());
  // Initialised from chosen_, which therefore has to be declared first.
  int shownYear_ = chosen_.year, shownMonth_ = chosen_.month;
};

}  // namespace

std::string DayText(const DayOfYear& day) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", day.day, day.month, day.year);
  return text;
}

std::optional<DayOfYear> ParseDayText(const std::string& text) {
  // n counts the numbers begun; `part` and `digits` hold the value and the length of each.
  // "5/3/26" gives 5, 3 and 26 with lengths 1, 1 and 2, hence 5 March 2026.
  int part[3] = {0, 0, 0}, digits[3] = {0, 0, 0}, n = 0;
  bool inNumber = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      if (!inNumber) {
        if (n == 3) return std::nullopt;
        inNumber = true;
        ++n;
      }
      // At most four digits a number, which also keeps the value far from overflow.
      if (++digits[n - 1] > 4) return std::nullopt;
      part[n - 1] = part[n - 1] * 10 + (c - '0');
    } else if (c == '/' || c == '.' || c == '-' || c == ' ') {
      if (!inNumber) {
        // Spaces may lead or repeat, but another separator must directly follow a digit: "14/
        // 12/2026" is taken, "14//12/2026" is not.
        if (c != ' ') return std::nullopt;
        continue;
      }
      inNumber = false;
    } else {
      return std::nullopt;
    }
  }
  if (n != 3) return std::nullopt;
  DayOfYear d{part[2], part[1], part[0]};
  // The length decides, not the value: "26" is 2026, while "0026" stays year 26 and is refused
  // below.
  if (digits[2] <= 2) d.year += 2000;
  // The month is checked before DaysIn, which casts it to wxDateTime's enumeration.
  if (d.year < 1900 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1 || d.day > DaysIn(d.year, d.month))
    return std::nullopt;
  return d;
}

CDateField::CDateField(wxWindow* parent, wxWindowID id, const wxDateTime& date, const wxPoint& pos, const wxSize& size)
    : wxPanel(parent, id, pos, size, wxTAB_TRAVERSAL | wxNO_BORDER) {
  combo_ = new wxComboCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0);
  combo_->UseAltPopupWindow(false);
  combo_->SetPopupControl(new MonthCalendar);
  // Wide enough for "00/00/0000" and the drop-down button.
  combo_->SetMinSize(wxSize(combo_->GetTextExtent("00/00/00000").x + combo_->GetButtonSize().x + FromDIP(20), -1));
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  sizer->Add(combo_, 1, wxALIGN_CENTER_VERTICAL);
  SetSizerAndFit(sizer);
  SetValue(date);
  // A text that names no day goes back to the last day it named when the field is left.
  combo_->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
    e.Skip();
    if (const std::optional<DayOfYear> d = ParseDayText(combo_->GetValue().utf8_string()))
      combo_->ChangeValue(wxString::FromUTF8(DayText(*d)));
  });
}

wxDateTime CDateField::GetValue() const {
  const std::optional<DayOfYear> d = ParseDayText(combo_->GetValue().utf8_string());
  return d ? DateOf(*d) : wxDateTime();
}

void CDateField::SetValue(const wxDateTime& date) {
  // ChangeValue sends no text event, so a date set by code is not announced as a pick is.
  combo_->ChangeValue(date.IsValid() ? wxString::FromUTF8(DayText(DayOf(date))) : wxString());
}

void CDateField::ShowCalendar() { combo_->Popup(); }

}  // namespace cv
