// The review print's exports as the program makes them: the HTML export of the
// article table, the user's grouping and the index page composer.
#pragma once
#include <functional>

#include "export/print_loop.h"

namespace cv {

class ProgramReviewPrintPorts : public ReviewPrintPorts {
 public:
  // `endCycle`: what ends a download cycle's print.
  explicit ProgramReviewPrintPorts(std::function<void()> endCycle = {}) : endCycle_(std::move(endCycle)) {}
  void SetEndCycle(std::function<void()> endCycle) { endCycle_ = std::move(endCycle); }

  bool ExportReviewHtml(const std::string& folder, int filterId, int reviewId, bool indexOnly, bool highlight,
                        bool articleDates, EntryList& entries) override;
  GroupKeys Keys() override;
  std::string GroupKeyText(const CEntry& entry, int key) override;
  bool ComposeIndexPage(const std::string& path, const EntryList& entries, bool articleDates) override;
  void EndCycle() override;
  // A box with the stop icon.
  void PrintFailed(const std::string& message) override;

 private:
  std::function<void()> endCycle_;
};

}  // namespace cv
