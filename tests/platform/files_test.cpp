#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <spawn.h>
#include <sys/wait.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>
#include <fstream>

#include "child_processes.h"
#include "platform/folders.h"

namespace cv {
namespace {

TEST(Files, AtomicWriteReplacesWholeAndLeavesNoTemporary) {
  const std::string dir = PrivateTempFolder() + "files-test/";
  ASSERT_TRUE(MakeDirs(dir));
  const std::string path = dir + "Options";
  ASSERT_TRUE(WriteFileAtomic(path, "first"));
  ASSERT_TRUE(WriteFileAtomic(path, std::string("sec\0ond", 7), 0600));
  EXPECT_EQ(*ReadWholeFile(path), std::string("sec\0ond", 7));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(WriteFileAtomic(dir + "missing-folder/x", "y"));
  EXPECT_FALSE(ReadWholeFile(dir + "none").has_value());
}

// A file the user named is written where the name leads: through a chain of links, to
// a link's missing file, never over what is not a file, never round a loop of links.
TEST(Files, AUsersFileIsWrittenWhereItsNameLeadsAndOnlyOverAFile) {
  const std::string dir = PrivateTempFolder() + "user-file-test/";
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(MakeDirs(dir + "folder"));
  ASSERT_TRUE(WriteFileAtomic(dir + "file", "old"));
  ASSERT_EQ(::mkfifo((dir + "fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    const char* link;    // the name written, a link to `leadsTo`
    const char* leadsTo;
    const char* file;    // what is written ("" when refused)
    int error;
  } cases[] = {
      {"a chain of two links", "second", "first", "file", 0},
      {"a link whose file is missing", "dangling", "new-file", "new-file", 0},
      {"a link to a folder", "to-folder", "folder", "", EISDIR},
      {"a link to a FIFO", "to-fifo", "fifo", "", EINVAL},
      {"a loop of links", "loop", "loop", "", ELOOP},
  };
  ASSERT_EQ(::symlink("file", (dir + "first").c_str()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = dir + c.link;
    ASSERT_EQ(::symlink(c.leadsTo, name.c_str()), 0);
    int error = 0;
    EXPECT_EQ(WriteUserFile(name, "new", &error), c.error == 0);
    EXPECT_EQ(error, c.error);
    struct stat st {};
    ASSERT_EQ(::lstat(name.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    if (*c.file) {
      EXPECT_EQ(ReadWholeFile(dir + c.file).value_or(""), "new");
    }
  }
  EXPECT_TRUE(IsDirectory(dir + "folder"));
  struct stat fifo {};
  ASSERT_EQ(::lstat((dir + "fifo").c_str(), &fifo), 0);
  EXPECT_TRUE(S_ISFIFO(fifo.st_mode));
  for (const auto& e : std::filesystem::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().find(".clipvane-new."), std::string::npos) << e.path();
}

// The program's own file (settings, data) at a name where the user put a link of their
// own, as a settings file kept in a dotfiles folder: the file the link leads to is
// replaced, the link stays, and the file's mode is never wider than before nor than
// the program's own. What is no file stays; a link of someone else is replaced.
TEST(Files, TheProgramsOwnFileIsWrittenThroughTheUsersOwnLink) {
  const std::string dir = PrivateTempFolder() + "own-file-link-test/";
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(MakeDirs(dir + "dotfiles/folder"));
  struct Case {
    const char* name;
    std::string leadsTo;  // the link at the name, "" for a plain file there
    int before;           // the mode of the file there (0: none)
    int asked;            // the program's mode
    int after;            // the file's mode afterwards, 0 when the write is refused
  } cases[] = {
      {"a link to a file more open than the program's", dir + "dotfiles/registry", 0644, 0600, 0600},
      {"a relative link to a private file", "dotfiles/Options", 0600, 0644, 0600},
      {"a link to a file of the group", "dotfiles/Timer", 0640, 0644, 0640},
      {"a link to a missing file", "dotfiles/new", 0, 0600, 0600},
      {"a link to a folder", "dotfiles/folder", 0, 0600, 0},
      {"a plain file", "", 0644, 0600, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = dir + "at-" + std::to_string(&c - cases);
    const std::string file = c.leadsTo.empty() ? name : c.leadsTo[0] == '/' ? c.leadsTo : dir + c.leadsTo;
    if (c.before != 0) {
      ASSERT_TRUE(WriteFileAtomic(file, "old"));
      ASSERT_EQ(::chmod(file.c_str(), static_cast<mode_t>(c.before)), 0);
    }
    if (!c.leadsTo.empty()) ASSERT_EQ(::symlink(c.leadsTo.c_str(), name.c_str()), 0);
    int error = 0;
    EXPECT_EQ(WriteFileAtomic(name, "new", c.asked, &error), c.after != 0) << std::strerror(error);
    struct stat st {};
    ASSERT_EQ(::lstat(name.c_str(), &st), 0);
    EXPECT_EQ(S_ISLNK(st.st_mode), !c.leadsTo.empty()) << "the link stays a link";
    if (c.after == 0) {
      EXPECT_TRUE(IsDirectory(file));
      continue;
    }
    EXPECT_EQ(ReadWholeFile(name).value_or(""), "new");
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, static_cast<unsigned>(c.after));
  }
  // A link that another user put at the name is not followed: it is replaced.
  if (::geteuid() == 0) {
    ASSERT_TRUE(WriteFileAtomic(dir + "dotfiles/theirs", "theirs"));
    ASSERT_EQ(::symlink((dir + "dotfiles/theirs").c_str(), (dir + "foreign").c_str()), 0);
    ASSERT_EQ(::lchown((dir + "foreign").c_str(), 65534, 65534), 0);
    EXPECT_TRUE(WriteFileAtomic(dir + "foreign", "new", 0600));
    struct stat st {};
    ASSERT_EQ(::lstat((dir + "foreign").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadWholeFile(dir + "dotfiles/theirs").value_or(""), "theirs");
  }
  for (const std::string folder : {dir, dir + "dotfiles/"})
    for (const auto& e : std::filesystem::directory_iterator(folder))
      EXPECT_EQ(e.path().filename().string().find(".clipvane-new."), std::string::npos) << e.path();
}

// Begins a replacement of the file CV_REPLACEMENT_PROBE names, writes half of it and
// waits there until killed: a save in the middle of its file, in a process of its own.
TEST(Files, StoppedReplacementProbe) {
  const char* target = std::getenv("CV_REPLACEMENT_PROBE");
  if (!target) GTEST_SKIP() << "run by TheSweepOfLeftoversRemovesOnlyTheProgramsOwnDeadNewFiles";
  FileReplacement save;
  ASSERT_TRUE(save.Begin(target, 0600) && save.Write("half a file"));
  for (;;) ::pause();
}

// A replacement begun in a process of its own (this test program, running the probe
// above) that then stops: its new file, named as the program names it, once the
// process has made it.
std::string NewFileOfAStoppedReplacement(const std::string& target, test::ChildToKill& child) {
  std::string self(4096, '\0');
  self.resize(static_cast<size_t>(::readlink("/proc/self/exe", self.data(), self.size())));
  std::string filter = "--gtest_filter=Files.StoppedReplacementProbe";
  char* argv[] = {self.data(), filter.data(), nullptr};
  std::string variable = "CV_REPLACEMENT_PROBE=" + target;
  char* envp[] = {variable.data(), nullptr};
  if (posix_spawn(&child.pid, self.c_str(), nullptr, nullptr, argv, envp) != 0) return {};
  const std::string folder = target.substr(0, target.rfind('/') + 1);
  const std::string prefix = "." + target.substr(folder.size()) + ".clipvane-new." + std::to_string(child.pid) + ".";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& e : std::filesystem::directory_iterator(folder))
      if (e.path().filename().string().rfind(prefix, 0) == 0) return e.path().filename().string();
    if (::waitpid(child.pid, nullptr, WNOHANG) == child.pid) {
      child.pid = 0;
      return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return {};
}

// The sweep of what killed replacements left removes only files the program provably
// made: hidden, carrying the program's mark, the target's name and the number of a
// process that no longer runs, regular, this user's and locked by nobody. A user's file
// of any other name stays, whatever its shape, content or mode; so does the new file
// of a process that still runs.
TEST(Files, TheSweepOfLeftoversRemovesOnlyTheProgramsOwnDeadNewFiles) {
  const std::string dir = PrivateTempFolder() + "leftover-sweep/";
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(MakeDirs(dir));
  test::ChildToKill killed, running;
  const std::string leftover = NewFileOfAStoppedReplacement(dir + "Verbale.odt", killed);
  const std::string live = NewFileOfAStoppedReplacement(dir + "Options", running);
  ASSERT_FALSE(leftover.empty());
  ASSERT_FALSE(live.empty());
  const std::string dead = std::to_string(killed.pid);
  killed.Kill();

  struct Name {
    std::string name;
    const char* content;
    int mode;
    bool removed;
  } names[] = {
      {leftover, nullptr, 0, true},
      {live, nullptr, 0, false},
      {"notes.tmp.2024.1", "the user's notes", 0644, false},
      {"Verbale.odt.tmp." + dead + ".2", "a user's draft", 0644, false},
      {"conti.tmp." + dead + ".0", "", 0600, false},
      {"Options.clipvane-new." + dead + ".0", "not hidden", 0644, false},
      {".clipvane-new." + dead + ".0", "no target's name", 0644, false},
      {".Verbale.odt.clipvane-new.0" + dead + ".1", "a number with a leading zero", 0644, false},
      {".Verbale.odt.clipvane-new." + dead + ".1.bak", "something after the numbers", 0644, false},
      {".Verbale.odt.clipvane-new." + dead, "one number", 0644, false},
  };
  for (const Name& n : names) {
    if (!n.content) continue;
    ASSERT_TRUE(WriteFileAtomic(dir + n.name, n.content, n.mode));
  }
  // A link and a folder under the name of the program's own leftover.
  const std::string link = ".link.clipvane-new." + dead + ".0", folder = ".folder.clipvane-new." + dead + ".0";
  ASSERT_TRUE(WriteFileAtomic(dir + "bersaglio", "a link's file"));
  ASSERT_EQ(::symlink("bersaglio", (dir + link).c_str()), 0);
  ASSERT_TRUE(MakeDirs(dir + folder));

  EXPECT_EQ(RemoveLeftoverReplacements(dir), 1);
  for (const Name& n : names) {
    SCOPED_TRACE(n.name);
    struct stat st {};
    EXPECT_EQ(::lstat((dir + n.name).c_str(), &st) != 0, n.removed);
    if (!n.removed && n.content) {
      EXPECT_EQ(ReadWholeFile(dir + n.name), n.content);
      EXPECT_EQ(st.st_mode & 0777, static_cast<unsigned>(n.mode));
    }
  }
  EXPECT_EQ(ReadWholeFile(dir + "bersaglio"), "a link's file");
  EXPECT_TRUE(IsDirectory(dir + folder));
  struct stat st {};
  EXPECT_EQ(::lstat((dir + link).c_str(), &st), 0);

  // Once the other process ends too, its file goes with the next sweep.
  running.Kill();
  EXPECT_EQ(RemoveLeftoverReplacements(dir), 1);
  EXPECT_FALSE(FileExists(dir + live));

  // A target whose name is as long as a name may be still gets its new file: the
  // target's name in it is cut, the program's mark and numbers kept.
  const std::string longName(255, 'n');
  ASSERT_TRUE(WriteFileAtomic(dir + longName, "long"));
  EXPECT_TRUE(WriteUserFile(dir + longName, "longer"));
  EXPECT_EQ(ReadWholeFile(dir + longName), "longer");
  std::filesystem::remove_all(dir);
}

// What stands where a file is expected: each open returns at once, and only a regular
// file (or a link to one, unless links are refused) is taken.
TEST(Files, OnlyRegularFilesAreOpenedAndNothingBlocks) {
  const std::string dir = PrivateTempFolder() + "files-kinds/";
  RemoveFolderTree(dir);
  ASSERT_TRUE(MakeDirs(dir + "folder"));
  ASSERT_TRUE(WriteFileAtomic(dir + "plain", "text"));
  ASSERT_EQ(::mkfifo((dir + "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink((dir + "plain").c_str(), (dir + "link").c_str()), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sockPath = dir + "sock";
  ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, sockPath.c_str(), sockPath.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  struct Case {
    const char* name;
    std::string path;
    int flags;
    const char* why;  // nullptr: opened
  } cases[] = {
      {"regular file", dir + "plain", O_RDONLY, nullptr},
      {"regular file for writing", dir + "plain", O_RDWR | O_NOFOLLOW, nullptr},
      {"link followed", dir + "link", O_RDONLY, nullptr},
      {"link refused", dir + "link", O_RDWR | O_CREAT | O_NOFOLLOW, "is a symbolic link"},
      {"FIFO read", dir + "fifo", O_RDONLY, "is a FIFO"},
      {"FIFO read and write", dir + "fifo", O_RDWR | O_CREAT | O_NOFOLLOW, "is a FIFO"},
      {"FIFO write, no reader", dir + "fifo", O_WRONLY, "is a FIFO"},
      {"folder", dir + "folder", O_RDONLY, "is a folder"},
      {"folder for writing", dir + "folder", O_RDWR, "is a folder"},
      {"device", "/dev/zero", O_RDONLY, "is a device"},
      {"socket", sockPath, O_RDONLY, "is a socket"},
      {"missing", dir + "none", O_RDONLY, "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    // Run each open apart, so that one that blocks fails the case instead of hanging.
    auto opened = std::async(std::launch::async, [&] { return OpenRegularFile(c.path, c.flags, why); });
    if (opened.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      const int writer = ::open(c.path.c_str(), O_WRONLY | O_NONBLOCK);  // lets a blocked FIFO open return
      opened.wait();
      if (writer >= 0) ::close(writer);
      ADD_FAILURE() << "the open blocked";
      continue;
    }
    const int fd = opened.get();
    if (c.why == nullptr) {
      EXPECT_GE(fd, 0) << why;
      if (fd >= 0) {
        EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "left in non-blocking mode";
        ::close(fd);
      }
    } else {
      EXPECT_LT(fd, 0);
      if (fd >= 0) ::close(fd);
      if (c.why) {
        EXPECT_EQ(why, c.why);
      }
    }
  }
  ::close(sock);
  std::string why;
  EXPECT_FALSE(ReadWholeFile(dir + "fifo", &why).has_value());
  EXPECT_EQ(why, "is a FIFO");
  EXPECT_EQ(*ReadWholeFile(dir + "plain", nullptr, 4), "text");
  EXPECT_FALSE(ReadWholeFile(dir + "plain", &why, 3).has_value());
  EXPECT_EQ(why, "is too large");
  RemoveFolderTree(dir);
}

// A folder tree holding a link to a folder outside it and a link to a file outside it.
class FolderTree : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = PrivateTempFolder() + "files-tree-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    RemoveFolderTree(dir_);
    ASSERT_TRUE(MakeDirs(dir_ + "outside"));
    ASSERT_TRUE(WriteFileAtomic(dir_ + "outside/keep.txt", "keep"));
    ASSERT_TRUE(MakeDirs(dir_ + "tree/sub/deeper"));
    ASSERT_TRUE(WriteFileAtomic(dir_ + "tree/a.gif", "x"));
    ASSERT_TRUE(WriteFileAtomic(dir_ + "tree/sub/deeper/b.gif", "x"));
    ASSERT_EQ(::symlink((dir_ + "outside").c_str(), (dir_ + "tree/sub/link").c_str()), 0);
    ASSERT_EQ(::symlink((dir_ + "outside/keep.txt").c_str(), (dir_ + "tree/file-link").c_str()), 0);
    ASSERT_EQ(::symlink((dir_ + "outside").c_str(), (dir_ + "toplink").c_str()), 0);
  }
  void TearDown() override { RemoveFolderTree(dir_); }
  bool IsLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }
  int Entries(const std::string& folder) {
    int n = 0;
    if (DIR* d = ::opendir(folder.c_str())) {
      while (const dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
      ::closedir(d);
    }
    return n;
  }
  std::string dir_;
};

TEST_F(FolderTree, RemovingDeletesLinksNeverWhatTheyName) {
  EXPECT_TRUE(RemoveFolderTree(dir_ + "tree/"));
  EXPECT_FALSE(FileExists(dir_ + "tree"));
  EXPECT_TRUE(FileExists(dir_ + "outside/keep.txt"));
  EXPECT_FALSE(RemoveFolderTree(dir_ + "tree")) << "already gone";
  // The folder itself a link, even written with a slash: the link goes, what it names stays.
  EXPECT_FALSE(RemoveFolderTree(dir_ + "toplink/"));
  EXPECT_FALSE(IsLink(dir_ + "toplink"));
  EXPECT_TRUE(FileExists(dir_ + "outside/keep.txt"));
  EXPECT_FALSE(RemoveFolderTree(""));
}

TEST_F(FolderTree, EmptyingKeepsTheFolderAndNeverEntersALink) {
  EXPECT_TRUE(EmptyFolderTree(dir_ + "tree/"));
  EXPECT_TRUE(IsDirectory(dir_ + "tree"));
  EXPECT_EQ(Entries(dir_ + "tree"), 0);
  EXPECT_TRUE(FileExists(dir_ + "outside/keep.txt"));
  EXPECT_FALSE(EmptyFolderTree(dir_ + "toplink/"));
  EXPECT_TRUE(IsLink(dir_ + "toplink")) << "emptying leaves a link in the folder's place alone";
  EXPECT_EQ(Entries(dir_ + "outside"), 1);
  EXPECT_FALSE(EmptyFolderTree(dir_ + "missing"));
}

TEST(Folders, PrivateTempIsOnlyForThisUserAndDataFolderCanBeOverridden) {
  struct stat st;
  ASSERT_EQ(stat(PrivateTempFolder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  SetDataFolder("/tmp/somewhere");
  EXPECT_EQ(DataFolder(), "/tmp/somewhere/");
  SetDataFolder("");
  EXPECT_EQ(DataFolder(), DefaultDataFolder());
  EXPECT_NE(DefaultDataFolder().find("Clipvane/Data/"), std::string::npos);
  EXPECT_EQ(JoinPath("a/", "/b"), "a/b");
}

// Run in a process of its own by the next test (CLIPVANE_TEMP_PROBE names the file
// that gets the folder's path); it does nothing in the normal run.
TEST(Folders, PrivateTempProbe) {
  const char* report = std::getenv("CLIPVANE_TEMP_PROBE");
  if (!report) GTEST_SKIP() << "run by PrivateTempGoesWithTheProcessThatMadeIt";
  const std::string folder = PrivateTempFolder();
  MakeDirs(folder + "sub/");
  ASSERT_TRUE(WriteFileAtomic(folder + "sub/page.htm", "<p>article</p>"));
  // A forked child that ends with exit() leaves the folder to this process.
  const pid_t child = fork();
  if (child == 0) std::exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  std::ofstream(report) << folder << "\n" << (access((folder + "sub/page.htm").c_str(), F_OK) == 0 ? "kept" : "gone");
}

TEST(Folders, PrivateTempGoesWithTheProcessThatMadeIt) {
  const std::string report = PrivateTempFolder() + "probe.txt";
  std::string self(4096, '\0');
  self.resize(static_cast<size_t>(readlink("/proc/self/exe", self.data(), self.size())));
  std::string filter = "--gtest_filter=Folders.PrivateTempProbe";
  char* argv[] = {self.data(), filter.data(), nullptr};
  std::vector<std::string> env = {"CLIPVANE_TEMP_PROBE=" + report, "TMPDIR=" + PrivateTempFolder()};
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream in(report);
  std::string folder, kept;
  std::getline(in, folder);
  std::getline(in, kept);
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(kept, "kept") << "a forked child's exit removed its parent's folder";
  EXPECT_NE(access(folder.c_str(), F_OK), 0) << folder << " is still there after its process ended";
}

}  // namespace
}  // namespace cv
