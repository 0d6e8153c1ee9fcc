#include "app/startup.h"

#include <cstdlib>
#include <optional>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/log.h"
#include "platform/prompts.h"
#include "platform/string_table.h"
#include "store/archive_access.h"

namespace cv {
namespace {

constexpr int kOptionsVersionNow = 22;
constexpr int kSplashMinimumMs = 1000;

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// Replaces the first "%s" of a string-table text.
std::string FormatText(int id, const std::string& value) {
  std::string text = LoadResString(id);
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

class Road {
 public:
  Road(ShellState& state, StartupPorts& ports) : s_(state), p_(ports) {}

  StartupResult Run();

 private:
  StartupResult Stop(const std::string& reason, int code = kExitFailure) {
    LogLine("start-up stopped: " + reason);
    StartupResult r;
    r.exitCode = code;
    r.stopReason = reason;
    return r;
  }
  // A table needs a repair the disk refuses to write (full, failing): the archive is
  // opened for reading, as one this user may not change is, and the user is told why;
  // nothing is downloaded into it. The run that cannot happen ends the start.
  std::optional<StartupResult> OpenReadOnlyAfterRefusal(const std::string& folder, const std::string& reason,
                                                        bool dogo) {
    s_.archiveReadOnly = true;
    LogLine("the archive in " + folder + " refuses the writes of a repair (" + reason + "): it is opened read-only");
    p_.database.SetReadOnly(reason);
    if (dogo)
      return Stop("the archive in " + folder + " cannot be written (" + reason +
                  "): nothing can be downloaded into it");
    Box(LoadResStringWith(kTextArchiveOpenedReadOnly, {folder, reason}), PromptIcon::kExclamation);
    return std::nullopt;
  }
  // A box shown after the splash has started closes the splash first.
  int Box(const std::string& text, PromptIcon icon, PromptButtons buttons = PromptButtons::kOk,
          int focusedAnswer = 0) {
    p_.splash.Close();
    MessageRequest request;
    request.text = text;
    request.icon = icon;
    request.buttons = buttons;
    request.focusedAnswer = focusedAnswer;
    return p_.prompts.Message(request);
  }

  ShellState& s_;
  StartupPorts& p_;
};

StartupResult Road::Run() {
  const CommandLine& line = s_.line;
  s_.mode = ModeOf(line);
  s_.unattended = line.dogo;

  // The data folder this start would use is settled before anything is read from it
  // or handed over: only a program on the same folder may take this start's request.
  std::string refused;
  const std::string override = DataPathOverride(line, p_.settings.ReadString("DataPath"), &refused);
  s_.dataPathOverride = override;
  s_.dataPathOverrideOn = !override.empty();
  const bool overrideMissing =
      s_.dataPathOverrideOn && p_.files.KindOf(WithoutTrailingSlashes(override)) != PathKind::kFolder;
  // An unattended run is for the archive of its folder: where that folder cannot be
  // used (a typo, a disk that is not mounted) the run does nothing at all. The default
  // folder that a window falls back to, after telling the user, would take a run (and
  // report it done) that was meant for another archive, as would a program running on
  // the default folder that this start handed it to.
  if (line.dogo && (line.dataRefused || overrideMissing)) {
    const std::string what =
        line.dataRefused ? "DATA= needs an absolute folder, got \"" + line.refusedDataFolder + "\""
                         : "the data folder " + WithoutTrailingSlashes(override) + " named by " +
                               (line.dataOverride ? std::string("DATA=") : std::string("the setting DataPath")) +
                               " does not exist or cannot be reached";
    LogLine(what + ": this unattended run does nothing, and no other data folder is used in its place");
    StartupResult r;
    r.exitCode = kExitDataFolderMissing;
    r.stopReason = "the data folder of the unattended run cannot be used";
    return r;
  }
  for (const auto& why : line.refused) LogLine(why);
  s_.dataFolder = (s_.dataPathOverrideOn && !overrideMissing) ? override : WithSlash(p_.defaultDataFolder);

  // Single instance: a running main program on the same data folder gets this start's
  // request; one on another folder gets nothing, and this start ends saying which
  // folder is in use (two programs of one user would share the settings, the agent and
  // the channel). One that does not answer leaves this start to go on on its own,
  // after telling the user.
  bool takeOverScheduledRun = false;
  if (!p_.instance.BecomeFirstInstance()) {
    const HandOver handed = p_.instance.ForwardToFirstInstance(line, s_.dataFolder);
    takeOverScheduledRun = handed.outcome == HandOver::Outcome::kFirstNow && handed.takeOverScheduledRun;
    // A window asked for a folder that is missing was settled on the default folder;
    // the user is told so, as a start on its own tells, before this start ends.
    const bool ends = handed.outcome == HandOver::Outcome::kHandedOver ||
                      handed.outcome == HandOver::Outcome::kOtherFolder;
    if (ends && overrideMissing)
      Box(FormatText(kTextOverrideMissing, WithoutTrailingSlashes(override)), PromptIcon::kStop);
    if (handed.outcome == HandOver::Outcome::kHandedOver) {
      StartupResult r;
      r.exitCode = handed.exitCode;
      r.stopReason = "another main program runs";
      return r;
    }
    if (handed.outcome == HandOver::Outcome::kOtherFolder) {
      const std::string inUse = WithoutTrailingSlashes(handed.folderInUse);
      const std::string mine = WithoutTrailingSlashes(s_.dataFolder);
      // A program that does not say which folder it has open (an older version) may
      // have this very one: two programs on one folder are never let run.
      const std::string where = inUse.empty() ? ", on a data folder it does not name (" + handed.why + ")"
                                              : " on the data folder " + inUse;
      LogLine("Clipvane runs already" + where + ": this start for the data folder " + mine +
              " does nothing (one program per user at a time; close that one first)");
      if (!line.dogo)
        Box(inUse.empty() ? LoadResStringWith(kTextUnknownDataFolder, {mine})
                          : LoadResStringWith(kTextOtherDataFolder, {inUse, mine}),
            PromptIcon::kExclamation);
      StartupResult r;
      r.exitCode = kExitOtherDataFolder;
      r.stopReason = "another main program runs on another data folder";
      return r;
    }
    if (handed.outcome == HandOver::Outcome::kAlone) {
      LogLine("this start goes on on its own: " + handed.why);
      if (!line.dogo) Box(LoadResString(kTextNoAnswer), PromptIcon::kExclamation);
    }
  }
  if (!refused.empty()) LogLine(refused);
  p_.setDataFolder(s_.dataFolder);

  // Room to work, on the file system that holds the data.
  if (!EnoughDiskSpace(p_.files.FreeMegabytes(s_.dataFolder), p_.files.FileMegabytes(s_.dataFolder + "ARTICLES.fpt"))) {
    Box(LoadResString(kTextDiskFull), PromptIcon::kStop);
    return Stop("not enough free disk space for " + s_.dataFolder);
  }

  // Settings.
  p_.settings.LoadOptions();
  p_.settings.LoadRegistrySettings();
  if (p_.settings.OptionsVersion() != kOptionsVersionNow) {
    p_.settings.SetOptionsVersion(kOptionsVersionNow);
    p_.settings.SaveOptions();
  }
  p_.settings.SetAccountKey(p_.settings.ReadString("DoNotModify"));
  p_.settings.CleanTempFiles();
  p_.settings.InitLocaleDates();
  p_.settings.ApplyNetworkSettings();

  if (line.showSplash) p_.splash.Show();
  s_.mailClientAvailable = p_.machine.MailClientAvailable();

  // The data folder on disk.
  const std::string folder = WithoutTrailingSlashes(s_.dataFolder);
  switch (p_.files.KindOf(folder)) {
    case PathKind::kFolder: break;
    case PathKind::kOther:
      Box(LoadResString(kTextDataFolderError), PromptIcon::kStop);
      return Stop(folder + " is not a folder");
    case PathKind::kMissing:
      if (!p_.files.MakeFolder(folder)) {
        Box(LoadResString(kTextDataFolderError), PromptIcon::kStop);
        return Stop("cannot create " + folder);
      }
      break;
  }
  if (overrideMissing) Box(FormatText(kTextOverrideMissing, WithoutTrailingSlashes(override)), PromptIcon::kStop);
  // An archive this user may not change is opened for reading, and the user is told
  // why in the system's words; nothing is downloaded into it.
  std::string readOnlyReason;
  if (!p_.files.CanWrite(s_.dataFolder, &readOnlyReason)) {
    s_.archiveReadOnly = true;
    LogLine("the data folder " + folder + " cannot be written (" + readOnlyReason + "): the archive is opened read-only");
    p_.database.SetReadOnly(readOnlyReason);
    if (line.dogo) return Stop("the archive in " + folder + " is read-only: nothing can be downloaded into it");
    Box(LoadResStringWith(kTextArchiveOpenedReadOnly, {folder, readOnlyReason}), PromptIcon::kExclamation);
  } else {
    // The exports, the mail and publishing compose their pages from these templates.
    p_.files.InstallDefaultTemplates(s_.dataFolder);
  }

  // The database.
  p_.database.Open();
  p_.libraries.InstallServices();
  if (!s_.archiveReadOnly) p_.database.CompactSmallTables();
  // A postponed or failed conversion is offered again at the next start.
  if (!line.dogo && !s_.archiveReadOnly) p_.database.CheckTableUpgrade();
  std::string writesRefused;
  if (!p_.database.CheckAndRepairTable(DatabasePort::kArticles, &writesRefused))
    return Stop("the article table cannot be used");
  if (!writesRefused.empty() && !s_.archiveReadOnly) {
    if (auto stopped = OpenReadOnlyAfterRefusal(folder, writesRefused, line.dogo)) return *stopped;
  }
  p_.database.SetDatabaseReady();
  s_.databaseReady = true;

  const std::string account = p_.settings.ReadString("id");
  if (!account.empty()) {
    p_.settings.SetUserId(static_cast<int32_t>(std::strtol(account.c_str(), nullptr, 10)));
    p_.settings.SaveOptions();
  } else {
    p_.settings.SetUserId(0);
  }
  p_.settings.LoadSchedule();

  // The agent keeps the schedule; it is started unless it runs already.
  if (!p_.agent.IsRunning()) {
    if (!p_.agent.Start()) {
      Box(LoadResString(kTextAgentMissing), PromptIcon::kExclamation);
      return Stop("the agent cannot be started");
    }
    s_.agentStarted = true;
    // The log of an unattended run ends with the line that says how it ended: what the
    // agent started here says at its start (it shares the run's standard error) comes
    // before the run, not after that line.
    if (line.dogo) p_.agent.WaitUntilUp();
  }

  // The endpoint through which the agent and later starts reach this process.
  s_.listening = p_.instance.Listen();

  if (s_.mode == StartMode::kAboutOnly) {
    p_.splash.Close();
    p_.windows.RunAboutBox();
    StartupResult r;
    r.exitCode = kExitOk;
    return r;
  }

  static constexpr DatabasePort::Table kOthers[] = {
      DatabasePort::kQViews, DatabasePort::kPapers,   DatabasePort::kQueries, DatabasePort::kQueryStr,
      DatabasePort::kUrls,   DatabasePort::kSections, DatabasePort::kViews,   DatabasePort::kRss};
  for (const auto table : kOthers)
    if (!p_.database.CheckAndRepairTable(table, &writesRefused)) return Stop("a table cannot be used");
  // Once every table has been looked at: a repair the disk refused opens the archive for
  // reading.
  if (!writesRefused.empty() && !s_.archiveReadOnly) {
    if (auto stopped = OpenReadOnlyAfterRefusal(folder, writesRefused, line.dogo)) return *stopped;
  }

  // What these steps put right in the tables waits for a start that may write them.
  if (!s_.archiveReadOnly) {
    p_.database.EnsureDefaultFilters();
    const bool limitResults = p_.settings.ReadDword("convertMax", 1) != 0;
    p_.database.FixReviewDates(limitResults);
    if (limitResults) p_.settings.WriteDword("convertMax", 0);
    p_.database.NameTodayFilter();
  }
  s_.totalPhysMemory = p_.machine.TotalPhysicalMemory();

  // Print-after-run choices; settings of an older version keep the filter as a
  // position in VIEWS.
  if (p_.settings.ReadDword("bNewPrintView", 0) != 0) {
    p_.settings.SetPrintChoice(static_cast<int32_t>(p_.settings.ReadDword("printQuery", 0)),
                               static_cast<int32_t>(p_.settings.ReadDword("printView", 0)));
  } else {
    p_.settings.SetPrintChoice(0, p_.database.FilterIdAtPosition(p_.settings.PrintViewValue()));
    p_.settings.SaveOptions();
  }

  p_.libraries.LoadClassifier();

  if (p_.libraries.LoadCatalogue() == 0) {
    if (!line.dogo &&
        Box(LoadResString(kTextRestoreSources), PromptIcon::kQuestion, PromptButtons::kYesNo, kAnswerYes) !=
            kAnswerYes)
      return Stop("the source list is empty and the user did not restore it");
    if (!p_.libraries.RefreshCatalogue()) {
      if (!line.dogo) Box(LoadResString(kTextRestoreSourcesFailed), PromptIcon::kStop);
      return Stop("the source list could not be restored");
    }
  }
  p_.libraries.LoadReviews();

  if (s_.mode == StartMode::kOptionsOnly) {
    p_.splash.Close();
    p_.windows.RunOptionsDialog(0);
    StartupResult r;
    r.exitCode = kExitOk;
    return r;
  }

  StartupResult live;
  live.runLoop = true;
  if (s_.mode == StartMode::kUnattended) {
    p_.libraries.LoadCategories();
    p_.splash.Close();
    p_.controller.OnDogo(0);
    return live;
  }

  p_.windows.RegisterFileTypes();
  p_.windows.CheckUncleanExit();
  p_.machine.SetUserLocale();
  if (!line.goNow) p_.splash.HoldAtLeast(kSplashMinimumMs);
  p_.windows.CreateMainWindow();
  p_.splash.Close();
  // A run asked for by the user, as soon as the loop serves the main window.
  if (line.goNow && !s_.archiveReadOnly) p_.loop.Post([&controller = p_.controller] { controller.OnDogo(1); });
  // The scheduled run that gave way to this start is done here, as the schedule asks.
  else if (takeOverScheduledRun && !s_.archiveReadOnly)
    p_.loop.Post([&controller = p_.controller] { controller.OnDogo(0); });
  // Files the desktop named when it started the program are opened as a double
  // click on them would open them in a running program, once the main window can
  // take them (after the questions of its first moments).
  for (const auto& file : line.files) s_.openRequests.Add(AbsoluteArgumentPath(file));
  p_.windows.ServeOpenRequests(&s_.openRequests);
  return live;
}

}  // namespace

bool EnoughDiskSpace(int64_t freeMegabytes, int64_t articleMemoMegabytes) {
  if (freeMegabytes < 0) return false;
  return freeMegabytes - articleMemoMegabytes > 10;
}

std::string DataPathOverride(const CommandLine& line, const std::string& dataPathSetting, std::string* refused) {
  return DataFolderOverride(line.dataOverride ? line.dataFolder : std::string(), dataPathSetting, refused);
}

StartupResult RunStartup(ShellState& state, StartupPorts& ports) {
  Road road(state, ports);
  return road.Run();
}

bool RunShutdown(ShellState& state, StartupPorts& ports) {
  bool closed = true;
  state.openRequests.StopTaking();
  ports.windows.ServeOpenRequests(nullptr);
  if (const size_t left = state.openRequests.Waiting(); left > 0)
    LogLine(std::to_string(left) + " file(s) handed to the program are not opened: it ends");
  ports.splash.Close();
  ports.windows.RemoveCrashMarker();
  // A run still under way would write into tables that are closing.
  ports.controller.StopWork();
  if (ports.database.IsOpen()) {
    ports.libraries.ReleaseReviews();
    closed = ports.database.CloseWithWait();
  }
  if (state.agentStarted && !ports.settings.AutomaticRuns()) ports.agent.Quit();
  if (state.listening) {
    ports.windows.DestroyController();
    state.listening = false;
  }
  return closed;
}

}  // namespace cv
