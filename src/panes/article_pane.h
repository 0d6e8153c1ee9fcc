// The article pane's state and the decisions it takes without a window: what the
// header strip shows, when its four buttons work, which page the Home command opens,
// when a loaded page gets its keyword marks, and the data the pane's highlight script
// receives. The wx pane (ui/desc_view.h) keeps one ArticlePaneState and only moves
// values between it and its controls.
#pragma once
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
  // The last address the pane itself opened (home page, blank page).
  std::string currentUrl;
  // What the browser shows, and the stored file an attachment's wrapper frames.
  PageKind shownKind = PageKind::kOther;
  std::string attachmentUrl;

  bool ButtonsEnabled() const { return reviewId != -1; }
};

// The home page: "HOME/home.htm" of the data folder.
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

// The review's keyword terms as the pane's buttons use them (trailing white space of
// the keyword text dropped first).
std::vector<std::string> ReviewTerms(int32_t reviewId);

}  // namespace cv
