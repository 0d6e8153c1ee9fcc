// The rows of the article list: fixed 1500-byte ListRowRecord records laid one after
// the other in a shared mapping of a private temporary file, filled by a worker
// thread from the article table through a filtered walk while the user interface
// keeps running, and sorted in place. The same class serves exports and publishing,
// which walk the articles of a filter one by one (ListRowWalk), and find in archive,
// which writes its matches as rows (BeginRows, AppendRow).
//
// Invariants:
// - The rows' address never changes while they are mapped: the mapping sits at the
//   start of an address range reserved up front, and growing maps more of the file
//   behind the rows already there. So the user interface may read row i < RowCount()
//   while the worker writes rows beyond it.
// - Every fill carries a generation number; the counts and the row to select that a
//   fill posts name it, and a window drops posts of a fill that has been reset since.
// - The worker holds g_CacheMutex for the whole of a fill. ResetCache clears the run
//   flag and waits for it, so a running fill stops after its current row before the
//   rows are unmapped; WaitCacheIdle waits the same way without changing anything.
// - A cache reads the article table through a database object of its own (never the
//   program's), which never compacts anything when it is destroyed.
#pragma once
#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "store/cb_article.h"
#include "store/cb_relation.h"

namespace cv {

class CCBData;

// Flags of an item count, as the list control takes them.
inline constexpr int kCountNoInvalidateAll = 1;
inline constexpr int kCountNoScroll = 2;

// The list window of a fill: it gets the item count at the start, every 1000 rows and
// at the end. Called on the fill's worker thread.
class RowCountSink {
 public:
  virtual ~RowCountSink() = default;
  virtual void PostItemCount(uint64_t generation, int count, int flags) = 0;
};

// The window told which row to select when a fill with rows ends. Worker thread.
class RowSelectSink {
 public:
  virtual ~RowSelectSink() = default;
  virtual void PostSelectRow(uint64_t generation, int row) = 0;
};

// Held by a worker for the whole of a fill.
extern std::mutex g_CacheMutex;

class CCache {
 public:
  static constexpr size_t kRowBytes = sizeof(ListRowRecord);
  // Rows are mapped in steps of this many (a whole number of memory pages).
  static constexpr int kRowStep = 1024;
  // Rows the first mapping of a fill holds at most.
  static constexpr int kFirstMappedRows = 8 * kRowStep;
  // Rows of the address range a cache reserves: far more than any article table holds.
  static constexpr int64_t kReservedRows = int64_t{1} << 24;

  // One article as ListRowWalk hands it out; the caller owns it.
  class CListRow {
   public:
    std::string title;
    std::string author;
    std::string source;
    std::string section;
    std::string categoryName;
    int relevance = 0;
    int read = 0;
    int64_t date = 0;
    int64_t artDate = 0;
    int recno = 0;
    int reviewId = 0;
    std::string text;
    std::string url;
    std::string textPrefix;
    // The attachment's bytes (the memo's raw bytes in raw mode); empty when none.
    std::string attachment;
    std::string attachmentExt;
    int category = 0;
    bool HasAttachment() const { return !attachment.empty(); }
  };

  CCache();
  virtual ~CCache();
  CCache(const CCache&) = delete;
  CCache& operator=(const CCache&) = delete;

  // Resets the previous fill and takes a fresh temporary file name; the windows may be
  // null. Row to select := -1.
  bool SetQuery(RowCountSink* listWindow, RowSelectSink* notifyWindow);
  // Creates the temporary file and starts the fill of `filter`; false (nothing started)
  // when the file cannot be created. Returns once the worker runs.
  bool Start(const std::string& filter);
  // Stops a running fill, unmaps the rows and deletes the temporary file.
  void ResetCache();
  // Waits until no fill runs.
  void WaitCacheIdle();

  // Maps rows 0..n-1 (a new mapping, or more of the file behind the rows already
  // mapped). False with a notice when the file cannot hold them, false without one when
  // the address range cannot.
  bool CreateRowMapping(int n);

