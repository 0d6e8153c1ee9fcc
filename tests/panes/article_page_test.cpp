// The article page builder: loading, cleaning, the header from the template, its
// placement, keyword highlighting and the attachment wrapper; the keyword terms and
// the highlight script of exported pages.
#include <gtest/gtest.h>

#include "pages/page_helpers.h"
#include "panes/article_page.h"
#include "panes/show_article.h"
#include "retrieval/page_markers.h"
#include "article_fixture.h"

namespace cv {
namespace {

using test::ArticleFixture;

class ArticlePage : public ArticleFixture {};

TEST_F(ArticlePage, HeaderGoesRightAfterTheBodyTagAndThePageFollowsUnchanged) {
  WriteTemplate("<div>#Paper|#Title|#Query|#sez|#Date|#View#Categ|#Url</div>");
  const long r = AddArticle("<html><body class=\"x\" onload=''>Text</body></html>");
  const std::string page = BuildArticlePage(Row(r), true, false, nullptr, nullptr);
  EXPECT_EQ(page,
            "<html><body class=\"x\" onload=''><div>La Stampa|Title &lt;b&gt;|Economia|Esteri|05/03/2024||"
            "http://example.com/a?x=1&amp;y=2</div>Text</body></html>");
}

TEST_F(ArticlePage, APageWithoutBodyTagOnlyGainsTheClosingTags) {
  const long r = AddArticle("<p>Text</p>");
  EXPECT_EQ(BuildArticlePage(Row(r), false, false, nullptr, nullptr), "<p>Text</p></body></html>");
}

TEST_F(ArticlePage, HeaderValuesAreEscapedAndForeignAddressesDropped) {
  WriteTemplate("<a href=\"#Url\">#Paper</a> #sez");
  const long r = AddArticle("<body>x</body>");
  ListRowRecord row = StoredRow(r, "<script>alert(1)</script>");
  std::strcpy(row.url, "javascript:alert(1)");
  CCBArticle& a = db_->articles;  // the stored article has that address too
  ASSERT_TRUE(a.Open(0));
  ASSERT_TRUE(a.Go(r));
  a.url = row.url;
  ASSERT_TRUE(a.Update());
  a.Close();
  std::strcpy(row.section, "\"><img src=x onerror=y>");
  const std::string page = BuildArticlePage(row, true, false, nullptr, nullptr);
  EXPECT_EQ(page, "<body><a href=\"\">&lt;script&gt;alert(1)&lt;/script&gt;</a> &quot;&gt;&lt;img src=x onerror=y&gt;x</body>");
}

TEST_F(ArticlePage, AValueHoldingAPlaceholderNameStaysAsItIs) {
  WriteTemplate("#Title/#Paper/#UserName");
  g_Options.userName = "Ann";
  const long r = AddArticle("<body>x</body>");
  ListRowRecord row = StoredRow(r, "#UserName");
  EXPECT_EQ(BuildArticlePage(row, true, false, nullptr, nullptr), "<body>Title &lt;b&gt;/#UserName/Annx</body>");
}

struct MarkerCase {
  const char* name;
  const char* tmpl;
  int hideIdentity;
  const char* header;
};

class TemplateMarkers : public ArticleFixture, public ::testing::WithParamInterface<MarkerCase> {};

TEST_P(TemplateMarkers, CutOnlyTheFirstPair) {
  WriteTemplate(GetParam().tmpl);
  g_Options.hideIdentity = GetParam().hideIdentity;
  const long r = AddArticle("<body>x</body>");
  EXPECT_EQ(BuildArticlePage(Row(r), true, false, nullptr, nullptr), std::string("<body>") + GetParam().header + "x</body>");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TemplateMarkers,
    ::testing::Values(
        MarkerCase{"ThreeUserMarkersIdentityHidden", "a<!-- #hideuser -->b<!-- #hideuser -->c<!-- #hideuser -->d", 1,
                   "ac<!-- #hideuser -->d"},
        MarkerCase{"UserMarkersKeptWhenIdentityShown", "a<!-- #hideuser -->b<!-- #hideuser -->c", 0,
                   "a<!-- #hideuser -->b<!-- #hideuser -->c"},
        MarkerCase{"SingleAdMarkerCutsNothing", "a<!-- #hidead -->b", 0, "a<!-- #hidead -->b"},
        MarkerCase{"AdPairAlwaysCut", "a<!-- #hidead -->ad<!-- #hidead -->b", 0, "ab"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ArticlePage, AMissingTemplateShowsMessage490AndGivesAnEmptyPage) {
  const long r = AddArticle("<body>x</body>");
  EXPECT_EQ(BuildArticlePage(Row(r), true, true, nullptr, nullptr), "");
  ASSERT_EQ(services_.messages.size(), 1u);
  EXPECT_EQ(services_.messages[0].substr(0, 18), "ERRORE: Impossibil");
}

TEST_F(ArticlePage, CleaningRemovesNoscriptAlwaysScriptsOnRequestAndUnwrapsLazyPictures) {
  const std::string stored =
      "<body><script>a()</script><p>One</p><NOSCRIPT>no</NOSCRIPT><p>Two</p>"
      "<img class=l data-original=\"pic.jpg\" src=\"blank.gif\"><script>b()</script></body>";
  const long r = AddArticle(stored);
  EXPECT_EQ(BuildArticlePage(Row(r), false, false, nullptr, nullptr),
            "<body><script>a()</script><p>One</p><p>Two</p><img src=\"pic.jpg\"><script>b()</script></body>");
  g_Options.removeScripts = 1;
  // Non-greedy: the text between the two scripts stays.
  EXPECT_EQ(BuildArticlePage(Row(r), false, false, nullptr, nullptr),
            "<body><p>One</p><p>Two</p><img src=\"pic.jpg\"></body>");
}

TEST_F(ArticlePage, SiteRepairsApplyOnlyToTheirSite) {
  const std::string stored = std::string(kXhtml11Doctype) +
                             "<head><LINK rel=stylesheet type=\"text/css\" href=s.css></head><body>x</body>";
  const long r = AddArticle(stored);
  EXPECT_EQ(BuildArticlePage(StoredRow(r, kSiteWithoutStyleSheets), false, false, nullptr, nullptr),
            std::string(kXhtml11Doctype) + "<head></head><body>x</body>");
  EXPECT_EQ(BuildArticlePage(StoredRow(r, kSiteWithoutXhtmlDoctype), false, false, nullptr, nullptr),
            "<head><LINK rel=stylesheet type=\"text/css\" href=s.css></head><body>x</body>");
  EXPECT_EQ(BuildArticlePage(StoredRow(r, "Other"), false, false, nullptr, nullptr), stored);
}

TEST_F(ArticlePage, TheTextOnlyDisplayCutsThePageAndItsHeadLosesItsScripts) {
  const std::string pattern = "<div>(.*)=articolo=</div>";
  const long r = AddArticle(MarkArticlePage(
      "<html><head><script>x()</script><title>T</title></head><body><div><p>region</p></div><p>coda</p></body></html>",
      pattern));
  WriteTemplate("[H]");
  g_Settings.showTextOnly = 1;
  const ArticlePageResult cut = BuildArticlePageDetailed(Row(r), true, false, false, nullptr);
  EXPECT_EQ(cut.page, "<html><head><title>T</title></head><body>[H]<p>region</p></body></html>");
  EXPECT_TRUE(cut.reduced);
  EXPECT_TRUE(cut.loaded);
  EXPECT_EQ(cut.regionPattern, pattern);
  EXPECT_EQ(cut.title, "Title");
  // With the whole page shown the page is not cut, only its marker is gone.
  g_Settings.showTextOnly = 0;
  const ArticlePageResult whole = BuildArticlePageDetailed(Row(r), false, false, false, nullptr);
  EXPECT_FALSE(whole.reduced);
  EXPECT_EQ(whole.regionPattern, pattern);
  EXPECT_NE(whole.page.find("<p>coda</p>"), std::string::npos);
  EXPECT_EQ(whole.page.find("BEREG"), std::string::npos);
}

TEST_F(ArticlePage, AnUnreadableRecordGivesAnEmptyPage) {
  const ArticlePageResult built = BuildArticlePageDetailed(Row(99), false, false, true, nullptr);
  EXPECT_EQ(built.page, "");
  EXPECT_FALSE(built.loaded);
  EXPECT_FALSE(built.attachment.present);
  services_.db = nullptr;
  EXPECT_EQ(BuildArticlePage(Row(1), false, true, nullptr, nullptr), "");
}

TEST_F(ArticlePage, AnAttachmentGivesTheWrapperPageOnlyWhenAskedFor) {
  const long r = AddArticle("<body>stored text<script>s()</script></body>", "Doc", std::string("%PDF-1.4\0\x01", 10), "pdf");
  ArticleAttachment attachment;
  const std::string page = BuildArticlePage(Row(r), false, false, &attachment, nullptr);
  EXPECT_EQ(page, AttachmentPageTemplate("pdf"));
  EXPECT_TRUE(attachment.present);
  EXPECT_EQ(attachment.bytes, std::string("%PDF-1.4\0\x01", 10));
  EXPECT_EQ(attachment.extension, "pdf");
  g_Options.removeScripts = 1;
  EXPECT_EQ(BuildArticlePage(Row(r), false, false, nullptr, nullptr), "<body>stored text</body>");
  std::string ext = "keep";
  EXPECT_TRUE(GetAttachmentExtension(Row(r), ext));
  EXPECT_EQ(ext, "pdf");
  const long plain = AddArticle("<body>x</body>");
  EXPECT_FALSE(GetAttachmentExtension(Row(plain), ext));
  EXPECT_EQ(ext, "pdf");
}

TEST_F(ArticlePage, AttachmentTemplatesByExtension) {
  EXPECT_EQ(AttachmentPageTemplate("JPG"), "<HTML><BODY><img src=\"%url%\" border=0></BODY></HTML>");
  EXPECT_EQ(AttachmentPageTemplate("png"), AttachmentPageTemplate("gif"));
  EXPECT_NE(AttachmentPageTemplate("pdf").find("<iframe src=\"%url%\" width=100% height=100%"), std::string::npos);
  EXPECT_EQ(AttachmentPageTemplate("doc"), AttachmentPageTemplate("pdf"));
  // A part of a picture extension is no picture extension.
  EXPECT_EQ(AttachmentPageTemplate("jp"), AttachmentPageTemplate("pdf"));
}

TEST_F(ArticlePage, HighlightingStopsAt150000Characters) {
  AddReview(7, "Economia", "borsa");
  for (size_t length : {kMaxHighlightPage - 1, kMaxHighlightPage}) {
    std::string page = "<body>borsa" + std::string(length - 18, ' ') + "</body>";
    ASSERT_EQ(page.size(), length);
    HighlightArticleKeywords(page, 7, nullptr, "");
    EXPECT_EQ(page.find("CVManual") != std::string::npos, length < kMaxHighlightPage) << length;
    std::string scripted = "<body>borsa" + std::string(length - 18, ' ') + "</body>";
    InjectHighlightScript(scripted, 7, nullptr, nullptr);
    EXPECT_EQ(scripted.find("CVManual") != std::string::npos, length < kMaxHighlightPage) << length;
  }
}

TEST_F(ArticlePage, AnAlreadyMarkedPageGetsNoFurtherHighlighting) {
  AddReview(7, "Economia", "borsa");
  const long marked = AddArticle("<body><span id=CVManual>x</span> borsa</body>");
  EXPECT_EQ(BuildArticlePage(Row(marked), false, true, nullptr, nullptr),
            "<body><span id=CVManual>x</span> borsa</body>");
  const long plain = AddArticle("<body>la borsa</body>");
  EXPECT_NE(BuildArticlePage(Row(plain), false, true, nullptr, nullptr).find("<span id=CVManual"), std::string::npos);
  EXPECT_EQ(BuildArticlePage(Row(plain), false, false, nullptr, nullptr), "<body>la borsa</body>");
}

TEST_F(ArticlePage, TheFindCounterPlacesTheAnchor) {
  AddReview(7, "Economia", "borsa");
  const long r = AddArticle("<body>borsa e borsa</body>");
  int counter = 2;
  const std::string page = BuildArticlePage(Row(r), false, false, nullptr, &counter);
  EXPECT_EQ(counter, 2);
  const size_t anchor = page.find("<a name='cvfind'>");
  ASSERT_NE(anchor, std::string::npos);
  EXPECT_GT(anchor, page.find("borsa</span>"));
  counter = 3;
  EXPECT_EQ(BuildArticlePage(Row(r), false, false, nullptr, &counter), "<body>borsa e borsa</body>");
  EXPECT_EQ(counter, 0);
  EXPECT_EQ(host_.beeps, 1);
}

TEST_F(ArticlePage, TheScriptOfExportedPagesIsExact) {
  const std::string script = BuildHighlightScript({"roma", "via appia", "*econom", "\"via"}, 0x3399FF, 0xFFFFFF);
  EXPECT_EQ(script,
            "<SCRIPT FOR=window EVENT=onLoad LANGUAGE=\"JScript\">\n"
            "<!--\n"
            "function qmmagic(qmwhat, how) {\n"
            "\tvar newText = document.body.createTextRange( );\n"
            "\tvar where = 0;\twhile (newText.findText(qmwhat, where, how) ) {\n"
            "\t\twhere = newText.offsetTop + newText.htmlText.length;\t\taa = newText.htmlText;\n"
            "\t\tnewText.pasteHTML(aa.replace(newText.text, '<span style=\"background-color: rgb(51,153,255); "
            "color: rgb(255,255,255)\">'+newText.text+'</span>'));\n"
            "\t}\n"
            "}\n"
            "qmmagic(\"roma\", 2);\n"
            "qmmagic(\"via appia\", 2);\n"
            "qmmagic(\"econom\", 0);\n"
            "qmmagic(\"\\\"via\", 2);\n"
            "//-->\n"
            "</script>\n");
}

TEST_F(ArticlePage, TheScriptGoesBeforeTheBodyWhenTheBrowserHighlights) {
  g_Settings.highlightWithIE = 1;
  std::string page = "<html><head></head><!-- <body> --><BODY>Roma</BODY></html>";
  InjectHighlightScript(page, 99, "Roma", nullptr);
  const size_t script = page.find("<SCRIPT FOR=window");
  ASSERT_NE(script, std::string::npos);
  EXPECT_EQ(page.find("<BODY>"), page.find("</script>\n") + 10);
  EXPECT_NE(page.find("qmmagic(\"roma\", 2);"), std::string::npos);
  std::string none = "<body>x</body>";
  InjectHighlightScript(none, 99, nullptr, nullptr);
  EXPECT_EQ(none, "<body>x</body>");
  std::string noBody = "text";
  InjectHighlightScript(noBody, 99, "x", nullptr);
  EXPECT_EQ(noBody.find("<SCRIPT FOR=window"), 0u);
}

struct TermsCase {
  const char* name;
  const char* keywords;
  std::vector<std::string> terms;
};

class KeywordTerms : public ::testing::TestWithParam<TermsCase> {};

TEST_P(KeywordTerms, Split) { EXPECT_EQ(SplitKeywordTerms(GetParam().keywords), GetParam().terms); }

INSTANTIATE_TEST_SUITE_P(
    Cases, KeywordTerms,
    ::testing::Values(
        TermsCase{"WordsPhraseAndWildcard", "Roma +( \"Via Appia\" ) Econom*", {"roma", "via appia", "*econom"}},
        TermsCase{"UnpairedQuoteStaysInTheWord", "\"Via Appia", {"\"via", "appia"}},
        TermsCase{"EmptyPhraseAndSeparators", "a\t\"\"\r\nB", {"a", "b"}},
        TermsCase{"SeveralStarsBecomeOneInFront", "e*co*", {"*eco"}},
        TermsCase{"AccentedCapitalsFold", "CITT\xC0", {"citt\xE0"}},
        TermsCase{"PhraseEndsTheWordBeforeIt", "ab\"c d\"e", {"ab", "c d", "e"}},
        TermsCase{"Empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ElementPatterns, AnchorIsNotAbbrAndContentEndsAtTheFirstClose) {
  std::string text = "<abbr title=x>keep</abbr> <a href=y>drop</a> mid <A>drop</A > end";
  RemoveAllMatches(text, ElementPattern("a"), true);
  EXPECT_EQ(text, "<abbr title=x>keep</abbr>  mid  end");
}

}  // namespace
}  // namespace cv

namespace cv {
namespace {

// A page over the limit is cut inside the text that runs past it: what comes before the
// limit is shown, up to the character it ends in.
TEST(PageCut, InsideTheTextThatRunsPastTheLimit) {
  std::string page = "<p>abc</p><p>defgh</p>";
  EXPECT_FALSE(CutPageAt(page, page.size()));
  EXPECT_EQ(page, "<p>abc</p><p>defgh</p>");
  EXPECT_TRUE(CutPageAt(page, 15));
  EXPECT_EQ(page, "<p>abc</p><p>de");
  std::string text(100, 'x');
  EXPECT_TRUE(CutPageAt(text, 10));
  EXPECT_EQ(text, std::string(10, 'x'));
}

// An article whose text is one long element (one paragraph, one preformatted block, one
// text area) keeps its text up to the limit, cut at a character boundary: never inside
// a character of UTF-8 or a character reference.
TEST(PageCut, OneLongElementKeepsItsTextUpToTheLimitAtACharacterBoundary) {
  struct Case {
    const char* name;
    std::string page;
    size_t limit;
    std::string shown;
  };
  const std::string body(40, 'a');
  const Case cases[] = {
      {"one paragraph", "<html><body><p>" + body + "</p></body></html>", 30, "<html><body><p>" + body.substr(0, 15)},
      {"one pre", "<pre>" + body + "</pre>", 25, "<pre>" + body.substr(0, 20)},
      {"one text area", "<textarea rows=40>" + body + "</textarea>", 28, "<textarea rows=40>" + body.substr(0, 10)},
      {"UTF-8, two bytes", "<p>citt\xC3\xA0 citt\xC3\xA0</p>", 8, "<p>citt"},
      {"UTF-8, three bytes", "<p>1 \xE2\x82\xAC</p>", 7, "<p>1 "},
      {"UTF-8, whole before the cut", "<p>\xC3\xA0" "bc</p>", 6, "<p>\xC3\xA0" "b"},
      {"code page 1252 bytes", "<p>caff\xE8 \xAB\xBBx</p>", 10, "<p>caff\xE8 \xAB"},
      {"a named reference", "<p>a &amp; b</p>", 7, "<p>a "},
      {"a numeric reference", "<p>a &#233;b</p>", 9, "<p>a "},
      {"a whole reference", "<p>a &amp; b</p>", 10, "<p>a &amp;"},
  };
  for (const Case& c : cases) {
    std::string page = c.page;
    EXPECT_TRUE(CutPageAt(page, c.limit)) << c.name;
    EXPECT_EQ(page, c.shown) << c.name;
  }
}

// A page within the size limit but with more elements than the pane lays out is cut
// before the first start tag over the count; end tags, comments and the document type
// are not elements, and a page with just that many is whole.
TEST(PageCut, APageOfMoreElementsThanShownIsCutBeforeTheFirstOneOver) {
  struct Case {
    std::string page;
    size_t maxElements;
    bool cut;
    std::string shown;
  };
  const Case cases[] = {
      {"<!DOCTYPE html><p>1</p><!-- <b> --><p>2</p><p>3</p>", 2, true, "<!DOCTYPE html><p>1</p><!-- <b> --><p>2</p>"},
      {"<p>1</p><p>2</p>", 2, false, "<p>1</p><p>2</p>"},
      {"<p><p><p><p>", 3, true, "<p><p><p>"},
      {"<p title=\"<b>\">1</p>2 < 3<b>4</b>", 1, true, "<p title=\"<b>\">1</p>2 < 3"},
  };
  for (const Case& c : cases) {
    std::string page = c.page;
    EXPECT_EQ(CutPageAt(page, 1000, false, c.maxElements), c.cut) << c.page;
    EXPECT_EQ(page, c.shown) << c.page;
  }
}

// The cut never falls inside a tag or a comment: a ">" in text, in a quoted attribute
// value or inside a comment ends none, so a tag or comment that does not end within the
// limit is left out whole, while the text before it is kept; and a page read only up to
// the limit is cut although it is no longer than the limit, its end checked as any cut
// is: never inside a character of UTF-8 (a letter of code page 1252 there stays).
TEST(PageCut, NeverInsideATagOrACommentAndAPageReadInPartIsCutToo) {
  struct Case {
    std::string page;
    size_t limit;
    bool readInPart;
    std::string shown;
  };
  const Case cases[] = {
      {"<b>1</b><p title=\"a>b\">xy</p>", 18, false, "<b>1</b>"},
      {"<b>1</b><p title='a>b'>xy</p>", 18, false, "<b>1</b>"},
      {"<b>1</b>2 > 1 e altro", 14, false, "<b>1</b>2 > 1 "},
      {"<b>1</b><!-- <p> -->x<p", 21, false, "<b>1</b><!-- <p> -->x"},
      {"<b>1</b><!-- <p> --", 19, true, "<b>1</b>"},
      {"<b>1</b>testo<!-- <p> --", 24, true, "<b>1</b>testo"},
      {"<p>1</p><p>1", 12, true, "<p>1</p><p>1"},
      {"<p>1</p><img src=\"data:image/png;base64,AAAA", 44, true, "<p>1</p>"},
      {"<p title=don't>1</p><p>2", 24, true, "<p title=don't>1</p><p>2"},
      {"<p>1</p><p", 10, true, "<p>1</p>"},
      {"<p>1</p>a &am", 13, true, "<p>1</p>a "},
      {"<p>citt\xC3", 8, true, "<p>citt"},
      {"<p>\xC3\xA8 citt\xC3", 11, true, "<p>\xC3\xA8 citt"},
      {"<p>1 \xE2\x82", 7, true, "<p>1 "},
      {"<p>\xF0\x9F\x93", 6, true, "<p>"},
      {"<p>citt\xC3\xA0", 9, true, "<p>citt\xC3\xA0"},
      {"<p>caff\xE8 e citt\xE0", 16, true, "<p>caff\xE8 e citt\xE0"},
      // Nothing before the end tells the encoding: a small letter of code page 1252
      // stays (it would begin a character of three or four bytes in UTF-8), while the
      // lead byte of a two-byte character, a capital there, goes.
      {"<p>Perch\xE9", 9, true, "<p>Perch\xE9"},
      {"<p>citt\xE0", 8, true, "<p>citt\xE0"},
      {"<p>cos\xEC", 7, true, "<p>cos\xEC"},
      // The page says which: its mark or its declaration.
      {"\xEF\xBB\xBF<p>Perch\xE9", 12, true, "\xEF\xBB\xBF<p>Perch"},
      {"<meta charset=\"utf-8\"><p>Perch\xE9", 31, true, "<meta charset=\"utf-8\"><p>Perch"},
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\"><p>citt\xC3", 80, true,
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\"><p>citt\xC3"},
  };
  for (const Case& c : cases) {
    std::string page = c.page;
    EXPECT_TRUE(CutPageAt(page, c.limit, c.readInPart)) << c.page;
    EXPECT_EQ(page, c.shown) << c.page;
  }
}

// Where the cut at the size would leave none of the text, what shows nothing before the
// text goes, the heaviest part first and only as much as it takes for the text to begin
// within the first half of the size: a small style and the address of a link stay, the
// heavy style and picture go; a page that fits is not touched; a cut that leaves text
// stays as CutPageAt makes it.
TEST(PageCut, WhereTheCutWouldLeaveNoTextTheHeaviestUnshownPartsGoFirst) {
  const std::string heavyStyle = "<style>" + std::string(3000, 'x') + "</style>";
  const std::string picture = "<img src=\"data:image/png;base64," + std::string(2000, 'A') + "\">";
  const std::string page = "<html><head><style>p{color:red}</style>" + heavyStyle + "</head><body>" + picture +
                           "<a href=\"http://example.org/a\">link</a><p>testo</p></body></html>";
  std::string shown = page;
  const ShownCut cut = CutPageToShow(shown, 1000);
  EXPECT_TRUE(cut.cut);
  EXPECT_EQ(shown, "<html><head><style>p{color:red}</style><style></style></head><body><img src=\"\">"
                   "<a href=\"http://example.org/a\">link</a><p>testo</p></body></html>");
  EXPECT_EQ(cut.shownBytes, shown.size());

  // Only the style goes when that is enough.
  shown = page;
  EXPECT_TRUE(CutPageToShow(shown, 4600).cut);
  EXPECT_NE(shown.find(picture), std::string::npos) << shown;
  EXPECT_EQ(shown.find(heavyStyle), std::string::npos) << shown;

  shown = page;
  const ShownCut whole = CutPageToShow(shown, page.size());
  EXPECT_FALSE(whole.cut);
  EXPECT_EQ(shown, page);
  EXPECT_EQ(whole.shownBytes, page.size());

  std::string early = "<p>prima</p><div title=\"" + std::string(3000, 'y') + "\">dopo</div>";
  const ShownCut kept = CutPageToShow(early, 1000);
  EXPECT_EQ(early, "<p>prima</p>");
  EXPECT_EQ(kept.shownBytes, early.size());
}

}  // namespace
}  // namespace cv

namespace cv {
namespace {

// `text` (ASCII and UTF-8) as UTF-16 bytes, little- or big-endian, with or without
// the byte-order mark.
std::string Utf16(const std::string& utf8, bool big, bool mark) {
  std::string out = mark ? (big ? std::string("\xFE\xFF") : std::string("\xFF\xFE")) : std::string();
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    char16_t unit = c;
    if (c >= 0xC0 && c < 0xE0 && i + 1 < utf8.size()) {
      unit = static_cast<char16_t>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
      i += 2;
    } else {
      i += 1;
    }
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    out += big ? std::string{high, low} : std::string{low, high};
  }
  return out;
}

// A page stored in UTF-16 (fetched before pages were converted at download) is turned
// into UTF-8 behind the UTF-8 mark: with its byte-order mark in either order, or without
// it when it declares UTF-16 and its markup shows which order. Any other page stays as
// it is.
TEST(StoredUtf16, APageStoredInUtf16IsShownInUtf8) {
  const std::string declared =
      "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-16\"></head>"
      "<body><p>Articolo della citt\xC3\xA0</p></body></html>";
  const std::string plain = "<html><body><p>Articolo della citt\xC3\xA0</p></body></html>";
  const std::string mark = "\xEF\xBB\xBF";
  struct Case {
    const char* name;
    std::string stored;
    bool turned;
    std::string shown;
  };
  const Case cases[] = {
      {"little-endian with its mark", Utf16(plain, false, true), true, mark + plain},
      {"big-endian with its mark", Utf16(plain, true, true), true, mark + plain},
      {"little-endian, declared, without a mark", Utf16(declared, false, false), true, mark + declared},
      {"big-endian, declared, without a mark", Utf16(declared, true, false), true, mark + declared},
      {"declared utf-16le", Utf16("<meta charset=utf-16le><p>x</p>", false, false), true, mark + "<meta charset=utf-16le><p>x</p>"},
      {"UTF-16 without a mark or a declaration", Utf16(plain, false, false), false, Utf16(plain, false, false)},
      {"code page 1252", "<p>citt\xE0 charset=utf-16</p>", false, "<p>citt\xE0 charset=utf-16</p>"},
      {"UTF-8 with its mark", mark + plain, false, mark + plain},
      {"short", std::string("<\0p\0", 4), false, std::string("<\0p\0", 4)},
  };
  for (const Case& c : cases) {
    std::string page = c.stored;
    EXPECT_EQ(StoredUtf16ToUtf8(page), c.turned) << c.name;
    EXPECT_EQ(page, c.shown) << c.name;
  }
}

}  // namespace
}  // namespace cv

namespace cv {
namespace {

// An HTML file in UTF-16 that declares its charset, stored as a file (".htm-", a NUL,
// the file), is handed out as the stored file it is to everything that builds its page
// (the pane, "Salva come", mail, print) and to what asks for its extension (export).
TEST_F(ArticlePage, AnHtmlFileInUtf16IsHandedOutAsAStoredFile) {
  const std::string html = "<html><head><meta charset=\"utf-16\"></head><body><p>Allegato</p></body></html>";
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    const std::string file = Utf16(html, big, true);
    const long r = AddArticle("-", "Doc", file, "htm");
    ArticleAttachment attachment;
    EXPECT_EQ(BuildArticlePage(Row(r), false, false, &attachment, nullptr), AttachmentPageTemplate("htm"));
    EXPECT_TRUE(attachment.present);
    EXPECT_EQ(attachment.bytes, file);
    EXPECT_EQ(attachment.extension, "htm");
    std::string ext;
    EXPECT_TRUE(GetAttachmentExtension(Row(r), ext));
    EXPECT_EQ(ext, "htm");
  }
}

// An article stored in UTF-16 is cut where the same article stored in UTF-8 is: the size
// shown counts the page as the pane shows it, in UTF-8, whichever order and mark it is
// stored with; what is shown ends at a whole character.
TEST_F(ArticlePage, APageStoredInUtf16IsCutAtTheSizeShownInUtf8) {
  std::string utf8 = "<html><head><meta charset=\"utf-16\"></head><body><p>";
  while (utf8.size() < kMaxShownPage + (1u << 20)) utf8 += "Una frase della notizia, dalla citt\xC3\xA0 e dal paese. ";
  utf8 += "</p></body></html>";
  const long asUtf8 = AddArticle(utf8);
  const ArticlePageResult whole = BuildArticlePageDetailed(Row(asUtf8), false, false, true, nullptr, 0, kMaxShownPage);
  ASSERT_TRUE(whole.cut);
  const struct {
    const char* name;
    std::string stored;
  } cases[] = {
      {"little-endian with its mark", Utf16(utf8, false, true)},
      {"big-endian with its mark", Utf16(utf8, true, true)},
      {"little-endian, declared, without a mark", Utf16(utf8, false, false)},
      {"big-endian, declared, without a mark", Utf16(utf8, true, false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const long r = AddArticle(c.stored);
    const ArticlePageResult built = BuildArticlePageDetailed(Row(r), false, false, true, nullptr, 0, kMaxShownPage);
    EXPECT_TRUE(built.cut);
    // As much as in UTF-8 (give or take the mark of UTF-8 in front and one character).
    EXPECT_GE(built.shownBytes + 8, whole.shownBytes) << PageCutNoticeText(built.shownBytes);
    EXPECT_LE(built.shownBytes, kMaxShownPage);
    EXPECT_EQ(PageCutNoticeText(built.shownBytes), PageCutNoticeText(whole.shownBytes));
    const size_t text = built.page.find("Una frase");
    ASSERT_NE(text, std::string::npos);
    EXPECT_EQ(built.page.find("\xEF\xBF\xBD"), std::string::npos) << "a character cut in two";
    EXPECT_NE(built.page.back(), '\xC3') << "a character cut in two";
  }
}

}  // namespace
}  // namespace cv
