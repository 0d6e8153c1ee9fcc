// A data folder this user may not change: found as such with the system's own reason,
// its tables opened for reading, and every open for writing refused with that reason
// (never a stale "No such file or directory").
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/log.h"
#include "store/archive_access.h"
#include "tables_fixture.h"

namespace cv {
namespace {

class ReadOnlyArchive : public TablesFixture {
 protected:
  void TearDown() override {
    SetArchiveReadOnly("");
    SetLogSink(nullptr);
    db_.reset();
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    if (!mounted_ && !folder_.empty()) ::chmod(folder_.c_str(), 0755);  // so that it can be removed
    TablesFixture::TearDown();
  }
  // A folder holding one stored article, made unwritable the way this process can:
  // a file system of its own mounted read-only for root (who may write any folder),
  // the folder's and the files' write bits taken away for anybody else.
  void MakeReadOnlyFolder() {
    folder_ = dir_ + "archive/";
    ASSERT_TRUE(MakeDirs(folder_));
    const bool root = ::geteuid() == 0;
    if (root) {
      ASSERT_EQ(::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=4m"), 0) << std::strerror(errno);
      mounted_ = true;
    }
    {
      CCBData made(folder_);
      made.compactOnClose = false;
      ASSERT_TRUE(made.articles.Create());
      ASSERT_TRUE(made.articles.Open(0));
      ASSERT_TRUE(made.articles.AddNew());
      made.articles.reviewId = 1;
      made.articles.title = "Da leggere";
      made.articles.url = "http://example.org/1";
      made.articles.text = "testo dell'articolo";
      ASSERT_TRUE(made.articles.Update());
      made.articles.Close();
    }
    if (root) {
      ASSERT_EQ(::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
      expected_ = EROFS;
    } else {
      for (const char* f : {"ARTICLES.DBF", "ARTICLES.CDX", "ARTICLES.FPT", "ARTICLES.lck"})
        ::chmod((folder_ + f).c_str(), 0444);
      ASSERT_EQ(::chmod(folder_.c_str(), 0555), 0);
      expected_ = EACCES;
    }
  }
  std::string folder_;
  bool mounted_ = false;
  int expected_ = 0;
};

TEST_F(ReadOnlyArchive, IsFoundWithTheSystemsReasonAndOnlyRead) {
  MakeReadOnlyFolder();
  std::string reason;
  ASSERT_FALSE(ArchiveWritable(folder_, &reason));
  EXPECT_EQ(reason, std::strerror(expected_));
  EXPECT_TRUE(ArchiveWritable(dir_, &reason)) << reason;

  std::string log;
  SetLogSink([&log](const std::string& line) { log += line + "\n"; });
  SetArchiveReadOnly(std::strerror(expected_));
  db_ = std::make_unique<CCBData>(folder_);
  db_->compactOnClose = false;
  CCBArticle& a = db_->articles;
  ASSERT_TRUE(a.Open(1));
  ASSERT_TRUE(a.Seek(1, "1"));
  EXPECT_EQ(a.text, "testo dell'articolo");
  a.Close();

  EXPECT_FALSE(a.Open(0));
  EXPECT_EQ(a.last_error(), xbase::kErrReadOnly);
  EXPECT_EQ(a.system_error(), expected_);
  EXPECT_EQ(StoreFailureText(a.last_error(), a.system_error()), LoadResString(kTextStoreReadOnly));
  EXPECT_NE(log.find(std::string("read-only (") + std::strerror(expected_) + ")"), std::string::npos) << log;
  EXPECT_EQ(log.find("No such file"), std::string::npos) << log;
  EXPECT_FALSE(a.Create());
  EXPECT_NE(ArchiveReadOnlyRefusal().find(std::strerror(expected_)), std::string::npos);
}

// Without the switch, an open for writing that the folder refuses still says why.
TEST_F(ReadOnlyArchive, AnOpenForWritingTheFolderRefusesCarriesTheReason) {
  MakeReadOnlyFolder();
  db_ = std::make_unique<CCBData>(folder_);
  db_->compactOnClose = false;
  EXPECT_FALSE(db_->articles.Open(0));
  EXPECT_EQ(db_->articles.system_error(), expected_) << db_->articles.last_error();
}

}  // namespace
}  // namespace cv
