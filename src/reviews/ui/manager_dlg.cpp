/*
 * Builds the manager window for reviews or filters and turns its buttons into calls on the review
 * model and the host's callbacks. ManagerModeOf supplies the texts, columns and file types, so one
 * class serves both modes. FillList copies the model's rows into rows_ and stores each row's index
 * there as the list item's data; the handlers for selected or ticked rows go back through that
 * index to reach an id. Changes made through New, Properties, Delete and Import end in another
 * FillList, which renews both rows_ and the list. While refilling_ is set, tick events caused by
 * the code itself are not stored as the user's.
 */
#include "reviews/ui/manager_dlg.h"

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cstdio>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/prompts.h"
#include "platform/string_table.h"
#include "platform/ui/dialog_text.h"
#include "platform/ui/help_keys.h"
#include "reviews/query_cache.h"
#include "reviews/ui/placement.h"
#include "reviews/ui/sheet_text.h"
#include "reviews/view_page.h"
#include "store/locale_date.h"
#include "platform/ui/window_ids.h"

namespace cv {

using sheet_text::FromCore;
using sheet_text::Label;
using sheet_text::Res;

namespace {

// "Rassegne Clipvane (*.cvq)|*.cvq||" as the toolkit's wildcard.
wxString Wildcard(int textId) {
  // The stored text closes with "||", which the toolkit's wildcard does not have. The loop drops
  // every trailing bar, so "Rassegne Clipvane (*.cvq)|*.cvq||" becomes "Rassegne Clipvane
  // (*.cvq)|*.cvq", and a text without a closing bar stays as it is.
  wxString w = Res(textId);
  while (w.EndsWith("|")) w.RemoveLast();
  return w;
}

}  // namespace

// The order matters: the list and buttons are created first, then FillList runs, then the size is
// fitted to the filled columns, and last the handlers are bound and the saved placement is
// restored.
CManagerDlg::CManagerDlg(wxWindow* parent, int mode, ManagerHost host)
    : wxDialog(parent, wxID_ANY, Res(ManagerModeOf(mode).caption), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      mode_(mode),
      host_(std::move(host)) {
  const ManagerModeInfo& info = ManagerModeOf(mode_);
  notify = [this](const std::string& text) { ProductMessage(this, FromCore(text)); };
  chooseSavePath = [this](const std::string& suggested) -> std::optional<std::string> {
    wxFileDialog save(this, Res(ManagerModeOf(mode_).saveTitle), wxEmptyString, FromCore(suggested),
                      Wildcard(ManagerModeOf(mode_).fileFilter), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    // Cancelling gives no path, which OnExport takes as "skip this file", not as an error.
    if (save.ShowModal() != wxID_OK) return std::nullopt;
    return save.GetPath().utf8_string();
  };
  chooseOpenPaths = [this]() {
    wxFileDialog open(this, Res(ManagerModeOf(mode_).openTitle), wxEmptyString, wxEmptyString,
                      Wildcard(ManagerModeOf(mode_).fileFilter), wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST);
    std::vector<std::string> out;
    // Cancelling gives an empty list, and OnImport then leaves without refilling.
    if (open.ShowModal() != wxID_OK) return out;
    wxArrayString paths;
    open.GetPaths(paths);
    for (const wxString& p : paths) out.push_back(p.utf8_string());
    return out;
  };

  const int gap = FromDIP(8);
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  auto* left = new wxBoxSizer(wxVERTICAL);
  left->Add(new wxStaticText(this, 1079, Res(info.label)), 0, wxBOTTOM, FromDIP(4));
  // Wide enough for the mode's three columns.
  int columnsWidth = 0;
  for (const ManagerColumn& c : info.columns) columnsWidth += c.width;
  list = new wxListCtrl(this, kIdList, wxDefaultPosition,
                        wxSize(FromDIP(columnsWidth + 24), FromDIP(260)),
                        wxLC_REPORT);
  left->Add(list, 1, wxEXPAND);
  top->Add(left, 1, wxEXPAND | wxALL, gap);
  auto* buttons = new wxBoxSizer(wxVERTICAL);
  auto addButton = [&](int id, const char* text) {
    buttons->Add(new wxButton(this, id, Label(text)), 0, wxEXPAND | wxBOTTOM, FromDIP(4));
  };
  // These buttons must exist before the first FillList: it ends in UpdateButtons, which looks them
  // up by id and uses the result without a null check.
  addButton(kIdProperties, "&Proprietà");
  addButton(kIdDelete, "&Elimina");
  buttons->Add(new wxStaticLine(this, ControlId(5202)), 0, wxEXPAND | wxTOP | wxBOTTOM, FromDIP(4));
  addButton(kIdSend, "&Invia a...");
  addButton(kIdExport, "E&sporta...");
  addButton(kIdImport, "I&mporta...");
  buttons->Add(new wxStaticLine(this, ControlId(5203)), 0, wxEXPAND | wxTOP | wxBOTTOM, FromDIP(4));
  addButton(kIdNew, "&Nuovo");
  top->Add(buttons, 0, wxTOP | wxRIGHT | wxBOTTOM, gap);
  auto* bottom = new wxBoxSizer(wxHORIZONTAL);
  auto* enableAll = new wxButton(this, kIdEnableAll, "Attiva tutte");
  auto* disableAll = new wxButton(this, kIdDisableAll, "Disattiva tutte");
  bottom->Add(enableAll, 0, wxRIGHT, FromDIP(4));
  bottom->Add(disableAll, 0);
  bottom->AddStretchSpacer();
  bottom->Add(MakeHelpButton(this), 0, wxRIGHT, FromDIP(4));
  bottom->Add(new wxButton(this, wxID_CANCEL, "&Chiudi"), 0);
  // Hidden before SetSizerAndFit, because a sizer leaves no room for hidden windows: in a mode
  // without switches the bottom row holds just Help and Chiudi.
  enableAll->Show(info.switches);
  disableAll->Show(info.switches);
  auto* all = new wxBoxSizer(wxVERTICAL);
  all->Add(top, 1, wxEXPAND);
  all->Add(bottom, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);
  // The rows first: the list is as wide as its columns, whose names take what the
  // longest one needs.
  FillList();
  // The columns as FillList left them plus 24 units of margin. This replaces the first estimate,
  // made from the nominal widths, and has to be set before SetSizerAndFit, which derives the
  // window's smallest size from it.
  int listWidth = FromDIP(24);
  for (int c = 0; c < list->GetColumnCount(); ++c) listWidth += list->GetColumnWidth(c);
  list->SetMinSize(wxSize(listWidth, FromDIP(260)));
  SetSizerAndFit(all);
  SetEscapeId(wxID_CANCEL);
  BindHelpKeys(this, mode == kManageReviews ? kHelpReviewManager : kHelpFilterManager);

  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnProperties(); }, kIdProperties);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDelete(); }, kIdDelete);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSend(); }, kIdSend);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnExport(); }, kIdExport);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnImport(); }, kIdImport);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    // The list is read again whatever the host did, since the callback returns nothing that tells
    // whether an item was created.
    if (host_.create) host_.create();
    FillList();
  }, kIdNew);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSwitchAll(true); }, kIdEnableAll);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSwitchAll(false); }, kIdDisableAll);
  // Activation, a double click or Enter on a row, does the same as the Properties button.
  list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { OnProperties(); });
  list->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { UpdateButtons(); });
  list->Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { UpdateButtons(); });
  list->Bind(wxEVT_LIST_ITEM_CHECKED, [this](wxListEvent& e) { OnChecked(e, true); });
  list->Bind(wxEVT_LIST_ITEM_UNCHECKED, [this](wxListEvent& e) { OnChecked(e, false); });
  // The size it had last, centred on the window that opened it.
  RestoreWindowPlacement(this, kPlacementName, GetSize(), /*centred=*/true);
  list->SetFocus();
}

