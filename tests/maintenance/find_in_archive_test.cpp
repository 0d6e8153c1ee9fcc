// Find in the archive over real tables: what an article's page offers to the search
// (its text, or its HTML code; scripts), the two scopes, the rows written with their
// review names, a stop while the records are collected, the counts the list hears of,
// the find dialog's rules and the command's flow.
#include "maintenance/find_in_archive.h"

#include <condition_variable>
#include <mutex>

#include "maintenance_fixture.h"
#include "reviews/query_cache.h"
#include "store/options_data.h"

namespace cv::test {
namespace {

// The progress window as the worker sees it; Ended can be waited for.
class RecordingProgress : public FindProgress {
 public:
  void SetRange(int high) override {
    std::lock_guard<std::mutex> hold(mutex);
    range = high;
  }
  void SetPosition(int p) override {
    std::lock_guard<std::mutex> hold(mutex);
    position = p;
  }
  void Ended(int m) override {
    std::lock_guard<std::mutex> hold(mutex);
    ended = true;
    matches = m;
    done.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> hold(mutex);
    done.wait(hold, [this] { return ended; });
  }
  std::mutex mutex;
  std::condition_variable done;
  int range = -1, position = -1, matches = -1;
  bool ended = false;
};

class FindInArchiveTest : public MaintenanceFixture {
 protected:
  void SetUp() override {
    MaintenanceFixture::SetUp();
    g_Options.removeScripts = 1;
    rome_ = AddReview("Roma");
    milano_ = AddReview("Milano");
    // A long page is stored compressed; a script and a tag attribute hold words that
    // only the HTML code offers.
    const std::string filler(600, 'x');
    AddArticles({
        {.review = rome_, .title = "Colosseo", .text = "<p>Il Colosseo restaurato " + filler + "</p>"},
        {.review = rome_, .title = "Fori", .text = "<p class=\"nascosto\">I Fori imperiali</p>"},
        {.review = milano_, .title = "Duomo", .text = "<script>var colosseo=1;</script><p>Il Duomo</p>"},
        {.review = milano_, .title = "Navigli", .text = "<p>Navigli e Colosseo a confronto</p>"},
        {.review = 999, .title = "Senza rassegna", .text = "colosseo"},
    });
  }
  // Runs the worker on this thread over the list's rows (all articles by default).
  int Run(const std::string& text, FindOptions options, int scope = kScopeAllFolders) {
    FindJob job;
    job.values.text = text;
    job.values.options = options;
    job.values.scope = scope;
    if (scope == kScopeCurrentFolder)
      for (int i = 0; i < list_->Cache().RowCount(); ++i) job.records.push_back(list_->Cache().Row(i)->recno);
    EXPECT_TRUE(list_->BeginFoundRows());
    job.cache = &list_->Cache();
    job.progress = &progress_;
    EXPECT_TRUE(BeginFindRun());
    return FindInArchiveProc(std::move(job));
  }

