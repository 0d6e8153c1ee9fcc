/*
 * Builds the wxWidgets dialogs for sending a message and for editing the list of automatic mail
 * entries, and hands them to the mail core through installed interfaces. Each message dialog
 * copies a CMailDlg into its controls, copies the controls back when the user confirms, and lets a
 * core check decide whether it may close. The entry list shows a MailAutomationModel and reuses
 * the desktop mail dialog to edit one entry at a time. List rows are addressed by the same index
 * as model rows, so both must change together.
 */
#include "mail/ui/mail_windows.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/sizer.h>
#include <wx/statline.h>

#include "mail/mail_port.h"
#include "mail/mail_strings.h"
#include "panes/ui/review_picker.h"
#include "platform/cp1252.h"
#include "platform/prompts.h"
#include "platform/string_table.h"
#include "platform/ui/dialog_text.h"
#include "reviews/view_data.h"
#include "platform/ui/help_keys.h"

namespace cv {
namespace {

// Core text is code page 1252; the toolkit's is Unicode.
wxString Shown(const std::string& text) { return Core(text); }
// The reverse of Shown: text read from a control passes through here before it is stored in a
// CMailDlg, so the core does not see Unicode strings.
std::string Typed(const wxString& text) { return ToCore(text); }
// Decodes explicitly as UTF-8, which an accented caption such as "&Proprietà" needs whatever the
// current locale is. FromUTF8 yields an empty string if the bytes are not valid UTF-8.
wxString Label(const char* utf8) { return wxString::FromUTF8(utf8); }
wxString Res(int id) { return Shown(LoadResString(id)); }

// The top-level window's icons, so that a dialog shows the program's own.
void TakeIcons(wxDialog* dialog, wxWindow* parent) {
  // With no parent, or a top-level parent of another kind, the cast gives null and the dialog
  // keeps its default icons.
  if (auto* top = wxDynamicCast(parent ? wxGetTopLevelParent(parent) : nullptr, wxTopLevelWindow))
    dialog->SetIcons(top->GetIcons());
}

// Makes a single-line field 320 DIPs wide; the height of -1 lets the toolkit choose it. The parent
// window owns the control, so the pointers kept by the dialogs are not deleted by them.
wxTextCtrl* Field(wxWindow* parent, const char* name) {
  auto* field = new wxTextCtrl(parent, wxID_ANY, "", wxDefaultPosition, wxSize(parent->FromDIP(320), -1));
  field->SetName(name);
  return field;
}

wxTextCtrl* MessageText(wxWindow* parent) {
  auto* text = new wxTextCtrl(parent, wxID_ANY, "", wxDefaultPosition, parent->FromDIP(wxSize(420, 140)),
                              wxTE_MULTILINE);
  text->SetName("text");
  return text;
}

wxCheckBox* Box(wxWindow* parent, const char* label, const char* name) {
  auto* box = new wxCheckBox(parent, wxID_ANY, Label(label));
  box->SetName(name);
  return box;
}

// "Testo:" above its field.
wxSizer* LabelledText(wxWindow* parent, wxTextCtrl* text) {
  auto* box = new wxBoxSizer(wxVERTICAL);
  box->Add(new wxStaticText(parent, wxID_ANY, "&Testo:"), 0, wxBOTTOM, parent->FromDIP(4));
  box->Add(text, 1, wxEXPAND);
  return box;
}

// Each call fills two cells, which is one full row only in a two-column grid. The caller must make
// column 1 growable, or the fields will not widen with the window.
void AddRow(wxFlexGridSizer* grid, wxWindow* label, wxWindow* field) {
  grid->Add(label, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(field, 1, wxEXPAND);
}

// The options of a review in two columns.
wxSizer* OptionColumns(wxWindow* parent, std::initializer_list<wxCheckBox*> left,
                       std::initializer_list<wxCheckBox*> right) {
  // Both columns get proportion 1, so they share spare width equally. The boxes must already exist
  // as children of parent; only their placement happens here.
  auto* columns = new wxBoxSizer(wxHORIZONTAL);
  for (const auto& column : {left, right}) {
    auto* boxes = new wxBoxSizer(wxVERTICAL);
    for (wxCheckBox* b : column) boxes->Add(b, 0, wxBOTTOM, parent->FromDIP(4));
    columns->Add(boxes, 1, wxRIGHT, parent->FromDIP(12));
  }
  return columns;
}

void Tell(int textId) { ShowMessageId(textId, PromptIcon::kStop); }

// Prefers the top-level window that holds the active one, so a message opened from another dialog
// is modal over that dialog. It falls back to the main window, and to null when there is no
// application object.
wxWindow* DialogParent() {
  if (wxWindow* active = wxGetActiveWindow()) return wxGetTopLevelParent(active);
  return wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
}

// Stateless adapter through which the core opens a message window without knowing the toolkit. The
// transport kind picks the dialog.
class WxMailWindows : public MailWindows {
 public:
  int Run(CMailDlg& mail) override {
    wxWindow* parent = DialogParent();
    int result = wxID_CANCEL;
    switch (mail.Kind()) {
      // The braces give each case its own dialog, which is destroyed on leaving the case; without
      // them, later case labels would jump past its construction, which C++ forbids.
      case MailTransportKind::kSmtp: {
        CSmtpClientDlg dialog(parent, mail);
        result = dialog.ShowModal();
        break;
      }
      case MailTransportKind::kDesktop: {
        CMapiDlg dialog(parent, mail);
        result = dialog.ShowModal();
        break;
      }
      default: {
        CSMTPSendDlg dialog(parent, mail);
        result = dialog.ShowModal();
        break;
      }
    }
    // Closing by any route other than a successful send, including Cancel, gives 2. Callers get 1
    // only after OnSend has passed its check.
    return result == wxID_OK ? 1 : 2;
  }
};

// Has static storage because InstallProgramMailWindows hands out its address, which must stay
// valid until RemoveProgramMailWindows clears it.
WxMailWindows g_windows;

}  // namespace

// ---- the SMTP and relay windows ----

SmtpWindow::SmtpWindow(wxWindow* parent, CMailDlg& mail)
    : wxDialog(parent, wxID_ANY, "Invia tramite server Clipvane", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      mail_(mail) {
  TakeIcons(this, parent);
  const int gap = FromDIP(8);
  auto* all = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(2, gap, gap);
  grid->AddGrowableCol(1);
  sender_ = Field(this, "sender");
  recipients_ = Field(this, "recipients");
  subject_ = Field(this, "subject");
  AddRow(grid, new wxStaticText(this, wxID_ANY, "&Da:"), sender_);
  AddRow(grid, new wxStaticText(this, wxID_ANY, "&A:"), recipients_);
  AddRow(grid, new wxStaticText(this, wxID_ANY, "&Oggetto:"), subject_);
  all->Add(grid, 0, wxEXPAND | wxALL, FromDIP(12));
  text_ = MessageText(this);
  all->Add(LabelledText(this, text_), 1, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(12));
  indexOnly_ = Box(this, "Invia soltanto l'indice", "indexOnly");
  dates_ = Box(this, "Mostra la data degli articoli nell'indice.", "articleDates");
  noHighlight_ = Box(this, "Non evidenziare automaticamente le parole", "noHighlight");
  mhtml_ = Box(this, "Invia in formato MHTML", "mhtml");
  pdf_ = Box(this, "Invia in formato PDF", "pdf");
  indexInBody_ = Box(this, "Invia l'indice nel corpo del messaggio", "indexInBody");
  all->Add(OptionColumns(this, {indexOnly_, dates_, indexInBody_}, {noHighlight_, mhtml_, pdf_}), 0,
           wxEXPAND | wxALL, FromDIP(12));
  all->Add(new wxStaticLine(this), 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(12));
  all->Add(OkCancelButtons(this, "&Invia"), 0, wxEXPAND | wxALL, FromDIP(12));
  // Fitting comes after all controls are in the sizers, and centring comes last because it depends
  // on the fitted size.
  SetSizerAndFit(all);
  // This handler replaces the dialog's standard OK handling, since OnSend does not skip the event.
  // The window therefore closes only when OnSend says so.
  Bind(wxEVT_BUTTON, &SmtpWindow::OnSend, this, wxID_OK);
  // Runs before ShowFields so that the controls, and the focus choice after it, reflect what the
  // preparation leaves in mail_. With recipients already present the cursor starts in the text,
  // otherwise in the recipients field.
  PrepareSmtpWindow(mail_);
  ShowFields();
  (mail_.recipients.empty() ? recipients_ : text_)->SetFocus();
  CentreOnParent();
}

// Writes mail_ to the controls and sets which options can be changed. ChangeValue is used because,
// unlike SetValue, it sends no text event. The text box holds the footer here, whereas CMapiDlg
// puts the text member in its box. With articlesMode set and reviewId 5, the three index options
// and the highlighting option are greyed, while MHTML depends only on mhtmlUnavailable.
void SmtpWindow::ShowFields() {
  sender_->ChangeValue(Shown(mail_.sender));
  recipients_->ChangeValue(Shown(mail_.recipients));
  subject_->ChangeValue(Shown(mail_.subject));
  text_->ChangeValue(Shown(mail_.footer));
  indexOnly_->SetValue(mail_.indexOnly);
  dates_->SetValue(mail_.articleDates);
  noHighlight_->SetValue(mail_.noHighlight);
  mhtml_->SetValue(mail_.mhtml);
  pdf_->SetValue(mail_.pdf);
  indexInBody_->SetValue(mail_.indexInBody);
  indexOnly_->Enable(!mail_.articlesMode);
  dates_->Enable(!mail_.articlesMode);
  indexInBody_->Enable(!mail_.articlesMode);
  noHighlight_->Enable(mail_.reviewId == 0);
  mhtml_->Enable(!mail_.mhtmlUnavailable);
}

// Must cover each value ShowFields writes: OnSend calls both in turn, so a field left out here
// would lose the user's edit. Greyed boxes are read too and keep the value they display.
void SmtpWindow::ReadFields() {
  mail_.sender = Typed(sender_->GetValue());
  mail_.recipients = Typed(recipients_->GetValue());
  mail_.subject = Typed(subject_->GetValue());
  mail_.footer = Typed(text_->GetValue());
  mail_.indexOnly = indexOnly_->GetValue();
  mail_.articleDates = dates_->GetValue();
  mail_.noHighlight = noHighlight_->GetValue();
  mail_.mhtml = mhtml_->GetValue();
  mail_.pdf = pdf_->GetValue();
  mail_.indexInBody = indexInBody_->GetValue();
}

void SmtpWindow::OnSend(wxCommandEvent&) {
  ReadFields();
  // The check returns 0 when the message may go, otherwise the id of the string to display. The
  // fields are refreshed even on failure, so the user sees what mail_ now holds.
  const int problem = CheckSmtpWindow(mail_);
  ShowFields();
  if (problem != 0) {
    Tell(problem);
    (problem == IDS_MAIL_NO_SENDER ? sender_ : recipients_)->SetFocus();
    // Returning without EndModal keeps the window open for correction; what was typed is already
    // in mail_, and a later Cancel does not undo that.
    return;
  }
  EndModal(wxID_OK);
}

// Differs from the base window only in its title, which replaces the one set by the base
// constructor.
CSmtpClientDlg::CSmtpClientDlg(wxWindow* parent, CMailDlg& mail) : SmtpWindow(parent, mail) {
  SetTitle("SMTP Mail");
}

CSMTPSendDlg::CSMTPSendDlg(wxWindow* parent, CMailDlg& mail) : SmtpWindow(parent, mail) {}

// ---- the desktop mail client's window and the entry editor ----

CMapiDlg::CMapiDlg(wxWindow* parent, CMailDlg& mail)
    : wxDialog(parent, wxID_ANY, "Invia tramite il programma di posta", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      mail_(mail) {
  TakeIcons(this, parent);
  // Read while the window is built, so entryEditing must be set before construction; changing it
  // later would not show or hide any controls.
  const bool editing = mail_.entryEditing;
  if (editing) SetTitle(Res(IDS_MAIL_ENTRY_CAPTION));
  const int gap = FromDIP(8);
  auto* all = new wxBoxSizer(wxVERTICAL);
  auto* grid = new wxFlexGridSizer(2, gap, gap);
  grid->AddGrowableCol(1);
  recipients_ = Field(this, "recipients");
  subject_ = Field(this, "subject");
  AddRow(grid, new wxStaticText(this, wxID_ANY, "&A:"), recipients_);
  filterLabel_ = new wxStaticText(this, wxID_ANY, "&Filtro:");
  // Created in both modes and merely hidden when a message is sent now, because OnSend asks it for
  // ChosenData either way. The template field is likewise read and written in both modes.
  filter_ = new CComboBoxFolder(this, wxID_ANY);
  filter_->SetName("filter");
  AddRow(grid, filterLabel_, filter_);
  AddRow(grid, new wxStaticText(this, wxID_ANY, "&Oggetto:"), subject_);
  all->Add(grid, 0, wxEXPAND | wxALL, FromDIP(12));
  text_ = MessageText(this);
  all->Add(LabelledText(this, text_), 1, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(12));
  indexOnly_ = Box(this, "Invia soltanto l'indice", "indexOnly");
  dates_ = Box(this, "Mostra le date degli articoli nell'indice.", "articleDates");
  noHighlight_ = Box(this, "Non evidenziare automaticamente le parole", "noHighlight");
  mhtml_ = Box(this, "Invia in formato MHTML", "mhtml");
  pdf_ = Box(this, "Invia in formato PDF", "pdf");
  indexInBody_ = Box(this, "Invia l'indice nel corpo del messaggio", "indexInBody");
  all->Add(OptionColumns(this, {indexOnly_, dates_, indexInBody_}, {noHighlight_, mhtml_, pdf_}), 0,
           wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(12));
  auto* templateRow = new wxBoxSizer(wxHORIZONTAL);
  templateLabel_ = new wxStaticText(this, wxID_ANY, "Personalizza Indice");
  template_ = new wxTextCtrl(this, wxID_ANY);
  template_->SetName("template");
  browse_ = new wxButton(this, wxID_ANY, Label("Sfoglia..."));
  templateRow->Add(templateLabel_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  templateRow->Add(template_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  templateRow->Add(browse_, 0, wxALIGN_CENTER_VERTICAL);
  all->Add(templateRow, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(12));
  all->Add(new wxStaticLine(this), 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(12));
  all->Add(OkCancelButtons(this, editing ? Res(IDS_MAIL_CLOSE) : wxString("&Invia")), 0, wxEXPAND | wxALL, FromDIP(12));
  // The filter and the index template belong to an entry; a message sent now has none.
  filterLabel_->Show(editing);
  filter_->Show(editing);
  indexInBody_->Show(editing);
  templateLabel_->Show(editing);
  template_->Show(editing);
  browse_->Show(editing);
  // Sizers give no room to hidden windows, so the hiding above has to come before the fit;
  // otherwise the window would be sized with gaps for the entry-only rows.
  SetSizerAndFit(all);
  Bind(wxEVT_BUTTON, &CMapiDlg::OnSend, this, wxID_OK);
  browse_->Bind(wxEVT_BUTTON, &CMapiDlg::OnBrowse, this);
  // The drop tree is created here only for an entry, and before the stored filter and review are
  // selected in it. This is why OnSend tests DropTree() before using it.
  if (editing) {
    filter_->CreateDropTree();
    filter_->SelectItemData(mail_.filterId, mail_.reviewId);
  }
  PrepareDesktopWindow(mail_);
  ShowFields();
  recipients_->SetFocus();
  CentreOnParent();
}

// Unlike SmtpWindow, this shows text rather than footer and editorIndexInBody rather than
// indexInBody, and leaves highlighting enabled for a review. The filter is not touched: its
// selection lives in the combo box, so a refresh does not disturb it.
void CMapiDlg::ShowFields() {
  recipients_->ChangeValue(Shown(mail_.recipients));
  subject_->ChangeValue(Shown(mail_.subject));
  text_->ChangeValue(Shown(mail_.text));
  template_->ChangeValue(Shown(mail_.templatePath));
  indexOnly_->SetValue(mail_.indexOnly);
  dates_->SetValue(mail_.articleDates);
  noHighlight_->SetValue(mail_.noHighlight);
  mhtml_->SetValue(mail_.mhtml);
  pdf_->SetValue(mail_.pdf);
  indexInBody_->SetValue(mail_.editorIndexInBody);
  indexOnly_->Enable(!mail_.articlesMode);
  dates_->Enable(!mail_.articlesMode);
  indexInBody_->Enable(!mail_.articlesMode);
  mhtml_->Enable(!mail_.mhtmlUnavailable);
}

void CMapiDlg::ReadFields() {
  mail_.recipients = Typed(recipients_->GetValue());
  mail_.subject = Typed(subject_->GetValue());
  mail_.text = Typed(text_->GetValue());
  mail_.templatePath = Typed(template_->GetValue());
  mail_.indexOnly = indexOnly_->GetValue();
  mail_.articleDates = dates_->GetValue();
  mail_.noHighlight = noHighlight_->GetValue();
  mail_.mhtml = mhtml_->GetValue();
  mail_.pdf = pdf_->GetValue();
  mail_.editorIndexInBody = indexInBody_->GetValue();
}

void CMapiDlg::OnSend(wxCommandEvent&) {
  ReadFields();
  // The tests run left to right, so the tree is not dereferenced when it is null. For a message
  // sent now the result is false without looking at the tree.
  const bool chosen = mail_.entryEditing && filter_->DropTree() && filter_->DropTree()->ChosenItem().IsOk();
  const int problem = CheckDesktopWindow(mail_, chosen, filter_->ChosenData());
  ShowFields();
  if (problem != 0) {
    Tell(problem);
    return;
  }
  EndModal(wxID_OK);
}

void CMapiDlg::OnBrowse(wxCommandEvent&) {
  // Saves pending edits first, because ShowFields at the end rewrites all the fields from mail_
  // and would otherwise discard them.
  ReadFields();
  // The toolkit expects description and pattern pairs with no closing bar. The loop drops trailing
  // bars one at a time: "Index|*.htm||" becomes "Index|*.htm|" and then "Index|*.htm". An empty
  // string ends the loop at once.
  wxString wildcard = Res(IDS_MAIL_TEMPLATE_FILTER);
  while (wildcard.EndsWith("|")) wildcard.RemoveLast();
  wxFileDialog choose(this, Res(IDS_MAIL_TEMPLATE_TITLE), "", "", wildcard, wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  // Cancelling the file dialog leaves the path as it was typed.
  if (choose.ShowModal() == wxID_OK) mail_.templatePath = Typed(choose.GetPath());
  ShowFields();
}

// Sets the flag before building the dialog, whose constructor chooses its layout from it. On false
// the editor may still hold partial edits, from browsing or a failed check, so callers should drop
// it.
bool RunEntryEditor(wxWindow* parent, CMailDlg& editor) {
  editor.entryEditing = true;
  CMapiDlg dialog(parent, editor);
  return dialog.ShowModal() == wxID_OK;
}

// ---- the list of automatic entries ----

CMailAutomationDlg::CMailAutomationDlg(wxWindow* parent, MailAutomationModel& model)
    : wxDialog(parent, wxID_ANY, "Automazione mail", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      model_(model) {
  TakeIcons(this, parent);
  const int gap = FromDIP(8);
  auto* all = new wxBoxSizer(wxVERTICAL);
  auto* body = new wxBoxSizer(wxHORIZONTAL);
  list_ = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(540, 240)), wxLC_REPORT | wxLC_SINGLE_SEL);
  list_->SetName("entries");
  // Needed before rows are filled: CheckItem and IsItemChecked work only once check boxes are
  // enabled.
  list_->EnableCheckBoxes(true);
  // The widths of the original's dialog units, in pixels of today's fonts.
  list_->AppendColumn(Res(IDS_MAIL_COLUMN_FILTER), wxLIST_FORMAT_LEFT, FromDIP(190));
  list_->AppendColumn(Res(IDS_MAIL_COLUMN_EMAIL), wxLIST_FORMAT_LEFT, FromDIP(170));
  list_->AppendColumn(Res(IDS_MAIL_COLUMN_SUBJECT), wxLIST_FORMAT_LEFT, FromDIP(170));
  body->Add(list_, 1, wxEXPAND | wxRIGHT, gap);
  auto* side = new wxBoxSizer(wxVERTICAL);
  auto* add = new wxButton(this, wxID_ANY, "&Nuovo");
  properties_ = new wxButton(this, wxID_ANY, Label("&Proprietà"));
  delete_ = new wxButton(this, wxID_ANY, "&Elimina");
  auto* all_on = new wxButton(this, wxID_ANY, "Seleziona tutto");
  auto* all_off = new wxButton(this, wxID_ANY, "Deseleziona tutto");
  for (wxButton* b : {add, properties_, delete_}) side->Add(b, 0, wxEXPAND | wxBOTTOM, gap / 2);
  side->AddSpacer(gap);
  for (wxButton* b : {all_on, all_off}) side->Add(b, 0, wxEXPAND | wxBOTTOM, gap / 2);
  body->Add(side, 0, wxEXPAND);
  all->Add(body, 1, wxEXPAND | wxALL, FromDIP(12));
  all->Add(new wxStaticLine(this), 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(12));
  auto* buttons = OkCancelButtons(this, model_.EditingMode() ? wxString("&Ok") : Res(IDS_MAIL_SEND), true);
  BindHelpKeys(this, kHelpMailAutomation);
  // Hidden before the fit so that it takes no space. OkCancelButtons must have supplied a Cancel
  // button, since the pointer is used without a test.
  if (model_.EditingMode()) buttons->GetCancelButton()->Hide();
  all->Add(buttons, 0, wxEXPAND | wxALL, FromDIP(12));
  SetSizerAndFit(all);

  add->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { New(); });
  properties_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Properties(); });
  delete_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Delete(); });
  // The ticks change in the model first and the list is then rebuilt from it. The rebuild clears
  // the selection, which disables Properties and Delete.
  all_on->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    model_.CheckAll(true);
    Fill();
  });
  all_off->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    model_.CheckAll(false);
    Fill();
  });
  // Ticks go to the model as they change, by row index, which is right only while list and model
  // keep the same order.
  list_->Bind(wxEVT_LIST_ITEM_CHECKED, [this](wxListEvent& e) { model_.SetChecked(e.GetIndex(), true); });
  list_->Bind(wxEVT_LIST_ITEM_UNCHECKED, [this](wxListEvent& e) { model_.SetChecked(e.GetIndex(), false); });
  list_->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { UpdateButtons(); });
  list_->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { UpdateButtons(); });
  list_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { Properties(); });
  Bind(wxEVT_BUTTON, &CMailAutomationDlg::OnOk, this, wxID_OK);
  // Also sets the starting state of the buttons: nothing is selected yet, so Properties and Delete
  // begin disabled.
  Fill();
  CentreOnParent();
}

