/*
 * Scans blanks, sign and digits at the front of a text and adds the digits up under a ceiling, so
 * a long number stops at the limit of its type instead of wrapping. Decimals go through
 * std::from_chars, which ignores the locale; FormatFixed6 takes its separator as a parameter.
 */
#include "platform/text_numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <locale>

namespace cv {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Sign and digits after leading blanks; `negative` tells the sign.
std::string_view Digits(std::string_view text, bool& negative) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  size_t j = i;
  while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
  return text.substr(i, j - i);
}

uint64_t SaturatedValue(std::string_view digits, uint64_t limit) {
  uint64_t v = 0;
  for (const char c : digits) {
    // v is at most `limit` here, and the limits passed in are below 2^32, so this step fits in 64
    // bits however many digits follow.
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > limit) return limit;
  }
  return v;
}

}  // namespace

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

int32_t LeadingInt(std::string_view text) {
  bool negative = false;
  const auto digits = Digits(text, negative);
  // The negative range reaches one further: "-2147483648" keeps its value, while "2147483648"
  // becomes 2147483647.
  const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
  const uint64_t v = SaturatedValue(digits, limit);
  return negative ? static_cast<int32_t>(-static_cast<int64_t>(v)) : static_cast<int32_t>(v);
}

uint32_t LeadingUnsigned(std::string_view text) {
  bool negative = false;
  const auto digits = Digits(text, negative);
  if (negative) return 0;
  return static_cast<uint32_t>(SaturatedValue(digits, std::numeric_limits<uint32_t>::max()));
}

double LeadingDecimal(std::string_view text) {
  std::string s(TrimBlanks(text));
  for (char& c : s) {
    if (c == ',') c = '.';
  }
  // std::from_chars accepts a leading '-' but refuses a '+'.
  size_t start = (!s.empty() && s[0] == '+') ? 1 : 0;
  double value = 0.0;
  const auto [ptr, ec] = std::from_chars(s.data() + start, s.data() + s.size(), value);
  (void)ptr;
  if (ec != std::errc() || !std::isfinite(value)) return 0.0;
  return value;
}

char LocaleDecimalSeparator() {
  static const char separator = [] {
    try {
      // Throws when the environment names a locale the system lacks.
      const std::locale user("");
      return std::use_facet<std::numpunct<char>>(user).decimal_point();
    } catch (...) {
      return '.';
    }
  }();
  return separator;
}

std::string FormatFixed6(double value, char separator) {
  // The largest double has 309 digits before the point; sign, point, six decimals and the final
  // NUL make 318 characters.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.6f", value);
  std::string s(buf);
  for (char& c : s) {
    if (c == '.') c = separator;
  }
  return s;
}

}  // namespace cv
