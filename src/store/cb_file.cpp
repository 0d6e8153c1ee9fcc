#include "store/cb_file.h"

#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/string_table.h"
#include "platform/xbase/write_seam.h"
#include "store/archive_access.h"
#include "store/clock.h"
#include "store/table_repair.h"

namespace cv {

namespace {

bool IsBlank(char c) { return c == ' '; }

}  // namespace

namespace {

// The field without its leading and trailing blanks. Wide fields are mostly padding,
// so the trailing blanks are skipped eight bytes at a time.
std::string_view TrimmedView(std::string_view field) {
  size_t b = 0, e = field.size();
  static constexpr char kBlanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  while (e >= 8 && std::memcmp(field.data() + e - 8, kBlanks, 8) == 0) e -= 8;
  while (e > 0 && IsBlank(field[e - 1])) --e;
  while (b < e && IsBlank(field[b])) ++b;
  return field.substr(b, e - b);
}

}  // namespace

std::string GetFieldTrimmed(std::string_view field) { return std::string(TrimmedView(field)); }

// Used for every slot of every list row: no string is made on the way.
void GetFieldTrimmedToBuffer(char* buffer, std::string_view field, size_t size) {
  if (size == 0) return;
  const std::string_view text = TrimmedView(field);
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

std::string GetFieldRightTrimmed(std::string_view field) {
  size_t e = field.size();
  while (e > 0 && IsBlank(field[e - 1])) --e;
  return std::string(field.substr(0, e));
}

std::string DateText(time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

bool ReadDateField(std::string_view field, int min_year, time_t* out) {
  if (field.size() < 8) return false;
  int v[3] = {0, 0, 0};
  const int len[3] = {4, 2, 2};
  size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < len[i]; ++k, ++pos) {
      const char c = field[pos];
      if (c < '0' || c > '9') return false;
      v[i] = v[i] * 10 + (c - '0');
    }
  }
  if (v[0] <= min_year || v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > 31) return false;
  *out = static_cast<time_t>(FromLocalTime(v[0], v[1], v[2], 0, 0, 0));
  return true;
}

CCBFile::~CCBFile() {
  if (table_ || lock_held_ != 0) CCBFile::Close();
}

namespace {

std::mutex g_runner_mutex;
DeadWriterRepairRunner& Runner() {
  static DeadWriterRepairRunner runner;
  return runner;
}

std::mutex g_waiter_mutex;
TableLockWaiter& Waiter() {
  static TableLockWaiter waiter;
  return waiter;
}

TableLockWaiter CurrentLockWaiter() {
  std::lock_guard<std::mutex> g(g_waiter_mutex);
  return Waiter();
}

// The traces a writer leaves when it dies in the middle of a change.
bool LeftByDeadWriter(int code) { return code == xbase::kErrIndexInterrupted || code == xbase::kErrRecordCount; }

bool FolderWritable(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
  return ::access(folder.c_str(), W_OK) == 0;
}

}  // namespace

void SetTableLockWaiter(TableLockWaiter waiter) {
  std::lock_guard<std::mutex> g(g_waiter_mutex);
  Waiter() = std::move(waiter);
}

namespace {

std::mutex g_store_notice_mutex;
std::function<void(const std::string&)> g_store_notice;
std::atomic<bool> g_store_failure_told{false};
std::atomic<int> g_store_told_once_scopes{0};

// A change was stored: the next refusal is told again, unless a run under way has
// said it already.
void StoreSucceeded() {
  if (g_store_told_once_scopes.load() == 0) g_store_failure_told = false;
}

std::atomic<uint64_t> g_store_failures{0};
std::map<std::string, int> g_failed_changes;  // table path -> errno, under g_store_notice_mutex

int FailedChangeOf(const std::string& path) {
  std::lock_guard<std::mutex> g(g_store_notice_mutex);
  const auto it = g_failed_changes.find(path);
  return it == g_failed_changes.end() ? 0 : it->second;
}

// Repairs of a table that failed in this process (table path -> errno, -1 without
// one), and whether its reading without the index was said, under g_store_notice_mutex.
struct FailedRepair {
  int error = 0;
  bool readSaid = false;
};
std::map<std::string, FailedRepair> g_failed_repairs;
// The tables whose refusal for a pending swap was logged, under g_store_notice_mutex.
std::set<std::string> g_swap_pending_said;

void ForgetFailedChange(const std::string& path) {
  std::lock_guard<std::mutex> g(g_store_notice_mutex);
  g_failed_changes.erase(path);
  g_failed_repairs.erase(path);
}

int FailedRepairOf(const std::string& path) {
  std::lock_guard<std::mutex> g(g_store_notice_mutex);
  const auto it = g_failed_repairs.find(path);
  return it == g_failed_repairs.end() ? 0 : it->second.error;
}

// Notes a failed repair; true when it fails for another reason than the last one did
// (so the log says it).
bool NoteFailedRepair(const std::string& path, int error) {
  std::lock_guard<std::mutex> g(g_store_notice_mutex);
  FailedRepair& r = g_failed_repairs[path];
  const bool news = r.error != error;
  r.error = error;
  return news;
}

// True the first time a table whose repair failed is read without its index.
bool FirstReadWithoutIndex(const std::string& path) {
  std::lock_guard<std::mutex> g(g_store_notice_mutex);
  const auto it = g_failed_repairs.find(path);
  if (it == g_failed_repairs.end()) return true;
  const bool first = !it->second.readSaid;
  it->second.readSaid = true;
  return first;
}

bool IsWriteFailure(int code) {
  return code == xbase::kErrWrite || code == xbase::kErrCreate || code == xbase::kErrOpen ||
         code == xbase::kErrReadOnly;
}

}  // namespace

void SetStoreFailureNotice(std::function<void(const std::string&)> notice) {
  std::lock_guard<std::mutex> g(g_store_notice_mutex);
  g_store_notice = std::move(notice);
  g_store_failure_told = false;
}

StoreFailureToldOnce::StoreFailureToldOnce() { ++g_store_told_once_scopes; }

StoreFailureToldOnce::~StoreFailureToldOnce() {
  if (--g_store_told_once_scopes == 0) g_store_failure_told = false;
}

std::string StoreFailureText(int code, int error) {
  if (error == ENOSPC || error == EDQUOT) return LoadResString(kTextStoreDiskFull);
  if (code == xbase::kErrReadOnly || error == EROFS || error == EACCES || error == EPERM)
    return LoadResString(kTextStoreReadOnly);
  std::string text = LoadResString(kTextStoreFailed);
  const std::string why = error != 0 ? std::strerror(error) : xbase::ErrorText(code);
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, why);
  return text;
}

