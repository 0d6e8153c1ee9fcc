// The getdate grammar, written by hand. The lexer turns the text into tokens first
// (it needs no feedback from the parser); the parser then reads items one after the
// other, deciding each rule by one token of lookahead and, where the grammar is
// ambiguous, always taking the longer rule (the choice an LALR parser makes when it
// shifts). The rules and their actions:
//
//   item     : time | zone | date | day | relative | number
//   time     : N meridian | clock | clock meridian | clock '+' N | clock '-' N
//   clock    : N ':' N | N ':' N ':' N
//   zone     : ZONE | DAYZONE | ZONE DST
//   day      : WEEKDAY | WEEKDAY ',' | N WEEKDAY
//   date     : N '/' N | N '/' N '/' N | N '-' N '-' N | N '-' MONTH '-' N
//            | MONTH N | MONTH N ',' N | N MONTH | N MONTH N
//   relative : unit | unit AGO
//   unit     : ['-'|'+'] N UNIT | UNIT          (UNIT: a second unit or a month unit)
//   number   : N
#include "sources/date_parser.h"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace cv {
namespace {

enum class Kind { Number, Meridian, Month, Weekday, Zone, DayZone, Dst, MonthUnit, SecUnit, Ago, Char };

struct Token {
  Kind kind;
  int64_t value = 0;
  char ch = 0;
};

struct Word {
  std::string_view text;
  int minLength;  // 0: the whole word must match; else a prefix of at least this length
  Kind kind;
  int64_t value;
};

// Searched in this order; the first entry that matches wins.
constexpr Word kWords[] = {
    {"am", 0, Kind::Meridian, 0},
    {"pm", 0, Kind::Meridian, 1},
    {"january", 3, Kind::Month, 1},
    {"february", 3, Kind::Month, 2},
    {"march", 3, Kind::Month, 3},
    {"april", 3, Kind::Month, 4},
    {"may", 3, Kind::Month, 5},
    {"june", 3, Kind::Month, 6},
    {"july", 3, Kind::Month, 7},
    {"august", 3, Kind::Month, 8},
    {"september", 3, Kind::Month, 9},
    {"october", 3, Kind::Month, 10},
    {"november", 3, Kind::Month, 11},
    {"december", 3, Kind::Month, 12},
    {"sunday", 2, Kind::Weekday, 0},
    {"monday", 3, Kind::Weekday, 1},
    {"tuesday", 2, Kind::Weekday, 2},
    {"wednesday", 3, Kind::Weekday, 3},
    {"thursday", 2, Kind::Weekday, 4},
    {"friday", 2, Kind::Weekday, 5},
    {"saturday", 2, Kind::Weekday, 6},
    // Zones: minutes west of UTC; a daylight zone names its standard offset.
    {"gmt", 0, Kind::Zone, 0},
    {"ut", 0, Kind::Zone, 0},
    {"utc", 0, Kind::Zone, 0},
    {"wet", 0, Kind::Zone, 0},
    {"bst", 0, Kind::DayZone, 0},
    {"wat", 0, Kind::Zone, 60},
    {"at", 0, Kind::Zone, 120},
    {"nft", 0, Kind::Zone, 210},
    {"nst", 0, Kind::Zone, 210},
    {"ndt", 0, Kind::DayZone, 210},
    {"ast", 0, Kind::Zone, 240},
    {"adt", 0, Kind::DayZone, 240},
    {"est", 0, Kind::Zone, 300},
    {"edt", 0, Kind::DayZone, 300},
    {"cst", 0, Kind::Zone, 360},
    {"cdt", 0, Kind::DayZone, 360},
    {"mst", 0, Kind::Zone, 420},
    {"mdt", 0, Kind::DayZone, 420},
    {"pst", 0, Kind::Zone, 480},
    {"pdt", 0, Kind::DayZone, 480},
    {"yst", 0, Kind::Zone, 540},
    {"ydt", 0, Kind::DayZone, 540},
    {"hst", 0, Kind::Zone, 600},
    {"cat", 0, Kind::Zone, 600},
    {"ahst", 0, Kind::Zone, 600},
    {"hdt", 0, Kind::DayZone, 600},
    {"nt", 0, Kind::Zone, 660},
    {"idlw", 0, Kind::Zone, 720},
    {"cet", 0, Kind::Zone, -60},
    {"met", 0, Kind::Zone, -60},
    {"mewt", 0, Kind::Zone, -60},
    {"swt", 0, Kind::Zone, -60},
    {"fwt", 0, Kind::Zone, -60},
    {"mest", 0, Kind::DayZone, -60},
    {"sst", 0, Kind::DayZone, -60},
    {"fst", 0, Kind::DayZone, -60},
    {"eet", 0, Kind::Zone, -120},
    {"bt", 0, Kind::Zone, -180},
    {"it", 0, Kind::Zone, -210},
    {"zp4", 0, Kind::Zone, -240},
    {"zp5", 0, Kind::Zone, -300},
    {"ist", 0, Kind::Zone, -330},
    {"zp6", 0, Kind::Zone, -360},
    {"wast", 0, Kind::Zone, -420},
    {"wadt", 0, Kind::DayZone, -420},
    {"jt", 0, Kind::Zone, -450},
    {"cct", 0, Kind::Zone, -480},
    {"jst", 0, Kind::Zone, -540},
    {"cast", 0, Kind::Zone, -570},
    {"cadt", 0, Kind::DayZone, -570},
    {"east", 0, Kind::Zone, -600},
    {"gst", 0, Kind::Zone, -600},
    {"eadt", 0, Kind::DayZone, -600},
    {"nzt", 0, Kind::Zone, -720},
    {"nzst", 0, Kind::Zone, -720},
    {"idle", 0, Kind::Zone, -720},
    {"nzdt", 0, Kind::DayZone, -720},
    {"dst", 0, Kind::Dst, 0},
    {"years", 4, Kind::MonthUnit, 12},
    {"months", 5, Kind::MonthUnit, 1},
    {"fortnights", 9, Kind::SecUnit, 1209600},
    {"weeks", 4, Kind::SecUnit, 604800},
    {"days", 3, Kind::SecUnit, 86400},
    {"hours", 4, Kind::SecUnit, 3600},
    {"minutes", 3, Kind::SecUnit, 60},
    {"seconds", 3, Kind::SecUnit, 1},
    {"tomorrow", 0, Kind::SecUnit, 86400},
    {"yesterday", 0, Kind::SecUnit, -86400},
    {"today", 0, Kind::SecUnit, 0},
    {"now", 0, Kind::SecUnit, 0},
    {"this", 0, Kind::SecUnit, 0},
    {"last", 0, Kind::Number, -1},
    {"next", 0, Kind::Number, 2},
    {"first", 0, Kind::Number, 1},
    {"1st", 0, Kind::Number, 1},
    {"2nd", 0, Kind::Number, 2},
    {"third", 0, Kind::Number, 3},
    {"3rd", 0, Kind::Number, 3},
    {"fourth", 0, Kind::Number, 4},
    {"4th", 0, Kind::Number, 4},
    {"fifth", 0, Kind::Number, 5},
    {"5th", 0, Kind::Number, 5},
    {"sixth", 0, Kind::Number, 6},
    {"seventh", 0, Kind::Number, 7},
    {"eighth", 0, Kind::Number, 8},
    {"ninth", 0, Kind::Number, 9},
    {"tenth", 0, Kind::Number, 10},
    {"eleventh", 0, Kind::Number, 11},
    {"twelfth", 0, Kind::Number, 12},
    {"ago", 0, Kind::Ago, 0},
    // Military zones, one hour a letter ("j" is not a zone).
    {"a", 0, Kind::Zone, 60},
    {"b", 0, Kind::Zone, 120},
    {"c", 0, Kind::Zone, 180},
    {"d", 0, Kind::Zone, 240},
    {"e", 0, Kind::Zone, 300},
    {"f", 0, Kind::Zone, 360},
    {"g", 0, Kind::Zone, 420},
    {"h", 0, Kind::Zone, 480},
    {"i", 0, Kind::Zone, 540},
    {"k", 0, Kind::Zone, 600},
    {"l", 0, Kind::Zone, 660},
    {"m", 0, Kind::Zone, 720},
    {"n", 0, Kind::Zone, -60},
    {"o", 0, Kind::Zone, -120},
    {"p", 0, Kind::Zone, -180},
    {"q", 0, Kind::Zone, -240},
    {"r", 0, Kind::Zone, -300},
    {"s", 0, Kind::Zone, -360},
    {"t", 0, Kind::Zone, -420},
    {"u", 0, Kind::Zone, -480},
    {"v", 0, Kind::Zone, -540},
    {"w", 0, Kind::Zone, -600},
    {"x", 0, Kind::Zone, -660},
    {"y", 0, Kind::Zone, -720},
    {"z", 0, Kind::Zone, 0},
};

constexpr size_t kMaxWord = 63;
// Digit runs saturate here: any larger number is out of every range anyway, and the
// cap keeps the arithmetic below inside 64 bits.
constexpr int64_t kMaxNumber = 1'000'000'000'000'000;
constexpr int64_t kDay = 86400;
constexpr int kMinYear = 1970;
constexpr int kMaxYear = 9999;
constexpr int64_t kLastSecond = 253402300799;  // 9999-12-31 23:59:59 UTC

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The entries of kWords by first letter, each letter's in table order: bucket `l`
// (0 for 'a') lists the positions order[start[l]] .. order[start[l + 1] - 1].
struct WordIndex {
  uint8_t start[27] = {};
  uint8_t order[std::size(kWords)] = {};
};
constexpr WordIndex MakeWordIndex() {
  WordIndex index;
  size_t n = 0;
  for (char l = 'a'; l <= 'z'; ++l) {
    index.start[l - 'a'] = static_cast<uint8_t>(n);
    for (size_t k = 0; k < std::size(kWords); ++k)
      if (kWords[k].text[0] == l) index.order[n++] = static_cast<uint8_t>(k);
  }
  index.start[26] = static_cast<uint8_t>(n);
  return index;
}
constexpr WordIndex kWordIndex = MakeWordIndex();
static_assert(std::size(kWords) < 256);

std::optional<Token> LookUp(std::string_view word) {
  if (word.empty()) return std::nullopt;
  // Words are a few letters long: compared in line, without a library call.
  auto same = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) return false;
    return true;
  };
  auto matches = [word, same](const Word& w) {
    return w.minLength == 0 ? same(word, w.text)
                            : word.size() >= static_cast<size_t>(w.minLength) && word.size() <= w.text.size() &&
                                  same(w.text.substr(0, word.size()), word);
  };
  // Only entries with the word's first letter can match: a lower-case letter looks
  // in its bucket, anything else through the whole table.
  if (word[0] >= 'a' && word[0] <= 'z') {
    const int l = word[0] - 'a';
    for (int k = kWordIndex.start[l]; k < kWordIndex.start[l + 1]; ++k) {
      const Word& w = kWords[kWordIndex.order[k]];
      if (matches(w)) return Token{w.kind, w.value};
    }
    return std::nullopt;
  }
  for (const Word& w : kWords) {
    if (w.text[0] == word[0] && matches(w)) return Token{w.kind, w.value};
  }
  return std::nullopt;
}

