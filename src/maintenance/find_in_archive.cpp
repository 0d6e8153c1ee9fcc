#include "maintenance/find_in_archive.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <cstring>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "panes/list_pane.h"
#include "panes/pane_host.h"
#include "panes/panes_strings.h"
#include "panes/row_cache.h"
#include "platform/prompts.h"
#include "platform/string_table.h"
#include "reviews/query_cache.h"
#include "reviews/query_lock.h"
#include "reviews/reg_matcher.h"
#include "reviews/text_tables.h"
#include "retrieval/page_prepare.h"
#include "store/cb_data.h"
#include "store/options_data.h"
#include "store/settings_text.h"

namespace cv {

namespace {
std::atomic<long> g_articlePauseUs{0};
}  // namespace

void SetFindArticlePause(std::chrono::microseconds pause) { g_articlePauseUs = static_cast<long>(pause.count()); }


// ---- the dialog's rules ----

void ApplyFindSwitchRule(FindDialogValues& v, bool wholeWordsClicked) {
  bool& clicked = wholeWordsClicked ? v.options.wholeWords : v.options.wildcards;
  bool& other = wholeWordsClicked ? v.options.wildcards : v.options.wholeWords;
  bool& otherEnabled = wholeWordsClicked ? v.wildcardsEnabled : v.wholeWordsEnabled;
  if (clicked) other = false;
  otherEnabled = !clicked;
}

const FindToken kFindTokens[6] = {
    {32836, "Qualsiasi carattere", ".", 1},
    {32837, "Carattere compreso nella gamma...", "[]", 1},
    {32838, "Carattere NON compreso nella gamma...", "[^]", 2},
    {32840, "Oppure", "|", 1},
    {32841, "0 o più caratteri", "*", 1},
    {32842, "1 o più caratteri", "+", 1},
};

int InsertFindToken(std::string& text, int from, int to, int command) {
  const int size = static_cast<int>(text.size());
  from = std::clamp(from, 0, size);
  to = std::clamp(to, from, size);
  for (const FindToken& t : kFindTokens) {
    if (t.command != command) continue;
    text.replace(static_cast<size_t>(from), static_cast<size_t>(to - from), t.token);
    return from + t.caret;
  }
  return to;
}

std::string FindTextProblem(const FindDialogValues& v) {
  if (!v.options.wildcards) return std::string();
  FindMatcher matcher(v.text, v.options);
  return matcher.CompileError() == 0 ? std::string() : matcher.ErrorText();
}

// ---- preparing a page ----

namespace {

// The position of the first "<script" at or after `from`, in any letter case.
size_t FindScriptTag(const std::string& page, size_t from, const char* tag) {
  const size_t n = std::strlen(tag);
  for (size_t at = page.find('<', from); at != std::string::npos; at = page.find('<', at + 1)) {
    if (page.size() - at < n) return std::string::npos;
    size_t i = 1;
    while (i < n && FoldChar(page[at + i]) == tag[i]) ++i;
    if (i == n) return at;
  }
  return std::string::npos;
}

// Cuts every SCRIPT element: from "<SCRIPT" up to its ">", then the fewest characters
// up to a "</SCRIPT" followed by its ">". The search goes on a few characters before
// the cut, so a tag that the cut joins together is found as a search from the start
// would find it.
void CutScripts(std::string& page) {
  size_t from = 0;
  for (;;) {
    const size_t open = FindScriptTag(page, from, "<script");
    if (open == std::string::npos) return;
    const size_t openEnd = page.find('>', open + 7);
    if (openEnd == std::string::npos) return;
    size_t close = FindScriptTag(page, openEnd + 1, "</script");
    size_t closeEnd = std::string::npos;
    while (close != std::string::npos && (closeEnd = page.find('>', close + 8)) == std::string::npos)
      close = FindScriptTag(page, close + 1, "</script");
    if (close == std::string::npos || closeEnd == std::string::npos) return;
    page.erase(open, closeEnd + 1 - open);
    from = open > 8 ? open - 8 : 0;
  }
}

void PrepareFindTextInPlace(std::string& page) {
  std::string head;
  PrepareArticlePage(page, head, false);
  if (g_Options.removeScripts != 0) CutScripts(page);
}

}  // namespace

std::string PrepareFindText(std::string& page) {
  PrepareFindTextInPlace(page);
  return page;
}

// ---- the worker ----

namespace {

// The record numbers of every live article of the table, in the order of tag "ID".
std::vector<int32_t> AllRecords(CCBArticle& a) {
  std::vector<int32_t> records;
  a.skipText = true;
  if (!a.Open(1)) {
    a.skipText = false;
    return records;
  }
  a.set_no_exchange(true);
  if (TagIndex* ix = a.Index(); ix != nullptr && ix->Select("ID") == 0) {
    for (int rc = ix->Top(); rc == kSeekFound && !ix->AtEnd(); rc = ix->Skip(1)) {
      const long recno = ix->Recno();
      if (a.table()->Go(recno) != 0) continue;
      if (a.table()->Deleted()) continue;
      records.push_back(static_cast<int32_t>(recno));
      if (FindStopRequested()) break;
    }
  }
  a.Close();
  a.skipText = false;
  return records;
}

// Tells the list its row count and the progress window its position, not for every
// article: the list hears of the first match at once and then at most every 200 ms,
// the bar moves in steps of half a percent.
class Reporter {
 public:
  Reporter(CCache& cache, FindProgress* progress, int total)
      : cache_(cache), progress_(progress), generation_(cache.Generation()),
        step_(std::max(1, total / 200)) {}