void TellFileNotWritten(const std::string& path, int error) {
  if (error == 0) error = EIO;
  const std::string line = "the file " + path + " was not written: " + std::strerror(error);
  LogLine(line);
  std::function<void(const std::string&)> notice;
  {
    std::lock_guard<std::mutex> g(g_store_notice_mutex);
    notice = g_store_notice;
  }
  ++g_store_failures;
  if (notice && !g_store_failure_told.exchange(true)) notice(FileNotWrittenText(path, error));
}

uint64_t StoreFailureCount() { return g_store_failures.load(); }

void CCBFile::TellStoreFailure() {
  if (!IsWriteFailure(last_error_)) return;
  const std::string line =
      "a change of the table " + TableName() + " was not stored: " +
      (system_error_ != 0 ? std::string(std::strerror(system_error_)) : xbase::ErrorText(last_error_));
  LogLine(line);
  {
    std::lock_guard<std::mutex> g(g_store_notice_mutex);
    // What the store could not take back is repaired at the next open, which then
    // names this failure rather than a writer that died.
    if (system_error_ != 0) g_failed_changes[GetPath()] = system_error_;
  }
  ++g_store_failures;
  std::function<void(const std::string&)> notice;
  {
    std::lock_guard<std::mutex> g(g_store_notice_mutex);
    notice = g_store_notice;
  }
  if (notice && !g_store_failure_told.exchange(true)) notice(StoreFailureText(last_error_, system_error_));
}

std::string TableErrorText(int code) {
  switch (code) {
    case kErrTableLock: return "its lock cannot be had";
    case kErrTableBusy: return "another holder kept it and the wait was given up";
    case kErrSwapPending:
      return "its files are partly the copy of a repair whose swap is still pending (the next start completes it)";
    default: return xbase::ErrorText(code);
  }
}

