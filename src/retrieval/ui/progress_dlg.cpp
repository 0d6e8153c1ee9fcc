/*
 * Shows the progress of a download run or a reload in a dialog that the worker never touches
 * directly. The worker calls ProgressWindowLink, which wraps each call in a closure and queues it
 * for the user-interface thread, where it runs on the dialog if one is still attached. The dialog
 * keeps the rows, caption and position in content_ and copies them to its controls, so list rows
 * and content_ rows must keep the same indexes. ProgressWindowHandle shows the dialog and disables
 * the other windows, and its destructor undoes both.
 */
#include "retrieval/ui/progress_dlg.h"

#include <wx/animate.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/settings.h>
#include <wx/statbox.h>
#include <wx/wx.h>

#include "net/ui/dialog_animation.h"
#include "platform/cp1252.h"
#include "platform/string_table.h"
#include "store/registry.h"

namespace cv {
namespace {

// Core strings are in code page 1252 and pass through UTF-8, because wxString::FromUTF8 gives an
// empty string for bytes that are not valid UTF-8.
wxString ToWx(const std::string& core) { return wxString::FromUTF8(Cp1252ToUtf8(core)); }
wxString Text(int id) { return ToWx(LoadResString(id)); }

wxColour ColourOf(RowState state) {
  // The red part is in the lowest byte: 0x0000FF gives wxColour(255, 0, 0), and 0xFF0000 gives
  // blue.
  const ColorRef c = RowStateColour(state);
  return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// The animation files: the small one for displays of 8 bits per pixel or fewer.
constexpr int kAnimation = 297;
constexpr int kAnimationLowColour = 298;

}  // namespace

// ---- the worker's side ----

void ProgressWindowLink::Attach(CClipUpdateDlg* window) {
  std::lock_guard lock(mutex_);
  window_ = window;
}

// Steps already queued stay in the event queue, but each looks up window_ when it runs and does
// nothing once it is null.
void ProgressWindowLink::Detach() {
  std::lock_guard lock(mutex_);
  window_ = nullptr;
  shown_ = false;
}

void ProgressWindowLink::Post(std::function<void(CClipUpdateDlg&)> step) {
  if (!wxTheApp) return;
  // The closure holds only a weak pointer, so a queued step does not keep the link alive.
  // weak_from_this needs the link to be owned by a shared_ptr; otherwise the pointer is empty and
  // each step is dropped.
  std::weak_ptr<ProgressWindowLink> self = weak_from_this();
  wxTheApp->CallAfter([self, step = std::move(step)] {
    auto link = self.lock();
    if (!link) return;
    CClipUpdateDlg* window = nullptr;
    {
      std::lock_guard lock(link->mutex_);
      window = link->window_;
    }
    // Runs with the mutex released, so a step may call the link again without deadlock. The
    // pointer stays good because the window is destroyed on this same thread, not in the middle of
    // a step.
    if (window) step(*window);
  });
}

void ProgressWindowLink::AddRow(const std::string& url, const std::string& source, const std::string& title) {
  // The strings are captured by value: the closure runs later, when the caller's references may be
  // gone.
  Post([=](CClipUpdateDlg& w) { w.AddRow(url, source, title); });
}

void ProgressWindowLink::SetRowState(const std::string& url, const std::string& state) {
  Post([=](CClipUpdateDlg& w) { w.SetRowState(url, state); });
}

void ProgressWindowLink::SetProgressRange(int jobs) {
  // Kept at once on the calling thread, while the window learns the number only when the queued
  // step runs.
  jobCount_ = jobs;
  Post([=](CClipUpdateDlg& w) { w.SetProgressRange(jobs); });
}

void ProgressWindowLink::SetProgressPos(int position) {
  Post([=](CClipUpdateDlg& w) { w.SetProgressPos(position); });
}

void ProgressWindowLink::SetListRedraw(bool on) {
  Post([=](CClipUpdateDlg& w) { w.SetListRedraw(on); });
}

void ProgressWindowLink::SetCaption(const std::string& text) {
  Post([=](CClipUpdateDlg& w) { w.SetCaption(text); });
}

void ProgressWindowLink::SetReviewCount(int count) {
  Post([=](CClipUpdateDlg& w) { w.SetReviewCount(count); });
}

void ProgressWindowLink::SetReviewCaption(int index, const std::string& name) {
  reviewIndex_ = index;
  Post([=](CClipUpdateDlg& w) { w.SetReviewCaption(index, name); });
}

void ProgressWindowLink::DeleteAllRows() {
  Post([](CClipUpdateDlg& w) { w.DeleteAllRows(); });
}

void ProgressWindowLink::RunDone(int code) {
  // Goes through the same queue as the row updates, so those posted earlier by the worker are
  // shown before the window ends.
  Post([=](CClipUpdateDlg& w) { w.EndRun(code); });
}

void ProgressWindowLink::ReloadDone() {
  Post([](CClipUpdateDlg& w) { w.EndReload(); });
}

// ---- the window ----

CClipUpdateDlg::CClipUpdateDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Aggiornamento notizie", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX),
      link_(std::make_shared<ProgressWindowLink>()) {
  // Cleared before the run uses this window, so that a cancel left from an earlier run does not
  // carry over.
  g_bCancelRun = 0;
  link_->Attach(this);

  auto* animationHost = new wxStaticBox(this, kIdAnimation, wxEmptyString, wxDefaultPosition,
                                        ConvertDialogToPixels(wxSize(39, 33)));
  // The caption names reviews: an "&" in a name is text, not a mnemonic.
  caption_ = new wxStaticText(this, kIdCaption, wxControl::EscapeMnemonics(ToWx(content_.Caption())), wxDefaultPosition,
                              ConvertDialogToPixels(wxSize(228, 20)), wxST_NO_AUTORESIZE);
  auto* cancel = new wxButton(this, kIdCancelRun, "Annulla");
  // The buttons keep one width whatever the details button reads.
  details_ = new wxButton(this, kIdDetails, "Nascondi...");
  // The best size depends on the label the button has at that moment, so it is measured under both
  // labels; IncTo keeps the larger width and height.
  wxSize buttonSize = details_->GetBestSize();
  details_->SetLabel("Dettagli...");
  buttonSize.IncTo(details_->GetBestSize());
  buttonSize.IncTo(cancel->GetBestSize());
  cancel->SetMinSize(buttonSize);
  details_->SetMinSize(buttonSize);

  listLabel_ = new wxStaticText(this, kIdListLabel, "Elenco operazioni:");
  list_ = new wxListCtrl(this, kIdList, wxDefaultPosition, ConvertDialogToPixels(wxSize(336, 107)),
                         wxLC_REPORT | wxLC_NO_SORT_HEADER | wxBORDER_THEME);
  // The range stays kGaugeScale for the window's whole life; job counts are scaled into it by
  // UpdateGauge.
  gauge_ = new wxGauge(this, kIdProgress, kGaugeScale, wxDefaultPosition, ConvertDialogToPixels(wxSize(336, 13)),
                       wxGA_HORIZONTAL | wxGA_SMOOTH);

  const int gap = FromDIP(8);
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(animationHost, 0, wxRIGHT, gap * 2);
  top->Add(caption_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  auto* buttons = new wxBoxSizer(wxVERTICAL);
  buttons->Add(cancel, 0, wxBOTTOM, FromDIP(4));
  buttons->Add(details_, 0);
  top->Add(buttons, 0);
  auto* all = new wxBoxSizer(wxVERTICAL);
  all->Add(top, 0, wxEXPAND | wxALL, gap);
  all->Add(listLabel_, 0, wxLEFT | wxRIGHT, gap);
  all->Add(list_, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);
  all->Add(gauge_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);
  SetSizer(all);

  // The animation over its frame; the smaller one on displays of few colours.
  animation_ = ShowDialogAnimation(this, kIdAnimationControl,
                                   wxDisplayDepth() <= 8 ? kAnimationLowColour : kAnimation);
  CreateColumns();
  // Needs the sizer and the columns in place, and comes before the centring so that the final
  // height is centred. Without a stored value the details start hidden.
  ShowDetails(ReadRegistryDword(RegRoot::CurrentUser, kProductKey, "bShowDetails", 0) != 0);
  CentreOnParent();

  // Nothing but the end of the work closes the window: no Escape, no Enter, no close box.
  SetEscapeId(wxID_NONE);
  SetAffirmativeId(wxID_NONE);
  // A key that is not skipped goes no further, so Enter does not press the focused button either.
  Bind(wxEVT_CHAR_HOOK, [](wxKeyEvent& e) {
    if (e.GetKeyCode() != WXK_ESCAPE && e.GetKeyCode() != WXK_RETURN && e.GetKeyCode() != WXK_NUMPAD_ENTER) e.Skip();
  });
  // Only a close that cannot be vetoed, such as a forced one, goes on to the default handling.
  Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent& e) {
    if (!e.CanVeto()) e.Skip();
    else e.Veto();
  });
  Bind(wxEVT_BUTTON, &CClipUpdateDlg::OnCancelRun, this, kIdCancelRun);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ToggleDetails(); }, kIdDetails);
  Bind(wxEVT_ICONIZE, &CClipUpdateDlg::OnIconize, this);
  Bind(wxEVT_SHOW, [this](wxShowEvent& e) {
    if (e.IsShown()) link_->Shown();
    e.Skip();
  });
  Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
    e.Skip();
    // Put off until the event has been handled: only then has the sizer given the list its new
    // width, from which the columns are computed.
    CallAfter([this] { CreateColumns(); });
  });
}

