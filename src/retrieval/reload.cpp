/*
 * Fetches the chosen articles again and writes each new page to its stored record, all driven from
 * the calling thread. Each row becomes a download job that carries the region pattern read from
 * the old page; then one loop moves status lines to the progress window and finished jobs to the
 * article table until the manager is done, and a second loop stores what is left. The table is
 * opened for one article at a time and closed again. Cancelling stops the row updates here, but
 * jobs already finished are still stored.
 */
#include "retrieval/reload.h"

#include <thread>

#include "net/source_login.h"
#include "platform/log.h"
#include "platform/string_table.h"
#include "retrieval/article_job.h"
#include "retrieval/central_server.h"
#include "retrieval/page_markers.h"
#include "retrieval/run_progress.h"
#include "retrieval/store_article.h"
#include "sources/login_directory.h"
#include "sources/paper_data.h"
#include "sources/subscriptions.h"
#include "store/cb_article.h"
#include "store/options_data.h"
#include "store/central_host.h"

namespace cv {
namespace {

constexpr int kTextReloadingArticles = 129;
constexpr int kTextFetchError = 172;

class Reload {
 public:
  explicit Reload(ReloadEnvironment& env) : env_(env), progress_(env.progress), manager_(env.managerOptions) {}
  int Go();

 private:
  void WaitForWindow();
  // Takes one status line and shows it on its row.
  void ShowStatusLine();
  // Stores one finished job; false when the table did not open for writing.
  bool StoreOne();

  ReloadEnvironment& env_;
  // A copy of the environment's pointer, set to null when no window appears in time; the reload
  // then runs without display, so it is tested before each use.
  DownloadProgress* progress_;
  CDownloadManager manager_;
  // Counts the jobs taken from the manager whatever their outcome, so the progress bar also
  // advances for failures.
  int stored_ = 0;
};

void Reload::WaitForWindow() {
  if (!progress_) return;
  const auto deadline = std::chrono::steady_clock::now() + env_.windowWait;
  while (!progress_->HasWindow()) {
    // Checked after HasWindow, so even a wait of zero asks for the window once.
    if (std::chrono::steady_clock::now() >= deadline) {
      progress_ = nullptr;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void Reload::ShowStatusLine() {
  // The line is taken off the queue before the cancel test, so it is removed even when it is not
  // shown.
  const auto [state, address] = SplitStatusLine(manager_.RemoveStatusLine());
  if (!address.empty() && progress_ && g_bCancelRun == 0) progress_->SetRowState(address, state);
}

bool Reload::StoreOne() {
  CCBArticle& articles = *env_.articles;
  // The table is opened before a job is taken: if that fails, the job stays with the manager and
  // can be tried again.
  if (!articles.Open(0)) return false;
  std::unique_ptr<CDownloadManager::CDownloadThread> job = manager_.TakeFinished();
  if (job) {
    // Copied now because the job is given away on the next line, while the row still has to be
    // found by its address.
    const std::string url = job->url;
    const StoreOutcome outcome = StoreReloadedArticle(std::move(job), articles);
    ++stored_;
    if (g_bCancelRun == 0 && progress_) {
      ShowStatusLine();
      // The page came but has no record to go to: the row says it was not stored.
      if (outcome == StoreOutcome::kStaleRecord || outcome == StoreOutcome::kNotWritten)
        progress_->SetRowState(url, LoadResString(kTextFetchError));
      if (outcome == StoreOutcome::kDiskFull) progress_->SetRowState(url, LoadResString(kTextDiskFullRow));
      progress_->SetProgressPos(stored_);
    }
  }
  articles.Close();
  return true;
}

int Reload::Go() {
  // A disk that refuses the articles is said once for the whole reload.
  StoreFailureToldOnce toldOnce;
  WaitForWindow();
  if (progress_) progress_->SetCaption(LoadResString(kTextReloadingArticles));

  // The sources whose access the central service supplies need no login of their own.
  LoadManagedSubscriptions(CentralUserId());
  // The registry is installed before the manager starts and withdrawn only after the last finished
  // job has been dealt with.
  auto logins = std::make_shared<CHTTPManager>(MakeLoginDirectory(*PaperCatalogue::Current(), ClientAddressText()));
  logins->CreateSessions();
  InstallLoginRegistry(logins);

  int jobs = 0;
  for (const ReloadRow& row : env_.rows) {
    // Read before the fetch, while the record still holds the old page with its marker. The string
    // lasts only for this turn of the loop.
    const std::string pattern = StoredRegionPattern(*env_.articles, row);
    if (progress_) progress_->AddRow(row.url, row.source, row.title);
    manager_.AddJob(row.url, row.recordNumber, row.source, &pattern, row.reviewId);
    ++jobs;
  }
  if (progress_) progress_->SetReviewCount(jobs);
  manager_.Start();

  while (manager_.State() == 2) {
    ShowStatusLine();
    // StoreOne is tried only when something has finished; if the table does not open, the loop
    // goes to the wait and tries again on a later turn.
    if (manager_.FinishedCount() == 0 || !StoreOne()) manager_.WaitForFinished();
  }
  // The jobs that ended last; a table that stays closed to writing is tried a while.
  for (int attempts = 0; manager_.FinishedCount() > 0 && attempts < env_.drainAttempts;) {
    if (!StoreOne()) {
      // Only failed openings count, and a success does not reset them: with 50 attempts the pauses
      // add up to about five seconds.
      ++attempts;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  if (manager_.FinishedCount() > 0) LogLine("reloaded articles could not be stored: the article table stayed locked");
  // The main loop takes one or two lines per turn, so some may remain; these are shown until the
  // queue is empty.
  while (g_bCancelRun == 0 && progress_) {
    const std::string line = manager_.RemoveStatusLine();
    if (line.empty()) break;
    const auto [state, address] = SplitStatusLine(line);
    if (!address.empty()) progress_->SetRowState(address, state);
  }

  InstallLoginRegistry(nullptr);
  logins.reset();
  manager_.Stop();
  return env_.focusedRow;
}

}  // namespace

std::string StoredRegionPattern(CCBArticle& articles, const ReloadRow& row) {
  std::string pattern;
  if (!articles.Open(1)) return pattern;
  // The flag is switched off so that the text is read with the record, and put back before the
  // table is closed, since the caller shares this object.
  const bool skip = articles.skipText;
  articles.skipText = false;
  if (GoToListRow(articles, ListRowKey(static_cast<int32_t>(row.recordNumber), row.reviewId, row.url))) {
    // A copy, because the marker reader takes the page by reference and may change it.
    std::string page = articles.text;
    pattern = ReadStoredBeregMarker(page, false);
  }
  articles.skipText = skip;
  articles.Close();
  return pattern;
}

// The manager belongs to the local object, so jobs that could not be stored are gone when this
// returns.
int ReloadWorkerProc(ReloadEnvironment& env) {
  Reload reload(env);
  return reload.Go();
}

}  // namespace cv
