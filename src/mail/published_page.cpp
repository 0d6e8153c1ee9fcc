/*
 * Writes and reads back the block of HTML comment lines that opens a published article page, and
 * makes and parses the page and folder names that go with it. PublishedArticleHeader writes ten
 * lines and ReadPublishedHeader takes the first seven back by position, so the line order and key
 * lengths of the two must change together. Both file readers load just enough of a page and hand
 * the text to that same parser. Dates from header lines and page names pass through
 * ParseFolderDate to LocalMidnight, where 0 stands for no usable date.
 */
#include "mail/published_page.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ctime>

namespace cv {
namespace {

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Lower(s[i]) != Lower(prefix[i])) return false;
  return true;
}

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, since an empty string is found at every position.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
  return text;
}

// The title is the only value readers show as HTML, so only it is escaped.
std::string EscapeTitle(std::string_view title) {
  // Working character by character keeps the inserted entities from being escaped again. With '>'
  // gone, a title cannot hold "-->". The reader does not undo this, so a title read back is still
  // escaped.
  std::string out;
  for (char c : title) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

// The result is a view into `s`, so the text behind it must outlive it.
std::string_view TrimBlanks(std::string_view s, std::string_view set) {
  while (!s.empty() && set.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
  while (!s.empty() && set.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
  return s;
}

// The value of a header line: the line without its key and its closing " -->".
std::string Cut(std::string_view line, size_t head, size_t tail = 4) {
  if (line.size() < head + tail) return {};
  return std::string(line.substr(head, line.size() - head - tail));
}

// Has no overflow check: callers pass four digits at most. An empty text counts as valid and gives
// 0.
bool ParseDigits(std::string_view s, int& value) {
  value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

int64_t LocalMidnight(int year, int month, int day) {
  // mktime reads the time zone file again on every call: recent answers are kept per
  // thread for a minute and for the same TZ (a day page asks the same few days for
  // every article).
  struct Entry {
    int year = 0, month = 0, day = 0;
    size_t zone = 0;
    int64_t result = 0;
    std::time_t asked = 0;
  };
  thread_local Entry cache[64];
  const std::time_t now = std::time(nullptr);
  const char* tz = std::getenv("TZ");
  // An unset TZ is hashed as a line feed, which keeps it apart from a TZ set to an empty string.
  const size_t zone = std::hash<std::string_view>{}(tz ? std::string_view(tz) : std::string_view("\n"));
  // A year counts as 12 * 31 = 372 days, so neighbouring days get neighbouring slots: 2024-03-15
  // gives 753036, slot 12. Dates sharing a slot overwrite each other, hence the full comparison
  // below. The unsigned cast keeps the index from being negative.
  Entry& e = cache[static_cast<unsigned>(year * 372 + month * 31 + day) % 64];
  if (e.year == year && e.month == month && e.day == day && e.zone == zone && now >= e.asked && now - e.asked < 60)
    return e.result;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  // -1 lets mktime work out whether daylight saving time applies on that day.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  const int64_t result = t == static_cast<std::time_t>(-1) ? 0 : static_cast<int64_t>(t);
  e = {year, month, day, zone, result, now};
  return result;
}

std::string PublishedArticleHeader(const PublishedArticle& a) {
  std::string category = a.category;
  // Drops everything up to the first semicolon: "3;Sport;Calcio" becomes "Sport;Calcio".
  if (const size_t semi = category.find(';'); semi != std::string::npos) category.erase(0, semi + 1);
  std::string region = a.region;
  for (char& c : region) {
    if (c == '"') c = static_cast<char>(0xA3);
    else if (c == '>') c = '}';
    else if (c == '<') c = '{';
  }
  // Stays empty when the time cannot be converted; the DATE line is still written, so the lines
  // after it keep their positions.
  char date[48] = "";
  const std::time_t t = static_cast<std::time_t>(a.articleDate);
  std::tm tm{};
  if (localtime_r(&t, &tm))
    std::snprintf(date, sizeof date, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);

  // The service reads the header by line position: no value may break its line or
  // close its comment early.
  const auto oneLine = [](std::string_view value) {
    // Line breaks go first, then the comment ends; both replacements keep the length of the value.
    std::string v(value);
    for (char& c : v)
      if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    return ReplaceAll(v, "-->", " ->");
  };
  std::string out;
  const auto line = [&out, &oneLine](std::string_view key, std::string_view value) {
    out += key;
    out += oneLine(value);
    out += " -->\r\n";
  };
  line("<!-- TITLE ", EscapeTitle(a.title));
  line("<!-- PAPER ", TrimBlanks(a.paper, " \t\r\n"));
  // An address with "file:" anywhere in it is cut to that word, so no local path gets into the
  // page.
  line("<!-- URL ", a.url.find("file:") != std::string::npos ? "file:" : a.url);
  line("<!-- QUERY ", a.query);
  line("<!-- CAT  ", category);
  line("<!-- ABS ", ReplaceAll(a.abstract, "-->", " ->"));
  line("<!-- DATE ", date);
  line("<!-- BEREG ", region);
  line("<!-- SEZ ", a.section);
  line("<!-- AUTHOR ", a.author);
  return out;
}

PublishedHeaderInfo ReadPublishedHeader(std::string_view text) {
  // Lines the text does not have stay empty, and Cut turns those into empty values.
  std::string_view lines[7];
  for (auto& l : lines) {
    if (text.empty()) break;
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    l = line;
  }
  PublishedHeaderInfo info;
  info.title = Cut(lines[0], 11);
  if (info.title.empty()) info.title = "...";
  info.paper = Cut(lines[1], 11);
  info.url = Cut(lines[2], 9);
  info.query = Cut(lines[3], 11);
  if (lines[4].starts_with("<!-- CAT")) {
    // The key is written with two blanks, ten characters in all, but nine are cut, so a line with
    // a single blank reads as well. The blank left over is trimmed below: " SPORT" ends as
    // "Sport".
    info.category = Cut(lines[4], 9);
    CapitalizeWords(info.category);
    info.category = std::string(TrimBlanks(info.category, " "));
  }
  if (lines[5].starts_with("<!-- ABS")) info.abstract = Cut(lines[5], 9);
  // "20034" marks pages of an old publisher whose DATE line carried no real date.
  if (lines[6].starts_with("<!-- DATE") && lines[6].substr(std::min<size_t>(10, lines[6].size()), 5) != "20034")
    info.date = ParseFolderDate(lines[6].substr(std::min<size_t>(10, lines[6].size())));
  return info;
}

namespace {

// The header of the page open as `fd` (closed here): only the first seven lines are
// read, in small pieces since a header is a few hundred bytes.
PublishedHeaderInfo ReadHeaderFrom(int fd) {
  // A page whose header is larger than 1 MiB is cut there.
  constexpr size_t kMaxHeader = 1 << 20;
  std::string text;
  size_t newlines = 0, piece = 2048;
  while (newlines < 7 && text.size() < kMaxHeader) {
    const size_t at = text.size();
    text.resize(at + piece);
    const ssize_t n = ::read(fd, text.data() + at, piece);
    // Shrinks the buffer to the bytes really read; a failed read (-1) counts as none, and what
    // came before it is still parsed.
    text.resize(at + static_cast<size_t>(std::max<ssize_t>(n, 0)));
    if (n <= 0) break;
    // Scans only the new piece, so no line feed is counted twice.
    for (const char* p = text.data() + at; newlines < 7;) {
      p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(text.data() + text.size() - p)));
      if (!p) break;
      ++newlines;
      ++p;
    }
    piece = 8192;
  }
  ::close(fd);
  return ReadPublishedHeader(text);
}

}  // namespace

std::optional<PublishedHeaderInfo> ReadPublishedHeaderFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return ReadHeaderFrom(fd);
}

// The name is resolved against `folderFd`, which stays open for the caller. Unlike the overload
// above, this one refuses a page that is itself a symbolic link and returns nullopt.
std::optional<PublishedHeaderInfo> ReadPublishedHeaderFile(int folderFd, const std::string& name) {
  const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  return ReadHeaderFrom(fd);
}

std::string ArticlePageName(int number, int year, int month, int day) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "Art%05d_%04d%02d%02d.htm", number, year, month, day);
  return buf;
}

