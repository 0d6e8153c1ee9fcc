// Small operations shared by the router and the pages of the web service: the
// Italian dates of the pages, query strings, the walk over the site's folders and
// files, and the site base in front of a URL. Dates are local midnights in seconds
// since 1970. Listings come sorted by name (letters compared without case), so the
// pages do not depend on the order the file system happens to keep.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/published_page.h"
#include "platform/text_numbers.h"

namespace cv {

// "1 Marzo 2005"; "1/03/2005".
std::string FormatLongDate(int64_t time);
std::string FormatShortDate(int64_t time);
// The same for the day that the first eight characters of a folder name give: empty
// for a name shorter than 8 characters, "err" when the numbers make no valid date.
std::string FormatLongDateFromFolder(std::string_view folder);
std::string FormatShortDateFromFolder(std::string_view folder);

// The time the pages go by, in seconds since 1970: the system clock, or the clock a
// test set (an empty function gives the system clock back).
int64_t PageClockNow();
void SetPageClock(std::function<int64_t()> clock);

// Today's local date (by the pages' clock).
void LocalToday(int& year, int& month, int& day);
// Local midnight of a day the pages accept: year 1900 to 9999, month 1 to 12, day 1
// to 31 (a day past the month's end rolls over); 0 for any other numbers.
int64_t ValidLocalDay(int year, int month, int day);
// Local midnight `days` calendar days after (before, when negative) the day of `time`.
int64_t AddDays(int64_t time, int days);

// The text after the first '?' of a URL; the whole URL when it has none.
std::string TextAfterMark(std::string_view url);
// The text after the first '?' of a URL; empty when it has none.
std::string QueryOf(std::string_view url);

// True for a text of the digits 0 to 9 only, at least one.
bool IsDigits(std::string_view text);
// A day folder's name that names a day: eight digits that make a valid date.
bool IsDateFolderName(std::string_view name);

// The value after the first "&name=" of "&" + query, up to the next '&'; not decoded.
std::string GetQueryParameter(std::string_view query, std::string_view name);
// False (number 0) when the value is absent or empty, else true with its leading
// decimal value (0 when it does not begin with digits).
bool GetQueryParameterInt(std::string_view query, std::string_view name, int& number);
// The paging parameters of the day page and the search: "page" (0 when absent or
// negative: everything on one page) and "nrows" (10 when a page is asked without it).
void ReadPaging(std::string_view query, int& page, int& nrows);
// Takes the first "name=value" pair off `query` (value percent-decoded). False when
// the query has no '=' or starts with one; a first part without '=' is dropped and
// leaves name and value as they were.
bool NextQueryParameter(std::string& name, std::string& value, std::string& query);

// Decodes %XX escapes in place: 0, -1 when a '%' lacked two hexadecimal digits (it
// stays), -2 when a decoded byte was '/' or NUL (-1 wins); '+' is left alone.
int DecodeUrlComponent(std::string& text);

// One entry of a folder listing.
struct FolderEntry {
  std::string name;
  bool isFolder = false;   // a real folder (a symbolic link to one is not)
  bool isFile = false;     // a regular file (not through a symbolic link)
  bool isSymlink = false;
};

// The entries of a folder except "." and "..", sorted by name; empty when it cannot
// be listed. Names starting with '.' are hidden and left out.
std::vector<FolderEntry> ListFolder(const std::string& folder);

// A folder held open, so that the files in it are opened by name without walking
// the whole path again. Not valid when the folder cannot be opened.
class OpenFolder {
 public:
  explicit OpenFolder(const std::string& path);
  ~OpenFolder();
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  int Fd() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A directory search over a pattern such as "/root/Articles/20050301/Art*.htm" (the
// wildcards in the last part only, matched without regard to case), in name order.
class FileFinder {
 public:
  bool FindFirst(const std::string& pattern);
  bool FindNext();
  void Close();
  const FolderEntry& Entry() const { return entries_[pos_]; }

 private:
  std::vector<FolderEntry> entries_;
  size_t pos_ = 0;
};

// True for an existing regular file that is not hidden (no part of the path below
// the root begins with '.').
bool IsPlainFile(const std::string& path);
// True when a part of the '/'-separated path begins with '.'.
bool HasHiddenPart(std::string_view path);

// Creates the folders between `root` and the file `path` (which lies below it); those
// it made, outermost first, are added to `made` when given.
bool CreateFolderPath(const std::string& root, const std::string& path, std::vector<std::string>* made = nullptr);

// "/_Milano/Goto?x" gives "/Goto?x" and the base "Milano". A URL not starting with
// "/_", or whose name part is not ended by '/' or holds a character other than an
// ASCII letter, digit or punctuation, comes back whole with an empty base.
std::string SplitSiteBase(const std::string& url, std::string& base);
// Base names the service accepts: [A-Za-z0-9_-]{1,64}.
bool IsValidBaseName(std::string_view name);

// --- values put into pages ---
// '&', '<', '>', '"' and '\'' as character references.
std::string HtmlEscapeQuoted(std::string_view text);
// The title as the publisher wrote it ("&amp;", "&lt;", "&gt;" for its three
// characters) back to plain text, so it can be escaped once, completely.
std::string UnescapePublishedTitle(std::string_view title);
// True for an address a page may link to: http or https (any case), or one without
// a scheme (relative). Control characters make any address unsafe.
bool IsSafeLink(std::string_view url);
// A URL or query with every byte that has no place in a URL written as %XX: blanks,
// quotes, '<', '>', '#', '\', controls, bytes above 0x7E, and a '%' that does not
// start an escape. What structures a URL ('/', '?', '&', '=', escapes) stays.
std::string EncodeUrlText(std::string_view text);
// One part of a path with everything but letters, digits and "-._~" as %XX.
std::string EncodePathPart(std::string_view part);
// `url` with the value of every "page" parameter of its query set to `page`.
std::string WithPageParameter(std::string_view url, int64_t page);
// One pass over `text` replacing each placeholder by its value; a value is never
// searched again, so a value that looks like a placeholder stays as it is.
struct Placeholder {
  std::string_view key;
  std::string_view value;
};
std::string FillTemplate(std::string_view text, const std::vector<Placeholder>& values);

bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to);
std::string Trim(std::string_view text);
// The text after the last '.' of the name's last part, in lower case ("" without one).
std::string LowerExtension(std::string_view name);

}  // namespace cv
