// The window of the connection-failure notice. It only shows the state of a
// CConnErrDlg and passes the buttons and its timer on to it.
#pragma once
#include <wx/dialog.h>
#include <wx/timer.h>

#include "net/conn_err.h"
#include "platform/ui/window_ids.h"

class wxButton;

namespace cv {

class ConnErrWindow : public wxDialog {
 public:
  // Control ids of the notice.
  enum {
    kIdRetry = 1,
    kIdCancelButton = 2,
    kIdTitle = ControlId(5199),
    kIdMessage = ControlId(5223),
    kIdSettings = ControlId(5224),
    kIdCause1 = 158,
    kIdCause2 = 2005,
    kIdCause3 = 2006,
    kIdBullet1 = 2007,
  };
  // How often the window asks the notice whether its automatic retry is due.
  static constexpr int kTickMs = 250;

  ConnErrWindow(wxWindow* parent, CConnErrDlg& notice);

  wxButton* RetryButton() const { return retry_; }

 private:
  void OnTick(wxTimerEvent&);
  void OnRetry(wxCommandEvent&);
  void OnCancel(wxCommandEvent&);
  void OnSettings(wxCommandEvent&);
  void OnClose(wxCloseEvent&);
  // Ends the modal loop when the notice has ended.
  void Follow();

  CConnErrDlg& notice_;
  wxButton* retry_ = nullptr;
  wxTimer timer_;
};

// The prompt that shows notices in this window (modal, over the active top window).
class ConnErrWindowPrompt : public ConnErrPrompt {
 public:
  int Show(CConnErrDlg& notice) override;
};

// Installs the window as the prompt of every notice.
void InstallConnErrWindow();

}  // namespace cv
