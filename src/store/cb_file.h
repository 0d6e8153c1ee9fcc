// The table wrapper base. Every table of the program is used through a wrapper derived
// from CCBFile: it opens the table under its reader/writer lock (SWMRG), binds
// the fields to plain members, moves records between the engine and those members
// (Exchange), and offers seek by tag, next match, go, add and update.
//
// Invariants:
// - The path is kept once per wrapper class (ClassPath), so SetPath on one object moves
//   every object of that class; it is the folder plus the table name, no extension.
// - A wrapper knows which side of its lock it holds (none, reader, writer): Open on an
//   open wrapper gives the earlier side back first, Close gives back only what it holds.
// - The lock is the file "<table>.lck" beside the table, so every process that opens
//   the table shares it whatever its environment. A table is never opened for writing
//   without it; it is read without it only from a folder this user cannot write.
// - An open that meets the traces of a writer that died mid-change (the index marked
//   as being updated, a record count the file length contradicts) repairs the table
//   there and then under the writer side, and opens it again. The repair rebuilds the
//   index beside the old one from the records; the data and memo files are copied only
//   when the data file does not open at all.
// - A table whose files are partly the copy of a repair whose swap is still pending
//   (a marker names it, see SwapPending) is neither opened nor made anew: it would read
//   the old records through the copy's memo and index, and what was written into it
//   would be lost when the swap is completed.
// - Engine failures are reported by return value: the wrapper tests and clears the
//   context's error code after opens and creations.
#pragma once
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xbase/dbf.h"
#include "platform/xbase/xbase.h"
#include "store/swmrg.h"
#include "store/tag_index.h"

namespace cv {

// The 13-byte static description of one field.
// last_error() of an open refused because the table's lock could not be had.
inline constexpr int kErrTableLock = -65;
// last_error() of an open given up while another holder kept the table (the user
// chose not to wait longer).
inline constexpr int kErrTableBusy = -66;
// last_error() of an open or a creation refused because the table's files are partly
// the copy of a repair whose swap is still pending (see SwapPending): the table is
// used again once the swap is completed.
inline constexpr int kErrSwapPending = -67;
// The words of a failure code of a wrapper: its own codes above, else the engine's.
std::string TableErrorText(int code);

// How a thread that must not block for long waits for a table's lock that another
// holder keeps (the windowed program's user-interface thread: it keeps its window
// alive and lets the user give up). `tryLock(ms)` tries for up to ms milliseconds.
// The answer: the lock was had (true) or the wait was given up (false); nothing when
// the calling thread is not one the waiter serves (it then waits as any thread does).
using TableLockWaiter =
    std::function<std::optional<bool>(const std::string& table, const std::function<bool(uint32_t)>& tryLock)>;
// Installs the waiter (null: none); an open with no time limit that cannot have its
// lock at once goes through it.
void SetTableLockWaiter(TableLockWaiter waiter);

// Runs the repair of a table left damaged by a writer that died (the open has the
// writer side already). The program puts its notice around it; by default the repair
// is logged and run as it is.
using DeadWriterRepairRunner = std::function<bool(const std::string& table, const std::function<bool()>& repair)>;
void SetDeadWriterRepairRunner(DeadWriterRepairRunner runner);

// Told when a change of a table could not be stored because a file refused the write
// (the disk is full, the archive may only be read...), with the reason in words. Once
// told, it is told again only after some change was stored since; every such failure
// is logged with the system's own reason. By default nobody is told.
void SetStoreFailureNotice(std::function<void(const std::string& text)> notice);
// While one lives (a download run, a reload of articles), a refused change is told once
// for all of it: a change stored in between does not make the next refusal told again.
// When the last one ends, the next refusal is told again.
class StoreFailureToldOnce {
 public:
  StoreFailureToldOnce();
  ~StoreFailureToldOnce();
  StoreFailureToldOnce(const StoreFailureToldOnce&) = delete;
  StoreFailureToldOnce& operator=(const StoreFailureToldOnce&) = delete;
};
// A file of the program's own state that could not be written (the settings, the
// schedule's "Timer", the classifier's model): logged with its reason, counted with the
// tables' refused changes (StoreFailureCount) and told as they are
// (once while a StoreFailureToldOnce lives), in the words of a file not written.
void TellFileNotWritten(const std::string& path, int error);
// The words for a change that failed with the engine's `code` and the system's `error`.
std::string StoreFailureText(int code, int error);
// How many changes (of a table, or a file of the program's state) the disk refused in
// this process so far, each logged with its reason when it happened: a run compares
// the count at its end with the one at its start.
uint64_t StoreFailureCount();

// Texts of failed changes in the string table.
inline constexpr int kTextStoreDiskFull = 1101;
inline constexpr int kTextStoreReadOnly = 1102;
inline constexpr int kTextStoreFailed = 1103;
// A table's lock file that cannot be used, and what is wrong with it.
inline constexpr int kTextTableLockRefused = 1105;
inline constexpr int kTextLockIsFifo = 1106;
inline constexpr int kTextLockIsFolder = 1107;
inline constexpr int kTextLockIsLink = 1108;
inline constexpr int kTextLockIsDevice = 1109;
inline constexpr int kTextLockIsSocket = 1110;
inline constexpr int kTextLockNotRegular = 1111;

// The words telling the user that the lock file `lockFile` cannot be used, for the
// reason CCBFile::lock_reason() gives.
std::string TableLockRefusalText(const std::string& lockFile, const std::string& reason);

struct FieldSpec {
  char name[11];
  char type;
  unsigned char width;
};
static_assert(sizeof(FieldSpec) == 13, "FieldSpec is 13 bytes");

// Field text helpers (blanks are spaces).
std::string GetFieldTrimmed(std::string_view field);
void GetFieldTrimmedToBuffer(char* buffer, std::string_view field, size_t size);
std::string GetFieldRightTrimmed(std::string_view field);

// Dates of the record exchanges: "YYYYMMDD" of the local date of `t`, and local
// midnight of a "YYYYMMDD" field when its year is above `min_year` (else false).
std::string DateText(time_t t);
bool ReadDateField(std::string_view field, int min_year, time_t* out);

class CCBFile {
 public:
  enum OpenMode { kClosed = 0, kWriting = 1, kReading = 2 };

