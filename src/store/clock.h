// The settings' view of time: seconds since 1970 from a clock that tests can replace,
// and conversions to and from the local calendar (the TZ rules of the process decide
// daylight saving time).
#pragma once
#include <cstdint>
#include <ctime>
#include <functional>

namespace cv {

// The current time in seconds since 1970.
int64_t NowSeconds();
// Replaces the clock (tests); an empty function restores the system clock.
void SetClock(std::function<int64_t()> clock);

// Local date and time of `t`; false when it cannot be converted.
bool ToLocalTime(int64_t t, std::tm& out);
// Seconds since 1970 of a local date and time (month 1-12); the system decides
// daylight saving time. -1 when it cannot be formed.
int64_t FromLocalTime(int year, int month, int day, int hour, int minute, int second);

// 14 August 1997, 17:30:00 local time: the default of the times that the settings
// files keep when they are missing or damaged.
int64_t DefaultSettingsTime();

}  // namespace cv
