#include "app/startup.h"

#include <gtest/gtest.h>

#include "fake_ports.h"
#include "platform/log.h"
#include "platform/string_table.h"
#include "store/archive_access.h"

namespace cv {
namespace {

using test::FakeWorld;

constexpr const char* kDefault = "/home/u/.local/share/Clipvane/Data/";
constexpr const char* kDefaultFolder = "/home/u/.local/share/Clipvane/Data";

struct RoadRun {
  FakeWorld fake;
  ShellState state;
  StartupResult result;
  void Go(const std::vector<std::string>& args) {
    state.line = ParseCommandLine(args);
    if (fake.w.kinds.count(kDefaultFolder) == 0) fake.w.kinds[kDefaultFolder] = PathKind::kFolder;
    StartupPorts ports = fake.Ports(kDefault);
    result = RunStartup(state, ports);
  }
  void End() {
    StartupPorts ports = fake.Ports(kDefault);
    RunShutdown(state, ports);
  }
};

// What each mode ends with, and what it does and does not do on the way.
TEST(StartupRoad, ModeMatrix) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    StartMode mode;
    bool runLoop;
    std::vector<std::string> done;
    std::vector<std::string> notDone;
  } cases[] = {
      {"normal start",
       {},
       StartMode::kNormal,
       true,
       {"splash", "upgrade check", "listen", "file types", "unclean exit check", "hold splash 1000", "main window",
        "close splash", "reviews"},
       {"about box", "options dialog 0", "dogo 0", "dogo 1"}},
      {"run at once",
       {"-GONOW"},
       StartMode::kRunAtOnce,
       true,
       {"main window", "post", "dogo 1"},
       {"splash", "hold splash 1000", "dogo 0"}},
      {"about only: the box after the endpoint, before the other tables",
       {"-INFO"},
       StartMode::kAboutOnly,
       false,
       {"listen", "about box", "check table 0"},
       {"splash", "check table 1", "main window", "reviews", "catalogue"}},
      {"options only: after the reviews, no main window",
       {"/PROP"},
       StartMode::kOptionsOnly,
       false,
       {"reviews", "options dialog 0"},
       {"splash", "main window", "about box", "file types"}},
      {"unattended run: no window, no upgrade question, categories loaded",
       {"-DOGO"},
       StartMode::kUnattended,
       true,
       {"categories", "dogo 0"},
       {"splash", "upgrade check", "main window", "file types", "hold splash 1000"}},
      {"about box wins over the other switches", {"-DOGO", "-INFO", "-PROP"}, StartMode::kAboutOnly, false,
       {"about box"}, {"options dialog 0", "dogo 0", "upgrade check"}},
      {"a file from the desktop: no splash, opened after the main window",
       {"/home/u/r.CVQ"},
       StartMode::kNormal,
       true,
       {"main window", "serve open requests", "open /home/u/r.CVQ"},
       {"splash"}},
  };
  for (const auto& c : cases) {
    RoadRun r;
    r.Go(c.args);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(r.state.mode, c.mode);
    EXPECT_EQ(r.result.runLoop, c.runLoop);
    EXPECT_EQ(r.result.exitCode, kExitOk);
    for (const auto& s : c.done) EXPECT_TRUE(r.fake.Did(s)) << s;
    for (const auto& s : c.notDone) EXPECT_FALSE(r.fake.Did(s)) << s;
  }
}

TEST(StartupRoad, TheNormalRoadKeepsItsOrder) {
  RoadRun r;
  r.Go({});
  const std::vector<std::string> order = {
      "single instance", "data folder /home/u/.local/share/Clipvane/Data/", "free space /home/u/.local/share/Clipvane/Data/",
      "load options",    "registry settings", "clean temp files", "locale dates", "network settings", "splash",
      "templates /home/u/.local/share/Clipvane/Data/", "open database",   "install services", "compact small tables", "upgrade check", "check table 0",
      "database ready",  "schedule", "start agent", "listen", "check table 1", "check table 8", "default filters",
      "review dates, results 100", "write convertMax", "today's filter", "classifier", "catalogue", "reviews",
      "file types", "unclean exit check", "user locale", "hold splash 1000", "main window", "close splash"};
  int last = -1;
  for (const auto& step : order) {
    const int at = r.fake.At(step);
    EXPECT_GT(at, last) << step;
    last = at;
  }
}

