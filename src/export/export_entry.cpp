/*
 * Orders the entries of an export by the chosen grouping keys, gives the text of a key for an
 * entry, and writes each article's number into its page file. A grouping key runs from 1 to 4 for
 * date, filter, review and source; the sorts skip other values. Both sorts are stable, so entries
 * that compare equal keep their order. NumberEntryPages counts by position in the list, so the
 * list must be in its final order before it is called.
 */
#include "export/export_entry.h"

#include <algorithm>

#include "pages/page_helpers.h"
#include "platform/files.h"
#include "reviews/text_tables.h"
#include "store/registry_settings.h"

namespace cv {

GroupKeys CurrentGroupKeys() { return g_Settings.groupBy; }

// Compares the folded characters; when one name begins with the other the shorter comes first, so
// "Roma" precedes "Romano".
int CompareNamesNoCase(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int ca = Byte(FoldChar(a[i]));
    const int cb = Byte(FoldChar(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// `key` counts from 0 here, one less than in GroupKeys, so callers subtract 1. An unknown key
// compares as equal.
int CompareEntriesByKey(const CEntry& a, const CEntry& b, int key) {
  switch (key) {
    case 0: return a.date < b.date ? -1 : (a.date > b.date ? 1 : 0);
    case 1: return CompareNamesNoCase(a.filter, b.filter);
    case 2: return CompareNamesNoCase(a.review, b.review);
    case 3: return CompareNamesNoCase(a.source, b.source);
    default: return 0;
  }
}

// The first key that differs decides. Keys 3 and 1 order by review, then date, then source, then
// title.
int CompareEntries(const CEntry& a, const CEntry& b, const GroupKeys& keys) {
  bool bySource = false;
  for (int key : keys) {
    if (key < 1 || key > 4) continue;
    bySource = bySource || key == 4;
    if (const int c = CompareEntriesByKey(a, b, key - 1); c != 0) return c;
  }
  // Source breaks ties before the title, unless key 4 has already compared it.
  if (!bySource)
    if (const int c = CompareEntriesByKey(a, b, 3); c != 0) return c;
  return CompareNamesNoCase(a.title, b.title);
}

void SortEntries(std::vector<CEntry>& entries, const GroupKeys& keys) {
  std::stable_sort(entries.begin(), entries.end(),
                   [&keys](const CEntry& a, const CEntry& b) { return CompareEntries(a, b, keys) < 0; });
}

void SortEntries(std::vector<CEntry>& entries) { SortEntries(entries, CurrentGroupKeys()); }

// Unlike SortEntries, this adds no source or title comparison: entries equal on all the keys stay
// in the order they came in.
void GroupEntries(std::vector<CEntry>& entries, const GroupKeys& keys) {
  std::stable_sort(entries.begin(), entries.end(), [&keys](const CEntry& a, const CEntry& b) {
    for (int key : keys) {
      if (key < 1 || key > 4) continue;
      if (const int c = CompareEntriesByKey(a, b, key - 1); c != 0) return c < 0;
    }
    // Equal entries must give false, as the sort requires a strict ordering.
    return false;
  });
}

bool NumberEntryPages(const std::vector<CEntry>& articles) {
  bool ok = true;
  for (size_t i = 0; i < articles.size(); ++i) {
    const std::string& file = articles[i].pageFile;
    // An entry without a page file still uses up its number: if the second of three has none, the
    // files get "# 1" and "# 3".
    if (file.empty()) continue;
    std::optional<std::string> page = ReadWholeFile(file);
    // An unreadable page is skipped without making the result false. A page already numbered no
    // longer holds the placeholder, so a later call leaves its number alone.
    if (!page || page->find(kProgrPlaceholder) == std::string::npos) continue;
    ReplaceAll(*page, kProgrPlaceholder, "# " + std::to_string(i + 1));
    // The write stands before `&& ok` so that one failure does not stop the later pages from being
    // written.
    ok = WriteBufferToFile(file, *page) && ok;
  }
  return ok;
}

// Takes the key as GroupKeys holds it, from 1; an unknown key gives an empty text.
std::string GroupKeyText(const CEntry& entry, int key) {
  std::string text;
  switch (key) {
    case 1: text = LocalShortDate(entry.date); break;
    case 2: text = entry.filter; break;
    case 3: text = entry.review; break;
    case 4: text = entry.source; break;
    default: break;
  }
  // Double quotes become apostrophes, so the result can differ from the entry's own field.
  std::replace(text.begin(), text.end(), '"', '\'');
  return text;
}

}  // namespace cv
