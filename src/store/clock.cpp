#include "store/clock.h"

#include <mutex>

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

int64_t FromLocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  return static_cast<int64_t>(t);
}

int64_t DefaultSettingsTime() { return FromLocalTime(1997, 8, 14, 17, 30, 0); }

}  // namespace cv
