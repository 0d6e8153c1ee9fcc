// The windows of printing: the progress window "Stampa in corso..." (CPrinting), the
// program's page-setup dialog (CPageSetupDlg), the review print dialog "Stampa Filtro"
// (CPrintReviewDlg) and the program's printer of filters and reviews
// (ReviewPrinter). The hidden web view that prints is in print_view.h.
//
// Printing without anybody at the screen never opens a dialog: the print goes to the
// default printer with the stored settings.
#pragma once
#include <wx/dialog.h>
#include <wx/weakref.h>

#include <functional>
#include <memory>
#include <string>

#include "export/print_loop.h"
#include "export/ui/print_view.h"

class wxTextCtrl;
class wxRadioButton;
class wxCheckBox;

namespace cv {

// Stops the print under way as its progress window's "Annulla" does; nothing when no
// print runs.
void CancelPrintUnderWay();

// The open progress window says that the print waits for a print server that does not
// answer; nothing when none is open.
void SayPrintServerSilent();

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
  // The margins are shown with the user's decimal separator (`decimalSeparator`) and
  // read with either; they are stored with a point whatever the locale.
  CPageSetupDlg(wxWindow* parent, const PageSetup& setup, char decimalSeparator);
  PageSetup Result() const;
  // Shows the dialog over the stored setup, with the locale's separator, and stores what
  // the user confirms.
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
  // The view's browser (tests watch the printed file through it).
  const WebPageBrowser& View() const;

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
