/*
 * Runs an archiving job on a worker thread while a modal window shows how far it has come. The
 * worker writes status, range and position into a State it shares with the window, and a 100 ms
 * timer copies them to the controls, so State itself touches no widget. Stopping goes the other
 * way, through a cancel flag. Run() starts the thread before the modal loop and joins it before
 * handing out the outcome.
 */
#include "maintenance/ui/backup_progress.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/wx.h>

#include "maintenance/ui/progress_layout.h"
#include "net/ui/dialog_animation.h"
#include "panes/ui/pane_art.h"
#include "platform/prompts.h"
#include "platform/string_table.h"

namespace cv {

namespace {

constexpr int kArchiveAnimation = 353;
constexpr int kCaptionText = 151;  // "Archiviazione automatica"

}  // namespace

// Written by the worker, read by the window's timer.
struct CBackupProgress::State : ArchiveProgress, xbase::ProgressSink {
  void SetStatus(const std::string& text) override {
    std::lock_guard<std::mutex> hold(mutex);
    status = text;
    statusChanged = true;
  }
  void SetRange(long high) override {
    low = 0;
    this->high = high;
    position = 0;
  }
  void SetPosition(long p) override { position = p; }
  void EnableCancel(bool on) override { cancelEnabled = on; }
  bool CancelRequested() override { return cancel.load(); }
  xbase::ProgressSink* CompactionProgress() override { return this; }
  // The compaction's pack and memo compression.
  void Range(long l, long h) override {
    // The lower end need not be zero, and OnTick measures from it: with l 200, h 600 and position
    // 300 the gauge gets 100 * 1000 / 400 = 250.
    low = l;
    high = h;
    position = l;
  }
  void Position(long p) override { position = p; }

  // Guards status and statusChanged, which have to change together; the numbers and flags below
  // are atomics instead.
  std::mutex mutex;
  std::string status;
  bool statusChanged = false;
  std::atomic<long> low{0}, high{0}, position{0};
  std::atomic<bool> cancelEnabled{true};
  std::atomic<bool> cancel{false};
  std::atomic<bool> done{false};
  ArchiveOutcome outcome;  // written by the worker before `done`
};

CBackupProgress::CBackupProgress(wxWindow* parent, const ArchiveJob& job)
    : wxDialog(parent, wxID_ANY, FromCore(LoadResString(kCaptionText))), job_(job),
      state_(std::make_shared<State>()), tick_(std::make_unique<wxTimer>(this)) {
  status_ = new wxTextCtrl(this, kIdStatus, wxEmptyString, wxDefaultPosition, wxSize(FromDIP(300), -1),
                           wxTE_READONLY | wxBORDER_NONE);
  status_->SetBackgroundColour(GetBackgroundColour());
  cancel_ = new wxButton(this, wxID_CANCEL, wxString::FromUTF8("Annulla"));
  gauge_ = LayOutProgressWindow(this, status_, kIdGauge, 300, {cancel_});
  ShowDialogAnimation(this, wxID_ANY, kArchiveAnimation);

  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Cancel(); }, wxID_CANCEL);
  // Escape and the close box cancel as the button does, and only while it may.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
    e.Veto();
    Cancel();
  });
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_ESCAPE) {
      Cancel();
      return;
    }
    e.Skip();
  });
  Bind(wxEVT_TIMER, &CBackupProgress::OnTick, this);
  CentreOnParent();
}

// A std::thread destroyed while still joinable terminates the program, so a run not yet joined is
// asked to stop and waited for here.
CBackupProgress::~CBackupProgress() {
  tick_->Stop();
  state_->cancel = true;
  if (worker_.joinable()) worker_.join();
}

ArchiveOutcome CBackupProgress::Run() {
  // The thread gets copies of the state pointer and the job, not `this`, so it uses no member of
  // the window.
  std::shared_ptr<State> state = state_;
  const ArchiveJob job = job_;
  worker_ = std::thread([state, job] {
    LowerThisThreadPriority();
    state->outcome = ArchiveOldArticles(job, *state);
    state->done = true;
  });
  tick_->Start(100);
  ShowModal();
  tick_->Stop();
  // "Annulla" ended the window: the run stops after the article in hand.
  if (!state_->done) ThePrompts().PumpUntil([this] { return state_->done.load(); });
  if (worker_.joinable()) worker_.join();
  return state_->outcome;
}

void CBackupProgress::Cancel() {
  // The worker changes cancelEnabled at once, but the button follows on the next tick; both must
  // allow it.
  if (!state_->cancelEnabled || !cancel_->IsEnabled()) return;
  state_->cancel = true;
  if (IsModal()) EndModal(wxID_CANCEL);
}

void CBackupProgress::OnTick(wxTimerEvent&) {
  {
    std::lock_guard<std::mutex> hold(state_->mutex);
    if (state_->statusChanged) {
      status_->ChangeValue(FromCore(state_->status));
      state_->statusChanged = false;
    }
  }
  cancel_->Enable(state_->cancelEnabled.load());
  // These separate reads may straddle a change of range. The clamp still keeps the gauge within 0
  // to 1000, and a span of at least 1 avoids dividing by zero before a range is set.
  const long low = state_->low.load(), high = state_->high.load();
  const long span = std::max(1L, high - low);
  gauge_->SetValue(static_cast<int>(std::clamp((state_->position.load() - low) * 1000 / span, 0L, 1000L)));
  if (state_->done && IsModal()) {
    closedByWorker_ = true;
    EndModal(wxID_OK);
  }
}

ArchiveOutcome RunArchivingWithProgress(wxWindow* parent, const ArchiveJob& job) {
  CBackupProgress dialog(parent, job);
  return dialog.Run();
}

}  // namespace cv
