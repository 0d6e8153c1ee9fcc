// The published review pages: the contract between the main program's publishing and
// the web service. A publication is a day folder ("YYYYMMDD") of numbered article
// pages "ArtNNNNN_YYYYMMDD.htm" plus "index.html"; every article page opens with ten
// comment lines (title, source, address, review, category, abstract, date, region,
// section, author) that the service reads back by line position. The writer escapes
// only what the readers expect to be escaped; the reader never fails: short or
// missing lines read as empty values.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cv {

// What the writer puts into the ten header lines of an article page.
struct PublishedArticle {
  std::string title;
  std::string paper;     // source name
  std::string url;
  std::string query;     // name of the review
  std::string category;  // may carry "id;name": only the name is written
  std::string abstract;
  int64_t articleDate = 0;  // the article's own date (seconds since 1970), local day written
  std::string region;       // region marker of the page; empty for text-only articles
  std::string section;
  std::string author;
};

// The ten lines "<!-- KEY value -->\r\n", to be put directly in front of the page.
std::string PublishedArticleHeader(const PublishedArticle& article);

// What the service reads of the first seven header lines.
struct PublishedHeaderInfo {
  std::string title;  // "..." when empty
  std::string paper;
  std::string url;
  std::string query;
  std::string category;  // words capitalised, blanks trimmed; empty without a CAT line
  std::string abstract;  // empty without an ABS line
  int64_t date = 0;      // local midnight of the article's date; 0 when it has none
};

// Reads the header from the start of a page (`text` may hold just the first lines).
PublishedHeaderInfo ReadPublishedHeader(std::string_view text);
// Reads the header of a page file; nullopt when the file cannot be opened.
std::optional<PublishedHeaderInfo> ReadPublishedHeaderFile(const std::string& path);
// The same for the file `name` in the folder open as `folderFd`; a symbolic link is
// not followed (nullopt).
std::optional<PublishedHeaderInfo> ReadPublishedHeaderFile(int folderFd, const std::string& name);

// "Art%05d_%04d%02d%02d.htm".
std::string ArticlePageName(int number, int year, int month, int day);
// True for names matching "Art*.htm" (the pattern the readers list).
bool IsArticlePageName(std::string_view name);
// The decimal number that starts at the fourth character ("Art00012_..." gives 12).
int ArticleNumberOfName(std::string_view name);
// Local midnight of the date in an article page name, read only when the name is
// exactly 21 characters long; 0 otherwise.
int64_t DateOfArticlePageName(std::string_view name);

// "%04d%02d%02d".
std::string DayFolderName(int year, int month, int day);
// Local midnight of the day that the first eight characters of `text` name (year,
// month, day). A day past the month's end rolls over (31 April is 1 May). 0 for a
// text shorter than 8 characters, a year before 1900, a month outside 1..12 or a day
// outside 1..31.
int64_t ParseFolderDate(std::string_view text);

// Local midnight of a calendar day (a day past the month's end rolls over); 0 when
// the system cannot represent it.
int64_t LocalMidnight(int year, int month, int day);

// The URL prefix of a publication folder: "" for an absent name or "Standard" (any
// case), otherwise "/_" + name (so an empty name gives "/_", the default site).
std::string PublicationPrefix(const std::optional<std::string>& folder);
// True for the names the service reads as the default site: "Standard", "CVBase".
bool IsDefaultSiteName(std::string_view name);

// In place: the first letter or digit of every word of two or more letters and
// digits is upper-cased, every other letter and digit lower-cased ("il tg1 a roma"
// becomes "Il Tg1 a Roma").
void CapitalizeWords(std::string& text);

}  // namespace cv
