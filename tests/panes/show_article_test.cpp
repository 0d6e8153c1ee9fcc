// Showing a list row in the article pane, over fake list, pane and categories
// windows and a real article table.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "pages/page_helpers.h"
#include "panes/article_page.h"
#include "panes/show_article.h"
#include "platform/base64.h"
#include "article_fakes.h"
#include "article_fixture.h"
#include "weighty_pages.h"

namespace cv {
namespace {

using FakeList = test::FakeArticleList;
using FakePane = test::FakeArticlePane;

class FakeCategories : public CategorySelection {
 public:
  void SelectCategory(int32_t id) override { selected.push_back(id); }
  std::vector<int32_t> selected;
};

// The path of a page-scheme address (the program's paths need no escape).
std::string PathOf(const std::string& address) {
  const size_t from = address.find("://") + 3;
  const size_t hash = address.find('#');
  return address.substr(from, hash == std::string::npos ? std::string::npos : hash - from);
}

class ShowArticle : public test::ArticleFixture {
 protected:
  long AddRow(const std::string& text, const std::string& blob = "", const std::string& ext = "") {
    const long recno = AddArticle(text, "Stored title", blob, ext);
    ListRowRecord row = Row(recno);
    row.category = 3;
    list_.rows.push_back(row);
    return recno;
  }
  bool Show(int index, bool highlight = false, int* counter = nullptr) {
    return showing_.Show(index, highlight, counter, list_, &pane_, &categories_);
  }
  int RecordRead(long recno) {
    CCBArticle& a = db_->articles;
    EXPECT_TRUE(a.Open(1));
    EXPECT_TRUE(a.Go(recno));
    const int read = a.read;
    a.Close();
    return read;
  }
  FakeList list_;
  FakePane pane_;
  FakeCategories categories_;
  ArticleShowing showing_;
};

TEST_F(ShowArticle, ARowIsMarkedReadWrittenToATemporaryPageAndOpened) {
  const long r = AddRow("<html><head><title>t</title></head><body>Testo</body></html>");
  ASSERT_TRUE(Show(0));
  EXPECT_EQ(list_.rows[0].read, 1);
  EXPECT_EQ(RecordRead(r), 1);
  EXPECT_EQ(categories_.selected, std::vector<int32_t>{3});
  EXPECT_EQ(list_.focused, 1);
  EXPECT_EQ(pane_.stops, 1);
  ASSERT_EQ(pane_.opened.size(), 1u);
  const std::string path = PathOf(pane_.opened[0]);
  EXPECT_EQ(path, showing_.tempPage);
  EXPECT_EQ(path.rfind(PrivateTempFolder(), 0), 0u);
  EXPECT_TRUE(IsArticlePageAddress(pane_.opened[0]));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string written = ReadFileToString(path);
  EXPECT_EQ(written.find("<meta id=\"cv-page-policy\" http-equiv=\"Content-Security-Policy\""), 0u);
  EXPECT_NE(written.find("window.onerror=errorHandler;"), std::string::npos);
  EXPECT_NE(written.find("<body>Testo</body>"), std::string::npos);

  const ArticlePaneState& s = pane_.state;
  EXPECT_EQ(s.source, "La Stampa");
  EXPECT_EQ(s.title, "Stored title");
  EXPECT_EQ(s.date, "04/03/2024");
  EXPECT_EQ(s.review, "Economia");
  EXPECT_EQ(s.reviewId, 7);
  EXPECT_EQ(s.recNo, r);
  EXPECT_TRUE(s.ButtonsEnabled());
  EXPECT_TRUE(s.wholeStoredPage);
  EXPECT_EQ(s.shownKind, PageKind::kArticle);
  EXPECT_EQ(pane_.refreshes, 1);
  EXPECT_EQ(list_.visible, 0);
  EXPECT_EQ(list_.shownRow, 0);
}

TEST_F(ShowArticle, TheShownRowIsNotShownAgainNorMarked) {
  AddRow("<body>a</body>");
  ASSERT_TRUE(Show(0));
  list_.rows[0].read = 0;
  ASSERT_TRUE(Show(0));
  EXPECT_EQ(list_.rows[0].read, 0);
  EXPECT_EQ(pane_.opened.size(), 1u);
  list_.shownRow = -1;
  ASSERT_TRUE(Show(0));
  EXPECT_EQ(pane_.opened.size(), 2u);
}

TEST_F(ShowArticle, AnIndexOutsideTheListDoesNothing) {
  AddRow("<body>a</body>");
  list_.shownRow = 5;
  for (int index : {1, -1, 100}) {
    ASSERT_TRUE(Show(index));
    EXPECT_EQ(list_.shownRow, 5) << index;
  }
  EXPECT_TRUE(pane_.opened.empty());
  EXPECT_EQ(list_.rows[0].read, 0);
}

TEST_F(ShowArticle, WithoutFrameOrPaneOnlyTheShownRowMoves) {
  AddRow("<body>a</body>");
  AddRow("<body>b</body>");
  EXPECT_TRUE(showing_.Show(1, false, nullptr, list_, &pane_, &categories_, false));
  EXPECT_EQ(list_.shownRow, 1);
  EXPECT_TRUE(showing_.Show(0, false, nullptr, list_, nullptr, &categories_));
  EXPECT_EQ(list_.shownRow, 0);
  EXPECT_TRUE(pane_.opened.empty());
  EXPECT_EQ(list_.rows[0].read, 0);
}

TEST_F(ShowArticle, EachPageReplacesTheLastAndBothGoWithTheList) {
  AddRow("<body>a</body>");
  AddRow("<body>b</body>");
  ASSERT_TRUE(Show(0));
  const std::string first = showing_.tempPage;
  ASSERT_TRUE(Show(1));
  EXPECT_FALSE(FileExists(first));
  EXPECT_TRUE(FileExists(showing_.tempPage));
  const std::string second = showing_.tempPage;
  {
    ArticleShowing other;
    other.tempPage = second;
    showing_.tempPage.clear();
  }
  EXPECT_FALSE(FileExists(second));
}

TEST_F(ShowArticle, TheAnchorOnlyWhenTheCounterPointsAtAnOccurrence) {
  AddReview(7, "Economia", "borsa");
  AddRow("<body>borsa, borsa e ancora borsa</body>");
  g_nFindCounter = 2;
  ASSERT_TRUE(Show(0, false, &g_nFindCounter));
  EXPECT_EQ(pane_.opened.back().substr(pane_.opened.back().size() - 7), "#cvfind");
  EXPECT_NE(ReadFileToString(showing_.tempPage).find("<a name='cvfind'>"), std::string::npos);
  g_nFindCounter = 4;  // past the last occurrence: the marking starts over
  list_.shownRow = -1;
  ASSERT_TRUE(Show(0, false, &g_nFindCounter));
  EXPECT_EQ(g_nFindCounter, 0);
  EXPECT_EQ(pane_.opened.back().find('#'), std::string::npos);
  g_nFindCounter = 3;
  list_.shownRow = -1;
  ASSERT_TRUE(Show(0));
  EXPECT_EQ(g_nFindCounter, 0);
  EXPECT_EQ(pane_.opened.back().find('#'), std::string::npos);
}

TEST_F(ShowArticle, APictureGivesTwoFilesThePageShowingThePicture) {
  const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(300, '\x01');
  AddRow("<body>stored</body>", jpeg, "jpg");
  ASSERT_TRUE(Show(0));
  ASSERT_FALSE(showing_.tempAttachment.empty());
  EXPECT_EQ(showing_.tempAttachment.substr(showing_.tempAttachment.size() - 4), ".jpg");
  EXPECT_EQ(ReadFileToString(showing_.tempAttachment), jpeg);
  const std::string page = ReadFileToString(showing_.tempPage);
  EXPECT_NE(page.find("<img src=\"" + PageAddress(showing_.tempAttachment) + "\" border=0>"), std::string::npos);
  EXPECT_NE(page.find("frame-src clipvane:"), std::string::npos);
  EXPECT_EQ(pane_.state.shownKind, PageKind::kAttachment);
  EXPECT_EQ(pane_.state.attachmentUrl, PageAddress(showing_.tempAttachment));
  EXPECT_FALSE(pane_.state.wholeStoredPage);
}

// A stored HTML file is written as the article's page is: cut to the page's size with
// the notice, read in UTF-8 when it is marked UTF-16 (so that its tags are the ones
// the rewrites see), without inline frames and shadow roots, under the page's policy.
TEST_F(ShowArticle, AStoredHtmlFileIsWrittenAsAPageIs) {
  const std::string hostile = "<html><body><iframe src=a></iframe><template shadowrootmode=open>x</template>";
  std::string utf16 = "\xFF\xFE";
  for (char c : hostile) utf16 += std::string(1, c) + '\0';
  const std::string declaring = "<meta charset=\"utf-16\">" + hostile;
  std::string utf16Declared = "\xFF\xFE";
  for (char c : declaring) utf16Declared += std::string(1, c) + '\0';
  std::string large = hostile;
  while (large.size() <= kMaxShownPage) large += "<p>Testo lungo dell'allegato.</p>\n";
  const struct {
    const char* name;
    std::string stored, extension;
    bool utf8Mark, cut;
    std::string text = "<body>stored</body>";
  } cases[] = {
      {"page", hostile, "htm", false, false},
      {"UTF-16", utf16, "HTML", true, false},
      {"UTF-16 declaring its charset, stored as \".htm-\"", utf16Declared, "htm", true, false, "-"},
      {"too large", large, "html", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    list_.rows.clear();
    list_.shownRow = -1;
    AddRow(c.text, c.stored, c.extension);
    ASSERT_TRUE(Show(0));
    const std::string file = ReadFileToString(showing_.tempAttachment);
    EXPECT_EQ(file.rfind("\xEF\xBB\xBF", 0) == 0, c.utf8Mark);
    EXPECT_NE(file.find("<nframe src=a></nframe><xemplate shadowrootnode=open>"), std::string::npos) << file;
    EXPECT_NE(file.find(kPagePolicyId), std::string::npos);
    EXPECT_NE(file.find("frame-src 'none'"), std::string::npos);
    EXPECT_EQ(pane_.state.shownCut, c.cut);
    EXPECT_LT(file.size(), kMaxShownPage + 4096);
    EXPECT_EQ(pane_.state.shownKind, PageKind::kAttachment);
  }
}

// The notice beside a page shown cut says how much of it is shown: a cut that falls
// early, before a tag that runs on past the size shown (an attribute value, a comment, a
// picture's address), keeps the heading and the first paragraph, and the notice names
// their bytes, never "0 KB"; from a kilobyte on it names whole kilobytes.
TEST_F(ShowArticle, TheCutNoticeSaysHowMuchIsShownNeverNothingWhenTextIsShown) {
  std::string words;
  while (words.size() < (2600u << 10)) words += "parole della notizia ";
  const std::string start = "<html><body><h1>Titolo</h1><p>prima</p>";
  const struct {
    const char* name;
    std::string rest;
  } cases[] = {
      {"inside an attribute value", "<div title=\"" + words + "\">x</div>"},
      {"inside an attribute value in single quotes", "<div title='" + words + "'>x</div>"},
      {"inside a comment", "<!-- " + words + " -->"},
      {"inside a picture's address", "<img src=\"data:image/png;base64," + std::string(2600u << 10, 'A') + "\">"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    list_.rows.clear();
    list_.shownRow = -1;
    AddRow(start + c.rest + "</body></html>");
    ASSERT_TRUE(Show(0));
    EXPECT_TRUE(pane_.state.shownCut);
    EXPECT_EQ(pane_.state.shownBytes, start.size());
    const std::string notice = PageCutNoticeText(pane_.state.shownBytes);
    EXPECT_NE(notice.find("primi " + std::to_string(start.size()) + " byte."), std::string::npos) << notice;
    EXPECT_NE(ReadFileToString(showing_.tempPage).find("<p>prima</p>"), std::string::npos);
  }
  EXPECT_NE(PageCutNoticeText(1).find("primi 1 byte."), std::string::npos);
  EXPECT_NE(PageCutNoticeText(1023).find("primi 1023 byte."), std::string::npos);
  EXPECT_NE(PageCutNoticeText(1024).find("primi 1 KB."), std::string::npos);
  EXPECT_NE(PageCutNoticeText(kMaxShownPage - 1).find("primi 2047 KB."), std::string::npos);
}

// Pages whose weight lies before their text, where the cut at the size shown would
// leave none of it: a head of 4.6 MB of style, an attribute value of 5 MB (closed, or in
// single quotes, or unquoted), a picture of 5 MB written into the page, a comment of
// 5 MB, and the same head in a stored HTML file. Each shows its thirty paragraphs, cut;
// and the figure beside it never says more than is shown: the bytes of the page as it is
// shown, and not "the first 2048 KB" of it.
TEST_F(ShowArticle, APageWhoseWeightLiesBeforeItsTextShowsItsTextAndATrueFigure) {
  const std::string style = test::MegabytesOfStyle(), words = test::MegabytesOfWords();
  const std::string paragraphs = test::ThirtyParagraphs();
  const struct {
    const char* name;
    std::string page;
    bool file = false;
  } cases[] = {
      {"a head of style", "<html><head><title>Stile</title>" + style + "</head><body>" + paragraphs + "</body></html>"},
      {"an attribute value", "<html><body><div title=\"" + words + "\">" + paragraphs + "</div></body></html>"},
      {"an attribute value in single quotes", "<html><body><div title='" + words + "'>" + paragraphs + "</div></body></html>"},
      {"an unquoted attribute value", "<html><body><img alt=" + std::string(5u << 20, 'x') + ">" + paragraphs + "</body></html>"},
      {"a picture written into the page",
       "<html><body><img src=\"data:image/png;base64," + std::string(5u << 20, 'A') + "\">" + paragraphs + "</body></html>"},
      {"a comment", "<html><body><!-- " + words + " -->" + paragraphs + "</body></html>"},
      {"a stored HTML file with a head of style",
       "<html><head>" + style + "</head><body>" + paragraphs + "</body></html>", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    list_.rows.clear();
    list_.shownRow = -1;
    if (c.file) AddRow("-", c.page, "htm");
    else AddRow(c.page);
    ASSERT_TRUE(Show(0));
    const std::string shown = ReadFileToString(c.file ? showing_.tempAttachment : showing_.tempPage);
    for (int n = 1; n <= 30; ++n) EXPECT_NE(shown.find("<p>" + test::ParagraphText(n) + "</p>"), std::string::npos) << n;
    EXPECT_TRUE(pane_.state.shownCut);
    EXPECT_GT(pane_.state.shownBytes, 0u);
    EXPECT_LE(pane_.state.shownBytes, shown.size()) << "the figure claims more than is shown";
    EXPECT_LT(shown.size(), kMaxShownPage + 4096);
  }
  // A page none of whose text can be shown within the size shown says so: nothing.
  list_.rows.clear();
  list_.shownRow = -1;
  std::string noText = "<html><body>";
  while (noText.size() < kMaxShownPage + 1000) noText += "<br>\n";
  AddRow(noText + "</body></html>");
  ASSERT_TRUE(Show(0));
  EXPECT_TRUE(pane_.state.shownCut);
  EXPECT_EQ(pane_.state.shownBytes, 0u);
}

TEST_F(ShowArticle, AStoredFileOfAForeignExtensionIsWrittenAsBin) {
  AddRow("<body>x</body>", "bytes", "../");
  ASSERT_TRUE(Show(0));
  EXPECT_EQ(showing_.tempAttachment.substr(showing_.tempAttachment.size() - 4), ".bin");
  EXPECT_EQ(showing_.tempAttachment.rfind(PrivateTempFolder(), 0), 0u);
}

TEST_F(ShowArticle, InlineFramesOfStoredPagesAreDisabledInAnyCase) {
  AddRow("<body><iframe src=a></iframe><IFRAME\tsrc=b></IFRAME ><iframes></body>");
  ASSERT_TRUE(Show(0));
  const std::string page = ReadFileToString(showing_.tempPage);
  EXPECT_NE(page.find("<nframe src=a></nframe><nFRAME\tsrc=b></nFRAME ><iframes>"), std::string::npos);
  EXPECT_NE(page.find("frame-src 'none'"), std::string::npos);
}

struct FrameCase {
  const char* name;
  std::string page, expected;
};

class FrameTags : public ::testing::TestWithParam<FrameCase> {};

// Every character HTML reads as white space ends the tag name, so a frame tag followed
// by any of them is renamed like its closing tag; longer names are other tags.
TEST_P(FrameTags, AreRenamedWhereverTheBrowserSeesAFrame) {
  std::string page = GetParam().page;
  DisableInlineFrames(page);
  EXPECT_EQ(page, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameTags,
    ::testing::Values(FrameCase{"Space", "<iframe src=a></iframe>", "<nframe src=a></nframe>"},
                      FrameCase{"Tab", "<IFRAME\tsrc=a></IFRAME\t>", "<nFRAME\tsrc=a></nFRAME\t>"},
                      FrameCase{"LineFeed", "<iframe\nsrc=a></iframe\n>", "<nframe\nsrc=a></nframe\n>"},
                      FrameCase{"FormFeed", "<iframe\fsrc=a></iframe\f>", "<nframe\fsrc=a></nframe\f>"},
                      FrameCase{"CarriageReturn", "<iframe\rsrc=a></iframe\r>", "<nframe\rsrc=a></nframe\r>"},
                      FrameCase{"Slash", "<iframe/src=a></iframe/>", "<nframe/src=a></nframe/>"},
                      FrameCase{"Bracket", "<iFrame></iFrame>", "<nFrame></nFrame>"},
                      FrameCase{"VerticalTabIsPartOfTheName", "<iframe\vsrc=a>", "<iframe\vsrc=a>"},
                      FrameCase{"LongerNameIsAnotherTag", "<iframes><iframe-x>", "<iframes><iframe-x>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShowArticle, AReviewIdOfMinusOneLeavesTheButtonsDisabled) {
  AddRow("<body>x</body>");
  list_.rows[0].reviewId = -1;
  ASSERT_TRUE(Show(0));
  EXPECT_FALSE(pane_.state.ButtonsEnabled());
}

TEST_F(ShowArticle, RebuildModeMarksKeywordsWhenThePaneAsks) {
  AddReview(7, "Economia", "borsa");
  AddRow("<body>la borsa</body>");
  pane_.state.keywordHighlight = true;
  ASSERT_TRUE(Show(0));
  EXPECT_NE(ReadFileToString(showing_.tempPage).find("<span id=CVManual"), std::string::npos);
}

TEST_F(ShowArticle, BrowserModeRemembersTheCheckStateAndReadsThePageMarks) {
  g_Settings.highlightWithIE = 1;
  AddRow("<body>plain</body>");
  AddRow("<body><span id='mCVHighlight0'>x</span></body>");
  pane_.state.keywordHighlight = true;
  pane_.state.highlightCheck = 1;
  ASSERT_TRUE(Show(0));
  EXPECT_EQ(pane_.state.highlightAtShow, 1);
  EXPECT_EQ(pane_.state.highlightCheck, 0);
  EXPECT_EQ(ReadFileToString(showing_.tempPage).find("CVManual"), std::string::npos);
  ASSERT_TRUE(Show(1));
  EXPECT_EQ(pane_.state.highlightAtShow, 0);
  EXPECT_EQ(pane_.state.highlightCheck, 1);
}

TEST_F(ShowArticle, AnUnreadableRecordShowsTheRowsOwnFields) {
  ListRowRecord row = Row(42);
  row.artDate = FromLocalTime(2024, 1, 2, 12, 0, 0);
  list_.rows.push_back(row);
  ASSERT_TRUE(Show(0));
  EXPECT_EQ(pane_.state.title, "Title <b>");
  EXPECT_EQ(pane_.state.date, "02/01/2024");
  EXPECT_FALSE(pane_.state.wholeStoredPage);
}

TEST(TempFiles, NamesAreFreshAndExtensionsSafe) {
  const std::string a = MakeTempPageName(), b = MakeTempPageName();
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  EXPECT_EQ(a.substr(a.size() - 5), ".HTML");
  EXPECT_EQ(a.substr(a.size() - 13, 3), "CVT");
  std::remove(a.c_str());
  std::remove(b.c_str());
  EXPECT_EQ(SafeFileExtension("pdf"), "pdf");
  EXPECT_EQ(SafeFileExtension("JPEG"), "JPEG");
  for (const char* bad : {"", "a/b", "..", "x y", "abcdefghijk"}) EXPECT_EQ(SafeFileExtension(bad), "bin") << bad;
  EXPECT_EQ(FileAddress("/tmp/a b/CVT00001.HTML"), "file:///tmp/a%20b/CVT00001.HTML");
  EXPECT_EQ(PageAddress("/tmp/a b/CVT00001.HTML"), "clipvane:///tmp/a%20b/CVT00001.HTML");
}

// No markup of a stored page builds a shadow root: the templates that ask for one show
// their content as plain markup, and the attribute asks for nothing wherever it stands.
TEST(ShadowRoots, AreNeverBuiltFromAStoredPage) {
  struct Case {
    std::string page, expected;
  };
  const Case cases[] = {
      {"<template shadowrootmode=open><a href=x>L</a></template>",
       "<xemplate shadowrootnode=open><a href=x>L</a></template>"},
      {"<TEMPLATE\fShadowRootMode=\"closed\">x</TEMPLATE>", "<xEMPLATE\fShadowRootnode=\"closed\">x</TEMPLATE>"},
      {"<template id=t>x</template>", "<template id=t>x</template>"},
      {"<template title=\">\" shadowrootmode=open>x", "<template title=\">\" shadowrootnode=open>x"},
      {"<templates shadowrootmode=open>", "<templates shadowrootnode=open>"},
  };
  for (const Case& c : cases) {
    std::string page = c.page;
    DisableShadowRoots(page);
    EXPECT_EQ(page, c.expected);
  }
}

// A GIF keeps its first picture and ends there; what is not a whole GIF up to its first
// picture is left as it is. In a page every data: address whose bytes are a GIF is
// written back so, whatever type it names.
TEST(StillPictures, AGifKeepsItsFirstPictureOnly) {
  const std::string screen = std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13) + std::string("\xFF\x00\x00\x00\x00\xFF", 6);
  const std::string loop = std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
  const std::string frame0 = std::string("\x21\xF9\x04\x00\x05\x00\x00\x00", 8) +
                             std::string("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00", 15);
  const std::string frame1 = std::string("\x21\xF9\x04\x00\x05\x00\x00\x00", 8) +
                             std::string("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x4C\x01\x00", 15);
  const std::string animated = screen + loop + frame0 + frame1 + frame0 + "\x3B";
  const struct {
    const char* name;
    std::string gif, expected;
  } cases[] = {
      {"animated", animated, screen + loop + frame0 + "\x3B"},
      {"one picture", screen + frame0 + "\x3B", screen + frame0 + "\x3B"},
      {"cut in its first picture", (screen + loop + frame0).substr(0, 40), (screen + loop + frame0).substr(0, 40)},
      {"not a GIF", "\x89PNG\r\n" + frame0 + frame1, "\x89PNG\r\n" + frame0 + frame1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StillGif(c.gif), c.expected);
  }
  std::string page = "<img src=\"data:image/png;base64," + Base64Encode(animated) + "\"><img src='data:image/gif,GIF89a'>";
  StillPicturesOfPage(page);
  EXPECT_EQ(page, "<img src=\"data:image/gif;base64," + Base64Encode(screen + loop + frame0 + "\x3B") +
                      "\"><img src='data:image/gif;base64," + Base64Encode("GIF89a") + "'>");
}

// A page whose own style may reach its pseudo-elements gets, first in the page, a
// style that stops their animations from the page's first cascade layer; a page whose
// style cannot (no style, or styles that name no pseudo-element) gets nothing, so the
// engine works out no pseudo-element style for its elements.
TEST(StillPseudoElements, OnlyAPageWhoseStyleMayReachThemGetsTheStyle) {
  const struct {
    const char* page;
    bool reached;
  } cases[] = {
      {"<p>1</p><p>2</p>", false},
      {"<html><head><style>p { color: red }</style><link rel=icon href=x.png></head><p>before after</p>", false},
      {"<style>.g::before { content: 'x'; animation: a 1s infinite }</style><p>1</p>", true},
      {"<STYLE type=text/css>.g:AFTER { animation: a 1s }</STYLE>", true},
      {"<style>.g:\\62 efore { animation: a 1s }</style>", true},
      {"<svg><style>.g:&#98;efore { animation: a 1s }</style></svg>", true},
      {"<style>@import 'page:x.css';</style>", true},
      {"<link rel=\"StyleSheet\" href=\"page:x.css\">", true},
      {"<link rel=\"&#115;tylesheet\" href=\"page:x.css\">", true},
      {"<?xml-stylesheet href=\"page:x.css\"?><p>1</p>", true},
      {"<styled>::before</styled>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    std::string page = c.page;
    EXPECT_EQ(StillPseudoElementsOfPage(page), c.reached);
    const size_t at = page.find("@layer");
    EXPECT_EQ(at != std::string::npos, c.reached);
    if (c.reached) {
      EXPECT_EQ(page.find("<style>"), PageStartPosition(c.page));
      EXPECT_NE(page.find("*::before,*::after{animation:none!important;transition:none!important}"), std::string::npos);
    } else {
      EXPECT_EQ(page, c.page);
    }
  }
  // The rewrites of a shown page put it in, behind the page's document type.
  std::string page = "<!DOCTYPE html><html><head><style>.g::after{animation:a 1s}</style></head><body></body></html>";
  RewriteShownPage(page, false);
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_LT(page.find("<style>@layer"), page.find("<style>.g"));
}

}  // namespace
}  // namespace cv
