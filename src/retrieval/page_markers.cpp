// The ARTDATE and BEREG markers, the html-tag insertion and the charset declaration.
#include "retrieval/page_markers.h"

#include "reviews/html_text.h"
#include "store/settings_text.h"

namespace cv {
namespace {

constexpr char kEscapedQuote = '\xA3';

// Where an insertion behind the tag found at `tag` (its first byte) goes: one past the
// first '>' from the tag's fifth byte on; 0 (the front of the page) when there is no
// tag, it lies too close to the end, or it does not close.
size_t BehindTag(std::string_view page, int tag) {
  // A negative position means the tag was not found. For a page starting with a plain html tag,
  // `tag` is 0, the search starts at 4, the bracket is at 5 and the result is 6.
  if (tag < 0) return 0;
  const size_t from = static_cast<size_t>(tag) + 4;
  if (from >= page.size()) return 0;
  const size_t gt = page.find('>', from);
  return gt == std::string_view::npos ? 0 : gt + 1;
}

// Writing and reading the stored marker both use this place; if they computed it differently,
// stored patterns would no longer be found.
size_t StoredMarkerPlace(std::string_view page) { return BehindTag(page, FindTextInHtml(page, "<HTML")); }

std::string Unescape(std::string value) {
  for (char& c : value) {
    if (c == kEscapedQuote) c = '"';
  }
  for (char& c : value) {
    if (c == '}') c = '>';
  }
  for (char& c : value) {
    if (c == '{') c = '<';
  }
  return value;
}

// Reads the BEREG marker that opens at `p` (see ReadBeregMarker).
std::string ReadMarkerAt(std::string& text, size_t p, bool remove) {
  const size_t start = p + kBeregOpening.size();
  const size_t q = text.find(kMarkerClosing, start);
  if (q == std::string::npos) return text.substr(start);
  std::string value = text.substr(start, q - start);
  // The value is copied out before the erase shifts the text. With the marker at 6 and the pattern
  // "ab", start is 18 and q is 20, so 20 + 5 - 6 = 19 bytes go: opening 12, pattern 2, closing 5.
  if (remove) text.erase(p, q + kMarkerClosing.size() - p);
  TrimWhiteSpace(value);
  return Unescape(std::move(value));
}

}  // namespace

std::string ExtractBetween(std::string_view line, std::string_view opening, std::string_view closing) {
  const size_t open = line.find(opening);
  if (open == std::string_view::npos) return {};
  const size_t start = open + opening.size();
  // The search begins behind the opening, so a closing that stands earlier in the line is ignored.
  const size_t close = line.find(closing, start);
  if (close == std::string_view::npos) return std::string(line.substr(start));
  std::string between(line.substr(start, close - start));
  TrimWhiteSpace(between);
  return between;
}

std::string ReadArtdateMarker(std::string_view text) { return ExtractBetween(text, kArtdateOpening, kMarkerClosing); }

std::string FormatBeregMarker(std::string_view pattern) {
  if (pattern.empty()) return {};
  std::string escaped(pattern);
  // With quotes and closing brackets replaced, the pattern cannot contain the marker's closing
  // text, which would end the comment early and cut the pattern short.
  for (char& c : escaped) {
    if (c == '"') c = kEscapedQuote;
  }
  for (char& c : escaped) {
    if (c == '>') c = '}';
  }
  for (char& c : escaped) {
    if (c == '<') c = '{';
  }
  std::string marker(kBeregOpening);
  marker += escaped;
  marker += kMarkerClosing;
  return marker;
}

std::string ReadBeregMarker(std::string& text, bool remove) {
  const size_t p = text.find(kBeregOpening);
  if (p == std::string::npos) return {};
  return ReadMarkerAt(text, p, remove);
}

std::string ReadStoredBeregMarker(std::string& page, bool remove) {
  const size_t p = StoredMarkerPlace(page);
  // The place is at most the page's length, so compare does not throw; a page too short for the
  // opening simply differs.
  if (page.compare(p, kBeregOpening.size(), kBeregOpening) != 0) return {};
  return ReadMarkerAt(page, p, remove);
}

std::string InsertAfterHtmlTag(std::string_view insert, std::string_view page) {
  const size_t at = StoredMarkerPlace(page);
  std::string out;
  out.reserve(page.size() + insert.size());
  out.append(page.substr(0, at));
  out.append(insert);
  out.append(page.substr(at));
  return out;
}

std::string MarkArticlePage(std::string_view page, std::string_view pattern) {
  // A foreign opening loses its "=" sign: it stays a comment but no reader takes it.
  static constexpr std::string_view kDefused = "<!-- BEREG_\"";
  std::string defused;
  defused.reserve(page.size());
  size_t at = 0;
  // Each round copies the text before a hit and then the replacement, which has the same length,
  // so the reserved size fits. The search resumes behind the hit.
  for (size_t hit; (hit = page.find(kBeregOpening, at)) != std::string_view::npos; at = hit + kBeregOpening.size()) {
    defused.append(page.substr(at, hit - at));
    defused.append(kDefused);
  }
  defused.append(page.substr(at));
  // The marker goes in after the replacing, or it would be defused itself. An empty pattern
  // inserts nothing, but foreign openings are still defused.
  return InsertAfterHtmlTag(FormatBeregMarker(pattern), defused);
}

void InsertCharsetMeta(std::string& page, int sourceId, std::string_view contentType) {
  // For these three sources the search is skipped, so a page of theirs that already declares a
  // type gets a second declaration.
  if (sourceId != 341 && sourceId != 345 && sourceId != 402) {
    for (std::string_view declared :
         {"http-equiv=\"Content-Type\"", "http-equiv='Content-Type'", "http-equiv=Content-Type"}) {
      if (FindTextInHtml(page, declared) >= 0) return;
    }
  }
  InsertContentTypeDeclaration(page, contentType);
}

void InsertContentTypeDeclaration(std::string& page, std::string_view contentType) {
  const std::string value = EscapeHtmlAttribute(contentType);
  std::string declaration;
  int tag = FindTextInHtml(page, "<HEAD");
  if (tag >= 0) {
    declaration = "<meta http-equiv=\"Content-Type\" content=\"" + value + "\">";
  } else {
    // Without a head tag the element lands where the stored marker belongs. A marker already there
    // would be pushed back and ReadStoredBeregMarker would miss it, so the declaration has to be
    // inserted before MarkArticlePage runs.
    declaration = "<head><meta http-equiv=\"Content-Type\" content=\"" + value + "\"></head>";
    tag = FindTextInHtml(page, "<HTML");
  }
  // When neither tag was found `tag` is negative and the place is 0, the front of the page.
  page.insert(BehindTag(page, tag), declaration);
}

}  // namespace cv
