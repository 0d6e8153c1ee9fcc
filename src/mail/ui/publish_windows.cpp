/*
 * Asks for the day and folder of a publication, runs it on a worker thread behind a progress
 * window, and edits the stored list of publication entries. PublishCommand goes from the question
 * to one run; MultiplePublishCommand goes from the list to one run per job. The worker never
 * touches a control: it reports to a relay, which queues the calls for the window's thread until
 * the window detaches. Windows are written to from the user-interface thread, and the thread that
 * opened the progress window joins the worker before the window is destroyed. The entry list
 * travels between its window and the caller through the stored settings.
 */
#include "mail/ui/publish_windows.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <wx/activityindicator.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include <thread>

#include "mail/publish_storage.h"
#include "panes/ui/review_picker.h"
#include "platform/cp1252.h"
#include "retrieval/controller.h"
#include "store/options_data.h"
#include "store/registry_settings.h"
#include "platform/ui/help_keys.h"
#include "platform/ui/row_access.h"
#include "platform/ui/date_field.h"
#include "platform/ui/window_ids.h"

namespace cv {
namespace {

// The application's strings are Windows-1252 and wxWidgets' are Unicode, so text crosses over
// through Shown on its way to a control and through Typed on its way back.
wxString Shown(const std::string& text) { return wxString::FromUTF8(Cp1252ToUtf8(text)); }
std::string Typed(const wxString& text) { return Utf8ToCp1252(text.utf8_string()); }

// Without a parent, or with one outside a top-level window, the cast gives null and the dialog
// keeps its default icons.
void UseParentIcons(wxDialog* dialog, wxWindow* parent) {
  if (auto* top = wxDynamicCast(parent ? wxGetTopLevelParent(parent) : nullptr, wxTopLevelWindow))
    dialog->SetIcons(top->GetIcons());
}

}  // namespace

// ---- the day and folder question ----

std::optional<std::vector<std::string>> ChooseDateFolders() {
  std::vector<std::string> folders;
  // An empty server address skips the query and yields an empty list, which still lets the command
  // go on; nullopt is kept for a query that failed.
  if (!g_Options.serverHost.empty() && !GetPublishFolders(folders)) return std::nullopt;
  return folders;
}

CChooseDateDlg::CChooseDateDlg(wxWindow* parent, const std::vector<std::string>& folderNames)
    : wxDialog(parent, wxID_ANY, "Data di pubblicazione") {
  UseParentIcons(this, parent);
  const int gap = FromDIP(8);
  auto* all = new wxBoxSizer(wxVERTICAL);
  all->Add(new wxStaticText(this, wxID_ANY, "Seleziona la data di pubblicazione:"), 0, wxLEFT | wxRIGHT | wxTOP, FromDIP(12));
  datePicker_ = new CDateField(this, ControlId(5065), wxDateTime::Today());
  all->Add(datePicker_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(12));
  all->Add(new wxStaticText(this, wxID_ANY, "Seleziona la cartella di pubblicazione:"), 0,
           wxLEFT | wxRIGHT | wxTOP, FromDIP(12));
  wxArrayString choices;
  choices.Add("Standard");
  for (const std::string& f : folderNames) choices.Add(Shown(f));
  folders_ = new wxComboBox(this, ControlId(5105), "Standard", wxDefaultPosition, wxSize(FromDIP(260), -1), choices,
                            wxCB_READONLY | wxCB_SORT | wxCB_DROPDOWN);
  // Selected by its text, not by index: the box is sorted, so a folder such as "Archivio" comes
  // before "Standard" although it was added later.
  folders_->SetStringSelection("Standard");
  all->Add(folders_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(12));
  keep_ = new wxCheckBox(this, ControlId(5162), "Non cancellare la rassegna esistente");
  all->Add(keep_, 0, wxLEFT | wxRIGHT | wxTOP, FromDIP(12));
  all->AddSpacer(gap);
  all->Add(new wxStaticLine(this), 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(12));
  auto* buttons = new wxStdDialogButtonSizer;
  auto* ok = new wxButton(this, wxID_OK, "&OK");
  ok->SetDefault();
  buttons->AddButton(ok);
  buttons->AddButton(new wxButton(this, wxID_CANCEL, "Annulla"));
  buttons->AddButton(MakeHelpButton(this));
  buttons->Realize();
  all->Add(buttons, 0, wxEXPAND | wxALL, FromDIP(12));
  SetSizerAndFit(all);
  BindHelpKeys(this, kHelpChooseDate);
  Bind(wxEVT_BUTTON, &CChooseDateDlg::OnOk, this, wxID_OK);
  CentreOnParent();
}

// Copies the controls into the public fields before the modal loop ends, as the caller reads them
// right after ShowModal returns wxID_OK. On "Annulla" the fields keep their defaults.
void CChooseDateDlg::OnOk(wxCommandEvent&) {
  folder = Typed(folders_->GetValue());
  wxDateTime day = datePicker_->GetValue();
  // Noon lies far from both midnights, so a daylight-saving shift of an hour in later date
  // arithmetic still gives the chosen day.
  day.SetHour(12);
  date = static_cast<int64_t>(day.GetTicks());
  keep = keep_->GetValue();
  EndModal(wxID_OK);
}

// ---- progress ----

void PublishProgressRelay::Attach(CPublishingDlg* dialog) {
  std::lock_guard<std::mutex> hold(mutex_);
  dialog_ = dialog;
}

void PublishProgressRelay::Detach() {
  std::lock_guard<std::mutex> hold(mutex_);
  dialog_ = nullptr;
}

// Called on the worker thread. The lock covers the test and the posting together, so the window
// cannot detach between them. The queued call captures the pointer by value and runs later on the
// window's thread, without the lock; wxWidgets discards calls still pending for a window when it
// is destroyed.
void PublishProgressRelay::SetRange(int total) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (dialog_) dialog_->CallAfter([d = dialog_, total] { d->OnRange(total); });
}

