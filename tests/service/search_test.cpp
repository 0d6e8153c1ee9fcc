// The article search: its text helpers by tables of cases, then "/Find?" over a site
// the tests publish, with short templates so each result page is a compact text.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "service/search_text.h"
#include "service/site_server.h"
#include "service_fixture.h"

namespace cv {
namespace {

TEST(SearchTextTest, EntitiesAndUtf8Pairs) {
  const struct {
    std::string text;
    char expected;
    size_t end;  // position of the last byte used
  } cases[] = {
      {"&eacute;x", '\xE9', 7},  {"&Eacute;", '\xC9', 7},   {"&EACUTE;", '&', 0},     {"&iexcl;", '\xA1', 6},
      {"&frac34;", '\xBE', 7},   {"&yuml;", '\xFF', 5},     {"&nbsp;", ' ', 5},       {"&#9;", ' ', 3},
      {"&#09;", ' ', 4},         {"&#32;", ' ', 4},         {"&#169;", '\xA9', 5},    {"&quot;", '"', 5},
      {"&amp;", '&', 4},         {"&lt;", '<', 3},          {"&gt;", '>', 3},         {"&lsquo;", '\x91', 6},
      {"&rsquo;", '\x92', 6},    {"&eacute", '&', 0},       {"&unknown;", '&', 0},    {"&#65;", '&', 0},
      {"&abcdefg;", '&', 0},     {"\xC3\xA9", '\xE9', 1},   {"\xC3\x80", '\xC0', 1},  {"\xC3" "A", '\xC3', 0},
      {"\xC3", '\xC3', 0},       {"x", 'x', 0},
  };
  for (const auto& c : cases) {
    size_t pos = 0;
    EXPECT_EQ(DecodeHtmlEntities(c.text, pos, c.text[0]), c.expected) << c.text;
    EXPECT_EQ(pos, c.end) << c.text;
  }
}

TEST(SearchTextTest, HtmlToSearchTextTable) {
  const std::pair<std::string, std::string> cases[] = {
      {"Roma\r\n\t  Nord", "roma nord"},
      {" Lead", " lead"},  // a blank is written at the very start
      {"<p>Hello</p>World", "hello world"},
      {"a<br>b", "a b"},
      {"a <BR>b", "a b"},
      {"x<script type=x>var a='<b>';</script >y", "xy"},
      {"x<SCRIPT>never closed", "xnever closed"},  // without its end a script is just a tag
      {"x<script>a</script", "x"},
      {"x&lt;b&gt;y", "xy"},  // a decoded '<' starts a tag
      {"a<b &gt; c>d", "a c>d"},      // and a decoded '>' ends one
      {"a<x &amp;gt; y>b", "ab"},     // but not the text after another entity
      {"a<x \xC3\xA9>b", "ab"},
      {"caf&eacute; caf\xC3\xA9", "caf\xE9 caf\xE9"},
      {"\xC2\xA0x", "\xA0x"},
      {"A&nbsp;&nbsp;B", "a b"},
      {"\xC9T\xC9", "\xC9t\xC9"},  // only ASCII letters are lowered
  };
  for (const auto& [in, out] : cases) {
    std::string text = in;
    bool inTag = false;
    HtmlToSearchText(text, inTag);
    EXPECT_EQ(text, out) << in;
    EXPECT_FALSE(inTag) << in;
  }
  // A page fed in two pieces: the second starts inside the tag the first left open.
  std::string first = "abc<di", second = "v>Def";
  bool inTag = false;
  HtmlToSearchText(first, inTag);
  EXPECT_TRUE(inTag);
  HtmlToSearchText(second, inTag);
  EXPECT_EQ(first + second, "abcdef");
}

TEST(SearchTextTest, WordAndPhraseSearches) {
  const struct {
    std::string text, word;
    bool whole, found;
  } cases[] = {
      {"roma nord", "roma", false, true}, {"roma", "rom", false, true},     {"roma", "rom", true, false},
      {"rom.", "rom", true, true},        {"x roma", "roma", true, true},   {"romanzo roma", "roma", true, true},
      {"aaa.", "aa", true, false},        {"ab", "abc", false, false},      {"", "", true, true},
      {"abc", "", false, true},           {"\xE9t\xE9", "\xE9t", false, true}, {"xy z", "z", true, true},
      {"2roma", "roma", true, false},     {"_roma", "roma", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindWholeWord(c.text.data(), c.text.size(), c.word.data(), c.word.size(), c.whole), c.found)
        << c.text << " / " << c.word << " whole " << c.whole;
    if (!c.whole) {
      EXPECT_EQ(QuickSearch(c.text.size(), c.word.size(), c.text.data(), c.word.data()), c.found) << c.text;
    }
  }
  // Every position of a longer text, including the last.
  const std::string text = "the quick brown fox jumps over the lazy dog";
  for (size_t at = 0; at + 3 <= text.size(); ++at)
    EXPECT_TRUE(QuickSearch(text.size(), 3, text.data(), text.data() + at)) << at;
  EXPECT_FALSE(QuickSearch(text.size(), 3, text.data(), "cat"));
}

// Pieces of pages for the block copy of plain text: accented letters of code page
// 1252 (bytes, entities and UTF-8 pairs), blanks of every kind and in runs, tags,
// "&gt;" ending a tag, scripts, capitals.
const char* const kPagePieces[] = {
    "Citt\xE0 e Universit\xE0 di Forl\xEC, perch\xE9 cos\xEC ",
    "caff&egrave; &Eacute;poca &amp; pi&ugrave; ",
    "Citt\xC3\xA0 \xC3\x89POCA \xC2\xA0spazio ",
    "due  spazi\t\ttab\r\nfine riga\n\n",
    "<p>ROMA</p><br>Milano<BR>Torino</P>Napoli ",
    "<a href=\"x&gt;y\">link&gt;testo</a> ",
    "<script>var roma = 1;</script>dopo lo script ",
    "                                        ",
    "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789 ",
    "\xC0\xC1\xC8\xC9\xCC\xD2\xD9\xE0\xE8\xE9\xEC\xF2\xF9 \x80\x92\x93\x94 ",
    "x&lt;y &#32; &nbsp;&nbsp; &quot;q&quot; &unknown; &",
};

// A repeatable pseudo-random text over the bytes that matter to the conversion.
std::string RandomPage(uint32_t& seed, size_t length) {
  static const std::string alphabet = std::string("aaaaeeeooRRMM   \t\n\r<>&;/pbrPBR#x") + "\xE0\xE9\xC3\xA8\xC2\xA0";
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    seed = seed * 1664525u + 1013904223u;
    text += alphabet[(seed >> 8) % alphabet.size()];
  }
  return text;
}

TEST(SearchTextTest, BlockCopyGivesWhatTheByteWiseConversionGives) {
  const auto agree = [](const std::string& page, const std::string& what) {
    for (const bool startInTag : {false, true}) {
      std::string fast = page, plain = page;
      bool fastTag = startInTag, plainTag = startInTag;
      HtmlToSearchText(fast, fastTag);
      HtmlToSearchTextByteWise(plain, plainTag);
      EXPECT_EQ(fast, plain) << what;
      EXPECT_EQ(fastTag, plainTag) << what;
    }
  };
  // Each piece alone, repeated, and after every length of plain text up to two
  // blocks, so that block edges fall on every byte of it.
  for (const char* piece : kPagePieces) {
    for (size_t pad = 0; pad <= 70; ++pad) {
      std::string page = std::string(pad, 'W') + piece + piece + "Coda finale del testo di prova";
      if (pad % 3 == 1) page.replace(0, std::min<size_t>(pad, 2), std::min<size_t>(pad, 2), ' ');
      agree(page, "piece \"" + std::string(piece) + "\" after " + std::to_string(pad));
    }
  }
  std::string all;
  for (const char* piece : kPagePieces) all += piece;
  agree(all + all + all, "all pieces");
  uint32_t seed = 46;
  for (int i = 0; i < 2000; ++i) agree(RandomPage(seed, 1 + static_cast<size_t>(i) % 300), "random page " + std::to_string(i));
}

TEST(SearchTextTest, SearchesAgreeWithAPlainSearchEverywhere) {
  // The plain reading: the first place of the word, and, whole, a place with neither
  // neighbour an ASCII letter or digit.
  const auto plain = [](const std::string& text, const std::string& word, bool whole) {
    const auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
      if (!whole) return true;
      const size_t end = at + word.size();
      if ((at == 0 || !alnum(text[at - 1])) && (end >= text.size() || !alnum(text[end]))) return true;
    }
    return false;
  };
  const std::string words[] = {"roma", "citt\xE0", "\xE9poca", "perch\xE9", "r", "ro", "romanzo", "a roma",
                               "\xE0\xE8", "zanzibar", "governo"};
  const std::string texts[] = {"roma", "romanzo di roma", "2roma roma2 _roma_", "la citt\xE0 eterna, citt\xE0",
                               "\xE9poca perch\xE9", "aroma romaroma", "zanzibar", "governi governo"};
  for (const std::string& body : texts) {
    for (size_t pad = 0; pad <= 40; ++pad) {
      for (const std::string& tail : {std::string(), std::string(pad % 7, 'x'), std::string(" fine")}) {
        const std::string text = std::string(pad, pad % 2 ? 'o' : ' ') + body + tail;
        for (const std::string& word : words) {
          for (const bool whole : {false, true}) {
            EXPECT_EQ(FindWholeWord(text.data(), text.size(), word.data(), word.size(), whole), plain(text, word, whole))
                << "\"" << text << "\" / \"" << word << "\" whole " << whole;
          }
          EXPECT_EQ(QuickSearch(text.size(), word.size(), text.data(), word.data()), plain(text, word, false))
              << "\"" << text << "\" / \"" << word << "\"";
        }
      }
    }
  }
  uint32_t seed = 7;
  for (int i = 0; i < 2000; ++i) {
    std::string text = RandomPage(seed, 1 + static_cast<size_t>(i) % 200);
    const std::string word = RandomPage(seed, 1 + static_cast<size_t>(i) % 4);
    for (const bool whole : {false, true})
      EXPECT_EQ(FindWholeWord(text.data(), text.size(), word.data(), word.size(), whole), plain(text, word, whole))
          << "random " << i;
  }
}

