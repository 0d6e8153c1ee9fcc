// The bug report's windows: the dialog "Segnalazione bug" where the user gives the
// reason, the severity and the descriptions, and the window that shows the whole
// message and its attachment before anything is sent. The message then goes to the
// send dialogs of the mail transports.
#pragma once
#include <wx/dialog.h>

#include "app/bug_report.h"

class wxCheckBox;
class wxChoice;
class wxTextCtrl;

namespace cv {

class BugReportDialog : public wxDialog {
 public:
  explicit BugReportDialog(wxWindow* parent);
  BugReportInput Input() const;

 private:
  void OnSend(wxCommandEvent& e);

  wxChoice *reason_, *severity_;
  wxTextCtrl *short_, *full_;
  wxCheckBox* identity_;
};

// Shows the recipient, the text and the attachment; "Invia" ends it with wxID_OK.
class BugReportPreview : public wxDialog {
 public:
  BugReportPreview(wxWindow* parent, BugReportMail& report);
};

// What the windowed program adds to the core's facts: the toolkit, its library and
// the web engine of the article pane.
SystemFacts GatherWindowedSystemFacts();

// The whole report: the dialog, the preview, the send dialog.
void SendBugReport(wxWindow* parent);

// The start-up check: after a run that was cut short, offers the report.
void CheckUncleanExitAndOffer(wxWindow* parent);

}  // namespace cv
