// The hidden web view that prints (WebPageBrowser) and the printers it prints to.
//
// Printed pages are untrusted like the article pane's: the view is the pane's browser
// (page scripts off, no windows, every navigation decided here, the engine's content
// rules keeping loads local unless the user's options let pictures and media in), and
// with "Stampa sempre off-line" no http or https load at all. "app:" addresses are
// never loaded. Only the print's own page and the file a wrapper page frames load.
//
// One print is one job. Its first page chooses where the job goes: the print dialog
// (printer, copies, paper and orientation, printing to a file included) when the user
// prints, the default printer with its stored settings when nobody watches. Each
// page is printed by WebKit to a PDF of the chosen paper, the header and footer are
// laid over it, and at the end the pages are joined and sent as one GTK print job.
// With $CLIPVANE_PRINT_TO_PDF naming a folder, every print goes to a numbered PDF
// file in it instead (tests and machines without printers), and the printer check
// passes.
#pragma once
#include <wx/window.h>
#include <wx/weakref.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "export/print_loop.h"

namespace cv {

class ArticleBrowser;

// The print command's check: a printer to offer in the print dialog, printing to a
// file included, or the PDF seam. With `unattended` (a print nobody watches, which
// goes to the default printer) only a real printer counts.
bool PrinterAvailable(bool unattended = false);
// The folder of the PDF seam, "" when printing goes to printers.
std::string PrintToPdfFolder();

// The print timers as one-shot wx timers.
class WxPrintTimers : public PrintTimers {
 public:
  WxPrintTimers();
  ~WxPrintTimers() override;
  void Start(int id, int ms, std::function<void()> fire) override;
  void Stop(int id) override;

 private:
  struct Timer;
  std::map<int, std::unique_ptr<Timer>> timers_;
};

// Tests: called on the main thread just before a job is handed to the print server.
void SetBeforeHandOver(std::function<void()> watch);
// How long the print server may say nothing before a hand-over is given up (60 s
// unless a test shortened it; 0 puts the 60 s back).
void SetPrintServerSilenceSeconds(int seconds);

class WebPageBrowser : public IPageBrowser {
 public:
  // `parent`: the owner's window (the frame, or none for the controller, whose view
  // lives in a hidden frame of its own that never keeps the program from ending).
  explicit WebPageBrowser(wxWindow* parent);
  ~WebPageBrowser() override;

  // Where the reports go.
  void Attach(CBrowser* browser) { browser_ = browser; }

  void Load(const std::string& address, bool offline) override;
  bool ShowsLoadedPage() const override { return committed_; }
  void Print(const PrintRequest& request) override;
  void EndJob(bool send) override;
  std::string PrinterName() const override;
  void EditPageSetup() override;

  // The file name the last print to PDF wrote (the seam).
  const std::string& LastPdf() const { return lastPdf_; }

  struct Job;   // one print: where it goes and the pages printed so far
  struct Page;  // one page on its way through the engine

 private:
  bool BeginJob(const PrintRequest& request);
  // `number`: the page printed by the engine it comes from (0: a PDF document).
  void AddPage(unsigned serial, unsigned number, const std::string& file, PrintOutcome outcome,
               const std::string& why);
  void ReportPage(unsigned serial, PrintOutcome outcome, const std::string& why);
  void ReportJob(unsigned serial, PrintOutcome outcome, const std::string& why);
  // Sends a job through the toolkit's own print backend.
  void SendThroughToolkit(std::unique_ptr<Job> job);
  // Hands a job to a queue of the CUPS print server on a thread of its own.
  void HandToServerQueue(std::unique_ptr<Job> job, std::vector<std::pair<std::string, std::string>> options);
  void HandedOver(unsigned serial, int kind, const std::string& why);
  bool Decide(const std::string& address);
  wxWindow* DialogParent() const;

  wxWindow* parent_;
  wxWeakRef<wxWindow> holder_;
  std::unique_ptr<ArticleBrowser> view_;
  CBrowser* browser_ = nullptr;
  std::string loading_;  // page-scheme address of the page being printed
  bool committed_ = false;
  std::unique_ptr<Job> job_;  // the print under way, null between prints
  std::string printerName_;   // of the print under way or the one sent last
  unsigned serial_ = 0;       // moves on when a job begins, is sent or is dropped
  unsigned sending_ = 0;      // the serial of the job the printer is taking, 0 when none
  unsigned pagesPrinted_ = 0;  // counts the pages handed to the engine to print
  unsigned printingPage_ = 0;  // the one the engine prints now (0: none); a page whose
                               // web process ended meanwhile is never taken into the job
  std::string lastPdf_;
  std::shared_ptr<bool> alive_;
  // The hand-over to the print server under way: what gives it up, and the jobs whose
  // files it still reads, by serial (a given-up one stays until its thread ends).
  std::shared_ptr<std::atomic<bool>> giveUp_;
  std::map<unsigned, std::unique_ptr<Job>> handingOver_;
};

}  // namespace cv