  void Matched(int rows) {
    const auto now = std::chrono::steady_clock::now();
    if (posted_ == 0 || now - lastPost_ >= std::chrono::milliseconds(200)) Post(rows, now);
  }
  void Examined(int n) {
    if (progress_ != nullptr && n % step_ == 0) progress_->SetPosition(n);
  }
  void Finish(int rows, int examined) {
    if (RowCountSink* list = cache_.ListWindow()) list->PostItemCount(generation_, rows, 0);
    if (progress_ != nullptr) progress_->SetPosition(examined);
  }

 private:
  void Post(int rows, std::chrono::steady_clock::time_point now) {
    if (RowCountSink* list = cache_.ListWindow())
      list->PostItemCount(generation_, rows, kCountNoInvalidateAll | kCountNoScroll);
    posted_ = rows;
    lastPost_ = now;
  }

  CCache& cache_;
  FindProgress* progress_;
  uint64_t generation_;
  int step_;
  int posted_ = 0;
  std::chrono::steady_clock::time_point lastPost_{};
};

}  // namespace

namespace {

// Whether an article's stored memo holds the search text: the memo decoded, the page
// prepared and turned into text (unless the HTML code is searched), then the test.
bool Examine(FindMatcher& matcher, const std::string& memo) {
  ArticleMemo m;
  DecodeArticleMemo(memo, m);
  std::string& page = m.text;
  const FindOptions& o = matcher.Options();
  if (o.htmlCode) return matcher.Matches(page, false);
  PrepareFindTextInPlace(page);
  int tag = 0;
  HtmlToText(tag, page, !o.caseSensitive);
  return matcher.Matches(page, !o.caseSensitive);
}

// Decompressing the pages is most of a search's work: a few threads examine the
// articles that the search's thread reads from the table, and the matches are
// appended in the order of the records, as one thread would append them.
class Examiners {
 public:
  struct Slot {
    int32_t recno = 0;
    std::string memo;
    bool matched = false;
    bool done = false;
  };
  // `commit` gets each examined article in record order; false ends the search.
  using Commit = std::function<bool(const Slot&)>;

  Examiners(const FindDialogValues& v, int threads, Commit commit)
      : commit_(std::move(commit)), ring_(static_cast<size_t>(std::max(1, threads) * 4)) {
    for (int i = 0; i < threads; ++i) {
      threads_.emplace_back([this, v] {
        LowerThisThreadPriority();
        FindMatcher matcher(v.text, v.options);
        Work(matcher);
      });
    }
  }
  ~Examiners() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      quit_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  // The slot the next article goes into, once there is room (older articles are
  // committed meanwhile); null when a commit ended the search.
  Slot* Next() {
    std::unique_lock<std::mutex> hold(mutex_);
    if (!CommitDone(hold)) return nullptr;
    while (tail_ - head_ == ring_.size()) {
      WaitForHead(hold);
      if (!CommitDone(hold)) return nullptr;
    }
    Slot& slot = At(tail_);
    slot.done = false;
    slot.matched = false;
    return &slot;
  }
  // The slot filled by the caller goes to the threads.
  void Queue() {
    bool wake = false;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      ++tail_;
      wake = idle_ > 0;
    }
    // Threads that are busy take the article when they are done: only an idle one is
    // woken, which saves a switch per article.
    if (wake) work_.notify_one();
  }
  // Waits for the articles in hand and commits them.
  void Finish() {
    std::unique_lock<std::mutex> hold(mutex_);
    while (head_ < tail_) {
      WaitForHead(hold);
      if (!CommitDone(hold)) break;
    }
  }

