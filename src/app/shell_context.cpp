#include "app/shell_context.h"

#include <signal.h>

#include <mutex>

#include "platform/event_queue.h"
#include "platform/folders.h"
#include "platform/log.h"
#include "platform/prompts.h"
#include "platform/termination_watch.h"

namespace cv {
namespace {

std::mutex g_factoryMutex;
RunControllerFactory g_factory;

std::unique_ptr<AgentPort> DefaultAgent() {
#ifdef CV_HAVE_AGENT
  return std::make_unique<AgentProcess>(ProgramFolder());
#else
  return std::make_unique<AbsentAgent>();
#endif
}

std::unique_ptr<RunController> MakeController(ShellContext& context) {
  RunControllerFactory factory;
  {
    std::lock_guard lock(g_factoryMutex);
    factory = g_factory;
  }
  if (factory) return factory(context);
  return std::make_unique<MissingRunController>(context.state, context.frontEnd.windows, context.frontEnd.loop);
}

}  // namespace

void SetRunControllerFactory(RunControllerFactory factory) {
  std::lock_guard lock(g_factoryMutex);
  g_factory = std::move(factory);
}

// ---- stand-in controller ----

void MissingRunController::OnDogo(int64_t wParam) {
  LogLine("download runs are not part of this build: no run started");
  // An unattended process has nothing else to do: it ends with the failure code.
  if (wParam == 0 && !windows_.HasMainWindow()) loop_.Quit(kExitFailure);
}

int64_t MissingRunController::OnSetState(int64_t, int64_t) { return 1; }

void MissingRunController::OnConnectionDone(int64_t) {}

void MissingRunController::OnCommand(int64_t command) { ServeAgentCommand(command, windows_, loop_); }

void MissingRunController::OnClose() { ServeCloseRequest(state_, windows_, loop_); }

void ServeAgentCommand(int64_t command, ShellWindows& windows, ShellLoop& loop) {
  if (command == kCommandOptions && windows.HasMainWindow()) windows.RunOptionsDialog(0);
  if (command == kCommandAbout) windows.RunAboutBox();
  if (command == kCommandQuit && !windows.CloseMainWindow()) loop.Quit(kExitOk);
}

void ServeCloseRequest(const ShellState& state, ShellWindows& windows, ShellLoop& loop) {
  if (windows.CloseMainWindow()) return;
  loop.Quit(state.gaveWay ? kExitGaveWay : state.unattended ? kExitFailure : kExitOk);
}

// ---- context ----

ShellContext::ShellContext(const CommandLine& line, ShellFrontEnd fe, std::unique_ptr<AgentPort> agentPort)
    : frontEnd(fe),
      database(fe.prompts),
      libraries(database, fe.prompts),
      agent(agentPort ? std::move(agentPort) : DefaultAgent()),
      controller(MakeController(*this)),
      dispatcher(state, fe.windows, *controller, fe.loop),
      optionsHost(state, fe.windows, settings, database),
      ports{instance, files,         settings,   database,     libraries,         *agent,
            fe.splash, fe.windows,   machine,    *controller,  fe.prompts, fe.loop, DefaultDataFolder(),
            [](const std::string& folder) { SetDataFolder(folder); }} {
  state.line = line;
  state.programFolder = ProgramFolder();
  instance.SetHandler([this](const ChannelMessage& m, ChannelServer::Reply reply) {
    dispatcher.Handle(m, std::move(reply));
  });
  InstallOptionsHost(&optionsHost);
}

ShellContext::~ShellContext() {
  // Nothing may reach the program while it is taken apart.
  instance.StopListening();
  if (TheOptionsHost() == &optionsHost) InstallOptionsHost(nullptr);
}

StartupResult ShellContext::Start() { return RunStartup(state, ports); }

bool ShellContext::Shutdown() { return RunShutdown(state, ports); }

// ---- the unattended process ----

namespace {

class QueueLoop : public ShellLoop {
 public:
  explicit QueueLoop(EventQueue& queue) : queue_(queue) {}
  void Post(std::function<void()> task) override { queue_.Post(std::move(task)); }
  void Quit(int exitCode) override { queue_.Quit(exitCode); }

 private:
  EventQueue& queue_;
};

class NoSplash : public SplashPort {
 public:
  void Show() override {}
  void HoldAtLeast(int) override {}
  void Close() override {}
};

// The one line of a run without a window that gave way to a start asking for the main
// window (`asked`: that start's request), with what the run could not store.
std::string GaveWayLine(ChannelKind asked, uint64_t changesNotStored, bool closed) {
  std::string line = std::string("a start asks for the main window (") + ChannelKindName(asked) +
                     "): this run without a window gives way to it and ends";
  if (changesNotStored > 0)
    line += " with a failure: " + std::to_string(changesNotStored) +
            " change(s) of this run were not stored (each is named above)";
  else if (!closed)
    line += " with a failure: the archive could not be compacted at its close (the reason is above)";
  return line + "; that start does the run";
}

// An unattended process has no window: what would open one is logged.
class NoWindows : public ShellWindows {
 public:
  void RunAboutBox() override { LogLine("an unattended run shows no about box"); }
  void RunOptionsDialog(int) override { LogLine("an unattended run shows no options"); }
  void CreateMainWindow() override {}
  bool HasMainWindow() override { return false; }
  void BringForward() override {}
  void RegisterFileTypes() override {}
  void CheckUncleanExit() override {}
  void RemoveCrashMarker() override {}
  int OpenFile(const std::string&) override { return 0; }
  void ServeOpenRequests(OpenRequests*) override {}
  bool CloseMainWindow() override { return false; }
  void DestroyController() override {}
};

}  // namespace

std::vector<int> ProgramTerminationSignals() { return {SIGTERM, SIGHUP}; }

int RunUnattendedProcess(const CommandLine& line) {
  EventQueue queue;
  HeadlessPrompts prompts(&queue);
  InstallPrompts(&prompts);
  QueueLoop loop(queue);
  NoSplash splash;
  NoWindows windows;
  int code = kExitFailure;
  {
    ShellContext context(line, {prompts, splash, windows, loop});
    TerminationWatch watch(ProgramTerminationSignals(), [&] { loop.Post([&] { context.controller->OnClose(); }); },
                           TerminationWatch::Repeat::kIgnored);
    const StartupResult started = context.Start();
    code = started.runLoop ? queue.Run() : started.exitCode;
    // A close whose compaction failed on a disk that refuses writes is no success:
    // whoever started the run learns so from the code, and the log says why.
    const bool closed = context.Shutdown();
    if (code == kExitGaveWay && context.state.gaveWay) {
      // The run gave way to a start that asks for the main window, which does the run
      // again; what this run could not store is said with it, and is a failure.
      const uint64_t refused = context.controller->ChangesNotStored();
      LogLine(GaveWayLine(static_cast<ChannelKind>(context.state.gaveWayTo.load()), refused, closed));
      if (refused > 0 || !closed) code = kExitFailure;
    } else if (!closed && code == kExitOk) {
      code = kExitFailure;
    }
  }
  InstallPrompts(nullptr);
  return code;
}

}  // namespace cv