std::string TableLockRefusalText(const std::string& lockFile, const std::string& reason) {
  // The engine's reasons in the user's words; the system's own texts stay as they are.
  static const std::pair<const char*, int> kReasons[] = {
      {"is a FIFO", kTextLockIsFifo},         {"is a folder", kTextLockIsFolder},
      {"is a symbolic link", kTextLockIsLink}, {"is a device", kTextLockIsDevice},
      {"is a socket", kTextLockIsSocket},     {"is not a regular file", kTextLockNotRegular},
  };
  std::string words = reason;
  for (const auto& [english, id] : kReasons)
    if (reason == english) words = LoadResString(id);
  std::string text = LoadResString(kTextTableLockRefused);
  for (const std::string& value : {lockFile, words}) {
    const size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, value);
  }
  return text;
}

void SetDeadWriterRepairRunner(DeadWriterRepairRunner runner) {
  std::lock_guard<std::mutex> g(g_runner_mutex);
  Runner() = std::move(runner);
}

bool CCBFile::SetUp(xbase::Engine* engine, const std::string& folder) {
  SetPath(folder + TableName());
  engine_ = engine;
  open_mode_ = kClosed;
  disk_fields_ = ReadFieldCount(xbase::Table::ResolveFile(GetPath(), ".dbf"));
  return true;
}

int CCBFile::ReadFieldCount(const std::string& file) { return xbase::Table::ReadFieldCount(file); }

void CCBFile::ClearEngineError() {
  if (engine_) engine_->ClearError();
}

void CCBFile::ReleaseLock() {
  if (lock_held_ == 1) lock_.UnlockWrite();
  if (lock_held_ == 2) lock_.UnlockRead();
  lock_held_ = 0;
}

bool CCBFile::TakeLock(int readShared, uint32_t timeout_ms) {
  lock_error_.clear();
  lock_reason_.clear();
  if (readShared == 0 && ArchiveReadOnly()) {
    // Nothing is changed in an archive this process may only read: the refusal says why.
    last_error_ = xbase::kErrReadOnly;
    system_error_ = ArchiveReadOnlyError();
    LogLine("the table " + TableName() + " is not opened for writing: the archive is read-only (" +
            ArchiveReadOnlyReason() + ")");
    return false;
  }
  const std::string file = LockFile();
  // The wrapper's path may have moved since the last open: the lock follows the table.
  if (lock_.Initialised() && lock_.File() != file) lock_.Destroy();
  bool notRegular = false;
  if (!lock_.Initialised() && !lock_.CreateForFile(file, &lock_error_, &lock_reason_, &notRegular)) {
    // A folder nobody of this user can write holds a table that is only ever read; but
    // something else put in the lock file's place is refused all the same.
    if (readShared != 0 && !notRegular && !FolderWritable(file)) return true;
    last_error_ = kErrTableLock;
    LogLine("the table " + TableName() + " is not opened: its lock cannot be had (" + lock_error_ + ")");
    return false;
  }
  auto take = [&](uint32_t ms) { return readShared != 0 ? lock_.LockRead(ms) : lock_.LockWrite(ms); };
  bool got = false;
  if (timeout_ms == SWMRG::kInfinite) {
    // Another holder keeps the table: a thread with a waiter of its own waits there.
    TableLockWaiter waiter = CurrentLockWaiter();
    got = waiter && take(0);
    if (!got) {
      const std::optional<bool> waited = waiter ? waiter(TableName(), take) : std::nullopt;
      if (waited.has_value()) {
        got = *waited;
        if (!got) {
          last_error_ = kErrTableBusy;
          lock_error_ = "another holder kept it and the wait was given up";
          LogLine("the table " + TableName() + " is not opened: " + lock_error_);
        }
      } else {
        got = take(timeout_ms);
      }
    }
  } else {
    got = take(timeout_ms);
  }
  if (got) lock_held_ = readShared != 0 ? 2 : 1;
  return lock_held_ != 0;
}

bool CCBFile::LockForRebuild() {
  if (table_) CloseTable();
  ReleaseLock();
  return TakeLock(0);
}

bool CCBFile::Open(int readShared) {
  if (table_) CloseTable();
  new_record_ = 0;
  repair_refused_ = 0;
  // An open wrapper gives back the side it held before taking one again.
  ReleaseLock();
  if (!TakeLock(readShared)) return false;
  if (OpenFile(readShared, 1)) {
    // Whatever failed here before left nothing to repair.
    ForgetFailedChange(GetPath());
    return true;
  }
  const int seen = last_error_;
  if (!repairing_ && LeftByDeadWriter(seen)) {
    if (RepairAfterDeadWriter(readShared)) return true;
    // The disk refuses the repair's writes (full, failing): the table is still read.
    if (readShared != 0 && OpenUnrepairedForReading(readShared, seen)) return true;
  }
  ReleaseLock();
  return false;
}

