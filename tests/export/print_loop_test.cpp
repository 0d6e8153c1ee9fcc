// The print loops over a fake web view and a fake clock, and the page-setup store.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "export/page_setup.h"
#include "export/print_loop.h"
#include "pages/page_helpers.h"
#include "panes/link_policy.h"
#include "panes/show_article.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/log.h"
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
  std::string heading;  // the line printed above a stored file
};

class FakeBrowser : public IPageBrowser {
 public:
  void Load(const std::string& address, bool offline) override {
    loads.push_back(address);
    offlineLoads.push_back(offline);
  }
  bool ShowsLoadedPage() const override { return showsPage; }
  void Print(const PrintRequest& request) override {
    const std::string& file = request.pdfFile.empty() ? loads.back() : request.pdfFile;
    printed.push_back({file, ReadWholeFile(file).value_or(""), request.prompt, request.footer, request.heading});
    ++inJob;
    if (duringPrint) duringPrint();
  }
  void EndJob(bool send) override {
    if (!send) {
      if (inJob > 0) ++dropped;
      inJob = 0;
      return;
    }
    jobs.push_back(inJob);
    inJob = 0;
    if (owner && answerJobs) owner->OnJobDone(PrintOutcome::kFinished);
  }
  std::string PrinterName() const override { return "Ufficio"; }
  void EditPageSetup() override { ++pageSetups; }
  CBrowser* owner = nullptr;
  std::function<void()> duringPrint;  // what happens while Print runs (a print dialog)
  bool answerJobs = true;  // the printer takes every job at once
  bool showsPage = true;
  std::vector<std::string> loads;
  std::vector<bool> offlineLoads;
  std::vector<Printed> printed;
  int inJob = 0;             // pages printed into the job under way
  std::vector<int> jobs;     // the pages of each job sent
  int dropped = 0;           // jobs dropped with pages in them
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
  const bool owned = (view.owner = &browser, true);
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
  std::optional<RowPage> BuildRowPage(int row, bool highlight, int number) override {
    highlights.push_back(highlight);
    numbers.push_back(number);
    RowPage page;
    page.title = "Articolo " + std::to_string(row);
    page.heading = "<div>Testata\n" + std::to_string(row) + " &middot; # " + std::to_string(number) + "</div>";
    page.page = "<p>row " + std::to_string(row) + " " + page.heading + "<img src=\"%url%\"></p>";
    if (pictures.count(row)) {
      page.hasAttachment = true;
      page.attachmentBytes = "JFIF";
      page.attachmentExtension = pictures[row];
    }
    return page;
  }
  void ShowCategoryWindow(bool show) override { categories.push_back(show); }
  void PrintFailed(const std::string& message) override { failures.push_back(message); }
  bool printer = true;
  int noPrinter = 0;
  std::vector<int> numbers;
  std::vector<std::string> failures;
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

// The engine prints a picture loaded on its own as an empty sheet: every picture row
// prints through the page that shows it, as the article pane does.
TEST_F(RowPrintTest, PictureRowsPrintThroughThePageThatShowsThem) {
  rows.rows = {1, 2};
  rows.pictures = {{1, "JPG"}, {2, "jpg"}};
  ASSERT_TRUE(print.Start());
  PageDone();
  PageDone();
  ASSERT_EQ(view.printed.size(), 2u);
  for (const Printed& p : view.printed) {
    EXPECT_TRUE(p.address.ends_with(".HTM")) << p.address;
    const std::string picture = p.address.substr(p.address.rfind('/') + 1, p.address.size() - 4 - p.address.rfind('/') - 1);
    EXPECT_NE(p.page.find("<img src=\"" + picture + "."), std::string::npos) << p.page;
  }
}

// Articles printed as stored files (a PDF document, an HTML or text file) have no place
// for their heading: it is printed above them, as a line, with the number each has in
// the print, as a page carries it in itself; the numbers go 1 to n whatever is printed.
TEST_F(RowPrintTest, StoredFilesPrintedAsThemselvesCarryTheirNumberedHeading) {
  rows.rows = {1, 2, 3, 4, 5, 6};
  rows.pictures = {{2, "htm"}, {3, "pdf"}, {5, "txt"}, {6, "png"}};
  ASSERT_TRUE(print.Start());
  for (int i = 0; i < 6; ++i) PageDone();
  ASSERT_EQ(view.printed.size(), 6u);
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE(n);
    const Printed& p = view.printed[n - 1];
    const std::string heading = "Testata " + std::to_string(n) + " \xC2\xB7 # " + std::to_string(n);
    const bool storedFile = n == 2 || n == 3 || n == 5;
    EXPECT_EQ(p.heading, storedFile ? heading : "") << p.address;
    if (!storedFile) {
      EXPECT_NE(p.page.find("# " + std::to_string(n)), std::string::npos) << "the page carries its heading";
    }
  }
}

