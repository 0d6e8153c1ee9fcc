// What the start-up road and the shutdown ask of the world, as small interfaces, so
// that the road itself is plain decisions that tests walk with fakes. The program
// installs the real ones (store_ports.h, the windows of app/ui, the channel); the
// parts that later subsystems provide (the download run, the main window, the options
// dialog, the crash marker) are reached through RunController and ShellWindows.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/local_channel.h"

namespace cv {

struct CommandLine;
class OpenRequests;

// What became of a start's request handed to the main program that runs already.
struct HandOver {
  enum class Outcome {
    kHandedOver,  // the running program took it: this start ends with `exitCode`
    kFirstNow,    // the running program was ending and has ended: this start is the first
    kAlone,       // no answer came: this start says so and goes on on its own
    kOtherFolder, // the running program has another data folder, or does not say which
                  // one it has: nothing was handed to it
  };
  Outcome outcome = Outcome::kHandedOver;
  int exitCode = 0;
  // kAlone: what went wrong; kOtherFolder without a folder: why it is not known.
  std::string why;
  // The data folder the running program uses, as it said (empty when it did not).
  std::string folderInUse;
  // kFirstNow: the one that ended was a run without a window that gave way to this
  // start; the scheduled run is done again here, beside the main window.
  bool takeOverScheduledRun = false;
};

// The single instance and the channel endpoint of the main program.
class InstancePort {
 public:
  virtual ~InstancePort() = default;
  // True when this process is the first: it now holds the instance lock.
  virtual bool BecomeFirstInstance() = 0;
  // Another main program runs (or is starting or ending): hands it this start's
  // request (bring forward, run now, open the files), when it runs on `dataFolder`, the
  // folder this start would use.
  virtual HandOver ForwardToFirstInstance(const CommandLine& line, const std::string& dataFolder) = 0;
  // Opens the endpoint so that the agent and later starts reach this process.
  virtual bool Listen() = 0;
};

enum class PathKind { kMissing, kFolder, kOther };

// The file system as far as the road looks at it.
class FileSystemPort {
 public:
  virtual ~FileSystemPort() = default;
  // Free space available to the user on the file system holding `path` (the path
  // itself or its nearest existing parent), in MiB; -1 when it cannot be told.
  virtual int64_t FreeMegabytes(const std::string& path) = 0;
  // Size of a file in MiB, 0 when it is missing.
  virtual int64_t FileMegabytes(const std::string& path) = 0;
  virtual PathKind KindOf(const std::string& path) = 0;
  // Creates the folder and its missing parents (mode 0700); true when it exists after.
  virtual bool MakeFolder(const std::string& path) = 0;
  // Puts the shipped page templates that the data folder lacks into it; a file the
  // user has there stays as it is.
  virtual void InstallDefaultTemplates(const std::string& dataFolder) = 0;
  // Whether the archive in `folder` can be changed (new files in the folder, its
  // tables opened for writing); false with the system's own reason.
  virtual bool CanWrite(const std::string& folder, std::string* reason) = 0;
};

// The settings record, the registry values the road reads and writes, the schedule.
class SettingsPort {
 public:
  virtual ~SettingsPort() = default;
  // COptionsData::Load from the current data folder.
  virtual void LoadOptions() = 0;
  virtual void SaveOptions() = 0;
  virtual void LoadRegistrySettings() = 0;
  // The network layer's settings (stack, trust, size cap, proxy) from the record and
  // the registry values.
  virtual void ApplyNetworkSettings() = 0;
  virtual int OptionsVersion() = 0;
  virtual void SetOptionsVersion(int version) = 0;
  virtual void SetAccountKey(const std::string& key) = 0;
  virtual void SetUserId(int32_t id) = 0;
  // Automatic runs enabled (Options line 1).
  virtual bool AutomaticRuns() = 0;
  // The print-after-run choices: old settings keep the filter as a position.
  virtual void SetPrintChoice(int32_t review, int32_t filter) = 0;
  virtual int32_t PrintViewValue() = 0;
  // Registry values of the product key.
  virtual std::string ReadString(const std::string& name) = 0;
  virtual uint32_t ReadDword(const std::string& name, uint32_t defaultValue) = 0;
  virtual void WriteDword(const std::string& name, uint32_t value) = 0;
  // The regional date patterns and the day and month names.
  virtual void InitLocaleDates() = 0;
  virtual void LoadSchedule() = 0;
  // The program's temporary files of earlier runs.
  virtual void CleanTempFiles() = 0;
};

// The tables, through the database object of the data folder.
class DatabasePort {
 public:
  virtual ~DatabasePort() = default;
  enum Table { kArticles, kQViews, kPapers, kQueries, kQueryStr, kUrls, kSections, kViews, kRss };