 private:
  Slot& At(uint64_t n) { return ring_[n % ring_.size()]; }

  void WaitForHead(std::unique_lock<std::mutex>& hold) {
    readerWaiting_ = true;
    done_.wait(hold, [this] { return At(head_).done; });
    readerWaiting_ = false;
  }

  // Commits the examined articles at the head; false once a commit said stop.
  bool CommitDone(std::unique_lock<std::mutex>&) {
    while (!stopped_ && head_ < tail_ && At(head_).done) {
      if (!commit_(At(head_))) stopped_ = true;
      ++head_;
    }
    if (stopped_) head_ = tail_;
    return !stopped_;
  }

  void Work(FindMatcher& matcher) {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
      ++idle_;
      work_.wait(hold, [this] { return quit_ || taken_ < tail_; });
      --idle_;
      if (quit_) return;
      Slot& slot = At(taken_++);
      hold.unlock();
      const bool matched = Examine(matcher, slot.memo);
      hold.lock();
      slot.matched = matched;
      slot.done = true;
      if (readerWaiting_) done_.notify_one();
    }
  }

  Commit commit_;
  std::vector<Slot> ring_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable work_, done_;
  uint64_t head_ = 0, taken_ = 0, tail_ = 0;
  int idle_ = 0;               // threads waiting for an article
  bool readerWaiting_ = false;  // the search's thread waits for the oldest article
  bool quit_ = false;
  bool stopped_ = false;
};

// Threads that examine articles: one less than the processors, at most three.
int ExaminerThreads() {
  const unsigned n = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(n > 1 ? n - 1 : 1u, 1u, 3u));
}

}  // namespace

int FindInArchiveProc(FindJob job) {
  CCache& cache = *job.cache;
  CCBArticle& a = cache.Database().articles;
  const FindDialogValues& v = job.values;
  std::vector<int32_t> records =
      v.scope == kScopeCurrentFolder ? std::move(job.records) : AllRecords(a);
  const int total = static_cast<int>(records.size());
  if (job.progress != nullptr) job.progress->SetRange(total);

  // The review names of the rows, as the review list holds them now (the first review
  // of an id wins).
  std::unordered_map<int32_t, std::string> names;
  {
    CQueryLock lock(true);
    for (int i = 0; i < g_QueryCache.GetSize(); ++i) {
      const CQuery* q = g_QueryCache.GetAt(i);
      names.emplace(q->id, q->name);
    }
  }

  Reporter report(cache, job.progress, total);
  int matches = 0, examined = 0;
  if (!FindStopRequested() && total > 0 && a.Open(1)) {
    // The search's thread only reads each record's memo as stored (no fields, no
    // dates); the examiners decode it. A match is read whole when it is committed.
    a.set_no_exchange(true);
    xbase::Table& t = *a.table();
    const int textField = t.FieldIndex("TEXT");
    const auto commit = [&](const Examiners::Slot& slot) {
      if (slot.matched && t.Go(slot.recno) == 0) {
        ListRowRecord row{};
        a.FillListRow(&row);
        if (const auto it = names.find(row.reviewId); it != names.end()) {
          const size_t n = std::min(sizeof row.reviewName - 1, it->second.size());
          std::memcpy(row.reviewName, it->second.data(), n);
        }
        // A list that can grow no more is cut here (the cache told the user).
        if (!cache.AppendRow(row)) return false;
        report.Matched(++matches);
      }
      report.Examined(++examined);
      return true;
    };
    Examiners examiners(v, ExaminerThreads(), commit);
    for (const int32_t recno : records) {
      if (FindStopRequested()) break;
      if (const long pause = g_articlePauseUs.load(); pause > 0) std::this_thread::sleep_for(std::chrono::microseconds(pause));
      Examiners::Slot* slot = examiners.Next();
      if (slot == nullptr) break;
      slot->recno = recno;
      // A record deleted since the list was filled is passed over: an empty memo
      // holds no text.
      if (t.Go(recno) != 0 || t.Deleted() || textField < 0 || t.ReadMemo(textField, slot->memo) != 0)
        slot->memo.clear();
      examiners.Queue();
    }
    examiners.Finish();
    a.Close();
  }
  report.Finish(matches, examined);
  if (job.progress != nullptr) job.progress->Ended(matches);
  EndFindRun();
  return matches;
}