// Seven characters is the length of "Art.htm", so prefix and extension cannot overlap. What stands
// between them is not checked.
bool IsArticlePageName(std::string_view name) {
  return name.size() >= 7 && StartsWithNoCase(name, "Art") &&
         StartsWithNoCase(name.substr(name.size() - 4), ".htm");
}

int ArticleNumberOfName(std::string_view name) {
  if (name.size() <= 3) return 0;
  // Wider than int, so the limit is tested before the value can overflow; larger numbers end as
  // 0x7FFFFFFF. "Art00012_20240315.htm" gives 12, as reading stops at the underscore.
  long long value = 0;
  for (char c : name.substr(3)) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > 0x7FFFFFFF) return 0x7FFFFFFF;
  }
  return static_cast<int>(value);
}

int64_t DateOfArticlePageName(std::string_view name) {
  // 21 is "Art", five digits, "_", eight digits and ".htm", which puts the date at offset 9. A
  // name of another length gives 0.
  if (name.size() != 21) return 0;
  return ParseFolderDate(name.substr(9, 8));
}

std::string DayFolderName(int year, int month, int day) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", year, month, day);
  return buf;
}

// Only the first eight characters count, so a DATE line can be passed with its closing " -->"
// still on. The day is checked against 31 whatever the month; mktime carries the excess over, so
// "20240231" gives 2 March.
int64_t ParseFolderDate(std::string_view text) {
  if (text.size() < 8) return 0;
  int year, month, day;
  if (!ParseDigits(text.substr(0, 4), year) || !ParseDigits(text.substr(4, 2), month) ||
      !ParseDigits(text.substr(6, 2), day))
    return 0;
  if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31) return 0;
  return LocalMidnight(year, month, day);
}

// No folder, or "Standard" in any case, means the root and gives an empty prefix; "Sport" gives
// "/_Sport".
std::string PublicationPrefix(const std::optional<std::string>& folder) {
  if (!folder || (folder->size() == 8 && StartsWithNoCase(*folder, "Standard"))) return {};
  return "/_" + *folder;
}

bool IsDefaultSiteName(std::string_view name) {
  return (name.size() == 8 && StartsWithNoCase(name, "Standard")) ||
         (name.size() == 6 && StartsWithNoCase(name, "CVBase"));
}

void CapitalizeWords(std::string& text) {
  bool atWordStart = true;
  for (size_t i = 0; i < text.size(); ++i) {
    char& c = text[i];
    if (!IsAlnum(c)) {
      atWordStart = true;
      continue;
    }
    // A letter standing alone is lowered, not raised: "l'ECONOMIA" becomes "l'Economia" and "SERIE
    // A" becomes "Serie a". Bytes other than ASCII letters and digits, accented letters included,
    // end a word.
    if (atWordStart && i + 1 < text.size() && IsAlnum(text[i + 1])) {
      c = Upper(c);
      atWordStart = false;
    } else {
      c = Lower(c);
    }
  }
}

}  // namespace cv
