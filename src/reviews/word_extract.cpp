// Word extraction and the plausibility filter.
#include "reviews/word_extract.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "reviews/text_tables.h"

namespace cv {
namespace {

constexpr size_t kMaxWord = 40;

bool IsTwoDigitNumber(std::string_view w) {
  return w.size() == 2 && InTable(g_DigitTable, w[0]) && InTable(g_DigitTable, w[1]);
}

std::string Folded(std::string_view w) {
  std::string s(w);
  FoldCaseInPlace(s);
  return s;
}

void CountWord(int language, WordMap& words, std::string_view word, const std::string& previous) {
  // The word itself, then the parts before and after each hyphen or ampersand.
  std::vector<std::string_view> candidates{word};
  auto add = [&](std::string_view c) {
    if (std::find(candidates.begin(), candidates.end(), c) == candidates.end()) candidates.push_back(c);
  };
  for (size_t i = 0; i < word.size(); ++i) {
    if (word[i] == '-' || word[i] == '&') {
      add(word.substr(0, i));
      add(word.substr(i + 1));
    }
  }
  for (std::string_view c : candidates) {
    if (c.size() < 2 || !InTable(g_WordStartTable, c[0])) continue;
    if (!IsPlausibleWord(c, language)) continue;
    std::string folded = Folded(c);
    if (IsStopWord(language, folded)) continue;
    // A two-digit number counts only as an article number ("art. 18").
    if (IsTwoDigitNumber(c) && previous.compare(0, 3, "art") != 0) continue;
    ++words[std::move(folded)];
  }
}

}  // namespace

void ExtractWords(int language, WordMap& words, std::string_view text) {
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  std::string previous;  // the word before, folded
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
    CountWord(language, words, word, previous);
    previous = Folded(word);
  }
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
