// A day published in two steps: pages uploaded into the day's staging folder, which no
// request of the site serves or lists, then switched in for the day at once; the
// requests refuse what they do not name, a publication that keeps the day starts from
// its files, and a staging folder left behind goes at the next one.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <vector>

#include "service_fixture.h"

namespace cv {
namespace {

// Drives the staging requests of a running server over its socket and checks both the answers and
// the folders on disk. StageReview hands out a name, PUT requests to Admin/Staged fill the folder
// behind it, and CommitReview with the same name puts that folder in the day's place. The helpers
// pass the name along as a string in which a "<" marks a failed stage, so a test checks for it
// before building further URLs. Files of an earlier day are written straight into the web root
// before Start, without going through the server.
class StagedDayTest : public ServiceFixture {
 protected:
  // The staging name a StageReview answer carries, after checking its shape.
  static std::string StagingNameOf(const std::string& reply, const std::string& last = "0") {
    // Kept in a named variable because the match holds iterators into it; the returned group is
    // copied into a string before the body goes. The whole body must match: for last = "7" that is
    // "7", a name such as 20250101.stage12 and "OK", each on its own line. A mismatch returns the
    // full reply in angle brackets, since a fatal assertion cannot be used in a function that
    // returns a value.
    const std::string body = BodyOf(reply);
    std::smatch m;
    if (StatusOf(reply) != 200 || !std::regex_match(body, m, std::regex(last + "\n(\\d{8}\\.stage\\d+)\nOK\n")))
      return "<" + reply + ">";
    return m[1];
  }
  std::string Stage(const std::string& query, const std::string& last = "0") {
    return StagingNameOf(Admin("/Admin/StageReview?" + query), last);
  }
  // The names of the entries of a folder below the web root, hidden ones too.
  std::vector<std::string> Entries(const std::string& rel) {
    // A folder that cannot be opened gives the same empty list as an empty one.
    std::vector<std::string> names;
    if (DIR* d = ::opendir((root_ + "/" + rel).c_str())) {
      while (const dirent* e = ::readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
      ::closedir(d);
    }
    // readdir promises no order, and the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }
  // The title also goes into the address, so a search of a page for the title can match either.
  void PublishTitle(const std::string& folder, const std::string& file, const std::string& title) {
    PublishedArticle a;
    a.title = title;
    a.paper = "Corriere";
    a.url = "http://news.example/" + title;
    a.query = "Politica";
    Publish(folder, file, a);
  }
  // The day is fixed to the one the tests store as 20250101.
  std::string DayPage() { return BodyOf(Get("/Goto?day=1&month=1&year=2025")); }
};

TEST_F(StagedDayTest, ADayIsSwitchedInWholeAndItsStagingIsNeverServed) {
  SetCredential();
  PublishTitle("20250101", "Art00001_20250101.htm", "vecchio-uno");
  PublishTitle("20250101", "Art00002_20250101.htm", "vecchio-due");
  Write("Articles/20250101/index.html", "the earlier index");
  Start();
  const std::string earlierDay = DayPage();
  // Without this, two pages that both lack the articles would pass the later comparison as equal.
  ASSERT_NE(earlierDay.find("vecchio-due"), std::string::npos) << earlierDay;

  // The expected last number is 0 although the day already holds two articles: without "keep" the
  // numbering starts afresh.
  const std::string name = Stage("20250101");
  ASSERT_EQ(name.find('<'), std::string::npos) << name;
  PublishedArticle fresh;
  fresh.title = "nuovo-uno";
  fresh.query = "Politica";
  EXPECT_EQ(BodyOf(Put("/Admin/Staged/" + name + "/Art00001_20250101.htm", PublishedArticleHeader(fresh) + "<p>n</p>")), "OK");
  EXPECT_EQ(BodyOf(Put("/Admin/Staged/" + name + "/index.html", "the new index")), "OK");

  // Until the switch the day is the earlier one, and the staging folder is nowhere.
  EXPECT_EQ(BodyOf(Get("/Articles/20250101/index.html")), "the earlier index");
  EXPECT_EQ(DayPage(), earlierDay);
  // Still the earlier day's 2, while the staging folder holds just Art00001.
  EXPECT_EQ(BodyOf(Admin("/Admin/LastArticle?20250101")), "2\nOK\n");
  // The first line counts the folders listed; the staging folder beside the day must not be taken
  // for one.
  EXPECT_EQ(BodyOf(Get("/Reviews")), "0\n");
  for (const std::string& url : {"/Articles/." + name + "/index.html", "/Articles/." + name + "/",
                                 "/Articles/." + name, "/Articles/20250101/../." + name + "/index.html"})
    EXPECT_EQ(StatusOf(Get(url)), 404) << url;
  const std::string days = BodyOf(Get("/Show?100000"));
  EXPECT_EQ(days.find("stage"), std::string::npos) << days;

  EXPECT_EQ(BodyOf(Admin("/Admin/CommitReview?" + name)), "OK");
  EXPECT_EQ(BodyOf(Get("/Articles/20250101/index.html")), "the new index");
  const std::string nowDay = DayPage();
  EXPECT_NE(nowDay.find("nuovo-uno"), std::string::npos) << nowDay;
  // "vecchio" is the common start of both earlier titles, so one search covers the replaced page
  // and the dropped one.
  EXPECT_EQ(nowDay.find("vecchio"), std::string::npos) << nowDay;
  EXPECT_EQ(StatusOf(Get("/Articles/20250101/Art00002_20250101.htm")), 404);
  // Neither the staging folder nor a set-aside copy of the earlier day may remain, hidden or not.
  EXPECT_EQ(Entries("Articles"), std::vector<std::string>{"20250101"});
  // Switched in once: it is gone as a staging folder.
  EXPECT_EQ(StatusOf(Admin("/Admin/CommitReview?" + name)), 404);
  EXPECT_EQ(StatusOf(Put("/Admin/Staged/" + name + "/Art00003_20250101.htm", "late")), 404);
  // Art00002 was not staged and Art00003 came too late: the switch replaces the day and does not
  // merge into it.
  EXPECT_EQ(Entries("Articles/20250101"), (std::vector<std::string>{"Art00001_20250101.htm", "index.html"}));
}

TEST_F(StagedDayTest, TheStagingRequestsRefuseWhatTheyDoNotName) {
  SetCredential();
  Start();
  // A staging name that really exists, so that the 401 and 400 answers below cannot come from an
  // unknown name.
  const std::string name = Stage("20250101");
  ASSERT_EQ(name.find('<'), std::string::npos) << name;
  struct Case {
    const char* what;
    std::string reply;
    int status;
  } cases[] = {
      {"no credential", Get("/Admin/StageReview?20250101"), 401},
      {"no credential to switch", Get("/Admin/CommitReview?" + name), 401},
      {"no credential to upload", Put("/Admin/Staged/" + name + "/a.htm", "x", "d3Xefdh1k0Ptquk="), 401},
      {"another site's page", Admin("/Admin/StageReview?20250101", "Origin: http://evil.example\r\n"), 403},
      {"no day", Admin("/Admin/StageReview"), 400},
      {"seven digits", Admin("/Admin/StageReview?2025010"), 400},
      {"no such month", Admin("/Admin/StageReview?20251301"), 400},
      {"an unknown flag", Admin("/Admin/StageReview?20250101&all"), 400},
      {"a path for a name", Admin("/Admin/CommitReview?../20250101"), 400},
      {"a name without digits", Admin("/Admin/CommitReview?20250101.stage"), 400},
      {"a name never handed out", Admin("/Admin/CommitReview?20250102.stage12345"), 404},
      {"a way out of the folder", Put("/Admin/Staged/" + name + "/../x.htm", "x"), 400},
      {"a hidden file", Put("/Admin/Staged/" + name + "/.htaccess", "x"), 400},
      {"no file", Put("/Admin/Staged/" + name + "/", "x"), 400},
      {"a path for a name to upload", Put("/Admin/Staged/../../x.htm", "x"), 400},
      {"an upload to a name never handed out", Put("/Admin/Staged/20250102.stage12345/a.htm", "x"), 404},
  };
  // All requests were already sent, in order, while the table was being built. A malformed request
  // expects 400, a well-formed name that was not handed out 404.
  for (const Case& c : cases) EXPECT_EQ(StatusOf(c.reply), c.status) << c.what << "\n" << c.reply;
  // One step up from the staging folder is Articles and two steps up is the web root, so both are
  // searched for the escaped file.
  EXPECT_FALSE(FileExists(root_ + "/x.htm"));
  EXPECT_FALSE(FileExists(root_ + "/Articles/x.htm"));
  // The same single name also shows that the refused StageReview requests for this day neither
  // added a folder nor replaced the existing one.
  EXPECT_EQ(Entries("Articles"), std::vector<std::string>{"." + name});
  EXPECT_TRUE(Entries("Articles/." + name).empty());
}

TEST_F(StagedDayTest, AKeptDayStartsFromItsFilesAndALeftoverStagingGoes) {
  SetCredential();
  Write("Articles/Milano/20250101/Art00007_20250101.htm", "seven");
  Write("Articles/Milano/20250101/index.html", "the earlier index");
  ASSERT_TRUE(MakeDirs(dir_ + "/keep"));
  ASSERT_TRUE(WriteFileAtomic(dir_ + "/keep/precious.txt", "x"));
  // The link leads outside the web root, to a file whose survival is checked at the end.
  ASSERT_EQ(::symlink((dir_ + "/keep").c_str(), (root_ + "/Articles/20250102").c_str()), 0);
  Start();

  // A publication that keeps the day numbers on after its last page and keeps it.
  const std::string kept = StagingNameOf(Admin("/_Milano/Admin/StageReview?20250101&keep"), "7");
  // The 7 is the number in the last page's name, not a count: the day holds one page. The next
  // upload is therefore Art00008.
  ASSERT_EQ(kept.find('<'), std::string::npos) << kept;
  EXPECT_EQ(BodyOf(Put("/_Milano/Admin/Staged/" + kept + "/Art00008_20250101.htm", "eight")), "OK");
  EXPECT_EQ(BodyOf(Put("/_Milano/Admin/Staged/" + kept + "/index.html", "the new index")), "OK");
  // Read from disk, so the check does not depend on how the server answers.
  EXPECT_EQ(ReadWholeFile(root_ + "/Articles/Milano/20250101/index.html"), "the earlier index");
  EXPECT_FALSE(FileExists(root_ + "/Articles/Milano/20250101/Art00008_20250101.htm"));
  EXPECT_EQ(BodyOf(Admin("/_Milano/Admin/CommitReview?" + kept)), "OK");
  // This page was not uploaded, so it can only have come from the kept day; index.html exists in
  // both, and the uploaded one wins.
  EXPECT_EQ(ReadWholeFile(root_ + "/Articles/Milano/20250101/Art00007_20250101.htm"), "seven");
  EXPECT_EQ(ReadWholeFile(root_ + "/Articles/Milano/20250101/Art00008_20250101.htm"), "eight");
  EXPECT_EQ(ReadWholeFile(root_ + "/Articles/Milano/20250101/index.html"), "the new index");
  EXPECT_EQ(BodyOf(Get("/Reviews")), "1\nMilano\n");

  // A staging folder nobody switched in goes when the next publication of the day begins.
  const std::string left = Stage("20250101");
  EXPECT_EQ(BodyOf(Put("/Admin/Staged/" + left + "/Art00001_20250101.htm", "left")), "OK");
  const std::string next = Stage("20250101");
  // With equal names the late requests below would reach the new folder instead of the removed
  // one.
  ASSERT_NE(next, left);
  // In byte order "." comes before digits and digits before letters. The link is listed by its own
  // name.
  EXPECT_EQ(Entries("Articles"), (std::vector<std::string>{"." + next, "20250102", "Milano"}));
  EXPECT_EQ(StatusOf(Put("/Admin/Staged/" + left + "/Art00002_20250101.htm", "late")), 404);
  EXPECT_EQ(StatusOf(Admin("/Admin/CommitReview?" + left)), 404);
  EXPECT_EQ(BodyOf(Admin("/Admin/CommitReview?" + next)), "OK");
  // Nothing was uploaded or kept, and the commit still succeeds, giving an empty day.
  EXPECT_TRUE(Entries("Articles/20250101").empty());

  // A link in the day's place is replaced, never followed.
  const std::string linked = Stage("20250102");
  EXPECT_EQ(BodyOf(Put("/Admin/Staged/" + linked + "/index.html", "day two")), "OK");
  EXPECT_EQ(BodyOf(Admin("/Admin/CommitReview?" + linked)), "OK");
  struct stat st {};
  // lstat looks at the entry itself; stat would follow a remaining link and report a folder in
  // either case.
  ASSERT_EQ(::lstat((root_ + "/Articles/20250102").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(ReadWholeFile(root_ + "/Articles/20250102/index.html"), "day two");
  EXPECT_EQ(ReadWholeFile(dir_ + "/keep/precious.txt"), "x");
}

}  // namespace
}  // namespace cv