// Saved here rather than in a button handler, so the placement is kept however the dialog was
// closed. The window still exists at this point; the base class destroys it afterwards.
CManagerDlg::~CManagerDlg() { SaveWindowPlacement(this, kPlacementName); }

void CManagerDlg::FillList() {
  // CheckItem below raises the same events as a click. The flag makes OnChecked ignore them,
  // otherwise filling the list would write the ticks back to the reviews.
  refilling_ = true;
  const ManagerModeInfo& info = ManagerModeOf(mode_);
  // ClearAll removes the columns along with the rows, so both are built again below. The selection
  // is lost too.
  list->ClearAll();
  list->EnableCheckBoxes(info.switches);
  for (const ManagerColumn& c : info.columns)
    list->AppendColumn(Res(c.text), wxLIST_FORMAT_LEFT,
                       std::max(FromDIP(c.width), list->GetTextExtent(Res(c.text)).x + FromDIP(16)));
  if (mode_ == kManageReviews) {
    rows_ = QueryRows();
  } else {
    // Without a host callback the category names come out empty; FilterRows still gets a function
    // it can call.
    auto name = host_.categoryName ? host_.categoryName : [](int32_t) { return std::string(); };
    rows_ = FilterRows(name, [](int64_t t) { return LocalShortDate(t); });
  }
  // The names (a review's title, a filter's name) are shown whole, so that a review and
  // its imported copy ("Economia 1") can be told apart: their column is at least as
  // wide as its longest name, up to a third of the screen.
  const int names = NameColumn();
  // Starts from the width the column already has, so the names can widen it but never make it
  // narrower than its heading.
  int namesWidth = list->GetColumnWidth(names);
  const int widest = wxSystemSettings::GetMetric(wxSYS_SCREEN_X, this) / 3;
  for (size_t i = 0; i < rows_.size(); ++i) {
    const ManagerRow& r = rows_[i];
    const long row = list->InsertItem(static_cast<long>(i), FromCore(r.columns[0]));
    for (int c = 1; c < 3; ++c) list->SetItem(row, c, FromCore(r.columns[c]));
    // The index into rows_, not the id. It stays valid until the next FillList replaces rows_.
    list->SetItemData(row, static_cast<wxUIntPtr>(i));
    if (info.switches) list->CheckItem(row, !r.disabled);
    // A review without sources finds nothing: it stands out in red.
    if (mode_ == kManageReviews)
      list->SetItemTextColour(row, r.noSources ? wxColour(255, 0, 0) : wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT));
    // The cap applies to the text, not to the starting width. At 100% scaling on a screen 1920
    // wide the cap is 640: a name of 300 pixels asks for 320, one of 900 is held to 640, and a
    // column already 350 wide stays 350 for the first.
    namesWidth = std::max(namesWidth, std::min(widest, list->GetTextExtent(FromCore(r.columns[names])).x + FromDIP(20)));
  }
  list->SetColumnWidth(names, namesWidth);
  refilling_ = false;
  UpdateButtons();
}

