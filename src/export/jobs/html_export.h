// The HTML export of a filter or of one review of it: one page per article with the
// program's article header on top, the attachment files of articles stored as
// documents, and the list of export records that every other output reads (index
// pages, printing, compiled help, PDF, MHTML, CSV, mail).
//
// Files written into the folder, with U the export's unique name and n the article's
// number (five digits): "Art_" U "_" n ".htm", and for an attachment "Art_" U "_" n "."
// plus its extension (an HTML file stored with the extension "htm", in any letter case,
// as ".html": StoredFileExtensionBeside), so that no file of an export takes another's
// name. The index page named in entry 0 ("Index_" U ".html") is left to the caller.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "export/export_entry.h"
#include "export/jobs/export_walk.h"

namespace cv {

struct HtmlExportOptions {
  bool indexOnly = false;   // write no files; entries carry no page file
  bool highlight = true;    // the keyword-highlighting script of the article's review
  bool articleDate = false; // entries carry ARTDATE instead of DATE
  bool fullPage = true;     // prepare each page and put the article header into it
  bool contentIds = false;  // attachments referenced as "cid:" names (MIME messages)
  bool automated = false;   // a scheduled run's follow-up: the duplicate skip settings apply
  // "#Progr" is left in the headers for the caller, which numbers the pages in the
  // order of its own index (a mailed review sorts its entries first).
  bool numberedByCaller = false;
};

// What is exported: the filter's name and its walks (SelectFilterReviews), and whether
// the export is of one review (its name then goes into the index entry).
struct HtmlExportScope {
  std::string filterName;
  std::vector<ExportSelection> walks;
  bool oneReview = false;
};

struct HtmlExportResult {
  bool ok = true;
  std::string error;      // why a file could not be written, or the template message
  bool templateMissing = false;  // the article template is missing, empty or unreadable
  std::string uniqueName; // U
};

// The export over a row source. `folder` exists (no trailing slash). `entries`, when
// given, receives the index entry and one entry per page. On a file that cannot be
// written the export stops there: the result says which, the entries hold what was
// written. Pages need the article template: without it nothing is written and the
// result names the template file.
HtmlExportResult ExportRowsHtml(const std::string& folder, const HtmlExportScope& scope, ExportRowSource& rows,
                                const HtmlExportOptions& options, std::vector<CEntry>* entries,
                                const std::string& uniqueName);

// The export of filter `filterId` (review `reviewId`, or -1 for all its reviews) from
// the article table, holding the review list's read lock throughout. The filter stays
// loaded in g_CurrentView.
HtmlExportResult ExportReviewHtml(const std::string& folder, int32_t filterId, int32_t reviewId,
                                  const HtmlExportOptions& options, std::vector<CEntry>* entries);

// The export record of a walked row: its title, address, source, section, category
// and relevance, the review's and the filter's names, and DATE (ARTDATE with
// `articleDate`); no page file yet.
CEntry EntryOf(const CCache::CListRow& row, const std::string& reviewName, const std::string& filterName,
               bool articleDate);

// The name of an export's file: "Art_" U "_" n with five digits, plus "." extension.
std::string ExportFileName(const std::string& uniqueName, int number, const std::string& extension);

// Deletes the page and attachment files of the entries (the callers' clean-up).
void DeleteEntryFiles(const std::vector<CEntry>& entries);

}  // namespace cv
