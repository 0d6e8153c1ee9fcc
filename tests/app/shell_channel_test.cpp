#include "app/shell_channel.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>
#include <optional>

#include "app/shell_open.h"
#include "fake_ports.h"
#include "older_main_program.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/log.h"

namespace cv {
namespace {

using namespace std::chrono_literals;

// What a second start's child process ends with besides its exit code.
constexpr int kBecameFirst = 50;  // the running program was ending: the second took its place
constexpr int kStartsAlone = 60;  // no answer: the second goes on on its own
constexpr int kOtherFolder = 70;  // the first has another data folder: nothing handed over
constexpr int kFolderUnknown = 80;  // the first does not say its data folder: nothing handed over

// The data folder of the first program in these tests.
std::string FirstFolder() {
  const std::string folder = PrivateTempFolder() + "first-data/";
  MakeDirs(folder);
  return folder;
}

// Runs a second start for `folder` (the first's by default) in a child process; its
// exit code.
int SecondStart(const std::vector<std::string>& args, std::chrono::milliseconds patience = 30s,
                std::chrono::milliseconds answerWait = 5s, const std::string& folder = FirstFolder()) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ShellInstance second(patience, answerWait);
    if (second.BecomeFirstInstance()) _exit(42);  // it should have found the first
    const HandOver handed = second.ForwardToFirstInstance(ParseCommandLine(args), folder);
    switch (handed.outcome) {
      case HandOver::Outcome::kHandedOver: _exit(handed.exitCode);
      case HandOver::Outcome::kFirstNow: _exit(kBecameFirst);
      case HandOver::Outcome::kAlone: _exit(kStartsAlone);
      case HandOver::Outcome::kOtherFolder:
        if (handed.exitCode != kExitOtherDataFolder) _exit(44);
        if (handed.folderInUse.empty()) _exit(kFolderUnknown);
        _exit(handed.folderInUse == RealFolderPath(FirstFolder()) ? kOtherFolder : 45);
    }
    _exit(43);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Answers as a first program on FirstFolder() does, and keeps the requests handed to it
// (the question for its folder aside).
class Recorder {
 public:
  ChannelServer::Handler Handler(int64_t openAnswer) {
    return [this, openAnswer](const ChannelMessage& m, ChannelServer::Reply reply) {
      if (m.kind == ChannelKind::kFolder) {
        reply(1, FirstFolder());
        return;
      }
      {
        std::lock_guard lock(mutex_);
        seen_.push_back(m);
      }
      reply(m.kind == ChannelKind::kOpen ? openAnswer : 1);
    };
  }
  std::vector<ChannelMessage> Seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::vector<ChannelMessage> seen_;
};

// The first program of the user, listening, its messages answered by `recorder`.
std::unique_ptr<ShellInstance> ListeningFirst(Recorder& recorder, int64_t openAnswer) {
  auto first = std::make_unique<ShellInstance>();
  EXPECT_TRUE(first->BecomeFirstInstance());
  first->SetHandler(recorder.Handler(openAnswer));
  EXPECT_TRUE(first->Listen());
  return first;
}

// The first program in a child process (a forked child would share this process's
// lock): it takes the instance lock, listens answering every message with `answer`
// when asked to, and ends when Release is called.
class FirstInAChild {
 public:
  explicit FirstInAChild(std::optional<int64_t> answer) {
    EXPECT_EQ(::pipe(ready_), 0);
    EXPECT_EQ(::pipe(go_), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ShellInstance first;
      bool ok = first.BecomeFirstInstance();
      if (answer) {
        first.SetHandler([a = *answer](const ChannelMessage&, ChannelServer::Reply reply) { reply(a); });
        ok = ok && first.Listen();
      }
      const char r = ok ? 'r' : 'x';
      [[maybe_unused]] ssize_t n = ::write(ready_[1], &r, 1);
      char c;
      n = ::read(go_[0], &c, 1);
      _exit(0);
    }
    char r = 0;
    ready = ::read(ready_[0], &r, 1) == 1 && r == 'r';
  }
  ~FirstInAChild() {
    Release();
    for (int fd : {ready_[0], ready_[1], go_[0], go_[1]}) ::close(fd);
  }
  void Release() {
    if (pid_ <= 0) return;
    const char c = 'g';
    EXPECT_EQ(::write(go_[1], &c, 1), 1);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
  }
  bool ready = false;

