/*
 * Fills, sorts and edits the article list's rows, and walks the same articles for exports.
 * SetQuery resets the cache, Start launches a worker, and Fill copies each selected article into a
 * file mapping that grows in place, publishing the row count as it goes. Sorting and row removal
 * then work directly on those mapped rows and need the worker to have finished. ResetCache is the
 * common way back: it stops the worker, then releases mapping and file. ListRowWalk bypasses the
 * rows and reads through the holder's database object, whose article wrapper carries shared
 * switches that each user puts back.
 */
#include "panes/row_cache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <future>
#include <unordered_map>

#include "classify/categories.h"
#include "panes/pane_host.h"
#include "panes/panes_strings.h"
#include "platform/folders.h"
#include "platform/string_table.h"
#include "reviews/query_cache.h"
#include "reviews/text_tables.h"
#include "store/article_view.h"
#include "store/cb_data.h"
#include "store/cb_relation.h"
#include "store/registry_settings.h"

namespace cv {

std::mutex g_CacheMutex;

namespace {

int Sign(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Case-insensitive comparison of two NUL-terminated row fields of `size` bytes,
// through the code-page 1252 fold table.
int CompareText(const char* a, const char* b, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    // The folded bytes are compared as unsigned values, so accented letters, which lie above 0x7F,
    // do not sort before the plain ones.
    const unsigned char ca = Byte(FoldChar(a[i])), cb = Byte(FoldChar(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
  return 0;
}

void CopyField(char* dst, size_t size, const std::string& text) {
  // Text that is too long is cut to leave room for the NUL: a field of 8 bytes keeps 7 characters.
  // The size must be at least 1, or size - 1 wraps round.
  const size_t n = std::min(size - 1, text.size());
  std::memcpy(dst, text.data(), n);
  dst[n] = '\0';
}

// The clock is read once, so it is the counter that moves each attempt on to another number. The
// existence test is only a first sieve: another process may take the name afterwards, which
// CreateTempFile settles with O_EXCL.
std::string FreshTempName() {
  static std::atomic<unsigned> counter{0};
  const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    const unsigned digits =
        static_cast<unsigned>((static_cast<unsigned long long>(tick) / 1000000ULL + counter++ + ::getpid()) % 100000);
    std::snprintf(name, sizeof name, "CVC%05u.tmp", digits);
    const std::string path = PrivateTempFolder() + name;
    if (::access(path.c_str(), F_OK) != 0) return path;
  }
  return PrivateTempFolder() + "CVC" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
}

// The data folder of the tables and the folder of the article table, as the program's
// wrappers use them at the moment (the archive view moves the latter).
std::string CurrentDataFolder() {
  const std::string views = FolderOfTablePath(CCBView::s_path);
  return views.empty() ? DataFolder() : views;
}

// The article table the list shows (the archive view moves it).
ArticleTableRef CurrentArticleTable() {
  ArticleTableRef shown = ShownArticleTable();
  if (shown.folder.empty()) shown.folder = CurrentDataFolder();
  return shown;
}

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

void Notify(int captionId, const std::string& text) {
  ThePaneHost().Notice(LoadResString(captionId), text);
}

}  // namespace

std::string FolderOfTablePath(const std::string& path) {
  // "/a/b/views" gives "/a/b/". A path without a slash gives an empty string, which
  // CurrentDataFolder takes as the sign to use the default data folder.
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

uint64_t TotalPhysicalMemory() {
  static const uint64_t total = [] {
    const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
    // sysconf returns -1 when it cannot tell; 1 GiB is then assumed.
    return pages > 0 && size > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(size) : uint64_t{1} << 30;
  }();
  return total;
}

CCache::CCache() {
  const ArticleTableRef shown = CurrentArticleTable();
  database_ = std::make_unique<CCBData>(CurrentDataFolder(), shown.folder, shown.name);
  database_->compactOnClose = false;
}

void CCache::FollowShownTable() {
  const ArticleTableRef shown = CurrentArticleTable();
  CCBArticle& a = database_->articles;
  // The worker reads through this same wrapper, so it may be bound to another table only while no
  // fill runs.
  if (a.TableName() != shown.name || a.Folder() != shown.folder)
    a.SetUpTable(&database_->engine(), shown.folder, shown.name);
}

// The worker uses this object, and destroying a std::thread that is still joinable ends the
// program, so the reset has to join it first.
CCache::~CCache() { ResetCache(); }

bool CCache::SetQuery(RowCountSink* listWindow, RowSelectSink* notifyWindow) {
  ResetCache();
  listWindow_ = listWindow;
  tempName_ = FreshTempName();
  notifyWindow_ = notifyWindow;
  rowToSelect = -1;
  return true;
}

bool CCache::CreateTempFile() {
  if (fd_ >= 0) return true;
  if (tempName_.empty()) tempName_ = FreshTempName();
  for (int attempt = 0; attempt < 10; ++attempt) {
    // O_EXCL makes creation fail when the name already exists, so another file is never opened or
    // overwritten. Only that failure is worth a new name; any other error would come back and ends
    // the attempts.
    fd_ = ::open(tempName_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      // The rows are this process's alone: the name goes at once, so that no file is
      // left behind whatever happens to the program.
      ::unlink(tempName_.c_str());
      return true;
    }
    if (errno != EEXIST) return false;
    tempName_ = FreshTempName();
  }
  return false;
}

// An earlier worker must have been joined before this call, as ResetCache does, because assigning
// to a joinable std::thread ends the program. The sort expression and direction are cleared, so a
// fill runs in the walk's default order.
bool CCache::Start(const std::string& filterExpression) {
  if (!CreateTempFile()) return false;
  FollowShownTable();
  filter = filterExpression;
  sortExpression.clear();
  ascending = 0;
  // The flag is raised before the thread exists. A reset that follows at once can then clear it,
  // and the worker cannot set it again.
  runFlag_.store(1);
  const uint64_t generation = ++generation_;
  std::promise<void> started;
  std::future<void> running = started.get_future();
  worker_ = std::thread([this, generation, signal = std::move(started)]() mutable {
    signal.set_value();
    Fill(generation);
  });
  running.wait();
  return true;
}

// The order matters: the flag asks the worker to stop, the wait joins it, and only then may the
// rows be unmapped under it. The new generation number makes posts still queued from the old fill
// recognisable as stale.
void CCache::ResetCache() {
  runFlag_.store(0);
  WaitCacheIdle();
  ++generation_;
  Unmap();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!tempName_.empty()) ::unlink(tempName_.c_str());
  SetCount(0);
  capacity_ = 0;
  ascending = 0;
  cutNoticeShown_ = false;
}

void CCache::WaitCacheIdle() {
  // The join comes before the lock: a worker still waiting for g_CacheMutex could never finish if
  // this thread held it. For the same reason no caller may hold that mutex.
  if (worker_.joinable()) worker_.join();
  // Any other cache's fill as well: the worker holds the mutex from start to end.
  std::lock_guard<std::mutex> idle(g_CacheMutex);
}

bool CCache::Reserve() {
  if (reserved_ != nullptr) return true;
  for (int64_t rows = kReservedRows; rows >= kRowStep; rows /= 2) {
    // PROT_NONE with MAP_NORESERVE claims addresses but no memory. The full range is 16777216 rows
    // of 1500 bytes, about 25 GB of address space; where that is refused, half is tried, and so on
    // down to one step.
    void* p = ::mmap(nullptr, static_cast<size_t>(rows) * kRowBytes, PROT_NONE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p != MAP_FAILED) {
      reserved_ = p;
      reservedRows_ = rows;
      rows_ = static_cast<ListRowRecord*>(p);
      return true;
    }
  }
  return false;
}

void CCache::Unmap() {
  // The file mappings lie inside the reserved range, so this one call removes them too.
  if (reserved_ != nullptr) ::munmap(reserved_, static_cast<size_t>(reservedRows_) * kRowBytes);
  reserved_ = nullptr;
  reservedRows_ = 0;
  rows_ = nullptr;
  capacity_ = 0;
}

bool CCache::CreateRowMapping(int n) {
  if (n < 1) n = 1;
  if (fd_ < 0 || !Reserve()) return false;
  // Rounds up to whole steps: 1024 rows stay 1024, 1025 become 2048. A step is 1024 * 1500 =
  // 1536000 bytes, or 375 pages of 4096, so each extension starts at a page boundary, as mmap
  // demands of the address and the file offset.
  const int64_t want = (static_cast<int64_t>(n) + kRowStep - 1) / kRowStep * kRowStep;
  if (want <= capacity_) return true;
  if (want > reservedRows_) return false;
  const off_t from = static_cast<off_t>(capacity_) * static_cast<off_t>(kRowBytes);
  const off_t length = static_cast<off_t>(want - capacity_) * static_cast<off_t>(kRowBytes);
  // The file's blocks are taken now, so that a full disk shows here and not as a
  // fault when a row is written.
  const int err = ::posix_fallocate(fd_, from, length);
  if (err != 0) {
    char text[512];
    std::snprintf(text, sizeof text, "CreateFileMapping(%d x %x = %lld) failed: %s", n,
                  static_cast<unsigned>(kRowBytes), static_cast<long long>(n) * static_cast<long long>(kRowBytes),
                  std::strerror(err));
    Notify(IDS_CANNOT_CONTINUE, text);
    return false;
  }
  void* at = reinterpret_cast<char*>(rows_) + from;
  // MAP_FIXED replaces the reserved pages just behind the rows already mapped, so pointers to
  // earlier rows stay valid.
  void* p = ::mmap(at, static_cast<size_t>(length), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd_, from);
  if (p == MAP_FAILED) return false;
  capacity_ = static_cast<int>(want);
  return true;
}

void CCache::Fill(uint64_t generation) {
  std::lock_guard<std::mutex> hold(g_CacheMutex);
  if (listWindow_) listWindow_->PostItemCount(generation, 0, kCountNoScroll);
  std::unordered_map<int32_t, std::string> titles(257);
  {
    // The titles are copied once under the review list's lock, which is released before the long
    // walk, so other users of the list need not wait for the whole fill.
    CQueryLock lock(true);
    for (int i = 0; i < g_QueryCache.GetSize(); ++i) {
      const CQuery* q = g_QueryCache.GetAt(i);
      titles[q->id] = q->name;
    }
  }
  // The fill may have been cancelled while it waited for the mutex or the review list.
  if (runFlag_.load() != 0) {
    CCBArticle& a = database_->articles;
    int64_t capacity = std::max(1, a.EstimateRecordCount());
    // Allows one row for each 3000 bytes of memory, twice a row's size. The limit affects only the
    // first mapping, since later growth does not look at it.
    const uint64_t byMemory = TotalPhysicalMemory() / 3000;
    if (byMemory < static_cast<uint64_t>(capacity)) capacity = static_cast<int64_t>(std::max<uint64_t>(byMemory, 1));
    // The first mapping holds a few steps of rows at most; a larger selection grows it
    // as its rows arrive, so a small one never claims file space for the whole table.
    const int first = static_cast<int>(std::min<int64_t>(capacity, kFirstMappedRows));
    // When the first size fails, two thirds and then half are tried: 8192 rows, then 5460 (rounded
    // up to 6144), then 4096.
    const bool mapped = CreateRowMapping(first) || CreateRowMapping(std::max(1, first / 3 * 2)) ||
                        CreateRowMapping(std::max(1, first / 2));
    if (!mapped) {
      Notify(IDS_CANNOT_CONTINUE, LoadResString(IDS_NO_MEMORY));
    } else {
      int n = 0;
      SetCount(0);
      if (a.Open(1)) {
        a.skipText = true;
        CRelation walk;
        if (!walk.Init(&a, filter, sortExpression, ascending != 0)) {
          a.skipText = false;
          a.Close();
          if (listWindow_) listWindow_->PostItemCount(generation, 0, kCountNoInvalidateAll | kCountNoScroll);
          runFlag_.store(0);
          return;
        }
        int32_t lastId = 0;
        const std::string* lastTitle = nullptr;
        for (bool more = walk.Top(0); more; more = walk.Skip(0)) {
          // A full mapping grows; only when it cannot is the list cut, and the user told.
          if (n >= capacity_ && !CreateRowMapping(std::max(capacity_ * 2, n + kRowStep))) {
            char text[512];
            std::snprintf(text, sizeof text, LoadResString(IDS_LIST_CUT).c_str(), n);
            Notify(IDS_CANNOT_CONTINUE, text);
            break;
          }
          // A step of rows is made writable in one go: a fault per page costs more.
          if (n % kRowStep == 0)
            ::madvise(rows_ + n, static_cast<size_t>(std::min(kRowStep, capacity_ - n)) * kRowBytes, MADV_POPULATE_WRITE);
          ListRowRecord* row = rows_ + n;
          a.FillListRow(row);
          // Neighbouring rows of one review share a single lookup. The pointer stays good because
          // the map is not changed during the walk.
          if (lastTitle == nullptr || row->reviewId != lastId) {
            auto it = titles.find(row->reviewId);
            lastTitle = it == titles.end() ? nullptr : &it->second;
            lastId = row->reviewId;
          }
          if (lastTitle != nullptr) CopyField(row->reviewName, sizeof row->reviewName, *lastTitle);
          ++n;
          if (listWindow_ && n % 1000 == 0) {
            // The count is stored before it is posted, and with release order, so a window that
            // reads it finds those rows completely written.
            SetCount(n);
            listWindow_->PostItemCount(generation, n, kCountNoInvalidateAll | kCountNoScroll);
          }
          // Tested after the row has been counted, so a cancelled fill leaves no half-written row
          // within the count.
          if (runFlag_.load() == 0) break;
        }
        walk.Free();
        a.skipText = false;
        a.Close();
      }
      SetCount(n);
      if (listWindow_) {
        listWindow_->PostItemCount(generation, n, kCountNoInvalidateAll | kCountNoScroll);
        if (n == 0) {
          rowToSelect = -1;
        } else {
          // A wanted row beyond the end becomes the last one: row 50 of a 20-row list selects row
          // 19. A value of -1 selects nothing.
          if (rowToSelect > n - 1) rowToSelect = n - 1;
          if (rowToSelect >= 0 && notifyWindow_) notifyWindow_->PostSelectRow(generation, rowToSelect);
        }
      }
    }
  }
  runFlag_.store(0);
}

int CCache::CompareRows(const ListRowRecord& a, const ListRowRecord& b, int key) const {
  const int k = key == 0 ? sortKey : key;
  int c = 0;
  switch (k) {
    case 0: c = Sign(a.read, b.read); break;
    case 1: c = Sign(a.relevance, b.relevance); break;
    case 2: c = CompareText(a.title, b.title, sizeof a.title); break;
    case 3: c = CompareText(a.paper, b.paper, sizeof a.paper); break;
    case 4: c = CompareText(a.section, b.section, sizeof a.section); break;
    // Whole 64-bit times: dates after 2038 sort after the ones before.
    case 5: c = Sign(a.date, b.date); break;
    case 6: c = Sign(a.artDate, b.artDate); break;
    case 7: c = CompareText(a.reviewName, b.reviewName, sizeof a.reviewName); break;
    case 8: c = Sign(a.category, b.category); break;
    case 9: c = CompareText(a.url, b.url, sizeof a.url); break;
    default: return 0;
  }
  // An explicit key always compares in descending order; key 0 uses the cache's sort key and
  // follows the ascending flag. With key 1, relevance 80 against 60 gives 1, turned into -1, so 80
  // comes first.
  return (key != 0 || ascending == 0) ? -c : c;
}

// Ties go to the newer date, then to the higher relevance, whichever way the main column is
// sorted. Rows equal in all of these give false both ways, which the sorting loops rely on to
// stop.
bool CCache::After(const ListRowRecord& a, const ListRowRecord& b) const {
  int c = CompareRows(a, b, 0);
  if (c == 0 && sortKey != 5) c = CompareRows(a, b, 5);
  if (c == 0 && sortKey != 1) c = CompareRows(a, b, 1);
  return c > 0;
}

namespace {

void SwapRows(ListRowRecord* a, ListRowRecord* b) {
  // memcpy may not copy a row onto itself, and the partition can ask for just that.
  if (a == b) return;
  ListRowRecord t;
  std::memcpy(&t, a, sizeof t);
  std::memcpy(a, b, sizeof t);
  std::memcpy(b, &t, sizeof t);
}

}  // namespace

// Sorts only roughly: stretches of five rows or fewer are left as they are for InsertionSort to
// finish.
void CCache::QuickSort(int lo, int hi) {
  ListRowRecord* r = rows_;
  while (hi - lo >= 5) {
    const int mid = lo + (hi - lo) / 2;
    if (After(r[lo], r[mid])) SwapRows(&r[lo], &r[mid]);
    if (After(r[lo], r[hi])) SwapRows(&r[lo], &r[hi]);
    if (After(r[mid], r[hi])) SwapRows(&r[mid], &r[hi]);
    // The three swaps have put the first, middle and last rows in order. The middle one becomes
    // the pivot and is parked at hi - 1, where it stops the upward scan, while r[lo] stops the
    // downward one; neither loop needs a bounds test.
    SwapRows(&r[mid], &r[hi - 1]);
    ListRowRecord pivot;
    std::memcpy(&pivot, &r[hi - 1], sizeof pivot);
    int i = lo, j = hi - 1;
    for (;;) {
      while (After(pivot, r[++i])) {
      }
      while (After(r[--j], pivot)) {
      }
      if (i >= j) break;
      SwapRows(&r[i], &r[j]);
    }
    // The pivot moves from its parking place to its final position i, so neither side has to
    // include it again.
    SwapRows(&r[i], &r[hi - 1]);
    // The smaller side first and the larger one in this loop: the stack stays shallow
    // whatever the rows.
    if (j - lo < hi - (i + 1)) {
      QuickSort(lo, j);
      lo = i + 1;
    } else {
      QuickSort(i + 1, hi);
      hi = j;
    }
  }
}

// After QuickSort a row is out of place only within its own short stretch, so the inner loop makes
// few steps.
void CCache::InsertionSort() {
  ListRowRecord* r = rows_;
  const int n = RowCount();
  ListRowRecord held;
  for (int k = 1; k < n; ++k) {
    if (!After(r[k - 1], r[k])) continue;
    std::memcpy(&held, &r[k], sizeof held);
    int j = k;
    while (j > 0 && After(r[j - 1], held)) --j;
    // Opens the gap with one block move: for k = 7 and j = 4, rows 4 to 6 move to 5 to 7 and the
    // held row goes into 4.
    std::memmove(&r[j + 1], &r[j], static_cast<size_t>(k - j) * kRowBytes);
    std::memcpy(&r[j], &held, sizeof held);
  }
}

void CCache::SortRows() {
  const int n = RowCount();
  if (rows_ == nullptr || n < 2) return;
  QuickSort(0, n - 1);
  InsertionSort();
}

// Changes the list only, not the article table. No fill may be running, because Fill keeps its own
// count and would store it over this one.
void CCache::RemoveRow(int k) {
  const int n = RowCount();
  if (rows_ == nullptr || k < 0 || k >= n) return;
  std::memmove(&rows_[k], &rows_[k + 1], static_cast<size_t>(n - k - 1) * kRowBytes);
  SetCount(n - 1);
}

int CCache::FindRecord(int32_t recno) const {
  const int n = RowCount();
  for (int i = 0; i < n && rows_ != nullptr; ++i)
    if (rows_[i].recno == recno) return i;
  return -1;
}

void CCache::DeleteAllRecords() {
  PaneHost& host = ThePaneHost();
  if (host.FrameExists() && host.FindInArchiveRunning()) host.StopFindInArchive();
  // The reset empties the list but keeps the filter and the sort expression, so the walk below
  // still selects the same articles.
  ResetCache();
  CCBArticle& a = database_->articles;
  if (!a.Open(0)) return;
  a.skipText = true;
  CRelation walk;
  if (walk.Init(&a, filter, sortExpression, ascending != 0)) {
    for (bool more = walk.Top(1); more; more = walk.Skip(1)) {
      a.DeleteRecord();
      ++g_Settings.deletedArticles;
    }
  }
  walk.Free();
  a.skipText = false;
  a.Close();
}

bool CCache::BeginRows() {
  ResetCache();
  // Rebinding has to follow the reset, which guarantees that this cache's worker is done with the
  // wrapper.
  FollowShownTable();
  tempName_ = FreshTempName();
  if (!CreateTempFile()) return false;
  ++generation_;
  SetCount(0);
  return CreateRowMapping(kRowStep);
}

bool CCache::AppendRow(const ListRowRecord& row) {
  const int n = RowCount();
  if (rows_ == nullptr) return false;
  // Capacity at least doubles, 1024 to 2048 to 4096, so many appended matches need few mappings.
  if (n >= capacity_ && !CreateRowMapping(std::max(capacity_ * 2, n + kRowStep))) {
    if (!cutNoticeShown_) {
      cutNoticeShown_ = true;
      char text[512];
      std::snprintf(text, sizeof text, LoadResString(IDS_LIST_CUT).c_str(), n);
      Notify(IDS_CANNOT_CONTINUE, text);
    }
    return false;
  }
  std::memcpy(&rows_[n], &row, sizeof row);
  // Counted only after the copy, so a reader on another thread never reaches an unfinished row.
  SetCount(n + 1);
  return true;
}

// ---- the export walk ----

namespace {

std::unique_ptr<CCache::CListRow> MakeListRow(CCBArticle& a) {
  auto row = std::make_unique<CCache::CListRow>();
  row->title = a.title;
  row->author = a.author;
  row->source = a.source;
  row->section = a.section;
  row->categoryName = GetCategoryName(a.category);
  row->relevance = a.relevance;
  row->read = a.read;
  row->date = a.date;
  row->artDate = a.artDate;
  row->recno = static_cast<int>(a.RecNo());
  row->reviewId = a.reviewId;
  row->text = a.text;
  row->url = a.url;
  row->textPrefix = a.abstractText;
  // An extension is handed over only together with attachment bytes.
  if (!a.blob.empty()) {
    row->attachment = a.blob;
    row->attachmentExt = a.attachmentExt;
  }
  row->category = a.category;
  return row;
}

}  // namespace

// Runs at the end of a walk, on failure and from the destructor; walking_ keeps the table from
// being closed twice. The switches go back to false because the holder's other readers use the
// same wrapper.
void ListRowWalk::End() {
  walk_.Free();
  if (walking_) {
    CCBArticle& a = holder_.Database().articles;
    a.skipText = false;
    a.rawText = false;
    a.Close();
  }
  walking_ = false;
}

// The first call opens the table and goes to the first article; later calls step on by one. Every
// null result leaves the walk ended, so calling again without `stop` starts over from the first
// article.
std::unique_ptr<CCache::CListRow> ListRowWalk::Next(bool skipText, bool rawMemo, bool stop) {
  CCBArticle& a = holder_.Database().articles;
  if (!walking_) {
    if (stop) return nullptr;
    if (!a.Open(1)) return nullptr;
    // Set before Init so that End also closes the table when Init fails.
    walking_ = true;
    if (!walk_.Init(&a, holder_.filter, holder_.sortExpression, holder_.ascending != 0)) {
      End();
      return nullptr;
    }
    // Both switches must be in place before Top reads the first record.
    a.skipText = skipText;
    a.rawText = rawMemo;
    if (!walk_.Top(1)) {
      End();
      return nullptr;
    }
  } else if (stop || !walk_.Skip(1)) {
    End();
    return nullptr;
  }
  return MakeListRow(a);
}

int ListRowWalk::Count() {
  CCBArticle& a = holder_.Database().articles;
  // Gives 0 during a walk too, since counting would move and then close the table that the walk is
  // reading.
  if (walking_ || !a.Open(1)) return 0;
  int count = 0;
  CRelation walk;
  if (walk.Init(&a, holder_.filter, holder_.sortExpression, holder_.ascending != 0)) {
    a.skipText = true;
    for (bool more = walk.Top(1); more; more = walk.Skip(1)) ++count;
  }
  walk.Free();
  a.skipText = false;
  a.Close();
  return count;
}

}  // namespace cv
