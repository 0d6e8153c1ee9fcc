#include "reviews/query_lock.h"

namespace cv {

ReviewListLock CQueryLock::s_QC_lock("CQueryLock::s_QC_lock");

void ReviewListLock::LockWrite() {
  std::unique_lock<std::mutex> hold(mutex_);
  const std::thread::id me = std::this_thread::get_id();
  if (writes_ > 0 && owner_ == me) {
    ++writes_;
    return;
  }
  changed_.wait(hold, [&] { return writes_ == 0 && readers_ == 0; });
  owner_ = me;
  writes_ = 1;
}

void ReviewListLock::UnlockWrite() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (writes_ == 0 || owner_ != std::this_thread::get_id()) return;
  if (--writes_ == 0) {
    owner_ = std::thread::id();
    changed_.notify_all();
  }
}

void ReviewListLock::LockRead() {
  std::unique_lock<std::mutex> hold(mutex_);
  const std::thread::id me = std::this_thread::get_id();
  // The writer may read what it holds; everyone else waits for the writer to go.
  changed_.wait(hold, [&] { return writes_ == 0 || owner_ == me; });
  ++readers_;
}

void ReviewListLock::UnlockRead() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (readers_ == 0) return;
  if (--readers_ == 0) changed_.notify_all();
}

bool ReviewListLock::HeldForWriteByMe() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return writes_ > 0 && owner_ == std::this_thread::get_id();
}

CQueryLock::CQueryLock(bool read) { Lock(read); }

CQueryLock::~CQueryLock() { Unlock(); }

void CQueryLock::Lock(bool read) {
  if (held_) Unlock();
  read_ = read;
  if (read) s_QC_lock.LockRead();
  else s_QC_lock.LockWrite();
  held_ = true;
}

void CQueryLock::Unlock() {
  if (!held_) return;
  if (read_) s_QC_lock.UnlockRead();
  else s_QC_lock.UnlockWrite();
  held_ = false;
}

}  // namespace cv