 private:
  int ready_[2] = {-1, -1};
  int go_[2] = {-1, -1};
  pid_t pid_ = 0;
};

TEST(SingleInstance, ASecondStartForwardsItsRequestAndExits) {
  Recorder recorder;
  auto first = ListeningFirst(recorder, 1);

  const std::string file = PrivateTempFolder() + "Rassegna.CVQ";
  ASSERT_TRUE(WriteFileAtomic(file, "x"));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    ChannelKind kind;
    int64_t w, l;
    std::string text;
  } cases[] = {
      {"plain start: bring the first forward", {}, ChannelKind::kIcon, 0, kTrayDoubleClick, ""},
      {"-INFO: bring forward", {"-INFO"}, ChannelKind::kIcon, 0, kTrayDoubleClick, ""},
      {"-GONOW: a run asked for by the user", {"-GONOW"}, ChannelKind::kDogo, 1, 0, ""},
      {"-DOGO: a scheduled run", {"-DOGO"}, ChannelKind::kDogo, 0, 0, ""},
      {"a file: opened by the first", {file}, ChannelKind::kOpen, 0, 0, file},
  };
  size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SecondStart(c.args), 0);
    const auto seen = recorder.Seen();
    ASSERT_EQ(seen.size(), ++n);
    EXPECT_EQ(seen.back().kind, c.kind);
    EXPECT_EQ(seen.back().w, c.w);
    EXPECT_EQ(seen.back().l, c.l);
    EXPECT_EQ(seen.back().text, c.text);
  }
}

// A start for another data folder hands the first nothing, whatever it asks for: it
// ends with its own code and knows the folder in use. The first's folder named through
// a link is the first's folder.
TEST(SingleInstance, AStartForAnotherDataFolderHandsNothingOver) {
  Recorder recorder;
  auto first = ListeningFirst(recorder, 1);
  const std::string other = PrivateTempFolder() + "other-data/";
  ASSERT_TRUE(MakeDirs(other));
  const std::string link = PrivateTempFolder() + "first-data-link";
  ::unlink(link.c_str());
  ASSERT_EQ(::symlink(FirstFolder().c_str(), link.c_str()), 0);
  const std::string file = PrivateTempFolder() + "Altra.CVQ";
  ASSERT_TRUE(WriteFileAtomic(file, "x"));
  for (const auto& args : std::vector<std::vector<std::string>>{{"-DOGO"}, {"-GONOW"}, {file}, {}}) {
    SCOPED_TRACE(args.empty() ? std::string("plain start") : args[0]);
    EXPECT_EQ(SecondStart(args, 30s, 5s, other), kOtherFolder);
    EXPECT_EQ(SecondStart(args, 30s, 5s, PrivateTempFolder() + "not-there/"), kOtherFolder);
  }
  EXPECT_TRUE(recorder.Seen().empty());
  EXPECT_EQ(SecondStart({"-DOGO"}, 30s, 5s, link), 0);
  EXPECT_EQ(SecondStart({"-DOGO"}, 30s, 5s, link + "/"), 0);
  ASSERT_EQ(recorder.Seen().size(), 2u);
  EXPECT_EQ(recorder.Seen()[0].kind, ChannelKind::kDogo);
}

// A first program of an older version, which closes the channel on the folder
// question it does not know: it may have this very folder open, so it is handed
// nothing, and the second start does not go on beside it either (two programs would
// then share one folder); it ends with the code for another folder, the folder unknown.
TEST(SingleInstance, AStartBesideAnOlderProgramThatDoesNotSayItsFolderHandsNothingAndEnds) {
  auto lock = InstanceLock::TryAcquire(EndpointLockPath(kMainEndpoint));
  ASSERT_NE(lock, nullptr);
  test::OlderMainProgram older;
  ASSERT_TRUE(older.Up());
  const std::string file = PrivateTempFolder() + "Vecchio.CVQ";
  ASSERT_TRUE(WriteFileAtomic(file, "x"));
  for (const auto& args : std::vector<std::vector<std::string>>{{"-DOGO"}, {"-GONOW"}, {file}, {}}) {
    SCOPED_TRACE(args.empty() ? std::string("plain start") : args[0]);
    EXPECT_EQ(SecondStart(args), kFolderUnknown);
  }
}