TEST(SearchTextTest, TheQuickLookNeverMissesAPageTheSearchFinds) {
  // Words split by what the conversion removes: tags, an encoded tag, scripts, 0xC2.
  const std::string pages[] = {
      "ro<b>ma</b>",      "RO<i class=x>MA",  "ro&lt;x&gt;ma",    "ro\xC2ma",         "r<script>x</script>oma",
      "ro<br>ma",         "ro</p>ma",         "ro&amp;ma",        "ro ma",            "ro\xC3\xA0ma",
      "<p title=roma>x",  "aroma romano",     "r&#32;oma",        "ro<!-- c -->ma",   "ro<a>m<b>a",
  };
  const std::string words[] = {"roma", "rom", "oma", "r", "ma", "romano", "2005", "x"};
  int spared = 0;
  const auto agree = [&](const std::string& page, const std::string& word) {
    std::string converted = page;
    bool inTag = false;
    HtmlToSearchText(converted, inTag);
    const bool found = FindWholeWord(converted.data(), converted.size(), word.data(), word.size(), false);
    const bool may = MayHoldWord(page, word);
    if (found) {
      EXPECT_TRUE(may) << "\"" << page << "\" / " << word;
    }
    if (!may) ++spared;
  };
  for (const std::string& page : pages)
    for (const std::string& word : words) agree(page, word);
  for (const char* piece : kPagePieces)
    for (const std::string& word : words) agree(piece, word);
  uint32_t seed = 11;
  for (int i = 0; i < 3000; ++i) {
    const std::string page = RandomPage(seed, 1 + static_cast<size_t>(i) % 300);
    for (const std::string& word : {std::string("ra"), std::string("meo"), std::string("rrp"), std::string("ee")})
      agree(page, word);
  }
  EXPECT_GT(spared, 0);  // it does spare pages
  EXPECT_FALSE(MayHoldWord("<p>Il Governo</p>", "roma"));
  EXPECT_TRUE(IsPlainWord("roma2005"));
  for (const char* notPlain : {"", "Roma", "a roma", "citt\xE0", "r-m"}) EXPECT_FALSE(IsPlainWord(notPlain)) << notPlain;
}

