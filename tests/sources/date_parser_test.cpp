// The free-form date parser against one table of texts. The clock is fixed at
// Tuesday 15 June 2010, 12:00:00 UTC (14:00 in Rome, daylight saving on); the time
// zone of the whole executable is Europe/Rome.
#include "sources/date_parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace cv {
namespace {

// Checks date texts against the exact second each should parse to, with the current time passed in
// so that relative texts repeat. The table kCases feeds two tests: one compares every row with
// DateParserAt at kNow, the other runs the rows flagged gnuAgrees through the system's date
// command. Further tests try more words of the grammar, compare DateParserAt with
// DateParserGrammarAt over a large product of text pieces, and call the parser from several
// threads at once. Utc turns the readable expectations into seconds since 1970 for all of them.
int64_t Utc(const char* text) {
  std::tm tm{};
  // The result is -2 and not -1, because -1 is what the tests expect for a text that must fail: a
  // mistyped expectation cannot then pass as an expected failure.
  if (std::sscanf(text, "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                  &tm.tm_sec) != 6)
    return -2;
  // std::tm counts years from 1900 and months from 0, so 2010-06 is stored as 110 and 5.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // timegm reads the fields as UTC. mktime would apply the Rome zone of the executable and shift
  // each expectation by one or two hours.
  return static_cast<int64_t>(::timegm(&tm));
}

const int64_t kNow = Utc("2010-06-15 12:00:00");
const int64_t kMidnight = Utc("2010-06-14 22:00:00");  // today 00:00 in Rome

// One row of the table: a text and the moment it must give when the clock stands at kNow.
struct Case {
  // In kCases this becomes part of a gtest test name, so it must be non-empty, unique in the table
  // and made of letters, digits or underscores.
  const char* name;
  const char* text;
  const char* utc;  // expected UTC, or nullptr for failure
  // True also covers texts that both sides must reject, such as "25:00". False merely keeps a row
  // out of the comparison with GNU date.
  bool gnuAgrees;   // GNU date reads it the same way (checked by the oracle test)
};

// A date without a time means local midnight, so it lands at 22:00 UTC the day before in summer
// and at 23:00 in winter. Some rows show less obvious readings. In "Sept 5 2010" the last number
// is the time 20:10, hence 18:10 UTC. In "10:00 + 3 days" the "+ 3" is an offset of three minutes,
// giving 09:57 UTC, and the bare "days" then adds one day. "next" counts as two, so "next month"
// from June is August. Where the arithmetic gives -1, the failure value, the expected result is 0.
const Case kCases[] = {
    // The mail-header form of feeds.
    {"MailHeaderWithOffset", "Tue, 15 Jun 2010 10:20:30 +0200", "2010-06-15 08:20:30", true},
    {"MailHeaderGmt", "Tue, 15 Jun 2010 10:20:30 GMT", "2010-06-15 10:20:30", true},
    {"MailHeaderNegativeOffset", "Tue, 15 Jun 2010 10:20:30 -0500", "2010-06-15 15:20:30", true},
    {"MailHeaderHalfHourOffset", "15 Jun 2010 10:20:30 +0530", "2010-06-15 04:50:30", true},
    {"MailHeaderLowerCase", "sat, 19 jun 2010 12:00:00 +0000", "2010-06-19 12:00:00", true},
    {"MailHeaderUpperCase", "SAT, 19 JUN 2010 12:00:00 +0000", "2010-06-19 12:00:00", true},
    {"MailHeaderWithZoneComment", "Mon, 14 Jun 2010 10:20:30 +0200 (CEST)", "2010-06-14 08:20:30", true},
    {"MailHeaderNoSeconds", "Tue, 15 Jun 2010 10:20 GMT", "2010-06-15 10:20:00", true},
    {"DaylightZoneWord", "Tue, 15 Jun 2010 10:20:30 EDT", "2010-06-15 14:20:30", true},
    {"StandardZoneWord", "Tue, 15 Jun 2010 10:20:30 PST", "2010-06-15 18:20:30", true},
    {"CentralEuropeanStandard", "15 Jun 2010 10:20:30 CET", "2010-06-15 09:20:30", false},
    {"ZoneWordWithDst", "15 Jun 2010 10:20:30 CET DST", "2010-06-15 08:20:30", true},
    {"UtcWord", "15 Jun 2010 10:20:30 UTC", "2010-06-15 10:20:30", true},
    {"MilitaryZuluIsUtc", "15 Jun 2010 10:20 z", "2010-06-15 10:20:00", true},
    {"MilitaryAlphaIsOneHourWest", "15 Jun 2010 10:20 a", "2010-06-15 11:20:00", false},
    {"CtimeForm", "Tue Jun 15 10:30:00 2010", "2010-06-15 08:30:00", true},
    {"UnknownZoneWordFails", "Tue Jun 15 10:30:00 CEST 2010", nullptr, false},
    // Two-digit years.
    {"TwoDigitYearBelow69Is20xx", "15 Jun 10 10:20 GMT", "2010-06-15 10:20:00", true},
    {"TwoDigitYearFrom69Is19xx", "15 Jun 75", "1975-06-14 22:00:00", true},
    // Numeric dates.
    {"SlashIsMonthDayYear", "5/6/2010", "2010-05-05 22:00:00", true},
    {"SlashYearFirst", "2010/5/6", "2010-05-05 22:00:00", true},
    {"SlashYearFirstNeedsValidDay", "13/5/2010", nullptr, true},
    {"SlashMonthDayThisYear", "5/6", "2010-05-05 22:00:00", true},
    {"IsoDate", "2010-05-06", "2010-05-05 22:00:00", true},
    {"IsoDateAndTime", "2010-05-06 10:20:30", "2010-05-06 08:20:30", true},
    {"DayMonthWordYear", "6-may-2010", "2010-05-05 22:00:00", true},
    {"YearMonthWordDay", "2010-may-6", "2010-05-05 22:00:00", false},
    {"PackedDate", "20100615", "2010-06-14 22:00:00", true},
    {"PackedDateAndTime", "20100615 1030", "2010-06-15 08:30:00", false},
    {"DotsAreNoSeparator", "2010.06.15", nullptr, false},
    {"IsoTSeparatorIsNotRead", "2010-06-15T10:20:30Z", nullptr, false},
    // Month and day words.
    {"MonthDayCommaYear", "Jun 15, 2010", "2010-06-14 22:00:00", true},
    {"MonthDayThisYear", "June 15", "2010-06-14 22:00:00", true},
    {"DayMonthThisYear", "15 June", "2010-06-14 22:00:00", true},
    {"MonthPrefixSept", "Sept 5, 2010", "2010-09-04 22:00:00", true},
    {"YearAfterMonthDayWithoutCommaIsATime", "Sept 5 2010", "2010-09-05 18:10:00", false},
    {"MonthTooShort", "Ju 5 2010", nullptr, true},
    {"WeekdayPrefixThurs", "thurs", "2010-06-16 22:00:00", true},
    {"WeekdayPrefixWe", "we", nullptr, false},
    {"MonthDayCommaClockFails", "Jun 15, 10:20", nullptr, false},
    {"DigitsGluedToMonthFail", "15jun2010", nullptr, false},
    // Times.
    {"HourMeridianAm", "10am", "2010-06-15 08:00:00", true},
    {"HourMeridianDotted", "10 a.m.", "2010-06-15 08:00:00", true},
    {"TwelveAmIsMidnight", "12am", "2010-06-14 22:00:00", true},
    {"TwelvePmIsNoon", "12pm", "2010-06-15 10:00:00", true},
    {"ClockPm", "3:30pm", "2010-06-15 13:30:00", true},
    {"ClockWithOffsetToday", "10:20:30 +0200", "2010-06-15 08:20:30", true},
    {"BareHour", "10", "2010-06-15 08:00:00", false},
    {"BareHourMinutes", "1030", "2010-06-15 08:30:00", false},
    {"PmPastTheDayFails", "13pm", nullptr, true},
    {"HourOutOfRange", "25:00", nullptr, true},
    {"MinuteOutOfRange", "10:60", nullptr, true},
    {"NestedComment", "3 (a (nested) comment) pm", "2010-06-15 13:00:00", false},
    // Calendar limits.
    {"LeapDay2012", "Feb 29, 2012", "2012-02-28 23:00:00", true},
    {"NoLeapDay2011", "Feb 29, 2011", nullptr, true},
    {"NoFebruary30", "Feb 30, 2010", nullptr, true},
    {"Year2000IsLeap", "2000-02-29 12:00 UTC", "2000-02-29 12:00:00", true},
    {"Year2100IsNotLeap", "2100-02-29", nullptr, true},
    {"After2100", "2100-03-01 12:00 UTC", "2100-03-01 12:00:00", true},
    {"Past32BitTime", "2038-01-19 03:14:08 UTC", "2038-01-19 03:14:08", true},
    {"After2038", "1st Jan 2039", "2038-12-31 23:00:00", false},
    {"LastFourDigitYear", "9999-12-31 23:59:59 UTC", "9999-12-31 23:59:59", true},
    {"FiveDigitYearFails", "10000-01-01", nullptr, false},
    {"Epoch", "1970-01-01 00:00:00 UTC", "1970-01-01 00:00:00", true},
    {"BeforeEpochByZoneFails", "1970-01-01 00:00:00 +0100", nullptr, false},
    {"Before1970Fails", "1969-12-31 23:59:59 UTC", nullptr, false},
    {"MinusOneBecomesZero", "1970-01-01 00:00:01 UTC - 2 seconds", "1970-01-01 00:00:00", false},
    // Relative items keep the time of day.
    {"Tomorrow", "tomorrow", "2010-06-16 12:00:00", false},
    {"Yesterday", "yesterday", "2010-06-14 12:00:00", false},
    {"Today", "today", "2010-06-15 12:00:00", false},
    {"Now", "now", "2010-06-15 12:00:00", false},
    {"DaysAgo", "3 days ago", "2010-06-12 12:00:00", false},
    {"AgoNegatesTheWholeSum", "1 day 2 hours ago", "2010-06-14 10:00:00", false},
    {"MinusHours", "-2 hours", "2010-06-15 10:00:00", false},
    {"PlusWeek", "+1 week", "2010-06-22 12:00:00", false},
    {"Fortnight", "fortnight", "2010-06-29 12:00:00", false},
    {"NowMinusOneSecond", "now - 1 second", "2010-06-15 11:59:59", false},
    {"MonthAgo", "1 month ago", "2010-05-15 12:00:00", false},
    {"LastYear", "last year", "2009-06-15 12:00:00", false},
    {"NextMonthIsTwoMonths", "next month", "2010-08-15 12:00:00", false},
    {"RelativeMonthIntoShortMonthFails", "Jan 31 2010 + 1 month", nullptr, false},
    {"RelativeAfterDate", "2010-05-06 10:00 3 days", "2010-05-09 08:00:00", false},
    {"SignAfterClockIsAZone", "2010-05-06 10:00 + 3 days", "2010-05-07 09:57:00", false},
    // Weekdays.
    {"WeekdayToday", "tuesday", "2010-06-14 22:00:00", false},
    {"WeekdayLaterThisWeek", "friday", "2010-06-17 22:00:00", false},
    {"NextTuesdayIsAWeekAfterTheComingOne", "next tuesday", "2010-06-21 22:00:00", false},
    {"LastFriday", "last friday", "2010-06-10 22:00:00", false},
    {"ThirdMonday", "third monday", "2010-07-04 22:00:00", false},
    // Empty texts and comments give the last local midnight.
    {"Empty", "", "2010-06-14 22:00:00", false},
    {"OnlyBlanks", "  \t ", "2010-06-14 22:00:00", false},
    {"OnlyComment", "(just a comment)", "2010-06-14 22:00:00", false},
    {"UnterminatedCommentEndsTheInput", "(never closed 2010-05-06", "2010-06-14 22:00:00", false},
    {"UnterminatedCommentAfterADate", "2010-05-06 (never closed", "2010-05-05 22:00:00", false},
    // Failures.
    {"UnknownWord", "blah", nullptr, true},
    {"TrailingWord", "19 Jun 2010 12:00:00 +0000 trailing", nullptr, true},
    {"StrayCharacter", "15 Jun 2010 @", nullptr, true},
    {"TwoZones", "15 Jun 2010 10:20 GMT GMT", nullptr, false},
    {"TwoDates", "Jun 15 2010 Jun 16", nullptr, true},
    {"TwoWeekdays", "Tue Wed", nullptr, false},
    {"TwoTimes", "10:00 11:00", nullptr, true},
    {"LongWord", "Aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", nullptr, true},
    {"HugeRelativeOverflows", "99999999999999999999999 fortnights", nullptr, false},
    {"HugeYear", "Jun 15 99999999999999999999", nullptr, false},
    {"NonAsciiByte", "15 J\xfcn 2010", nullptr, true},
    {"MeridianAlone", "pm", nullptr, false},
    {"AgoAlone", "ago", nullptr, false},
};

// Parameterised so that each row runs, fails and can be filtered as a test of its own.
class DateParserTable : public ::testing::TestWithParam<Case> {};

TEST_P(DateParserTable, ParsesToExpectedTime) {
  const Case& c = GetParam();
  // A row without an expected time wants -1, the value the parser returns for a text it cannot
  // read.
  const int64_t want = c.utc ? Utc(c.utc) : -1;
  EXPECT_EQ(DateParserAt(c.text, kNow), want) << "text: \"" << c.text << "\"";
}

// The lambda replaces gtest's numeric suffixes with the row's name, so a failure reads as
// ParsesToExpectedTime/Tomorrow.
INSTANTIATE_TEST_SUITE_P(Texts, DateParserTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// GNU date reads the absolute forms the same way; asking it guards the expectations
// of the table above against a slip of hand arithmetic.
TEST(DateParserOracle, AgreesWithGnuDateOnAbsoluteDates) {
  // A date command that lacks -d fails here as well as a missing one, and the test is skipped
  // instead of failing on such systems.
  if (std::system("date -d '2010-01-01' +%s >/dev/null 2>&1") != 0) GTEST_SKIP() << "no GNU date";
  int compared = 0;
  for (const Case& c : kCases) {
    // A flagged text is put between single quotes in a shell command, so it must not contain a
    // single quote itself. TZ in that command gives the child process the same zone as this
    // executable.
    if (!c.gnuAgrees) continue;
    // Forms without a year take the current one: both sides use the real clock here.
    const std::string cmd = std::string("TZ=Europe/Rome date -d '") + c.text + "' +%s 2>/dev/null";
    const int64_t before = DateParser(c.text);  // GNU date uses the real clock; so do we here
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[64] = {};
    const bool got = std::fgets(buf, sizeof buf, p) != nullptr;
    // The stream has to be closed even when nothing was read, and only pclose gives the command's
    // exit status.
    const int rc = ::pclose(p);
    // No output or a non-zero status becomes -1, the parser's own failure value, so a text that
    // both sides refuse counts as agreement.
    const int64_t gnu = got && rc == 0 ? std::strtoll(buf, nullptr, 10) : -1;
    const int64_t after = DateParser(c.text);  // the day may have turned meanwhile
    ++compared;
    // Either reading may match: if midnight passes between the two calls, "10am" gives values a
    // day apart, and GNU date may have run on either side of it.
    EXPECT_TRUE(gnu == before || gnu == after) << "text: \"" << c.text << "\" ours " << before << " gnu " << gnu;
  }
  // Without this the test would pass with nothing compared, for example after the flags had been
  // cleared.
  EXPECT_GT(compared, 40);
}

// Words of the grammar from every part of its table, first and last of their letter
// among them: months and weekdays in full, zone names (daylight ones too), military
// letters, units and relative words.
TEST(DateParserWords, EveryKindOfWordIsFound) {
  // The expectation is a number here, not a text, so that relative rows can be written as
  // arithmetic on kNow.
  struct Row {
    const char* text;
    int64_t utc;
  };
  // Zones east of Greenwich are subtracted: NZDT, 13 hours east, takes 10:20:30 back to 21:20:30
  // the day before, while IDLW, 12 hours west, moves it on to 22:20:30. The single letters work
  // alike, A being one hour west and Y twelve hours east. 1209600 and 604800 are the seconds in
  // fourteen and seven days.
  const Row rows[] = {
      {"15 January 2010 10:20:30 GMT", Utc("2010-01-15 10:20:30")},
      {"15 july 2010 10:20:30 UT", Utc("2010-07-15 10:20:30")},
      {"15 march 2010 10:20:30 UTC", Utc("2010-03-15 10:20:30")},
      {"15 SEPTEMBER 2010 10:20:30 z", Utc("2010-09-15 10:20:30")},
      {"15 December 2010 10:20:30 CET", Utc("2010-12-15 09:20:30")},
      {"Wednesday, 16 June 2010 10:20:30 EST", Utc("2010-06-16 15:20:30")},
      {"Sat, 19 Jun 2010 10:20:30 EDT", Utc("2010-06-19 14:20:30")},
      {"Thursday 17 Jun 2010 10:20:30 MEST", Utc("2010-06-17 08:20:30")},
      {"15 Jun 2010 10:20:30 NZDT", Utc("2010-06-14 21:20:30")},
      {"15 Jun 2010 10:20:30 IDLW", Utc("2010-06-15 22:20:30")},
      {"15 Jun 2010 10:20:30 WADT", Utc("2010-06-15 02:20:30")},
      {"15 Jun 2010 10:20:30 ZP6", Utc("2010-06-15 04:20:30")},
      {"15 Jun 2010 10:20:30 A", Utc("2010-06-15 11:20:30")},
      {"15 Jun 2010 10:20:30 Y", Utc("2010-06-14 22:20:30")},
      {"3 fortnights ago", kNow - 3 * 1209600},
      {"2 weeks ago", kNow - 2 * 604800},
      {"yesterday", kNow - 86400},
      {"5 seconds ago", kNow - 5},
  };
  for (const Row& r : rows) EXPECT_EQ(DateParserAt(r.text, kNow), r.utc) << r.text;
}

// The shortcut for the common feed forms answers as the grammar does, on the forms it
// takes and on near misses it must leave to the grammar: every month name in three
// letter cases, days and times at and past their limits, leap days, years at the
// edges of the range, numeric offsets and zone names (daylight ones too), with and
// without the weekday, and broken spacing.
TEST(DateParserShortcut, AnswersAsTheGrammarDoes) {
  // The last three are near misses for a three-letter month: an unknown word, a longer name and a
  // single letter.
  const char* const months[] = {"Jan", "FEB", "mar", "Apr", "May", "jun", "Jul", "AUG", "Sep", "oct", "Nov", "Dec",
                                "Jux", "June", "J"};
  // 29, 30 and 31 are valid or not depending on the month and year they are combined with; "001"
  // has a valid value but too many digits.
  const char* const days[] = {"0", "1", "29", "30", "31", "32", "001"};
  const char* const years[] = {"1969", "1970", "2012", "9999", "10000", "10"};
  const char* const times[] = {"00:00:00", "23:59:59", "24:00:00", "12:60:00", "1:02:03", "10:20"};
  // The empty zone leaves a blank at the end of the text, and "(GMT)" is a comment to the grammar,
  // so both leave the time without a zone.
  const char* const zones[] = {"+0200", "-0530", "-0000", "+2400", "+020", "GMT", "gmt", "UT", "Z",
                               "EDT", "CET", "J", "XYZ", "GMT DST", "", "(GMT)"};
  const char* const weekdays[] = {"", "Tue, ", "Tue ", "Xyz, "};
  int compared = 0;
  for (const char* z : zones)
    for (const char* t : times)
      for (const char* y : years)
        for (const char* w : weekdays) {
          // Holds the 135 texts of one combination: 15 months by 7 days in the day-first form, and
          // 6 months by 5 days in the year-first form.
          std::vector<std::string> texts;
          for (const char* m : months)
            for (const char* d : days) texts.push_back(std::string(w) + d + " " + m + " " + y + " " + t + " " + z);
          for (const char* mm : {"01", "02", "06", "12", "13", "1"})
            for (const char* d : {"01", "15", "29", "31", "1"})
              texts.push_back(std::string(w) + y + "-" + mm + "-" + d + " " + t + " " + z);
          for (const std::string& text : texts) {
            // The grammar's answer is the expectation, so invalid combinations are tested too:
            // both functions must fail on them. ASSERT stops at the first difference, which avoids
            // thousands of reports from one cause.
            ASSERT_EQ(DateParserAt(text, kNow), DateParserGrammarAt(text, kNow)) << "\"" << text << "\"";
            ++compared;
          }
        }
  using namespace std::string_view_literals;
  // The sv suffix keeps the full length of each literal. As a plain C string, the text with
  // "\0junk" would end at the zero byte and the bytes after it would never reach the parser.
  for (const std::string_view text :
       {"  Tue, 15 Jun 2010 10:20:30 +0200\r\n"sv, "Tue,  15 Jun 2010 10:20:30 +0200"sv,
        "Tue, 15 Jun 2010 10:20:30 +0200 x"sv, "15 Jun 2010 10:20:30+0200"sv, "15 Jun. 2010 10:20:30 GMT"sv,
        "15 Jun 2010 10:20:30 +0200\0junk"sv, "2010-06-15T10:20:30 +0200"sv, "15 Jun 2010 10:20:30 Jun"sv}) {
    EXPECT_EQ(DateParserAt(text, kNow), DateParserGrammarAt(text, kNow)) << text;
    // A second clock would reveal a text for which only one of the two functions depends on the
    // current time.
    EXPECT_EQ(DateParserAt(text, 0), DateParserGrammarAt(text, 0)) << text;
  }
  // The lists multiply to 16 zones, 6 times, 6 years and 4 weekdays with 135 texts each, 311040 in
  // all; the bound notices if a change to them guts the test.
  EXPECT_GT(compared, 50000);
  // Agreement alone would also hold if both functions were wrong in the same way, so one common
  // text is checked against a fixed time.
  EXPECT_EQ(DateParserAt("Tue, 15 Jun 2010 10:20:30 +0200", kNow), Utc("2010-06-15 08:20:30"));
}

// Two threads parse each text, 2000 times each, while the other two parse the other text. If calls
// shared parsing state, fields of one text could turn up in the result of the other and be counted
// as wrong.
TEST(DateParserConcurrency, CallsOnSeveralThreadsDoNotShareState) {
  const Case a{"", "Tue, 15 Jun 2010 10:20:30 +0200", "2010-06-15 08:20:30", true};
  const Case b{"", "5/6/2009 3:30pm", "2009-05-06 13:30:00", true};  // every field differs
  std::vector<std::thread> threads;
  // One counter per thread, all created before the first thread starts: no two threads write the
  // same element and the vector never reallocates, so no lock is needed.
  std::vector<int> wrong(4, 0);
  for (int k = 0; k < 4; ++k) {
    // k is captured by value because the loop changes it while the threads run. The rest is
    // captured by reference and outlives them, as they are joined before the test ends.
    threads.emplace_back([&, k] {
      const Case& c = k % 2 ? a : b;
      const int64_t want = Utc(c.utc);
      for (int i = 0; i < 2000; ++i) wrong[k] += DateParserAt(c.text, kNow) != want;
    });
  }
  // Joining comes before the counters are read, and destroying a std::thread that is still
  // joinable would terminate the program.
  for (auto& t : threads) t.join();
  for (int k = 0; k < 4; ++k) EXPECT_EQ(wrong[k], 0) << "thread " << k;
}

}  // namespace
}  // namespace cv
