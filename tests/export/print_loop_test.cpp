// The print loops over a fake web view and a fake clock, and the page-setup store.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "export/page_setup.h"
#include "export/print_loop.h"
#include "pages/page_helpers.h"
#include "platform/files.h"
#include "retrieval/controller.h"
#include "settings_fixture.h"
#include "store/options_data.h"

namespace cv {
namespace {

// Timers that fire only when the test moves the clock.
class FakeClock : public PrintTimers {
 public:
  void Start(int id, int ms, std::function<void()> fire) override { timers_[id] = {now_ + ms, std::move(fire)}; }
  void Stop(int id) override { timers_.erase(id); }
  void Advance(int ms) {
    now_ += ms;
    for (;;) {
      auto due = timers_.end();
      for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (it->second.at <= now_ && (due == timers_.end() || it->second.at < due->second.at)) due = it;
      if (due == timers_.end()) return;
      auto fire = std::move(due->second.fire);
      timers_.erase(due);
      fire();
    }
  }
  bool Running(int id) const { return timers_.count(id) != 0; }

 private:
  struct Timer {
    int at;
    std::function<void()> fire;
  };
  int now_ = 0;
  std::map<int, Timer> timers_;
};

struct Printed {
  std::string address;
  std::string page;  // the file's text when it was printed
  bool prompt;
  std::string footer;
};

class FakeBrowser : public IPageBrowser {
 public:
  void Load(const std::string& address, bool offline) override {
    loads.push_back(address);
    offlineLoads.push_back(offline);
  }
  void Print(const PrintRequest& request) override {
    printed.push_back({loads.back(), ReadWholeFile(loads.back()).value_or(""), request.prompt, request.footer});
  }
  void EditPageSetup() override { ++pageSetups; }
  std::vector<std::string> loads;
  std::vector<bool> offlineLoads;
  std::vector<Printed> printed;
  int pageSetups = 0;
};

class FakeProgress : public PrintProgress {
 public:
  void Open() override {
    if (!open) ++opened;
    open = true;
  }
  void Close() override { open = false; }
  bool open = false;
  int opened = 0;
};

class PrintLoopTest : public SettingsFixture {
 protected:
  void SetUp() override {
    SettingsFixture::SetUp();
    ThePrintSession() = PrintSession{};
    g_bNetworkBusy = 0;
    g_Options.noHighPrint = 0;
  }
  void TearDown() override {
    g_bNetworkBusy = 0;
    SettingsFixture::TearDown();
  }
  // Loads the page and lets the print operation finish, then the pause.
  void PageDone(PrintOutcome outcome = PrintOutcome::kFinished) {
    browser.OnLoaded();
    browser.OnPrintDone(outcome);
    clock.Advance(kPrintPauseMs);
  }
  FakeClock clock;
  FakeBrowser view;
  CBrowser browser{view, clock};
  FakeProgress progress;
};

// ---- the hidden browser ----

TEST_F(PrintLoopTest, WatchdogPrintsOnceAndLateLoadDoesNotPrintAgain) {
  browser.NavigateAndPrint("/tmp/page.htm", true, true);
  clock.Advance(kPrintWatchdogMs - 1);
  EXPECT_TRUE(view.printed.empty());
  clock.Advance(1);
  ASSERT_EQ(view.printed.size(), 1u);
  browser.OnLoaded();  // the page completes after all
  clock.Advance(kPrintWatchdogMs);
  EXPECT_EQ(view.printed.size(), 1u);
}

TEST_F(PrintLoopTest, PageSetupBeforeAnyLoadWaitsForTheEmptyPage) {
  browser.PageSetupCommand();
  ASSERT_EQ(view.loads, std::vector<std::string>{"about:blank"});
  EXPECT_EQ(view.pageSetups, 0);
  browser.OnLoaded();
  EXPECT_EQ(view.pageSetups, 1);
  EXPECT_TRUE(view.printed.empty());
  browser.PageSetupCommand();  // a page is there now: the dialog at once
  EXPECT_EQ(view.pageSetups, 2);
  EXPECT_EQ(view.loads.size(), 1u);
}

TEST_F(PrintLoopTest, AppAddressesAreVetoedInAnyCase) {
  for (const char* address : {"app:open", "APP:x", "aPp:"}) EXPECT_FALSE(browser.OnBeforeNavigate(address)) << address;
  EXPECT_FALSE(browser.Navigated());
  EXPECT_TRUE(browser.OnBeforeNavigate("file:///tmp/a.htm"));
  EXPECT_TRUE(browser.Navigated());
}

TEST_F(PrintLoopTest, OfflineSettingReachesEveryPrintLoad) {
  ThePrintSession().offline = true;
  browser.NavigateAndPrint("/tmp/a.htm", true, false);
  browser.NavigateAndPrint("about:blank", false, true);
  EXPECT_EQ(view.offlineLoads, (std::vector<bool>{true, false}));
}

TEST_F(PrintLoopTest, UnattendedPrintNeverPrompts) {
  ThePrintSession().unattended = true;
  browser.NavigateAndPrint("/tmp/a.htm", true, false);
  browser.OnLoaded();
  ASSERT_EQ(view.printed.size(), 1u);
  EXPECT_FALSE(view.printed[0].prompt);
  EXPECT_EQ(view.printed[0].footer, "&b1");
}

// ---- the selected rows ----

class FakeRows : public RowPrintPorts {
 public:
  bool PrinterAvailable() override { return printer; }
  void NoPrinterMessage() override { ++noPrinter; }
  std::vector<int> SelectedRows() override { return rows; }
  std::optional<RowPage> BuildRowPage(int row, bool highlight) override {
    highlights.push_back(highlight);
    RowPage page;
    page.page = "<p>row " + std::to_string(row) + " <img src=\"%url%\"></p>";
    if (pictures.count(row)) {
      page.hasAttachment = true;
      page.attachmentBytes = "JFIF";
      page.attachmentExtension = pictures[row];
    }
    return page;
  }
  void ShowCategoryWindow(bool show) override { categories.push_back(show); }
  bool printer = true;
  int noPrinter = 0;
  std::vector<int> rows{4, 7, 9};
  std::map<int, std::string> pictures;
  std::vector<bool> highlights;
  std::vector<bool> categories;
};

class RowPrintTest : public PrintLoopTest {
 protected:
  FakeRows rows;
  RowPrint print{browser, progress, rows};
};

TEST_F(RowPrintTest, RowsPrintInListOrderFirstPromptsLaterOnesNumbered) {
  ThePrintSession().counter = 6;  // not reset by a row print
  ASSERT_TRUE(print.Start());
  EXPECT_EQ(g_bNetworkBusy.load(), 0);
  EXPECT_EQ(progress.opened, 1);
  const std::string first = print.CurrentPage();
  PageDone();
  EXPECT_FALSE(std::filesystem::exists(first));
  PageDone();
  PageDone();
  ASSERT_EQ(view.printed.size(), 3u);
  for (int i = 0; i < 3; ++i)
    EXPECT_NE(view.printed[i].page.find("row " + std::to_string(rows.rows[i])), std::string::npos) << i;
  EXPECT_TRUE(view.printed[0].prompt);
  EXPECT_EQ(view.printed[0].footer, "");
  EXPECT_FALSE(view.printed[1].prompt);
  EXPECT_EQ(view.printed[1].footer, "&b7");
  EXPECT_EQ(view.printed[2].footer, "&b8");
  EXPECT_FALSE(print.Running());
  EXPECT_FALSE(progress.open);
  // A completed print leaves the category window hidden.
  EXPECT_EQ(rows.categories, std::vector<bool>{false});
  EXPECT_TRUE(print.CurrentPage().empty());
}

TEST_F(RowPrintTest, PictureRowPrintsThroughWrapperFirstAndItselfLater) {
  rows.rows = {1, 2};
  rows.pictures = {{1, "JPG"}, {2, "jpg"}};
  ASSERT_TRUE(print.Start());
  PageDone();
  PageDone();
  ASSERT_EQ(view.printed.size(), 2u);
  EXPECT_TRUE(view.printed[0].address.ends_with(".HTM"));
  EXPECT_TRUE(view.printed[1].address.ends_with(".jpg"));
  EXPECT_EQ(view.printed[1].page, "JFIF");
}

TEST_F(RowPrintTest, AttachmentExtensionsAreCheckedForFileNames) {
  rows.rows = {3};
  rows.pictures = {{3, "/etc"}};
  ASSERT_TRUE(print.Start());
  EXPECT_TRUE(print.CurrentPage().ends_with(".bin"));
  EXPECT_EQ(print.CurrentPage().find(PrivateTempFolder()), 0u);
}

TEST_F(RowPrintTest, CancelAfterFirstPageLoadsNothingMore) {
  ASSERT_TRUE(print.Start());
  browser.OnLoaded();
  browser.OnPrintDone(PrintOutcome::kFinished);
  ThePrintSession().cancelled = true;  // the progress window's Cancel
  print.OnPrintNext();
  clock.Advance(kPrintPauseMs);
  EXPECT_EQ(view.loads.size(), 1u);
  EXPECT_FALSE(progress.open);
  EXPECT_EQ(rows.categories, (std::vector<bool>{false, true}));
  EXPECT_FALSE(print.Running());
}

TEST_F(RowPrintTest, CancelWhileAPageLoadsPrintsNothingMore) {
  ASSERT_TRUE(print.Start());
  PageDone();  // the second row is loading now
  ASSERT_EQ(view.loads.size(), 2u);
  ThePrintSession().cancelled = true;
  print.OnPrintNext();  // the progress window's Cancel
  clock.Advance(kPrintWatchdogMs);
  browser.OnLoaded();
  EXPECT_EQ(view.printed.size(), 1u);
}

TEST_F(RowPrintTest, CancelledPrintDialogEndsAtOnce) {
  ASSERT_TRUE(print.Start());
  browser.OnLoaded();
  browser.OnPrintDone(PrintOutcome::kCancelled);
  EXPECT_FALSE(print.Running());
  EXPECT_EQ(view.loads.size(), 1u);
}

TEST_F(RowPrintTest, BusyFlagClearedOnEveryWayOut) {
  rows.printer = false;
  EXPECT_FALSE(print.Start());
  EXPECT_EQ(rows.noPrinter, 1);
  EXPECT_EQ(g_bNetworkBusy.load(), 0);
  rows.printer = true;
  rows.rows.clear();
  EXPECT_FALSE(print.Start());
  EXPECT_EQ(g_bNetworkBusy.load(), 0);
  g_bNetworkBusy = static_cast<int>(NetworkJob::kDownloadRun);  // a run holds it
  rows.rows = {1};
  EXPECT_FALSE(print.Start());
  EXPECT_EQ(g_bNetworkBusy.load(), static_cast<int>(NetworkJob::kDownloadRun));
  EXPECT_TRUE(view.loads.empty());
}

TEST_F(RowPrintTest, NoHighlightSettingReachesThePage) {
  g_Options.noHighPrint = 1;
  rows.rows = {1};
  ASSERT_TRUE(print.Start());
  EXPECT_EQ(rows.highlights, std::vector<bool>{false});
}

// ---- a filter or review ----

class FakeReview : public ReviewPrintPorts {
 public:
  bool ExportReviewHtml(const std::string& folder, int, int, bool indexOnly, bool, bool, EntryList& entries) override {
    if (fail) return false;
    exportFolder = folder;
    const std::string in = folder + "/";
    CEntry index;
    index.title = kIndexEntryTitle;
    index.pageFile = in + "Index_x.html";
    WriteBufferToFile(index.pageFile, "index");
    entries.push_back(index);
    for (const char* title : {"b", "a"}) {
      CEntry e;
      e.title = title;
      e.url = std::string("http://example.org/") + title;
      e.source = "Paper";
      e.review = std::string("Review ") + title;
      e.date = 86400;
      if (!indexOnly) {
        e.pageFile = in + "Art_" + title + ".htm";
        e.attachmentFile = in + "Art_" + title + ".jpg";
        WriteBufferToFile(e.pageFile, std::string("article ") + title);
        WriteBufferToFile(e.attachmentFile, "JFIF");
      }
      entries.push_back(e);
    }
    return true;
  }
  GroupKeys Keys() override { return keys; }
  std::string GroupKeyText(const CEntry& entry, int key) override {
    switch (key) {
      case 1: return "1/1/70";
      case 3: return entry.review;
      case 4: return entry.source;
      default: return "";
    }
  }
  bool ComposeIndexPage(const std::string& path, const EntryList& entries, bool) override {
    composed = entries;
    return WriteBufferToFile(path, "index page");
  }
  void EndCycle() override { ++cycleEnds; }
  bool fail = false;
  GroupKeys keys{1, 4, 0, 0};
  std::string exportFolder;
  EntryList composed;
  int cycleEnds = 0;
};

class ReviewPrintTest : public PrintLoopTest {
 protected:
  void SetUp() override {
    PrintLoopTest::SetUp();
    ASSERT_TRUE(BeginPrintBusy());  // the print command holds the flag
  }
  std::vector<std::string> PrintedNames() {
    std::vector<std::string> names;
    for (const Printed& p : view.printed) names.push_back(p.address.substr(p.address.rfind('/') + 1));
    return names;
  }
  FakeReview review;
  ReviewPrint print{browser, progress, review};
};

TEST_F(ReviewPrintTest, PrintListForEachChoice) {
  struct Case {
    ReviewPrintChoice choice;
    std::vector<std::string> printed;
  } cases[] = {{ReviewPrintChoice::kIndexAndArticles, {"Index_x.html", "Art_a.htm", "Art_b.htm"}},
               {ReviewPrintChoice::kIndexOnly, {"Index_x.html"}},
               {ReviewPrintChoice::kArticlesOnly, {"Art_a.htm", "Art_b.htm"}}};
  for (const Case& c : cases) {
    view.printed.clear();
    g_bNetworkBusy = static_cast<int>(NetworkJob::kPrint);
    print.PrintReview(5, -1, c.choice, false, false);
    for (size_t i = 0; i < 4 && print.Running(); ++i) PageDone();
    EXPECT_EQ(PrintedNames(), c.printed) << static_cast<int>(c.choice);
    EXPECT_FALSE(print.Running());
    EXPECT_FALSE(progress.open);
    EXPECT_EQ(g_bNetworkBusy.load(), 0);
    // Every file the export wrote is gone with its folder, attachments included.
    EXPECT_FALSE(std::filesystem::exists(review.exportFolder));
  }
  // The first page may prompt; the counter restarts for each review print.
  EXPECT_TRUE(view.printed[0].prompt);
  EXPECT_EQ(view.printed[1].footer, "&b1");
}

TEST_F(ReviewPrintTest, EntriesRewrittenForTheIndex) {
  print.PrintReview(5, -1, ReviewPrintChoice::kIndexAndArticles, false, false);
  ASSERT_EQ(review.composed.size(), 2u);
  EXPECT_EQ(review.composed[0].title, "a");  // sorted
  EXPECT_EQ(review.composed[0].review, "1/1/70 : Paper");
  EXPECT_EQ(review.composed[0].source, "");  // grouped by source: blank
  EXPECT_EQ(review.composed[0].filter, "");
  EXPECT_EQ(review.composed[0].pageFile, "Art_a.htm");
  print.OnPrintNext();
  print.OnPrintNext();
  print.OnPrintNext();

  review.keys = {3, 1, 4, 4};
  g_bNetworkBusy = static_cast<int>(NetworkJob::kPrint);
  print.PrintReview(5, -1, ReviewPrintChoice::kIndexOnly, false, false);
  ASSERT_EQ(review.composed.size(), 2u);
  EXPECT_EQ(review.composed[0].review, "Review a : 1/1/70 : Paper");
  EXPECT_EQ(review.composed[0].source, "Paper");  // key 4 set: its text
  EXPECT_EQ(review.composed[0].pageFile, "http://example.org/a");
}

TEST_F(ReviewPrintTest, AutomationEndsTheCycleAndLeavesTheFlag) {
  ThePrintSession().unattended = true;
  print.PrintReview(5, -1, ReviewPrintChoice::kIndexAndArticles, false, true);
  PageDone();
  browser.OnLoaded();
  browser.OnPrintDone(PrintOutcome::kFinished);
  ThePrintSession().cancelled = true;  // Cancel in the progress window during the pause
  print.OnPrintNext();
  clock.Advance(kPrintPauseMs);  // the pause's own step comes late
  EXPECT_EQ(review.cycleEnds, 1);
  for (const Printed& p : view.printed) EXPECT_FALSE(p.prompt);
  EXPECT_EQ(g_bNetworkBusy.load(), static_cast<int>(NetworkJob::kPrint));
}

TEST_F(ReviewPrintTest, FailedExportCleansUpAndEnds) {
  review.fail = true;
  print.PrintReview(5, -1, ReviewPrintChoice::kIndexAndArticles, false, false);
  EXPECT_EQ(g_bNetworkBusy.load(), 0);
  EXPECT_FALSE(progress.open);
  EXPECT_TRUE(view.loads.empty());
  g_bNetworkBusy = static_cast<int>(NetworkJob::kPrint);
  print.PrintReview(5, -1, ReviewPrintChoice::kIndexAndArticles, false, true);
  EXPECT_EQ(review.cycleEnds, 1);
}

TEST_F(ReviewPrintTest, CancelStopsAndCleansUp) {
  print.PrintReview(5, -1, ReviewPrintChoice::kIndexAndArticles, false, false);
  browser.OnLoaded();
  browser.OnPrintDone(PrintOutcome::kCancelled);
  EXPECT_FALSE(print.Running());
  EXPECT_EQ(view.loads.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(review.exportFolder));
  EXPECT_EQ(g_bNetworkBusy.load(), 0);
}

// ---- the page-setup store ----

using PageSetupTest = SettingsFixture;

TEST_F(PageSetupTest, DefaultsAndStoredValues) {
  PageSetup fresh = ReadPageSetup();
  EXPECT_EQ(fresh.header, "Clipdesk&b&d");
  EXPECT_EQ(fresh.footer, "");
  EXPECT_EQ(fresh.left, 0.45);
  EXPECT_EQ(fresh.bottom, 0.45);
  struct Case {
    const char* stored;
    double read;
  } cases[] = {{"0.750", 0.75}, {"0,5", 0.5}, {"", 0.45}, {"abc", 0.45}, {"-1", 0.45}, {"11", 0.45}, {" 1.25 ", 1.25}};
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteRegistryString(RegRoot::CurrentUser, kPageSetupKey, "TopMargin", c.stored));
    EXPECT_DOUBLE_EQ(ReadPageSetup().top, c.read) << c.stored;
  }
  ASSERT_TRUE(WriteRegistryString(RegRoot::CurrentUser, kPageSetupKey, "Header", ""));
  EXPECT_EQ(ReadPageSetup().header, "Clipdesk&b&d");
}

