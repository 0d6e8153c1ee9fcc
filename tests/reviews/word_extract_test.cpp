// Word extraction for the classifier and the plausibility filter.
#include "reviews/word_extract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "golden.h"
#include "reviews/html_text.h"
#include "reviews/text_tables.h"

namespace cv {
namespace {

// The map as "word:count" items in key order, for readable expectations.
std::string Show(const WordMap& words) {
  std::string s;
  for (const auto& [w, n] : words) s += (s.empty() ? "" : " ") + w + ":" + std::to_string(n);
  return s;
}

struct ExtractCase {
  const char* name;
  int language;
  const char* text;
  const char* words;
};

const ExtractCase kExtractCases[] = {
    {"hyphenated word counts the whole and the long part", 1, "e-mail", "e-mail:1 mail:1"},
    {"article number counts after art", 1, "Art. 18 dello Statuto", "18:1 art:1 statuto:1"},
    {"article number counts after articolo", 1, "articolo 21", "21:1 articolo:1"},
    {"two-digit number at the start does not count", 1, "18 mesi", "mesi:1"},
    {"two-digit number after another word does not count", 1, "ore 18", "ore:1"},
    {"three-digit number counts", 1, "circa 300 euro", "300:1 circa:1 euro:1"},
    {"word of 41 letters counts nothing", 4, "abcdefghijabcdefghijabcdefghijabcdefghija-mail",
     ""},
    {"word of 40 letters counts", 4, "abcdefghijabcdefghijabcdefghijabcdefghij",
     "abcdefghijabcdefghijabcdefghijabcdefghij:1"},
    {"italian stop word never counts", 1, "della Della DELLA casa", "casa:1"},
    {"english stop word never counts", 4, "The the cat", "cat:1"},
    {"stop words are per language", 1, "the cat", "cat:1 the:1"},
    {"three-letter capital abbreviation counts", 4, "ONU and USA", "onu:1 usa:1"},
    {"four equal letters in a row do not count", 4, "brrrr wow zzzz", "wow:1"},
    {"keys are folded and counted", 1, "Roma ROMA roma", "roma:3"},
    {"trailing hyphens and ampersands are cut", 4, "rock& roll- band", "band:1 rock:1 roll:1"},
    {"one-letter words are passed over", 4, "a b c", ""},
    {"underscore starts no word", 4, "_init_ done", "done:1 init:1"},
    {"ampersand parts", 4, "AT&T R&D Procter&Gamble",
     "at&t:1 gamble:1 procter:1 procter&gamble:1 r&d:1"},
    {"signed numbers are words but no candidates", 4, "rate -12 and +39", "rate:1"},
    {"accented words", 1, "citt\xE0 CITT\xC0 perch\xE9", "citt\xE0:2"},
    {"text ends at a NUL", 4, "alpha\0beta", "alpha:1"},
    {"mail address", 4, "info@example.com", "com:1 info@example:1"},
    {"elided article is a word of its own", 1, "l'inflazione dell'Istat", "dell:1 inflazione:1 istat:1"},
};

TEST(ExtractWords, Cases) {
  for (const auto& c : kExtractCases) {
    WordMap words;
    ExtractWords(c.language, words, c.text);
    EXPECT_EQ(Show(words), c.words) << c.name;
  }
}

// The candidates a sink is handed, in order, each with its "after art" flag.
class CandidateRecorder : public WordSink {
 public:
  std::vector<std::pair<std::string, bool>> seen;
  void Add(std::string_view) override {}
  void AddCandidate(int, std::string_view candidate, bool afterArt) override {
    seen.emplace_back(std::string(candidate), afterArt);
  }
  void AddCandidates(int language, const Candidate* candidates, size_t count) override {
    for (size_t i = 0; i < count; ++i) AddCandidate(language, candidates[i].text, candidates[i].afterArt);
  }
};

// The scan byte by byte, as the rules read: a word starts at a word-start character
// or at a sign before a digit, runs over word characters, is passed over beyond 40
// bytes, loses what is not a word end at its end and needs 2 bytes; then the word and
// the parts around each hyphen or ampersand, each once.
std::vector<std::pair<std::string, bool>> CandidatesByteByByte(std::string_view text) {
  std::vector<std::pair<std::string, bool>> out;
  text = text.substr(0, text.find('\0'));
  bool afterArt = false;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    const bool sign = (c == '-' || c == '+') && i + 1 < text.size() && InTable(g_DigitTable, text[i + 1]);
    if (!InTable(g_WordStartTable, c) && !sign) {
      ++i;
      continue;
    }
    const size_t start = i++;
    while (i < text.size() && InTable(g_WordCharTable, text[i])) ++i;
    if (i - start > 40) continue;
    size_t end = i;
    while (end > start && !InTable(g_WordEndTable, text[end - 1])) --end;
    if (end - start < 2) continue;
    const std::string word(text.substr(start, end - start));
    std::vector<std::string> parts{word};
    for (size_t k = 0; k < word.size(); ++k) {
      if (word[k] != '-' && word[k] != '&') continue;
      for (const std::string& part : {word.substr(0, k), word.substr(k + 1)})
        if (std::find(parts.begin(), parts.end(), part) == parts.end()) parts.push_back(part);
    }
    for (const std::string& part : parts) out.emplace_back(part, afterArt);
    afterArt = word.size() >= 3 && FoldChar(word[0]) == 'a' && FoldChar(word[1]) == 'r' && FoldChar(word[2]) == 't';
  }
  return out;
}

// The scan by blocks of bytes gives the candidates of the byte-by-byte rules on texts
// heavy in the characters at the edges of the rules (signs, separators, the cp1252
// signs among the letters, every byte value now and then), of lengths that cross
// the blocks and the longest word.
TEST(ExtractWords, SameCandidatesAsTheByteByByteRules) {
  std::mt19937 rng(4602);
  const std::string edges = "aZ09-+&@_ .,'\xC0\xD6\xD7\xD8\xF6\xF7\xFF\xDF\x80\xBF";
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const size_t length = rng() % 300;
    const int wordy = 1 + static_cast<int>(rng() % 30);  // longer runs of letters when high
    for (size_t k = 0; k < length; ++k) {
      const unsigned pick = rng() % 40;
      if (pick < static_cast<unsigned>(wordy)) text += static_cast<char>('a' + rng() % 26);
      else if (pick < 38) text += edges[rng() % edges.size()];
      else text += static_cast<char>(rng() % 256);
    }
    CandidateRecorder sink;
    ExtractWords(4, sink, text);
    ASSERT_EQ(sink.seen, CandidatesByteByByte(text)) << "round " << round;
  }
}

