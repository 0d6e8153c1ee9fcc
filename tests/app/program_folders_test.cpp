// The program as a process, on the folders it runs for: an unattended run whose data
// folder is missing does nothing anywhere (alone, and beside a program running on the
// default folder); a relative XDG_DATA_HOME is ignored for the default below the home
// folder, and the running program names its folder as an absolute path; the log of an
// unattended run that started the agent ends with the run's own last line.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "folder_and_log.h"
#include "free_port.h"
#include "platform/files.h"
#include "platform/folder_question.h"
#include "platform/folders.h"
#include "platform/local_channel.h"
#include "platform/settings_store.h"
#include "program_run.h"
#include "spawn_program.h"
#include "store/registry.h"

namespace cv {
namespace {

using test::ProgramFolders;

using test::ChangedFiles;
using test::FolderBytes;
using test::LogLines;

// The world of one user for these runs: settings, a data home and a runtime folder of
// its own, the central server on a port where nobody listens.
struct UserWorld {
  explicit UserWorld(const std::string& name) : folders(name) {
    share = folders.root + "share";
    runtime = folders.root + "run";
    MakeDirs(runtime, 0700);
    defaultData = share + "/Clipvane/Data";
    folders.Set("DefaultServerHost", RegValue::Str("127.0.0.1:" + std::to_string(test::FreeLoopbackPort())));
    folders.Set("id", RegValue::Str("87"));
  }
  std::vector<std::pair<std::string, std::string>> Environment() const {
    return {{"DISPLAY", ""},
            {"WAYLAND_DISPLAY", ""},
            {"CLIPVANE_REGISTRY_FILE", ""},
            {"XDG_CONFIG_HOME", folders.config},
            {"XDG_DATA_HOME", share},
            {"XDG_RUNTIME_DIR", runtime}};
  }
  // The default data folder with an archive in it: the source list and a review.
  void MakeDefaultArchive() const {
    ASSERT_TRUE(MakeDirs(defaultData, 0700));
    ASSERT_TRUE(WriteFileAtomic(defaultData + "/Papers.cfg",
                                ReadWholeFile(std::string(CV_FIXTURES_DIR) + "/sources/Papers.cfg").value_or("")));
    ASSERT_TRUE(test::MakeProgramReviews(defaultData, {{"Borsa", "borsa"}}, {1}));
  }
  test::ProgramOutcome Run(const std::vector<std::string>& args, const std::string& errName) const {
    test::ProgramOutcome out;
    const std::string errFile = folders.root + errName;
    const pid_t pid = test::SpawnProgram(CV_CLIPVANE_BINARY, args, Environment(), errFile);
    if (pid > 0) out.code = test::WaitForExit(pid);
    out.log = ReadWholeFile(errFile).value_or("");
    return out;
  }

