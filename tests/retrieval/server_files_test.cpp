// Server files and the page package, fetched over TLS from a server the test starts on
// 127.0.0.1, and the reader of the server's line-based answers.
#include "retrieval/server_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "net_test_support.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "store/bz_helpers.h"
#include "store/options_data.h"
#include "store/registry.h"
#include "test_support.h"

namespace cv {
namespace {

// The arguments are folder, file name and contents; an empty folder puts the file straight into
// the package folder. A package is such records joined end to end, then compressed as a whole.
constexpr auto& Record = test::PackageRecord;

using testing::FixtureRequest;
using testing::FixtureResponse;

std::string Bzip2(const std::string& text) {
  std::string out;
  // Data that does not compress grows slightly under bzip2, so the bound passed lies above the
  // input size: 5000 bytes give 5000 + 500 + 700 = 6200. EXPECT is used because ASSERT needs a
  // function that returns void.
  EXPECT_EQ(Bzip2Compress(text, text.size() + text.size() / 10 + 700, out), 0);
  return out;
}

class ServerFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Options.serverHost = "127.0.0.1:" + std::to_string(server_.Port());
    folder_ = PackageFolder();
    // The package folder is shared by the tests, unlike the folder from TestFolder(). A leftover
    // html.bz2 would be unpacked by the next test even if its own download failed, and a leftover
    // home.htm would upset the checks that nothing was unpacked.
    for (const char* name : {"html", "html.bz2", "home.htm", "img/a.gif"}) std::remove((folder_ + name).c_str());
    DeleteRegistryValue(kProductKey, "packageMaxBytes");
    DeleteRegistryValue(kProductKey, "packageMaxUnpacked");
  }
  void TearDown() override {
    // The limits live in the registry and outlast the test that wrote them, so they are removed on
    // the way out as well as in SetUp.
    DeleteRegistryValue(kProductKey, "packageMaxBytes");
    DeleteRegistryValue(kProductKey, "packageMaxUnpacked");
  }
  void ServePackage(std::string body, int status = 200) {
    // The body is captured by value because the handler runs later, during the download, when the
    // parameters of ServePackage are gone.
    server_.Handle("/CV/CVIT/html/html.bz2", [body, status](const FixtureRequest&) {
      FixtureResponse r = FixtureResponse::Text(body, "application/octet-stream");
      r.status = status;
      return r;
    });
  }

  // Declared before the server, so it is constructed first and destroyed last, after the server
  // has gone.
  testing::NetStateGuard guard_;
  testing::FixtureServer server_{&testing::SharedPki().Server()};
  std::string folder_;
};

TEST_F(ServerFiles, FixedFileIsSavedWholeOrNotAtAll) {
  server_.Handle("/CV/CVIT/html/home.htm", [](const FixtureRequest&) { return FixtureResponse::Text("<p>home</p>"); });
  const std::string dir = test::TestFolder();
  EXPECT_EQ(DownloadServerHtmlFile("home.htm", dir + "home.htm"), 1);
  EXPECT_EQ(ReadWholeFile(dir + "home.htm"), "<p>home</p>");
  EXPECT_EQ(DownloadServerHtmlFile("missing.htm", dir + "missing.htm"), 0);  // 404
  EXPECT_FALSE(FileExists(dir + "missing.htm"));
  // The page has 11 bytes and the cap is 5. The request still goes out, which is why three
  // requests are counted below.
  EXPECT_EQ(DownloadServerHtmlFile("home.htm", dir + "small.htm", 5), 0);  // over its cap
  EXPECT_FALSE(FileExists(dir + "small.htm"));
  ASSERT_EQ(server_.Requests().size(), 3u);
  EXPECT_EQ(server_.Requests()[0].target, "/CV/CVIT/html/home.htm");
}

TEST_F(ServerFiles, ServerPageWithItsQuery) {
  server_.Handle("/papers.php", [](const FixtureRequest& r) {
    FixtureResponse a = FixtureResponse::Text("catalogue " + r.query, "text/plain");
    // The status depends on the query, so a query lost or altered on the way shows up as a failed
    // download and not only as a wrong text.
    if (r.query != "v=3&g=1") a.status = 500;
    return a;
  });
  const std::string dir = test::TestFolder();
  // Here 0 is success and -1 failure, whereas DownloadServerHtmlFile answers 1 and 0.
  EXPECT_EQ(DownloadServerFile("papers.php?v=3&g=1", dir + "papers.cfg"), 0);
  EXPECT_EQ(ReadWholeFile(dir + "papers.cfg"), "catalogue v=3&g=1");
  EXPECT_EQ(DownloadServerFile("papers.php?v=4", dir + "other.cfg"), -1);
  EXPECT_FALSE(FileExists(dir + "other.cfg"));
}

TEST_F(ServerFiles, PackageIsUnpackedInTheProgramsOwnFolder) {
  ServePackage(Bzip2(Record("", "home.htm", "<p>new home</p>") + Record("img", "a.gif", "GIF89a")));
  EXPECT_EQ(DownloadHtmlPackage(), 1);
  EXPECT_EQ(ReadWholeFile(folder_ + "home.htm"), "<p>new home</p>");
  EXPECT_EQ(ReadWholeFile(folder_ + "img/a.gif"), "GIF89a");
  // The compressed package and its decompressed form are both intermediate files and must be gone
  // after the unpacking.
  EXPECT_FALSE(FileExists(folder_ + "html"));
  EXPECT_FALSE(FileExists(folder_ + "html.bz2"));
  EXPECT_TRUE(IsDirectory(DataFolder()));
}

