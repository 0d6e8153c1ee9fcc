// Cutting plain text into counted words for the learning classifier and the list
// pane, with the plausibility filter against codes, numbers and noise. Works on
// cp1252 text with the read-only tables of text_tables.h; safe on any thread.
#pragma once
#include <map>
#include <string>
#include <string_view>

namespace cv {

// Word (folded through g_FoldTable) -> occurrences. Owned by the caller, added to.
using WordMap = std::map<std::string, int>;

// Adds the words of `text` (up to its first NUL) to `words`. `language` selects the
// stop-word list (1 Italian, 2 French, 3 Spanish, 4 English, 6 German, 7 Swedish,
// 9 Romanian, 130 Dutch); codes 1 to 4 also switch on the vowel rules.
void ExtractWords(int language, WordMap& words, std::string_view text);

// True when `word` may be counted: not a code, a bare run of symbols or noise.
bool IsPlausibleWord(std::string_view word, int language);

}  // namespace cv