PublishedArticle Found(const std::string& title, const std::string& paper = "La Stampa",
                       const std::string& query = "Rassegna", const std::string& category = "Economia") {
  PublishedArticle a;
  a.title = title;
  a.paper = paper;
  a.query = query;
  a.category = category;
  a.url = "http://example.it/" + title;
  a.abstract = "sommario";
  return a;
}

class SearchTest : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    Write("SEARCH_HEAD.htm", "S[#cmd#]");
    Write("SEARCH_ART.htm", "(#count#|#title#)");
    Write("SEARCH_ERR.htm", "NONE");
    Write("SEARCH_FOOT.htm", "F[#bprev#|#lprev#|#bnext#|#lnext#]");
  }
  // "/Find?" over 10 March 2005 (unless the query gives other dates).
  std::string Find(const std::string& query) {
    return BodyOf(Get("/Find?fromday=10&frommonth=3&fromyear=2005&uptoday=10&uptomonth=3&uptoyear=2005&" + query));
  }
  // Pages 1..n of 10 March 2005 whose text holds "roma".
  void PublishRoma(int n, const std::string& folder = "20050310") {
    for (int i = 1; i <= n; ++i)
      Publish(folder, ArticlePageName(i, 2005, 3, 10), Found("r" + std::to_string(i)), "<p>Roma</p>");
  }
};

