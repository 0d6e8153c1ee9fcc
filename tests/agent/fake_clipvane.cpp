// A stand-in for the main program in the agent's process tests. It writes down how it
// was started and every message it gets into "fake-main.log" of its data folder (the
// default one, or DATA=), listens on the main program's endpoint for a little while
// (with -HOLD=<file>, until that file is there), answers the data folder question with
// its folder as the main program does, answers each progress tick with an animation
// frame as the controller does, and with -DOGO ends a run the way the controller
// reports it: the last run written to "Timer", then SETSTATE (0, 2) and (state, 0) to
// the agent.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/folder_question.h"
#include "platform/folders.h"
#include "platform/local_channel.h"
#include "store/clock.h"
#include "store/options_data.h"
#include "store/timer_data.h"

namespace {

using namespace cv;

void Log(const std::string& line) {
  MakeDirs(DataFolder());
  const int fd = ::open(JoinPath(DataFolder(), "fake-main.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string text = line + "\n";
  [[maybe_unused]] const ssize_t n = ::write(fd, text.data(), text.size());
  ::close(fd);
}

ChannelMessage State(int64_t w, int64_t l) {
  ChannelMessage m;
  m.kind = ChannelKind::kSetState;
  m.w = w;
  m.l = l;
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  std::string args;
  bool dogo = false;
  std::string hold;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    args += " " + arg;
    dogo |= arg == "-DOGO";
    if (arg.rfind("DATA=", 0) == 0) SetDataFolder(arg.substr(5));
    if (arg.rfind("-HOLD=", 0) == 0) hold = arg.substr(6);
  }
  Log("start" + args);
  auto lock = InstanceLock::TryAcquire(EndpointLockPath(kMainEndpoint));
  if (!lock) {
    Log("second start");
    return 0;
  }
  const std::string agent = EndpointSocketPath(kAgentEndpoint);
  int frame = 0;
  auto server = ChannelServer::Start(EndpointSocketPath(kMainEndpoint), [&](const ChannelMessage& m,
                                                                            ChannelServer::Reply reply) {
    if (m.kind == ChannelKind::kFolder) {
      reply(1, RealFolderPath(DataFolder()));
      Log("got FOLDER");
      return;
    }
    reply(1);
    Log(std::string("got ") + ChannelKindName(m.kind) + " " + std::to_string(m.w) + " " + std::to_string(m.l));
    if (m.kind == ChannelKind::kSetState && m.l == 1) SendChannelMessage(agent, State(frame++ % 8, 1), std::chrono::seconds(2));
  });
  if (dogo) {
    CTimerData timer;
    timer.Load();
    timer.lastRun = NowSeconds();
    timer.Save();
    COptionsData options;
    options.ReadFileValues();
    PostChannelMessage(agent, State(0, 2));
    PostChannelMessage(agent, State(options.autoDownload, 0));
    Log("run ended");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  for (int i = 0; !hold.empty() && !FileExists(hold) && i < 3600; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  server.reset();
  Log("exit");
  return 0;
}
