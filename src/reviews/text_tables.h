// The code-page 1252 text tables shared by the whole program: character classes,
// the case maps with the fold table `g_FoldTable`, the plain-text map, the HTML
// entity map and the stop-word lists, plus the folded searches built on them.
//
// Invariants: every table is computed at compile time (constant initialisation), so
// it is complete before any static initialiser or thread runs and is never written
// afterwards; any thread may read it without a lock. Indexing is always by the
// unsigned byte value; NUL is a member of no class table.
#pragma once
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cv {

using CharTable = std::array<unsigned char, 256>;

namespace text_detail {

constexpr bool IsCp1252Letter(int c) {
  return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0xFF);
}
constexpr bool IsAsciiLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool IsAsciiDigit(int c) { return c >= '0' && c <= '9'; }

template <typename Pred>
constexpr CharTable MakeTable(Pred member) {
  CharTable t{};
  for (int c = 1; c < 256; ++c) t[c] = member(c) ? 1 : 0;
  return t;
}

// The 57 case pairs: lower-case list a-z, 0xE0-0xF6, 0xF8-0xFF joined position by
// position with the upper-case list A-Z, 0xC0-0xD6, 0xD8-0xDF. The last pair joins
// y-diaeresis 0xFF with sharp s 0xDF, so sharp s folds to 0xFF.
constexpr int kCasePairs = 57;
constexpr int LowerOfPair(int i) { return i < 26 ? 'a' + i : i < 49 ? 0xE0 + (i - 26) : 0xF8 + (i - 49); }
constexpr int UpperOfPair(int i) { return i < 26 ? 'A' + i : i < 49 ? 0xC0 + (i - 26) : 0xD8 + (i - 49); }

constexpr CharTable MakeCaseMap(bool toUpper) {
  CharTable t{};
  for (int c = 0; c < 256; ++c) t[c] = static_cast<unsigned char>(c);
  for (int i = 0; i < kCasePairs; ++i) {
    if (toUpper) t[LowerOfPair(i)] = static_cast<unsigned char>(UpperOfPair(i));
    else t[UpperOfPair(i)] = static_cast<unsigned char>(LowerOfPair(i));
  }
  return t;
}

constexpr CharTable MakePlainTextMap() {
  CharTable t{};
  for (int c = 0; c < 256; ++c) {
    const bool self = (c >= 0x20 && c <= 0x7E) || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
    t[c] = self ? static_cast<unsigned char>(c) : ' ';
  }
  t[0x91] = t[0x92] = '\'';
  t[0x93] = t[0x94] = '"';
  t[0xA1] = '!';
  t[0xA3] = '#';
  t[0xA6] = '|';
  t[0xAB] = '<';
  t[0xAD] = '-';
  t[0xB2] = '2';
  t[0xB3] = '3';
  t[0xB4] = '\'';
  t[0xB7] = '.';
  t[0xB9] = '1';
  t[0xBB] = '>';
  t[0xBF] = '?';
  return t;
}

}  // namespace text_detail

// Character classes: 1 for members, 0 otherwise.
inline constexpr CharTable g_SpaceTable = text_detail::MakeTable(
    [](int c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; });
