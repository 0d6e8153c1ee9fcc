// The page package: its records, the unpacking, and the packages that must be refused
// without anything written.
#include "retrieval/package.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "test_support.h"

namespace cv {
namespace {

using test::Le32;
// As the hand-built cases below spell it out, a record is a length byte and the folder name, a
// length byte and the file name, a four-byte size, then the content. An empty folder name puts the
// file straight into the destination.
constexpr auto& Record = test::PackageRecord;

// Every path below `folder` (relative, folders with a trailing slash).
std::set<std::string> Tree(const std::string& folder, const std::string& prefix = "") {
  std::set<std::string> out;
  DIR* d = ::opendir((folder + prefix).c_str());
  // A folder that cannot be opened gives the same empty set as an empty one.
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    ::lstat((folder + prefix + name).c_str(), &st);
    // lstat describes a link itself, so a link to a folder is listed like a file, without a slash,
    // and is not walked into.
    if (S_ISDIR(st.st_mode)) {
      out.insert(prefix + name + "/");
      // The prefix is joined to names as it stands, so it must end in a slash; the results stay
      // relative to the first folder, as in "img/a.gif".
      for (const auto& p : Tree(folder, prefix + name + "/")) out.insert(p);
    } else {
      out.insert(prefix + name);
    }
  }
  ::closedir(d);
  return out;
}

// The package file "html" lies beside "dest/" under one root, so a listing of the root also shows
// a file that climbed out of the destination by one level.
class Package : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = test::TestFolder();
    dest_ = root_ + "dest/";
    ASSERT_TRUE(MakeDirs(dest_));
  }
  // Replaces the package file on each call and passes on the extractor's result, which these tests
  // expect to be 1 for a complete unpacking and 0 for a refusal.
  int Extract(const std::string& bytes, PackageLimits limits = {1u << 20, 1u << 20}) {
    EXPECT_TRUE(WriteFileAtomic(root_ + "html", bytes));
    return ExtractPackageFiles(root_ + "html", dest_, limits);
  }
  std::string Read(const std::string& path) { return ReadWholeFile(dest_ + path).value_or("<missing>"); }

  std::string root_, dest_;
};

