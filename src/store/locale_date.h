// Dates in the program's regional patterns, written by the program itself: the short
// numeric form and the long form with day and month names. The patterns use
// Windows-style letters (d, M, y, quoted literal text); the names are the program's
// own Italian names from the string table (305-342). The interface is Italian, and so
// are its dates whatever the desktop's locale: start-up sets the Italian patterns.
#pragma once
#include <array>
#include <cstdint>
#include <ctime>
#include <string>

namespace cv {

struct LocaleDateFormats {
  std::string shortPattern = "MM/dd/yy";                   // at most 11 characters
  std::string longPattern = "ddd', 'MMMM' 'dd', 'yyyy";   // at most 34 characters
  std::array<std::string, 7> longDays, shortDays;          // Sunday first
  std::array<std::string, 12> longMonths, shortMonths;     // January first
};

// Filled once at start-up by InitLocaleDateFormats.
extern LocaleDateFormats g_LocaleDateFormats;

// The patterns (cut to 11 and 34 characters; an empty one keeps its default) and the
// names from the string table, cut to 11 characters (long) and 3 (short).
LocaleDateFormats MakeLocaleDateFormats(const std::string& shortPattern, const std::string& longPattern);
void InitLocaleDateFormats(const std::string& shortPattern, const std::string& longPattern);

// The patterns of an Italian user: "14/12/2026" and "lunedì 14 dicembre 2026"
// ("14 dicembre 2026" without the day name).
inline constexpr const char* kItalianShortDatePattern = "dd/MM/yyyy";
inline constexpr const char* kItalianLongDatePattern = "dddd d MMMM yyyy";
// Start-up: the Italian patterns, whatever the locale of the environment.
void InitItalianDateFormats();

// Flag bit 0: the short form; else the long form with the flags. Flag bit 1: the long
// form leaves out the day name and the text before the first field.
inline constexpr int kDateShort = 1;
inline constexpr int kDateNoDayName = 2;

// `date` is a broken-down time: tm_mday, tm_mon 0-11, tm_year since 1900, tm_wday 0-6.
std::string FormatLocaleDate(const std::tm& date, int flags,
                             const LocaleDateFormats& formats = g_LocaleDateFormats);
std::string FormatLocaleShortDate(const std::tm& date, const LocaleDateFormats& formats = g_LocaleDateFormats);
// A time (seconds since 1970) as the local date in the user's short date format;
// empty when the time has no local date.
std::string LocalShortDate(int64_t seconds);
std::string FormatLocaleLongDate(const std::tm& date, int flags,
                                 const LocaleDateFormats& formats = g_LocaleDateFormats);

}  // namespace cv
