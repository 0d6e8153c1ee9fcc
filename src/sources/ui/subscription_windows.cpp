/*
 * Shows the sources that have or may need a subscription and lets the user edit their name and
 * password. The manager's list is rebuilt from the catalogue, the sources in use and the ones
 * supplied by the service; editing a row opens the credentials dialog on a form made from that
 * paper. The dialog checks the lengths and keeps the form, while the manager saves it, reports the
 * outcome and fills the list again. The paper's id, not its row, links these steps, because a
 * refill can move or drop rows.
 */
#include "sources/ui/subscription_windows.h"

#include <wx/hyperlink.h>
#include <wx/listctrl.h>
#include <wx/settings.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>

#include "platform/folders.h"
#include "platform/prompts.h"
#include "sources/monitor_entries.h"
#include "sources/source_assignment.h"
#include "sources/subscriptions.h"
#include "sources/ui/dialog_parts.h"
#include "store/password_file_notice.h"
#include "platform/ui/help_keys.h"

namespace cv {

using source_text::Core;
using source_text::OkCancel;
using source_text::Say;
using source_text::ToCore;
using source_text::Trimmed;
using source_text::Utf8;

// ---- CNamePwdDlg ----

CNamePwdDlg::CNamePwdDlg(wxWindow* parent, CredentialsForm form)
    : wxDialog(parent, wxID_ANY, Utf8("Dettagli abbonamento")), form_(std::move(form)) {
  const int gap = FromDIP(8);
  auto* all = new wxBoxSizer(wxVERTICAL);

  // Escaping keeps an "&" in a name visible; a static text would otherwise take it for a mnemonic
  // mark.
  auto* name = new wxStaticText(this, kIdSourceName,
                                wxControl::EscapeMnemonics(Core(std::string(sources::Trim(form_.sourceName)))),
                                wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
  wxFont bold = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  bold.SetNumericWeight(wxFONTWEIGHT_BOLD);
  name->SetFont(bold);
  all->Add(name, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(12));

  const wxString credentialsTitle = Utf8("Inserire nome utente e password dell'abbonamento:");
  // The boxes are as wide as their longest title, so that no title is cut.
  const int width = std::max(FromDIP(320), GetTextExtent(credentialsTitle).x + FromDIP(24));
  auto* credentials = new wxStaticBoxSizer(wxVERTICAL, this, credentialsTitle);
  credentials->SetMinSize(wxSize(width, -1));
  // Controls inside the frame are children of the static box itself, as the toolkit asks for the
  // contents of a wxStaticBoxSizer.
  wxWindow* box = credentials->GetStaticBox();
  auto* grid = new wxFlexGridSizer(2, wxSize(gap, FromDIP(6)));
  grid->AddGrowableCol(1, 1);
  auto* userLabel = new wxStaticText(box, kIdUserLabel, Utf8("Nome utente:"));
  userName_ = new wxTextCtrl(box, kIdUserName, Core(std::string(sources::Trim(form_.userName))));
  userName_->SetMinSize(wxSize(FromDIP(240), -1));
  auto* passwordLabel = new wxStaticText(box, kIdPasswordLabel, Utf8("Password:"));
  // The password is neither trimmed here nor in Form(), unlike the user name: a space at either
  // end can be part of it.
  password_ = new wxTextCtrl(box, kIdPassword, Core(form_.password), wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
  grid->Add(userLabel, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(userName_, 1, wxEXPAND);
  grid->Add(passwordLabel, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(password_, 1, wxEXPAND);
  credentials->Add(grid, 0, wxEXPAND | wxALL, gap);
  auto* serviceText = new wxStaticText(box, kIdServiceText,
                                       Utf8("L'abbonamento a questa testata viene gestito direttamente dallo staff di "
                                            "Clipvane grazie ad un accordo con l'editore."));
  // The text wraps inside the box's borders. At normal scaling with a width of 320, it is 320 - 16
  // - 8 = 296.
  serviceText->Wrap(width - 2 * gap - FromDIP(8));
  credentials->Add(serviceText, 0, wxEXPAND | wxALL, gap);
  all->Add(credentials, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(12));

  auto* site = new wxStaticBoxSizer(wxVERTICAL, this, Utf8("Per abbonarsi, collegarsi al sito Web:"));
  const std::string address(sources::Trim(form_.siteAddress));
  // The link control must not have both label and address empty, so a source without a site gets a
  // single space as its label.
  auto* link = new wxHyperlinkCtrl(site->GetStaticBox(), kIdLink, address.empty() ? wxString(" ") : Core(address),
                                   Core(address), wxDefaultPosition, wxDefaultSize,
                                   wxHL_ALIGN_CENTRE | wxNO_BORDER);
  site->Add(link, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, gap);
  all->Add(site, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(12));

  all->Add(OkCancel(this), 0, wxEXPAND | wxALL, FromDIP(12));

  // A subscription of the service asks for nothing: only the text saying so.
  const bool service = form_.serviceSupplied;
  // The text and the four credential controls exclude each other. They are switched before the
  // fit, so the hidden ones leave no gap in the window.
  serviceText->Show(service);
  for (wxWindow* w : {static_cast<wxWindow*>(userLabel), static_cast<wxWindow*>(userName_),
                      static_cast<wxWindow*>(passwordLabel), static_cast<wxWindow*>(password_)})
    w->Show(!service);
  SetSizerAndFit(all);
  CentreOnParent();

  // The catalogue names the site; only a web address is handed to the browser.
  Bind(wxEVT_HYPERLINK, [address](wxHyperlinkEvent&) {
    // The handler has its own copy of the address, as the local ends with the constructor. The
    // event is not skipped, so the control does not open the address by itself and other kinds of
    // address do nothing.
    if (AddressKindOf(address) == AddressKind::kWeb) wxLaunchDefaultBrowser(Core(address));
  }, kIdLink);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) {
    if (CheckOk()) event.Skip();
  }, wxID_OK);
}

// Copies form_ first, so fields without an input, such as serviceSupplied, are carried along.
CredentialsForm CNamePwdDlg::Form() const {
  CredentialsForm f = form_;
  f.sourceName = std::string(sources::Trim(f.sourceName));
  f.siteAddress = std::string(sources::Trim(f.siteAddress));
  f.userName = Trimmed(userName_->GetValue());
  f.password = ToCore(password_->GetValue());
  return f;
}

// With a subscription of the service the inputs are hidden, so there is nothing to check and form_
// stays as it was. Otherwise the length check gives 0 or the id of the text to show, and form_ is
// replaced only when it gives 0.
bool CNamePwdDlg::CheckOk() {
  if (form_.serviceSupplied) return true;
  const CredentialsForm f = Form();
  if (const int problem = CheckCredentialLengths(f.userName, f.password)) {
    Say(problem, PromptIcon::kExclamation);
    return false;
  }
  form_ = f;
  return true;
}

// ---- CSubscriptionManager ----

CSubscriptionManager::CSubscriptionManager(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, Utf8("Abbonamenti"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
  auto* all = new wxBoxSizer(wxVERTICAL);
  list_ = new wxListCtrl(this, kIdList, wxDefaultPosition, wxSize(FromDIP(460), FromDIP(260)),
                         wxLC_REPORT | wxLC_SINGLE_SEL);
  // The three headings are consecutive texts: 119, 120 and 121.
  for (int i = 0; i < 3; ++i)
    list_->InsertColumn(i, Core(LoadResString(119 + i)), wxLIST_FORMAT_LEFT, FromDIP(130));
  all->Add(list_, 1, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(12));
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(this, kIdProperties, Utf8("Proprietà...")), 0);
  buttons->AddStretchSpacer(1);
  buttons->Add(new wxButton(this, wxID_CANCEL, Utf8("&Chiudi")), 0, wxRIGHT, FromDIP(4));
  buttons->Add(MakeHelpButton(this), 0);
  all->Add(buttons, 0, wxEXPAND | wxALL, FromDIP(12));
  SetSizerAndFit(all);
  CentreOnParent();
  BindHelpKeys(this, kHelpSubscriptions);
  // Comes after the buttons are made, because filling ends in UpdateButtons(), which looks one of
  // them up. With -1 no row is selected and "Proprietà..." starts disabled.
  FillList(-1);

  // Both events are needed: a click on empty space deselects without selecting another row, and
  // the button must then go grey.
  Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { UpdateButtons(); }, kIdList);
  Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { UpdateButtons(); }, kIdList);
  Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { EditCredentials(); }, kIdList);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EditCredentials(); }, kIdProperties);
}