TEST_F(Package, RecordsLandWhereTheyBelong) {
  // "old" exists before the unpacking while "img" does not, and "img" comes up again in a later
  // record, so both new and existing folders are met.
  ASSERT_TRUE(MakeDirs(dest_ + "old"));
  const std::string big(10241, 'b');  // one byte over a copy block
  const std::string package = Record("", "home.htm", "<html>home</html>") + Record("img", "a.gif", "GIF89a") +
                              Record("old", "empty.txt", "") + Record("", "big.bin", big) +
                              Record("img", "\xE8.txt", "accent");
  EXPECT_EQ(Extract(package), 1);
  EXPECT_EQ(Read("home.htm"), "<html>home</html>");
  EXPECT_EQ(Read("img/a.gif"), "GIF89a");
  EXPECT_EQ(Read("old/empty.txt"), "");
  EXPECT_EQ(Read("big.bin"), big);
  EXPECT_EQ(Read("img/\xC3\xA8.txt"), "accent");  // cp1252 names become UTF-8
  EXPECT_EQ(Tree(dest_), (std::set<std::string>{"home.htm", "img/", "img/a.gif", "img/\xC3\xA8.txt", "old/",
                                                "old/empty.txt", "big.bin"}));
  struct stat st {};
  ASSERT_EQ(::stat((dest_ + "home.htm").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(Package, EmptyPackageAndExistingFile) {
  // No records at all is a valid package, not a failure.
  EXPECT_EQ(Extract(""), 1);
  EXPECT_TRUE(Tree(dest_).empty());
  // The old text is longer on purpose: overwriting it without cutting the file would leave "new
  // text that is longer".
  ASSERT_TRUE(WriteFileAtomic(dest_ + "home.htm", "old text that is longer"));
  EXPECT_EQ(Extract(Record("", "home.htm", "new")), 1);
  EXPECT_EQ(Read("home.htm"), "new");
}

TEST_F(Package, MissingPackageIsAFailure) { EXPECT_EQ(ExtractPackageFiles(root_ + "nothing", dest_), 0); }

struct HostileCase {
  const char* name;
  // A std::string, because the packages hold NUL bytes at which a C string would end.
  std::string bytes;
};

// Each of these packages stops at its bad record: the good record in front of it is
// written, the bad one and the good one after it are not, and nothing appears outside
// the destination.
TEST_F(Package, HostilePackagesStopAtTheBadRecord) {
  const std::string good = Record("", "ok.htm", "fine");
  const std::string content = "payload";
  // Literals with a NUL carry an explicit length for the same reason, and "a\x81" is split from
  // "b" because the hex escape would otherwise swallow the b. In the row for length byte 128,
  // substr(1) drops the empty folder's length byte, so the 128 letters are a complete folder name
  // and only its length is at fault. The cut in the size keeps five bytes: two lengths, the x, and
  // two of the four size bytes.
  const HostileCase cases[] = {
      {"folder ../x", Record("..", "x", content)},
      {"file ../x", Record("", "../x", content)},
      {"absolute folder", Record("/etc", "x", content)},
      {"absolute file", Record("", "/etc/x", content)},
      {"a/../../x", Record("a/../..", "x", content)},
      {"file name with a separator", Record("", "a/b", content)},
      {"backslash", Record("a\\..", "x", content)},
      {"file name .", Record("", ".", content)},
      {"folder name .", Record(".", "x", content)},
      {"empty file name", Record("img", "", content)},
      {"NUL in a name", Record("", std::string("a\0b", 3), content)},
      {"control byte in a name", Record("", "a\nb", content)},
      {"C1 byte in a name", Record("",
                                   "a\x81"
                                   "b",
                                   content)},
      {"length byte 128", std::string(1, '\x80') + std::string(128, 'a') + Record("", "x", content).substr(1)},
      {"cut in the folder name", std::string("\x05"
                                             "ab")},
      {"cut before the file name", std::string("\x00", 1)},
      {"cut in the size", Record("", "x", "").substr(0, 5)},
      {"size larger than the file", std::string("\x00\x01x", 3) + Le32(1000) + "short"},
      {"size 0xFFFFFFFF", std::string("\x00\x01x", 3) + Le32(0xFFFFFFFFu) + "short"},
  };
  const std::string after = Record("", "after.htm", "not reached");
  for (const auto& c : cases) {
    // A package cut short ends with its bad record.
    const std::string name = c.name;
    // The case's name decides this: without it the record behind would supply the missing bytes,
    // and five letters of folder name would be read from "ab" and what follows. A new truncated
    // case must therefore have a name that begins with "cut" or "size".
    const bool cut = name.rfind("cut", 0) == 0 || name.rfind("size", 0) == 0;
    EXPECT_EQ(Extract(good + c.bytes + (cut ? "" : after)), 0) << c.name;
    EXPECT_EQ(Tree(dest_), std::set<std::string>{"ok.htm"}) << c.name;
    EXPECT_EQ(Read("ok.htm"), "fine") << c.name;
    EXPECT_EQ(Tree(root_), (std::set<std::string>{"dest/", "dest/ok.htm", "html"})) << c.name;
    // Each case must start from an empty destination, or a leftover ok.htm would satisfy the next
    // case's checks without having been written.
    ASSERT_EQ(std::remove((dest_ + "ok.htm").c_str()), 0);
    std::vector<PackageEntry> entries;
    std::string why;
    // The parser alone must refuse the same bytes too, and give a reason.
    EXPECT_FALSE(ParsePackage(good + c.bytes, 1u << 20, entries, &why)) << c.name;
    EXPECT_FALSE(why.empty()) << c.name;
  }
  // An absolute path lies outside the root that Tree lists. The content is compared so that a file
  // of that name already on the machine does not fail the test.
  EXPECT_FALSE(FileExists("/etc/x") && ReadWholeFile("/etc/x") == content);
}

TEST_F(Package, SizeLimits) {
  // Each record is 7 bytes of header and 600 of content, so the package is 1214 bytes and its
  // files are 1200: the limit of 1100 refuses them and 1300 lets them pass.
  const std::string twoFiles = Record("", "a", std::string(600, 'a')) + Record("", "b", std::string(600, 'b'));
  EXPECT_EQ(Extract(twoFiles, {1u << 20, 1000}), 0);  // the package itself is over 1000 bytes
  EXPECT_TRUE(Tree(dest_).empty());
  std::vector<PackageEntry> entries;
  EXPECT_FALSE(ParsePackage(twoFiles, 1100, entries));  // the files are over 1100 bytes
  EXPECT_TRUE(ParsePackage(twoFiles, 1300, entries));
  // The vector was also handed to the refused call before, so two entries show that nothing of
  // that call is left in it.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].file, "b");
  EXPECT_EQ(entries[1].size, 600u);
  EXPECT_EQ(twoFiles.substr(entries[1].offset, 3), "bbb");

  std::string many;
  // The loop runs once more than the limit, and the files are empty so that the number of records,
  // not their size, is what is refused.
  for (size_t i = 0; i <= kMaxPackageFiles; ++i) many += Record("", "f", "");
  EXPECT_FALSE(ParsePackage(many, 1u << 20, entries));
}

// A folder of the package that is a link in the destination could lead the files out
// of it: refused.
TEST_F(Package, FolderThatIsALinkIsRefused) {
  ASSERT_TRUE(MakeDirs(root_ + "elsewhere"));
  ASSERT_EQ(::symlink((root_ + "elsewhere").c_str(), (dest_ + "img").c_str()), 0);
  // The record is as well formed as the "img" record accepted in the first test; only what stands
  // in the destination makes the difference.
  EXPECT_EQ(Extract(Record("img", "a.gif", "GIF")), 0);
  EXPECT_TRUE(Tree(root_ + "elsewhere/").empty());
}

}  // namespace
}  // namespace cv
