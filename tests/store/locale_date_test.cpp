#include "store/locale_date.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "store/clock.h"
#include "../tools/italian_locale.h"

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

// The interface is Italian, and so are its dates whatever the locale of the
// environment: under it_IT (made with localedef where the system has none) and under
// C the start-up's formats write "14 dicembre 2026" and "14/12/2026"; formats never
// set up by a start-up read the same.
TEST(LocaleDate, DatesAreItalianWhateverTheLocale) {
  std::tm day{};
  day.tm_year = 126;
  day.tm_mon = 11;
  day.tm_mday = 14;
  day.tm_wday = 1;
  const auto expectItalian = [&](const LocaleDateFormats& f, const char* where) {
    EXPECT_EQ(FormatLocaleLongDate(day, kDateNoDayName, f), "14 dicembre 2026") << where;
    EXPECT_EQ(FormatLocaleLongDate(day, 0, f), "luned\xec 14 dicembre 2026") << where;
    EXPECT_EQ(FormatLocaleShortDate(day, f), "14/12/2026") << where;
  };
  expectItalian(LocaleDateFormats{}, "never set up");
  const std::string saved = std::getenv("LC_ALL") ? std::getenv("LC_ALL") : "";
  ::setenv("LC_ALL", "C", 1);
  InitItalianDateFormats();
  expectItalian(g_LocaleDateFormats, "C");
  if (saved.empty()) ::unsetenv("LC_ALL"); else ::setenv("LC_ALL", saved.c_str(), 1);
  test::ItalianLocale italian;
  if (!italian.Available()) GTEST_SKIP() << "localedef cannot make it_IT.UTF-8 here";
  InitItalianDateFormats();
  italian.Leave();
  expectItalian(g_LocaleDateFormats, "it_IT");
}

}  // namespace
}  // namespace cv

