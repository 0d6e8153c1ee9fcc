// The main program as the agent reaches it: over the local channel while it runs (asked
// first which data folder it has open before a scheduled run is handed to it), started
// from the agent's own folder when it does not.
//
// A program is started with posix_spawn from an absolute path in the agent's folder,
// with its switch as one argument and no shell in between; the agent's descriptors
// are close-on-exec, so the child inherits none of them. Every child is reaped when
// it ends, and the agent knows whether one it started still lives (a main program on
// its way that does not listen yet).
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "agent/agent.h"

namespace cv {

inline constexpr const char* kMainProgramName = "Clipvane";
// The run command's launcher of the main program with the local sample central server.
inline constexpr const char* kSampleLauncherName = "ClipvaneSampleServer";

// The arguments after the program's name for a switch ("" gives none).
std::vector<std::string> MainProgramArguments(const std::string& switchText);

class ProgramLauncher {
 public:
  // `folder`: absolute, with or without a trailing slash.
  explicit ProgramLauncher(std::string folder);
  // Starts `program` of the folder with `arguments`; false when it could not be
  // started (a relative folder, a missing or unrunnable file).
  bool Start(const std::string& program, const std::vector<std::string>& arguments);
  // A program started here has not ended yet.
  bool AnyAlive() const { return *alive_ > 0; }
  // The folder, with its trailing slash.
  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
  std::shared_ptr<std::atomic<int>> alive_ = std::make_shared<std::atomic<int>>(0);
};

class ChannelMainProgram : public MainProgram {
 public:
  // `folder`: where Clipvane is (the agent's own folder).
  explicit ChannelMainProgram(std::string folder) : launcher_(std::move(folder)) {}
  bool Answers() override;
  FolderAnswer AskDataFolder(const std::string& dataFolder) override;
  bool Post(const ChannelMessage& message) override;
  bool Start(const std::string& switchText) override;
  bool StartedOneAlive() override { return launcher_.AnyAlive(); }

 private:
  ProgramLauncher launcher_;
};

}  // namespace cv