  int32_t rome_ = 0, milano_ = 0;
  RecordingProgress progress_;
};

TEST_F(FindInArchiveTest, WhatThePageOffersDependsOnTheHtmlSwitchAndTheScripts) {
  struct Case {
    const char* name;
    const char* text;
    bool html;
    int removeScripts;
    std::vector<std::string> titles;
  };
  const Case cases[] = {
      {"text: the words of the page, any letter case", "colosseo", false, 1,
       {"Colosseo", "Navigli", "Senza rassegna"}},
      {"text: scripts are cut when the settings remove them", "var colosseo", false, 1, {}},
      {"text: script text stays when they are kept", "var colosseo", false, 0, {"Duomo"}},
      {"text: attribute values are no text", "nascosto", false, 1, {}},
      {"HTML code: attribute values are found", "nascosto", true, 1, {"Fori"}},
      {"HTML code: scripts are found", "var colosseo", true, 1, {"Duomo"}},
      {"HTML code: tags are found", "<p class=", true, 1, {"Fori"}},
  };
  for (const Case& c : cases) {
    g_Options.removeScripts = c.removeScripts;
    FindOptions o;
    o.htmlCode = c.html;
    Run(c.text, o);
    EXPECT_EQ(RowTitles(), c.titles) << c.name;
  }
}

TEST_F(FindInArchiveTest, RowsCarryTheRecordAndTheReviewName) {
  EXPECT_EQ(Run("colosseo", {}), 3);
  ASSERT_EQ(list_->Cache().RowCount(), 3);
  const ListRowRecord& first = *list_->Cache().Row(0);
  EXPECT_STREQ(first.reviewName, "Roma");
  EXPECT_EQ(first.reviewId, rome_);
  EXPECT_STREQ(first.paper, "Fonte");
  EXPECT_EQ(first.recno, 1);
  EXPECT_STREQ(list_->Cache().Row(1)->reviewName, "Milano");
  EXPECT_STREQ(list_->Cache().Row(2)->reviewName, "");  // a review that does not exist
  EXPECT_EQ(progress_.range, 5);
  EXPECT_EQ(progress_.position, 5);
  EXPECT_TRUE(progress_.ended);
  EXPECT_EQ(progress_.matches, 3);
  EXPECT_FALSE(FindInArchiveRunning());
  // The list heard of the first match at once and of the last one at the end.
  const std::vector<int> counts = sink_.CountValues();
  ASSERT_FALSE(counts.empty());
  EXPECT_EQ(counts.front(), 1);
  EXPECT_EQ(counts.back(), 3);
  EXPECT_EQ(sink_.counts.back().generation, list_->Cache().Generation());
}

TEST_F(FindInArchiveTest, TheCurrentFolderIsTheListsRowsOnly) {
  ShowReview(rome_);
  ASSERT_EQ(list_->Cache().RowCount(), 2);
  EXPECT_EQ(Run("colosseo", {}, kScopeCurrentFolder), 1);
  EXPECT_EQ(RowTitles(), std::vector<std::string>{"Colosseo"});
  EXPECT_EQ(progress_.range, 2);
  // An empty list examines nothing.
  ShowReview(12345);
  EXPECT_EQ(Run("colosseo", {}, kScopeCurrentFolder), 0);
  EXPECT_EQ(progress_.range, 0);
  EXPECT_TRUE(RowTitles().empty());
}

TEST_F(FindInArchiveTest, ARecordDeletedMeanwhileIsPassedOver) {
  ShowReview(milano_);
  // Marked deleted with its page still in place.
  CCBArticle& a = db_->articles;
  ASSERT_TRUE(a.Open(0));
  ASSERT_EQ(a.table()->Go(4), 0);
  ASSERT_EQ(a.table()->Delete(), 0);
  a.Close();
  EXPECT_EQ(Run("colosseo", {}, kScopeCurrentFolder), 0);
}

TEST_F(FindInArchiveTest, ManyArticlesExaminedAtOnceComeBackInRecordOrder) {
  // Every seventh holds the word, every eleventh is deleted before the search.
  std::vector<Article> many;
  for (int i = 0; i < 400; ++i) {
    Article x;
    x.review = rome_;
    x.title = "N" + std::to_string(i);
    x.text = std::string("<p>") + (i % 7 == 0 ? "la parola " : "altro ") + std::to_string(i) + "</p>";
    many.push_back(x);
  }
  const std::vector<int32_t> recnos = AddArticles(many);
  CCBArticle& a = db_->articles;
  ASSERT_TRUE(a.Open(0));
  for (size_t i = 0; i < recnos.size(); i += 11) {
    ASSERT_EQ(a.table()->Go(recnos[i]), 0);
    ASSERT_EQ(a.table()->Delete(), 0);
  }
  a.Close();
  std::vector<std::string> expected;
  for (int i = 0; i < 400; ++i)
    if (i % 7 == 0 && i % 11 != 0) expected.push_back("N" + std::to_string(i));
  EXPECT_EQ(Run("parola", {}), static_cast<int>(expected.size()));
  EXPECT_EQ(RowTitles(), expected);
  EXPECT_EQ(progress_.position, 405 - 37);  // the live records, all examined
}

TEST_F(FindInArchiveTest, AStopWhileTheRecordsAreCollectedEndsWithAnEmptyList) {
  FindJob job;
  job.values.text = "colosseo";
  job.values.scope = kScopeAllFolders;
  ASSERT_TRUE(list_->BeginFoundRows());
  job.cache = &list_->Cache();
  job.progress = &progress_;
  ASSERT_TRUE(BeginFindRun());
  g_FindRunning = 0;  // "Annulla" before the worker looked at anything
  EXPECT_EQ(FindInArchiveProc(std::move(job)), 0);
  EXPECT_TRUE(RowTitles().empty());
  EXPECT_TRUE(progress_.ended);
  EXPECT_FALSE(FindInArchiveRunning());
}

TEST_F(FindInArchiveTest, TheSearchThreadCanBeStoppedAndStartedAgain) {
  FindInArchiveSearch search;
  for (int round = 0; round < 20; ++round) {
    RecordingProgress progress;
    FindJob job;
    job.values.text = "colosseo";
    job.values.scope = kScopeAllFolders;
    ASSERT_TRUE(list_->BeginFoundRows());
    job.cache = &list_->Cache();
    job.progress = &progress;
    ASSERT_TRUE(search.Start(std::move(job)));
    if (round % 2 == 0) search.Stop();
    progress.Wait();
    search.Stop();
    EXPECT_FALSE(search.Running());
    EXPECT_LE(list_->Cache().RowCount(), 3);
  }
}

TEST_F(FindInArchiveTest, ScriptsAreCutAsTheirFirstClosingTagEndsThem) {
  struct Case {
    const char* name;
    const char* page;
    const char* prepared;
  };
  const Case cases[] = {
      {"one script", "a<script>x</script>b", "ab"},
      {"any letter case, attributes", "a<SCRIPT type=\"t\">x</Script >b", "ab"},
      {"two scripts", "a<script>x</script>b<script>y</script>c", "abc"},
      {"the first closing tag ends it", "a<script>x</script>b</script>c", "ab</script>c"},
      {"no closing tag: nothing cut", "a<script>x", "a<script>x"},
      {"a closing tag without its >", "a<script>x</script", "a<script>x</script"},
  };
  g_Options.removeScripts = 1;
  for (const Case& c : cases) {
    std::string page = c.page;
    EXPECT_EQ(PrepareFindText(page), c.prepared) << c.name;
    EXPECT_EQ(page, c.prepared) << c.name;
  }
  g_Options.removeScripts = 0;
  std::string kept = "a<script>x</script>b";
  EXPECT_EQ(PrepareFindText(kept), "a<script>x</script>b");
}

TEST(FindDialog, TheTokenMenuPutsItsTokenInPlaceOfTheSelection) {
  struct Case {
    int command;
    int from, to;
    const char* text;
    int caret;
  };
  const Case cases[] = {
      {32836, 3, 3, "ab .cd", 4},  {32837, 3, 3, "ab []cd", 4}, {32838, 3, 3, "ab [^]cd", 5},
      {32840, 3, 3, "ab |cd", 4},  {32841, 0, 2, "* cd", 1},    {32842, 3, 5, "ab +", 4},
      {99999, 1, 2, "ab cd", 2},
  };
  for (const Case& c : cases) {
    std::string text = "ab cd";
    EXPECT_EQ(InsertFindToken(text, c.from, c.to, c.command), c.caret) << c.command;
    EXPECT_EQ(text, c.text) << c.command;
  }
}

TEST(FindDialog, WholeWordsAndWildcardsExcludeEachOther) {
  FindDialogValues v;
  v.options.wildcards = true;
  v.options.wholeWords = true;  // ticked by the user
  ApplyFindSwitchRule(v, true);
  EXPECT_FALSE(v.options.wildcards);
  EXPECT_FALSE(v.wildcardsEnabled);
  v.options.wholeWords = false;
  ApplyFindSwitchRule(v, true);
  EXPECT_TRUE(v.wildcardsEnabled);
  v.options.wildcards = true;
  ApplyFindSwitchRule(v, false);
  EXPECT_FALSE(v.wholeWordsEnabled);
  EXPECT_FALSE(v.options.wholeWords);
  EXPECT_EQ(FindTextProblem(v), "");
  v.text = "a(b";
  EXPECT_NE(FindTextProblem(v), "");
  v.options.wildcards = false;
  EXPECT_EQ(FindTextProblem(v), "");
}

// The main window as the command sees it: the dialog answers with `answer`.
class FakeFindWindows : public FindWindows {
 public:
  bool HasTreePane() override { return tree; }
  bool AskFind(FindDialogValues& values) override {
    shownWith = values;
    ++asked;
    if (ok) values = answer;
    return ok;
  }
  FindProgress* OpenFindProgress(const std::string& text) override {
    ++progressWindows;
    searched = text;
    return &progress;
  }
  void Notice(const std::string& text) override { notices.push_back(text); }

