#include "retrieval/controller.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <string>

#include "net/conn_err.h"
#include "net/socket.h"
#include "platform/log.h"
#include "platform/prompts.h"
#include "platform/string_table.h"
#include "retrieval/automation.h"
#include "store/archive_access.h"
#include "store/archiving.h"
#include "store/cb_data.h"
#include "store/cb_file.h"
#include "store/clock.h"
#include "store/options_data.h"
#include "store/timer_data.h"

namespace cv {

std::atomic<int> g_bNetworkBusy{0};

namespace {

constexpr int kNewSourcesBit = 0x2;

// Workers run below the priority of the user-interface thread.
void LowerThreadPriority() {
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, tid);
  if (errno == 0) ::setpriority(PRIO_PROCESS, tid, now + 1);
}

bool CancelFlagsSet() { return g_bCancelRun.load() != 0 || g_HTTPCancel.load() != 0; }

// The last line of a run in a process without a main window: how it ended (`code`),
// the changes the disk refused, and the article pages it tried and could not fetch:
// those stored as error pages, and those of articles found again on their day, which
// kept the page an earlier run stored (itself an error page or not), with how to fetch
// them again.
std::string RunEndLine(int code, uint64_t changesNotStored, const StoredPages& pages) {
  std::string line = code == 0 ? "the download run has ended" : "the download run has failed";
  if (changesNotStored > 0)
    line = std::string(code == 0 ? "the download run ends with a failure: " : "the download run has failed: ") +
           std::to_string(changesNotStored) + " change(s) were not stored (each is named above)";
  const uint64_t failed = pages.errorPages + pages.kept;
  if (failed == 0) return line;
  line += std::string(changesNotStored > 0 ? "; " : ": ") + std::to_string(failed) + " of " +
          std::to_string(pages.stored + pages.kept) + " article pages could not be fetched";
  if (pages.kept == 0) {
    line += " and are stored as error pages";
  } else {
    line += ": ";
    if (pages.errorPages > 0)
      line += pages.errorPages == 1 ? std::string("1 is stored as an error page, and ")
                                    : std::to_string(pages.errorPages) + " are stored as error pages, and ";
    line += std::to_string(pages.kept) + (pages.kept == 1 ? " found again keeps" : " found again keep") +
            " the page an earlier run of the day stored";
    if (pages.keptErrorPages > 0) line += " (" + std::to_string(pages.keptErrorPages) + " of them an error page)";
  }
  return line + ": select them in Clipvane's article list and choose Modifica > Ricarica... to fetch them again";
}

}  // namespace

CMyWnd::CMyWnd(ControllerPorts ports)
    : ports_(std::move(ports)),
      host_(*ports_.host),
      agent_(*ports_.agent),
      appUnattended_(ports_.appUnattended ? ports_.appUnattended : &ownUnattended_),
      storeFailuresAtRunStart_(StoreFailureCount()) {}

CMyWnd::~CMyWnd() {
  *alive_ = false;
  StopWork();
  m_pProgressDlg.reset();
}

void CMyWnd::StopWork() {
  if (worker_.joinable()) {
    // The program is going: the work under way stops at its next step.
    CancelDownloadRun();
    worker_.join();
    // A run stopped because the program ends says nothing more of its end: why the
    // program ends was said where it was asked to.
    stoppedByTheEnd_ = true;
    m_pProgressDlg.reset();
    g_bCancelRun = 0;
    g_HTTPCancel = 0;
    g_bNetworkBusy = 0;
  }
}

int CMyWnd::UnattendedRetries() const {
  return ports_.unattendedRetries >= 0 ? ports_.unattendedRetries : UnattendedRetriesSetting();
}

void CMyWnd::Create() {
  // Once the program is up: by then an unattended start has said so.
  std::shared_ptr<std::atomic<bool>> alive = alive_;
  host_.Post([this, alive] {
    if (*alive && !appUnattended_->load()) ReportState();
  });
}

void CMyWnd::ReportState() {
  if (!agent_.PostSetState(0, 2)) return;
  int state = 0;
  {
    std::lock_guard<std::recursive_mutex> hold(SettingsLock());
    state = g_Options.autoDownload;
  }
  agent_.PostSetState(state, 0);
}

