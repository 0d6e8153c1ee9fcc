/*
 * Asks what to find in the archive, then shows the progress of the search until its worker reports
 * the end. CDlgFind keeps its answers in values_ and moves them to and from the controls with
 * ToControls and FromControls, letting the core's functions judge them in between. During a search
 * the worker writes into a FindProgressState that CFindingDlg polls on a timer. The end travels
 * back through onEnded, queued to the user-interface thread, where FindWindowsWx closes the
 * windows and announces the result. Its callback must be in place before the worker gets the
 * state.
 */
#include "maintenance/ui/find_dlg.h"

#include <wx/artprov.h>
#include <wx/bmpbuttn.h>
#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/wx.h>

#include "panes/ui/pane_art.h"
#include "maintenance/ui/progress_layout.h"
#include "net/ui/dialog_animation.h"
#include "store/settings_text.h"
#include "platform/ui/help_keys.h"

namespace cv {

namespace {

// Menu items carry small ids (the toolkit's ids stay below 32767); kFindTokens[i] is
// item kFirstTokenItem + i.
constexpr int kFirstTokenItem = wxID_HIGHEST + 100;

// Animation resources of the two windows.
constexpr int kFindAnimation = 131;

}  // namespace

// ---- CDlgFind ----

CDlgFind::CDlgFind(wxWindow* parent, const FindDialogValues& values)
    : wxDialog(parent, wxID_ANY, wxString::FromUTF8("Trova nell'archivio")), values_(values) {
  // kScopeOnlyAll only tells the dialog to lock the choice, so values_ holds the plain scope from
  // here on. The untouched parameter `values` is what still tells the two apart further down.
  if (values_.scope == kScopeOnlyAll) values_.scope = kScopeAllFolders;
  const int gap = FromDIP(6);
  auto* all = new wxBoxSizer(wxVERTICAL);

  auto* line = new wxBoxSizer(wxHORIZONTAL);
  line->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8("Trova &testo:")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  text_ = new wxTextCtrl(this, kIdText, wxEmptyString, wxDefaultPosition, wxSize(FromDIP(260), -1));
  line->Add(text_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap / 2);
  // The theme's small drop-down arrow, else the generic one.
  wxBitmapBundle arrow = wxArtProvider::GetBitmapBundle(wxART_MAKE_ART_ID_FROM_STR("pan-down-symbolic"), wxART_BUTTON);
  if (!arrow.IsOk()) arrow = wxArtProvider::GetBitmapBundle(wxART_GO_DOWN, wxART_BUTTON);
  auto* tokens = new wxBitmapButton(this, kIdTokens, arrow);
  tokens->SetToolTip(wxString::FromUTF8("Caratteri speciali"));
  line->Add(tokens, 0, wxALIGN_CENTER_VERTICAL);
  all->Add(line, 0, wxEXPAND | wxALL, FromDIP(12));

  auto* scope = new wxBoxSizer(wxHORIZONTAL);
  scope->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8("Cerca in:")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 2 * gap);
  // wxRB_GROUP opens a new group, and the radio button created next joins it; the creation order
  // therefore matters.
  current_ = new wxRadioButton(this, kIdCurrentFolder, wxString::FromUTF8("cartella &corrente"), wxDefaultPosition,
                               wxDefaultSize, wxRB_GROUP);
  all_ = new wxRadioButton(this, kIdAllFolders, wxString::FromUTF8("t&utte le cartelle"));
  scope->Add(current_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 2 * gap);
  scope->Add(all_, 0, wxALIGN_CENTER_VERTICAL);
  all->Add(scope, 0, wxLEFT | wxRIGHT, FromDIP(12));

