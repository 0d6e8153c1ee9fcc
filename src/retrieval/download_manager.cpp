// The download manager: waiting, running and done jobs, the dispatcher thread and
// the job threads.
#include "retrieval/download_manager.h"

#include <chrono>
#include <cstdlib>
#include <system_error>

#include "net/net_settings.h"
#include "net/socket.h"
#include "net/whttp.h"
#include "platform/string_table.h"
#include "retrieval/article_job.h"
#include "retrieval/store_article.h"
#include "store/cb_article.h"
#include "sources/paper_data.h"
#include "sources/text_util.h"

namespace cv {

void CDownloadManager::CQueue::AddTail(std::string line) {
  std::lock_guard<std::mutex> hold(lock_);
  lines_.push_back(std::move(line));
}

std::string CDownloadManager::CQueue::RemoveHead() {
  std::lock_guard<std::mutex> hold(lock_);
  if (lines_.empty()) return {};
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  return line;
}

size_t CDownloadManager::CQueue::GetCount() const {
  std::lock_guard<std::mutex> hold(lock_);
  return lines_.size();
}

void CDownloadManager::CDownloadThread::Prepare(const std::string& address, long record, const std::string* pattern) {
  state = kWaiting;
  url = address;
  recordNumber = record;
  regionPattern = pattern ? *pattern : std::string();
}

CDownloadManager::CDownloadManager() : CDownloadManager(Options{}) {}

CDownloadManager::CDownloadManager(Options options) : options_(std::move(options)) {
  if (!options_.jobProc) options_.jobProc = DownloadProc;
  if (!options_.catalogue) options_.catalogue = PaperCatalogue::Current();
  for (const auto& paper : options_.catalogue->Papers())
    if (paper.loginType != kLoginNone) loginSources_.insert(paper.id);
}

CDownloadManager::~CDownloadManager() { Stop(); }

int CDownloadManager::AddJob(const std::string& address, long record, const std::string& sourceName,
                             const std::string* pattern, int reviewId) {
  auto job = std::make_unique<CDownloadThread>();
  job->Prepare(address, record, pattern);
  job->sourceId = 0;
  for (const auto& paper : options_.catalogue->Papers()) {
    if (sources::EqualsIgnoreCase(paper.name, sourceName)) {
      job->sourceId = paper.id;
      break;
    }
  }
  job->reviewId = reviewId;
  InsertWaiting(std::move(job));
  return 1;
}

void CDownloadManager::AddJobWithId(const ArticleJobRequest& request) {
  auto job = std::make_unique<CDownloadThread>();
  job->Prepare(request.url, request.recordNumber, &request.regionPattern);
  job->sourceId = request.sourceId;
  job->reviewId = request.reviewId;
  job->refound = request.refound;
  InsertWaiting(std::move(job));
}

void CDownloadManager::InsertWaiting(JobPtr job) {
  job->owner = this;
  // The jobs of one source spread over the run instead of following each other. The
  // place wants a value of 0 to 32767, the range of the classic generator; the C
  // library's own range is wider here.
  const size_t at = RandomInsertPlace(std::rand() & 0x7FFF, waiting_.size());
  waiting_.insert(waiting_.begin() + static_cast<std::ptrdiff_t>(at), std::move(job));
}

void CDownloadManager::Start() {
  {
    std::lock_guard<std::mutex> hold(stateLock_);
    if (state_ != 1) return;
    state_ = 2;
  }
  try {
    dispatcher_ = std::thread([this] { DispatcherProc(); });
  } catch (const std::system_error&) {
    // No thread for the dispatcher: the manager ends at once, its jobs unstarted, so
    // that neither the owner nor Stop waits for it.
    {
      std::lock_guard<std::mutex> hold(stateLock_);
      state_ = 3;
    }
    std::lock_guard<std::mutex> hold(doneLock_);
    doneChanged_.notify_all();
  }
}

int CDownloadManager::State() const {
  std::lock_guard<std::mutex> hold(stateLock_);
  return state_;
}

int CDownloadManager::WaitingCount() {
  std::lock_guard<std::mutex> hold(stateLock_);
  return static_cast<int>(waiting_.size());
}

int CDownloadManager::FinishedCount() {
  std::lock_guard<std::mutex> hold(doneLock_);
  return static_cast<int>(done_.size());
}

std::vector<std::string> CDownloadManager::WaitingUrls() const {
  std::lock_guard<std::mutex> hold(stateLock_);
  std::vector<std::string> urls;
  for (const auto& job : waiting_) urls.push_back(job->url);
  return urls;
}

std::unique_ptr<CDownloadManager::CDownloadThread> CDownloadManager::TakeFinished() {
  std::lock_guard<std::mutex> hold(doneLock_);
  if (done_.empty()) return nullptr;
  JobPtr job = std::move(done_.front());
  done_.erase(done_.begin());
  return job;
}

void CDownloadManager::WaitForFinished() {
  std::unique_lock<std::mutex> hold(doneLock_);
  doneChanged_.wait_for(hold, std::chrono::milliseconds(kOwnerPauseMs),
                        [this] { return !done_.empty() || state_ != 2; });
}

bool CDownloadManager::StoreNextFinished(CCBArticle& articles, CQueryResult& result, RunProgress* progress) {
  JobPtr job = TakeFinished();
  if (!job) return true;
  const StoreOutcome outcome = StoreDownloadedArticle(std::move(job), result, articles, progress);
  return !((outcome == StoreOutcome::kNotWritten || outcome == StoreOutcome::kDiskFull) && articles.WriteRefused());
}

void CDownloadManager::StopStarting() {
  stopStarting_ = true;
  WakeDispatcher();
}

void CDownloadManager::Stop() {
  {
    std::unique_lock<std::mutex> hold(doneLock_);
    doneChanged_.wait(hold, [this] { return state_ != 2; });
  }
  if (dispatcher_.joinable()) dispatcher_.join();
  std::vector<JobPtr> left;
  {
    std::lock_guard<std::mutex> hold(stateLock_);
    for (auto& job : waiting_) left.push_back(std::move(job));
    waiting_.clear();
  }
  {
    std::lock_guard<std::mutex> hold(doneLock_);
    for (auto& job : done_) left.push_back(std::move(job));
    done_.clear();
  }
  {
    std::lock_guard<std::mutex> hold(runningLock_);
    for (auto& job : running_) left.push_back(std::move(job));
    running_.clear();
  }
  // The dispatcher collects every job it started before it ends; a thread still
  // attached here is joined all the same before its job goes.
  for (auto& job : left)
    if (job->thread_.joinable()) job->thread_.join();
}

bool CDownloadManager::NeedsLogin(int sourceId) const { return sourceId >= 0 && loginSources_.count(sourceId) != 0; }

void CDownloadManager::Pause(int ms) const {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void CDownloadManager::IdleWait(int ms) {
  std::unique_lock<std::mutex> hold(wakeLock_);
  wake_.wait_for(hold, std::chrono::milliseconds(ms > 0 ? ms : 1), [this] { return wakeFlag_; });
  wakeFlag_ = false;
}

void CDownloadManager::WakeDispatcher() {
  {
    std::lock_guard<std::mutex> hold(wakeLock_);
    wakeFlag_ = true;
  }
  wake_.notify_one();
}

void CDownloadManager::RunJob(CDownloadThread& job) {
  try {
    options_.jobProc(job);
  } catch (...) {
    // A procedure that throws still leaves a page that can be reloaded.
    try {
      job.fetched = false;
      job.page = MarkedErrorPage(job, 172);
      queue.AddTail(LoadResString(172) + " : " + job.url);
    } catch (...) {
    }
  }
  {
    std::lock_guard<std::mutex> hold(stateLock_);
    job.state = CDownloadThread::kDone;
  }
  WakeDispatcher();
}

void CDownloadManager::Launch(CDownloadThread& job) {
  try {
    job.thread_ = std::thread([this, &job] { RunJob(job); });
  } catch (const std::system_error&) {
    // No thread for it (the process is out of threads): the job ends at once with an
    // error page, and the next pass collects it like any other.
    job.fetched = false;
    job.page = MarkedErrorPage(job, 172);
    queue.AddTail(LoadResString(172) + " : " + job.url);
    job.state = CDownloadThread::kDone;
  }
}

void CDownloadManager::DispatcherProc() {
  const std::string receiving = LoadResString(173) + " : ";
  int started = 0;
  for (;;) {
    if (g_bCancelRun != 0 && g_HTTPCancel == 0) {
      // Every request of the active stack stops at its next step.
      if (g_bUseOwnSockets)
        CBlockingSocket::CancelAll();
      else
        CWHTTP::CancelAll();
      g_HTTPCancel = 1;
      Pause(options_.pauseMs);
    }

    // Collect the finished jobs and note the login sources that are busy.
    std::set<int> busy;
    {
      std::lock_guard<std::mutex> holdRunning(runningLock_);
      for (size_t i = 0; i < running_.size();) {
        CDownloadThread& job = *running_[i];
        if (job.state == CDownloadThread::kDone) {
          if (job.thread_.joinable()) job.thread_.join();
          {
            std::lock_guard<std::mutex> holdDone(doneLock_);
            done_.push_back(std::move(running_[i]));
          }
          doneChanged_.notify_all();
          running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(i));
          continue;
        }
        if (job.state == CDownloadThread::kRunning && NeedsLogin(job.sourceId)) busy.insert(job.sourceId);
        ++i;
      }
    }

    size_t waitingCount, runningCount;
    {
      std::lock_guard<std::mutex> hold(stateLock_);
      waitingCount = waiting_.size();
    }
    {
      std::lock_guard<std::mutex> hold(runningLock_);
      runningCount = running_.size();
    }

    const bool cancelled = g_bCancelRun != 0 || stopStarting_;
    if (runningCount >= kMaxRunning || waitingCount == 0 || cancelled) {
      IdleWait(options_.pauseMs);
    } else {
      bool launched = false;
      {
        std::lock_guard<std::mutex> holdState(stateLock_);
        for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
          CDownloadThread& job = **it;
          if (job.state != CDownloadThread::kWaiting || busy.count(job.sourceId) != 0) continue;
          job.state = CDownloadThread::kRunning;
          // Queued before the thread runs, so that a job that ends at once still has
          // its outcome after this line.
          queue.AddTail(receiving + job.url);
          std::lock_guard<std::mutex> holdRunning(runningLock_);
          running_.push_back(std::move(*it));
          waiting_.erase(it);
          Launch(*running_.back());
          launched = true;
          break;
        }
      }
      if (launched) {
        ++runningCount;
        --waitingCount;
        ++started;
        if (options_.onStarted) options_.onStarted(started);
        Pause(options_.pauseMs);
      } else {
        // Every waiting job belongs to a login source that is busy: wait for a job
        // to end rather than spin.
        IdleWait(options_.pauseMs);
      }
    }

    if (runningCount == 0 && (cancelled || waitingCount == 0)) break;
  }
  {
    std::lock_guard<std::mutex> hold(stateLock_);
    state_ = 3;
  }
  g_HTTPCancel = 0;
  {
    // Under the done lock, so that an owner between its test and its wait sees it.
    std::lock_guard<std::mutex> hold(doneLock_);
  }
  doneChanged_.notify_all();
}

}  // namespace cv