TEST_F(SearchTest, MatchingTable) {
  Publish("20050310", "Art00001_20050310.htm", Found("In titolo Milano"), "<p>nulla</p>");
  Publish("20050310", "Art00002_20050310.htm", Found("t2"), "<p>Roma \r\n\t Nord</p>");
  Publish("20050310", "Art00003_20050310.htm", Found("t3"), "<p>Roma e Nord, caf&eacute; x&lt;b&gt;y</p>");
  Publish("20050310", "Art00004_20050310.htm", Found("t4", "Torino Sera"), "<p>caf\xC3\xA9 rom. <b>roma</b></p>");
  Publish("20050310", "Art00005_20050310.htm", Found("t5"), "<script>var roma;</script>romanzo");
  PublishedArticle abs = Found("t6");
  abs.abstract = "astratto Genova";
  Publish("20050310", "Art00006_20050310.htm", abs, "<p>x</p>");
  Start();
  const std::pair<const char*, const char*> cases[] = {
      {"testo=milano", "(1|In titolo Milano)"},           // the title counts as text
      {"testo=genova", "(1|t6)"},                         // and the abstract
      {"testo=torino", "NONE"},                           // the source in the PAPER comment does not
      {"testo=roma+nord", "(1|t2)"},                      // one phrase; blanks collapse
      {"testo=caf%E9", "(1|t3)(2|t4)"},                   // entity and UTF-8 pair alike
      {"testo=xy", "(1|t3)"},                             // an encoded tag is removed like a tag
      {"testo=rom&bwhole=1", "(1|t4)"},                   // 'rom.' but not 'roma' or 'romanzo'
      {"testo=roma&bwhole=1", "(1|t2)(2|t3)(3|t4)"},      // nor the word inside a script
      {"testo=ROMA", "(1|t2)(2|t3)(3|t4)(4|t5)"},
      {"testo=%ZZ", "NONE"},                              // a malformed escape stays as written
      {"", "(1|In titolo Milano)(2|t2)(3|t3)(4|t4)(5|t5)(6|t6)"},  // no text: every page
  };
  for (const auto& [query, blocks] : cases) EXPECT_EQ(Find(query), std::string("S[Find]") + blocks + "F[0||0|]") << query;
}

TEST_F(SearchTest, ALongResultGoesOutWholeWhileTheSearchGoesOn) {
  // Blocks of 8 KB: the page outgrows what the socket holds, so part of it goes out
  // while the search runs and the rest waits for the client, which reads late.
  Write("SEARCH_ART.htm", "(#count#|#title#)" + std::string(8192, '.'));
  const int pages = 400;
  for (int i = 1; i <= pages; ++i)
    Publish("20050310", ArticlePageName(i, 2005, 3, 10), Found("r" + std::to_string(i)), "<p>Roma</p>");
  Start();
  for (const bool lateReader : {false, true}) {
    const int fd = ConnectLoopback(port_);
    ASSERT_GE(fd, 0);
    const std::string request =
        "GET /Find?fromday=10&frommonth=3&fromyear=2005&uptoday=10&uptomonth=3&uptoyear=2005&testo=roma HTTP/1.0\r\n\r\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    if (lateReader) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string reply = ReadToClose(fd);
    ::close(fd);
    std::string expected = "S[Find]";
    for (int i = 1; i <= pages; ++i)
      expected += "(" + std::to_string(i) + "|r" + std::to_string(i) + ")" + std::string(8192, '.');
    EXPECT_EQ(StatusOf(reply), 200) << lateReader;
    EXPECT_EQ(HeaderOf(reply, "Content-Length"), "<none>");
    EXPECT_TRUE(BodyOf(reply) == expected + "F[0||0|]") << "late reader " << lateReader << ": " << BodyOf(reply).size()
                                                        << " bytes, expected " << expected.size() + 8;
  }
}

