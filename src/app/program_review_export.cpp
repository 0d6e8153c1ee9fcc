/*
 * Adapts the interface the mailer uses to the export subsystem's free functions, mostly by plain
 * forwarding. The class has no fields, and entry lists pass by reference, so exporting and sorting
 * work on the caller's own list. Failure is reported in two ways: the HTML export throws, while
 * the PDF, MHTML and index page writers return false.
 */
#include "app/program_review_export.h"

#include <stdexcept>

#include "export/docs/mhtml_review.h"
#include "export/docs/pdf_review.h"
#include "export/jobs/html_export.h"
#include "export/page_composer.h"
#include "pages/page_helpers.h"

namespace cv {

void ProgramReviewExport::ExportReviewHtml(const std::string& folder, int filterId, int reviewId, bool indexOnly,
                                           bool highlight, bool articleDates, bool fullPages, EntryList& entries) {
  HtmlExportOptions options;
  options.indexOnly = indexOnly;
  options.highlight = highlight;
  options.articleDate = articleDates;
  options.fullPage = fullPages;
  options.contentIds = false;  // a mailed review names its attachments by file
  options.numberedByCaller = true;  // the mail numbers its pages in its index's order
  // The cv:: prefix is needed here and in the other forwarders, since the bare name would find the
  // member function first. In WritePdfReview, where the arguments match as well, the call would
  // then recurse without end.
  HtmlExportResult r = cv::ExportReviewHtml(folder, filterId, reviewId, options, &entries);
  if (!r.ok) throw std::runtime_error(r.error);
}

bool ProgramReviewExport::WritePdfReview(EntryList& entries, bool withIndex, const std::string& folder,
                                         const std::string& path, bool highlight) {
  return cv::WritePdfReview(entries, withIndex, folder, path, highlight);
}

bool ProgramReviewExport::WriteMhtmlReview(EntryList& entries, const std::string& folder, const std::string& path) {
  return cv::WriteMhtmlReview(entries, folder, path);
}

// The keys are read at the moment of sorting, and GroupKeys() reads them separately. If the
// grouping changed between the two calls, the order of the entries would no longer match the keys
// the caller gets.
void ProgramReviewExport::SortEntries(EntryList& entries) { cv::SortEntries(entries, CurrentGroupKeys()); }

std::array<int, 4> ProgramReviewExport::GroupKeys() { return CurrentGroupKeys(); }

std::string ProgramReviewExport::GroupKeyText(const CEntry& entry, int key) { return cv::GroupKeyText(entry, key); }

// The page is built in memory and written last, so a failed template load or composition leaves
// the file at path untouched. The template is loaded before composing, and the || skips composing
// when that load fails.
bool ProgramReviewExport::ComposeIndexPage(const std::string& path, const std::string& headText,
                                           const EntryList& entries, bool articleDates) {
  CPageComposer composer;
  composer.headText = headText;
  std::string page;
  if (!composer.LoadBodyTemplate() ||
      !composer.ComposeIndexPage(page, kComposeHead | kComposeFoot, entries, articleDates))
    return false;
  return WriteBufferToFile(path, page);
}

std::string ProgramReviewExport::MakeUniqueName() { return cv::MakeUniqueName(); }

void ProgramReviewExport::InjectErrorHandlerScript(std::string& page) { cv::InjectErrorHandlerScript(page); }

}  // namespace cv
