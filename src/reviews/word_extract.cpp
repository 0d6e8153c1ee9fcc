// Word extraction and the plausibility filter.
#include "reviews/word_extract.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "reviews/text_tables.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The bytes of a text sorted into bit masks, 64 bytes a block (bit k for byte k of
// the block), so that the scan finds the start and the end of each word by counting
// bits instead of a test per byte whose outcome changes at every word's end.
struct ScanBlock {
  uint64_t start = 0;  // a word may start here: a word start, or a sign before a digit
  uint64_t word = 0;   // a word character
  uint64_t split = 0;  // a hyphen or an ampersand, which split a word into parts
};

// The masks of one block of 64 bytes; `digits` and `signs` are the digit and the
// "+"/"-" bytes, for the signed numbers, which the caller joins across blocks.
struct RawMasks {
  uint64_t start, word, split, digits, signs;
};

enum : unsigned char { kScanStart = 1, kScanWord = 2, kScanSplit = 4, kScanDigit = 8, kScanSign = 16 };
constexpr CharTable MakeScanClasses() {
  CharTable t{};
  for (int c = 0; c < 256; ++c) {
    t[c] = static_cast<unsigned char>((g_WordStartTable[c] ? kScanStart : 0) | (g_WordCharTable[c] ? kScanWord : 0) |
                                      (c == '-' || c == '&' ? kScanSplit : 0) | (g_DigitTable[c] ? kScanDigit : 0) |
                                      (c == '-' || c == '+' ? kScanSign : 0));
  }
  return t;
}
constexpr CharTable kScanClass = MakeScanClasses();

#if defined(__SSE2__)
// Bytes of `x` from lo to hi (unsigned).
inline __m128i InRange(__m128i x, unsigned char lo, unsigned char hi) {
  const __m128i shifted = _mm_sub_epi8(x, _mm_set1_epi8(static_cast<char>(lo)));
  return _mm_cmpeq_epi8(_mm_subs_epu8(shifted, _mm_set1_epi8(static_cast<char>(hi - lo))), _mm_setzero_si128());
}
inline __m128i Is(__m128i x, char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); }
inline uint64_t Bits(__m128i m) { return static_cast<uint16_t>(_mm_movemask_epi8(m)); }
#endif

RawMasks MarkBlock(const char* p) {
  RawMasks m{};
#if defined(__SSE2__)
  // The classes of kScanClass by ranges: digits, ASCII letters (either case), and
  // the cp1252 letters from 0xC0 on but for the signs 0xD7 and 0xF7.
  for (int k = 0; k < 4; ++k) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i digit = InRange(x, '0', '9');
    const __m128i ascii = InRange(_mm_or_si128(x, _mm_set1_epi8(0x20)), 'a', 'z');
    const __m128i high = _mm_andnot_si128(_mm_or_si128(Is(x, '\xD7'), Is(x, '\xF7')), InRange(x, 0xC0, 0xFF));
    const __m128i start = _mm_or_si128(digit, _mm_or_si128(ascii, high));
    const __m128i split = _mm_or_si128(Is(x, '-'), Is(x, '&'));
    const __m128i word = _mm_or_si128(_mm_or_si128(start, split), _mm_or_si128(Is(x, '@'), Is(x, '_')));
    const __m128i sign = _mm_or_si128(Is(x, '-'), Is(x, '+'));
    const int at = 16 * k;
    m.start |= Bits(start) << at;
    m.word |= Bits(word) << at;
    m.split |= Bits(split) << at;
    m.digits |= Bits(digit) << at;
    m.signs |= Bits(sign) << at;
  }
#else
  for (int k = 0; k < 64; ++k) {
    const unsigned c = kScanClass[Byte(p[k])];
    m.start |= uint64_t{(c & kScanStart) != 0} << k;
    m.word |= uint64_t{(c & kScanWord) != 0} << k;
    m.split |= uint64_t{(c & kScanSplit) != 0} << k;
    m.digits |= uint64_t{(c & kScanDigit) != 0} << k;
    m.signs |= uint64_t{(c & kScanSign) != 0} << k;
  }
