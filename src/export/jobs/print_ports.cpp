/*
 * Connects the review print to the program's HTML export, grouping keys, index page composer and
 * message box. A failed export or index page comes back as false, and the export's error is logged
 * as well.
 */
#include "export/jobs/print_ports.h"

#include "export/jobs/html_export.h"
#include "export/page_composer.h"
#include "pages/page_helpers.h"
#include "platform/log.h"
#include "platform/prompts.h"

namespace cv {

bool ProgramReviewPrintPorts::ExportReviewHtml(const std::string& folder, int filterId, int reviewId, bool indexOnly,
                                               bool highlight, bool articleDates, EntryList& entries) {
  HtmlExportOptions options;
  options.indexOnly = indexOnly;
  options.highlight = highlight;
  options.articleDate = articleDates;
  options.fullPage = true;
  options.contentIds = false;
  options.numberedByCaller = true;  // the print numbers its pages in its index's order
  // The cv:: is needed to reach the free function, which the member of the same name hides.
  // Entries may already hold records when this fails.
  const HtmlExportResult result = cv::ExportReviewHtml(folder, filterId, reviewId, options, &entries);
  if (!result.ok) LogLine("a review could not be exported for printing: " + result.error);
  return result.ok;
}

GroupKeys ProgramReviewPrintPorts::Keys() { return CurrentGroupKeys(); }

// Without cv:: the call would find this member and recurse without end.
std::string ProgramReviewPrintPorts::GroupKeyText(const CEntry& entry, int key) { return cv::GroupKeyText(entry, key); }

bool ProgramReviewPrintPorts::ComposeIndexPage(const std::string& path, const EntryList& entries, bool articleDates) {
  CPageComposer composer;
  std::string page;
  // The page is composed in memory first, so an unreadable template leaves the file at `path`
  // untouched.
  if (!composer.LoadBodyTemplate() || !composer.ComposeIndexPage(page, kComposeHead | kComposeFoot, entries, articleDates))
    return false;
  return WriteBufferToFile(path, page);
}

void ProgramReviewPrintPorts::EndCycle() {
  // Calling an empty std::function throws, and the constructor's default is empty.
  if (endCycle_) endCycle_();
}

void ProgramReviewPrintPorts::PrintFailed(const std::string& message) {
  LogLine("a review print stopped: " + message);
  ShowMessage(message, PromptIcon::kStop);
}

}  // namespace cv