namespace {

std::string WallClock(int64_t t) {
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

// TZ as it was before a test that changes it, set back when the test ends (also when
// an assertion ends it early).
class KeptZone {
 public:
  KeptZone() {
    const char* before = std::getenv("TZ");
    had_ = before != nullptr;
    if (had_) saved_ = before;
  }
  ~KeptZone() {
    if (had_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  KeptZone(const KeptZone&) = delete;
  KeptZone& operator=(const KeptZone&) = delete;

 private:
  bool had_ = false;
  std::string saved_;
};

}  // namespace

// Local times are converted with the zone in force: the answers kept between calls
// must match the C library's conversion, across a daylight-saving change, and follow
// a change of TZ at once.
TEST(LocalTimeConversion, MatchesTheLibraryAndFollowsAZoneChange) {
  const KeptZone kept;
  auto library = [](int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm));
  };
  struct Case {
    int y, mo, d, h, mi, s;
  };
  const Case cases[] = {{2024, 1, 1, 0, 0, 0},   {2024, 3, 31, 1, 59, 59}, {2024, 3, 31, 3, 0, 0},
                        {2024, 10, 27, 2, 30, 0}, {2024, 10, 27, 3, 0, 0},  {2038, 1, 19, 12, 0, 0},
                        {1997, 8, 14, 17, 30, 0}, {2024, 2, 30, 0, 0, 0},   {2024, 7, 15, 23, 59, 59},
                        {2024, 4, 31, 8, 0, 0},   {2024, 9, 7, 23, 30, 0},  {2024, 9, 8, 0, 30, 0},
                        {2024, 9, 8, 12, 0, 0},   {2024, 4, 6, 23, 30, 0},  {2024, 1, 1, 25, 0, 0}};
  // Santiago changes its clocks at midnight.
  for (const char* zone : {"Europe/Rome", "America/New_York", "UTC", "America/Santiago"}) {
    setenv("TZ", zone, 1);
    tzset();
    for (int pass = 0; pass < 2; ++pass) {  // the second pass answers from what was kept
      for (const Case& c : cases) {
        const int64_t ours = cv::FromLocalTime(c.y, c.mo, c.d, c.h, c.mi, c.s);
        const int64_t theirs = library(c.y, c.mo, c.d, c.h, c.mi, c.s);
        // A time the clock shows twice (when it goes back) has two right answers; the
        // library's pick depends on its earlier calls. Both show the asked time.
        EXPECT_TRUE(ours == theirs || (std::abs(ours - theirs) == 3600 && WallClock(ours) == WallClock(theirs)))
            << zone << " " << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ": " << ours
            << " against " << theirs;
      }
    }
  }
}

// The zone is followed however the environment changes: TZ set when absent after
// other variables came and went (the table may keep its place), TZ moved by the
// removal of a variable before it, a putenv value changed in place.
TEST(LocalTimeConversion, FollowsTZThroughEveryChangeOfTheEnvironment) {
  const KeptZone kept;
  const int64_t noon = 1276603200;  // 2010-06-15 12:00 UTC
  const auto hour = [&] {
    std::tm m{};
    EXPECT_TRUE(cv::ToLocalTime(noon, m));
    return m.tm_hour;
  };
  static char own[] = "TZ=UTC";
  const struct Step {
    const char* what;
    std::function<void()> change;
    int hour;
  } steps[] = {
      {"TZ unset", [] { unsetenv("TZ"); setenv("CV_ZONE_A", "1", 1); unsetenv("CV_ZONE_A"); }, -1},
      {"TZ added after a variable came and went", [] { setenv("TZ", "Europe/Rome", 1); }, 14},
      {"a variable before TZ removed", [] { unsetenv("TZ"); setenv("CV_ZONE_B", "1", 1); setenv("TZ", "UTC", 1); }, 12},
      {"it moves TZ", [] { unsetenv("CV_ZONE_B"); setenv("TZ", "America/New_York", 1); }, 8},
      {"putenv", [] { unsetenv("TZ"); putenv(own); }, 12},
      {"its value changed in place", [] { std::memcpy(own + 3, "EST", 3); }, 7},
      {"TZ set again", [] { setenv("TZ", "Asia/Tokyo", 1); }, 21},
  };
  for (const Step& step : steps) {
    hour();  // what is kept is current before the change
    step.change();
    tzset();
    std::tm lib{};
    const std::time_t tt = noon;
    ASSERT_TRUE(localtime_r(&tt, &lib));
    EXPECT_EQ(hour(), step.hour < 0 ? lib.tm_hour : step.hour) << step.what;
    EXPECT_EQ(hour(), lib.tm_hour) << step.what;
  }
}

// The split of a time into the local date and time must be the C library's, field by
// field, on ordinary days, on days with a clock change, in leap years, and follow a
// change of TZ at once.
TEST(LocalTimeConversion, SplitsLikeTheLibraryAndFollowsAZoneChange) {
  const KeptZone kept;
  const int64_t times[] = {1711846799, 1711846800, 1711850400, 1729990800, 1729994399, 1729994400,
                           1709164800, 1709251199, 1735689599, 31536000,   4102444800, 253370764799,
                           1276603200, 1276603200 + 43200, 1725764400, 1712458800};
  for (const char* zone : {"Europe/Rome", "America/New_York", "Australia/Lord_Howe", "UTC", "America/Santiago"}) {
    setenv("TZ", zone, 1);
    tzset();
    for (int pass = 0; pass < 2; ++pass) {
      for (const int64_t t : times) {
        std::tm ours{}, theirs{};
        const std::time_t tt = static_cast<std::time_t>(t);
        ASSERT_TRUE(localtime_r(&tt, &theirs));
        ASSERT_TRUE(cv::ToLocalTime(t, ours));
        const auto fields = [](const std::tm& m) {
          return std::vector<long>{m.tm_year, m.tm_mon, m.tm_mday, m.tm_hour, m.tm_min, m.tm_sec,
                                   m.tm_wday, m.tm_yday, m.tm_isdst, m.tm_gmtoff};
        };
        EXPECT_EQ(fields(ours), fields(theirs)) << zone << " " << t;
        EXPECT_STREQ(ours.tm_zone, theirs.tm_zone) << zone << " " << t;
      }
    }
  }
}
