// The three document export commands without their windows: the review or filter
// exported as pages into a private temporary folder, the document written from
// them, and the folder removed again in every case. Each reports its failure as one
// message.
#pragma once
#include <functional>
#include <string>

#include "export/docs/chm_export.h"
#include "export/docs/mhtml_review.h"
#include "export/docs/pdf_review.h"
#include "export/export_entry.h"

namespace cv {

// The HTML export of the filter (review -1: all its reviews) into `folder`, with
// full pages or not and attachments named by content id or not; entry 0 the index
// entry. False, with the reason in `error`, when a page could not be written.
using HtmlExportStep = std::function<bool(const std::string& folder, int filterId, int reviewId, bool fullPages,
                                          bool contentIds, EntryList& entries, std::string* error)>;

struct DocExportResult {
  enum Outcome { kDone, kNoArticles, kFailed };
  Outcome outcome = kFailed;
  int messageId = 0;    // a string-table text to show first, 0 for none
  std::string message;  // what failed
};

// "Esporta PDF...": `highlight` paints the review's keywords.
DocExportResult ExportPdfDocument(const HtmlExportStep& exportHtml, int filterId, int reviewId,
                                  const std::string& target, bool highlight,
                                  const PdfTextSource& source = PdfTextSource::Program());

// "Esporta MHTML...".
DocExportResult ExportMhtmlDocument(const HtmlExportStep& exportHtml, int filterId, int reviewId,
                                    const std::string& target, const MhtmlOptions& options = {});

// "Esporta WinHelp...": `compiler` is the setting "HHCEXE" (chmcmd found on the PATH
// when it names none).
DocExportResult ExportChmDocument(const HtmlExportStep& exportHtml, int filterId, int reviewId,
                                  const std::string& target, const std::string& compiler,
                                  const ChmGrouping& grouping);

// The program's HTML export of the article table (ExportReviewHtml).
HtmlExportStep ProgramHtmlExport();

}  // namespace cv
