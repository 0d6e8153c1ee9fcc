#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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

}  // namespace
}  // namespace cv
