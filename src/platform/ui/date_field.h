// A date field of the program's windows: it shows and takes dates as the Italian
// interface writes them ("14/12/2026"), whatever the desktop's locale, and its drop-down
// calendar names the months and the days of the week in Italian. The toolkit's own
// date picker takes its format and its names from the C library's locale, which a
// desktop without an Italian locale does not have. The day may be typed (day, month
// and year, apart by "/", "." or "-"; a year of two digits is of this century) or
// picked in the calendar, which opens on the day shown and moves by month.
#pragma once
#include <wx/combo.h>
#include <wx/datetime.h>
#include <wx/panel.h>

#include <optional>
#include <string>

namespace cv {

struct DayOfYear {
  int year = 0, month = 0, day = 0;  // month 1-12
  bool operator==(const DayOfYear&) const = default;
};

// "14/12/2026".
std::string DayText(const DayOfYear& day);
// The day a typed text names, or nothing (a day that does not exist names nothing).
std::optional<DayOfYear> ParseDayText(const std::string& text);

class CDateField : public wxPanel {
 public:
  CDateField(wxWindow* parent, wxWindowID id, const wxDateTime& date = wxDefaultDateTime,
             const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize);

  // The day shown at midnight (local time); invalid while the text names no day.
  wxDateTime GetValue() const;
  // Shows the day of `date`; an invalid date empties the field.
  void SetValue(const wxDateTime& date);
  wxComboCtrl* Combo() const { return combo_; }
  // Opens the calendar (as the drop-down button does).
  void ShowCalendar();

 private:
  wxComboCtrl* combo_ = nullptr;
};

}  // namespace cv
