// Word extraction and the plausibility filter.
#include "reviews/word_extract.h"

#include <cstring>

#include "reviews/text_tables.h"

namespace cv {
namespace {

constexpr size_t kMaxWord = 40;

// The character classes the plausibility filter asks about, one table lookup a byte.
enum : unsigned char { kDigit = 1, kLetter = 2, kUpper = 4, kVowel = 8, kSpace = 16 };
constexpr CharTable MakeClasses() {
  CharTable t{};
  for (int c = 0; c < 256; ++c) {
    t[c] = static_cast<unsigned char>((g_DigitTable[c] ? kDigit : 0) | (g_LetterTable[c] ? kLetter : 0) |
                                      (g_UpperTable[c] ? kUpper : 0) | (g_VowelTable[c] ? kVowel : 0) |
                                      (g_SpaceTable[c] ? kSpace : 0));
  }
  return t;
}
constexpr CharTable kClasses = MakeClasses();

bool IsTwoDigitNumber(std::string_view w) {
  return w.size() == 2 && InTable(g_DigitTable, w[0]) && InTable(g_DigitTable, w[1]);
}

// `word` (at most kMaxWord bytes) folded into `out`.
std::string_view FoldInto(std::string_view word, char* out) {
  for (size_t i = 0; i < word.size(); ++i) out[i] = FoldChar(word[i]);
  return {out, word.size()};
}

// Candidates gathered for the sink, handed over in runs.
class CandidateBatch {
 public:
  CandidateBatch(int language, WordSink& sink) : language_(language), sink_(sink) {}
  ~CandidateBatch() { Flush(); }
  void Add(std::string_view c, bool afterArt) {
    if (count_ == kSize) Flush();
    // Field by field: a whole-record copy would store and reload it in halves.
    items_[count_].text = c;
    items_[count_].afterArt = afterArt;
    ++count_;
  }
  void Flush() {
    if (count_ != 0) sink_.AddCandidates(language_, items_, count_);
    count_ = 0;
  }

 private:
  static constexpr size_t kSize = 64;
  int language_;
  WordSink& sink_;
  WordSink::Candidate items_[kSize];
  size_t count_ = 0;
};

// The word itself, then the parts before and after each hyphen or ampersand, each
// once. A word of kMaxWord bytes has at most 2 * 39 parts.
void CountWord(CandidateBatch& batch, std::string_view word, bool afterArt) {
  size_t separator = 0;
  while (separator < word.size() && word[separator] != '-' && word[separator] != '&') ++separator;
  if (separator == word.size()) {  // the usual word: itself alone
    batch.Add(word, afterArt);
    return;
  }
  std::string_view candidates[2 * kMaxWord + 1];
  size_t count = 0;
  auto add = [&](std::string_view c) {
    for (size_t i = 0; i < count; ++i)
      if (candidates[i] == c) return;
    candidates[count++] = c;
  };
  add(word);
  for (size_t i = separator; i < word.size(); ++i) {
    if (word[i] == '-' || word[i] == '&') {
      add(word.substr(0, i));
      add(word.substr(i + 1));
    }
  }
  for (size_t i = 0; i < count; ++i) batch.Add(candidates[i], afterArt);
}

// Word characters for the run of a word: kRunWord, and kRunSeparator besides for the
// hyphen and the ampersand that split a word into parts.
enum : unsigned char { kRunWord = 1, kRunSeparator = 2 };
constexpr CharTable MakeRunClasses() {
  CharTable t{};
  for (int c = 0; c < 256; ++c)
    t[c] = static_cast<unsigned char>((g_WordCharTable[c] ? kRunWord : 0) | (c == '-' || c == '&' ? kRunSeparator : 0));
  return t;
}
constexpr CharTable kRunClass = MakeRunClasses();

class MapSink : public WordSink {
 public:
  explicit MapSink(WordMap& words) : words_(words) {}
  void Add(std::string_view foldedWord) override { ++words_[std::string(foldedWord)]; }

 private:
  WordMap& words_;
};

}  // namespace

CandidateVerdict JudgeCandidate(int language, std::string_view candidate, char* folded) {
  if (candidate.size() < 2 || candidate.size() > kMaxWord || !InTable(g_WordStartTable, candidate[0]))
    return CandidateVerdict::kNever;
  if (!IsPlausibleWord(candidate, language)) return CandidateVerdict::kNever;
  if (IsStopWord(language, FoldInto(candidate, folded))) return CandidateVerdict::kNever;
  // A two-digit number counts only as an article number ("art. 18").
  return IsTwoDigitNumber(candidate) ? CandidateVerdict::kAfterArt : CandidateVerdict::kAlways;
}

void WordSink::AddCandidate(int language, std::string_view candidate, bool afterArt) {
  char folded[kMaxWord];
  const CandidateVerdict verdict = JudgeCandidate(language, candidate, folded);
  if (verdict == CandidateVerdict::kAlways || (verdict == CandidateVerdict::kAfterArt && afterArt))
    Add(std::string_view(folded, candidate.size()));
}

void WordSink::AddCandidates(int language, const Candidate* candidates, size_t count) {
  for (size_t i = 0; i < count; ++i) AddCandidate(language, candidates[i].text, candidates[i].afterArt);
}

void ExtractWords(int language, WordSink& sink, std::string_view text) {
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  // Whether the word before, folded, begins with "art".
  bool afterArt = false;
  CandidateBatch batch(language, sink);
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
    // The run of word characters, noting on the way whether a hyphen or an ampersand
    // is among them (most words have none and need no look for their parts).
    unsigned seen = kRunClass[Byte(c)];
    for (unsigned k; i < text.size() && (k = kRunClass[Byte(text[i])]) != 0; ++i) seen |= k;
    if (i - start > kMaxWord) continue;
    size_t end = i;
    while (end > start && !InTable(g_WordEndTable, text[end - 1])) --end;
    if (end - start < 2) continue;
    const std::string_view word = text.substr(start, end - start);
    if (seen & kRunSeparator) CountWord(batch, word, afterArt);
    else batch.Add(word, afterArt);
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
    const unsigned char k = kClasses[Byte(c)];
    digits += k & kDigit;
    letters += (k & kLetter) != 0;
    uppers += (k & kUpper) != 0;
    vowels += (k & kVowel) != 0;
    others += (k & (kDigit | kLetter | kSpace)) == 0;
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

  // Runs of repeated characters, vowels, consonants and symbols betray noise. Digits
  // end every run; symbols end all but their own; a blank is neither vowel nor
  // consonant. Computed without branches (vowels and consonants alternate at random).
  int repeat = 0, vowelRun = 0, consonantRun = 0, otherRun = 0;
  char last = 0;
  bool noise = false;
  for (char c : word) {
    const unsigned char k = kClasses[Byte(c)];
    const bool digit = (k & kDigit) != 0;
    const bool symbol = !digit && (k & (kLetter | kSpace)) == 0;
    const bool rest = !digit && !symbol;  // a letter or a blank
    otherRun = symbol ? otherRun + 1 : 0;
    repeat = rest ? (c == last ? repeat + 1 : 1) : 0;
    last = rest ? c : 0;
    const bool vowel = rest && (k & kVowel) != 0;
    const bool consonant = rest && !vowel && (k & kLetter) != 0;
    vowelRun = vowel ? vowelRun + 1 : 0;
    consonantRun = consonant ? consonantRun + 1 : 0;
    noise |= (otherRun >= 3) | (repeat >= 4) | (vowelRun >= 6) | (consonantRun >= 5);
  }
  return !noise;
}

}  // namespace cv
