// Dates in the user's regional patterns, written by the program itself: the short
// numeric form and the long form with day and month names. The patterns are the
// user's (Windows-style letters: d, M, y, quoted literal text); the names are the
// program's own Italian names from the string table (305-342).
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

// The user's short date pattern from the LC_TIME locale of the environment
// (strftime's "%d/%m/%Y" becomes "dd/MM/yyyy"); "MM/dd/yy" when it has no usable one.
std::string UserShortDatePattern();
// The same conversion of a strftime date format.
std::string ShortDatePatternFromStrftime(const std::string& format);
// The user's long date pattern, in the order of the LC_TIME locale's numeric date:
// day first gives "dddd d MMMM yyyy" ("lunedì 14 dicembre 2026"), month first
// "dddd', 'MMMM d', 'yyyy", year first "yyyy MMMM d". Empty (the default pattern) for
// the C and POSIX locales and a locale without a usable numeric date.
std::string UserLongDatePattern();
// The same from a strftime date format.
std::string LongDatePatternFromStrftime(const std::string& format);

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
