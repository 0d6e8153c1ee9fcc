// The code-page 1252 tables, the stop-word lists and the folded searches.
#include "reviews/text_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace cv {
namespace {

struct ClassCase {
  const char* name;
  const CharTable* table;
  unsigned char c;
  bool member;
};

const ClassCase kClassCases[] = {
    {"nul is in no table", &g_WordCharTable, 0, false},
    {"space: blank", &g_SpaceTable, ' ', true},
    {"space: tab", &g_SpaceTable, '\t', true},
    {"space: vertical tab is not", &g_SpaceTable, '\v', false},
    {"space: nbsp is not", &g_SpaceTable, 0xA0, false},
    {"letter: underscore", &g_LetterTable, '_', true},
    {"letter: times sign is not", &g_LetterTable, 0xD7, false},
    {"letter: division sign is not", &g_LetterTable, 0xF7, false},
    {"letter: y diaeresis", &g_LetterTable, 0xFF, true},
    {"letter: digit is not", &g_LetterTable, '7', false},
    {"word char: at sign", &g_WordCharTable, '@', true},
    {"word char: ampersand", &g_WordCharTable, '&', true},
    {"word char: hyphen", &g_WordCharTable, '-', true},
    {"word char: apostrophe is not", &g_WordCharTable, '\'', false},
    {"word start: underscore is not", &g_WordStartTable, '_', false},
    {"word start: hyphen is not", &g_WordStartTable, '-', false},
    {"word start: digit", &g_WordStartTable, '0', true},
    {"word start: e grave", &g_WordStartTable, 0xE8, true},
    {"word end: same as word start", &g_WordEndTable, 0xC0, true},
    {"upper: sharp s counts as upper", &g_UpperTable, 0xDF, true},
    {"upper: times sign is not", &g_UpperTable, 0xD7, false},
    {"upper: a grave is not", &g_UpperTable, 0xE0, false},
    {"vowel: y is not", &g_VowelTable, 'y', false},
    {"vowel: eth counts", &g_VowelTable, 0xF0, true},
    {"vowel: n tilde is not", &g_VowelTable, 0xF1, false},
    {"vowel: C cedilla is not", &g_VowelTable, 0xC7, false},
    {"vowel: O stroke", &g_VowelTable, 0xD8, true},
    {"vowel: y acute is not", &g_VowelTable, 0xFD, false},
    {"hex: F", &g_HexDigitTable, 'F', true},
    {"hex: g is not", &g_HexDigitTable, 'g', false},
    {"digit: 9", &g_DigitTable, '9', true},
};

TEST(TextTables, CharacterClasses) {
  for (const auto& c : kClassCases)
    EXPECT_EQ((*c.table)[c.c] != 0, c.member) << c.name;
}

TEST(TextTables, CaseMapsJoinFiftySevenPairs) {
  int folded = 0, raised = 0;
  for (int c = 0; c < 256; ++c) {
    folded += g_FoldTable[c] != c;
    raised += g_UpperCaseMap[c] != c;
  }
  EXPECT_EQ(folded, 57);
  EXPECT_EQ(raised, 57);
  struct {
    const CharTable* map;
    unsigned char from, to;
  } cases[] = {
      {&g_FoldTable, 'Q', 'q'},     {&g_FoldTable, 0xC8, 0xE8},   // È -> è
      {&g_FoldTable, 0xDF, 0xFF},   // ß -> ÿ, not itself
      {&g_FoldTable, 0xD7, 0xD7},   {&g_FoldTable, 0xF7, 0xF7},   // × and ÷ stay
      {&g_FoldTable, 0xFF, 0xFF},   {&g_UpperCaseMap, 0xFF, 0xDF},  // ÿ -> ß
      {&g_UpperCaseMap, 0xE0, 0xC0}, {&g_UpperCaseMap, 0xDF, 0xDF}, {&g_UpperCaseMap, 'z', 'Z'},
  };
  for (const auto& c : cases) EXPECT_EQ((*c.map)[c.from], c.to) << int(c.from);
}

TEST(TextTables, PlainTextMap) {
  const std::pair<unsigned char, char> cases[] = {
      {0x00, ' '}, {0x1F, ' '}, {'A', 'A'},  {0x7F, ' '},  {0x80, ' '}, {0x91, '\''},
      {0x92, '\''}, {0x93, '"'}, {0x94, '"'}, {0x95, ' '}, {0xA0, ' '}, {0xA1, '!'},
      {0xA2, ' '}, {0xA3, '#'}, {0xA6, '|'}, {0xAB, '<'}, {0xAD, '-'}, {0xB2, '2'},
      {0xB4, '\''}, {0xB7, '.'}, {0xBB, '>'}, {0xBF, '?'}, {0xD7, ' '}, {0xF7, ' '},
      {0xE9, '\xE9'}, {0xFF, '\xFF'},
  };
  for (const auto& [from, to] : cases) EXPECT_EQ(static_cast<char>(g_PlainTextMap[from]), to) << int(from);
}

TEST(TextTables, EntityMap) {
  EXPECT_EQ(LookupEntity("amp"), '&');
  EXPECT_EQ(LookupEntity("oslash"), 0xF8);
  EXPECT_EQ(LookupEntity("Oslash"), 0xD8);
  EXPECT_EQ(LookupEntity("szlig"), 0xDF);
  EXPECT_EQ(LookupEntity("nbsp"), ' ');
  EXPECT_EQ(LookupEntity("mdash"), '-');
  EXPECT_EQ(LookupEntity("rdquo"), '"');
  EXPECT_EQ(LookupEntity("lt"), -1);
  EXPECT_EQ(LookupEntity("quot"), -1);
  EXPECT_EQ(LookupEntity("AMP"), -1);  // names are case-sensitive
  EXPECT_EQ(LookupEntity(""), -1);
  // Both ends of the list and names that differ only in case or length.
  const std::pair<const char*, int> more[] = {
      {"AElig", 0xC6}, {"aelig", 0xE6}, {"Aacute", 0xC1}, {"ETH", 0xD0}, {"eth", 0xF0}, {"Yacute", 0xDD},
      {"yacute", 0xFD}, {"yuml", 0xFF}, {"zwnj", ' '}, {"thinsp", ' '}, {"lrm", ' '}, {"rlm", ' '},
      {"egrave", 0xE8}, {"Egrave", 0xC8}, {"ensp", ' '}, {"emsp", ' '}, {"sbquo", '\''}, {"lsquo", '\''},
      {"am", -1}, {"ampp", -1}, {"amp;", -1}, {"eacutee", -1}, {"zwnj ", -1}, {"Zwnj", -1}, {"a", -1},
      {"oslashoslash", -1}};
  for (const auto& [name, value] : more) EXPECT_EQ(LookupEntity(name), value) << name;
}

TEST(TextTables, StopWordLists) {
  const std::pair<int, size_t> sizes[] = {{1, 108}, {2, 54}, {3, 31}, {4, 89},
                                          {6, 81},  {7, 39}, {9, 24}, {130, 15}};
  for (const auto& [lang, n] : sizes) EXPECT_EQ(StopWordList(lang).size(), n) << lang;
  EXPECT_TRUE(StopWordList(5).empty());
  EXPECT_TRUE(IsStopWord(1, "della"));
  EXPECT_TRUE(IsStopWord(1, "perch\xE9"));
  EXPECT_TRUE(IsStopWord(1, "s\xE9"));  // sorts after "suo" in byte order
  EXPECT_FALSE(IsStopWord(1, "the"));
  EXPECT_TRUE(IsStopWord(4, "the"));
  EXPECT_TRUE(IsStopWord(4, "000"));
  EXPECT_TRUE(IsStopWord(6, "\xFC" "ber"));
  EXPECT_TRUE(IsStopWord(7, "\xE5r"));
  EXPECT_TRUE(IsStopWord(130, "voor"));
  EXPECT_FALSE(IsStopWord(4, "The"));  // callers fold first
  EXPECT_FALSE(IsStopWord(8, "the"));
  EXPECT_FALSE(IsStopWord(1, ""));
  // The test agrees with the sorted list for every listed word of every language, for
  // its prefixes and for longer words that begin with it.
  for (const auto& [lang, n] : sizes) {
    const auto list = StopWordList(lang);
    for (const auto& [other, m] : sizes) {
      for (const std::string_view w : StopWordList(other)) {
        for (size_t len = 1; len <= w.size() + 1; ++len) {
          const std::string probe = len <= w.size() ? std::string(w.substr(0, len)) : std::string(w) + "x";
          EXPECT_EQ(IsStopWord(lang, probe), std::binary_search(list.begin(), list.end(), probe))
              << lang << " " << probe;
        }
      }
    }
  }
}

TEST(TextTables, SmallHelpers) {
  const char* list[] = {"uno", "due", "", "never"};
  EXPECT_EQ(SplitStringList(list), (std::vector<std::string>{"uno", "due"}));
  EXPECT_TRUE(SplitStringList(nullptr).empty());
  EXPECT_TRUE(IsPunctuation('-'));
  EXPECT_TRUE(IsPunctuation('\xD7'));
  EXPECT_FALSE(IsPunctuation('_'));
  EXPECT_FALSE(IsPunctuation(' '));
  EXPECT_FALSE(IsPunctuation('\xE9'));
  char buf[] = "CITT\xC0 Stra\xDF" "E";
  FoldCaseBuffer(buf);
  EXPECT_STREQ(buf, "citt\xE0 stra\xFF" "e");
  std::string s = "\xC8 ORA";
  FoldCaseInPlace(s);
  EXPECT_EQ(s, "\xE8 ora");
  EXPECT_EQ(CompareFolded("roma", "ROMANO", 4), 0);
  EXPECT_LT(CompareFolded("roma", "ROMB", 4), 0);
  EXPECT_NE(CompareFolded("roma", "RO", 4), 0);
  EXPECT_EQ(CompareFolded("ab", "AB", 5), 0);  // both end together
  EXPECT_EQ(InitTextTables(), 1);
}

struct FindCase {
  const char* name;
  const char* text;
  const char* pattern;  // folded
  int whole;            // FindText
  int any;              // FindFolded
};

const FindCase kFindCases[] = {
    {"word followed by a comma", "Roma, Milano", "roma", 0, 0},
    {"word at the very end", "vado a Roma", "roma", 7, 7},
    {"not as the start of a longer word", "Romano e Roma.", "roma", 9, 0},
    {"not as the end of a longer word", "Firenze", "renze", -1, 2},
    {"pattern longer than the text", "Rom", "roma", -1, -1},
    {"empty pattern finds nothing", "Roma", "", -1, -1},
    {"accented capitals fold", "CITT\xC0 eterna", "citt\xE0", 0, 0},
    {"sharp s folds to y diaeresis", "STRA\xDF" "E", "stra\xFF" "e", 0, 0},
    {"underscore does not join words", "_roma_", "roma", 1, 1},
    {"hyphen does not join words", "ex-ministro", "ministro", 3, 3},
    {"digits do join words", "roma2", "roma", -1, 0},
    {"second occurrence is the whole word", "euroroma roma", "roma", 9, 4},
    {"repeated prefix", "aaab aab", "aab", 5, 1},
};

TEST(FindText, Cases) {
  for (const auto& c : kFindCases) {
    const int tl = static_cast<int>(strlen(c.text)), pl = static_cast<int>(strlen(c.pattern));
    EXPECT_EQ(FindText(c.text, tl, c.pattern, pl), c.whole) << c.name;
    EXPECT_EQ(FindFolded(c.text, tl, c.pattern, pl), c.any) << c.name;
    EXPECT_EQ(FindText(std::string_view(c.text), c.pattern), c.whole) << c.name;
  }
}

TEST(FindText, NeverReadsPastTheGivenLength) {
  // The buffer holds more than the length says: the bytes behind it must not count,
  // neither for the match nor for the whole-word test nor for the shift.
  const char buf[] = "vedi romanzo";
  EXPECT_EQ(FindText(buf, 9, "roma", 4), 5);        // "vedi roma" ends the text
  EXPECT_EQ(FindFolded(buf, 7, "roma", 4), -1);     // "vedi ro"
  // An exact-size heap block without terminator: a read past it is caught by the
  // sanitizer builds (fuzz target) and here at least must not change the result.
  auto exact = std::make_unique<char[]>(4);
  memcpy(exact.get(), "ROMA", 4);
  EXPECT_EQ(FindText(exact.get(), 4, "roma", 4), 0);
  EXPECT_EQ(FindFolded(exact.get(), 4, "oma", 3), 1);
  EXPECT_EQ(FindFolded(exact.get(), 4, "mar", 3), -1);
  EXPECT_EQ(FindText(nullptr, 4, "roma", 4), -1);
  EXPECT_EQ(FindText(buf, -1, "roma", 4), -1);
}

TEST(FindText, ResumedSearchKeepsTheWordBefore) {
  const std::string text = "aroma roma";
  // Resuming at offset 1 must not take the tail "roma" of "aroma" for a word.
  EXPECT_EQ(FindTextFrom(text, 1, "roma"), 6);
  EXPECT_EQ(FindTextFrom(text, 7, "roma"), -1);
  EXPECT_EQ(FindTextFrom(text, 99, "roma"), -1);
}

}  // namespace
}  // namespace cv