TEST(SingleInstance, AFileTheFirstRefusesEndsTheSecondStartWithFailure) {
  Recorder recorder;
  auto first = ListeningFirst(recorder, kOpenRefused);
  EXPECT_EQ(SecondStart({"/nowhere/x.CVF"}), kExitFailure);
}

// A first program that takes the connection but never answers (its window thread is
// stuck, or it is ending without saying so): the second start does not end silently,
// it goes on on its own once the wait for the answer is over.
TEST(SingleInstance, ASecondStartWithoutAnAnswerGoesOnOnItsOwn) {
  std::vector<ChannelServer::Reply> unanswered;
  std::mutex mutex;
  ShellInstance first;
  ASSERT_TRUE(first.BecomeFirstInstance());
  first.SetHandler([&](const ChannelMessage&, ChannelServer::Reply reply) {
    std::lock_guard lock(mutex);
    unanswered.push_back(std::move(reply));
  });
  ASSERT_TRUE(first.Listen());
  const std::string file = PrivateTempFolder() + "Senza risposta.CVQ";
  ASSERT_TRUE(WriteFileAtomic(file, "x"));
  for (const auto& args : {std::vector<std::string>{file}, std::vector<std::string>{}}) {
    EXPECT_EQ(SecondStart(args, 30s, 300ms), kStartsAlone);
  }
  std::lock_guard lock(mutex);
  EXPECT_EQ(unanswered.size(), 2u);
}

// A first program whose main window has gone answers that it is ending: the second
// start waits for it to end and becomes the program itself.
TEST(SingleInstance, ASecondStartTakesThePlaceOfAProgramThatSaysItIsEnding) {
  FirstInAChild first(kProgramEnding);
  ASSERT_TRUE(first.ready);
  auto second = std::async(std::launch::async, [] { return SecondStart({"-GONOW"}); });
  std::this_thread::sleep_for(200ms);
  first.Release();
  EXPECT_EQ(second.get(), kBecameFirst);
}

TEST(SingleInstance, ASecondStartWaitsForAFirstThatIsStillStarting) {
  ShellInstance first;
  ASSERT_TRUE(first.BecomeFirstInstance());
  Recorder recorder;
  first.SetHandler(recorder.Handler(1));
  // The first holds the lock but listens only a while after the second has begun.
  auto second = std::async(std::launch::async, [] { return SecondStart({"-GONOW"}); });
  std::this_thread::sleep_for(200ms);
  ASSERT_TRUE(first.Listen());
  EXPECT_EQ(second.get(), 0);
  EXPECT_EQ(recorder.Seen().size(), 1u);
}

TEST(SingleInstance, ASecondStartTakesOverWhenTheFirstEnds) {
  FirstInAChild first(std::nullopt);  // it ends without ever listening
  ASSERT_TRUE(first.ready);
  auto second = std::async(std::launch::async, [] {
    ShellInstance s(30s);
    return s.BecomeFirstInstance();
  });
  std::this_thread::sleep_for(100ms);
  first.Release();
  EXPECT_TRUE(second.get());
}

TEST(ForwardMessages, RelativeFilesBecomeAbsolute) {
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  const auto m = ForwardMessages(ParseCommandLine({"a.cvf", "/abs/b.CVQ", "-GONOW"}));
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].text, std::string(cwd) + "/a.cvf");
  EXPECT_EQ(m[1].text, "/abs/b.CVQ");
}

// Runs posted tasks at once.
class InlineLoop : public ShellLoop {
 public:
  void Post(std::function<void()> task) override { task(); }
  void Quit(int code) override { quitCode = code; }
  int quitCode = -1;
};

