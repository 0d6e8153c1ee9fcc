// Fakes of every port of the start-up road. Each records the steps it is asked for
// in one shared log and answers from a small script, so that a test states the world
// (another program running, the disk full, a table damaged, the user saying No...) and
// reads back the road the program took.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/startup.h"
#include "app/startup_ports.h"
#include "platform/prompts.h"

namespace cv::test {

// The script FakeWorld answers from. The fields are read at the moment of each call, so a test may
// change one between two steps. Three calls also write here, so that the program later finds what
// it wrote: MakeFolder enters the folder in kinds, SetOptionsVersion replaces optionsVersion and
// WriteDword stores into dwords.
struct World {
  // Instance.
  bool anotherRuns = false;
  // The exit code given back for a forwarded request, except with kOtherFolder, which brings
  // kExitOtherDataFolder whatever stands here.
  int forwardCode = 0;
  HandOver::Outcome handOver = HandOver::Outcome::kHandedOver;
  // The data folder the running program says it uses.
  std::string folderInUse;
  // Files.
  int64_t freeMb = 1000;
  int64_t memoMb = 0;
  // Keys are compared as exact text: /a and /a/ are two different entries.
  std::map<std::string, PathKind> kinds;  // missing by default
  bool makeFolderWorks = true;
  // Settings.
  int optionsVersion = 22;
  std::map<std::string, std::string> strings;  // registry strings
  // A name without an entry reads as the default the caller passes; an entry of 0 is returned as
  // 0.
  std::map<std::string, uint32_t> dwords;      // registry DWORDs
  bool automaticRuns = false;
  int32_t printView = 0;
  // Database.
  std::set<int> damagedTables;  // tables whose check fails
  // Tables only read because the disk refuses their repair, with the reason.
  std::map<int, std::string> writesRefused;
  bool closeCompacts = true;    // false: a compaction due at the close fails
  bool upgradeDone = true;
  int32_t filterAtPosition = 0;
  // Libraries.
  int catalogueSize = 10;
  bool refreshWorks = false;
  // The data folder cannot be written, for this reason (empty: it can).
  std::string readOnlyReason;
  // Agent.
  bool agentRuns = false;
  // Only what Start returns. It leaves agentRuns alone, so IsRunning still says false after a
  // start unless the test sets agentRuns.
  bool agentStarts = true;
  // Prompts: the answer to every yes/no question.
  int yesNo = kAnswerYes;
};

// One object stands behind all twelve ports, so the log shows the order of steps across ports as
// well as within one. Not every call leaves a step: questions such as KindOf, OptionsVersion and
// IsRunning, and setters such as SetUserId, read or change state without a line in the log.
class FakeWorld : public InstancePort,
                  public FileSystemPort,
                  public SettingsPort,
                  public DatabasePort,
                  public LibrariesPort,
                  public AgentPort,
                  public SplashPort,
                  public ShellWindows,
                  public MachinePort,
                  public RunController,
                  public ShellLoop,
                  public Prompts {
 public:
  World w;
  std::vector<std::string> log;
  std::string dataFolderSet;
  // The folder a second start named when it handed its request over.
  std::string forwardedFolder;
  int32_t printReview = -1, printFilter = -1;
  int32_t userId = -1;
  std::string accountKey;
  bool dbOpen = false;

  void Step(const std::string& s) { log.push_back(s); }
  // The whole text must match, argument included: after OnCommand(5) the log holds "command 5",
  // and Did("command") is false.
  bool Did(const std::string& s) const {
    for (const auto& l : log)
      if (l == s) return true;
    return false;
  }
  // Position of a step in the log, -1 when absent.
  int At(const std::string& s) const {
    // Scans from the front, so a repeated step is found at its first position. The -1 for an
    // absent step is less than any real position, so a test that compares two positions must also
    // know that the earlier step took place.
    for (size_t i = 0; i < log.size(); ++i)
      if (log[i] == s) return static_cast<int>(i);
    return -1;
  }

  StartupPorts Ports(const std::string& defaultData = "/home/u/.local/share/Clipvane/Data/") {
    // The same object fills all the port slots. The last member captures this, so the FakeWorld
    // has to outlive the returned StartupPorts; when called, it keeps the folder in dataFolderSet
    // and logs it.
    return StartupPorts{*this, *this, *this, *this, *this, *this, *this, *this, *this, *this, *this, *this, defaultData,
                        [this](const std::string& f) { dataFolderSet = f; Step("data folder " + f); }};
  }

  // Instance.
  bool BecomeFirstInstance() override { Step("single instance"); return !w.anotherRuns; }
  HandOver ForwardToFirstInstance(const CommandLine&, const std::string& dataFolder) override {
    Step("forward");
    forwardedFolder = dataFolder;
    HandOver h;
    h.outcome = w.handOver;
    // With forwardCode 3, kHandedOver yields 3 and kOtherFolder yields kExitOtherDataFolder.
    h.exitCode = w.handOver == HandOver::Outcome::kOtherFolder ? kExitOtherDataFolder : w.forwardCode;
    h.why = "no answer";
    h.folderInUse = w.folderInUse;
    return h;
  }
  bool Listen() override { Step("listen"); return true; }
  // Files.
  int64_t FreeMegabytes(const std::string& p) override { Step("free space " + p); return w.freeMb; }
  int64_t FileMegabytes(const std::string&) override { return w.memoMb; }
  PathKind KindOf(const std::string& p) override {
    auto it = w.kinds.find(p);
    return it == w.kinds.end() ? PathKind::kMissing : it->second;
  }
  bool MakeFolder(const std::string& p) override {
    Step("make folder " + p);
    // Recorded so that a later KindOf for the same text says kFolder. Parents are not entered:
    // making /a/b leaves /a as it was. After a refusal the path keeps its former kind.
    if (w.makeFolderWorks) w.kinds[p] = PathKind::kFolder;
    return w.makeFolderWorks;
  }
  void InstallDefaultTemplates(const std::string& folder) override { Step("templates " + folder); }
  bool CanWrite(const std::string& folder, std::string* reason) override {
    Step("can write " + folder);
    // The reason pointer may be null. It is written only when writing is refused, so on success
    // the caller's string keeps its old content. One reason holds for every folder asked about.
    if (!w.readOnlyReason.empty() && reason) *reason = w.readOnlyReason;
    return w.readOnlyReason.empty();
  }
  // Settings.
  void LoadOptions() override { Step("load options"); }
  void SaveOptions() override { Step("save options"); }
  void LoadRegistrySettings() override { Step("registry settings"); }
  void ApplyNetworkSettings() override { Step("network settings"); }
  int OptionsVersion() override { return w.optionsVersion; }
  void SetOptionsVersion(int v) override { w.optionsVersion = v; }
  void SetAccountKey(const std::string& k) override { accountKey = k; }
  void SetUserId(int32_t id) override { userId = id; }
  bool AutomaticRuns() override { return w.automaticRuns; }
  void SetPrintChoice(int32_t review, int32_t filter) override { printReview = review; printFilter = filter; }
  int32_t PrintViewValue() override { return w.printView; }
  // count comes first because [] on a missing name would insert it into the map.
  std::string ReadString(const std::string& n) override { return w.strings.count(n) ? w.strings[n] : ""; }
  uint32_t ReadDword(const std::string& n, uint32_t d) override { return w.dwords.count(n) ? w.dwords[n] : d; }
  void WriteDword(const std::string& n, uint32_t v) override { Step("write " + n); w.dwords[n] = v; }
  void InitLocaleDates() override { Step("locale dates"); }
  void LoadSchedule() override { Step("schedule"); }
  void CleanTempFiles() override { Step("clean temp files"); }
  // Database.
  void Open() override { Step("open database"); dbOpen = true; }
  void SetReadOnly(const std::string& reason) override { Step("read-only: " + reason); }
  bool IsOpen() override { return dbOpen; }
  void CompactSmallTables() override { Step("compact small tables"); }
  bool CheckTableUpgrade() override { Step("upgrade check"); return w.upgradeDone; }
  // Two separate answers: the return value says whether the table passed, the string why its
  // repair could not be written. Table 4 in both damagedTables and w.writesRefused gives false and
  // a reason; in the second alone, true and a reason. Without an entry the string is left
  // untouched.
  bool CheckAndRepairTable(Table t, std::string* writesRefused) override {
    Step("check table " + std::to_string(t));
    const auto refused = w.writesRefused.find(t);
    if (refused != w.writesRefused.end()) *writesRefused = refused->second;
    return w.damagedTables.count(t) == 0;
  }
  void SetDatabaseReady() override { Step("database ready"); }
  void EnsureDefaultFilters() override { Step("default filters"); }
  void FixReviewDates(bool limit) override { Step(limit ? "review dates, results 100" : "review dates"); }
  void NameTodayFilter() override { Step("today's filter"); }
  int32_t FilterIdAtPosition(int32_t) override { return w.filterAtPosition; }
  bool CloseWithWait() override {
    Step("close database");
    // Closed in either case: a false result speaks of the compaction, and IsOpen is false
    // afterwards all the same.
    dbOpen = false;
    return w.closeCompacts;
  }
  // Libraries.
  void InstallServices() override { Step("install services"); }
  void LoadClassifier() override { Step("classifier"); }
  int LoadCatalogue() override { Step("catalogue"); return w.catalogueSize; }
  bool RefreshCatalogue() override { Step("refresh catalogue"); return w.refreshWorks; }
  void LoadReviews() override { Step("reviews"); }
  void LoadCategories() override { Step("categories"); }
  void ReleaseReviews() override { Step("release reviews"); }
  // Agent.
  bool IsRunning() override { return w.agentRuns; }
  bool Start() override { Step("start agent"); return w.agentStarts; }
  void WaitUntilUp() override { Step("agent up"); }
  void Quit() override { Step("quit agent"); }
  // Splash.
  void Show() override { Step("splash"); }
  void HoldAtLeast(int ms) override { Step("hold splash " + std::to_string(ms)); }
  void Close() override { Step("close splash"); }
  // Windows.
  void RunAboutBox() override { Step("about box"); }
  void RunOptionsDialog(int page) override { Step("options dialog " + std::to_string(page)); }
  void CreateMainWindow() override { Step("main window"); }
  // Read from the log instead of a flag. The step stays there after CloseMainWindow and
  // DestroyController, so the answer remains true, and a test that clears the log also takes the
  // window away.
  bool HasMainWindow() override { return Did("main window"); }
  void BringForward() override { Step("bring forward"); }
  void RegisterFileTypes() override { Step("file types"); }
  void CheckUncleanExit() override { Step("unclean exit check"); }
  void RemoveCrashMarker() override { Step("remove crash marker"); }
  int OpenFile(const std::string& p) override { Step("open " + p); return 1; }
  // The waiting files are opened at once while the main window exists.
  void ServeOpenRequests(OpenRequests* requests) override {
    Step(requests ? "serve open requests" : "stop serving open requests");
    // Without a main window the requests stay in the queue untouched. With one, the loop takes
    // them until Next returns nothing, and each appears as an "open" step after "serve open
    // requests".
    if (!requests || !HasMainWindow()) return;
    while (auto file = requests->Next()) OpenFile(*file);
  }
  bool CloseMainWindow() override { Step("close main window"); return HasMainWindow(); }
  void DestroyController() override { Step("destroy controller"); }
  // Machine.
  uint64_t TotalPhysicalMemory() override { return 1ull << 33; }
  bool MailClientAvailable() override { return true; }
  void SetUserLocale() override { Step("user locale"); }
  // Controller.
  void OnDogo(int64_t w) override { Step("dogo " + std::to_string(w)); }
  int64_t OnSetState(int64_t, int64_t) override { Step("set state"); return 1; }
  void OnConnectionDone(int64_t) override { Step("connection done"); }
  void OnCommand(int64_t c) override { Step("command " + std::to_string(c)); }
  void OnClose() override { Step("controller close"); }
  // Loop: a posted task runs at once, after the step that says it was posted.
  void Post(std::function<void()> task) override {
    Step("post");
    // Runs inside Post, so the task's own steps land before whatever the caller does next. A task
    // that posts another one nests a call deeper.
    task();
  }
  void Quit(int code) override { Step("quit " + std::to_string(code)); }
  // Prompts.
  bool Unattended() const override { return false; }
  int Message(const MessageRequest& r) override {
    Step("box: " + r.text);
    // A box with other buttons gets kAnswerOk, so setting yesNo to No does not affect it.
    return r.buttons == PromptButtons::kYesNo ? w.yesNo : kAnswerOk;
  }
  // The answers from here to OpenWait are fixed and leave no step; a test that needs another one
  // has to override the method.
  int ConfirmDelete(const std::string&) override { return kAnswerOk; }
  TickedAnswer AskDontShowAgain(const std::string&, int) override { return {kAnswerOk, false}; }
  int AskYesNoRemembered(const std::string&, bool, bool&) override { return kAnswerYes; }
  int ReviewsWithoutSources() override { return kAnswerCancel; }
  int CorruptTable() override { return 1; }
  int OfferUpgrade(const std::function<bool()>&) override { return kAnswerCancel; }
  int ChooseReview(const std::string&, const std::string&, const std::string&,
                   const std::vector<std::string>&) override {
    return -1;
  }
  std::unique_ptr<WaitWindow> OpenWait(WaitKind, const std::string&) override { return nullptr; }
  void PumpUntil(const std::function<bool()>& done) override {
    // Nothing is pumped between the checks: done has to come true by itself or through another
    // thread, or the loop never ends.
    while (!done()) {
    }
  }
};

}  // namespace cv::test
