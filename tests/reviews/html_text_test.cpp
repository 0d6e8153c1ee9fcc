// Entity decoding and the two HTML-to-text converters, with golden outputs on pages.
#include "reviews/html_text.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>

#include <string>

#include "golden.h"
#include "reviews/text_tables.h"

namespace cv {
namespace {

struct EntityCase {
  const char* name;
  const char* after;  // the text behind the "&"
  char expected;
  int consumed;       // how far the reading position moves
};

const EntityCase kEntityCases[] = {
    {"named", "amp;x", '&', 4},
    {"named letter", "oslash;", '\xF8', 7},
    {"named blank", "nbsp;", ' ', 5},
    {"unknown name gives a blank", "lt;", ' ', 3},
    {"names are case-sensitive", "EGRAVE;", ' ', 7},
    {"seven letters are out of reach", "abcdefg;", '&', 0},
    {"six letters are in reach", "thinsp;", ' ', 7},
    {"no semicolon at all", "amp and more", '&', 0},
    {"end of text", "", '&', 0},
    {"decimal", "#233;", '\xE9', 5},
    {"decimal nbsp is a blank", "#160;", ' ', 5},
    {"decimal above 255 is a blank", "#8217;", ' ', 6},
    {"decimal through the plain map", "#146;", '\'', 5},
    {"hexadecimal", "#xE8;", '\xE8', 5},
    {"hexadecimal upper X", "#XA3;", '#', 5},
    {"six hex digits after #x", "#x0000E9;", '\xE9', 9},
    {"seven digits are out of reach", "#0000233;", '&', 0},
    {"stray character", "#12a;", ' ', 5},
    {"number sign alone", "#;", ' ', 2},
    {"empty name", ";", ' ', 1},
};

TEST(DecodeEntity, Cases) {
  for (const auto& c : kEntityCases) {
    const char* pos = c.after;
    EXPECT_EQ(DecodeEntity(pos), c.expected) << c.name;
    EXPECT_EQ(pos - c.after, c.consumed) << c.name;
    // The bounded form sees the same when the bound is the text's end...
    pos = c.after;
    EXPECT_EQ(DecodeEntity(pos, c.after + strlen(c.after)), c.expected) << c.name;
  }
  // ...and nothing behind the bound.
  const char* text = "amp;";
  const char* pos = text;
  EXPECT_EQ(DecodeEntity(pos, text + 3), '&');
  EXPECT_EQ(pos, text);
}

struct StripCase {
  const char* name;
  const char* html;
  const char* text;
};

const StripCase kStripCases[] = {
    {"nbsp entity merges with blanks", "a &nbsp; b", "a b"},
    {"decimal 160 merges too", "a&#160;&#160;b", "a b"},
    {"decimal 8217 is a blank", "l&#8217;uomo", "l uomo"},
    {"lt entity is a blank", "a &lt; b", "a b"},
    {"oslash", "K&oslash;benhavn", "K\xF8" "benhavn"},
    {"seven letters stay", "&abcdefg;x", "&abcdefg;x"},
    {"bare ampersand", "R&D", "R&D"},
    {"unclosed script ends the text", "testo <SCRIPT>var x=1; resto", "testo "},
    {"script up to its end tag", "a<script>if(a<b)x='</p>';</SCRIPT >b", "ab"},
    {"script ends at an earlier textarea end tag", "a<script>x</textarea>y</script>b",
     "ayb"},
    {"script end tag without its bracket ends the text", "a<script>x</script", "a"},
    {"style block", "a<style>p>b{}</style>c", "ac"},
    {"head block", "<head><title>T</title></head>x", "x"},
    {"header counts as head", "<header>menu</header>x", "x"},
    {"noscript block", "a<noscript>enable</noscript>b", "ab"},
    {"block names in any letter case", "a<Style>x</STYLE>b<NoScript>y</noscript>c<HEAD>z</head>d", "abcd"},
    {"names that only start like a block", "a<strong>b</strong><hr>c<nav>d</nav>e<!x>f", "abcdef"},
    {"table row of two cells", "<tr><td>a</td><td>b</td></tr>", " a b "},
    {"two line breaks give one blank", "a<br><br>b", "a b"},
    {"inline tag leaves nothing", "a<i>b</i>c", "abc"},
    {"bold tag leaves a blank", "a<b>b</b>c", "a bc"},
    {"end tags of t, d and p leave a blank", "x</p>y</div>z</span>", "x y z"},
    {"quoted bracket does not close a tag", "a<a title=\"x > y\" href='>'>b</a>", "ab"},
    {"quote that never closes", "a<a title=\"x>b", "ab"},
    {"unterminated tag ends the text", "a <i class=x", "a "},
    {"comment", "a<!-- x > y -->b", "ab"},
    {"comment ends at hyphen bracket", "a<!-- x ->b", "ab"},
    {"empty comment", "a<!-->b", "ab"},
    {"unterminated comment ends the text", "a<!-- never", "a"},
    {"white space collapses", "a \t\r\n b", "a b"},
    {"leading blank kept once", "  a", " a"},
    {"utf-8 e acute", "caf\xC3\xA9", "caf\xE9"},
    {"utf-8 times sign becomes a blank", "5\xC3\x97" "5", "5 5"},
    {"lone 0xC3 stays", "\xC3" "a", "\xC3" "a"},
    {"right single quote", "l\x92uomo", "l'uomo"},
    {"text ends at a NUL", "ab\0cd", "ab"},
};

TEST(StripHtml, Cases) {
  for (const auto& c : kStripCases) {
    std::string s(c.html, strlen(c.html));
    StripHtml(s);
    EXPECT_EQ(s, c.text) << c.name;
  }
  std::string withNul("ab\0<b>cd", 8);
  StripHtml(withNul);
  EXPECT_EQ(withNul, "ab");
}

// The page stripped into a buffer of its own (sixteen bytes at a time where they are
// plain text) gives the text of the page stripped in place (byte by byte), on pages
// heavy in runs of white space, single blanks, markup and entities.
TEST(StripHtml, BufferOfItsOwnGivesTheTextInPlace) {
  std::mt19937 rng(4603);
  const char* const pieces[] = {" ", "  ", "\t", "\r\n", " \n ", "<p>", "</td>", "<b>", "&amp;", "&egrave; ",
                                "\x92", "\xC3\xA8", "parola", "x", "ventitre", "<!-- c -->", "&#32;", "&nbsp;"};
  for (int round = 0; round < 3000; ++round) {
    std::string page;
    const int n = static_cast<int>(rng() % 60);
    for (int k = 0; k < n; ++k) page += pieces[rng() % std::size(pieces)];
    std::string out(page.size(), '\0');
    out.resize(StripHtml(std::string_view(page), out.data()));
    std::string inPlace = page;
    StripHtml(inPlace);
    ASSERT_EQ(out, inPlace) << "round " << round << ": " << page;
  }
}

TEST(StripHtml, BufferFormTerminates) {
  char buf[] = "x<p>y";
  EXPECT_EQ(StripHtml(buf, 5), 3u);
  EXPECT_STREQ(buf, "x y");
}

TEST(StripHtml, GoldenPages) {
  for (const char* page : {"quotidiano", "chipmakers", "derby"}) {
    std::string html = test::ReadFixture(std::string("pages/") + page + ".html");
    StripHtml(html);
    test::ExpectGolden(std::string("pages/") + page + ".strip.txt", html);
  }
}

TEST(HtmlToTextWithMap, DiffersFromStripHtml) {
  std::string s = "caf\xC3\xA9 <noscript>x</noscript>";
  PositionMap map;
  HtmlToTextWithMap(s, map);
  EXPECT_EQ(s, "caf\xC3\xA9 x");
}

// Every character of the text, mapped back, is the page character it came from
// (where it was copied unchanged), and mapped spans cut the page at tag and entity
// boundaries.
TEST(HtmlToTextWithMap, PositionsMapBackIntoThePage) {
  const std::string page =
      "<p>La <b>citt&agrave;</b> di  <a href='x'>Roma</a>&nbsp;&egrave; <!-- c -->bella</p>";
  std::string text = page;
  PositionMap map;
  HtmlToTextWithMap(text, map);
  EXPECT_EQ(text, " La citt\xE0 di Roma \xE8 bella ");
  PageMapper mapper(map);
  for (size_t p = 0; p < text.size(); ++p) {
    const char c = page[mapper.StartToPage(p)];
    if (c != '&' && c != '<' && text[p] != ' ') {
      EXPECT_EQ(c, text[p]) << "text position " << p;
    }
  }
  auto span = [&](std::string_view word) {
    const size_t at = text.find(word);
    const size_t s = mapper.StartToPage(at), e = mapper.EndToPage(at + word.size());
    return page.substr(s, e - s);
  };
  EXPECT_EQ(span("citt\xE0"), "citt&agrave;");  // an entity at the end stays whole
  EXPECT_EQ(span("\xE8"), "&egrave;");           // behind another entity
  EXPECT_EQ(span("Roma"), "Roma");               // inside a link, tags left out
  EXPECT_EQ(span("bella"), "bella");             // behind a comment
  EXPECT_EQ(span("La citt"), "La <b>citt");
  for (size_t i = 1; i < map.size(); ++i) EXPECT_LE(map[i - 1].textPos, map[i].textPos);
}

}  // namespace
}  // namespace cv

