#include "store/locale_date.h"

#include <gtest/gtest.h>

#include <vector>

namespace cv {
namespace {

// Tuesday 5 March 2024.
std::tm Date(int year, int month, int day, int wday) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_wday = wday;
  return tm;
}
const std::tm kTuesday = Date(2024, 3, 5, 2);

// Core text is cp1252: "marted\xec" is "martedì".
TEST(LocaleDate, NamesComeFromTheStringTable) {
  const LocaleDateFormats f = MakeLocaleDateFormats("", "");
  EXPECT_EQ(f.shortPattern, "MM/dd/yy");
  EXPECT_EQ(f.longPattern, "ddd', 'MMMM' 'dd', 'yyyy");
  EXPECT_EQ(f.longDays[0], "domenica");
  EXPECT_EQ(f.longDays[3], "mercoled\xec");
  EXPECT_EQ(f.shortDays[6], "sab");
  EXPECT_EQ(f.longMonths[8], "settembre");
  EXPECT_EQ(f.shortMonths[11], "dic");
  const LocaleDateFormats cut = MakeLocaleDateFormats("dd/MM/yyyy and more", std::string(40, 'd'));
  EXPECT_EQ(cut.shortPattern, "dd/MM/yyyy ");  // 11 characters
  EXPECT_EQ(cut.longPattern.size(), 34u);
}

struct ShortCase {
  const char* pattern;
  std::tm date;
  const char* expected;
};

TEST(LocaleDate, ShortDatesFollowTheOrderWidthsAndSeparatorOfThePattern) {
  const std::vector<ShortCase> cases = {
      {"dd/MM/yyyy", kTuesday, "05/03/2024"},
      {"d.M.yy", kTuesday, "5.3.24"},
      {"M/d/yyyy", kTuesday, "3/5/2024"},
      {"MM/dd/yy", kTuesday, "03/05/24"},
      {"yyyy/MM/dd", kTuesday, "2024/03/05"},  // year first: year, month, day
      {"yy-M-d", kTuesday, "24-3-5"},
      {"dd-MM-yyyy", Date(2005, 12, 31, 6), "31-12-2005"},
      {"dd/MM/yy", Date(2005, 1, 9, 0), "09/01/05"},
      {"dd/MM/yyyy", Date(2036, 1, 1, 2), "01/01/2036"},  // not 1936
      {"dd/MM/yyyy", Date(1999, 12, 31, 5), "31/12/1999"},
      {"dd.yyyy", kTuesday, "05/3/2024"},  // no "M": "/" separates
  };
  LocaleDateFormats f = MakeLocaleDateFormats("", "");
  for (const auto& c : cases) {
    f.shortPattern = c.pattern;
    EXPECT_EQ(FormatLocaleShortDate(c.date, f), c.expected) << c.pattern;
    EXPECT_EQ(FormatLocaleDate(c.date, kDateShort, f), c.expected) << c.pattern;
  }
}

struct LongCase {
  const char* pattern;
  int flags;
  const char* expected;
};

TEST(LocaleDate, LongDatesWithTheItalianNames) {
  const std::vector<LongCase> cases = {
      {"dddd d MMMM yyyy", 0, "marted\xec 5 marzo 2024"},
      {"dddd d MMMM yyyy", kDateNoDayName, "5 marzo 2024"},
      {"ddd', 'MMMM' 'dd', 'yyyy", 0, "mar, marzo 05, 2024"},
      {"ddd', 'MMMM' 'dd', 'yyyy", kDateNoDayName, "marzo 05, 2024"},
      {"dddd, dd MMMM yy", 0, "marted\xec, 05 marzo 24"},
      {"d M yyyy", 0, "5 3 2024"},           // a single "M": the month number
      {"dd/MM/yyyy", 0, "05/03/2024"},
      {"d MMM yyyy", 0, "5 mar 2024"},
      {"MMMM d, yyyy", 0, "marzo 5, 2024"},
      {"yyyy MMMM d", 0, "2024 marzo 5"},
      {"'Oggi \xe8' d MMMM yyyy", 0, "Oggi \xe8 5 marzo 2024"},  // a quoted text first is kept
      {"'Oggi \xe8' d MMMM yyyy", kDateNoDayName, "5 marzo 2024"},
      {"Le d MMMM yyyy", 0, "mar, marzo 05, 2024"},  // unquoted text first: the default pattern
  };
  LocaleDateFormats f = MakeLocaleDateFormats("", "");
  for (const auto& c : cases) {
    f.longPattern = c.pattern;
    EXPECT_EQ(FormatLocaleLongDate(kTuesday, c.flags, f), c.expected) << c.pattern;
    EXPECT_EQ(FormatLocaleDate(kTuesday, c.flags, f), c.expected) << c.pattern;
  }
}

TEST(LocaleDate, TheUsersShortPatternFromAStrftimeFormat) {
  struct Case {
    const char* format;
    const char* pattern;
  } const cases[] = {
      {"%d/%m/%Y", "dd/MM/yyyy"}, {"%m/%d/%y", "MM/dd/yy"},   {"%Y-%m-%d", "yyyy-MM-dd"},
      {"%F", "yyyy-MM-dd"},       {"%e.%m.%Y", "d.MM.yyyy"},  {"%a %d %b %Y", "MM/dd/yy"},  // names: the default
      {"%d/%m", "MM/dd/yy"},                                                                  // no year
  };
  for (const auto& c : cases) EXPECT_EQ(ShortDatePatternFromStrftime(c.format), c.pattern) << c.format;
}

}  // namespace
}  // namespace cv