  auto* box = new wxStaticBoxSizer(wxVERTICAL, this, wxString::FromUTF8("Opzioni"));
  wxWindow* b = box->GetStaticBox();
  auto* grid = new wxFlexGridSizer(2, gap, 4 * gap);
  wholeWords_ = new wxCheckBox(b, kIdWholeWords, wxString::FromUTF8("Solo parole &intere"));
  case_ = new wxCheckBox(b, kIdCase, wxString::FromUTF8("&Maiuscole/minuscole"));
  wildcards_ = new wxCheckBox(b, kIdWildcards, wxString::FromUTF8("Caratteri &jolly"));
  html_ = new wxCheckBox(b, kIdHtml, wxString::FromUTF8("Codice &HTML"));
  grid->Add(wholeWords_);
  grid->Add(case_);
  grid->Add(wildcards_);
  grid->Add(html_);
  box->Add(grid, 0, wxALL, gap);
  all->Add(box, 0, wxEXPAND | wxALL, FromDIP(12));

  auto* buttons = new wxStdDialogButtonSizer;
  auto* ok = new wxButton(this, wxID_OK, wxString::FromUTF8("&OK"));
  ok->SetDefault();
  buttons->AddButton(ok);
  buttons->AddButton(new wxButton(this, wxID_CANCEL, wxString::FromUTF8("Annulla")));
  buttons->AddButton(MakeHelpButton(this));
  buttons->Realize();
  all->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(12));
  SetSizerAndFit(all);
  BindHelpKeys(this, kHelpFind);

  // Must come before ToControls, which looks at whether this button is enabled when it picks the
  // scope.
  if (values.scope == kScopeOnlyAll) current_->Disable();
  ToControls();
  text_->SetFocus();
  Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnSwitch(true); }, kIdWholeWords);
  Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnSwitch(false); }, kIdWildcards);
  Bind(wxEVT_BUTTON, &CDlgFind::OnTokens, this, kIdTokens);
  Bind(wxEVT_BUTTON, &CDlgFind::OnOk, this, wxID_OK);
  CentreOnParent();
}

// Reads all controls into values_, with the text trimmed there but not in the control. The scope
// becomes one of two values, never kScopeOnlyAll.
void CDlgFind::FromControls() {
  values_.text = ToCore(text_->GetValue());
  TrimWhiteSpace(values_.text);
  values_.scope = current_->GetValue() ? kScopeCurrentFolder : kScopeAllFolders;
  values_.options.wholeWords = wholeWords_->GetValue();
  values_.options.wildcards = wildcards_->GetValue();
  values_.options.caseSensitive = case_->GetValue();
  values_.options.htmlCode = html_->GetValue();
}

// Shows values_ in the controls. The text is written only if it differs from the trimmed one, so
// an unchanged text keeps its caret and selection: "abc" is left alone, " abc " is replaced by
// "abc". ChangeValue sends no text event.
void CDlgFind::ToControls() {
  std::string shown = values_.text;
  TrimWhiteSpace(shown);
  if (ToCore(text_->GetValue()) != shown) text_->ChangeValue(FromCore(shown));
  // A radio button is set by setting another one of its group.
  if (values_.scope == kScopeCurrentFolder && current_->IsEnabled()) {
    current_->SetValue(true);
  } else {
    all_->SetValue(true);
  }
  wholeWords_->SetValue(values_.options.wholeWords);
  wildcards_->SetValue(values_.options.wildcards);
  case_->SetValue(values_.options.caseSensitive);
  html_->SetValue(values_.options.htmlCode);
  wholeWords_->Enable(values_.wholeWordsEnabled);
  wildcards_->Enable(values_.wildcardsEnabled);
}

// Takes in the click first, lets the core's rule adjust values_, then shows the result, including
// which of the two switches stay enabled. `wholeWords` says which box was clicked.
void CDlgFind::OnSwitch(bool wholeWords) {
  FromControls();
  ApplyFindSwitchRule(values_, wholeWords);
  ToControls();
}

