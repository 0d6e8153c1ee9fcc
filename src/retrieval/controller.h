// The controller of download runs (CMyWnd): the main program's counterpart of the
// scheduling agent. It starts every download run and every reload, ends each run's
// cycle (follow-ups, the last run time in the "Timer" file, the agent told, the
// archiving check), and answers the agent's state and animation requests.
//
// It is a state machine whose events arrive on one thread, the controller's (the
// user-interface thread, or the loop of a process without windows): the agent's
// messages, the end of a worker, the end of a cycle. Workers never call it; they post
// to that thread through the host. Nothing here waits for a person or blocks that
// thread: the progress window is opened and the worker started, and the run's end
// comes back as an event.
//
// The cycle: idle -> OnDogo (network taken, progress window, worker) -> the worker
// ends -> OnConnectionDone (notice or follow-ups) -> OnCycleEnd (idle again, or the
// end of a process that has no main window).
//
// Rules kept here:
// - The network is taken by one job at a time (g_bNetworkBusy holds which); a job is
//   never admitted while another holds the network.
// - A cycle always ends, whatever a follow-up step does: the network is given back
//   and the agent told.
// - The application's unattended flag is set by a scheduled run and, where a main
//   window exists, cleared again at the end of its cycle, so that a run the user asks
//   for later is an attended one and its questions reach the user.
// - No program is ever started for an update: a pending update mark left by an older
//   version is cleared, and updating stays the system's package manager's work.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "retrieval/download_run.h"
#include "retrieval/reload.h"
#include "retrieval/run_progress.h"
#include "retrieval/store_article.h"
#include "store/cb_file.h"

namespace cv {

class CCBData;
class FollowUps;
class NoticeClock;

// The network jobs; one at a time holds the network.
enum class NetworkJob : int { kNone = 0, kDownloadRun = 1, kReload = 2, kPrint = 3, kPublish = 4 };
// The job that holds the network, kNone (0) while it is free.
extern std::atomic<int> g_bNetworkBusy;

// The agent program, found afresh for every message.
class AgentLink {
 public:
  virtual ~AgentLink() = default;
  // Posts a state message; false when no agent listens.
  virtual bool PostSetState(int64_t wParam, int64_t lParam) = 0;
  // Sends one frame of the tray animation (its index, 0 to 7).
  virtual void SendTrayFrame(int frame) = 0;
};

// What the controller asks of the program around it. Called on the controller's
// thread, except Post, which any thread may call.
class ControllerHost {
 public:
  virtual ~ControllerHost() = default;
  // Runs `task` on the controller's thread.
  virtual void Post(std::function<void()> task) = 0;
  // The process has nothing left to do (an unattended run without a main window
  // ended): it ends with `code` once the current event is over.
  virtual void EndProcess(int code) = 0;
  virtual bool HasMainFrame() = 0;
  // Opens the progress window of a run or reload (it shows at once; the call does not
  // wait for it to close).
  virtual std::unique_ptr<DownloadProgress> OpenProgress() = 0;
  // The network connection: the program never dials, so this is true by default.
  virtual bool EnsureConnection(bool /*hangUp*/) { return true; }
  // The main window's parts. Before a run: the find in the archive stopped and its
  // window closed, the list back on the current articles.
  virtual void PrepareFrameForRun() {}
  virtual void StopFindInArchive() {}
  // After a run: the tree filled again, its first item selected and shown, the
  // categories window shown again when it is wanted.
  virtual void RefreshFrameAfterRun() {}
  // The new sources the last version check reported, modal. True once the user has
  // seen them; false when they could not be shown (no window to show them in).
  virtual bool ShowNewSources() { return false; }
  // The main window's archiving check.
  virtual void StartArchivingCheck() {}
};

struct ControllerPorts {
  ControllerHost* host = nullptr;
  AgentLink* agent = nullptr;
  FollowUps* followUps = nullptr;
  // The application's unattended flag (prompts take their safe answers while it is set).
  std::atomic<bool>* appUnattended = nullptr;
  // The program's database (null while there is none).
  std::function<CCBData*()> database;
  // The version check (given the controller's scheduled-run mark); null: none made.
  std::function<int(bool scheduledRun)> checkServerVersion;
  // The run's and the reload's workers; null: DownloadThreadProc, ReloadWorkerProc.
  std::function<int(RunEnvironment&)> runProc;
  std::function<int(ReloadEnvironment&)> reloadProc;
  // The connection notices' clock (null: the system's).
  NoticeClock* noticeClock = nullptr;
  // Automatic retries of an unattended run's notices; -1: the "UnattendedRetries" setting.
  int unattendedRetries = -1;
  CDownloadManager::Options managerOptions;
};

class CMyWnd {
 public:
  static constexpr int kTrayFrames = 8;
  // Said when the user asks for today's news while there is no review to download for.
  static constexpr int kTextCreateReviewFirst = 23004;
  static constexpr int kTextNoConnection = 513;
  static constexpr int kTextNoInternet = 761;
  static constexpr int kTextReloadQuestion = 123;

