/*
 * Reduces an HTML article page to a short plain-text abstract. ExtractArticleText blanks the line
 * ends, cuts whole elements and comments, converts the rest to text and drops the headline; then
 * it picks a paragraph, lengthens it with the lines behind it and cuts the result at a word end.
 * The order counts: once the page's own line ends are blanks, a line end met by the paragraph
 * search can only come from the conversion. No function keeps state between calls, and only the
 * default length is read from outside, in g_Options.
 */
#include "panes/text_extract.h"

#include <algorithm>
#include <array>

#include "pages/html_to_text.h"
#include "panes/article_page.h"
#include "reviews/reg_matcher.h"
#include "reviews/text_tables.h"
#include "store/options_data.h"

namespace cv {
namespace {

constexpr int kDefaultAbstractChars = 280;
constexpr size_t kHeadlineWindow = 1024;
// The search uses only the start of the title, so a headline that differs from it further on is
// still found.
constexpr size_t kHeadlinePrefix = 20;
constexpr size_t kHeadlineSlack = 50;
constexpr int kParagraphAttempts = 8;
constexpr size_t kLongEnoughLine = 55;

// The classes of the C library's "C" locale, one flag byte per code.
struct AsciiClasses {
  std::array<bool, 256> alnum{}, punct{}, space{}, headlineLetter{};
  constexpr AsciiClasses() {
    for (int c = 0; c < 256; ++c) {
      const bool digit = c >= '0' && c <= '9';
      const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      alnum[c] = digit || letter;
      punct[c] = c > 0x20 && c < 0x7F && !digit && !letter;
      space[c] = c == ' ' || (c >= '\t' && c <= '\r');
      // Capitals are left out because SkipHeadline asks only about text it has already
      // lower-cased.
      headlineLetter[c] = digit || (c >= 'a' && c <= 'z');
    }
    // The accented lower-case letters that end the skip behind a headline.
    for (unsigned char c : {0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xE6, 0xF4,
                            0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xE3, 0xF5, 0xFA, 0xFD})
      headlineLetter[c] = true;
  }
};
constexpr AsciiClasses kClasses;

// Where char is signed, a code above 0x7F would otherwise become a negative index into the tables.
unsigned char U(char c) { return static_cast<unsigned char>(c); }
bool IsAlnum(char c) { return kClasses.alnum[U(c)]; }
bool IsPunct(char c) { return kClasses.punct[U(c)]; }
bool IsSpace(char c) { return kClasses.space[U(c)]; }
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

void TrimLeft(std::string& s) {
  size_t i = 0;
  while (i < s.size() && IsSpace(s[i])) ++i;
  s.erase(0, i);
}

void TrimRight(std::string& s) {
  while (!s.empty() && IsSpace(s.back())) s.pop_back();
}

bool IsCutCharacter(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '.' || c == ',' || c == ':' || c == ';' ||
         c == '?' || c == '!';
}

// A letter or digit of code page 1252: the accented letters of a title's last word
// belong to it as much as the plain ones.
bool IsTitleLetter(char c) {
  const unsigned char u = U(c);
  if (IsAlnum(c)) return true;
  if (u >= 0xC0) return u != 0xD7 && u != 0xF7;  // not the signs of times and division
  return u == 0x8A || u == 0x8C || u == 0x8E || u == 0x9A || u == 0x9C || u == 0x9E || u == 0x9F;
}

// Cuts the title at " pag." and then drops everything behind its last letter or digit: "Titolo -
// pag. 12" becomes "Titolo". A title without a letter or digit ends up empty, and SkipHeadline
// then does nothing.
std::string CleanTitle(std::string_view title) {
  std::string t(title);
  const size_t pag = t.find(" pag.");
  if (pag != std::string::npos) t.erase(pag);
  size_t end = t.size();
  while (end > 0 && !IsTitleLetter(t[end - 1])) --end;
  t.erase(end);
  return t;
}

// Drops the headline from the text: from the title's occurrence on, over the part the
// title shares and the punctuation behind it.
void SkipHeadline(std::string& text, const std::string& title) {
  // So short a title could match by chance inside another word, and all text before the match
  // would be lost.
  if (title.size() < 4) return;
  const std::string_view window = std::string_view(text).substr(0, kHeadlineWindow);
  const int found = FindFoldedText(window, std::string_view(title).substr(0, kHeadlinePrefix));
  if (found < 0) return;
  const size_t p = static_cast<size_t>(found);
  // The slack bounds the skip: at most 50 characters beyond the title's length can go.
  std::string piece = Lower(std::string_view(text).substr(p, title.size() + kHeadlineSlack));
  for (char& c : piece)
    if (c == '\n' || c == '\r') c = ' ';
  const std::string lowerTitle = Lower(title);
  // First k passes what text and title share, then anything that is no headline letter. For the
  // title "Roma oggi" and the text "ROMA OGGI - Il sindaco" it passes 9 characters, then " - ",
  // and "Il sindaco" remains.
  size_t k = 0;
  while (k < piece.size() && k < lowerTitle.size() && piece[k] == lowerTitle[k]) ++k;
  while (k < piece.size() && !kClasses.headlineLetter[U(piece[k])]) ++k;
  text.erase(0, p + k);
}

}  // namespace

// The result counts folded characters, so each CR LF pair before the match makes it one less than
// the offset in the text: "b" in "a\r\nb" is found at 2 but stands at 3.
int FindFoldedText(std::string_view text, std::string_view what) {
  std::string folded;
  folded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    if (c == '\r' || c == '\n') c = ' ';
    folded += AsciiLower(c);
  }
  const size_t at = folded.find(Lower(what));
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

std::string SkipLeadingBracket(std::string_view text) {
  if (text.empty() || (text[0] != '(' && text[0] != '[')) return std::string(text);
  // The first closing bracket of the same kind counts, without nesting: "(a (b) c) d" gives "c)
  // d".
  const size_t close = text.find(text[0] == '(' ? ')' : ']');
  if (close == std::string_view::npos) return std::string(text);
  size_t i = close + 1;
  static constexpr std::string_view kSkipped = " \t\r\n.,-()[]^~<>!=";
  while (i < text.size() && kSkipped.find(text[i]) != std::string_view::npos) ++i;
  return std::string(text.substr(i));
}

std::string ExtractArticleText(std::string_view page, std::string_view title) {
  const int n = g_Options.abstractChars > 0 ? g_Options.abstractChars : kDefaultAbstractChars;
  return ExtractArticleText(page, title, n);
}

std::string ExtractArticleText(std::string_view pageIn, std::string_view titleIn, int maxChars) {
  // At least 2, because the cut below computes n - 2 without a sign.
  const size_t n = static_cast<size_t>(std::max(maxChars, 2));
  const std::string title = CleanTitle(titleIn);

  std::string text(pageIn);
  // One blank for each character keeps the length, so the position FindFoldedText returns for
  // "<body" is also an offset into this text.
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  std::string folded = text;
  FoldCaseInPlace(folded);
  // The last argument is the length of "<" and the name, 6 for "title", just as 4 is the length of
  // "<!--".
  for (const std::string element : {"title", "script", "a", "select", "style"})
    RemoveFoldedMatches(text, folded, ElementPattern(element), 1 + element.size());
  // Comments are cut with regard to case; the pattern has no letters, so the folded
  // twin finds the same matches.
  RemoveFoldedMatches(text, folded, "<!--.*-->", 4);
  const int body = FindFoldedText(text, "<body");
  // Neither -1 (not found) nor 0 leaves anything to cut in front.
  if (body > 0) text.erase(0, static_cast<size_t>(body));
  int tagState = 0;
  HtmlToTextNoScripts(text, tagState);

  SkipHeadline(text, title);
  TrimLeft(text);

  // The first paragraph: the first line longer than 55 characters, else the longest
  // of the first eight lines (the earlier one on a tie).
  std::string abstract;
  size_t best = 0, s = 0, c = 0;
  // Empty lines use up attempts too. Once the text runs out, the remaining attempts pass without
  // effect.
  for (int attempt = 0; attempt < kParagraphAttempts; ++attempt) {
    if (s >= text.size()) continue;
    const size_t f = text.find('\n', s);
    // A last line without a line end is no candidate; if no line qualifies, the whole text becomes
    // the abstract.
    if (f == std::string::npos) continue;
    if (f - s > best) {
      abstract = text.substr(s, f - s);
      best = f - s;
      // c stays on the line end of the chosen paragraph, not behind it. The first pass of the loop
      // below therefore appends an empty piece, which merely closes the paragraph with a full stop
      // if it lacks punctuation.
      c = f;
      if (best > kLongEnoughLine) break;
    }
    s = f + 1;
  }

  if (abstract.empty()) {
    abstract = text;
  } else {
    while (abstract.size() < n) {
      const size_t f = c < text.size() ? text.find('\n', c) : std::string::npos;
      if (f != std::string::npos) {
        TrimLeft(abstract);
        const char last = abstract.size() <= 1 ? (abstract.empty() ? '\0' : abstract[0]) : abstract.back();
        if (!IsPunct(last)) abstract += '.';
        abstract += ' ';
        abstract += SkipLeadingBracket(std::string_view(text).substr(c, f - c));
        // Removes the blank just added when the piece was empty, so empty lines leave no gaps.
        TrimRight(abstract);
        c = f + 1;
        continue;
      }
      // The remainder has no line end, so it is the last piece, and the loop ends after it.
      if (c < text.size()) {
        std::string rest = text.substr(c);
        TrimLeft(rest);
        abstract += ' ';
        abstract += SkipLeadingBracket(rest);
      }
      break;
    }
  }

  // Up to n + 1 characters stay whole. With n = 280, a text of 282 is cut to 278 or fewer before
  // the dots.
  if (abstract.size() > n + 1) {
    const char firstCut = abstract[n - 2];
    abstract.erase(n - 2);
    // If the first character cut off is a blank or punctuation, the kept part already ends with a
    // word. Otherwise the broken word goes: with n = 10, "alpha beta gamma" is cut to "alpha be"
    // and ends as "alpha...". A single long word leaves only the dots.
    if (!IsCutCharacter(firstCut)) {
      size_t at = abstract.size();
      while (at > 0 && !IsCutCharacter(abstract[at - 1])) --at;
      abstract.erase(at == 0 ? 0 : at - 1);
    }
    TrimRight(abstract);
    abstract += "...";
  }
  return abstract;
}

}  // namespace cv
