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
//
// One print is one job: the first page fixes the printer and its settings (the
// print dialog, or the default printer for a print nobody watches), every page joins
// that job, and the end of the loop hands the job to the printer (or drops it on a
// cancel or a failure). Every wait has an end: a page that does not load within 30 s
// prints a page saying so, never whatever the view showed before; a page the engine
// has not printed within two minutes, or a job the printer has not taken within two
// minutes, stops the print with a message naming the page and the printer.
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
inline constexpr int kPrintOperationTimer = 127;  // the engine's print of one page
inline constexpr int kPrintOperationMs = 120000;
inline constexpr int kPrintJobTimer = 128;        // the printer's taking the job
inline constexpr int kPrintJobMs = 120000;

// The pause after each page (kPrintPauseMs unless a test shortened it).
int PrintPauseMs();
void SetPrintPauseMs(int ms);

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
  std::string pdfFile;  // a PDF document printed as it is instead of the loaded page
  std::string title;    // the article's title, for "&w" (empty: the page's own title)
  std::string address;  // the article's own web address, for "&u" (empty: none)
  // A stored file printed as it is (a PDF document, an HTML or text file), which has no
  // place for the article's heading: the heading as one line of text (UTF-8), printed
  // above the file's first sheet, so that its number is printed with it; "" otherwise.
  std::string heading;
};

// The web view that loads and prints. Its owner reports back to the CBrowser:
// OnLoaded (top document only), OnLoadFailed, OnPrintDone, OnJobDone.
class IPageBrowser {
 public:
  virtual ~IPageBrowser() = default;
  // Starts loading; with `offline` no http or https load is allowed.
  virtual void Load(const std::string& address, bool offline) = 0;
  // True once the view shows the document of the last Load (not the one before it).
  virtual bool ShowsLoadedPage() const = 0;
  // Prints the loaded page (or the request's PDF file) into the print's job; the
  // first page of a print chooses the printer. The outcome comes back through
  // OnPrintDone.
  virtual void Print(const PrintRequest& request) = 0;
  // Ends the print's job: its pages go to the printer as one job (`send`; the outcome
  // comes back through OnJobDone), or are dropped (nothing comes back, and no late
  // report of a page or job of that print is passed on any more).
  virtual void EndJob(bool send) = 0;
  // The printer of the running print, for messages; "" before one was chosen.
  virtual std::string PrinterName() const = 0;
  // Opens the program's page-setup dialog (the exchange of the page-setup command).
  virtual void EditPageSetup() = 0;
};

enum class PrintOutcome { kFinished, kFailed, kCancelled };

// The hidden browser: loads one page at a time and prints it.
class CBrowser {
 public:
  CBrowser(IPageBrowser& page, PrintTimers& timers) : page_(page), timers_(timers) {}
  ~CBrowser();

  // Loads `address`; with `print` the page is printed once loaded. `noPrompt`: no
  // print dialog (unattended prints never show one either). `label` names the page
  // in messages (the article's title). `articleAddress` is the article's own web
  // address, which the header and footer print for "&u" ("" when it has none: the
  // page's file is the program's own and no address of the user's). `heading` is the
  // header at the top of the article's page (HTML): a notice printed in the page's
  // place carries it, as every article's first sheet does. `storedFile`: the address is
  // a stored file printed as it is, above which the heading is printed as a line.
  void NavigateAndPrint(const std::string& address, bool print, bool noPrompt, const std::string& label = "",
                        const std::string& articleAddress = "", const std::string& heading = "",
                        bool storedFile = false);
  // Prints a PDF document (an article stored as a PDF file) as it is, into the job,
  // with the article's heading (HTML) as a line above it.
  void PrintPdfFile(const std::string& file, bool noPrompt, const std::string& label,
                    const std::string& articleAddress = "", const std::string& heading = "");
  // The page-setup command: the dialog at once when a page has been loaded, else
  // after "about:blank" has loaded.
  void PageSetupCommand();