TEST_F(SearchTest, RangeWindowAndFileDates) {
  Publish("20050310", "Art00001_20050310.htm", Found("in range"), "roma");
  Publish("20050310", "Art00002_20050309.htm", Found("downloaded the day before"), "roma");
  Publish("20050312", "Art00001_20050310.htm", Found("published two days later"), "roma");
  Publish("20050313", "Art00001_20050310.htm", Found("published three days later"), "roma");
  Publish("20050310", "Art1.htm", Found("short name: the folder's date"), "roma");
  Publish("19990310", "Art00001_19990310.htm", Found("1999"), "roma");
  for (const char* ignored : {"abcdefgh", "2005031", "2005031x"}) Publish(ignored, "Art00001_20050310.htm", Found(ignored), "roma");
  Start();
  const std::pair<const char*, const char*> cases[] = {
      {"testo=roma", "(1|in range)(2|short name: the folder&#39;s date)"},
      {"testo=roma&nstep=2", "(1|published two days later)(2|in range)(3|short name: the folder&#39;s date)"},
      {"testo=roma&nstep=-3", "(1|in range)(2|short name: the folder&#39;s date)"},
  };
  for (const auto& [query, blocks] : cases) EXPECT_EQ(Find(query), std::string("S[Find]") + blocks + "F[0||0|]") << query;
  EXPECT_EQ(BodyOf(Get("/Find?testo=roma&fromday=10&frommonth=3&fromyear=99&uptoday=10&uptomonth=3&uptoyear=99")),
            "S[Find](1|1999)F[0||0|]");
  // Backwards is the same range.
  EXPECT_EQ(BodyOf(Get("/Find?testo=roma&fromday=10&frommonth=3&fromyear=5&uptoday=9&uptomonth=3&uptoyear=5")),
            BodyOf(Get("/Find?testo=roma&fromday=9&frommonth=3&fromyear=5&uptoday=10&uptomonth=3&uptoyear=5")));
  EXPECT_EQ(BodyOf(Get("/Find?testo=roma&fromday=9&frommonth=3&fromyear=5&uptoday=10&uptomonth=3&uptoyear=5")),
            "S[Find](1|in range)(2|downloaded the day before)(3|short name: the folder&#39;s date)F[0||0|]");
  for (const char* bad : {"/Find?fromday=0&frommonth=3&fromyear=2005", "/Find?uptoday=1&uptomonth=13&uptoyear=2005"})
    EXPECT_EQ(StatusOf(Get(bad)), 400) << bad;
}

TEST_F(SearchTest, PagingAndFiltersAfterCounting) {
  PublishRoma(25);
  Start();
  const std::string base = "/Find?fromday=10&amp;frommonth=3&amp;fromyear=2005&amp;uptoday=10&amp;uptomonth=3&amp;uptoyear=2005";
  std::string second;
  for (int i = 11; i <= 20; ++i) second += "(" + std::to_string(i - 10) + "|r" + std::to_string(i) + ")";
  EXPECT_EQ(Find("testo=roma&page=2&nrows=10"), "S[Find]" + second + "F[1|" + base +
                                                    "&amp;testo=roma&amp;page=1&amp;nrows=10|1|" + base +
                                                    "&amp;testo=roma&amp;page=3&amp;nrows=10]");
  EXPECT_EQ(Find("testo=roma&page=3&nrows=10").find("F[1|" + base + "&amp;testo=roma&amp;page=2&amp;nrows=10|0|]"),
            std::string("S[Find](1|r21)(2|r22)(3|r23)(4|r24)(5|r25)").size());
  // One row per page still offers the next page.
  EXPECT_EQ(Find("testo=roma&page=1&nrows=1"),
            "S[Find](1|r1)F[0||1|" + base + "&amp;testo=roma&amp;page=2&amp;nrows=1]");
  EXPECT_EQ(Find("page=25&nrows=1"), "S[Find](1|r25)F[1|" + base + "&amp;page=24&amp;nrows=1|0|]");
  // The last full page has no next.
  EXPECT_EQ(Find("testo=roma&page=5&nrows=5"),
            "S[Find](1|r21)(2|r22)(3|r23)(4|r24)(5|r25)F[1|" + base + "&amp;testo=roma&amp;page=4&amp;nrows=5|0|]");
  EXPECT_EQ(Find("testo=roma&page=5&nrows=10"), "S[Find]NONEF[1|" + base + "&amp;testo=roma&amp;page=4&amp;nrows=10|0|]");
}

