/*
 * Keeps a daily schedule with up to two clock times in a text file of 17 lines and tells whether a
 * run is due. Load and Save must agree on the line order: six for the last run's date and time,
 * two clock times, two flags, seven weekday flags. IsScheduleDue works on the loaded fields alone
 * and never advances lastRun, so a slot stays due that day until lastRun passes it.
 */
#include "store/timer_data.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "store/clock.h"
#include "store/settings_text.h"

namespace cv {

CTimerData g_Timer;

namespace {

constexpr int kLineCount = 17;
constexpr int kMinutesPerDay = 24 * 60;

// "08.30" -> 510: the number at the start of the first two characters is the hour,
// the number at the start of the last two the minutes.
int ParseClockTime(const std::string& line) {
  const size_t n = line.size();
  return LeadingNumber32(line.substr(0, 2)) * 60 + LeadingNumber32(line.substr(n >= 2 ? n - 2 : 0));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Today's local date at `minutes` after midnight, second 0.
int64_t TodayAt(const std::tm& today, int minutes) {
  return FromLocalTime(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday, minutes / 60, minutes % 60, 0);
}

}  // namespace

std::string CTimerData::FilePath() { return JoinPath(DataFolder(), "Timer"); }

// Setting scheduleOff makes IsScheduleDue answer 0 after a damaged file. secondTime and the
// weekdays keep what they held, including values read before the damage was met.
void CTimerData::SetDamagedDefaults() {
  lastRun = DefaultSettingsTime();
  firstTime = 8 * 60;
  secondTimeOn = 0;
  scheduleOff = 1;
}

bool CTimerData::Load() {
  loaded = 1;
  const auto text = ReadOwnSettingsFile(FilePath());
  if (!text) return true;
  const std::vector<std::string> lines = SplitSettingsLines(*text);
  auto fail = [this] {
    SetDamagedDefaults();
    return false;
  };
  if (lines.size() < 6) return fail();
  int v[6];
  for (int i = 0; i < 6; ++i) v[i] = LeadingNumber32(lines[i]);
  const bool valid = v[0] >= 1970 && v[1] >= 1 && v[1] <= 12 && v[2] >= 1 && v[2] <= 31 && v[3] >= 0 &&
                     v[3] <= 23 && v[4] >= 0 && v[4] <= 59 && v[5] >= 0 && v[5] <= 59;
  if (!valid) return fail();
  lastRun = FromLocalTime(v[0], v[1], v[2], v[3], v[4], v[5]);
  if (lines.size() < 7 || lines[6].empty() || !IsDigit(lines[6][0])) return fail();
  firstTime = ParseClockTime(lines[6]);
  if (lines.size() < 8) return fail();
  secondTime = ParseClockTime(lines[7]);
  if (lines.size() < 9) return fail();
  scheduleOff = LeadingNumber32(lines[8]);
  if (lines.size() < 10) return fail();
  secondTimeOn = LeadingNumber32(lines[9]);
  for (int day = 0; day < 7; ++day) {
    // Day 0 is Sunday, as in tm_wday, and sits at index 10; day 6 needs all 17 lines.
    if (lines.size() < static_cast<size_t>(11 + day)) return fail();
    weekdays[day] = LeadingNumber32(lines[10 + day]);
  }
  return true;
}

bool CTimerData::Save(int* error) const {
  // These values are written when lastRun has no local time. Year 0 and hour -1 fail the range
  // test in Load, which then falls back to the damaged defaults.
  int y = 0, mo = 0, d = 0, h = -1, mi = -1, s = -1;
  std::tm tm{};
  if (ToLocalTime(lastRun, tm)) {
    y = tm.tm_year + 1900;
    mo = tm.tm_mon + 1;
    d = tm.tm_mday;
    h = tm.tm_hour;
    mi = tm.tm_min;
    s = tm.tm_sec;
  }
  char buf[512];
  std::string out;
  std::snprintf(buf, sizeof buf, "%d\r\n%d\r\n%d\r\n%d\r\n%d\r\n%d\r\n", y, mo, d, h, mi, s);
  out += buf;
  std::snprintf(buf, sizeof buf, "%02d.%02d\r\n", firstTime / 60, firstTime % 60);
  out += buf;
  std::snprintf(buf, sizeof buf, "%02d.%02d\r\n", secondTime / 60, secondTime % 60);
  out += buf;
  std::snprintf(buf, sizeof buf, "%d\r\n%d\r\n", scheduleOff, secondTimeOn);
  out += buf;
  for (int flag : weekdays) out += std::to_string(flag) + "\r\n";
  static_assert(kLineCount == 6 + 2 + 2 + 7);
  const bool written = ReplaceSettingsFile(FilePath(), out);
  // errno is read right after the write, before another call can change it.
  if (error) *error = written ? 0 : errno;
  return written;
}

int CTimerData::IsScheduleDue(int64_t now) const {
  if (!loaded || scheduleOff) return 0;
  std::tm today{};
  if (!ToLocalTime(now, today) || !weekdays[today.tm_wday]) return 0;
  // A slot is due when it lies after lastRun and before now. With 08.30 (510 minutes) and a last
  // run yesterday, 09:00 gives 1; once lastRun is 09:00 the slot no longer counts. A time such as
  // "25.00" loads as 1500 and is rejected here.
  auto dueAt = [&](int minutes) {
    if (minutes < 0 || minutes >= kMinutesPerDay) return false;
    const int64_t slot = TodayAt(today, minutes);
    return slot != -1 && now > slot && slot > lastRun;
  };
  if (dueAt(firstTime)) return 1;
  if (secondTimeOn && dueAt(secondTime)) return 2;
  return 0;
}

int CTimerData::IsScheduleDue() const { return IsScheduleDue(NowSeconds()); }

}  // namespace cv
