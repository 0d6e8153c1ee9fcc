#include "agent/agent.h"

#include <cstdio>
#include <ctime>

#include "agent/agent_process.h"
#include "platform/files.h"
#include "platform/folders.h"

#include "platform/log.h"
#include "platform/string_table.h"
#include "store/clock.h"

namespace cv {
namespace {

constexpr int kTextCannotStartMain = 202;
// The scheduled run that could not be done, and why.
constexpr int kTextSlotNotRun = 204;
constexpr int kTextMainOnOtherFolder = 205;
constexpr int kTextMainFolderUnknown = 206;
constexpr int kTextMainNoAnswer = 207;
// The scheduled run whose data folder is missing: the time of the slot and the folder.
constexpr int kTextSlotFolderMissing = 208;
constexpr int kOptionsLineState = 1;
constexpr int kOptionsLineAsked = 41;

ChannelMessage Message(ChannelKind kind, int64_t w, int64_t l) {
  ChannelMessage m;
  m.kind = kind;
  m.w = w;
  m.l = l;
  return m;
}

// The moment today at which schedule slot `slot` (1 or 2) came due.
int64_t SlotMoment(const CTimerData& timer, int slot, int64_t now) {
  std::tm today{};
  if (!ToLocalTime(now, today)) return 0;
  const int minutes = slot == 1 ? timer.firstTime : timer.secondTime;
  return FromLocalTime(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday, minutes / 60, minutes % 60, 0);
}

// The time of schedule slot `slot` as the schedule shows it ("08.00").
std::string SlotTime(const CTimerData& timer, int slot) {
  const int minutes = slot == 1 ? timer.firstTime : timer.secondTime;
  char text[16];
  std::snprintf(text, sizeof text, "%02d.%02d", minutes / 60, minutes % 60);
  return text;
}

// The agent's data folder is the one the setting "DataPath" names, not the default.
bool DataFolderNamedBySetting() {
  const std::string setting = ReadDataPathSetting();
  return !setting.empty() && setting[0] == '/';
}

}  // namespace

bool OnAnotherDay(int64_t a, int64_t b) {
  std::tm da{}, db{};
  if (!ToLocalTime(a, da) || !ToLocalTime(b, db)) return true;
  return da.tm_year != db.tm_year || da.tm_mon != db.tm_mon || da.tm_mday != db.tm_mday;
}

void Agent::LoadFiles() {
  // A file without line 1 leaves automatic runs enabled: the agent's own default.
  options_.autoDownload = 1;
  options_.ReadFileValues();
  timer_ = CTimerData();
  timer_.Load();
}

void Agent::Start(const std::vector<std::string>& arguments) {
  LoadFiles();
  enabled_ = options_.autoDownload != 0;
  host_.ShowStateIcon(enabled_);
  const bool noDailyQuestion = StartedByMainProgram(arguments);
  // After a "Sì" the run it started goes on and the schedule is looked at again later,
  // as after any run asked for; after a "No" (or a question that could not be shown) the
  // schedule is looked at on the usual tick, so that a slot due in the next minutes is
  // not held back by the question.
  int interval = kIdleTickMs;
  if (DailyQuestionDue(noDailyQuestion)) {
    // A user away at login leaves the question open for its five minutes: the schedule
    // is looked at meanwhile, so that a slot falling due then is not held back by it.
    host_.StartTimer(kIdleTickMs);
    if (ShowDailyPrompt() == DailyAnswer::kYes) interval = kRunTickMs;
    if (slotDueDuringQuestion_) {
      // The slot closed the question: its run starts now, on the usual tick's way.
      slotDueDuringQuestion_ = false;
      OnTimer();
      return;
    }
  }
  host_.StartTimer(interval);
}

bool Agent::DailyQuestionDue(bool noDailyQuestion) {
  if (noDailyQuestion || main_.Answers()) return false;
  // A run the schedule starts in a moment makes the question pointless.
  if (enabled_ && timer_.IsScheduleDue() != 0) return false;
  return OnAnotherDay(options_.lastAsked, NowSeconds());
}

DailyAnswer Agent::ShowDailyPrompt() {
  questionOpen_ = true;
  DailyAnswer answer = host_.AskDailyQuestion();
  questionOpen_ = false;
  // Closed by a slot that came due: the scheduled run answers the question, not "Sì".
  if (slotDueDuringQuestion_ && answer != DailyAnswer::kNotShown) answer = DailyAnswer::kNo;
  if (answer == DailyAnswer::kNotShown) return answer;
  // Asked today, whatever the answer (no answer at all counts as "No").
  options_.lastAsked = NowSeconds();
  // Before the first start of the main program there is no data folder yet: the
  // default one is made here as that start would make it. A folder the setting
  // "DataPath" names is never made: missing, it is an archive on a disk that is not
  // there (a folder made in its place would take the next runs).
  if (!IsDirectory(DataFolder()) && DataFolderNamedBySetting())
    LogLine("the data folder " + WithoutTrailingSlashes(DataFolder()) +
            " named by the setting DataPath does not exist: the time of the daily question is not written");
  else if (!IsDirectory(DataFolder()) && !MakeDirs(DataFolder(), 0700))
    LogLine("the data folder " + WithoutTrailingSlashes(DataFolder()) +
            " could not be made: the time of the daily question is not written");
  else if (!options_.SaveFileLines({kOptionsLineAsked}))
    LogLine("the time of the daily question could not be written to " + COptionsData::FilePath());
  if (answer == DailyAnswer::kYes) StartMain(kSwitchRunNow, false);
  return answer;
}

bool Agent::StartMain(const std::string& switchText, bool silent) {
  lastRequest_ = NowSeconds();
  if (main_.Start(switchText)) return true;
  LogLine("Clipvane could not be started" + (switchText.empty() ? std::string() : " with " + switchText));
  if (!silent) {
    host_.ShowError(LoadResString(kTextCannotStartMain));
    host_.Quit(1);
  }
  return false;
}

void Agent::PostOrStart(const ChannelMessage& message, const std::string& switchText, bool silent) {
  // A main program that does not take the message is not running (or is ending): a
  // start with the switch reaches it either way, as a second start hands its switch
  // to a running one.
  if (main_.Post(message)) return;
  StartMain(switchText, silent);
}

void Agent::RequestRun(const ChannelMessage& message, const std::string& switchText) {
  lastRequest_ = NowSeconds();
  // A failed start is logged and otherwise ignored: busy ends on a later tick.
  PostOrStart(message, switchText, true);
}

void Agent::PostProgressTick() { main_.Post(Message(ChannelKind::kSetState, 0, 1)); }

void Agent::OnTimer() {
  host_.StopTimer();
  if (questionOpen_) {
    // While the daily question is open only the schedule is looked at: a slot due now
    // closes the question, and its run starts once the question has gone.
    if (!slotDueDuringQuestion_ && enabled_ && timer_.IsScheduleDue() != 0) {
      slotDueDuringQuestion_ = true;
      host_.CloseDailyQuestion();
      return;
    }
    host_.StartTimer(kIdleTickMs);
    return;
  }
  const bool answers = main_.Answers();
  if (busy_ && !answers && !main_.StartedOneAlive() && NowSeconds() - lastRequest_ >= kStartGraceSeconds) {
    LogLine("no main program runs any more: the run it was asked for counts as ended");
    busy_ = false;
    host_.ShowStateIcon(enabled_);
    host_.MenuChanged();
  }
  const int slot = (!busy_ && enabled_) ? timer_.IsScheduleDue() : 0;
  if (slot != 0 && RunScheduledSlot(slot)) {
    busy_ = true;
    // The same slot is not due again; the main program writes the real time at the
    // end of the run, and it is read again with the next state message.
    timer_.lastRun = NowSeconds();
    host_.StartTimer(kRunTickMs);
    host_.MenuChanged();
  } else {
    host_.StartTimer(kIdleTickMs);
  }
  if (answers && busy_) PostProgressTick();
}

bool Agent::RunScheduledSlot(int slot) {
  // The run is for the archive of the agent's folder: only a main program that has that
  // folder open may do it. One on another folder would do it in its own archive (and
  // the slot would count as done), and no second main program can start beside it.
  const FolderAnswer where = main_.AskDataFolder(DataFolder());
  switch (where.check) {
    case FolderCheck::kSameFolder:
      lastRequest_ = NowSeconds();
      if (main_.Post(Message(ChannelKind::kDogo, 0, 0))) return true;
      // It has gone since it answered: a start of the program does the run.
      [[fallthrough]];
    case FolderCheck::kNobody:
    case FolderCheck::kEnding:
      // The run started here is for the agent's folder, which must be there: a start
      // for a missing one does nothing (and uses no other folder in its place), so the
      // slot stays due until the folder is back (a disk mounted again).
      if (!IsDirectory(DataFolder())) {
        TellSlotFolderMissing(slot);
        return false;
      }
      // A program that is ending gives way to the start, which then does the run. A
      // failed start is logged and otherwise ignored: busy ends on a later tick.
      StartMain(kSwitchScheduledRun, true);
      return true;
    case FolderCheck::kOtherFolder:
    case FolderCheck::kFolderUnknown:
    case FolderCheck::kNoAnswer:
      TellSlotNotRun(slot, where);
      return false;
  }
  return false;
}

bool Agent::FirstTellingOf(int slot) {
  const int64_t moment = SlotMoment(timer_, slot, NowSeconds());
  if (moment == slotNotRunTold_) return false;
  slotNotRunTold_ = moment;
  return true;
}

void Agent::TellSlotNotRun(int slot, const FolderAnswer& where) {
  if (!FirstTellingOf(slot)) return;
  const std::string mine = WithoutTrailingSlashes(DataFolder());
  const std::string time = SlotTime(timer_, slot);
  std::string why, shown;
  switch (where.check) {
    case FolderCheck::kOtherFolder:
      why = "Clipvane runs on the data folder " + WithoutTrailingSlashes(where.folderInUse);
      shown = LoadResStringWith(kTextMainOnOtherFolder, {WithoutTrailingSlashes(where.folderInUse)});
      break;
    case FolderCheck::kFolderUnknown:
      why = "Clipvane runs, on a data folder it does not name (" + where.why + ")";
      shown = LoadResString(kTextMainFolderUnknown);
      break;
    default:
      why = "Clipvane runs but does not answer (" + where.why + ")";
      shown = LoadResString(kTextMainNoAnswer);
      break;
  }
  LogLine("the scheduled run of " + time + " was not run: " + why + ", and the run is for the data folder " + mine +
          "; it starts within seconds once that program has ended (today)");
  host_.ShowNotice(LoadResStringWith(kTextSlotNotRun, {time, shown, mine}));
}

void Agent::TellSlotFolderMissing(int slot) {
  if (!FirstTellingOf(slot)) return;
  const std::string mine = WithoutTrailingSlashes(DataFolder());
  const std::string time = SlotTime(timer_, slot);
  LogLine("the scheduled run of " + time + " was not run: its data folder " + mine +
          " does not exist or cannot be reached; it starts within seconds once the folder is there again (today)");
  host_.ShowNotice(LoadResStringWith(kTextSlotFolderMissing, {time, mine}));
}

void Agent::TodaysNews() {
  const bool answers = main_.Answers();
  if (!busy_) {
    host_.StopTimer();
    busy_ = true;
    RequestRun(Message(ChannelKind::kDogo, 1, 0), kSwitchRunNow);
    host_.StartTimer(kRunTickMs);
    host_.MenuChanged();
  }
  if (answers && busy_) PostProgressTick();
}

void Agent::OnTrayDoubleClick() { PostOrStart(Message(ChannelKind::kIcon, 0, kTrayDoubleClick), "", false); }

bool Agent::OnTrayMenuRequest() {
  if (!busy_) return true;
  if (main_.Answers() || main_.StartedOneAlive()) return false;
  // The run's main program is gone without saying so: the agent is idle again, with
  // the state "Options" holds.
  busy_ = false;
  LoadFiles();
  enabled_ = options_.autoDownload != 0;
  host_.ShowStateIcon(enabled_);
  host_.MenuChanged();
  return true;
}

void Agent::ToggleState() {
  enabled_ = !enabled_;
  options_.autoDownload = enabled_ ? 1 : 0;
  if (!options_.SaveFileLines({kOptionsLineState}))
    LogLine("automatic runs could not be written to " + COptionsData::FilePath());
  main_.Post(Message(ChannelKind::kSetState, enabled_ ? 1 : 0, 0));
  host_.ShowStateIcon(enabled_);
  host_.MenuChanged();
}

void Agent::OnCommand(int64_t id) {
  switch (id) {
    case kMenuOpen:
      OnTrayDoubleClick();
      return;
    case kMenuOptions:
      PostOrStart(Message(ChannelKind::kCommand, kCommandOptions, 0), kSwitchProperties, false);
      return;
    case kMenuAbout:
      PostOrStart(Message(ChannelKind::kAbout, 0, 0), kSwitchInfo, false);
      return;
    case kMenuToggle:
      ToggleState();
      return;
    case kMenuTodaysNews:
      TodaysNews();
      return;
    case kMenuExit:
      main_.Post(Message(ChannelKind::kClose, 0, 0));
      host_.Quit(0);
      return;
    default:
      return;
  }
}

void Agent::OnSetState(int64_t w, int64_t l) {
  switch (l) {
    case 0:
      LoadFiles();
      enabled_ = w != 0;
      host_.ShowStateIcon(enabled_);
      host_.MenuChanged();
      return;
    case 1:
      if (busy_ && w >= 0 && w < kTrayFrames) host_.ShowRunFrame(static_cast<int>(w));
      return;
    case 2:
      // The end of the run the agent follows: the schedule is looked at again in five
      // minutes. Said while the agent follows none (the main program's window has just
      // opened, or ended a run of its own), it leaves the schedule's tick as it was: a
      // slot due in the next minutes starts on time.
      if (!busy_) return;
      busy_ = false;
      host_.StartTimer(kRunTickMs);
      host_.MenuChanged();
      return;
    default:
      return;
  }
}

void Agent::OnQuit(int code) { host_.Quit(code); }

std::vector<TrayMenuItem> Agent::Menu() { return TrayMenuModel(enabled_, !(busy_ && main_.Answers())); }

void AgentWndProc(Agent& agent, AgentHost& host, const ChannelMessage& message) {
  switch (message.kind) {
    case ChannelKind::kSetState:
      agent.OnSetState(message.w, message.l);
      return;
    case ChannelKind::kCommand:
      agent.OnCommand(message.w);
      return;
    case ChannelKind::kQuit:
      agent.OnQuit(static_cast<int>(message.w));
      return;
    case ChannelKind::kClose:
      agent.OnQuit(0);
      return;
    case ChannelKind::kIcon:
      if (message.l == 0) host.BringForward();
      return;
    default:
      return;
  }
}

}  // namespace cv
