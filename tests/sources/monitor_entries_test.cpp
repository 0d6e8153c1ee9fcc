// The feed and page monitor dialogs' decisions: the checks of OK on a page entry, the
// abstract's line breaks, and the feed listing of "&Verifica" against fixture pages
// served by a function in place of the network.
#include "sources/monitor_entries.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "test_support.h"

namespace cv {
namespace {

std::string SizedFile(const std::string& dir, const std::string& name, uintmax_t size) {
  const std::string path = dir + name;
  std::ofstream(path).close();
  std::filesystem::resize_file(path, size);
  return path;
}

TEST(UrlMonitorOk, TheChecksOfOk) {
  const std::string dir = test::TestFolder();
  const std::string exact = SizedFile(dir, "exact.pdf", kMaxLocalDocumentBytes);
  const std::string over = SizedFile(dir, "over.pdf", kMaxLocalDocumentBytes + 1);
  std::filesystem::create_directories(dir + "folder.htm");
  struct Row {
    const char* name;
    std::string title, address, source;
    bool reachable;
    bool answerYes;
    int expected;
    std::string addressAfter;  // empty: unchanged
    int questions;
  } rows[] = {
      {"an empty title", " ", "http://a.it/", "Manuale", true, false, 522, "", 0},
      {"an empty address", "T", "  ", "Manuale", true, false, 521, "", 0},
      {"an empty source", "T", "http://a.it/", " ", true, false, 521, "", 0},
      {"a file of exactly 10 MiB", "T", "file://" + exact, "Manuale", true, false, 0, "", 0},
      {"one byte more", "T", "file://" + over, "Manuale", true, false, 526, "", 0},
      {"a missing file", "T", "file://" + dir + "none.htm", "Manuale", true, false, 525, "", 0},
      {"a folder is no document", "T", "file://" + dir + "folder.htm", "Manuale", true, false, 525, "", 0},
      {"a reachable page, rebuilt", "T", "http://a.it/x/../b.htm", "Manuale", true, false, 0, "http://a.it:80/b.htm", 0},
      {"an unreachable page kept after Yes", "T", "http://b.it/p.htm", "Manuale", false, true, 0, "http://b.it:80/p.htm", 1},
      {"an unreachable page after No: the dialog stays", "T", "http://b.it/p.htm", "Manuale", false, false, -1, "", 1},
      {"javascript: is refused", "T", "javascript:alert(1)", "Manuale", true, true, 528, "", 0},
      {"ftp is refused", "T", "ftp://a.it/f", "Manuale", true, true, 528, "", 0},
      {"a file address without its third slash is refused", "T", "file://host/f", "Manuale", true, true, 528, "", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    UrlMonitorEntry entry;
    entry.title = r.title;
    entry.address = r.address;
    entry.source = r.source;
    int questions = 0;
    UrlOkPorts ports;
    ports.fetch = [&](const std::string&) { return r.reachable; };
    ports.continueUnreachable = [&] {
      ++questions;
      return r.answerYes;
    };
    EXPECT_EQ(CheckUrlMonitorOk(entry, ports), r.expected);
    EXPECT_EQ(questions, r.questions);
    if (!r.addressAfter.empty()) {
      EXPECT_EQ(entry.address, r.addressAfter);
    }
  }
}

TEST(UrlMonitorOk, ATwoLineAbstractIsStoredWithOneBreakAndShownOnTwoLines) {
  for (const char* typed : {"prima riga\r\nseconda riga", "prima riga\nseconda riga"}) {
    const std::string stored = AbstractStored(typed);
    EXPECT_EQ(stored, "prima riga<br>seconda riga");
    EXPECT_EQ(AbstractShown(stored), "prima riga\nseconda riga");
  }
  EXPECT_EQ(AbstractShown("a<BR>b"), "a\nb");
}

TEST(FeedListing, EveryItemIsListedWithItsDateOrDataInvalida) {
  const std::string feed =
      "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>c</title>"
      "<item><title>  Senza data  </title><link>http://a.it/1</link></item>"
      "<item><title>Datata</title><link>https://a.it/2</link><source>Agenzia</source>"
      "<pubDate>Tue, 15 Jun 2010 10:00:00 GMT</pubDate></item>"
      "<item><title>Script</title><link>javascript:alert(1)</link></item>"
      "<item><title>Senza data</title><link>http://a.it/1</link></item>"
      "</channel></rss>";
  std::vector<std::string> asked;
  const FetchFunction get = [&](const std::string& url, size_t) {
    asked.push_back(url);
    return FetchResult{true, feed, ""};
  };
  const FeedListing listing = ListFeedItems(" http://feeds.example.it/rss ", get);
  ASSERT_EQ(listing.message, 0);
  EXPECT_EQ(asked, std::vector<std::string>{"http://feeds.example.it/rss"});
  ASSERT_EQ(listing.rows.size(), 3u) << "only http and https links; an item met before is listed again";
  EXPECT_EQ(listing.rows[0].title, " Senza data ") << "RSS titles are not trimmed here (the text conversion folds blanks)";
  EXPECT_EQ(listing.rows[0].date, "data invalida");
  EXPECT_EQ(listing.rows[1].date, "15/06/10");
  EXPECT_EQ(listing.rows[1].source, "Agenzia");
  EXPECT_EQ(listing.rows[1].link, "https://a.it/2");
  EXPECT_EQ(listing.rows[2].link, "http://a.it/1");
}

TEST(FeedListing, FailuresAreReported) {
  struct Row {
    const char* name;
    std::string address;
    FetchResult reply;
    int message;
  } rows[] = {
      {"no address", "  ", {true, "<rss/>", ""}, 521},
      {"a failed fetch", "http://a.it/rss", {false, "", "refused"}, 249},
      {"an HTML page", "http://a.it/rss", {true, "<html><body>404</body></html>", ""}, 249},
      {"no XML at all", "http://a.it/rss", {true, "not found", ""}, 249},
      {"a feed address of another scheme", "file:///etc/passwd", {true, "<rss/>", ""}, 249},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    int calls = 0;
    const FeedListing listing = ListFeedItems(r.address, [&](const std::string&, size_t) {
      ++calls;
      return r.reply;
    });
    EXPECT_EQ(listing.message, r.message);
    EXPECT_TRUE(listing.rows.empty());
    if (r.message == 521 || r.address.rfind("file", 0) == 0) {
      EXPECT_EQ(calls, 0);
    }
  }
}

}  // namespace
}  // namespace cv
