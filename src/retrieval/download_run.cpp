#include "retrieval/download_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "classify/bayes.h"
#include "net/conn_err.h"
#include "net/http_chooser.h"
#include "net/net_settings.h"
#include "net/source_login.h"
#include "net/url.h"
#include "platform/folders.h"
#include "platform/log.h"
#include "platform/prompts.h"
#include "platform/string_table.h"
#include "retrieval/article_job.h"
#include "retrieval/central_server.h"
#include "retrieval/query_result.h"
#include "retrieval/run_progress.h"
#include "retrieval/run_prompts.h"
#include "retrieval/search_results.h"
#include "retrieval/server_files.h"
#include "reviews/query_cache.h"
#include "sources/login_directory.h"
#include "sources/paper_data.h"
#include "store/cb_data.h"
#include "store/cb_file.h"
#include "store/clock.h"
#include "store/options_data.h"
#include "store/registry.h"
#include "store/timer_data.h"
#include "store/central_host.h"

namespace cv {

std::atomic<int32_t> g_nRunQueryId{-1};

namespace {

constexpr int kTextConnecting = 159;
constexpr int kTextSyncingFiles = 160;
constexpr int kTextFetchingReview = 347;
constexpr int kTextCentralServerUnreachable = 780;
constexpr int kTextUpdateByPackageManager = 781;
constexpr int kSearchReceiveTimeout = 300;  // seconds
constexpr int kUpdateOffered = 0x1;
constexpr int kUpdatePostponed = 0x10;
constexpr int kStatusNoResultSection = -12;
constexpr int kNoResultSection = -1;

std::mutex g_markerLock;
std::string g_markerFile;

bool Cancelled() { return g_bCancelRun.load() != 0; }

// The review's date in UTC as the server reads it: "%Y%m%d%H%M%S".
std::string UtcStamp(int64_t when) {
  const time_t t = static_cast<time_t>(when);
  std::tm tm{};
  if (!gmtime_r(&t, &tm)) return {};
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &tm);
  return text;
}

// Creates the marker file anew (or empties it); a link in its place is not followed.
bool CreateMarkerFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// The offer of a newer version. Nothing is fetched or started here: updating the
// program is the work of the system's package manager, which the user is told when
// they ask for the update. Either way the offer is not repeated for the files now
// known to be newer.
void OfferProgramUpdate(bool unattended) {
  int flags = 0;
  {
    std::lock_guard<std::recursive_mutex> hold(SettingsLock());
    flags = g_Options.updateFlags;
  }
  if ((flags & kUpdateOffered) == 0) return;
  if ((flags & kUpdatePostponed) != 0) {
    LogLine("a newer version of the program is offered; the user postponed it before, so it is not asked again");
    return;
  }
  if (unattended) {
    LogLine("a newer version of the program is offered; nobody is at the screen, so the offer waits for a run "
            "asked for by the user");
    return;
  }
  if (TheRunPrompts().OfferProgramUpdate() == kIdOk) {
    LogLine("a newer version of the program is offered and the user accepted: the system's package manager "
            "updates it");
    ShowMessageId(kTextUpdateByPackageManager, PromptIcon::kInformation);
  } else {
    LogLine("a newer version of the program is offered and was postponed by the user");
  }
  std::lock_guard<std::recursive_mutex> hold(SettingsLock());
  g_Options.updateFlags |= kUpdatePostponed;
  SaveOptionsOrTell();
}

// Posts the form until it is answered, the user gives up or the run is cancelled.
bool PostSearch(const std::string& form, std::string& answer, const RunEnvironment& env) {
  CHTTP_Chooser http;
  if (!http.SetUrl(ServerPageUrl("search_mycv.php"), GetProxyAddress(true), GetProxyUserName(), GetProxyPassword()))
    return false;
  const int previous = http.SetReceiveTimeout(kSearchReceiveTimeout);
  ConnErrRetry retry(kTextCentralServerUnreachable, env.unattended, env.noticeClock, env.unattendedRetries);
  bool answered = false;
  for (;;) {
    answer.clear();
    if (http.Post(answer, form.c_str()) == 0) {
      answered = true;
      break;
    }
    LogLine("the search request failed: " + http.LastError());
    if (Cancelled() || !retry.AskRetry()) break;
  }
  http.SetReceiveTimeout(previous);
  http.Close();
  return answered;
}

class Run {
 public:
  explicit Run(RunEnvironment& env) : env_(env), progress_(env.progress) {}
  int Go();

 private:
  // Tells the observer, then tests the cancel flag.
  bool CancelledAt(RunCheckpoint where) {
    if (env_.checkpoint) env_.checkpoint(where);
    return Cancelled();
  }
  void WaitForWindow();
  void Searches();
  // One review; false ends the loop.
  bool SearchReview(int index, int32_t id, int& searched);
  void CleanUp();

