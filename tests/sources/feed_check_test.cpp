// The feed monitor against fixture feeds served by a function in place of the network.
// The clock is fixed at 15 June 2010 12:00:00 UTC (14:00 in Rome, the tests' zone).
#include "sources/feed_check.h"

#include <gtest/gtest.h>

#include <ctime>

#include "platform/settings_store.h"
#include "store/registry.h"
#include "sources/result_line.h"
#include "sources/text_util.h"
#include "test_support.h"

namespace cv {
namespace {

constexpr int64_t kNow = 1276603200;  // 2010-06-15 12:00:00 UTC
constexpr const char* kFeedUrl = "http://www.example.it/rss";

std::string Line(const std::string& source, const std::string& link, const std::string& title, const char* date) {
  return "<u> " + source + " </u> :    : <i>  </i><a href=\" " + link + " \"> " + title +
         " </a> <b> 0 </b> <!-- ARTDATE=\"" + date + "\" -->\n";
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::string_view rest = text, line;
  while (sources::NextLine(rest, line)) out.emplace_back(line);
  return out;
}

class FeedMonitor : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test::TestFolder(); }

  // FeedCheck with `body` as the feed; records the addresses and caps asked for.
  std::string Check(const std::string& body, int reviewId, const std::string& url = kFeedUrl, bool ok = true) {
    FeedCheckContext ctx;
    ctx.dataFolder = dir_;
    ctx.now = kNow;
    ctx.get = [&, body, ok](const std::string& u, size_t cap) {
      asked_.push_back(u);
      caps_.push_back(cap);
      return FetchResult{ok, body, ok ? "" : "refused"};
    };
    return FeedCheck(url, reviewId, ctx);
  }
  std::string SeenFile(int reviewId) {
    return ReadWholeFile(dir_ + "rss_" + std::to_string(reviewId) + ".txt").value_or("<missing>");
  }

  std::string dir_;
  std::vector<std::string> asked_;
  std::vector<size_t> caps_;
};

TEST_F(FeedMonitor, RssItemsBecomeResultLines) {
  const auto lines = Lines(Check(test::Fixture("rss_cdata.xml"), 0));
  ASSERT_EQ(lines.size(), 4u);  // the hostile links and the repeated link give no line
  EXPECT_EQ(lines[0] + "\n", Line("Il Quotidiano", "http://www.example.it/a/1.html", "Caff\xE8 pi\xF9 caro",
                                  "20100615102030"));
  // No pubDate: the time of the check; the link loses the blanks around it.
  EXPECT_NE(lines[1].find("<a href=\" http://www.example.it/a/2.html \"> Borsa & mercati"), std::string::npos);
  EXPECT_NE(lines[1].find("ARTDATE=\"20100615140000\""), std::string::npos);
  // The redirect's target, decoded; a date that does not parse counts as none.
  EXPECT_EQ(lines[2] + "\n", Line("", "https://www.example.com/news?id=7", "Through a redirect", "20100615140000"));
  // Nothing the feed sends can break the line's form (the title's tags are dropped).
  EXPECT_EQ(lines[3] + "\n", Line("", "http://www.example.it/a/3.html?q=%22x%22&y=%3Cz%3E", "Quote \"in\" the link",
                                  "20100616100000"));
}

TEST_F(FeedMonitor, DeclaredLatin1EncodingIsHonouredForTitleAndSource) {
  const auto lines = Lines(Check(test::Fixture("rss_latin1.xml"), 0));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0] + "\n",
            Line("Corriere d\xE0 Sera", "http://www.example.it/l/1", "Citt\xE0 \xE9 bella", "20100614110000"));
  // The same texts from a UTF-8 feed give the same cp1252 bytes.
  const std::string utf8 =
      "<rss><channel><item><title>Citt\xC3\xA0</title><source>d\xC3\xA0</source>"
      "<link>http://www.example.it/l/2</link></item></channel></rss>";
  EXPECT_NE(Check(utf8, 0).find("<u> d\xE0 </u>"), std::string::npos);
  EXPECT_NE(Check(utf8, 0).find("> Citt\xE0 </a>"), std::string::npos);
}