// A sink may extract the words of another text while it is handed candidates: the
// text being scanned keeps its own words.
TEST(ExtractWords, SinkThatExtractsWordsItself) {
  class Nested : public CandidateRecorder {
   public:
    void AddCandidates(int language, const Candidate* candidates, size_t count) override {
      CandidateRecorder::AddCandidates(language, candidates, count);
      CandidateRecorder inner;
      ExtractWords(language, inner, std::string(500, ' ') + "altro testo, tutt'altro");
    }
  };
  std::string text;
  for (int i = 0; i < 200; ++i) text += "parola" + std::to_string(i) + " e-mail ";
  Nested sink;
  ExtractWords(4, sink, text);
  EXPECT_EQ(sink.seen, CandidatesByteByByte(text));
}

TEST(ExtractWords, AddsToTheCallersMap) {
  WordMap words{{"roma", 2}};
  ExtractWords(1, words, "Roma e Milano");
  EXPECT_EQ(Show(words), "milano:1 roma:3");
}

TEST(ExtractWords, GoldenArticle) {
  std::string text = test::ReadFixture("pages/quotidiano.html");
  StripHtml(text);
  WordMap words;
  ExtractWords(1, words, text);
  std::string out;
  for (const auto& [w, n] : words) out += w + "\t" + std::to_string(n) + "\n";
  test::ExpectGolden("pages/quotidiano.words.txt", out);
}

struct PlausibleCase {
  const char* word;
  int language;
  bool plausible;
};

const PlausibleCase kPlausibleCases[] = {
    {"1999", 1, true},          // digits only
    {"-+", 1, true},            // symbols only
    {"a&b&c", 4, false},        // two ampersands
    {"l''a", 1, false},         // two apostrophes
    {"a@b@c", 4, false},        // two at signs
    {"x", 4, false},            // too short
    {"a-", 4, false},           // one character besides symbols
    {"USA", 4, true},           // all capitals
    {"G8", 4, true},            // capitals and digits
    {"strn", 1, true},          // no vowel, short
    {"strnx", 1, false},        // no vowel, more than 4
    {"Prszcz", 4, false},       // no vowel, more than 4
    {"Prszcz", 6, true},        // vowel rules only for 1 to 4; capital start
    {"aeio", 2, false},         // only vowels, more than 3
    {"aei", 2, true},
    {"a-b-c-d-e-f-g", 4, false},  // more than 5 symbols
    {"abc1234567defghij", 4, false},  // 7 digits and 10 letters... and more than 6 each
    {"Xzzzz", 6, true},          // capital start skips the run rules
    {"azzzz", 6, false},         // four equal letters
    {"bzzz", 4, true},
    {"queueing", 4, true},
    {"aaeiouu", 7, false},       // six vowels in a row
    {"strengths", 4, false},     // five consonants in a row (ngths)
    {"ab--c", 4, true},
    {"ab---c", 4, false},        // three symbols in a row
    {"a1---1b", 4, false},
    {"\xE9t\xE9", 2, true},
    {"", 4, false},
};

TEST(IsPlausibleWord, Cases) {
  for (const auto& c : kPlausibleCases)
    EXPECT_EQ(IsPlausibleWord(c.word, c.language), c.plausible) << c.word << " / " << c.language;
}

}  // namespace
}  // namespace cv