bool CCBFile::OpenUnrepairedForReading(int readShared, int seen) {
  if (table_) CloseTable();
  ReleaseLock();
  if (!TakeLock(readShared)) return false;
  xbase::Settings& s = engine_->settings();
  const bool accept = s.accept_bad_record_count;
  s.accept_bad_record_count = true;
  const bool opened = OpenFile(readShared, 0);
  s.accept_bad_record_count = accept;
  if (!opened) {
    last_error_ = seen;
    return false;
  }
  if (FirstReadWithoutIndex(GetPath()))
    LogLine("the table " + TableName() + " is read without its index until it can be repaired (" +
            xbase::ErrorText(seen) + ")");
  return true;
}

// A writer holds the writer side for as long as it changes the table, so once this
// wrapper has that side nobody is changing it: the traces are a dead writer's (or
// those of a change whose writes the disk refused), and the table is repaired before
// anyone else opens it. The repair rebuilds the index from the records beside the old
// one; only a data file that does not open at all is copied record by record. A disk
// that refuses the repair's writes leaves the table as it was; the log says so once
// for as long as the repair keeps failing for the same reason.
bool CCBFile::RepairAfterDeadWriter(int readShared) {
  const int seen = last_error_;
  ReleaseLock();
  // Bounded: a thread that still reads the table through another wrapper would wait
  // for itself; the open then fails as it would have without the repair.
  if (!TakeLock(0, 10000)) {
    last_error_ = seen;
    return false;
  }
  if (!OpenFile(0, 1)) {
    // Another process may have repaired it while this one waited.
    if (!LeftByDeadWriter(last_error_)) return false;
    DeadWriterRepairRunner runner;
    {
      std::lock_guard<std::mutex> g(g_runner_mutex);
      runner = Runner();
    }
    const int failedBefore = FailedRepairOf(GetPath());
    const int failed = FailedChangeOf(GetPath());
    if (failedBefore != 0) {
      // Said already: tried again quietly.
    } else if (failed != 0) {
      LogLine("the table " + TableName() + " holds an unfinished change whose writes failed here (" +
              std::strerror(failed) + "): it is repaired now");
    } else {
      LogLine("the table " + TableName() + " was left damaged by a process that ended while writing (" +
              xbase::ErrorText(seen) + "): it is repaired now");
    }
    repairing_ = true;
    int refused = 0;
    auto repair = [this, &refused] {
      const int rc = RepairIndexLocked(*this);
      if (rc == 0) return true;
      if (IsWriteFailure(rc)) {
        refused = xbase::io::LastSystemError() != 0 ? xbase::io::LastSystemError() : EIO;
        return false;
      }
      return RepairTableLocked(*this, nullptr, &refused);
    };
    const bool repaired = runner ? runner(TableName(), repair) : repair();
    repairing_ = false;
    if (!repaired || !OpenFile(0, 1)) {
      const int error = refused != 0 ? refused : xbase::io::LastSystemError();
      repair_refused_ = refused;
      if (NoteFailedRepair(GetPath(), error != 0 ? error : -1))
        LogLine("the repair of the table " + TableName() + " failed" +
                (error != 0 ? " (" + std::string(std::strerror(error)) + ")" : std::string()));
      last_error_ = seen;
      return false;
    }
    ForgetFailedChange(GetPath());
  }
  if (readShared == 0) return true;
  CloseTable();
  ReleaseLock();
  if (!TakeLock(readShared)) return false;
  return OpenFile(readShared, 1);
}

bool CCBFile::SwapPendingRefusal() {
  const std::string path = GetPath();
  if (!SwapPending(path.substr(0, path.rfind('/') + 1), TableName())) return false;
  last_error_ = kErrSwapPending;
  system_error_ = 0;
  bool first = false;
  {
    std::lock_guard<std::mutex> g(g_store_notice_mutex);
    first = g_swap_pending_said.insert(path).second;
  }
  if (first)
    LogLine("the table " + TableName() + " is not opened: " + TableErrorText(kErrSwapPending));
  return true;
}