  // Where the pause after each page leads: the loop's next step.
  void SetNextStep(std::function<void()> next) { next_ = std::move(next); }
  // What a page that cannot be printed leads to: the message says which page, on
  // which printer, and why. The loop ends the print.
  void SetFailureStep(std::function<void(const std::string& message)> failed) { failed_ = std::move(failed); }
  // Ends the print's job (see IPageBrowser::EndJob); `done` gets whether the printer
  // took it and, when not, the message naming the printer.
  void EndPrint(bool send, std::function<void(bool ok, const std::string& message)> done);
  // The printer the print goes to, "" before it is chosen.
  std::string PrinterName() const { return page_.PrinterName(); }

  // A loop has ended: a page still loading is not printed, no pause step follows.
  void Stop();

  // Reports of the web view.
  void OnLoaded();
  void OnLoadFailed(const std::string& why);
  void OnTimeout();
  void OnPrintDone(PrintOutcome outcome, const std::string& why = "");
  // The view's web process ended while the engine printed the page (a page too large
  // for the memory the view may hold): nothing of it is printed; a notice that says
  // `why` is printed in its place, under the page's number, and the print goes on.
  void OnPageLost(const std::string& why);
  void OnJobDone(PrintOutcome outcome, const std::string& why = "");
  // Annulla while the job is on its way: the job is given up and `done` of EndPrint
  // is called with no message.
  void CancelJob();
  // An address the view is about to load: false for "app:" addresses (any case).
  bool OnBeforeNavigate(const std::string& address);

  bool Navigated() const { return navigated_; }
  bool PrintMode() const { return printMode_; }
  const std::string& Url() const { return url_; }

 private:
  void Completed();
  void PrintDocument(const std::string& pdfFile = "");
  void Failed(const std::string& why);
  void DropNotice();

  IPageBrowser& page_;
  PrintTimers& timers_;
  std::function<void()> next_;
  std::function<void(const std::string&)> failed_;
  std::function<void(bool, const std::string&)> jobDone_;
  bool navigated_ = false;
  bool pageSetupMode_ = false;
  bool noPrompt_ = false;
  bool printMode_ = false;
  bool printing_ = false;  // handed to the printer, outcome not yet reported
  std::string url_;
  std::string label_;
  std::string articleAddress_;
  std::string heading_;
  bool storedFile_ = false;  // the page printed is a stored file as it is
  std::string notice_;     // the page shown in place of one that did not load
};

// The print progress window ("Stampa in corso...") and the printer check.
class PrintProgress {
 public:
  virtual ~PrintProgress() = default;
  virtual void Open() = 0;   // nothing when one is open
  virtual void Close() = 0;  // nothing when none is open
};

// Why a page of the program's own files (the address the view was given) did not load,
// for the notice printed in its place: larger than the view reads of such a file, or
// not to be loaded at all.
std::string PageNotLoadedReason(const std::string& address);

// Deletes a printed temporary page and the ".HTM" wrapper beside an attachment.
void DeletePrintTempPage(const std::string& file);

// How an article stored as a file prints: a picture through the page that shows it,
// a PDF document as it is, a text or web page through the view, anything else (a
// word-processor or spreadsheet document...) as a page that names it and says that
// it cannot be printed here.
enum class AttachmentPrint { kPicturePage, kPdfDocument, kItself, kNotice };
AttachmentPrint HowToPrintAttachment(const std::string& extension);
// The page printed in place of an attachment that cannot be printed: the article's
// title (or its page's heading, HTML, when given) and the kind of file (cp1252).
std::string UnprintableAttachmentPage(const std::string& title, const std::string& extension,
                                      const std::string& heading = "");

// ---- the selected rows of the article list ----

struct RowPage {
  std::string title;  // the article's title, for messages
  std::string page;   // the article page
  bool hasAttachment = false;
  std::string attachmentBytes;
  std::string attachmentExtension;
  std::string url;    // the article's stored web address ("" when it has none)
  std::string heading;  // the header at the page's start (its title, its number...), "" when none
};

