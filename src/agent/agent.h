// The scheduling agent: the state machine behind ClipvaneAgent's tray icon. It keeps
// the download schedule of the "Timer" file, starts a scheduled run in the main
// program (or starts the main program for it), follows the run until the main
// program reports its end, shows the run's animation frames, asks once a day whether
// to fetch today's news, and serves the tray menu.
//
// Every event arrives on one thread, the agent's loop: the timer, the tray, the
// messages of the channel. The program around it (its loop, timer, tray icon and
// windows) is the AgentHost; the main program is reached through MainProgram. Time
// is the settings' clock (store/clock.h), so tests set the hour of the day.
//
// Rules kept here:
// - "Options" is changed line by line under its lock (COptionsData::SaveFileLines):
//   the agent changes only line 1 (automatic runs) and line 41 (the daily question),
//   and never undoes what the main program wrote meanwhile. "Timer" is never written.
// - A scheduled slot is handed only to a main program that has the agent's own data
//   folder open (it is asked first, platform/folder_question.h); with none running the
//   agent starts one for its run. Beside a program on another folder (or one that does
//   not say which, or does not answer) the slot cannot run: the agent says so once, in
//   its window and the log, and the slot stays due, so that it runs as soon as it can.
// - A run the agent started or asked for makes it busy until the main program reports
//   the run's end. When no main program runs and none was started in the last
//   kStartGraceSeconds, a tick clears busy, so a failed start does not stop every
//   later scheduled run; a slot that failed is not retried the same day.
// - A right click on the tray while busy and the main program gone clears busy and
//   takes the state from "Options" again (it does not switch automatic runs off).
// - The schedule is looked at while the daily question is open: a slot that comes due
//   closes the question (it counts as asked, the run answers it) and starts on time.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "agent/tray_menu.h"
#include "platform/folder_question.h"
#include "platform/local_channel.h"
#include "store/options_data.h"
#include "store/timer_data.h"

namespace cv {

// Timer 0's intervals: idle, and after a run was started or asked for, after the
// daily question and after the end of a run.
inline constexpr int kIdleTickMs = 15000;
inline constexpr int kRunTickMs = 300000;
// A start of the main program this recent counts as a main program on its way.
inline constexpr int64_t kStartGraceSeconds = 180;
// Frames of the tray animation during a run.
inline constexpr int kTrayFrames = 8;

// The mouse message of a right button release on the tray icon.
inline constexpr int64_t kTrayRightButtonUp = 0x205;

// The main program's switches the agent starts it with.
inline constexpr const char* kSwitchProperties = "-PROP";
inline constexpr const char* kSwitchInfo = "-INFO";
inline constexpr const char* kSwitchScheduledRun = "-DOGO";
inline constexpr const char* kSwitchRunNow = "-GONOW";

// The agent's only command-line switch: the main program started it, and the daily
// question is not asked.
inline constexpr const char* kNoDailyQuestion = "noDoYou";
// The main program starts the agent with that argument alone.
inline bool StartedByMainProgram(const std::vector<std::string>& arguments) {
  return arguments.size() == 1 && arguments[0] == kNoDailyQuestion;
}

enum class DailyAnswer { kYes, kNo, kNotShown };

// The program around the agent: its loop, timer, tray icon and windows.
class AgentHost {
 public:
  virtual ~AgentHost() = default;
  // Timer 0: started (again) with `ms`, or stopped.
  virtual void StartTimer(int ms) = 0;
  virtual void StopTimer() = 0;
  // The tray icon: the state's icon (automatic runs enabled or disabled), or a frame
  // (0 to kTrayFrames - 1) of the run animation.
  virtual void ShowStateIcon(bool enabled) = 0;
  virtual void ShowRunFrame(int frame) = 0;
  // The tray menu's items may have changed (state, busy).
  virtual void MenuChanged() {}
  // The daily question, modal; kNotShown when it cannot be shown. Timer 0 keeps
  // ticking while it is open.
  virtual DailyAnswer AskDailyQuestion() = 0;
  // Closes the daily question while it is open (AskDailyQuestion then returns).
  virtual void CloseDailyQuestion() {}
  // A modal box titled "Error" with the error icon.
  virtual void ShowError(const std::string& text) = 0;
  // A notice in a window of its own that does not hold the agent up (the log has said
  // it already; without a display nothing more is shown).
  virtual void ShowNotice(const std::string&) {}
  // Brings the agent's open window (the daily question) forward.
  virtual void BringForward() {}
  // Ends the loop with `code` once the current event is over.
  virtual void Quit(int code) = 0;
};

// The main program Clipvane, looked up afresh for every use.
class MainProgram {
 public:
  virtual ~MainProgram() = default;
  // Its endpoint answers.
  virtual bool Answers() = 0;
  // Which data folder it has open, compared with the agent's `dataFolder`.
  virtual FolderAnswer AskDataFolder(const std::string& dataFolder) = 0;
  // Posts `message`; false when it was not taken.
  virtual bool Post(const ChannelMessage& message) = 0;
  // Starts it from the agent's own folder with `switchText` (empty: no switch).
  virtual bool Start(const std::string& switchText) = 0;
  // A main program this agent started has not ended yet.
  virtual bool StartedOneAlive() = 0;
};

class Agent {
 public:
  Agent(AgentHost& host, MainProgram& main) : host_(host), main_(main) {}

