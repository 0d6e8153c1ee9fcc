// The agent on the real channel against a stand-in main program in this process: its
// single instance, what it posts to the main program, the animation frames the main
// program sends back and waits for, the end of a run; and the start of programs from
// the agent's folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <thread>

#include "agent/main_program.h"
#include "agent_fixture.h"

namespace cv {
namespace {

using namespace std::chrono_literals;

// Every test of this program has a runtime folder of its own, so its endpoints never
// meet those of another run or of the user's session.
class ChannelEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const std::string run = PrivateTempFolder() + "agent-run";
    MakeDirs(run, 0700);
    ::chmod(run.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
  }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new ChannelEnvironment);

// Waits (bounded) until `done` holds.
bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// The main program's side of the channel as its controller speaks it: every progress
// tick is answered with the next animation frame, sent and waited for.
class StandInMainProgram {
 public:
  StandInMainProgram() {
    server_ = ChannelServer::Start(EndpointSocketPath(kMainEndpoint), [this](const ChannelMessage& m,
                                                                           ChannelServer::Reply reply) {
      reply(1);
      Record(test::Describe(m));
      if (m.kind == ChannelKind::kSetState && m.l == 1) {
        ChannelMessage frame{ChannelKind::kSetState, next_++ % kTrayFrames, 1, ""};
        const auto answer = SendChannelMessage(EndpointSocketPath(kAgentEndpoint), frame, 2s);
        Record(answer ? "frame answered " + std::to_string(*answer) : "frame not answered");
      }
    });
  }
  std::vector<std::string> Seen() {
    std::lock_guard hold(mutex_);
    return seen_;
  }
  bool Saw(const std::string& what) {
    const auto all = Seen();
    return std::find(all.begin(), all.end(), what) != all.end();
  }

 private:
  void Record(const std::string& what) {
    std::lock_guard hold(mutex_);
    seen_.push_back(what);
  }
  std::mutex mutex_;
  std::vector<std::string> seen_;
  int next_ = 3;
  std::unique_ptr<ChannelServer> server_;
};

// The stand-in host whose quit ends the loop.
class LoopHost : public test::FakeHost {
 public:
  explicit LoopHost(EventQueue& queue) : queue_(queue) {}
  void Quit(int code) override {
    FakeHost::Quit(code);
    queue_.Quit(code);
  }

 private:
  EventQueue& queue_;
};

// The agent on a loop of its own, with the stand-in host of the tests.
class AgentOnALoop {
 public:
  AgentOnALoop(AgentInstance& instance, MainProgram& main) : instance_(instance), host_(queue_), agent_(host_, main) {
    instance.Listen([this](const ChannelMessage& m) { queue_.Post([this, m] { AgentWndProc(agent_, host_, m); }); });
    queue_.Post([this] { agent_.Start({"noDoYou"}); });
    thread_ = std::thread([this] { code_.set_value(queue_.Run()); });
  }
  ~AgentOnALoop() {
    instance_.StopListening();
    queue_.Quit(0);
    thread_.join();
  }
  // Runs `look` on the loop's thread and hands back its result.
  template <typename T>
  T On(std::function<T(Agent&, test::FakeHost&)> look) {
    std::promise<T> result;
    queue_.Post([&] { result.set_value(look(agent_, host_)); });
    return result.get_future().get();
  }
  std::future<int> Code() { return code_.get_future(); }

 private:
  AgentInstance& instance_;
  EventQueue queue_;
  LoopHost host_;
  Agent agent_;
  std::promise<int> code_;
  std::thread thread_;
};

class AgentChannel : public test::AgentFixture {};

TEST_F(AgentChannel, ARunAskedForOverTheChannelWithItsFramesAndItsEnd) {
  WriteOptions(1, 0);
  auto instance = AgentInstance::Acquire();
  ASSERT_TRUE(instance);
  // One agent per user: a second one finds the first and asks for its window.
  EXPECT_EQ(AgentInstance::Acquire(), nullptr);
  StandInMainProgram mainProgram;
  ChannelMainProgram main(dir_);
  AgentOnALoop agent(*instance, main);
  ActivateRunningAgent(5s);
  EXPECT_EQ(agent.On<int>([](Agent&, test::FakeHost& h) { return h.broughtForward; }), 1);

  // The main program's today's news: the agent asks for the run and ticks.
  ChannelMessage news{ChannelKind::kCommand, kCommandTodaysNews, 0, ""};
  EXPECT_EQ(SendChannelMessage(EndpointSocketPath(kAgentEndpoint), news, 5s), 0);
  ASSERT_TRUE(WaitFor([&] { return mainProgram.Saw("frame answered 0"); }));
  auto seen = mainProgram.Seen();
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"DOGO 1 0", "SETSTATE 0 1", "frame answered 0"}));
  EXPECT_TRUE(WaitFor([&] {
    return agent.On<std::string>([](Agent&, test::FakeHost& h) { return h.icon; }) == "frame 3";
  }));

  // The end of the run, as the controller reports it.
  for (const ChannelMessage& m : {ChannelMessage{ChannelKind::kSetState, 0, 2, ""},
                                  ChannelMessage{ChannelKind::kSetState, 1, 0, ""}})
    EXPECT_EQ(SendChannelMessage(EndpointSocketPath(kAgentEndpoint), m, 5s), 0);
  EXPECT_TRUE(WaitFor([&] {
    return agent.On<bool>([](Agent& a, test::FakeHost& h) { return !a.Busy() && h.icon == "on"; });
  }));

  // Switching automatic runs off from the tray tells the main program.
  agent.On<bool>([](Agent& a, test::FakeHost&) {
    a.OnCommand(kMenuToggle);
    return true;
  });
  EXPECT_TRUE(WaitFor([&] { return mainProgram.Saw("SETSTATE 0 0"); }));

  // QUIT ends the loop with its code.
  auto code = agent.Code();
  EXPECT_EQ(SendChannelMessage(EndpointSocketPath(kAgentEndpoint), {ChannelKind::kQuit, 4, 0, ""}, 5s), 0);
  ASSERT_EQ(code.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(code.get(), 4);
}