CClipUpdateDlg::~CClipUpdateDlg() {
  link_->Detach();
  // Each Freeze needs its Thaw before the list is destroyed; a run that ends while redrawing is
  // off leaves some open.
  while (frozen_ > 0) {
    list_->Thaw();
    --frozen_;
  }
}

// The first call inserts the columns; later calls, made after a change of size, only set their
// widths.
void CClipUpdateDlg::CreateColumns() {
  // Source and state as wide as their usual texts (at least 100 and 70 pixels), title
  // two thirds and address one third of what is left.
  int state = FromDIP(70);
  for (int id : {kTextWaiting, kTextReceiving, kTextFetched, kTextError, kTextColumnState})
    state = std::max(state, list_->GetTextExtent(Text(id)).x + FromDIP(16));
  const int source = std::max(FromDIP(100), list_->GetTextExtent("Corriere della Sera").x + FromDIP(12));
  const int scrollBar = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, list_);
  // The scroll bar's width is held back so that its appearance does not push the columns out of
  // view; an unknown metric is -1 and counts as 0. With a client width of 700, a bar of 16, source
  // 120 and state 90, c is 474: title 316, address 158.
  const int c = std::max(list_->GetClientSize().x - std::max(scrollBar, 0) - source - state, FromDIP(90));
  const int widths[] = {source, 2 * c / 3, c / 3, state};
  if (list_->GetColumnCount() == 0) {
    const int titles[] = {kTextColumnSource, kTextColumnTitle, kTextColumnAddress, kTextColumnState};
    for (int i = 0; i < 4; ++i) list_->InsertColumn(i, Text(titles[i]), wxLIST_FORMAT_LEFT, widths[i]);
    return;
  }
  for (int i = 0; i < 4; ++i) list_->SetColumnWidth(i, widths[i]);
}