  // The start after the single-instance check: "Options" and "Timer" are read, the
  // tray icon shows the state, the daily question may be asked, timer 0 starts.
  // `arguments` follow the program's name.
  void Start(const std::vector<std::string>& arguments);

  // Timer 0.
  void OnTimer();
  // The tray icon: a double click; a right click (true: the menu may open now).
  void OnTrayDoubleClick();
  bool OnTrayMenuRequest();
  // A menu command (the tray menu's ids; the main program sends kCommandTodaysNews).
  void OnCommand(int64_t id);
  // SETSTATE from the main program: l 0 the state in w ("Options" and "Timer" read
  // again), 1 an animation frame (w its index) while busy, 2 the run has ended. The
  // main program also says (0, 2) when its window opens and after a run nobody asked
  // the agent for: the schedule's tick goes on as it was then.
  void OnSetState(int64_t w, int64_t l);
  // The loop ends with `code`.
  void OnQuit(int code);

  // The tray menu as it stands: every item enabled unless a run is under way in a
  // main program that answers.
  std::vector<TrayMenuItem> Menu();

  bool Enabled() const { return enabled_; }
  bool Busy() const { return busy_; }
  const CTimerData& Schedule() const { return timer_; }

 private:
  // "Options" and "Timer" read again, with the agent's defaults.
  void LoadFiles();
  // Steps of the daily question; true when it was considered and due today.
  bool DailyQuestionDue(bool noDailyQuestion);
  // Asks it and takes the answer; the answer.
  DailyAnswer ShowDailyPrompt();
  // Starts the main program; a failed start that is not `silent` shows text 202 and
  // ends the agent.
  bool StartMain(const std::string& switchText, bool silent);
  // Posts to a main program that answers, else starts it with `switchText`.
  void PostOrStart(const ChannelMessage& message, const std::string& switchText, bool silent);
  void RequestRun(const ChannelMessage& message, const std::string& switchText);
  // The run of schedule slot `slot` (1 or 2): handed to the main program on the agent's
  // folder, or started for it; false when it could not be (the slot stays due).
  bool RunScheduledSlot(int slot);
  // Says once per slot and day why the slot was not run: a main program on the
  // channel that may not take it, or the agent's data folder missing.
  void TellSlotNotRun(int slot, const FolderAnswer& where);
  void TellSlotFolderMissing(int slot);
  // True the first time the slot's not being run is to be told today.
  bool FirstTellingOf(int slot);
  void TodaysNews();
  void ToggleState();
  void PostProgressTick();

  AgentHost& host_;
  MainProgram& main_;
  COptionsData options_;
  CTimerData timer_;
  bool enabled_ = true;
  bool busy_ = false;
  // When the agent last started the main program or asked it for a run.
  int64_t lastRequest_ = 0;
  // The daily question is open; a schedule slot came due meanwhile and closed it.
  bool questionOpen_ = false;
  bool slotDueDuringQuestion_ = false;
  // The moment of the last slot that could not run and was told so.
  int64_t slotNotRunTold_ = 0;
};

// The channel's messages to the agent, on the loop's thread: SETSTATE, COMMAND, QUIT
// and CLOSE (both end the agent), ICON without a mouse message (a second start asks
// the agent to bring its window forward). Everything else is ignored.
void AgentWndProc(Agent& agent, AgentHost& host, const ChannelMessage& message);

// True when the local calendar dates of the two times differ.
bool OnAnotherDay(int64_t a, int64_t b);

}  // namespace cv