  explicit CMyWnd(ControllerPorts ports);
  // A run or reload still under way is cancelled and its worker waited for.
  ~CMyWnd();
  // The same while the program ends, before its tables close.
  void StopWork();
  CMyWnd(const CMyWnd&) = delete;
  CMyWnd& operator=(const CMyWnd&) = delete;

  // Reports the state to the agent once the controller's thread serves its events,
  // unless the application is unattended by then.
  void Create();

  // AGTMSG_DOGO: wParam 0 started by the schedule, 1 asked for by the user.
  void OnDogo(int64_t wParam);
  // AGTMSG_SETSTATE: lParam 0 stores wParam as the agent state; 1 sends the next
  // frame of the tray animation. Answers 1.
  int64_t OnSetState(int64_t wParam, int64_t lParam);
  // AGTMSG_F_CONNECTION: the run has ended with `code`.
  void OnConnectionDone(int64_t code);
  // The end of a run's cycle.
  void OnCycleEnd(int64_t code);

  // Takes the network for `job`: true when it was free (the cancel flags are then
  // cleared) or `job` holds it already; false when another job holds it.
  bool BeginNetworkJob(NetworkJob job);

  // The main window's "Ricarica...": asks, then reloads the selected rows of `rows`
  // while the progress window shows them. Nothing happens without a yes, without a
  // focused selected row, or while the network is busy.
  void OnReload(std::shared_ptr<ReloadRowSource> rows);

  // Tells the agent that a run has ended and what its state is.
  void ReportState();

  // 1 while the current or last run was started by the schedule.
  int ScheduledRunMark() const { return m_bUnattended; }
  // The main window's run flag: 1 unless the user asked for the run under way.
  int FrameRunFlag() const { return m_bUnattendedRun; }
  // The main window's command for today's news clears it before it asks for a run.
  void SetFrameRunFlag(int on) { m_bUnattendedRun = on; }
  bool WorkerRunning() const { return worker_.joinable(); }
  DownloadProgress* Progress() const { return m_pProgressDlg.get(); }
  // The changes the disk refused since the current or last run began.
  uint64_t ChangesNotStored() const;

 private:
  void PostCycleEnd(int code);
  void OnRunEnded(int code);
  void OnReloadEnded(int row);
  void JoinWorker();
  CCBData* Database() const { return ports_.database ? ports_.database() : nullptr; }
  int UnattendedRetries() const;

  ControllerPorts ports_;
  ControllerHost& host_;
  AgentLink& agent_;
  std::atomic<bool> ownUnattended_{false};  // stands in when no flag is given
  std::atomic<bool>* appUnattended_;

  int m_bUnattended = 1;
  int m_bUnattendedRun = 1;
  uint64_t storeFailuresAtRunStart_ = 0;  // StoreFailureCount() when the run began
  StoredPages pagesAtRunStart_;           // StoredPageCounts() when the run began
  // The program's end stopped the run under way: its end says nothing more.
  bool stoppedByTheEnd_ = false;
  // From a run's start to its end: a refused change is told once for all of the run,
  // the time of the run written at its end included.
  std::unique_ptr<StoreFailureToldOnce> runToldOnce_;
  int trayFrame_ = 0;
  std::unique_ptr<DownloadProgress> m_pProgressDlg;
  std::shared_ptr<ReloadRowSource> reloadRows_;
  RunEnvironment runEnv_;
  ReloadEnvironment reloadEnv_;
  std::thread worker_;
  // Events posted by a worker reach the controller only while it lives.
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace cv
