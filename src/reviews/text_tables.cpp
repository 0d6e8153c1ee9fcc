// Code-page 1252 text tables: the entity map, the stop-word lists and the folded
// searches. The class tables and case maps themselves are compile-time constants in
// the header.
#include "reviews/text_tables.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <climits>
#include <cstring>

namespace cv {
namespace {

struct EntityEntry {
  std::string_view name;
  char value;
};

// Sorted by name in byte order so that a name is found by halving the list.
// Italian (108 words), byte order.
constexpr std::string_view kStopItalian[] = {
    "ad", "agli", "ai", "al", "alla", "alle", "allo", "altro", "anche", "che", "ci", "ci\xF2",
    "come", "con", "cos\xEC", "cui", "da", "dagli", "dai", "dal", "dalla", "dalle", "de", "degli",
    "dei", "del", "della", "delle", "dello", "di", "dopo", "dove", "ed", "era", "fa", "fra",
    "gi\xE0", "gli", "ha", "hanno", "ho", "il", "in", "la", "le", "lo", "loro", "ma", "mi", "ne",
    "nei", "nel", "nella", "nelle", "no", "non", "ogni", "per", "perch\xE9", "perci\xF2",
    "per\xF2", "pi\xF9", "po", "poi", "pur", "pu\xF2", "quando", "quegli", "quei", "quel",
    "quella", "quelle", "quelli", "quello", "quest", "questa", "queste", "questi", "questo",
    "qui", "se", "si", "sia", "solo", "sono", "st", "stata", "stesso", "su", "sua", "sue",
    "sugli", "sui", "sul", "sulla", "sulle", "suo", "s\xE9", "tra", "tutta", "tutte", "tutti",
    "tutto", "un", "una", "uno", "vi", "via",
};
// French (54 words), byte order.
constexpr std::string_view kStopFrench[] = {
    "ans", "au", "aussi", "aux", "avec", "ce", "ces", "cette", "comme", "dans", "de", "des",
    "deux", "du", "elle", "en", "est", "et", "fait", "il", "ils", "je", "la", "le", "les", "leur",
    "lui", "l\xE0", "mais", "m\xEAme", "ne", "nous", "on", "ont", "ou", "par", "pas", "plus",
    "pour", "qu", "que", "qui", "sa", "sans", "se", "ses", "si", "son", "sont", "sur", "un",
    "une", "\xE9t\xE9", "\xEAtre",
};
// Spanish (31 words), byte order.
constexpr std::string_view kStopSpanish[] = {
    "al", "como", "con", "de", "del", "el", "en", "es", "esta", "este", "fue", "ha", "la", "las",
    "le", "lo", "los", "m\xE1s", "no", "para", "pero", "por", "que", "se", "si", "sin", "su",
    "sus", "un", "una", "ya",
};
// English (89 words), byte order.
constexpr std::string_view kStopEnglish[] = {
    "000", "about", "after", "all", "also", "an", "and", "any", "are", "as", "at", "be", "been",
    "but", "by", "can", "could", "did", "do", "first", "for", "from", "get", "had", "has", "have",
    "he", "her", "him", "his", "if", "in", "into", "is", "it", "its", "just", "last", "lot",
    "may", "me", "more", "most", "my", "new", "no", "not", "now", "of", "on", "one", "or",
    "other", "our", "out", "over", "said", "she", "so", "some", "than", "that", "the", "their",
    "them", "then", "there", "they", "this", "time", "to", "two", "up", "us", "was", "we", "were",
    "what", "when", "which", "who", "will", "with", "would", "year", "years", "yes", "you",
    "your",
};
// German (81 words), byte order.
constexpr std::string_view kStopGerman[] = {
    "aber", "als", "am", "an", "auch", "auf", "aus", "bei", "bis", "da", "das", "dass", "dem",
    "den", "der", "deren", "derer", "dergleiche", "des", "die", "dies", "diese", "ein", "eine",
    "einem", "einen", "einer", "er", "es", "f\xFCr", "habe", "haben", "habt", "hat", "hatte",
    "hatten", "hattest", "ihr", "ihre", "ihrem", "ihren", "ihrer", "ihres", "im", "in", "ist",
    "kann", "kannen", "kannst", "konnte", "konnten", "man", "mit", "nach", "nicht", "noch", "nur",
    "oder", "sein", "seind", "seine", "seinem", "seinen", "seiner", "seines", "sich", "sie",
    "sind", "so", "um", "und", "vom", "von", "vor", "werden", "wie", "wird", "zu", "zum", "zur",
    "\xFC" "ber",
};
// Swedish (39 words), byte order.
constexpr std::string_view kStopSwedish[] = {
    "att", "av", "de", "den", "det", "du", "en", "ett", "fr\xE5n", "f\xE5r", "f\xF6r", "han",
    "har", "hon", "inte", "jag", "kan", "man", "med", "men", "mer", "nu", "n\xE4r", "och", "om",
    "p\xE5", "se", "sig", "ska", "som", "s\xE4ger", "s\xE5", "till", "ut", "var", "vi", "\xE4n",
    "\xE4r", "\xE5r",
};
// Romanian (24 words), byte order.
constexpr std::string_view kStopRomanian[] = {
    "al", "am", "ar", "au", "ca", "care", "ce", "cu", "de", "din", "este", "fi", "fost", "in",
    "la", "mai", "nu", "pe", "pentru", "sa", "se", "si", "un", "va",
};
// Dutch (15 words), byte order.
constexpr std::string_view kStopDutch[] = {
    "dat", "de", "die", "een", "en", "er", "het", "ik", "in", "is", "om", "ook", "op", "van",
    "voor",
};
constexpr EntityEntry kEntities[] = {
    {"AElig", '\xC6'}, {"Aacute", '\xC1'}, {"Acirc", '\xC2'}, {"Agrave", '\xC0'},
    {"Aring", '\xC5'}, {"Atilde", '\xC3'}, {"Auml", '\xC4'}, {"Ccedil", '\xC7'}, {"ETH", '\xD0'},
    {"Eacute", '\xC9'}, {"Ecirc", '\xCA'}, {"Egrave", '\xC8'}, {"Euml", '\xCB'},
    {"Iacute", '\xCD'}, {"Icirc", '\xCE'}, {"Igrave", '\xCC'}, {"Iuml", '\xCF'},
    {"Ntilde", '\xD1'}, {"Oacute", '\xD3'}, {"Ocirc", '\xD4'}, {"Ograve", '\xD2'},
    {"Oslash", '\xD8'}, {"Otilde", '\xD5'}, {"Ouml", '\xD6'}, {"Uacute", '\xDA'},
    {"Ucirc", '\xDB'}, {"Ugrave", '\xD9'}, {"Uuml", '\xDC'}, {"Yacute", '\xDD'},
    {"aacute", '\xE1'}, {"acirc", '\xE2'}, {"aelig", '\xE6'}, {"agrave", '\xE0'}, {"amp", '&'},
    {"aring", '\xE5'}, {"atilde", '\xE3'}, {"auml", '\xE4'}, {"ccedil", '\xE7'},
    {"eacute", '\xE9'}, {"ecirc", '\xEA'}, {"egrave", '\xE8'}, {"emsp", ' '}, {"ensp", ' '},
    {"eth", '\xF0'}, {"euml", '\xEB'}, {"iacute", '\xED'}, {"icirc", '\xEE'}, {"igrave", '\xEC'},
    {"iuml", '\xEF'}, {"ldquo", '"'}, {"lrm", ' '}, {"lsquo", '\''}, {"mdash", '-'},
    {"nbsp", ' '}, {"ndash", '-'}, {"ntilde", '\xF1'}, {"oacute", '\xF3'}, {"ocirc", '\xF4'},
    {"ograve", '\xF2'}, {"oslash", '\xF8'}, {"otilde", '\xF5'}, {"ouml", '\xF6'}, {"rdquo", '"'},
    {"rlm", ' '}, {"rsquo", '\''}, {"sbquo", '\''}, {"szlig", '\xDF'}, {"thinsp", ' '},
    {"uacute", '\xFA'}, {"ucirc", '\xFB'}, {"ugrave", '\xF9'}, {"uuml", '\xFC'},
    {"yacute", '\xFD'}, {"yuml", '\xFF'}, {"zwnj", ' '},
};


constexpr bool SortedUnique(std::span<const std::string_view> words) {
  for (size_t i = 1; i < words.size(); ++i)
    if (!(words[i - 1] < words[i])) return false;
  return true;
}
static_assert(std::size(kStopItalian) == 108 && SortedUnique(kStopItalian));
static_assert(std::size(kStopFrench) == 54 && SortedUnique(kStopFrench));
static_assert(std::size(kStopSpanish) == 31 && SortedUnique(kStopSpanish));
static_assert(std::size(kStopEnglish) == 89 && SortedUnique(kStopEnglish));
static_assert(std::size(kStopGerman) == 81 && SortedUnique(kStopGerman));
static_assert(std::size(kStopSwedish) == 39 && SortedUnique(kStopSwedish));
static_assert(std::size(kStopRomanian) == 24 && SortedUnique(kStopRomanian));
static_assert(std::size(kStopDutch) == 15 && SortedUnique(kStopDutch));
static_assert(std::size(kEntities) == 75);
static_assert([] {
  for (size_t i = 1; i < std::size(kEntities); ++i)
    if (!(kEntities[i - 1].name < kEntities[i].name)) return false;
  return true;
}());

// The quick search shared by FindText and FindFolded. `pattern` is already folded.
template <bool WholeWord>
int QuickSearch(std::string_view text, size_t from, std::string_view pattern) {
  const size_t len = text.size(), m = pattern.size();
  if (m == 0 || len > static_cast<size_t>(INT_MAX) || from > len || len - from < m) return -1;
  const auto* t = reinterpret_cast<const unsigned char*>(text.data());
  const auto* p = reinterpret_cast<const unsigned char*>(pattern.data());
  size_t shift[256];
  std::fill(std::begin(shift), std::end(shift), m + 1);
  for (size_t i = 0; i < m; ++i) shift[p[i]] = m - i;
  size_t pos = from;
  for (;;) {
    size_t i = 0;
    while (i < m && g_FoldTable[t[pos + i]] == p[i]) ++i;
    if (i == m) {
      if (!WholeWord || ((pos == 0 || !g_WordStartTable[t[pos - 1]]) &&
                         (pos + m == len || !g_WordStartTable[t[pos + m]])))
        return static_cast<int>(pos);
    }
    // The character behind the window decides the shift; at the end of the text there
    // is none, and no later window fits anyway.
    if (pos + m >= len) return -1;
    pos += shift[g_FoldTable[t[pos + m]]];
    if (pos > len - m) return -1;
  }
}

}  // namespace

int InitTextTables() { return 1; }

namespace {

// The entities in an open-addressing table (entry position + 1, 0 for a free slot)
// by a hash of the name, a third full: a look-up compares one name or two.
constexpr size_t kEntitySlots = 256;
constexpr size_t EntitySlot(std::string_view name) {
  uint32_t h = 2166136261u;
  for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h & (kEntitySlots - 1);
}
constexpr std::array<uint8_t, kEntitySlots> MakeEntitySlots() {
  std::array<uint8_t, kEntitySlots> slots{};
  for (size_t i = 0; i < std::size(kEntities); ++i) {
    size_t k = EntitySlot(kEntities[i].name);
    while (slots[k] != 0) k = (k + 1) & (kEntitySlots - 1);
    slots[k] = static_cast<uint8_t>(i + 1);
  }
  return slots;
}
constexpr std::array<uint8_t, kEntitySlots> kEntitySlotTable = MakeEntitySlots();

}  // namespace

int LookupEntity(std::string_view name) {
  for (size_t k = EntitySlot(name);; k = (k + 1) & (kEntitySlots - 1)) {
    const int slot = kEntitySlotTable[k];
    if (slot == 0) return -1;
    const EntityEntry& e = kEntities[slot - 1];
    if (e.name == name) return Byte(e.value);
  }
}

std::span<const std::string_view> StopWordList(int language) {
  switch (language) {
    case 1: return kStopItalian;
    case 2: return kStopFrench;
    case 3: return kStopSpanish;
    case 4: return kStopEnglish;
    case 6: return kStopGerman;
    case 7: return kStopSwedish;
    case 9: return kStopRomanian;
    case 130: return kStopDutch;
    default: return {};
  }
}

namespace {

// The stop words of one language in an open-addressing table a quarter full, so that
// the test of a word (made for every word of every page the classifier reads) costs a
// hash and about one comparison, behind a filter of 4096 bits that turns most other
// words away at once.
class StopWordSet {
 public:
  explicit StopWordSet(std::span<const std::string_view> words) {
    size_t n = 16;
    while (n < words.size() * 4) n *= 2;
    slots_.assign(n, std::string_view());
    mask_ = n - 1;
    for (const std::string_view w : words) {
      size_t i = Hash(w) & mask_;
      while (!slots_[i].empty()) i = (i + 1) & mask_;
      slots_[i] = w;
      const size_t b = Quick(w);
      quick_[b >> 6] |= uint64_t{1} << (b & 63);
    }
  }
  bool Contains(std::string_view word) const {
    // Most words differ from every stop word in length or first or last letter.
    if (word.empty()) return false;
    const size_t b = Quick(word);
    if (!((quick_[b >> 6] >> (b & 63)) & 1)) return false;
    for (size_t i = Hash(word) & mask_; !slots_[i].empty(); i = (i + 1) & mask_)
      if (slots_[i] == word) return true;
    return false;
  }

