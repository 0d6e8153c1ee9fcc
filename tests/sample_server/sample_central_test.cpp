// The local sample central server's corpus and searches: the compiled-in corpus as a
// new user meets it, a small corpus read from text (and the lines it refuses), what a
// search form finds at a fixed moment, the article pages and documents, and which
// starts the run command gives the sample server to.
#include "sample_server/sample_central.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/settings_store.h"
#include "sample_server/sample_launch.h"
#include "store/clock.h"
#include "store/options_data.h"
#include "store/registry.h"

namespace cv {
namespace {

// Seconds are fixed at 0. SetUp sets the time zone before its first call, so the expected moments
// are Rome times whatever zone the machine runs in.
int64_t LocalTime(int y, int mo, int d, int h, int mi) { return FromLocalTime(y, mo, d, h, mi, 0); }

// Two sources and five articles (tests/fixtures/sample_server/corpus.txt).
std::string TestCorpusText() {
  // A missing fixture gives an empty text here rather than a failure of its own, so it shows up
  // only in what the tests then fail to find.
  return ReadWholeFile(std::string(CV_FIXTURES_DIR) + "/sample_server/corpus.txt").value_or("");
}

// Each test gets its own folder, the small corpus and a server whose clock stands at 10:30 on 5
// March 2024 until the test moves it.
class SampleServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "Europe/Rome", 1);
    ::tzset();
    dir_ = PrivateTempFolder() + "sample-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ASSERT_TRUE(MakeDirs(dir_, 0700));
    corpus_ = ParseSampleCorpus(TestCorpusText());
    now_ = LocalTime(2024, 3, 5, 10, 30);
    // The clock is a lambda that reads now_ at each call, so a test changes the server's time by
    // assigning now_, without building the server again.
    server_ = std::make_unique<SampleCentral>(corpus_, SampleCentral::Options{dir_, 0, 1, [this] { return now_; }});
  }

  // The corpus numbers of what a form finds, in the answer's order.
  std::vector<int> Found(const CentralForm& form) {
    std::vector<int> numbers;
    for (const CentralArticle& a : server_->Find(form)) {
      int source = 0, number = 0;
      // The number is read back from the address: "/a/301/5" gives 5. The check is an EXPECT
      // because ASSERT needs a function returning void, so the test below it must keep sscanf away
      // from an npos offset. An address without "/a/" adds 0.
      const size_t at = a.url.find("/a/");
      EXPECT_NE(at, std::string::npos) << a.url;
      if (at != std::string::npos) std::sscanf(a.url.c_str() + at, "/a/%d/%d", &source, &number);
      numbers.push_back(number);
    }
    return numbers;
  }

  std::string dir_;
  SampleCorpus corpus_;
  int64_t now_ = 0;
  // Declared last and so destroyed first, while the now_ that its clock reads still exists.
  std::unique_ptr<SampleCentral> server_;
};

TEST_F(SampleServer, TheCompiledInCorpusIsWhatANewUserIsPromised) {
  const SampleCorpus& corpus = BuiltInSampleCorpus();
  EXPECT_GE(corpus.articles.size(), 150u);
  EXPECT_GE(corpus.sources.size(), 12u);
  std::set<int> sources, sections, days;
  int pictures = 0, documents = 0;
  for (const SampleArticle& a : corpus.articles) {
    sources.insert(a.sourceId);
    sections.insert(a.section);
    // Ages fall into four groups: 0 is today, 1 yesterday, 2 covers two to six days and 3 a week
    // or more. An article 4 days old lands in 2, one 12 days old in 3.
    days.insert(a.daysBefore == 0 ? 0 : a.daysBefore == 1 ? 1 : a.daysBefore < 7 ? 2 : 3);
    pictures += !a.picture.empty();
    documents += !a.document.empty();
    EXPECT_FALSE(a.author.empty()) << a.title;
    EXPECT_GE(a.paragraphs.size(), 2u) << a.title;
  }
  // Comparing sizes is enough because the parser refuses an article whose source id is not in the
  // corpus, so the set can hold no foreign id.
  EXPECT_EQ(sources.size(), corpus.sources.size()) << "a source without articles";
  EXPECT_EQ(sections.size(), SampleSections().size()) << "a section without articles";
  EXPECT_EQ(days, (std::set<int>{0, 1, 2, 3})) << "today, yesterday, this week and this month";
  EXPECT_GT(pictures, 20);
  EXPECT_GT(documents, 5);
  // The catalogue lists every source.
  const SampleCentral server(corpus, SampleCentral::Options{dir_, 0, 1, [this] { return now_; }});
  // The tabs on both sides make the name match as a whole field, not as a piece of a longer name.
  for (const SampleSource& s : corpus.sources)
    EXPECT_NE(server.CatalogueText().find("\t" + s.name + "\t"), std::string::npos) << s.name;
}

