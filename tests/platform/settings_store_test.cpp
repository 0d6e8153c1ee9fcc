/*
 * Checks the settings store mainly through its file on disk: several tests write with one store
 * and read back with another on the same path, so the result rests on what was saved and not on
 * what the first object remembers. The cases run from a typed round trip to two stores
 * interleaving in one process, two processes writing at once, a file with broken lines and a path
 * that cannot be read. The fixture supplies a separate path for each test, and the stores are made
 * inside the tests.
 */
#include "platform/settings_store.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <functional>
#include <mutex>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/log.h"

namespace cv {
namespace {

// The folder is named after the running test, so no two of these tests share a file. The unlink
// gives a fresh start if an earlier run left one; its result is ignored because the file may not
// exist.
class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = PrivateTempFolder() + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ASSERT_TRUE(MakeDirs(dir_));
    path_ = dir_ + "/registry";
    ::unlink(path_.c_str());
  }
  std::string dir_, path_;
};

TEST_F(SettingsStoreTest, TypedValuesSurviveAReloadFromDisk) {
  {
    SettingsStore s(path_);
    EXPECT_TRUE(s.Set("SOFTWARE\\Clipvane", "pointSize", RegValue::Dword(85)));
    // The quotes, the backslash and the newline would break a quoted one-line entry if written
    // raw, and \x80 is a byte outside ASCII.
    EXPECT_TRUE(s.Set("SOFTWARE\\Clipvane\\SMTP", "Server", RegValue::Str("mail \"x\"\\\n\x80")));
    EXPECT_TRUE(s.Set("SOFTWARE\\Clipvane", "empty", RegValue::Str("")));
  }
  SettingsStore again(path_);
  const auto d = again.Get("software\\clipvane", "POINTSIZE");  // registry names ignore case
  ASSERT_TRUE(d);
  EXPECT_EQ(d->type, RegType::Dword);
  // 85 is 0x55, kept as four bytes with the low one first. The explicit length is needed because
  // the literal would otherwise end at its first zero byte.
  EXPECT_EQ(d->bytes, std::string("\x55\0\0\0", 4));
  EXPECT_EQ(again.Get("SOFTWARE\\Clipvane\\SMTP", "Server")->bytes, "mail \"x\"\\\n\x80");
  EXPECT_EQ(again.Get("SOFTWARE\\Clipvane", "empty")->bytes, "");
  EXPECT_FALSE(again.Get("SOFTWARE\\Clipvane", "missing"));
  EXPECT_FALSE(again.KeyExists("SOFTWARE\\Other"));
}

TEST_F(SettingsStoreTest, DeleteIsTrueForAnExistingKeyEvenWithoutTheValue) {
  SettingsStore s(path_);
  EXPECT_FALSE(s.Delete("SOFTWARE\\Clipvane", "x"));  // no key yet
  ASSERT_TRUE(s.CreateKey("SOFTWARE\\Clipvane"));
  EXPECT_TRUE(s.Delete("SOFTWARE\\Clipvane", "x"));
  ASSERT_TRUE(s.Set("SOFTWARE\\Clipvane", "x", RegValue::Dword(1)));
  EXPECT_TRUE(s.Delete("SOFTWARE\\Clipvane", "x"));
  EXPECT_FALSE(s.Get("SOFTWARE\\Clipvane", "x"));
}