// A failed download still unpacks a package that an earlier run left behind.
TEST_F(ServerFiles, PackageLeftByAnEarlierRunIsUsed) {
  ServePackage("gone", 404);
  ASSERT_TRUE(WriteFileAtomic(folder_ + "html.bz2", Bzip2(Record("", "home.htm", "left over"))));
  // The result tells about the download alone: it is 0 although home.htm is unpacked from the old
  // package. That package is then deleted, so it is used once.
  EXPECT_EQ(DownloadHtmlPackage(), 0);
  EXPECT_EQ(ReadWholeFile(folder_ + "home.htm"), "left over");
  EXPECT_FALSE(FileExists(folder_ + "html.bz2"));
}

TEST_F(ServerFiles, DamagedStreamUnpacksNothing) {
  std::string stream = Bzip2(Record("", "home.htm", std::string(5000, 'x')));
  // XOR with a nonzero value is certain to change the byte. The middle is chosen so that the
  // signature at the start stays valid and the damage is met during decompression.
  stream[stream.size() / 2] ^= 0x55;
  ServePackage(stream);
  // The transfer itself succeeded, so the result is 1 even though nothing could be unpacked.
  EXPECT_EQ(DownloadHtmlPackage(), 1);
  EXPECT_FALSE(FileExists(folder_ + "home.htm"));
  EXPECT_FALSE(FileExists(folder_ + "html"));
}

// A small stream that decompresses far past the limit is stopped at the limit; the
// unpacking then finds nothing.
TEST_F(ServerFiles, Bzip2BombIsStoppedAtTheLimit) {
  // The limit is 1 MiB and the record holds 16 MiB of zeros, so decompression has to stop after
  // about a sixteenth of the output.
  ASSERT_TRUE(WriteRegistryDword(RegRoot::CurrentUser, kProductKey, "packageMaxUnpacked", 1u << 20));
  const std::string bomb = Bzip2(Record("", "home.htm", std::string(16u << 20, '\0')));
  // Shows that the download is tiny, so it is the limit on the unpacked size that is tested here
  // and not the one on the download.
  ASSERT_LT(bomb.size(), 4096u);
  ServePackage(bomb);
  EXPECT_EQ(DownloadHtmlPackage(), 1);
  EXPECT_FALSE(FileExists(folder_ + "home.htm"));
  EXPECT_FALSE(FileExists(folder_ + "html"));
}

TEST_F(ServerFiles, DownloadOverItsLimitIsRefused) {
  ASSERT_TRUE(WriteRegistryDword(RegRoot::CurrentUser, kProductKey, "packageMaxBytes", 100));
  // The body need not be a bzip2 stream: at 5000 bytes against a limit of 100 it is refused before
  // its contents matter.
  ServePackage(std::string(5000, 'z'));
  EXPECT_EQ(DownloadHtmlPackage(), 0);
  EXPECT_FALSE(FileExists(folder_ + "html.bz2"));
}

struct ResponseLineCase {
  const char* name;
  const char* answer;
  std::vector<std::string> lines;  // successive calls
  const char* rest;
};

const ResponseLineCase kResponseLineCases[] = {
    {"CR LF is one line end", "12\r\nabc", {"12"}, "abc"},
    {"LF then CR LF: an empty line follows", "a\n\r\nb", {"a", "", "b"}, ""},
    {"no line end: the word, blanks removed", "word  ", {"word"}, ""},
    {"a lone CR ends a line", "a\rb", {"a"}, "b"},
    {"trailing tabs removed", "a \t\nb", {"a"}, "b"},
    {"empty answer", "", {""}, ""},
};

TEST(ReadResponseLine, Cases) {
  for (const auto& c : kResponseLineCases) {
    std::string answer = c.answer;
    // Each call takes one line and its end off the front of the string. For "a\n\r\nb" the first
    // call leaves "\r\nb", the second returns an empty line and leaves "b", and the third returns
    // "b" and leaves nothing.
    for (const auto& expected : c.lines) EXPECT_EQ(ReadResponseLine(answer), expected) << c.name;
    EXPECT_EQ(answer, c.rest) << c.name;
  }
}

// The package goes to the folder above the default data folder, whatever data folder
// the start was given: a folder the user named (DATA=, "DataPath") may stand among the
// user's own files, beside which nothing is written.
TEST(PackageFolder, TheFolderAboveTheDefaultDataFolderWhateverTheDataFolder) {
  const char* old = std::getenv("XDG_DATA_HOME");
  // The text is copied because setenv may invalidate the pointer from getenv. Afterwards the
  // pointer is only tested for null, to tell an unset variable from an empty one.
  const std::string kept = old ? old : "";
  const std::string data = DataFolder();
  ::setenv("XDG_DATA_HOME", "/home/u/.local/share", 1);
  EXPECT_EQ(PackageFolder(), "/home/u/.local/share/Clipvane/");
  SetDataFolder("/home/u/Documenti/Rassegna/");
  EXPECT_EQ(PackageFolder(), "/home/u/.local/share/Clipvane/");
  // The environment and the data folder belong to the whole process, so both are put back for
  // later tests. The checks above use EXPECT, so a failure does not skip this.
  SetDataFolder(data);
  if (old) ::setenv("XDG_DATA_HOME", kept.c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace cv
