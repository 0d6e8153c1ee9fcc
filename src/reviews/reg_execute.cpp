// The regular-expression matcher: backtracking over the compiled program, within a
// step budget and a recursion-depth limit, and the public matcher object.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "reviews/reg_matcher.h"
#include "reviews/reg_program.h"
#include "reviews/text_tables.h"

namespace cv {
namespace {

const char* const kMessages[] = {
    nullptr,
    "NULL argument to regexec",
    "corrupted regexp",
    "regexp corruption",
    "corrupted pointers",
    "internal error: bad call of regrepeat",
    "corrupted opcode",
    "NULL parm to regsub",
    "damaged regexp fed to regsub",
    "damaged match string",
    "NULL argument to regcomp",
    "regexp too big",
    "too many ()",
    "unterminated ()",
    "unmatched ()",
    "internal error: junk on end",
    "*+ operand could be empty",
    "nested *?+",
    "invalid [] range",
    "unmatched []",
    "internal error: \\0|) unexpected",
    "?+* follows nothing",
    "trailing \\",
    "internal error: strcspn 0",
    "NULL regexp",
    "match step or depth limit exceeded",
};

// One search: the subject, the spans and the limits.
class Execution {
 public:
  Execution(CRegProgram& program, const char* subject, size_t length, const RegLimits& limits)
      : prog_(program), bol_(subject), end_(subject + length), limits_(limits) {}

  bool Try(const char* at) {
    for (int i = 0; i < kRegGroups; ++i) starts[i] = ends[i] = nullptr;
    input_ = at;
    if (!Match(1)) return false;
    starts[0] = at;
    ends[0] = input_;
    return true;
  }

  const char* starts[kRegGroups] = {};
  const char* ends[kRegGroups] = {};
  bool limitHit = false;
  int error = 0;

 private:
  static bool In(const CharTable& t, const char* p) { return t[static_cast<unsigned char>(*p)] != 0; }

  bool Charge(long steps) {
    steps_ += steps;
    if (steps_ > limits_.maxSteps) limitHit = true;
    return !limitHit;
  }

  // How many times the single-character node at `node` matches from input_ on.
  size_t Repeat(int node) {
    const char* p = input_;
    const size_t avail = static_cast<size_t>(end_ - p);
    size_t n = 0;
    switch (prog_.Op(node)) {
      case kAny:
        return avail;
      case kExactly: {
        const char c = prog_.Operand(node)[0];
        while (n < avail && p[n] == c) ++n;
        break;
      }
      case kAnyOf:
        while (n < avail && prog_.InSet(node, p[n])) ++n;
        break;
      case kAnyBut:
        while (n < avail && !prog_.InSet(node, p[n])) ++n;
        break;
      case kSpace:
        while (n < avail && In(g_SpaceTable, p + n)) ++n;
        break;
      case kNotSpace:
        while (n < avail && !In(g_SpaceTable, p + n)) ++n;
        break;
      case kWordChar:
        // A word character that ends the subject is never taken.
        while (n + 1 < avail && In(g_WordCharTable, p + n)) ++n;
        break;
      default:
        error = kErrRepeat;
        return 0;
    }
    Charge(static_cast<long>(n >> 4));
    return n;
  }

  bool Match(int scan) {
    if (depth_ >= limits_.maxDepth) {
      limitHit = true;
      return false;
    }
    ++depth_;
    const bool ok = MatchChain(scan);
    --depth_;
    return ok;
  }