TEST_F(SettingsStoreTest, SeesWritesOfAnotherProgram) {
  // Both stores exist before the first write, so neither can have picked up the other's value when
  // it was constructed.
  SettingsStore mine(path_), theirs(path_);
  ASSERT_TRUE(mine.Set("K", "a", RegValue::Dword(1)));
  ASSERT_TRUE(theirs.Set("K", "b", RegValue::Dword(2)));
  ASSERT_TRUE(mine.Set("K", "c", RegValue::Dword(3)));  // must not drop "b"
  EXPECT_EQ(theirs.ValueNames("K"), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(SettingsStoreTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kWrites = 40;
  // Each process builds its own store after the fork, so the two share the file but no object in
  // memory.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  const char* who = child == 0 ? "child" : "parent";
  {
    SettingsStore s(path_);
    for (int i = 0; i < kWrites; ++i)
      s.Set("SOFTWARE\\Clipvane", std::string(who) + std::to_string(i), RegValue::Dword(i));
  }
  // _exit ends the child here, without running the rest of the test or the exit handlers it
  // inherited from the parent.
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  SettingsStore s(path_);
  // The prefixes keep the names apart, so 40 writes from each process must give 80 names. A Set
  // that failed in the loop shows up here too.
  EXPECT_EQ(s.ValueNames("SOFTWARE\\Clipvane").size(), 2u * kWrites);
  for (int i = 0; i < kWrites; ++i) {
    EXPECT_TRUE(s.Get("SOFTWARE\\Clipvane", "child" + std::to_string(i))) << i;
    EXPECT_TRUE(s.Get("SOFTWARE\\Clipvane", "parent" + std::to_string(i))) << i;
  }
}

TEST_F(SettingsStoreTest, ADamagedFileReadsWhatItCanAndIsRewrittenClean) {
  // Only "ok" is a whole value under a key: "outside" comes before any [K] header, "bad" has no
  // closing quote and "worse" has neither a quoted text nor a dword.
  ASSERT_TRUE(WriteFileAtomic(path_, "garbage\n\"outside\"=dword:1\n[K]\n\"ok\"=dword:0000000a\n"
                                     "\"bad\"=\"unterminated\n\"worse\"=what\n"));
  SettingsStore s(path_);
  EXPECT_EQ(s.ValueNames("K"), std::vector<std::string>{"ok"});
  ASSERT_TRUE(s.Set("K", "new", RegValue::Str("v")));
  SettingsStore again(path_);
  // The kept value comes first and the new one after it, which is not alphabetical order.
  EXPECT_EQ(again.ValueNames("K"), (std::vector<std::string>{"ok", "new"}));
}

// A settings file that is there but cannot be read (a link to a folder, a folder in its
// place, a file the user may not read) is named in one line of the log, whatever the
// number of reads; its values read as none, and no write replaces it with a file that
// has lost them.
TEST_F(SettingsStoreTest, AFileThatCannotBeReadIsNamedOnceAndNeverWrittenOver) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path, const std::string& dir)> make;
    bool needsAUser;  // the superuser reads a file of any mode
  } cases[] = {
      {"a link to a folder",
       [](const std::string& path, const std::string& dir) {
         ASSERT_TRUE(MakeDirs(dir + "/dotfiles"));
         ASSERT_EQ(::symlink((dir + "/dotfiles").c_str(), path.c_str()), 0);
       },
       false},
      {"a folder in its place", [](const std::string& path, const std::string&) { ASSERT_TRUE(MakeDirs(path)); }, false},
      {"a file the user may not read",
       [](const std::string& path, const std::string&) {
         ASSERT_TRUE(WriteFileAtomic(path, "[K]\n\"kept\"=dword:00000001\n"));
         ASSERT_EQ(::chmod(path.c_str(), 0), 0);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsAUser && ::geteuid() == 0) continue;
    const std::string dir = dir_ + "/" + std::to_string(&c - cases);
    ASSERT_TRUE(MakeDirs(dir));
    const std::string path = dir + "/registry";
    c.make(path, dir);
    struct stat before {};
    // lstat looks at the link itself, where stat would describe the folder it points to and miss a
    // replaced link.
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);
    std::mutex mutex;
    std::vector<std::string> lines;
    // The sink holds references to this round's mutex and lines, so the previous sink has to be
    // put back before they go out of scope.
    auto previous = SetLogSink([&](const std::string& line) {
      std::lock_guard hold(mutex);
      lines.push_back(line);
    });
    {
      SettingsStore s(path);
      EXPECT_FALSE(s.Get("K", "kept"));
      EXPECT_FALSE(s.KeyExists("K"));
      EXPECT_FALSE(s.Set("K", "new", RegValue::Dword(2)));
      EXPECT_FALSE(s.Get("K", "new"));
    }
    SetLogSink(previous);
    // Three kinds of read and a refused write went through the store, yet one line is expected.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("the settings file " + path + " could not be read"), std::string::npos) << lines[0];
    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "it was replaced";
    EXPECT_EQ(after.st_mode, before.st_mode);
    ::chmod(path.c_str(), 0600);
  }
}

}  // namespace
}  // namespace cv