 private:
  // A bit of the quick filter: length, first and last byte.
  static size_t Quick(std::string_view w) {
    return (w.size() * 0x9E3779B1u ^ Byte(w.front()) * 0x85EBCA6Bu ^ Byte(w.back()) * 0xC2B2AE35u) >> 20 & 4095;
  }
  static size_t Hash(std::string_view w) {
    uint32_t h = 2166136261u;
    for (const char c : w) h = (h ^ Byte(c)) * 16777619u;
    return h ^ (h >> 15);
  }
  std::vector<std::string_view> slots_;
  size_t mask_ = 0;
  std::array<uint64_t, 64> quick_{};  // 4096 bits: set where some stop word falls
};

}  // namespace

bool IsStopWord(int language, std::string_view foldedWord) {
  static const StopWordSet italian(kStopItalian), french(kStopFrench), spanish(kStopSpanish),
      english(kStopEnglish), german(kStopGerman), swedish(kStopSwedish), romanian(kStopRomanian),
      dutch(kStopDutch);
  switch (language) {
    case 1: return italian.Contains(foldedWord);
    case 2: return french.Contains(foldedWord);
    case 3: return spanish.Contains(foldedWord);
    case 4: return english.Contains(foldedWord);
    case 6: return german.Contains(foldedWord);
    case 7: return swedish.Contains(foldedWord);
    case 9: return romanian.Contains(foldedWord);
    case 130: return dutch.Contains(foldedWord);
    default: return false;
  }
}

std::vector<std::string> SplitStringList(const char* const* texts) {
  std::vector<std::string> out;
  if (!texts) return out;
  for (; *texts && **texts; ++texts) out.emplace_back(*texts);
  return out;
}

bool IsPunctuation(char c) {
  return !InTable(g_DigitTable, c) && !InTable(g_LetterTable, c) && !InTable(g_SpaceTable, c);
}

void FoldCaseBuffer(char* text) {
  if (!text) return;
  for (; *text; ++text) *text = FoldChar(*text);
}

void FoldCaseInPlace(std::string& text) {
  for (char& c : text) c = FoldChar(c);
}

int CompareFolded(const char* word, const char* text, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const int a = Byte(word[i]), b = g_FoldTable[Byte(text[i])];
    if (a != b) return a < b ? -1 : 1;
    if (a == 0) return 0;
  }
  return 0;
}

int FindText(const char* text, int textLength, const char* pattern, int patternLength) {
  if (!text || !pattern || textLength < 0 || patternLength < 0) return -1;
  return QuickSearch<true>(std::string_view(text, static_cast<size_t>(textLength)), 0,
                           std::string_view(pattern, static_cast<size_t>(patternLength)));
}

int FindFolded(const char* text, int textLength, const char* pattern, int patternLength) {
  if (!text || !pattern || textLength < 0 || patternLength < 0) return -1;
  return QuickSearch<false>(std::string_view(text, static_cast<size_t>(textLength)), 0,
                            std::string_view(pattern, static_cast<size_t>(patternLength)));
}

int FindText(std::string_view text, std::string_view pattern) {
  return QuickSearch<true>(text, 0, pattern);
}

int FindFolded(std::string_view text, std::string_view pattern) {
  return QuickSearch<false>(text, 0, pattern);
}

int FindTextFrom(std::string_view text, size_t from, std::string_view pattern) {
  return QuickSearch<true>(text, from, pattern);
}

}  // namespace cv
