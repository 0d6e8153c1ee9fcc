// Find in the archive, the parts that need no table: the run flag with its stop
// handshake, the plain text a search looks at, and the test of one article's text
// against what the user typed.
//
// Invariants:
// - One search runs at a time. g_FindRunning is 1 from the moment a search begins
//   until its worker ends; clearing it asks the worker to stop, and the worker tests it
//   between articles.
// - StopFindInArchive returns only once the search that ran when it was called has
//   left its loop, and at once when none runs or the one it waited for has ended: it
//   never waits for a worker that ended before (every search has a generation number).
// - A matcher is built once per search and holds no state between articles: the
//   pattern of the wildcard modes is compiled once, not once per article.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace cv {

class CRegMatcher;

// ---- the run flag and the stop handshake ----

extern std::atomic<int> g_FindRunning;

// A search begins: false (and nothing changes) while another one runs. On success
// g_FindRunning is 1 and `generation` names this search.
bool BeginFindRun(uint64_t* generation = nullptr);
// The worker's test between articles: true once a stop was asked for.
inline bool FindStopRequested() { return g_FindRunning.load(std::memory_order_acquire) == 0; }
// The worker's last action: the search has ended; whoever waits for it goes on.
void EndFindRun();
// A search is running (its worker has not ended yet).
bool FindInArchiveRunning();
// Asks the running search to stop and waits until its worker has ended. Returns 1.
int StopFindInArchive();

// ---- the text a search looks at ----

// Turns a page into plain text in place, in one pass: everything from a "<" of the page
// to the next ">" is dropped ("<BR" first leaves a blank), character references and
// UTF-8 sequences become their cp1252 character (a decoded "&lt;" is text, it opens no
// tag), white space collapses to single blanks, a stray 0xC2 byte is dropped, and with
// `fold` every character goes through g_FoldTable. `tagState` (0 outside a tag, 1
// inside) is carried in and out, so a page can be converted in pieces.
void HtmlToText(int& tagState, std::string& text, bool fold);

// ---- the match test ----

struct FindOptions {
  bool caseSensitive = false;  // "&Maiuscole/minuscole"
  bool wildcards = false;      // "Caratteri &jolly": the text is a pattern of the program's dialect
  bool wholeWords = false;     // "Solo parole &intere"
  bool htmlCode = false;       // "Codice &HTML": the stored page with its tags
};

// Word characters of the whole-word test: digits, the underscore and the letters of
// code page 1252 in either case. A whole word has none of them right before or right
// after it; the start and the end of the text count as separators.
bool IsFindWordChar(char c);

class FindMatcher {
 public:
  FindMatcher(const std::string& text, const FindOptions& options);
  ~FindMatcher();
  FindMatcher(const FindMatcher&) = delete;
  FindMatcher& operator=(const FindMatcher&) = delete;

  // 0 when the search can run; otherwise the regular-expression engine's code of a
  // wildcard pattern that does not compile (its text: ErrorText()).
  int CompileError() const;
  std::string ErrorText() const;

  // Whether `subject` contains the search text. `folded` tells that the subject has
  // already gone through g_FoldTable (HtmlToText with fold), which saves folding it
  // again; a case-sensitive matcher ignores it.
  bool Matches(const std::string& subject, bool folded);

  const FindOptions& Options() const { return options_; }

 private:
  bool LiteralMatches(std::string_view subject, bool folded) const;
  bool PatternMatches(const std::string& subject);

  FindOptions options_;
  std::string text_;    // as typed; folded when the search ignores letter case
  std::unique_ptr<CRegMatcher> pattern_;
};

}  // namespace cv