TEST_F(AgentChannel, WithoutAMainProgramTheRunStartsOne) {
  // A stand-in Clipvane in the agent's folder writes down how it was started.
  const std::string folder = dir_ + "programs/";
  ASSERT_TRUE(MakeDirs(folder));
  const std::string marker = folder + "started";
  ASSERT_TRUE(WriteFileAtomic(folder + "Clipvane",
                              "#!/bin/sh\nprintf '%s|' \"$0\" \"$@\" > '" + marker + ".tmp' && mv '" + marker + ".tmp' '" +
                                  marker + "'\n",
                              0755));
  auto instance = AgentInstance::Acquire();
  ASSERT_TRUE(instance);
  ChannelMainProgram main(folder);
  EXPECT_FALSE(main.Answers());
  AgentOnALoop agent(*instance, main);
  ChannelMessage news{ChannelKind::kCommand, kCommandTodaysNews, 0, ""};
  EXPECT_EQ(SendChannelMessage(EndpointSocketPath(kAgentEndpoint), news, 5s), 0);
  ASSERT_TRUE(WaitFor([&] { return FileExists(marker); }));
  EXPECT_EQ(ReadWholeFile(marker).value_or(""), folder + "Clipvane|-GONOW|");
  EXPECT_TRUE(agent.On<bool>([](Agent& a, test::FakeHost&) { return a.Busy(); }));
}

// ---- starting programs ----

TEST(Launcher, StartsOnlyTheProgramOfItsOwnFolderWithItsSwitch) {
  EXPECT_EQ(MainProgramArguments(""), std::vector<std::string>{});
  EXPECT_EQ(MainProgramArguments("-DOGO"), std::vector<std::string>{"-DOGO"});

  const std::string folder = PrivateTempFolder() + "launcher/";
  ASSERT_TRUE(MakeDirs(folder));
  const std::string marker = folder + "args";
  const std::string go = folder + "go";
  // Writes its arguments, then lives until the test lets it end.
  ASSERT_TRUE(WriteFileAtomic(folder + "Clipvane",
                              "#!/bin/sh\nprintf '%s|' \"$0\" \"$@\" > '" + marker + ".tmp' && mv '" + marker +
                                  ".tmp' '" + marker + "'\nwhile [ ! -e '" + go + "' ]; do sleep 0.02; done\n",
                              0755));
  ProgramLauncher launcher(folder.substr(0, folder.size() - 1));  // without its slash
  EXPECT_FALSE(launcher.AnyAlive());
  // An argument is one argument: nothing in it is read by a shell.
  ASSERT_TRUE(launcher.Start("Clipvane", {"-GONOW", "a b;touch x"}));
  ASSERT_TRUE(WaitFor([&] { return FileExists(marker); }));
  EXPECT_EQ(ReadWholeFile(marker).value_or(""), folder + "Clipvane|-GONOW|a b;touch x|");
  EXPECT_TRUE(launcher.AnyAlive());
  ASSERT_TRUE(WriteFileAtomic(go, ""));
  EXPECT_TRUE(WaitFor([&] { return !launcher.AnyAlive(); }));
  EXPECT_FALSE(FileExists(folder + "x"));

  struct Refused {
    const char* name;
    std::string folder;
    std::string program;
  };
  const std::vector<Refused> refused = {
      {"a relative folder", "relative/folder", "Clipvane"},
      {"a program that is a path", folder, "../launcher/Clipvane"},
      {"a missing program", folder, "NoSuchProgram"},
      {"no folder", "", "Clipvane"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    ProgramLauncher other(r.folder);
    EXPECT_FALSE(other.Start(r.program, {}));
    EXPECT_FALSE(other.AnyAlive());
  }
}

}  // namespace
}  // namespace cv