TEST_F(PageSetupTest, WrittenWithThreeDecimalsAndReadBack) {
  PageSetup setup;
  setup.header = "&w&b&d";
  setup.footer = "&u";
  setup.left = 0.75;
  setup.right = 1;
  setup.top = 0.3333;
  setup.bottom = 0;
  setup.orientation = PrintOrientation::kLandscape;
  ASSERT_TRUE(WritePageSetup(setup));
  EXPECT_EQ(ReadRegistryString(RegRoot::CurrentUser, kPageSetupKey, "LeftMargin"), "0.750");
  EXPECT_EQ(ReadRegistryString(RegRoot::CurrentUser, kPageSetupKey, "RightMargin"), "1.000");
  EXPECT_EQ(ReadRegistryString(RegRoot::CurrentUser, kPageSetupKey, "TopMargin"), "0.333");
  EXPECT_EQ(ReadRegistryString(RegRoot::CurrentUser, kPageSetupKey, "BottomMargin"), "0.000");
  const PageSetup back = ReadPageSetup();
  EXPECT_EQ(back.header, "&w&b&d");
  EXPECT_EQ(back.footer, "&u");
  EXPECT_DOUBLE_EQ(back.top, 0.333);
  EXPECT_EQ(back.orientation, PrintOrientation::kLandscape);
  setup.orientation = PrintOrientation::kPortrait;
  WritePageSetup(setup);
}

