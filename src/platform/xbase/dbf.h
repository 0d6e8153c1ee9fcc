// FoxPro data files (.DBF) with their memo files (.FPT): create, open, field access,
// the record buffer, navigation in record order, append, deletion flag, pack and memo
// compression. Byte-compatible with FoxPro: tables written by the Windows program open
// unchanged, and other xBase tools read what this writes.
//
// Invariants:
// - The record buffer holds the current record (RecordLength() bytes, deletion flag
//   first). Changes made to it are written back when the table moves (Go, Top, Bottom,
//   Skip, AppendStart), flushes or closes; Changed() tells whether one is pending.
// - Memo texts are written to the memo file at once (WriteMemo); the record only keeps
//   the block number, so it reaches the data file with the record write-back.
// - The header record count is rewritten with every append, so a table is consistent
//   after every completed call; Close() reports any write error that happened.
// - Corrupt or truncated files give negative codes, never an out-of-bounds read.
// - Attached indexes see every append, record write-back and pack, with the old and
//   the new record bytes, before the data file is changed; a pack is announced before
//   it starts (OnPackStart) and reported when done (OnPack).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xbase/file_view.h"
#include "platform/xbase/memo.h"
#include "platform/xbase/record_cache.h"
#include "platform/xbase/xbase.h"

namespace cv::xbase {

class ProgressStepper;

// Field flag of the descriptor's byte 18: the field holds bytes, not text, so readers
// that decode text (code page) leave it alone. Written for any table version; read
// back from FoxPro 2 tables for memo fields only (the byte is reserved there).
inline constexpr uint8_t kFieldBinary = 0x04;

// A field as given to Create: name (up to 10 characters), type letter, width,
// decimals, and flags (kFieldBinary or 0).
struct FieldDef {
  std::string name;
  char type = 'C';
  int width = 0;
  int decimals = 0;
  uint8_t flags = 0;
};

// A field as found in an open table.
struct FieldInfo {
  std::string name;  // as stored, upper case, without padding
  char type = 'C';
  int offset = 0;    // byte offset inside the record buffer (1 for the first field)
  int width = 0;
  int decimals = 0;
  uint8_t flags = 0; // Visual FoxPro field flags: 0x01 system, 0x02 can be null, 0x04 binary
  bool IsSystem() const { return (flags & 0x01) != 0; }
  bool IsMemo() const { return type == 'M' || type == 'G' || type == 'P'; }
};

// A tag of the compound index, as given to Create (the index module interprets it).
struct TagSpec {
  std::string name;
  std::string expression;
  std::string filter;  // empty: no filter
  bool unique = false;
  bool descending = false;
};

struct OpenOptions {
  bool read_only = false;   // open for reading only; every change is refused
  bool exclusive = false;   // refuse other openers (and fail when someone else has it open)
  bool open_index = true;   // attach the structural index (also needs Settings::open_production_index)
  // Not empty: the file is read through this header (its first bytes as they ought to
  // be: the 32-byte head, the field descriptors, the end mark) in place of the one it
  // holds, which stays as it is; such a table is only read. A repair reads the records
  // of a data file whose own header is damaged this way, without writing over it.
  std::string header;
};

struct CreateOptions {
  std::vector<TagSpec> tags;  // non-empty: a structural index is created (index module needed)
};

// Sees every change of a table's records; the compound index implements it. Every
// call may return a negative code to refuse the change; the table then leaves its
// data file as it was and returns that code.
class IndexObserver {
 public:
  virtual ~IndexObserver() = default;
  // Before `record` is written as the new record `recno` (RecordCount() + 1).
  virtual int OnAppend(Table& table, long recno, const uint8_t* record) = 0;
  // Before the changed current record `recno` is written back over `old_record`.
  virtual int OnUpdate(Table& table, long recno, const uint8_t* old_record, const uint8_t* new_record) = 0;
  // The data-file write that followed a successful OnAppend (old_record null) or
  // OnUpdate failed, or a later observer refused it: undo what that call did.
  virtual void OnWriteFailed(Table& table, long recno, const uint8_t* old_record, const uint8_t* new_record) = 0;
  // Pack is about to renumber the records (the data file changes before the index
  // hears of it): an index marks itself as being updated until it is rebuilt. A
  // negative code stops the pack before anything changed.
  virtual int OnPackStart(Table& table) { (void)table; return 0; }
  // After Pack has removed the deleted records and renumbered the others.
  virtual int OnPack(Table& table) = 0;
  virtual int OnFlush(Table& table) { (void)table; return 0; }
  // The table is closing; the observer is destroyed right after.
  virtual int OnClose(Table& table) { (void)table; return 0; }
  // A store begins (Table::BeginStore): changes pending from before are written, and
  // what the store writes from now on can be taken back.
  virtual int OnStoreBegin(Table& table) { (void)table; return 0; }
  // The store's data-file writes are done: write what the store changed. A negative
  // code makes the table take the whole store back.
  virtual int OnStoreCommit(Table& table) { (void)table; return 0; }
  // The store is done and will not be taken back. When `synced`, its writes of the
  // data and memo files are on the disk: the index syncs what OnStoreCommit wrote and
  // records that it agrees with the files again (a negative code, a sync or write that
  // failed, makes the table take the whole store back). Inside a series of stores
  // (BeginStoreSeries) it only forgets what it kept to take the store back.
  virtual int OnStoreDone(Table& table, bool synced) {
    (void)table;
    (void)synced;
    return 0;
  }
  // The store is taken back: the index is again as it was at OnStoreBegin.
  virtual int OnStoreRollback(Table& table) { (void)table; return 0; }
};

class Table {
 public:
  ~Table();  // closes (errors are reported to the engine)
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // `path` names the data file with or without its extension; a missing extension is
  // ".dbf" in any letter case (the memo file follows the data file's case: .fpt/.FPT).
  // Null on failure; the code is in *error (when given) and in the engine.
  static std::unique_ptr<Table> Open(Engine& engine, const std::string& path, const OpenOptions& options = {},
                                     int* error = nullptr);
  // Creates the data file (version 0xF5 when a memo field exists, else 0x03; code
  // page mark of Windows ANSI) and the memo file, and returns the new table open for
  // reading and writing. Fields: C (1..255, the widest a descriptor's width byte holds),
  // N and F (1..20), D (8), L (1), M (10). A table that is there (with
  // Settings::overwrite_on_create) is replaced only once the new one is complete and
  // synced beside it: until then its files stay as they were, also when the creation
  // fails.
  static std::unique_ptr<Table> Create(Engine& engine, const std::string& path, const std::vector<FieldDef>& fields,
                                       const CreateOptions& options = {}, int* error = nullptr);
  // Number of fields of a data file (system fields such as _NullFlags not counted),
  // read from its header alone; 0 when it cannot be read.
  static int ReadFieldCount(const std::string& path);
  // The existing file `base` + `ext` with the extension in any letter case, or
  // base + ext when none exists.
  static std::string ResolveFile(const std::string& base, const std::string& ext);

