#include "net/ui/conn_err_dlg.h"

#include <wx/artprov.h>
#include <wx/wx.h>

#include "net/ui/notice_window.h"
#include "platform/cp1252.h"

namespace cv {
namespace {

wxString Utf8(const char* text) { return wxString::FromUTF8(text); }

}  // namespace

ConnErrWindow::ConnErrWindow(wxWindow* parent, CConnErrDlg& notice)
    : wxDialog(parent, wxID_ANY, Utf8(ConnErrTexts::kCaption)),
      notice_(notice),
      timer_(this, CConnErrDlg::kRetryTimerId) {
  notice_.OnInitDialog();
  const wxFont small = NoticeFont(8.5, false);
  wxSizer* top = NoticeBody(this, wxART_WARNING, kIdTitle, Utf8(ConnErrTexts::kTitle), kIdMessage,
                            wxString::FromUTF8(Cp1252ToUtf8(notice_.Message())),
                            {{kIdCause1, Utf8(ConnErrTexts::kCause1)},
                             {kIdCause2, Utf8(ConnErrTexts::kCause2)},
                             {kIdCause3, Utf8(ConnErrTexts::kCause3)}},
                            kIdBullet1);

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
  // A worker (the download run) asks: the window opens on the user-interface thread.
  return AskOnUiThread([&notice] { return ShowOnThisThread(notice); });
}

void InstallConnErrWindow() {
  static ConnErrWindowPrompt prompt;
  SetConnErrPrompt(&prompt);
}

}  // namespace cv
