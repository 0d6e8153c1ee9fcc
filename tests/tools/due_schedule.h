// A data folder whose schedule is due at once, for the agent's process tests: "Timer"
// due since midnight on every day (last run two days ago), and "Options" with
// automatic runs on.
#pragma once
#include <string>

#include "store/clock.h"
#include "store/options_data.h"
#include "store/timer_data.h"

namespace cv::test {

// Writes both files into the current data folder; the last run written, or -1 when a
// file could not be written. `serverHost`, when given, goes to line 2 of "Options".
inline int64_t WriteDueSchedule(const std::string& serverHost = "") {
  CTimerData schedule;
  schedule.lastRun = NowSeconds() - 2 * 24 * 3600;
  schedule.firstTime = 0;
  schedule.scheduleOff = 0;
  schedule.weekdays.fill(1);
  if (!schedule.Save()) return -1;
  COptionsData options;
  options.autoDownload = 1;
  options.serverHost = serverHost;
  if (!(serverHost.empty() ? options.SaveFileLines({1}) : options.SaveFileLines({1, 2}))) return -1;
  return schedule.lastRun;
}

}  // namespace cv::test
