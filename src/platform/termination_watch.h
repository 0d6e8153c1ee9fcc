// A signal that asks a program of the suite to end (SIGTERM from a service manager or
// from the desktop at logout, SIGHUP when the session or the terminal goes, SIGINT from
// Ctrl+C) is turned into a call on a thread of its own, so that the program ends as its
// own "Esci" does instead of where it stands. The handler does nothing but write one
// byte into a pipe (a self-pipe): the thread reading it makes the call, and the
// program hands the work to its event loop.
//
// HoldSignals, called first thing in main, keeps a signal that comes while the program
// is still starting pending until the watch exists (threads started meanwhile keep
// them held, so only the starting thread takes them); the watch delivers it once it is
// in place.
#pragma once
#include <signal.h>

#include <functional>
#include <thread>
#include <vector>

namespace cv {

void HoldSignals(const std::vector<int>& signals);
void ReleaseSignals(const std::vector<int>& signals);

// Holds, for the calling thread while it lives, the signals that a session, a terminal
// or `timeout` sends to every process of a group (SIGTERM, SIGHUP, SIGINT); the mask the
// thread had is restored after. A program started by the thread meanwhile begins with
// them held and keeps them so unless it releases them itself: a helper that must live
// through its start (the web engine's processes, whose starter ends the whole program
// when one dies before it has said it runs) is started under it. The signal itself is
// not lost: another thread of the program takes it, or this one once they are released.
class GroupSignalsHeld {
 public:
  GroupSignalsHeld();
  ~GroupSignalsHeld();
  GroupSignalsHeld(const GroupSignalsHeld&) = delete;
  GroupSignalsHeld& operator=(const GroupSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

class TerminationWatch {
 public:
  // What a signal after the first does while the exit it asked for is under way.
  enum class Repeat {
    kEndsAtOnce,  // the program ends there (exit code 1)
    kIgnored,     // nothing: the first one's exit goes on (a logout may send SIGTERM
                  // and SIGHUP one after the other)
  };
  // Watches `signals` while it lives; the first one calls `onSignal` on the watch's
  // thread. The signals are released for the calling thread (see HoldSignals).
  TerminationWatch(std::vector<int> signals, std::function<void()> onSignal, Repeat repeat);
  // The signals get their default action back.
  ~TerminationWatch();
  TerminationWatch(const TerminationWatch&) = delete;
  TerminationWatch& operator=(const TerminationWatch&) = delete;

 private:
  std::vector<int> signals_;
  std::function<void()> onSignal_;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace cv
