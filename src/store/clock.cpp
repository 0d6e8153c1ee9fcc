#include "store/clock.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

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

// Whether the zone in force may have changed since the last call on this thread: TZ
// is compared at every call, the system's zone file looked at once a second (the
// library itself looks at it on every conversion).
class ZoneWatch {
 public:
  bool Changed() {
    const char* env = Tz();
    const std::string_view zone = env ? env : "\x01";  // unset differs from ""
    bool changed = zone != tz_;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    if (now.tv_sec != lookedAt_) {
      lookedAt_ = now.tv_sec;
      struct stat st {};
      if (::stat("/etc/localtime", &st) != 0) st = {};
      changed = changed || st.st_dev != zoneFile_.st_dev || st.st_ino != zoneFile_.st_ino ||
                st.st_size != zoneFile_.st_size || st.st_mtim.tv_sec != zoneFile_.st_mtim.tv_sec ||
                st.st_mtim.tv_nsec != zoneFile_.st_mtim.tv_nsec;
      zoneFile_ = st;
    }
    if (changed) tz_.assign(zone);
    return changed;
  }

 private:
  // The value of TZ, or null. Scanning the environment at every call cost more than
  // the conversion itself, so the entry found is kept with the table it was found in
  // and the table's last entry: setting a variable replaces its entry or adds one at
  // the end, unsetting one moves the entries after it, and any of these makes it look
  // again. (A value changed in place, as putenv allows, is still seen: the caller
  // compares the value itself.)
  const char* Tz() {
    if (environ == nullptr || environ != table_ || (entry_ >= 0 && environ[entry_] != found_) ||
        (count_ > 0 && environ[count_ - 1] != last_) || environ[count_] != nullptr) {
      table_ = environ;
      entry_ = -1;
      found_ = last_ = nullptr;
      count_ = 0;
      for (char** e = environ; e && *e; ++e, ++count_) {
        last_ = *e;
        if (entry_ < 0 && std::string_view(*e).starts_with("TZ=")) {
          entry_ = count_;
          found_ = *e;
        }
      }
    }
    return found_ ? found_ + 3 : nullptr;
  }

  std::string tz_;
  int64_t lookedAt_ = -1;  // coarse monotonic second the zone file was last looked at
  char** table_ = nullptr;
  long entry_ = -1;        // TZ's place in the table, or -1
  long count_ = 0;         // entries in the table
  const char* found_ = nullptr;
  const char* last_ = nullptr;
  struct stat zoneFile_ {};
};

// The C library's conversion of a local time looks at the time zone file on every call
// (a file system lookup), and a list walk converts two dates per row. So the start of
// each day asked for is kept per thread, with whether the day is 24 hours long; a time
// of such a day is its start plus the time of day. Days with a clock change go to the
// library each time. What is kept is dropped when the zone may have changed.
struct DayStarts {
  struct Entry {
    int year = 0, month = 0, day = 0;
    int64_t start = 0;
    bool plain = false;  // 24 hours from start to the next day's start
    bool used = false;
  };
  static constexpr unsigned kEntries = 1024;
  Entry entries[kEntries];
  ZoneWatch zone;

  void Refresh() {
    if (zone.Changed())
      for (Entry& e : entries) e.used = false;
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

namespace {

// The civil date (year, month, day) of a count of days from 1970-01-01.
void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// The reverse conversion: the zone's offset of each UTC day asked for is kept per
// thread when the day has one offset throughout (looked at its start, middle and
// end); a time of such a day is then split by arithmetic. Days with a clock change go
// to the library each time.
struct DayOffsets {
  struct Entry {
    int64_t day = 0;
    std::tm at{};  // the library's answer for the day's start: offset, zone, daylight flag
    bool plain = false;
    bool used = false;
  };
  static constexpr unsigned kEntries = 256;
  Entry entries[kEntries];
  ZoneWatch zone;

  const Entry* Day(int64_t day) {
    if (zone.Changed())
      for (Entry& e : entries) e.used = false;
    Entry& e = entries[static_cast<uint64_t>(day) % kEntries];
    if (!e.used || e.day != day) {
      e = {};
      e.day = day;
      e.used = true;
      std::tm mid{}, end{};
      const std::time_t start = static_cast<std::time_t>(day * 86400);
      const std::time_t middle = start + 43200, last = start + 86399;
      e.plain = ::localtime_r(&start, &e.at) != nullptr && ::localtime_r(&middle, &mid) != nullptr &&
                ::localtime_r(&last, &end) != nullptr && e.at.tm_gmtoff == mid.tm_gmtoff &&
                e.at.tm_gmtoff == end.tm_gmtoff && e.at.tm_isdst == mid.tm_isdst && e.at.tm_isdst == end.tm_isdst &&
                e.at.tm_zone == mid.tm_zone && e.at.tm_zone == end.tm_zone;
    }
    return e.plain ? &e : nullptr;
  }
};

}  // namespace

bool ToLocalTime(int64_t t, std::tm& out) {
  // Years 1971 to 9998: the local day stays within what the arithmetic covers.
  if (t >= 31536000 && t < 253370764800) {
    thread_local DayOffsets offsets;
    const int64_t day = t / 86400;
    if (const DayOffsets::Entry* e = offsets.Day(day)) {
      const int64_t local = t + e->at.tm_gmtoff;  // positive in the years covered
      const int64_t localDay = local / 86400;
      const int64_t secs = local - localDay * 86400;
      int year, month, mday;
      CivilFromDays(localDay, year, month, mday);
      out = e->at;
      out.tm_year = year - 1900;
      out.tm_mon = month - 1;
      out.tm_mday = mday;
      out.tm_hour = static_cast<int>(secs / 3600);
      out.tm_min = static_cast<int>(secs / 60 % 60);
      out.tm_sec = static_cast<int>(secs % 60);
      out.tm_wday = static_cast<int>((localDay + 4) % 7);  // 1970-01-01 was a Thursday
      static constexpr int kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
      const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
      out.tm_yday = kBefore[month - 1] + mday - 1 + (leap && month > 2 ? 1 : 0);
      return true;
    }
  }
  const std::time_t tt = static_cast<std::time_t>(t);
  return ::localtime_r(&tt, &out) != nullptr;
}

int64_t DefaultSettingsTime() { return FromLocalTime(1997, 8, 14, 17, 30, 0); }

}  // namespace cv
