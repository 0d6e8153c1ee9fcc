// The category editor's window; see category_dlg.h.
#include "panes/ui/category_dlg.h"

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "panes/ui/colour_controls.h"
#include "platform/ui/dialog_text.h"
#include "platform/ui/help_keys.h"

namespace cv {

CCategoryDlg::CCategoryDlg(wxWindow* parent, CCategoryData& table, CategoryEditorModel::Deleter deleter,
                           std::function<void()> changed)
    : wxDialog(parent, wxID_ANY, "Categorie"), model_(table, std::move(deleter), std::move(changed)) {
  // The handlers are bound at the end, after the controls exist and the list is filled, because
  // they use the member pointers and the model together.
  const int gap = FromDIP(6);
  name_ = new wxTextCtrl(this, kIdName, "", wxDefaultPosition, FromDIP(wxSize(160, -1)), wxTE_PROCESS_ENTER);
  name_->SetName("name");
  colour_ = new CComboColorPicker(this, kIdColour);
  colour_->SetName("colour");
  add_ = new wxButton(this, kIdAdd, "&Aggiungi");
  list_ = new CColorListBox(this, kIdList);
  list_->SetName("categories");
  list_->SetMinSize(FromDIP(wxSize(160, 170)));
  modify_ = new wxButton(this, kIdModify, "&Modifica");
  delete_ = new wxButton(this, kIdDelete, "&Elimina");
  auto* close = new wxButton(this, wxID_OK, "&Chiudi");
  wxButton* help = MakeHelpButton(this);
  // There is no Cancel button, so Escape is tied to the close button. Changes are already made in
  // the model by then, and closing does not undo them.
  SetEscapeId(wxID_OK);

  auto* fields = new wxFlexGridSizer(2, gap, gap);
  fields->AddGrowableCol(1);
  fields->Add(new wxStaticText(this, wxID_ANY, "Nome:"), 0, wxALIGN_CENTER_VERTICAL);
  fields->Add(name_, 1, wxEXPAND);
  fields->Add(new wxStaticText(this, wxID_ANY, "Colore:"), 0, wxALIGN_CENTER_VERTICAL);
  fields->Add(colour_, 0);
  auto* left = new wxBoxSizer(wxVERTICAL);
  left->Add(fields, 0, wxEXPAND | wxBOTTOM, gap);
  left->Add(list_, 1, wxEXPAND);
  auto* buttons = new wxBoxSizer(wxVERTICAL);
  for (wxButton* b : {add_, modify_, delete_}) buttons->Add(b, 0, wxEXPAND | wxBOTTOM, gap);
  buttons->AddStretchSpacer();
  buttons->Add(close, 0, wxEXPAND | wxBOTTOM, gap);
  buttons->Add(help, 0, wxEXPAND);
  auto* all = new wxBoxSizer(wxHORIZONTAL);
  all->Add(left, 1, wxEXPAND | wxALL, gap * 2);
  all->Add(buttons, 0, wxEXPAND | wxTOP | wxRIGHT | wxBOTTOM, gap * 2);
  SetSizerAndFit(all);
  // Enter in the name field arrives as wxEVT_TEXT_ENTER because of wxTE_PROCESS_ENTER, and is
  // bound to OnAdd below, the same action as the default button.
  add_->SetDefault();
  BindHelpKeys(this, kHelpCategoryEditor);

  // Rows are added in the order of the model's entries, so a row number can be passed to the model
  // as an entry index. OnAdd, OnModify and OnDelete keep the two in step.
  for (const auto& e : model_.Entries()) list_->Append(e.name, e.id);
  ShowButtons();

  name_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnNameChanged(); });
  name_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { OnAdd(); });
  list_->Bind(wxEVT_LISTBOX, [this](wxCommandEvent& e) { OnSelect(e.GetSelection()); });
  add_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAdd(); });
  modify_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnModify(); });
  delete_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDelete(); });
  CentreOnParent();
}

CCategoryDlg::~CCategoryDlg() = default;

void CCategoryDlg::ShowButtons() {
  const auto& b = model_.Enabled();
  add_->Enable(b.add);
  modify_->Enable(b.modify);
  delete_->Enable(b.remove);
}

// An empty string means there is nothing to report, so callers pass their error on without testing
// it.
void CCategoryDlg::ShowError(const std::string& error) {
  if (!error.empty()) wxMessageBox(Core(error), "Categorie", wxOK | wxICON_EXCLAMATION, this);
}

void CCategoryDlg::OnNameChanged() {
  if (filling_) return;
  model_.SetName(ToCore(name_->GetValue()));
  ShowButtons();
}

// The model selects first: it returns the palette index for the colour combo, and its Name() is
// read afterwards to fill the field.
void CCategoryDlg::OnSelect(int index) {
  const int palette = model_.Select(index);
  list_->SetSelection(index);
  colour_->SetSelection(palette);
  filling_ = true;
  // ChangeValue, unlike SetValue, sends no wxEVT_TEXT, so a name that comes from the model is not
  // handed back to it as typed text.
  name_->ChangeValue(Core(model_.Name()));
  filling_ = false;
  ShowButtons();
}

void CCategoryDlg::OnAdd() {
  // The name is taken from the field again, so the result does not depend on an earlier text event
  // having reached the model.
  model_.SetName(ToCore(name_->GetValue()));
  std::string error;
  if (model_.Add(colour_->SelectedColour(), error)) {
    // The new entry is the model's last one, so appending a row keeps list and model aligned. When
    // Add returns false, the typed name stays in the field for another try.
    const auto& e = model_.Entries().back();
    list_->Append(e.name, e.id);
    filling_ = true;
    name_->ChangeValue("");
    filling_ = false;
  }
  ShowError(error);
  ShowButtons();
}

void CCategoryDlg::OnModify() {
  model_.SetName(ToCore(name_->GetValue()));
  // The row is noted before the change, because the list is emptied and refilled below and the
  // selection has to be put back on the same entry.
  const int index = model_.Selected();
  std::string error;
  if (model_.Modify(colour_->SelectedColour(), error)) {
    // The list again from the model: the entry keeps its place and id.
    list_->Clear();
    for (const auto& e : model_.Entries()) list_->Append(e.name, e.id);
    list_->SetSelection(index);
  }
  ShowError(error);
  ShowButtons();
}

void CCategoryDlg::OnDelete() {
  const int index = model_.Selected();
  std::string error;
  // Success is judged by the number of entries going down, not by the error text. If the count is
  // unchanged, the row, the selection and the name field stay as they are.
  const size_t before = model_.Entries().size();
  model_.Remove(error);
  if (model_.Entries().size() < before) {
    // The row number was read before Remove, while the model still had this entry selected.
    list_->Delete(index);
    list_->SetSelection(wxNOT_FOUND);
    filling_ = true;
    name_->ChangeValue("");
    filling_ = false;
  }
  ShowError(error);
  ShowButtons();
}

}  // namespace cv
