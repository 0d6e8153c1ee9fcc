// Showing one row of the article list in the article pane: the read mark, the
// category in the categories window, the page built and written into a temporary
// file (and the article's stored file beside it), the page opened in the pane's
// browser and the pane's header fields.
//
// The program keeps one ArticleShowing (the two temporary files) beside the article
// list and calls Show whenever the list's focused row changes or the shown article
// must be built again (the panes' host does, for ListPane::ShowArticle); the windows
// take part through the small interfaces below, so the whole sequence runs without a
// display. User-interface thread only.
//
// Temporary files live in the program's private temporary folder (mode 0700), are
// created exclusively (O_EXCL, never through a link) and are named "CVT" + five
// digits + ".HTML" (the stored file "CVT" + five digits + "." + its extension), the
// names the pane and the start-up clean-up recognise.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "panes/article_pane.h"
#include "panes/list_pane.h"
#include "pages/page_helpers.h"
#include "store/cb_article.h"

namespace cv {

// The occurrence counter of "Trova le parole chiave" when the pane rebuilds pages,
// and where the pane's script found the last keyword (the page and the position in
// its text; none after a new article is shown). Both user-interface thread only.
extern int g_nFindCounter;
struct FindBookmark {
  std::string page;
  int position = -1;
  bool IsSet() const { return position >= 0; }
  void Clear() {
    page.clear();
    position = -1;
  }
};
extern FindBookmark g_FindBookmark;

// What showing needs of the article list.
class ArticleListSide {
 public:
  virtual ~ArticleListSide() = default;
  virtual int RowCount() const = 0;
  virtual ListRowRecord& RowAt(int index) = 0;
  // The row shown last; -1 asks for the next Show to build again.
  virtual int ShownRow() const = 0;
  virtual void SetShownRow(int row) = 0;
  virtual void TakeFocus() = 0;
  virtual void EnsureVisible(int index) = 0;
};

// The article list pane as showing needs it: its cached rows, its shown row and its
// list control.
class ListPaneSide : public ArticleListSide {
 public:
  explicit ListPaneSide(ListPane& list) : list_(list) {}
  int RowCount() const override;
  ListRowRecord& RowAt(int index) override;
  int ShownRow() const override;
  void SetShownRow(int row) override;
  void TakeFocus() override;
  void EnsureVisible(int index) override;

 private:
  ListPane& list_;
};

// What showing needs of the article pane.
class ArticlePaneSide {
 public:
  virtual ~ArticlePaneSide() = default;
  virtual ArticlePaneState& State() = 0;
  virtual void StopBrowser() = 0;
  // Opens a page the program wrote (address of a local file, maybe with an anchor).
  virtual void OpenArticlePage(const std::string& address) = 0;
  // The state changed: the header strip and the buttons show it again.
  virtual void ShowState() = 0;
};

// The categories window's list: selects exactly the items of that category.
class CategorySelection {
 public:
  virtual ~CategorySelection() = default;
  virtual void SelectCategory(int32_t categoryId) = 0;
};

// A free name "CVT%05d.HTML" (or "CVT%05d." + extension) in the private temporary
// folder, created empty and exclusively; "" after 100 names that were all taken or
// when the folder cannot be written. An extension other than 1 to 10 ASCII letters
// and digits becomes "bin".
std::string MakeTempPageName();
std::string MakeTempFileNameWithExt(const std::string& extension);

// SafeFileExtension and StoredFileExtensionBeside, the extensions stored files are
// written with, are in pages/page_helpers.h.

// The "file:" address of a local path, with its unsafe characters percent-encoded.
std::string FileAddress(const std::string& path);

// The scheme under which the pane's and the print view's browser read the program's
// own local files (its pages, their stored files, the home page): the program serves
// them itself, and the engine opens no "file:" address.
inline constexpr const char* kPageScheme = "clipvane";
// The page-scheme address of a local path: "clipvane://" and the path, encoded as in
// FileAddress.
std::string PageAddress(const std::string& path);

// Disables the inline frames of a stored page: "<iframe" and "</iframe" followed by
// HTML white space (form feed too), "/" or ">", in any case, become "<nframe" and
// "</nframe".
void DisableInlineFrames(std::string& page);

// Builds no shadow root from a stored page's markup: a "<template" tag that names a
// shadow root mode becomes "<xemplate", an element of no meaning whose content shows
// as plain markup (its links are the page's own, as a click on them needs), and the
// attribute name "shadowrootmode", wherever else it stands and in any case, becomes
// "shadowrootnode", so that no template missed becomes a shadow root either.
void DisableShadowRoots(std::string& page);

class ArticleShowing {
 public:
  ArticleShowing() = default;
  // Deletes both temporary files.
  ~ArticleShowing();
  ArticleShowing(const ArticleShowing&) = delete;
  ArticleShowing& operator=(const ArticleShowing&) = delete;

