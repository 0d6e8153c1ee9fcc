#include "store/timer_data.h"

#include <limits>

#include "settings_fixture.h"

namespace cv {
namespace {

constexpr int64_t kRomeDefaultTime = 871572600;  // 14 August 1997 17:30:00 in Rome

// Local time in the fixture's zone (Europe/Rome).
int64_t At(int y, int mo, int d, int h, int mi, int s = 0) { return FromLocalTime(y, mo, d, h, mi, s); }

class TimerSchedule : public SettingsFixture {
 protected:
  // Schedule on, every weekday, first time 08.00; last run yesterday at 09.00.
  CTimerData Daily() {
    CTimerData t;
    t.loaded = 1;
    t.scheduleOff = 0;
    t.weekdays.fill(1);
    t.firstTime = 8 * 60;
    t.secondTime = 14 * 60;
    t.lastRun = At(2024, 3, 4, 9, 0);
    return t;
  }
};

TEST_F(TimerSchedule, DueTestAtTheBoundaries) {
  struct Case {
    const char* name;
    std::function<void(CTimerData&)> setup;
    int64_t now;
    int expected;
  };
  auto none = [](CTimerData&) {};
  auto secondOn = [](CTimerData& t) { t.secondTimeOn = 1; };
  auto ranAt = [](int h, int mi, bool second) {
    return [=](CTimerData& t) {
      t.lastRun = At(2024, 3, 5, h, mi);
      t.secondTimeOn = second;
    };
  };
  const std::vector<Case> cases = {
      {"one second before the first time", none, At(2024, 3, 5, 7, 59, 59), 0},
      {"exactly at the first time: now must be later", none, At(2024, 3, 5, 8, 0, 0), 0},
      {"one second after the first time", none, At(2024, 3, 5, 8, 0, 1), 1},
      {"late in the day, still not run", none, At(2024, 3, 5, 23, 59, 59), 1},
      {"a run ended at 08.05", ranAt(8, 5, false), At(2024, 3, 5, 8, 6), 0},
      {"second time off", ranAt(8, 5, false), At(2024, 3, 5, 15, 0), 0},
      {"exactly at the second time", ranAt(8, 5, true), At(2024, 3, 5, 14, 0, 0), 0},
      {"after the second time", ranAt(8, 5, true), At(2024, 3, 5, 14, 0, 1), 2},
      {"until the next run ends", ranAt(8, 5, true), At(2024, 3, 5, 20, 0), 2},
      {"a run ended at 14.10", ranAt(14, 10, true), At(2024, 3, 5, 14, 11), 0},
      {"both slots passed, none run: the first wins", secondOn, At(2024, 3, 5, 15, 0), 1},
      {"today's weekday is off (Tuesday)", [](CTimerData& t) { t.weekdays[2] = 0; }, At(2024, 3, 5, 9, 0), 0},
      {"another weekday is off", [](CTimerData& t) { t.weekdays[3] = 0; }, At(2024, 3, 5, 9, 0), 1},
      {"schedule off", [](CTimerData& t) { t.scheduleOff = 1; }, At(2024, 3, 5, 9, 0), 0},
      {"never loaded", [](CTimerData& t) { t.loaded = 0; }, At(2024, 3, 5, 9, 0), 0},
      {"first time out of the day is never due", [](CTimerData& t) { t.firstTime = 24 * 60; },
       At(2024, 3, 5, 23, 0), 0},
      {"on the day clocks go forward", [](CTimerData& t) { t.lastRun = At(2024, 3, 30, 9, 0); },
       At(2024, 3, 31, 8, 0, 1), 1},
      {"... and not a second early", [](CTimerData& t) { t.lastRun = At(2024, 3, 30, 9, 0); },
       At(2024, 3, 31, 8, 0, 0), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CTimerData t = Daily();
    c.setup(t);
    const int64_t now = c.now;
    SetClock([now] { return now; });  // the due test asks the injected clock
    EXPECT_EQ(t.IsScheduleDue(), c.expected);
  }
}

class TimerFile : public SettingsFixture {};

std::string FirstLines(const std::string& text, int count) {
  size_t end = 0;
  for (int i = 0; i < count; ++i) end = text.find('\n', end) + 1;
  return text.substr(0, end);
}

TEST_F(TimerFile, SaveWritesTheSeventeenLinesAndLoadReadsThemBack) {
  CTimerData t;
  t.lastRun = At(2024, 3, 5, 8, 5, 9);
  t.firstTime = 8 * 60 + 30;
  t.secondTime = 14 * 60;
  t.secondTimeOn = 1;
  t.scheduleOff = 0;
  t.weekdays = {0, 1, 1, 1, 1, 1, 0};
  ASSERT_TRUE(t.Save());
  EXPECT_EQ(ReadData("Timer"),
            "2024\r\n3\r\n5\r\n8\r\n5\r\n9\r\n08.30\r\n14.00\r\n0\r\n1\r\n0\r\n1\r\n1\r\n1\r\n1\r\n1\r\n0\r\n");
  CTimerData back;
  EXPECT_TRUE(back.Load());
  EXPECT_EQ(back.loaded, 1);
  EXPECT_EQ(back.lastRun, t.lastRun);
  EXPECT_EQ(back.firstTime, 510);
  EXPECT_EQ(back.secondTime, 840);
  EXPECT_EQ(back.secondTimeOn, 1);
  EXPECT_EQ(back.scheduleOff, 0);
  EXPECT_EQ(back.weekdays, t.weekdays);
}

TEST_F(TimerFile, ALastRunBeyondTheLocalCalendarIsWrittenAsNoDate) {
  CTimerData t;
  t.lastRun = std::numeric_limits<int64_t>::max();  // localtime cannot break it down
  t.firstTime = 7 * 60 + 5;
  t.weekdays = {1, 0, 0, 0, 0, 0, 1};
  ASSERT_TRUE(t.Save());
  EXPECT_EQ(ReadData("Timer"),
            "0\r\n0\r\n0\r\n-1\r\n-1\r\n-1\r\n07.05\r\n00.00\r\n1\r\n0\r\n1\r\n0\r\n0\r\n0\r\n0\r\n0\r\n1\r\n");
  CTimerData back;
  EXPECT_FALSE(back.Load());  // no valid date: the default schedule
  EXPECT_EQ(back.lastRun, kRomeDefaultTime);
  EXPECT_EQ(back.firstTime, 480);
}

TEST_F(TimerFile, NoFileLeavesTheScheduleAsItWas) {
  CTimerData t;
  EXPECT_TRUE(t.Load());
  EXPECT_EQ(t.loaded, 1);
  EXPECT_EQ(t.scheduleOff, 1);
  EXPECT_EQ(t.lastRun, 0);
}

TEST_F(TimerFile, ADamagedFileGivesTheDefaultSchedule) {
  const std::string good = "2024\r\n3\r\n5\r\n8\r\n5\r\n9\r\n08.30\r\n14.00\r\n0\r\n1\r\n1\r\n1\r\n1\r\n1\r\n1\r\n1\r\n1\r\n";
  struct Case {
    const char* name;
    std::string text;
  };
  std::string letter = good;
  letter.replace(letter.find("08.30"), 5, "h8.30");
  std::string month13 = good;
  month13.replace(month13.find("\r\n3\r\n"), 5, "\r\n13\r\n");
  std::string hour24 = good;
  hour24.replace(hour24.find("\r\n8\r\n"), 5, "\r\n24\r\n");
  const std::vector<Case> cases = {
      {"line 7 begins with a letter", letter},
      {"month 13", month13},
      {"hour 24", hour24},
      {"year before 1970", "1969" + good.substr(4)},
      {"only 12 lines", FirstLines(good, 12)},
      {"empty file", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteData("Timer", c.text);
    CTimerData t;
    t.secondTimeOn = 1;
    t.scheduleOff = 0;
    EXPECT_FALSE(t.Load());
    EXPECT_EQ(t.loaded, 1);
    EXPECT_EQ(t.lastRun, kRomeDefaultTime);
    EXPECT_EQ(t.firstTime, 480);
    EXPECT_EQ(t.secondTimeOn, 0);
    EXPECT_EQ(t.scheduleOff, 1);
  }
}

TEST_F(TimerFile, ClockTimesReadTheirHourAndMinuteDigits) {
  const std::string head = "2024\r\n3\r\n5\r\n8\r\n5\r\n9\r\n";
  const std::string tail = "0\r\n0\r\n1\r\n1\r\n1\r\n1\r\n1\r\n1\r\n1\r\n";
  struct Case {
    const char* line;
    int minutes;
  } const cases[] = {{"08.30", 510}, {"8.30", 510}, {"23.59", 1439}, {"00.00", 0}, {"7", 427}};
  for (const auto& c : cases) {
    WriteData("Timer", head + c.line + "\r\n00.00\r\n" + tail);
    CTimerData t;
    EXPECT_TRUE(t.Load()) << c.line;
    EXPECT_EQ(t.firstTime, c.minutes) << c.line;
  }
}

}  // namespace
}  // namespace cv