bool CCBFile::OpenFile(int readShared, int openIndex) {
  reader_lock_ = readShared != 0 ? 1 : 0;
  if (table_) CloseTable();
  // A table whose files are partly a repaired copy is neither read nor written until
  // the copy has wholly taken its place.
  if (SwapPendingRefusal()) {
    open_mode_ = kClosed;
    return false;
  }
  xbase::Settings& s = engine_->settings();
  const bool report = s.report_open_errors;
  s.report_open_errors = false;
  xbase::OpenOptions options;
  options.read_only = readShared != 0;
  options.open_index = openIndex != 0;
  int err = 0;
  table_ = xbase::Table::Open(*engine_, GetPath(), options, &err);
  s.report_open_errors = report;
  if (!table_) {
    last_error_ = err != 0 ? err : engine_->ErrorCode();
    // The system's own reason for a file that would not open ("Permission denied"...).
    const bool io_failure = last_error_ == xbase::kErrOpen || last_error_ == xbase::kErrRead ||
                            last_error_ == xbase::kErrMemoFile;
    system_error_ = io_failure ? xbase::io::LastSystemError() : 0;
    open_mode_ = kClosed;
    ClearEngineError();
    return false;
  }
  open_mode_ = readShared != 0 ? kReading : kWriting;
  disk_fields_ = table_->FieldCount();
  index_.reset();
  if (!BindFields(openIndex) || engine_->ErrorCode() != 0) {
    last_error_ = engine_->ErrorCode();
    ClearEngineError();
    CloseTable();
    return false;
  }
  return true;
}

bool CCBFile::CloseTable() {
  ClearEngineError();
  int rc = 0;
  if (table_) {
    rc = table_->Close();
    if (rc != 0 && IsWriteFailure(rc) && open_mode_ == kWriting) {
      // The last writes of the table (its index's end of change, its syncs) were
      // refused: the next open repairs it and names this reason.
      const int error = table_->SystemError() != 0 ? table_->SystemError() : xbase::io::LastSystemError();
      LogLine("the table " + TableName() + " was not closed cleanly: " +
              (error != 0 ? std::string(std::strerror(error)) : xbase::ErrorText(rc)));
      if (error != 0) {
        std::lock_guard<std::mutex> g(g_store_notice_mutex);
        g_failed_changes[GetPath()] = error;
      }
    }
  }
  index_.reset();
  table_.reset();
  open_mode_ = kClosed;
  new_record_ = 0;
  if (rc != 0) last_error_ = rc;
  ClearEngineError();
  return rc == 0;
}

bool CCBFile::Close() {
  if (table_) CloseTable();
  ReleaseLock();
  no_exchange_ = 0;
  ClearEngineError();
  return true;
}

void CCBFile::DescribeFields(std::vector<xbase::FieldDef>& fields) const {
  const FieldSpec* specs = FieldSpecs();
  for (int i = 0; i < FieldCount(); ++i) {
    xbase::FieldDef f;
    f.name.assign(specs[i].name, strnlen(specs[i].name, sizeof specs[i].name));
    f.type = specs[i].type;
    f.width = specs[i].width;
    if (BinaryField(f.name)) f.flags = xbase::kFieldBinary;
    fields.push_back(f);
  }
}

bool CCBFile::Create() {
  // A new table made there would be replaced by the copy when its swap is completed.
  if (SwapPendingRefusal()) return false;
  if (ArchiveReadOnly()) {
    last_error_ = xbase::kErrReadOnly;
    system_error_ = ArchiveReadOnlyError();
    LogLine("the table " + TableName() + " is not created: the archive is read-only (" + ArchiveReadOnlyReason() + ")");
    return false;
  }
  xbase::Settings& s = engine_->settings();
  const bool overwrite = s.overwrite_on_create;
  s.overwrite_on_create = true;
  std::vector<xbase::FieldDef> fields;
  DescribeFields(fields);
  std::vector<xbase::TagSpec> tags;
  DefineTags(tags);
  xbase::CreateOptions options;
  // Without an index module the tags are answered from their expressions.
  if (engine_->index_hooks().create_production) options.tags = tags;
  int err = 0;
  const std::string file = xbase::Table::ResolveFile(GetPath(), ".DBF");
  auto t = xbase::Table::Create(*engine_, file, fields, options, &err);
  s.overwrite_on_create = overwrite;
  if (!t) {
    last_error_ = err;
    ClearEngineError();
    return false;
  }
  const int rc = t->Close();
  t.reset();
  disk_fields_ = ReadFieldCount(file);
  if (rc != 0) {
    last_error_ = rc;
    ClearEngineError();
    return false;
  }
  return true;
}

