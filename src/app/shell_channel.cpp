#include "app/shell_channel.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "app/shell_open.h"
#include "platform/files.h"
#include "platform/log.h"

extern char** environ;

namespace cv {
namespace {

constexpr auto kPollStep = std::chrono::milliseconds(100);
constexpr const char* kAgentProgram = "ClipvaneAgent";

}  // namespace

bool ShellInstance::BecomeFirstInstance() {
  const auto deadline = std::chrono::steady_clock::now() + patience_;
  const std::string lockPath = EndpointLockPath(kMainEndpoint);
  const std::string socketPath = EndpointSocketPath(kMainEndpoint);
  if (lockPath.empty()) {
    // Without a private folder there is no channel: the program runs on its own.
    std::string error;
    ChannelFolder(&error);
    LogLine("no private folder for the channel (" + error + "): single-instance check skipped");
    return true;
  }
  for (;;) {
    lock_ = InstanceLock::TryAcquire(lockPath);
    if (lock_) return true;
    if (EndpointAnswers(socketPath)) return false;
    // The other program holds the lock but does not listen yet (it is starting) or
    // any more (it is ending): wait for one or the other.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollStep);
  }
}

std::vector<ChannelMessage> ForwardMessages(const CommandLine& line) {
  std::vector<ChannelMessage> out;
  for (const auto& file : line.files) {
    ChannelMessage m;
    m.kind = ChannelKind::kOpen;
    m.text = AbsoluteArgumentPath(file);
    out.push_back(m);
  }
  if (!out.empty()) return out;
  if (line.goNow || line.dogo) {
    out.push_back({ChannelKind::kDogo, line.goNow ? 1 : 0, 0, ""});
    return out;
  }
  out.push_back({ChannelKind::kIcon, 0, kTrayDoubleClick, ""});
  return out;
}

bool ShellInstance::WaitForLock() {
  const std::string lockPath = EndpointLockPath(kMainEndpoint);
  if (lockPath.empty()) return false;
  const auto deadline = std::chrono::steady_clock::now() + patience_;
  for (;;) {
    lock_ = InstanceLock::TryAcquire(lockPath);
    if (lock_) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollStep);
  }
}

namespace {

// The one line of a start whose request the running program took.
std::string HandedOverLine(const CommandLine& line, const std::string& folderInUse) {
  std::string what;
  if (!line.files.empty()) {
    what = "takes " +
           (line.files.size() == 1 ? "the file " + line.files.front() : std::to_string(line.files.size()) + " files") +
           " of this start";
  } else if (line.goNow || line.dogo) {
    what = "takes this start's run";
  } else {
    what = "comes forward";
  }
  const std::string where =
      folderInUse.empty() ? std::string() : " on the data folder " + WithoutTrailingSlashes(folderInUse);
  return "Clipvane runs already" + where + " and " + what;
}

}  // namespace

HandOver ShellInstance::WaitForEndingProgram() {
  // Its main window has gone: once it has ended, this start is the program.
  LogLine("the running program is ending: this start waits to take its place");
  HandOver out;
  if (WaitForLock()) {
    out.outcome = HandOver::Outcome::kFirstNow;
    return out;
  }
  out.outcome = HandOver::Outcome::kAlone;
  out.why = "the running program did not end in time";
  LogLine(out.why);
  return out;
}