int CManagerDlg::NameColumn() const { return mode_ == kManageReviews ? 1 : 0; }

int32_t CManagerDlg::IdOf(long row) const {
  // The bounds check covers item data that matches no entry of rows_; callers get -1, which
  // OnProperties tests for before editing.
  const size_t k = static_cast<size_t>(list->GetItemData(row));
  return k < rows_.size() ? rows_[k].id : -1;
}

std::vector<long> CManagerDlg::SelectedRows() const {
  std::vector<long> rows;
  // The search starts after row -1 and GetNextItem returns -1 when nothing is left, so the rows
  // come out from top to bottom.
  for (long r = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); r != -1;
       r = list->GetNextItem(r, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
    rows.push_back(r);
  return rows;
}

void CManagerDlg::UpdateButtons() {
  const bool any = !SelectedRows().empty();
  wxWindow* focus = FindFocus();
  for (int id : {kIdProperties, kIdDelete, kIdExport}) FindWindow(id)->Enable(any);
  // Sending needs a selection and also a host that can mail.
  FindWindow(kIdSend)->Enable(any && static_cast<bool>(host_.send));
  // A button that had the keys and is now disabled passes them to the list: the window
  // keeps a focus, so Escape and the other keys still act (after a deletion above all).
  if (focus != nullptr && focus->GetParent() == this && !focus->IsEnabled()) list->SetFocus();
}

std::string CManagerDlg::Message(int id, const std::string& path) const {
  std::string text = LoadResString(id);
  // Replaces the first "%s" as plain text instead of formatting, so a percent sign in the path
  // does no harm. A text without the placeholder is returned unchanged.
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, path);
  return text;
}