void CClipUpdateDlg::ShowDetails(bool on) {
  showDetails_ = on;
  listLabel_->Show(on);
  list_->Show(on);
  listLabel_->Enable(on);
  list_->Enable(on);
  details_->SetLabel(on ? "Nascondi..." : "Dettagli...");
  // The window keeps its width and grows or shrinks at the bottom.
  const int width = GetSize().x;
  // The limits set by the previous call are lifted first, or Fit could not shrink the window when
  // the list is hidden or grow it when the list is shown.
  SetMinSize(wxDefaultSize);
  SetMaxSize(wxDefaultSize);
  Layout();
  Fit();
  // Fit may have made the window narrower; the old width is put back, and -1 leaves the new height
  // alone.
  if (width > GetSize().x && IsShown()) SetSize(width, -1);
  // The fitted height becomes both minimum and maximum, while the width gets only a lower bound.
  SetMinSize(GetSize());
  SetMaxSize(wxSize(-1, GetSize().y));
}

void CClipUpdateDlg::ToggleDetails() {
  ShowDetails(!showDetails_);
  WriteRegistryDword(RegRoot::CurrentUser, kProductKey, "bShowDetails", showDetails_ ? 1 : 0);
}

void CClipUpdateDlg::AddRow(const std::string& url, const std::string& source, const std::string& title) {
  const int row = content_.AddRow(url, source, title);
  // A negative index means content_ took no row, so the list gets none either and the indexes stay
  // equal.
  if (row < 0) return;
  const ProgressRow& r = content_.Rows()[static_cast<size_t>(row)];
  const long item = list_->InsertItem(row, ToWx(r.source));
  list_->SetItem(item, 1, ToWx(r.title));
  list_->SetItem(item, 2, ToWx(r.url));
  list_->SetItem(item, 3, ToWx(r.stateText));
  list_->SetItemData(item, static_cast<long>(r.state));
  list_->SetItemTextColour(item, ColourOf(r.state));
}

