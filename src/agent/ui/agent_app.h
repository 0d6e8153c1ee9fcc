// The agent on wx's loop: timer 0, the tray icon, the daily question and the error
// box for the agent's state machine, and the process that runs them.
#pragma once
#include <wx/timer.h>
#include <wx/weakref.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/agent.h"
#include "agent/agent_process.h"
#include "agent/ui/agent_tray.h"

namespace cv {

class NoticeDlg;
class PromptDlg;

class WxAgentHost : public AgentHost {
 public:
  // `promptTimeout`: how long the daily question waits for an answer.
  explicit WxAgentHost(std::chrono::milliseconds promptTimeout = std::chrono::minutes(5));
  ~WxAgentHost() override;

  // Makes the tray for `agent` and lets timer 0 call it; before the agent starts.
  void Attach(Agent& agent, std::unique_ptr<AgentTray> tray);
  // Takes the tray away (before the agent goes).
  void Detach();

  void StartTimer(int ms) override;
  void StopTimer() override;
  void ShowStateIcon(bool enabled) override;
  void ShowRunFrame(int frame) override;
  void MenuChanged() override;
  DailyAnswer AskDailyQuestion() override;
  void CloseDailyQuestion() override;
  void ShowError(const std::string& text) override;
  // One notice window at a time: a newer notice takes the place of one still open.
  void ShowNotice(const std::string& text) override;
  void BringForward() override;
  void Quit(int code) override;

  AgentTray* Tray() const { return tray_.get(); }
  // The interval timer 0 runs with, 0 while stopped.
  int TimerInterval() const { return timer_.IsRunning() ? timer_.GetInterval() : 0; }
  int ExitCode() const { return exitCode_; }
  // The picture the tray shows.
  const TrayImage& Shown() const { return shown_; }

 private:
  std::chrono::milliseconds promptTimeout_;
  wxTimer timer_;
  std::unique_ptr<AgentTray> tray_;
  TrayImage shown_;
  PromptDlg* prompt_ = nullptr;
  wxWeakRef<NoticeDlg> notice_;
  bool quitAsked_ = false;
  int exitCode_ = 0;
};

// Runs the agent with its windows until it is told to quit; its exit code. Nothing
// when the toolkit cannot start (no display): the caller runs it without windows.
std::optional<int> RunAgentWithWindows(AgentInstance& instance, MainProgram& main,
                                       const std::vector<std::string>& arguments, char* programName);

}  // namespace cv
