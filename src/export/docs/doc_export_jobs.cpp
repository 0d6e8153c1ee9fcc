/*
 * Produces a PDF, MHTML or compiled-help document from pages exported just for it. Each Export
 * function hands WithExportedPages a writer for its format; the template makes a temporary folder,
 * runs the HTML step into it, calls the writer if there are articles, and then removes pages and
 * folder whether or not that worked. The writers report through the DocExportResult they are given
 * and set kDone only after their write succeeded. The HTML step is passed in as a function, and
 * ProgramHtmlExport supplies the one built on ExportReviewHtml.
 */
#include "export/docs/doc_export_jobs.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "export/jobs/html_export.h"
#include "pages/page_helpers.h"

namespace cv {

namespace {

// Runs `write` between making the folder and the pages and removing both.
template <typename Write>
DocExportResult WithExportedPages(const HtmlExportStep& exportHtml, int filterId, int reviewId, bool fullPages,
                                  bool contentIds, Write write) {
  DocExportResult result;
  const std::string folder = MakeTempFolder();
  if (folder.empty()) {
    result.message = "Impossibile creare una cartella temporanea per l'esportazione.";
    return result;
  }
  EntryList entries;
  std::string error;
  // An empty step function counts as a failed export, with nothing after the colon of the message.
  // A list of fewer than two entries holds no article, since the first one is the index entry.
  if (!exportHtml || !exportHtml(folder, filterId, reviewId, fullPages, contentIds, entries, &error)) {
    result.message = "Impossibile esportare la rassegna: " + error;
  } else if (entries.size() < 2) {
    result.outcome = DocExportResult::kNoArticles;
  } else {
    write(folder, entries, result);
  }
  // Reached after a failed export as well, so pages already entered in `entries` are deleted too.
  // The files go before the folder that holds them.
  DeleteEntryFiles(entries);
  RemoveTempFolder(folder);
  return result;
}

}  // namespace

HtmlExportStep ProgramHtmlExport() {
  return [](const std::string& folder, int filterId, int reviewId, bool fullPages, bool contentIds,
            EntryList& entries, std::string* error) {
    HtmlExportOptions options;
    options.fullPage = fullPages;
    options.contentIds = contentIds;
    // Each document numbers the pages in the review's one order.
    options.numberedByCaller = true;
    HtmlExportResult r = ExportReviewHtml(folder, filterId, reviewId, options, &entries);
    if (!r.ok && error) *error = r.error;
    return r.ok;
  };
}

DocExportResult ExportPdfDocument(const HtmlExportStep& exportHtml, int filterId, int reviewId,
                                  const std::string& target, bool highlight, const PdfTextSource& source) {
  // Asks for pages that are not full but carry content ids. The lambda may capture by reference
  // because it is called before WithExportedPages returns.
  return WithExportedPages(exportHtml, filterId, reviewId, false, true,
                           [&](const std::string& folder, EntryList& entries, DocExportResult& result) {
                             std::string error;
                             if (WritePdfReview(entries, true, folder, target, highlight, &error, source)) {
                               result.outcome = DocExportResult::kDone;
                             } else {
                               result.message = "Impossibile scrivere il file PDF " + target + ": " + error;
                             }
                           });
}

DocExportResult ExportMhtmlDocument(const HtmlExportStep& exportHtml, int filterId, int reviewId,
                                    const std::string& target, const MhtmlOptions& options) {
  return WithExportedPages(exportHtml, filterId, reviewId, true, true,
                           [&](const std::string& folder, EntryList& entries, DocExportResult& result) {
                             std::string error;
                             if (WriteMhtmlReview(entries, folder, target, &error, options)) {
                               result.outcome = DocExportResult::kDone;
                             } else {
                               result.message = "Impossibile scrivere il file MHTML " + target + ": " + error;
                             }
                           });
}

DocExportResult ExportChmDocument(const HtmlExportStep& exportHtml, int filterId, int reviewId,
                                  const std::string& target, const std::string& compiler,
                                  const ChmGrouping& grouping) {
  // Checked before anything is exported, so a missing compiler costs no temporary folder and no
  // pages. CompileChmExport repeats the test and also requires the file to be executable.
  std::error_code ec;
  if (compiler.empty() || !std::filesystem::is_regular_file(compiler, ec)) {
    DocExportResult result;
    result.messageId = 719;
    return result;
  }
  return WithExportedPages(exportHtml, filterId, reviewId, true, false,
                           [&](const std::string& folder, EntryList& entries, DocExportResult& result) {
                             ChmResult r = CompileChmExport(entries, folder, target, compiler, grouping);
                             if (r.ok) {
                               result.outcome = DocExportResult::kDone;
                               return;
                             }
                             // Both are passed on: the id may be 0, and then only the text tells
                             // what failed.
                             result.messageId = r.messageId;
                             result.message = "Impossibile creare il file " + target + ": " + r.detail;
                           });
}

}  // namespace cv
