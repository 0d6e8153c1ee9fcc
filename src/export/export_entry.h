// The export record (CEntry): one page of an exported review or filter, as the HTML
// export fills the list and every output (printing, PDF, MHTML, CSV, mail) reads it,
// and the order of such lists by the user's four group keys.
// Entry 0 of a list the HTML export fills is the index entry: title "Indice", page
// file the index page's path, the filter's name and, for one review, its name. Callers
// that sort or list articles take it out first.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cv {

struct CEntry {
  std::string title;           // "Indice" in the index entry
  std::string url;             // the article's address on its source's site
  std::string source;          // ARTICLES field PAPER
  std::string review;          // name of the review the article belongs to
  std::string filter;          // name of the exported filter
  std::string pageFile;        // full path of the written page; empty in index-only exports
  std::string attachmentFile;  // full path of the file written beside the page, or empty
  std::string section;         // ARTICLES field SECTION
  std::string category;        // the name of the article's category
  int32_t relevance = 0;
  int64_t date = 0;            // seconds since 1970: DATE, or ARTDATE when asked for
  std::string header;          // the header from the template at the top of the page, as written
};

using EntryList = std::vector<CEntry>;

// The title of the index entry.
inline constexpr const char* kIndexEntryTitle = "Indice";
// The article header's number in the article template.
inline constexpr const char* kProgrPlaceholder = "#Progr";

// Group key values of the settings "g_optGroupBy1".."4": 0 none, 1 date, 2 filter,
// 3 review, 4 source; any other value counts as none.
using GroupKeys = std::array<int, 4>;
inline constexpr GroupKeys kDefaultGroupKeys{1, 2, 0, 0};
// The keys of the running settings.
GroupKeys CurrentGroupKeys();

// Compares by one key, 0 date, 1 filter, 2 review, 3 source (one less than the setting
// values): dates as signed numbers, earlier first; names without regard to case in
// code page 1252. Negative, zero or positive.
int CompareEntriesByKey(const CEntry& a, const CEntry& b, int key);

// Compares by the group keys in their order, then by source unless a key is the
// source already, then by title without regard to case.
int CompareEntries(const CEntry& a, const CEntry& b, const GroupKeys& keys);

// Sorts the entries with CompareEntries; entries equal in every key keep their order.
// With the user's keys this is the one order of a review's articles: every output
// lists and numbers them in it (an output with a grouping of its own keeps this
// order within each of its groups, see GroupEntries).
void SortEntries(std::vector<CEntry>& entries, const GroupKeys& keys);
void SortEntries(std::vector<CEntry>& entries);

// Orders the entries by the keys alone, entries equal in them keeping their order
// (for an output that groups by keys of its own).
void GroupEntries(std::vector<CEntry>& entries, const GroupKeys& keys);

// Numbers the article pages in the entries' order: every "#Progr" of a page file (the
// article header's number, which the HTML export left) becomes "# " and the entry's
// place from 1. False when a page file could not be written back.
bool NumberEntryPages(const std::vector<CEntry>& articles);

// The heading text of a group for a setting value 1 to 4: the date in the user's short
// date format, or the filter, review or source name; empty for any other key. Double
// quotes become apostrophes (the text goes into attributes and script strings).
std::string GroupKeyText(const CEntry& entry, int key);

// Case-insensitive comparison of two names in code page 1252.
int CompareNamesNoCase(const std::string& a, const std::string& b);

}  // namespace cv
