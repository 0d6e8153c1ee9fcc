// The start-up road of the main program: from the command line to the main window,
// the about box, the options dialog or an unattended download run, and the orderly
// end of every one of those. Every decision is here; what the road touches goes
// through the ports of startup_ports.h.
//
// The road in brief: single instance (a start whose request the running program does
// not answer within a few seconds says so and goes on on its own); the data folder in use (DATA= or the "DataPath"
// setting, else the default) and the free space of its file system; the settings; the
// locale dates; the network settings; the splash; the data folder on disk; the
// database (compaction of the small tables, the article table's upgrade and check);
// proxy, account and schedule; the agent; the channel endpoint; the about-only mode;
// the other tables; filters, review dates, print choices; classifier, catalogue and
// reviews; then the options-only mode, the unattended run, or the main window, which
// opens the files of the command line once it is up.
//
// Where it differs from a literal reading of the old road, it is to keep data safe:
// the data folder is settled before anything is read from or written to it, so the
// settings are never written into a folder the program does not use, and the folder
// created is exactly the folder used; the single-instance lock is held for the whole
// life of the process, so a second program cannot come up during the start.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/shell_open.h"
#include "app/startup_ports.h"

namespace cv {

class Prompts;

// String-table texts of the road.
inline constexpr int kTextDiskFull = 283;
inline constexpr int kTextDataFolderError = 105;
inline constexpr int kTextAgentMissing = 106;
inline constexpr int kTextOverrideMissing = 758;
inline constexpr int kTextRestoreSources = 351;
inline constexpr int kTextRestoreSourcesFailed = 352;
inline constexpr int kTextTodaysNews = 2;
inline constexpr int kTextNoAnswer = 5101;  // the running program does not answer
inline constexpr int kTextOtherDataFolder = 5104;  // the running program has another data folder
inline constexpr int kTextUnknownDataFolder = 5105;  // the running program does not say its data folder

// Exit codes of the process.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
// An unattended run that gave way to a start asking for the main window: that start
// does the run instead.
inline constexpr int kExitGaveWay = 2;
// Another main program of the user runs on another data folder (or does not say which
// one it has open): this start did nothing.
inline constexpr int kExitOtherDataFolder = 3;
// An unattended run whose data folder (DATA= or "DataPath") does not exist or cannot be
// used: it did nothing, in that folder or any other.
inline constexpr int kExitDataFolderMissing = 4;

// The members of the application object and the globals the road fills.
struct ShellState {
  CommandLine line;
  StartMode mode = StartMode::kNormal;
  std::string programFolder;     // with a trailing slash
  std::string dataFolder;        // the folder in use, with a trailing slash
  std::string dataPathOverride;  // DATA= or "DataPath", with a trailing slash
  bool dataPathOverrideOn = false;
  bool agentStarted = false;
  bool mailClientAvailable = false;
  bool listening = false;        // the channel endpoint is open (the controller exists)
  bool databaseReady = false;
  // The data folder cannot be written: the archive is opened for reading only.
  bool archiveReadOnly = false;
  uint64_t totalPhysMemory = 0;
  // Unattended work: DOGO, or a scheduled run the controller has started. Prompts
  // then take their safe answers.
  std::atomic<bool> unattended{false};
  std::atomic<bool> multiPublish{false};
  // An unattended run closed by a start that asks for the main window, which takes
  // its place and its run; the kind of that start's request (a ChannelKind).
  std::atomic<bool> gaveWay{false};
  std::atomic<int> gaveWayTo{0};
  // Files to open, from this start's command line and from later starts.
  OpenRequests openRequests;
};

struct StartupPorts {
  InstancePort& instance;
  FileSystemPort& files;
  SettingsPort& settings;
  DatabasePort& database;
  LibrariesPort& libraries;
  AgentPort& agent;
  SplashPort& splash;
  ShellWindows& windows;
  MachinePort& machine;
  RunController& controller;
  Prompts& prompts;
  ShellLoop& loop;
  // The user's application-data folder's default data folder ("Clipvane/Data/").
  std::string defaultDataFolder;
  // Makes a folder the data folder of the process (trailing slash).
  std::function<void(const std::string&)> setDataFolder;
};

struct StartupResult {
  // True: the process lives on its event loop (normal, run at once, unattended).
  bool runLoop = false;
  // The exit code when it does not.
  int exitCode = kExitOk;
  // Why the road stopped early (for the log); empty for the normal ends.
  std::string stopReason;
};

// Runs the road for `state.line`. `state.mode` and the other members are filled.
StartupResult RunStartup(ShellState& state, StartupPorts& ports);

// The end of every mode, in this order: no file is taken any more; this run's crash
// marker goes; the review list
// is freed and the database closed behind its wait window; the agent this process
// started is told to quit when automatic runs are off; the controller goes.
// False when the database's close could not do a compaction that was due.
bool RunShutdown(ShellState& state, StartupPorts& ports);

// The free-space rule: free MiB on the data folder's file system minus the size of the
// article text file must be above 10; an unknown free space fails.
bool EnoughDiskSpace(int64_t freeMegabytes, int64_t articleMemoMegabytes);

// The override that applies: DATA= when given, else the "DataPath" setting when it is
// an absolute folder (a trailing slash added); empty for none. `refused` receives a
// reason when a "DataPath" value is ignored.
std::string DataPathOverride(const CommandLine& line, const std::string& dataPathSetting, std::string* refused);

}  // namespace cv
