// The archiving run's progress window (CBackupProgress, "Archiviazione automatica"):
// an animation, the status line, the progress bar and "Annulla". The run works on a
// thread of its own; the window reads what it reports on a timer and closes itself
// when the run has ended. "Annulla" asks the run to stop after the article in hand
// and only then lets the window go; while ARTICLES is compacted it is disabled.
#pragma once
#include <wx/dialog.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "store/archiving.h"

class wxButton;
class wxGauge;
class wxTextCtrl;
class wxTimer;
class wxTimerEvent;

namespace cv {

class CBackupProgress : public wxDialog {
 public:
  enum { kIdStatus = 1009, kIdGauge = 1006 };
  // Starts `job` on a worker thread once shown.
  CBackupProgress(wxWindow* parent, const ArchiveJob& job);
  ~CBackupProgress() override;

  // Shows the window modally until the run has ended; its outcome.
  ArchiveOutcome Run();
  // "Annulla" pressed (tests press it too).
  void Cancel();
  bool ClosedByWorker() const { return closedByWorker_; }

  // What the worker reports; read by the window's timer.
  struct State;

 private:
  void OnTick(wxTimerEvent& event);

  ArchiveJob job_;
  std::shared_ptr<State> state_;
  std::thread worker_;
  wxTextCtrl* status_ = nullptr;
  wxGauge* gauge_ = nullptr;
  wxButton* cancel_ = nullptr;
  std::unique_ptr<wxTimer> tick_;
  bool closedByWorker_ = false;
};

// ArchiveWindows::RunArchiving for a window: the progress window over `parent`.
ArchiveOutcome RunArchivingWithProgress(wxWindow* parent, const ArchiveJob& job);

}  // namespace cv