  // ---- description ----
  Engine& engine() const { return *engine_; }
  const std::string& Path() const { return path_; }           // the data file
  std::string BasePath() const;                               // path without extension
  const std::string& Alias() const { return alias_; }         // file name without extension, upper case
  void SetAlias(std::string alias);
  int Version() const { return version_; }
  bool IsReadOnly() const { return read_only_; }
  bool IsExclusive() const { return exclusive_; }
  int HeaderLength() const { return header_length_; }
  int RecordLength() const { return record_length_; }
  bool HasMemo() const { return memo_ != nullptr; }
  int MemoBlockSize() const;
  bool HasStructuralIndexFlag() const { return (table_flags_ & 0x01) != 0; }
  int SetStructuralIndexFlag(bool on);  // rewrites header byte 28

  // User fields (system fields such as _NullFlags are kept in the record but not listed).
  int FieldCount() const { return static_cast<int>(visible_.size()); }
  const FieldInfo& Field(int index) const { return fields_[visible_[index]]; }
  int FieldIndex(std::string_view name) const;  // letter case ignored; -1 when none
  std::vector<FieldDef> FieldDefs() const;

  // ---- record buffer ----
  long RecordCount() const { return count_; }
  long RecNo() const { return recno_; }  // 1-based; RecordCount()+1 at end of file and while appending
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  const uint8_t* Record() const { return record_.data(); }
  bool Changed() const { return changed_; }
  bool Deleted() const { return record_[0] == '*'; }

  // Raw bytes of a field inside the record buffer (empty view for a bad index or name).
  std::string_view FieldRaw(int index) const;
  std::string_view FieldRaw(std::string_view name) const { return FieldRaw(FieldIndex(name)); }
  long FieldLong(int index) const;      // numeric text; 0 when blank or not a number
  double FieldDouble(int index) const;
  // Date field: false when blank or not a valid date.
  bool FieldDate(int index, int& year, int& month, int& day) const;
  bool FieldLogical(int index) const;   // 'T','t','Y','y'

