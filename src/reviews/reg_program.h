// Inside the regular-expression engine: the compiled program and the two-pass
// compiler. Only reg_*.cpp include this.
//
// Program format: byte 0 is the marker 0x9C, then nodes. A node is 3 bytes, the
// opcode and a signed 16-bit little-endian offset to the next node (0 = none; a BACK
// node's offset points backwards); its operand follows directly. The whole program
// stays below 0x7FFF bytes so that every offset fits.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace cv {

enum RegOp : unsigned char {
  kEnd = 0,        // success
  kBol = 1,        // the subject's first position
  kEol = 2,        // the subject's end
  kAny = 3,        // any character
  kAnyOf = 4,      // a character of the NUL-terminated member list
  kAnyBut = 5,     // a character outside it
  kBranch = 6,     // this alternative, else the next BRANCH of the chain
  kBack = 7,       // loop back
  kExactly = 8,    // the NUL-terminated literal
  kNothing = 9,    // the empty string
  kStar = 10,      // fewest-first repetition of one single-character node, 0 or more
  kPlus = 11,      // the same, 1 or more
  kWordStart = 12, // \<
  kWordEnd = 13,   // \>
  kSpace = 14,     // \s
  kNotSpace = 15,  // \S
  kWordChar = 16,  // \c
  kWord = 17,      // \w
  kOpen = 20,      // kOpen + n, n = 1..9: start of group n
  kClose = 30,     // kClose + n: end of group n
};

constexpr unsigned char kRegMagic = 0x9C;
constexpr int kRegMaxSize = 0x7FFF;
constexpr int kRegGroups = 10;  // group 0 (the whole match) and 1 to 9

// Error codes (RegErrorMessage gives the texts).
enum RegError {
  kErrNullSubject = 1,
  kErrCorrupted = 2,
  kErrCorruption = 3,
  kErrPointers = 4,
  kErrRepeat = 5,
  kErrNullPattern = 10,
  kErrTooBig = 11,
  kErrTooManyGroups = 12,
  kErrUnterminated = 13,
  kErrUnmatched = 14,
  kErrJunk = 15,
  kErrEmptyOperand = 16,
  kErrNested = 17,
  kErrRange = 18,
  kErrSet = 19,
  kErrUnexpected = 20,
  kErrFollowsNothing = 21,
  kErrTrailing = 22,
  kErrNullRegexp = 24,
  kErrLimit = 25,
};

// Limits and counters of one search.
struct RegLimits {
  long maxSteps = 0;
  int maxDepth = 0;
};

class CRegProgram {
 public:
  // Compiles the pattern (after the label and folding pre-pass). On failure the
  // program has no bytes and the code of the failing pass is returned.
  int Compile(const char* pattern);

  // Tries the program on subject[start..length) (subject[length] is a NUL); on
  // success starts/ends hold the group spans as pointers into the subject (null for
  // a group that took no part). `limitHit` tells a search stopped by its limits.
  bool Execute(const char* subject, size_t length, size_t start, const RegLimits& limits,
               const char* starts[kRegGroups], const char* ends[kRegGroups], bool& limitHit);

  std::string error;          // text of the last execute error
  std::vector<unsigned char> code;
  int size = 0;
  char firstChar = 0;         // every match starts with this character (0 = unknown)
  bool anchored = false;      // matches only at the subject's start
  int must = -1;              // offset in `code` of a literal every match contains
  int mustLength = 0;

  // Member tables of the ANYOF/ANYBUT nodes, built once after compiling so that a set
  // test is one lookup: setOf[node] indexes `sets` (-1 for other offsets).
  std::vector<int> setOf;
  std::vector<std::array<bool, 256>> sets;
  bool InSet(int node, char c) const {
    return sets[static_cast<size_t>(setOf[static_cast<size_t>(node)])][static_cast<unsigned char>(c)];
  }

  unsigned char Op(int node) const { return code[static_cast<size_t>(node)]; }
  int Next(int node) const {
    const auto lo = code[static_cast<size_t>(node) + 1], hi = code[static_cast<size_t>(node) + 2];
    const int offset = static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
    if (offset == 0) return -1;
    return Op(node) == kBack ? node - offset : node + offset;
  }
  const char* Operand(int node) const {
    return reinterpret_cast<const char*>(code.data()) + node + 3;
  }
};

// The compiler: a recursive-descent parser run twice, first by the validator that
// only counts the program's size, then by the compiler that writes the nodes.
class CRegErrorHandler {
 public:
  int ErrorCode() const { return error_; }

 protected:
  void SetError(int code) {
    if (!error_) error_ = code;
  }
  int error_ = 0;
};

class CRegProgramAccessor : public CRegErrorHandler {
 protected:
  explicit CRegProgramAccessor(CRegProgram& program) : program_(program) {}
  CRegProgram& program_;
};

class CRegCompilerBase : public CRegProgramAccessor {
 public:
  // Parses the whole pattern; false on a syntax error. `flags` gets the top level's
  // parser flags.
  bool Parse(const char* pattern, int& flags);

  // Parser flags of a parsed piece.
  static constexpr int kHasWidth = 1;  // cannot match the empty string
  static constexpr int kSimple = 2;    // one character wide: may become STAR/PLUS operand
  static constexpr int kSpStart = 4;   // starts with a repetition

 protected:
  explicit CRegCompilerBase(CRegProgram& program) : CRegProgramAccessor(program) {}
  virtual ~CRegCompilerBase() = default;

  virtual void EmitByte(unsigned char b) = 0;
  virtual int EmitNode(unsigned char op) = 0;
  virtual void InsertNode(unsigned char op, int pos) = 0;
  virtual void LinkTail(int node, int target);
  virtual void LinkOperandTail(int node, int target);

  // The node after `node` in the program being written; -1 when none (always -1
  // while validating, where no program exists yet).
  virtual int NextNode(int node) const = 0;

 private:
  static constexpr int kFail = -1;
  int ParseAlternation(bool paren, int& flags);
  int ParseBranch(int& flags);
  int ParsePiece(int& flags);
  int ParseAtom(int& flags);
  int ParseSet(int& flags);
  int ParseLiteral(int& flags);

  const char* parse_ = nullptr;
  int groups_ = 1;
};

// First pass: counts the size.
class CRegValidator : public CRegCompilerBase {
 public:
  explicit CRegValidator(CRegProgram& program) : CRegCompilerBase(program) {}
  int Size() const { return size_; }

 protected:
  void EmitByte(unsigned char) override { ++size_; }
  int EmitNode(unsigned char) override {
    size_ += 3;
    return 0;  // a scratch node: nothing is linked while validating
  }
  void InsertNode(unsigned char, int) override { size_ += 3; }
  void LinkTail(int, int) override {}
  void LinkOperandTail(int, int) override {}
  int NextNode(int) const override { return -1; }

 private:
  int size_ = 1;  // the marker byte
};

// Second pass: writes the nodes into the program's bytes, sized by the first pass.
class CRegCompiler : public CRegCompilerBase {
 public:
  explicit CRegCompiler(CRegProgram& program) : CRegCompilerBase(program) {}

 protected:
  void EmitByte(unsigned char b) override;
  int EmitNode(unsigned char op) override;
  void InsertNode(unsigned char op, int pos) override;
  int NextNode(int node) const override { return program_.Next(node); }

 private:
  int pos_ = 1;  // behind the marker byte
};

}  // namespace cv