#endif
  return m;
}

// The masks of `text` into `blocks`, with two empty blocks behind it: a run of word
// characters always ends, and a look at the block after any byte of the text is safe.
void MarkText(std::string_view text, std::vector<ScanBlock>& blocks) {
  const size_t whole = text.size() / 64;
  blocks.resize(whole + 2);
  char tail[64] = {};
  std::memcpy(tail, text.data() + 64 * whole, text.size() - 64 * whole);
  RawMasks before{};
  for (size_t b = 0; b <= whole + 1; ++b) {
    const RawMasks m = b < whole ? MarkBlock(text.data() + 64 * b) : b == whole ? MarkBlock(tail) : RawMasks{};
    // A "+" or "-" followed by a digit starts a signed number.
    if (b > 0) blocks[b - 1] = {before.start | (before.signs & (before.digits >> 1 | m.digits << 63)), before.word,
                                before.split};
    before = m;
  }
  blocks[whole + 1] = {};
}

// The first position from `from` on whose bit in `Field` is set (or clear, with
// kClear); past the text when none is.
template <uint64_t ScanBlock::*Field, bool kClear>
inline __attribute__((always_inline)) size_t NextMarked(const std::vector<ScanBlock>& blocks, size_t from) {
  size_t b = from / 64;
  const uint64_t flip = kClear ? ~uint64_t{0} : 0;
  uint64_t m = ((blocks[b].*Field) ^ flip) & (~uint64_t{0} << (from % 64));
  while (m == 0) {
    if (++b == blocks.size()) return 64 * b;
    m = (blocks[b].*Field) ^ flip;
  }
  return 64 * b + static_cast<size_t>(std::countr_zero(m));
}

// Whether a bit of `field` is set for a byte in [from, to), a stretch of at most
// kMaxWord bytes of the text.
bool MarkedBetween(const std::vector<ScanBlock>& blocks, uint64_t ScanBlock::*field, size_t from, size_t to) {
  const size_t b = from / 64, shift = from % 64;
  uint64_t bits = (blocks[b].*field) >> shift;
  if (shift != 0) bits |= (blocks[b + 1].*field) << (64 - shift);
  return (bits & ((uint64_t{1} << (to - from)) - 1)) != 0;
}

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
  // The masks of one text at a time on a thread keep their memory from text to text;
  // a sink that extracts words itself meanwhile gets masks of its own.
  thread_local std::vector<ScanBlock> kept;
  thread_local bool keptInUse = false;
  std::vector<ScanBlock> own;
  const bool useKept = !keptInUse;
  std::vector<ScanBlock>& blocks = useKept ? kept : own;
  struct Release {
    bool active;
    ~Release() {
      if (active) keptInUse = false;
    }
  } release{useKept};
  keptInUse = true;
  MarkText(text, blocks);
  // Whether the word before, folded, begins with "art".
  bool afterArt = false;
  CandidateBatch batch(language, sink);
  size_t i = 0;
  for (;;) {
    const size_t start = NextMarked<&ScanBlock::start, false>(blocks, i);
    if (start >= text.size()) break;
    // The run of word characters goes on to the first byte that is none (the blocks
    // behind the text have none).
    i = NextMarked<&ScanBlock::word, true>(blocks, start + 1);
    if (i - start > kMaxWord) continue;
    size_t end = i;
    while (end > start && !InTable(g_WordEndTable, text[end - 1])) --end;
    if (end - start < 2) continue;
    const std::string_view word = text.substr(start, end - start);
    // Most words have no hyphen or ampersand and need no look for their parts.
    if (MarkedBetween(blocks, &ScanBlock::split, start, end)) CountWord(batch, word, afterArt);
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