  // Assigns text the xBase way: C and others left-aligned and blank-filled or cut; N and
  // F right-aligned (asterisks when too wide); D must be "YYYYMMDD" or blank; L takes
  // its first character; M writes the memo (WriteMemo).
  int Assign(int index, std::string_view text);
  // Copies bytes into the field unchanged, blank-filled or cut to its width (repair copy).
  int AssignRaw(int index, std::string_view bytes);
  int AssignLong(int index, long value);
  int AssignDouble(int index, double value);
  int AssignDate(int index, int year, int month, int day);  // year 0: blank date
  int AssignLogical(int index, bool value);

  // Memo of the current record: the bytes (NULs included) and the block type.
  // A blank pointer gives an empty memo; a pointer or length outside the memo file
  // gives kErrMemo with `out` empty.
  int ReadMemo(int index, std::string& out, uint32_t* type = nullptr);
  // Stores `bytes` as the field's memo: in the same blocks when it fits there, else at
  // the end of the memo file. Empty bytes clear the pointer.
  int WriteMemo(int index, std::string_view bytes, uint32_t type = kMemoText);

  // ---- navigation in record order (deleted records included) ----
  int Go(long recno);
  int Top();
  int Bottom();
  int Skip(long n = 1);  // past the last record: Eof(), 0 returned; before the first: Bof()

  // ---- changes ----
  int Blank();        // blank the buffer: blanks, deletion flag clear, memo pointers blank
  int Delete();       // set the deletion flag of the current record
  int Recall();       // clear it
  int AppendStart();  // write back a pending change, then start a blank new record
  int Append();       // write the buffer as a new record at the end (after AppendStart)
  bool Appending() const { return appending_; }
  // Between these two, appended records are gathered in memory and written in large
  // slices, the header count after each slice, instead of two writes per record: many
  // rows appended at once (a review's sections) then cost a few writes. Any other use
  // of the table (a read, a change, a flush) writes what is gathered first. The end
  // returns the first error of a slice's write; the records of a slice that could not
  // be written are taken back from the indexes and the file is cut back to the last
  // complete slice.
  void BeginAppendBatch();
  int EndAppendBatch();
  // Writes back a pending change of the current record now rather than at the next
  // move, so that the caller hears whether it was taken: a change an attached index
  // refuses is dropped (the buffer shows the stored record again) and its code
  // returned. Nothing to do while appending.
  int FlushRecord();
  // Drops a pending change of the current record without writing it: the buffer shows
  // the stored record again. Memo texts written meanwhile stay in the memo file.
  void DropChange();
  int Flush();        // write back a pending change and the header; sync them before attached indexes flush
  // Writes the record count (and today's date) into the header and syncs the data file:
  // a table opened with Settings::accept_bad_record_count is put right this way.
  int WriteRecordCount();

  // ---- stores ----
  // A store: the change of one record (appended, or written back) with the memo texts
  // assigned to it, or a batch of appended records. Between BeginStore and EndStore
  // the table remembers what every write replaces; EndStore has the indexes write what
  // the store changed in them. A store that cannot complete (a write refused for lack
  // of space, a key an index refuses, a memo that could not be written) is taken back
  // whole: the data file, the memo file and the indexes are again exactly as they were
  // at BeginStore, and the record buffer shows the stored record (or the end of file).
  // A store EndStore reports done is in every file and synced to the disk, and the
  // indexes are marked as agreeing with the files again, so that a process that ends
  // after it (killed, or the machine losing power) leaves nothing to repair.
  // 0, or the code of an earlier change that could not be written (no store begun).
  int BeginStore();
  // 0, or the store's first error; the store is then taken back.
  int EndStore();
  // Takes the store back; 0, or kErrWrite when a file could not be put back (its
  // index then stays marked as being updated, so the next open rebuilds it).
  int AbandonStore();
  bool InStore() const { return in_store_; }
  // A series of stores (an import, the archiving of many articles, the records of a
  // review's answer): each store is still whole or taken back, but the series reaches
  // the disk as one, at its end (or at Flush or Close), with one sync for all of them
  // rather than one each. A process that ends inside the series costs a repair of the
  // index, as one that ends inside a store does. Series nest; the outermost end
  // flushes and returns Flush's code.
  void BeginStoreSeries() { ++series_; }
  int EndStoreSeries();
  // The first failure of the store so far (a memo or record write, a refused key).
  int StoreError() const { return store_error_; }
  // The system's reason (an errno value) for the last read or write of this table
  // that failed; 0 when none did.
  int SystemError() const { return system_error_; }
  int Close();        // Flush, close the files; the first write or close error since opening, or 0