namespace cv {
namespace {

struct FindInHtmlCase {
  const char* name;
  const char* page;
  const char* text;
  int expected;
};

const FindInHtmlCase kFindInHtmlCases[] = {
    {"plain, any letter case", "<html><Head>", "<HEAD", 6},
    {"cp1252 letters fold", "x\xE8y", "\xC8", 1},
    {"first of two", "<body><BODY>", "<body", 0},
    {"not found", "<html>", "<BODY", -1},
    {"empty page", "", "<HEAD", -1},
    {"inside a comment", "<!-- <head> --><head>", "<HEAD", 15},
    {"comment end may have blanks before >", "<!-- <head> -- ><head>", "<HEAD", 16},
    {"comment without end hides the rest", "<!-- <head>", "<HEAD", -1},
    {"inside a script", "<script>var s='<head>';</script ><head>", "<HEAD", 33},
    {"script in capitals with attributes", "<SCRIPT type=x>'<body>'</SCRIPT><body>", "<BODY", 32},
    {"script without end hides the rest", "<script>x<head>", "<HEAD", -1},
    {"a prefix matches", "<header>", "<HEAD", 0},
    {"text before a comment", "<head><!-- x -->", "<HEAD", 0},
    {"Content-Type spellings", "<meta HTTP-EQUIV=content-type>", "http-equiv=Content-Type", 6},
};

TEST(FindTextInHtml, Cases) {
  for (const auto& c : kFindInHtmlCases) EXPECT_EQ(FindTextInHtml(c.page, c.text), c.expected) << c.name;
}

TEST(EscapeHtmlAttribute, NothingCanEndTheValue) {
  const char* text = "http://h/a b?c=1&d=\"x\"<y>'`\t";
  EXPECT_EQ(EscapeHtmlAttribute(text), "http://h/a b?c=1&amp;d=&quot;x&quot;&lt;y&gt;&#39;`\t");
  EXPECT_EQ(EscapeHtmlAttribute(text, kEscapeUnquoted),
            "http://h/a&#32;b?c=1&amp;d=&quot;x&quot;&lt;y&gt;&#39;&#96;&#9;");
  EXPECT_EQ(EscapeHtmlAttribute("a&amp;b\"", kKeepReferences), "a&amp;b&quot;");
  EXPECT_EQ(EscapeHtmlAttribute("plain/\xE8"), "plain/\xE8");
}

}  // namespace
}  // namespace cv