void CManagerDlg::OnProperties() {
  long row = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED);
  // The focused row is used if it is also selected. Otherwise a single selected row stands in for
  // it, and with none or several selected it would be unclear which one to open, so nothing
  // happens.
  if (row == -1 || list->GetItemState(row, wxLIST_STATE_SELECTED) == 0) {
    const std::vector<long> selected = SelectedRows();
    if (selected.size() != 1) return;
    row = selected[0];
  }
  const int32_t id = IdOf(row);
  if (id >= 0 && host_.edit) host_.edit(id);
  FillList();
}

void CManagerDlg::OnDelete() {
  const std::vector<long> selected = SelectedRows();
  if (selected.empty() || !host_.remove) return;
  // Ids and names are gathered before the question, so the deletion works from ids and not from
  // row numbers.
  std::vector<int32_t> ids;
  std::vector<std::string> names;
  for (long row : selected) {
    ids.push_back(IdOf(row));
    const size_t k = static_cast<size_t>(list->GetItemData(row));
    if (k < rows_.size()) names.push_back(rows_[k].columns[NameColumn()]);
  }
  // The control that had the keys (the button, clicked): the question takes them away,
  // and the window gets them back once it is answered.
  wxWindow* hadKeys = FindFocus();
  if (ThePrompts().ConfirmDelete(ManagerDeleteQuestion(mode_, names)) != kAnswerOk) return;
  // The pair encloses the whole batch: deleting three reviews gives one start and one end, not
  // three of each.
  if (host_.deleting) host_.deleting(true);
  bool any = false;
  // remove stands on the left of || on purpose: with any first, the short circuit would skip the
  // remaining deletions after the first success.
  for (int32_t id : ids) any = host_.remove(id) || any;
  if (host_.deleting) host_.deleting(false);
  if (any) FillList();
  // A button that went disabled with the rows cannot take them back: the list takes
  // them, so Escape and the other keys act as soon as the window is active again.
  if (hadKeys != nullptr && hadKeys->GetParent() == this && !hadKeys->IsEnabled()) list->SetFocus();
}

void CManagerDlg::OnExport() {
  const ManagerModeInfo& info = ManagerModeOf(mode_);
  // One save dialog for each selected row; cancelling one moves on to the next.
  for (long row : SelectedRows()) {
    const size_t k = static_cast<size_t>(list->GetItemData(row));
    if (k >= rows_.size()) continue;
    const std::string suggested = ExportFileName(rows_[k].columns[1], info.extension, info.fallbackName);
    const std::optional<std::string> path = chooseSavePath ? chooseSavePath(suggested) : std::nullopt;
    if (!path || path->empty()) continue;
    int error = 0;
    // The export comes first in the condition, so it runs even when notify is empty. An error code
    // gives a message for that code, and 0 gives the general text 502.
    if (!ExportManagedFile(mode_, rows_[k].id, *path, &error) && notify)
      notify(error != 0 ? FileNotWrittenText(*path, error) : Message(502, *path));
  }
}

void CManagerDlg::OnImport() {
  const std::vector<std::string> paths = chooseOpenPaths ? chooseOpenPaths() : std::vector<std::string>{};
  if (paths.empty()) return;
  // Each file reports its own failure and does not stop the others; the list is refilled once at
  // the end.
  for (const std::string& path : paths) ImportFile(path);
  FillList();
}

