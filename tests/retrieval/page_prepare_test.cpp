// Preparing stored pages: the marker, the text-only switch and the force table, the
// style sheets, the head and the cut to the article region.
#include "retrieval/page_prepare.h"

#include <gtest/gtest.h>

#include <string>

#include "retrieval/error_page.h"
#include "retrieval/page_markers.h"
#include "reviews/reg_matcher.h"
#include "store/registry_settings.h"

namespace cv {
namespace {

const char kPattern[] = "<div id=\"art\">(.*)=articolo=</div>";

// The settings of one test, put back afterwards.
class Prepare : public ::testing::Test {
 protected:
  void SetUp() override { Set(false, false); }
  void TearDown() override { Set(false, false); }
  static void Set(bool textOnly, bool deleteHeader) {
    g_Settings.showTextOnly = textOnly ? 1 : 0;
    g_Settings.deleteHeader = deleteHeader ? 1 : 0;
  }
  static std::string Stored(const std::string& page, const std::string& pattern = kPattern) {
    return MarkArticlePage(page, pattern);
  }
};

// Whether the page is cut, for each setting and force flag: callers that force it
// (storing a download, archiving, PDF, classification) always cut; the others follow
// the text-only setting.
TEST_F(Prepare, ForceTable) {
  struct Row {
    const char* caller;
    bool textOnly;
    bool force;
    bool cut;
  };
  const Row rows[] = {
      {"article pane, text-only off", false, false, false},
      {"article pane, text-only on", true, false, true},
      {"storing a download, text-only off", false, true, true},
      {"storing a download, text-only on", true, true, true},
  };
  const std::string page = "<html><head><title>T</title></head><body><div id=\"art\">Article</div>footer</body></html>";
  for (const auto& r : rows) {
    Set(r.textOnly, false);
    std::string p = Stored(page), head = "caller's";
    EXPECT_EQ(PrepareArticlePage(p, head, r.force), kPattern) << r.caller;
    if (r.cut) {
      EXPECT_EQ(p, "Article") << r.caller;
      EXPECT_EQ(head, "<html><head><title>T</title></head><body>") << r.caller;
    } else {
      EXPECT_EQ(p, page) << r.caller;  // only the marker went
      EXPECT_EQ(head, "caller's") << r.caller;
    }
  }
}

TEST_F(Prepare, PageWithoutMarkerComesBackUnchanged) {
  Set(true, true);
  const std::string page = "<html><style>x</style><div id=\"art\">A</div></html>";
  std::string p = page, head;
  EXPECT_EQ(PrepareArticlePage(p, head, true), "");
  EXPECT_EQ(p, page);
  EXPECT_EQ(head, "");
}

TEST_F(Prepare, StyleSheetsGoWhenDeleteHeaderIsOn) {
  Set(false, true);
  const std::string page =
      "<html><head><link rel=stylesheet href=a.css><LINK REL=\"StyleSheet\" href=b.css>"
      "<link href=c.css rel=stylesheet type=text/css><style>p{}</style>between<STYLE type=x>q{}</style >"
      "<link rel=stylesheet></head><body>x</body></html>";
  std::string p = Stored(page, "nothing-matches-this"), head;
  EXPECT_EQ(PrepareArticlePage(p, head, true), "nothing-matches-this");
  // Three links and two STYLE elements go; "stylesheet" directly before '>' stays.
  EXPECT_EQ(p, "<html><head>between<link rel=stylesheet></head><body>x</body></html>");
  EXPECT_EQ(head, "<html><head>between<link rel=stylesheet></head><body>");
}

TEST_F(Prepare, StyleSheetsStayWhenDeleteHeaderIsOff) {
  const std::string page = "<html><head><style>p{}</style></head><body>x</body></html>";
  std::string p = Stored(page, "nothing"), head;
  PrepareArticlePage(p, head, true);
  EXPECT_EQ(p, page);
}

TEST_F(Prepare, ErrorPageKeepsItsBody) {
  Set(true, true);
  const std::string error = MakeErrorPage("http://example.com/a", 174);
  std::string p = Stored(error), head = "x";
  EXPECT_EQ(PrepareArticlePage(p, head, true), kPattern);
  EXPECT_EQ(p, error);
  EXPECT_EQ(head, "");
}

struct HeadCase {
  const char* name;
  const char* page;
  const char* head;
};

const HeadCase kHeadCases[] = {
    {"body tag with attributes", "<html><head><b>h</b></head><BODY bgcolor=red>x", "<html><head><b>h</b></head><body>"},
    {"body tag only in a comment", "<!-- <body> --><title>T</title>x", "<html><head><title>T</title></head><body>"},
    {"title and the declaration as InsertCharsetMeta writes it",
     "<title>T</title><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">x",
     "<html><head><title>T</title><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
     "</head><body>"},
    {"declaration in other letter case is left out",
     "<title>T</title><META http-equiv=\"content-type\" content=\"text/html\">x",
     "<html><head><title>T</title></head><body>"},
    {"declaration with its attributes in another order is left out",
     "<title>T</title><meta content=\"text/html\" http-equiv=\"Content-Type\">x",
     "<html><head><title>T</title></head><body>"},
    {"empty title: no head", "<title></title>x", ""},
    {"no title: no head", "<p>x</p>", ""},
};

TEST_F(Prepare, HeadCases) {
  for (const auto& c : kHeadCases) {
    std::string p = Stored(c.page, "nothing"), head = "stale";
    PrepareArticlePage(p, head, true);
    EXPECT_EQ(head, c.head) << c.name;
  }
}

struct RegionCase {
  const char* name;
  const char* pattern;
  const char* page;
  const char* result;  // the page afterwards
};

const RegionCase kRegionCases[] = {
    {"named group", "<div id=\"art\">(.*)=articolo=</div>", "a<div id=\"art\">Body</div>b", "Body"},
    {"letter case ignored", "<DIV ID=\"ART\">(.*)=articolo=</DIV>", "a<div id=\"art\">Body</div>b", "Body"},
    {"no group named articolo: the whole match", "<div id=\"art\">.*</div>", "a<div id=\"art\">Body</div>b",
     "<div id=\"art\">Body</div>"},
    {"no match: the page stays whole", "<section>(.*)=articolo=</section>", "a<div>Body</div>b", "a<div>Body</div>b"},
    {"does not compile: the page stays whole", "(((", "a<div>Body</div>b", "a<div>Body</div>b"},
    {"group that takes no part: the page stays whole", "(x)=articolo=|<div>", "a<div>Body</div>b", "a<div>Body</div>b"},
};

TEST_F(Prepare, RegionCases) {
  for (const auto& c : kRegionCases) {
    std::string p = Stored(c.page, c.pattern), head;
    EXPECT_EQ(PrepareArticlePage(p, head, true), c.pattern) << c.name;
    EXPECT_EQ(p, c.result) << c.name;
  }
}

// A pattern built to backtrack without end hits the engine's step budget: the page is
// not cut (and the call returns), whatever the server sent.
// Without the budget the search would go on to "abd" and cut the page to "Article".
TEST_F(Prepare, PatternOverTheStepBudgetLeavesThePageWhole) {
  const char* pattern = "(a|aa)+(b|c)+d(.*)=articolo=</div>";
  const std::string page = "<p>" + std::string(40, 'a') + "x</p><div>abdArticle</div>";
  CRegMatcher probe(pattern, true);
  EXPECT_FALSE(probe.Search(page));
  ASSERT_TRUE(probe.LimitHit());
  std::string p = Stored(page, pattern), head;
  EXPECT_EQ(PrepareArticlePage(p, head, true), pattern);
  EXPECT_EQ(p, page);
}

TEST_F(Prepare, PageOwnMarkerBeforeHtmlIsNotTaken) {
  const std::string page = "<!-- BEREG=\"(.*)=articolo=\" --><html><body><p>All of it</p></body></html>";
  std::string p = page, head;
  EXPECT_EQ(PrepareArticlePage(p, head, true), "");
  EXPECT_EQ(p, page);
}

TEST_F(Prepare, CopyTakesThePatternFromTheCaller) {
  Set(true, false);
  const std::string page = "<html><!-- BEREG=\"x\" --><div id=\"art\">A</div></html>";
  // An empty pattern: nothing happens, the page's marker included.
  std::string p = page, head = "h";
  EXPECT_EQ(PrepareArticlePageCopy(p, "", head, false), "");
  EXPECT_EQ(p, page);
  EXPECT_EQ(head, "h");
  // A pattern that does not match: the marker stays, the page is whole.
  p = page;
  EXPECT_EQ(PrepareArticlePageCopy(p, "<nothing>", head, false), "<nothing>");
  EXPECT_EQ(p, page);
  // A pattern that matches cuts the page; the marker outside the region is gone with it.
  p = page;
  EXPECT_EQ(PrepareArticlePageCopy(p, kPattern, head, false), kPattern);
  EXPECT_EQ(p, "A");
  // Text-only off and no force: nothing changes.
  Set(false, false);
  p = page;
  EXPECT_EQ(PrepareArticlePageCopy(p, kPattern, head, false), kPattern);
  EXPECT_EQ(p, page);
}

}  // namespace
}  // namespace cv