// The reason printed in the place of a page of the program's own files that did not
// load: too large, when the file is larger than the print view reads of it; any other
// page (missing, or not of the program's files) cannot be loaded.
TEST_F(PrintLoopTest, APageThatDidNotLoadIsSaidTooLargeOnlyWhenItIs) {
  const std::string large = PrivateTempFolder() + "CVT00077.HTM";
  const std::string small = PrivateTempFolder() + "CVT00078.HTM";
  ASSERT_TRUE(WriteBufferToFile(large, std::string(kMaxLocalPageBytes + 1, 'x')));
  ASSERT_TRUE(WriteBufferToFile(small, "<p>x</p>"));
  EXPECT_EQ(PageNotLoadedReason(PageAddress(large)), "\xE8 troppo grande");
  EXPECT_EQ(PageNotLoadedReason(PageAddress(small)), "la pagina non si pu\xF2 caricare");
  EXPECT_EQ(PageNotLoadedReason(PageAddress(PrivateTempFolder() + "CVT00079.HTM")), "la pagina non si pu\xF2 caricare");
  EXPECT_EQ(PageNotLoadedReason(PageAddress("/etc/passwd")), "la pagina non si pu\xF2 caricare");
  ::unlink(large.c_str());
  ::unlink(small.c_str());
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
      e.header = std::string("<div>Testata ") + title + " #Progr</div>";
      if (!indexOnly) {
        e.pageFile = in + "Art_" + title + ".htm";
        e.attachmentFile = in + "Art_" + title + "." + attachments[title];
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
  void PrintFailed(const std::string& message) override { failures.push_back(message); }
  std::vector<std::string> failures;
  std::map<std::string, std::string> attachments{{"a", "jpg"}, {"b", "jpg"}};  // by title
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

// An article stored as a file prints as the article pane shows it: a picture through
// the export's page, a PDF document as it is, anything else as a page that names it.
TEST_F(ReviewPrintTest, StoredFilesPrintAsThePaneShowsThemOrAsANoticeNamingThem) {
  struct Case {
    const char* extension;
    const char* printed;   // the file printed for article "a"
    const char* contains;  // in what was printed
  } cases[] = {{"jpg", "Art_a.htm", "article a"}, {"pdf", "Art_a.pdf", "JFIF"}, {"doc", "Art_a.htm", "(file .doc)"},
               {"XLS", "Art_a.htm", "(file .xls)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    view.printed.clear();
    g_bNetworkBusy = static_cast<int>(NetworkJob::kPrint);
    review.attachments["a"] = c.extension;
    print.PrintReview(5, -1, ReviewPrintChoice::kArticlesOnly, false, false);
    for (size_t i = 0; i < 3 && print.Running(); ++i) PageDone();
    ASSERT_EQ(PrintedNames().size(), 2u);
    EXPECT_EQ(PrintedNames()[0], c.printed);
    EXPECT_NE(view.printed[0].page.find(c.contains), std::string::npos) << view.printed[0].page;
    EXPECT_FALSE(print.Running());
  }
}

// A notice printed in an article's place (its page did not load, or it is a stored file
// that cannot be printed here) carries the article's heading with the number its page
// has in the sorted print, as every article's first sheet does.
TEST_F(ReviewPrintTest, ANoticeInAnArticlesPlaceCarriesItsNumberedHeading) {
  review.attachments["b"] = "doc";
  print.PrintReview(5, -1, ReviewPrintChoice::kArticlesOnly, false, false);
  ASSERT_EQ(view.loads.size(), 1u);
  browser.OnLoadFailed("\xE8 troppo grande");  // "a", first in the sorted print
  browser.OnLoaded();
  PageDone();
  PageDone();
  ASSERT_EQ(view.printed.size(), 2u);
  EXPECT_NE(view.printed[0].page.find("<div>Testata a # 1</div>"), std::string::npos) << view.printed[0].page;
  EXPECT_NE(view.printed[0].page.find("non pu\xF2 essere stampata: \xE8 troppo grande."), std::string::npos)
      << view.printed[0].page;
  EXPECT_NE(view.printed[1].page.find("<div>Testata b # 2</div>"), std::string::npos) << view.printed[1].page;
  EXPECT_NE(view.printed[1].page.find("(file .doc)"), std::string::npos) << view.printed[1].page;
}

// In a review print too, a stored file printed as it is has its numbered heading
// printed above it; a page, a picture's page and a notice carry theirs in themselves.
TEST_F(ReviewPrintTest, StoredFilesPrintedAsThemselvesCarryTheirNumberedHeading) {
  const struct {
    const char* a;
    const char* b;
  } cases[] = {{"pdf", "htm"}, {"txt", "jpg"}, {"doc", "pdf"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    view.printed.clear();
    g_bNetworkBusy = static_cast<int>(NetworkJob::kPrint);
    review.attachments = {{"a", c.a}, {"b", c.b}};
    print.PrintReview(5, -1, ReviewPrintChoice::kArticlesOnly, false, false);
    for (size_t i = 0; i < 3 && print.Running(); ++i) PageDone();
    ASSERT_EQ(view.printed.size(), 2u);
    for (int n = 1; n <= 2; ++n) {
      const std::string extension = n == 1 ? c.a : c.b;
      const bool storedFile = extension != "jpg" && extension != "doc";
      const std::string title = n == 1 ? "a" : "b";
      EXPECT_EQ(view.printed[n - 1].heading, storedFile ? "Testata " + title + " # " + std::to_string(n) : "")
          << extension;
      if (extension == "doc") {
        EXPECT_NE(view.printed[n - 1].page.find("# " + std::to_string(n)), std::string::npos) << "the notice's heading";
      }
    }
  }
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

// ---- one print, one job ----

TEST_F(RowPrintTest, OnePrintIsOneJobWhateverTheNumberOfRows) {
  ASSERT_TRUE(print.Start());
  PageDone();
  EXPECT_TRUE(view.jobs.empty()) << "no page goes to the printer on its own";
  PageDone();
  PageDone();
  EXPECT_EQ(view.jobs, std::vector<int>{3});
  EXPECT_EQ(view.dropped, 0);
  EXPECT_FALSE(print.Running());
  EXPECT_FALSE(progress.open);
  EXPECT_EQ(rows.numbers, (std::vector<int>{1, 2, 3})) << "each row's place in the print numbers its header";
}

TEST_F(RowPrintTest, ACancelledPrintSendsNothing) {
  ASSERT_TRUE(print.Start());
  PageDone();
  ThePrintSession().cancelled = true;
  print.OnPrintNext();
  EXPECT_TRUE(view.jobs.empty());
  EXPECT_EQ(view.dropped, 1);
}

TEST_F(ReviewPrintTest, OneReviewPrintIsOneJob) {
  print.PrintReview(5, -1, ReviewPrintChoice::kIndexAndArticles, false, false);
  for (int i = 0; i < 3; ++i) PageDone();
  EXPECT_EQ(view.jobs, std::vector<int>{3});
  EXPECT_EQ(g_bNetworkBusy.load(), 0);
}

// ---- every wait has an end ----

struct LogCapture {
  LogCapture() { SetLogSink([this](const std::string& line) { lines.push_back(line); }); }
  ~LogCapture() { SetLogSink(nullptr); }
  bool Has(const std::string& part) const {
    for (const std::string& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> lines;
};

// Each way a print can be left waiting: the engine never says it printed a page, the
// printer never says it took the job, a page never loads. Each ends within its time
// with the print stopped and a message naming the page and the printer (or, for a
// print after a run, the cycle ended and the reason logged).
TEST_F(RowPrintTest, EveryWaitOfARowPrintEnds) {
  struct Case {
    const char* name;
    int stuckAt;        // the page whose print never reports (-1: none)
    bool jobAnswers;
    const char* said;   // a part of the message
  } cases[] = {
      {"the engine keeps a page", 1, true, "\"Articolo 7\" sulla stampante \"Ufficio\""},
      {"the printer keeps the job", -1, false, "alla stampante \"Ufficio\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ThePrintSession() = PrintSession{};
    rows.failures.clear();
    view.answerJobs = c.jobAnswers;
    ASSERT_TRUE(print.Start());
    for (int page = 0; page < 3 && print.Running(); ++page) {
      browser.OnLoaded();
      if (page == c.stuckAt) break;
      browser.OnPrintDone(PrintOutcome::kFinished);
      clock.Advance(kPrintPauseMs);
    }
    ASSERT_TRUE(print.Running());
    clock.Advance(std::max(kPrintOperationMs, kPrintJobMs));
    EXPECT_FALSE(print.Running());
    EXPECT_FALSE(progress.open);
    EXPECT_EQ(g_bNetworkBusy.load(), 0);
    ASSERT_EQ(rows.failures.size(), 1u);
    EXPECT_NE(rows.failures[0].find(c.said), std::string::npos) << rows.failures[0];
    // A late word of the engine or printer changes nothing any more.
    browser.OnPrintDone(PrintOutcome::kFinished);
    browser.OnJobDone(PrintOutcome::kFinished);
    clock.Advance(kPrintPauseMs);
    EXPECT_EQ(rows.failures.size(), 1u);
    EXPECT_FALSE(print.Running());
    view.answerJobs = true;
  }
}

// The time a page may take runs from when it is with the engine: the print dialog
// of the first page waits for the user as long as the user likes.
TEST_F(RowPrintTest, ThePrintDialogMayStayOpenAsLongAsTheUserLikes) {
  ASSERT_TRUE(print.Start());
  view.duringPrint = [&] { clock.Advance(2 * kPrintOperationMs); };
  browser.OnLoaded();
  view.duringPrint = nullptr;
  browser.OnPrintDone(PrintOutcome::kFinished);
  clock.Advance(kPrintPauseMs);
  EXPECT_TRUE(rows.failures.empty()) << rows.failures.front();
  EXPECT_TRUE(print.Running());
  EXPECT_EQ(view.loads.size(), 2u);
}

TEST_F(RowPrintTest, APageThatNeverLoadsPrintsANoticeNotThePageBefore) {
  ASSERT_TRUE(print.Start());
  PageDone();
  view.showsPage = false;  // the view still shows the first row's page
  clock.Advance(kPrintWatchdogMs);
  ASSERT_EQ(view.loads.size(), 3u) << "the notice is loaded in the page's place";
  view.showsPage = true;
  browser.OnLoaded();
  ASSERT_EQ(view.printed.size(), 2u);
  EXPECT_NE(view.printed[1].page.find("Articolo 7"), std::string::npos) << view.printed[1].page;
  EXPECT_NE(view.printed[1].page.find("non pu\xF2 essere stampata"), std::string::npos) << view.printed[1].page;
  EXPECT_EQ(view.printed[1].page.find("row 4"), std::string::npos);
  // A page whose load fails says so the same way.
  browser.OnPrintDone(PrintOutcome::kFinished);
  clock.Advance(kPrintPauseMs);
  browser.OnLoadFailed("file non trovato");
  browser.OnLoaded();
  ASSERT_EQ(view.printed.size(), 3u);
  EXPECT_NE(view.printed[2].page.find("file non trovato"), std::string::npos) << view.printed[2].page;
}

TEST_F(ReviewPrintTest, APrintAfterARunThatWaitsInVainEndsItsCycleAndSaysWhy) {
  LogCapture log;
  ThePrintSession().unattended = true;
  print.PrintReview(5, -1, ReviewPrintChoice::kIndexAndArticles, false, true);
  browser.OnLoaded();  // the index is printing, and never reports
  clock.Advance(kPrintOperationMs);
  EXPECT_EQ(review.cycleEnds, 1);
  EXPECT_FALSE(print.Running());
  EXPECT_FALSE(progress.open);
  EXPECT_TRUE(review.failures.empty()) << "nobody is at the screen: no message box";
  EXPECT_TRUE(log.Has("printing after a run ended") && log.Has("non \xC3\xA8 terminata entro 120 secondi"))
      << (log.lines.empty() ? "" : log.lines.back());
  // The same when the printer does not take the job.
  g_bNetworkBusy = static_cast<int>(NetworkJob::kPrint);
  view.answerJobs = false;
  print.PrintReview(5, -1, ReviewPrintChoice::kIndexOnly, false, true);
  PageDone();
  clock.Advance(kPrintJobMs);
  EXPECT_EQ(review.cycleEnds, 2);
  EXPECT_TRUE(log.Has("Ufficio"));
  view.answerJobs = true;
}

// ---- the footer of the page setup ----

TEST_F(RowPrintTest, TheFooterOfThePageSetupIsOnEveryPage) {
  PageSetup setup;
  setup.footer = "Riservato&b&d";
  ASSERT_TRUE(WritePageSetup(setup));
  ThePrintSession().counter = 0;
  ASSERT_TRUE(print.Start());
  PageDone();
  PageDone();
  PageDone();
  ASSERT_EQ(view.printed.size(), 3u);
  EXPECT_EQ(view.printed[0].footer, "Riservato&b&d");
  EXPECT_EQ(view.printed[1].footer, "Riservato&b&d 1");
  EXPECT_EQ(view.printed[2].footer, "Riservato&b&d 2");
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
  EXPECT_EQ(PageFooter("", false, 4), "");
  EXPECT_EQ(PageFooter("", true, 0), "&b1");
  EXPECT_EQ(PageFooter("", true, 4), "&b5");
  // The user's footer, and the number at the right edge on numbered pages.
  EXPECT_EQ(PageFooter("Riservato", false, 4), "Riservato");
  EXPECT_EQ(PageFooter("Riservato", true, 4), "Riservato&b5");
  EXPECT_EQ(PageFooter("&w&b&d", true, 0), "&w&b&d 1");
  EXPECT_EQ(PageFooter("A&&b", true, 0), "A&&b&b1") << "an ampersand is not an alignment code";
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
