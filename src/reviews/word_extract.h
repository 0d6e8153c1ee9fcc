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

// What the rules say of a candidate word on its own: never counted, always counted,
// or counted only after a word beginning with "art" (a two-digit article number).
enum class CandidateVerdict { kNever, kAlways, kAfterArt };

// The verdict on `candidate` (a word or a part of one, as found in the text) under
// the rules of `language`: length, plausibility, stop words, two-digit numbers. Where
// it may count, its folded form is in `folded` (room for 40 bytes).
CandidateVerdict JudgeCandidate(int language, std::string_view candidate, char* folded);

// Receives the words of a text one occurrence at a time, folded through g_FoldTable;
// the view is only valid during the call.
class WordSink {
 public:
  virtual ~WordSink() = default;
  virtual void Add(std::string_view foldedWord) = 0;
  // Every candidate of the text in order (a word, then the parts around its hyphens
  // and ampersands, each once); `afterArt` when the word before begins with "art".
  // Applies JudgeCandidate and hands what counts to Add; a sink that sees the same
  // candidates again and again may remember the verdicts instead.
  virtual void AddCandidate(int language, std::string_view candidate, bool afterArt);
  // A run of candidates in text order, as AddCandidate would take them one by one (a
  // sink may look them all up at once). The views stay valid during the call.
  struct Candidate {
    std::string_view text;
    bool afterArt = false;
  };
  virtual void AddCandidates(int language, const Candidate* candidates, size_t count);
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
