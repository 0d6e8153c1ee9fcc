// The displayable page of a stored article: the record's page cleaned of scripts and
// of constructs that break the embedded browser, optionally headed by the user's
// template "article.html", optionally marked with the review's keywords; and the
// helpers its callers share (the template, the attachment test, the keyword terms,
// the highlight script of exported pages, the wrapper page of an attachment).
//
// Everything here runs on the user-interface thread (the database's article wrapper
// is shared) and reads the running settings; no state is kept between calls. Text is
// code page 1252.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "pages/browser_pages.h"
#include "pages/page_helpers.h"
#include "store/cb_article.h"

namespace cv {

// Pages of this many characters or more are never highlighted.
inline constexpr size_t kMaxHighlightPage = 150000;

// The article pane shows at most this much of a stored page, and at most this many
// elements of it: a longer page is cut before it is prepared, so that neither the
// window nor the web engine works on more (a page of 50 MB takes the engine past 3 GB;
// 2 MB of paragraphs of a few characters each, 1.1 GB). The web engine needs about
// 5 KB for each paragraph of text it lays out, so the elements of a page at either
// limit fit in the pane's memory bound. The engine's layout time grows with the
// elements too (about 2 to 3 s for 60 000 short paragraphs before their first frame on
// an idle machine): at 30 000 a page at the limit is on screen within 2 s.
inline constexpr size_t kMaxShownPage = 2u << 20;
inline constexpr size_t kMaxShownElements = 30000;

// Where a page over `limit` bytes or `maxElements` start tags is cut: inside the text
// that runs on past the limit, at a character boundary (no UTF-8 sequence or character
// reference cut in two); before a tag or comment that does not end within the limit (a
// ">" in text or in a quoted attribute value ends no tag); or before the
// (maxElements + 1)th start tag. `capped`, when given, tells whether the elements
// stopped it.
size_t CutPointWithin(std::string_view page, size_t limit, size_t maxElements = SIZE_MAX, bool* capped = nullptr);
// Cuts `page` at CutPointWithin when it is longer than `limit` or has more than
// `maxElements` start tags; true when it was cut. `readInPart`: the page was read only
// up to the limit, so its end is a cut even when it is not longer.
bool CutPageAt(std::string& page, size_t limit, bool readInPart = false, size_t maxElements = SIZE_MAX);

// How a page is shown within `limit` bytes and `maxElements` start tags: whole when it
// fits (and was read whole), else cut as CutPageAt cuts it; and where that would leave
// none of its text (a head of megabytes of style, an attribute value that runs on for
// megabytes before the text), cut after what shows nothing before the text (comments,
// the content of scripts, styles, templates and titles, attribute values) has gone, the
// heaviest first, until the text begins within the first half of the limit. `cut`: the
// page is not shown whole; `shownBytes`: the figure of what is shown, the bytes of the
// page as shown, 0 when even so none of its text is shown.
struct ShownCut {
  bool cut = false;
  size_t shownBytes = 0;
};
ShownCut CutPageToShow(std::string& page, size_t limit, bool readInPart = false, size_t maxElements = SIZE_MAX);
// How much of a stored page the pane reads, at most, to find the text of a page whose
// first bytes show none of it (CutPageToShow).
inline constexpr size_t kMaxReadToShow = 8 * kMaxShownPage;

// The catalogue names of the two sites whose pages need a repair: the first loses
// its style-sheet links, the second its XHTML 1.1 document type.
extern const char* const kSiteWithoutStyleSheets;
extern const char* const kSiteWithoutXhtmlDoctype;
// The XHTML 1.1 document type declaration as its recommendation writes it.
extern const char* const kXhtml11Doctype;

// A stored file (picture, PDF...) carried by an article instead of a page.
struct ArticleAttachment {
  bool present = false;
  std::string bytes;
  std::string extension;  // as stored, without the dot
};

// What building a page found out, for the pane that shows it.
struct ArticlePageResult {
  std::string page;
  bool loaded = false;   // the record was read
  bool tableBusy = false;  // not read: another holder kept the table and the wait was given up
  bool reduced = false;  // the page is not the whole stored page (cut for the text-only display or its size)
  bool cut = false;      // the stored page was longer than the size asked for, and was cut
  size_t shownBytes = 0;  // how much of the stored page is kept
  ArticleAttachment attachment;  // filled only when asked for
  std::string regionPattern;  // the page's region pattern (its BEREG marker), "" when none
  std::string header;    // the header from the template put at the page's start ("" when none), code page 1252
  std::string title;     // the record's title, as the load left it in the wrapper
  time_t artDate = 0;    // the record's ARTDATE
};

// Builds the page of one article row. With `wantAttachment` an article stored as a
// file hands out its bytes and extension, and the page is the wrapper page of
// AttachmentPageTemplate. `findCounter` (the pane's occurrence counter, or null)
// asks for the keyword marks with the anchor "cvfind" at that occurrence. A missing
// template for the header shows message 490 and gives an empty page. `number` is the
// article's place in what is printed, mailed or saved (from 1), the header's "#Progr"
// ("# n"; 0 leaves that place empty). `maxPage` (0: no limit) reads no more of a
// longer stored page than that (counted as shown: a page stored in UTF-16 once in
// UTF-8) and cuts it with CutPageAt, to kMaxShownElements too, before anything else is
// done with it; the result is then cut and reduced.
ArticlePageResult BuildArticlePageDetailed(const ListRowRecord& row, bool withHeader, bool highlight,
                                           bool wantAttachment, int* findCounter, int number = 0,
                                           size_t maxPage = 0);
// The same returning the page; `attachment`, when given, receives the attachment.
std::string BuildArticlePage(const ListRowRecord& row, bool withHeader, bool highlight,
                             ArticleAttachment* attachment, int* findCounter);

// Puts the header right after the ">" of the page's body tag (found with
// FindTextInHtml, so not one in a script or comment); a page whose body tag has no ">"
// stays as it is; a non-empty page without a body tag becomes head, header, page and
// "</body></html>" (behind the page's UTF-8 mark, when it begins with one).
void PlaceArticleHeader(std::string& page, const std::string& head, const std::string& header);

// The header template: the file named by the current user's string value
// "article.html", or "article.html" of the data folder when that is empty or missing;
// empty when no file can be read.
std::string LoadArticleTemplate();
// The path LoadArticleTemplate reads.
std::string ArticleTemplatePath();

// True, with the extension, when the article's record carries an attachment; the
// string stays as it was otherwise.
bool GetAttachmentExtension(const ListRowRecord& row, std::string& extension);

// Marks the keywords of the review in the page (the pane's rebuild mode).
void HighlightArticleKeywords(std::string& page, int32_t reviewId, int* findCounter,
                              const std::string& regionPattern);

// Adds the keyword highlighting of exported and printed pages: with "highlightWithIE"
// off the keywords are marked in the page text, with it on the browser's onLoad
// script is put before the body. `fallbackKeywords` stand in when the review has none.
void InjectHighlightScript(std::string& page, int32_t reviewId, const char* fallbackKeywords,
                           const char* regionPattern);

// The onLoad script block of InjectHighlightScript for these terms and colours
// (0xRRGGBB: the marks' background, then their text).
std::string BuildHighlightScript(const std::vector<std::string>& terms, uint32_t background, uint32_t text);

// The search terms of keyword text, in their order: words lower-cased, a word with
// "*" as the word without its "*" behind one leading "*", a phrase in double quotes
// as one term with its blanks; "+", "(" and ")" are dropped.
std::vector<std::string> SplitKeywordTerms(std::string_view keywords);

// Cuts out every match of `pattern` (the program's regular-expression dialect),
// searching again from the start of the shortened text after each cut.
void RemoveAllMatches(std::string& text, const std::string& pattern, bool ignoreCase);

// The pattern of one whole element of that name, its content matched as briefly as
// possible: "<a" is not "<abbr", and the content ends at the first closing tag.
std::string ElementPattern(std::string_view name);

// RemoveAllMatches without regard to case for a lower-case pattern that begins with a
// literal opening `opening` characters long and may match any text after it (the
// element patterns, "<!--.*-->"), with the same result: it searches a folded twin of
// the text kept in step with it, and after a cut goes on `opening` characters before
// it, since a match starting further back would have matched before the cut.
void RemoveFoldedMatches(std::string& text, std::string& folded, const std::string& pattern, size_t opening);
// Every whole element of that name (lower case), in any case.
void RemoveElements(std::string& text, std::string_view name);

}  // namespace cv