HandOver ShellInstance::ForwardToFirstInstance(const CommandLine& line, const std::string& dataFolder) {
  const std::string socketPath = EndpointSocketPath(kMainEndpoint);
  HandOver out;
  out.exitCode = kExitOk;
  const auto noAnswer = [&](ChannelKind kind, const std::string& error) {
    out.outcome = HandOver::Outcome::kAlone;
    out.why = std::string("the running program did not answer ") + ChannelKindName(kind) + ": " + error;
    LogLine(out.why);
    return out;
  };
  // Only a program on this start's data folder may take its request: a run or a file
  // handed to a program on another folder would be done in the wrong archive, or not
  // at all while this start reported it done. A program that does not say which folder
  // it has open (an older one closes the channel on the question) may have this very
  // folder: it gets nothing either, and this start does not go on beside it.
  const FolderAnswer where = AskDataFolder(socketPath, dataFolder, answerWait_);
  switch (where.check) {
    case FolderCheck::kNobody:
    case FolderCheck::kNoAnswer:
      return noAnswer(ChannelKind::kFolder, where.why);
    case FolderCheck::kEnding:
      return WaitForEndingProgram();
    case FolderCheck::kFolderUnknown:
    case FolderCheck::kOtherFolder:
      // The start's one line says it (folderInUse empty: the folder is not known).
      out.folderInUse = where.folderInUse;
      out.why = where.why;
      out.outcome = HandOver::Outcome::kOtherFolder;
      out.exitCode = kExitOtherDataFolder;
      return out;
    case FolderCheck::kSameFolder:
      out.folderInUse = where.folderInUse;
      break;
  }
  std::string error;
  for (const auto& m : ForwardMessages(line)) {
    // Every message is answered as soon as the running program's channel reads it
    // (an OPEN waits for the main window among the open requests, not for the
    // import): no answer within the wait means that program cannot take requests.
    const auto answer = SendChannelMessage(socketPath, m, answerWait_, &error);
    if (!answer) return noAnswer(m.kind, error);
    if (*answer == kProgramEnding) return WaitForEndingProgram();
    if (*answer == kUnattendedRunUnderWay) return TakeOverFromUnattendedRun(socketPath);
    if (m.kind == ChannelKind::kOpen && *answer == kOpenRefused) {
      LogLine("the running program does not import " + m.text + ": it runs unattended");
      out.exitCode = kExitFailure;
    }
  }
  if (out.exitCode == kExitOk) LogLine(HandedOverLine(line, out.folderInUse));
  return out;
}

HandOver ShellInstance::TakeOverFromUnattendedRun(const std::string& socketPath) {
  // The user asked for the window: the run without one is closed (it stops as its
  // Annulla stops it and ends) and this start takes its place and its run.
  LogLine("a scheduled run without a window is under way: it gives way to this start");
  HandOver out;
  out.exitCode = kExitOk;
  std::string error;
  if (!SendChannelMessage(socketPath, {ChannelKind::kClose, kCloseToGiveWay, 0, ""}, answerWait_, &error)) {
    out.outcome = HandOver::Outcome::kAlone;
    out.why = "the scheduled run did not answer CLOSE: " + error;
    LogLine(out.why);
    return out;
  }
  if (!WaitForLock()) {
    out.outcome = HandOver::Outcome::kAlone;
    out.why = "the scheduled run did not end in time";
    LogLine(out.why);
    return out;
  }
  out.outcome = HandOver::Outcome::kFirstNow;
  out.takeOverScheduledRun = true;
  return out;
}

bool ShellInstance::Listen() {
  if (!lock_) return false;
  std::string error;
  server_ = ChannelServer::Start(EndpointSocketPath(kMainEndpoint), handler_, SameUserPeer, &error);
  if (!server_) LogLine("the agent and later starts cannot reach this program: " + error);
  return server_ != nullptr;
}

// ---- agent ----

bool AgentProcess::IsRunning() { return EndpointAnswers(EndpointSocketPath(kAgentEndpoint)); }

bool AgentProcess::Start() {
  std::string path = folder_;
  if (!path.empty() && path.back() != '/') path += '/';
  path += kAgentProgram;
  if (path[0] != '/') return false;
  std::string arg0 = kAgentProgram;
  std::string arg1 = "noDoYou";
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = 0;
  // Descriptors of this process are opened close-on-exec, so the agent inherits none.
  if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  auto alive = std::make_shared<std::atomic<bool>>(true);
  childAlive_ = alive;
  std::thread([pid, alive] {
    int status = 0;
    ::waitpid(pid, &status, 0);
    *alive = false;
  }).detach();
  return true;
}

