// The windows of find in the archive: the dialog that asks what to look for
// (CDlgFind, "Trova nell'archivio"), the small progress window of a running search
// (CFindingDlg, "Ricerca in corso..."), and FindWindowsWx, which opens them for the
// main window's command and closes them when the search ends. The rules (which
// switches exclude each other, the tokens, whether a text can be searched for) are the
// core's; these classes only move values.
#pragma once
#include <wx/dialog.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "maintenance/find_in_archive.h"
#include "platform/ui/window_ids.h"

class wxCheckBox;
class wxGauge;
class wxRadioButton;
class wxTextCtrl;
class wxTimer;
class wxTimerEvent;

namespace cv {

class CDlgFind : public wxDialog {
 public:
  enum {
    kIdText = 1097,
    kIdTokens = 1096,
    kIdCurrentFolder = ControlId(5024),
    kIdAllFolders = ControlId(5023),
    kIdWholeWords = 1090,
    kIdWildcards = 1092,
    kIdCase = 1091,
    kIdHtml = 1094,
  };
  CDlgFind(wxWindow* parent, const FindDialogValues& values);

  const FindDialogValues& Values() const { return values_; }
  // The token menu's item `command` chosen (as a click on the menu does).
  void ChooseToken(int command);

 private:
  void FromControls();
  void ToControls();
  void OnSwitch(bool wholeWords);
  void OnTokens(wxCommandEvent& event);
  void OnOk(wxCommandEvent& event);

  FindDialogValues values_;
  wxTextCtrl* text_ = nullptr;
  wxRadioButton* current_ = nullptr;
  wxRadioButton* all_ = nullptr;
  wxCheckBox* wholeWords_ = nullptr;
  wxCheckBox* wildcards_ = nullptr;
  wxCheckBox* case_ = nullptr;
  wxCheckBox* html_ = nullptr;
};

// What the worker reports, kept for the progress window, which reads it on a timer.
struct FindProgressState : FindProgress {
  void SetRange(int high) override { range = high; }
  void SetPosition(int p) override { position = p; }
  void Ended(int m) override;
  std::atomic<int> range{0};
  std::atomic<int> position{0};
  std::atomic<bool> ended{false};
  std::atomic<int> matches{0};
  // The user stopped the search ("Annulla" of the progress window).
  std::atomic<bool> stoppedByUser{false};
  // Runs on the user-interface thread once the worker has ended (message 0x405).
  std::function<void()> onEnded;
};

class CFindingDlg : public wxDialog {
 public:
  enum { kIdGauge = 250 };
  CFindingDlg(wxWindow* parent, std::shared_ptr<FindProgressState> state);
  ~CFindingDlg() override;

  wxGauge* Gauge() const { return gauge_; }

 private:
  void OnHide(wxCommandEvent& event);
  void OnStop(wxCommandEvent& event);
  void OnTick(wxTimerEvent& event);

  std::shared_ptr<FindProgressState> state_;
  wxGauge* gauge_ = nullptr;
  std::unique_ptr<wxTimer> tick_;
};

// The command's windows for a main window `frame`.
class FindWindowsWx : public FindWindows {
 public:
  // `hasTree`: whether the frame has its tree pane. `statusAnimation`: makes the
  // status bar's animation of a running search (null: none); the frame deletes it.
  FindWindowsWx(wxWindow* frame, std::function<bool()> hasTree,
                std::function<wxWindow*()> statusAnimation = {});
  ~FindWindowsWx() override;

  bool HasTreePane() override;
  bool AskFind(FindDialogValues& values) override;
  FindProgress* OpenFindProgress(const std::string& text) override;
  void Notice(const std::string& text) override;

  // CMainFrame::CloseFindProgress: deletes the progress window and the animation.
  void CloseFindProgress();
  // Shows the progress window again (after "&Nascondi").
  void ShowFindProgress();
  CFindingDlg* ProgressWindow() const { return dialog_; }

 private:
  wxWindow* frame_;
  std::function<bool()> hasTree_;
  std::function<wxWindow*()> statusAnimation_;
  std::shared_ptr<FindProgressState> state_;
  CFindingDlg* dialog_ = nullptr;
  wxWindow* animation_ = nullptr;
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace cv