// Every early stop: what the user sees, the exit code, and what is never reached.
TEST(StartupRoad, FailureTable) {
  LoadResString(0);  // the string table is loaded once
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::function<void(test::World&)> world;
    int exitCode;
    std::string box;       // part of the text shown, empty: none
    std::string notReached;
  } cases[] = {
      {"another program runs: forwarded, nothing touched", {}, [](test::World& w) { w.anotherRuns = true; w.forwardCode = 0; },
       0, "", "load options"},
      {"another program runs on another data folder: nothing handed, the folder in use named",
       {"DATA=/srv/b"},
       [](test::World& w) {
         w.anotherRuns = true;
         w.kinds["/srv/b"] = PathKind::kFolder;
         w.handOver = HandOver::Outcome::kOtherFolder;
         w.folderInUse = "/srv/a/";
       },
       kExitOtherDataFolder, "/srv/a", "load options"},
      {"the same unattended: only the log", {"-DOGO", "DATA=/srv/b"},
       [](test::World& w) {
         w.anotherRuns = true;
         w.kinds["/srv/b"] = PathKind::kFolder;
         w.handOver = HandOver::Outcome::kOtherFolder;
         w.folderInUse = "/srv/a/";
       },
       kExitOtherDataFolder, "", "load options"},
      {"another program runs and does not say its data folder: nothing handed, said so",
       {"DATA=/srv/b"},
       [](test::World& w) {
         w.anotherRuns = true;
         w.kinds["/srv/b"] = PathKind::kFolder;
         w.handOver = HandOver::Outcome::kOtherFolder;
         w.folderInUse = "";
       },
       kExitOtherDataFolder, "non indica su quale archivio", "load options"},
      {"disk full", {}, [](test::World& w) { w.freeMb = 12; w.memoMb = 5; }, 1, "spazio su disco", "load options"},
      {"unknown free space", {}, [](test::World& w) { w.freeMb = -1; }, 1, "spazio su disco", "load options"},
      {"data folder is a file", {}, [](test::World& w) { w.kinds[kDefaultFolder] = PathKind::kOther; }, 1,
       "cartella dei dati", "open database"},
      {"data folder cannot be made", {},
       [](test::World& w) { w.kinds[kDefaultFolder] = PathKind::kMissing; w.makeFolderWorks = false; }, 1,
       "cartella dei dati", "open database"},
      {"article table unusable", {}, [](test::World& w) { w.damagedTables = {DatabasePort::kArticles}; }, 1, "",
       "start agent"},
      {"agent cannot be started", {}, [](test::World& w) { w.agentStarts = false; }, 1, "Clipvane Agent", "listen"},
      {"another table unusable", {}, [](test::World& w) { w.damagedTables = {DatabasePort::kSections}; }, 1, "",
       "check table 7"},
      {"empty catalogue, user declines", {}, [](test::World& w) { w.catalogueSize = 0; w.yesNo = kAnswerNo; }, 1,
       "ripristinare l'elenco", "refresh catalogue"},
      {"empty catalogue, fetch fails", {}, [](test::World& w) { w.catalogueSize = 0; w.refreshWorks = false; }, 1,
       "Impossibile ripristinare", "reviews"},
      {"empty catalogue unattended: no question, no box", {"-DOGO"},
       [](test::World& w) { w.catalogueSize = 0; w.refreshWorks = false; }, 1, "", "reviews"},
  };
  for (const auto& c : cases) {
    RoadRun r;
    c.world(r.fake.w);
    r.Go(c.args);
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(r.result.runLoop);
    EXPECT_EQ(r.result.exitCode, c.exitCode);
    bool shown = false;
    for (const auto& l : r.fake.log) shown = shown || (l.rfind("box: ", 0) == 0 && l.find(c.box) != std::string::npos);
    if (c.box.empty()) {
      for (const auto& l : r.fake.log) EXPECT_NE(l.rfind("box: ", 0), 0u) << l;
    } else {
      EXPECT_TRUE(shown) << c.box;
    }
    EXPECT_FALSE(r.fake.Did(c.notReached)) << c.notReached;
    // A box after the splash has started always closes the splash first.
    for (size_t i = 0; i < r.fake.log.size(); ++i)
      if (r.fake.log[i].rfind("box: ", 0) == 0 && r.fake.Did("splash")) {
        ASSERT_GT(i, 0u);
        EXPECT_EQ(r.fake.log[i - 1], "close splash");
      }
  }
}

