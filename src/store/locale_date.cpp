#include "store/locale_date.h"


#include <cstdio>
#include <vector>

#include "platform/string_table.h"

namespace cv {

LocaleDateFormats g_LocaleDateFormats;

namespace {

constexpr const char* kDefaultLongPattern = "ddd', 'MMMM' 'dd', 'yyyy";
constexpr size_t kShortPatternMax = 11, kLongPatternMax = 34;
constexpr size_t kLongNameMax = 11, kShortNameMax = 3;  // 12- and 4-byte name buffers
constexpr int kFirstLongDay = 305, kFirstShortDay = 312, kFirstLongMonth = 319, kFirstShortMonth = 331;

bool IsField(char c) { return c == 'd' || c == 'M' || c == 'y'; }

// Four digits: the full year. (Taking only its two low digits and a 1936-2035 window
// would turn 2036 into 1936.)
int FullYear(const std::tm& date) { return date.tm_year + 1900; }
int TwoDigitYear(const std::tm& date) { return ((date.tm_year % 100) + 100) % 100; }

std::string Padded(int value, int width, char fill = '0') {
  char buf[32];
  std::snprintf(buf, sizeof buf, fill == '0' ? "%0*d" : "%*d", width, value);
  return buf;
}

// A long pattern as a list of fields (a run of one letter) and literal texts (text
// outside quotes that is no field letter, and quoted text without its quotes).
struct Token {
  char field = 0;  // 0 for literal text
  int count = 0;
  std::string text;
};

std::vector<Token> Tokenize(const std::string& pattern) {
  std::vector<Token> tokens;
  auto literal = [&]() -> std::string& {
    if (tokens.empty() || tokens.back().field != 0) tokens.push_back({});
    return tokens.back().text;
  };
  for (size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    if (c == '\'') {
      const size_t close = pattern.find('\'', i + 1);
      const size_t end = close == std::string::npos ? pattern.size() : close;
      literal() += pattern.substr(i + 1, end - i - 1);
      i = close == std::string::npos ? end : close + 1;
    } else if (IsField(c)) {
      size_t j = i;
      while (j < pattern.size() && pattern[j] == c) ++j;
      tokens.push_back({c, static_cast<int>(j - i), {}});
      i = j;
    } else {
      literal() += c;
      ++i;
    }
  }
  return tokens;
}

// Literal text right after token `i`.
std::string TextAfter(const std::vector<Token>& tokens, size_t i) {
  return i + 1 < tokens.size() && tokens[i + 1].field == 0 ? tokens[i + 1].text : std::string();
}

// The first field `letter` at or after token `from`, or tokens.size().
size_t FindField(const std::vector<Token>& tokens, char letter, size_t from) {
  for (size_t i = from; i < tokens.size(); ++i)
    if (tokens[i].field == letter) return i;
  return tokens.size();
}

bool FormatLong(const std::string& pattern, const std::tm& date, int flags, const LocaleDateFormats& f,
                std::string& out) {
  const std::vector<Token> tokens = Tokenize(pattern);
  const bool dayName = pattern.compare(0, 3, "ddd") == 0;
  const size_t afterName = dayName ? 1 : 0;

  // Which order: the first field after a leading day name or a leading quote, else
  // the first character of the pattern.
  char order = pattern.empty() ? 0 : pattern[0];
  if (dayName || order == '\'') {
    order = 0;
    for (size_t i = afterName; i < tokens.size() && !order; ++i) order = tokens[i].field;
  }
  if (!IsField(order)) return false;

  std::string name;
  if (dayName) {
    const int wday = ((date.tm_wday % 7) + 7) % 7;
    name = (tokens[0].count >= 4 ? f.longDays : f.shortDays)[wday] + TextAfter(tokens, 0);
  } else if (!tokens.empty() && tokens[0].field == 0) {
    name = tokens[0].text;
  }

  std::string month, day, year;
  if (size_t i = FindField(tokens, 'M', afterName); i < tokens.size()) {
    const int m = ((date.tm_mon % 12) + 12) % 12;
    const int n = tokens[i].count;
    month = n == 1 ? std::to_string(m + 1) : n == 2 ? Padded(m + 1, 2) : n == 3 ? f.shortMonths[m] : f.longMonths[m];
    month += TextAfter(tokens, i);
  }
  if (size_t i = FindField(tokens, 'd', afterName); i < tokens.size())
    day = (tokens[i].count == 1 ? std::to_string(date.tm_mday) : Padded(date.tm_mday, 2)) + TextAfter(tokens, i);
  if (size_t i = FindField(tokens, 'y', afterName); i < tokens.size())
    year = (tokens[i].count >= 4 ? std::to_string(FullYear(date)) : Padded(TwoDigitYear(date), 2)) +
           TextAfter(tokens, i);

  out = (flags & kDateNoDayName) ? std::string() : name;
  if (order == 'M') out += month + day + year;
  else if (order == 'd') out += day + month + year;
  else out += year + month + day;
  return true;
}

std::string Cut(const std::string& s, size_t max) { return s.substr(0, max); }

}  // namespace

LocaleDateFormats MakeLocaleDateFormats(const std::string& shortPattern, const std::string& longPattern) {
  LocaleDateFormats f;
  if (!shortPattern.empty()) f.shortPattern = Cut(shortPattern, kShortPatternMax);
  if (!longPattern.empty()) f.longPattern = Cut(longPattern, kLongPatternMax);
  for (int i = 0; i < 7; ++i) {
    f.longDays[i] = Cut(LoadResString(kFirstLongDay + i), kLongNameMax);
    f.shortDays[i] = Cut(LoadResString(kFirstShortDay + i), kShortNameMax);
  }
  for (int i = 0; i < 12; ++i) {
    f.longMonths[i] = Cut(LoadResString(kFirstLongMonth + i), kLongNameMax);
    f.shortMonths[i] = Cut(LoadResString(kFirstShortMonth + i), kShortNameMax);
  }
  return f;
}

void InitLocaleDateFormats(const std::string& shortPattern, const std::string& longPattern) {
  g_LocaleDateFormats = MakeLocaleDateFormats(shortPattern, longPattern);
}

void InitItalianDateFormats() { InitLocaleDateFormats(kItalianShortDatePattern, kItalianLongDatePattern); }

// Formats that were never set up (a process that formats a date before its start-up
// has set the patterns) stand for the program's own Italian ones: the names of the
// days and months still come from the texts, never blank.
static const LocaleDateFormats& Usable(const LocaleDateFormats& f) {
  if (!f.longMonths[0].empty()) return f;
  static const LocaleDateFormats own = MakeLocaleDateFormats(kItalianShortDatePattern, kItalianLongDatePattern);
  return own.longMonths[0].empty() ? f : own;
}

std::string FormatLocaleShortDate(const std::tm& date, const LocaleDateFormats& given) {
  const std::string& p = Usable(given).shortPattern;
  auto doubled = [&](char c, size_t more) {
    const size_t at = p.find(c);
    return at != std::string::npos && p.compare(at + 1, more, std::string(more, c)) == 0;
  };
  const int dayWidth = doubled('d', 1) ? 2 : 1;
  const int monthWidth = doubled('M', 1) ? 2 : 1;
  const bool fourDigits = doubled('y', 2);
  // The separator is the character after the last "M"; "/" without an "M".
  std::string sep = "/";
  if (const size_t lastM = p.rfind('M'); lastM != std::string::npos)
    sep = lastM + 1 < p.size() ? p.substr(lastM + 1, 1) : std::string();

  const std::string day = Padded(date.tm_mday, dayWidth);
  const std::string month = Padded(((date.tm_mon % 12) + 12) % 12 + 1, monthWidth);
  const std::string year = fourDigits ? Padded(FullYear(date), 4) : Padded(TwoDigitYear(date), 2);
  if (!p.empty() && p[0] == 'd') return day + sep + month + sep + year;
  // Year first: year, month, day, as the pattern says (never year, day, month).
  if (!p.empty() && p[0] == 'y') return year + sep + month + sep + day;
  return month + sep + day + sep + year;
}

std::string LocalShortDate(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (!localtime_r(&t, &local)) return {};
  return FormatLocaleShortDate(local);
}


std::string FormatLocaleLongDate(const std::tm& date, int flags, const LocaleDateFormats& given) {
  const LocaleDateFormats& f = Usable(given);
  std::string out;
  if (!FormatLong(f.longPattern, date, flags, f, out)) FormatLong(kDefaultLongPattern, date, flags, f, out);
  return out;
}

std::string FormatLocaleDate(const std::tm& date, int flags, const LocaleDateFormats& f) {
  return (flags & kDateShort) ? FormatLocaleShortDate(date, f) : FormatLocaleLongDate(date, flags, f);
}

}  // namespace cv