int64_t CMyWnd::OnSetState(int64_t wParam, int64_t lParam) {
  if (lParam == 0) {
    std::lock_guard<std::recursive_mutex> hold(SettingsLock());
    g_Options.autoDownload = static_cast<int>(wParam);
  } else if (lParam == 1) {
    agent_.SendTrayFrame(trayFrame_);
    trayFrame_ = (trayFrame_ + 1) % kTrayFrames;
  }
  return 1;
}

bool CMyWnd::BeginNetworkJob(NetworkJob job) {
  int holder = static_cast<int>(NetworkJob::kNone);
  if (!g_bNetworkBusy.compare_exchange_strong(holder, static_cast<int>(job))) return holder == static_cast<int>(job);
  g_HTTPCancel = 0;
  g_bCancelRun = 0;
  if (host_.EnsureConnection(false)) return true;
  ShowMessageId(kTextNoConnection, PromptIcon::kExclamation);
  // The cycle ends the usual way, which gives the network back.
  std::shared_ptr<std::atomic<bool>> alive = alive_;
  host_.Post([this, alive] {
    if (*alive) OnConnectionDone(0);
  });
  return false;
}

void CMyWnd::OnDogo(int64_t wParam) {
  // Refused while another job or an archiving run works; the agent asks again later.
  if (g_bNetworkBusy.load() != 0 || g_ArchivingBusy.load() || worker_.joinable()) {
    ReportState();
    return;
  }
  // Nothing can be stored into an archive this process may only read: the user who
  // asked is told, a run of the schedule is only logged.
  if (ArchiveReadOnly()) {
    LogLine("no download run: the archive is read-only (" + ArchiveReadOnlyReason() + ")");
    if (wParam != 0) ShowMessage(ArchiveReadOnlyRefusal(), PromptIcon::kExclamation);
    ReportState();
    return;
  }
  const bool frame = host_.HasMainFrame();
  if (frame) host_.PrepareFrameForRun();
  if (!BeginNetworkJob(NetworkJob::kDownloadRun)) return;
  if (wParam == 0) {
    appUnattended_->store(true);
    m_bUnattended = 1;
    if (frame) m_bUnattendedRun = 1;
  } else {
    m_bUnattended = 0;
    if (frame) m_bUnattendedRun = 0;
  }

  storeFailuresAtRunStart_ = StoreFailureCount();
  pagesAtRunStart_ = StoredPageCounts();
  runToldOnce_.reset();
  runToldOnce_ = std::make_unique<StoreFailureToldOnce>();
  m_pProgressDlg = host_.OpenProgress();
  runEnv_ = RunEnvironment{};
  runEnv_.db = Database();
  runEnv_.progress = m_pProgressDlg.get();
  runEnv_.unattended = appUnattended_->load();
  if (ports_.checkServerVersion) {
    const bool scheduled = m_bUnattended != 0;
    runEnv_.checkServerVersion = [check = ports_.checkServerVersion, scheduled] { return check(scheduled); };
  }
  runEnv_.noticeClock = ports_.noticeClock;
  runEnv_.unattendedRetries = UnattendedRetries();
  runEnv_.managerOptions = ports_.managerOptions;
  const auto proc = ports_.runProc ? ports_.runProc : DownloadThreadProc;
  std::shared_ptr<std::atomic<bool>> alive = alive_;
  worker_ = std::thread([this, alive, proc] {
    LowerThreadPriority();
    int code = 1;
    try {
      if (runEnv_.db) {
        code = proc(runEnv_);
      } else {
        LogLine("no database is open: the download run cannot store anything");
      }
    } catch (const std::exception& e) {
      LogLine(std::string("the download run stopped: ") + e.what());
      code = g_bCancelRun.load() != 0 ? 0 : 1;
    } catch (...) {
      code = g_bCancelRun.load() != 0 ? 0 : 1;
    }
    host_.Post([this, alive, code] {
      if (*alive) OnRunEnded(code);
    });
  });
}

void CMyWnd::JoinWorker() {
  if (worker_.joinable()) worker_.join();
}