  bool tree = true;
  bool ok = true;
  int asked = 0;
  int progressWindows = 0;
  FindDialogValues answer, shownWith;
  std::string searched;
  RecordingProgress progress;
  std::vector<std::string> notices;
};

TEST_F(FindInArchiveTest, TheCommandAsksPreparesTheListAndSearches) {
  FakeFindWindows windows;
  FindInArchiveSearch search;
  windows.answer.text = "  colosseo ";
  windows.answer.scope = kScopeAllFolders;
  ShowReview(rome_);
  ASSERT_TRUE(OnFindInArchive(windows, search));
  windows.progress.Wait();
  search.Stop();
  EXPECT_EQ(windows.shownWith.scope, kScopeCurrentFolder);
  EXPECT_EQ(RowTitles(), (std::vector<std::string>{"Colosseo", "Navigli", "Senza rassegna"}));
  EXPECT_EQ(list_->ShownRow(), -1);
  EXPECT_EQ(frame_.categoryHides, 1);
  EXPECT_EQ(frame_.categoryShows, 1);

  // Nothing starts: a cancelled dialog, an empty text, a pattern that does not compile.
  const int before = windows.progressWindows;
  windows.ok = false;
  EXPECT_FALSE(OnFindInArchive(windows, search));
  windows.ok = true;
  windows.answer.text = "   ";
  EXPECT_FALSE(OnFindInArchive(windows, search));
  windows.answer.text = "a(b";
  windows.answer.options.wildcards = true;
  EXPECT_FALSE(OnFindInArchive(windows, search));
  EXPECT_EQ(windows.notices.size(), 1u);
  EXPECT_EQ(windows.progressWindows, before);
}

// What the user sees of a search: the article shown before goes (its rows are gone),
// the list's caption names the search while it runs and then what it found, and a
// search that found nothing says so; a search stopped by the user only says it was
// stopped; once another selection fills the list its end changes nothing.
TEST_F(FindInArchiveTest, TheListNamesTheSearchAndASearchWithoutMatchesSaysSo) {
  FakeFindWindows windows;
  FindInArchiveSearch search;
  ShowReview(rome_);
  port_.caption = "Cronologia : Roma";
  windows.answer.text = "colosseo";
  windows.answer.scope = kScopeAllFolders;
  ASSERT_TRUE(OnFindInArchive(windows, search));
  EXPECT_EQ(frame_.homePages, 1);
  EXPECT_EQ(port_.caption, "Trova nell'archivio: \xAB" "colosseo\xBB");
  EXPECT_EQ(windows.searched, "colosseo");
  windows.progress.Wait();
  search.Stop();
  EXPECT_TRUE(list_->ShowsFoundRows());
  AnnounceFindEnd(windows, windows.searched, windows.progress.matches, false);
  EXPECT_EQ(port_.caption, "Trova nell'archivio: \xAB" "colosseo\xBB - 3 articoli");
  EXPECT_TRUE(windows.notices.empty());

  FakeFindWindows none;
  none.answer.text = "anfiteatro";
  none.answer.scope = kScopeAllFolders;
  ASSERT_TRUE(OnFindInArchive(none, search));
  none.progress.Wait();
  search.Stop();
  AnnounceFindEnd(none, none.searched, none.progress.matches, false);
  EXPECT_EQ(port_.caption, "Trova nell'archivio: \xAB" "anfiteatro\xBB - nessun articolo");
  EXPECT_EQ(none.notices, std::vector<std::string>{"Nessun articolo contiene \xAB" "anfiteatro\xBB."});

  AnnounceFindEnd(none, "foro", 1, true);
  EXPECT_EQ(port_.caption, "Trova nell'archivio: \xAB" "foro\xBB - 1 articolo (ricerca interrotta)");
  AnnounceFindEnd(none, "foro", 0, true);
  EXPECT_EQ(none.notices.size(), 1u) << "a stopped search says no more than that";

  ShowReview(milano_);
  port_.caption = "Cronologia : Milano";
  EXPECT_FALSE(list_->ShowsFoundRows());
  AnnounceFindEnd(none, "anfiteatro", 0, false);
  EXPECT_EQ(port_.caption, "Cronologia : Milano");
  EXPECT_EQ(none.notices.size(), 1u);
}

TEST_F(FindInArchiveTest, WithoutAListOnlyAllFoldersCanBeSearched) {
  FakeFindWindows windows;
  FindInArchiveSearch search;
  frame_.openMode = 0;
  windows.answer.text = "duomo";
  windows.answer.scope = kScopeOnlyAll;
  windows.tree = false;
  EXPECT_FALSE(OnFindInArchive(windows, search));  // no tree pane: nothing more
  EXPECT_EQ(windows.shownWith.scope, kScopeOnlyAll);
  windows.tree = true;
  ASSERT_TRUE(OnFindInArchive(windows, search));
  EXPECT_EQ(frame_.switches, std::vector<int>{kModeReview});  // the article panes opened
  windows.progress.Wait();
  search.Stop();
  EXPECT_EQ(RowTitles(), std::vector<std::string>{"Duomo"});
}

TEST_F(FindInArchiveTest, ASecondSearchWhileOneRunsDoesNothing) {
  FakeFindWindows windows;
  FindInArchiveSearch search;
  windows.answer.text = "colosseo";
  windows.answer.scope = kScopeAllFolders;
  ASSERT_TRUE(BeginFindRun());  // a search that runs
  EXPECT_FALSE(OnFindInArchive(windows, search));
  EXPECT_EQ(windows.asked, 0);
  EndFindRun();
}

}  // namespace
}  // namespace cv::test
