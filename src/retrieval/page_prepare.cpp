// Preparing a stored article page for display, printing, export and classification.
#include "retrieval/page_prepare.h"

#include <exception>

#include "retrieval/error_page.h"
#include "retrieval/page_markers.h"
#include "reviews/html_text.h"
#include "reviews/reg_matcher.h"
#include "store/registry_settings.h"

namespace cv {
namespace {

// Removes every match of the pattern. A new search starts where the removed match
// started: nothing before that place matched (the search takes the leftmost match),
// and for these two patterns a match cannot begin before it and reach past it once
// the old match is gone, so this removes what searching again from the top would,
// without going over the page once per match.
void RemoveAll(std::string& page, const char* pattern) {
  try {
    CRegMatcher matcher(pattern, true);
    size_t from = 0;
    while (matcher.Search(page, from)) {
      const int at = matcher.GroupOffset(0);
      page.erase(static_cast<size_t>(at), static_cast<size_t>(matcher.GroupLength(0)));
      from = static_cast<size_t>(at);
    }
  } catch (const std::exception&) {
  }
}

// The head from the page's title and its Content-Type declaration, for a page
// without a body tag; empty when the page has no (non-empty) title.
std::string TitleHead(const std::string& page) {
  std::string meta;
  try {
    CRegMatcher declaration("(<meta http-equiv=\"Content-Type\" content=\"[^\"]+\"[^>]*>)", false);
    if (declaration.Search(page)) meta = declaration.GroupText(1);
  } catch (const std::exception&) {
  }
  try {
    CRegMatcher title("<title>([^<]+)=titolo=<", true);
    if (title.Search(page))
      return "<html><head><title>" + title.GroupText(title.GroupNumber("titolo")) + "</title>" + meta + "</head><body>";
  } catch (const std::exception&) {
  }
  return {};
}

// Steps after the marker: the text-only test, the style sheets, the head and the cut.
std::string Prepare(std::string& page, const std::string& pattern, std::string& head, bool force) {
  if (g_Settings.showTextOnly.load(std::memory_order_relaxed) == 0 && !force) return pattern;
  if (g_Settings.deleteHeader != 0) {
    RemoveAll(page, "<link[^>]+stylesheet[^>]+>");
    RemoveAll(page, "<STYLE[^>]*>.*(</STYLE)[^>]*>");
  }
  head.clear();
  // A placeholder or error page keeps its text: there is no article in it to cut.
  if (page.find(kReloadLink) != std::string::npos) return pattern;
  const int body = FindTextInHtml(page, "<BODY");
  if (body >= 0)
    head = page.substr(0, static_cast<size_t>(body)) + "<body>";
  else
    head = TitleHead(page);
  try {
    CRegMatcher region(pattern, true);
    if (region.Search(page)) {
      const int group = region.GroupNumber("articolo");
      if (region.GroupOffset(group) >= 0) page = region.GroupText(group);
    }
  } catch (const std::exception&) {
    return {};
  }
  return pattern;
}

}  // namespace

std::string PrepareArticlePage(std::string& page, std::string& head, bool force) {
  const std::string pattern = ReadStoredBeregMarker(page, true);
  if (pattern.empty()) return {};
  return Prepare(page, pattern, head, force);
}

std::string PrepareArticlePageCopy(std::string& page, const std::string& pattern, std::string& head, bool force) {
  if (pattern.empty()) return {};
  return Prepare(page, pattern, head, force);
}

}  // namespace cv