TEST(SampleCorpusText, LinesItCannotTakeAreNamed) {
  // A valid source put before each bad article below, so that the article's own defect is what
  // gets refused. The source with id 1 is also what makes "fonte=9" unknown.
  const std::string source = "[fonte]\nid=1\nnome=Uno\n";
  // Lines count from 1 and include the block headers: in the repeated source, the second "id=1" is
  // the fifth line. A missing key has no line to point at, so that case expects only the reason.
  const struct {
    const char* text;
    const char* why;
  } kBad[] = {
      {"titolo=x\n", "line 1: text before the first block"},
      {"[fonte]\nid=uno\nnome=Uno\n", "line 2: \"uno\" is not a number"},
      {"[fonte]\nnome=Uno\n", "the block has no \"id\""},
      {"[fonte]\nid=1\nnome=Uno\n[fonte]\nid=1\nnome=Due\n", "line 5: a second source with id 1"},
      {"[fonte]\nid=1\nnome=Uno\nnome=Due\n", "line 4: \"nome\" given twice"},
      {"[fonte]\nid=1\nUno\n", "line 3: not a \"key=value\" line"},
  };
  for (const auto& c : kBad) {
    SCOPED_TRACE(c.text);
    try {
      ParseSampleCorpus(c.text);
      ADD_FAILURE() << "taken";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
    }
  }
  const struct {
    const char* article;
    const char* why;
  } kBadArticles[] = {
      {"fonte=9\nsezione=1\ngiorno=0\nora=08:00\ntitolo=T\ntesto:\np\n", "no source with id 9"},
      {"fonte=1\nsezione=11\ngiorno=0\nora=08:00\ntitolo=T\ntesto:\np\n", "from 1 to 10"},
      {"fonte=1\nsezione=1\ngiorno=0\nora=25:00\ntitolo=T\ntesto:\np\n", "from 0 to 23"},
      {"fonte=1\nsezione=1\ngiorno=0\nora=0800\ntitolo=T\ntesto:\np\n", "the time is not HH:MM"},
      {"fonte=1\nsezione=1\ngiorno=0\nora=08:00\ntitolo=T\nimmagine=nessuna.svg\ntesto:\np\n", "no picture"},
      {"fonte=1\nsezione=1\ngiorno=0\nora=08:00\ntitolo=T\ntesto:\n", "the article has no text"},
      {"fonte=1\nsezione=1\ngiorno=0\nora=08:00\ntesto:\np\n", "the article has no title"},
  };
  for (const auto& c : kBadArticles) {
    SCOPED_TRACE(c.article);
    // The inner try checks the message and then rethrows the same exception. Without the rethrow
    // EXPECT_THROW would see nothing thrown and fail; it also catches the case where the parser
    // takes the article.
    EXPECT_THROW(
        {
          try {
            ParseSampleCorpus(source + "[articolo]\n" + c.article);
          } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
            throw;
          }
        },
        std::runtime_error);
  }
}

