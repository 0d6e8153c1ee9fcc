// The source lists fetched from the fixture central server into the data folder: each
// file is replaced only by a complete download of its kind.
#include <gtest/gtest.h>

#include "platform/files.h"
#include "retrieval/catalogue_refresh.h"
#include "run_fixture.h"

namespace cv {
namespace {

using testing::FixtureRequest;
using testing::FixtureResponse;

class CatalogueRefresh : public test::RunTest {
 protected:
  // Starts each test without Papers.cfg and with an empty catalogue installed. The current
  // catalogue is reached through static calls and would otherwise carry over from an earlier test,
  // so sources found later must come from the refresh.
  void SetUp() override {
    RunTest::SetUp();
    std::remove((data_ + "Papers.cfg").c_str());
    PaperCatalogue::Install(std::make_shared<CPaperData>());
  }
  // Replaces the server's answer for one path. The response is captured by value, so the handler
  // stays valid after the argument is gone.
  void Answer(const std::string& path, FixtureResponse response) {
    server_->Server().Handle(path, [response](const FixtureRequest&) { return response; });
  }
};

TEST_F(CatalogueRefresh, AFreshDataFolderGetsTheCatalogueTheGroupsAndTheIcons) {
  EXPECT_TRUE(RefreshSourceCatalogue());
  EXPECT_EQ(PaperCatalogue::Current()->Papers().size(), 3u);
  EXPECT_EQ(ReadWholeFile(data_ + "papers.cfg").value_or(""), server_->CatalogueText());
  EXPECT_TRUE(FileExists(data_ + "groups.txt"));
  EXPECT_TRUE(FileExists(data_ + "iconList.n16"));
  // papers.cf_ is the name used during the download; it must be gone after a success as well as
  // after a failure.
  EXPECT_FALSE(FileExists(data_ + "papers.cf_"));
  // The request carries the user, the language and a changing number.
  bool asked = false;
  // rfind with position 0 tests for a prefix, which leaves the number after rnd= open. If the path
  // was asked more than once, the last request decides.
  for (const FixtureRequest& r : server_->Server().Requests())
    if (r.path == "/ita/get_papers1.php") asked = r.query.rfind("uid=87&language=IT&rnd=", 0) == 0;
  EXPECT_TRUE(asked);
}

TEST_F(CatalogueRefresh, TheFileInUseIsReplacedUnderItsOwnName) {
  // Where letter case counts in file names, Papers.cfg and papers.cfg are two files. The refresh
  // has to find the existing one and write there, or the old catalogue would stay beside a new
  // one.
  ASSERT_TRUE(WriteFileAtomic(data_ + "Papers.cfg", "1\r\n-\r\n-\r\n0\r\n1\r\n5\t1\tVecchia\thttp://v.example\t1\t0\t\t0\r\n"));
  EXPECT_TRUE(RefreshSourceCatalogue());
  EXPECT_EQ(ReadWholeFile(data_ + "Papers.cfg").value_or(""), server_->CatalogueText());
  EXPECT_FALSE(FileExists(data_ + "papers.cfg"));
}

TEST_F(CatalogueRefresh, ABadDownloadKeepsTheOldFiles) {
  const std::string old = "1\r\n-\r\n-\r\n0\r\n1\r\n5\t1\tVecchia\thttp://v.example\t1\t0\t\t0\r\n";
  FixtureResponse failed = FixtureResponse::Text("oops");
  failed.status = 500;
  FixtureResponse cut = FixtureResponse::Text(server_->CatalogueText());
  // The header promises 5000 bytes but only the catalogue text follows. The content would pass as
  // a catalogue, so only the length gives the break away.
  cut.raw = "HTTP/1.0 200 OK\r\nContent-Length: 5000\r\n\r\n" + server_->CatalogueText();
  const FixtureResponse errorPage = FixtureResponse::Text("<html><body>Errore nel database</body></html>");
  // The groups answer is bad in every row too, so both old files have to survive each round.
  struct Row {
    const char* name;
    FixtureResponse catalogue;
    FixtureResponse groups;
  } rows[] = {
      {"an error status", failed, failed},
      {"an error page", errorPage, errorPage},
      {"a catalogue without sources",
       FixtureResponse::Text("3\r\n-\r\n-\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n"), errorPage},
      {"a body cut short", cut, errorPage},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Both files are written again for each row, so one row cannot affect the next.
    ASSERT_TRUE(WriteFileAtomic(data_ + "Papers.cfg", old));
    ASSERT_TRUE(WriteFileAtomic(data_ + "groups.txt", "1\r\n1\tVecchi\r\n"));
    Answer("/ita/get_papers1.php", r.catalogue);
    Answer("/ita/show_paper_sets.php", r.groups);
    EXPECT_FALSE(RefreshSourceCatalogue());
    EXPECT_EQ(ReadWholeFile(data_ + "Papers.cfg").value_or(""), old);
    EXPECT_EQ(ReadWholeFile(data_ + "groups.txt").value_or(""), "1\r\n1\tVecchi\r\n");
    EXPECT_FALSE(FileExists(data_ + "papers.cf_"));
    EXPECT_FALSE(FileExists(data_ + "groups.txt.part"));
  }
}

TEST_F(CatalogueRefresh, TheVersionChecksListsAllComeAndTheCatalogueIsLoaded) {
  RefreshSourceLists();
  EXPECT_EQ(ReadWholeFile(data_ + "papers.txt").value_or(""), "1\r\nCorriere di Prova\thttp://corriere.example\t102\r\n");
  EXPECT_TRUE(FileExists(data_ + "groups.txt"));
  EXPECT_TRUE(FileExists(data_ + "iconList.n16"));
  // SetUp installed an empty catalogue, so version 7 shows that the download was also loaded and
  // not just saved.
  EXPECT_EQ(PaperCatalogue::Current()->Version(), 7);
}

// A counted list begins with a number, blanks before it allowed, and nothing else may stand on
// that line: "12a" is refused, while a bare "  0" without a line end passes.
TEST(SourceLists, KindsOfContent) {
  EXPECT_TRUE(IsCountedListText("2\r\na\r\nb\r\n"));
  EXPECT_TRUE(IsCountedListText("  0"));
  EXPECT_FALSE(IsCountedListText(""));
  EXPECT_FALSE(IsCountedListText("<html>"));
  EXPECT_FALSE(IsCountedListText("12a\r\n"));
  EXPECT_FALSE(IsCatalogueText("<html><body>no</body></html>"));
}

}  // namespace
}  // namespace cv