std::vector<Token> Lex(std::string_view s) {
  std::vector<Token> out;
  size_t i = 0;
  const size_t n = s.size();
  while (i < n && s[i] != '\0') {
    const char c = s[i];
    if (IsSpace(c)) {
      ++i;
      continue;
    }
    if (c == '(') {  // comment, nested; one without its end ends the input
      int depth = 0;
      for (; i < n && s[i] != '\0'; ++i) {
        if (s[i] == '(') ++depth;
        if (s[i] == ')' && --depth == 0) break;
      }
      if (i >= n || s[i] == '\0') break;
      ++i;
      continue;
    }
    if (IsAlpha(c) || IsDigit(c) || c == '.') {
      char word[kMaxWord];
      size_t len = 0, j = i;
      for (; j < n && (IsAlpha(s[j]) || IsDigit(s[j]) || s[j] == '.'); ++j) {
        if (s[j] == '.' || len >= kMaxWord) continue;
        word[len++] = static_cast<char>(s[j] >= 'A' && s[j] <= 'Z' ? s[j] - 'A' + 'a' : s[j]);
      }
      if (auto t = LookUp(std::string_view(word, len))) {
        out.push_back(*t);
        i = j;
        continue;
      }
    }
    if (IsDigit(c)) {
      int64_t v = 0;
      for (; i < n && IsDigit(s[i]); ++i) v = std::min(kMaxNumber, v * 10 + (s[i] - '0'));
      out.push_back(Token{Kind::Number, v});
      continue;
    }
    out.push_back(Token{Kind::Char, 0, c});
    ++i;
  }
  return out;
}

