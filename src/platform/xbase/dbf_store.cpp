// Stores of a table (see Table::BeginStore in dbf.h): a change of the data file, the
// memo file and the indexes that reaches all of them or none.
//
// What a store may have written, and how it is taken back without needing room on
// the disk: a record appended (the data file is cut back, keeping the byte of its end
// mark, and the header count written again in place), a record written back (its old
// bytes written again in place), memos appended (the memo file is cut back and its
// header's next free block written again) or rewritten in place (the old bytes written
// again), index pages (the index journal, cdx_file.h).
#include <sys/stat.h>

#include <cstring>

#include "platform/xbase/dbf.h"
#include "platform/xbase/dbf_io.h"
#include "platform/xbase/write_seam.h"

namespace cv::xbase {

int Table::BeginStore() {
  if (in_store_) return 0;
  if (!Writable("store")) return kErrReadOnly;
  // Appends gathered earlier belong to no store: they are written first.
  if (const int rc = WriteGathered(); rc != 0) return rc;
  store_error_ = 0;
  store_records_.clear();
  store_count_ = count_;
  store_first_error_ = first_error_;
  if (memo_) memo_->BeginJournal();
  for (size_t i = 0; i < indexes_.size(); ++i) {
    const int rc = indexes_[i]->OnStoreBegin(*this);
    if (rc < 0) {
      for (size_t j = 0; j < i; ++j) indexes_[j]->OnStoreRollback(*this);
      if (memo_) memo_->EndJournal();
      return Fail(rc, "an index before a store");
    }
  }
  in_store_ = true;
  return 0;
}

int Table::EndStore() {
  if (!in_store_) return 0;
  int rc = store_error_;
  if (rc == 0) rc = WriteGathered();
  for (size_t i = 0; rc == 0 && i < indexes_.size(); ++i) {
    rc = indexes_[i]->OnStoreCommit(*this);
    if (rc < 0) Fail(rc, "writing an index");
  }
  // The store reaches the disk, and only then do the indexes record that they agree
  // with the files again: a process that ends while it sits idle after its last store
  // leaves nothing to repair. A series syncs once, at its end.
  const bool synced = series_ == 0;
  if (rc == 0 && synced) rc = SyncStore();
  for (size_t i = 0; rc == 0 && i < indexes_.size(); ++i) {
    rc = indexes_[i]->OnStoreDone(*this, synced);
    if (rc < 0) Fail(rc, "syncing an index");
  }
  if (rc != 0) {
    const int error = system_error_;
    AbandonStore();
    // The store's own failure is what the caller hears, with its reason.
    system_error_ = error;
    return rc;
  }
  in_store_ = false;
  store_records_.clear();
  if (memo_) memo_->EndJournal();
  return 0;
}

int Table::EndStoreSeries() {
  if (series_ == 0 || --series_ > 0) return 0;
  return Flush();
}

int Table::AbandonStore() {
  if (!in_store_) return 0;
  in_store_ = false;
  int rc = 0;
  // A record started and never appended, records gathered and not written: the
  // indexes that heard of them are put back below as a whole.
  appending_ = false;
  changed_ = false;
  gathered_.clear();
  batch_error_ = 0;
  for (auto it = store_records_.rbegin(); it != store_records_.rend(); ++it)
    if (WriteRecordBytes(it->first, it->second.data(), false) != 0) rc = kErrWrite;
  store_records_.clear();
  uint64_t size = 0;
  const uint64_t end = RecordOffset(store_count_ + 1);
  if (count_ != store_count_ || (io::FileSize(fd_, size) && size > end + 1)) {
    for (long r = store_count_ + 1; r <= count_; ++r) records_.Wrote(r, nullptr);
    count_ = store_count_;
    if (CutToRecords(count_) != 0 || WriteHeaderCount() != 0) rc = kErrWrite;
  }
  // Records that could not be put back may point at the memos the store wrote: those
  // stay where they are (the next memo compression drops them once nothing does).
  if (memo_ && rc == 0 && memo_->RollbackJournal() != 0) rc = kErrWrite;
  if (memo_ && rc != 0) memo_->EndJournal();
  for (auto& index : indexes_)
    if (index->OnStoreRollback(*this) < 0) rc = kErrWrite;
  // The buffer shows the record as stored, or the end of the file.
  if (!eof_ && recno_ >= 1 && recno_ <= count_) {
    if (ReadRecord(recno_) != 0) rc = kErrRead;
  } else {
    Blank();
    changed_ = false;
    recno_ = count_ + 1;
    eof_ = true;
    bof_ = count_ == 0;
  }
  if (rc != 0) return Fail(rc, "taking back a store that could not complete");
  first_error_ = store_first_error_;
  return 0;
}

}  // namespace cv::xbase