int CCBFile::Bind(const char* name) const { return table_ ? table_->FieldIndex(name) : -1; }

void CCBFile::ArmUnique(const char* tag) {
  if (TagIndex* ix = Index()) ix->SetUnique(tag, true);
}

TagIndex* CCBFile::Index() {
  if (!table_) return nullptr;
  if (!index_) {
    if (xbase::CdxIndex* cdx = xbase::CdxIndex::Of(*table_)) {
      index_ = std::make_unique<CdxTagIndex>(*table_, *cdx);
      return index_.get();
    }
    std::vector<xbase::TagSpec> tags;
    DefineTags(tags);
    index_ = std::make_unique<ScanTagIndex>(*table_, std::move(tags));
  }
  return index_.get();
}

std::vector<std::string> CCBFile::TagNames() {
  TagIndex* ix = Index();
  return ix ? ix->TagNames() : std::vector<std::string>{};
}

long CCBFile::RecNo() const { return table_ ? table_->RecNo() : 0; }

int CCBFile::FieldWidth(std::string_view name) {
  const bool was_closed = !table_;
  if (was_closed && !OpenFile(0, 0)) return 0;
  int width = 0;
  const int i = table_->FieldIndex(name);
  if (i >= 0) width = table_->Field(i).width;
  if (was_closed) CloseTable();
  return width;
}

bool CCBFile::Seek(int exact, const std::string& key, const std::string& tag) {
  seek_key_ = key;
  const std::string tag_name = tag.empty() ? "ID" : tag;
  TagIndex* ix = Index();
  if (ix == nullptr || ix->Select(tag_name) != 0) return false;
  if (exact != 0) {
    const int w = FieldWidth(tag_name);
    if (w > 0) seek_key_.resize(static_cast<size_t>(w), ' ');
  }
  const int rc = seek_key_.empty() ? ix->Top() : ix->Seek(seek_key_);
  exact_seek_ = exact;
  if (!(rc == kSeekFound || (rc == kSeekAfter && exact == 0))) return false;
  if (table_->Go(ix->Recno()) != 0) return false;
  if (!table_->Deleted()) {
    Exchange(1);
    return true;
  }
  return Next();
}

bool CCBFile::SeekPrefix(const std::string& key, const std::string& tag) {
  seek_key_ = key;
  TagIndex* ix = Index();
  if (ix == nullptr || ix->Select(tag.empty() ? "ID" : tag) != 0) return false;
  const int rc = seek_key_.empty() ? ix->Top() : ix->Seek(seek_key_);
  exact_seek_ = 1;
  if (rc != kSeekFound) return false;
  if (table_->Go(ix->Recno()) != 0) return false;
  if (!table_->Deleted()) {
    Exchange(1);
    return true;
  }
  return Next();
}

bool CCBFile::Next() {
  TagIndex* ix = Index();
  if (ix == nullptr || ix->AtEnd()) return false;
  for (;;) {
    // A walk that is not exact goes on in tag order once it has left the key.
    const int rc = (seek_key_.empty() || exact_seek_ == 0) ? ix->Skip(1) : ix->SeekNext(seek_key_);
    if (exact_seek_ != 0 && rc != kSeekFound) return false;
    if (rc != kSeekFound && rc != kSeekAfter) return false;
    if (table_->Go(ix->Recno()) != 0) return false;
    if (!table_->Deleted()) break;
  }
  Exchange(1);
  return true;
}

bool CCBFile::AddNew() {
  if (!table_) return false;
  if (TagIndex* ix = Index()) {
    if (ix->PrepareAppend() < 0) return false;
  }
  if (table_->AppendStart() != 0) return false;
  table_->Blank();
  new_record_ = 1;
  Exchange(1);
  return true;
}

// One record's change is one store of the table: the record, its memo texts and the
// index reach the files together, or the change is taken back whole (inside a batch
// the batch is the store).
bool CCBFile::Update() {
  if (!table_) return false;
  const bool own = !table_->InStore();
  if (own) {
    if (const int rc = table_->BeginStore(); rc != 0) {
      NoteFailure(rc);
      return false;
    }
  }
  bool ok = WriteRecord();
  if (own) {
    if (!ok) {
      table_->AbandonStore();
    } else if (const int rc = table_->EndStore(); rc != 0) {
      NoteFailure(rc);
      ok = false;
    }
    if (!ok) {
      if (TagIndex* ix = Index()) ix->Invalidate();
      TellStoreFailure();
    }
  }
  if (ok) StoreSucceeded();
  return ok;
}