void PublishProgressRelay::Advance() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (dialog_) dialog_->CallAfter([d = dialog_] { d->OnAdvance(); });
}

// CallAfter only queues, so the mutex is free again by the time OnPublishDone calls Detach.
// Calling the window directly from here would lock the same mutex twice.
void PublishProgressRelay::Done() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (dialog_) dialog_->CallAfter([d = dialog_] { d->OnPublishDone(); });
}

CPublishingDlg::CPublishingDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Pubblica"), relay_(std::make_shared<PublishProgressRelay>()) {
  UseParentIcons(this, parent);
  auto* all = new wxBoxSizer(wxVERTICAL);
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  animation_ = new wxActivityIndicator(this, 1014);
  top->Add(animation_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(12));
  top->Add(new wxStaticText(this, wxID_ANY, "Attendere prego\nPubblicazione in corso..."), 1, wxALIGN_CENTER_VERTICAL);
  all->Add(top, 0, wxEXPAND | wxALL, FromDIP(12));
  gauge_ = new wxGauge(this, 250, 100, wxDefaultPosition, wxSize(FromDIP(320), -1));
  all->Add(gauge_, 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(12));
  // The only button cancels but carries wxID_OK; both ids are bound to OnCancel, so closing by
  // either one stops the run in the same way.
  auto* cancel = new wxButton(this, wxID_OK, "Annulla");
  cancel->SetDefault();
  all->Add(cancel, 0, wxALIGN_RIGHT | wxALL, FromDIP(12));
  SetSizerAndFit(all);
  SetEscapeId(wxID_CANCEL);
  Bind(wxEVT_BUTTON, &CPublishingDlg::OnCancel, this, wxID_OK);
  Bind(wxEVT_BUTTON, &CPublishingDlg::OnCancel, this, wxID_CANCEL);
  animation_->Start();
  // Attached last, when the gauge and the animation exist, since the queued calls use both.
  relay_->Attach(this);
  CentreOnParent();
}

// Covers a window that goes away without OnCancel or OnPublishDone; detaching a second time
// changes nothing.
CPublishingDlg::~CPublishingDlg() { relay_->Detach(); }

void CPublishingDlg::OnRange(int total) {
  // A run with nothing to count reports 0, and the gauge then gets a range of 1 so that it is
  // never empty. Each new range starts the position again from 0.
  gauge_->SetRange(total > 0 ? total : 1);
  position_ = 0;
  gauge_->SetValue(0);
}

void CPublishingDlg::OnAdvance() {
  // Reports beyond the announced total are ignored: with a range of 3, a fourth call leaves the
  // gauge at 3.
  if (position_ < gauge_->GetRange()) gauge_->SetValue(++position_);
}

