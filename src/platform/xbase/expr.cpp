#include "platform/xbase/expr.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/xbase/dbf.h"
#include "platform/xbase/dbf_io.h"

namespace cv::xbase {

// ---------------------------------------------------------------- dates and keys

long JulianDay(int year, int month, int day) {
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return 0;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return 0;
  const long a = (14 - month) / 12;
  const long y = year + 4800 - a;
  const long m = month + 12 * a - 3;
  return day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

bool CivilDate(long julian, int& year, int& month, int& day) {
  year = month = day = 0;
  if (julian < 1721426 || julian > 5373484) return false;  // 0001-01-01 .. 9999-12-31
  const long a = julian + 32044;
  const long b = (4 * a + 3) / 146097;
  const long c = a - 146097 * b / 4;
  const long d = (4 * c + 3) / 1461;
  const long e = c - 1461 * d / 4;
  const long m = (5 * e + 2) / 153;
  day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
  month = static_cast<int>(m + 3 - 12 * (m / 10));
  year = static_cast<int>(100 * b + d - 4800 + m / 10);
  return true;
}

long JulianFromDtos(std::string_view t) {
  if (t.size() < 8) return 0;
  int v[8];
  for (int i = 0; i < 8; ++i) {
    if (t[i] < '0' || t[i] > '9') return 0;
    v[i] = t[i] - '0';
  }
  return JulianDay(v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3], v[4] * 10 + v[5], v[6] * 10 + v[7]);
}

void SortableDoubleKey(double value, uint8_t out[8]) {
  if (value == 0) value = 0;  // -0 sorts with +0
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  if (value < 0) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(~out[i]);
  } else {
    out[0] ^= 0x80;
  }
}

