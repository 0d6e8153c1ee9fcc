#include "platform/xbase/record_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace cv::xbase {
namespace {

// The write counts of the files open in this process, by device and inode; a count
// lives as long as some table has its file open.
std::shared_ptr<std::atomic<uint64_t>> WriteCountOf(int fd) {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return nullptr;
  static std::mutex mutex;
  static std::map<std::pair<dev_t, ino_t>, std::weak_ptr<std::atomic<uint64_t>>> counts;
  std::lock_guard<std::mutex> lock(mutex);
  for (auto it = counts.begin(); it != counts.end();) it = it->second.expired() ? counts.erase(it) : std::next(it);
  auto& slot = counts[{st.st_dev, st.st_ino}];
  auto count = slot.lock();
  if (!count) {
    count = std::make_shared<std::atomic<uint64_t>>(0);
    slot = count;
  }
  return count;
}

}  // namespace

void RecordCache::Open(int fd, size_t record_length) {
  Close();
  record_length_ = record_length;
  writes_ = WriteCountOf(fd);
  if (writes_) seen_ = writes_->load(std::memory_order_acquire);
  capacity_ = record_length > 0 ? std::max<size_t>(16, kMaxBytes / record_length) : 0;
}

void RecordCache::Rebind(int fd) {
  CountWrite();  // tables still on the old file: it is no longer the table's
  Clear();
  writes_ = WriteCountOf(fd);
  if (writes_) seen_ = writes_->load(std::memory_order_acquire);
}

void RecordCache::Close() {
  Clear();
  writes_.reset();
  capacity_ = 0;
}

void RecordCache::Clear() {
  index_.clear();
  slot_recno_.clear();
  slot_used_.clear();
  bytes_.clear();
  hand_ = 0;
}

bool RecordCache::Current() {
  if (!writes_) return false;
  const uint64_t now = writes_->load(std::memory_order_acquire);
  if (now == seen_) return true;
  Clear();
  seen_ = now;
  return false;
}

bool RecordCache::Get(long recno, uint8_t* out) {
  if (!Current()) return false;
  const auto it = index_.find(recno);
  if (it == index_.end()) return false;
  std::memcpy(out, bytes_.data() + static_cast<size_t>(it->second) * record_length_, record_length_);
  slot_used_[it->second] = 1;
  return true;
}

void RecordCache::Put(long recno, const uint8_t* bytes) {
  if (!Current() || capacity_ == 0) return;
  uint32_t slot;
  const auto it = index_.find(recno);
  if (it != index_.end()) {
    slot = it->second;
  } else if (slot_recno_.size() < capacity_) {
    slot = static_cast<uint32_t>(slot_recno_.size());
    slot_recno_.push_back(recno);
    slot_used_.push_back(0);
    // The whole cache is claimed at once (only the pages written are ever touched):
    // growing it a record at a time copied it over and over on a long walk.
    if (bytes_.capacity() < capacity_ * record_length_) bytes_.reserve(capacity_ * record_length_);
    bytes_.resize(bytes_.size() + record_length_);
    index_.emplace(recno, slot);
  } else {
    // The clock: the first slot not used since the hand last passed gives way.
    while (slot_used_[hand_]) {
      slot_used_[hand_] = 0;
      hand_ = (hand_ + 1) % slot_recno_.size();
    }
    slot = static_cast<uint32_t>(hand_);
    hand_ = (hand_ + 1) % slot_recno_.size();
    index_.erase(slot_recno_[slot]);
    slot_recno_[slot] = recno;
    index_.emplace(recno, slot);
  }
  std::memcpy(bytes_.data() + static_cast<size_t>(slot) * record_length_, bytes, record_length_);
  slot_used_[slot] = 1;
}

void RecordCache::Wrote(long recno, const uint8_t* bytes) {
  CountWrite();
  const auto it = index_.find(recno);
  if (it == index_.end()) return;
  if (bytes) {
    std::memcpy(bytes_.data() + static_cast<size_t>(it->second) * record_length_, bytes, record_length_);
    return;
  }
  // The slot stays allocated but unused: it is taken over like any other.
  slot_recno_[it->second] = -1;
  slot_used_[it->second] = 0;
  index_.erase(it);
}

void RecordCache::CountWrite() {
  if (!writes_) return;
  const uint64_t before = writes_->fetch_add(1, std::memory_order_acq_rel);
  if (before != seen_) Clear();  // another table wrote meanwhile: what is held may be old
  seen_ = before + 1;
}

}  // namespace cv::xbase
