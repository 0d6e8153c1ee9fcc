// The xBase engine's context: settings shared by every table opened through it, the
// error codes every operation reports, the program's error routine, progress for long
// maintenance jobs, and the hooks through which the compound index plugs into tables.
//
// Invariants:
// - No operation shows anything or ends the process: failures are negative codes,
//   returned and also kept in the context (ErrorCode / ErrorCode2) until cleared.
// - Every error passes through the context's error routine (when one is installed),
//   except failed opens while `report_open_errors` is off; the routine may decide to
//   end the program on a severe code (IsSevereError), the engine never does.
// - A table belongs to one context, which outlives it, and is used by one thread at a
//   time; the context itself (settings, error codes, table list) may be touched from
//   several threads.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cv::xbase {

// Error codes. 0 is success; every failure is negative. Codes at or below
// kErrSevereLimit mean the engine cannot go on safely with that file.
enum ErrorCode : int {
  kOk = 0,
  kErrCreate = -10,        // a file could not be created (exists and overwrite is off, folder missing...)
  kErrOpen = -20,          // a file could not be opened (missing, no permission)
  kErrRead = -30,          // a read failed or came back short
  kErrWrite = -40,         // a write failed or was short (disk full...)
  kErrClose = -50,         // closing a file reported an error
  kErrLocked = -60,        // another opener's sharing mode refuses this open
  kErrReadOnly = -70,      // a change was asked of a table opened read-only
  kErrData = -100,         // the data file is not a valid table (header, length, descriptors)
  kErrRecordCount = -101,  // header record count disagrees with the file length
  kErrMemoFile = -110,     // the memo file is missing or its header is invalid
  kErrMemo = -111,         // a memo block pointer or length lies outside the memo file
  kErrFieldName = -200,    // no field of that name
  kErrFieldIndex = -201,   // field position out of range
  kErrFieldType = -202,    // the operation does not fit the field's type
  kErrFieldSpec = -203,    // a field list given to Create is invalid
  kErrRecordNumber = -300, // record number outside 1..RecordCount
  kErrNoRecord = -301,     // no current record (end of file, empty table)
  kErrExprSyntax = -400,   // expression text does not parse
  kErrExprType = -401,     // operand types do not fit the operator or function
  kErrExprField = -402,    // unknown field or alias in an expression
  kErrExprFunction = -403, // unknown function or wrong number of arguments
  kErrIndex = -500,        // index (compound index) errors use -500..-599
  kErrUnique = -510,       // a key already present on a unique tag
  kErrIndexCorrupt = -520,      // the index file's structure is damaged
  kErrIndexForeign = -530,      // not a compact compound index, or a kind not handled here
  kErrNoTag = -540,             // no tag of that name
  kErrIndexInterrupted = -550,  // an update of the index was cut off before it was complete
  kErrNoIndexSupport = -590,  // tags were asked for but no index module is installed
  kErrSevereLimit = -900,
  kErrMemory = -920,       // out of memory
  kErrInternal = -950,     // an engine invariant does not hold (a bug)
  kErrStructure = -970,    // a write found the file's structure inconsistent; going on would damage it
};

inline bool IsSevereError(int code) { return code <= kErrSevereLimit; }

// A short English description of a code, for logs and tests ("" for unknown codes).
const char* ErrorText(int code);

// Progress of pack and memo compression: Range(0, n) and Position(0) first, then
// Position(k) every record, or every n/50 records when there are more than 200.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void Range(long low, long high) = 0;
  virtual void Position(long position) = 0;
};

// Settings for the whole context; read at each open or create.
struct Settings {
  int memo_block_size = 64;               // block size of new memo files (bytes, 1..65535)
  bool report_open_errors = true;         // a failed open goes through the error routine
  bool overwrite_on_create = true;        // Create replaces existing files
  bool accept_bad_record_count = false;   // repair tolerance: record count taken from the file length
  bool open_production_index = true;      // Open attaches the structural index (when the index module is installed)
};

class Table;
struct TagSpec;

// The compound-index module installs these; the data-file half calls them so that it
// need not know the index format. Both may be empty (no index module).
struct IndexHooks {
  // Opens the structural index of a table whose header carries the structural-index
  // flag and attaches it (Table::AttachIndex). Returns 0 or a negative code (the open
  // then fails with it).
  std::function<int(Table& table)> open_production;
  // Creates the structural index with these tags for a table just created (empty) and
  // attaches it. Returns 0 or a negative code.
  std::function<int(Table& table, const std::vector<TagSpec>& tags)> create_production;
};

class Engine {
 public:
  // The program's error routine: gets every reported error and returns the code the
  // operation then returns (normally the same code).
  using ErrorRoutine = std::function<int(Engine& engine, int code, long extra, const std::string& text)>;

  Engine();
  ~Engine();  // closes the tables still open (CloseAll)
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  Settings& settings() { return settings_; }
  const Settings& settings() const { return settings_; }

  void SetErrorRoutine(ErrorRoutine routine);
  void SetIndexHooks(IndexHooks hooks);
  const IndexHooks& index_hooks() const { return hooks_; }

  // The last reported error and its extra number; 0 when none or cleared.
  int ErrorCode() const { return error_.load(); }
  long ErrorCode2() const { return error2_.load(); }
  void ClearError() { error_ = 0; error2_ = 0; }
  // Sets the error codes to (code, extra) without calling the routine.
  void SetErrorCode(int code, long extra = 0) { error_ = code; error2_ = extra; }

  // Records an error and passes it through the error routine; returns what the routine
  // returns (the code itself without a routine). `is_open_failure` follows
  // Settings::report_open_errors.
  int Report(int code, long extra, const std::string& text, bool is_open_failure = false);

  // Flushes and closes every table still open in this context; returns the first error.
  int CloseAll();
  int OpenTableCount() const;

  // Used by Table: registration for CloseAll.
  void Register(Table* table);
  void Unregister(Table* table);

 private:
  Settings settings_;
  ErrorRoutine routine_;
  IndexHooks hooks_;
  std::atomic<int> error_{0};
  std::atomic<long> error2_{0};
  mutable std::mutex mutex_;
  std::vector<Table*> tables_;
};

}  // namespace cv::xbase
