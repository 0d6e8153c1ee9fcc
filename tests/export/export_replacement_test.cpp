// An export written over a file the user already has: the file keeps the permissions
// and group the user gave it, and a symbolic link at the name stays a link while the
// file it leads to is replaced. And what an export killed in the middle leaves
// beside its file: the next export to that folder takes it away, and nothing else.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "child_processes.h"
#include "leftover_table.h"
#include "export_cases.h"
#include "full_disk_shim.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace cv::test {
namespace {

class ExportReplacement : public ExportWorld {
 protected:
  void SetUp() override {
    ExportWorld::SetUp();
    oldMask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(oldMask_);
    ExportWorld::TearDown();
  }
  mode_t oldMask_ = 022;
};

// A group the file may be given that is not the one a new file gets: any group for
// the superuser, else another group of this user; the own group when there is none.
gid_t AnotherGroup() {
  if (::geteuid() == 0) return ::getegid() == 4242 ? 4243 : 4242;
  std::vector<gid_t> groups(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
  if (!groups.empty()) groups.resize(static_cast<size_t>(::getgroups(static_cast<int>(groups.size()), groups.data())));
  for (const gid_t g : groups)
    if (g != ::getegid()) return g;
  return ::getegid();
}

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(ExportReplacement, AFileReplacedKeepsItsModeAndGroupAndALinkStaysALinkToTheNewFile) {
  const std::string oldBytes = "the user's earlier export\n";
  const gid_t group = AnotherGroup();
  struct Start {
    const char* name;
    mode_t mode;
    bool link;  // the name is a link to the file, kept in a folder beside it
  };
  const Start starts[] = {{"mode 0600", 0600, false},
                          {"mode 0640", 0640, false},
                          {"mode 0644", 0644, false},
                          {"a link to a file of mode 0640", 0640, true}};
  for (const ExportCase& c : UserFileExports(compiler_, ProgramHtmlExport())) {
    for (const Start& start : starts) {
      SCOPED_TRACE(std::string(c.name) + ", " + start.name);
      const std::string folder = PrivateTempFolder() + "replacement";
      std::filesystem::remove_all(folder);
      ASSERT_TRUE(MakeDirs(folder + "/kept"));
      const std::string target = folder + "/" + c.file;
      const std::string file = start.link ? folder + "/kept/" + c.file : target;
      ASSERT_TRUE(WriteBufferToFile(file, oldBytes));
      ASSERT_EQ(::chown(file.c_str(), static_cast<uid_t>(-1), group), 0);
      ASSERT_EQ(::chmod(file.c_str(), start.mode), 0);
      const std::string linkText = std::string("kept/") + c.file;  // relative, as users make them
      if (start.link) {
        ASSERT_EQ(::symlink(linkText.c_str(), target.c_str()), 0);
      }

      EXPECT_EQ(c.run(*this, target), "");

      struct stat at {}, written {};
      ASSERT_EQ(::lstat(target.c_str(), &at), 0);
      if (start.link) {
        ASSERT_TRUE(S_ISLNK(at.st_mode)) << "the link was replaced by a file";
        EXPECT_EQ(std::filesystem::read_symlink(target).string(), linkText);
      }
      ASSERT_EQ(::lstat(file.c_str(), &written), 0);
      ASSERT_TRUE(S_ISREG(written.st_mode));
      EXPECT_EQ(written.st_mode & 07777, start.mode);
      EXPECT_EQ(written.st_gid, group);
      const std::string bytes = ReadFileToString(file);
      EXPECT_FALSE(bytes.empty());
      EXPECT_NE(bytes, oldBytes) << "the file the name leads to holds the new export";
      // Nothing else is left in either folder.
      std::vector<std::string> names{c.file, "kept"};
      std::sort(names.begin(), names.end());
      EXPECT_EQ(NamesIn(folder), names);
      EXPECT_EQ(NamesIn(folder + "/kept"),
                start.link ? std::vector<std::string>{c.file} : std::vector<std::string>{});
    }
  }
}

// The new files of replacements in `folder` (".<file>.clipvane-new.<pid>.<n>") of process `pid`.
std::vector<std::string> NewFilesOf(const std::string& folder, pid_t pid) {
  std::vector<std::string> found;
  const std::string mark = ".clipvane-new." + std::to_string(pid) + ".";
  for (const std::string& name : NamesIn(folder))
    if (name.find(mark) != std::string::npos) found.push_back(name);
  return found;
}

// An archive export in a process of its own whose writes below `folder` never end:
// it stays in the middle of the export, its new file made and empty, until killed.
pid_t StartStalledExport(const std::string& folder, const std::string& target) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ArmStalledDisk(folder);
    ExportReviewArticles(target, 0, 0, 0, 0);
    ::_exit(3);  // never reached: the first write waits
  }
  return pid;
}

