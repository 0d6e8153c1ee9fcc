/*
 * Turns the raw text of a request into checked values and turns values back into text that fits in
 * a page or URL. Dates pass through LocalDay and LocalMidnight, with 0 standing for "no valid day"
 * on the way, and the formatters show that as "err". Query helpers work on undecoded text, and
 * decoding comes after the split, so an escaped '&' cannot divide a value. ListFolder supplies the
 * sorted entries that FileFinder filters and steps through. The page clock is the sole state
 * shared between calls and is guarded by a mutex; the rest works on its arguments and the file
 * system.
 */
#include "service/site_helpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/string_table.h"

namespace cv {
namespace {

// Changes ASCII letters only, whatever the locale, so the bytes of a UTF-8 sequence pass through
// untouched.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// localtime_r fills the caller's own tm, so threads do not share a result buffer. It fails when
// the year does not fit in tm, and tm then holds no usable date.
bool LocalDay(int64_t time, std::tm& tm) {
  const std::time_t t = static_cast<std::time_t>(time);
  return localtime_r(&t, &tm) != nullptr;
}

// Month counts from 1, so callers add 1 to tm_mon; January loads string 453 and December 464.
std::string MonthName(int month) { return LoadResString(452 + month); }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The unsigned parameter matters: a negative char would give a negative index into kHex. The byte
// 0xE8 becomes "%E8".
void AppendEscape(std::string& out, unsigned char c) {
  static const char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

// Letters are compared in upper case, which puts '_' after them. Digits compare one by one, so
// "Art10" comes before "Art2".
bool NameBefore(const FolderEntry& a, const FolderEntry& b) {
  const size_t n = std::min(a.name.size(), b.name.size());
  for (size_t i = 0; i < n; ++i) {
    const char x = UpperAscii(a.name[i]), y = UpperAscii(b.name[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
  // Names that differ only in case still need a fixed order, so the exact bytes decide and the
  // listing is the same each time.
  return a.name < b.name;
}

}  // namespace

std::string FormatLongDate(int64_t time) {
  std::tm tm{};
  if (!LocalDay(time, tm)) return "err";
  char buf[96];
  std::snprintf(buf, sizeof buf, "%d %s %d", tm.tm_mday, MonthName(tm.tm_mon + 1).c_str(), tm.tm_year + 1900);
  return buf;
}

std::string FormatShortDate(int64_t time) {
  std::tm tm{};
  if (!LocalDay(time, tm)) return "err";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d/%02d/%d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
  return buf;
}

std::string FormatLongDateFromFolder(std::string_view folder) {
  if (folder.size() < 8) return {};
  const int64_t t = ParseFolderDate(folder);
  return t ? FormatLongDate(t) : "err";
}

std::string FormatShortDateFromFolder(std::string_view folder) {
  if (folder.size() < 8) return {};
  const int64_t t = ParseFolderDate(folder);
  return t ? FormatShortDate(t) : "err";
}

namespace {
// Lets PageClockNow skip the mutex while no clock is set.
std::atomic<bool> g_pageClockSet{false};
std::mutex g_pageClockMutex;
std::function<int64_t()> g_pageClock;
}  // namespace

int64_t PageClockNow() {
  if (g_pageClockSet.load(std::memory_order_acquire)) {
    std::lock_guard lock(g_pageClockMutex);
    // Tested again under the lock, because the clock may have been taken away after the flag was
    // read. The function runs with the mutex held, so it must not call PageClockNow or
    // SetPageClock itself.
    if (g_pageClock) return g_pageClock();
  }
  return static_cast<int64_t>(std::time(nullptr));
}

void SetPageClock(std::function<int64_t()> clock) {
  std::lock_guard lock(g_pageClockMutex);
  // Read before the move below, which leaves `clock` in an unspecified state.
  g_pageClockSet = static_cast<bool>(clock);
  g_pageClock = std::move(clock);
}

void LocalToday(int& year, int& month, int& day) {
  std::tm tm{};
  LocalDay(PageClockNow(), tm);
  year = tm.tm_year + 1900;
  month = tm.tm_mon + 1;
  day = tm.tm_mday;
}

int64_t ValidLocalDay(int year, int month, int day) {
  if (year < 1900 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return 0;
  return LocalMidnight(year, month, day);
}

// Adds to the day number instead of adding seconds, so a day of 23 or 25 hours does not shift the
// result off midnight. LocalMidnight rolls the number over: 30 March plus 3 is day 33 of March,
// that is 2 April.
int64_t AddDays(int64_t time, int days) {
  std::tm tm{};
  if (!LocalDay(time, tm)) return 0;
  return LocalMidnight(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday + days);
}

std::string TextAfterMark(std::string_view url) {
  const size_t mark = url.find('?');
  return std::string(mark == std::string_view::npos ? url : url.substr(mark + 1));
}

std::string QueryOf(std::string_view url) {
  const size_t mark = url.find('?');
  return mark == std::string_view::npos ? std::string() : std::string(url.substr(mark + 1));
}

bool IsDigits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return !text.empty();
}

// Length and digits are tested first because ParseFolderDate alone would also take a longer name
// that begins with a date.
bool IsDateFolderName(std::string_view name) {
  return name.size() == 8 && IsDigits(name) && ParseFolderDate(name) != 0;
}

std::string GetQueryParameter(std::string_view query, std::string_view name) {
  // The added '&' lets the first parameter match like the others and keeps "day" from matching
  // inside "birthday=". For "day=1&month=3" and "month", the needle is found at 6, the value
  // starts at 13 and runs to the end: "3".
  const std::string haystack = "&" + std::string(query);
  const std::string needle = "&" + std::string(name) + "=";
  const size_t at = haystack.find(needle);
  if (at == std::string::npos) return {};
  const size_t from = at + needle.size();
  const size_t to = haystack.find('&', from);
  return haystack.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

bool GetQueryParameterInt(std::string_view query, std::string_view name, int& number) {
  const std::string value = GetQueryParameter(query, name);
  // Written on failure too, so ReadPaging can ignore the return value and still get 0.
  number = value.empty() ? 0 : LeadingInt(value);
  return !value.empty();
}

void ReadPaging(std::string_view query, int& page, int& nrows) {
  GetQueryParameterInt(query, "page", page);
  GetQueryParameterInt(query, "nrows", nrows);
  page = std::max(page, 0);
  nrows = std::max(nrows, 0);
  // A page above 0 must leave here with nrows above 0, since the day page divides by it.
  if (page > 0 && nrows == 0) nrows = 10;
}

bool NextQueryParameter(std::string& name, std::string& value, std::string& query) {
  const size_t e = query.find('=');
  if (e == std::string::npos || e == 0) return false;
  size_t a = query.find('&');
  if (a == std::string::npos) a = query.size();
  // With "x&a=1" the '=' at 3 lies beyond the '&' at 1, so "x" is dropped and the call still
  // returns true. A caller that loops must therefore reset name and value, or it sees the previous
  // pair again. The name is not decoded.
  if (e < a) {
    name = query.substr(0, e);
    value = query.substr(e + 1, a - e - 1);
    DecodeUrlComponent(value);
  }
  query = a < query.size() ? query.substr(a + 1) : std::string();
  return true;
}

// Writing in place works because `out` never passes `i`. "a%2Fb" becomes "a/b" with -2; "5%" stays
// as it is with -1. The text is rewritten whatever the result, so the caller must look at the
// result before using it.
int DecodeUrlComponent(std::string& text) {
  int result = 0;
  bool badEscape = false;
  size_t out = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      const int hi = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
      const int lo = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
      if (hi >= 0 && lo >= 0) {
        c = static_cast<char>(hi * 16 + lo);
        i += 2;
        if (c == '/' || c == '\0') result = -2;
      } else {
        badEscape = true;
      }
    }
    text[out++] = c;
  }
  text.resize(out);
  return badEscape ? -1 : result;
}

std::vector<FolderEntry> ListFolder(const std::string& folder) {
  std::vector<FolderEntry> entries;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return entries;
  // On success the stream owns fd and closedir closes it; only the failure branch closes it
  // directly. Until then fd also serves fstatat below.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return entries;
  }
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;  // ".", ".." and hidden entries
    FolderEntry entry;
    entry.name = e->d_name;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {  // a file system that does not say: ask it
      struct stat st;
      // AT_SYMLINK_NOFOLLOW keeps a link reported as a link, as d_type would. An entry removed in
      // the meantime is skipped.
      if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    entry.isSymlink = type == DT_LNK;
    entry.isFolder = type == DT_DIR;
    entry.isFile = type == DT_REG;
    entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(), NameBefore);
  return entries;
}

// A failed open leaves fd_ negative, which the bool operator reports and the destructor respects.
OpenFolder::OpenFolder(const std::string& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

OpenFolder::~OpenFolder() {
  if (fd_ >= 0) ::close(fd_);
}

// Takes a snapshot of the matching entries, so files added or removed later do not disturb the
// walk. A pattern without '/' searches the current folder, and "/Art*" searches "/". Entry may be
// used only after FindFirst or FindNext returned true.
bool FileFinder::FindFirst(const std::string& pattern) {
  Close();
  const size_t slash = pattern.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : pattern.substr(0, slash);
  const std::string mask = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  for (auto& e : ListFolder(folder.empty() ? "/" : folder)) {
    // "*.*" matches every name, as the old wildcard did, dot or not.
    if (mask == "*.*" || ::fnmatch(mask.c_str(), e.name.c_str(), FNM_CASEFOLD) == 0)
      entries_.push_back(std::move(e));
  }
  pos_ = 0;
  return !entries_.empty();
}

bool FileFinder::FindNext() {
  if (pos_ + 1 >= entries_.size()) {
    // Moves past the end, so further calls keep returning false.
    pos_ = entries_.size();
    return false;
  }
  ++pos_;
  return true;
}

void FileFinder::Close() {
  entries_.clear();
  pos_ = 0;
}

bool HasHiddenPart(std::string_view path) {
  for (size_t i = 0; i < path.size(); ++i)
    if (path[i] == '.' && (i == 0 || path[i - 1] == '/')) return true;
  return false;
}

bool IsPlainFile(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a regular file passes here, unlike
  // FolderEntry::isFile.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const size_t slash = path.rfind('/');
  // The slash is kept in the part passed on, and only the last part is tested for a leading dot.
  return !HasHiddenPart(slash == std::string::npos ? path : path.substr(slash));
}

// Each '/' in the rest closes one folder name; what follows the last '/' is the file and is not
// created. Root "/srv" with "/srv/Articles/20050301/Art1.htm" checks "/srv", "/srv/Articles" and
// "/srv/Articles/20050301" in turn. After a failure, `made` still lists the folders already
// created, so the caller can remove them.
bool CreateFolderPath(const std::string& root, const std::string& path, std::vector<std::string>* made) {
  if (path.size() <= root.size() || path.compare(0, root.size(), root) != 0) return false;
  std::string growing = root;
  std::string rest = path.substr(root.size());
  size_t slash;
  while ((slash = rest.find('/')) != std::string::npos) {
    if (!growing.empty() && growing.back() != '/' && slash != 0) growing += '/';
    growing += rest.substr(0, slash);
    rest.erase(0, slash + 1);
    if (growing.empty() || growing.back() == '/') continue;
    struct stat st;
    // lstat does not follow links, so a symbolic link is refused below even when it leads to a
    // folder.
    if (::lstat(growing.c_str(), &st) != 0) {
      if (::mkdir(growing.c_str(), 0755) != 0) return false;
      if (made) made->push_back(growing);
    } else if (!S_ISDIR(st.st_mode)) {
      return false;  // a file or a symbolic link where a folder belongs
    }
  }
  return true;
}

// For "/_Milano/Goto" the scan stops at 8, giving the base from 2 with length 6. Punctuation such
// as '?' is let through here, so the base still has to pass IsValidBaseName. "/_/x" gives "/x"
// with an empty base.
std::string SplitSiteBase(const std::string& url, std::string& base) {
  base.clear();
  if (url.size() < 2 || url[0] != '/' || url[1] != '_') return url;
  size_t i = 2;
  for (; i < url.size(); ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    if (c == '/' || c <= 0x20 || c >= 0x7F) break;  // ASCII letters, digits and punctuation only
  }
  if (i >= url.size() || url[i] != '/') return url;
  base = url.substr(2, i - 2);
  return url.substr(i);
}

// Without '.' or '/' a name can neither climb nor add a level when it is joined into a path.
bool IsValidBaseName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return false;
  return true;
}

// Must be applied once: a second pass would turn "&amp;" into "&amp;amp;".
std::string HtmlEscapeQuoted(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Output is not read again, so "&amp;lt;" gives "&lt;" and not "<". Each skip is one less than the
// reference's length because the loop adds the last step.
std::string UnescapePublishedTitle(std::string_view title) {
  std::string out;
  out.reserve(title.size());
  for (size_t i = 0; i < title.size(); ++i) {
    const std::string_view rest = title.substr(i);
    if (rest.starts_with("&amp;")) {
      out += '&';
      i += 4;
    } else if (rest.starts_with("&lt;")) {
      out += '<';
      i += 3;
    } else if (rest.starts_with("&gt;")) {
      out += '>';
      i += 3;
    } else {
      out += title[i];
    }
  }
  return out;
}

bool IsSafeLink(std::string_view url) {
  for (char c : url)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  // Browsers drop leading blanks before they look for a scheme.
  while (!url.empty() && url.front() == ' ') url.remove_prefix(1);
  // A ':' ends a scheme only when it comes before the other delimiters: "/a?t=10:30" stops at '/'
  // and is relative, while "mailto:x" has a scheme and is refused.
  const size_t end = url.find_first_of(":/?#\\");
  if (end == std::string_view::npos || url[end] != ':') return true;  // no scheme: relative
  const std::string_view scheme = url.substr(0, end);
  return EqualsNoCase(scheme, "http") || EqualsNoCase(scheme, "https");
}

std::string EncodeUrlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // An existing escape stays, so encoding twice changes nothing more: "%2F" is kept, "100%"
    // becomes "100%25". EncodePathPart differs, as it escapes every '%'.
    const bool escape = c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0;
    const bool keep = (c > 0x20 && c < 0x7F && !std::strchr("\"'<>#\\^`{|}[]%", c)) || escape;
    if (keep) out += static_cast<char>(c);
    else AppendEscape(out, c);
  }
  return out;
}

std::string EncodePathPart(std::string_view part) {
  std::string out;
  for (const char ch : part) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~')
      out += ch;
    else
      AppendEscape(out, c);
  }
  return out;
}

std::string WithPageParameter(std::string_view url, int64_t page) {
  const size_t mark = url.find('?');
  if (mark == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, mark + 1));
  std::string_view query = url.substr(mark + 1);
  // Copies the query part by part, empty parts included, so the other parameters keep their text
  // and order. No "page" is added when the query has none.
  for (bool first = true; ; first = false) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (!first) out += '&';
    if (pair.starts_with("page=")) out += "page=" + std::to_string(page);
    else out += pair;
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

// The first matching key in list order wins, so a key that begins another must come after it. Keys
// have to start with '#' or '%' to be looked at, and must not be empty, because the position
// advances by the key's length.
std::string FillTemplate(std::string_view text, const std::vector<Placeholder>& values) {
  std::string out;
  out.reserve(text.size() + 256);
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    const Placeholder* hit = nullptr;
    if (c == '#' || c == '%') {
      for (const auto& v : values)
        if (text.compare(i, v.key.size(), v.key) == 0) {
          hit = &v;
          break;
        }
    }
    if (hit) {
      out += hit->value;
      i += hit->key.size();
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && StartsWithNoCase(a, b);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (LowerAscii(text[i]) != LowerAscii(prefix[i])) return false;
  return true;
}

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  // An empty `from` would match at every position and the loop would not end.
  if (from.empty()) return text;
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // Steps over the inserted text, so a `to` that contains `from` is not replaced again.
    pos += to.size();
  }
  return text;
}

std::string Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::string LowerExtension(std::string_view name) {
  const size_t slash = name.rfind('/');
  // The folders go first, so a dot in "a.b/c" is not taken for an extension.
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext(name.substr(dot + 1));
  for (char& c : ext) c = LowerAscii(c);
  return ext;
}

}  // namespace cv