  CCBFile() = default;
  virtual ~CCBFile();
  CCBFile(const CCBFile&) = delete;
  CCBFile& operator=(const CCBFile&) = delete;

  virtual bool Open(int readShared);
  virtual bool Close();
  virtual void DefineTags(std::vector<xbase::TagSpec>& tags) const = 0;
  virtual bool Create();
  virtual const FieldSpec* FieldSpecs() const = 0;
  virtual int FieldCount() const = 0;
  virtual std::string TableName() const = 0;
  virtual std::string GetPath() const { return ClassPath(); }
  virtual void SetPath(const std::string& path) { ClassPath() = path; }
  virtual bool BindFields(int armUniqueId) = 0;
  virtual bool Exchange(int load) = 0;
  // Whether a field holds bytes rather than text: it is created with the binary flag,
  // so that other readers do not decode it in the code page.
  virtual bool BinaryField(std::string_view name) const {
    (void)name;
    return false;
  }

  bool SetUp(xbase::Engine* engine, const std::string& folder);
  static int ReadFieldCount(const std::string& file);
  bool OpenFile(int readShared, int openIndex);
  bool CloseTable();
  int FieldWidth(std::string_view name);
  bool Seek(int exact, const std::string& key = "", const std::string& tag = "ID");
  bool SeekPrefix(const std::string& key, const std::string& tag = "ID");
  bool Next();
  bool AddNew();
  bool Update();
  // Many rows appended in a row: between the two the appended records are written in
  // large slices (see xbase::Table::BeginAppendBatch). The batch is one store: the end
  // is false when any of its rows could not be written, and then none of them is in
  // the table or its tags.
  void BeginAppendBatch();
  bool EndAppendBatch();
  // Many stores in a row (an import, a review's result lines): between the two each
  // store is still whole or taken back, but they reach the disk together at the end
  // (see xbase::Table::BeginStoreSeries); the end is false when that failed.
  void BeginStoreSeries();
  bool EndStoreSeries();
  bool Go(long recno);
  void DescribeFields(std::vector<xbase::FieldDef>& fields) const;