enum class DstMode { On, Off, Maybe };

struct State {
  int64_t year = 0, month = 0, day = 0;
  int64_t hour = 0, minutes = 0, seconds = 0;
  int64_t zone = 0;  // minutes west of UTC
  DstMode dst = DstMode::Maybe;
  int64_t relSeconds = 0, relMonths = 0;
  int64_t dayOrdinal = 0, dayNumber = 0;
  int haveTime = 0, haveZone = 0, haveDate = 0, haveDay = 0, haveRel = 0;
  bool overflow = false;
};

bool AddTo(int64_t& sum, int64_t a, int64_t b) {
  int64_t product;
  if (__builtin_mul_overflow(a, b, &product) || __builtin_add_overflow(sum, product, &sum)) return false;
  return true;
}

class Parser {
 public:
  Parser(const std::vector<Token>& toks, State& st) : t_(toks), st_(st) {}

  bool Run() {
    while (p_ < t_.size())
      if (!Item()) return false;
    return !st_.overflow;
  }

 private:
  bool Is(size_t at, Kind k) const { return at < t_.size() && t_[at].kind == k; }
  bool IsChar(size_t at, char c) const { return Is(at, Kind::Char) && t_[at].ch == c; }
  bool IsUnit(size_t at) const { return Is(at, Kind::SecUnit) || Is(at, Kind::MonthUnit); }
  int64_t V(size_t at) const { return t_[at].value; }