  RunEnvironment& env_;
  DownloadProgress* progress_;
  int code_ = 0;
  int reviewCount_ = 0;  // c: the reviews of the snapshot
  bool produced_ = false;
  std::shared_ptr<CHTTPManager> logins_;
};

void Run::WaitForWindow() {
  if (!progress_) return;
  const auto deadline = std::chrono::steady_clock::now() + env_.windowWait;
  while (!progress_->HasWindow()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      LogLine("the progress window did not appear: the run goes on without it");
      progress_ = nullptr;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int Run::Go() {
  // A disk that refuses the articles is said once for the whole run, not once per
  // review (each review's own record is still written in its place in between).
  StoreFailureToldOnce toldOnce;
  g_SeenUrls.clear();
  WaitForWindow();
  if (progress_) progress_->SetCaption(LoadResString(kTextConnecting));

  if (env_.unattended || PaperCatalogue::Current()->Papers().empty()) {
    PaperCatalogue::Reload();
    LoadAllQueries();
  }
  const int version = env_.checkServerVersion ? env_.checkServerVersion() : 1;
  if (version < 1) {
    code_ = 1;
  } else {
    OfferProgramUpdate(env_.unattended);
    if (CentralUserId() != 0) {
      Searches();
    } else {
      // The searches carry the user's number at the central server; without one the
      // run ends normally, and the log is where a user who named a server finds why.
      LogLine("the user's number at the central server (the setting \"id\") is not set: no review is searched");
    }
  }

  // The model learnt in this run: a file the disk refused is a change not stored.
  if (!TheBayesClassifier().Save() && !TheBayesClassifier().Path().empty()) {
    const int error = errno;
    TellFileNotWritten(TheBayesClassifier().Path(), error);
  }
  if (!Cancelled() && progress_) progress_->SetReviewCaption(reviewCount_, "");
  return code_;
}

void Run::Searches() {
  const int slot = g_Timer.IsScheduleDue();
  const bool searchesOff = (slot == 1 && g_Options.searchSlot[0] == 0) || (slot == 2 && g_Options.searchSlot[1] == 0);
  if (env_.unattended && searchesOff) {
    LogLine("the schedule slot asks for no download: no review is searched");
    CleanUp();
    return;
  }

  const std::shared_ptr<const CPaperData> catalogue = PaperCatalogue::Current();
  logins_ = std::make_shared<CHTTPManager>(MakeLoginDirectory(*catalogue, ClientAddressText()));
  logins_->CreateSessions();
  InstallLoginRegistry(logins_);
  if (CancelledAt(RunCheckpoint::kLoginsReady)) return CleanUp();

  const std::string marker = DataFolder() + RunMarkerFileName(NowSeconds());
  if (!CreateMarkerFile(marker)) LogLine("the run marker " + marker + " could not be made");
  SetRunMarkerFile(marker);
  // The reviews of this run: their ids now, in list order.
  std::vector<int32_t> ids;
  {
    CQueryLock read(true);
    for (int i = 0; i < g_QueryCache.GetSize(); ++i) ids.push_back(g_QueryCache.GetAt(i)->id);
  }
  reviewCount_ = static_cast<int>(ids.size());
  if (CancelledAt(RunCheckpoint::kMarkerMade)) return CleanUp();

  const int32_t asked = g_nRunQueryId.load();
  int toSearch = 0;
  for (const int32_t id : ids) {
    CQuery copy;
    GetQueryCopy(copy, id);
    if (copy.id == id && ReviewIsSearched(copy, asked)) ++toSearch;
  }
  if (progress_) progress_->SetReviewCount(toSearch);

  if (progress_) progress_->SetCaption(LoadResString(kTextSyncingFiles));
  DownloadHtmlPackage();
  if (CancelledAt(RunCheckpoint::kPackageFetched)) return CleanUp();

  int searched = 0;
  try {
    for (int i = 0; i < static_cast<int>(ids.size()) && !Cancelled(); ++i)
      if (!SearchReview(i, ids[static_cast<size_t>(i)], searched)) break;
  } catch (const std::exception& e) {
    LogLine(std::string("the download run stopped: ") + e.what());
    if (!Cancelled()) code_ = 1;
  } catch (...) {
    LogLine("the download run stopped on an unknown error");
    if (!Cancelled()) code_ = 1;
  }
  CleanUp();
}

bool Run::SearchReview(int index, int32_t id, int& searched) {
  CQuery copy;
  GetQueryCopy(copy, id);
  // A review deleted since the snapshot is passed over.
  if (copy.id != id) return true;
  const int64_t t0 = NowSeconds();
  if (!ReviewIsSearched(copy, g_nRunQueryId.load())) return true;
  if (progress_) {
    progress_->DeleteAllRows();
    progress_->SetReviewCaption(searched, copy.name);
    progress_->SetListRedraw(false);
  }
  ++searched;
  if (CancelledAt(RunCheckpoint::kReviewBegun)) return false;

  const std::string form = BuildSearchForm(copy, CentralUserId());
  const int32_t dateState = copy.dateState;
  copy.date = t0;
  copy.dateState = 1;
  if (CancelledAt(RunCheckpoint::kFormBuilt)) return false;

  std::string answer;
  if (!PostSearch(form, answer, env_)) {
    if (!Cancelled()) {
      LogLine("the central server did not answer the search of \"" + copy.name + "\": the run ends");
      code_ = 1;
    }
    return false;
  }
  if (CancelledAt(RunCheckpoint::kAnswerReceived)) return false;

  CQueryResult result(std::make_unique<CDownloadManager>(env_.managerOptions));
  if (CancelledAt(RunCheckpoint::kResultMade)) return false;
  if (progress_) progress_->SetCaption(LoadResString(kTextFetchingReview) + "\n" + copy.name);

  ResultRun run(env_.db->articles);
  run.progress = progress_;
  // A review never searched, or asked again from a date, brings today's articles anew:
  // they give way to the new ones only once these are stored.
  run.replaceToday = dateState == 0 || dateState == 2;
  const int r = ProcessSearchResults(copy, index, answer, result, run);
  if (run.refused) {
    // The archive takes no more articles (a full or failing disk): the run stops here,
    // says why once and fails. The review keeps its date, so that the next run asks
    // again for what this one could not store.
    const CCBArticle& articles = env_.db->articles;
    const int error = articles.repair_refused() != 0 ? articles.repair_refused() : articles.system_error();
    LogLine("the download run stops: the archive refused the articles of \"" + copy.name + "\" (" +
            (error != 0 ? std::string(std::strerror(error)) : TableErrorText(articles.last_error())) + ")");
    code_ = 1;
    return false;
  }
  if (CancelledAt(RunCheckpoint::kResultsStored)) return false;
  if (r >= 1) {
    copy.status = 0;
    produced_ = true;
  } else if (r == kNoResultSection) {
    copy.status = kStatusNoResultSection;
  }
  std::string error;
  if (!SaveQueryLocked(copy, 0, &error)) LogLine("the review \"" + copy.name + "\" was not saved: " + error);
  return !CancelledAt(RunCheckpoint::kReviewDone);
}

void Run::CleanUp() {
  InstallLoginRegistry(nullptr);
  logins_.reset();
  if (!produced_) DeleteRunMarkerFile();
}

}  // namespace

int UnattendedRetriesSetting() {
  return static_cast<int>(ReadRegistryDword(RegRoot::CurrentUser, kProductKey, "UnattendedRetries",
                                            ConnErrRetry::kMaxUnattendedRetries));
}

int DownloadThreadProc(RunEnvironment& env) {
  Run run(env);
  return run.Go();
}

CQuery CopyReviewAt(int index) {
  CQueryLock read(true);
  if (index < 0 || index >= g_QueryCache.GetSize()) throw std::out_of_range("no review at this index");
  return *g_QueryCache.GetAt(index);
}

std::string BuildSearchForm(const CQuery& review, int userId) {
  CPostData form;
  form.AddString("Spoken", LoadResString(516));
  form.AddString("name", std::to_string(static_cast<long>(userId)));
  form.AddString("testo", review.keywords);
  if (!review.excluded.empty()) form.AddString("not", review.excluded);
  for (const int32_t section : review.sections) form.AddInt("Categorie", section);
  for (const int32_t source : review.sources) form.AddInt("Giornale", source);
  if (review.dateState != 0) form.AddString("data", UtcStamp(review.date));
  form.AddInt("max", review.maxResults);
  form.AddString("version", LoadResString(517));
  form.AddString("language", LoadResString(516));
  form.AddString(".submit", "Invia query");
  form.AddString(".cgifields", "Giornale");
  form.AddString(".cgifields", "Categorie");
  return form.Body();
}

bool ReviewIsSearched(const CQuery& review, int32_t runQueryId) {
  const bool disabled = (review.flags & 1) != 0;
  if (disabled) return runQueryId == review.id;
  return runQueryId == -1 || runQueryId == review.id;
}

std::string RunMarkerFileName(int64_t when) {
  std::tm tm{};
  if (!ToLocalTime(when, tm)) return "_0000_00_00.htm";
  char name[64];
  std::snprintf(name, sizeof name, "_%02d_%02d_%02d.htm", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return name;
}

std::string RunMarkerFile() {
  std::lock_guard<std::mutex> hold(g_markerLock);
  return g_markerFile;
}

void SetRunMarkerFile(std::string path) {
  std::lock_guard<std::mutex> hold(g_markerLock);
  g_markerFile = std::move(path);
}

void DeleteRunMarkerFile() {
  std::lock_guard<std::mutex> hold(g_markerLock);
  if (!g_markerFile.empty()) ::unlink(g_markerFile.c_str());
  g_markerFile.clear();
}

}  // namespace cv
