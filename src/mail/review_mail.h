// Mailing a review (CMyWnd::SendReviewByMail): a filter, or one review within it, as
// an index page with the article pages attached, the index alone, one PDF file or
// one MHTML file; and the multiple-mail command (CMainFrame::OnMultipleMail) that
// mails chosen automatic entries at once.
//
// The review is exported into a temporary folder of its own by the export subsystem,
// reached through ReviewExport, and everything written there goes with the folder
// when the mailing ends, whatever happened.
//
// Rules kept here:
// - Unattended (after a scheduled run, and for each entry of the multiple mail) no
//   window opens and an error message closes itself; a mailing nobody watches never
//   goes to the desktop's mail client.
// - A temporary folder that cannot be made stops the mailing with a message: an
//   empty review is never mailed.
// - The caller's entry is read, never changed.
#pragma once
#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "export/export_entry.h"
#include "mail/auto_email.h"

namespace cv {

class CMailDlg;

// What mailing asks of the export subsystem.
class ReviewExport {
 public:
  virtual ~ReviewExport() = default;
  // The HTML export (CMyWnd::ExportReviewHtml) of the filter (review -1: all its
  // reviews) into `folder`; entry 0 of `entries` is the index entry. A file that
  // cannot be written throws.
  virtual void ExportReviewHtml(const std::string& folder, int filterId, int reviewId, bool indexOnly,
                                bool highlight, bool articleDates, bool fullPages, EntryList& entries) = 0;
  // The PDF writer (with index pages or not) into `path`; false when it wrote nothing.
  virtual bool WritePdfReview(EntryList& entries, bool withIndex, const std::string& folder, const std::string& path,
                              bool highlight) = 0;
  // The MHTML writer into `path`; it deletes the exported files it used.
  virtual bool WriteMhtmlReview(EntryList& entries, const std::string& folder, const std::string& path) = 0;
  // CompareEntries with the user's four group keys.
  virtual void SortEntries(EntryList& entries) = 0;
  // The four group keys (g_optGroupBy1 .. 4: 0 none, 1 date, 2 filter, 3 review, 4 source).
  virtual std::array<int, 4> GroupKeys() = 0;
  virtual std::string GroupKeyText(const CEntry& entry, int key) = 0;
  // The whole index page (head, the entries, footer) into `path`; `headText`, when
  // not empty, stands in place of the head template.
  virtual bool ComposeIndexPage(const std::string& path, const std::string& headText, const EntryList& entries,
                                bool articleDates) = 0;
  // The base name of one export's files.
  virtual std::string MakeUniqueName() = 0;
  // The script that keeps a page's timers and print calls quiet.
  virtual void InjectErrorHandlerScript(std::string& page) = 0;
};

struct ReviewMailEnvironment {
  ReviewExport* exporter = nullptr;
  // The filter's NAME from VIEWS; none for an unknown filter. Default: FindViewName.
  std::function<std::optional<std::string>(int filterId)> filterName;
  // The review's name from the review list, "" when unknown. Default: GetQueryName.
  std::function<std::string(int reviewId)> reviewName;
  // The controller's unattended flag; null: a flag of the mailer's own.
  std::atomic<bool>* unattended = nullptr;
};

class ReviewMailer {
 public:
  explicit ReviewMailer(ReviewMailEnvironment environment);
  // Over `exporter` with the program's names and a flag of its own.
  explicit ReviewMailer(ReviewExport* exporter);

  bool Unattended() const { return flag_->load(); }
  void SetUnattended(bool on) { flag_->store(on); }
  ReviewExport& Export() { return *env_.exporter; }
  const ReviewMailEnvironment& Environment() const { return env_; }

  // Mails the filter `filterId` (review -1: all of it) for `entry` (none: the mail
  // defaults of the settings). Reports its failures itself.
  void SendReviewByMail(int filterId, int reviewId, const CAutoEmail* entry);

 private:
  ReviewMailEnvironment env_;
  std::atomic<bool> ownFlag_{false};
  std::atomic<bool>* flag_;
};

// The multiple-mail command: the list window in send mode (`runList` shows it and
// answers true for OK, after which the model has stored the rows' checks); each
// checked entry is mailed unattended, then the stored list is put back as it was
// before the window opened. `hideFloatingList` / `showFloatingList` keep the
// categories window out of the way meanwhile (may be empty).
void OnMultipleMail(ReviewMailer& mailer, const std::function<bool(MailAutomationModel&)>& runList,
                    const std::function<void()>& hideFloatingList = {},
                    const std::function<void()>& showFloatingList = {});

// A file of the review and filter manager's "Invia a...": its path and the name the
// recipient sees.
struct MailedFile {
  std::string path;
  std::string name;
};
// The manager's "Invia a...": the mail window in file mode (no index options) with
// "body.txt" after its text; unless cancelled, the files are attached and sent. The
// files stay the caller's, who removes them afterwards. False when cancelled or not
// sent (the failure is reported).
bool SendManagedFiles(const std::vector<MailedFile>& files);
// Message 708: the mail could not be sent.
void ShowMailSendFailed();

// Today's date as the user's short date, for "#date#".
std::string TodayShortDate();
// "body.txt" of the data folder, empty when it is missing.
std::string ReadMailBodyFile();

}  // namespace cv