  static int64_t Meridian(int64_t hour, int64_t pm) {
    if (hour == 12) hour = 0;
    return pm ? hour + 12 : hour;
  }

  void SetTime(int64_t h, int64_t m, int64_t s) {
    st_.hour = h;
    st_.minutes = m;
    st_.seconds = s;
  }

  void SetDate(int64_t y, int64_t m, int64_t d) {
    st_.year = y;
    st_.month = m;
    st_.day = d;
  }

  // count × unit added to the relative seconds or months; an optional "ago" follows.
  void Relative(int64_t count, const Token& unit) {
    if (!AddTo(unit.kind == Kind::MonthUnit ? st_.relMonths : st_.relSeconds, count, unit.value))
      st_.overflow = true;
    if (Is(p_, Kind::Ago)) {
      ++p_;
      if (st_.relSeconds == INT64_MIN || st_.relMonths == INT64_MIN) st_.overflow = true;
      st_.relSeconds = -st_.relSeconds;
      st_.relMonths = -st_.relMonths;
    }
    ++st_.haveRel;
  }

  bool Item() {
    const Token& tok = t_[p_];
    switch (tok.kind) {
      case Kind::Number:
        return NumberItem();
      case Kind::Month:  // MONTH N [',' N]
        if (!Is(p_ + 1, Kind::Number)) return false;
        if (IsChar(p_ + 2, ',')) {
          if (!Is(p_ + 3, Kind::Number)) return false;
          SetDate(V(p_ + 3), tok.value, V(p_ + 1));
          p_ += 4;
        } else {
          st_.month = tok.value;
          st_.day = V(p_ + 1);
          p_ += 2;
        }
        ++st_.haveDate;
        return true;
      case Kind::Weekday:
        st_.dayOrdinal = 1;
        st_.dayNumber = tok.value;
        p_ += IsChar(p_ + 1, ',') ? 2 : 1;
        ++st_.haveDay;
        return true;
      case Kind::Zone:
        st_.zone = tok.value;
        if (Is(p_ + 1, Kind::Dst)) {
          st_.dst = DstMode::On;
          p_ += 2;
        } else {
          st_.dst = DstMode::Off;
          ++p_;
        }
        ++st_.haveZone;
        return true;
      case Kind::DayZone:
        st_.zone = tok.value;
        st_.dst = DstMode::On;
        ++p_;
        ++st_.haveZone;
        return true;
      case Kind::SecUnit:
      case Kind::MonthUnit:
        ++p_;
        Relative(1, tok);
        return true;
      case Kind::Char:
        if ((tok.ch == '-' || tok.ch == '+') && Is(p_ + 1, Kind::Number) && IsUnit(p_ + 2)) {
          const int64_t n = tok.ch == '-' ? -V(p_ + 1) : V(p_ + 1);
          const Token& unit = t_[p_ + 2];
          p_ += 3;
          Relative(n, unit);
          return true;
        }
        return false;
      default:
        return false;  // a meridian, "dst" or "ago" cannot start an item
    }
  }