// A data folder this user may not write: the start says so with the system's reason
// and opens the archive for reading; nothing that writes the tables runs, and nothing
// is downloaded into it.
TEST(StartupRoad, AReadOnlyDataFolderIsSaidAndOpenedForReading) {
  std::string notice = LoadResString(kTextArchiveOpenedReadOnly);
  notice.replace(notice.find("%s"), 2, kDefaultFolder);
  notice.replace(notice.find("%s"), 2, "Permission denied");
  {
    RoadRun r;
    r.fake.w.readOnlyReason = "Permission denied";
    r.Go({});
    EXPECT_TRUE(r.result.runLoop);
    EXPECT_TRUE(r.state.archiveReadOnly);
    const int box = r.fake.At("box: " + notice);
    ASSERT_GE(box, 0) << "the user is told";
    EXPECT_LT(r.fake.At("read-only: Permission denied"), r.fake.At("open database"));
    EXPECT_LT(box, r.fake.At("open database"));
    for (const char* step : {"compact small tables", "upgrade check", "default filters", "review dates, results 100",
                             "today's filter", "write convertMax"})
      EXPECT_FALSE(r.fake.Did(step)) << step;
    EXPECT_FALSE(r.fake.Did(std::string("templates ") + kDefault));
    for (const char* step : {"check table 0", "check table 8", "reviews", "main window"})
      EXPECT_TRUE(r.fake.Did(step)) << step;
  }
  {
    RoadRun r;
    r.fake.w.readOnlyReason = "Read-only file system";
    r.Go({"-GONOW"});
    EXPECT_TRUE(r.result.runLoop);
    EXPECT_TRUE(r.fake.Did("main window"));
    EXPECT_FALSE(r.fake.Did("dogo 1")) << "no run into a read-only archive";
  }
  {
    RoadRun r;
    r.fake.w.readOnlyReason = "Read-only file system";
    r.Go({"-DOGO"});
    EXPECT_FALSE(r.result.runLoop);
    EXPECT_EQ(r.result.exitCode, 1);
    EXPECT_FALSE(r.fake.Did("open database"));
    for (const auto& l : r.fake.log) EXPECT_NE(l.rfind("box: ", 0), 0u) << "nobody is at the screen: " << l;
  }
  RoadRun writable;
  writable.Go({});
  EXPECT_FALSE(writable.state.archiveReadOnly);
  EXPECT_TRUE(writable.fake.Did("compact small tables"));
}