// Starting from -1 includes row 0 in the search, and -1 comes back when nothing is selected. The
// list is single-selection, so the first hit is the only one.
long CMailAutomationDlg::SelectedRow() const { return list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); }

void CMailAutomationDlg::Fill() {
  list_->DeleteAllItems();
  for (size_t row = 0; row < model_.Rows(); ++row) {
    // The row must exist before ShowRow can set its cells, so an empty one is inserted first.
    list_->InsertItem(static_cast<long>(row), "");
    ShowRow(static_cast<long>(row));
  }
  UpdateButtons();
}

// Redraws one row from the model, tick included. The row must already exist in both the list and
// the model.
void CMailAutomationDlg::ShowRow(long row) {
  const CAutoEmail& e = model_.Entry(static_cast<size_t>(row));
  list_->SetItem(row, 0, Shown(model_.FilterText(static_cast<size_t>(row))));
  list_->SetItem(row, 1, Shown(e.recipients));
  list_->SetItem(row, 2, Shown(e.subject));
  list_->CheckItem(row, model_.Checked(static_cast<size_t>(row)));
}

void CMailAutomationDlg::UpdateButtons() {
  const bool selected = SelectedRow() >= 0;
  properties_->Enable(selected);
  delete_->Enable(selected);
}

// Edits a temporary message and adds it to the model only on confirmation, so a cancelled editor
// leaves nothing behind. The model supplies the new row number, and the list inserts at that place
// to stay in step.
void CMailAutomationDlg::New() {
  CMailDlg editor(MailTransportKind::kDesktop);
  model_.FillEditorForNew(editor);
  if (!RunEntryEditor(this, editor)) return;
  const long row = static_cast<long>(model_.AddFromEditor(editor));
  list_->InsertItem(row, "");
  ShowRow(row);
  UpdateButtons();
}

