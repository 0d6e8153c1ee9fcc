// The page processes of the program's views: what one process uses, read from /proc
// for it alone; which children have a name; and which view a process started in a
// view's call belongs to.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "panes/web_processes.h"

namespace cv {
namespace {

// A child of the test named `name` that waits until it is killed; with `burn` it uses
// the processor meanwhile.
pid_t NamedChild(const char* name, bool burn = false) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_NAME, name);
    if (burn) {
      volatile unsigned long spins = 0;
      for (;;) spins = spins + 1;
    }
    for (;;) ::pause();
  }
  return pid;
}

bool Listed(pid_t pid, const char* name) {
  for (pid_t child : ChildProcessesNamed(name))
    if (child == pid) return true;
  return false;
}

TEST(WebProcesses, AChildIsListedByItsNameAndReadUntilItEnds) {
  const pid_t child = NamedChild("CvPaginaProva", true);
  ASSERT_GT(child, 0);
  // Listed once it has taken its name.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!Listed(child, "CvPaginaProva") && std::chrono::steady_clock::now() < until) ::usleep(1000);
  EXPECT_TRUE(Listed(child, "CvPaginaProva"));
  EXPECT_FALSE(Listed(child, "CvAltroNome"));
  // It uses processor time and memory, as /proc tells of it.
  ProcessUse use = ReadProcessUse(child);
  while (use.alive && use.cpuMs < 50 && std::chrono::steady_clock::now() < until) use = ReadProcessUse(child);
  EXPECT_TRUE(use.alive);
  EXPECT_GE(use.cpuMs, 50);
  EXPECT_GT(use.residentKb, 0);
  // Ended but not yet reaped, it is not alive any more; reaped, it is gone.
  ::kill(child, SIGKILL);
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, child, &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(ReadProcessUse(child).alive);
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(ReadProcessUse(child).alive);
  EXPECT_FALSE(Listed(child, "CvPaginaProva"));
  EXPECT_FALSE(ReadProcessUse(0).alive);
}

// Two views, each starting its process in a call of its own: each holds the one that
// appeared during its own call, never the other's, and one that started out of any
// view's call (or two at once) is nobody's.
TEST(WebProcesses, EachViewHoldsTheProcessStartedInItsOwnCall) {
  std::vector<pid_t> children;
  const auto lister = [&] { return children; };
  PageProcess pane(lister), print(lister);
  children = {100};  // a process of no view's (the network process's kind is not listed)
  std::vector<pid_t> before = pane.Before();
  children.push_back(200);
  pane.Claim(before);
  EXPECT_EQ(pane.Current(), 200);
  before = print.Before();
  children.push_back(300);
  print.Claim(before);
  EXPECT_EQ(print.Current(), 300);
  // A call of the pane's that starts nothing leaves its process as it was; one in which
  // the print's process appears (started meanwhile) does not take it.
  before = pane.Before();
  pane.Claim(before);
  EXPECT_EQ(pane.Current(), 200);
  pane.Forget();
  children = {100, 300};
  pane.Claim({100});
  EXPECT_EQ(pane.Current(), 0);
  // Two processes starting in one call cannot be told apart.
  children = {100, 300, 400, 500};
  pane.Claim({100, 300});
  EXPECT_EQ(pane.Current(), 0);
  children = {100, 300, 600};
  pane.Claim({100, 300});
  EXPECT_EQ(pane.Current(), 600);
  EXPECT_EQ(print.Current(), 300);
}

}  // namespace
}  // namespace cv