// A table that needs a repair the disk refuses to write (full, failing) but reads: the
// archive is opened for reading with the system's reason, the user is told as for a
// read-only folder, and an unattended start ends with the failure code, no run begun.
TEST(StartupRoad, ATableWhoseRepairTheDiskRefusesIsOpenedForReading) {
  std::string notice = LoadResString(kTextArchiveOpenedReadOnly);
  notice.replace(notice.find("%s"), 2, kDefaultFolder);
  notice.replace(notice.find("%s"), 2, "Input/output error");
  for (const int table : {static_cast<int>(DatabasePort::kArticles), static_cast<int>(DatabasePort::kQueries)}) {
    SCOPED_TRACE("table " + std::to_string(table));
    {
      RoadRun r;
      r.fake.w.writesRefused[table] = "Input/output error";
      r.Go({});
      EXPECT_TRUE(r.result.runLoop);
      EXPECT_TRUE(r.state.archiveReadOnly);
      EXPECT_TRUE(r.fake.Did("read-only: Input/output error"));
      EXPECT_TRUE(r.fake.Did("box: " + notice)) << "the user is told";
      for (const char* step : {"default filters", "review dates, results 100", "today's filter"})
        EXPECT_FALSE(r.fake.Did(step)) << step;
      EXPECT_TRUE(r.fake.Did("main window"));
    }
    {
      RoadRun r;
      r.fake.w.writesRefused[table] = "Input/output error";
      r.Go({"-DOGO"});
      EXPECT_FALSE(r.result.runLoop);
      EXPECT_EQ(r.result.exitCode, 1);
      EXPECT_FALSE(r.fake.Did("dogo 1"));
      for (const auto& l : r.fake.log) EXPECT_NE(l.rfind("box: ", 0), 0u) << "nobody is at the screen: " << l;
    }
  }
}

TEST(StartupRoad, DataFolderOverrides) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string dataPathSetting;
    std::map<std::string, PathKind> kinds;
    std::string used;          // the folder in use
    bool missingBox;           // string 758 shown
    bool defaultMade;          // the default folder created
  } cases[] = {
      {"DATA= names an existing folder", {"-DATA=/srv/news"}, "", {{"/srv/news", PathKind::kFolder}}, "/srv/news/", false,
       false},
      {"DATA= names a missing folder: message, default used", {"-DATA=/srv/none"}, "", {}, kDefault, true, true},
      {"DataPath setting applies without DATA=", {}, "/srv/set", {{"/srv/set", PathKind::kFolder}}, "/srv/set/", false,
       false},
      {"DATA= wins over DataPath", {"-DATA=/srv/cmd/"}, "/srv/set",
       {{"/srv/cmd", PathKind::kFolder}, {"/srv/set", PathKind::kFolder}}, "/srv/cmd/", false, false},
      {"a relative DATA= is refused, default kept", {"-DATA=news"}, "", {}, kDefault, false, true},
      {"an empty DATA= is refused, default kept", {"-DATA="}, "", {}, kDefault, false, true},
      {"a relative DataPath is ignored", {}, "relative/x", {}, kDefault, false, true},
  };
  for (const auto& c : cases) {
    RoadRun r;
    r.fake.w.kinds = c.kinds;
    r.fake.w.kinds[kDefaultFolder] = PathKind::kMissing;
    if (!c.dataPathSetting.empty()) r.fake.w.strings["DataPath"] = c.dataPathSetting;
    r.Go(c.args);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(r.state.dataFolder, c.used);
    EXPECT_EQ(r.fake.dataFolderSet, c.used);
    // Settings are read from, and free space measured on, the folder in use.
    EXPECT_TRUE(r.fake.Did("free space " + c.used));
    EXPECT_LT(r.fake.At("data folder " + c.used), r.fake.At("load options"));
    bool missingShown = false;
    for (const auto& l : r.fake.log) missingShown = missingShown || l.find("non esiste") != std::string::npos;
    EXPECT_EQ(missingShown, c.missingBox);
    EXPECT_EQ(r.fake.Did(std::string("make folder ") + kDefaultFolder), c.defaultMade);
    EXPECT_TRUE(r.result.runLoop);
  }
}