// Puts a token into the text at the selection; without one, from and to are both the caret.
// InsertFindToken edits the local copy and returns the new caret position. If neither text nor
// caret changed, nothing was inserted and the wildcard switch stays as it is.
void CDlgFind::ChooseToken(int command) {
  long from = 0, to = 0;
  text_->GetSelection(&from, &to);
  std::string text = ToCore(text_->GetValue());
  const int caret = InsertFindToken(text, static_cast<int>(from), static_cast<int>(to), command);
  if (caret == static_cast<int>(to) && text == ToCore(text_->GetValue())) return;
  // Taking the focus and replacing the value can both move the caret, so it is placed after them.
  text_->SetFocus();
  text_->ChangeValue(FromCore(text));
  text_->SetInsertionPoint(caret);
  text_->ShowPosition(caret);
  values_.text = text;
  values_.options.wildcards = true;
  wildcards_->SetValue(true);
}

void CDlgFind::OnTokens(wxCommandEvent&) {
  FromControls();
  wxMenu menu;
  for (size_t i = 0; i < std::size(kFindTokens); ++i)
    menu.Append(kFirstTokenItem + static_cast<int>(i), wxString::FromUTF8(kFindTokens[i].menuText));
  wxWindow* button = FindWindow(kIdTokens);
  const wxRect r = button->GetRect();
  const int chosen = GetPopupMenuSelectionFromUser(menu, wxPoint(r.GetRight() + 1, r.GetTop()));
  // Closing the menu without a choice gives wxID_NONE, which makes the index negative and is
  // ignored. Item kFirstTokenItem + 2 gives index 2, the third token.
  const int index = chosen - kFirstTokenItem;
  if (index >= 0 && index < static_cast<int>(std::size(kFindTokens))) ChooseToken(kFindTokens[index].command);
}

void CDlgFind::OnOk(wxCommandEvent&) {
  FromControls();
  // An empty string means the text can be searched for. Otherwise the dialog stays open for a
  // correction and keeps the focus on the text.
  const std::string problem = FindTextProblem(values_);
  if (!problem.empty()) {
    wxMessageDialog box(this, FromCore(problem), wxString::FromUTF8("Trova nell'archivio"), wxOK | wxICON_EXCLAMATION);
    box.ShowModal();
    text_->SetFocus();
    return;
  }
  EndModal(wxID_OK);
}

// ---- the progress window ----

void FindProgressState::Ended(int m) {
  // Called by the worker. The count is stored before the flag, so a reader that sees `ended` also
  // sees the final number of matches.
  matches = m;
  ended = true;
  if (wxTheApp == nullptr) return;
  // The progress window and the animation close on the user-interface thread.
  std::function<void()> done = onEnded;
  // The queued call owns a copy of the callback, so it can still run if this state has been
  // replaced meanwhile.
  if (done) wxTheApp->CallAfter([done] { done(); });
}

CFindingDlg::CFindingDlg(wxWindow* parent, std::shared_ptr<FindProgressState> state)
    : wxDialog(parent, wxID_ANY, wxString::FromUTF8("Ricerca in corso...")), state_(std::move(state)),
      tick_(std::make_unique<wxTimer>(this)) {
  auto* label =
      new wxStaticText(this, wxID_ANY, wxString::FromUTF8("Attendere prego. Ricerca del testo desiderato in corso..."));
  label->Wrap(FromDIP(260));
  auto* hide = new wxButton(this, wxID_OK, wxString::FromUTF8("&Nascondi"));
  gauge_ = LayOutProgressWindow(this, label, kIdGauge, 260, {hide, new wxButton(this, wxID_CANCEL, wxString::FromUTF8("Annulla"))});
  hide->SetDefault();
  ShowDialogAnimation(this, wxID_ANY, kFindAnimation);

  Bind(wxEVT_BUTTON, &CFindingDlg::OnHide, this, wxID_OK);
  Bind(wxEVT_BUTTON, &CFindingDlg::OnStop, this, wxID_CANCEL);
  // Closing only hides the window, as "&Nascondi" does; the search goes on and ShowFindProgress
  // can bring the window back.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Hide(); });
  Bind(wxEVT_TIMER, &CFindingDlg::OnTick, this);
  tick_->Start(100);
  CentreOnParent();
}

CFindingDlg::~CFindingDlg() { tick_->Stop(); }