TEST_F(FeedMonitor, AtomEntriesTakeTheirAlternateLinkAndTheirDates) {
  const auto lines = Lines(Check(test::Fixture("atom_links.xml"), 0, "http://www.example.org/atom"));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0] + "\n", Line("", "http://www.example.org/first", "Primo & unico", "20100615122030"));
  EXPECT_EQ(lines[1] + "\n", Line("", "https://www.example.org/second", "Only updated", "20100615102030"));
  // A published date without a zone is local time (and wins over updated).
  EXPECT_EQ(lines[2] + "\n", Line("", "http://www.example.org/third", "Published without a zone", "20100615102030"));
  // A published date that does not parse dates the entry now, whatever updated says.
  EXPECT_EQ(lines[3] + "\n", Line("", "http://www.example.org/fourth", "Bad published", "20100615140000"));
}

// An RSS 2.0 feed that declares the Atom namespace (a self link, an aggregator's own
// elements such as <feedburner:info> and <feedburner:origLink>) is read as RSS.
TEST_F(FeedMonitor, RssFeedDeclaringTheAtomNamespaceIsReadAsRss) {
  const auto lines = Lines(Check(test::Fixture("rss_atom_namespace.xml"), 0));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0] + "\n", Line("", "http://feeds.example.com/~r/ilblog/~3/abc/primo.html", "Primo articolo",
                                  "20100614100000"));
  EXPECT_NE(lines[1].find("> Secondo articolo </a>"), std::string::npos);
}

TEST_F(FeedMonitor, Rss1ItemsBesideTheChannelBecomeResultLines) {
  const std::string rdf =
      "<?xml version=\"1.0\"?>\n<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
      "xmlns=\"http://purl.org/rss/1.0/\">\n<channel rdf:about=\"http://www.example.it/\"><title>x</title>"
      "<link>http://www.example.it/</link></channel>\n"
      "<item rdf:about=\"http://www.example.it/r/1\"><title>Uno</title><link>http://www.example.it/r/1</link></item>\n"
      "<item rdf:about=\"http://www.example.it/r/2\"><title>Due</title><link>http://www.example.it/r/2</link></item>\n"
      "</rdf:RDF>";
  const auto lines = Lines(Check(rdf, 0));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0] + "\n", Line("", "http://www.example.it/r/1", "Uno", "20100615140000"));
  EXPECT_NE(lines[1].find("http://www.example.it/r/2"), std::string::npos);
}