bool CCBFile::WriteRecord() {
  TagIndex* ix = Index();
  if (new_record_ == 0) {
    // The changed record is written now, not at the next move or close: a key that a
    // unique tag refuses must make Update fail, not vanish in a later write-back whose
    // error nobody reads. A refused change is dropped, so the row stays as it was.
    if (table_->Eof()) {
      last_error_ = engine_->Report(xbase::kErrNoRecord, 0, "update without a current record of " + TableName());
      return false;
    }
    if (ix) {
      if (const int rc = ix->PrepareUpdate(); rc < 0) {
        last_error_ = rc;
        return false;
      }
    }
    Exchange(0);
    // A memo text that could not be written fails the change (the store puts back
    // what was written of it).
    if (const int rc = table_->StoreError(); rc != 0) {
      table_->DropChange();
      NoteFailure(rc);
      return false;
    }
    if (ix && ix->CheckUpdate(table_->Record()) != 0) {
      table_->DropChange();
      last_error_ = engine_->Report(xbase::kErrUnique, 0, "duplicate key on a unique tag of " + TableName());
      return false;
    }
    if (ix) ix->Invalidate();
    if (const int rc = table_->FlushRecord(); rc != 0) {
      NoteFailure(rc);
      return false;
    }
    return true;
  }
  Exchange(0);
  new_record_ = 0;
  if (const int rc = table_->StoreError(); rc != 0) {
    NoteFailure(rc);
    return false;
  }
  if (ix && ix->CheckAppend(table_->Record()) != 0) {
    last_error_ = engine_->Report(xbase::kErrUnique, 0, "duplicate key on a unique tag of " + TableName());
    return false;
  }
  const int rc = table_->Append();
  if (rc != 0) {
    // A refused append leaves the buffer as it was: the next AddNew starts again.
    NoteFailure(rc);
    return false;
  }
  if (ix) ix->Appended(table_->Record(), table_->RecNo());
  return true;
}

void CCBFile::NoteFailure(int code) {
  last_error_ = code;
  system_error_ = table_ ? table_->SystemError() : 0;
}

bool CCBFile::WriteRefused() const { return IsWriteFailure(last_error_); }

bool CCBFile::DiskFull() const {
  return (last_error_ == xbase::kErrWrite || last_error_ == xbase::kErrCreate) &&
         (system_error_ == ENOSPC || system_error_ == EDQUOT);
}

// The batch is one store: its rows reach the table together or not at all.
void CCBFile::BeginAppendBatch() {
  if (!table_) return;
  batch_begin_error_ = table_->BeginStore();
  if (batch_begin_error_ != 0) NoteFailure(batch_begin_error_);
  table_->BeginAppendBatch();
}

bool CCBFile::EndAppendBatch() {
  if (!table_) return false;
  int rc = table_->EndAppendBatch();
  if (batch_begin_error_ != 0) {
    rc = batch_begin_error_;
    batch_begin_error_ = 0;
  } else if (rc != 0) {
    NoteFailure(rc);
    table_->AbandonStore();
  } else {
    rc = table_->EndStore();
    if (rc != 0) NoteFailure(rc);
  }
  if (rc != 0) {
    if (TagIndex* ix = Index()) ix->Invalidate();
    TellStoreFailure();
    return false;
  }
  StoreSucceeded();
  return true;
}

void CCBFile::BeginStoreSeries() {
  if (table_) table_->BeginStoreSeries();
}

bool CCBFile::EndStoreSeries() {
  if (!table_) return false;
  const int rc = table_->EndStoreSeries();
  if (rc == 0) return true;
  NoteFailure(rc);
  TellStoreFailure();
  return false;
}

bool CCBFile::Go(long recno) {
  if (!table_ || table_->Go(recno) != 0) return false;
  Exchange(1);
  return true;
}

bool CCBFile::PackIfModified() {
  if (modified_ == 0) return true;
  if (!Open(0)) return false;
  int rc = table_->Pack(nullptr);
  if (rc == 0) rc = table_->CompressMemo(nullptr);
  if (rc != 0) NoteFailure(rc);
  if (!CloseTable() && rc == 0) {
    rc = last_error_;
    system_error_ = xbase::io::LastSystemError();
  }
  const bool ok = rc == 0;
  Close();
  if (ok) modified_ = 0;
  return ok;
}

}  // namespace cv