double SortableDoubleValue(const uint8_t in[8]) {
  uint8_t b[8];
  std::memcpy(b, in, 8);
  if (b[0] & 0x80) {
    b[0] ^= 0x80;
  } else {
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(~b[i]);
  }
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | b[i];
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

// ---------------------------------------------------------------- nodes

namespace {

enum class Kind {
  kConst, kField, kConcat, kConcatTrim, kArith, kNeg, kCompare, kAnd, kOr, kNot,
  kStr, kDtos, kStod, kYear, kMonth, kDay,
};

enum Op { kAdd, kSub, kMul, kDiv, kEq, kExactEq, kNe, kLt, kGt, kLe, kGe, kContains };

// Number in the text of a numeric field: blanks around, optional sign, digits, one
// decimal point. Anything else reads as 0 (FoxPro shows such a field as 0 too).
double ParseNumber(const char* p, int n) {
  int i = 0;
  while (i < n && (p[i] == ' ' || p[i] == '\0')) ++i;
  bool neg = false;
  if (i < n && (p[i] == '-' || p[i] == '+')) neg = p[i++] == '-';
  double v = 0;
  bool any = false;
  while (i < n && p[i] >= '0' && p[i] <= '9') {
    v = v * 10 + (p[i++] - '0');
    any = true;
  }
  if (i < n && (p[i] == '.' || p[i] == ',')) {
    ++i;
    double scale = 0.1;
    while (i < n && p[i] >= '0' && p[i] <= '9') {
      v += (p[i++] - '0') * scale;
      scale /= 10;
      any = true;
    }
  }
  while (i < n && (p[i] == ' ' || p[i] == '\0')) ++i;
  if (!any || i != n) return 0;
  return neg ? -v : v;
}

}  // namespace

struct Expr::Node {
  Kind kind = Kind::kConst;
  ValueType type = ValueType::kLogical;
  int length = 0;     // fixed length of a character result
  int a = -1, b = -1; // operands (indices into nodes_)
  int op = 0;
  int pool = -1;      // offset of this node's text buffer in the pool
  int offset = 0, width = 0;  // field position
  char field_type = 'C';
  int str_len = 10, str_dec = 0;
  int depth = 1;           // height of the subtree
  std::vector<int> items;  // operands of .AND. and .OR.
  Value v;
};

namespace {

// ---------------------------------------------------------------- parser

struct Token {
  enum Type { kEnd, kNumber, kString, kIdent, kArrow, kOp, kLParen, kRParen, kComma, kAnd, kOr, kNot, kTrue, kFalse };
  Type type = kEnd;
  std::string text;
  double number = 0;
  int op = 0;
};

class Parser {
 public:
  Parser(const Table& table, std::string_view text, std::vector<std::unique_ptr<Expr::Node>>& nodes,
         std::vector<char>& pool)
      : table_(table), s_(text), nodes_(nodes), pool_(pool) {}

  int Parse(std::string& message) {
    if (!Next()) return Error(message);
    const int root = Or();
    if (root < 0) return Error(message);
    if (tok_.type != Token::kEnd) {
      Fail(kErrExprSyntax, "unexpected text at position " + std::to_string(tok_pos_));
      return Error(message);
    }
    return 0;
  }

 private:
  int Error(std::string& message) {
    message = message_;
    return code_ != 0 ? code_ : kErrExprSyntax;
  }
  int Fail(int code, const std::string& what) {
    if (code_ == 0) {
      code_ = code;
      message_ = what;
    }
    return -1;
  }

  static bool Alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
  static bool Digit(char c) { return c >= '0' && c <= '9'; }
  bool DotWord(const char* word, Token::Type type) {
    const size_t n = std::strlen(word);
    if (pos_ + n + 2 > s_.size() || s_[pos_] != '.' || s_[pos_ + n + 1] != '.') return false;
    if (!io::EqualNoCase(s_.substr(pos_ + 1, n), word)) return false;
    tok_.type = type;
    pos_ += n + 2;
    return true;
  }

  bool Next() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r' || s_[pos_] == '\n')) ++pos_;
    tok_ = Token();
    tok_pos_ = pos_;
    if (pos_ >= s_.size()) return true;
    const char c = s_[pos_];
    if (c == '.' && (DotWord("AND", Token::kAnd) || DotWord("OR", Token::kOr) || DotWord("NOT", Token::kNot) ||
                     DotWord("T", Token::kTrue) || DotWord("F", Token::kFalse) || DotWord("Y", Token::kTrue) ||
                     DotWord("N", Token::kFalse))) {
      return true;
    }
    if (Digit(c) || (c == '.' && pos_ + 1 < s_.size() && Digit(s_[pos_ + 1]))) {
      const size_t start = pos_;
      while (pos_ < s_.size() && Digit(s_[pos_])) ++pos_;
      if (pos_ < s_.size() && s_[pos_] == '.' && !(pos_ + 1 < s_.size() && Alpha(s_[pos_ + 1]))) {
        ++pos_;
        while (pos_ < s_.size() && Digit(s_[pos_])) ++pos_;
      }
      tok_.type = Token::kNumber;
      tok_.text = std::string(s_.substr(start, pos_ - start));
      tok_.number = ParseNumber(tok_.text.data(), static_cast<int>(tok_.text.size()));
      return true;
    }
    if (c == '\'' || c == '"' || c == '[') {
      const char close = c == '[' ? ']' : c;
      const size_t end = s_.find(close, pos_ + 1);
      if (end == std::string_view::npos) return Fail(kErrExprSyntax, "unterminated string") == 0;
      tok_.type = Token::kString;
      tok_.text = std::string(s_.substr(pos_ + 1, end - pos_ - 1));
      pos_ = end + 1;
      return true;
    }
    if (Alpha(c)) {
      const size_t start = pos_;
      while (pos_ < s_.size() && (Alpha(s_[pos_]) || Digit(s_[pos_]))) ++pos_;
      tok_.type = Token::kIdent;
      tok_.text = std::string(s_.substr(start, pos_ - start));
      return true;
    }
    auto two = [&](const char* t) { return s_.substr(pos_, 2) == t; };
    tok_.type = Token::kOp;
    if (two("->")) { tok_.type = Token::kArrow; pos_ += 2; return true; }
    if (two("==")) { tok_.op = kExactEq; pos_ += 2; return true; }
    if (two("<>") || two("!=")) { tok_.op = kNe; pos_ += 2; return true; }
    if (two("<=")) { tok_.op = kLe; pos_ += 2; return true; }
    if (two(">=")) { tok_.op = kGe; pos_ += 2; return true; }
    ++pos_;
    switch (c) {
      case '+': tok_.op = kAdd; return true;
      case '-': tok_.op = kSub; return true;
      case '*': tok_.op = kMul; return true;
      case '/': tok_.op = kDiv; return true;
      case '=': tok_.op = kEq; return true;
      case '#': tok_.op = kNe; return true;
      case '<': tok_.op = kLt; return true;
      case '>': tok_.op = kGt; return true;
      case '$': tok_.op = kContains; return true;
      case '!': tok_.type = Token::kNot; return true;
      case '(': tok_.type = Token::kLParen; return true;
      case ')': tok_.type = Token::kRParen; return true;
      case ',': tok_.type = Token::kComma; return true;
      default:
        return Fail(kErrExprSyntax, std::string("unexpected character '") + c + "'") == 0;
    }
  }

  bool IsOp(int op) const { return tok_.type == Token::kOp && tok_.op == op; }

  int Add(std::unique_ptr<Expr::Node> n) {
    // Evaluation recurses once per level: expressions read from index files are
    // outside input, so their size is bounded.
    if (nodes_.size() >= kMaxNodes) return Fail(kErrExprSyntax, "expression too long");
    if (n->type == ValueType::kCharacter && n->kind != Kind::kField && n->kind != Kind::kConst) {
      n->pool = static_cast<int>(pool_.size());
      pool_.resize(pool_.size() + static_cast<size_t>(n->length) + 1, ' ');
    }
    nodes_.push_back(std::move(n));
    return static_cast<int>(nodes_.size()) - 1;
  }
  Expr::Node& N(int i) { return *nodes_[static_cast<size_t>(i)]; }

  int MakeNode(Kind kind, ValueType type, int a = -1, int b = -1, int op = 0, int length = 0) {
    auto n = std::make_unique<Expr::Node>();
    n->kind = kind;
    n->type = type;
    n->a = a;
    n->b = b;
    n->op = op;
    n->length = length;
    for (int child : {a, b}) {
      if (child >= 0) n->depth = std::max(n->depth, N(child).depth + 1);
    }
    if (n->depth > kMaxTreeDepth) return Fail(kErrExprSyntax, "expression nested too deeply");
    return Add(std::move(n));
  }

  // Operands joined by .OR. (or .AND.) become one node with a list, so that a long
  // list of alternatives is evaluated in a loop rather than by deep recursion.
  int Chain(Kind kind, Token::Type joiner, int (Parser::*operand)(), const char* what) {
    const int first = (this->*operand)();
    if (first < 0 || tok_.type != joiner) return first;
    std::vector<int> items{first};
    while (tok_.type == joiner) {
      if (!Next()) return -1;
      const int next = (this->*operand)();
      if (next < 0) return -1;
      items.push_back(next);
    }
    for (int i : items) {
      if (N(i).type != ValueType::kLogical) return Fail(kErrExprType, std::string(what) + " needs logical operands");
    }
    const int n = MakeNode(kind, ValueType::kLogical);
    if (n >= 0) {
      for (int i : items) N(n).depth = std::max(N(n).depth, N(i).depth + 1);
      N(n).items = std::move(items);
    }
    return n;
  }
  int Or() { return Chain(Kind::kOr, Token::kOr, &Parser::And, ".OR."); }
  int And() { return Chain(Kind::kAnd, Token::kAnd, &Parser::Not, ".AND."); }

  int Not() {
    if (tok_.type == Token::kNot) {
      if (++depth_ > kMaxDepth) return Fail(kErrExprSyntax, ".NOT. nested too deeply");
      if (!Next()) return -1;
      const int operand = Not();
      --depth_;
      if (operand < 0) return -1;
      if (N(operand).type != ValueType::kLogical) return Fail(kErrExprType, ".NOT. needs a logical operand");
      return MakeNode(Kind::kNot, ValueType::kLogical, operand);
    }
    return Compare();
  }

  int Compare() {
    const int left = Additive();
    if (left < 0) return -1;
    if (tok_.type != Token::kOp || tok_.op < kEq) return left;
    const int op = tok_.op;
    if (!Next()) return -1;
    const int right = Additive();
    if (right < 0) return -1;
    const ValueType lt = N(left).type, rt = N(right).type;
    if (lt != rt) return Fail(kErrExprType, "comparison of different types");
    if (op == kContains && lt != ValueType::kCharacter) return Fail(kErrExprType, "$ needs character operands");
    return MakeNode(Kind::kCompare, ValueType::kLogical, left, right, op);
  }

  int Additive() {
    int left = Multiplicative();
    while (left >= 0 && (IsOp(kAdd) || IsOp(kSub))) {
      const int op = tok_.op;
      if (!Next()) return -1;
      const int right = Multiplicative();
      if (right < 0) return -1;
      const ValueType lt = N(left).type, rt = N(right).type;
      if (lt == ValueType::kCharacter && rt == ValueType::kCharacter) {
        left = MakeNode(op == kAdd ? Kind::kConcat : Kind::kConcatTrim, ValueType::kCharacter, left, right, op,
                        N(left).length + N(right).length);
      } else if (lt == ValueType::kNumeric && rt == ValueType::kNumeric) {
        left = MakeNode(Kind::kArith, ValueType::kNumeric, left, right, op, 20);
      } else if (lt == ValueType::kDate && rt == ValueType::kNumeric) {
        left = MakeNode(Kind::kArith, ValueType::kDate, left, right, op, 8);
      } else if (lt == ValueType::kNumeric && rt == ValueType::kDate && op == kAdd) {
        left = MakeNode(Kind::kArith, ValueType::kDate, right, left, op, 8);
      } else if (lt == ValueType::kDate && rt == ValueType::kDate && op == kSub) {
        left = MakeNode(Kind::kArith, ValueType::kNumeric, left, right, op, 20);
      } else {
        return Fail(kErrExprType, "operands of + or - do not fit");
      }
    }
    return left;
  }

  int Multiplicative() {
    int left = Unary();
    while (left >= 0 && (IsOp(kMul) || IsOp(kDiv))) {
      const int op = tok_.op;
      if (!Next()) return -1;
      const int right = Unary();
      if (right < 0) return -1;
      if (N(left).type != ValueType::kNumeric || N(right).type != ValueType::kNumeric) {
        return Fail(kErrExprType, "* and / need numbers");
      }
      left = MakeNode(Kind::kArith, ValueType::kNumeric, left, right, op, 20);
    }
    return left;
  }

  int Unary() {
    if (IsOp(kSub) || IsOp(kAdd)) {
      if (++depth_ > kMaxDepth) return Fail(kErrExprSyntax, "signs nested too deeply");
      const bool neg = IsOp(kSub);
      if (!Next()) return -1;
      const int operand = Unary();
      --depth_;
      if (operand < 0) return -1;
      if (N(operand).type != ValueType::kNumeric) return Fail(kErrExprType, "sign before a non-number");
      if (!neg) return operand;
      if (N(operand).kind == Kind::kConst) {
        N(operand).v.number = -N(operand).v.number;
        return operand;
      }
      return MakeNode(Kind::kNeg, ValueType::kNumeric, operand, -1, 0, N(operand).length);
    }
    return Primary();
  }

  int Constant(ValueType type) {
    auto n = std::make_unique<Expr::Node>();
    n->kind = Kind::kConst;
    n->type = type;
    n->v.type = type;
    return Add(std::move(n));
  }

  int Primary() {
    switch (tok_.type) {
      case Token::kNumber: {
        const int n = Constant(ValueType::kNumeric);
        N(n).v.number = tok_.number;
        N(n).length = static_cast<int>(tok_.text.size());
        return Next() ? n : -1;
      }
      case Token::kString: {
        const int n = Constant(ValueType::kCharacter);
        // Constant text lives in the pool too; its pointer is fixed after compiling.
        N(n).pool = static_cast<int>(pool_.size());
        N(n).length = static_cast<int>(tok_.text.size());
        pool_.insert(pool_.end(), tok_.text.begin(), tok_.text.end());
        pool_.push_back(0);
        return Next() ? n : -1;
      }
      case Token::kTrue:
      case Token::kFalse: {
        const int n = Constant(ValueType::kLogical);
        N(n).v.logical = tok_.type == Token::kTrue;
        N(n).length = 1;
        return Next() ? n : -1;
      }
      case Token::kLParen: {
        if (++depth_ > kMaxDepth) return Fail(kErrExprSyntax, "parentheses nested too deeply");
        if (!Next()) return -1;
        const int inner = Or();
        --depth_;
        if (inner < 0) return -1;
        if (tok_.type != Token::kRParen) return Fail(kErrExprSyntax, "missing )");
        return Next() ? inner : -1;
      }
      case Token::kIdent: {
        const std::string name = tok_.text;
        if (!Next()) return -1;
        if (tok_.type == Token::kLParen) return Function(name);
        if (tok_.type == Token::kArrow) {
          if (!io::EqualNoCase(name, table_.Alias())) return Fail(kErrExprField, "unknown alias " + name);
          if (!Next()) return -1;
          if (tok_.type != Token::kIdent) return Fail(kErrExprSyntax, "field name expected after ->");
          const std::string field = tok_.text;
          if (!Next()) return -1;
          return Field(field);
        }
        return Field(name);
      }
      case Token::kEnd:
        return Fail(kErrExprSyntax, "expression ends too early");
      default:
        return Fail(kErrExprSyntax, "unexpected token at position " + std::to_string(tok_pos_));
    }
  }

  int Field(const std::string& name) {
    const int index = table_.FieldIndex(name);
    if (index < 0) return Fail(kErrExprField, "unknown field " + name);
    const FieldInfo& f = table_.Field(index);
    ValueType type;
    switch (f.type) {
      case 'C': type = ValueType::kCharacter; break;
      case 'N': case 'F': case 'I': case 'B': case 'Y': type = ValueType::kNumeric; break;
      case 'D': type = ValueType::kDate; break;
      case 'L': type = ValueType::kLogical; break;
      default: return Fail(kErrExprType, "field " + name + " cannot be used in an expression");
    }
    auto n = std::make_unique<Expr::Node>();
    n->kind = Kind::kField;
    n->type = type;
    n->v.type = type;
    n->offset = f.offset;
    n->width = f.width;
    n->field_type = f.type;
    n->length = type == ValueType::kDate ? 8 : f.width;
    return Add(std::move(n));
  }

  // Arguments of a call; the current token is "(".
  bool Arguments(std::vector<int>& args) {
    if (!Next()) return false;
    if (tok_.type == Token::kRParen) return Next();
    for (;;) {
      const int a = Or();
      if (a < 0) return false;
      args.push_back(a);
      if (tok_.type == Token::kComma) {
        if (!Next()) return false;
        continue;
      }
      if (tok_.type != Token::kRParen) return Fail(kErrExprSyntax, "missing ) after arguments") == 0;
      return Next();
    }
  }

  int Function(const std::string& raw) {
    if (++depth_ > kMaxDepth) return Fail(kErrExprSyntax, "calls nested too deeply");
    const int r = Call(raw);
    --depth_;
    return r;
  }

  int Call(const std::string& raw) {
    std::string name = raw;
    for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    std::vector<int> args;
    if (!Arguments(args)) return -1;
    auto want = [&](size_t lo, size_t hi) {
      return args.size() >= lo && args.size() <= hi ? 0 : Fail(kErrExprFunction, "wrong number of arguments to " + name);
    };
    auto type_of = [&](size_t i) { return N(args[i]).type; };
    if (name == "STR") {
      if (want(1, 3) < 0) return -1;
      if (type_of(0) != ValueType::kNumeric) return Fail(kErrExprType, "STR needs a number");
      int len = 10, dec = 0;
      for (size_t i = 1; i < args.size(); ++i) {
        const Expr::Node& a = N(args[i]);
        if (a.kind != Kind::kConst || a.type != ValueType::kNumeric || a.v.number < 0 || a.v.number > 255) {
          return Fail(kErrExprType, "STR length and decimals must be constant numbers");
        }
        (i == 1 ? len : dec) = static_cast<int>(a.v.number);
      }
      if (len < 1) return Fail(kErrExprType, "STR length must be at least 1");
      const int n = MakeNode(Kind::kStr, ValueType::kCharacter, args[0], -1, 0, len);
      N(n).str_len = len;
      N(n).str_dec = dec;
      return n;
    }
    if (name == "DTOS") {
      if (want(1, 1) < 0) return -1;
      if (type_of(0) != ValueType::kDate) return Fail(kErrExprType, "DTOS needs a date");
      return MakeNode(Kind::kDtos, ValueType::kCharacter, args[0], -1, 0, 8);
    }
    if (name == "STOD") {
      if (want(1, 1) < 0) return -1;
      if (type_of(0) != ValueType::kCharacter) return Fail(kErrExprType, "STOD needs text");
      return MakeNode(Kind::kStod, ValueType::kDate, args[0], -1, 0, 8);
    }
    if (name == "YEAR" || name == "MONTH" || name == "DAY") {
      if (want(1, 1) < 0) return -1;
      if (type_of(0) != ValueType::kDate) return Fail(kErrExprType, name + " needs a date");
      const Kind k = name == "YEAR" ? Kind::kYear : name == "MONTH" ? Kind::kMonth : Kind::kDay;
      return MakeNode(k, ValueType::kNumeric, args[0], -1, 0, name == "YEAR" ? 4 : 2);
    }
    return Fail(kErrExprFunction, "unknown function " + name);
  }

  static constexpr size_t kMaxNodes = 50000;
  static constexpr int kMaxDepth = 64;       // parser recursion: parentheses, signs, .NOT., calls
  static constexpr int kMaxTreeDepth = 256;  // evaluation recursion

  const Table& table_;
  int depth_ = 0;
  std::string_view s_;
  size_t pos_ = 0;
  size_t tok_pos_ = 0;
  Token tok_;
  std::vector<std::unique_ptr<Expr::Node>>& nodes_;
  std::vector<char>& pool_;
  int code_ = 0;
  std::string message_;
};

// ---------------------------------------------------------------- evaluation

int CompareText(const Value& l, const Value& r, bool exact) {
  if (exact) {
    const int n = std::min(l.length, r.length);
    const int c = std::memcmp(l.text, r.text, static_cast<size_t>(n));
    if (c != 0) return c;
    return (l.length > r.length) - (l.length < r.length);
  }
  // SET EXACT OFF: over the right-hand length, the left one blank-padded.
  for (int i = 0; i < r.length; ++i) {
    const unsigned char lc = i < l.length ? static_cast<unsigned char>(l.text[i]) : ' ';
    const unsigned char rc = static_cast<unsigned char>(r.text[i]);
    if (lc != rc) return lc < rc ? -1 : 1;
  }
  return 0;
}

bool Contains(const Value& needle, const Value& hay) {
  if (needle.length == 0) return true;
  if (needle.length > hay.length) return false;
  for (int i = 0; i + needle.length <= hay.length; ++i) {
    if (std::memcmp(hay.text + i, needle.text, static_cast<size_t>(needle.length)) == 0) return true;
  }
  return false;
}

void FormatStr(double number, int len, int dec, char* out) {
  char buf[320];
  double rounded = number;
  if (std::isfinite(number)) {
    const double scale = std::pow(10.0, dec);
    rounded = std::round(number * scale) / scale;
    if (rounded == 0) rounded = 0;
  }
  int n = std::isfinite(rounded) ? std::snprintf(buf, sizeof buf, "%*.*f", len, dec, rounded) : len + 1;
  if (n > len && dec > 0) {
    // Not enough room for the decimals: FoxPro drops them before giving up.
    n = std::snprintf(buf, sizeof buf, "%*.0f", len, std::round(rounded));
  }
  if (n < 0 || n > len) {
    std::memset(out, '*', static_cast<size_t>(len));
    return;
  }
  std::memcpy(out, buf, static_cast<size_t>(len));
}

}  // namespace

