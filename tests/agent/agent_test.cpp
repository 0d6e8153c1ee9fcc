// The agent's state machine with the clock in the test's hand: the schedule's slots,
// the run it starts and follows, the daily question, the tray's menu and commands,
// and the state messages of the main program.
#include "agent/agent.h"

#include <cstdio>
#include <functional>
#include <optional>

#include "agent_fixture.h"
#include "platform/files.h"
#include "platform/log.h"

namespace cv {
namespace {

using test::AgentFixture;

class Schedule : public AgentFixture {};

TEST_F(Schedule, TheEightOClockSlotStartsOneRunUntilTheMainProgramReportsItsEnd) {
  for (const bool running : {false, true}) {
    SCOPED_TRACE(running ? "the main program runs" : "no main program");
    test::FakeHost host;
    test::FakeMain main;
    main.running = running;
    WriteSchedule(At(2024, 3, 4, 8, 5));  // yesterday's run at 08.05
    WriteOptions(1, At(2024, 3, 5, 7, 0));
    SetNow(At(2024, 3, 5, 8, 0, 10));
    Agent agent(host, main);
    agent.Start({"noDoYou"});
    EXPECT_EQ(host.timer, kIdleTickMs);
    EXPECT_EQ(host.icon, "on");

    agent.OnTimer();
    EXPECT_TRUE(agent.Busy());
    EXPECT_EQ(host.timer, kRunTickMs);
    if (running) {
      EXPECT_EQ(main.posted, (std::vector<std::string>{"DOGO 0 0", "SETSTATE 0 1"}));
      EXPECT_TRUE(main.started.empty());
    } else {
      EXPECT_EQ(main.started, std::vector<std::string>{"-DOGO"});
      EXPECT_TRUE(main.posted.empty());
    }
    // Further ticks within five minutes start nothing; a running main program gets a
    // progress tick each time, and the ticks come every 15 s again.
    main.running = true;
    main.posted.clear();
    for (int i = 0; i < 3; ++i) {
      Advance(60);
      agent.OnTimer();
      EXPECT_EQ(host.timer, kIdleTickMs);
    }
    EXPECT_EQ(main.posted, std::vector<std::string>(3, "SETSTATE 0 1"));
    EXPECT_EQ(main.started.size(), running ? 0u : 1u);

    // The run ends: the main program writes its last run, then says (0, 2) and (1, 0).
    Advance(60);
    WriteSchedule(now_);
    agent.OnSetState(0, 2);
    EXPECT_FALSE(agent.Busy());
    EXPECT_EQ(host.timer, kRunTickMs);
    agent.OnSetState(1, 0);
    EXPECT_EQ(agent.Schedule().lastRun, now_);
    main.posted.clear();
    Advance(300);
    agent.OnTimer();
    EXPECT_FALSE(agent.Busy());
    EXPECT_TRUE(main.posted.empty());
    EXPECT_EQ(host.timer, kIdleTickMs);
  }
}

TEST_F(Schedule, NothingStartsWhenTheSlotIsNotDue) {
  struct Case {
    const char* name;
    std::function<void(AgentFixture&)> setup;
  };
  const std::vector<Case> cases = {
      {"today's weekday flag is 0 (Tuesday)",
       [](AgentFixture& f) {
         f.WriteSchedule(At(2024, 3, 4, 8, 5), 8 * 60, {1, 1, 0, 1, 1, 1, 1});
         f.WriteOptions(1, 0);
       }},
      {"automatic runs disabled",
       [](AgentFixture& f) {
         f.WriteSchedule(At(2024, 3, 4, 8, 5));
         f.WriteOptions(0, 0);
       }},
      {"no Timer file", [](AgentFixture& f) { f.WriteOptions(1, 0); }},
      {"the schedule switched off",
       [](AgentFixture& f) {
         CTimerData t;
         t.lastRun = At(2024, 3, 4, 8, 5);
         t.firstTime = 8 * 60;
         t.weekdays.fill(1);
         t.scheduleOff = 1;
         ASSERT_TRUE(t.Save());
         f.WriteOptions(1, 0);
       }},
      {"a damaged Timer file",
       [](AgentFixture& f) {
         ASSERT_TRUE(WriteFileAtomic(CTimerData::FilePath(), "2024\r\n3\r\n"));
         f.WriteOptions(1, 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(CTimerData::FilePath().c_str());
    c.setup(*this);
    SetNow(At(2024, 3, 5, 8, 0, 10));
    test::StartedAgent started(false);
    auto& [host, main, agent] = started;
    agent.OnTimer();
    EXPECT_FALSE(agent.Busy());
    EXPECT_TRUE(main.started.empty());
    EXPECT_EQ(host.timer, kIdleTickMs);
  }
}

TEST_F(Schedule, AFailedStartDoesNotStopTheLaterRuns) {
  CTimerData t;
  t.lastRun = At(2024, 3, 4, 14, 5);
  t.firstTime = 8 * 60;
  t.secondTime = 14 * 60;
  t.secondTimeOn = 1;
  t.scheduleOff = 0;
  t.weekdays.fill(1);
  ASSERT_TRUE(t.Save());
  WriteOptions(1, 0);
  SetNow(At(2024, 3, 5, 8, 0, 10));
  test::FakeHost host;
  test::FakeMain main;
  main.startWorks = false;
  Agent agent(host, main);
  agent.Start({"noDoYou"});
  agent.OnTimer();
  EXPECT_EQ(main.started, std::vector<std::string>{"-DOGO"});
  EXPECT_TRUE(host.errors.empty());  // a scheduled start fails silently
  EXPECT_TRUE(agent.Busy());
  // Within a few minutes of the start the run may still be on its way.
  Advance(kStartGraceSeconds - 20);
  agent.OnTimer();
  EXPECT_TRUE(agent.Busy());
  // A main program the agent started that still lives keeps it busy too.
  Advance(60);
  main.childAlive = true;
  agent.OnTimer();
  EXPECT_TRUE(agent.Busy());
  main.childAlive = false;
  agent.OnTimer();
  EXPECT_FALSE(agent.Busy());
  EXPECT_EQ(host.icon, "on");
  // The failed slot is not tried again that day; the next slot starts its run.
  EXPECT_EQ(main.started.size(), 1u);
  SetNow(At(2024, 3, 5, 14, 0, 10));
  main.startWorks = true;
  agent.OnTimer();
  EXPECT_TRUE(agent.Busy());
  EXPECT_EQ(main.started, (std::vector<std::string>{"-DOGO", "-DOGO"}));
}

// A slot's run goes only to a main program that has the agent's own data folder open.
// With none running the agent starts one for its run; beside a program on another
// folder, one that does not say which (an older version) or one that does not answer,
// the slot is not run: the agent says so once, in its window and its log, keeps the
// slot due, and starts the run on the first tick after that program has gone.
TEST_F(Schedule, ASlotGoesOnlyToAMainProgramOnTheAgentsOwnFolder) {
  auto answer = [](FolderCheck check, const std::string& folder = "", const std::string& why = "") {
    FolderAnswer a;
    a.check = check;
    a.folderInUse = folder;
    a.why = why;
    return a;
  };
  struct Case {
    const char* name;
    bool running;
    std::optional<FolderAnswer> folder;  // nothing: the fake's own (its folder is the agent's)
    std::vector<std::string> posted, started;
    std::string told;  // part of the notice; empty: none
  };
  const Case cases[] = {
      {"no main program: one is started for the run", false, std::nullopt, {}, {"-DOGO"}, ""},
      {"a main program on the agent's folder takes the run", true, std::nullopt, {"DOGO 0 0", "SETSTATE 0 1"}, {}, ""},
      {"a main program that is ending: a start takes its place", true, answer(FolderCheck::kEnding),
       {"SETSTATE 0 1"}, {"-DOGO"}, ""},
      {"a main program on another folder gets nothing", true, answer(FolderCheck::kOtherFolder, "/srv/b/"), {}, {},
       "sull'archivio della cartella\n/srv/b\n"},
      {"an older main program that does not say its folder gets nothing", true,
       answer(FolderCheck::kFolderUnknown, "", "closed"), {}, {}, "non indica su quale archivio"},
      {"a main program that does not answer gets nothing", true, answer(FolderCheck::kNoAnswer, "", "no answer"), {},
       {}, "non risponde"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteSchedule(At(2024, 3, 4, 8, 5));
    WriteOptions(1, At(2024, 3, 5, 7, 0));
    SetNow(At(2024, 3, 5, 8, 0, 10));
    test::FakeHost host;
    test::FakeMain main;
    main.running = c.running;
    main.folder = c.folder;
    Agent agent(host, main);
    agent.Start({"noDoYou"});
    const int64_t lastRun = agent.Schedule().lastRun;
    agent.OnTimer();
    EXPECT_EQ(main.asked, std::vector<std::string>{DataFolder()});
    EXPECT_EQ(main.posted, c.posted);
    EXPECT_EQ(main.started, c.started);
    if (c.told.empty()) {
      EXPECT_TRUE(agent.Busy());
      EXPECT_TRUE(host.notices.empty());
      continue;
    }
    // Not run, and not counted as run: idle, the slot still due, the usual tick.
    EXPECT_FALSE(agent.Busy());
    EXPECT_EQ(agent.Schedule().lastRun, lastRun);
    EXPECT_EQ(host.timer, kIdleTickMs);
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_NE(host.notices[0].find("programmato per le 08.00 non \xE8 stato eseguito"), std::string::npos)
        << host.notices[0];
    EXPECT_NE(host.notices[0].find(c.told), std::string::npos) << host.notices[0];
    EXPECT_NE(host.notices[0].find(WithoutTrailingSlashes(DataFolder())), std::string::npos) << host.notices[0];
    // Told once: the next ticks find the same slot due and say nothing more.
    for (int i = 0; i < 4; ++i) {
      Advance(15);
      agent.OnTimer();
    }
    EXPECT_EQ(host.notices.size(), 1u);
    EXPECT_TRUE(main.posted.empty());
    EXPECT_TRUE(main.started.empty());
    // That program has gone: the next tick starts the run for the agent's folder.
    main.running = false;
    main.folder.reset();
    Advance(15);
    agent.OnTimer();
    EXPECT_EQ(main.started, std::vector<std::string>{"-DOGO"});
    EXPECT_TRUE(agent.Busy());
    EXPECT_TRUE(main.posted.empty());
  }
}

// The agent's data folder gone after the schedule was read (the disk of an archive the
// setting "DataPath" names, unmounted): the slot's run is not started, since a start for
// a missing folder does nothing. The agent says so once, keeps the slot due and starts
// the run on the first tick after the folder is back.
TEST_F(Schedule, ASlotWhoseDataFolderIsMissingIsNotRunAndStartsOnceTheFolderIsBack) {
  WriteSchedule(At(2024, 3, 4, 8, 5));
  WriteOptions(1, At(2024, 3, 5, 7, 0));
  SetNow(At(2024, 3, 5, 8, 0, 10));
  test::FakeHost host;
  test::FakeMain main;
  Agent agent(host, main);
  agent.Start({"noDoYou"});
  const int64_t lastRun = agent.Schedule().lastRun;
  const std::string folder = WithoutTrailingSlashes(DataFolder());
  ASSERT_EQ(::rename(folder.c_str(), (folder + ".away").c_str()), 0);
  std::vector<std::string> lines;
  auto previous = SetLogSink([&lines](const std::string& line) { lines.push_back(line); });
  for (int i = 0; i < 4; ++i) {
    agent.OnTimer();
    Advance(15);
  }
  SetLogSink(previous);
  EXPECT_TRUE(main.started.empty());
  EXPECT_TRUE(main.posted.empty());
  EXPECT_FALSE(agent.Busy());
  EXPECT_EQ(agent.Schedule().lastRun, lastRun);
  EXPECT_EQ(host.timer, kIdleTickMs);
  EXPECT_FALSE(IsDirectory(folder)) << "the missing folder was made";
  ASSERT_EQ(host.notices.size(), 1u);
  EXPECT_NE(host.notices[0].find("programmato per le 08.00 non \xE8 stato eseguito"), std::string::npos);
  EXPECT_NE(host.notices[0].find(folder + "\nnon esiste"), std::string::npos) << host.notices[0];
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("the scheduled run of 08.00 was not run: its data folder " + folder + " does not exist"),
            std::string::npos)
      << lines[0];
  // The folder is back: the next tick starts the slot's run.
  ASSERT_EQ(::rename((folder + ".away").c_str(), folder.c_str()), 0);
  agent.OnTimer();
  EXPECT_EQ(main.started, std::vector<std::string>{"-DOGO"});
  EXPECT_TRUE(agent.Busy());
}

// A main window that opens on the agent's folder tells the agent that no run goes on
// (SETSTATE 0, 2 and its state): the agent keeps looking at the schedule every 15 s, so
// that a slot due two minutes later starts within a tick of its time, not when a
// five-minute wait is over.
TEST_F(Schedule, WithAWindowOpenOnItsFolderASlotStartsWithinATickOfItsTime) {
  for (const int64_t openedBefore : {120, 30, 280}) {
    SCOPED_TRACE("the window opened " + std::to_string(openedBefore) + " s before the slot");
    const int64_t slot = At(2024, 3, 5, 8, 0);
    WriteSchedule(At(2024, 3, 4, 8, 5));
    WriteOptions(1, At(2024, 3, 5, 7, 0));
    // The window started the agent a moment before it was up.
    SetNow(slot - openedBefore - 5);
    test::FakeHost host;
    test::FakeMain main;
    main.running = true;
    Agent agent(host, main);
    agent.Start({"noDoYou"});
    Advance(5);
    agent.OnSetState(0, 2);
    agent.OnSetState(1, 0);
    // The ticks as the agent's timer gives them, on its clock, until the run is asked for.
    while (main.posted.empty() && now_ < slot + 600) {
      ASSERT_GT(host.timer, 0);
      Advance(host.timer / 1000);
      agent.OnTimer();
    }
    ASSERT_FALSE(main.posted.empty());
    EXPECT_EQ(main.posted.front(), "DOGO 0 0");
    EXPECT_LE(now_ - slot, kIdleTickMs / 1000) << "the run was asked for " << now_ - slot << " s after its slot";
  }
}

// ---- the daily question --------------------------------------------------------------

class DailyQuestion : public AgentFixture {};

TEST_F(DailyQuestion, AskedOnceADayWhateverTheAnswer) {
  struct Case {
    const char* name;
    DailyAnswer answer;
    std::vector<std::string> started;
    int timer;  // the first tick: the usual one, or later while the run asked for goes on
  };
  const Case cases[] = {
      {"No", DailyAnswer::kNo, {}, kIdleTickMs},
      {"no answer for five minutes counts as No", DailyAnswer::kNo, {}, kIdleTickMs},
      {"Yes", DailyAnswer::kYes, {"-GONOW"}, kRunTickMs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Automatic runs off: the schedule does not matter.
    WriteOptions(0, At(2024, 3, 4, 9, 0));
    SetNow(At(2024, 3, 5, 9, 30));
    test::FakeHost host;
    test::FakeMain main;
    host.answers = {c.answer};
    Agent first(host, main);
    first.Start({});
    EXPECT_EQ(host.questions, 1);
    EXPECT_EQ(host.timer, c.timer);
    EXPECT_EQ(ReadOptions().lastAsked, now_);
    EXPECT_EQ(main.started, c.started);
    EXPECT_FALSE(first.Busy());

    // The same day again: not asked.
    Advance(3600);
    test::FakeHost again;
    Agent second(again, main);
    second.Start({});
    EXPECT_EQ(again.questions, 0);
    EXPECT_EQ(again.timer, kIdleTickMs);

    // The next day: asked.
    Advance(24 * 3600);
    test::FakeHost nextDay;
    Agent third(nextDay, main);
    third.Start({});
    EXPECT_EQ(nextDay.questions, 1);
  }
}

// The agent started alone before the main program's first start: no data folder yet.
// The answer's time is written all the same, into the folder the first start would make.
TEST_F(DailyQuestion, AskedBeforeTheDataFolderExistsItsTimeIsWritten) {
  const std::string folder = DataFolder();
  SetDataFolder(folder + "not-yet/Clipvane/Data/");
  SetNow(At(2024, 3, 5, 9, 30));
  test::FakeHost host;
  test::FakeMain main;
  host.answers = {DailyAnswer::kNo};
  Agent agent(host, main);
  agent.Start({});
  EXPECT_EQ(host.questions, 1);
  EXPECT_EQ(ReadOptions().lastAsked, now_) << OptionsText();
  SetDataFolder(folder);
}

// The setting "DataPath" names a folder that is missing (an archive on a disk that is
// not mounted): the question is asked, but that folder is never made in the disk's
// place, where the next runs would fill a new archive.
TEST_F(DailyQuestion, AskedWhileTheFolderDataPathNamesIsMissingMakesNoFolder) {
  const std::string folder = DataFolder();
  const std::string missing = folder + "unmounted/Clipvane/Data/";
  SetText("DataPath", missing);
  SetDataFolder(missing);
  SetNow(At(2024, 3, 5, 9, 30));
  test::FakeHost host;
  test::FakeMain main;
  host.answers = {DailyAnswer::kNo};
  std::vector<std::string> lines;
  auto previous = SetLogSink([&lines](const std::string& line) { lines.push_back(line); });
  Agent agent(host, main);
  agent.Start({});
  SetLogSink(previous);
  SetDataFolder(folder);
  EXPECT_EQ(host.questions, 1);
  EXPECT_FALSE(IsDirectory(folder + "unmounted")) << "the folder DataPath names was made";
  EXPECT_TRUE(main.started.empty());
  bool told = false;
  for (const auto& line : lines) told = told || line.find("named by the setting DataPath does not exist") != std::string::npos;
  EXPECT_TRUE(told);
}

TEST_F(DailyQuestion, WhenItIsNotAsked) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int automaticRuns;
    bool mainRunning;
    int64_t lastAsked;
    DailyAnswer answer;
    int questions;
    int timer;
    bool line41Changed;
  };
  const int64_t yesterday = At(2024, 3, 4, 9, 0);
  const int64_t earlierToday = At(2024, 3, 5, 0, 10);
  const std::vector<Case> cases = {
      {"started by the main program", {"noDoYou"}, 0, false, yesterday, DailyAnswer::kNo, 0, kIdleTickMs, false},
      {"more text after noDoYou is not that switch", {"noDoYou", "x"}, 0, false, yesterday, DailyAnswer::kNo, 1,
       kIdleTickMs, true},
      {"another case is not that switch", {"nodoyou"}, 0, false, yesterday, DailyAnswer::kNo, 1, kIdleTickMs, true},
      {"the main program runs", {}, 0, true, yesterday, DailyAnswer::kNo, 0, kIdleTickMs, false},
      {"asked earlier today", {}, 0, false, earlierToday, DailyAnswer::kNo, 0, kIdleTickMs, false},
      {"enabled and due now: the first tick starts the run", {}, 1, false, yesterday, DailyAnswer::kNo, 0,
       kIdleTickMs, false},
      {"the question cannot be shown: line 41 stays", {}, 0, false, yesterday, DailyAnswer::kNotShown, 1, kIdleTickMs,
       false},
      {"the default last-asked time (no Options file line 41)", {}, 0, false, DefaultSettingsTime(), DailyAnswer::kNo,
       1, kIdleTickMs, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteSchedule(At(2024, 3, 4, 8, 5));  // due at 09.00 today
    WriteOptions(c.automaticRuns, c.lastAsked);
    SetNow(At(2024, 3, 5, 9, 0));
    test::FakeHost host;
    test::FakeMain main;
    main.running = c.mainRunning;
    host.answers = {c.answer};
    Agent agent(host, main);
    agent.Start(c.arguments);
    EXPECT_EQ(host.questions, c.questions);
    EXPECT_EQ(host.timer, c.timer);
    EXPECT_EQ(ReadOptions().lastAsked, c.line41Changed ? now_ : c.lastAsked);
  }
}

// A slot due a few minutes after the daily question was answered "No": the run starts
// within a minute of its time, on the agent's clock (it came five minutes after the
// question, whatever the slot's time).
TEST_F(DailyQuestion, ASlotDueSoonAfterTheQuestionStartsOnTime) {
  WriteSchedule(At(2024, 3, 4, 9, 23), 9 * 60 + 23);  // due at 09.23 today
  WriteOptions(1, At(2024, 3, 4, 9, 0));
  SetNow(At(2024, 3, 5, 9, 20));
  test::FakeHost host;
  test::FakeMain main;
  host.answers = {DailyAnswer::kNo};
  Agent agent(host, main);
  agent.Start({});
  ASSERT_EQ(host.questions, 1);
  // The ticks as the agent's timer gives them, on its clock, until the run is asked for.
  int64_t requested = 0;
  for (int ticks = 0; ticks < 100 && main.started.empty(); ++ticks) {
    Advance(host.timer / 1000);
    agent.OnTimer();
    if (!main.started.empty()) requested = now_;
  }
  ASSERT_EQ(main.started, (std::vector<std::string>{"-DOGO"}));
  EXPECT_LE(requested - At(2024, 3, 5, 9, 23, 0), 60) << "the run came " << requested - At(2024, 3, 5, 9, 23, 0)
                                                         << " s after its time";
}

// The agent started at login, a slot due two minutes later, and nobody at the screen
// to answer the daily question: the agent's timer goes on ticking on its clock while
// the question is open, and the slot's run starts within a minute of its time, closing
// the question, which counts as asked today (it waited for the question's five
// minutes before). A slot that does not come due leaves the question to its answer.
TEST_F(DailyQuestion, ASlotDueWhileTheQuestionIsOpenStartsOnTime) {
  struct Case {
    const char* name;
    int64_t start;  // when the agent starts; the slot is due at 09.23
    DailyAnswer answer;
    std::vector<std::string> started;
    int closed;  // questions the agent closed
  };
  const Case cases[] = {
      {"due two minutes after the question opened", At(2024, 3, 5, 9, 21), DailyAnswer::kNo, {"-DOGO"}, 1},
      {"a \"Sì\" that comes as the slot closes the question: the scheduled run", At(2024, 3, 5, 9, 21),
       DailyAnswer::kYes, {"-DOGO"}, 1},
      {"not due before the question's time runs out", At(2024, 3, 5, 9, 0), DailyAnswer::kNo, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteSchedule(At(2024, 3, 4, 9, 23), 9 * 60 + 23);
    WriteOptions(1, At(2024, 3, 4, 9, 0));
    SetNow(c.start);
    test::FakeHost host;
    test::FakeMain main;
    host.answers = {c.answer};
    Agent agent(host, main);
    const int64_t opened = c.start;
    int64_t requested = 0;
    // Nobody answers: the ticks as the agent's timer gives them, on its clock, until the
    // question closes or its five minutes are over.
    host.whileOpen = [&] {
      while (host.questionsClosed == 0 && now_ - opened < 300) {
        ASSERT_GT(host.timer, 0) << "the schedule is not looked at while the question is open";
        Advance(host.timer / 1000);
        agent.OnTimer();
      }
    };
    agent.Start({});
    if (!main.started.empty()) requested = now_;
    EXPECT_EQ(host.questions, 1);
    EXPECT_EQ(host.questionsClosed, c.closed);
    EXPECT_EQ(main.started, c.started);
    if (!c.started.empty()) {
      EXPECT_LE(requested - At(2024, 3, 5, 9, 23, 0), 60)
          << "the run came " << requested - At(2024, 3, 5, 9, 23, 0) << " s after its time";
      EXPECT_TRUE(agent.Busy());
      EXPECT_EQ(host.timer, kRunTickMs);
    } else {
      EXPECT_EQ(host.timer, kIdleTickMs);
    }
    // Asked today, whatever closed it.
    EXPECT_EQ(ReadOptions().lastAsked, requested != 0 ? requested : now_);
  }
}

TEST_F(DailyQuestion, AYesThatCannotStartTheMainProgramEndsTheAgent) {
  WriteOptions(0, At(2024, 3, 4, 9, 0));
  SetNow(At(2024, 3, 5, 9, 30));
  host_.answers = {DailyAnswer::kYes};
  main_.startWorks = false;
  Agent agent(host_, main_);
  agent.Start({});
  EXPECT_EQ(main_.started, std::vector<std::string>{"-GONOW"});
  EXPECT_EQ(host_.errors, std::vector<std::string>{"Non trovo Clipdesk. Impossibile continuare."});
  EXPECT_EQ(host_.quitCode, 1);
  EXPECT_EQ(ReadOptions().lastAsked, now_);
}

TEST_F(DailyQuestion, OnlyLine41OfOptionsChanges) {
  // The main program's values on every other line stay as they are.
  COptionsData mainProgram;
  mainProgram.autoDownload = 0;
  mainProgram.userName = "Mario Rossi";
  mainProgram.readDelay = 7;
  mainProgram.lastAsked = At(2024, 3, 4, 9, 0);
  ASSERT_TRUE(mainProgram.SaveFileLines({}));
  const std::string before = OptionsText();
  SetNow(At(2024, 3, 5, 9, 30));
  Agent agent(host_, main_);
  agent.Start({});
  std::string expected = before;
  const std::string oldLine = "\r\n" + std::to_string(At(2024, 3, 4, 9, 0)) + "\r\n";
  expected.replace(expected.find(oldLine), oldLine.size(), "\r\n" + std::to_string(now_) + "\r\n");
  EXPECT_EQ(OptionsText(), expected);
}

// ---- the tray and its menu -------------------------------------------------------------

// Automatic runs on, a Tuesday morning.
class AgentRunning : public AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    WriteOptions(1, 0);
    SetNow(At(2024, 3, 5, 9, 0));
  }
};

class Tray : public AgentRunning {};

TEST_F(Tray, TheMenuModel) {
  Agent agent(host_, main_);
  agent.Start({"noDoYou"});
  const auto items = agent.Menu();
  std::vector<int> ids;
  std::vector<std::string> texts;
  for (const auto& item : items) {
    ids.push_back(item.id);
    texts.push_back(item.text);
    EXPECT_EQ(item.enabled, item.id != 0);
    EXPECT_EQ(item.isDefault, item.id == kMenuOpen);
  }
  EXPECT_EQ(ids, (std::vector<int>{40005, 32776, 40007, 0, 40001, 0, 40004, 0, 32777}));
  EXPECT_EQ(texts, (std::vector<std::string>{"Apri", "Opzioni...", "Informazioni su...", "", "Disabilita", "",
                                             "Le notizie di oggi...", "", "Esci"}));
  agent.OnCommand(kMenuToggle);
  EXPECT_EQ(agent.Menu()[4].text, "Abilita");
  // While a run is under way in a main program that answers, nothing can be chosen.
  main_.running = true;
  agent.OnCommand(kMenuTodaysNews);
  for (const auto& item : agent.Menu()) EXPECT_FALSE(item.enabled);
  EXPECT_EQ(MenuItemText("188|Disabilita"), "Disabilita");
  EXPECT_EQ(MenuItemText("no glyph"), "no glyph");
}

TEST_F(Tray, ARightClickWhileBusy) {
  struct Case {
    const char* name;
    bool mainRunning;
    bool childAlive;
    bool menuOpens;
    bool busyAfter;
  };
  const Case cases[] = {
      {"the main program runs: no menu", true, false, false, true},
      {"the main program it started is on its way: no menu", false, true, false, true},
      {"the main program is gone: idle again, menu", false, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::StartedAgent started(false);
    auto& [host, main, agent] = started;
    agent.OnCommand(kMenuTodaysNews);
    ASSERT_TRUE(agent.Busy());
    main.running = c.mainRunning;
    main.childAlive = c.childAlive;
    EXPECT_EQ(agent.OnTrayMenuRequest(), c.menuOpens);
    EXPECT_EQ(agent.Busy(), c.busyAfter);
    // Automatic runs stay as "Options" has them (on), not switched off.
    EXPECT_TRUE(agent.Enabled());
  }
}

TEST_F(Tray, SwitchingAutomaticRunsWritesLine1AndTellsTheMainProgram) {
  main_.running = true;
  Agent agent(host_, main_);
  agent.Start({"noDoYou"});
  EXPECT_EQ(host_.icon, "on");
  agent.OnCommand(kMenuToggle);
  EXPECT_FALSE(agent.Enabled());
  EXPECT_EQ(ReadOptions().autoDownload, 0);
  EXPECT_EQ(host_.icon, "off");
  // The main program changes the server line meanwhile; the agent does not undo it.
  COptionsData other;
  other.ReadFileValues();
  other.serverHost = "changed.example";
  ASSERT_TRUE(other.SaveFileLines({2}));
  agent.OnCommand(kMenuToggle);  // "Abilita"
  EXPECT_TRUE(agent.Enabled());
  EXPECT_EQ(ReadOptions().autoDownload, 1);
  EXPECT_EQ(ReadOptions().serverHost, "changed.example");
  EXPECT_EQ(host_.icon, "on");
  EXPECT_EQ(main_.posted, (std::vector<std::string>{"SETSTATE 0 0", "SETSTATE 1 0"}));
}

TEST_F(Tray, APasswordLeftInClearOnLine29IsMovedAndNeverWrittenBack) {
  // Line 29 of "Options" as it stands, or (with `value`) set to that value.
  const auto line29 = [](const std::string* value = nullptr) {
    std::string text = ReadWholeFile(COptionsData::FilePath()).value_or("");
    size_t begin = 0;
    for (int i = 1; i < 29; ++i) begin = text.find("\r\n", begin) + 2;
    const size_t length = text.find("\r\n", begin) - begin;
    if (value) {
      EXPECT_TRUE(WriteFileAtomic(COptionsData::FilePath(), text.replace(begin, length, *value)));
    }
    return value ? *value : text.substr(begin, length);
  };
  const std::string password = "segreto";
  // Either program may be the first to meet the file an older version left.
  for (const bool mainProgramFirst : {true, false}) {
    SCOPED_TRACE(mainProgramFirst ? "the main program reads it first" : "the agent rewrites it first");
    ASSERT_TRUE(SecretStore::Default().Delete(COptionsData::MapiPasswordSecretName()));
    line29(&password);
    ASSERT_EQ(line29(), password);
    if (mainProgramFirst) {
      COptionsData mainProgram;
      mainProgram.Load();
      EXPECT_EQ(mainProgram.mapiPassword, password);
      EXPECT_EQ(line29(), "");
    }
    main_.running = true;
    Agent agent(host_, main_);
    agent.Start({"noDoYou"});
    agent.OnCommand(kMenuToggle);  // the agent rewrites "Options"
    agent.OnCommand(kMenuToggle);
    EXPECT_EQ(line29(), "");
    EXPECT_EQ(OptionsText().find(password), std::string::npos);
    EXPECT_EQ(SecretStore::Default().Retrieve(COptionsData::MapiPasswordSecretName()), password);
    COptionsData mainProgram;
    mainProgram.Load();
    EXPECT_EQ(mainProgram.mapiPassword, password);  // read from the secret store
  }
}

TEST_F(Tray, EachCommandReachesTheMainProgramOrStartsIt) {
  struct Case {
    const char* name;
    int64_t id;
    bool mainRunning;
    bool startWorks;
    std::vector<std::string> posted;
    std::vector<std::string> started;
    bool error;
    int quitCode;
  };
  const std::vector<Case> cases = {
      {"open, running", kMenuOpen, true, true, {"ICON 0 515"}, {}, false, -1},
      {"open, not running", kMenuOpen, false, true, {}, {"(none)"}, false, -1},
      {"open, cannot start", kMenuOpen, false, false, {}, {"(none)"}, true, 1},
      {"options, running", kMenuOptions, true, true, {"COMMAND 32776 0"}, {}, false, -1},
      {"options, not running", kMenuOptions, false, true, {}, {"-PROP"}, false, -1},
      {"options, cannot start", kMenuOptions, false, false, {}, {"-PROP"}, true, 1},
      {"about, running", kMenuAbout, true, true, {"ABOUT 0 0"}, {}, false, -1},
      {"about, not running", kMenuAbout, false, true, {}, {"-INFO"}, false, -1},
      {"today's news, running", kMenuTodaysNews, true, true, {"DOGO 1 0", "SETSTATE 0 1"}, {}, false, -1},
      {"today's news, not running", kMenuTodaysNews, false, true, {}, {"-GONOW"}, false, -1},
      {"today's news, cannot start: ignored", kMenuTodaysNews, false, false, {}, {"-GONOW"}, false, -1},
      {"exit, running", kMenuExit, true, true, {"CLOSE 0 0"}, {}, false, 0},
      {"exit, not running", kMenuExit, false, true, {}, {}, false, 0},
      {"an unknown command", 12345, true, true, {}, {}, false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::StartedAgent started(false);
    auto& [host, main, agent] = started;
    main.running = c.mainRunning;
    main.startWorks = c.startWorks;
    agent.OnCommand(c.id);
    EXPECT_EQ(main.posted, c.posted);
    EXPECT_EQ(main.started, c.started);
    EXPECT_EQ(host.errors.size(), c.error ? 1u : 0u);
    EXPECT_EQ(host.quitCode, c.quitCode);
  }
}

TEST_F(Tray, ADoubleClickBringsTheMainProgramForwardOrStartsIt) {
  Agent agent(host_, main_);
  agent.Start({"noDoYou"});
  agent.OnTrayDoubleClick();
  EXPECT_EQ(main_.started, std::vector<std::string>{"(none)"});
  main_.running = true;
  agent.OnTrayDoubleClick();
  EXPECT_EQ(main_.posted, std::vector<std::string>{"ICON 0 515"});
}

TEST_F(Tray, TodaysNewsWhileARunIsUnderWayOnlyTicks) {
  main_.running = true;
  Agent agent(host_, main_);
  agent.Start({"noDoYou"});
  agent.OnCommand(kMenuTodaysNews);
  EXPECT_EQ(host_.timer, kRunTickMs);
  host_.timer = 1;
  agent.OnCommand(kMenuTodaysNews);
  EXPECT_EQ(main_.posted, (std::vector<std::string>{"DOGO 1 0", "SETSTATE 0 1", "SETSTATE 0 1"}));
  EXPECT_EQ(host_.timer, 1);  // left as it was
}

// ---- the main program's messages ---------------------------------------------------------

class Messages : public AgentRunning {};

TEST_F(Messages, AnimationFramesOnlyWhileBusy) {
  struct Case {
    bool busy;
    int64_t frame;
    const char* icon;
  };
  const Case cases[] = {
      {true, 0, "frame 0"}, {true, 7, "frame 7"}, {true, 8, "on"}, {true, -1, "on"}, {false, 3, "on"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    test::StartedAgent started(true);
    auto& [host, main, agent] = started;
    if (c.busy) agent.OnCommand(kMenuTodaysNews);
    agent.OnSetState(c.frame, 1);
    EXPECT_EQ(host.icon, c.icon);
  }
}

TEST_F(Messages, TheStateMessageReadsTheFilesAgainAndTakesTheStateGiven) {
  Agent agent(host_, main_);
  agent.Start({"noDoYou"});
  WriteSchedule(At(2024, 3, 5, 8, 30));
  agent.OnSetState(0, 0);
  EXPECT_FALSE(agent.Enabled());  // the state is the message's, not line 1's
  EXPECT_EQ(host_.icon, "off");
  EXPECT_EQ(agent.Schedule().lastRun, At(2024, 3, 5, 8, 30));
  agent.OnSetState(5, 0);
  EXPECT_TRUE(agent.Enabled());
  agent.OnSetState(1, 9);  // an unknown kind
  EXPECT_TRUE(agent.Enabled());
}

TEST_F(Messages, TheChannelsMessagesToTheAgent) {
  struct Case {
    const char* name;
    ChannelMessage message;
    std::function<void(const Agent&, const test::FakeHost&, const test::FakeMain&)> check;
    std::function<void(Agent&)> before = {};
  };
  const std::vector<Case> cases = {
      {"QUIT ends the agent with its code",
       {ChannelKind::kQuit, 3, 0, ""},
       [](auto&, auto& host, auto&) { EXPECT_EQ(host.quitCode, 3); }},
      {"CLOSE ends it with 0", {ChannelKind::kClose, 0, 0, ""}, [](auto&, auto& host, auto&) {
         EXPECT_EQ(host.quitCode, 0);
       }},
      {"today's news from the main program",
       {ChannelKind::kCommand, kCommandTodaysNews, 0, ""},
       [](auto& agent, auto&, auto& main) {
         EXPECT_TRUE(agent.Busy());
         EXPECT_EQ(main.posted, (std::vector<std::string>{"DOGO 1 0", "SETSTATE 0 1"}));
       }},
      {"ICON without a mouse message: a second agent asks for the window",
       {ChannelKind::kIcon, 0, 0, ""},
       [](auto&, auto& host, auto& main) {
         EXPECT_EQ(host.broughtForward, 1);
         EXPECT_TRUE(main.posted.empty());
       }},
      {"ICON with a mouse message is not the agent's",
       {ChannelKind::kIcon, 0, kTrayDoubleClick, ""},
       [](auto&, auto& host, auto& main) {
         EXPECT_EQ(host.broughtForward, 0);
         EXPECT_TRUE(main.posted.empty());
       }},
      {"the end of the run the agent asked for", {ChannelKind::kSetState, 0, 2, ""},
       [](auto& agent, auto& host, auto&) {
         EXPECT_FALSE(agent.Busy());
         EXPECT_EQ(host.timer, kRunTickMs);
       },
       [](Agent& agent) { agent.OnCommand(kMenuTodaysNews); }},
      {"the same said while the agent follows no run (a main window has opened): the tick stays",
       {ChannelKind::kSetState, 0, 2, ""}, [](auto& agent, auto& host, auto&) {
         EXPECT_FALSE(agent.Busy());
         EXPECT_EQ(host.timer, kIdleTickMs);
       }},
      {"DOGO, OPEN and ABOUT are the main program's", {ChannelKind::kDogo, 1, 0, ""},
       [](auto& agent, auto& host, auto& main) {
         EXPECT_FALSE(agent.Busy());
         EXPECT_EQ(host.quitCode, -1);
         EXPECT_TRUE(main.posted.empty());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::StartedAgent started(true);
    auto& [host, main, agent] = started;
    if (c.before) {
      c.before(agent);
      main.posted.clear();
    }
    AgentWndProc(agent, host, c.message);
    c.check(agent, host, main);
  }
}

// ---- data folder ------------------------------------------------------------------------

class DataFolder : public AgentFixture {};

TEST_F(DataFolder, DataPathNamesTheFolderTheAgentReads) {
  struct Case {
    const char* name;
    std::string setting;
    std::string folder;
  };
  const std::vector<Case> cases = {
      {"no setting: the default folder", "", DefaultDataFolder()},
      {"an absolute folder without a trailing slash", dir_ + "elsewhere", dir_ + "elsewhere/"},
      {"with its slash", dir_ + "elsewhere/", dir_ + "elsewhere/"},
      {"a relative folder is ignored", "relative/data", DefaultDataFolder()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(SettingsStore::ForRoot(RegRoot::CurrentUser).Set(kProductKey, "DataPath", RegValue::Str(c.setting)));
    EXPECT_EQ(AgentDataFolder(), c.folder);
  }
  // The agent reads "Options" from that folder.
  ASSERT_TRUE(MakeDirs(dir_ + "elsewhere"));
  SetDataFolder(dir_ + "elsewhere");
  WriteOptions(0, 0);
  SetDataFolder("");
  ASSERT_TRUE(
      SettingsStore::ForRoot(RegRoot::CurrentUser).Set(kProductKey, "DataPath", RegValue::Str(dir_ + "elsewhere")));
  InitDataFolder();
  Agent agent(host_, main_);
  agent.Start({"noDoYou"});
  EXPECT_FALSE(agent.Enabled());
  EXPECT_EQ(host_.icon, "off");
}

TEST_F(DataFolder, WithoutOptionsAutomaticRunsAreEnabled) {
  Agent agent(host_, main_);
  agent.Start({"noDoYou"});
  EXPECT_TRUE(agent.Enabled());
  EXPECT_EQ(host_.icon, "on");
}

}  // namespace
}  // namespace cv