// A window asked for a folder that is missing settles on the default folder after
// telling the user; beside a program running there (or on a third folder) this start
// ends, and the user is told that the folder asked for is missing all the same.
TEST(StartupRoad, AWindowForAMissingFolderBesideARunningProgramSaysTheFolderIsMissing) {
  for (const auto outcome : {HandOver::Outcome::kHandedOver, HandOver::Outcome::kOtherFolder}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-DATA=/srv/none"}, std::vector<std::string>{"-GONOW", "-DATA=/srv/none"}}) {
      SCOPED_TRACE((outcome == HandOver::Outcome::kHandedOver ? "handed over, " : "another folder, ") + args[0]);
      RoadRun r;
      r.fake.w.anotherRuns = true;
      r.fake.w.handOver = outcome;
      r.fake.w.folderInUse = outcome == HandOver::Outcome::kHandedOver ? kDefault : "/srv/b/";
      r.Go(args);
      EXPECT_FALSE(r.result.runLoop);
      EXPECT_EQ(r.fake.forwardedFolder, kDefault);
      int shown = 0;
      for (const auto& l : r.fake.log) shown += l.rfind("box: ", 0) == 0 && l.find("/srv/none") != std::string::npos;
      EXPECT_EQ(shown, 1) << ::testing::PrintToString(r.fake.log);
      EXPECT_FALSE(r.fake.Did("make folder /srv/none"));
    }
  }
}

// An unattended run whose data folder cannot be used (DATA= or "DataPath" names a folder
// that is missing or no folder, or DATA= names no absolute folder) does nothing at all:
// no folder is settled, made or read, nothing is handed to a program running on the
// default folder, and one line names the folder; it ends with its own exit code.
TEST(StartupRoad, AnUnattendedRunForAFolderThatCannotBeUsedDoesNothingAnywhere) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string dataPath;  // the setting
    std::string said;      // part of the one line
  } cases[] = {
      {"DATA= names a missing folder", {"-DOGO", "DATA=/srv/gone"}, "",
       "the data folder /srv/gone named by DATA= does not exist"},
      {"DATA= names a file", {"-DOGO", "DATA=/srv/file"}, "", "the data folder /srv/file named by DATA="},
      {"DataPath names a missing folder", {"-DOGO"}, "/srv/gone/",
       "the data folder /srv/gone named by the setting DataPath does not exist"},
      {"DATA= names a missing folder over a DataPath that exists", {"-DOGO", "DATA=/srv/gone"}, "/srv/b",
       "/srv/gone named by DATA="},
      {"a relative DATA=", {"-DOGO", "DATA=news"}, "", "DATA= needs an absolute folder, got \"news\""},
      {"an empty DATA=", {"-DOGO", "DATA="}, "", "DATA= needs an absolute folder, got \"\""},
  };
  for (const auto& c : cases) {
    for (const bool beside : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (beside ? ", beside a program on the default folder" : ", alone"));
      RoadRun r;
      r.fake.w.kinds["/srv/b"] = PathKind::kFolder;
      r.fake.w.kinds["/srv/file"] = PathKind::kOther;
      if (!c.dataPath.empty()) r.fake.w.strings["DataPath"] = c.dataPath;
      r.fake.w.anotherRuns = beside;
      std::vector<std::string> lines;
      auto previous = SetLogSink([&](const std::string& line) { lines.push_back(line); });
      r.Go(c.args);
      SetLogSink(previous);
      EXPECT_FALSE(r.result.runLoop);
      EXPECT_EQ(r.result.exitCode, kExitDataFolderMissing);
      ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
      EXPECT_NE(lines[0].find(c.said), std::string::npos) << lines[0];
      EXPECT_NE(lines[0].find("this unattended run does nothing"), std::string::npos) << lines[0];
      for (const char* notDone : {"single instance", "forward", "load options", "open database", "start agent"})
        EXPECT_FALSE(r.fake.Did(notDone)) << notDone;
      EXPECT_TRUE(r.fake.dataFolderSet.empty()) << r.fake.dataFolderSet;
      for (const auto& step : r.fake.log) {
        EXPECT_NE(step.rfind("make folder", 0), 0u) << step;
        EXPECT_NE(step.rfind("box: ", 0), 0u) << step;
      }
    }
  }
}