  bool MatchChain(int scan) {
    while (scan >= 0) {
      if (!Charge(1)) return false;
      int next = prog_.Next(scan);
      const unsigned char op = prog_.Op(scan);
      switch (op) {
        case kBol:
          if (input_ != bol_) return false;
          break;
        case kEol:
          if (input_ != end_) return false;
          break;
        case kAny:
          if (input_ == end_) return false;
          ++input_;
          break;
        case kExactly: {
          const char* lit = prog_.Operand(scan);
          if (input_ == end_ || *lit != *input_) return false;
          const size_t n = std::strlen(lit);
          if (static_cast<size_t>(end_ - input_) < n || std::memcmp(lit, input_, n) != 0) return false;
          input_ += n;
          break;
        }
        case kAnyOf:
          if (input_ == end_ || !prog_.InSet(scan, *input_)) return false;
          ++input_;
          break;
        case kAnyBut:
          if (input_ == end_ || prog_.InSet(scan, *input_)) return false;
          ++input_;
          break;
        case kNothing:
        case kBack:
          break;
        case kWordStart:
          // The subject's NUL is in no table, so nothing starts at the end.
          if (!In(g_WordStartTable, input_) || (input_ != bol_ && In(g_WordStartTable, input_ - 1)))
            return false;
          break;
        case kWordEnd:
          if ((input_ != bol_ && !In(g_WordEndTable, input_ - 1)) || In(g_WordEndTable, input_))
            return false;
          break;
        case kSpace:
          if (input_ == end_ || !In(g_SpaceTable, input_)) return false;
          ++input_;
          break;
        case kNotSpace:
          if (input_ == end_ || In(g_SpaceTable, input_)) return false;
          ++input_;
          break;
        case kWordChar:
          if (input_ == end_ || !In(g_WordCharTable, input_) || input_ + 1 == end_) return false;
          ++input_;
          break;
        case kWord: {
          if (!In(g_WordStartTable, input_) || (input_ != bol_ && In(g_WordStartTable, input_ - 1)))
            return false;
          const char* q = input_;
          while (q < end_ && In(g_WordCharTable, q)) ++q;
          while (q > input_ && !In(g_WordEndTable, q - 1)) --q;  // drop trailing - & @ _
          if (q == input_) return false;
          Charge(static_cast<long>((q - input_) >> 4));
          input_ = q;
          break;
        }
        case kBranch: {
          if (next < 0 || prog_.Op(next) != kBranch) {
            next = scan + 3;  // one alternative: no choice to remember
            break;
          }
          do {
            const char* save = input_;
            if (Match(scan + 3)) return true;
            if (limitHit) return false;
            input_ = save;
            scan = prog_.Next(scan);
          } while (scan >= 0 && prog_.Op(scan) == kBranch);
          return false;
        }
        case kStar:
        case kPlus:
          return MatchRepeat(scan, next);
        case kEnd:
          return true;
        default:
          if (op > kOpen && op < kOpen + kRegGroups) {
            const int n = op - kOpen;
            const char* save = input_;
            if (!Match(next)) return false;
            if (!starts[n]) starts[n] = save;  // the last repetition of a group wins
            return true;
          }
          if (op > kClose && op < kClose + kRegGroups) {
            const int n = op - kClose;
            const char* save = input_;
            if (!Match(next)) return false;
            if (!ends[n]) ends[n] = save;
            return true;
          }
          error = kErrCorruption;
          return false;
      }
      scan = next;
    }
    error = kErrPointers;
    return false;
  }

  // Fewest repetitions first: the count of available repetitions is taken once, then
  // the rest of the program is tried at each count whose next character can start
  // the literal that follows.
  bool MatchRepeat(int scan, int next) {
    // Group marks and NOTHING take no width: the literal behind them is the look-ahead.
    auto noWidth = [](unsigned char op) {
      return op == kNothing || (op > kOpen && op < kOpen + kRegGroups) ||
             (op > kClose && op < kClose + kRegGroups);
    };
    int ahead = next;
    while (ahead >= 0 && noWidth(prog_.Op(ahead))) ahead = prog_.Next(ahead);
    const char lookahead = ahead >= 0 && prog_.Op(ahead) == kExactly ? prog_.Operand(ahead)[0] : 0;
    const size_t minimum = prog_.Op(scan) == kStar ? 0 : 1;
    const char* save = input_;
    const size_t available = Repeat(scan + 3);
    for (size_t count = minimum; count <= available; ++count) {
      const char* at = save + count;
      if (lookahead) {
        // Jump to the next place where the literal can start.
        const size_t span = available - count + 1;
        const void* hit = at < end_ ? std::memchr(at, lookahead, std::min(span, static_cast<size_t>(end_ - at))) : nullptr;
        if (!hit) break;
        Charge(static_cast<long>((static_cast<const char*>(hit) - at) >> 4));
        count = static_cast<size_t>(static_cast<const char*>(hit) - save);
        at = save + count;
      }
      input_ = at;
      if (Match(next)) return true;
      if (limitHit) return false;
    }
    return false;
  }

