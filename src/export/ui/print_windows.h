// The windows of printing: the hidden web view that loads and prints one page
// (WebPageBrowser, WebKit's print operation), the progress window "Stampa in corso..."
// (CPrinting), the program's page-setup dialog (CPageSetupDlg) and the review print
// dialog "Stampa Filtro" (CPrintReviewDlg).
//
// Printed pages are untrusted like the article pane's: the view is the pane's browser
// (page scripts off, no windows, every navigation decided here, the engine's content
// rules keeping loads local unless the user's options let pictures and media in), and
// with "Stampa sempre off-line" no http or https load at all. "app:" addresses are
// never loaded. Only the print's own page and the file a wrapper page frames load.
//
// Printing without anybody at the screen never opens a dialog: the print goes to the
// default printer with the stored settings. With $CLIPVANE_PRINT_TO_PDF naming a
// folder, every print goes to a numbered PDF file in it through GTK's print-to-file
// backend instead, and the printer check passes (tests and machines without printers).
#pragma once
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/dialog.h>
#include <wx/weakref.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "export/print_loop.h"

class wxTextCtrl;
class wxRadioButton;
class wxCheckBox;

namespace cv {

class ArticleBrowser;

// A printer that is not virtual (printing to a file does not count), or the PDF seam.
bool PrinterAvailable();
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

class WebPageBrowser : public IPageBrowser {
 public:
  // `parent`: the owner's window (the frame, or none for the controller); the view
  // lives in a hidden frame of its own.
  explicit WebPageBrowser(wxWindow* parent);
  ~WebPageBrowser() override;

  // Where the reports go.
  void Attach(CBrowser* browser) { browser_ = browser; }

  void Load(const std::string& address, bool offline) override;
  void Print(const PrintRequest& request) override;
  void EditPageSetup() override;

  // The file name the last print to PDF wrote (the seam).
  const std::string& LastPdf() const { return lastPdf_; }

 private:
  struct Glue;
  bool Decide(const std::string& address);

  wxWindow* parent_;
  wxWeakRef<wxWindow> holder_;
  std::unique_ptr<ArticleBrowser> view_;
  CBrowser* browser_ = nullptr;
  std::string loading_;  // file:// address of the page being printed
  bool offline_ = false;
  std::string lastPdf_;
  std::shared_ptr<bool> alive_;
};

// "Stampa in corso...": a modeless window with an animation and "Annulla"; while it is
// open the main window is disabled and takes no mouse or command input.
class CPrinting : public PrintProgress {
 public:
  // `onCancel`: the loop's next step, run after the cancelled flag is set.
  CPrinting(std::function<wxWindow*()> mainWindow, std::function<void()> onCancel)
      : mainWindow_(std::move(mainWindow)), onCancel_(std::move(onCancel)) {}
  ~CPrinting() override;
  void Open() override;
  void Close() override;
  wxDialog* Window() const { return window_; }

 private:
  std::function<wxWindow*()> mainWindow_;
  std::function<void()> onCancel_;
  wxWeakRef<wxDialog> window_;  // gone with its parent, too
  bool open_ = false;
};

// The program's page setup: header, footer, margins in inches, orientation.
class CPageSetupDlg : public wxDialog {
 public:
  CPageSetupDlg(wxWindow* parent, const PageSetup& setup);
  PageSetup Result() const;
  // Shows the dialog over the stored setup and stores what the user confirms.
  static bool Run(wxWindow* parent);

 private:
  wxTextCtrl* header_;
  wxTextCtrl* footer_;
  wxTextCtrl* margins_[4];  // left, top, right, bottom
  wxRadioButton* portrait_;
  wxRadioButton* landscape_;
  PageSetup setup_;
};

// The printer of filters and reviews, one per process: its own hidden browser, the
// progress window and the loop. Used by the main window's print command and by the
// follow-up of a download run.
class ReviewPrinter {
 public:
  // `mainWindow`: the window the progress window belongs to (may give null).
  explicit ReviewPrinter(std::function<wxWindow*()> mainWindow);
  ~ReviewPrinter();
  // Prints with the busy flag held by the caller. `automation`: a download cycle's
  // print (unattended, no dialog); `done` runs when an automation print has ended.
  void Print(int filterId, int reviewId, ReviewPrintChoice choice, bool articleDates, bool automation,
             std::function<void()> done = {});
  bool Running() const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// "Stampa Filtro": what to print of a filter.
class CPrintReviewDlg : public wxDialog {
 public:
  explicit CPrintReviewDlg(wxWindow* parent);
  ReviewPrintChoice Choice() const;
  bool ArticleDates() const;

 private:
  wxRadioButton* choices_[3];
  wxCheckBox* dates_;
};

}  // namespace cv