inline constexpr CharTable g_LetterTable = text_detail::MakeTable([](int c) {
  return text_detail::IsAsciiLetter(c) || c == '_' || text_detail::IsCp1252Letter(c);
});
inline constexpr CharTable g_WordCharTable = text_detail::MakeTable([](int c) {
  return c == '@' || c == '&' || c == '-' || c == '_' || text_detail::IsAsciiDigit(c) ||
         text_detail::IsAsciiLetter(c) || text_detail::IsCp1252Letter(c);
});
inline constexpr CharTable g_WordStartTable = text_detail::MakeTable([](int c) {
  return text_detail::IsAsciiDigit(c) || text_detail::IsAsciiLetter(c) ||
         text_detail::IsCp1252Letter(c);
});
inline constexpr CharTable g_WordEndTable = g_WordStartTable;
inline constexpr CharTable g_UpperTable = text_detail::MakeTable([](int c) {
  return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xDF);
});
inline constexpr CharTable g_VowelTable = text_detail::MakeTable([](int c) {
  for (char v : std::string_view("aeiouAEIOU"))
    if (c == v) return true;
  return (c >= 0xC0 && c <= 0xC6) || (c >= 0xC8 && c <= 0xCF) || (c >= 0xD2 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xDC) || (c >= 0xE0 && c <= 0xE6) || (c >= 0xE8 && c <= 0xEF) ||
         c == 0xF0 || (c >= 0xF2 && c <= 0xF6) || (c >= 0xF8 && c <= 0xFC);
});
inline constexpr CharTable g_DigitTable =
    text_detail::MakeTable([](int c) { return text_detail::IsAsciiDigit(c); });
inline constexpr CharTable g_HexDigitTable = text_detail::MakeTable([](int c) {
  return text_detail::IsAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
});

// Case maps: identity except for the 57 case pairs.
inline constexpr CharTable g_UpperCaseMap = text_detail::MakeCaseMap(true);
inline constexpr CharTable g_FoldTable = text_detail::MakeCaseMap(false);

// The character kept for each code when an entity is decoded to plain text.
inline constexpr CharTable g_PlainTextMap = text_detail::MakePlainTextMap();

inline unsigned char Byte(char c) { return static_cast<unsigned char>(c); }
inline bool InTable(const CharTable& table, char c) { return table[Byte(c)] != 0; }
inline char FoldChar(char c) { return static_cast<char>(g_FoldTable[Byte(c)]); }

// Kept for the start-up order of the program: the tables are complete at compile
// time, so this only confirms it. Returns 1.
int InitTextTables();

// The character of an entity name (case-sensitive, "amp", "eacute", ...), or -1 when
// the name is not in the entity map. Names such as "lt", "gt" and "quot" are not.
int LookupEntity(std::string_view name);

// The stop words of a language code (1 Italian, 2 French, 3 Spanish, 4 English,
// 6 German, 7 Swedish, 9 Romanian, 130 Dutch), sorted in byte order; empty for a
// code without a list.
std::span<const std::string_view> StopWordList(int language);
// True when `foldedWord` (already folded) is a stop word of the language.
bool IsStopWord(int language, std::string_view foldedWord);

// Turns an array of texts that ends with an empty text (or a null pointer) into a
// list holding a copy of each.
std::vector<std::string> SplitStringList(const char* const* texts);

// True when `c` is no digit, no letter and no white space.
bool IsPunctuation(char c);

// Folds a NUL-terminated buffer, or a string, in place through `g_FoldTable`.
void FoldCaseBuffer(char* text);
void FoldCaseInPlace(std::string& text);

// Compares a lower-case word with the folded text at `text` for at most n characters,
// stopping at a NUL like strncmp; 0 when equal, else the sign of the first difference.
int CompareFolded(const char* word, const char* text, size_t n);

// Quick-search (Boyer-Moore-Horspool, Sunday's shift) for an already folded pattern in
// a text that is folded character by character while comparing. Reads only the
// `textLength` bytes given. Returns the offset of the first occurrence, or -1 (also
// for an empty pattern or one longer than the text).
//   FindText: whole-word occurrences only: the character before the occurrence (if
//   any) and the one after it (if it does not end the text) are no word-start
//   characters.
//   FindFolded: any occurrence.
int FindText(const char* text, int textLength, const char* pattern, int patternLength);
int FindFolded(const char* text, int textLength, const char* pattern, int patternLength);
int FindText(std::string_view text, std::string_view pattern);
int FindFolded(std::string_view text, std::string_view pattern);
// Searches from offset `from`; the whole-word test still sees the character before
// `from`, so a search resumed inside a word does not take the word's tail for a word.
int FindTextFrom(std::string_view text, size_t from, std::string_view pattern);

}  // namespace cv