  CRegProgram& prog_;
  const char* bol_;
  const char* end_;
  const char* input_ = nullptr;
  RegLimits limits_;
  long steps_ = 0;
  int depth_ = 0;
};

}  // namespace

const char* RegErrorMessage(int code) {
  if (code <= 0 || code >= static_cast<int>(std::size(kMessages))) return "Unknown error";
  return kMessages[code];
}

bool CRegProgram::Execute(const char* subject, size_t length, size_t start, const RegLimits& limits,
                          const char* starts[kRegGroups], const char* ends[kRegGroups],
                          bool& limitHit) {
  error.clear();
  limitHit = false;
  if (!subject) {
    error = RegErrorMessage(kErrNullSubject);
    return false;
  }
  if (code.empty() || code[0] != kRegMagic) {
    error = RegErrorMessage(kErrCorrupted);
    return false;
  }
  if (start > length) return false;
  if (must >= 0) {
    const char* lit = reinterpret_cast<const char*>(code.data()) + must;
    if (!memmem(subject + start, length - start, lit, static_cast<size_t>(mustLength))) return false;
  }

  Execution run(*this, subject, length, limits);
  auto finish = [&](bool found) {
    limitHit = run.limitHit;
    if (run.limitHit) {
      error = RegErrorMessage(kErrLimit);
      return false;
    }
    if (run.error) error = RegErrorMessage(run.error);
    if (found) {
      for (int i = 0; i < kRegGroups; ++i) {
        starts[i] = run.starts[i];
        ends[i] = run.ends[i];
      }
    }
    return found;
  };

  const char* end = subject + length;
  if (anchored) return finish(start == 0 && run.Try(subject));
  if (firstChar) {
    for (const char* s = subject + start; s < end; ++s) {
      s = static_cast<const char*>(std::memchr(s, firstChar, static_cast<size_t>(end - s)));
      if (!s) break;
      if (run.Try(s)) return finish(true);
      if (run.limitHit) break;
    }
    return finish(false);
  }
  // Every position, the end of the subject included.
  for (const char* s = subject + start; s <= end; ++s) {
    if (run.Try(s)) return finish(true);
    if (run.limitHit) break;
  }
  return finish(false);
}

CRegMatcher::CRegMatcher(const char* pattern, bool ignoreCase)
    : ignoreCase_(ignoreCase), program_(std::make_unique<CRegProgram>()) {
  std::fill(std::begin(starts_), std::end(starts_), -1);
  std::fill(std::begin(ends_), std::end(ends_), -1);
  if (!pattern) {
    compileError_ = program_->Compile(nullptr);
    return;
  }
  // Labels: ")=name=" names the group of the parentheses counted so far and is left
  // out of the pattern. An escaped parenthesis is copied whole and not counted; every
  // other "(" counts, also inside a set.
  std::string copy;
  int opened = 0;
  for (const char* p = pattern; *p;) {
    if (p[0] == '\\' && (p[1] == '(' || p[1] == ')')) {
      copy.append(p, 2);
      p += 2;
      continue;
    }
    if (*p == '(') ++opened;
    if (p[0] == ')' && p[1] == '=') {
      if (const char* close = std::strchr(p + 2, '=')) {
        groupNames_[std::string(p + 2, close)] = opened;
        copy += ')';
        p = close + 1;
        continue;
      }
    }
    copy += *p++;
  }
  if (ignoreCase_) FoldCaseInPlace(copy);
  compileError_ = program_->Compile(copy.c_str());
}

CRegMatcher::~CRegMatcher() = default;

const std::string& CRegMatcher::ErrorText() const {
  if (!error_.empty() || !program_) return error_;
  return program_->error;
}

bool CRegMatcher::Search(const char* subject, size_t start) {
  error_.clear();
  matched_ = false;
  limitHit_ = false;
  subject_ = subject;
  subjectLength_ = 0;
  if (!program_) {
    error_ = RegErrorMessage(kErrNullRegexp);
    return false;
  }
  const char* text = subject;
  if (subject) {
    subjectLength_ = std::strlen(subject);
    if (ignoreCase_) {
      // Fold a private copy: the caller's text may be read by other threads meanwhile.
      folded_.assign(subject, subjectLength_);
      FoldCaseInPlace(folded_);
      text = folded_.c_str();
    }
  }
  RegLimits limits;
  limits.maxSteps = maxSteps_ > 0 ? maxSteps_
                                  : kBaseSteps + kStepsPerByte * static_cast<long>(subjectLength_);
  limits.maxDepth = maxDepth_ > 0 ? maxDepth_ : kDefaultDepth;
  const char* starts[kRegGroups] = {};
  const char* ends[kRegGroups] = {};
  matched_ = program_->Execute(text, subjectLength_, start, limits, starts, ends, limitHit_);
  for (int i = 0; i < kRegGroups; ++i) {
    const bool took = matched_ && starts[i] && ends[i] && ends[i] >= starts[i];
    starts_[i] = took ? static_cast<int>(starts[i] - text) : -1;
    ends_[i] = took ? static_cast<int>(ends[i] - text) : -1;
  }
  return matched_;
}

namespace {
int ClampGroup(int n) { return n < 0 ? 0 : n > 9 ? 9 : n; }

}  // namespace

int CRegMatcher::GroupOffset(int n) const { return starts_[ClampGroup(n)]; }

int CRegMatcher::GroupLength(int n) const {
  n = ClampGroup(n);
  return starts_[n] < 0 ? 0 : ends_[n] - starts_[n];
}

std::string CRegMatcher::GroupText(int n) const {
  n = ClampGroup(n);
  if (starts_[n] < 0 || !subject_) return {};
  const std::string_view span(subject_ + starts_[n], static_cast<size_t>(ends_[n] - starts_[n]));
  return std::string(span.substr(0, span.find('\0')));
}

int CRegMatcher::GroupNumber(const std::string& name) const {
  const auto it = groupNames_.find(name);
  return it == groupNames_.end() ? 0 : it->second;
}

}  // namespace cv
