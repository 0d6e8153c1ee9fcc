// The regular-expression compiler: parse, size, emit, and the search hints.
#include <cstring>

#include "reviews/reg_program.h"

namespace cv {
namespace {

bool IsRepeatOp(char c) { return c == '*' || c == '+' || c == '?'; }

// A backslash before one of these makes a node of its own, not a literal.
bool IsClassEscape(char c) { return c != '\0' && std::strchr("<>sScw", c) != nullptr; }

// Characters that end a run of literal characters.
bool EndsLiteral(char c) { return c == '\0' || std::strchr("\n$().[^|*+?", c) != nullptr; }

}  // namespace

void CRegCompilerBase::LinkTail(int node, int target) {
  int scan = node;
  for (int next; (next = NextNode(scan)) >= 0;) scan = next;
  const int offset = program_.Op(scan) == kBack ? scan - target : target - scan;
  const auto raw = static_cast<uint16_t>(static_cast<int16_t>(offset));
  program_.code[static_cast<size_t>(scan) + 1] = static_cast<unsigned char>(raw & 0xFF);
  program_.code[static_cast<size_t>(scan) + 2] = static_cast<unsigned char>(raw >> 8);
}

void CRegCompilerBase::LinkOperandTail(int node, int target) {
  if (program_.Op(node) == kBranch) LinkTail(node + 3, target);
}

void CRegCompiler::EmitByte(unsigned char b) { program_.code[static_cast<size_t>(pos_++)] = b; }

int CRegCompiler::EmitNode(unsigned char op) {
  const int node = pos_;
  EmitByte(op);
  EmitByte(0);
  EmitByte(0);
  return node;
}

void CRegCompiler::InsertNode(unsigned char op, int pos) {
  auto* code = program_.code.data();
  std::memmove(code + pos + 3, code + pos, static_cast<size_t>(pos_ - pos));
  pos_ += 3;
  code[pos] = op;
  code[pos + 1] = 0;
  code[pos + 2] = 0;
}

bool CRegCompilerBase::Parse(const char* pattern, int& flags) {
  parse_ = pattern;
  groups_ = 1;
  return ParseAlternation(false, flags) != kFail && !error_;
}

// Alternatives separated by "|", inside a group when `paren` is set.
int CRegCompilerBase::ParseAlternation(bool paren, int& flags) {
  flags = kHasWidth;
  int group = 0, ret = kFail;
  if (paren) {
    if (groups_ >= kRegGroups) {
      SetError(kErrTooManyGroups);
      return kFail;
    }
    group = groups_++;
    ret = EmitNode(static_cast<unsigned char>(kOpen + group));
  }
  bool first = true;
  do {
    if (!first) ++parse_;  // the "|"
    int branchFlags = 0;
    const int branch = ParseBranch(branchFlags);
    if (branch == kFail) return kFail;
    if (ret == kFail) ret = branch;
    else LinkTail(ret, branch);
    if (!(branchFlags & kHasWidth)) flags &= ~kHasWidth;
    flags |= branchFlags & kSpStart;
    first = false;
  } while (*parse_ == '|');

  const int ender = EmitNode(static_cast<unsigned char>(paren ? kClose + group : kEnd));
  LinkTail(ret, ender);
  // Every alternative's end leads to the closing node.
  for (int branch = ret; branch >= 0; branch = NextNode(branch)) LinkOperandTail(branch, ender);

  if (paren) {
    if (*parse_ != ')') {
      SetError(kErrUnterminated);
      return kFail;
    }
    ++parse_;
  } else if (*parse_ != '\0') {
    SetError(*parse_ == ')' ? kErrUnmatched : kErrJunk);
    return kFail;
  }
  return ret;
}

// One alternative: a chain of pieces.
int CRegCompilerBase::ParseBranch(int& flags) {
  flags = 0;
  const int ret = EmitNode(kBranch);
  int chain = kFail;
  while (*parse_ != '\0' && *parse_ != '|' && *parse_ != ')') {
    int pieceFlags = 0;
    const int latest = ParsePiece(pieceFlags);
    if (latest == kFail) return kFail;
    flags |= pieceFlags & kHasWidth;
    if (chain == kFail) flags |= pieceFlags & kSpStart;
    else LinkTail(chain, latest);
    chain = latest;
  }
  if (chain == kFail) EmitNode(kNothing);  // an empty alternative matches the empty string
  return ret;
}

// An atom with an optional "*", "+" or "?".
int CRegCompilerBase::ParsePiece(int& flags) {
  int atomFlags = 0;
  const int ret = ParseAtom(atomFlags);
  if (ret == kFail) return kFail;
  const char op = *parse_;
  if (!IsRepeatOp(op)) {
    flags = atomFlags;
    return ret;
  }
  if (!(atomFlags & kHasWidth) && op != '?') {
    SetError(kErrEmptyOperand);
    return kFail;
  }
  flags = op != '+' ? kSpStart : kHasWidth;
  const bool simple = atomFlags & kSimple;
  if (op == '*' && simple) {
    InsertNode(kStar, ret);
  } else if (op == '*') {
    // x* = (BRANCH x BACK-to-branch) BRANCH NOTHING: the most repetitions first.
    InsertNode(kBranch, ret);
    LinkOperandTail(ret, EmitNode(kBack));
    LinkOperandTail(ret, ret);
    LinkTail(ret, EmitNode(kBranch));
    LinkTail(ret, EmitNode(kNothing));
  } else if (op == '+' && simple) {
    InsertNode(kPlus, ret);
  } else if (op == '+') {
    // x+ = x (BRANCH BACK-to-x) BRANCH NOTHING.
    const int next = EmitNode(kBranch);
    LinkTail(ret, next);
    LinkTail(EmitNode(kBack), ret);
    LinkTail(next, EmitNode(kBranch));
    LinkTail(ret, EmitNode(kNothing));
  } else {
    // x? = (BRANCH x) BRANCH NOTHING: the atom first.
    InsertNode(kBranch, ret);
    LinkTail(ret, EmitNode(kBranch));
    const int next = EmitNode(kNothing);
    LinkTail(ret, next);
    LinkOperandTail(ret, next);
  }
  ++parse_;
  if (IsRepeatOp(*parse_)) {
    SetError(kErrNested);
    return kFail;
  }
  return ret;
}

int CRegCompilerBase::ParseAtom(int& flags) {
  flags = 0;
  switch (*parse_) {
    case '^':
      ++parse_;
      return EmitNode(kBol);
    case '$':
      ++parse_;
      return EmitNode(kEol);
    case '.':
      ++parse_;
      flags = kHasWidth | kSimple;
      return EmitNode(kAny);
    case '[':
      ++parse_;
      return ParseSet(flags);
    case '(': {
      ++parse_;
      int groupFlags = 0;
      const int ret = ParseAlternation(true, groupFlags);
      if (ret == kFail) return kFail;
      flags = groupFlags & (kHasWidth | kSpStart);
      return ret;
    }
    case '\0':
    case '|':
    case ')':
      SetError(kErrUnexpected);
      return kFail;
    case '?':
    case '+':
    case '*':
      SetError(kErrFollowsNothing);
      return kFail;
    case '\\': {
      const char c = parse_[1];
      if (c == '\0') {
        SetError(kErrTrailing);
        return kFail;
      }
      if (!IsClassEscape(c)) break;  // an escaped literal starts a literal run
      parse_ += 2;
      switch (c) {
        case '<': return EmitNode(kWordStart);
        case '>': return EmitNode(kWordEnd);
        case 's': flags = kHasWidth | kSimple; return EmitNode(kSpace);
        case 'S': flags = kHasWidth | kSimple; return EmitNode(kNotSpace);
        case 'c': flags = kHasWidth | kSimple; return EmitNode(kWordChar);
        default:
          // \w is one node of variable width; as a repetition operand it cannot be
          // counted (the engine reports that and assumes no repetition).
          flags = kHasWidth | kSimple;
          return EmitNode(kWord);
      }
    }
    default:
      break;
  }
  return ParseLiteral(flags);
}

// "[...]" or "[^...]" behind the "[": a NUL-terminated member list.
int CRegCompilerBase::ParseSet(int& flags) {
  int ret;
  if (*parse_ == '^') {
    ret = EmitNode(kAnyBut);
    ++parse_;
  } else {
    ret = EmitNode(kAnyOf);
  }
  if (*parse_ == ']' || *parse_ == '-') EmitByte(static_cast<unsigned char>(*parse_++));
  while (*parse_ != '\0' && *parse_ != ']') {
    if (*parse_ == '\\' && parse_[1] == '-') {
      // No escapes inside a set: the backslash is a member, and so is the hyphen.
      EmitByte('\\');
      EmitByte('-');
      parse_ += 2;
    } else if (*parse_ == '-') {
      ++parse_;
      if (*parse_ == ']' || *parse_ == '\0') {
        EmitByte('-');
      } else {
        // Range ends compare as signed bytes, so no range crosses 0x7F/0x80.
        int from = static_cast<signed char>(parse_[-2]) + 1;
        const int to = static_cast<signed char>(parse_[0]);
        if (from > to + 1) {
          SetError(kErrRange);
          return kFail;
        }
        for (; from <= to; ++from)
          if (from != 0) EmitByte(static_cast<unsigned char>(from));  // NUL ends the list
        ++parse_;
      }
    } else {
      EmitByte(static_cast<unsigned char>(*parse_++));
    }
  }
  EmitByte(0);
  if (*parse_ != ']') {
    SetError(kErrSet);
    return kFail;
  }
  ++parse_;
  flags = kHasWidth | kSimple;
  return ret;
}

// A run of literal characters. A backslash before an ordinary character adds that
// character. When the run has two or more characters and a "*", "+" or "?" follows,
// its last character is left for the operator.
int CRegCompilerBase::ParseLiteral(int& flags) {
  std::string run;
  const char* lastAt = parse_;
  for (;;) {
    const char* at = parse_;
    char c;
    if (*parse_ == '\\') {
      if (parse_[1] == '\0' || IsClassEscape(parse_[1])) break;
      c = parse_[1];
      parse_ += 2;
    } else {
      if (!run.empty() && EndsLiteral(*parse_)) break;
      c = *parse_++;
    }
    run += c;
    lastAt = at;
  }
  if (run.empty()) {
    SetError(kErrUnexpected);
    return kFail;
  }
  if (run.size() > 1 && IsRepeatOp(*parse_)) {
    run.pop_back();
    parse_ = lastAt;
  }
  flags = kHasWidth | (run.size() == 1 ? kSimple : 0);
  const int ret = EmitNode(kExactly);
  for (char c : run) EmitByte(static_cast<unsigned char>(c));
  EmitByte(0);
  return ret;
}

int CRegProgram::Compile(const char* pattern) {
  code.clear();
  setOf.clear();
  sets.clear();
  size = 0;
  firstChar = 0;
  anchored = false;
  must = -1;
  mustLength = 0;
  if (!pattern) return kErrNullPattern;

  CRegValidator validator(*this);
  int flags = 0;
  if (!validator.Parse(pattern, flags)) return validator.ErrorCode();
  if (validator.Size() >= kRegMaxSize) return kErrTooBig;

  code.assign(static_cast<size_t>(validator.Size()), 0);
  code[0] = kRegMagic;
  CRegCompiler compiler(*this);
  if (!compiler.Parse(pattern, flags)) {
    code.clear();
    return compiler.ErrorCode() ? compiler.ErrorCode() : kErrCorrupted;
  }
  size = validator.Size();

  // Nodes lie one after another, each followed by its operand bytes (the operand node
  // of STAR/PLUS is simply the next node in this walk).
  setOf.assign(code.size(), -1);
  sets.clear();
  for (size_t node = 1; node + 3 <= code.size();) {
    const unsigned char op = code[node];
    node += 3;
    if (op != kAnyOf && op != kAnyBut && op != kExactly) continue;
    const char* operand = reinterpret_cast<const char*>(code.data()) + node;
    if (op != kExactly) {
      std::array<bool, 256> members{};
      for (const char* m = operand; *m; ++m) members[static_cast<unsigned char>(*m)] = true;
      setOf[node - 3] = static_cast<int>(sets.size());
      sets.push_back(members);
    }
    node += std::strlen(operand) + 1;
  }

  // Hints, when the top level has one alternative.
  int scan = 1;
  if (Op(Next(scan)) == kEnd) {
    scan += 3;
    if (Op(scan) == kExactly) firstChar = Operand(scan)[0];
    else if (Op(scan) == kBol) anchored = true;
    if (flags & CRegCompilerBase::kSpStart) {
      // Starts with a repetition: the longest literal of the chain (the later one on
      // a tie) must occur in every matching subject.
      for (; scan >= 0; scan = Next(scan)) {
        if (Op(scan) != kExactly) continue;
        const int length = static_cast<int>(std::strlen(Operand(scan)));
        if (length >= mustLength) {
          must = scan + 3;
          mustLength = length;
        }
      }
    }
  }
  return 0;
}

}  // namespace cv