  // Compaction (the database object's close).
  bool PackIfModified();

  // Access for the database object, repair and tests.
  xbase::Table* table() const { return table_.get(); }
  xbase::Engine* engine() const { return engine_; }
  SWMRG* lock() const { return &lock_; }
  // The lock file of the table ("<path>.lck").
  std::string LockFile() const { return GetPath() + ".lck"; }
  // Why the last open could not have the table's lock (empty when it could): the lock
  // file and the reason, and the reason alone.
  const std::string& lock_error() const { return lock_error_; }
  const std::string& lock_reason() const { return lock_reason_; }
  // Gives back the open side and takes the writer side, for a rebuild that must keep
  // every other opener out until the new files are in place; Close gives it back.
  bool LockForRebuild();
  int DiskFieldCount() const { return disk_fields_; }
  int open_mode() const { return open_mode_; }
  bool modified() const { return modified_ != 0; }
  void set_modified(bool on) { modified_ = on ? 1 : 0; }
  void set_no_exchange(bool on) { no_exchange_ = on ? 1 : 0; }
  bool no_exchange() const { return no_exchange_ != 0; }
  // Tag names of the open table; empty when closed.
  std::vector<std::string> TagNames();
  // The tag navigation of the open table (null when closed).
  TagIndex* Index();
  // The record number of the current record (0 when none).
  long RecNo() const;
  // The engine error code last seen by a failed operation of this wrapper.
  int last_error() const { return last_error_; }
  // The system's reason (an errno value) for that failure when a file refused a read,
  // a write or an open; 0 when there is none.
  int system_error() const { return system_error_; }
  // The last failure was a write refused for lack of space (disk full or over quota).
  bool DiskFull() const;
  // The last failure was a file that refused a write, a creation or an open for
  // writing (a full or failing disk, an archive that may only be read).
  bool WriteRefused() const;
  // The system's reason (an errno value) when the last open found traces of an
  // unfinished change and could not repair them because the disk refused the repair's
  // writes (the table may then still be read); 0 otherwise.
  int repair_refused() const { return repair_refused_; }

 protected:
  // The path of the wrapper's class (one static string per class).
  virtual std::string& ClassPath() const = 0;
  // Field position of a name in the open table, or -1.
  int Bind(const char* name) const;
  // Marks a unique tag to refuse duplicate keys (arming at open).
  void ArmUnique(const char* tag);
  void ClearEngineError();
  void ReleaseLock();
  // Takes the side an open needs; false (last_error_ kErrTableLock) when the lock
  // cannot be had and the table may not be opened without it.
  bool TakeLock(int readShared, uint32_t timeout_ms = SWMRG::kInfinite);
  bool RepairAfterDeadWriter(int readShared);
  // True (last_error_ kErrSwapPending, logged once) when the table's swap is pending.
  bool SwapPendingRefusal();
  // Opens for reading a table whose traces of an unfinished change cannot be repaired
  // now: its records as the data file holds them, its tags answered from the records.
  bool OpenUnrepairedForReading(int readShared, int seen);
  // Update without the store around it.
  bool WriteRecord();
  // Keeps a failure's code and the table's reason for it.
  void NoteFailure(int code);
  // Logs a change that a file refused and tells the notice (SetStoreFailureNotice).
  void TellStoreFailure();

  mutable SWMRG lock_;
  std::string lock_error_;
  std::string lock_reason_;
  bool repairing_ = false;
  int disk_fields_ = 0;
  int no_exchange_ = 0;
  std::unique_ptr<xbase::Table> table_;
  int modified_ = 0;
  int open_mode_ = kClosed;
  int new_record_ = 0;
  xbase::Engine* engine_ = nullptr;
  std::string seek_key_;
  int exact_seek_ = 0;
  int reader_lock_ = 0;
  int lock_held_ = 0;  // 0 none, 1 writer side, 2 reader side
  int last_error_ = 0;
  int system_error_ = 0;
  int repair_refused_ = 0;
  int batch_begin_error_ = 0;
  std::unique_ptr<TagIndex> index_;
};

}  // namespace cv