// Runs on the window's thread as the last queued report. The modal result 0 differs from wxID_OK
// and wxID_CANCEL, which OnCancel returns, so the two endings can be told apart.
void CPublishingDlg::OnPublishDone() {
  finished_ = true;
  relay_->Detach();
  animation_->Stop();
  if (IsModal()) EndModal(0);
}

// Only requests the stop: the worker may still be running when the window closes, and
// RunPublicationWithProgress waits for it. Detaching first drops the reports it still makes
// meanwhile.
void CPublishingDlg::OnCancel(wxCommandEvent& event) {
  if (!finished_) g_bPublishStop = true;
  relay_->Detach();
  if (IsModal()) EndModal(event.GetId());
}

// The order matters: the window exists before the worker starts and is destroyed after the join,
// so the progress pointer in `params` stays valid for the whole run, also after "Annulla". The
// same join makes it sound to capture `publish` by reference, while `params` is copied into the
// thread.
void RunPublicationWithProgress(wxWindow* parent, PublishParams params, const PublishFunction& publish) {
  CPublishingDlg dialog(parent);
  params.dialog = &dialog.Progress();
  std::thread worker([&publish, params] {
    // Below normal priority: the user-interface thread stays responsive.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 5);
    publish(params);
  });
  // Returns at the end of the run or on "Annulla". In the second case join blocks this thread
  // until the worker has returned.
  dialog.ShowModal();
  worker.join();
}

bool PublishCommand(wxWindow* parent, int filterId, bool reviewGiven, int reviewId, const PublishFunction& publish,
                    const std::vector<std::string>& folders) {
  int idle = 0;
  // Tests and takes the flag in one step: the exchange succeeds only while it holds 0, so two jobs
  // cannot both start. From here the flag is held while the question is open too, and it is given
  // back on both answers.
  if (!g_bNetworkBusy.compare_exchange_strong(idle, static_cast<int>(NetworkJob::kPublish))) return false;
  bool published = false;
  CChooseDateDlg question(parent, folders);
  if (question.ShowModal() == wxID_OK) {
    PublishParams params;
    params.filterId = filterId;
    params.reviewGiven = reviewGiven;
    params.reviewId = reviewId;
    params.date = question.date;
    params.folder = question.folder;
    params.keep = question.keep;
    RunPublicationWithProgress(parent, params, publish);
    // Set once a run has taken place, however it ended; only "Annulla" in the question leaves it
    // false.
    published = true;
  }
  g_bNetworkBusy = static_cast<int>(NetworkJob::kNone);
  return published;
}

bool MultiplePublishCommand(wxWindow* parent, const PublishFunction& publish, const std::vector<std::string>& folders) {
  // Taken before the window opens, because its OK overwrites the stored list. It is written back
  // at the end, and the model starts from it.
  auto before = LoadAutoPublish();
  {
    PublishListModel model(folders, before.get());
    CPublishMg list(parent, model);
    // On "Annulla" the window has saved nothing, so there is nothing to put back.
    if (list.ShowModal() != wxID_OK) return false;
  }
  // The window hands over its result through the settings: OnOk has saved the entries, and they
  // are read again here. With nothing stored, an empty list is used.
  auto chosen = LoadAutoPublish();
  // Set across all the runs, not for each one, and cleared after the last.
  g_bMultiPublish = true;
  for (const PublishJob& job : MultiplePublishJobs(chosen ? *chosen : AutoPublishList())) {
    // No day is asked for here, so the date keeps the default of PublishParams.
    PublishParams params;
    params.filterId = job.filterId;
    params.reviewGiven = job.reviewGiven;
    params.reviewId = job.reviewId;
    params.folder = job.folder;
    params.keep = false;
    RunPublicationWithProgress(parent, params, publish);
  }
  g_bMultiPublish = false;
  // The choice served this publication only.
  SaveAutoPublish(before.get());
  return true;
}

// ---- the list of publication entries ----