  // Creates the database object over the current data folder.
  virtual void Open() = 0;
  // From now on the archive is only read: every open for writing is refused with
  // `reason` (the system's words).
  virtual void SetReadOnly(const std::string& reason) = 0;
  virtual bool IsOpen() = 0;
  virtual void CompactSmallTables() = 0;
  // Offers the conversion of an older article table; false when postponed or failed.
  virtual bool CheckTableUpgrade() = 0;
  // Makes sure the table opens, repairing it with the user's consent. A table whose
  // repair the disk refuses to write but which reads is usable for reading: true, with
  // the system's words for the refusal in *writesRefused.
  virtual bool CheckAndRepairTable(Table table, std::string* writesRefused) = 0;
  virtual void SetDatabaseReady() = 0;
  // The built-in filters exist; the review dates and sizes are put right; the
  // today's-news filter has its name. (The road's steps on the tables.)
  virtual void EnsureDefaultFilters() = 0;
  virtual void FixReviewDates(bool limitResults) = 0;
  virtual void NameTodayFilter() = 0;
  // The id of the filter at `position` in VIEWS record order, 0 when none.
  virtual int32_t FilterIdAtPosition(int32_t position) = 0;
  // Closes the database behind the closing wait window (classifier saved, tables
  // compacted); the deletion counter goes to the registry. False when a compaction
  // that was due failed (the log says why).
  virtual bool CloseWithWait() = 0;
};

// The libraries the road loads into memory.
class LibrariesPort {
 public:
  virtual ~LibrariesPort() = default;
  // Installs what the libraries take through interfaces (review tables and services,
  // classifier collaborators, category services, highlighting host, error notices).
  virtual void InstallServices() = 0;
  virtual void LoadClassifier() = 0;
  // Loads the source catalogue; the number of sources in it.
  virtual int LoadCatalogue() = 0;
  // Fetches the catalogue from the central server again; false when that failed.
  virtual bool RefreshCatalogue() = 0;
  virtual void LoadReviews() = 0;
  virtual void LoadCategories() = 0;
  // Frees the review list and detaches the tables (before the database closes).
  virtual void ReleaseReviews() = 0;
};

// The agent program.
class AgentPort {
 public:
  virtual ~AgentPort() = default;
  virtual bool IsRunning() = 0;
  // Starts "ClipvaneAgent noDoYou" beside this program; false when it cannot.
  virtual bool Start() = 0;
  // Waits (a few seconds at most) until the agent this program started listens, or has
  // ended: what it says at its start is said by then.
  virtual void WaitUntilUp() {}
  // Tells the agent to end.
  virtual void Quit() = 0;
};

// The splash window.
class SplashPort {
 public:
  virtual ~SplashPort() = default;
  virtual void Show() = 0;
  // Keeps it up for at least the given time since it was shown (a start that is over
  // at once would only flash it).
  virtual void HoldAtLeast(int milliseconds) = 0;
  // Closes it when it is open; before every message box and window after it.
  virtual void Close() = 0;
};

// The hidden controller of download runs and its handlers of the agent's messages
// (the download run and its follow-up, built by the retrieval subsystem).
class RunController {
 public:
  virtual ~RunController() = default;
  // A run: wParam 0 started by the schedule (unattended), 1 asked for by the user.
  virtual void OnDogo(int64_t wParam) = 0;
  // The agent's state messages; the answer goes back to the agent.
  virtual int64_t OnSetState(int64_t wParam, int64_t lParam) = 0;
  // A run has ended with `code`.
  virtual void OnConnectionDone(int64_t code) = 0;
  // The agent's menu commands (options, about, quit).
  virtual void OnCommand(int64_t command) = 0;
  // The agent asks the program to close.
  virtual void OnClose() = 0;
  // The program ends: a run or reload under way stops and is waited for, before the
  // tables close.
  virtual void StopWork() {}
  // The changes the disk refused during the current or last run.
  virtual uint64_t ChangesNotStored() { return 0; }
};

// The event loop of the process: the user-interface thread's, or the queue of a
// process without windows.
class ShellLoop {
 public:
  virtual ~ShellLoop() = default;
  // Runs `task` on the loop's thread; any thread may post.
  virtual void Post(std::function<void()> task) = 0;
  // Ends the loop with the process's exit code, once a wait under way is over.
  virtual void Quit(int exitCode) = 0;
};

// The windows of the main program.
class ShellWindows {
 public:
  virtual ~ShellWindows() = default;
  // The about box, modal; returns when it is closed.
  virtual void RunAboutBox() = 0;
  // The options dialog at a start page, modal.
  virtual void RunOptionsDialog(int startPage) = 0;
  // The main window, shown maximised.
  virtual void CreateMainWindow() = 0;
  virtual bool HasMainWindow() = 0;
  // Brings the main window (or the window last active in the program) forward.
  virtual void BringForward() = 0;
  // The file types .CVQ and .CVF in the user's desktop.
  virtual void RegisterFileTypes() = 0;
  // The crash marker of the previous run.
  virtual void CheckUncleanExit() = 0;
  // Removes this run's crash marker.
  virtual void RemoveCrashMarker() = 0;
  // Opens a review or filter file as a double click in the file manager does (1
  // imported, 0 not).
  virtual int OpenFile(const std::string& path) = 0;
  // Opens the files waiting in `requests` with OpenFile, one after the other, whenever
  // the main window is free to take them: at once when it is, else as soon as it is
  // (shown, no dialog or wait window open). Called again whenever files are added;
  // null when the program ends (the files left are no longer opened).
  virtual void ServeOpenRequests(OpenRequests* requests) = 0;
  // Closes the main window (which ends the program); false when there is none.
  virtual bool CloseMainWindow() = 0;
  // Destroys the controller and the windows that are left.
  virtual void DestroyController() = 0;
};

// Facts about the machine.
class MachinePort {
 public:
  virtual ~MachinePort() = default;
  virtual uint64_t TotalPhysicalMemory() = 0;
  // The desktop can hand mail to a mail program (xdg-email).
  virtual bool MailClientAvailable() = 0;
  // Sets the C library's locale from the environment.
  virtual void SetUserLocale() = 0;
};

}  // namespace cv