// The article's address is the entry's alternate link (or its link without "rel"),
// never an enclosure or a related page; only an entry without one takes its first
// link that has an address. Titles are trimmed where markup was removed.
TEST_F(FeedMonitor, AtomEntryLinkIsItsAlternateAndItsTitleIsTrimmed) {
  struct Case {
    const char* name;
    const char* links;
    const char* link;
  };
  const Case cases[] = {
      {"enclosure first", "<link rel=\"enclosure\" type=\"audio/mpeg\" href=\"http://a.it/ep.mp3\"/>"
                          "<link rel=\"alternate\" href=\"http://a.it/ep.html\"/>",
       "http://a.it/ep.html"},
      {"related, then a link without rel", "<link rel=\"related\" href=\"http://b.it/other\"/><link href=\"http://a.it/own\"/>",
       "http://a.it/own"},
      {"alternate before the enclosure", "<link href=\"http://a.it/page\" rel=\"alternate\"/>"
                                         "<link rel=\"enclosure\" href=\"http://a.it/file.mp3\"/>",
       "http://a.it/page"},
      {"two alternates", "<link rel=\"alternate\" href=\"http://a.it/first\"/><link rel=\"alternate\" href=\"http://a.it/second\"/>",
       "http://a.it/first"},
      {"a link without address first", "<link rel=\"alternate\"/><link href=\"http://a.it/addressed\"/>",
       "http://a.it/addressed"},
      {"no alternate at all", "<link rel=\"self\" href=\"http://a.it/self\"/><link rel=\"enclosure\" href=\"http://a.it/x.mp3\"/>",
       "http://a.it/self"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string atom = std::string("<feed xmlns=\"http://www.w3.org/2005/Atom\"><entry>") +
                             "<title type=\"html\">&lt;img src=\"x.png\"&gt; Titolo &lt;b&gt;&lt;/b&gt; </title>" + c.links +
                             "<updated>2010-06-15T10:20:30Z</updated></entry></feed>";
    const auto lines = Lines(Check(atom, 0, "http://www.example.org/atom"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0] + "\n", Line("", c.link, "Titolo", "20100615122030"));
  }
}

TEST_F(FeedMonitor, AggregatorTitlesCarryTheirSource) {
  const std::string feed = test::Fixture("rss_aggregator.xml");
  auto lines = Lines(Check(feed, 0, "https://news.google.com/rss/search?q=treni"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("<u> Torino </u>"), std::string::npos);
  EXPECT_NE(lines[0].find("> Sciopero dei treni - La Stampa </a>"), std::string::npos);
  EXPECT_NE(lines[1].find("<u> Fonte propria </u>"), std::string::npos);
  lines = Lines(Check(feed, 0, "http://www.example.it/news.google.com/rss"));  // the host too far in
  EXPECT_NE(lines[0].find("> Sciopero dei treni - La Stampa - Torino </a>"), std::string::npos);

  const std::string atom =
      "<?xml version=\"1.0\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\">"
      "<entry><title>Uno - Fonte A</title><link href=\"http://a.it/1\"/></entry>"
      "<entry><title>Due | Fonte B</title><link href=\"http://a.it/2\"/></entry>"
      "<entry><title>Tre - x</title><source>Propria</source><link href=\"http://a.it/3\"/></entry></feed>";
  lines = Lines(Check(atom, 0, "https://www.google.com/alerts/feeds/1/2"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("<u> Fonte A </u>"), std::string::npos);
  EXPECT_NE(lines[0].find("> Uno </a>"), std::string::npos);
  EXPECT_NE(lines[1].find("<u> Fonte B </u>"), std::string::npos);
  EXPECT_NE(lines[2].find("<u> Propria </u>"), std::string::npos);
  EXPECT_NE(lines[2].find("> Tre </a>"), std::string::npos);
}

TEST_F(FeedMonitor, SecondCheckGivesNothingAndAChangedLinkIsNewAgain) {
  const std::string feed = test::Fixture("rss_cdata.xml");
  EXPECT_EQ(Lines(Check(feed, 5)).size(), 4u);
  EXPECT_EQ(Check(feed, 5), "");
  std::string changed = feed;
  changed.replace(changed.find("a/2.html"), 8, "a/2b.html");
  const auto lines = Lines(Check(changed, 5));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("a/2b.html"), std::string::npos);
  // Review 0 remembers nothing: every item counts as new every time.
  EXPECT_EQ(Lines(Check(feed, 0)).size(), 4u);
  EXPECT_EQ(Lines(Check(feed, 0)).size(), 4u);
  EXPECT_FALSE(FileExists(dir_ + "rss_0.txt"));
}

TEST_F(FeedMonitor, SeenFileListsThisCheckFirstThenTheOldEntries) {
  ASSERT_TRUE(WriteFileAtomic(dir_ + "rss_9.txt", "111\n222\n" + std::to_string(SeenItems::Hash(
                                                                       "http://www.example.it/a/2.html")) +
                                                      "\n333\n"));
  Check(test::Fixture("rss_cdata.xml"), 9);
  auto h = [](const char* link) { return std::to_string(SeenItems::Hash(link)); };
  // The last item of the feed first; the first link was met again by the fourth item.
  EXPECT_EQ(SeenFile(9), h("http://www.example.it/a/3.html?q=\"x\"&y=<z>") + "\n" +
                             h("https://www.example.com/news?id=7") + "\n" + h("http://www.example.it/a/1.html") +
                             "\n" + h("http://www.example.it/a/2.html") + "\n111\n222\n333\n");
}

TEST_F(FeedMonitor, SeenFileKeepsTheTenThousandMostRecent) {
  SeenItems seen(3, dir_);
  for (uint32_t i = 1; i <= 12000; ++i) seen.Touch(i);
  ASSERT_TRUE(seen.Save());
  const auto lines = Lines(SeenFile(3));
  ASSERT_EQ(lines.size(), 10000u);
  EXPECT_EQ(lines.front(), "12000");
  EXPECT_EQ(lines.back(), "2001");
  const SeenItems again(3, dir_);
  EXPECT_EQ(again.Ordered().front(), 12000u);
  EXPECT_EQ(again.Ordered().back(), 2001u);
  EXPECT_EQ(SeenItems::Hash(""), 0u);
  EXPECT_LE(SeenItems::Hash("http://\xE8\xFF"), 0x7FFFFFFFu);
}

// The memory holds each hash once, 0 and the largest among them, keeps the order in
// which they were last met, and grows past any number reserved.
TEST(FeedFormat, SeenItemsHoldEachHashOnceInTheOrderLastMet) {
  SeenItems seen;
  EXPECT_FALSE(seen.Contains(0));
  EXPECT_FALSE(seen.ItemHash(""));  // hash 0
  EXPECT_TRUE(seen.ItemHash(""));
  EXPECT_TRUE(seen.Contains(0));
  seen.Reserve(3);
  std::vector<uint32_t> expected;
  for (uint32_t i = 0; i < 5000; ++i) seen.Touch(i * 65536u + (i & 1 ? 0x7FFF0000u : 7u));  // alike in low bits
  seen.Touch(0x7FFFFFFFu);
  seen.Touch(0);
  seen.Touch(7);  // met again: the most recent
  EXPECT_EQ(seen.Size(), 5002u);
  const auto order = seen.Ordered();
  ASSERT_EQ(order.size(), 5002u);
  EXPECT_EQ(order[0], 7u);
  EXPECT_EQ(order[1], 0u);
  EXPECT_EQ(order[2], 0x7FFFFFFFu);
  EXPECT_EQ(order[3], 4999u * 65536u + 0x7FFF0000u);
  EXPECT_EQ(order.back(), 1u * 65536u + 0x7FFF0000u);
  for (uint32_t i = 0; i < 5000; ++i) EXPECT_TRUE(seen.Contains(i * 65536u + (i & 1 ? 0x7FFF0000u : 7u))) << i;
  EXPECT_FALSE(seen.Contains(8));
}

// The hashes that earlier runs wrote to the memory files, for links of every length
// modulo four (the hash takes several bytes a step) and with bytes above 0x7F.
TEST(FeedFormat, SeenItemHashesStayAsStored) {
  const std::pair<const char*, uint32_t> golden[] = {
      {"", 0u},
      {"h", 104u},
      {"ht", 1278185356u},
      {"htt", 1094360352u},
      {"http://a.it/", 1711527837u},
      {"http://a.it/x", 19450397u},
      {"https://www.example.it/a/1.html", 819808944u},
      {"caff\xE8 \xFF\x80", 878571915u},
      {"\xE8\xE8\xE8\xE8\xE8\xE8\xE8", 1717273320u},
      {"0123456789abcdefg", 255190711u},
  };
  for (const auto& [link, hash] : golden) EXPECT_EQ(SeenItems::Hash(link), hash) << link;
  // Long links, around where the hash changes its way of stepping.
  std::string longLink = "http://www.example.it/";
  for (int i = 1; i < 280; ++i) longLink += static_cast<char>(i * 7 % 256);
  const std::pair<size_t, uint32_t> longGolden[] = {{255, 1774927940u}, {256, 1450455586u}, {257, 332012831u},
                                                    {259, 605711768u},  {260, 1412968170u}, {301, 1018038315u}};
  for (const auto& [length, hash] : longGolden)
    EXPECT_EQ(SeenItems::Hash(std::string_view(longLink).substr(0, length)), hash) << length;
}

TEST_F(FeedMonitor, FailedFetchSavesTheMemoryAnEmptyPageDoesNot) {
  std::string many;
  for (int i = 12000; i >= 1; --i) many += std::to_string(i) + "\n";
  ASSERT_TRUE(WriteFileAtomic(dir_ + "rss_4.txt", many));
  EXPECT_EQ(Check(" \r\n\t ", 4), "");
  EXPECT_EQ(Lines(SeenFile(4)).size(), 12000u);  // untouched
  EXPECT_EQ(Check("", 4, kFeedUrl, false), "");
  EXPECT_EQ(Lines(SeenFile(4)).size(), 10000u);  // saved (and so cut)
}

TEST_F(FeedMonitor, HostileAndBrokenFeedsGiveNoLines) {
  struct Bad {
    const char* name;
    std::string body;
  };
  std::string deep = "<rss><channel><item><title>t</title><link>http://a.it/</link></item>";
  for (int i = 0; i < 200000; ++i) deep += "<x>";
  const Bad bad[] = {
      {"not xml", "this is no feed"},
      {"unclosed", "<rss><channel><item><title>x</title><link>http://a.it/</link>"},
      {"no channel", "<rss><item><link>http://a.it/</link></item></rss>"},
      {"no items", "<rss><channel><title>x</title></channel></rss>"},
      {"atom without entries", "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"></feed>"},
      {"nested too deep", deep},
      {"only hostile links",
       "<rss><channel><item><link>javascript:x</link></item><item><link>data:text/html,x</link></item>"
       "<item><link>//a.it/relative</link></item><item><link></link></item></channel></rss>"},
  };
  for (const Bad& b : bad) EXPECT_EQ(Check(b.body, 0), "") << b.name;
  const size_t fetches = asked_.size();
  EXPECT_EQ(Check("<rss/>", 0, "file:///etc/passwd"), "");
  EXPECT_EQ(asked_.size(), fetches);  // only http and https feeds are fetched
}

// Elements nested 256 deep are read, 257 deep refused, whatever the tags look like
// and wherever they fall in the page (runs of tags are followed many at a time).
TEST(FeedFormat, NestingLimitHoldsAtEveryOffset) {
  struct Form {
    const char* open;
    const char* close;
  };
  const Form forms[] = {{"<dd>", "</dd>"}, {"<d>", "</d>"}, {"<d x='1'>", "</d>"}, {"<e/><d>", "</d >"},
                        {"<d a=\"/\">", "</d>"}};
  for (const Form& f : forms) {
    for (int pad = 0; pad < 64; ++pad) {
      for (const int inner : {254, 255}) {  // rss and channel make two more
        std::string feed = "<rss><channel><item><title>t</title><link>http://a.it/</link></item>" +
                           std::string(pad, ' ');
        for (int i = 0; i < inner; ++i) feed += f.open;
        for (int i = 0; i < inner; ++i) feed += f.close;
        feed += "</channel></rss>";
        EXPECT_EQ(ParseRssFeed(feed, "http://a.it/rss", kNow).size(), inner <= 254 ? 1u : 0u)
            << f.open << " pad " << pad << " depth " << inner + 2;
      }
    }
  }
}

// Markup that only looks deep: many empty elements side by side, and start tags
// inside a comment and a CDATA section, at every offset from the tags around them.
// The feed is read.
TEST(FeedFormat, FlatFeedsWithManyTagsAreRead) {
  for (int pad = 0; pad < 9; ++pad) {
    std::string feed = "<rss><channel><item><title><![CDATA[" + std::string(pad, ' ');
    for (int i = 0; i < 600; ++i) feed += "<x>";
    feed += "]]></title>" + std::string(pad, ' ') + "<!--";
    for (int i = 0; i < 600; ++i) feed += "<y>";
    feed += "-->";
    for (int i = 0; i < 600; ++i) feed += i % 2 ? "<category/>" : "<empty a" + std::string(pad * 9, 'a') + "=\"1\"/>";
    feed += "<link>http://a.it/" + std::to_string(pad) + "</link></item></channel></rss>";
    const auto items = ParseRssFeed(feed, "http://a.it/rss", kNow);
    ASSERT_EQ(items.size(), 1u) << pad;
    EXPECT_EQ(items[0].link, "http://a.it/" + std::to_string(pad));
  }
}

TEST_F(FeedMonitor, DownloadsAreCapped) {
  std::string huge = "<rss><channel>";
  while (huge.size() <= kDefaultFeedMaxBytes)
    huge += "<item><title>padding padding padding</title><link>http://a.it/x</link></item>\n";
  huge += "</channel></rss>";
  EXPECT_EQ(Check(huge, 0), "");  // over the default cap even when the fetch ignores it
  EXPECT_EQ(caps_.back(), kDefaultFeedMaxBytes);

  auto& reg = SettingsStore::ForRoot(RegRoot::CurrentUser);
  reg.Set(kProductKey, "feedMaxBytes", RegValue::Dword(1000));
  EXPECT_EQ(FeedMaxBytes(), 1000u);
  EXPECT_EQ(Check(test::Fixture("rss_cdata.xml"), 0), "");
  EXPECT_EQ(caps_.back(), 1000u);
  reg.Delete(kProductKey, "feedMaxBytes");
  EXPECT_EQ(FeedMaxBytes(), kDefaultFeedMaxBytes);
}

// Titles as the listing and the monitor show them: the feed's entities and CDATA
// taken, then markup and entities of the text itself, UTF-8 to cp1252, blanks
// collapsed (and trimmed for the monitor), with plain runs shorter and longer than
// sixteen bytes and markup at both ends.
TEST(FeedFormat, TitlesBecomePlainText) {
  struct Row {
    const char* xml;
    const char* listed;   // FeedTextTrim::kKeepBlanks
    const char* trimmed;  // FeedTextTrim::kTrim
  };
  const Row rows[] = {
      {"A plain title longer than sixteen bytes", "A plain title longer than sixteen bytes", nullptr},
      {"short", "short", nullptr},
      {"&amp;amp; at the start and at the end &amp;amp;", "& at the start and at the end &", nullptr},
      {"<![CDATA[caff&egrave; <b>pi\xC3\xB9</b> caro, sixteen+ bytes]]>", "caff\xE8 pi\xF9 caro, sixteen+ bytes",
       nullptr},
      {"<![CDATA[ends with an entity &eacute;]]>", "ends with an entity \xE9", nullptr},
      {"<![CDATA[0123456789abcdef<br>tail]]>", "0123456789abcdef tail", nullptr},
      {"<![CDATA[<p>starts with a tag]]>", " starts with a tag", "starts with a tag"},
      {"  blanks \t\n  inside   and around  ", " blanks inside and around ", "blanks inside and around"},
      {"R&amp;D and a bare &amp; at the end &amp;", "R&D and a bare & at the end &", nullptr},
      {"&lt;i&gt;tagged&lt;/i&gt; text from an escaped feed", "tagged text from an escaped feed", nullptr},
      {"Citt\xC3\xA0 \xE2\x82\xAC 5 \xE4\xB8\xAD end", "Citt\xE0 \x80 5 ? end", nullptr},
      {"0123456789abcdef\xC3\xA9", "0123456789abcdef\xE9", nullptr},
      {"", "", nullptr},
  };
  for (const Row& r : rows) {
    const std::string feed = "<rss><channel><item><title>" + std::string(r.xml) +
                             "</title><link>http://a.it/</link></item></channel></rss>";
    const auto listed = ParseRssFeed(feed, kFeedUrl, kNow, FeedTextTrim::kKeepBlanks);
    const auto trimmed = ParseRssFeed(feed, kFeedUrl, kNow);
    ASSERT_EQ(listed.size(), 1u) << r.xml;
    ASSERT_EQ(trimmed.size(), 1u) << r.xml;
    EXPECT_EQ(listed[0].title, r.listed) << r.xml;
    EXPECT_EQ(trimmed[0].title, r.trimmed ? r.trimmed : r.listed) << r.xml;
  }
}

// Each item starts from nothing: what an item lacks is never taken from the one
// before it, in the listing and in the result lines.
TEST(FeedFormat, AnItemTakesNothingFromTheItemBefore) {
  const std::string feed =
      "<rss><channel>"
      "<item><title>First title that is long enough</title><link>http://a.it/first-link-long-enough</link>"
      "<source>First source, also long enough</source><pubDate>Tue, 15 Jun 2010 10:20:30 +0200</pubDate></item>"
      "<item><title>No link</title><pubDate>Mon, 14 Jun 2010 10:20:30 +0200</pubDate></item>"
      "<item><link>http://a.it/2</link></item>"
      "<item><title>Third</title><link>http://a.it/3</link><source>S</source></item>"
      "</channel></rss>";
  const auto items = ParseRssFeed(feed, kFeedUrl, kNow);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].title, "First title that is long enough");
  EXPECT_EQ(items[0].source, "First source, also long enough");
  EXPECT_EQ(items[0].date, 1276590030);
  EXPECT_EQ(items[1].link, "http://a.it/2");
  EXPECT_EQ(items[1].title, "");
  EXPECT_EQ(items[1].source, "");
  EXPECT_EQ(items[1].date, 0);
  EXPECT_EQ(items[2].title, "Third");
  EXPECT_EQ(items[2].source, "S");
  SeenItems seen;
  const auto lines = Lines(ParseRssItems(feed, kFeedUrl, seen, kNow));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0] + "\n", Line("First source, also long enough", "http://a.it/first-link-long-enough",
                                  "First title that is long enough", "20100615102030"));
  EXPECT_EQ(lines[1] + "\n", Line("", "http://a.it/2", "", "20100615140000"));
  EXPECT_EQ(lines[2] + "\n", Line("S", "http://a.it/3", "Third", "20100615140000"));
}

