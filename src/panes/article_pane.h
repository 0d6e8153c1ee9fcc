// The article pane's state and the decisions it takes without a window: what the
// header strip shows, when its four buttons work, which page the Home command opens,
// when a loaded page gets its keyword marks, and the data the pane's highlight script
// receives. The wx pane (ui/desc_view.h) keeps one ArticlePaneState and only moves
// values between it and its controls.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "panes/link_policy.h"

namespace cv {

// The text the header shows when no article is shown (string 204 "<nessuna>").
std::string NoArticleText();

struct ArticlePaneState {
  // The shown article; reviewId -1 means none, and the four buttons are disabled then.
  int32_t reviewId = -1;
  int32_t recNo = -1;
  std::string url;  // the address as the list row holds it: with the review, the article
  std::string source, title, review;  // NoArticleText() when none
  std::string date;                   // ARTDATE as "%d/%m/%Y"
  // The review's keywords are marked in shown articles (the user's last choice).
  bool keywordHighlight = false;
  // The check state of the keyword button, and the one it had when the article was shown.
  int highlightCheck = 0;
  int highlightAtShow = 0;
  // The shown page was changed in the pane since it was loaded.
  bool changed = false;
  // The shown page is the whole stored page of an article without attachment, so its
  // changes may be written back into the record.
  bool wholeStoredPage = false;
  // The shown page is only the first part of a stored page too large to show whole:
  // nothing taken from it may replace the article.
  bool shownCut = false;
  // How much of the stored page (or stored HTML file) is shown, in bytes.
  size_t shownBytes = 0;
  // The shown article's region pattern (its stored BEREG marker), "" when none.
  std::string regionPattern;
  // The last address the pane itself opened (home page, blank page).
  std::string currentUrl;
  // What the browser shows, and the stored file an attachment's wrapper frames.
  PageKind shownKind = PageKind::kOther;
  std::string attachmentUrl;

  bool ButtonsEnabled() const { return reviewId != -1; }
};

// The home page: "home/home.htm" of the program's own package folder (PackageFolder),
// where the version check writes it.
std::string HomePageFile();

// The address the Home command and the tree's selections open: the home page when it
// exists and either `onlyFirstTime` is false or it was not shown yet (then it counts
// as shown), else "about:blank".
std::string HomePageAddress(bool onlyFirstTime, bool& homeStillToShow, const std::string& homeFile);

// Clears the article fields as the home page or a blank page shows (texts
// "<nessuna>", nothing changed).
void ClearArticleFields(ArticlePaneState& state);

// A top-level load was committed: any page that is no temporary article page leaves
// the pane without article.
void OnPageCommitted(ArticlePaneState& state, const std::string& address);

// After a top-level load: true when the page must get its keyword marks now (the
// browser-side mode is on, the user wants marks, the button was checked when the
// article was shown and is not now); the check state then becomes 1.
bool TakeAutomaticHighlight(ArticlePaneState& state, bool highlightWithIE);

// The colour of a manual mark, "#RRGGBB" from 0xRRGGBB.
std::string MarkColour(uint32_t rgb);
// The style of keyword marks: the system's highlight text colour on its background.
std::string KeywordMarkStyle(uint32_t textRgb, uint32_t backRgb);

// The data the pane's script gets, as one JSON object text (strings in UTF-8).
std::string JsonString(const std::string& cp1252Text);
std::string JsonStringArray(const std::vector<std::string>& cp1252Texts);

// The pane's layout for a client area of cx by cy pixels, `lineHeight` being the
// height of a line of the bold header font: the header strip on top, its title and
// source fields on the left, the four buttons on the right, the browser below.
struct PaneRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PaneRect&) const = default;
};
struct ArticlePaneLayout {
  int headerHeight = 0;
  PaneRect header, browser, title, source, find, highlight, colour, convert;
  PaneRect notice;  // the pane's own notice above the page, when there is one
};
// The four buttons are `buttonWidth` by `buttonHeight` (the colour button 8 wider),
// side by side 15 pixels from the right edge; with 25 by 25 buttons the header is 54
// pixels high for fonts up to 18 pixels and grows with the font, and with taller
// buttons it grows so that they fit with 7 pixels to spare below. A notice
// `noticeHeight` pixels high (0: none) takes the top of the page's place.
ArticlePaneLayout LayoutArticlePane(int cx, int cy, int lineHeight, int buttonWidth = 25, int buttonHeight = 25,
                                    int noticeHeight = 0);

// The review's name is drawn only in a header wider than this.
inline constexpr int kReviewNameMinHeaderWidth = 120;

// The page text the view gives back (UTF-8, as the browser serialises it) as stored
// page text: code page 1252, with numeric references for characters outside it, the
// inline frames that showing disabled enabled again, and the page's region marker
// (which the preparation for display took out) put back when it had one.
std::string StoredPageFromView(const std::string& utf8Html, const std::string& regionPattern = "");

// The review's keyword terms as the pane's buttons use them (trailing white space of
// the keyword text dropped first).
std::vector<std::string> ReviewTerms(int32_t reviewId);

}  // namespace cv