// An unattended run shares its standard error with the agent it starts: it waits for
// the agent to be up before it goes on, so that what the agent says at its start comes
// before the run, never after the run's last line. A window does not wait for it.
TEST(StartupRoad, AnUnattendedRunGoesOnOnceTheAgentItStartedIsUp) {
  for (const bool dogo : {true, false}) {
    SCOPED_TRACE(dogo ? "-DOGO" : "a window");
    RoadRun r;
    r.Go(dogo ? std::vector<std::string>{"-DOGO"} : std::vector<std::string>{});
    EXPECT_EQ(r.fake.Did("agent up"), dogo);
    if (dogo) {
      EXPECT_GT(r.fake.At("agent up"), r.fake.At("start agent"));
      EXPECT_LT(r.fake.At("agent up"), r.fake.At("dogo 0"));
    }
  }
  // An agent that runs already is not waited for.
  RoadRun r;
  r.fake.w.agentRuns = true;
  r.Go({"-DOGO"});
  EXPECT_FALSE(r.fake.Did("agent up"));
}

TEST(StartupRoad, SettingsStepsFollowTheStoredValues) {
  struct Case {
    const char* name;
    std::function<void(test::World&)> world;
    std::function<void(const RoadRun&)> check;
  } cases[] = {
      {"another options version is rewritten once", [](test::World& w) { w.optionsVersion = 21; },
       [](const RoadRun& r) { EXPECT_EQ(r.fake.w.optionsVersion, 22); EXPECT_TRUE(r.fake.Did("save options")); }},
      {"convertMax 0: review sizes untouched", [](test::World& w) { w.dwords["convertMax"] = 0; w.dwords["bNewPrintView"] = 1; },
       [](const RoadRun& r) { EXPECT_TRUE(r.fake.Did("review dates")); EXPECT_FALSE(r.fake.Did("write convertMax")); }},
      {"account id read into the record", [](test::World& w) { w.strings["id"] = "4711"; w.strings["DoNotModify"] = "K"; },
       [](const RoadRun& r) { EXPECT_EQ(r.fake.userId, 4711); EXPECT_EQ(r.fake.accountKey, "K"); }},
      {"no account id: user 0", [](test::World&) {}, [](const RoadRun& r) { EXPECT_EQ(r.fake.userId, 0); }},
      {"new print view: the stored pair", [](test::World& w) {
         w.dwords["bNewPrintView"] = 1; w.dwords["printQuery"] = 7; w.dwords["printView"] = 3; },
       [](const RoadRun& r) { EXPECT_EQ(r.fake.printReview, 7); EXPECT_EQ(r.fake.printFilter, 3); }},
      {"old print view: position 2 becomes the third filter's id", [](test::World& w) {
         w.printView = 2; w.filterAtPosition = 12; },
       [](const RoadRun& r) { EXPECT_EQ(r.fake.printReview, 0); EXPECT_EQ(r.fake.printFilter, 12); }},
      {"agent running already: not started, never told to quit", [](test::World& w) { w.agentRuns = true; },
       [](const RoadRun& r) { EXPECT_FALSE(r.fake.Did("start agent")); EXPECT_FALSE(r.state.agentStarted); }},
  };
  for (const auto& c : cases) {
    RoadRun r;
    c.world(r.fake.w);
    r.Go({});
    SCOPED_TRACE(c.name);
    c.check(r);
  }
}

// The end of every mode: crash marker, reviews freed before the database closes, the
// agent told to quit only when this process started it and automatic runs are off,
// the controller last.
TEST(Shutdown, ExitOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::function<void(test::World&)> world;
    std::vector<std::string> expected;
  } cases[] = {
      {"normal end, agent started here, automatic runs off",
       {},
       [](test::World&) {},
       {"stop serving open requests", "close splash", "remove crash marker", "release reviews", "close database",
        "quit agent", "destroy controller"}},
      {"automatic runs on: the agent stays",
       {},
       [](test::World& w) { w.automaticRuns = true; },
       {"stop serving open requests", "close splash", "remove crash marker", "release reviews", "close database",
        "destroy controller"}},
      {"agent not started here: left alone",
       {},
       [](test::World& w) { w.agentRuns = true; },
       {"stop serving open requests", "close splash", "remove crash marker", "release reviews", "close database",
        "destroy controller"}},
      {"about only quits the agent it started",
       {"-INFO"},
       [](test::World&) {},
       {"stop serving open requests", "close splash", "remove crash marker", "release reviews", "close database",
        "quit agent", "destroy controller"}},
      {"stopped before the database: nothing to close",
       {},
       [](test::World& w) { w.freeMb = 0; },
       {"stop serving open requests", "close splash", "remove crash marker"}},
      {"second start: nothing of the first is touched",
       {},
       [](test::World& w) { w.anotherRuns = true; },
       {"stop serving open requests", "close splash", "remove crash marker"}},
  };
  for (const auto& c : cases) {
    RoadRun r;
    c.world(r.fake.w);
    r.Go(c.args);
    const size_t mark = r.fake.log.size();
    r.End();
    SCOPED_TRACE(c.name);
    std::vector<std::string> tail(r.fake.log.begin() + static_cast<long>(mark), r.fake.log.end());
    EXPECT_EQ(tail, c.expected);
  }
}

