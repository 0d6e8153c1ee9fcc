#include "net/ui/conn_err_dlg.h"

#include <wx/artprov.h>
#include <wx/fontenum.h>
#include <wx/statbmp.h>
#include <wx/thread.h>
#include <wx/wx.h>

#include <future>

#include "platform/cp1252.h"

namespace cv {
namespace {

wxString Utf8(const char* text) { return wxString::FromUTF8(text); }

wxStaticText* Label(wxWindow* parent, int id, const wxString& text, const wxFont& font, int wrap) {
  auto* label = new wxStaticText(parent, id, text);
  label->SetFont(font);
  if (wrap > 0) label->Wrap(wrap);
  return label;
}

}  // namespace

wxFont NoticeFont(double points, bool bold) {
  wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  for (const char* face : {"Tahoma", "Arial"}) {
    if (wxFontEnumerator::IsValidFacename(face)) {
      font.SetFaceName(face);
      break;
    }
  }
  font.SetFractionalPointSize(points);
  font.SetWeight(bold ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
  return font;
}

ConnErrWindow::ConnErrWindow(wxWindow* parent, CConnErrDlg& notice)
    : wxDialog(parent, wxID_ANY, Utf8(ConnErrTexts::kCaption)),
      notice_(notice),
      timer_(this, CConnErrDlg::kRetryTimerId) {
  notice_.OnInitDialog();
  const wxFont title = NoticeFont(12, true);
  const wxFont message = NoticeFont(10, false);
  const wxFont small = NoticeFont(8.5, false);
  const int wrap = FromDIP(420);

  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(wxART_WARNING, wxART_MESSAGE_BOX)), 0,
           wxALL, FromDIP(10));
  auto* texts = new wxBoxSizer(wxVERTICAL);
  texts->Add(Label(this, kIdTitle, Utf8(ConnErrTexts::kTitle), title, wrap), 0, wxBOTTOM, FromDIP(6));
  texts->Add(Label(this, kIdMessage, wxString::FromUTF8(Cp1252ToUtf8(notice_.Message())), message, wrap), 0,
             wxBOTTOM, FromDIP(8));
  const std::pair<int, const char*> causes[] = {
      {kIdCause1, ConnErrTexts::kCause1}, {kIdCause2, ConnErrTexts::kCause2}, {kIdCause3, ConnErrTexts::kCause3}};
  int bullet = kIdBullet1;
  for (const auto& [id, text] : causes) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(Label(this, bullet++, Utf8("\xE2\x80\xA2"), small, 0), 0, wxRIGHT, FromDIP(6));
    row->Add(Label(this, id, Utf8(text), small, wrap - FromDIP(20)), 1);
    texts->Add(row, 0, wxBOTTOM, FromDIP(4));
  }
  top->Add(texts, 1, wxALL, FromDIP(10));

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* settings = new wxButton(this, kIdSettings, Utf8(ConnErrTexts::kSettings));
  settings->SetFont(small);
  settings->Enable(notice_.SettingsAvailable());
  buttons->Add(settings, 0, wxRIGHT, FromDIP(20));
  buttons->AddStretchSpacer();
  retry_ = new wxButton(this, kIdRetry, Utf8(ConnErrTexts::kRetry));
  retry_->SetFont(small);
  retry_->SetDefault();
  retry_->Enable(notice_.RetryEnabled());
  auto* cancel = new wxButton(this, kIdCancelButton, Utf8(ConnErrTexts::kCancel));
  cancel->SetFont(small);
  buttons->Add(retry_, 0, wxRIGHT, FromDIP(6));
  buttons->Add(cancel, 0);

  auto* all = new wxBoxSizer(wxVERTICAL);
  all->Add(top, 1, wxEXPAND);
  all->Add(buttons, 0, wxEXPAND | wxALL, FromDIP(10));
  SetSizerAndFit(all);
  CentreOnParent();
  SetEscapeId(kIdCancelButton);

  Bind(wxEVT_TIMER, &ConnErrWindow::OnTick, this, CConnErrDlg::kRetryTimerId);
  Bind(wxEVT_BUTTON, &ConnErrWindow::OnRetry, this, kIdRetry);
  Bind(wxEVT_BUTTON, &ConnErrWindow::OnCancel, this, kIdCancelButton);
  Bind(wxEVT_BUTTON, &ConnErrWindow::OnSettings, this, kIdSettings);
  Bind(wxEVT_CLOSE_WINDOW, &ConnErrWindow::OnClose, this);
  timer_.Start(kTickMs);
}

void ConnErrWindow::Follow() {
  retry_->Enable(notice_.RetryEnabled());
  if (!notice_.Ended()) return;
  timer_.Stop();
  if (IsModal()) EndModal(notice_.Result());
}

void ConnErrWindow::OnTick(wxTimerEvent&) {
  notice_.OnTimer();
  Follow();
}

void ConnErrWindow::OnRetry(wxCommandEvent&) {
  notice_.OnRetry();
  Follow();
}

void ConnErrWindow::OnCancel(wxCommandEvent&) {
  notice_.OnCancel();
  Follow();
}

void ConnErrWindow::OnSettings(wxCommandEvent&) {
  notice_.OnSettings();
  Follow();
}

void ConnErrWindow::OnClose(wxCloseEvent&) {
  notice_.OnCancel();
  Follow();
}

namespace {

int ShowOnThisThread(CConnErrDlg& notice) {
  ConnErrWindow window(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, notice);
  return window.ShowModal() == kIdOk ? kIdOk : kIdCancel;
}

}  // namespace

int ConnErrWindowPrompt::Show(CConnErrDlg& notice) {
  if (wxThread::IsMain() || !wxTheApp) return ShowOnThisThread(notice);
  // A worker (the download run) asks: the window opens on the user-interface thread
  // while the worker waits for the answer.
  std::promise<int> answer;
  std::future<int> result = answer.get_future();
  wxTheApp->CallAfter([&notice, &answer] { answer.set_value(ShowOnThisThread(notice)); });
  return result.get();
}

void InstallConnErrWindow() {
  static ConnErrWindowPrompt prompt;
  SetConnErrPrompt(&prompt);
}

}  // namespace cv