TEST(ChannelDispatcher, EachMessageReachesItsHandlerAndIsAnswered) {
  struct Case {
    const char* name;
    ChannelMessage message;
    bool unattended;
    bool mainWindow;
    int64_t answer;
    std::vector<std::string> steps;
    bool ending = false;
  } cases[] = {
      {"tray double click brings forward", {ChannelKind::kIcon, 0, kTrayDoubleClick, ""}, false, true, 1, {"bring forward"}},
      {"other tray clicks do nothing", {ChannelKind::kIcon, 0, 0x202, ""}, false, true, 1, {}},
      {"about box", {ChannelKind::kAbout, 0, 0, ""}, false, true, 0, {"about box"}},
      {"a run by the user", {ChannelKind::kDogo, 1, 0, ""}, false, true, 1, {"dogo 1"}},
      {"agent state", {ChannelKind::kSetState, 1, 0, ""}, false, true, 1, {"set state"}},
      {"run ended", {ChannelKind::kConnectionDone, 1, 0, ""}, true, false, 0, {"connection done"}},
      {"agent menu command", {ChannelKind::kCommand, kCommandOptions, 0, ""}, false, true, 1, {"command 32776"}},
      {"close", {ChannelKind::kClose, 0, 0, ""}, false, true, 1, {"controller close"}},
      {"open with a main window: taken at once, opened by the window", {ChannelKind::kOpen, 0, 0, "/f.CVQ"}, false,
       true, kOpenTaken, {"serve open requests", "open /f.CVQ"}},
      {"open in an unattended run: nothing imported", {ChannelKind::kOpen, 0, 0, "/f.CVQ"}, true, false, kOpenRefused,
       {}},
      {"open before the main window: taken, it waits", {ChannelKind::kOpen, 0, 0, "/f.CVQ"}, false, false, kOpenTaken,
       {"serve open requests"}},
      {"open while the program ends: left to the new start", {ChannelKind::kOpen, 0, 0, "/f.CVQ"}, false, false,
       kProgramEnding, {}, true},
      {"bring forward while the program ends", {ChannelKind::kIcon, 0, kTrayDoubleClick, ""}, false, false,
       kProgramEnding, {}, true},
      {"a run of a later start while the program ends", {ChannelKind::kDogo, 1, 0, ""}, false, false,
       kProgramEnding, {}, true},
      {"the agent's own state still reaches an ending program", {ChannelKind::kSetState, 1, 0, ""}, false, false, 1,
       {"set state"}, true},
      {"a stray answer is ignored", {ChannelKind::kResult, 5, 0, ""}, false, true, 0, {}},
      {"a later start asks for the data folder", {ChannelKind::kFolder, 0, 0, "/srv/b/"}, false, true, 1, {}},
      {"the same in an unattended run", {ChannelKind::kFolder, 0, 0, "/srv/b/"}, true, false, 1, {}},
      {"the same while the program ends: left to the new start", {ChannelKind::kFolder, 0, 0, "/srv/b/"}, false,
       false, kProgramEnding, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeWorld fake;
    if (c.mainWindow) fake.CreateMainWindow();
    const size_t mark = fake.log.size();
    ShellState state;
    state.dataFolder = "/srv/a/";
    state.unattended = c.unattended;
    if (c.unattended) state.mode = StartMode::kUnattended;
    if (c.ending) state.openRequests.StopTaking();
    InlineLoop loop;
    ChannelDispatcher dispatcher(state, fake, fake, loop);
    int64_t answer = -99;
    std::string text;
    int answers = 0;
    dispatcher.Handle(c.message, [&](int64_t r, std::string t) {
      answer = r;
      text = std::move(t);
      ++answers;
    });
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(answer, c.answer);
    // Only the question for the folder is answered with a text: the folder in use.
    EXPECT_EQ(text, c.message.kind == ChannelKind::kFolder && answer == 1 ? "/srv/a/" : "");
    std::vector<std::string> steps(fake.log.begin() + static_cast<long>(mark), fake.log.end());
    EXPECT_EQ(steps, c.steps);
  }
}

TEST(Agent, StartedFromItsAbsolutePathWithoutAShellAndToldToQuit) {
  const std::string folder = PrivateTempFolder() + "agent-bin/";
  ASSERT_TRUE(MakeDirs(folder));
  const std::string marker = folder + "started";
  // A stand-in agent that writes its arguments where the test can read them.
  ASSERT_TRUE(WriteFileAtomic(folder + "ClipvaneAgent",
                              "#!/bin/sh\nprintf '%s|' \"$0\" \"$@\" > '" + marker + ".tmp' && mv '" + marker +
                                  ".tmp' '" + marker + "'\n",
                              0755));
  AgentProcess agent(folder);
  EXPECT_FALSE(agent.IsRunning());
  ASSERT_TRUE(agent.Start());
  for (int i = 0; i < 500 && !FileExists(marker); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(ReadWholeFile(marker).value_or(""), folder + "ClipvaneAgent|noDoYou|");

  // QUIT reaches an agent that listens.
  std::promise<ChannelKind> got;
  auto server = ChannelServer::Start(EndpointSocketPath(kAgentEndpoint),
                                     [&](const ChannelMessage& m, ChannelServer::Reply r) { got.set_value(m.kind); r(0); });
  ASSERT_TRUE(server);
  EXPECT_TRUE(agent.IsRunning());
  agent.Quit();
  EXPECT_EQ(got.get_future().get(), ChannelKind::kQuit);

  AgentProcess missing(PrivateTempFolder() + "no-such-folder/");
  EXPECT_FALSE(missing.Start());
}

// A stand-in agent program running `script`, in a folder of its own; the folder.
std::string StandInAgent(const std::string& name, const std::string& script) {
  const std::string folder = PrivateTempFolder() + name + "/";
  MakeDirs(folder);
  WriteFileAtomic(folder + "ClipvaneAgent", "#!/bin/sh\n" + script + "\n", 0755);
  return folder;
}

TEST(Agent, AnAgentStillStartingIsToldToQuitOnceItListens) {
  // Lives without listening, as an agent does while it starts, until the test is done.
  const std::string go = PrivateTempFolder() + "agent-slow-go";
  AgentProcess agent(StandInAgent("agent-slow", "while [ ! -e '" + go + "' ]; do sleep 0.05; done"), 60s);
  ASSERT_TRUE(agent.Start());
  std::promise<ChannelKind> got;
  std::unique_ptr<ChannelServer> server;
  std::thread late([&] {
    std::this_thread::sleep_for(300ms);
    server = ChannelServer::Start(EndpointSocketPath(kAgentEndpoint),
                                  [&](const ChannelMessage& m, ChannelServer::Reply r) { got.set_value(m.kind); r(0); });
  });
  agent.Quit();  // the agent does not listen yet
  late.join();
  ASSERT_TRUE(server);
  auto kind = got.get_future();
  ASSERT_EQ(kind.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(kind.get(), ChannelKind::kQuit);
  WriteFileAtomic(go, "");
}

// The agent was ended from its tray (its "Esci" also closes this program): when this
// program then ends, nobody listens for its QUIT, and nothing is written to standard
// error. Neither when the agent it started has ended, nor when it started none.
TEST(Agent, QuitSaysNothingWhenNoAgentListens) {
  std::vector<std::string> lines;
  auto before = SetLogSink([&](const std::string& line) { lines.push_back(line); });
  AgentProcess ended(StandInAgent("agent-ended", "exit 0"), 600s);
  ASSERT_TRUE(ended.Start());
  for (int i = 0; i < 500 && ended.IsRunning(); ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(200ms);
  ended.Quit();
  AgentProcess neverStarted(PrivateTempFolder() + "agent-never/");
  neverStarted.Quit();
  SetLogSink(before);
  EXPECT_TRUE(lines.empty()) << lines.front();
}

TEST(Agent, QuitDoesNotWaitForAnAgentThatHasEnded) {
  AgentProcess agent(StandInAgent("agent-gone", "exit 0"), 600s);
  ASSERT_TRUE(agent.Start());
  const auto begin = std::chrono::steady_clock::now();
  agent.Quit();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 300s);
}

}  // namespace
}  // namespace cv
