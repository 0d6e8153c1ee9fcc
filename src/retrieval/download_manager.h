// The download manager: fetches a batch of article pages in parallel for its owner
// (the download run of one review, or the reload of selected articles).
//
// The owner adds every job before Start, then on its own thread takes the finished
// jobs one at a time and stores them, relaying the status lines meanwhile. Inside, a
// dispatcher thread starts one job thread per article: never more than 8 at once,
// never two at once for a source whose site needs a login (its login session serves
// one job at a time), at most one start per pass and a pause after each start, so
// that jobs start at most five a second. When the run's cancel flag is set the
// dispatcher cancels the active HTTP stack once, starts nothing more, waits for the
// running jobs and ends; the waiting ones are deleted unstarted by Stop.
//
// Invariants:
// - Locks are taken in one order: stateLock, runningLock, doneLock (the status queue
//   and the wake-up signals have locks of their own, never held with another).
// - A job's fields are written by its thread before its final state (3, under
//   stateLock); the dispatcher joins that thread before it moves the job to `done`,
//   so whoever takes a job from `done` sees everything the thread wrote.
// - Every thread the manager starts is joined: job threads by the dispatcher (or by
//   Stop), the dispatcher by Stop, which the destructor calls.
#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "retrieval/run_interfaces.h"

namespace cv {

class CPaperData;

class CDownloadManager final : public ArticleDownloads {
 public:
  // The status lines of the dispatcher and the job threads: "state : address".
  class CQueue {
   public:
    void AddTail(std::string line);
    // The oldest line, or an empty text when there is none.
    std::string RemoveHead();
    size_t GetCount() const;

   private:
    mutable std::mutex lock_;
    std::deque<std::string> lines_;
  };

  // One article job.
  class CDownloadThread {
   public:
    enum State { kNew = 0, kWaiting = 1, kRunning = 2, kDone = 3 };

    // Sets the job waiting with its address, record number and region pattern (empty
    // for null).
    void Prepare(const std::string& address, long record, const std::string* pattern);

    // Catalogue id of the source; 0 (AddJob) or -1 (the result parser) when the
    // source is not in the catalogue.
    int sourceId = 0;
    std::string url;
    // The page as the job left it: the repaired page, or an error page; empty until
    // the job has run.
    std::string page;
    std::string regionPattern;
    std::atomic<int> state{kNew};
    long recordNumber = 0;  // the article's record in ARTICLES
    CDownloadManager* owner = nullptr;
    int reviewId = 0;  // the review of the record: checked before the record is written
    // The record held an article of today before this run found it again: a failed
    // fetch leaves its stored text and category alone.
    bool refound = false;
    // True when `page` is the site's page (fetched, not cancelled); false when it is
    // an error page.
    bool fetched = false;

   private:
    friend class CDownloadManager;
    std::thread thread_;
  };

  using JobProc = std::function<void(CDownloadThread&)>;

  struct Options {
    JobProc jobProc;  // null: DownloadProc
    // The catalogue that tells which sources log in; null: the program's at
    // construction.
    std::shared_ptr<const CPaperData> catalogue;
    int pauseMs = 200;  // after each start and after a cancel; the longest idle wait
    // Called on the dispatcher thread right after a job's thread has started, with the
    // number started so far (before the pause).
    std::function<void(int started)> onStarted;
  };

  static constexpr int kMaxRunning = 8;
  static constexpr int kOwnerPauseMs = 300;

  CDownloadManager();
  explicit CDownloadManager(Options options);
  ~CDownloadManager() override;
  CDownloadManager(const CDownloadManager&) = delete;
  CDownloadManager& operator=(const CDownloadManager&) = delete;

  // Adds a job for the article at a random place among the waiting ones; the source
  // is looked up by name in the catalogue (case ignored; 0 when it is not there).
  // Only before Start. Returns 1.
  int AddJob(const std::string& address, long record, const std::string& sourceName, const std::string* pattern,
             int reviewId = 0);
  // The same with the source id known.
  void AddJobWithId(const ArticleJobRequest& request);

  // Starts the dispatcher (once; a second call does nothing).
  void Start() override;
  // Waits while the dispatcher runs, joins it, then deletes every job left.
  void Stop() override;

  // 1 idle, 2 running, 3 finished.
  int State() const;
  // The oldest finished job, or null; the caller owns it.
  std::unique_ptr<CDownloadThread> TakeFinished();
  // The addresses of the waiting jobs in the order they will be offered.
  std::vector<std::string> WaitingUrls() const;

  // ArticleDownloads, for the download run.
  void QueueJob(const ArticleJobRequest& job) override { AddJobWithId(job); }
  int WaitingCount() override;
  bool IsRunning() override { return State() == 2; }
  std::string RemoveStatusLine() override { return queue.RemoveHead(); }
  int FinishedCount() override;
  void WaitForFinished() override;
  bool StoreNextFinished(CCBArticle& articles, CQueryResult& result, RunProgress* progress) override;
  void StopStarting() override;

  CQueue queue;

 private:
  using JobPtr = std::unique_ptr<CDownloadThread>;

  void InsertWaiting(JobPtr job);
  void DispatcherProc();
  // Starts the job's thread; a thread that cannot be started leaves the job done with
  // an error page.
  void Launch(CDownloadThread& job);
  void RunJob(CDownloadThread& job);
  bool NeedsLogin(int sourceId) const;
  // Waits up to `ms` or until a job ends.
  void IdleWait(int ms);
  void Pause(int ms) const;
  void WakeDispatcher();

  Options options_;
  std::set<int> loginSources_;  // catalogue sources with a login type other than 0

  std::vector<JobPtr> waiting_;
  std::vector<JobPtr> done_;
  std::vector<JobPtr> running_;
  mutable std::mutex stateLock_;
  mutable std::mutex doneLock_;
  mutable std::mutex runningLock_;
  std::condition_variable doneChanged_;  // with doneLock_: a job reached done, or the dispatcher ended
  std::atomic<int> state_{1};
  std::atomic<bool> stopStarting_{false};  // StopStarting: the waiting jobs stay unstarted

  std::mutex wakeLock_;
  std::condition_variable wake_;  // a job thread ended
  bool wakeFlag_ = false;

  std::thread dispatcher_;
};

}  // namespace cv
