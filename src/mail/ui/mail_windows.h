// The send windows: the SMTP window (CSmtpClientDlg, "SMTP Mail"), the relay window
// (CSMTPSendDlg, "Invia tramite server Clipvane"), both on one layout, and the
// desktop mail client's window (CMapiDlg), which also edits an automatic e-mail
// entry; and the list window of the automatic entries (CMailAutomationDlg). Each
// window only moves values between its controls and the message; what it checks
// and decides is the core's (mail/mail_message.h, mail/auto_email.h).
#pragma once
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "mail/auto_email.h"
#include "mail/mail_message.h"

class wxButton;

namespace cv {

class CComboBoxFolder;

// Template 179: "Da:", "A:", "Oggetto:", "Testo:" and the review options.
class SmtpWindow : public wxDialog {
 public:
  SmtpWindow(wxWindow* parent, CMailDlg& mail);

  wxTextCtrl* Sender() const { return sender_; }
  wxTextCtrl* Recipients() const { return recipients_; }
  wxTextCtrl* Subject() const { return subject_; }
  wxTextCtrl* Text() const { return text_; }
  wxCheckBox* IndexOnly() const { return indexOnly_; }
  wxCheckBox* ArticleDates() const { return dates_; }
  wxCheckBox* NoHighlight() const { return noHighlight_; }
  wxCheckBox* Mhtml() const { return mhtml_; }
  wxCheckBox* Pdf() const { return pdf_; }
  wxCheckBox* IndexInBody() const { return indexInBody_; }

 private:
  void ShowFields();
  void ReadFields();
  void OnSend(wxCommandEvent&);

  CMailDlg& mail_;
  wxTextCtrl *sender_, *recipients_, *subject_, *text_;
  wxCheckBox *indexOnly_, *dates_, *noHighlight_, *mhtml_, *pdf_, *indexInBody_;
};

class CSmtpClientDlg : public SmtpWindow {
 public:
  CSmtpClientDlg(wxWindow* parent, CMailDlg& mail);
};

class CSMTPSendDlg : public SmtpWindow {
 public:
  CSMTPSendDlg(wxWindow* parent, CMailDlg& mail);
};

// Template 155: the desktop mail client's window, or the entry editor.
class CMapiDlg : public wxDialog {
 public:
  CMapiDlg(wxWindow* parent, CMailDlg& mail);

  wxTextCtrl* Recipients() const { return recipients_; }
  wxTextCtrl* Subject() const { return subject_; }
  wxTextCtrl* Text() const { return text_; }
  CComboBoxFolder* Filter() const { return filter_; }
  wxCheckBox* IndexOnly() const { return indexOnly_; }
  wxCheckBox* Mhtml() const { return mhtml_; }
  wxCheckBox* Pdf() const { return pdf_; }
  wxTextCtrl* TemplatePath() const { return template_; }

 private:
  void ShowFields();
  void ReadFields();
  void OnSend(wxCommandEvent&);
  void OnBrowse(wxCommandEvent&);

  CMailDlg& mail_;
  wxTextCtrl *recipients_, *subject_, *text_, *template_;
  wxStaticText* filterLabel_;
  CComboBoxFolder* filter_;
  wxCheckBox *indexOnly_, *dates_, *noHighlight_, *mhtml_, *pdf_, *indexInBody_;
  wxButton* browse_;
  wxStaticText* templateLabel_;
};

// Template 345 "Automazione mail" over its model.
class CMailAutomationDlg : public wxDialog {
 public:
  CMailAutomationDlg(wxWindow* parent, MailAutomationModel& model);

  wxListCtrl* List() const { return list_; }
  // The row selected, or -1.
  long SelectedRow() const;
  // The buttons' handlers, for the keyboard and the tests.
  void New();
  void Properties();
  void Delete();

 private:
  void Fill();
  void ShowRow(long row);
  void UpdateButtons();
  void OnOk(wxCommandEvent&);

  MailAutomationModel& model_;
  wxListCtrl* list_;
  wxButton *properties_, *delete_;
};

// Runs the entry editor over `editor` (entry editing); true on OK.
bool RunEntryEditor(wxWindow* parent, CMailDlg& editor);

// The options' "&Dettagli...": the list in editing mode, stored on OK.
void EditMailAutomation(wxWindow* parent);
// The multiple-mail command's list window in send mode; true on OK.
bool RunMailAutomationList(wxWindow* parent, MailAutomationModel& model);

// Installs the send windows (and the mail dialogs the bug report uses); null parent
// finder: the application's active window.
void InstallProgramMailWindows();
void RemoveProgramMailWindows();

}  // namespace cv