int32_t CManagerDlg::ImportFile(const std::string& path) {
  // Shows the message that fits the result and returns 0, the "nothing imported" value of
  // ImportFile. Without notify it still returns 0, silently.
  auto fail = [&](ImportResult result, const std::string& error) {
    if (!notify) return 0;
    if (result == ImportResult::kCorrupt) notify(Message(501, path));
    if (result == ImportResult::kNoAccess) notify(error.empty() ? Message(502, path) : error);
    if (result == ImportResult::kRefused || result == ImportResult::kTooLarge) notify(error);
    return 0;
  };
  std::string error;
  if (mode_ == kManageReviews) {
    int32_t id = 0;
    const ImportResult result = ImportReviewFile(path, &id, &error);
    if (result != ImportResult::kDone) return fail(result, error);
    // Tells the host once per imported file, in review mode alone. The list is not refilled here:
    // a caller other than OnImport has to call FillList itself.
    if (host_.reviewsChanged) host_.reviewsChanged();
    return id;
  }
  int32_t id = 0;
  const ImportResult result = ImportFilterFile(path, &id, &error);
  if (result != ImportResult::kDone) return fail(result, error);
  return id;
}

void CManagerDlg::OnSend() {
  const std::vector<long> selected = SelectedRows();
  if (selected.empty() || !host_.send) return;
  const ManagerModeInfo& info = ManagerModeOf(mode_);
  // A local that lives until the function returns, so the folder object is still there while
  // host_.send works with the paths inside it.
  MailFolder folder;
  if (!folder.Made()) {
    if (notify) notify(Message(502, PrivateTempFolder()));
    return;
  }
  std::vector<ManagedMailFile> files;
  for (long row : selected) {
    const size_t k = static_cast<size_t>(list->GetItemData(row));
    if (k >= rows_.size()) continue;
    char name[32];
    // Numbered by files already written, so a skipped row leaves no gap: cvqtmp01.cvq,
    // cvqtmp02.cvq. Two digits are a minimum, the hundredth being cvqtmp100.cvq. The recipient
    // sees the ExportFileName text instead.
    std::snprintf(name, sizeof name, mode_ == kManageReviews ? "cvqtmp%02d.cvq" : "cvftmp%02d.cvf",
                  static_cast<int>(files.size()) + 1);
    const std::optional<std::string> path = folder.Write(mode_, rows_[k].id, name);
    if (!path) {
      if (notify) notify(Message(502, folder.Path() + name));
      // One file that cannot be written stops the whole mailing, so no incomplete set is sent.
      return;
    }
    files.push_back({*path, ExportFileName(rows_[k].columns[1], info.extension, info.fallbackName)});
  }
  host_.send(files);
}

void CManagerDlg::OnChecked(wxListEvent& e, bool ticked) {
  if (refilling_ || mode_ != kManageReviews) return;
  const long row = e.GetIndex();
  const size_t k = static_cast<size_t>(list->GetItemData(row));
  // Nothing to store when the row already has this state: ticked with disabled false compares
  // false == false and returns.
  if (k >= rows_.size() || rows_[k].disabled == !ticked) return;
  if (!SetReviewEnabled(rows_[k].id, ticked)) return;
  rows_[k].disabled = !ticked;
  if (host_.switched) host_.switched(rows_[k].id, ticked);
}

void CManagerDlg::OnSwitchAll(bool enabled) {
  // Keeps OnChecked from storing every tick singly; SetAllReviewsEnabled makes the change in one
  // call, and the host is told of each id it returns.
  refilling_ = true;
  for (long row = 0; row < list->GetItemCount(); ++row) list->CheckItem(row, enabled);
  for (int32_t id : SetAllReviewsEnabled(enabled))
    if (host_.switched) host_.switched(id, enabled);
  // Brings the cached rows in line, so that a later click on a box is compared with the right
  // state in OnChecked.
  for (ManagerRow& r : rows_) r.disabled = !enabled;
  refilling_ = false;
}

}  // namespace cv
