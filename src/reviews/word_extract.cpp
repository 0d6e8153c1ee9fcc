// Word extraction and the plausibility filter.
#include "reviews/word_extract.h"

#include <cstring>

#include "reviews/text_tables.h"

namespace cv {
namespace {

constexpr size_t kMaxWord = 40;

bool IsTwoDigitNumber(std::string_view w) {
  return w.size() == 2 && InTable(g_DigitTable, w[0]) && InTable(g_DigitTable, w[1]);
}

// `word` (at most kMaxWord bytes) folded into `out`.
std::string_view FoldInto(std::string_view word, char* out) {
  for (size_t i = 0; i < word.size(); ++i) out[i] = FoldChar(word[i]);
  return {out, word.size()};
}

// The word itself, then the parts before and after each hyphen or ampersand, each
// once. A word of kMaxWord bytes has at most 2 * 39 parts.
void CountWord(int language, WordSink& sink, std::string_view word, bool afterArt) {
  std::string_view candidates[2 * kMaxWord + 1];
  size_t count = 0;
  auto add = [&](std::string_view c) {
    for (size_t i = 0; i < count; ++i)
      if (candidates[i] == c) return;
    candidates[count++] = c;
  };
  add(word);
  for (size_t i = 0; i < word.size(); ++i) {
    if (word[i] == '-' || word[i] == '&') {
      add(word.substr(0, i));
      add(word.substr(i + 1));
    }
  }
  char folded[kMaxWord];
  for (size_t i = 0; i < count; ++i) {
    const std::string_view c = candidates[i];
    if (c.size() < 2 || !InTable(g_WordStartTable, c[0])) continue;
    if (!IsPlausibleWord(c, language)) continue;
    const std::string_view f = FoldInto(c, folded);
    if (IsStopWord(language, f)) continue;
    // A two-digit number counts only as an article number ("art. 18").
    if (IsTwoDigitNumber(c) && !afterArt) continue;
    sink.Add(f);
  }
}

class MapSink : public WordSink {
 public:
  explicit MapSink(WordMap& words) : words_(words) {}
  void Add(std::string_view foldedWord) override { ++words_[std::string(foldedWord)]; }

 private:
  WordMap& words_;
};

}  // namespace

void ExtractWords(int language, WordSink& sink, std::string_view text) {
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  // Whether the word before, folded, begins with "art".
  bool afterArt = false;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    const bool signedNumber = (c == '-' || c == '+') && i + 1 < text.size() &&
                              InTable(g_DigitTable, text[i + 1]);
    if (!InTable(g_WordStartTable, c) && !signedNumber) {
      ++i;
      continue;
    }
    const size_t start = i++;
    while (i < text.size() && InTable(g_WordCharTable, text[i])) ++i;
    if (i - start > kMaxWord) continue;
    size_t end = i;
    while (end > start && !InTable(g_WordEndTable, text[end - 1])) --end;
    if (end - start < 2) continue;
    const std::string_view word = text.substr(start, end - start);
    CountWord(language, sink, word, afterArt);
    afterArt = word.size() >= 3 && FoldChar(word[0]) == 'a' && FoldChar(word[1]) == 'r' && FoldChar(word[2]) == 't';
  }
}

void ExtractWords(int language, WordMap& words, std::string_view text) {
  MapSink sink(words);
  ExtractWords(language, sink, text);
}

bool IsPlausibleWord(std::string_view word, int language) {
  const size_t n = word.size();
  size_t digits = 0, letters = 0, uppers = 0, vowels = 0, others = 0;
  size_t amps = 0, quotes = 0, ats = 0;
  for (char c : word) {
    const bool digit = InTable(g_DigitTable, c), letter = InTable(g_LetterTable, c);
    digits += digit;
    letters += letter;
    uppers += InTable(g_UpperTable, c);
    vowels += InTable(g_VowelTable, c);
    if (!digit && !letter && !InTable(g_SpaceTable, c)) ++others;
    amps += c == '&';
    quotes += c == '\'';
    ats += c == '@';
  }
  if (amps > 1 || quotes > 1 || ats > 1) return false;
  if (n > 0 && digits + others == n) return true;
  if (n - others < 2 || n < 2) return false;
  if (uppers + digits + others == n) return true;
  if (language >= 1 && language <= 4) {
    if ((vowels == 0 && n > 4) || (vowels == n && n > 3)) return false;
  }
  if (others > 5 || (digits > 6 && letters > 6)) return false;
  if (InTable(g_UpperTable, word[0])) return true;

  // Runs of repeated characters, vowels, consonants and symbols betray noise.
  int repeat = 0, vowelRun = 0, consonantRun = 0, otherRun = 0;
  char last = 0;
  for (char c : word) {
    if (InTable(g_DigitTable, c)) {
      repeat = vowelRun = consonantRun = otherRun = 0;
      last = 0;
    } else if (IsPunctuation(c)) {
      if (++otherRun >= 3) return false;
      repeat = vowelRun = consonantRun = 0;
      last = 0;
    } else {
      otherRun = 0;
      repeat = c == last ? repeat + 1 : 1;
      last = c;
      if (repeat >= 4) return false;
      if (InTable(g_VowelTable, c)) {
        if (++vowelRun >= 6) return false;
        consonantRun = 0;
      } else if (InTable(g_LetterTable, c)) {
        if (++consonantRun >= 5) return false;
        vowelRun = 0;
      } else {
        vowelRun = consonantRun = 0;  // a blank is neither
      }
    }
  }
  return true;
}

}  // namespace cv