  // Compares two rows by a column key (0 = the cache's sort key); see row_cache.cpp.
  int CompareRows(const ListRowRecord& a, const ListRowRecord& b, int key) const;
  // Sorts all rows by the sort key and the ascending flag. The caller waits for the
  // fill first (WaitCacheIdle).
  void SortRows();
  // Marks deleted every record the filter selects, counting each deletion.
  void DeleteAllRecords();

  // Rows for find in archive: a fresh mapping without a fill (the previous rows are
  // reset); then each match is appended, the mapping growing as needed. AppendRow is
  // false (with one notice) once the rows cannot grow: the list is cut there.
  bool BeginRows();
  bool AppendRow(const ListRowRecord& row);
  // The list window that receives the item counts (null when none).
  RowCountSink* ListWindow() const { return listWindow_; }
  // Binds the cache's own article wrapper to the table the list shows, when it is bound
  // to another (the archive view moved); the cache must be idle.
  void FollowShownTable();

  // The rows (null when nothing is mapped) and their count.
  ListRowRecord* Rows() const { return rows_; }
  ListRowRecord* Row(int i) const { return rows_ + i; }
  int RowCount() const { return rowCount_.load(std::memory_order_acquire); }
  int Capacity() const { return capacity_; }
  // Removes row k, moving the rows after it up by one place.
  void RemoveRow(int k);
  // Row index of a record number, -1 when no row has it.
  int FindRecord(int32_t recno) const;

  bool Running() const { return runFlag_.load() != 0; }
  uint64_t Generation() const { return generation_.load(); }
  const std::string& TempFileName() const { return tempName_; }
  CCBData& Database() { return *database_; }

  // State the list pane and the exports set.
  int sortKey = 1;
  std::string filter;
  std::string sortExpression;
  int ascending = 0;
  int rowToSelect = 0;

 private:
  void Fill(uint64_t generation);
  void Unmap();
  bool Reserve();
  void SetCount(int n) { rowCount_.store(n, std::memory_order_release); }
  // Sort order of the two phases of SortRows: true when row a goes after row b.
  bool After(const ListRowRecord& a, const ListRowRecord& b) const;
  void QuickSort(int lo, int hi);
  void InsertionSort();
  bool CreateTempFile();

  std::unique_ptr<CCBData> database_;
  RowCountSink* listWindow_ = nullptr;
  RowSelectSink* notifyWindow_ = nullptr;
  std::atomic<int> runFlag_{0};
  std::atomic<uint64_t> generation_{0};
  std::thread worker_;
  // Rows live at the start of `reserved_` (`reservedRows_` rows of address range);
  // `capacity_` of them are mapped from the file.
  ListRowRecord* rows_ = nullptr;
  void* reserved_ = nullptr;
  int64_t reservedRows_ = 0;
  int capacity_ = 0;
  std::atomic<int> rowCount_{0};
  int fd_ = -1;
  std::string tempName_;
  bool cutNoticeShown_ = false;
};

// One walk over the articles that a holder's filter selects, in the holder's order
// (its sort expression and ascending switch), through the holder's own database
// object. Each walk owns its state, so an export and a publication can walk at once.
class ListRowWalk {
 public:
  explicit ListRowWalk(CCache& holder) : holder_(holder) {}
  ~ListRowWalk() { End(); }
  ListRowWalk(const ListRowWalk&) = delete;
  ListRowWalk& operator=(const ListRowWalk&) = delete;

  // The next article, or null at the end, on failure or when `stop` ends the walk.
  // The switches count when the walk starts: `skipText` leaves the page text unread,
  // `rawMemo` hands the TEXT memo over unchanged in the attachment field.
  std::unique_ptr<CCache::CListRow> Next(bool skipText, bool rawMemo, bool stop = false);
  // How many records the holder's filter selects; 0 on failure.
  int Count();

 private:
  void End();

  CCache& holder_;
  CRelation walk_;
  bool walking_ = false;
};

// Total physical memory in bytes, read once.
uint64_t TotalPhysicalMemory();

// The folder part (with its trailing slash) of a wrapper class path.
std::string FolderOfTablePath(const std::string& path);

}  // namespace cv
