// Keyword terms, wildcard patterns and the two highlighters, with golden pages.
#include "reviews/highlight.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "golden.h"
#include "platform/settings_store.h"
#include "reviews/html_text.h"

namespace cv {
namespace {

class FakeHost : public HighlightHost {
 public:
  uint32_t HighlightTextColour() override { return 0xFFFFFF; }
  uint32_t HighlightBackColour() override { return 0x0A246A; }
  void Beep() override { ++beeps; }
  bool ShowTextOnly() override { return textOnly; }
  int beeps = 0;
  bool textOnly = false;
};

std::string Join(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += (s.empty() ? "" : "|") + x;
  return s;
}

struct TermCase {
  const char* name;
  const char* keywords;
  const char* plain;
  const char* wildcard;
};

const TermCase kTermCases[] = {
    {"operators and parentheses drop out", "first AND (second OR third) NOT fourth",
     "first|second|third|fourth", ""},
    {"lower-case operators are terms", "pace and guerra", "pace|and|guerra", ""},
    {"plus is dropped, minus stays", "+roma -milano", "roma|-milano", ""},
    {"wildcards and phrases keep their order", "econom* \"Banca Centrale\" ?ndia",
     "", "econom*|banca centrale|?ndia"},
    {"quote without its partner is a character", "abc \"def", "abc|\"def", ""},
    {"terms are folded", "ROMA Citt\xC0", "roma|citt\xE0", ""},
    {"empty phrase adds nothing", "a \"\" b", "a|b", ""},
    {"phrase right after a word ends the word", "abc\"x y\"def", "abc|def", "x y"},
    {"tabs and line breaks split terms", "uno\tdue\r\ntre", "uno|due|tre", ""},
    {"operator at the start is a term", "AND roma", "and|roma", ""},
};

TEST(KeywordTerms, Parsing) {
  for (const auto& c : kTermCases) {
    const KeywordTerms t = ParseKeywordTerms(c.keywords);
    EXPECT_EQ(Join(t.plain), c.plain) << c.name;
    EXPECT_EQ(Join(t.wildcard), c.wildcard) << c.name;
  }
}

TEST(KeywordTerms, WildcardPatterns) {
  EXPECT_EQ(WildcardPattern("ab"), "\\<ab\\>");
  EXPECT_EQ(WildcardPattern("a**b"), WildcardPattern("a*b"));
  EXPECT_EQ(WildcardPattern("s.p.a"), "\\<s\\.p\\.a\\>");
  EXPECT_EQ(WildcardPattern("a|b(c)[d]^$+"), "\\<a\\|b\\(c\\)\\[d\\]\\^\\$\\+\\>");
  const std::string one = WildcardPattern("a b"), two = WildcardPattern("a   b");
  EXPECT_EQ(one, two);  // a run of blanks is one separator
  EXPECT_EQ(WildcardPattern("ab*").substr(0, 6), "\\<ab[a");
  const std::string star = WildcardPattern("ab*");
  EXPECT_EQ(star.substr(star.size() - 9), "'\\-_&]*\\>");
}

struct MatchCase {
  const char* name;
  const char* text;
  const char* keywords;
  const char* marked;
};

const MatchCase kMatchCases[] = {
    {"whole word", "Il governo e il sottogoverno", "governo",
     "Il <b>governo</b> e il sottogoverno"},
    {"case-insensitive", "GOVERNO Governo", "governo", "<b>GOVERNO</b> <b>Governo</b>"},
    {"star runs to the end of the word", "L'economia e gli economisti, non l'ecologia", "econom*",
     "L'<b>economia</b> e gli <b>economisti</b>, non l'ecologia"},
    {"question mark is one letter", "abc abbc ac", "a?c", "<b>abc</b> abbc ac"},
    {"phrase across punctuation", "la Banca, centrale europea", "\"banca centrale\"",
     "la <b>Banca, centrale</b> europea"},
    {"phrase not inside longer words", "labanca centrale; banca centralenord", "\"banca centrale\"",
     "labanca centrale; banca centralenord"},
    {"phrase with a double blank", "banca centrale", "\"banca  centrale\"", "<b>banca centrale</b>"},
    {"one-letter term is never marked", "e poi e", "e", "e poi e"},
    {"metacharacters match themselves", "S.p.A. e sxpxa", "\"s.p.a\"", "<b>S.p.A</b>. e sxpxa"},
    {"parenthesis in a phrase", "il (nuovo) piano", "\"(nuovo)\"", "il (nuovo) piano"},
    {"accented words", "Citt\xE0 e citt\xE0", "CITT\xC0", "<b>Citt\xE0</b> e <b>citt\xE0</b>"},
    {"overlapping hits nest", "new york city", "york \"new york\"", "<b>new <b>york</b></b> city"},
    {"crossing hits keep tags whole", "new york city", "\"new york\" \"york city\"",
     "<b>new <b>york</b> city</b>"},
    {"no keywords", "testo", "", "testo"},
    {"repeated term", "pace pace", "pace", "<b>pace</b> <b>pace</b>"},
};

TEST(HighlightMatches, Cases) {
  for (const auto& c : kMatchCases)
    EXPECT_EQ(HighlightMatches(c.text, c.keywords), c.marked) << c.name;
}

TEST(HighlightKeywords, TermsTakeStylesByNumber) {
  FakeHost host;
  const std::string page = "<p>x first y second z third w fourth</p>";
  const std::string out =
      HighlightKeywords(page, "first AND (second OR third) NOT fourth", nullptr, "", &host);
  EXPECT_EQ(out,
            "<p>x <span id=CVManual style=\"font-weight:bold;color:black;background-color:#ffff66\">"
            "first</span> y <span id=CVManual style=\"font-weight:bold;color:black;background-color:"
            "#A0FFFF\">second</span> z <span id=CVManual style=\"font-weight:bold;color:black;"
            "background-color:#99ff99\">third</span> w <span id=CVManual style=\"font-weight:bold;"
            "color:black;background-color:#ff9999\">fourth</span></p>");
}

TEST(HighlightKeywords, HitPointer) {
  FakeHost host;
  const std::string page = "<p>pace e <b>pace</b></p>";
  int n = 3;
  EXPECT_EQ(HighlightKeywords(page, "pace", &n, "", &host), page);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(host.beeps, 1);

  n = 2;
  const std::string sys = "<span id=CVManual style=\"font-weight:bold;color: #FFFFFF; "
                          "background-color: #0A246A\">";
  EXPECT_EQ(HighlightKeywords(page, "pace", &n, "", &host),
            "<p>" + sys + "pace</span> e <b><a name='cvfind'>" + sys + "pace</a></span></b></p>");
  EXPECT_EQ(n, 2);
  n = 0;
  EXPECT_EQ(HighlightKeywords(page, "pace", &n, "", &host),
            "<p>" + sys + "pace</span> e <b>" + sys + "pace</span></b></p>");
  EXPECT_EQ(host.beeps, 1);
}

TEST(HighlightKeywords, OnlyInsideTheArticleRegion) {
  FakeHost host;
  const std::string page =
      "<div id=menu>Calcio</div><div id=art>Il calcio &egrave; bello</div><div>calcio</div>";
  const std::string region = "<div id=art>(.*)=articolo=</div>";
  const std::string span = "<span id=CVManual style=\"font-weight:bold;color:black;"
                           "background-color:#ffff66\">";
  EXPECT_EQ(HighlightKeywords(page, "calcio", nullptr, region, &host),
            "<div id=menu>Calcio</div><div id=art>Il " + span +
                "calcio</span> &egrave; bello</div><div>calcio</div>");
  host.textOnly = true;  // the page is shown cut already: no region
  const std::string all = HighlightKeywords(page, "calcio", nullptr, region, &host);
  EXPECT_EQ(all.find("menu>" + span + "Calcio</span>"), 8u);
  host.textOnly = false;
  // A region pattern that does not match leaves the whole page.
  EXPECT_EQ(HighlightKeywords(page, "calcio", nullptr, "<nomatch>(.*)=articolo=", &host), all);
  // A region pattern without the name takes the whole match.
  const std::string whole = HighlightKeywords(page, "calcio", nullptr, "<div id=art>.*</div>", &host);
  EXPECT_EQ(whole.find("menu>Calcio"), 8u);
}

// Without a host of its own the highlighter reads the text-only switch from the
// current user's settings, where only the value 1 turns it on.
TEST(HighlightKeywords, DefaultHostReadsTheTextOnlySwitch) {
  char dir[] = "/tmp/cv_highlight_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/registry";
  SettingsStore::SetRootPath(RegRoot::CurrentUser, file);
  auto& store = SettingsStore::ForRoot(RegRoot::CurrentUser);
  const std::string page = "<i>calcio</i><div id=art>testo</div>";
  const std::string region = "<div id=art>(.*)=articolo=</div>";
  EXPECT_EQ(HighlightKeywords(page, "calcio", nullptr, region), page);  // missing: off
  ASSERT_TRUE(store.Set("SOFTWARE\\Clipvane", "bShowTextOnly", RegValue::Dword(2)));
  EXPECT_EQ(HighlightKeywords(page, "calcio", nullptr, region), page);  // 2: off
  ASSERT_TRUE(store.Set("SOFTWARE\\Clipvane", "bShowTextOnly", RegValue::Dword(1)));
  EXPECT_NE(HighlightKeywords(page, "calcio", nullptr, region), page);  // 1: whole page
  std::filesystem::remove_all(dir);  // the file and the store's lock file
}

TEST(HighlightKeywords, EntitiesStayWhole) {
  FakeHost host;
  const std::string out =
      HighlightKeywords("<p>La citt&agrave; &Egrave;lite</p>", "citt\xE0 \xE8lite", nullptr, "", &host);
  const std::string s0 = "<span id=CVManual style=\"font-weight:bold;color:black;background-color:#ffff66\">";
  const std::string s1 = "<span id=CVManual style=\"font-weight:bold;color:black;background-color:#A0FFFF\">";
  EXPECT_EQ(out, "<p>La " + s0 + "citt&agrave;</span> " + s1 + "&Egrave;lite</span></p>");
}

TEST(HighlightKeywords, GoldenPages) {
  FakeHost host;
  const std::string quotidiano = test::ReadFixture("pages/quotidiano.html");
  test::ExpectGolden(
      "pages/quotidiano.highlight.html",
      HighlightKeywords(quotidiano, "inflazione OR prezz* AND \"parti sociali\" Istat",
                        nullptr, "<div class=\"articolo\">(.*)=articolo=<div class=\"fine\">", &host));
  const std::string derby = test::ReadFixture("pages/derby.html");
  int n = 2;
  test::ExpectGolden("pages/derby.highlight.html",
                     HighlightKeywords(derby, "Juventus derby", &n,
                                       "<div id=\"testo\">(.*)=articolo=</div>", &host));
  std::string chips = test::ReadFixture("pages/chipmakers.html");
  StripHtml(chips);
  test::ExpectGolden("pages/chipmakers.bold.txt",
                     HighlightMatches(chips, "chip* \"third quarter\" AMD e-mail R&D"));
}

}  // namespace
}  // namespace cv
