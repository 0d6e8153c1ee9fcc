// The options dialog without windows: the page tree, the start pages, the search in
// the tree, and what OK does (visited pages only, the fixed order, the schedule, the
// settings record, the agent, the result).
#include <gtest/gtest.h>

#include <map>

#include "app/option_pages.h"
#include "app/options_model.h"
#include "options_fixture.h"
#include "platform/files.h"
#include "platform/string_table.h"

namespace cv {
namespace {

TEST(OptionsPages, TheTreeHasFiveTopLevelPagesWithTheirSubPages) {
  // Titles are collected in page index order, so the comparisons below check the order of the
  // pages as well as their names.
  std::vector<std::string> top;
  std::map<std::string, std::vector<std::string>> children;
  for (int i = 0; i < kPageCount; ++i) {
    const std::string title = LoadResString(PageInfo(i).titleId);
    ASSERT_FALSE(title.empty()) << i;
    // A negative parent marks a top-level page. Other pages are filed under their parent's title,
    // which therefore has to be unique among the parents.
    if (PageInfo(i).parent < 0) top.push_back(title);
    else children[LoadResString(PageInfo(PageInfo(i).parent).titleId)].push_back(title);
  }
  EXPECT_EQ(top, (std::vector<std::string>{"Funzioni generali", "Automazione", "Classificazione automatica",
                                           "Connessione", "Pubblicazione"}));
  EXPECT_EQ(children["Funzioni generali"], (std::vector<std::string>{"Archiviazione automatica", "Dati personali",
                                                                     "Opzioni HTML", "Personalizzazione"}));
  EXPECT_EQ(children["Automazione"], std::vector<std::string>{"Stampa"});
  EXPECT_EQ(children["Classificazione automatica"], std::vector<std::string>{"Rassegne"});
  EXPECT_EQ(children["Connessione"], std::vector<std::string>{"Impostazioni e-mail"});
}

TEST(OptionsPages, StartArgumentsOpenTheirPages) {
  // Arguments without a page of their own, such as 3 and -1, fall back to the appearance page.
  // Both 1 and 10 open the connection page, but they differ in what SaveAll returns.
  const struct {
    int argument;
    int page;
  } cases[] = {{0, kPageAppearance}, {1, kPageConnection}, {2, kPageAutomation},
               {10, kPageConnection}, {kStartAtPublishing, kPagePublish}, {3, kPageAppearance},
               {-1, kPageAppearance}};
  for (const auto& c : cases) EXPECT_EQ(StartPageIndex(c.argument), c.page) << c.argument;
}

TEST(OptionsPages, NumbersAreCheckedAgainstTheirRange) {
  // Both ends, 1 and 356, are allowed. Blanks around the number are accepted, while letters after
  // it are not. The last text has 20 digits, more than a 64-bit long can hold, and must be refused
  // rather than wrapped or cut to the limit.
  const struct {
    const char* text;
    bool valid;
    long value;
  } cases[] = {{"1", true, 1}, {" 356 ", true, 356}, {"0", false, 0}, {"357", false, 0},
               {"", false, 0},  {"12a", false, 0},   {"-5", false, 0}, {"99999999999999999999", false, 0}};
  for (const auto& c : cases) {
    long value = 0;
    const std::string message = CheckIntInRange(c.text, 1, 356, value);
    // An empty message means the number is valid. The value is compared only in that case, so
    // nothing is required of it after a refusal.
    EXPECT_EQ(message.empty(), c.valid) << c.text;
    if (c.valid) EXPECT_EQ(value, c.value) << c.text;
    else EXPECT_EQ(message, "Inserire un numero intero compreso tra 1 e 356.") << c.text;
  }
}

// A tree as first-child / next-sibling links, the way the dialog's tree is walked.
struct FakeTree {
  // The links are indexes into nodes, and 0 ends a chain.
  struct Node {
    std::string text;
    int firstChild = 0, next = 0;
  };
  std::vector<Node> nodes{{}};  // node 0 is "none"
  // The first item gets index 1, because 0 is taken. A new item is linked to nothing until the
  // test sets firstChild or next.
  int Add(const std::string& text) {
    nodes.push_back({text});
    return static_cast<int>(nodes.size() - 1);
  }
  // The index is not checked, so n has to come from Add or from a link.
  int FirstChild(int n) const { return nodes[static_cast<size_t>(n)].firstChild; }
  int NextSibling(int n) const { return nodes[static_cast<size_t>(n)].next; }
  std::string Text(int n) const { return nodes[static_cast<size_t>(n)].text; }
};

TEST(OptionsPages, FindTreeItemByTextSearchesDepthFirstWithoutCase) {
  FakeTree t;
  // The finished tree, by index: 1 general with child 2 backup, then its sibling 3 classification
  // with child 4 reviews, then sibling 5 twin.
  const int general = t.Add("Funzioni generali"), backup = t.Add("Archiviazione automatica");
  const int classification = t.Add("Classificazione automatica"), reviews = t.Add("Rassegne");
  const int twin = t.Add("RASSEGNE");  // a later item with the same text
  t.nodes[static_cast<size_t>(general)].firstChild = backup;
  t.nodes[static_cast<size_t>(general)].next = classification;
  t.nodes[static_cast<size_t>(classification)].firstChild = reviews;
  t.nodes[static_cast<size_t>(classification)].next = twin;
  // Going depth first, the search enters the children of classification before moving on to its
  // sibling, so it meets reviews (4) before twin (5). A search level by level would return 5.
  EXPECT_EQ(FindTreeItemByText(t, general, std::string("rassegne")), reviews);
  EXPECT_EQ(FindTreeItemByText(t, general, std::string("ARCHIVIAZIONE AUTOMATICA")), backup);
  EXPECT_EQ(FindTreeItemByText(t, general, std::string("Funzioni generali")), general);
  EXPECT_EQ(FindTreeItemByText(t, classification, std::string("Funzioni generali")), 0);  // not before the start
  EXPECT_EQ(FindTreeItemByText(t, general, std::string("Stampa")), 0);
  // Starting at "none", as with an empty tree, finds nothing.
  EXPECT_EQ(FindTreeItemByText(t, 0, std::string("Rassegne")), 0);
}

// A page that records its calls in a shared log.
class RecordingPage : public COptDialog {
 public:
  // The log is held by reference and shared by the pages of a controller, which is what makes the
  // order of calls across pages visible. It has to outlive them.
  RecordingPage(OptionsHost& host, int index, std::vector<std::string>& log)
      : COptDialog(host, PageInfo(index).titleId), index_(index), log_(log) {}
  void LoadSettings() override { log_.push_back("load " + std::to_string(index_)); }
  void SaveSettings() override {
    log_.push_back("save " + std::to_string(index_));
    // The refresh bits are set only while saving, so they reach SaveAll's result only if the page
    // is really saved.
    m_nRefresh = refreshOnSave;
  }
  // An empty text means the page is valid, which is the state a new page starts in.
  std::string Validate() const override { return invalid; }
  int refreshOnSave = 0;
  std::string invalid;

