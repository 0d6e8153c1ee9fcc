/*
 * Asks for the review that the selected articles go to. The constructor loads the choices into
 * shown_ and fills the box from them; OnOk turns the chosen index back into a review, checks it
 * and closes the dialog. A caller reads chosen_ after the dialog ends with wxID_OK.
 */
#include "reviews/ui/move_dialog.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "platform/string_table.h"
#include "platform/ui/dialog_text.h"
#include "reviews/reviews_strings.h"
#include "reviews/ui/sheet_text.h"
#include "platform/ui/help_keys.h"

namespace cv {

using sheet_text::FromCore;
using sheet_text::Label;

CSpostaDlg::CSpostaDlg(wxWindow* parent, int32_t preselected)
    : wxDialog(parent, wxID_ANY, "Sposta articoli"), shown_(LoadMoveChoice(preselected)) {
  refuse = [this](const std::string& text) { ProductMessage(this, FromCore(text)); };
  const int gap = FromDIP(12);
  auto* all = new wxBoxSizer(wxVERTICAL);
  all->Add(new wxStaticText(this, wxID_ANY, Label("Gli articoli selezionati verranno associati alla seguente Rassegna.")),
           0, wxALL, gap);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, "Rassegna:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(8));
  choice_ = new wxChoice(this, kIdReview);
  // Appended in the order of shown_.reviews to a box that does not sort, so a position in the box
  // is also an index into shown_. OnOk depends on this.
  for (const ViewReviewItem& r : shown_.reviews) choice_->Append(FromCore(r.title));
  // A negative value means no preselected review and leaves the box empty.
  if (shown_.selected >= 0) choice_->SetSelection(shown_.selected);
  choice_->SetMinSize(wxSize(FromDIP(320), -1));
  row->Add(choice_, 1, wxEXPAND);
  all->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);
  wxStdDialogButtonSizer* buttons = OkCancelButtons(this, "&OK", true);
  BindHelpKeys(this, kHelpMoveArticles);
  wxButton* ok = buttons->GetAffirmativeButton();
  all->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);
  SetSizerAndFit(all);
  // No review chosen, no OK.
  ok->Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Enable(choice_->GetSelection() != wxNOT_FOUND); });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); }, wxID_OK);
  CentreOnParent();
}

void CSpostaDlg::OnOk() {
  const int index = choice_->GetSelection();
  // Repeats the button's own condition, so no index of -1 reaches ConfirmMoveChoice.
  if (index == wxNOT_FOUND) return;
  chosen_ = ConfirmMoveChoice(shown_, index);
  // After a refusal the dialog stays open and another review can be picked.
  if (!chosen_) {
    if (refuse) refuse(LoadResString(IDS_MOVE_REVIEW_GONE));
    return;
  }
  EndModal(wxID_OK);
}

}  // namespace cv
