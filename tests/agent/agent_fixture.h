// The agent's world for tests: the settings tests' world with the agent's texts and
// the clock set by the test, and stand-ins for the agent's host (loop, timer, tray,
// windows) and for the main program.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agent/agent.h"
#include "agent/agent_process.h"
#include "settings_fixture.h"

namespace cv::test {

// "DOGO 0 0"
inline std::string Describe(const ChannelMessage& m) {
  return std::string(ChannelKindName(m.kind)) + " " + std::to_string(m.w) + " " + std::to_string(m.l);
}

class FakeHost : public AgentHost {
 public:
  void StartTimer(int ms) override { timer = ms; }
  void StopTimer() override { timer = 0; }
  void ShowStateIcon(bool enabled) override { icon = enabled ? "on" : "off"; }
  void ShowRunFrame(int frame) override { icon = "frame " + std::to_string(frame); }
  void MenuChanged() override { ++menuChanges; }
  DailyAnswer AskDailyQuestion() override {
    ++questions;
    // What happens while the question is open (nobody answering, say).
    if (whileOpen) whileOpen();
    if (answers.empty()) return DailyAnswer::kNo;
    const DailyAnswer a = answers.front();
    answers.pop_front();
    return a;
  }
  void CloseDailyQuestion() override { ++questionsClosed; }
  void ShowError(const std::string& text) override { errors.push_back(text); }
  void ShowNotice(const std::string& text) override { notices.push_back(text); }
  void BringForward() override { ++broughtForward; }
  void Quit(int code) override { quitCode = code; }

  int timer = 0;  // 0: stopped
  std::string icon;
  int menuChanges = 0;
  std::deque<DailyAnswer> answers;
  int questions = 0;
  std::function<void()> whileOpen;
  int questionsClosed = 0;  // closed by the agent while open
  std::vector<std::string> errors;
  std::vector<std::string> notices;
  int broughtForward = 0;
  int quitCode = -1;  // -1: no quit asked
};

class FakeMain : public MainProgram {
 public:
  bool Answers() override { return running; }
  // A running program has the agent's folder open unless `folder` says otherwise.
  FolderAnswer AskDataFolder(const std::string& dataFolder) override {
    asked.push_back(dataFolder);
    if (folder) return *folder;
    FolderAnswer a;
    a.check = running ? FolderCheck::kSameFolder : FolderCheck::kNobody;
    if (running) a.folderInUse = dataFolder;
    return a;
  }
  bool Post(const ChannelMessage& m) override {
    if (!running) return false;
    posted.push_back(Describe(m));
    return true;
  }
  bool Start(const std::string& switchText) override {
    started.push_back(switchText.empty() ? "(none)" : switchText);
    return startWorks;
  }
  bool StartedOneAlive() override { return childAlive; }

  bool running = false;
  bool startWorks = true;
  bool childAlive = false;
  std::optional<FolderAnswer> folder;
  std::vector<std::string> asked;  // the folders it was asked about
  std::vector<std::string> posted;
  std::vector<std::string> started;
};

// An agent as the main program starts it (no daily question), with stand-ins of its own.
struct StartedAgent {
  explicit StartedAgent(bool mainRunning) {
    main.running = mainRunning;
    agent.Start({"noDoYou"});
  }
  FakeHost host;
  FakeMain main;
  Agent agent{host, main};
};

// The settings tests' world (data folder, registry, secrets, Rome time zone, the clock
// restored after each test) with the agent's texts.
class AgentFixture : public SettingsFixture {
 protected:
  void SetUp() override {
    SettingsFixture::SetUp();
    LoadAgentStrings();
  }

 public:
  static int64_t At(int y, int mo, int d, int h, int mi, int s = 0) { return FromLocalTime(y, mo, d, h, mi, s); }
  void SetNow(int64_t t) {
    now_ = t;
    SetClock([this] { return now_; });
  }
  void Advance(int64_t seconds) { now_ += seconds; }

  // "Timer": first time 08.00, every weekday on unless `weekdays` says otherwise.
  void WriteSchedule(int64_t lastRun, int firstTime = 8 * 60, std::array<int, 7> weekdays = {1, 1, 1, 1, 1, 1, 1}) {
    CTimerData t;
    t.lastRun = lastRun;
    t.firstTime = firstTime;
    t.secondTime = 14 * 60;
    t.scheduleOff = 0;
    t.weekdays = weekdays;
    ASSERT_TRUE(t.Save());
  }
  // "Options" with automatic runs and the time of the last daily question.
  void WriteOptions(int automaticRuns, int64_t lastAsked) {
    COptionsData o;
    o.autoDownload = automaticRuns;
    o.lastAsked = lastAsked;
    ASSERT_TRUE(o.SaveFileLines({1, 41}));
  }
  COptionsData ReadOptions() {
    COptionsData o;
    o.ReadFileValues();
    return o;
  }
  std::string OptionsText() { return ReadWholeFile(COptionsData::FilePath()).value_or("<missing>"); }

 protected:

  int64_t now_ = 0;
  FakeHost host_;
  FakeMain main_;
};

}  // namespace cv::test
