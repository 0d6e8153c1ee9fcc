#include "platform/settings_store.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/folders.h"

namespace cv {
namespace {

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
    EXPECT_TRUE(s.Set("SOFTWARE\\Clipvane\\SMTP", "Server", RegValue::Str("mail \"x\"\\\n\x80")));
    EXPECT_TRUE(s.Set("SOFTWARE\\Clipvane", "empty", RegValue::Str("")));
  }
  SettingsStore again(path_);
  const auto d = again.Get("software\\clipvane", "POINTSIZE");  // registry names ignore case
  ASSERT_TRUE(d);
  EXPECT_EQ(d->type, RegType::Dword);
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
  SettingsStore mine(path_), theirs(path_);
  ASSERT_TRUE(mine.Set("K", "a", RegValue::Dword(1)));
  ASSERT_TRUE(theirs.Set("K", "b", RegValue::Dword(2)));
  ASSERT_TRUE(mine.Set("K", "c", RegValue::Dword(3)));  // must not drop "b"
  EXPECT_EQ(theirs.ValueNames("K"), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(SettingsStoreTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kWrites = 40;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  const char* who = child == 0 ? "child" : "parent";
  {
    SettingsStore s(path_);
    for (int i = 0; i < kWrites; ++i)
      s.Set("SOFTWARE\\Clipvane", std::string(who) + std::to_string(i), RegValue::Dword(i));
  }
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  SettingsStore s(path_);
  EXPECT_EQ(s.ValueNames("SOFTWARE\\Clipvane").size(), 2u * kWrites);
  for (int i = 0; i < kWrites; ++i) {
    EXPECT_TRUE(s.Get("SOFTWARE\\Clipvane", "child" + std::to_string(i))) << i;
    EXPECT_TRUE(s.Get("SOFTWARE\\Clipvane", "parent" + std::to_string(i))) << i;
  }
}

TEST_F(SettingsStoreTest, ADamagedFileReadsWhatItCanAndIsRewrittenClean) {
  ASSERT_TRUE(WriteFileAtomic(path_, "garbage\n\"outside\"=dword:1\n[K]\n\"ok\"=dword:0000000a\n"
                                     "\"bad\"=\"unterminated\n\"worse\"=what\n"));
  SettingsStore s(path_);
  EXPECT_EQ(s.ValueNames("K"), std::vector<std::string>{"ok"});
  ASSERT_TRUE(s.Set("K", "new", RegValue::Str("v")));
  SettingsStore again(path_);
  EXPECT_EQ(again.ValueNames("K"), (std::vector<std::string>{"ok", "new"}));
}

}  // namespace
}  // namespace cv
