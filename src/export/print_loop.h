// The print loops: one page at a time through a hidden browser (CBrowser), the
// selected rows of the article list (RowPrint) and a filter or review exported as
// pages (ReviewPrint). GUI-free over small interfaces: the web view behind
// IPageBrowser, the timers behind PrintTimers, the progress window and the frame's
// parts behind their ports; tests drive them with a fake browser and a fake clock.
//
// A page: Load, then the top document's "loaded" (or the 30 s watchdog) prints it;
// the print operation's "finished" or "failed" starts the 5 s pause, after which the
// loop's next step runs. A print dialog the user cancels (or the progress window's
// Cancel) sets the session's cancelled flag, and the next step ends the loop. Every
// way out of a loop runs the same clean-up: the temporary files go, the progress
// window closes, the busy flag is cleared, and an unattended print ends its cycle.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "export/export_entry.h"
#include "export/page_setup.h"

namespace cv {

// Timer ids and delays.
inline constexpr int kPrintWatchdogTimer = 126;
inline constexpr int kPrintWatchdogMs = 30000;
inline constexpr int kPrintPauseTimer = 113;
inline constexpr int kPrintPauseMs = 5000;

// The state the loops share for the whole process.
struct PrintSession {
  bool cancelled = false;  // the user cancelled the print dialog or the loop
  int counter = 0;         // numbers the pages of unattended and no-prompt prints
  bool unattended = false; // a scheduled print: never a dialog
  bool offline = false;    // "Stampa sempre off-line": no web loads while printing
};
PrintSession& ThePrintSession();

// One-shot timers by id, on the user-interface thread; starting a running id
// restarts it.
class PrintTimers {
 public:
  virtual ~PrintTimers() = default;
  virtual void Start(int id, int ms, std::function<void()> fire) = 0;
  virtual void Stop(int id) = 0;
};

// One page handed to the printer.
struct PrintRequest {
  bool prompt = false;  // show the print dialog (an interactive first page)
  PageSetup setup;      // margins, orientation, header codes
  std::string footer;   // the footer codes of this page
};

// The web view that loads and prints. Its owner reports back to the CBrowser:
// OnLoaded (top document only), OnPrintDone.
class IPageBrowser {
 public:
  virtual ~IPageBrowser() = default;
  // Starts loading; with `offline` no http or https load is allowed.
  virtual void Load(const std::string& address, bool offline) = 0;
  // Prints the loaded page. The outcome comes back through OnPrintDone.
  virtual void Print(const PrintRequest& request) = 0;
  // Opens the program's page-setup dialog (the exchange of the page-setup command).
  virtual void EditPageSetup() = 0;
};

enum class PrintOutcome { kFinished, kFailed, kCancelled };

// The hidden browser: loads one page at a time and prints it.
class CBrowser {
 public:
  CBrowser(IPageBrowser& page, PrintTimers& timers) : page_(page), timers_(timers) {}

  // Loads `address`; with `print` the page is printed once loaded. `noPrompt`: no
  // print dialog (unattended prints never show one either).
  void NavigateAndPrint(const std::string& address, bool print, bool noPrompt);
  // The page-setup command: the dialog at once when a page has been loaded, else
  // after "about:blank" has loaded.
  void PageSetupCommand();

  // Where the pause after each page leads: the loop's next step.
  void SetNextStep(std::function<void()> next) { next_ = std::move(next); }

  // A loop has ended: a page still loading is not printed, no pause step follows.
  void Stop();

  // Reports of the web view.
  void OnLoaded();
  void OnTimeout();
  void OnPrintDone(PrintOutcome outcome);
  // An address the view is about to load: false for "app:" addresses (any case).
  bool OnBeforeNavigate(const std::string& address);

  bool Navigated() const { return navigated_; }
  bool PrintMode() const { return printMode_; }
  const std::string& Url() const { return url_; }

 private:
  void Completed();
  void PrintDocument();