// The new file of the export in process `pid`, once it is there.
std::string AwaitNewFile(const std::string& folder, pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::vector<std::string> found = NewFilesOf(folder, pid);
    if (!found.empty()) return found.front();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return {};
}

TEST_F(ExportReplacement, WhatAKilledExportLeftGoesWithTheNextExportToItsFolderAndNothingElseDoes) {
  // The export processes are forks of this one: it must not have threads of its own
  // then, whose locks a fork would take along held.
  ASSERT_EQ(NamesIn("/proc/self/task").size(), 1u) << "this test forks and must run alone in its process";
  const std::string folder = PrivateTempFolder() + "leftovers";
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(MakeDirs(folder));
  const std::string target = folder + "/archivio.cva";
  ASSERT_TRUE(WriteBufferToFile(target, "the user's earlier archive"));

  // An export in the middle of its file, in a process that goes on running.
  const pid_t running = StartStalledExport(folder, folder + "/altro.cva");
  ASSERT_GT(running, 0);
  ChildToKill runningChild{running};
  const std::string live = AwaitNewFile(folder, running);
  ASSERT_FALSE(live.empty()) << "the export never began its file";

  // kill -9 in the middle of an archive export.
  const pid_t killed = StartStalledExport(folder, target);
  ASSERT_GT(killed, 0);
  ChildToKill killedChild{killed};
  const std::string leftover = AwaitNewFile(folder, killed);
  ASSERT_FALSE(leftover.empty()) << "the export never began its file";
  killedChild.Kill();
  std::vector<std::string> before{"archivio.cva", leftover, live};
  std::sort(before.begin(), before.end());
  ASSERT_EQ(NamesIn(folder), before);

  // Files that only look like such leftovers: the user's own files of any shape of
  // name (the shape older versions gave their new files included), a link, a folder.
  const std::string dead = std::to_string(killed);
  const std::vector<std::string> lookAlikes = {"archivio.cva.tmp",
                                               "archivio.cva.tmp." + dead,
                                               "archivio.cva.tmp." + dead + ".0",
                                               "Verbale.odt.tmp." + dead + ".2",
                                               "archivio.cva.clipvane-new." + dead + ".0",
                                               ".archivio.cva.clipvane-new." + dead + ".x",
                                               ".archivio.cva.clipvane-new.0" + dead + ".1",
                                               ".appunti.txt.clipvane-new." + dead + ".0.bak",
                                               ".clipvane-new." + dead + ".0"};
  for (const std::string& name : lookAlikes) ASSERT_TRUE(WriteBufferToFile(folder + "/" + name, "the user's"));
  ASSERT_TRUE(WriteBufferToFile(folder + "/bersaglio.txt", "a link's file"));
  const std::string link = ".collegamento.cva.clipvane-new." + dead + ".0";
  ASSERT_EQ(::symlink("bersaglio.txt", (folder + "/" + link).c_str()), 0);
  const std::string subFolder = ".cartella.clipvane-new." + dead + ".0";
  ASSERT_TRUE(MakeDirs(folder + "/" + subFolder));
  std::vector<std::string> expected = lookAlikes;
  expected.insert(expected.end(), {"archivio.cva", "bersaglio.txt", link, subFolder, live});
  std::sort(expected.begin(), expected.end());

  // The next export to the folder.
  const ArchiveExportResult next = ExportReviewArticles(target, 0, 0, 0, 0);
  EXPECT_TRUE(next.ok) << next.error;
  EXPECT_EQ(NamesIn(folder), expected) << "only the killed export's file goes";
  EXPECT_EQ(ReadFileToString(folder + "/bersaglio.txt"), "a link's file");

  // Once the other export is killed too, its file goes with the next export.
  runningChild.Kill();
  EXPECT_TRUE(ExportReviewArticles(target, 0, 0, 0, 0).ok);
  expected.erase(std::find(expected.begin(), expected.end(), live));
  EXPECT_EQ(NamesIn(folder), expected);
}

// An export sweeps the folder it writes in for what killed saves left, and takes away
// only the program's own: the user's files of look-alike names stay as they were.
TEST_F(ExportReplacement, AnExportTakesAwayOnlyTheProgramsOwnLeftoversFromItsFolder) {
  const std::string folder = PrivateTempFolder() + "leftover-table/";
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(MakeDirs(folder));
  PlantedLeftovers planted(folder);
  ASSERT_TRUE(planted.Planted());
  const ArchiveExportResult result = ExportReviewArticles(folder + "archivio.cva", 0, 0, 0, 0);
  EXPECT_TRUE(result.ok) << result.error;
  EXPECT_EQ(planted.Check(), "");
}

}  // namespace
}  // namespace cv::test
