// The export subsystem as mailing reaches it (ReviewExport): the HTML export of the
// article table, the PDF and MHTML writers, the user's grouping and the index page
// composer. The real program's mailings go through this; it lives with the program
// because the exports do not know the mailer, nor the mailer the exports.
#pragma once
#include "mail/review_mail.h"

namespace cv {

class ProgramReviewExport : public ReviewExport {
 public:
  void ExportReviewHtml(const std::string& folder, int filterId, int reviewId, bool indexOnly, bool highlight,
                        bool articleDates, bool fullPages, EntryList& entries) override;
  bool WritePdfReview(EntryList& entries, bool withIndex, const std::string& folder, const std::string& path,
                      bool highlight) override;
  bool WriteMhtmlReview(EntryList& entries, const std::string& folder, const std::string& path) override;
  void SortEntries(EntryList& entries) override;
  std::array<int, 4> GroupKeys() override;
  std::string GroupKeyText(const CEntry& entry, int key) override;
  bool ComposeIndexPage(const std::string& path, const std::string& headText, const EntryList& entries,
                        bool articleDates) override;
  std::string MakeUniqueName() override;
  void InjectErrorHandlerScript(std::string& page) override;
};

}  // namespace cv