  // Removes the deleted records and renumbers the rest (indexes are told: OnPack); a
  // table without deleted records is left as it is.
  // The packed data file is written beside the old one ("<data file>.tmp"), synced,
  // and renamed over it, so an interruption leaves either the old table or the packed
  // one, never a mix; the memo file is kept as it is (CompressMemo drops dead memos).
  int Pack(ProgressSink* progress = nullptr);
  // Rewrites the memo file with only the memos that records still point at. Both files
  // are written beside the old ones and renamed into place, the data file last; a swap
  // cut off between the two renames is completed by the next open.
  int CompressMemo(ProgressSink* progress = nullptr);

  // ---- index attachment ----
  void AttachIndex(std::unique_ptr<IndexObserver> index);
  std::unique_ptr<IndexObserver> DetachIndex(IndexObserver* index);
  const std::vector<std::unique_ptr<IndexObserver>>& Indexes() const { return indexes_; }

 private:
  explicit Table(Engine& engine);
  // Creates a new table's files at these names (none of them may exist) and opens it.
  static std::unique_ptr<Table> CreateFiles(Engine& engine, const std::string& dbf_path, const std::string& memo_path,
                                            const std::vector<uint8_t>& head, bool has_memo,
                                            const std::vector<TagSpec>& tags, int* error);
  int Fail(int code, const std::string& text, long extra = 0);
  int OpenFiles(const std::string& path, const OpenOptions& options);
  int ParseHeader(const std::vector<uint8_t>& head, uint64_t file_size);
  int ReadRecord(long recno, bool sequential = false);
  int WriteBack();
  int WriteHeaderCount();
  // Writes the header's date of a store and syncs the data and memo files.
  int SyncStore();
  int WriteRecordBytes(long recno, const uint8_t* bytes, bool with_eof_mark);
  int MemoPointerOf(const uint8_t* record, const FieldInfo& f, uint32_t& block) const;
  void SetMemoPointer(const FieldInfo& f, uint32_t block);
  int NotifyUpdate(long recno);
  bool Writable(const char* what);
  int SetDeletionFlag(char flag, const char* what);
  int CloseFiles();
  int LockFile(int fd) const;
  static std::string MemoPathOf(const std::string& dbf_path);
  static void FinishMemoSwap(const std::string& dbf_path);
  int PackBeside(ProgressStepper& stepper, std::vector<uint8_t>& chunk);
  int WriteGathered();
  uint64_t RecordOffset(long recno) const {
    return static_cast<uint64_t>(header_length_) +
           static_cast<uint64_t>(recno - 1) * static_cast<uint64_t>(record_length_);
  }

  Engine* engine_;
  std::string path_;
  std::string alias_;
  int fd_ = -1;
  int version_ = 0;
  int header_length_ = 0;
  int record_length_ = 0;
  uint8_t table_flags_ = 0;
  bool read_only_ = false;
  bool exclusive_ = false;
  std::vector<FieldInfo> fields_;
  std::vector<int> visible_;
  std::unique_ptr<MemoFile> memo_;
  std::vector<uint8_t> record_;
  std::vector<uint8_t> old_record_;
  std::vector<uint8_t> ahead_;  // records read ahead by a walk in record order
  long ahead_first_ = 0;
  long ahead_count_ = 0;
  RecordCache records_;         // records loaded by Go and the other moves
  FileView view_;               // the data file mapped: walks read it first, seeks after the cache
  long count_ = 0;
  long recno_ = 0;
  bool eof_ = true;
  bool bof_ = true;
  bool changed_ = false;
  bool appending_ = false;
  bool header_dirty_ = false;
  bool batch_ = false;          // appends are gathered (BeginAppendBatch)
  std::vector<uint8_t> gathered_;  // appended records not yet written, from gathered_first_ on
  long gathered_first_ = 0;
  int batch_error_ = 0;
  int first_error_ = 0;
  int system_error_ = 0;
  std::vector<std::unique_ptr<IndexObserver>> indexes_;

  int series_ = 0;  // depth of BeginStoreSeries
  // The store under way (BeginStore): the record count before it, the records it wrote
  // back with the bytes they replaced, its first failure, the table's first error
  // before it.
  bool in_store_ = false;
  long store_count_ = 0;
  std::vector<std::pair<long, std::vector<uint8_t>>> store_records_;
  int store_error_ = 0;
  int store_first_error_ = 0;
  void NoteStoreFailure(int code) {
    if (in_store_ && store_error_ == 0) store_error_ = code;
  }
  int CutToRecords(long count);
};

}  // namespace cv::xbase
