#include "agent/agent_process.h"

#include <fcntl.h>
#include <poll.h>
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
    ChannelFolder(&error);
    LogLine("no private folder for the channel (" + error + "): the main program cannot reach the agent");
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

void QueueTimer::Run() {
  std::unique_lock hold(mutex_);
  while (!ending_) {
    if (!armed_) {
      wake_.wait(hold);
      continue;
    }
    if (wake_.wait_until(hold, due_) == std::cv_status::timeout && armed_ && !ending_ &&
        std::chrono::steady_clock::now() >= due_) {
      armed_ = false;
      const uint64_t generation = generation_;
      queue_.Post([this, generation] {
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

namespace {

// The write end of the pipe the signal handler writes into (-1 when none).
std::atomic<int> g_signalPipe{-1};
std::atomic<int> g_signalsSeen{0};

void OnTerminationSignal(int) {
  // A second signal while the clean exit is under way ends the program there.
  if (g_signalsSeen.fetch_add(1) > 0) ::_exit(1);
  const int fd = g_signalPipe.load();
  const char c = 't';
  if (fd >= 0) (void)!::write(fd, &c, 1);
}

}  // namespace

namespace {

sigset_t TerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

void HoldTerminationSignals() {
  const sigset_t set = TerminationSignals();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void ReleaseTerminationSignals() {
  const sigset_t set = TerminationSignals();
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

TerminationWatch::TerminationWatch(std::function<void()> onSignal) : onSignal_(std::move(onSignal)) {
  const sigset_t held = TerminationSignals();
  int signals[2] = {-1, -1};
  if (::pipe2(signals, O_CLOEXEC | O_NONBLOCK) != 0 || ::pipe2(stop_, O_CLOEXEC) != 0) {
    LogLine("the agent cannot watch for SIGTERM: " + std::string(std::strerror(errno)));
    // Without a watch a signal ends the agent where it stands, as by default.
    ::pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
    return;
  }
  g_signalsSeen = 0;
  g_signalPipe = signals[1];
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  thread_ = std::thread([this, readEnd = signals[0], writeEnd = signals[1]] {
    pollfd fds[2] = {{readEnd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0 && errno == EINTR) continue;
      if (fds[1].revents != 0) break;
      if (fds[0].revents != 0) {
        LogLine("the agent ends on a termination signal");
        onSignal_();
        break;
      }
    }
    // Signals that come after the exit was asked for keep their handler (a second one
    // ends the program), but write into nothing.
    g_signalPipe = -1;
    ::close(readEnd);
    ::close(writeEnd);
  });
  // Only this thread takes the signals (threads started while they were held keep
  // them held); one that came during the start is delivered here, now.
  ::pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
}

TerminationWatch::~TerminationWatch() {
  if (thread_.joinable()) {
    const char c = 's';
    (void)!::write(stop_[1], &c, 1);
    thread_.join();
  }
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  for (int fd : stop_)
    if (fd >= 0) ::close(fd);
}

int RunHeadlessAgent(AgentInstance& instance, MainProgram& main, const std::vector<std::string>& arguments) {
  EventQueue queue;
  HeadlessAgentHost host(queue);
  Agent agent(host, main);
  host.SetTimerHandler([&agent] { agent.OnTimer(); });
  instance.Listen([&](const ChannelMessage& m) { queue.Post([&agent, &host, m] { AgentWndProc(agent, host, m); }); });
  queue.Post([&agent, arguments] { agent.Start(arguments); });
  TerminationWatch watch([&queue, &agent] { queue.Post([&agent] { agent.OnQuit(0); }); });
  const int code = queue.Run();
  // Nothing reaches the loop any more once it has ended.
  instance.StopListening();
  host.StopTimer();
  return code;
}

}  // namespace cv