void CFindingDlg::OnHide(wxCommandEvent&) {
  // Releasing the mouse is allowed only to the window that holds the capture.
  if (HasCapture()) ReleaseMouse();
  Hide();  // the search goes on
}

void CFindingDlg::OnStop(wxCommandEvent&) {
  // Set before the stop is requested, so the end callback finds it whichever moment the worker
  // finishes.
  state_->stoppedByUser = true;
  if (FindInArchiveRunning()) StopFindInArchive();
  Hide();  // the frame deletes the window when the worker's end arrives
}

void CFindingDlg::OnTick(wxTimerEvent&) {
  const int range = state_->range.load();
  const int position = state_->position.load();
  // A range still at 0 counts as 1 to avoid dividing by zero. Position 3 of 12 gives 3 * 1000 / 12
  // = 250.
  const long span = std::max(1, range);
  gauge_->SetValue(static_cast<int>(std::clamp(static_cast<long>(position) * 1000 / span, 0L, 1000L)));
}

// ---- the command's windows ----

FindWindowsWx::FindWindowsWx(wxWindow* frame, std::function<bool()> hasTree,
                             std::function<wxWindow*()> statusAnimation)
    : frame_(frame), hasTree_(std::move(hasTree)), statusAnimation_(std::move(statusAnimation)) {}

// An end already queued may arrive after this object is gone; the callback sees that through
// alive_ and returns before using any member.
FindWindowsWx::~FindWindowsWx() {
  *alive_ = false;
  CloseFindProgress();
}

bool FindWindowsWx::HasTreePane() { return hasTree_ ? hasTree_() : false; }

bool FindWindowsWx::AskFind(FindDialogValues& values) {
  // The dialog works on its own copy, so `values` stays as it was unless OK is pressed.
  CDlgFind dialog(frame_, values);
  if (dialog.ShowModal() != wxID_OK) return false;
  values = dialog.Values();
  return true;
}

FindProgress* FindWindowsWx::OpenFindProgress(const std::string& text) {
  CloseFindProgress();
  state_ = std::make_shared<FindProgressState>();
  // A weak pointer, so that the callback does not itself keep the flag alive: once this object is
  // destroyed, lock() yields null.
  std::weak_ptr<std::atomic<bool>> alive = alive_;
  const FindProgressState* mine = state_.get();
  // Only the end of this search closes the windows (not a late end of an earlier one);
  // then the user learns what it found.
  state_->onEnded = [this, alive, mine, text] {
    auto a = alive.lock();
    if (!a || !*a || state_.get() != mine) return;
    // Both results are read before the windows close and are handed on as plain values.
    const int matches = state_->matches.load();
    const bool stopped = state_->stoppedByUser.load();
    CloseFindProgress();
    AnnounceFindEnd(*this, text, matches, stopped);
  };
  dialog_ = new CFindingDlg(frame_, state_);
  dialog_->Show();
  if (statusAnimation_) animation_ = statusAnimation_();
  // The worker gets a bare pointer; state_ keeps the object alive, also after CloseFindProgress,
  // until the next search replaces it.
  return state_.get();
}

void FindWindowsWx::Notice(const std::string& text) {
  wxMessageDialog box(frame_, FromCore(text), wxString::FromUTF8("Trova nell'archivio"), wxOK | wxICON_INFORMATION);
  box.ShowModal();
}

// Destroy() on a dialog defers the deletion, so its own events can finish. Clearing the pointers
// makes a second call do nothing, which matters since the end of a search, StopFind and the
// destructor all come here.
void FindWindowsWx::CloseFindProgress() {
  if (dialog_ != nullptr) dialog_->Destroy();
  dialog_ = nullptr;
  if (animation_ != nullptr) animation_->Destroy();
  animation_ = nullptr;
}

void FindWindowsWx::ShowFindProgress() {
  if (dialog_ != nullptr) {
    dialog_->Show();
    dialog_->Raise();
  }
}

}  // namespace cv
