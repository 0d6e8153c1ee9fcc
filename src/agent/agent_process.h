// The agent as a process: its texts, its data folder, its single instance on the
// endpoint "Clipvane Agent", and the loop that runs it where there is no display (the
// schedule is kept all the same; there is no tray icon and no daily question).
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agent/agent.h"
#include "platform/event_queue.h"
#include "platform/local_channel.h"
#include "platform/termination_watch.h"

namespace cv {

// The agent's texts, compiled into the program; loaded once.
void LoadAgentStrings();

// The registry value "DataPath" (empty when missing).
std::string ReadDataPathSetting();
// The data folder the agent shares with the main program: "DataPath" when it names
// an absolute folder, else the default one ("Clipvane/Data/" in the XDG data home).
// The agent does not know the main program's DATA= switch.
std::string AgentDataFolder();
// Makes AgentDataFolder the folder of "Options" and "Timer".
void InitDataFolder();

// The agent's endpoint, held for the life of the process.
class AgentInstance {
 public:
  // Null when another agent holds the endpoint. Without a private folder for the
  // channel an instance is still made (`listening` stays false): the agent keeps the
  // schedule, and the main program cannot reach it.
  static std::unique_ptr<AgentInstance> Acquire();
  ~AgentInstance() { StopListening(); }

  // Listens; `handler` gets every message on the channel's thread, after its answer
  // has gone (the agent answers every message with 0 at once).
  bool Listen(std::function<void(const ChannelMessage&)> handler);
  void StopListening() { server_.reset(); }

 private:
  std::unique_ptr<InstanceLock> lock_;
  std::unique_ptr<ChannelServer> server_;
};

// The signals that end the agent as the menu's "Esci" does (its endpoint and lock
// removed) instead of where it stands: a service manager's stop and Ctrl+C. They are
// held first thing in main and watched (platform/termination_watch.h) once the agent
// runs; a second one before the first one's exit is over ends the agent at once.
std::vector<int> AgentTerminationSignals();

// A second agent brings the first one's window forward (waiting up to `patience` for
// a first agent that holds the endpoint but does not listen yet).
void ActivateRunningAgent(std::chrono::milliseconds patience = std::chrono::seconds(10));

// Timer 0 on an EventQueue: fires once per start, on the queue's thread. A firing
// overtaken by a later Start or Stop is dropped.
class QueueTimer {
 public:
  QueueTimer(EventQueue& queue, std::function<void()> fire);
  ~QueueTimer();
  QueueTimer(const QueueTimer&) = delete;
  QueueTimer& operator=(const QueueTimer&) = delete;
  void Start(std::chrono::milliseconds interval);
  void Stop();

 private:
  void Run();
  bool Current(uint64_t generation);

  EventQueue& queue_;
  std::function<void()> fire_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool armed_ = false;
  bool ending_ = false;
  uint64_t generation_ = 0;
  std::chrono::steady_clock::time_point due_;
  std::thread thread_;
};

// The host of an agent without a display: no tray icon, the daily question cannot be
// shown, errors go to the log.
class HeadlessAgentHost : public AgentHost {
 public:
  explicit HeadlessAgentHost(EventQueue& queue) : queue_(queue) {}
  // The function timer 0 calls (set before the loop runs).
  void SetTimerHandler(std::function<void()> fire);
  void StartTimer(int ms) override;
  void StopTimer() override;
  void ShowStateIcon(bool) override {}
  void ShowRunFrame(int) override {}
  DailyAnswer AskDailyQuestion() override { return DailyAnswer::kNotShown; }
  void ShowError(const std::string& text) override;
  void Quit(int code) override { queue_.Quit(code); }

 private:
  EventQueue& queue_;
  std::unique_ptr<QueueTimer> timer_;
};

// Runs the agent without a display until it is told to quit; its exit code.
int RunHeadlessAgent(AgentInstance& instance, MainProgram& main, const std::vector<std::string>& arguments);

}  // namespace cv
