/*
 * Turns article text and source names into strings the PDF export can draw. WrapPdfText and
 * FitPdfText both take their words from SplitPdfWords, where an empty word stands for a line feed,
 * and add up widths measured by libharu on the page. That measure uses the font and size current
 * on the page, so the caller must select them first. The remaining functions work on strings
 * alone: they reorder a source name, cut out an abstract comment, and clean an article line by
 * line, with IsSocialWidgetLine deciding which lines go.
 */
#include "export/docs/pdf_text.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace cv {

namespace {

bool IsWordSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

float TextWidth(HPDF_Page page, const std::string& text) {
  if (text.empty()) return 0.0f;
  return HPDF_Page_TextWidth(page, text.c_str());
}

// How many leading bytes of `text` fit in `width` (at least one, so a cut always
// advances).
size_t FittingLength(HPDF_Page page, const std::string& text, float width) {
  HPDF_REAL real = 0;
  size_t n = HPDF_Page_MeasureText(page, text.c_str(), width, HPDF_FALSE, &real);
  // `text` must not be empty, since clamp needs its upper bound to be at least 1; the callers pass
  // words that have at least one character. The minimum of 1 applies when not even the first
  // character fits.
  return std::clamp<size_t>(n, 1, text.size());
}

// With `allWhite` false only blanks go, so a tab or CR at either end stays. The result is a view
// into the caller's text and lives no longer than that text.
std::string_view TrimBlanks(std::string_view s, bool allWhite) {
  auto white = [allWhite](char c) {
    return c == ' ' || (allWhite && (c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'));
  };
  while (!s.empty() && white(s.front())) s.remove_prefix(1);
  while (!s.empty() && white(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::vector<std::string> SplitPdfWords(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    if (IsWordSeparator(text[i])) {
      // "a\n\nb" gives "a", "", "", "b": the first empty word ends the line of "a", the second
      // makes a blank line.
      if (text[i] == '\n') words.emplace_back();
      ++i;
      continue;
    }
    size_t start = i;
    while (i < text.size() && !IsWordSeparator(text[i])) ++i;
    words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

// Fills each line greedily. With a width of 100 and a blank of 3, a word of 60 leaves room for one
// of 37 (60 + 3 + 37 = 100), while one of 38 starts the next line.
std::vector<std::string> WrapPdfText(HPDF_Page page, std::string_view text, float width) {
  std::vector<std::string> lines;
  const float ws = TextWidth(page, " ");
  std::string line;
  float used = 0;
  for (const std::string& w : SplitPdfWords(text)) {
    if (w.empty()) {
      // Pushed even when `line` is empty, which is how blank lines of the text survive.
      lines.push_back(line);
      line.clear();
      used = 0;
      continue;
    }
    std::string word = w;
    for (;;) {
      float need = TextWidth(page, word) + (used != 0 ? ws : 0.0f);
      if (used + need <= width) {
        if (!line.empty()) line += ' ';
        line += word;
        used += need;
        break;
      }
      if (used != 0) {
        lines.push_back(line);
        line.clear();
        used = 0;
        // Tries the same word again on an empty line. `used` is now 0, so the second pass either
        // places the word or cuts it, and the loop ends.
        continue;
      }
      // One word wider than the whole width: cut it into lines of what fits.
      while (TextWidth(page, word) > width) {
        size_t n = FittingLength(page, word, width);
        lines.push_back(word.substr(0, n));
        word.erase(0, n);
      }
      // The last piece stays open, so the words that follow can share its line. It is empty when
      // the cuts used up the whole word, and then adds no line of its own.
      line = word;
      used = TextWidth(page, word);
      break;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string FitPdfText(HPDF_Page page, std::string_view text, float width) {
  const float ws = TextWidth(page, " ");
  std::string result;
  float used = 0;
  for (const std::string& word : SplitPdfWords(text)) {
    // An empty word marks a line feed, so nothing after the first line is used; text that starts
    // with LF gives an empty result.
    if (word.empty()) break;
    float need = TextWidth(page, word) + (used != 0 ? ws : 0.0f);
    if (used + need > width) {
      if (used == 0) return word.substr(0, FittingLength(page, word, width));
      break;
    }
    if (!result.empty()) result += ' ';
    result += word;
    used += need;
  }
  return result;
}

std::string FormatPaperName(std::string_view name) {
  const size_t c = name.find(',');
  if (c == std::string_view::npos) return std::string(name);
  std::string result;
  const size_t p = name.find('(', c + 1);
  // The article is expected to sit between ", " and " (": when the name lacks those
  // blanks the slice would run outside the name, so the name is kept as given.
  if (p != std::string_view::npos) {
    if (p < c + 3) return std::string(TrimBlanks(name, true));
    // For "Stampa, La (Torino)" the comma is at 6 and the parenthesis at 11, so 11 - 6 - 3 = 2
    // characters from position 8 give "La". The 3 stands for the comma and the blanks on both
    // sides of the article.
    result = std::string(name.substr(c + 2, p - c - 3)) + " " + std::string(name.substr(0, c)) + " " +
             std::string(name.substr(p));
  } else {
    // The slice still starts with the blank after the comma; the trim at the end removes it.
    result = std::string(name.substr(c + 1)) + " " + std::string(name.substr(0, c));
  }
  // Joins an elided article to its noun: "Unione, L'" has become "L' Unione" and ends as
  // "L'Unione". The search resumes at the same apostrophe, so several blanks after it all go.
  for (size_t at = 0; (at = result.find("' ", at)) != std::string::npos;) result.erase(at + 1, 1);
  return std::string(TrimBlanks(result, true));
}

std::string ExtractAbstractComment(std::string_view page) {
  static constexpr std::string_view kOpen = "<!-- ABSTRACT:";
  size_t at = page.find(kOpen);
  if (at == std::string_view::npos) return {};
  std::string_view rest = page.substr(at + kOpen.size());
  // The closing mark includes its leading blank; a "-->" directly after a word does not end the
  // abstract.
  size_t end = rest.find(" -->");
  if (end == std::string_view::npos) return std::string(rest);
  return std::string(TrimBlanks(rest.substr(0, end), true));
}

bool IsSocialWidgetLine(std::string_view line) {
  if (line.size() < 2) return true;
  const size_t blanks = std::count(line.begin(), line.end(), ' ');
  // Blanks plus one counts the words, and the length includes the blanks. "a b c" has 3 words and
  // 5 characters, and 6.6 > 5 drops it; "Il re" has 2 words, and 4.4 < 5 lets it pass this test.
  if (static_cast<double>(blanks + 1) * 2.2 > static_cast<double>(line.size())) return true;
  if (blanks > 2) return false;
  std::string lower(line);
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  static constexpr std::array<std::string_view, 15> kWidgetWords = {
      "tweet", "print",     "stampa", "condividi", "share", "comment",    "leggi",     "rispondi",
      "slideshow", "riduci", "prev",  "next",      "precedente", "successivo", "continua"};
  // Matches anywhere in the lowercased line, so a button word inside a longer word counts too.
  return std::any_of(kWidgetWords.begin(), kWidgetWords.end(),
                     [&](std::string_view w) { return lower.find(w) != std::string::npos; });
}

std::string CleanPdfArticleText(std::string_view text, std::string_view title) {
  if (!title.empty()) {
    size_t at = text.find(title);
    // Drops what precedes the first occurrence of the title; when the title is not found the whole
    // text is kept.
    if (at != std::string_view::npos) text.remove_prefix(at);
  }
  std::string out;
  bool first = true;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = TrimBlanks(text.substr(start, end - start), false);
    std::string line;
    line.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
      line += raw[i];
      // Three blanks become two, and four also become two, because the scan never looks back at
      // what it has written.
      if (raw[i] == ' ' && i + 1 < raw.size() && raw[i + 1] == ' ') ++i;  // one pass: a pair becomes one
    }
    // Blank lines have fewer than two characters, so they are dropped here as well and the result
    // holds no empty lines.
    if (!IsSocialWidgetLine(line)) {
      if (!first) out += '\n';
      out += line;
      first = false;
    }
    if (end == text.size()) break;
    start = end + 1;
  }
  return out;
}

}  // namespace cv
