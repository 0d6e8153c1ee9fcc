/*
 * Collects a bug report, shows the resulting message and passes it to the mail dialog only after
 * both windows have ended with OK. SendBugReport drives the sequence: the input of BugReportDialog
 * and the gathered system facts make one BugReportMail, which the preview and the send dialog both
 * read. Cancelling either window ends the sequence before the mail dialog is reached. The start-up
 * check enters the same path after a yes to its question.
 */
#include "app/ui/bug_report_dlg.h"

#include <wx/platinfo.h>
#include <wx/statline.h>
#include <wx/webview.h>
#include <wx/wx.h>

#include "app/ui/dialog_parts.h"
#include "app/ui/splash_wx.h"
#include "platform/folders.h"
#include "platform/prompts.h"
#include "platform/string_table.h"

namespace cv {
namespace {

// A text with CR LF line ends as a text control shows it.
wxString Shown(const std::string& text) {
  wxString shown = Core(text);
  // Each CR LF becomes one LF in this copy only; the mail keeps its own line ends.
  shown.Replace("\r\n", "\n");
  return shown;
}

wxTextCtrl* ReadOnlyText(wxWindow* parent, const wxString& text, const char* name, int height) {
  // Without wrapping, long lines scroll sideways and the line structure of the message stays
  // visible. The height is given in device-independent pixels, which FromDIP scales to the screen.
  auto* view = new wxTextCtrl(parent, wxID_ANY, text, wxDefaultPosition, parent->FromDIP(wxSize(560, height)),
                              wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP);
  view->SetName(name);
  view->SetFont(wxFontInfo(view->GetFont().GetPointSize()).Family(wxFONTFAMILY_TELETYPE));
  // Read from the top.
  view->SetInsertionPoint(0);
  view->ShowPosition(0);
  return view;
}

// The text is in the core's single-byte encoding, where \xE8 is "è"; the dialogs' own labels are
// UTF-8 and go through Utf8() instead.
void Tell(const std::string& text, PromptIcon icon) {
  MessageRequest box;
  box.text = text;
  box.icon = icon;
  ThePrompts().Message(box);
}

}  // namespace

BugReportDialog::BugReportDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Segnalazione bug", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
  SetIcons(ProgramIcons());
  const int gap = FromDIP(6);
  // The control sorts its entries by the text shown, so an index in it need not match the one in
  // BugReasons(). Input() reads the selected string and does not depend on the order.
  reason_ = new wxChoice(this, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(260, -1)), 0, nullptr, wxCB_SORT);
  reason_->SetName("reason");
  for (const std::string& r : BugReasons()) reason_->Append(Core(r));
  severity_ = new wxChoice(this, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(140, -1)), 0, nullptr, wxCB_SORT);
  severity_->SetName("severity");
  for (const std::string& s : BugSeverities()) severity_->Append(Core(s));
  short_ = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, FromDIP(wxSize(420, -1)));
  short_->SetName("shortDescription");
  full_ = new wxTextCtrl(this, wxID_ANY, "", wxDefaultPosition, FromDIP(wxSize(420, 140)), wxTE_MULTILINE);
  full_->SetName("fullDescription");
  identity_ = new wxCheckBox(this, wxID_ANY, Utf8("Allega anche i dati &personali (nome, e-mail, azienda)"));
  identity_->SetName("keepIdentity");

  auto* grid = new wxFlexGridSizer(2, gap, gap * 2);
  grid->AddGrowableCol(1);
  // Rows count from 0, so row 3 is the long description: it takes the extra height when the window
  // grows, as column 1 takes the extra width.
  grid->AddGrowableRow(3);
  grid->Add(new wxStaticText(this, wxID_ANY, "&Motivo:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(reason_, 0);
  grid->Add(new wxStaticText(this, wxID_ANY, Utf8("&Gravità:")), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(severity_, 0);
  grid->Add(new wxStaticText(this, wxID_ANY, "&Breve descrizione:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(short_, 1, wxEXPAND);
  grid->Add(new wxStaticText(this, wxID_ANY, "&Descrizione estesa:"), 0);
  grid->Add(full_, 1, wxEXPAND);
  // Fills the label cell, so that the check box lands in the second column.
  grid->AddSpacer(0);
  grid->Add(identity_);

  auto* all = new wxBoxSizer(wxVERTICAL);
  all->Add(grid, 1, wxEXPAND | wxALL, FromDIP(12));
  all->Add(OkCancelButtons(this, "&Invia"), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(12));
  SetSizerAndFit(all);
  CentreOnParent();
  // OnSend takes the place of the dialog's default closing on OK, because it does not skip the
  // event. The dialog therefore stays open until the input is accepted.
  Bind(wxEVT_BUTTON, &BugReportDialog::OnSend, this, wxID_OK);
}

BugReportInput BugReportDialog::Input() const {
  BugReportInput input;
  // With nothing selected the choice gives an empty string, and the field reaches
  // CheckBugReportInput empty.
  input.reason = ToCore(reason_->GetStringSelection());
  input.severity = ToCore(severity_->GetStringSelection());
  input.shortDescription = ToCore(short_->GetValue());
  input.fullDescription = ToCore(full_->GetValue());
  input.keepIdentity = identity_->GetValue();
  return input;
}

void BugReportDialog::OnSend(wxCommandEvent&) {
  // An empty answer means that the input is accepted. Otherwise the answer is the text to show,
  // and the user returns to the dialog with everything typed still there.
  const std::string problem = CheckBugReportInput(Input());
  if (!problem.empty()) {
    Tell(problem, PromptIcon::kStop);
    return;
  }
  EndModal(wxID_OK);
}

BugReportPreview::BugReportPreview(wxWindow* parent, BugReportMail& report)
    : wxDialog(parent, wxID_ANY, "Segnalazione bug", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
  SetIcons(ProgramIcons());
  const OutgoingMail& mail = report.Mail();
  auto* all = new wxBoxSizer(wxVERTICAL);
  // The recipient is joined before the escaping, so an ampersand in it is shown and not taken for
  // a mnemonic mark.
  auto* lead = new wxStaticText(this, wxID_ANY,
                                wxControl::EscapeMnemonics(Utf8("Questo è il messaggio che verrà inviato a ") +
                                                           Core(mail.recipient) + "."));
  lead->SetFont(lead->GetFont().Bold());
  all->Add(lead, 0, wxALL, FromDIP(12));
  all->Add(new wxStaticText(this, wxID_ANY, "Testo:"), 0, wxLEFT | wxRIGHT, FromDIP(12));
  all->Add(ReadOnlyText(this, Shown(mail.text), "reportText", 220), 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(12));
  const wxString attachmentLabel = report.HasAttachment() ? Utf8("Allegato «Options» (senza password)")
                                                          : Utf8("Nessun allegato: le impostazioni non sono leggibili.");
  all->Add(new wxStaticText(this, wxID_ANY, attachmentLabel), 0, wxLEFT | wxRIGHT, FromDIP(12));
  // Both text boxes have proportion 1: with an attachment they share the extra height equally,
  // without one the message takes all of it.
  if (report.HasAttachment())
    all->Add(ReadOnlyText(this, Shown(report.AttachmentText()), "attachmentText", 140), 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM,
             FromDIP(12));
  all->Add(new wxStaticLine(this), 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(12));
  all->Add(OkCancelButtons(this, "&Invia"), 0, wxEXPAND | wxALL, FromDIP(12));
  SetSizerAndFit(all);
  CentreOnParent();
}

SystemFacts GatherWindowedSystemFacts() {
  SystemFacts facts = GatherSystemFacts();
  const wxPlatformInfo& platform = wxPlatformInfo::Get();
  // Adds to the core's facts and replaces none of the libraries already listed. The version is
  // joined from its parts: major 3, minor 2 and micro 1 give "3.2.1".
  facts.libraries.emplace_back("gtk", std::to_string(platform.GetToolkitMajorVersion()) + "." +
                                          std::to_string(platform.GetToolkitMinorVersion()) + "." +
                                          std::to_string(platform.GetToolkitMicroVersion()));
  const wxVersionInfo wx = wxGetLibraryVersionInfo();
  facts.libraries.emplace_back("wxWidgets", std::to_string(wx.GetMajor()) + "." + std::to_string(wx.GetMinor()) + "." +
                                                std::to_string(wx.GetMicro()));
  // A static call, so the engine's version is known without creating a web view.
  const wxVersionInfo web = wxWebView::GetBackendVersionInfo();
  facts.webEngine = ToCore(web.GetName()) + " " + std::to_string(web.GetMajor()) + "." + std::to_string(web.GetMinor()) +
                    "." + std::to_string(web.GetMicro());
  return facts;
}

void SendBugReport(wxWindow* parent) {
  BugReportInput input;
  {
    BugReportDialog dialog(parent);
    if (dialog.ShowModal() != wxID_OK) return;
    // Copied out while the dialog still exists; the end of the block destroys it before the
    // preview opens.
    input = dialog.Input();
  }
  // The facts are gathered only once the first dialog is accepted. The same object is shown and
  // then sent, so the mail dialog gets the message the user has approved.
  BugReportMail report(input, GatherWindowedSystemFacts());
  {
    BugReportPreview preview(parent, report);
    if (preview.ShowModal() != wxID_OK) return;
  }
  // An unavailable transport is the one outcome reported here; with the others the function ends
  // without a message of its own.
  if (SendMailWithDialog(report.Mail()) == MailOutcome::kUnavailable)
    Tell("L'invio della posta non \xE8 disponibile in questa installazione: la segnalazione non \xE8 stata inviata.",
         PromptIcon::kExclamation);
}

void CheckUncleanExitAndOffer(wxWindow* parent) {
  if (!CheckCrashMarker(DataFolder())) return;
  MessageRequest question;
  question.text = LoadResString(kTextUncleanExit);
  question.icon = PromptIcon::kQuestion;
  question.buttons = PromptButtons::kYesNo;
  // Any other answer ends the check without opening a window of the report.
  if (ThePrompts().Message(question) == kAnswerYes) SendBugReport(parent);
}

}  // namespace cv