// Rebuilds rows_ and the list in the same order and then selects row `select`; -1 selects none.
void CSubscriptionManager::FillList(int select) {
  // A PAPERS table that cannot be read leaves the used set empty: only the sources
  // with stored credentials are listed.
  const std::set<int> used = SourcesUsedByReviews();
  rows_ = SubscriptionRows(*PaperCatalogue::Current(), used, *ServiceSupplied::Current());
  list_->DeleteAllItems();
  for (size_t i = 0; i < rows_.size(); ++i) {
    const long at = list_->InsertItem(static_cast<long>(i), Core(rows_[i].name));
    list_->SetItem(at, 1, Core(rows_[i].userName));
    list_->SetItem(at, 2, Core(rows_[i].password));
    // The row carries its paper's id, from which EditCredentials() starts.
    list_->SetItemData(at, rows_[i].id);
  }
  // The names are shown whole.
  list_->SetColumnWidth(0, wxLIST_AUTOSIZE);
  // Fitting to the contents can make the column very narrow, as with an empty list, so its
  // starting width is kept as the least.
  if (list_->GetColumnWidth(0) < FromDIP(130)) list_->SetColumnWidth(0, FromDIP(130));
  SelectRow(select);
}

// A row out of range changes no selection but still brings the button up to date, which
// FillList(-1) relies on.
void CSubscriptionManager::SelectRow(int row) {
  if (row >= 0 && row < list_->GetItemCount()) {
    list_->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                        wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    list_->EnsureVisible(row);
  }
  UpdateButtons();
}