class RowPrintPorts {
 public:
  virtual ~RowPrintPorts() = default;
  // A printer to offer: a real one, or at least printing to a file.
  virtual bool PrinterAvailable() = 0;
  virtual void NoPrinterMessage() = 0;  // message 196
  virtual std::vector<int> SelectedRows() = 0;
  // The page of list row `row`; `number` is its place in this print (from 1), for
  // the article header's number.
  virtual std::optional<RowPage> BuildRowPage(int row, bool highlight, int number) = 0;
  virtual void ShowCategoryWindow(bool show) = 0;
  // The print stopped: a page or the job failed (the message says which and where).
  virtual void PrintFailed(const std::string& message) = 0;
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
  bool PrintRow(int row, bool first, int number);
  void Finish();
  void Fail(const std::string& message);
  void End();

  CBrowser& browser_;
  PrintProgress& progress_;
  RowPrintPorts& ports_;
  std::vector<int> queue_;
  size_t position_ = 0;
  bool sending_ = false;  // the job is on its way to the printer
  std::string current_;
};

// ---- a filter or review ----

enum class ReviewPrintChoice { kIndexAndArticles = 0, kIndexOnly = 1, kArticlesOnly = 2 };

class ReviewPrintPorts {
 public:
  virtual ~ReviewPrintPorts() = default;
  // The HTML export into `folder` (no trailing slash); entry 0 is the index. The
  // article headers' "#Progr" is left for the print, which numbers the pages in the
  // order of its index. False on failure.
  virtual bool ExportReviewHtml(const std::string& folder, int filterId, int reviewId, bool indexOnly,
                                bool highlight, bool articleDates, EntryList& entries) = 0;
  virtual GroupKeys Keys() = 0;
  virtual std::string GroupKeyText(const CEntry& entry, int key) = 0;
  // The index page in its print form into `path`.
  virtual bool ComposeIndexPage(const std::string& path, const EntryList& entries, bool articleDates) = 0;
  // An unattended print has ended: the download cycle goes on.
  virtual void EndCycle() = 0;
  // An interactive print stopped: a page or the job failed.
  virtual void PrintFailed(const std::string& message) = 0;
};

// One file of a review print: the page (or document) and the title it stands for.
struct ReviewPrintItem {
  std::string file;
  std::string title;
  AttachmentPrint kind = AttachmentPrint::kItself;  // kItself: a page of the export
  std::string url;  // the article's stored web address ("" for the index and where it has none)
  std::string heading;  // the header at the top of the article's page, numbered ("" for the index)
  bool storedFile = false;  // a stored file printed as it is, its heading printed above it
};

// The print list of a review print: the index first, then (unless index only) the
// article pages in sorted order, each numbered ("#Progr") by its place in that order;
// the entries are rewritten for the index page. An article stored as a file prints
// as HowToPrintAttachment says (its page names it where it cannot be printed).
std::vector<ReviewPrintItem> ReviewPrintList(EntryList& entries, ReviewPrintChoice choice, const GroupKeys& keys,
                                             const std::function<std::string(const CEntry&, int)>& keyText);

class ReviewPrint {
 public:
  ReviewPrint(CBrowser& browser, PrintProgress& progress, ReviewPrintPorts& ports)
      : browser_(browser), progress_(progress), ports_(ports) {}
  // Exports and prints. `automation`: a download cycle's print, which ends by
  // EndCycle and leaves the busy flag to the cycle. The caller holds the busy flag.
  void PrintReview(int filterId, int reviewId, ReviewPrintChoice choice, bool articleDates, bool automation);
  void OnPrintNext(bool startArticlesOnly = false);
  // The program is closing: a print under way is dropped without a word.
  void Abandon();
  bool Running() const { return !list_.empty(); }
  std::vector<std::string> List() const;

 private:
  void PrintItem(const ReviewPrintItem& item, bool noPrompt);
  void Finish();
  void Fail(const std::string& message);
  void End(const std::string& why = "");

  CBrowser& browser_;
  PrintProgress& progress_;
  ReviewPrintPorts& ports_;
  std::vector<ReviewPrintItem> list_;
  size_t position_ = 0;
  std::string folder_;
  bool automation_ = false;
  bool sending_ = false;
};

// Takes the busy flag for a print; false while a run, a mailing, publishing or
// another print holds it.
bool BeginPrintBusy();
void EndPrintBusy();

}  // namespace cv