  IPageBrowser& page_;
  PrintTimers& timers_;
  std::function<void()> next_;
  bool navigated_ = false;
  bool pageSetupMode_ = false;
  bool noPrompt_ = false;
  bool printMode_ = false;
  bool printing_ = false;  // handed to the printer, outcome not yet reported
  std::string url_;
};

// The print progress window ("Stampa in corso...") and the printer check.
class PrintProgress {
 public:
  virtual ~PrintProgress() = default;
  virtual void Open() = 0;   // nothing when one is open
  virtual void Close() = 0;  // nothing when none is open
};

// Deletes a printed temporary page and the ".HTM" wrapper beside an attachment.
void DeletePrintTempPage(const std::string& file);

// ---- the selected rows of the article list ----

struct RowPage {
  std::string page;  // the article page
  bool hasAttachment = false;
  std::string attachmentBytes;
  std::string attachmentExtension;
};

class RowPrintPorts {
 public:
  virtual ~RowPrintPorts() = default;
  // A printer that is not a virtual one (printing to a file does not count).
  virtual bool PrinterAvailable() = 0;
  virtual void NoPrinterMessage() = 0;  // message 196
  virtual std::vector<int> SelectedRows() = 0;
  virtual std::optional<RowPage> BuildRowPage(int row, bool highlight) = 0;
  virtual void ShowCategoryWindow(bool show) = 0;
};

class RowPrint {
 public:
  RowPrint(CBrowser& browser, PrintProgress& progress, RowPrintPorts& ports)
      : browser_(browser), progress_(progress), ports_(ports) {}
  // The print command on rows; false when it printed nothing (busy, no printer, no
  // rows, no page).
  bool Start();
  // The loop's step after each page (also the progress window's Cancel).
  void OnPrintNext();
  // The frame's message after the first page: opens the progress window.
  void OnPrintStarted();
  bool Running() const { return !queue_.empty(); }
  const std::string& CurrentPage() const { return current_; }

 private:
  bool PrintRow(int row, bool first);
  void End();

  CBrowser& browser_;
  PrintProgress& progress_;
  RowPrintPorts& ports_;
  std::vector<int> queue_;
  size_t position_ = 0;
  std::string current_;
};

// ---- a filter or review ----

enum class ReviewPrintChoice { kIndexAndArticles = 0, kIndexOnly = 1, kArticlesOnly = 2 };

class ReviewPrintPorts {
 public:
  virtual ~ReviewPrintPorts() = default;
  // The HTML export into `folder` (no trailing slash); entry 0 is the index. False on
  // failure.
  virtual bool ExportReviewHtml(const std::string& folder, int filterId, int reviewId, bool indexOnly,
                                bool highlight, bool articleDates, EntryList& entries) = 0;
  virtual GroupKeys Keys() = 0;
  virtual std::string GroupKeyText(const CEntry& entry, int key) = 0;
  // The index page in its print form into `path`.
  virtual bool ComposeIndexPage(const std::string& path, const EntryList& entries, bool articleDates) = 0;
  // An unattended print has ended: the download cycle goes on.
  virtual void EndCycle() = 0;
};

// The print list of a review print: the index first, then (unless index only) the
// article pages in sorted order; the entries are rewritten for the index page.
std::vector<std::string> ReviewPrintList(EntryList& entries, ReviewPrintChoice choice, const GroupKeys& keys,
                                         const std::function<std::string(const CEntry&, int)>& keyText);

class ReviewPrint {
 public:
  ReviewPrint(CBrowser& browser, PrintProgress& progress, ReviewPrintPorts& ports)
      : browser_(browser), progress_(progress), ports_(ports) {}
  // Exports and prints. `automation`: a download cycle's print, which ends by
  // EndCycle and leaves the busy flag to the cycle. The caller holds the busy flag.
  void PrintReview(int filterId, int reviewId, ReviewPrintChoice choice, bool articleDates, bool automation);
  void OnPrintNext(bool startArticlesOnly = false);
  bool Running() const { return !list_.empty(); }
  const std::vector<std::string>& List() const { return list_; }

 private:
  void End();

  CBrowser& browser_;
  PrintProgress& progress_;
  ReviewPrintPorts& ports_;
  std::vector<std::string> list_;
  size_t position_ = 0;
  std::string folder_;
  bool automation_ = false;
};

// Takes the busy flag for a print; false while a run, a mailing, publishing or
// another print holds it.
bool BeginPrintBusy();
void EndPrintBusy();

}  // namespace cv
