#include "store/settings_text.h"

#include <limits>

#include "platform/files.h"

namespace cv {
namespace {
// C's white space: blank, tab, line feed, vertical tab, form feed, carriage return.
bool IsTrimmed(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
}  // namespace

void TrimWhiteSpace(std::string& text) {
  size_t end = text.size();
  while (end > 0 && IsTrimmed(text[end - 1])) --end;
  size_t begin = 0;
  while (begin < end && IsTrimmed(text[begin])) ++begin;
  text = text.substr(begin, end - begin);
}

int64_t LeadingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return negative ? -value : value;
}

int LeadingNumber32(std::string_view text) {
  const int64_t v = LeadingNumber(text);
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

std::vector<std::string> SplitSettingsLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (const size_t nul = line.find('\0'); nul != std::string_view::npos) line = line.substr(0, nul);
    std::string value(line.substr(0, kSettingsLineMax));
    TrimWhiteSpace(value);
    lines.push_back(std::move(value));
  }
  return lines;
}

bool ReplaceSettingsFile(const std::string& path, std::string_view text) {
  FileLock lock(path);
  if (!lock.Held()) return false;
  // A file that is there but cannot be read keeps what the user has in it.
  std::string unreadable;
  (void)ReadOwnSettingsFile(path, &unreadable);
  if (!unreadable.empty()) return false;
  return WriteFileAtomic(path, text, 0600);
}

}  // namespace cv
