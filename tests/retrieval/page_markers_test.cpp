// The ARTDATE and BEREG markers, the html-tag insertion and the charset declaration.
#include "retrieval/page_markers.h"

#include <gtest/gtest.h>

#include <string>

namespace cv {
namespace {

struct ArtdateCase {
  const char* name;
  const char* text;
  const char* expected;
};

// The value starts behind the opening quote, so the row without quotes has no marker, and it is
// returned as text without being checked as a date: "1" is accepted. The white-space row holds
// five of the six characters; the blank is in the row before it. Without a closing the value runs
// past the line break to the end of the text.
const ArtdateCase kArtdateCases[] = {
    {"plain", "x <!-- ARTDATE=\"20240305101112\" --> y", "20240305101112"},
    {"blanks inside the quotes are trimmed", "<!-- ARTDATE=\" 20240305101112 \" -->", "20240305101112"},
    {"all six white-space characters trimmed", "<!-- ARTDATE=\"\t\v\f\r\n1\n\" -->", "1"},
    {"no closing: the untrimmed rest", "<!-- ARTDATE=\" 2024 \nnext line", " 2024 \nnext line"},
    {"no marker", "<!-- ARTDATE=20240305 -->", ""},
    {"first marker wins", "<!-- ARTDATE=\"1\" --><!-- ARTDATE=\"2\" -->", "1"},
};

TEST(ArtdateMarker, Cases) {
  for (const auto& c : kArtdateCases) EXPECT_EQ(ReadArtdateMarker(c.text), c.expected) << c.name;
}

TEST(BeregMarker, EscapingRoundTrip) {
  // The pattern has quotes and angle brackets of its own, which would clash with the quoted value
  // and the comment around it. They are stored as pound signs (0xA3 in cp1252) and braces.
  const std::string pattern = "<div class=\"body\">(.*)=articolo=</div>";
  const std::string marker = FormatBeregMarker(pattern);
  // The literal is split because the b of "body" is a hex digit and would be read as part of the
  // escape.
  EXPECT_EQ(marker,
            "<!-- BEREG=\"{div class=\xA3"
            "body\xA3}(.*)=articolo={/div}\" -->");
  std::string text = "line " + marker + " end";
  EXPECT_EQ(ReadBeregMarker(text, false), pattern);
  EXPECT_EQ(text, "line " + marker + " end");
  // An empty pattern gives no marker at all, not one with an empty value.
  EXPECT_EQ(FormatBeregMarker(""), "");
}

TEST(BeregMarker, BracesAndPoundComeBackAsAnglesAndQuotes) {
  // Writing leaves braces and pound signs as they are, and reading turns each of them back, so
  // those the pattern had itself come back changed too: a{1} is read as a<1>.
  std::string text = FormatBeregMarker("a{1}\xA3");
  EXPECT_EQ(ReadBeregMarker(text, false), "a<1>\"");
}

struct BeregReadCase {
  const char* name;
  const char* text;
  bool remove;
  const char* pattern;
  // The whole text after the call, which shows both what was removed and that the rest was left
  // alone.
  const char* textAfter;
};

// Removal takes exactly the comment: the blanks on both sides of it stay, so "a  b" keeps two. A
// marker without a closing is never removed, even with the flag, and its value comes back raw,
// with its blanks kept and its braces not turned into angles.
const BeregReadCase kBeregReadCases[] = {
    {"removed behind the html tag", "<html><!-- BEREG=\"x\" --><head>", true, "x", "<html><head>"},
    {"kept without the flag", "<html><!-- BEREG=\"x\" --><head>", false, "x", "<html><!-- BEREG=\"x\" --><head>"},
    {"blanks around the marker stay", "a <!-- BEREG=\"x\" --> b", true, "x", "a  b"},
    {"value trimmed", "<!-- BEREG=\" \tx \r\n\" -->", true, "x", ""},
    {"only the first of two", "<!-- BEREG=\"1\" --><!-- BEREG=\"2\" -->", true, "1", "<!-- BEREG=\"2\" -->"},
    {"no closing: raw rest, text unchanged", "<!-- BEREG=\" {a} \nrest", true, " {a} \nrest",
     "<!-- BEREG=\" {a} \nrest"},
    {"no marker", "<html>", true, "", "<html>"},
};

TEST(BeregMarker, ReadCases) {
  for (const auto& c : kBeregReadCases) {
    // The reader edits its argument in place, so each case works on a copy.
    std::string text = c.text;
    EXPECT_EQ(ReadBeregMarker(text, c.remove), c.pattern) << c.name;
    EXPECT_EQ(text, c.textAfter) << c.name;
  }
}

// A stored page's marker is read only where the program writes it; a comment of the
// same form that the page brought (before the html tag, or further in) is not.
const BeregReadCase kStoredCases[] = {
    {"the program's marker", "<html><!-- BEREG=\"x\" --><body>", true, "x", "<html><body>"},
    {"page's own before html", "<!-- BEREG=\"evil\" --><html><body>", true, "", "<!-- BEREG=\"evil\" --><html><body>"},
    {"page's own before html, ours behind", "<!-- BEREG=\"evil\" --><html lang=it><!-- BEREG=\"x\" -->", true, "x",
     "<!-- BEREG=\"evil\" --><html lang=it>"},
    {"page's own further in", "<html><head><!-- BEREG=\"evil\" -->", true, "", "<html><head><!-- BEREG=\"evil\" -->"},
    {"no html tag: at the very start", "<!-- BEREG=\"x\" -->text", true, "x", "text"},
    {"no html tag, not at the start", "text<!-- BEREG=\"x\" -->", true, "", "text<!-- BEREG=\"x\" -->"},
    {"html tag inside a comment is no tag", "<!-- <html> --><!-- BEREG=\"x\" -->", true, "",
     "<!-- <html> --><!-- BEREG=\"x\" -->"},
};

// The marker must follow the html tag directly, or open the text when there is no such tag. In the
// last row the tag inside a comment does not count and the text opens with that comment, so
// neither place holds a marker. Every row asks for removal, so an unchanged page also shows that a
// marker which is not accepted is not taken out.
TEST(BeregMarker, StoredPageCases) {
  for (const auto& c : kStoredCases) {
    std::string page = c.text;
    EXPECT_EQ(ReadStoredBeregMarker(page, c.remove), c.pattern) << c.name;
    EXPECT_EQ(page, c.textAfter) << c.name;
  }
}

TEST(BeregMarker, MarkedPageReadsBackItsOwnPattern) {
  const std::string hostile = "<!-- BEREG=\"(.*)=articolo=\" --><html><head><!-- BEREG=\"x\" --></head></html>";
  // Marking first spoils the markers the page brought, turning "BEREG=" into "BEREG_", and then
  // puts its own behind the html tag.
  std::string page = MarkArticlePage(hostile, "<p>(.*)=articolo=</p>");
  // This reader takes the first marker anywhere in the text, so the page's own one in front of the
  // html tag would win if it were still intact.
  EXPECT_EQ(ReadBeregMarker(page, false), "<p>(.*)=articolo=</p>");  // the only marker left
  // Removing the marker here leaves the page for the next check, where only the spoiled foreign
  // markers differ from the input.
  EXPECT_EQ(ReadStoredBeregMarker(page, true), "<p>(.*)=articolo=</p>");
  EXPECT_EQ(page, "<!-- BEREG_\"(.*)=articolo=\" --><html><head><!-- BEREG_\"x\" --></head></html>");

  // Without a pattern nothing is written, and nothing foreign can be read either.
  std::string plain = MarkArticlePage(hostile, "");
  EXPECT_EQ(ReadStoredBeregMarker(plain, false), "");
  EXPECT_EQ(ReadBeregMarker(plain, false), "");
}

struct InsertCase {
  const char* name;
  const char* page;
  const char* expected;
};

// The text goes behind the '>' of the first html tag that is real markup; one inside a comment or
// a script is passed over. A tag that never reaches its '>' counts as none, and then the text goes
// to the very front.
const InsertCase kInsertCases[] = {
    {"no html tag", "<body>x", "[M]<body>x"},
    {"html tag", "<html><body>", "<html>[M]<body>"},
    {"html tag with attributes", "<HTML lang=\"it\">x", "<HTML lang=\"it\">[M]x"},
    {"html tag in a comment", "<!-- <html> --><p>", "[M]<!-- <html> --><p>"},
    {"html tag in a script", "<script>'<html>'</script><p>", "[M]<script>'<html>'</script><p>"},
    {"tag at the very end", "x<html", "[M]x<html"},
    {"tag without '>'", "x<html lang", "[M]x<html lang"},
    {"empty page", "", "[M]"},
};

TEST(InsertAfterHtmlTag, Cases) {
  for (const auto& c : kInsertCases) EXPECT_EQ(InsertAfterHtmlTag("[M]", c.page), c.expected) << c.name;
}

struct CharsetCase {
  const char* name;
  int source;
  const char* page;
  const char* expected;
};

// A macro rather than a constant, because the rows join it to their neighbours as adjacent string
// literals.
#define DECL "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
// Source 1 gets a declaration only if the page has none; its content is not looked at, so
// content=x is enough to leave the page alone. Sources 341, 345 and 402 get one even so, placed
// ahead of the page's own. It goes behind the head tag, else into a new head element behind the
// html tag, else into one at the front. The head tag is matched by its beginning, which is why a
// header element is taken for it.
const CharsetCase kCharsetCases[] = {
    {"declared in double quotes", 1, "<head><META HTTP-EQUIV=\"content-type\" content=x>",
     "<head><META HTTP-EQUIV=\"content-type\" content=x>"},
    {"declared in single quotes", 1, "<meta http-equiv='Content-Type'>", "<meta http-equiv='Content-Type'>"},
    {"declared without quotes", 1, "<meta http-equiv=Content-Type>", "<meta http-equiv=Content-Type>"},
    {"declaration only in a comment counts as none", 1, "<html><head><!-- http-equiv=Content-Type -->",
     "<html><head>" DECL "<!-- http-equiv=Content-Type -->"},
    {"head tag", 1, "<html><head lang=x><title>", "<html><head lang=x>" DECL "<title>"},
    {"html tag only: a head element", 1, "<html><body>", "<html><head>" DECL "</head><body>"},
    {"neither tag: a head element in front", 1, "<p>x</p>", "<head>" DECL "</head><p>x</p>"},
    {"a header element is taken for the head", 1, "<header>x", "<header>" DECL "x"},
    {"source 341 always", 341, "<head><meta http-equiv=Content-Type content=x>",
     "<head>" DECL "<meta http-equiv=Content-Type content=x>"},
    {"source 345 always", 345, "<head><meta http-equiv=\"Content-Type\">",
     "<head>" DECL "<meta http-equiv=\"Content-Type\">"},
    {"source 402 always", 402, "<HEAD><meta http-equiv='Content-Type'>",
     "<HEAD>" DECL "<meta http-equiv='Content-Type'>"},
};
#undef DECL

TEST(InsertCharsetMeta, Cases) {
  for (const auto& c : kCharsetCases) {
    std::string page = c.page;
    InsertCharsetMeta(page, c.source, "text/html; charset=utf-8");
    EXPECT_EQ(page, c.expected) << c.name;
  }
}

// The value ends up inside a quoted attribute. Unescaped, its first quote would close the
// attribute behind "charset=" and the script element would become part of the page.
TEST(InsertCharsetMeta, HeaderValueCannotAddMarkup) {
  std::string page = "<html><head></head>";
  InsertCharsetMeta(page, 1, "text/html; charset=\"utf-8\"><script>alert(1)</script>");
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  // Quotes and angle brackets are written as entities, so the whole value stays within the one
  // meta tag.
  EXPECT_EQ(page,
            "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=&quot;utf-8&quot;&gt;"
            "&lt;script&gt;alert(1)&lt;/script&gt;\"></head>");
}

}  // namespace
}  // namespace cv