// ---------------------------------------------------------------- Expr

Expr::~Expr() = default;

std::unique_ptr<Expr> Expr::Compile(const Table& table, std::string_view text, int* error, std::string* message) {
  std::unique_ptr<Expr> e(new Expr());
  e->source_ = std::string(text);
  std::string msg;
  Parser parser(table, text, e->nodes_, e->text_pool_);
  const int rc = parser.Parse(msg);
  if (rc != 0 || e->nodes_.empty()) {
    const int code = rc != 0 ? rc : kErrExprSyntax;
    if (error) *error = code;
    if (message) *message = msg.empty() ? "empty expression" : msg;
    table.engine().Report(code, 0, "expression \"" + e->source_ + "\": " + msg);
    return nullptr;
  }
  // The pool no longer grows: constant texts can point into it now.
  for (auto& n : e->nodes_) {
    if (n->kind == Kind::kConst && n->type == ValueType::kCharacter) {
      n->v.text = e->text_pool_.data() + n->pool;
      n->v.length = n->length;
    }
  }
  if (error) *error = 0;
  return e;
}

ValueType Expr::Type() const { return nodes_.back()->type; }

int Expr::Length() const { return nodes_.back()->length; }

int Expr::KeyLength() const {
  switch (Type()) {
    case ValueType::kCharacter: return Length();
    case ValueType::kNumeric:
    case ValueType::kDate: return 8;
    case ValueType::kLogical: return 1;
  }
  return 0;
}