void CClipUpdateDlg::SetRowState(const std::string& url, const std::string& state) {
  const int row = content_.SetRowState(url, state);
  if (row < 0) return;
  const ProgressRow& r = content_.Rows()[static_cast<size_t>(row)];
  // The text comes from the stored row, not from the argument, so the list shows what content_
  // made of it.
  list_->SetItem(row, 3, ToWx(r.stateText));
  list_->SetItemData(row, static_cast<long>(r.state));
  list_->SetItemTextColour(row, ColourOf(r.state));
  // The list follows the row that changed last, unless the user has selected a row; then it stays
  // where it is.
  if (list_->GetSelectedItemCount() == 0) list_->EnsureVisible(row);
}

void CClipUpdateDlg::SetCaption(const std::string& text) {
  content_.SetCaption(text);
  // SetLabelText shows an "&" as it is, where SetLabel would take it for a mnemonic.
  caption_->SetLabelText(ToWx(text));
}

void CClipUpdateDlg::SetReviewCount(int count) {
  content_.SetReviewCount(count);
  UpdateGauge();
}

void CClipUpdateDlg::SetReviewCaption(int index, const std::string& name) {
  content_.SetReviewCaption(index, name);
  caption_->SetLabelText(ToWx(content_.Caption()));
  UpdateGauge();
}

void CClipUpdateDlg::SetProgressRange(int jobs) {
  content_.SetProgressRange(jobs);
  UpdateGauge();
}

void CClipUpdateDlg::SetProgressPos(int position) {
  content_.SetProgressPos(position);
  UpdateGauge();
}

void CClipUpdateDlg::UpdateGauge() { gauge_->SetValue(content_.ScaledPosition(kGaugeScale)); }

// Calls nest: after two with false, two with true are needed before the list redraws. A true
// without a matching false is ignored, since Thaw without Freeze is an error in wxWidgets.
void CClipUpdateDlg::SetListRedraw(bool on) {
  if (!on) {
    list_->Freeze();
    ++frozen_;
  } else if (frozen_ > 0) {
    list_->Thaw();
    --frozen_;
  }
}

void CClipUpdateDlg::DeleteAllRows() {
  content_.DeleteAllRows();
  list_->DeleteAllItems();
}

void CClipUpdateDlg::EndRun(int code) {
  // The code is stored before the window ends, and is read from result_: EndModal is given 0
  // whatever the code.
  result_ = code;
  EndReload();
}

void CClipUpdateDlg::EndReload() {
  g_bKeepFrameEnabled = 1;
  // A window shown without ShowModal is only hidden; it exists until its owner destroys it.
  if (IsModal()) EndModal(0);
  else Hide();
}

// The window stays open after the click; it goes when the worker reports its end through RunDone
// or ReloadDone.
void CClipUpdateDlg::OnCancelRun(wxCommandEvent&) { CancelDownloadRun(); }

// ---- the controller's handle ----

ProgressWindowHandle::ProgressWindowHandle(wxWindow* parent)
    : window_(new CClipUpdateDlg(parent)), link_(window_->Link()) {
  window_->Show();
  // The dialog is shown modeless, so disabling the program's other top-level windows is what keeps
  // the user from working in them while this handle lives.
  others_ = std::make_unique<wxWindowDisabler>(window_);
}

ProgressWindowHandle::~ProgressWindowHandle() {
  // The other windows are enabled again before the dialog goes, so that the focus can pass to one
  // of them; with all of them disabled, another program's window could come to the front.
  others_.reset();
  g_bKeepFrameEnabled = 1;
  // Calls still on their way find no window and are dropped.
  window_->Destroy();
}

void CClipUpdateDlg::OnIconize(wxIconizeEvent& event) {
  event.Skip();
  wxWindow* main = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
  // Null when there is no top window or it is of another kind. GetTopWindow may also return this
  // dialog, hence the comparisons with `this` below.
  auto* frame = wxDynamicCast(main, wxTopLevelWindow);
  if (event.IsIconized()) {
    // The main window goes down with the progress window and may be restored alone.
    if (frame && frame != this) {
      g_bKeepFrameEnabled = 0;
      // The handle's disabler has disabled the main window, and a disabled window could not be
      // used after being restored alone.
      frame->Enable();
      frame->Iconize(true);
    }
    return;
  }
  // With the progress window back, the main window is locked again as it was before the
  // minimizing.
  if (frame && frame != this) frame->Disable();
  Enable();
}

}  // namespace cv
