#include "agent/main_program.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/log.h"
#include "store/central_host.h"

extern char** environ;

namespace cv {

std::vector<std::string> MainProgramArguments(const std::string& switchText) {
  if (switchText.empty()) return {};
  return {switchText};
}

ProgramLauncher::ProgramLauncher(std::string folder) : folder_(std::move(folder)) {
  if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
}

bool ProgramLauncher::Start(const std::string& program, const std::vector<std::string>& arguments) {
  // Only the program of the agent's own folder, named by its absolute path: nothing
  // found through PATH or the working folder is ever run.
  if (folder_.empty() || folder_[0] != '/' || program.empty() || program.find('/') != std::string::npos) return false;
  const std::string path = folder_ + program;
  std::vector<std::string> all = {program};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The sample server a session named may have ended with it: the program started
  // here inherits none of its variables (the sample launcher names a live one).
  std::vector<std::string> env = EnvironmentWithoutSampleCentral();
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), envp.data());
  if (error != 0) {
    LogLine("cannot start " + path + ": " + std::strerror(error));
    return false;
  }
  ++*alive_;
  std::thread([pid, alive = alive_] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    --*alive;
  }).detach();
  return true;
}

bool ChannelMainProgram::Answers() { return EndpointAnswers(EndpointSocketPath(kMainEndpoint)); }

FolderAnswer ChannelMainProgram::AskDataFolder(const std::string& dataFolder) {
  // The main program answers the question on its channel's own thread, at once.
  return cv::AskDataFolder(EndpointSocketPath(kMainEndpoint), dataFolder, std::chrono::seconds(5));
}

bool ChannelMainProgram::Post(const ChannelMessage& message) {
  return PostChannelMessage(EndpointSocketPath(kMainEndpoint), message);
}

bool ChannelMainProgram::Start(const std::string& switchText) {
  // Where the sample server's launcher is installed beside it, the main program is
  // started through it, as the run command starts it: with the local sample central
  // server for as long as it runs when its settings name no central server, alone
  // otherwise.
  if (::access((launcher_.Folder() + kSampleLauncherName).c_str(), X_OK) == 0) {
    std::vector<std::string> arguments = {"--start", launcher_.Folder() + kMainProgramName};
    for (auto& a : MainProgramArguments(switchText)) arguments.push_back(std::move(a));
    return launcher_.Start(kSampleLauncherName, arguments);
  }
  return launcher_.Start(kMainProgramName, MainProgramArguments(switchText));
}

}  // namespace cv