TEST_F(SearchTest, FiltersOnReviewSourceAndCategory) {
  Publish("20050310", "Art00001_20050310.htm", Found("a", "Herald TRIBUNE", "Esteri", "2;Economia"), "roma");
  Publish("20050310", "Art00002_20050310.htm", Found("b", "La Stampa", "Esteri", "economia e finanza"), "roma");
  Publish("20050310", "Art00003_20050310.htm", Found("c", "Chicago Tribune", "Interni", "Economia"), "roma");
  Publish("20050310", "Art00004_20050310.htm", Found("d", "Il Giorno", "Esteri", "Sport"), "roma");
  Start();
  const std::pair<const char*, const char*> cases[] = {
      {"categ=economia", "(1|a)(3|c)"},  // the category must be equal; numbers keep their gaps
      {"categ=+Economia+", "(1|a)(3|c)"},
      {"paper=tribune", "(1|a)(3|c)"},
      {"query=est", "(1|a)(2|b)(4|d)"},
      {"query=esteri&paper=stampa", "(2|b)"},
      {"categ=economia+e+finanza", "(2|b)"},
      {"categ=cultura", "NONE"},
  };
  for (const auto& [query, blocks] : cases)
    EXPECT_EQ(Find(std::string("testo=roma&") + query), std::string("S[Find]") + blocks + "F[0||0|]") << query;
  // Filtered pages count for paging: page 2 of two rows holds c, and d follows.
  EXPECT_EQ(Find("testo=roma&paper=tribune&page=2&nrows=2").substr(0, 14), "S[Find](1|c)F[");
}

TEST_F(SearchTest, NamedBaseAndEscapedValues) {
  Publish("Milano/20050310", "Art00001_20050310.htm", Found("<i>m</i>"), "roma");
  Publish("Milano/20050310", "Art00002_20050310.htm", Found("m2"), "roma");
  Publish("20050310", "Art00001_20050310.htm", Found("default"), "roma");
  Write("Articles/Milano/SEARCH_ART.htm", "{#count#|#title#|#lurl#}");
  Write("SEARCH_HEAD.htm", "S[#cmd#|#args#]");
  Start();
  const std::string milano = BodyOf(Get(
      "/_Milano/Find?fromday=10&frommonth=3&fromyear=2005&uptoday=10&uptomonth=3&uptoyear=2005&testo=roma&page=1&nrows=1&x=<b>"));
  EXPECT_NE(milano.find("{1|&lt;i&gt;m&lt;/i&gt;|/Articles/Milano/20050310/Art00001_20050310.htm}"), std::string::npos)
      << milano;
  EXPECT_NE(milano.find("&amp;x=%3Cb%3E]"), std::string::npos) << milano;
  EXPECT_NE(milano.find("|1|/_Milano/Find?fromday=10&amp;"), std::string::npos) << milano;  // next stays on the base
  EXPECT_EQ(milano.find("default"), std::string::npos);
}

// Pages read and matched ahead of the walk by several readers give what the walk
// gives reading each page itself: the same blocks in the same order, the same paging
// and the same notice when a limit (pages, bytes) ends the search part-way, also when
// the readers are far ahead of that point.
TEST_F(SearchTest, ReadersAheadGiveWhatTheWalkGivesAlone) {
  uint32_t seed = 5;
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) % 1000; };
  const char* const words[] = {"roma", "milano", "governo", "rom", "<b>roma</b>", "caf&eacute;", "Roma Nord"};
  for (int day = 8; day <= 10; ++day) {
    const std::string folder = "2005030" + std::to_string(day).substr(std::to_string(day).size() - 1);
    const std::string dayFolder = day == 10 ? "20050310" : folder;
    for (int i = 1; i <= 300; ++i) {
      std::string text = "<p>";
      for (int w = 0; w < 3 + static_cast<int>(next() % 40); ++w) text += std::string(words[next() % 7]) + " x ";
      text += std::string(next() % 3000, 'z') + "</p>";
      PublishedArticle a = Found("d" + std::to_string(day) + "p" + std::to_string(i), next() % 2 ? "La Stampa" : "Il Giorno");
      Publish(dayFolder, ArticlePageName(i, 2005, 3, day), a, text);
    }
  }
  const std::string range = "/Find?fromday=8&frommonth=3&fromyear=2005&uptoday=10&uptomonth=3&uptoyear=2005&";
  const struct {
    const char* name;
    SearchLimits limits;
    std::string query;
  } cases[] = {
      {"plain word", {}, "testo=roma"},
      {"rare phrase", {}, "testo=roma+nord"},
      {"whole word", {}, "testo=rom&bwhole=1"},
      {"entity", {}, "testo=caf%E9"},
      {"a word of no page", {}, "testo=torino"},
      {"filter", {}, "testo=milano&paper=stampa"},
      {"a middle page", {}, "testo=governo&page=7&nrows=40"},
      {"pages read", {.maxFiles = 333}, "testo=roma"},
      {"bytes read", {.maxBytes = 400000}, "testo=governo"},
      {"bytes read, paged", {.maxBytes = 150000}, "testo=roma&page=2&nrows=100"},
  };
  for (const auto& c : cases) {
    std::string bodies[2];
    for (const int readers : {1, 4}) {
      search_ = c.limits;
      search_.readers = readers;
      Start();
      bodies[readers == 1 ? 0 : 1] = BodyOf(Get(range + c.query));
      FinishServers(std::chrono::seconds(10));
    }
    EXPECT_EQ(bodies[0].rfind("S[Find]", 0), 0u) << c.name;
    EXPECT_EQ(bodies[0].find("stata limitata") != std::string::npos, c.limits.maxFiles + c.limits.maxBytes <
                                                                         SearchLimits{}.maxFiles + SearchLimits{}.maxBytes)
        << c.name;
    EXPECT_TRUE(bodies[0] == bodies[1]) << c.name << ": " << bodies[0].size() << " bytes alone, " << bodies[1].size()
                                        << " with readers";
  }
}

