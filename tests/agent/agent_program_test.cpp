// ClipvaneAgent as a process, with a stand-in Clipvane beside it in a folder of their
// own and no display: a due schedule starts "Clipvane -DOGO", the run's end makes the
// agent idle again, one agent runs per user, and QUIT ends it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/files.h"
#include "platform/folder_question.h"
#include "platform/folders.h"
#include "platform/local_channel.h"
#include "store/clock.h"
#include "store/options_data.h"
#include "store/timer_data.h"
#include "due_schedule.h"
#include <signal.h>

#include "spawn_program.h"

namespace cv {
namespace {

using namespace std::chrono_literals;

class AgentProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder of each test's own (short: the channel's socket lies inside it): a
    // stand-in main program that an earlier test's agent started may still be running.
    static int tests = 0;
    root_ = PrivateTempFolder() + "agent" + std::to_string(++tests) + "/";
    ASSERT_TRUE(MakeDirs(root_ + "bin"));
    ASSERT_TRUE(MakeDirs(root_ + "run", 0700));
    ::chmod((root_ + "run").c_str(), 0700);
    namespace fs = std::filesystem;
    fs::copy_file(CV_AGENT_BINARY, root_ + "bin/ClipvaneAgent", fs::copy_options::overwrite_existing);
    fs::copy_file(CV_FAKE_MAIN, root_ + "bin/Clipvane", fs::copy_options::overwrite_existing);
    // The test reaches the agent through the same runtime folder.
    ::setenv("XDG_RUNTIME_DIR", (root_ + "run").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ + "share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ + "config").c_str(), 1);
    SetDataFolder("");
    ASSERT_TRUE(MakeDirs(DataFolder()));
  }
  void TearDown() override {
    if (pid_ > 0) {
      SendQuit(0);
      Wait();
    }
  }