  ProgramFolders folders;
  std::string share, runtime, defaultData;
};

// `Clipvane -DOGO` for a data folder that is missing (DATA=, or the "DataPath" setting:
// an archive on a disk that is not mounted) runs nothing: not in the default folder,
// whose archive stays byte for byte as it was, not in the missing folder, which is not
// made, and not through a program running on the default folder, which is handed
// nothing. It ends with exit code 4 and one line naming the missing folder.
TEST(ProgramFolders, AnUnattendedRunForAMissingDataFolderRunsNothingAnywhere) {
  struct Case {
    const char* name;
    bool fromSetting;  // the folder comes from "DataPath", not DATA=
  } cases[] = {{"DATA= names it", false}, {"the setting DataPath names it", true}};
  for (const auto& c : cases) {
    for (const bool beside : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (beside ? ", beside a program on the default folder" : ", alone"));
      UserWorld world(std::string("missing-") + (c.fromSetting ? "setting" : "data") + (beside ? "-beside" : ""));
      world.MakeDefaultArchive();
      const std::string missing = world.folders.root + "disk-not-mounted/Rassegne";
      std::vector<std::string> args = {"-DOGO"};
      if (c.fromSetting) {
        ASSERT_TRUE(world.folders.Set("DataPath", RegValue::Str(missing)));
      } else {
        args.push_back("DATA=" + missing);
      }
      // Alone, a run that went to the default folder would fail at once at the server
      // that is not there, rather than wait to retry it.
      if (!beside) ASSERT_TRUE(world.folders.Set("UnattendedRetries", RegValue::Dword(0)));
      pid_t first = -1;
      const std::string firstLog = world.folders.root + "first-stderr";
      if (beside) {
        // A run on the default folder, waiting five minutes to retry its server. The
        // setting would send it to the missing folder too: it gets DATA= the default.
        first = test::SpawnProgram(CV_CLIPVANE_BINARY, {"-DOGO", "DATA=" + world.defaultData}, world.Environment(),
                                   firstLog);
        ASSERT_GT(first, 0);
        ASSERT_TRUE(test::LogShows(firstLog, "a new try in 5 minutes", first)) << ReadWholeFile(firstLog).value_or("");
      }
      const auto before = FolderBytes(world.defaultData);
      const test::ProgramOutcome o = world.Run(args, "second-stderr");
      EXPECT_EQ(o.code, 4) << o.log;
      const std::vector<std::string> lines = LogLines(o.log);
      EXPECT_EQ(lines.size(), 1u) << o.log;
      if (!lines.empty()) {
        EXPECT_NE(lines[0].find("the data folder " + missing + " named by"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("does nothing"), std::string::npos) << lines[0];
      }
      EXPECT_EQ(ChangedFiles(before, FolderBytes(world.defaultData)), std::vector<std::string>{})
          << "the default archive was touched";
      EXPECT_FALSE(FileExists(missing)) << "the missing folder was made";
      EXPECT_FALSE(FileExists(world.folders.root + "disk-not-mounted")) << "the missing folder's parent was made";
      if (beside) {
        // The program on the default folder got nothing and still waits.
        EXPECT_EQ(::waitpid(first, nullptr, WNOHANG), 0) << ReadWholeFile(firstLog).value_or("");
        ASSERT_EQ(::kill(first, SIGTERM), 0);
        EXPECT_EQ(test::WaitForExit(first), 1);
      }
    }
  }
}

// XDG_DATA_HOME set to a relative folder is ignored, as the base-directory rules say:
// runs started from two working folders both use the default below the home folder
// (never a folder of the working folder's), and the running program names it as an
// absolute path, so that a second start compares like with like.
TEST(ProgramFolders, ARelativeDataHomeIsIgnoredForTheDefaultBelowTheHomeFolder) {
  UserWorld world("relative-data-home");
  const std::string home = RealFolderPath(world.folders.root) + "home";
  const std::string x = world.folders.root + "x", y = world.folders.root + "y";
  for (const std::string& folder : {home, x, y}) ASSERT_TRUE(MakeDirs(folder, 0700));
  auto environment = world.Environment();
  for (auto& [name, value] : environment)
    if (name == "XDG_DATA_HOME") value = "rel";
  environment.emplace_back("HOME", home);
  const std::string data = home + "/.local/share/Clipvane/Data/";
  // The source list is there, so that the run goes as far as its server.
  ASSERT_TRUE(MakeDirs(data, 0700));
  ASSERT_TRUE(WriteFileAtomic(data + "Papers.cfg",
                              ReadWholeFile(std::string(CV_FIXTURES_DIR) + "/sources/Papers.cfg").value_or("")));
  // A run started in x waits to retry its server.
  const std::string firstLog = world.folders.root + "first-stderr";
  const pid_t first = test::SpawnProgram(CV_CLIPVANE_BINARY, {"-DOGO"}, environment, firstLog, false, "", x);
  ASSERT_GT(first, 0);
  ASSERT_TRUE(test::LogShows(firstLog, "a new try in 5 minutes", first)) << ReadWholeFile(firstLog).value_or("");
  EXPECT_TRUE(FileExists(data + "Options")) << "the run did not use the default below the home folder";
  EXPECT_FALSE(FileExists(x + "/rel")) << "a data folder was made below the working folder";
  // It names its folder as an absolute path.
  const std::string saved = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
  ::setenv("XDG_RUNTIME_DIR", world.runtime.c_str(), 1);
  const auto answer = AskChannel(EndpointSocketPath(kMainEndpoint), {ChannelKind::kFolder, 0, 0, data},
                                 std::chrono::seconds(10));
  ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->text, data);
  // A start from y is for the same folder, and hands its run over.
  const std::string secondLog = world.folders.root + "second-stderr";
  const pid_t second = test::SpawnProgram(CV_CLIPVANE_BINARY, {"-DOGO"}, environment, secondLog, false, "", y);
  ASSERT_GT(second, 0);
  EXPECT_EQ(test::WaitForExit(second), 0);
  const std::vector<std::string> lines = LogLines(ReadWholeFile(secondLog).value_or(""));
  ASSERT_EQ(lines.size(), 1u) << ReadWholeFile(secondLog).value_or("");
  EXPECT_NE(lines[0].find("on the data folder " + WithoutTrailingSlashes(data) + " and takes this start's run"),
            std::string::npos)
      << lines[0];
  EXPECT_FALSE(FileExists(y + "/rel")) << "a data folder was made below the working folder";
  ASSERT_EQ(::kill(first, SIGTERM), 0);
  EXPECT_EQ(test::WaitForExit(first), 1);
}

// An unattended run starts the agent beside it, which (without a display) says on the
// run's standard error that it keeps the schedule. The run's log ends with the run's
// own last line all the same, also when the agent is slow to come up (here it takes four
// seconds before it starts, longer than the run, which fails at its server at once): the
// run waits for the agent, which has said its line before the run begins.
TEST(ProgramFolders, TheLogOfARunThatStartedASlowAgentEndsWithTheRunsLastLine) {
  UserWorld world("agent-line");
  world.folders.Set("UnattendedRetries", RegValue::Dword(0));
  ASSERT_TRUE(WriteFileAtomic(world.folders.data + "/Papers.cfg",
                              ReadWholeFile(std::string(CV_FIXTURES_DIR) + "/sources/Papers.cfg").value_or("")));
  // The program in a folder of its own, beside an agent that starts late.
  const std::string bin = world.folders.root + "bin/";
  ASSERT_TRUE(MakeDirs(bin));
  std::filesystem::copy_file(CV_CLIPVANE_BINARY, bin + "Clipvane");
  ASSERT_TRUE(WriteFileAtomic(bin + "ClipvaneAgent",
                              std::string("#!/bin/sh\nsleep 4\nexec '") + CV_AGENT_BINARY + "' \"$@\"\n"));
  ASSERT_EQ(::chmod((bin + "ClipvaneAgent").c_str(), 0755), 0);
  const std::string errFile = world.folders.root + "program-stderr";
  const pid_t pid =
      test::SpawnProgram(bin + "Clipvane", {"-DOGO", "DATA=" + world.folders.data}, world.Environment(), errFile);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(test::WaitForExit(pid), 1);
  const std::string log = ReadWholeFile(errFile).value_or("");
  const std::vector<std::string> lines = LogLines(log);
  ASSERT_FALSE(lines.empty());
  size_t agent = lines.size();
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find("the agent keeps the schedule") != std::string::npos) agent = i;
  ASSERT_LT(agent, lines.size()) << "the agent said nothing\n" << log;
  EXPECT_NE(lines.back().find("the download run has"), std::string::npos) << log;
  EXPECT_LT(agent, lines.size() - 1) << log;
}

}  // namespace
}  // namespace cv
