// The download schedule: the last run, two daily times, a switch for the second time,
// a switch that turns the schedule off, and the weekdays on which runs take place.
// Kept in the 17-line "Timer" file of the data folder (CR LF line ends), which the
// main program writes and the agent reads; the file is replaced whole under a lock,
// so the agent never reads half of it.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace cv {

class CTimerData {
 public:
  CTimerData() = default;
  virtual ~CTimerData() = default;

  // Reads "Timer". No file: true, the members as they were (so the schedule stays
  // off). A missing line, a line 7 that does not begin with a digit, or a last run
  // that is no valid date and time: the default schedule (08.00, no second time,
  // schedule off, last run 14 August 1997 17:30) and false. Sets `loaded` in every case.
  bool Load();
  // Replaces "Timer"; false when it cannot be written, with the system's reason
  // (errno) in `error` when given.
  bool Save(int* error = nullptr) const;

  // 0 not due, 1 due for the first time, 2 due for the second time, at `now`.
  // A slot is due once its time of today has passed (strictly) and no run has ended
  // since; a time outside 00.00-23.59 is never due.
  int IsScheduleDue(int64_t now) const;
  // The same at NowSeconds() (the replaceable clock of store/clock.h).
  int IsScheduleDue() const;

  static std::string FilePath();

  int loaded = 0;
  int64_t lastRun = 0;             // seconds since 1970
  int firstTime = 0;               // minutes after midnight
  int secondTime = 0;              // minutes after midnight
  int secondTimeOn = 0;
  int scheduleOff = 1;
  std::array<int, 7> weekdays{};   // 0 Sunday to 6 Saturday

 private:
  void SetDamagedDefaults();
};

// The global schedule.
extern CTimerData g_Timer;

}  // namespace cv