  bool NumberItem() {
    const int64_t a = V(p_);
    if (Is(p_ + 1, Kind::Meridian)) {
      SetTime(Meridian(a, V(p_ + 1)), 0, 0);
      p_ += 2;
      ++st_.haveTime;
      return true;
    }
    if (IsChar(p_ + 1, ':')) return Clock();
    if (IsChar(p_ + 1, '/')) {
      if (!Is(p_ + 2, Kind::Number)) return false;
      const int64_t b = V(p_ + 2);
      if (IsChar(p_ + 3, '/')) {
        if (!Is(p_ + 4, Kind::Number)) return false;
        const int64_t c = V(p_ + 4);
        if (a > 12)
          SetDate(a, b, c);
        else
          SetDate(c, a, b);
        p_ += 5;
      } else {
        st_.month = a;
        st_.day = b;
        p_ += 3;
      }
      ++st_.haveDate;
      return true;
    }
    if (IsChar(p_ + 1, '-')) {
      if (!IsChar(p_ + 3, '-') || !Is(p_ + 4, Kind::Number)) return false;
      const int64_t c = V(p_ + 4);
      if (Is(p_ + 2, Kind::Number)) {
        SetDate(a, V(p_ + 2), c);
      } else if (Is(p_ + 2, Kind::Month)) {
        if (a > 31)
          SetDate(a, V(p_ + 2), c);
        else
          SetDate(c, V(p_ + 2), a);
      } else {
        return false;
      }
      p_ += 5;
      ++st_.haveDate;
      return true;
    }
    if (Is(p_ + 1, Kind::Month)) {
      st_.day = a;
      st_.month = V(p_ + 1);
      if (Is(p_ + 2, Kind::Number)) {
        st_.year = V(p_ + 2);
        p_ += 3;
      } else {
        p_ += 2;
      }
      ++st_.haveDate;
      return true;
    }
    if (Is(p_ + 1, Kind::Weekday)) {
      st_.dayOrdinal = a;
      st_.dayNumber = V(p_ + 1);
      p_ += 2;
      ++st_.haveDay;
      return true;
    }
    if (IsUnit(p_ + 1)) {
      const Token& unit = t_[p_ + 1];
      p_ += 2;
      Relative(a, unit);
      return true;
    }
    // A bare number: the year once a time and a date are known, else a packed date
    // (yyyymmdd) or a time (hh or hhmm).
    ++p_;
    if (st_.haveTime && st_.haveDate && !st_.haveRel) {
      st_.year = a;
    } else if (a > 10000) {
      SetDate(a / 10000, (a / 100) % 100, a % 100);
      ++st_.haveDate;
    } else {
      if (a < 100)
        SetTime(a, 0, 0);
      else
        SetTime(a / 100, a % 100, 0);
      ++st_.haveTime;
    }
    return true;
  }

