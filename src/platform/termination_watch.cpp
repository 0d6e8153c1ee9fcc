#include "platform/termination_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/log.h"

namespace cv {
namespace {

// The write end of the pipe the signal handler writes into (-1 when none), and what
// a repeated signal does. Only what is safe in a signal handler happens there.
std::atomic<int> g_signalPipe{-1};
std::atomic<int> g_signalsSeen{0};
std::atomic<bool> g_repeatEnds{true};

void OnTerminationSignal(int) {
  if (g_signalsSeen.fetch_add(1) > 0) {
    if (g_repeatEnds.load()) ::_exit(1);
    return;
  }
  const int fd = g_signalPipe.load();
  const char c = 't';
  if (fd >= 0) (void)!::write(fd, &c, 1);
}

sigset_t SetOf(const std::vector<int>& signals) {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : signals) sigaddset(&set, s);
  return set;
}

void SetAction(const std::vector<int>& signals, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = handler == SIG_DFL ? 0 : SA_RESTART;
  for (const int s : signals) ::sigaction(s, &action, nullptr);
}

}  // namespace

void HoldSignals(const std::vector<int>& signals) {
  const sigset_t set = SetOf(signals);
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void ReleaseSignals(const std::vector<int>& signals) {
  const sigset_t set = SetOf(signals);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

GroupSignalsHeld::GroupSignalsHeld() {
  const sigset_t set = SetOf({SIGTERM, SIGHUP, SIGINT});
  ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

GroupSignalsHeld::~GroupSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

TerminationWatch::TerminationWatch(std::vector<int> signals, std::function<void()> onSignal, Repeat repeat)
    : signals_(std::move(signals)), onSignal_(std::move(onSignal)) {
  int pipe[2] = {-1, -1};
  if (::pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0 || ::pipe2(stop_, O_CLOEXEC) != 0) {
    LogLine("termination signals cannot be watched: " + std::string(std::strerror(errno)));
    // Without a watch a signal ends the program where it stands, as by default.
    ReleaseSignals(signals_);
    return;
  }
  g_signalsSeen = 0;
  g_repeatEnds = repeat == Repeat::kEndsAtOnce;
  g_signalPipe = pipe[1];
  SetAction(signals_, OnTerminationSignal);
  thread_ = std::thread([this, readEnd = pipe[0], writeEnd = pipe[1]] {
    pollfd fds[2] = {{readEnd, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0 && errno == EINTR) continue;
      if (fds[1].revents != 0) break;
      if (fds[0].revents != 0) {
        LogLine("the program ends on a termination signal");
        onSignal_();
        break;
      }
    }
    // Signals that come after the exit was asked for keep their handler (what a
    // repeated one does is set above), but write into nothing.
    g_signalPipe = -1;
    ::close(readEnd);
    ::close(writeEnd);
  });
  // A signal that came while they were held is delivered here, now.
  ReleaseSignals(signals_);
}

TerminationWatch::~TerminationWatch() {
  if (thread_.joinable()) {
    const char c = 's';
    (void)!::write(stop_[1], &c, 1);
    thread_.join();
  }
  SetAction(signals_, SIG_DFL);
  for (int fd : stop_)
    if (fd >= 0) ::close(fd);
}

}  // namespace cv
