// Showing where a review's words occur: in an article page (coloured spans for the
// article pane, published and exported pages) and in plain text (bold tags for the
// PDF export). The review's keyword expression is never evaluated here, only its
// terms are found: plain words as whole words, words with "*" or "?" wildcards and
// quoted phrases through the regular-expression engine.
//
// Both operations read only their arguments and the constant text tables; each builds
// its own matchers, so they run on any thread. The desktop services they need (system
// colours, the beep, the text-only switch) come through HighlightHost.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cv {

// What the highlighter asks of the desktop and the running settings.
class HighlightHost {
 public:
  virtual ~HighlightHost() = default;
  // System colours as 0xRRGGBB: highlighted text and its background.
  virtual uint32_t HighlightTextColour() = 0;
  virtual uint32_t HighlightBackColour() = 0;
  // The default beep, when the user asks for a hit past the last one.
  virtual void Beep() = 0;
  // The "bShowTextOnly" switch: when on, pages are not cut to the article region.
  virtual bool ShowTextOnly() = 0;
};

// Installs the host HighlightKeywords uses when none is passed (null restores the
// built-in one: white on #3399FF, a silent beep, and "bShowTextOnly" read from the
// current user's settings store). The GUI installs its own before any thread starts.
void SetHighlightHost(HighlightHost* host);
// The installed host (the built-in one when none is installed).
HighlightHost& GetHighlightHost();

// The terms of a review's keywords: folded, plain words apart from words with
// wildcards and quoted phrases. Operator words " AND ", " OR ", " NOT " (in capitals)
// and the characters "+", "(" and ")" are dropped.
struct KeywordTerms {
  std::vector<std::string> plain;
  std::vector<std::string> wildcard;  // wildcard words and phrases, in order
};
KeywordTerms ParseKeywordTerms(std::string_view keywords);

// The pattern of a wildcard term or phrase: whole words, "*" for any run of word
// letters, "?" for one, a run of blanks for any run of non-letters; every other
// regular-expression metacharacter is escaped so that it matches itself.
std::string WildcardPattern(std::string_view term);

// The page with every hit of the keywords inside the article region marked by
// <span id=CVManual ...>. `regionPattern` (may be empty) is the source's region
// pattern, whose group "articolo" bounds the region unless the text-only switch is
// on. With `hit` null each term gets a colour of its own; otherwise every hit gets
// the system highlight colours and, for *hit = n >= 1, the n-th hit from the top is
// wrapped in the anchor "cvfind"; when n exceeds the number of hits the host beeps,
// *hit becomes 0 and the page comes back unchanged.
std::string HighlightKeywords(std::string_view page, std::string_view keywords, int* hit,
                              std::string_view regionPattern, HighlightHost* host = nullptr);

// The plain text with every hit of the keywords between "<b>" and "</b>".
std::string HighlightMatches(std::string_view text, std::string_view keywords);

}  // namespace cv
