// The link scanner, the joining of relative links and the BASE element.
#include "retrieval/relative_links.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cv {
namespace {

// Every link value a whole walk returns, in order.
std::vector<std::string> Links(const std::string& text) {
  std::vector<std::string> found;
  LinkScanState state;
  size_t from = 0;
  // The first call passes true to start the walk; later calls pass false and the position directly
  // behind the last value. In the row "two values in one tag" the first value has offset 9 and
  // length 1, so the second call starts at 10, still inside the tag. The text from there no longer
  // shows which tag it belongs to, so one state object has to serve the whole walk.
  for (auto v = FindNextLink(state, text, 0, true); v; v = FindNextLink(state, text, from, false)) {
    found.push_back(text.substr(v->offset, v->length));
    from = v->offset + v->length;
  }
  return found;
}

struct ScanCase {
  const char* name;
  const char* text;
  std::vector<std::string> links;
};

// Links are compared as they stand in the page, with character references undecoded. A '#' ends
// the link unless it belongs to such a reference: in a&#38;b#c the first one stays and the second
// one cuts. The pair table uses the values 1 to 20, so a failure shows which pair was lost or
// added. A value that the text does not finish gives no link, and neither does a quoted one that
// crosses a line feed; after the latter the walk recovers and still finds z.
const ScanCase kScanCases[] = {
    {"double quotes", "<a href=\"x.html\">", {"x.html"}},
    {"single quotes", "<a href='x.html'>", {"x.html"}},
    {"unquoted", "<a href=x.html>", {"x.html"}},
    {"unquoted before another attribute", "<a href=x.html target=_blank>", {"x.html"}},
    {"blanks around '='", "<a href = \"x\" >", {"x"}},
    {"letter case of names ignored", "<IMG SRC=\"i.gif\" LowSrc=l.gif>", {"i.gif", "l.gif"}},
    {"every pair of the table",
     "<a href=1><img src=2 href=3 lowsrc=4><body background=5><frame src=6><iframe src=7><fig src=8>"
     "<overlay src=9><applet code=10><script src=11></script><embed src=12><bgsound src=13><area href=14>"
     "<input src=15><layer src=16><table background=17><th background=18><td background=19>"
     "<link href=20>",
     {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16", "17", "18", "19", "20"}},
    {"pairs outside the table", "<a src=x><img href2=y><div href=z><form action=w>", {}},
    {"fragment is not part of the link", "<a href=\"x.html#top\">", {"x.html"}},
    {"a reference's '#' is", "<a href=\"a&#38;b#c\">", {"a&#38;b"}},
    {"a fragment alone is no link", "<a href=\"#top\"><a href=#x>", {}},
    {"empty value", "<a href=\"\">", {}},
    {"attribute without value", "<a nohref href=x>", {"x"}},
    {"two values in one tag", "<img src=a href='b'>", {"a", "b"}},
    {"comment at the start", "<!-- <a href=x> --><a href=y>", {"y"}},
    {"comment after a tag without attributes", "<p><!-- <a href=x> --><a href=y>", {"y"}},
    {"comment between tags", "<a href=1>text<!--<a href=x>--><a href=2>", {"1", "2"}},
    {"comment that ends at '-->' only", "<!-- -> <a href=x> --><a href=y>", {"y"}},
    {"quoted value across a line feed", "<a href=\"x\ny.html\" id=1><a href=z>", {"z"}},
    {"tag starting with '=' is ignored", "<=a href=x><a href=y>", {"y"}},
    {"empty tag", "<><a href=y>", {"y"}},
    {"end tags carry no links", "</a href=x><a href=y>", {"y"}},
    {"base href is recorded, not returned", "<base href=\"http://b/\"><a href=x>", {"x"}},
    {"meta refresh", "<meta http-equiv=refresh content=\"5; URL=next.html\">", {"next.html"}},
    {"meta refresh in lower case, no blank", "<meta content='0;url=n.html'>", {"n.html"}},
    {"meta content that is no refresh", "<meta name=x content=\"text/html; charset=x\">", {}},
    {"meta without ';' before URL=", "<meta content=\"5 URL=n.html\">", {}},
    {"text runs out in a tag", "<a href=\"x", {}},
    {"text runs out behind an unquoted value", "<a href=x", {}},
};

// Links makes a new state for each row, so no tag or base can leak from one row into the next.
TEST(FindNextLink, Cases) {
  for (const auto& c : kScanCases) EXPECT_EQ(Links(c.text), c.links) << c.name;
}

// A caller that needs the base has to read it while links are still coming, because the call that
// finds no more links clears it together with the rest of the state.
TEST(FindNextLink, WalkEndsWithAClearedStateAndRecordsTheBase) {
  LinkScanState state;
  const std::string text = "<base href=\"http://b/#x\"><a href=y>";
  auto v = FindNextLink(state, text, 0, true);
  // Both this result and the base are dereferenced further down, so a missing one must end the
  // test at once.
  ASSERT_TRUE(v);
  ASSERT_TRUE(state.base);
  EXPECT_EQ(*state.base, "http://b/#x");  // the whole value, fragment included
  EXPECT_TRUE(state.insideValue);
  // The value y is at offset 33, so the walk resumes at 34, on the closing '>', and runs out of
  // text there.
  EXPECT_FALSE(FindNextLink(state, text, v->offset + v->length, false));
  EXPECT_FALSE(state.base);
  EXPECT_FALSE(state.insideValue);
  EXPECT_TRUE(state.tag.empty());
}

struct ResolveCase {
  const char* name;
  const char* link;
  const char* base;
  const char* expected;
};

const ResolveCase kResolveCases[] = {
    {"folder and file", "dir/file.html", "http://h/a/b/page.html", "http://h/a/b/dir/file.html"},
    {"leading slash", "/x/y.html", "http://h/a/b/page.html", "http://h/x/y.html"},
    {"leading slash, base without path", "/x.html", "http://h", "http://h/x.html"},
    {"relative, base without path", "x.html", "http://h", "http://h/x.html"},
    {"query of the base cut", "x.html", "http://h/a/p.php?u=/q/r", "http://h/a/x.html"},
    {"fragment of the base cut", "x.html", "http://h/a/p.html#s/t", "http://h/a/x.html"},
    {"absolute link", "http://o/x", "http://h/a/", "http://o/x"},
    {"colon and two backslashes", "c:\\\\x", "http://h/a/", "c:\\\\x"},
    {"backslashes become slashes", "d\\x.html", "http:\\\\h\\a\\p.html", "http://h/a/d/x.html"},
    {"dot segments are kept", "../x.html", "http://h/a/b/", "http://h/a/b/../x.html"},
    {"a query alone is joined as it is", "?q=1", "http://h/a/p.html", "http://h/a/?q=1"},
    {"empty base", "x", "", "/x"},
};

TEST(ResolveRelativeUrl, Cases) {
  for (const auto& c : kResolveCases) {
    std::string link = c.link;
    // The link is both input and result, hence the copy from the table into a string.
    ResolveRelativeUrl(link, c.base);
    EXPECT_EQ(link, c.expected) << c.name;
  }
}

struct BaseCase {
  const char* name;
  const char* page;
  const char* address;
  const char* expected;
};

const BaseCase kBaseCases[] = {
    {"relative link and head tag", "<html><head></head><a href=\"x.html\">", "http://h/d/p.html",
     "<html><head><BASE HREF=\"http://h/d/p.html\"></head><a href=\"http://h/d/x.html\">"},
    {"head in upper case", "<HEAD lang=it><img src=i.gif>", "http://h/",
     "<HEAD lang=it><BASE HREF=\"http://h/\"><img src=http://h/i.gif>"},
    {"fragment follows the resolved link", "<head><a href='x.html#f'>", "http://h/",
     "<head><BASE HREF=\"http://h/\"><a href='http://h/x.html#f'>"},
    {"fragment alone untouched", "<head><a href=\"#f\">", "http://h/",
     "<head><BASE HREF=\"http://h/\"><a href=\"#f\">"},
    {"blanks around the value go", "<head><a href=\"  x.html \">", "http://h/",
     "<head><BASE HREF=\"http://h/\"><a href=\"http://h/x.html\">"},
    {"a value of blanks is emptied", "<head><a href=\"   \">", "http://h/",
     "<head><BASE HREF=\"http://h/\"><a href=\"\">"},
    {"schemes and '//' left alone",
     "<head><a href=mailto:a@b><a href=\"javascript:f()\"><a href=app:ricarica><img src=\"data:x\">"
     "<a href=HTTPS://o/><a href=//o/x>",
     "http://h/",
     "<head><BASE HREF=\"http://h/\"><a href=mailto:a@b><a href=\"javascript:f()\"><a href=app:ricarica>"
     "<img src=\"data:x\"><a href=HTTPS://o/><a href=//o/x>"},
    {"'http:' and a file name", "<head><a href=\"http:x.html\">", "http://h/d/p",
     "<head><BASE HREF=\"http://h/d/p\"><a href=\"http://h/d/x.html\">"},
    {"base element: links after it use its href", "<a href=1.html><base href=\"http://b/e/\"><a href=2.html>",
     "http://h/d/", "<a href=http://h/d/1.html><base href=\"http://b/e/\"><a href=http://b/e/2.html>"},
    {"BASE in upper case: no second one", "<HEAD><BASE HREF=\"http://b/\"></HEAD>", "http://h/",
     "<HEAD><BASE HREF=\"http://b/\"></HEAD>"},
    {"'<base' even inside a comment: no second one", "<head><!-- <base --></head>", "http://h/",
     "<head><!-- <base --></head>"},
    {"only a body tag", "<body><a href=x>", "http://h/",
     "<HEAD><BASE HREF=\"http://h/\"></HEAD><body><a href=http://h/x>"},
    {"head in mixed case is found by neither search", "<Head></Head><BODY>", "http://h/",
     "<Head></Head><HEAD><BASE HREF=\"http://h/\"></HEAD><BODY>"},
    {"neither head nor body: links still rewritten", "<a href=x>", "http://h/", "<a href=http://h/x>"},
    {"meta refresh: only the address", "<head><meta http-equiv=refresh content=\"0; URL=n.html\">", "http://h/d/",
     "<head><BASE HREF=\"http://h/d/\"><meta http-equiv=refresh content=\"0; URL=http://h/d/n.html\">"},
    {"link in a comment not rewritten", "<!-- <a href=x> --><p><!-- <a href=y> --><head>", "http://h/",
     "<!-- <a href=x> --><p><!-- <a href=y> --><head><BASE HREF=\"http://h/\">"},
    {"quoted value across a line feed not rewritten", "<head><a href=\"x\ny\">", "http://h/",
     "<head><BASE HREF=\"http://h/\"><a href=\"x\ny\">"},
};

TEST(InsertBaseHref, Cases) {
  for (const auto& c : kBaseCases) {
    std::string page = c.page;
    // The whole page is compared afterwards, so a change to text outside the links would also fail
    // the row.
    InsertBaseHref(page, c.address);
    EXPECT_EQ(page, c.expected) << c.name;
  }
}

// The page address is outside text: a quote, a blank or an angle bracket in it cannot
// end the attribute it is written into, in any quoting.
TEST(InsertBaseHref, PageAddressIsEscaped) {
  // One link for each kind of quoting: double, none and single. The same escaped address has to
  // hold in all three.
  std::string page = "<head><a href=\"x\"><a href=y><a href='z'>";
  InsertBaseHref(page, "http://h/a\"b c'<s>&/p.html");
  // The blank stays a blank in the new BASE element, whose value is in double quotes, but becomes
  // &#32; in the links, since a plain blank would end the unquoted one. The file name p.html is
  // cut off before joining, so the links end in x, y and z behind the escaped folder.
  EXPECT_EQ(page,
            "<head><BASE HREF=\"http://h/a&quot;b c&#39;&lt;s&gt;&amp;/p.html\">"
            "<a href=\"http://h/a&quot;b&#32;c&#39;&lt;s&gt;&amp;/x\">"
            "<a href=http://h/a&quot;b&#32;c&#39;&lt;s&gt;&amp;/y>"
            "<a href='http://h/a&quot;b&#32;c&#39;&lt;s&gt;&amp;/z'>");
}

// A BASE href taken from the page keeps its references, and its quotes cannot end
// another attribute either.
TEST(InsertBaseHref, PageBaseKeepsItsReferences) {
  // The single quotes allow a bare double quote inside this href. The link that receives the
  // address is in double quotes, where the same character would end the value.
  std::string page = "<base href='http://b/a&amp;b\"c/'><a href=\"x\">";
  InsertBaseHref(page, "http://h/");
  EXPECT_EQ(page, "<base href='http://b/a&amp;b\"c/'><a href=\"http://b/a&amp;b&quot;c/x\">");
}

}  // namespace
}  // namespace cv