FindInArchiveSearch::~FindInArchiveSearch() { Stop(); }

bool FindInArchiveSearch::Start(FindJob job) {
  if (!BeginFindRun()) return false;
  if (worker_.joinable()) worker_.join();
  FindProgress* progress = job.progress;
  try {
    worker_ = std::thread([job = std::move(job)]() mutable {
      LowerThisThreadPriority();
      FindInArchiveProc(std::move(job));
    });
  } catch (const std::system_error&) {
    if (progress != nullptr) progress->Ended(0);
    EndFindRun();
    return false;
  }
  return true;
}

void FindInArchiveSearch::Stop() {
  StopFindInArchive();
  if (worker_.joinable()) worker_.join();
}

// ---- the command ----

bool OnFindInArchive(FindWindows& windows, FindInArchiveSearch& search) {
  if (search.Running()) return false;
  PaneHost& host = ThePaneHost();
  FindDialogValues values;
  ListPane* list = host.OpenListMode() != 0 ? host.List() : nullptr;
  if (list == nullptr) values.scope = kScopeOnlyAll;

  host.HideCategoryWindow();
  const bool ok = windows.AskFind(values);
  host.ShowCategoryWindow();
  TrimWhiteSpace(values.text);
  if (!ok || values.text.empty()) return false;
  if (const std::string problem = FindTextProblem(values); !problem.empty()) {
    windows.Notice(problem);
    return false;
  }
  if (values.scope == kScopeOnlyAll) values.scope = kScopeAllFolders;

  if (list == nullptr) {
    if (!windows.HasTreePane()) return false;
    host.SwitchArticlePanes(kModeReview);
    list = host.List();
    if (list == nullptr) return false;
    values.scope = kScopeAllFolders;
  }

  FindJob job;
  job.values = values;
  if (values.scope == kScopeCurrentFolder) {
    const CCache& cache = list->Cache();
    const int rows = cache.Rows() != nullptr ? cache.RowCount() : 0;
    job.records.reserve(static_cast<size_t>(rows));
    for (int i = 0; i < rows; ++i) job.records.push_back(cache.Row(i)->recno);
  }
  if (!list->BeginFoundRows()) {
    windows.Notice(LoadResString(IDS_NO_MEMORY));
    return false;
  }
  // The article shown belongs to the rows that are gone; the caption names the search.
  host.ShowHomePage(true);
  list->Port().SetCaption(FoundRowsCaption(values.text, std::nullopt, false));
  job.cache = &list->Cache();
  job.progress = windows.OpenFindProgress(values.text);
  return search.Start(std::move(job));
}

namespace {

// `format` with its first `mark` replaced by `value` (the user's text is never a format).
std::string Put(std::string format, const std::string& mark, const std::string& value) {
  if (const size_t at = format.find(mark); at != std::string::npos) format.replace(at, mark.size(), value);
  return format;
}

}  // namespace

std::string FoundRowsCaption(const std::string& text, std::optional<int> matches, bool stopped) {
  if (!matches) return Put(LoadResString(kTextFindCaption), "%s", text);
  const int n = *matches;
  const int id = n <= 0 ? kTextFindCaptionNone : n == 1 ? kTextFindCaptionOne : kTextFindCaptionMany;
  std::string caption = Put(Put(LoadResString(id), "%d", std::to_string(n)), "%s", text);
  if (stopped) caption += LoadResString(kTextFindStopped);
  return caption;
}

void AnnounceFindEnd(FindWindows& windows, const std::string& text, int matches, bool stopped) {
  PaneHost& host = ThePaneHost();
  ListPane* list = host.OpenListMode() != 0 ? host.List() : nullptr;
  // Another selection filled the list meanwhile: its caption is that selection's.
  if (list == nullptr || !list->ShowsFoundRows()) return;
  list->Port().SetCaption(FoundRowsCaption(text, matches, stopped));
  if (matches == 0 && !stopped) windows.Notice(Put(LoadResString(kTextFindNothing), "%s", text));
}

}  // namespace cv
