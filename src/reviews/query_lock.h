// The lock of the review list: single writer, many readers, named
// "CQueryLock::s_QC_lock".
//
// The review list lives in this process only, so the lock is a lock of the process.
// Rules it keeps:
// - any number of readers at once; a writer waits until no reader is counted and
//   keeps readers and other writers out until it lets go;
// - the writer side belongs to a thread: its owner may take it again (each take is
//   counted and released once) and may also take the reader side;
// - a waiting writer does not hold back new readers, so a thread that already reads
//   may read again; a reader must not ask for the writer side (it would wait for
//   itself).
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace cv {

class ReviewListLock {
 public:
  explicit ReviewListLock(std::string name) : name_(std::move(name)) {}
  ReviewListLock(const ReviewListLock&) = delete;
  ReviewListLock& operator=(const ReviewListLock&) = delete;

  void LockWrite();
  void UnlockWrite();
  void LockRead();
  void UnlockRead();

  const std::string& Name() const { return name_; }
  // True when the calling thread holds the writer side.
  bool HeldForWriteByMe() const;

 private:
  std::string name_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int readers_ = 0;
  int writes_ = 0;  // nested takes of the writer side by `owner_`
  std::thread::id owner_;
};

// A scoped holder of the review list's lock.
class CQueryLock {
 public:
  static ReviewListLock s_QC_lock;

  // Takes the lock for reading (true) or writing (false), without a time-out.
  explicit CQueryLock(bool read);
  ~CQueryLock();
  CQueryLock(const CQueryLock&) = delete;
  CQueryLock& operator=(const CQueryLock&) = delete;

  void Lock(bool read);
  void Unlock();

 private:
  bool read_ = true;
  bool held_ = false;
};

}  // namespace cv
