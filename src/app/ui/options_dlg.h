// The options dialog "Opzioni": a tree of page titles beside the page shown, a title
// above it, OK and Annulla below. Pages are made the first time they are shown (their
// models load then); leaving a page collects and checks it, and a page whose numbers
// are out of range keeps the user on it. OK checks every page that was shown: when one
// fails, the dialog stays open on that page and nothing is saved; otherwise the dialog
// closes and the pages are saved (OptionsController::SaveAll). Annulla saves nothing.
#pragma once
#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/treectrl.h>

#include <functional>
#include <string>
#include <vector>

#include "app/options_model.h"

class wxCheckBox;
class wxRadioButton;
class wxStaticText;
class wxTextCtrl;

namespace cv {

class CNetButton;

class OptionsDialog;

// One page's window over its model: it moves values both ways and applies the
// model's enable rules.
class OptionPanel : public wxPanel {
 public:
  OptionPanel(wxWindow* parent, COptDialog& model) : wxPanel(parent), model_(model) {}
  // Model -> controls (and the enable rules).
  virtual void ToControls() = 0;
  // Controls -> model.
  virtual void FromControls() = 0;
  // Each time the page is shown.
  virtual void Shown() {}
  // Collects the controls and checks them: the message of the first problem, empty
  // when the page is fine.
  std::string Collect() {
    FromControls();
    return model_.Validate();
  }
  COptDialog& Model() const { return model_; }

 protected:
  // Controls bound to members of the model, moved both ways by PutLinked and GetLinked.
  void Link(wxCheckBox* box, int& value);
  void Link(wxTextCtrl* edit, std::string& text);
  // Two radio buttons: the member is 1 while the second is chosen, else 0.
  void Link(wxRadioButton* first, wxRadioButton* second, int& index);
  void PutLinked();
  void GetLinked();

 private:
  COptDialog& model_;
  std::vector<std::function<void()>> put_, get_;
};

// What the pages ask of windows that other parts of the program own; unset ones make
// their buttons unavailable.
struct OptionsWindowHooks {
  // The font names the main window collected (sans-serif faces); unset: the page
  // enumerates the screen's fonts itself.
  std::function<std::vector<std::string>()> mainWindowFonts;
  // "Dettagli..." of mailing after a run: the automatic e-mail entries.
  std::function<void(wxWindow* parent)> editMailAutomation;
  // "Dettagli..." of publishing after a run: the publications.
  std::function<void(wxWindow* parent)> editPublications;
  // A double click on a review of the per-review list: its category priors.
  std::function<void(wxWindow* parent, int32_t reviewId)> showPriors;
};
OptionsWindowHooks& TheOptionsWindowHooks();

// Makes the window of page `index` over its model.
OptionPanel* MakeOptionPanel(int index, OptionsDialog& dialog, wxWindow* parent, COptDialog& model);

class OptionsDialog : public wxDialog {
 public:
  OptionsDialog(wxWindow* parent, OptionsController& controller, int startPage);

  wxTreeCtrl* Tree() const { return tree_; }
  // The page shown, -1 before the first.
  int CurrentPage() const { return current_; }
  // The window of a page, null until it has been shown.
  OptionPanel* Panel(int index) const { return panels_[static_cast<size_t>(index)]; }
  // Selects a page as a click in the tree does; false when the page shown refused to
  // be left.
  bool SelectPage(int index);
  // Selects the page whose title the tree shows (FindTreeItemByText from the root).
  bool SelectPageByTitle(const std::string& title);
  // The guide's topic of the page shown (F1 and "&Guida").
  int HelpContext() const;
  // The title strip's text.
  wxString TitleText() const;
  OptionsController& Controller() const { return controller_; }

 private:
  void OnSelChanging(wxTreeEvent& e);
  void OnSelChanged(wxTreeEvent& e);
  void OnOk(wxCommandEvent& e);
  void ShowPage(int index);
  int PageOf(const wxTreeItemId& item) const;
  // Shows the message of a page that failed its check.
  void Refuse(const std::string& message);

  OptionsController& controller_;
  wxTreeCtrl* tree_ = nullptr;
  CNetButton* title_ = nullptr;
  wxPanel* area_ = nullptr;
  std::vector<OptionPanel*> panels_;
  std::vector<wxTreeItemId> items_;
  int current_ = -1;
};

// Runs the dialog at a start page (0 "Funzioni generali", 2 "Automazione", 1 or 10
// "Connessione") over the program's host, and saves on OK. 0 when cancelled; on OK
// the OR of the pages' refresh bits (exactly 1 for start page 10).
int ShowOptionsDialog(int startPage, wxWindow* parent = nullptr);
int ShowOptionsDialog(int startPage, wxWindow* parent, OptionsHost& host);

}  // namespace cv