// A start whose request the running program does not answer says so and goes on on
// its own; one whose program was ending becomes the program without a word.
TEST(StartupRoad, AStartWithoutAnAnswerSaysSoAndGoesOn) {
  LoadResString(0);
  struct Case {
    const char* name;
    HandOver::Outcome outcome;
    std::vector<std::string> args;
    bool told;
  } cases[] = {
      {"no answer", HandOver::Outcome::kAlone, {"/home/u/r.CVQ"}, true},
      {"the first was ending", HandOver::Outcome::kFirstNow, {"/home/u/r.CVQ"}, false},
      {"no answer to an unattended run: only the log", HandOver::Outcome::kAlone, {"-DOGO"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoadRun r;
    r.fake.w.anotherRuns = true;
    r.fake.w.handOver = c.outcome;
    r.Go(c.args);
    EXPECT_TRUE(r.result.runLoop);
    EXPECT_TRUE(r.fake.Did("forward"));
    EXPECT_TRUE(r.fake.Did("open database"));
    bool told = false;
    for (const auto& l : r.fake.log) told = told || l.find("non risponde") != std::string::npos;
    EXPECT_EQ(told, c.told);
    if (c.args[0] != "-DOGO") {
      EXPECT_GT(r.fake.At("open /home/u/r.CVQ"), r.fake.At("main window"));
    }
  }
}

// A second start names the data folder it would use when it asks the running program
// to take its request: DATA=, else the "DataPath" setting, else the default folder
// (also when the folder DATA= names is missing, as the start would then use it).
TEST(StartupRoad, ASecondStartNamesTheDataFolderItWouldUse) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string dataPath;  // the setting
    std::string folder;    // what the start names
  } cases[] = {
      {"DATA=", {"-DOGO", "DATA=/srv/b"}, "", "/srv/b/"},
      {"DATA= over the setting", {"DATA=/srv/b"}, "/srv/c", "/srv/b/"},
      {"the setting", {"-GONOW"}, "/srv/c", "/srv/c/"},
      {"neither: the default", {}, "", kDefault},
      {"a missing folder named: the default", {"DATA=/srv/gone"}, "", kDefault},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoadRun r;
    r.fake.w.kinds["/srv/b"] = PathKind::kFolder;
    r.fake.w.kinds["/srv/c"] = PathKind::kFolder;
    if (!c.dataPath.empty()) r.fake.w.strings["DataPath"] = c.dataPath;
    r.fake.w.anotherRuns = true;
    r.Go(c.args);
    EXPECT_EQ(r.fake.forwardedFolder, c.folder);
    EXPECT_FALSE(r.fake.Did("data folder " + c.folder)) << "nothing is settled for a start that hands over";
  }
}

TEST(Startup, DiskSpaceRule) {
  struct Case {
    int64_t freeMb, memoMb;
    bool ok;
  } cases[] = {{12, 5, false}, {16, 5, true}, {11, 0, true}, {10, 0, false}, {-1, 0, false}, {0, 0, false}};
  for (const auto& c : cases) EXPECT_EQ(EnoughDiskSpace(c.freeMb, c.memoMb), c.ok) << c.freeMb << " " << c.memoMb;
}

}  // namespace
}  // namespace cv