void CMyWnd::OnRunEnded(int code) {
  JoinWorker();
  if (m_pProgressDlg) {
    m_pProgressDlg->RunDone(code);
    m_pProgressDlg.reset();
  }
  OnConnectionDone(code);
}

void CMyWnd::PostCycleEnd(int code) {
  std::shared_ptr<std::atomic<bool>> alive = alive_;
  host_.Post([this, alive, code] {
    if (*alive) OnCycleEnd(code);
  });
}

void CMyWnd::OnConnectionDone(int64_t wParam) {
  const int code = static_cast<int>(wParam);
  // The cycle ends exactly once, also when a follow-up ends it later or fails.
  auto once = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> alive = alive_;
  const std::function<void()> endCycle = [this, alive, once] {
    if (once->exchange(true)) return;
    host_.Post([this, alive] {
      if (*alive) OnCycleEnd(0);
    });
  };
  try {
    if (m_pProgressDlg && !worker_.joinable()) {
      m_pProgressDlg->RunDone(code);
      m_pProgressDlg.reset();
    }
    if (CancelFlagsSet()) {
      g_HTTPCancel = 0;
      DeleteRunMarkerFile();
      endCycle();
      return;
    }
    DeleteRunMarkerFile();
    if (code != 0) {
      if (host_.HasMainFrame() && m_bUnattended == 0 && g_bCancelRun.load() == 0) {
        CConnErrDlg notice(kTextNoInternet, ports_.noticeClock);
        notice.DoModal();
      }
      once->store(true);
      PostCycleEnd(code);
      return;
    }
    const bool unwatched = !host_.HasMainFrame() || m_bUnattendedRun != 0;
    const FollowUpSettings settings = CurrentFollowUpSettings();
    const int slot = g_Timer.IsScheduleDue();
    const FollowUpPlan plan = PlanFollowUps(settings, unwatched, slot);
    CCBData* db = Database();
    if (ports_.followUps) {
      RunFollowUps(plan, settings, slot, db ? &db->articles : nullptr, *ports_.followUps, endCycle);
    } else {
      endCycle();
    }
  } catch (const std::exception& e) {
    LogLine(std::string("the end of the run stopped: ") + e.what());
    if (!once->exchange(true)) PostCycleEnd(code);
  }
}

void CMyWnd::OnCycleEnd(int64_t wParam) {
  const int code = static_cast<int>(wParam);
  const bool frame = host_.HasMainFrame();
  // Whether somebody watched this run: a scheduled run keeps what is meant for the user
  // (the new sources) for the next run the user asks for.
  const bool attended = !appUnattended_->load();
  // The time of this run is written before the run's result is settled: the scheduler
  // reads it, so a Timer file the disk refused is a change not stored like any other.
  g_Timer.lastRun = NowSeconds();
  int timerError = 0;
  if (!g_Timer.Save(&timerError)) TellFileNotWritten(CTimerData::FilePath(), timerError);
  if (frame) {
    try {
      host_.RefreshFrameAfterRun();
    } catch (const std::exception& e) {
      LogLine(std::string("the main window was not refreshed after the run: ") + e.what());
    }
    m_bUnattendedRun = 1;
    // Somebody may be at the screen again: questions reach the user.
    appUnattended_->store(false);
  } else {
    // A process with nothing but this run ends with the run's code, and its log with
    // one line that says how the run ended. A run whose changes the disk refused
    // (articles, the settings, the time of the run) did not do its work, and whoever
    // started it learns so from the code and that line; pages that could not be
    // fetched leave the code alone (the run did its work), and the line counts them.
    const uint64_t refused = ChangesNotStored();
    const StoredPages now = StoredPageCounts();
    const StoredPages run{now.stored - pagesAtRunStart_.stored, now.errorPages - pagesAtRunStart_.errorPages,
                          now.kept - pagesAtRunStart_.kept, now.keptErrorPages - pagesAtRunStart_.keptErrorPages};
    if (!stoppedByTheEnd_) LogLine(RunEndLine(code, refused, run));
    host_.EndProcess(code == 0 && refused > 0 ? 1 : code);
  }

  g_bNetworkBusy = 0;
  m_bUnattended = 1;
  ReportState();

  if (frame && code == 0 && g_bCancelRun.load() == 0) {
    bool newSources = false;
    {
      std::lock_guard<std::recursive_mutex> hold(SettingsLock());
      newSources = (std::llabs(static_cast<long long>(g_Options.updateFlags)) & kNewSourcesBit) != 0;
    }
    // The announcement is cleared only once the user has seen it: a run nobody
    // watched, or a window that could not be shown, keeps it (and its saved copy).
    bool shown = false;
    if (newSources && attended) {
      try {
        shown = host_.ShowNewSources();
      } catch (const std::exception& e) {
        LogLine(std::string("the new sources were not shown: ") + e.what());
      }
    }
    if (shown) {
      std::lock_guard<std::recursive_mutex> hold(SettingsLock());
      int& word = g_Options.updateFlags;
      // For a negative word this clears bit 1 of its magnitude.
      word = word < 1 ? (word | kNewSourcesBit) : (word & ~kNewSourcesBit);
      SaveOptionsOrTell();
    }
    {
      std::lock_guard<std::recursive_mutex> hold(SettingsLock());
      if (g_Options.updateFlags < 0) {
        // A mark of an update to run, left by an older version: nothing is started
        // here, the system's package manager updates the program.
        g_Options.updateFlags = -g_Options.updateFlags;
        g_Options.Save();
        LogLine("a newer version of the program is available: update it with the system's package manager");
      }
    }
    host_.StartArchivingCheck();
  }
  host_.EnsureConnection(true);
  g_bCancelRun = 0;
  g_HTTPCancel = 0;
  runToldOnce_.reset();
}

