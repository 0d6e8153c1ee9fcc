// Records of an open data file kept in memory, so that a record loaded again (a seek
// that lands on a record seen before: the same press review, the same article) costs
// a copy instead of a read from the file. Internal to the engine.
//
// Invariants:
// - A cached record is a copy of the bytes the file held when it was read or last
//   written through the engine; the cache never holds bytes the file does not.
// - Every table of the process open on the same file shares one write count: a write
//   through any of them (records, pack, memo compression) counts, and a cache that
//   finds the count moved by another table drops all it holds before it answers. The
//   table that wrote keeps its copies current itself. Writers in other processes are
//   kept apart by the tables' locks (while a reader has a table open, no other
//   program writes it), as for the index's page cache.
// - The cache holds at most about 4 MB of records and fills as records are read, so
//   a table opened for a few lookups costs no more than those.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace cv::xbase {

class RecordCache {
 public:
  // Most bytes of records kept.
  static constexpr size_t kMaxBytes = 4u << 20;

  // Starts an empty cache for the data file open as `fd`, records of `record_length`
  // bytes. Without a usable descriptor the cache stays off (every Get misses).
  void Open(int fd, size_t record_length);
  // The table's file was replaced by a new one (pack, memo compression) now open as
  // `fd`: everything is dropped, and tables still on the old file hear of the change.
  void Rebind(int fd);
  void Close();

  // Copies record `recno` into `out` (record_length bytes) when cached; false when not.
  bool Get(long recno, uint8_t* out);
  // Keeps a record just read from the file.
  void Put(long recno, const uint8_t* bytes);
  // The table wrote record `recno` with `bytes` (null: the write failed, and what the
  // file holds is not known): a cached copy follows, and the other tables on the file
  // drop theirs.
  void Wrote(long recno, const uint8_t* bytes);
  // True while no other table of the process has written the file since this cache
  // last looked (a table's read-ahead of a walk is only good that long). A false
  // answer has emptied the cache.
  bool Current();

  size_t Size() const { return index_.size(); }

 private:
  using Counter = std::atomic<uint64_t>;
  void Clear();
  // One more write of the file; keeps this cache current when it was before.
  void CountWrite();

  std::shared_ptr<Counter> writes_;  // shared by the tables open on the same file
  uint64_t seen_ = 0;                // the count this cache agrees with
  size_t record_length_ = 0;
  size_t capacity_ = 0;              // records
  std::unordered_map<long, uint32_t> index_;  // record number -> slot
  std::vector<long> slot_recno_;
  std::vector<uint8_t> slot_used_;   // the clock's second-chance bits
  std::vector<uint8_t> bytes_;       // slot i at i * record_length_
  size_t hand_ = 0;
};

}  // namespace cv::xbase