void CSubscriptionManager::UpdateButtons() {
  FindWindow(kIdProperties)->Enable(list_->GetSelectedItemCount() > 0);
}

// Reached by the button and by a double click or Enter on a row. It returns quietly without a
// selected row, or when the catalogue no longer has the paper.
void CSubscriptionManager::EditCredentials() {
  const long row = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  if (row < 0) return;
  const int id = static_cast<int>(list_->GetItemData(row));
  // Held in a local for the whole edit, because `paper` points into this catalogue while the
  // dialog is open.
  const auto catalogue = PaperCatalogue::Current();
  const CPaperData::CPaper* paper = catalogue->FindPaper(id);
  if (!paper) return;
  const bool service = IsServiceSuppliedSource(*paper, *ServiceSupplied::Current(), ServicePaperDomain());
  CNamePwdDlg dialog(this, CredentialsFormFor(*paper, service));
  if (dialog.ShowModal() != wxID_OK) return;
  // The service's own subscriptions have no credentials to type, so nothing is saved for them,
  // even after OK.
  if (!service) {
    const CredentialsForm f = dialog.Form();
    // Made before the save and asked after it, so that it covers what the save did.
    PasswordFileNotice notice;
    // The outcome is told but does not end the method: the list is filled again after a failure
    // too, and so shows what is held now and not what was typed.
    const CredentialsSaved saved = SaveCredentials(id, f.userName, f.password, DataFolder());
    if (saved == CredentialsSaved::kFailed) Say(kTextCredentialsNotSaved, PromptIcon::kStop);
    if (saved == CredentialsSaved::kPasswordNotKept) Say(kTextPasswordNotKept, PromptIcon::kExclamation);
    // Told, as where the options take a password, when it went to the secrets file.
    if (const std::string told = notice.Take(); !told.empty()) ShowMessage(told, PromptIcon::kInformation);
  }
  // The edited source stays selected while it is still listed.
  FillList(-1);
  // The row is looked up by id, since the refill may have moved it. If it is gone, nothing is
  // selected and the button stays disabled.
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].id == id) SelectRow(static_cast<int>(i));
}

}  // namespace cv
