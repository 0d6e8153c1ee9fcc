// The Clipvane program itself, started as a separate process: the unattended run
// needs no display and ends with the run's result code; the shell's context takes
// itself apart in the right order.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "app/shell_context.h"
#include "fake_ports.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/local_channel.h"
#include "reviews/review_services.h"

extern char** environ;

namespace cv {
namespace {

struct Outcome {
  int code = -1;
  std::string log;
};

// Runs the program with `args` and the environment of this test minus DISPLAY;
// its exit code and what it wrote to standard error.
Outcome RunProgram(const std::vector<std::string>& args) {
  const std::string errFile = PrivateTempFolder() + "program-stderr";
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("DISPLAY=", 0) != 0 && std::string(*e).rfind("WAYLAND_DISPLAY=", 0) != 0)
      env.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> all = {CV_CLIPVANE_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  Outcome out;
  if (posix_spawn(&pid, all[0].c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    out.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  out.log = ReadWholeFile(errFile).value_or("");
  return out;
}

std::string FreshDataFolder(const std::string& name, bool withCatalogue) {
  const std::string dir = PrivateTempFolder() + name;
  MakeDirs(dir, 0700);
  if (withCatalogue)
    WriteFileAtomic(dir + "/Papers.cfg", ReadWholeFile(std::string(CV_FIXTURES_DIR) + "/sources/Papers.cfg").value_or(""));
  return dir;
}

TEST(Program, AnUnattendedRunNeedsNoDisplayAndEndsWithTheRunsCode) {
  const std::string dir = FreshDataFolder("dogo-data", true);
  const Outcome o = RunProgram({"-DOGO", "DATA=" + dir});
  // This build has no download run: the run fails, and says so.
  EXPECT_EQ(o.code, 1) << o.log;
  EXPECT_NE(o.log.find("download runs are not part of this build"), std::string::npos) << o.log;
  EXPECT_EQ(o.log.find("cannot be opened (no display"), std::string::npos) << o.log;
  // The tables were made in the data folder named, and nowhere else.
  EXPECT_TRUE(FileExists(dir + "/ARTICLES.DBF"));
  EXPECT_TRUE(FileExists(dir + "/Options"));
}

TEST(Program, AnUnattendedRunWithAnEmptySourceListFailsWithoutAsking) {
  const Outcome o = RunProgram({"-DOGO", "-DATA=" + FreshDataFolder("dogo-empty", false)});
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.log.find("the source list could not be restored"), std::string::npos) << o.log;
}

TEST(Program, WindowedModesWithoutADisplayFailClearly) {
  const Outcome o = RunProgram({"-PROP", "-DATA=" + FreshDataFolder("prop-nodisplay", true)});
  EXPECT_EQ(o.code, 1);
  EXPECT_NE(o.log.find("no display"), std::string::npos) << o.log;
}

// The context, taken apart: the endpoint goes before the controller, what was
// installed into the libraries is taken back, the lock goes last.
class WatchingController : public RunController {
 public:
  explicit WatchingController(bool& endpointClosedFirst) : closed_(endpointClosedFirst) {}
  ~WatchingController() override { closed_ = !EndpointAnswers(EndpointSocketPath(kMainEndpoint)); }
  void OnDogo(int64_t) override {}
  int64_t OnSetState(int64_t, int64_t) override { return 1; }
  void OnConnectionDone(int64_t) override {}
  void OnCommand(int64_t) override {}
  void OnClose() override {}

 private:
  bool& closed_;
};

class NullLoop : public ShellLoop {
 public:
  void Post(std::function<void()> task) override { task(); }
  void Quit(int) override {}
};

TEST(ShellContext, TakenApartInReverseOrder) {
  test::FakeWorld windows;  // splash and windows
  HeadlessPrompts prompts;
  NullLoop loop;
  bool endpointClosedFirst = false;
  SetRunControllerFactory([&](ShellContext&) { return std::make_unique<WatchingController>(endpointClosedFirst); });
  const std::string dir = FreshDataFolder("context-order", true);
  {
    ShellContext context(ParseCommandLine({"-PROP", "-DATA=" + dir}), ShellFrontEnd{prompts, windows, windows, loop},
                         std::make_unique<AbsentAgent>());
    const StartupResult r = context.Start();
    EXPECT_FALSE(r.runLoop);
    EXPECT_EQ(r.exitCode, kExitOk);
    EXPECT_TRUE(windows.Did("options dialog 0"));
    EXPECT_TRUE(EndpointAnswers(EndpointSocketPath(kMainEndpoint)));
    // While it lives the review list works on the program's services.
    EXPECT_NE(dynamic_cast<ProgramReviewServices*>(&GetReviewServices()), nullptr);
    context.Shutdown();
    EXPECT_EQ(dynamic_cast<ProgramReviewServices*>(&GetReviewServices()), nullptr);
  }
  SetRunControllerFactory(nullptr);
  EXPECT_TRUE(endpointClosedFirst);
  // The single-instance lock is free again.
  auto lock = InstanceLock::TryAcquire(EndpointLockPath(kMainEndpoint));
  EXPECT_NE(lock, nullptr);
}

}  // namespace
}  // namespace cv