CPublishMg::CPublishMg(wxWindow* parent, PublishListModel& model)
    : wxDialog(parent, wxID_ANY, "Pubblicazione rassegne", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      model_(model) {
  UseParentIcons(this, parent);
  const int gap = FromDIP(8);
  auto* all = new wxBoxSizer(wxVERTICAL);
  auto* body = new wxBoxSizer(wxHORIZONTAL);
  list_ = new wxListCtrl(this, ControlId(5085), wxDefaultPosition, FromDIP(wxSize(480, 260)),
                         wxLC_REPORT | wxLC_SINGLE_SEL);
  list_->SetName("publications");
  list_->EnableCheckBoxes(true);
  // The size is in tenths of a point: the fallback of 85 gives 8.5 points.
  const int points = g_Settings.pointSize > 0 ? g_Settings.pointSize : 85;
  wxFont font(wxFontInfo(points / 10.0).FaceName(g_Settings.fontFamily.empty() ? "Arial" : Shown(g_Settings.fontFamily)));
  if (font.IsOk()) list_->SetFont(font);
  const int width = list_->GetClientSize().GetWidth();
  list_->AppendColumn("Cartella", wxLIST_FORMAT_LEFT, width / 3);
  // The columns share the width one to two, less a few pixels: at 480 and normal scaling they take
  // 160 and 316, so together they stay inside the list.
  list_->AppendColumn("Filtro", wxLIST_FORMAT_LEFT, width * 2 / 3 - FromDIP(4));
  // A child of the list, so that a cell's rectangle, given in list coordinates, can position it
  // directly. One picker serves all rows and stays hidden between edits.
  picker_ = new CComboBoxFolder(list_, wxID_ANY);
  picker_->CreateDropTree();
  if (font.IsOk()) picker_->SetFont(font);
  picker_->Hide();
  body->Add(list_, 1, wxEXPAND | wxRIGHT, gap);
  auto* side = new wxBoxSizer(wxVERTICAL);
  auto* allOn = new wxButton(this, ControlId(5044), "Seleziona tutto");
  auto* allOff = new wxButton(this, ControlId(5045), "Deseleziona tutto");
  side->Add(allOn, 0, wxEXPAND | wxBOTTOM, gap / 2);
  side->Add(allOff, 0, wxEXPAND);
  body->Add(side, 0, wxEXPAND);
  all->Add(body, 1, wxEXPAND | wxALL, FromDIP(12));
  all->Add(new wxStaticLine(this), 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(12));
  auto* buttons = new wxStdDialogButtonSizer;
  auto* ok = new wxButton(this, wxID_OK, "&Ok");
  ok->SetDefault();
  buttons->AddButton(ok);
  buttons->AddButton(new wxButton(this, wxID_CANCEL, "&Annulla"));
  buttons->Realize();
  all->Add(buttons, 0, wxEXPAND | wxALL, FromDIP(12));
  SetSizerAndFit(all);
  // Its "&Guida" button stays hidden; F1 still opens the topic.
  BindHelpKeys(this, kHelpPublishMany);

  allOn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    model_.CheckAll(true);
    Fill();
  });
  allOff->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    model_.CheckAll(false);
    Fill();
  });
  // A list index is also a model index, since Fill inserts the rows in model order. Sorting the
  // list would break this here, in BeginCellEdit and in OnOk.
  list_->Bind(wxEVT_LIST_ITEM_CHECKED, [this](wxListEvent& e) { model_.Rows()[static_cast<size_t>(e.GetIndex())].checked = true; });
  list_->Bind(wxEVT_LIST_ITEM_UNCHECKED,
              [this](wxListEvent& e) { model_.Rows()[static_cast<size_t>(e.GetIndex())].checked = false; });
  // Clicks arrive at the rows' area, a child of the list.
  if (wxWindow* rows = ListRowsWindow(list_)) rows->Bind(wxEVT_LEFT_DOWN, &CPublishMg::OnLeftDown, this);
  // The choice is listened for on the picker and on its parent, the list. Should both handlers
  // run, the second finds no edit open and does nothing.
  picker_->Bind(cvEVT_PICKER_CHOSEN, [this](wxCommandEvent&) { EndCellEdit(); });
  list_->Bind(cvEVT_PICKER_CHOSEN, [this](wxCommandEvent&) { EndCellEdit(); });
  Bind(wxEVT_BUTTON, &CPublishMg::OnOk, this, wxID_OK);
  Fill();
  CentreOnParent();
}

// Rebuilds the list from the model, so changes have to be in the model before the call, as both
// selection buttons do.
void CPublishMg::Fill() {
  list_->DeleteAllItems();
  const auto& rows = model_.Rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    const long row = list_->InsertItem(static_cast<long>(i), Shown(rows[i].folder));
    list_->SetItem(row, 1, Shown(rows[i].filterText));
    list_->CheckItem(row, rows[i].checked);
  }
}

