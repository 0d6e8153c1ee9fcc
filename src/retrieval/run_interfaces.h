// What the search-result parser needs of the download manager and of the progress
// dialog, as two small interfaces: the manager fetches the article pages on threads of
// its own and stores the finished ones on the owner's thread; the dialog lives on the
// user-interface thread and is reached only through its row, caption and progress
// operations. The download run installs the real ones; tests put recording fakes in
// their place.
#pragma once
#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace cv {

class CCBArticle;
class CQueryResult;
class RunProgress;

// The cancel flag of the current download run or reload: set by the progress dialog's
// cancel button, polled by the run, the download manager and the article jobs.
extern std::atomic<int> g_bCancelRun;

// A download job as the result parser asks for it.
struct ArticleJobRequest {
  std::string url;            // the address as the article's record holds it
  long recordNumber = 0;      // the article's record in ARTICLES
  std::string regionPattern;  // the source's region pattern; may be empty
  int sourceId = -1;          // catalogue id of the source; -1 when it is not in the catalogue
  int reviewId = 0;           // the review the record belongs to
  // The record held an article of today before this run found it again: when the new
  // fetch fails, the stored text and category stay as they are.
  bool refound = false;
};

// Where a new job goes among n waiting jobs, for r the next value (0 to 32767) of the
// pseudo-random generator: floor(r / 32768 * n), so 0 when none waits and never past
// the last waiting job; the fetches of one source spread over the run.
size_t RandomInsertPlace(int r, size_t n);

// A status line "state : address" split at its first " : "; a line without it is
// taken whole as the address, with the state "-".
std::pair<std::string, std::string> SplitStatusLine(std::string_view line);

// The download manager of one review's result, as its owner drives it.
class ArticleDownloads {
 public:
  virtual ~ArticleDownloads() = default;
  // Adds a job at a random place among the waiting ones (RandomInsertPlace). Only
  // before Start.
  virtual void QueueJob(const ArticleJobRequest& job) = 0;
  virtual int WaitingCount() = 0;
  virtual void Start() = 0;
  // True while the manager runs (its dispatcher has not ended).
  virtual bool IsRunning() = 0;
  // The oldest status line of the manager's threads, or an empty text.
  virtual std::string RemoveStatusLine() = 0;
  // The number of finished jobs that wait for their owner.
  virtual int FinishedCount() = 0;
  // The owner's pause when no job has finished yet (at most 300 ms).
  virtual void WaitForFinished() = 0;
  // Takes the oldest finished job and stores it into its article record (the caller
  // holds the ARTICLES wrapper open for writing); `progress` (null when the run shows
  // none) gets its row state. False when the archive refused the store (a file
  // refused its write: a full or failing disk).
  virtual bool StoreNextFinished(CCBArticle& articles, CQueryResult& result, RunProgress* progress) = 0;
  // Starts no further job; the running ones end as usual and are collected.
  virtual void StopStarting() = 0;
  // Waits until the manager no longer runs and deletes every job it still holds.
  virtual void Stop() = 0;
};

// The progress dialog of a download run, as the workers use it.
class RunProgress {
 public:
  virtual ~RunProgress() = default;
  // One row per address (a second row for the same address is not added).
  virtual void AddRow(const std::string& url, const std::string& source, const std::string& title) = 0;
  virtual void SetRowState(const std::string& url, const std::string& state) = 0;
  // The number of jobs queued for the current review (sizes the bar).
  virtual void SetProgressRange(int jobs) = 0;
  virtual void SetProgressPos(int position) = 0;
  // The number of reviews already begun, and the job count of the current one.
  virtual int ReviewIndex() = 0;
  virtual int JobCount() = 0;
  // Switches the redrawing of the operations list on or off.
  virtual void SetListRedraw(bool on) = 0;
};

}  // namespace cv