void AgentProcess::WaitUntilUp() {
  const std::string socketPath = EndpointSocketPath(kAgentEndpoint);
  const auto deadline = std::chrono::steady_clock::now() + quitPatience_;
  while (childAlive_ && *childAlive_ && !EndpointAnswers(socketPath) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void AgentProcess::Quit() {
  ChannelMessage m;
  m.kind = ChannelKind::kQuit;
  const std::string socketPath = EndpointSocketPath(kAgentEndpoint);
  std::string error;
  if (PostChannelMessage(socketPath, m, &error)) return;
  const auto deadline = std::chrono::steady_clock::now() + quitPatience_;
  while (childAlive_ && *childAlive_ && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kPollStep);
    if (PostChannelMessage(socketPath, m, &error)) return;
  }
  // No agent listens (it was ended from its tray, or it never came up): nobody to tell.
  if (NobodyListens(error)) return;
  LogLine("the agent was not told to quit: " + error);
}

bool AbsentAgent::IsRunning() {
  LogLine("ClipvaneAgent is not part of this installation: scheduled runs are not kept");
  return true;
}

// ---- dispatcher ----

void ChannelDispatcher::Handle(const ChannelMessage& message, ChannelServer::Reply reply) {
  const bool fromAStart = message.kind == ChannelKind::kOpen || message.kind == ChannelKind::kFolder ||
                          (message.kind == ChannelKind::kIcon && message.l == kTrayDoubleClick) ||
                          (message.kind == ChannelKind::kDogo && message.w == 1);
  if (fromAStart && state_.mode != StartMode::kUnattended && !state_.openRequests.Taking()) {
    LogLine(std::string("the program is ending: ") + ChannelKindName(message.kind) + " is left to a new start");
    reply(kProgramEnding);
    return;
  }
  // A later start asks which archive this program has open before it hands anything
  // over (the folder is settled before the channel opens, and never changes after).
  if (message.kind == ChannelKind::kFolder) {
    reply(1, RealFolderPath(state_.dataFolder));
    return;
  }
  // A later start that asks for the main window (a plain start, or GONOW) learns that
  // this process has none. The agent's double click and today's news, the same
  // messages, met nothing to bring forward and a refused run here before either.
  // The run says that it gave way once it has ended (GaveWayLine), when that start has
  // closed it.
  if (state_.mode == StartMode::kUnattended && fromAStart && message.kind != ChannelKind::kOpen) {
    state_.gaveWayTo = static_cast<int>(message.kind);
    reply(kUnattendedRunUnderWay);
    return;
  }
  if (message.kind == ChannelKind::kOpen) {
    if (state_.mode == StartMode::kUnattended) {
      LogLine("an unattended run imports nothing: " + message.text);
      reply(kOpenRefused);
      return;
    }
    if (!state_.openRequests.Add(message.text)) {
      reply(kProgramEnding);
      return;
    }
    reply(kOpenTaken);
    loop_.Post([this] { windows_.ServeOpenRequests(&state_.openRequests); });
    return;
  }
  loop_.Post([this, message, reply = std::move(reply)] { Serve(message, reply); });
}

void ChannelDispatcher::Serve(const ChannelMessage& m, const ChannelServer::Reply& reply) {
  switch (m.kind) {
    case ChannelKind::kIcon:
      if (m.l == kTrayDoubleClick) windows_.BringForward();
      reply(1);
      return;
    case ChannelKind::kAbout:
      // Answered at once, as a posted message: the box stays open as long as the user likes.
      reply(0);
      windows_.RunAboutBox();
      return;
    case ChannelKind::kDogo:
      reply(1);
      controller_.OnDogo(m.w);
      return;
    case ChannelKind::kSetState:
      reply(controller_.OnSetState(m.w, m.l));
      return;
    case ChannelKind::kConnectionDone:
      reply(0);
      controller_.OnConnectionDone(m.w);
      return;
    case ChannelKind::kCommand:
      reply(1);
      controller_.OnCommand(m.w);
      return;
    case ChannelKind::kClose:
      reply(1);
      if (m.w == kCloseToGiveWay && state_.mode == StartMode::kUnattended) state_.gaveWay = true;
      controller_.OnClose();
      return;
    case ChannelKind::kOpen:  // answered by Handle
    case ChannelKind::kFolder:
    case ChannelKind::kQuit:
    case ChannelKind::kResult:
      reply(0);
      return;
  }
  reply(0);
}

}  // namespace cv