  // N ':' N [':' N] followed by an optional meridian or numeric zone.
  bool Clock() {
    if (!Is(p_ + 2, Kind::Number)) return false;
    int64_t h = V(p_), m = V(p_ + 2), s = 0;
    p_ += 3;
    if (IsChar(p_, ':')) {
      if (!Is(p_ + 1, Kind::Number)) return false;
      s = V(p_ + 1);
      p_ += 2;
    }
    if (Is(p_, Kind::Meridian)) {
      h = Meridian(h, V(p_));
      ++p_;
    } else if ((IsChar(p_, '+') || IsChar(p_, '-')) && Is(p_ + 1, Kind::Number)) {
      const int64_t n = V(p_ + 1);
      const int64_t east = (n / 100) * 60 + n % 100;
      st_.zone = IsChar(p_, '+') ? -east : east;
      st_.dst = DstMode::Off;
      p_ += 2;
    } else if (IsChar(p_, '+') || IsChar(p_, '-')) {
      return false;  // the sign belongs to the clock; a unit after it is not read
    }
    SetTime(h, m, s);
    ++st_.haveTime;
    return true;
  }

  const std::vector<Token>& t_;
  State& st_;
  size_t p_ = 0;
};

bool Local(int64_t t, std::tm& out) {
  const time_t tt = static_cast<time_t>(t);
  return ::localtime_r(&tt, &out) != nullptr;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// A full year (no two-digit rule) and time of day in the zone `zoneWest` into
// seconds since 1970; nullopt when a field is out of range.
std::optional<int64_t> ConvertFull(int64_t year, int64_t month, int64_t day, int64_t h, int64_t mi, int64_t s,
                                   DstMode dst, int64_t zoneWest) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < kMinYear || year > kMaxYear || month < 1 || month > 12) return std::nullopt;
  const int64_t dim = month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
  if (day < 1 || day > dim || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59) return std::nullopt;
  int64_t t = (DaysFromCivil(year, month, day) * 1440 + zoneWest) * 60 + h * 3600 + mi * 60 + s;
  if (dst == DstMode::On) {
    t -= 3600;
  } else if (dst == DstMode::Maybe) {
    std::tm tm{};
    if (!Local(t, tm)) return std::nullopt;
    if (tm.tm_isdst > 0) t -= 3600;
  }
  return t;
}

std::optional<int64_t> Convert(const State& st) {
  int64_t year = st.year;
  if (year < 69)
    year += 2000;  // also lifts the negative years an ordinal word can give
  else if (year < 100)
    year += 1900;
  return ConvertFull(year, st.month, st.day, st.hour, st.minutes, st.seconds, st.dst, st.zone);
}

// future - start, corrected by the change of local hour a daylight-saving switch
// between the two makes.
std::optional<int64_t> DstCorrect(int64_t start, int64_t future) {
  std::tm a{}, b{};
  if (!Local(start, a) || !Local(future, b)) return std::nullopt;
  return (future - start) + int64_t((a.tm_hour + 1) % 24 - (b.tm_hour + 1) % 24) * 3600;
}