// A search over many days of a page each holds few descriptors at once, whatever its
// readers do ahead of the walk: with only a dozen descriptors left to the process it
// still reads every page.
TEST_F(SearchTest, ASearchOverManyDaysOfOnePageHoldsFewDescriptors) {
  int days = 0;
  for (int month = 1; month <= 7; ++month)
    for (int day = 1; day <= 28; ++day, ++days) {
      char folder[16];
      std::snprintf(folder, sizeof folder, "2005%02d%02d", month, day);
      Publish(folder, ArticlePageName(1, 2005, month, day), Found("d" + std::string(folder)), "<p>Roma</p>");
    }
  search_.readers = 4;
  Start();
  std::string body;
  {
    SoftDescriptorLimit limit(LimitLeavingFree(14));
    ASSERT_TRUE(limit.ok);
    body = BodyOf(Get("/Find?fromday=1&frommonth=1&fromyear=2005&uptoday=31&uptomonth=7&uptoyear=2005&testo=roma"));
  }
  size_t found = 0;
  for (size_t at = body.find("|d2005"); at != std::string::npos; at = body.find("|d2005", at + 1)) ++found;
  EXPECT_EQ(found, static_cast<size_t>(days)) << body.substr(0, 300);
}

TEST_F(SearchTest, SearchesAreBounded) {
  PublishRoma(5);
  PublishRoma(1, "20040101");
  Start();
  const std::string capped = "stata limitata";
  // Within the bounds: no notice.
  EXPECT_EQ(Find("testo=roma").find(capped), std::string::npos);
  FinishServers(std::chrono::seconds(10));

  const struct {
    const char* name;
    SearchLimits limits;
    std::string query, blocks;
  } cases[] = {
      {"range: the newest days are searched",
       {.maxDays = 30},
       "/Find?testo=roma&fromday=1&frommonth=1&fromyear=2004&uptoday=10&uptomonth=3&uptoyear=2005",
       "(1|r1)(2|r2)(3|r3)(4|r4)(5|r5)"},
      {"widening", {.maxStep = 1}, "/Find?testo=roma&nstep=2&fromday=10&frommonth=3&fromyear=2005&uptoday=10&uptomonth=3&uptoyear=2005",
       "(1|r1)(2|r2)(3|r3)(4|r4)(5|r5)"},
      {"pages read", {.maxFiles = 3}, "/Find?testo=roma&fromday=10&frommonth=3&fromyear=2005&uptoday=10&uptomonth=3&uptoyear=2005",
       "(1|r1)(2|r2)(3|r3)"},
      {"pages read without a text", {.maxFiles = 2}, "/Find?fromday=10&frommonth=3&fromyear=2005&uptoday=10&uptomonth=3&uptoyear=2005",
       "(1|r1)(2|r2)"},
      {"bytes read", {.maxBytes = 100}, "/Find?testo=roma&fromday=10&frommonth=3&fromyear=2005&uptoday=10&uptomonth=3&uptoyear=2005",
       "NONE"},  // the first page is cut before its text
      {"time", {.maxTime = std::chrono::milliseconds(0)},
       "/Find?testo=roma&fromday=10&frommonth=3&fromyear=2005&uptoday=10&uptomonth=3&uptoyear=2005", "NONE"},
  };
  for (const auto& c : cases) {
    search_ = c.limits;
    Start();
    const std::string body = BodyOf(Get(c.query));
    EXPECT_EQ(body.substr(0, body.find('<')), "S[Find]" + c.blocks) << c.name;
    EXPECT_NE(body.find(capped), std::string::npos) << c.name;
    EXPECT_EQ(body.substr(body.size() - 8), "F[0||0|]") << c.name;
    FinishServers(std::chrono::seconds(10));
  }

  // As many searches at once as asked: one beyond them waits for its turn, and is
  // refused (503, Retry-After, a page that says so) only when its wait runs out; the
  // other pages are served meanwhile. A place freed while it waits is its turn.
  search_ = SearchLimits{};
  search_.maxRunning = 2;
  search_.maxWait = std::chrono::milliseconds(300);
  Start();
  {
    const SearchSlot a(2), b(2);
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(SearchSlot(2));
    const std::string refused = Get("/Find?testo=roma");
    EXPECT_EQ(StatusOf(refused), 503);
    EXPECT_EQ(HeaderOf(refused, "Retry-After"), "2");
    EXPECT_NE(BodyOf(refused).find("troppe ricerche in corso"), std::string::npos) << refused;
    EXPECT_EQ(StatusOf(Get("/Goto?day=10&month=3&year=2005")), 200);
  }
  {
    auto a = std::make_unique<SearchSlot>(2);
    const SearchSlot b(2);
    std::thread freeing([&a] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      a.reset();
    });
    EXPECT_EQ(StatusOf(Get("/Find?testo=roma")), 200);
    freeing.join();
  }
  EXPECT_EQ(StatusOf(Get("/Find?testo=roma")), 200);
}