TEST(FeedFormat, TheRootElementDecidesTheReader) {
  struct Case {
    const char* name;
    std::string page;
    FeedKind kind;
  };
  const Case cases[] = {
      {"Atom fixture", test::Fixture("atom_links.xml"), FeedKind::kAtom},
      {"RSS with the Atom namespace", test::Fixture("rss_cdata.xml"), FeedKind::kRss},
      {"RSS with the Atom namespace and <feedburner:", test::Fixture("rss_atom_namespace.xml"), FeedKind::kRss},
      {"RSS 1.0", "<?xml version=\"1.0\"?><rdf:RDF xmlns:rdf=\"x\"><item/></rdf:RDF>", FeedKind::kRss},
      {"Atom after a comment, a stylesheet and a document type",
       "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- <rss> -->\n<?xml-stylesheet href=\"s.xsl\"?>\n"
       "<!DOCTYPE feed [ <!ENTITY x \"y\"> ]>\n<feed xmlns=\"http://www.w3.org/2005/Atom\">",
       FeedKind::kAtom},
      {"Atom that mentions rss", "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>rss</title></feed>",
       FeedKind::kAtom},
      {"RSS without attributes", "<rss><channel/></rss>", FeedKind::kRss},
      {"an HTML page", "<!DOCTYPE html><html><body>/Atom\" <feed></body></html>", FeedKind::kNone},
      {"text", "/Atom\" <feed>", FeedKind::kNone},
      {"empty", "", FeedKind::kNone},
      {"an unclosed comment", "<!-- <feed>", FeedKind::kNone},
      {"a name without end", "<feed", FeedKind::kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(FeedKindOf(c.page), c.kind) << c.name;
}

TEST(FeedFormat, RedirectLinksAreUnwrapped) {
  struct Row {
    const char* link;
    const char* target;
  };
  const Row rows[] = {
      {"https://www.google.com/url?q=https://x.it/a%20b&ct=ga&cd=1&usg=2", "https://x.it/a b"},
      {"https://www.google.com/url?q=https%3A%2F%2Fx.it%2F", "https://x.it/"},
      {"http://news.google.com/news/url?sa=t&url=http://x.it/y%3Fz", "http://x.it/y?z"},
      {"http://news.google.com/news/nothing-here", "http://news.google.com/news/nothing-here"},
      {"http://rds.yahoo.com/_ylt=A/SIG=1/**http%3a//x.it/p", "http://x.it/p"},
      {"http://www.bing.com/news/apiclick.aspx?ref=FexRss&url=http%3a%2f%2fx.it%2fq&c=1", "http://x.it/q"},
      {"https://r.search.yahoo.com/_ylt=x/RV=2/RU=https%3a%2f%2fx.it%2fz/RK=0/RS=y", "https://x.it/z"},
      {"http://www.example.com/aaaaaaaaaaaaaaaaaaaaa?bing.com/url=x", "http://www.example.com/aaaaaaaaaaaaaaaaaaaaa?bing.com/url=x"},
      {"https://www.google.com/url?q=http://x.it/%zz%4", "http://x.it/%zz%4"},
      {"http://www.example.it/plain", "http://www.example.it/plain"},
  };
  for (const Row& r : rows) EXPECT_EQ(UnwrapRedirectUrl(r.link), r.target) << r.link;
  EXPECT_TRUE(IsWebLink("HTTPS://x.it"));
  EXPECT_FALSE(IsWebLink("httpx://x.it"));
  EXPECT_FALSE(IsWebLink("http://"));
  EXPECT_FALSE(IsWebLink("javascript:alert('http://')"));
}

TEST(FeedFormat, IsoDates) {
  struct Row {
    const char* text;
    int64_t want;
  };
  const Row rows[] = {
      {"2010-06-15T10:20:30Z", 1276597230},
      {"2010-06-15T10:20:30+02:00", 1276590030},
      {"2010-06-15T10:20:30-0130", 1276602630},
      {"2010-06-15T10:20:30.250Z", 1276597230},
      {"2010-06-15 10:20:30Z", 1276597230},
      {"2010-06-15T10:20:30", 1276590030},  // local: Rome in summer is two hours east
      {"2010-01-15T10:00:00", 1263546000},  // and one in winter
      {"2039-01-01T00:00:00Z", 2177452800},
      {"2010-06-15T10:20", -1},
      {"2010-06-15", -1},
      {"2010-02-30T00:00:00Z", -1},
      {"2010-04-31T00:00:00Z", -1},
      {"2011-02-29T00:00:00Z", -1},
      {"2012-02-29T00:00:00Z", 1330473600},
      {"9999-12-31T23:59:59+01:00", 253402297199},
      {"1970-01-01T00:00:00+01:00", -1},  // before 1970 once the offset is taken
      {"2010-06-15T10:20:30 CEST", -1},
      {"2010/06/15T10:20:30Z", -1},
      {"2010-06-15T25:00:00Z", -1},
      {"1969-12-31T23:59:59Z", -1},
  };
  for (const Row& r : rows) EXPECT_EQ(ParseIsoDate(r.text), r.want) << r.text;
}

TEST(FeedFormat, ResultLineNamesTheCatalogueSection) {
  const std::vector<CPaperData::CSection> sections = {{1, "Politica"}, {2, "Economia"}};
  CUrlData d;
  d.title = "T";
  d.url = "http://x.it/";
  d.source = "S";
  d.date = kNow;
  d.category = 1;
  EXPECT_EQ(sources::FormatResultLine(d, &sections),
            "<u> S </u> :    : <i> Economia </i><a href=\" http://x.it/ \"> T </a> <b> 0 </b> "
            "<!-- ARTDATE=\"20100615140000\" -->\n");
  d.category = 2;
  EXPECT_NE(sources::FormatResultLine(d, &sections).find("<i>  </i>"), std::string::npos);
  d.title = "a\r\n<b>";
  d.source = "</u>";
  d.url = "http://x.it/\" onclick=\"x\n";
  EXPECT_EQ(sources::FormatResultLine(d),
            "<u> &lt;/u&gt; </u> :    : <i>  </i><a href=\" http://x.it/%22%20onclick=%22x%0A \"> a  &lt;b&gt; </a> "
            "<b> 0 </b> <!-- ARTDATE=\"20100615140000\" -->\n");
}

// The stamp is the local time as strftime's "%Y%m%d%H%M%S" writes it, also around the
// daylight-saving switches and at the far end of the years a date can have.
// Whatever a title, source or link holds, at whatever offset (texts are searched
// sixteen bytes at a time), the line keeps its form: line breaks become blanks,
// angle brackets entities in the texts, and the bytes that would end the address
// are %-escaped.
TEST(FeedFormat, ResultLineTextsAreMadeSafeAtEveryOffset) {
  struct Text {
    std::string raw, written;
  };
  const Text texts[] = {{"\r", " "}, {"\n", " "}, {"<", "&lt;"}, {">", "&gt;"}, {"&", "&"}, {"\xE9", "\xE9"}};
  const Text links[] = {{" ", "%20"}, {"\x01", "%01"}, {"\x1F", "%1F"}, {"\x7F", "%7F"}, {"\"", "%22"},
                        {"<", "%3C"}, {">", "%3E"}, {"\xE9", "\xE9"}, {"!", "!"}, {"%", "%"}};
  for (size_t before = 0; before <= 33; ++before) {
    for (const size_t after : {size_t{0}, size_t{5}, size_t{16}}) {
      const std::string head(before, 'a'), tail(after, 'z');
      for (const Text& t : texts) {
        CUrlData d;
        d.title = head + t.raw + tail + t.raw;
        d.source = t.raw + head + t.raw + tail;
        d.url = "http://a.it/";
        d.date = kNow;
        EXPECT_EQ(sources::FormatResultLine(d), Line(t.written + head + t.written + tail, "http://a.it/",
                                                     head + t.written + tail + t.written, "20100615140000"))
            << before << "+" << after;
      }
      for (const Text& l : links) {
        CUrlData d;
        d.url = "http://" + head + l.raw + tail + l.raw;
        d.date = kNow;
        EXPECT_EQ(sources::FormatResultLine(d),
                  Line("", "http://" + head + l.written + tail + l.written, "", "20100615140000"))
            << before << "+" << after;
      }
    }
  }
}

TEST(FeedFormat, ResultLineStampIsTheLocalTime) {
  const int64_t times[] = {1, 86399, 1269738000 - 1, 1269738000, 1288486800 - 1, 1288486800, kNow,
                           253402300799 - 3600, 253402300799};
  for (const int64_t t : times) {
    CUrlData d;
    d.date = t;
    const time_t tt = static_cast<time_t>(t);
    std::tm tm{};
    ASSERT_TRUE(::localtime_r(&tt, &tm));
    char want[32];
    std::strftime(want, sizeof want, "%Y%m%d%H%M%S", &tm);
    EXPECT_NE(sources::FormatResultLine(d).find(std::string("ARTDATE=\"") + want + "\""), std::string::npos) << t;
  }
}

}  // namespace
}  // namespace cv