 private:
  int index_;
  std::vector<std::string>& log_;
};

class Controller : public OptionsWorld {
 protected:
  // The factory given to the controller replaces the real pages with recording ones. It captures
  // this, so the controller must not outlive the fixture; the tests keep it as a local variable.
  OptionsController Make() {
    return OptionsController(host_, [this](int index, OptionsHost& host) {
      return std::make_unique<RecordingPage>(host, index, log_);
    });
  }
  // The cast holds only for a controller from Make. One built with the host alone has pages of
  // other types.
  RecordingPage& At(OptionsController& c, int index) { return static_cast<RecordingPage&>(c.Page(index)); }
  std::vector<std::string> log_;
};

TEST_F(Controller, OkSavesOnlyVisitedPagesInTheFixedOrder) {
  OptionsController c = Make();
  // The pages are visited in an order unlike the expected one, so a controller saving in order of
  // visit would fail. The expected order 0, 3, 2, 5, 11, 8 is not the index order either.
  for (int index : {kPageClassQuery, kPagePublish, kPageAppearance, kPageAutomation, kPageIdentity, kPageHtml})
    c.Page(index).Visit();
  // Drops whatever the visits logged, so that only the calls made by SaveAll are compared.
  log_.clear();
  EXPECT_EQ(c.SaveAll(0), 0);
  EXPECT_EQ(log_, (std::vector<std::string>{"save 0", "save 3", "save 2", "save 5", "save 11", "save 8"}));
  EXPECT_TRUE(c.SaveFailures().empty());
  // The schedule was written after "Automazione", the record after all pages.
  EXPECT_TRUE(FileExists(CTimerData::FilePath()));
  EXPECT_TRUE(FileExists(COptionsData::FilePath()));
  // The program is told to apply the settings once for the whole OK, not once for each saved page.
  EXPECT_EQ(host_.applied, 1);
}

TEST_F(Controller, OkAtOnceSavesTheStartPageAndTheRecordButNotTheSchedule) {
  OptionsController c = Make();
  c.Page(StartPageIndex(0)).Visit();
  log_.clear();
  EXPECT_EQ(c.SaveAll(0), 0);
  EXPECT_EQ(log_, std::vector<std::string>{"save 0"});
  // The schedule belongs to the automation page, which was not visited. The check is sound because
  // SetUp deletes a file left from an earlier run.
  EXPECT_FALSE(FileExists(CTimerData::FilePath()));
  EXPECT_TRUE(FileExists(COptionsData::FilePath()));
}

TEST_F(Controller, ResultIsTheOrOfTheRefreshBitsAndOneForTheConnectionNotice) {
  // The bits are 2 for fonts and 1 for categories, so both together give 3. Start argument 10
  // yields 1 and overrides the bits: with the fonts bit set the result is still 1, not 3. Argument
  // 1 opens the same page but has no such effect.
  const struct {
    int startPage;
    int appearanceRefresh, classificationRefresh;
    int result;
  } cases[] = {{0, 0, 0, 0}, {0, kRefreshFonts, 0, 2}, {0, kRefreshFonts, kRefreshCategories, 3},
               {10, 0, 0, 1}, {10, kRefreshFonts, 0, 1}, {1, kRefreshFonts, 0, 2}};
  for (const auto& k : cases) {
    // A new controller for each case, because the pages keep their visited state and refresh bits.
    OptionsController c = Make();
    c.Page(kPageAppearance).Visit();
    c.Page(kPageClassification).Visit();
    At(c, kPageAppearance).refreshOnSave = k.appearanceRefresh;
    At(c, kPageClassification).refreshOnSave = k.classificationRefresh;
    EXPECT_EQ(c.SaveAll(k.startPage), k.result) << k.startPage << " " << k.appearanceRefresh;
  }
}

TEST_F(Controller, TheAgentIsToldTheAutomaticRunsSetting) {
  // No page is visited here: the agent is told at each OK, and a setting of 0 is passed on just
  // like 1.
  OptionsController c = Make();
  g_Options.autoDownload = 1;
  c.SaveAll(0);
  g_Options.autoDownload = 0;
  c.SaveAll(0);
  EXPECT_EQ(host_.agentTold, (std::vector<int>{1, 0}));
}

TEST_F(Controller, AnInvalidPageIsFoundOnlyAmongTheVisitedOnes) {
  OptionsController c = Make();
  // Reaching a page through At does not count as a visit, so two invalid pages exist and none is
  // reported yet.
  At(c, kPageBackup).invalid = "Inserire un numero intero compreso tra 1 e 356.";
  At(c, kPagePublish).invalid = "Inserire un numero intero compreso tra 200 e 600.";
  EXPECT_FALSE(c.FirstInvalidPage());
  c.Page(kPagePublish).Visit();
  // The backup page is visited last and still reported first, so the search does not follow the
  // order of visits.
  c.Page(kPageBackup).Visit();
  const auto invalid = c.FirstInvalidPage();
  // Stops the test here if nothing was found, since the next lines read the optional.
  ASSERT_TRUE(invalid);
  EXPECT_EQ(invalid->page, kPageBackup);
  EXPECT_EQ(invalid->message, "Inserire un numero intero compreso tra 1 e 356.");
}

TEST_F(Controller, ASettingsFileThatCannotBeWrittenIsReported) {
  OptionsController c = Make();
  // The schedule is written only if this page was visited; without the visit only the settings
  // record would fail.
  c.Page(kPageAutomation).Visit();
  // A folder where the files should be makes both writes fail.
  ASSERT_TRUE(MakeDirs(COptionsData::FilePath()));
  // The folders are removed again at the end with rmdir, because the unlink calls in SetUp do not
  // remove a folder and a later run would find them.
  ASSERT_TRUE(MakeDirs(CTimerData::FilePath()));
  c.SaveAll(0);
  // Each named with the reason.
  const std::string why = ": " + LoadResString(kTextWriteOverFolder);
  // An empty resource text would leave only the separator, and the comparison below would then
  // pass without a reason being named.
  ASSERT_NE(why, ": ");
  // The order of the messages is the order of the writes: the schedule first, the settings record
  // after the pages.
  EXPECT_EQ(c.SaveFailures(),
            (std::vector<std::string>{CTimerData::FilePath() + why, COptionsData::FilePath() + why}));
  ::rmdir(COptionsData::FilePath().c_str());
  ::rmdir(CTimerData::FilePath().c_str());
}

TEST_F(Controller, TheRealPagesAreMadeAndWired) {
  // Without a factory the controller makes the program's own pages.
  OptionsController c(host_);
  for (int i = 0; i < kPageCount; ++i) {
    EXPECT_EQ(c.Page(i).TitleId(), PageInfo(i).titleId) << i;
    // Making a page must not count as visiting it, or OK would save pages the user has not opened.
    EXPECT_EQ(c.Page(i).m_bVisited, 0);
    EXPECT_EQ(c.Page(i).m_nRefresh, 0);
  }
  EXPECT_EQ(c.PageTitle(kPageClassQuery), "Rassegne");
}

}  // namespace
}  // namespace cv
