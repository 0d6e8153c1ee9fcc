// The main program on the local channel: its single instance (the instance lock of
// the endpoint "Clipvane Options", held for the life of the process), what a second
// start hands to the first, the agent program (started without a shell from the
// program's own folder, told to quit over the channel), and the handling of the
// messages that reach the program.
#pragma once
#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "app/startup.h"
#include "app/startup_ports.h"
#include "platform/folder_question.h"
#include "platform/local_channel.h"

namespace cv {

// The answers to OPEN (and to a bring-forward or a run a later start asks for).
inline constexpr int64_t kOpenTaken = 1;    // it waits among the open requests
inline constexpr int64_t kOpenRefused = 0;  // an unattended run imports nothing
// kProgramEnding (platform/folder_question.h): the program is ending, start anew.
// A run without a window (DOGO) has nothing to bring forward: it tells a start that
// asks for the main window so, and gives way (it ends) when that start closes it.
inline constexpr int64_t kUnattendedRunUnderWay = -2;
// CLOSE's first word from such a start: the run closes to give way to it.
inline constexpr int64_t kCloseToGiveWay = 1;

class ShellInstance : public InstancePort {
 public:
  // `patience`: how long a second start waits for a first one that holds the lock but
  // does not listen (it is starting, or it said it is ending). `answerWait`: how long
  // it waits for the answer to each message it hands over; without one it says so
  // and starts on its own.
  explicit ShellInstance(std::chrono::milliseconds patience = std::chrono::seconds(10),
                         std::chrono::milliseconds answerWait = std::chrono::seconds(5))
      : patience_(patience), answerWait_(answerWait) {}
  ~ShellInstance() override { StopListening(); }

  bool BecomeFirstInstance() override;
  // First asks the running program for its data folder: a program on another folder,
  // or one that does not say which folder it has open, is handed nothing (kOtherFolder).
  HandOver ForwardToFirstInstance(const CommandLine& line, const std::string& dataFolder) override;
  bool Listen() override;

  // The handler of the messages that arrive (set before Listen).
  void SetHandler(ChannelServer::Handler handler) { handler_ = std::move(handler); }
  void StopListening() { server_.reset(); }
  bool IsListening() const { return server_ != nullptr; }

 private:
  // Waits for the instance lock as long as the patience allows.
  bool WaitForLock();
  // The running program said it is ending: this start takes its place once it has.
  HandOver WaitForEndingProgram();
  // The running program is a run without a window: it is closed, and this start
  // becomes the program once it has ended.
  HandOver TakeOverFromUnattendedRun(const std::string& socketPath);

  std::chrono::milliseconds patience_;
  std::chrono::milliseconds answerWait_;
  std::unique_ptr<InstanceLock> lock_;
  std::unique_ptr<ChannelServer> server_;
  ChannelServer::Handler handler_;
};

// The messages a second start sends for its command line: each file to open; else a
// run (GONOW asks for one as the user, DOGO as the schedule); else the bring-forward
// of a double click on the tray icon.
std::vector<ChannelMessage> ForwardMessages(const CommandLine& line);

// The agent program "ClipvaneAgent" in the program's folder.
class AgentProcess : public AgentPort {
 public:
  // `quitPatience`: how long Quit waits for an agent this program started that does
  // not listen yet (it is still starting).
  explicit AgentProcess(std::string programFolder,
                        std::chrono::milliseconds quitPatience = std::chrono::seconds(10))
      : folder_(std::move(programFolder)), quitPatience_(quitPatience) {}
  bool IsRunning() override;
  // posix_spawn of the absolute path with the argument "noDoYou", no shell, no
  // descriptor of this process inherited; the child is reaped when it ends.
  bool Start() override;
  // While the agent started here lives and does not listen yet, up to the patience.
  void WaitUntilUp() override;
  // QUIT over the channel. An agent started moments ago may not listen yet: while it
  // lives, Quit waits for it to listen, so that it is never left running. When no agent
  // listens (ended from its tray meanwhile) there is nobody to tell, and nothing is said.
  void Quit() override;

 private:
  std::string folder_;
  std::chrono::milliseconds quitPatience_;
  // Set while the agent this program started has not ended.
  std::shared_ptr<std::atomic<bool>> childAlive_;
};

// Stands for the agent where this installation has none: nothing is started, the
// schedule is not kept, and the start-up goes on.
class AbsentAgent : public AgentPort {
 public:
  bool IsRunning() override;
  bool Start() override { return false; }
  void Quit() override {}
};

// Serves the messages of the channel on the loop's thread.
class ChannelDispatcher {
 public:
  ChannelDispatcher(ShellState& state, ShellWindows& windows, RunController& controller, ShellLoop& loop)
      : state_(state), windows_(windows), controller_(controller), loop_(loop) {}
  // On the channel's thread: hands the message to the loop. An OPEN is answered here
  // and at once: the file joins the open requests (kOpenTaken), an unattended process
  // refuses it (kOpenRefused); a program that is ending answers OPEN, a bring-forward
  // and a run asked for by a later start with kProgramEnding.
  void Handle(const ChannelMessage& message, ChannelServer::Reply reply);
  // On the loop's thread.
  void Serve(const ChannelMessage& message, const ChannelServer::Reply& reply);

 private:
  ShellState& state_;
  ShellWindows& windows_;
  RunController& controller_;
  ShellLoop& loop_;
};

}  // namespace cv
