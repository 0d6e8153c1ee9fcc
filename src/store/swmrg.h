// Single-writer/multiple-reader lock of one table. Any number of readers hold it at
// once; a writer waits until no reader is counted and then keeps everyone else out.
// A waiting writer holds back new readers, of its own process and of others, so that
// readers that never pause cannot keep it out: it gets in once the readers it found
// are done. A thread that reads already is never held back (it may read again), nor
// is the writer's own thread; and a new reader waits behind a writer for two seconds
// at most, so that a reader waiting for a thread held back never wedges them all.
//
// The cross-process side is an advisory file lock (flock), shared for readers and
// exclusive for a writer, so a holder that dies releases its side with its descriptors
// and never wedges the others. A table's lock is a file beside the table
// (CreateForFile): every process that opens the table finds the same file whatever its
// environment. Named locks (Create) keep their file in the user's runtime folder. Inside one process every
// lock object of the same name shares one state, and the threads keep apart on it:
// the writer side belongs to a thread, which may take it again and may also take the
// reader side; a thread that reads must not ask to write (it would wait for itself).
//
// Timeouts are in milliseconds; kInfinite waits for ever. A lock that is not
// initialised (Create not called or failed) refuses every lock call and ignores the
// unlocks, so the table is used without mutual exclusion.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace cv {

class SWMRG {
 public:
  static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

  SWMRG() = default;
  ~SWMRG() { Destroy(); }
  SWMRG(const SWMRG&) = delete;
  SWMRG& operator=(const SWMRG&) = delete;

  // Zeroes the lock (the state of a lock constructed and never created).
  void Clear() { Destroy(); }
  // FALSE and nothing changed when already initialised; FALSE (and uninitialised) when
  // a name is too long (its prefix and the name together reach 100 characters) or the
  // lock file cannot be made. A null name makes a lock of this process alone.
  bool Create(const char* name);
  // The lock of the file `path` (made 0644 when missing), opened without blocking and
  // without following a link: FALSE with the reason in *why ("<path>: <reason>") when
  // it cannot be opened, the reason alone in *reason, and *notRegular set when what
  // stands there is no regular file (a FIFO, a folder, a link, a device, a socket).
  // Objects of one process that name the same file (after the folder is made
  // canonical) share one state.
  bool CreateForFile(const std::string& path, std::string* why, std::string* reason = nullptr,
                     bool* notRegular = nullptr);
  // The path given to CreateForFile; empty for other locks.
  const std::string& File() const { return file_; }
  void Destroy();
  bool Initialised() const { return state_ != nullptr; }

  bool LockWrite(uint32_t timeout_ms);
  void UnlockWrite();
  bool LockRead(uint32_t timeout_ms);
  void UnlockRead();
  // Writers of this process waiting for the lock now.
  int WaitingWriters() const;

  // Prefix + name, or empty (and *ok false) when 100 characters or longer; empty with
  // *ok true for a null name (an unnamed object).
  static std::string MakeObjectName(const char* prefix, const char* name, bool* ok);
  // Folder of the lock files (created 0700 on first use): $CLIPVANE_LOCK_DIR when set
  // (tests keep their locks apart from a running program), else the runtime folder.
  static std::string LockFolder();

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::string file_;
};

}  // namespace cv
