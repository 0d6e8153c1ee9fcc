// The Rich Text Format reader shared by the RTF-to-HTML converter and the editor's
// document model: a table-driven reader in the manner of the sample reader published
// with the format (group stack, destination state, internal state, one table of
// control words). The reader keeps the properties of each open group and hands two
// things to the class built on it (Sink, through CRTP): each character of the normal
// text (`Sink::WriteChar`) and each property change that reaches the output
// (`Sink::ApplyPropChange`).
//
// Outside input is bounded: at most kRtfMaxDepth open groups, kRtfMaxFonts font names
// of at most kRtfMaxFontName characters, control words of kRtfMaxWord letters (a
// longer word is no word of the table), parameters read as 64-bit and clamped to int,
// and a "\bin" count no larger than the bytes left. Text is code page 1252.
#pragma once
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cv {

// What Parse returns.
enum RtfResult : int {
  kRtfOk = 0,
  kRtfStackUnderflow = 1,  // a group closes that was never opened
  kRtfStackOverflow = 2,   // the state of a new group cannot be stored
  kRtfUnmatchedBrace = 3,  // groups are still open at the end
  kRtfInvalidHex = 4,      // a bad digit in a \' escape
  kRtfBadTable = 5,        // a property or control-word kind the reader does not know
  kRtfAssertion = 6,       // the internal state does not fit the call
  kRtfEndOfFile = 7,       // the text ends right after a backslash or a minus sign
};

enum class RtfProp : int { kBold, kItalic, kUnderline, kFont, kFontSize, kAlign, kAccepted, kCount };
enum class RtfDest : int { kNormal, kFontTable, kFontEntry, kSkip };
enum class RtfInternal : int { kNormal, kRaw, kHex, kFontName };

// Alignment values of the "q" words and "pard".
constexpr int kRtfAlignLeft = 0;
constexpr int kRtfAlignRight = 1;
constexpr int kRtfAlignCenter = 2;
constexpr int kRtfAlignJustify = 3;
constexpr int kRtfParagraphEnd = 77;

constexpr int kRtfMaxDepth = 1000;
constexpr size_t kRtfMaxFonts = 256;
constexpr size_t kRtfMaxFontName = 1023;
constexpr size_t kRtfMaxWord = 31;

// The properties a group keeps; -1 for a font, size or alignment not given.
struct RtfProps {
  int bold = 0;
  int italic = 0;
  int underline = 0;
  int font = -1;
  int fontSize = -1;
  int align = -1;
};

namespace rtf_detail {

enum class Kind { kChar, kDest, kProp, kSpecial };
enum class Special { kBin, kHex, kSkipDest };

struct Word {
  const char* word;
  int defaultValue;
  bool always;  // the default holds whatever the parameter
  Kind kind;
  int index;    // the character, RtfProp, destination (0 font table, 1 font entry, 2 skip) or Special
};

// The table of control words, searched from the top for an exact, case-sensitive match.
const Word* FindWord(std::string_view word);

inline bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace rtf_detail

template <class Sink>
class RtfScanner {
 public:
  // Reads the whole text (up to its end or a zero byte); one of RtfResult.
  int Parse(std::string_view rtf);
  // One character of the text: counted in a raw run, written when the destination is
  // normal.
  int ParseChar(char c);
  // Acts on one control word.
  int TranslateKeyword(std::string_view word, int param, bool hasParam);

  const RtfProps& Props() const { return state_.props; }
  RtfDest Destination() const { return state_.dest; }
  RtfInternal Internal() const { return state_.internal; }
  int Depth() const { return depth_; }
  const std::vector<std::string>& FontNames() const { return fonts_; }

 protected:
  ~RtfScanner() = default;
  Sink& sink() { return static_cast<Sink&>(*this); }

 private:
  struct State {
    RtfProps props;
    RtfDest dest = RtfDest::kNormal;
    RtfInternal internal = RtfInternal::kNormal;
  };
  int PushState();
  int PopState();
  void EndFontName();
  // The control word that starts at rtf[at] (just after the backslash); `at` moves to
  // the first character not taken.
  int ParseKeyword(std::string_view rtf, size_t& at);
  int ApplyProperty(RtfProp prop, int value);

  State state_;
  std::vector<State> stack_;
  int depth_ = 0;
  int64_t rawLeft_ = 0;
  int64_t rawLimit_ = 0;  // bytes left in the text when a raw run starts
  int hexDigits_ = 0;
  int hexValue_ = 0;
  int lastParam_ = 0;
  bool skipNext_ = false;  // "\*" came just before
  std::vector<std::string> fonts_;
  std::string fontName_;
  bool fontNameOpen_ = false;
};

// ---- implementation ----

template <class Sink>
int RtfScanner<Sink>::PushState() {
  if (depth_ >= kRtfMaxDepth) return kRtfStackOverflow;
  stack_.push_back(state_);
  state_.internal = RtfInternal::kNormal;
  ++depth_;
  return kRtfOk;
}

template <class Sink>
int RtfScanner<Sink>::PopState() {
  if (stack_.empty()) return kRtfStackUnderflow;
  EndFontName();
  state_ = stack_.back();
  stack_.pop_back();
  --depth_;
  return kRtfOk;
}

template <class Sink>
void RtfScanner<Sink>::EndFontName() {
  if (!fontNameOpen_) return;
  fontNameOpen_ = false;
  if (fonts_.size() < kRtfMaxFonts) fonts_.push_back(fontName_);
  fontName_.clear();
  if (state_.internal == RtfInternal::kFontName) state_.internal = RtfInternal::kNormal;
}

template <class Sink>
int RtfScanner<Sink>::Parse(std::string_view rtf) {
  using namespace rtf_detail;
  const size_t nul = rtf.find('\0');
  if (nul != std::string_view::npos) rtf = rtf.substr(0, nul);
  size_t at = 0;
  while (at < rtf.size()) {
    if (depth_ < 0) return kRtfStackUnderflow;
    const char c = rtf[at++];
    if (state_.internal == RtfInternal::kRaw) {
      if (const int r = ParseChar(c)) return r;
      continue;
    }
    int r = kRtfOk;
    switch (c) {
      case '{':
        r = PushState();
        break;
      case '}':
        r = PopState();
        break;
      case '\r':
      case '\n':
        break;
      case '\\':
        rawLimit_ = static_cast<int64_t>(rtf.size() - at);
        r = ParseKeyword(rtf, at);
        if (state_.internal == RtfInternal::kRaw) {
          // The run takes at most the bytes that follow the word.
          rawLimit_ = static_cast<int64_t>(rtf.size() - at);
          if (rawLeft_ > rawLimit_) rawLeft_ = rawLimit_;
          if (rawLeft_ <= 0) state_.internal = RtfInternal::kNormal;
        }
        break;
      default:
        switch (state_.internal) {
          case RtfInternal::kNormal:
            r = ParseChar(c);
            break;
          case RtfInternal::kHex: {
            const int v = HexValue(c);
            if (v < 0) return kRtfInvalidHex;
            hexValue_ = hexValue_ * 16 + v;
            if (++hexDigits_ == 2) {
              state_.internal = RtfInternal::kNormal;
              r = ParseChar(static_cast<char>(hexValue_));
            }
            break;
          }
          case RtfInternal::kFontName:
            if (c == ';') {
              EndFontName();
            } else if (fontName_.size() < kRtfMaxFontName) {
              fontName_ += c;
            }
            break;
          default:
            return kRtfAssertion;
        }
    }
    if (r != kRtfOk) return r;
  }
  EndFontName();
  if (depth_ < 0) return kRtfStackUnderflow;
  if (depth_ > 0) return kRtfUnmatchedBrace;
  return kRtfOk;
}

template <class Sink>
int RtfScanner<Sink>::ParseKeyword(std::string_view rtf, size_t& at) {
  using namespace rtf_detail;
  if (at >= rtf.size()) return kRtfEndOfFile;
  if (!IsLetter(rtf[at])) {
    const char c = rtf[at++];
    const char word[2] = {c == '\r' ? '\n' : c, 0};
    return TranslateKeyword(std::string_view(word, 1), 0, false);
  }
  const size_t start = at;
  while (at < rtf.size() && IsLetter(rtf[at])) ++at;
  std::string_view word = rtf.substr(start, at - start);
  // A word longer than any of the table's is read whole and dropped as unknown.
  const bool tooLong = word.size() > kRtfMaxWord;
  bool negative = false;
  if (at < rtf.size() && rtf[at] == '-') {
    negative = true;
    if (++at >= rtf.size()) return kRtfEndOfFile;
  }
  bool hasParam = false;
  int64_t value = 0;
  while (at < rtf.size() && IsDigit(rtf[at])) {
    hasParam = true;
    if (value < INT64_MAX / 100) value = value * 10 + (rtf[at] - '0');
    ++at;
  }
  if (negative) value = -value;
  const int param = value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
  if (hasParam) lastParam_ = param;
  if (at < rtf.size() && rtf[at] == ' ') ++at;
  return TranslateKeyword(tooLong ? std::string_view() : word, param, hasParam);
}

template <class Sink>
int RtfScanner<Sink>::TranslateKeyword(std::string_view word, int param, bool hasParam) {
  using namespace rtf_detail;
  const Word* w = word.empty() ? nullptr : FindWord(word);
  if (!w) {
    if (skipNext_) state_.dest = RtfDest::kSkip;
    skipNext_ = false;
    return kRtfOk;
  }
  skipNext_ = false;
  const bool skipping = state_.dest == RtfDest::kSkip;
  switch (w->kind) {
    case Kind::kChar:
      return ParseChar(static_cast<char>(w->index));
    case Kind::kDest:
      if (skipping) return kRtfOk;
      if (w->index == 1) {
        state_.dest = RtfDest::kFontEntry;
        EndFontName();
        state_.internal = RtfInternal::kFontName;
        fontNameOpen_ = true;
      } else {
        state_.dest = w->index == 0 ? RtfDest::kFontTable : RtfDest::kSkip;
      }
      return kRtfOk;
    case Kind::kProp: {
      if (skipping) return kRtfOk;
      const int value = (w->always || !hasParam) ? w->defaultValue : param;
      return ApplyProperty(static_cast<RtfProp>(w->index), value);
    }
    case Kind::kSpecial:
      switch (static_cast<Special>(w->index)) {
        case Special::kBin:
          if (hasParam && param > 0) {
            state_.internal = RtfInternal::kRaw;
            rawLeft_ = param < rawLimit_ ? param : rawLimit_;
          }
          return kRtfOk;
        case Special::kHex:
          state_.internal = RtfInternal::kHex;
          hexDigits_ = 0;
          hexValue_ = 0;
          return kRtfOk;
        case Special::kSkipDest:
          skipNext_ = true;
          return kRtfOk;
      }
      return kRtfBadTable;
  }
  return kRtfBadTable;
}

template <class Sink>
int RtfScanner<Sink>::ApplyProperty(RtfProp prop, int value) {
  RtfProps& p = state_.props;
  switch (prop) {
    case RtfProp::kBold: p.bold = value; break;
    case RtfProp::kItalic: p.italic = value; break;
    case RtfProp::kUnderline: p.underline = value; break;
    case RtfProp::kFont:
      if (state_.dest == RtfDest::kFontTable) return kRtfOk;
      p.font = value;
      break;
    case RtfProp::kFontSize:
      if (state_.dest == RtfDest::kFontTable) return kRtfOk;
      p.fontSize = value;
      break;
    case RtfProp::kAlign:
      p.align = value == kRtfParagraphEnd ? -1 : value;
      break;
    case RtfProp::kAccepted:
      return kRtfOk;
    default:
      return kRtfBadTable;
  }
  return sink().ApplyPropChange(prop, value);
}

template <class Sink>
int RtfScanner<Sink>::ParseChar(char c) {
  if (state_.internal == RtfInternal::kRaw) {
    if (--rawLeft_ <= 0) state_.internal = RtfInternal::kNormal;
  } else if (state_.internal == RtfInternal::kHex) {
    // A character in the middle of a \' escape: the escape was cut.
    return kRtfAssertion;
  }
  if (state_.dest != RtfDest::kNormal) return kRtfOk;
  return sink().WriteChar(c);
}

}  // namespace cv