TEST(PrintCodesTest, FooterRuleAndCodes) {
  EXPECT_EQ(PageFooter(false, 4), "");
  EXPECT_EQ(PageFooter(true, 0), "&b1");
  EXPECT_EQ(PageFooter(true, 4), "&b5");
  PrintMarkContext context{"Title", "http://x/", "14/12/26", "lunedì 14 dicembre 2026", "10:00"};
  struct Case {
    const char* codes;
    PrintMarkLine line;
  } cases[] = {
      {"Clipvane&b&d", {"Clipvane", "", "14/12/26"}},
      {"&b3", {"", "", "3"}},
      {"&w&b&u&b&t", {"Title", "http://x/", "10:00"}},
      {"Page &p of &P", {"Page  of ", "", ""}},
      {"&b&p/&P", {"", "", "2/3"}},
      {"A&&B&D", {"A&Blunedì 14 dicembre 2026", "", ""}},
      {"", {"", "", ""}},
  };
  for (const Case& c : cases) {
    PrintMarkContext numbered = context;
    if (std::string(c.codes) == "&b&p/&P") numbered.page = 2, numbered.pages = 3;
    const PrintMarkLine got = FillPrintCodes(c.codes, numbered);
    EXPECT_EQ(got.left, c.line.left) << c.codes;
    EXPECT_EQ(got.centre, c.line.centre) << c.codes;
    EXPECT_EQ(got.right, c.line.right) << c.codes;
  }
}

}  // namespace
}  // namespace cv
