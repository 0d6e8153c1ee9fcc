// The CSV export of a filter, or of the one review a filter node is bound to: one line
// per article (relevance, source, date, title, address, review, abstract, section,
// category), ";" between the fields, code page 1252, lines ending in a line feed. The
// articles go through the HTML export into a private temporary folder and are read
// back as plain text; the folder is removed at the end.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "export/export_entry.h"

namespace cv {

// The table of the entries (the index entry already taken out), in the order given:
// filter, review and source, each group in the review's one order. `pageTexts` holds each entry's page converted to
// plain text; with `wholeText` that text is the abstract, else the abstract is taken
// from it.
std::string BuildCsvText(const std::vector<CEntry>& entries, const std::vector<std::string>& pageTexts,
                         bool wholeText);

// The groups of the CSV lines: filter, review, source.
inline constexpr GroupKeys kCsvGroupKeys{2, 3, 4, 0};

struct CsvExportResult {
  enum Outcome { kWritten, kNoArticles, kFailed };
  Outcome outcome = kWritten;
  std::string message;  // for kFailed: what went wrong, for the user
  int lines = 0;
};

// Exports filter `filterId` (review `reviewId`, -1 for all its reviews) to `target`.
// Nothing is written when the selection holds no article.
CsvExportResult ExportFilterCsv(const std::string& target, int32_t filterId, int32_t reviewId, bool wholeText);

}  // namespace cv
