/*
 * Runs the agent as a process: it settles the texts and data folder, claims the endpoint's lock,
 * and supplies a one-shot timer and a loop for use without a display. Incoming messages and timer
 * firings arise on other threads and are posted to one EventQueue, so in the headless loop the
 * Agent is touched only by the thread inside queue.Run(). Acquire has to come before Listen, which
 * needs the lock, and the timer handler is set before the agent's start is queued.
 */
#include "agent/agent_process.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/embedded_file.h"
#include "platform/folders.h"
#include "platform/log.h"
#include "platform/string_table.h"
#include "store/registry.h"

namespace cv {

extern const EmbeddedFile kAgentStrings[];

namespace {

constexpr auto kPollStep = std::chrono::milliseconds(100);
constexpr auto kAnswerWait = std::chrono::seconds(5);

}  // namespace

void LoadAgentStrings() {
  static std::once_flag once;
  std::call_once(once, [] {
    const EmbeddedFile& f = kAgentStrings[0];
    LoadStringTableFromText(std::string_view(reinterpret_cast<const char*>(f.data), f.size));
  });
}

std::string ReadDataPathSetting() { return ReadRegistryString(RegRoot::CurrentUser, kProductKey, "DataPath"); }

std::string AgentDataFolder() {
  std::string folder = ReadDataPathSetting();
  // Besides choosing the default, this return keeps folder[0] and folder.back() below from reading
  // an empty string.
  if (folder.empty()) return DefaultDataFolder();
  // As in the main program: only an absolute folder counts, so that both programs
  // always mean the same folder whatever their working folders are.
  if (folder[0] != '/') {
    LogLine("the setting DataPath \"" + folder + "\" is no absolute folder: ignored");
    return DefaultDataFolder();
  }
  if (folder.back() != '/') folder += '/';
  return folder;
}

void InitDataFolder() { SetDataFolder(AgentDataFolder()); }

// ---- single instance ----

std::unique_ptr<AgentInstance> AgentInstance::Acquire() {
  auto instance = std::unique_ptr<AgentInstance>(new AgentInstance);
  const std::string lockPath = EndpointLockPath(kAgentEndpoint);
  if (lockPath.empty()) {
    std::string error;
    // Called only for its error text; the folder it returns is dropped.
    ChannelFolder(&error);
    LogLine("no private folder for the channel (" + error + "): the main program cannot reach the agent");
    // lock_ stays null here, which makes Listen return false; a null instance is kept for the case
    // of another agent.
    return instance;
  }
  instance->lock_ = InstanceLock::TryAcquire(lockPath);
  if (!instance->lock_) return nullptr;
  return instance;
}

bool AgentInstance::Listen(std::function<void(const ChannelMessage&)> handler) {
  if (!lock_) return false;
  std::string error;
  server_ = ChannelServer::Start(
      EndpointSocketPath(kAgentEndpoint),
      [handler = std::move(handler)](const ChannelMessage& m, ChannelServer::Reply reply) {
        // Answered at once: the main program waits for the answer to an animation
        // frame, and every message of the agent answers 0.
        reply(0);
        handler(m);
      },
      SameUserPeer, &error);
  if (!server_) LogLine("the main program cannot reach the agent: " + error);
  return server_ != nullptr;
}

void ActivateRunningAgent(std::chrono::milliseconds patience) {
  const std::string socketPath = EndpointSocketPath(kAgentEndpoint);
  ChannelMessage forward;
  forward.kind = ChannelKind::kIcon;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    std::string error;
    if (SendChannelMessage(socketPath, forward, kAnswerWait, &error)) return;
    // Tested after the attempt, so at least one message is tried even with a patience of zero.
    if (std::chrono::steady_clock::now() >= deadline) {
      LogLine("another agent runs but does not answer: " + error);
      return;
    }
    std::this_thread::sleep_for(kPollStep);
  }
}

// ---- timer ----

QueueTimer::QueueTimer(EventQueue& queue, std::function<void()> fire)
    : queue_(queue), fire_(std::move(fire)), thread_([this] { Run(); }) {}

QueueTimer::~QueueTimer() {
  {
    std::lock_guard hold(mutex_);
    ending_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void QueueTimer::Start(std::chrono::milliseconds interval) {
  {
    std::lock_guard hold(mutex_);
    armed_ = true;
    // Outdates a firing already in the queue: one posted with generation 1 finds 2 after this
    // restart and does nothing.
    ++generation_;
    due_ = std::chrono::steady_clock::now() + interval;
  }
  wake_.notify_all();
}

void QueueTimer::Stop() {
  {
    std::lock_guard hold(mutex_);
    armed_ = false;
    ++generation_;
  }
  wake_.notify_all();
}

bool QueueTimer::Current(uint64_t generation) {
  std::lock_guard hold(mutex_);
  return generation == generation_;
}

// Runs on thread_, declared last in the class so that the mutex and flags exist before this loop
// reads them.
void QueueTimer::Run() {
  std::unique_lock hold(mutex_);
  while (!ending_) {
    if (!armed_) {
      wake_.wait(hold);
      continue;
    }
    // A wait can time out just as Start moves due_ or Stop disarms, so everything is tested again
    // under the lock; with a later due_ the loop waits once more.
    if (wake_.wait_until(hold, due_) == std::cv_status::timeout && armed_ && !ending_ &&
        std::chrono::steady_clock::now() >= due_) {
      // One firing per Start: the thread then sleeps until the timer is armed again.
      armed_ = false;
      const uint64_t generation = generation_;
      queue_.Post([this, generation] {
        // Current has released the mutex by the time fire_ runs, so the handler may call Start or
        // Stop, which lock it again.
        if (Current(generation)) fire_();
      });
    }
  }
}

// ---- headless ----

void HeadlessAgentHost::SetTimerHandler(std::function<void()> fire) {
  timer_ = std::make_unique<QueueTimer>(queue_, std::move(fire));
}

void HeadlessAgentHost::StartTimer(int ms) {
  if (timer_) timer_->Start(std::chrono::milliseconds(ms));
}

void HeadlessAgentHost::StopTimer() {
  if (timer_) timer_->Stop();
}

void HeadlessAgentHost::ShowError(const std::string& text) { LogLine("Error: " + text); }

std::vector<int> AgentTerminationSignals() { return {SIGTERM, SIGINT}; }

int RunHeadlessAgent(AgentInstance& instance, MainProgram& main, const std::vector<std::string>& arguments) {
  EventQueue queue;
  HeadlessAgentHost host(queue);
  Agent agent(host, main);
  host.SetTimerHandler([&agent] { agent.OnTimer(); });
  // The message is copied into the queued call because that call runs after this handler has
  // returned.
  instance.Listen([&](const ChannelMessage& m) { queue.Post([&agent, &host, m] { AgentWndProc(agent, host, m); }); });
  queue.Post([&agent, arguments] { agent.Start(arguments); });
  TerminationWatch watch(AgentTerminationSignals(), [&queue, &agent] { queue.Post([&agent] { agent.OnQuit(0); }); },
                         TerminationWatch::Repeat::kEndsAtOnce);
  const int code = queue.Run();
  // Nothing reaches the loop any more once it has ended.
  instance.StopListening();
  host.StopTimer();
  return code;
}

}  // namespace cv