void CPublishMg::OnLeftDown(wxMouseEvent& event) {
  int flags = 0;
  const long row = list_->HitTest(event.GetPosition(), flags);
  // The cell under the click: the list tells the row only, so the column is the one
  // whose cell holds the click (the cells are in the list's coordinates).
  auto* rows = static_cast<wxWindow*>(event.GetEventObject());
  const wxPoint at = list_->ScreenToClient(rows->ClientToScreen(event.GetPosition()));
  int column = -1;
  for (int c = 0; row >= 0 && c < list_->GetColumnCount() && column < 0; ++c) {
    wxRect cell;
    if (list_->GetSubItemRect(row, c, cell) && cell.Contains(at)) column = c;
  }
  // A click on the filter column is consumed here. Any other click first closes an open edit and
  // is then passed on with Skip, so that the list still handles selection and the check boxes of
  // column 0.
  if (row >= 0 && column >= 1) {
    BeginCellEdit(row, column);
    return;
  }
  if (Editing()) EndCellEdit();
  event.Skip();
}

void CPublishMg::BeginCellEdit(long row, int column) {
  if (row < 0 || column < 1 || row >= list_->GetItemCount()) return;
  // Stores the pick of the previous cell before the shared picker moves; afterwards its row could
  // no longer be told.
  if (Editing()) EndCellEdit();
  wxRect cell;
  if (!list_->GetSubItemRect(row, column, cell)) return;
  // The rectangle is in the list's coordinates; the picker does not pass its right edge.
  const int right = list_->GetClientSize().GetWidth();
  // Example: a cell at x 160 and 330 wide in a list 480 wide gets a picker of 320.
  const int width = std::min(cell.width, right - cell.x);
  picker_->SetSize(cell.x, cell.y - FromDIP(3), width, -1);
  // Two 16-bit ids packed in one value: 0x00030007 selects 3 and 7. EndCellEdit packs them again
  // through PublishListModel::ItemData.
  const uint32_t data = model_.Rows()[static_cast<size_t>(row)].itemData;
  picker_->SelectItemData(static_cast<int32_t>(data >> 16), static_cast<int32_t>(data & 0xFFFF));
  editRow_ = row;
  picker_->Show();
  picker_->Raise();
  picker_->SetFocus();
}

void CPublishMg::EndCellEdit() {
  if (!Editing()) return;
  // Without a chosen item in the tree the row keeps its filter; otherwise the model and the
  // visible cell change together.
  if (CTreeCtrlFolder* tree = picker_->DropTree(); tree && tree->ChosenItem().IsOk()) {
    const wxString text = tree->GetItemText(tree->ChosenItem());
    model_.SetFilter(static_cast<size_t>(editRow_),
                     PublishListModel::ItemData(picker_->ChosenFilterId(), picker_->ChosenReviewId()), Typed(text));
    list_->SetItem(editRow_, 1, text);
  }
  // Cleared before the picker is hidden and the focus moves, so an event raised by either step
  // that leads back here stops at the Editing test.
  editRow_ = -1;
  picker_->Hide();
  list_->SetFocus();
}

// An edit still open is taken over first, so its pick is saved too. The check marks are then read
// from the control once more, and the list is stored before the window closes because
// MultiplePublishCommand reloads it right after.
void CPublishMg::OnOk(wxCommandEvent&) {
  if (Editing()) EndCellEdit();
  for (long row = 0; row < list_->GetItemCount(); ++row)
    model_.Rows()[static_cast<size_t>(row)].checked = list_->IsItemChecked(row);
  const AutoPublishList entries = model_.ToEntries();
  SaveAutoPublish(&entries);
  EndModal(wxID_OK);
}

void EditPublications(wxWindow* parent) {
  std::vector<std::string> folders;
  if (!GetPublishFolders(folders)) return;
  auto stored = LoadAutoPublish();
  PublishListModel model(folders, stored.get());
  FreeAutoPublish(stored);
  CPublishMg dialog(parent, model);
  // The result is not needed: OnOk has already stored the list, and "Annulla" leaves the stored
  // one as it was.
  dialog.ShowModal();
}

}  // namespace cv