  // Starts the agent with `args` and no display, its standard error into a file.
  pid_t StartAgent(const std::vector<std::string>& args) {
    return test::SpawnProgram(root_ + "bin/ClipvaneAgent", args, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
                              root_ + "agent-stderr", true);
  }
  int Wait(pid_t pid = 0) { return test::WaitForExit(pid == 0 ? std::exchange(pid_, -1) : pid); }
  std::optional<int64_t> Send(ChannelKind kind, int64_t w, int64_t l = 0) {
    ChannelMessage m;
    m.kind = kind;
    m.w = w;
    m.l = l;
    return SendChannelMessage(EndpointSocketPath(kAgentEndpoint), m, 5s);
  }
  void SendQuit(int code) { Send(ChannelKind::kQuit, code); }
  std::string MainLog() { return ReadWholeFile(JoinPath(DataFolder(), "fake-main.log")).value_or(""); }
  // Waits (bounded) until the stand-in main program's log holds `line`.
  bool MainLogged(const std::string& line, std::chrono::seconds limit = 60s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (MainLog().find(line + "\n") == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }
  bool AgentListens(std::chrono::seconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!EndpointAnswers(EndpointSocketPath(kAgentEndpoint))) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  std::string root_;
  pid_t pid_ = -1;
};

TEST_F(AgentProgram, ADueScheduleStartsTheMainProgramAndTheRunsEndMakesTheAgentIdle) {
  const int64_t lastRun = test::WriteDueSchedule();
  ASSERT_GT(lastRun, 0);

  pid_ = StartAgent({"noDoYou"});
  ASSERT_GT(pid_, 0);
  ASSERT_TRUE(AgentListens());
  // One agent per user: a second start ends at once and the first goes on.
  const pid_t second = StartAgent({});
  EXPECT_EQ(Wait(second), 0);
  EXPECT_TRUE(EndpointAnswers(EndpointSocketPath(kAgentEndpoint)));

  // The first tick, 15 s after the start, finds the slot due.
  ASSERT_TRUE(MainLogged("start -DOGO")) << MainLog();
  ASSERT_TRUE(MainLogged("run ended")) << MainLog();
  ASSERT_TRUE(MainLogged("exit")) << MainLog();
  CTimerData after;
  after.Load();
  EXPECT_GT(after.lastRun, lastRun);

  // Idle again: today's news from the main program's command starts a run at once.
  EXPECT_EQ(Send(ChannelKind::kCommand, kCommandTodaysNews), 0);
  EXPECT_TRUE(MainLogged("start -GONOW", 20s)) << MainLog();
  // The slot is not due again: no second scheduled run was started.
  const std::string log = MainLog();
  EXPECT_EQ(log.find("start -DOGO"), log.rfind("start -DOGO")) << log;

  SendQuit(0);
  EXPECT_EQ(Wait(), 0);
  EXPECT_NE(ReadWholeFile(root_ + "agent-stderr").value_or("").find("without a display"), std::string::npos);
}

// A main program of the user runs on another data folder (a run for a second archive
// waiting for its server, say) when the agent's slot comes due: the slot is not handed
// to it. The agent says in its log that the slot was not run and keeps it due; once
// that program has ended, the next tick starts the run for the agent's own folder.
TEST_F(AgentProgram, ASlotIsNotHandedToAMainProgramOnAnotherFolderAndRunsOnceItHasGone) {
  const int64_t lastRun = test::WriteDueSchedule();
  ASSERT_GT(lastRun, 0);
  const std::string other = root_ + "other-data";
  ASSERT_TRUE(MakeDirs(other));
  const std::string released = root_ + "released";
  const pid_t onOther = test::SpawnProgram(root_ + "bin/Clipvane", {"-DOGO", "DATA=" + other, "-HOLD=" + released},
                                           {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, root_ + "other-stderr");
  ASSERT_GT(onOther, 0);
  const auto otherLog = [&] { return ReadWholeFile(other + "/fake-main.log").value_or(""); };
  const auto listens = std::chrono::steady_clock::now() + 20s;
  while (!EndpointAnswers(EndpointSocketPath(kMainEndpoint)) && std::chrono::steady_clock::now() < listens)
    std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(EndpointAnswers(EndpointSocketPath(kMainEndpoint)));

  pid_ = StartAgent({"noDoYou"});
  ASSERT_GT(pid_, 0);
  // The first tick, 15 s after the start, finds the slot due and asks for the folder.
  const auto agentSaid = [&](const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (ReadWholeFile(root_ + "agent-stderr").value_or("").find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  };
  ASSERT_TRUE(agentSaid("was not run: Clipvane runs on the data folder " + WithoutTrailingSlashes(RealFolderPath(other))))
      << ReadWholeFile(root_ + "agent-stderr").value_or("");
  EXPECT_NE(otherLog().find("got FOLDER"), std::string::npos) << otherLog();
  EXPECT_EQ(otherLog().find("got DOGO"), std::string::npos) << otherLog();
  EXPECT_EQ(MainLog().find("start"), std::string::npos) << MainLog();

  // That program ends: the run for the agent's folder starts at the next tick.
  ASSERT_TRUE(WriteFileAtomic(released, "go"));
  EXPECT_EQ(Wait(onOther), 0);
  ASSERT_TRUE(MainLogged("start -DOGO")) << MainLog();
  ASSERT_TRUE(MainLogged("run ended")) << MainLog();
  CTimerData after;
  after.Load();
  EXPECT_GT(after.lastRun, lastRun);
  EXPECT_EQ(otherLog().find("got DOGO"), std::string::npos) << otherLog();
  // Said once.
  const std::string said = ReadWholeFile(root_ + "agent-stderr").value_or("");
  EXPECT_EQ(said.find("was not run"), said.rfind("was not run")) << said;
}

// A service manager ends the agent with SIGTERM (a terminal with SIGINT): it leaves
// as through "Esci", its endpoint removed, so that the next agent starts cleanly.
TEST_F(AgentProgram, ATerminationSignalEndsTheAgentAsItsMenuDoes) {
  const auto socketThere = [] {
    struct stat st {};
    return ::lstat(EndpointSocketPath(kAgentEndpoint).c_str(), &st) == 0;
  };
  for (int sig : {SIGTERM, SIGINT}) {
    pid_ = StartAgent({"noDoYou"});
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(AgentListens());
    ASSERT_TRUE(socketThere());
    ASSERT_EQ(::kill(pid_, sig), 0);
    EXPECT_EQ(Wait(), 0) << sig;
    EXPECT_FALSE(socketThere()) << "the socket is left behind after " << sig;
  }
  EXPECT_NE(ReadWholeFile(root_ + "agent-stderr").value_or("").find("termination signal"), std::string::npos);
}

}  // namespace
}  // namespace cv