std::optional<int64_t> RelativeMonth(int64_t start, int64_t relMonths, int64_t zoneWest) {
  if (relMonths == 0) return 0;
  std::tm tm{};
  if (!Local(start, tm)) return std::nullopt;
  int64_t months;
  if (__builtin_add_overflow(int64_t(12) * (tm.tm_year + 1900) + tm.tm_mon, relMonths, &months) || months < 0)
    return std::nullopt;
  const auto future =
      ConvertFull(months / 12, months % 12 + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, DstMode::Maybe, zoneWest);
  if (!future) return std::nullopt;
  return DstCorrect(start, *future);
}

std::optional<int64_t> RelativeDate(int64_t start, int64_t ordinal, int64_t weekday) {
  std::tm tm{};
  if (!Local(start, tm)) return std::nullopt;
  int64_t t = start + kDay * ((weekday - tm.tm_wday + 7) % 7);
  if (!AddTo(t, 7 * kDay, ordinal <= 0 ? ordinal : ordinal - 1)) return std::nullopt;
  return DstCorrect(start, t);
}

// The forms nearly every feed uses, read without the lexer and the grammar:
//   [Www, ]D[D] Mon YYYY HH:MM:SS zone     (RFC 822, "Tue, 15 Jun 2010 10:20:30 +0200")
//   YYYY-MM-DD HH:MM:SS zone
// with zone a numeric offset "+hhmm"/"-hhmm" or a zone name of the table without
// "dst". The grammar reads these the same way: the weekday is passed over when a date
// is given, the date and the clock set their fields, the zone sets the offset and no
// daylight-saving guess is made, so nothing depends on the local time zone. The
// answer is the grammar's; nullopt when the text is not exactly such a form (the
// grammar then reads it).
class CommonForm {
 public:
  explicit CommonForm(std::string_view s) : s_(s) {
    while (!s_.empty() && IsSpace(s_.front())) s_.remove_prefix(1);
    while (!s_.empty() && IsSpace(s_.back())) s_.remove_suffix(1);
  }

  std::optional<std::optional<int64_t>> Read() {
    int64_t year = 0, month = 0, day = 0, h = 0, mi = 0, sec = 0;
    if (Letters(3) && At(3) == ',' && At(4) == ' ') {
      const auto weekday = LookUp(Lower(0, 3));
      if (!weekday || weekday->kind != Kind::Weekday) return std::nullopt;
      p_ = 5;
    }
    const size_t date = p_;
    if (Number(4, year) && Take('-')) {  // YYYY-MM-DD
      if (!Number(2, month) || !Take('-') || !Number(2, day)) return std::nullopt;
    } else {  // D[D] Mon YYYY
      p_ = date;
      if (!(Number(2, day) || Number(1, day)) || !Take(' ') || !Letters(3)) return std::nullopt;
      const auto m = LookUp(Lower(p_, 3));
      if (!m || m->kind != Kind::Month || At(p_ + 3) != ' ') return std::nullopt;
      month = m->value;
      p_ += 4;
      if (!Number(4, year)) return std::nullopt;
    }
    if (!Take(' ') || !Number(2, h) || !Take(':') || !Number(2, mi) || !Take(':') || !Number(2, sec) || !Take(' '))
      return std::nullopt;
    int64_t zone;
    DstMode dst = DstMode::Off;
    if ((At(p_) == '+' || At(p_) == '-') && s_.size() == p_ + 5) {
      const bool east = At(p_) == '+';
      ++p_;
      int64_t n;
      if (!Number(4, n)) return std::nullopt;
      const int64_t minutes = (n / 100) * 60 + n % 100;
      zone = east ? -minutes : minutes;
    } else {
      const size_t len = s_.size() - p_;
      if (len == 0 || len > 4 || !Letters(len)) return std::nullopt;
      const auto z = LookUp(Lower(p_, len));
      if (!z || (z->kind != Kind::Zone && z->kind != Kind::DayZone)) return std::nullopt;
      zone = z->value;
      if (z->kind == Kind::DayZone) dst = DstMode::On;
      p_ = s_.size();
    }
    if (p_ != s_.size()) return std::nullopt;
    const auto t = ConvertFull(year, month, day, h, mi, sec, dst, zone);
    if (!t || *t < 0) return std::optional<int64_t>();
    return std::optional<int64_t>(*t);
  }