  // Shows row `index`. `highlight` asks for keyword marks, `findCounter` (the
  // address of g_nFindCounter, or null) for the page opened at the counted
  // occurrence. `pane` null stands for a main window without article pane, `haveFrame`
  // false for no main window; `categories` may be null. Showing the list's shown row
  // again does nothing. False when the page file could not be written (the shown row
  // is then unchanged).
  bool Show(int index, bool highlight, int* findCounter, ArticleListSide& list, ArticlePaneSide* pane,
            CategorySelection* categories, bool haveFrame = true);

  std::string tempPage;          // the current page file, "" when none
  std::string tempAttachment;    // the current stored file, "" when none
};

// The words that say an article is shown or printed cut (CutPageToShow), and how much of
// it is: `shownBytes` in whole kilobytes, or in bytes when that is less than a kilobyte
// (shown: strings 2122 and 2129; printed: 2130 and 2131). Code page 1252.
enum class CutNoticeUse { kShown, kPrinted };
std::string CutNoticeText(size_t shownBytes, CutNoticeUse use);
// The notice the pane shows beside a page shown cut (kMaxShownPage or
// kMaxShownElements). The notice is the pane's own, never a part of the page, so that
// no rule of the page can hide it.
std::string PageCutNoticeText(size_t shownBytes);
// Closes what a page shown cut leaves open at its end, where its text stops: a comment,
// a template or the element of raw text (a text area, a script...) the cut fell in; a
// <plaintext>, which nothing closes, is shown as <xmp>, which looks the same.
void CloseWhatTheCutLeftOpen(std::string& page);
// A page declared in an encoding whose escapes can hide markup from a reading of its
// bytes (ISO-2022-*, UTF-7, HZ) is declared windows-1252 instead, so that the engine
// reads the markup the pane's rewrites read: its text may show garbled, its tags are
// the ones the rewrites saw. True when a declaration was changed.
bool ReadInACharsetThatHidesNoMarkup(std::string& page);
// Pictures stand still as pages do: an SVG picture's SMIL animations are made elements
// it does not know and its CSS animations and transitions are stopped by a style of its
// own; a GIF picture keeps its first picture only (its animation's first frame).
// StillSvg and StillGif do it to one picture (StillGif leaves what is not a whole GIF
// up to its first picture as it is); StillPicturesOfPage to every SVG or GIF picture a
// page holds in a data: address (written back in base64), a GIF known by its bytes
// whatever type its address names, as the engine knows it.
std::string StillSvg(std::string svg);
bool IsGif(std::string_view bytes);
std::string StillGif(std::string gif);
void StillPicturesOfPage(std::string& page);
// The pseudo-elements a page's own style makes (::before, ::after) stand still as its
// elements do (the view's own style stops those): a style put first in the page stops
// their animations and transitions from the page's first cascade layer, whose
// important rules no rule of the page can override. Only a page whose style may reach
// them gets it (a style element or a style sheet link that may name them, or escape
// what it names): a rule for the pseudo-elements of every element makes the engine
// work out their style for each element, which nearly doubles the time a long page
// takes to lay out. True when the style was put in.
bool StillPseudoElementsOfPage(std::string& page);

// The rewrites of every HTML document the pane shows from the store, the article's page
// and a stored HTML file alike: no inline frame, no shadow root, the quiet error
// handler, a charset that hides no markup, still pictures and pseudo-elements, what a
// cut left open closed
// when the document was `cut`, and the policy of an article page.
void RewriteShownPage(std::string& page, bool cut);
// A stored HTML file as the pane shows it: read in UTF-8 when it begins with the mark
// of UTF-8 or UTF-16 (UTF-16 turned into UTF-8), cut as a page is (kMaxShownPage,
// kMaxShownElements) and rewritten as a page (RewriteShownPage). `cut` and
// `shownBytes`, when given, tell whether it was cut and how much of it is shown.
std::string ShownHtmlFile(std::string bytes, bool* cut = nullptr, size_t* shownBytes = nullptr);

// Writes `page` into the existing temporary file `path` (truncating it, never
// following a link); false on any error.
bool WriteTempFile(const std::string& path, const std::string& bytes);

}  // namespace cv
