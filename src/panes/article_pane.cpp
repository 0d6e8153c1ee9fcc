/*
 * Decides what the article pane shows and what passes between it and the browser, without touching
 * a window. The state functions change the ArticlePaneState or flag the caller hands in, and
 * nothing is kept between calls. Text going to the page script is turned from code page 1252 into
 * UTF-8 and quoted; an edited page comes back the other way through StoredPageFromView. Layout,
 * colours and address choice are computed from the arguments, apart from a check that the home
 * file exists.
 */
#include "panes/article_pane.h"

#include <algorithm>
#include <cstdio>

#include "panes/article_page.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "retrieval/page_markers.h"
#include "retrieval/server_files.h"
#include "platform/string_table.h"
#include "reviews/query_cache.h"
#include "reviews/text_tables.h"

namespace cv {

std::string NoArticleText() {
  std::string text = LoadResString(204);
  return text.empty() ? "<nessuna>" : text;
}

// The version check writes it there: "home/home.htm" of the package folder (the user's
// writable counterpart of the program folder, which the page package fills too).
std::string HomePageFile() { return PackageFolder() + "home/home.htm"; }

std::string HomePageAddress(bool onlyFirstTime, bool& homeStillToShow, const std::string& homeFile) {
  if ((homeStillToShow || !onlyFirstTime) && FileExists(homeFile)) {
    // Cleared only when the file was found, so a home page that does not exist yet can still be
    // shown by a later call.
    homeStillToShow = false;
    return homeFile;
  }
  return "about:blank";
}

// Leaves reviewId alone, so this call by itself does not disable the buttons; OnPageCommitted does
// that.
void ClearArticleFields(ArticlePaneState& state) {
  state.source = state.title = state.review = NoArticleText();
  state.changed = false;
  state.wholeStoredPage = false;
  state.shownCut = false;
}

void OnPageCommitted(ArticlePaneState& state, const std::string& address) {
  state.changed = false;
  if (IsArticlePageAddress(address)) return;
  state.reviewId = -1;
  state.wholeStoredPage = false;
  state.shownCut = false;
}

bool TakeAutomaticHighlight(ArticlePaneState& state, bool highlightWithIE) {
  if (!highlightWithIE || !state.keywordHighlight || state.highlightAtShow == 0 || state.highlightCheck != 0)
    return false;
  // Also the guard against repetition: a second call returns false until the check state is 0
  // again.
  state.highlightCheck = 1;
  return true;
}

std::string MarkColour(uint32_t rgb) {
  // Exactly "#", six digits and the terminator; the masks keep each part to two digits, so
  // 0x00000A gives "#00000A".
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
  return buf;
}

std::string KeywordMarkStyle(uint32_t textRgb, uint32_t backRgb) {
  return "color: " + MarkColour(textRgb) + "; background-color: " + MarkColour(backRgb);
}

std::string JsonString(const std::string& cp1252Text) {
  const std::string utf8 = Cp1252ToUtf8(cp1252Text);
  std::string out = "\"";
  // Unsigned, so that the UTF-8 bytes from 0x80 up are not taken for control characters below 0x20
  // and pass unchanged.
  for (unsigned char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      // Keeps a "</script>" within the text from ending a script element the JSON is placed in.
      case '<': out += "\\u003C"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string JsonStringArray(const std::vector<std::string>& cp1252Texts) {
  std::string out = "[";
  for (size_t i = 0; i < cp1252Texts.size(); ++i) {
    if (i) out += ",";
    out += JsonString(cp1252Texts[i]);
  }
  return out + "]";
}

ArticlePaneLayout LayoutArticlePane(int cx, int cy, int lineHeight, int buttonWidth, int buttonHeight,
                                    int noticeHeight) {
  ArticlePaneLayout l;
  const int h = lineHeight;
  // From 18 pixels up the strip grows with the font, keeping at least 5 pixels under the source
  // field, which starts at 36 and is h + 2 high.
  const int H = std::max(54 + std::max(0, h - 18), buttonHeight + 29);
  const int y = (H - 7) / 2 - 1;
  l.headerHeight = H;
  l.header = {7, 7, cx - 14, H};
  l.notice = {7, H + 7, cx - 14, noticeHeight};
  l.browser = {7, H + 7 + noticeHeight, cx - 14, cy - H - 14 - noticeHeight};
  // Placed from right to left, each button from the one before: with cx 800 and width 25, x is
  // 760, 727, 702 and 677, and the title ends at 670.
  l.convert = {cx - 15 - buttonWidth, y, buttonWidth, buttonHeight};
  l.colour = {l.convert.x - buttonWidth - 8, y, buttonWidth + 8, buttonHeight};
  l.highlight = {l.colour.x - buttonWidth, y, buttonWidth, buttonHeight};
  l.find = {l.highlight.x - buttonWidth, y, buttonWidth, buttonHeight};
  l.title = {17, 11, l.find.x - 24, 25};
  l.source = {17, 36, 220, h > 0 ? h + 2 : 30};
  return l;
}

std::string StoredPageFromView(const std::string& utf8Html, const std::string& regionPattern) {
  std::string out = Utf8ToCp1252WithReferences(utf8Html);
  for (size_t at = out.find('<'); at != std::string::npos; at = out.find('<', at + 1)) {
    const bool closing = at + 1 < out.size() && out[at + 1] == '/';
    const size_t name = at + (closing ? 2 : 1);
    // Too few characters left for the name; comparing them would read past the end.
    if (out.size() < name + 6) continue;
    bool nframe = true;
    for (size_t k = 0; k < 6 && nframe; ++k) nframe = FoldChar(out[name + k]) == "nframe"[k];
    const char next = name + 6 < out.size() ? out[name + 6] : '\0';
    // Swapping one letter turns "nframe" into "iframe" in opening and closing tags, and the
    // unchanged length keeps the scan position valid. The check of the next character spares
    // longer names such as "nframes".
    if (nframe && (next == '>' || next == '/' || InTable(g_SpaceTable, next))) out[name] = out[name] == 'N' ? 'I' : 'i';
  }
  return regionPattern.empty() ? out : MarkArticlePage(out, regionPattern);
}

std::vector<std::string> ReviewTerms(int32_t reviewId) {
  CQuery review;
  GetQueryCopy(review, reviewId);
  std::string keywords = review.keywords;
  while (!keywords.empty() && InTable(g_SpaceTable, keywords.back())) keywords.pop_back();
  return SplitKeywordTerms(keywords);
}

}  // namespace cv