// Searches that find the workers and their queue full wait among the searches waiting
// for their turn, and are answered when it comes; those whose wait runs out are
// refused in the service's words, with Retry-After, like every refusal.
TEST_F(SearchTest, SearchesPastAFullWorkerQueueWaitForTheirTurn) {
  PublishRoma(3);
  ServerLimits limits;
  limits.workers = 2;
  limits.queue = 2;
  search_.maxRunning = 1;
  search_.maxWaiting = 64;
  constexpr size_t kClients = 12;  // past the workers and their queue
  for (const bool turnComes : {true, false}) {
    SCOPED_TRACE(turnComes ? "the turn comes within the wait" : "the turn never comes");
    search_.maxWait = turnComes ? std::chrono::milliseconds(5000) : std::chrono::milliseconds(300);
    Start(limits);
    // The one place of the searches is held here meanwhile.
    auto held = std::make_unique<SearchSlot>(1);
    ASSERT_TRUE(*held);
    std::vector<std::string> replies(kClients);
    std::vector<std::thread> clients;
    for (size_t i = 0; i < kClients; ++i)
      clients.emplace_back([&, i] {
        replies[i] = Get("/Find?testo=roma&fromday=10&frommonth=3&fromyear=2005&uptoday=10&uptomonth=3&uptoyear=2005");
      });
    if (turnComes) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      held.reset();
    }
    for (auto& c : clients) c.join();
    held.reset();
    for (const std::string& reply : replies) {
      if (turnComes) {
        EXPECT_EQ(StatusOf(reply), 200) << reply;
        continue;
      }
      EXPECT_EQ(StatusOf(reply), 503);
      EXPECT_EQ(HeaderOf(reply, "Retry-After"), "2") << reply;
      EXPECT_NE(BodyOf(reply).find("troppe ricerche in corso"), std::string::npos) << reply;
    }
    FinishServers(std::chrono::seconds(10));
  }
}

// Fifty people search the day of a small site at once: with the default limits every
// search is answered, none refused.
TEST_F(SearchTest, FiftySearchesAtOnceOnASmallSiteAreAllAnswered) {
  PublishRoma(30);
  Start();
  std::vector<int> statuses(50, 0);
  std::vector<std::thread> clients;
  for (size_t i = 0; i < statuses.size(); ++i)
    clients.emplace_back([&, i] { statuses[i] = StatusOf(Get("/Find?testo=roma&fromday=10&frommonth=3&fromyear=2005&uptoday=10&uptomonth=3&uptoyear=2005")); });
  for (auto& c : clients) c.join();
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 50) << std::count(statuses.begin(), statuses.end(), 503) << " refused";
}

}  // namespace
}  // namespace cv