TEST_F(SampleServer, ASearchFindsByWordsExclusionsSourcesSectionsAndDate) {
  // Article 3 comes out at 18:00 and is not out yet at 10:30.
  const int64_t sinceYesterdayNoon = LocalTime(2024, 3, 4, 12, 0);
  char data[32];
  std::tm utc{};
  const time_t t = static_cast<time_t>(sinceYesterdayNoon);
  // The "data" field is sent in UTC: noon in Rome on 4 March is 11:00 UTC, so the text is
  // 20240304110000. It has to be filled before the table below, whose rows read it as they are
  // built.
  gmtime_r(&t, &utc);
  std::strftime(data, sizeof data, "%Y%m%d%H%M%S", &utc);
  // Values of one field widen the search and different fields narrow it. With sections 8 and 2 and
  // source 301, article 1 comes in through section 2, while article 2, though in section 8, drops
  // out because its source is 302. Excluded words each remove on their own: "sciopero" takes out 2
  // and "secca" 5.
  const struct {
    const char* name;
    CentralForm form;
    std::set<int> found;
  } kCases[] = {
      {"OneWord", {{"testo", "energia"}}, {1, 2, 5}},
      {"AnExcludedWordRemovesArticles", {{"testo", "energia"}, {"not", "sciopero"}}, {1, 5}},
      {"AnyExcludedWordRemoves", {{"testo", "energia"}, {"not", "sciopero secca"}}, {1}},
      {"AllWordsMustBePresent", {{"testo", "energia solare"}}, {1}},
      {"OrFindsEither", {{"testo", "energia OR museo"}}, {1, 2, 4, 5}},
      {"AccentsDoNotCount", {{"testo", "siccita"}}, {5}},
      {"OnlyTheChosenSources", {{"testo", "energia"}, {"Giornale", "302"}}, {2}},
      {"OnlyTheChosenSections", {{"testo", "energia"}, {"Categorie", "8"}}, {2, 5}},
      {"SectionsAndSourcesTogether", {{"testo", "energia"}, {"Categorie", "8"}, {"Categorie", "2"}, {"Giornale", "301"}},
       {1, 5}},
      {"OnlyWhatCameOutSinceTheLastSearch", {{"testo", "energia"}, {"data", data}}, {1}},
      {"NoWordsFindNothing", {{"testo", ""}, {"Giornale", "301"}}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<int> found = Found(c.form);
    // Compared as sets, so these cases say nothing about order; the "max" check below does.
    EXPECT_EQ(std::set<int>(found.begin(), found.end()), c.found);
  }
  // The most relevant first; "max" keeps only that many.
  EXPECT_EQ(Found({{"testo", "energia"}, {"max", "1"}}), std::vector<int>{1});
  // At 19:00 the evening's article is out too.
  now_ = LocalTime(2024, 3, 5, 19, 0);
  EXPECT_EQ(Found({{"testo", "sera"}}), std::vector<int>{3});
}

TEST_F(SampleServer, AResultLineCarriesSourceSectionDateAndTheRegionOfThePage) {
  const std::vector<CentralArticle> found = server_->Find({{"testo", "scuole"}});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].source, "Eco di Prova");
  EXPECT_EQ(found[0].section, "Economia");
  EXPECT_EQ(found[0].title, "Energia solare sulle scuole");
  EXPECT_EQ(found[0].artdate, "20240305080000");
  EXPECT_EQ(found[0].pattern, kSampleRegionPattern);
  // Ties the result to the first article of the corpus, the same address the server gives for it
  // directly.
  EXPECT_EQ(found[0].url, server_->ArticleUrl(corpus_.articles[0]));
  EXPECT_GE(found[0].relevance, 1);
  EXPECT_LE(found[0].relevance, 100);
}

TEST_F(SampleServer, AnArticlePageHoldsItsTextPictureAndDocumentInsideItsRegion) {
  const SampleArticle& a = corpus_.articles[0];
  const std::string page = SampleArticlePage(corpus_, a, now_, "http://127.0.0.1:1/doc/1.pdf");
  const size_t region = page.find("<div id=\"articolo\">");
  // Has to stop the test, since substr would throw on an npos start.
  ASSERT_NE(region, std::string::npos);
  // The region is taken to end at the first closing div, so a div nested inside it would cut the
  // body short and fail the checks after it.
  const size_t end = page.find("</div>", region);
  const std::string body = page.substr(region, end - region);
  EXPECT_NE(body.find("<h1>Energia solare sulle scuole</h1>"), std::string::npos);
  EXPECT_NE(body.find("dar\xC3\xA0 energia"), std::string::npos) << "UTF-8, as its charset says";
  EXPECT_NE(body.find("&lt;b&gt;ringrazia&lt;/b&gt;"), std::string::npos) << "text is escaped";
  EXPECT_NE(body.find("<img src=\"data:image/svg+xml;base64,"), std::string::npos);
  EXPECT_NE(body.find("I pannelli &amp; la scuola"), std::string::npos);
  EXPECT_NE(body.find("href=\"http://127.0.0.1:1/doc/1.pdf\""), std::string::npos);
  EXPECT_NE(body.find("Anna Neri"), std::string::npos);
  // The corpus holds only a day offset and an hour; the printed date is counted back from now_.
  EXPECT_NE(body.find("5 marzo 2024"), std::string::npos);
  // Searched in the whole page, as the charset is declared outside the article's region.
  EXPECT_NE(page.find("charset=utf-8"), std::string::npos);
  const std::string pdf = SampleArticleDocument(corpus_, a, now_);
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  EXPECT_NE(pdf.find("%%EOF"), std::string::npos);
}

class SampleLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    // Ends in a slash, unlike the other fixture's folder, because names are appended to it
    // directly.
    dir_ = PrivateTempFolder() + "launch-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    ASSERT_TRUE(MakeDirs(dir_ + "other"));
    // Keeps the settings written by these tests inside the test's own folder.
    SettingsStore::SetRootPath(RegRoot::CurrentUser, dir_ + "registry");
    ::setenv("XDG_DATA_HOME", (dir_ + "share").c_str(), 1);
  }
  // The environment belongs to the whole process, so the variable would otherwise reach the tests
  // that run next.
  void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }
  // The host is the second line of Options, after a "0", with CRLF ends. The folder must end in a
  // slash.
  static void WriteOptions(const std::string& folder, const std::string& host) {
    std::string text = "0\r\n" + host + "\r\n";
    ASSERT_TRUE(WriteFileAtomic(folder + "Options", text));
  }
  std::string dir_;
};

TEST_F(SampleLaunch, TheSampleServerIsOnlyForAStartWhoseSettingsNameNoServer) {
  const std::string other = dir_ + "other/";
  EXPECT_EQ(StartDataFolder({}), DefaultDataFolder());
  EXPECT_EQ(StartDataFolder({"-DATA=" + other}), other);
  // An argument that names no usable folder is passed over: a relative path here, a folder that
  // does not exist in the next check.
  EXPECT_EQ(StartDataFolder({"DATA=relative"}), DefaultDataFolder());
  EXPECT_EQ(StartDataFolder({"-DATA=" + dir_ + "missing"}), DefaultDataFolder());
  EXPECT_FALSE(StartNamesCentralServer({}));

  // The placeholder host counts as no server, so such a start still gets the sample server.
  WriteOptions(other, kPlaceholderServerHost);
  EXPECT_FALSE(StartNamesCentralServer({"-DATA=" + other}));
  WriteOptions(other, "central.example");
  EXPECT_TRUE(StartNamesCentralServer({"-DATA=" + other})) << "the folder's Options name one";
  EXPECT_FALSE(StartNamesCentralServer({})) << "the default folder does not";

  // Relies on the Options written above still naming central.example in this folder; only the way
  // to the folder changes.
  WriteRegistryString(RegRoot::CurrentUser, kProductKey, "DataPath", other);
  EXPECT_TRUE(StartNamesCentralServer({})) << "the folder of the setting DataPath";
  // Removed so that the next check can be true only through the default host value.
  DeleteRegistryValue(kProductKey, "DataPath");

  WriteRegistryString(RegRoot::CurrentUser, kProductKey, kDefaultServerHostValue, "named.example");
  EXPECT_TRUE(StartNamesCentralServer({}));
  DeleteRegistryValue(kProductKey, kDefaultServerHostValue);

  // The session trusts the sample server's authority and the user's own.
  ASSERT_TRUE(WriteFileAtomic(dir_ + "extra.pem", "EXTRA"));
  WriteRegistryString(RegRoot::CurrentUser, kProductKey, "ExtraCaFile", dir_ + "extra.pem");
  // The sample authority comes first, then a newline and the user's file; without that file no
  // newline is added.
  EXPECT_EQ(SampleSessionTrust("SAMPLE"), "SAMPLE\nEXTRA");
  DeleteRegistryValue(kProductKey, "ExtraCaFile");
  EXPECT_EQ(SampleSessionTrust("SAMPLE"), "SAMPLE");
}

}  // namespace
}  // namespace cv
