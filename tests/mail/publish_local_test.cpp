// Publishing into the local web folder: the new day made aside and put in place whole
// (day folder replaced, or only the publication's own files replaced and the earlier
// ones deleted), pages, attachments and the index written, the reload-link rule,
// numbering, a stop mid-walk that leaves the earlier publication, and the deletion's
// limits.
#include <dirent.h>
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "mail/publish_run.h"
#include "mail/published_page.h"
#include "store/registry_settings.h"
#include "panes/list_ops.h"
#include "mail_test_support.h"
#include "platform/folders.h"
#include "publish_test_support.h"
#include "utf16_text.h"

namespace cv {
namespace {

using testing::FakeSource;
using testing::MarkComposer;
using testing::ProgressRecorder;
using testing::Row;
using testing::Slurp;

// Publishes a small made-up day into a fresh folder and compares what lies on disk afterwards. A
// test changes config_, source_ or env_ first, then calls Run, which builds the storage from
// config_ as it stands and publishes for one fixed day. Pages are numbered in the order of the
// walk, so PageName(n) names the nth stored article. Results are read back with Exists, Slurp and
// FolderState. The stop and multiple-run flags are global, so SetUp clears them before each test.
bool Exists(const std::string& path) {
  struct stat st {};
  // lstat looks at the link itself, so a symbolic link counts as present even when its target is
  // gone. The link tests rely on this.
  return ::lstat(path.c_str(), &st) == 0;
}

// An index composer whose footer template is gone.
class FailingComposer : public PublishIndexComposer {
 public:
  // `mode` is a set of bits. The head is composed normally, and the call fails only when the foot
  // is asked for, so the index fails at its end rather than its start.
  bool Compose(std::string& out, int mode, const std::vector<PublishIndexLine>&) override {
    if (mode & kIndexHead) out += "<html>";
    return (mode & kIndexFoot) == 0;
  }
  std::string FailedTemplate() const override { return "/data/footer.html"; }
};

class LocalPublishTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_bPublishStop = false;
    g_bMultiPublish = false;
    // The folder is named after the running test and emptied first. It ends in a slash, so file
    // names are appended to web_ directly.
    web_ = testing::TestFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    config_.localMode = true;
    config_.webFolder = web_;
    // The header template puts title and paper on each page: the first article reads "uno -
    // Corriere".
    testing::UseTestDay(env_, source_, composer_, "<div class=h>#Title - #Paper</div>");
  }

  void Run(PublishParams params = {}) {
    LocalFolderStorage storage(config_);
    // The storage lives only as long as this call, so env_.storage must not be used after Run
    // returns.
    env_.storage = &storage;
    // Overwrites any date the test put into its parameters.
    params.date = kDay;
    PublishReview(params, env_);
  }

