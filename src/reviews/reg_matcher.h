// The program's own regular-expression dialect, used wherever a page is cleaned, cut
// or searched. A backtracking engine over a compiled byte program in the classic
// regexp(3) manner, with these additions:
//   - `*` and `+` after a single character, `.`, a set, `\s`, `\S` or `\c` take the
//     FEWEST repetitions first (".*" between two tags stops at the first closing
//     tag); on a group they take the most first and back off;
//   - `\<` and `\>` (word start/end), `\s`/`\S` (space table), `\c` (a word character
//     that is not the subject's last) and `\w` (one whole word), all over the
//     code-page 1252 tables;
//   - a group may be named by a following "=name=", which is not part of the pattern
//     ("<title>([^<]+)=titolo=<"); groups are numbered 1 to 9 by their "(";
//   - a case-insensitive mode that folds pattern and subject through g_FoldTable.
// There is no substitution.
//
// Safety: patterns arrive from the central server and run on whole pages, so every
// search has a step budget and a recursion-depth limit; a search over either limit
// reports no match (LimitHit() tells) instead of hanging or overflowing the stack.
// A case-insensitive search folds a private copy and never writes the caller's text.
// A matcher belongs to one thread at a time; it is never copied.
#pragma once
#include <map>
#include <memory>
#include <string>

namespace cv {

class CRegProgram;

// The message of an error code of the engine ("Unknown error" for other codes).
const char* RegErrorMessage(int code);

class CRegMatcher {
 public:
  // Compiles `pattern` (NUL-terminated). A pattern that does not compile still
  // yields a matcher, whose searches all fail.
  CRegMatcher(const char* pattern, bool ignoreCase);
  CRegMatcher(const std::string& pattern, bool ignoreCase)
      : CRegMatcher(pattern.c_str(), ignoreCase) {}
  ~CRegMatcher();
  CRegMatcher(const CRegMatcher&) = delete;
  CRegMatcher& operator=(const CRegMatcher&) = delete;

  // Searches the subject (up to its first NUL) from offset `start` for the leftmost
  // match; offsets stay counted from the subject's start, and `^`, `\<` and `\>`
  // still see the text before `start`. The subject must stay alive and unchanged
  // while the group accessors are used.
  bool Search(const char* subject, size_t start = 0);
  bool Search(const std::string& subject, size_t start = 0) {
    return Search(subject.c_str(), start);
  }

  // Group n of the last successful search (0 = the whole match; n above 9 reads as
  // 9): start offset (-1 when it took no part), length (0 then) and text (empty then).
  int GroupOffset(int n) const;
  int GroupLength(int n) const;
  std::string GroupText(int n) const;
  // The group number of an "=name=" label; 0 (the whole match) for an unknown name.
  int GroupNumber(const std::string& name) const;

  // 0 when the pattern compiled, else the engine's error code.
  int CompileError() const { return compileError_; }
  // The error text of the last operation (empty when none).
  const std::string& ErrorText() const;
  // True when the last search stopped at the step budget or the depth limit.
  bool LimitHit() const { return limitHit_; }

  // Limits of every search: steps (0 = the default, which grows with the subject's
  // length) and recursion depth (0 = the default).
  void SetLimits(long maxSteps, int maxDepth) {
    maxSteps_ = maxSteps;
    maxDepth_ = maxDepth;
  }

  static constexpr long kBaseSteps = 2'000'000;
  static constexpr long kStepsPerByte = 32;
  static constexpr int kDefaultDepth = 8000;

 private:
  bool ignoreCase_;
  const char* subject_ = nullptr;
  size_t subjectLength_ = 0;
  std::string error_;
  std::unique_ptr<CRegProgram> program_;
  std::map<std::string, int> groupNames_;
  int compileError_ = 0;
  bool limitHit_ = false;
  long maxSteps_ = 0;
  int maxDepth_ = 0;
  std::string folded_;  // private folded copy of the subject (case-insensitive mode)
  int starts_[10] = {};
  int ends_[10] = {};
  bool matched_ = false;
};

}  // namespace cv
