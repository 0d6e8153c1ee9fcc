// The list operations that change stored articles, as planners over the rows: which
// rows a deletion by kind removes, and the scan for faulty articles (those whose page
// could not be fetched and whose stored text carries the reload link). The pane
// (list_pane.h) carries the plans out on the main database's article table.
//
// Rules every deletion keeps: a row is removed from the list only when its record was
// read and deleted (the deletion of the selected rows alone also drops rows whose
// record is gone); each deleted record adds one to the deleted-articles counter.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "store/cb_article.h"

namespace cv {

// The link the download run stores in the page of an article it could not fetch.
inline constexpr std::string_view kReloadLink = "<a href=\"app:ricarica\">";

// An address as the duplicate check compares it: scheme and host in lower case, the
// rest exactly as stored.
std::string UrlIdentity(std::string_view url);

// Rows to delete, highest index first. Among rows of the same address (UrlIdentity)
// and the same source (exactly) only the lowest row stays; the rows come sorted by
// address with the newest first, so that is the oldest article.
std::vector<int> PlanDuplicateRows(const ListRowRecord* rows, int count);
// The same for titles equal apart from letter case, whatever the source.
std::vector<int> PlanSameTitleRows(const ListRowRecord* rows, int count);

// A stored text is faulty when the reload link stands after its first character.
bool IsFaultyText(std::string_view text);

// Reads the articles of `rows` (any order) with their texts through `articles` and
// returns the listed record numbers of those whose text is faulty, in the order given.
// Each article is found as the row describes it, so a table renumbered since the list
// was filled never makes another article count. Stops early when `stop` becomes
// non-zero; `progress` counts the rows looked at. Only reads.
std::vector<int32_t> ScanFaultyRecords(CCBArticle& articles, const std::vector<ListRowRecord>& rows,
                                       const std::atomic<int>& stop, std::atomic<int>& progress);

// Runs a scan while the user watches and may stop it (a progress window), and returns
// what the scan found. `total` is the number of records the scan looks at.
using FaultyScan = std::function<std::vector<int32_t>(const std::atomic<int>& stop, std::atomic<int>& progress)>;
using FaultyScanRunner = std::function<std::vector<int32_t>(const FaultyScan& scan, int total)>;

}  // namespace cv