  static constexpr int64_t kDay = 1700000000;  // 14 November 2023
  std::string DayFolder() {
    const std::time_t t = kDay;
    std::tm tm{};
    // The expected name follows the machine's time zone. 1700000000 is 22:13:20 UTC on 14
    // November, so at UTC+2 or later the local day is already the 15th.
    localtime_r(&t, &tm);
    // struct tm counts years from 1900 and months from 0.
    return DayFolderName(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  }
  // Pads the number to five digits: 1 gives "Art00001_", then the day and ".htm". A number above
  // 99999 would make the unsigned padding count wrap.
  std::string PageName(int n) { return "Art" + std::string(5 - std::to_string(n).size(), '0') + std::to_string(n) + "_" + DayFolder() + ".htm"; }

  std::string web_;
  PublishConfig config_;
  PublishEnvironment env_;
  FakeSource source_;
  MarkComposer composer_;
  testing::RecordingPrompts prompts_;
};

TEST_F(LocalPublishTest, DayFoldersHoldPagesAndIndexAndEarlierDaysStay) {
  config_.useSubFolder = true;
  const std::string day = web_ + DayFolder() + "/";
  ASSERT_TRUE(MakeDirs(day));
  ASSERT_TRUE(MakeDirs(web_ + "20200101"));
  testing::WriteTestFile(day, "old.htm", "old");
  testing::WriteTestFile(web_ + "20200101/", "Art00001_20200101.htm", "earlier day");
  Run();
  // This name is not one the publication would write. It goes all the same, because a day folder
  // is replaced whole.
  EXPECT_FALSE(Exists(day + "old.htm"));
  EXPECT_TRUE(Exists(web_ + "20200101/Art00001_20200101.htm"));
  const std::string first = Slurp(day + PageName(1));
  // rfind with position 0 finds the text only at the very start, so this tests how the page
  // begins.
  EXPECT_EQ(first.rfind("<!-- TITLE uno -->\r\n", 0), 0u) << first.substr(0, 200);
  EXPECT_NE(first.find("<body><div class=h>uno - Corriere</div><p>primo</p>"), std::string::npos) << first;
  const std::string index = Slurp(day + "index.html");
  EXPECT_EQ(index, "<html>HEAD\n<a href=\"" + PageName(1) + "\">uno</a> Mattina: Politica\n<a href=\"" + PageName(2) +
                       "\">due</a> Mattina: Politica\nFOOT</html>\n");
}

// A page stored in UTF-8 is published in the program's own set, its declaration with
// it, so that the header written around it reads right ("Perché" and "€" alike).
TEST_F(LocalPublishTest, APageStoredInUtf8IsPublishedInTheProgramsSet) {
  source_.rows["R3"] = {Row("Perch\xE9", "Corriere",
                            "<html><head><meta charset=\"utf-8\"></head><body><p>1,80 \xE2\x82\xAC</p></body></html>")};
  Run();
  const std::string page = Slurp(web_ + PageName(1));
  EXPECT_NE(page.find("<div class=h>Perch\xE9 - Corriere</div>"), std::string::npos) << page;
  // The euro sign is three bytes in UTF-8 and the single byte 0x80 in Windows-1252.
  EXPECT_NE(page.find("<p>1,80 \x80</p>"), std::string::npos) << page;
  // A declaration left at utf-8 would make a browser misread the single-byte letters.
  EXPECT_EQ(page.find("utf-8"), std::string::npos) << page;
}

// A page stored in UTF-16 (with its mark, declaring UTF-16) is published as the article
// pane reads it, in the program's set: no byte of UTF-16 is left.
TEST_F(LocalPublishTest, APageStoredInUtf16IsPublishedInTheProgramsSet) {
  // Written in UTF-8 for reading here and converted below. The page's own declaration names the
  // encoding it is stored in.
  const std::string utf8 =
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-16\"></head>"
      "<body><p>Perch\xC3\xA9 1,80 \xE2\x82\xAC</p></body></html>";
  const std::string utf16 = test::Utf16WithMark(utf8);
  source_.rows["R3"] = {Row("Perch\xE9", "Corriere", utf16)};
  Run();
  const std::string page = Slurp(web_ + PageName(1));
  // ASCII characters carry a zero byte in UTF-16, so one zero byte is enough to show text that was
  // not converted.
  EXPECT_EQ(page.find('\0'), std::string::npos) << "bytes of UTF-16 in the published page";
  EXPECT_NE(page.find("<div class=h>Perch\xE9 - Corriere</div>"), std::string::npos) << page;
  EXPECT_NE(page.find("<p>Perch\xE9 1,80 \x80</p>"), std::string::npos) << page;
  EXPECT_EQ(page.find("utf-16"), std::string::npos) << page;
}

TEST_F(LocalPublishTest, NamedFolderWithDayFoldersLandsBelowTheName) {
  config_.useSubFolder = true;
  // Made beforehand because with day folders a missing named folder is an error, not created on
  // the way.
  ASSERT_TRUE(MakeDirs(web_ + "Milano"));
  PublishParams p;
  p.folder = "Milano";
  Run(p);
  EXPECT_TRUE(Exists(web_ + "Milano/" + DayFolder() + "/" + PageName(1)));
  EXPECT_TRUE(Exists(web_ + "Milano/" + DayFolder() + "/index.html"));
}

TEST_F(LocalPublishTest, NamedFolderWithoutDayFoldersIsMadeInTheWebFolder) {
  PublishParams p;
  p.folder = "Milano";
  Run(p);
  EXPECT_TRUE(Exists(web_ + "Milano/" + PageName(2)));
  EXPECT_TRUE(Exists(web_ + "Milano/index.html"));
  // Nothing may be left directly in the web folder when a name is given.
  EXPECT_FALSE(Exists(web_ + PageName(1)));
}

TEST_F(LocalPublishTest, NumberingStartsAtOneAndKeepIsIgnored) {
  // Numbering carried on from this page would start at 8. Its name is of the published form, so
  // the run also deletes it although `keep` is set.
  testing::WriteTestFile(web_, "Art00007_20200101.htm", "an earlier page");
  PublishParams p;
  p.keep = true;
  Run(p);
  EXPECT_TRUE(Exists(web_ + PageName(1)));
  EXPECT_TRUE(Exists(web_ + PageName(2)));
  EXPECT_FALSE(Exists(web_ + "Art00007_20200101.htm"));
}

TEST_F(LocalPublishTest, AttachmentLiesBesideItsPageAndTheWrapperLinksIt) {
  auto row = Row("scan", "Sole", "");
  // The length is given because the bytes contain a zero: 8 for "%PDF-1.4", 1 for the zero and 6
  // for "binary" make 15. Without it the string would end at the zero.
  row.attachment = std::string("%PDF-1.4\0binary", 15);
  row.attachmentExt = "pdf";
  auto odd = Row("odd", "Sole", "");
  odd.attachment = "bytes";
  // An extension with path characters must not reach the file name. The file is stored as "bin"
  // instead.
  odd.attachmentExt = "../x";
  source_.rows["R3"] = {row, odd};
  Run();
  // Cuts off "htm" and keeps the dot, so another extension can be appended.
  const std::string stem = PageName(1).substr(0, PageName(1).size() - 3);
  EXPECT_EQ(Slurp(web_ + stem + "pdf"), row.attachment);
  EXPECT_NE(Slurp(web_ + PageName(1)).find(stem + "pdf"), std::string::npos);
  const std::string stem2 = PageName(2).substr(0, PageName(2).size() - 3);
  EXPECT_EQ(Slurp(web_ + stem2 + "bin"), "bytes");
}

// An article stored as an HTML file of the pages' own extension, in any letter case,
// lies beside its page under a name of its own, which the service does not take for a
// page: the page keeps its header comments and points at the file.
TEST_F(LocalPublishTest, AStoredHtmlFileLiesBesideItsPageUnderANameOfItsOwn) {
  auto lower = Row("pagina", "Sole", "");
  lower.attachment = "<html><body>il file</body></html>";
  lower.attachmentExt = "htm";
  auto upper = Row("maiuscole", "Sole", "");
  upper.attachment = "<html><body>il file in maiuscole</body></html>";
  upper.attachmentExt = "HTM";
  source_.rows["R3"] = {lower, upper};
  Run();
  for (int n : {1, 2}) {
    SCOPED_TRACE(n);
    const std::string stem = PageName(n).substr(0, PageName(n).size() - 3);
    // Both "htm" and "HTM" become "html". Under its own extension the stored file would take the
    // page's name, or one differing only in letter case.
    EXPECT_EQ(Slurp(web_ + stem + "html"), n == 1 ? lower.attachment : upper.attachment);
    const std::string page = Slurp(web_ + PageName(n));
    EXPECT_NE(page.find(stem + "html"), std::string::npos) << page;
    EXPECT_NE(page.find("<!--"), std::string::npos) << page;
    // The file's content must not have replaced the page.
    EXPECT_EQ(page.find("il file"), std::string::npos) << page;
  }
  // The service lists as pages the files "Art*.htm", letter case aside: the pages only.
  int pages = 0;
  // fnmatch returns 0 on a match, so each matching name adds one. "Art00001_...html" does not
  // match, because the pattern ends at ".htm".
  if (DIR* d = opendir(web_.c_str())) {
    while (dirent* e = readdir(d)) pages += ::fnmatch("Art*.htm", e->d_name, FNM_CASEFOLD) == 0;
    closedir(d);
  }
  EXPECT_EQ(pages, 2);
}

TEST_F(LocalPublishTest, PagesWithTheReloadLinkAreStoredOnlyWhenErrorsArePublished) {
  source_.rows["R3"] = {Row("rotto", "Corriere", std::string("<html><body>") + std::string(kReloadLink) + "Ricarica</a></body></html>")};
  Run();
  EXPECT_FALSE(Exists(web_ + PageName(1)));
  EXPECT_NE(Slurp(web_ + "index.html").find(PageName(1)), std::string::npos);  // the index line stays
  // With this flag set, pages with the reload link are stored; with it clear, they are held back.
  config_.noPublishErr = true;
  Run();
  EXPECT_TRUE(Exists(web_ + PageName(1)));
}

TEST_F(LocalPublishTest, NegativeCategoriesAreLeftOutWhileErrorsAreHidden) {
  // Marks the first of the two articles.
  source_.rows["R3"][0].category = -1;
  ProgressRecorder progress;
  PublishParams p;
  p.dialog = &progress;
  Run(p);
  EXPECT_EQ(progress.range, 2);
  EXPECT_EQ(progress.position, 2);  // the row left out counts too
  EXPECT_EQ(progress.done, 1);
  EXPECT_TRUE(Exists(web_ + PageName(1)));
  EXPECT_FALSE(Exists(web_ + PageName(2)));
  // An article left out uses up no number: the second one becomes page 1.
  EXPECT_NE(Slurp(web_ + PageName(1)).find("due"), std::string::npos);
}

TEST_F(LocalPublishTest, AStopMidWalkLeavesTheEarlierPublicationAsItWas) {
  testing::WriteTestFile(web_, "index.html", "the earlier index");
  testing::WriteTestFile(web_, PageName(1), "the earlier first page");
  // The stop comes after one article, so a page has already been composed when the run is given
  // up.
  source_.stopAfter = 1;
  ProgressRecorder progress;
  PublishParams p;
  p.dialog = &progress;
  Run(p);
  EXPECT_EQ(Slurp(web_ + PageName(1)), "the earlier first page");
  EXPECT_FALSE(Exists(web_ + PageName(2)));
  EXPECT_EQ(Slurp(web_ + "index.html"), "the earlier index");
  // The run clears the stop flag itself, otherwise the next publication would stop as well.
  EXPECT_FALSE(g_bPublishStop.load());
  // A stopped run does not report itself as done.
  EXPECT_EQ(progress.done, 0);
}

// The web folder as a reader finds it: every entry below it with the bytes of each
// file; with `hidden` also the entries whose names begin with '.'.
std::map<std::string, std::string> FolderState(const std::string& folder, bool hidden = true,
                                               const std::string& below = "") {
  std::map<std::string, std::string> state;
  // A folder that cannot be opened gives an empty map.
  if (DIR* d = ::opendir((folder + below).c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      // Without skipping "." and ".." the recursion would not end.
      if (name == "." || name == ".." || (!hidden && name[0] == '.')) continue;
      const std::string rel = below + name;
      struct stat st {};
      // lstat keeps the walk out of linked folders: a link is recorded like a file.
      if (::lstat((folder + rel).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        // A folder has a key ending in a slash and no bytes, so empty folders show up in a
        // comparison too.
        state[rel + "/"] = "";
        // The keys from below all start with this folder's path, so merging cannot meet one
        // already there.
        state.merge(FolderState(folder, hidden, rel + "/"));
      } else {
        state[rel] = Slurp(folder + rel);
      }
    }
    ::closedir(d);
  }
  return state;
}

// Calls the test back before each article is stored.
class StepProgress : public PublishProgress {
 public:
  explicit StepProgress(std::function<void()> step) : step_(std::move(step)) {}
  void SetRange(int) override {}
  void Advance() override { step_(); }
  void Done() override {}

 private:
  std::function<void()> step_;
};

// With day folders and without, what was published stays exactly as it was (files,
// bytes, no staging folder left) while a new publication is under way and when it is
// stopped before any of its articles; one that runs through replaces it, and files of
// the folder that are not the publication's stay.
TEST_F(LocalPublishTest, AnInterruptedPublicationLeavesTheEarlierOneAsItWas) {
  for (const bool dayFolders : {true, false}) {
    config_.useSubFolder = dayFolders;
    const std::string folder = dayFolders ? web_ + DayFolder() + "/" : web_;
    // The second round uses the same web folder and must not find the first one's files.
    RemoveFolderTree(web_);
    ASSERT_TRUE(MakeDirs(web_));
    testing::WriteTestFile(web_, "notes.txt", "not the publication's");
    source_.rows["R3"] = {Row("prima-1", "Corriere", "<html><body>1</body></html>"),
                          Row("prima-2", "Corriere", "<html><body>2</body></html>"),
                          Row("prima-3", "Corriere", "<html><body>3</body></html>")};
    Run();
    // Two pictures of the same state. The full one is compared after a stopped run, when nothing
    // hidden may remain; the one without hidden names is compared during a run, when a staging
    // folder may exist.
    const auto earlier = FolderState(web_);
    const auto earlierSeen = FolderState(web_, false);
    ASSERT_NE(Slurp(folder + PageName(3)).find("prima-3"), std::string::npos) << dayFolders;

    const std::vector<CCache::CListRow> newRows{Row("nuova-1", "Stampa", "<html><body>a</body></html>"),
                                                Row("nuova-2", "Stampa", "<html><body>b</body></html>")};
    int steps = 0, changed = 0;
    StepProgress progress([&] {
      ++steps;
      // Compares the whole visible folder before each article, so a file replaced too early is
      // noticed even if it is put back later.
      if (FolderState(web_, false) != earlierSeen) ++changed;
    });
    for (int stop = 0; stop < 2; ++stop) {
      source_.rows["R3"] = newRows;
      source_.StopAfterMore(stop);
      PublishParams p;
      p.dialog = &progress;
      Run(p);
      // -1 switches the stop off again for the full run below.
      source_.stopAfter = -1;
      EXPECT_EQ(FolderState(web_), earlier) << "stopped before article " << stop + 1 << ", day folders " << dayFolders;
    }
    source_.rows["R3"] = newRows;
    PublishParams p;
    p.dialog = &progress;
    Run(p);
    // One step for each article reached: none in the run stopped before the first article, one in
    // the run stopped before the second, two in the full run.
    EXPECT_EQ(steps, 0 + 1 + 2) << dayFolders;
    EXPECT_EQ(changed, 0) << dayFolders;
    const auto now = FolderState(web_);
    // Keys are relative to web_, so its length is cut off the path. That leaves the day folder
    // with its slash, or nothing without day folders.
    EXPECT_NE(now.at(folder.substr(web_.size()) + PageName(1)).find("nuova-1"), std::string::npos) << dayFolders;
    // The earlier publication had three pages and the new one has two, so the third must be gone.
    EXPECT_EQ(now.count(folder.substr(web_.size()) + PageName(3)), 0u) << dayFolders;
    EXPECT_NE(now.at(folder.substr(web_.size()) + "index.html").find(PageName(2)), std::string::npos) << dayFolders;
    EXPECT_EQ(now.at("notes.txt"), "not the publication's");
    // Finds hidden names below the top level. The next loop looks at the first character for those
    // at the top.
    for (const auto& [name, bytes] : now) EXPECT_EQ(name.find("/."), std::string::npos) << name;
    for (const auto& [name, bytes] : now) EXPECT_NE(name[0], '.') << name;
  }
}

TEST_F(LocalPublishTest, DuplicatesAreLeftOutOnlyInMultipleOrScheduledRuns) {
  source_.selections = {{3, "Politica", "R3"}, {4, "Economia", "R4"}};
  // The second selection repeats the first article of the first one.
  source_.rows["R4"] = {source_.rows["R3"][0]};
  env_.options.noDupPublish = true;
  Run();
  // The option alone does nothing in a single run, so the repeated article is stored as page 3.
  EXPECT_TRUE(Exists(web_ + PageName(3)));
  g_bMultiPublish = true;
  Run();
  // Put back before the check, as the flag is global.
  g_bMultiPublish = false;
  EXPECT_FALSE(Exists(web_ + PageName(3)));
}

TEST_F(LocalPublishTest, OnlyThePublicationsOwnFilesAreDeletedWithoutDayFolders) {
  const std::string outside = testing::TestFolder(std::string("outside-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  testing::WriteTestFile(outside, "Art00001_20200101.htm", "not ours");
  // The linked folder holds a file with a published name, so a deletion that walked through links
  // would remove it.
  ASSERT_EQ(::symlink(outside.c_str(), (web_ + "linked").c_str()), 0);
  testing::WriteTestFile(web_, "notes.txt", "foreign");
  // Attachments are recognised by the form of the name, whatever the extension.
  testing::WriteTestFile(web_, "Art00009_20200101.jpg", "old attachment");
  testing::WriteTestFile(web_, "index.html", "old index");
  Run();
  EXPECT_EQ(Slurp(web_ + "notes.txt"), "foreign");
  EXPECT_FALSE(Exists(web_ + "Art00009_20200101.jpg"));
  EXPECT_EQ(Slurp(outside + "Art00001_20200101.htm"), "not ours");
  EXPECT_NE(Slurp(web_ + "index.html"), "old index");
}

TEST_F(LocalPublishTest, ADayFolderIsEmptiedWithoutFollowingLinks) {
  config_.useSubFolder = true;
  const std::string day = web_ + DayFolder() + "/";
  const std::string outside = testing::TestFolder(std::string("outside-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  testing::WriteTestFile(outside, "keep.txt", "outside");
  // Unlike a run without day folders, this one removes subfolders and foreign files too.
  ASSERT_TRUE(MakeDirs(day + "sub"));
  testing::WriteTestFile(day + "sub/", "x.htm", "x");
  ASSERT_EQ(::symlink(outside.c_str(), (day + "link").c_str()), 0);
  Run();
  EXPECT_FALSE(Exists(day + "sub"));
  // The link itself goes, while the file behind it stays.
  EXPECT_FALSE(Exists(day + "link"));
  EXPECT_EQ(Slurp(outside + "keep.txt"), "outside");
}

TEST_F(LocalPublishTest, AWebFolderThatIsTheRootOrHomeOrEmptyIsRefused) {
  for (const std::string& folder : {std::string("/"), HomeFolder() + "/", std::string()}) {
    // The storage is called directly, so a wrong folder is refused before any page is composed.
    config_.webFolder = folder;
    LocalFolderStorage storage(config_);
    int last = 0;
    EXPECT_FALSE(storage.PrepareDay(last, false, "", folder)) << folder;
  }
  // One message for each of the three folders.
  EXPECT_EQ(prompts_.Boxes().size(), 3u);
  EXPECT_EQ(prompts_.Boxes()[0].text.rfind("Error: ", 0), 0u);
}

TEST_F(LocalPublishTest, ANamedFolderThatIsGoneFailsAtTheFirstPage) {
  // Without day folders the named folder would simply be made.
  config_.useSubFolder = true;
  PublishParams p;
  p.folder = "Sparita";
  Run(p);
  ASSERT_FALSE(prompts_.Boxes().empty());
  EXPECT_EQ(prompts_.Boxes()[0].text.rfind("Error: ", 0), 0u);
  EXPECT_FALSE(Exists(web_ + "Sparita"));
}

TEST_F(LocalPublishTest, FolderNamesOutsideTheSafeSetAreRefused) {
  // Tries the parent folder, a path separator, a blank and a percent escape.
  for (const char* bad : {"..", "a/b", "../etc", "a b", "x%2e"}) {
    PublishParams p;
    p.folder = bad;
    Run(p);
  }
  // A refused name must not fall back to publishing into the web folder itself.
  EXPECT_FALSE(Exists(web_ + "index.html"));
  EXPECT_TRUE(IsValidPublicationFolder("Milano_2-a"));
  EXPECT_FALSE(IsValidPublicationFolder(std::string(65, 'a')));
}

// A publication that cannot compose its pages (a template missing) or has no page to
// store leaves the web folder as it was, with or without day folders.
TEST_F(LocalPublishTest, APublicationThatComposesNoPageLeavesTheWebFolderAsItWas) {
  for (const bool dayFolders : {true, false}) {
    config_.useSubFolder = dayFolders;
    const std::string folder = dayFolders ? web_ + DayFolder() + "/" : web_;
    ASSERT_TRUE(MakeDirs(folder));
    // Three ways to end without a publication: 0 has an empty page template, 1 has no articles,
    // and 2 has an index whose foot fails.
    for (int c = 0; c < 3; ++c) {
      testing::WriteTestFile(folder, "index.html", "the earlier index");
      testing::WriteTestFile(folder, "Art00001_20200101.htm", "published earlier");
      // Comes before the changes for cases 1 and 2, and hands over the normal composer again after
      // a pass that used the failing one.
      testing::UseTestDay(env_, source_, composer_, c == 0 ? "" : "<p>#Title</p>");
      if (c == 1) source_.rows["R3"].clear();
      FailingComposer failing;
      if (c == 2) env_.composer = &failing;
      Run();
      EXPECT_EQ(Slurp(folder + "index.html"), "the earlier index") << c << dayFolders;
      EXPECT_EQ(Slurp(folder + "Art00001_20200101.htm"), "published earlier") << c << dayFolders;
      EXPECT_FALSE(Exists(folder + PageName(1))) << c << dayFolders;
    }
  }
}

TEST_F(LocalPublishTest, TheIndexIsComposedFromTheIndexTemplates) {
  testing::WriteTestFile(web_, "head.tpl", "<html><h1>Rassegna</h1>\r\n");
  // The comment marks divide the template into the parts for query name, paper name and article
  // line. Each %s is filled in turn; in the article line the page's file name comes before the
  // title.
  testing::WriteTestFile(web_, "body.tpl",
                         "<!-- queryname --><h2>%s</h2>\n<!-- endqueryname -->\n<!-- papername --><h3>%s</h3>\n"
                         "<!-- endpapername -->\n<!-- data --><a href=\"%s\">%s</a>\n<!-- dataart -->\n");
  testing::WriteTestFile(web_, "foot.tpl", "</html>\r\n");
  // The settings are global. They are put back straight after the run, before any check.
  const std::string saved[] = {g_Settings.templateHead, g_Settings.templateBody, g_Settings.templateFoot};
  g_Settings.templateHead = web_ + "head.tpl";
  g_Settings.templateBody = web_ + "body.tpl";
  g_Settings.templateFoot = web_ + "foot.tpl";
  ComposerPublishIndex index;
  env_.composer = &index;
  Run();
  g_Settings.templateHead = saved[0];
  g_Settings.templateBody = saved[1];
  g_Settings.templateFoot = saved[2];
  const std::string text = Slurp(web_ + "index.html");
  EXPECT_EQ(text.rfind("<html><h1>Rassegna</h1>", 0), 0u) << text;
  EXPECT_NE(text.find("<h2>Mattina: Politica</h2>"), std::string::npos) << text;
  EXPECT_NE(text.find("<a href=\"" + PageName(1) + "\">uno</a>"), std::string::npos) << text;
  EXPECT_NE(text.find("</html>"), std::string::npos) << text;
}

TEST(PublishNames, PublishedFilesAndEncoding) {
  // The number may have more than five digits, but it must be there. The date needs eight digits
  // ("2024010" has seven), and the extension may be neither empty nor contain a hyphen.
  struct Case {
    const char* name;
    bool published;
  } cases[] = {{"index.html", true},          {"Art00001_20240101.htm", true}, {"Art123456_20240101.pdf", true},
               {"Art00001_2024010.htm", false}, {"Art_20240101.htm", false},    {"notes.txt", false},
               {"Art00001_20240101.", false},   {"Art00001_20240101.h-m", false}};
  for (const auto& c : cases) EXPECT_EQ(IsPublishedFileName(c.name), c.published) << c.name;
  // The slash is encoded as well, so this suits a single name and not a whole path. Bytes above
  // 127 are written as they are, in upper-case hex.
  EXPECT_EQ(PercentEncode("a b/\xE9"), "a%20b%2F%E9");
}

}  // namespace
}  // namespace cv
