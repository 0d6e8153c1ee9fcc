// The download run's worker: the preparation (source catalogue, version check, the
// offer of a newer program, the schedule slot, the source logins, the run marker, the
// page package), then each review's search at the central server, whose answer the
// result parser turns into article records and fetched pages, and at the end the
// classifier's save. It runs on a thread of its own while the progress window shows
// what it does; it reaches the window only through DownloadProgress, and its owner
// (the controller) only through its result code.
//
// Invariants:
// - The reviews are worked on as copies taken under the review list's lock; a copy
//   is written back only when its review's work ended without a cancel.
// - The reviews searched are those of a snapshot of the review ids taken before the
//   first search, so that reviews added, deleted or re-sorted meanwhile neither get
//   skipped nor searched twice.
// - The run's login registry lives from the preparation to the clean-up; a job still
//   running keeps its own reference.
// - Every way out (cancel, failure, exception) goes through the clean-up, the
//   classifier's save and the result code.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "retrieval/download_manager.h"

namespace cv {

class CCBData;
class CQuery;
class DownloadProgress;
class NoticeClock;

// The one review the next run is limited to (-1: every enabled review); the main
// window's command for all the news sets it.
extern std::atomic<int32_t> g_nRunQueryId;

// Where a run tests its cancel flag, in run order.
enum class RunCheckpoint {
  kLoginsReady,     // the login sessions are made
  kMarkerMade,      // the run marker file exists
  kPackageFetched,  // the page package is unpacked
  kReviewBegun,     // a review's turn has come (its caption is shown)
  kFormBuilt,       // its search form is built
  kAnswerReceived,  // the central server answered
  kResultMade,      // the result object exists
  kResultsStored,   // the articles are fetched and stored
  kReviewDone,      // the review's objects are released
};

// The number of automatic retries the connection notice makes in an unattended run
// before the run gives up: the registry value "UnattendedRetries" (default 3).
int UnattendedRetriesSetting();

struct RunEnvironment {
  CCBData* db = nullptr;                  // the articles go into its ARTICLES wrapper
  DownloadProgress* progress = nullptr;   // null: no window
  bool unattended = false;                // the application's unattended flag
  // The version check with the central server: 1 when its reply was taken; below 1
  // the run ends with the failure code before any review is searched.
  std::function<int()> checkServerVersion;
  NoticeClock* noticeClock = nullptr;     // the connection notice's clock (null: the system's)
  int unattendedRetries = 3;
  // Told at every checkpoint, before the cancel flag is tested there.
  std::function<void(RunCheckpoint)> checkpoint;
  CDownloadManager::Options managerOptions;
  // How long the worker waits for the progress window to exist before it goes on
  // without it.
  std::chrono::milliseconds windowWait{30000};
};

// Runs the whole download run on the calling thread; the result code: 0 normal or
// cancelled, 1 when the central server could not be reached or the run failed.
int DownloadThreadProc(RunEnvironment& env);

// A copy of the review at `index` of the review list, taken under its read lock;
// std::out_of_range for an index outside the list.
CQuery CopyReviewAt(int index);

// The search request of a review for the user (form-encoded, fields in the server's
// order).
std::string BuildSearchForm(const CQuery& review, int userId);

// Whether a run searches the review: an enabled one when every review is asked for,
// or the one asked for (also when it is disabled).
bool ReviewIsSearched(const CQuery& review, int32_t runQueryId);

// "_YYYY_MM_DD.htm" of the local day of `when`.
std::string RunMarkerFileName(int64_t when);
// The marker file of the run under way ("" when none); any thread.
std::string RunMarkerFile();
void SetRunMarkerFile(std::string path);
// Deletes the marker file (when one is named) and forgets its name.
void DeleteRunMarkerFile();

}  // namespace cv
