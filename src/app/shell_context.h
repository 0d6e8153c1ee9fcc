// The main program's process-wide state in one object: built before the start-up road
// runs, member by member in the order the road needs them, and destroyed after the
// shutdown in the exact reverse order. The endpoint is closed first (no message can
// reach a half-destroyed program), then the controller, the agent binding, what the
// libraries were given, the database, the settings; the single-instance lock goes
// last of all.
//
// The front-end (the windowed program, or the unattended run without windows) gives
// the prompts, the splash, the windows and the event loop. The download run's
// controller comes from a factory that the retrieval subsystem installs; without one a
// stand-in says that runs are missing and ends an unattended process with the failure
// code.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "app/program_libraries.h"
#include "app/program_options_host.h"
#include "app/shell_channel.h"
#include "app/startup.h"
#include "app/store_ports.h"

namespace cv {

class Prompts;
class ShellContext;

struct ShellFrontEnd {
  Prompts& prompts;
  SplashPort& splash;
  ShellWindows& windows;
  ShellLoop& loop;
};

using RunControllerFactory = std::function<std::unique_ptr<RunController>(ShellContext&)>;
// Installs the factory of the real controller (before the context is built).
void SetRunControllerFactory(RunControllerFactory factory);

// The agent's menu commands (options, about, quit) as every controller serves them.
void ServeAgentCommand(int64_t command, ShellWindows& windows, ShellLoop& loop);
// The agent asks the program to close: the main window closes, or, without one, the
// process ends (with the failure code while a run nobody watches is under way).
void ServeCloseRequest(const ShellState& state, ShellWindows& windows, ShellLoop& loop);

// Stands for the download run where this build has none.
class MissingRunController : public RunController {
 public:
  MissingRunController(ShellState& state, ShellWindows& windows, ShellLoop& loop)
      : state_(state), windows_(windows), loop_(loop) {}
  // Logs that runs are missing; an unattended process then ends with the failure code.
  void OnDogo(int64_t wParam) override;
  int64_t OnSetState(int64_t wParam, int64_t lParam) override;
  void OnConnectionDone(int64_t code) override;
  void OnCommand(int64_t command) override;
  void OnClose() override;

 private:
  ShellState& state_;
  ShellWindows& windows_;
  ShellLoop& loop_;
};

class ShellContext {
 public:
  // `agent` null: the agent program beside this one.
  ShellContext(const CommandLine& line, ShellFrontEnd frontEnd, std::unique_ptr<AgentPort> agent = nullptr);
  ~ShellContext();
  ShellContext(const ShellContext&) = delete;
  ShellContext& operator=(const ShellContext&) = delete;

  StartupResult Start();
  // False when the database's close could not do a compaction that was due.
  bool Shutdown();

  ShellState state;
  ShellFrontEnd frontEnd;
  // The lock is taken by the road and held to the end: declared first, gone last.
  ShellInstance instance;
  LocalFileSystem files;
  StoreSettings settings;
  LocalMachine machine;
  StoreDatabase database;
  ProgramLibraries libraries;
  std::unique_ptr<AgentPort> agent;
  std::unique_ptr<RunController> controller;
  ChannelDispatcher dispatcher;
  // What the option pages reach of the program (installed while the context lives).
  ProgramOptionsHost optionsHost;
  StartupPorts ports;
};

// The signals that end the main program as "Esci" ends it (the agent's close request
// takes the same way): SIGTERM, what a desktop sends at logout, and SIGHUP, when the
// session or the terminal goes. The next start then finds a clean end.
std::vector<int> ProgramTerminationSignals();

// The process of an unattended download run (DOGO): no window, every prompt takes
// its safe answer, the run's result code is the exit code. A termination signal ends
// it as a close request does: the run stops, the failure code.
int RunUnattendedProcess(const CommandLine& line);

}  // namespace cv
