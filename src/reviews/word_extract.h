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

// Receives the words of a text one occurrence at a time, folded through g_FoldTable;
// the view is only valid during the call.
class WordSink {
 public:
  virtual ~WordSink() = default;
  virtual void Add(std::string_view foldedWord) = 0;
};

// Hands every word of `text` (up to its first NUL) that counts to `sink`, in text
// order. `language` selects the stop-word list (1 Italian, 2 French, 3 Spanish,
// 4 English, 6 German, 7 Swedish, 9 Romanian, 130 Dutch); codes 1 to 4 also switch
// on the vowel rules.
void ExtractWords(int language, WordSink& sink, std::string_view text);
// The same words added to `words`.
void ExtractWords(int language, WordMap& words, std::string_view text);

// True when `word` may be counted: not a code, a bare run of symbols or noise.
bool IsPlausibleWord(std::string_view word, int language);

}  // namespace cv
