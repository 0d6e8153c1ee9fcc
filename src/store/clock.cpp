#include "store/clock.h"

#include <sys/stat.h>
#include <time.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>

namespace cv {
namespace {
// Function-local, so that global records built at static initialisation may ask the time.
std::mutex& ClockMutex() {
  static std::mutex m;
  return m;
}
std::function<int64_t()>& Clock() {
  static std::function<int64_t()> clock;
  return clock;
}
}  // namespace

int64_t NowSeconds() {
  {
    std::lock_guard lock(ClockMutex());
    if (Clock()) return Clock()();
  }
  return static_cast<int64_t>(std::time(nullptr));
}

void SetClock(std::function<int64_t()> clock) {
  std::lock_guard lock(ClockMutex());
  Clock() = std::move(clock);
}

bool ToLocalTime(int64_t t, std::tm& out) {
  const std::time_t tt = static_cast<std::time_t>(t);
  return ::localtime_r(&tt, &out) != nullptr;
}

namespace {

int64_t LibraryLocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

// The C library's conversion of a local time looks at the time zone file on every call
// (a file system lookup), and a list walk converts two dates per row. So the start of
// each day asked for is kept per thread, with whether the day is 24 hours long; a time
// of such a day is its start plus the time of day. Days with a clock change go to the
// library each time. What is kept is dropped when TZ changes (seen at once) or the
// system's zone file changes (looked at once a second, as the library would see it).
struct DayStarts {
  struct Entry {
    int year = 0, month = 0, day = 0;
    int64_t start = 0;
    bool plain = false;  // 24 hours from start to the next day's start
    bool used = false;
  };
  static constexpr unsigned kEntries = 1024;
  Entry entries[kEntries];
  std::string tz;
  int64_t lookedAt = -1;  // coarse monotonic second the zone file was last looked at
  struct stat zoneFile {};

  void Refresh() {
    const char* env = std::getenv("TZ");
    const std::string_view zone = env ? env : "\x01";  // unset differs from ""
    bool changed = zone != tz;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    if (now.tv_sec != lookedAt) {
      lookedAt = now.tv_sec;
      struct stat st {};
      if (::stat("/etc/localtime", &st) != 0) st = {};
      changed = changed || st.st_dev != zoneFile.st_dev || st.st_ino != zoneFile.st_ino ||
                st.st_size != zoneFile.st_size || st.st_mtim.tv_sec != zoneFile.st_mtim.tv_sec ||
                st.st_mtim.tv_nsec != zoneFile.st_mtim.tv_nsec;
      zoneFile = st;
    }
    if (changed) {
      for (Entry& e : entries) e.used = false;
      tz.assign(zone);
    }
  }

  const Entry& Day(int year, int month, int day) {
    const auto u = [](int v) { return static_cast<unsigned>(v); };
    Entry& e = entries[(u(year) * 372u + u(month) * 31u + u(day)) % kEntries];
    if (!e.used || e.year != year || e.month != month || e.day != day) {
      const int64_t start = LibraryLocalTime(year, month, day, 0, 0, 0);
      const int64_t next = LibraryLocalTime(year, month, day + 1, 0, 0, 0);
      e = {year, month, day, start, start != -1 && next - start == 86400, true};
    }
    return e;
  }
};

}  // namespace

int64_t FromLocalTime(int year, int month, int day, int hour, int minute, int second) {
  const bool inDay = hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60;
  if (inDay && year > 1900 && year < 10000 && month >= 1 && month <= 12 && day >= 1 && day <= 31) {
    thread_local DayStarts days;
    days.Refresh();
    const DayStarts::Entry& e = days.Day(year, month, day);
    if (e.plain) return e.start + hour * 3600 + minute * 60 + second;
  }
  return LibraryLocalTime(year, month, day, hour, minute, second);
}

int64_t DefaultSettingsTime() { return FromLocalTime(1997, 8, 14, 17, 30, 0); }

}  // namespace cv