namespace {

const Value& Eval(std::vector<std::unique_ptr<Expr::Node>>& nodes, char* pool, int index, const uint8_t* rec) {
  Expr::Node& n = *nodes[static_cast<size_t>(index)];
  Value& v = n.v;
  v.type = n.type;
  switch (n.kind) {
    case Kind::kConst:
      break;
    case Kind::kField: {
      const char* p = reinterpret_cast<const char*>(rec + n.offset);
      switch (n.field_type) {
        case 'C': v.text = p; v.length = n.width; break;
        case 'D': v.julian = JulianFromDtos(std::string_view(p, static_cast<size_t>(n.width))); break;
        case 'L': v.logical = n.width > 0 && (p[0] == 'T' || p[0] == 't' || p[0] == 'Y' || p[0] == 'y'); break;
        case 'I': v.number = n.width == 4 ? static_cast<int32_t>(io::GetLE32(rec + n.offset)) : 0; break;
        case 'B': {
          double d = 0;
          if (n.width == 8) std::memcpy(&d, p, 8);
          v.number = d;
          break;
        }
        case 'Y': {
          int64_t c = 0;
          if (n.width == 8) std::memcpy(&c, p, 8);
          v.number = static_cast<double>(c) / 10000.0;
          break;
        }
        default: v.number = ParseNumber(p, n.width); break;
      }
      break;
    }
    case Kind::kConcat:
    case Kind::kConcatTrim: {
      char* out = pool + n.pool;
      const Value& l = Eval(nodes, pool, n.a, rec);
      int ll = l.length;
      std::memcpy(out, l.text, static_cast<size_t>(ll));
      const Value& r = Eval(nodes, pool, n.b, rec);
      if (n.kind == Kind::kConcat) {
        std::memcpy(out + ll, r.text, static_cast<size_t>(r.length));
      } else {
        // "-" on strings: the left side's trailing blanks move to the end.
        int trimmed = ll;
        while (trimmed > 0 && out[trimmed - 1] == ' ') --trimmed;
        std::memcpy(out + trimmed, r.text, static_cast<size_t>(r.length));
        std::memset(out + trimmed + r.length, ' ', static_cast<size_t>(ll - trimmed));
      }
      v.text = out;
      v.length = n.length;
      break;
    }
    case Kind::kArith: {
      const Value& l = Eval(nodes, pool, n.a, rec);
      const double lv = l.type == ValueType::kDate ? static_cast<double>(l.julian) : l.number;
      const bool l_blank_date = l.type == ValueType::kDate && l.julian == 0;
      const Value& r = Eval(nodes, pool, n.b, rec);
      const double rv = r.type == ValueType::kDate ? static_cast<double>(r.julian) : r.number;
      double result = 0;
      switch (n.op) {
        case kAdd: result = lv + rv; break;
        case kSub: result = lv - rv; break;
        case kMul: result = lv * rv; break;
        case kDiv: result = rv == 0 ? 0 : lv / rv; break;
        default: break;
      }
      if (n.type == ValueType::kDate) {
        v.julian = l_blank_date ? 0 : static_cast<long>(result);
      } else {
        v.number = result;
      }
      break;
    }
    case Kind::kNeg:
      v.number = -Eval(nodes, pool, n.a, rec).number;
      break;
    case Kind::kCompare: {
      const Value& l = Eval(nodes, pool, n.a, rec);
      const Value& r = Eval(nodes, pool, n.b, rec);
      int c = 0;
      switch (l.type) {
        case ValueType::kCharacter:
          if (n.op == kContains) {
            v.logical = Contains(l, r);
            return v;
          }
          c = CompareText(l, r, n.op == kExactEq);
          break;
        case ValueType::kNumeric: c = (l.number > r.number) - (l.number < r.number); break;
        case ValueType::kDate: c = (l.julian > r.julian) - (l.julian < r.julian); break;
        case ValueType::kLogical: c = static_cast<int>(l.logical) - static_cast<int>(r.logical); break;
      }
      switch (n.op) {
        case kEq: case kExactEq: v.logical = c == 0; break;
        case kNe: v.logical = c != 0; break;
        case kLt: v.logical = c < 0; break;
        case kGt: v.logical = c > 0; break;
        case kLe: v.logical = c <= 0; break;
        case kGe: v.logical = c >= 0; break;
        default: v.logical = false; break;
      }
      break;
    }
    case Kind::kAnd:
    case Kind::kOr: {
      const bool any = n.kind == Kind::kOr;
      v.logical = !any;
      for (int item : n.items) {
        if (Eval(nodes, pool, item, rec).logical == any) {
          v.logical = any;
          break;
        }
      }
      break;
    }
    case Kind::kNot:
      v.logical = !Eval(nodes, pool, n.a, rec).logical;
      break;
    case Kind::kStr: {
      char* out = pool + n.pool;
      FormatStr(Eval(nodes, pool, n.a, rec).number, n.str_len, n.str_dec, out);
      v.text = out;
      v.length = n.str_len;
      break;
    }
    case Kind::kDtos: {
      char* out = pool + n.pool;
      int y, m, d;
      if (CivilDate(Eval(nodes, pool, n.a, rec).julian, y, m, d)) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
        std::memcpy(out, buf, 8);
      } else {
        std::memset(out, ' ', 8);
      }
      v.text = out;
      v.length = 8;
      break;
    }
    case Kind::kStod: {
      const Value& a = Eval(nodes, pool, n.a, rec);
      v.julian = JulianFromDtos(a.Text());
      break;
    }
    case Kind::kYear:
    case Kind::kMonth:
    case Kind::kDay: {
      int y, m, d;
      CivilDate(Eval(nodes, pool, n.a, rec).julian, y, m, d);
      v.number = n.kind == Kind::kYear ? y : n.kind == Kind::kMonth ? m : d;
      break;
    }
  }
  return v;
}

}  // namespace

const Value& Expr::Evaluate(const uint8_t* record) {
  return Eval(nodes_, text_pool_.data(), static_cast<int>(nodes_.size()) - 1, record);
}

bool Expr::IsTrue(const uint8_t* record) {
  const Value& v = Evaluate(record);
  return v.type == ValueType::kLogical && v.logical;
}

void Expr::MakeKey(const uint8_t* record, uint8_t* key) {
  const Value& v = Evaluate(record);
  switch (v.type) {
    case ValueType::kCharacter: {
      const int len = Length();
      const int n = std::min(len, v.length);
      std::memcpy(key, v.text, static_cast<size_t>(n));
      std::memset(key + n, ' ', static_cast<size_t>(len - n));
      break;
    }
    case ValueType::kNumeric: SortableDoubleKey(v.number, key); break;
    case ValueType::kDate: SortableDoubleKey(static_cast<double>(v.julian), key); break;
    case ValueType::kLogical: key[0] = v.logical ? 'T' : 'F'; break;
  }
}

}  // namespace cv::xbase