// Also reached by activating a row, not just by the button, hence its own test for a selection.
// The entry is copied into an editor and written back only on confirmation.
void CMailAutomationDlg::Properties() {
  const long row = SelectedRow();
  if (row < 0) return;
  CMailDlg editor(MailTransportKind::kDesktop);
  model_.FillEditor(static_cast<size_t>(row), editor);
  if (!RunEntryEditor(this, editor)) return;
  model_.UpdateFromEditor(static_cast<size_t>(row), editor);
  ShowRow(row);
}

void CMailAutomationDlg::Delete() {
  const long row = SelectedRow();
  if (row < 0) return;
  // The same index is removed from both sides. If row 1 of four goes, the list's old row 2 becomes
  // row 1, and later calls pass that new number to the model. The deleted row was the selected
  // one, so the buttons are updated afterwards.
  model_.Delete(static_cast<size_t>(row));
  list_->DeleteItem(row);
  UpdateButtons();
}

void CMailAutomationDlg::OnOk(wxCommandEvent&) {
  // Copies the tick of every row before Ok runs, so the model acts on what the list displays even
  // if a change event was not delivered. With no rows the loop does nothing and Ok still runs.
  for (size_t row = 0; row < model_.Rows(); ++row) model_.SetChecked(row, list_->IsItemChecked(static_cast<long>(row)));
  model_.Ok();
  EndModal(wxID_OK);
}

void EditMailAutomation(wxWindow* parent) {
  // Declared before the dialog so that it outlives it. Names are looked up through the callback by
  // view id. The dialog's result is not needed, because OnOk calls the model's Ok before closing.
  MailAutomationModel model(true, LoadAutoEmails(), [](int id) { return FindViewName(id); });
  CMailAutomationDlg dialog(parent, model);
  dialog.ShowModal();
}

// The caller keeps the model and can read the final ticks from it; true means OnOk ran, false that
// the window was closed another way.
bool RunMailAutomationList(wxWindow* parent, MailAutomationModel& model) {
  CMailAutomationDlg dialog(parent, model);
  return dialog.ShowModal() == wxID_OK;
}

// Must run before the core needs to open a mail window. Only addresses are handed over, so the
// installed objects have to outlive their use.
void InstallProgramMailWindows() {
  InstallMailWindows(&g_windows);
  InstallMailDialogs(&ProgramMailDialogs());
}

void RemoveProgramMailWindows() {
  // Clears the pointers in the reverse order of installation.
  InstallMailDialogs(nullptr);
  InstallMailWindows(nullptr);
}

}  // namespace cv