uint64_t CMyWnd::ChangesNotStored() const { return StoreFailureCount() - storeFailuresAtRunStart_; }

void CMyWnd::OnReload(std::shared_ptr<ReloadRowSource> rows) {
  if (!rows) return;
  MessageRequest question;
  question.text = LoadResString(kTextReloadQuestion);
  question.icon = PromptIcon::kQuestion;
  question.buttons = PromptButtons::kYesNo;
  if (ThePrompts().Message(question) != kAnswerYes) return;
  const int count = rows->RowCount();
  const int focused = rows->FocusedSelectedRow();
  if (count <= 0 || focused < 0 || focused >= count) return;
  if (worker_.joinable() || g_ArchivingBusy.load() || !BeginNetworkJob(NetworkJob::kReload)) return;
  CCBData* db = Database();
  if (!db) {
    g_bNetworkBusy = 0;
    return;
  }

  m_pProgressDlg = host_.OpenProgress();
  host_.StopFindInArchive();
  reloadRows_ = rows;
  rows->HideCellTip();
  reloadEnv_ = ReloadEnvironment{};
  reloadEnv_.articles = &db->articles;
  reloadEnv_.progress = m_pProgressDlg.get();
  reloadEnv_.rows = rows->SelectedRows();
  reloadEnv_.focusedRow = focused;
  reloadEnv_.managerOptions = ports_.managerOptions;
  const auto proc = ports_.reloadProc ? ports_.reloadProc : ReloadWorkerProc;
  std::shared_ptr<std::atomic<bool>> alive = alive_;
  worker_ = std::thread([this, alive, proc] {
    LowerThreadPriority();
    int row = reloadEnv_.focusedRow;
    try {
      row = proc(reloadEnv_);
    } catch (const std::exception& e) {
      LogLine(std::string("the reload stopped: ") + e.what());
    } catch (...) {
      LogLine("the reload stopped on an unknown error");
    }
    host_.Post([this, alive, row] {
      if (*alive) OnReloadEnded(row);
    });
  });
}

void CMyWnd::OnReloadEnded(int row) {
  JoinWorker();
  if (m_pProgressDlg) {
    m_pProgressDlg->ReloadDone();
    m_pProgressDlg.reset();
  }
  std::shared_ptr<ReloadRowSource> rows = std::move(reloadRows_);
  // The network is given back once the worker is over, so a run can follow at once.
  g_bNetworkBusy = 0;
  if (rows) rows->ShowRow(row);
}

}  // namespace cv