 private:
  char At(size_t i) const { return i < s_.size() ? s_[i] : '\0'; }
  bool Take(char c) {
    if (At(p_) != c) return false;
    ++p_;
    return true;
  }
  // Exactly `n` digits at the read position (and no digit right after them).
  bool Number(size_t n, int64_t& v) {
    v = 0;
    for (size_t i = 0; i < n; ++i) {
      if (!IsDigit(At(p_ + i))) return false;
      v = v * 10 + (At(p_ + i) - '0');
    }
    if (IsDigit(At(p_ + n))) return false;
    p_ += n;
    return true;
  }
  // `n` letters at the read position (and no letter, digit or dot right after them).
  bool Letters(size_t n) const {
    for (size_t i = 0; i < n; ++i)
      if (!IsAlpha(At(p_ + i))) return false;
    const char next = At(p_ + n);
    return !IsAlpha(next) && !IsDigit(next) && next != '.';
  }
  std::string_view Lower(size_t at, size_t n) {
    for (size_t i = 0; i < n && i < sizeof word_; ++i) {
      const char c = s_[at + i];
      word_[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return std::string_view(word_, std::min(n, sizeof word_));
  }

  std::string_view s_;
  size_t p_ = 0;
  char word_[8] = {};
};

}  // namespace

int64_t DateParserAt(std::string_view text, int64_t now) {
  // The clock's local time is looked at below only for defaults; the common forms
  // need none (localtime fails only for a clock beyond the year 9999).
  if (now >= 0 && now <= kLastSecond) {
    if (const auto common = CommonForm(text).Read()) return common->value_or(-1);
  }
  return DateParserGrammarAt(text, now);
}

int64_t DateParserGrammarAt(std::string_view text, int64_t now) {
  std::tm local{};
  if (!Local(now, local)) return -1;
  State st;
  st.year = local.tm_year + 1900;
  st.month = local.tm_mon + 1;
  st.day = local.tm_mday;
  st.zone = -local.tm_gmtoff / 60 + (local.tm_isdst > 0 ? 60 : 0);

  const std::vector<Token> tokens = Lex(text);
  Parser parser(tokens, st);
  if (!parser.Run() || st.haveTime > 1 || st.haveZone > 1 || st.haveDate > 1 || st.haveDay > 1) return -1;

  int64_t start;
  if (st.haveDate || st.haveTime || st.haveDay) {
    const auto t = Convert(st);
    if (!t || *t < 0) return -1;
    start = *t;
  } else {
    start = now;
    if (!st.haveRel) start -= (local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec;
  }
  if (__builtin_add_overflow(start, st.relSeconds, &start)) return -1;
  const auto months = RelativeMonth(start, st.relMonths, st.zone);
  if (!months || __builtin_add_overflow(start, *months, &start)) return -1;
  if (st.haveDay && !st.haveDate) {
    const auto days = RelativeDate(start, st.dayOrdinal, st.dayNumber);
    if (!days || __builtin_add_overflow(start, *days, &start)) return -1;
  }
  return start == -1 ? 0 : start;
}

int64_t UtcSeconds(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second) {
  const auto t = ConvertFull(year, month, day, hour, minute, second, DstMode::Off, 0);
  return t ? *t : -1;
}

int64_t DateParser(std::string_view text) { return DateParserAt(text, static_cast<int64_t>(std::time(nullptr))); }

}  // namespace cv
