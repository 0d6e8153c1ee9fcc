#include "store/table_repair.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/xbase/cdx_index.h"
#include "platform/xbase/write_seam.h"
#include "platform/string_table.h"
#include "store/archive_access.h"

namespace cv {

// "Impossibile riparare l'archivio: %s. L'archivio è rimasto com'era..."
constexpr int kTextRepairRefused = 1186;
// "La riparazione dell'archivio si è interrotta mentre ... Verrà completata al prossimo avvio."
constexpr int kTextRepairPending = 1187;
// "La riparazione dell'archivio non è ancora completata: ... (%s) ..."
constexpr int kTextRepairStillPending = 1188;

namespace {

constexpr const char* kTemp = "CBTEMP";
constexpr const char* kSwapExtension = ".SWP";

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Syncs a file as the engine syncs its own (through its sync seam, the reason kept).
bool SyncFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    xbase::io::NoteSystemError(errno);
    return false;
  }
  const bool ok = xbase::io::SyncData(fd);
  ::close(fd);
  return ok;
}

void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// The table's file with this extension: an existing one in any letter case, else the
// extension in the data file's case.
std::string TargetFile(const std::string& base, const std::string& ext, bool lower) {
  std::string e = ext;
  for (char& c : e) c = static_cast<char>(lower ? std::tolower(static_cast<unsigned char>(c)) : c);
  const std::string found = xbase::Table::ResolveFile(base, e);
  return found;
}

// Renames the scratch table's files over the table's: index, memo, data file last.
bool RenameTempOver(const std::string& folder, const std::string& scratch, const std::string& name) {
  const std::string base = folder + name;
  const std::string dbf = xbase::Table::ResolveFile(base, ".DBF");
  const bool lower = dbf.size() >= 4 && dbf.compare(dbf.size() - 4, 4, ".dbf") == 0;
  for (const char* ext : {".CDX", ".FPT", ".DBF"}) {
    const std::string from = xbase::Table::ResolveFile(folder + scratch, ext);
    if (!Exists(from)) continue;
    if (std::rename(from.c_str(), TargetFile(base, ext, lower).c_str()) != 0) return false;
  }
  SyncFolder(folder);
  return true;
}

// A plain file name: a marker never makes us rename outside the folder.
bool PlainName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

// The table a marker file names, without the line end; nothing when it cannot be read.
std::optional<std::string> MarkerTable(const std::string& path) {
  const auto marker = ReadWholeFile(path, nullptr, 4096);
  if (!marker) return std::nullopt;
  std::string name = *marker;
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r' || name.back() == ' ')) name.pop_back();
  return name;
}

// The markers of the folder this program writes: "CBTEMP_<T>.SWP" naming T (the
// scratch table of T), and "CBTEMP.SWP" of older versions naming any table (the
// scratch table "CBTEMP"), the extension in either letter case. Each as the marker's
// file name and the table it names. Any other file is left alone.
std::vector<std::pair<std::string, std::string>> SwapMarkers(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> markers;
  DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
  if (d == nullptr) return markers;
  while (const dirent* e = ::readdir(d)) {
    const std::string entry = e->d_name;
    const size_t n = entry.size();
    const std::string ext = n > 4 ? entry.substr(n - 4) : std::string();
    if (entry.compare(0, 6, kTemp) != 0 || (ext != ".SWP" && ext != ".swp")) continue;
    const std::string scratch = entry.substr(0, n - 4);
    const auto name = MarkerTable(folder + entry);
    if (!name || !PlainName(*name)) continue;
    if (scratch == kTemp || scratch == TempTableName(*name)) markers.emplace_back(entry, *name);
  }
  ::closedir(d);
  return markers;
}

// The marker files that may name a swap of table `name`.
std::vector<std::string> MarkerFilesOf(const std::string& folder, const std::string& name) {
  std::vector<std::string> files;
  for (const std::string& scratch : {TempTableName(name), std::string(kTemp)})
    for (const char* ext : {".SWP", ".swp"}) files.push_back(folder + scratch + ext);
  return files;
}

// Completes the swap a marker names; false (errno kept) when a rename is refused.
bool CompleteSwap(const std::string& folder, const std::string& entry, const std::string& name) {
  if (!RenameTempOver(folder, entry.substr(0, entry.size() - 4), name)) return false;
  std::remove((folder + entry).c_str());
  SyncFolder(folder);
  return true;
}

std::string Le16(int v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }

}  // namespace

std::string TempTableName(const std::string& name) { return std::string(kTemp) + "_" + name; }

void DeleteTempTable(const std::string& folder, const std::string& name) {
  // The copy a marker names is what the table becomes once its swap is completed.
  if (SwapPending(folder, name)) return;
  for (const char* ext : {".DBF", ".CDX", ".FPT"}) {
    const std::string f = xbase::Table::ResolveFile(folder + TempTableName(name), ext);
    std::remove(f.c_str());
  }
}

bool PutTempInPlace(const std::string& folder, const std::string& name, bool* pending) {
  if (pending) *pending = false;
  const std::string scratch = TempTableName(name);
  for (const char* ext : {".DBF", ".CDX", ".FPT"}) {
    const std::string f = xbase::Table::ResolveFile(folder + scratch, ext);
    if (Exists(f) && !SyncFile(f)) return false;
  }
  const std::string marker = folder + scratch + kSwapExtension;
  int error = 0;
  if (!WriteFileAtomic(marker, name, 0644, &error)) {
    xbase::io::NoteSystemError(error);
    return false;
  }
  SyncFolder(folder);
  if (!RenameTempOver(folder, scratch, name)) {
    // Some of the table's files may be the copy's already: the marker and what is left
    // of the copy stay, and FinishPendingSwap completes the swap.
    xbase::io::NoteSystemError(errno);
    if (pending) *pending = true;
    return false;
  }
  std::remove(marker.c_str());
  SyncFolder(folder);
  return true;
}

bool FinishPendingSwap(const std::string& folder) {
  // Every marker names the table its scratch table replaces (the scratch table is the
  // marker's name without ".SWP").
  bool ok = true;
  for (const auto& [entry, name] : SwapMarkers(folder)) ok = CompleteSwap(folder, entry, name) && ok;
  return ok;
}

bool SwapPending(const std::string& folder, const std::string& name) {
  for (const std::string& file : MarkerFilesOf(folder, name)) {
    if (!Exists(file)) continue;
    if (const auto named = MarkerTable(file); named && *named == name) return true;
  }
  return false;
}

bool FinishPendingSwapOf(const std::string& folder, const std::string& name, int* error) {
  if (error) *error = 0;
  for (const auto& [entry, named] : SwapMarkers(folder)) {
    if (named != name) continue;
    errno = 0;
    if (!CompleteSwap(folder, entry, name)) {
      if (error) *error = errno != 0 ? errno : EIO;
      return false;
    }
  }
  return true;
}

// ---- the header a data file ought to have ----

bool CDbfFile::Open(const std::string& path) {
  Close();
  path_ = path;
  const std::string file = xbase::Table::ResolveFile(path, ".DBF");
  fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  unsigned char head[32];
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
    xbase::io::NoteSystemError(errno);
    Close();
    return false;
  }
  // A file too short for a header has nothing to read the records of.
  if (st.st_size < 32 || ::pread(fd_, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) {
    if (st.st_size >= 32) xbase::io::NoteSystemError(errno != 0 ? errno : EIO);
    Close();
    return false;
  }
  size_ = static_cast<uint64_t>(st.st_size);
  oldHead_.assign(head, head + sizeof head);
  return true;
}

bool CDbfFile::SetFields(const FieldSpec* specs, int count, const std::function<bool(std::string_view)>& binary) {
  if (specs == nullptr || count <= 0) return false;
  specs_ = specs;
  count_ = count;
  descriptors_.assign(static_cast<size_t>(32 * count), 0);
  int offset = 1;
  for (int i = 0; i < count; ++i) {
    unsigned char* d = &descriptors_[static_cast<size_t>(32 * i)];
    const size_t length = strnlen(specs[i].name, 11);
    std::memcpy(d, specs[i].name, length);
    d[11] = static_cast<unsigned char>(specs[i].type);
    for (int k = 0; k < 4; ++k) d[12 + k] = static_cast<unsigned char>((offset >> (8 * k)) & 0xFF);
    d[16] = specs[i].width;
    if (binary && binary(std::string_view(specs[i].name, length))) d[18] = xbase::kFieldBinary;
    offset += specs[i].width;
  }
  return true;
}

int CDbfFile::RecordLength() const {
  int len = 1;
  for (int i = 0; i < count_; ++i) len += specs_[i].width;
  return len;
}

bool CDbfFile::MakeHeader(std::string& header) const {
  if (specs_ == nullptr || descriptors_.empty() || fd_ < 0) return false;
  const int length = 32 * count_ + 33;
  if (size_ < static_cast<uint64_t>(length)) return false;
  // A header length that cannot be right counts from the new one.
  const int oldLength = oldHead_[8] | (oldHead_[9] << 8);
  const uint64_t from = (oldLength >= 33 && static_cast<uint64_t>(oldLength) <= size_) ? oldLength : length;
  const uint32_t records = static_cast<uint32_t>((size_ - from) / static_cast<uint64_t>(RecordLength()));
  bool memo = false;
  for (int i = 0; i < count_; ++i) memo = memo || specs_[i].type == 'M';
  const time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // Bytes the header does not describe (12-27, 29-31) stay as the file has them.
  std::string head(static_cast<size_t>(length), '\0');
  head.replace(0, oldHead_.size(), reinterpret_cast<const char*>(oldHead_.data()), oldHead_.size());
  head[0] = static_cast<char>(memo ? 0xF5 : 0x03);
  head[1] = static_cast<char>(tm.tm_year % 100);
  head[2] = static_cast<char>(tm.tm_mon + 1);
  head[3] = static_cast<char>(tm.tm_mday);
  for (int k = 0; k < 4; ++k) head[static_cast<size_t>(4 + k)] = static_cast<char>((records >> (8 * k)) & 0xFF);
  const std::string hl = Le16(length), rl = Le16(RecordLength());
  head.replace(8, 2, hl);
  head.replace(10, 2, rl);
  head[28] = 1;
  head.replace(32, descriptors_.size(), reinterpret_cast<const char*>(descriptors_.data()), descriptors_.size());
  head[static_cast<size_t>(32 + 32 * count_)] = 0x0D;
  header = std::move(head);
  return true;
}

void CDbfFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  descriptors_.clear();
  size_ = 0;
  oldHead_.clear();
}

// ---- upgrade ----

bool CCBArticle::UpgradeTable(xbase::ProgressSink* progress, bool* pending) {
  if (pending) *pending = false;
  // Nobody else opens the table while it is converted; the writer side goes back on
  // every way out.
  if (!LockForRebuild()) return false;
  struct Release {
    CCBArticle& self;
    ~Release() { self.Close(); }
  } release{*this};
  const std::string slash = GetPath().substr(0, GetPath().rfind('/') + 1);
  // A swap left pending is completed first: until then the table is partly its copy.
  if (!FinishPendingSwapOf(slash, TableName())) return false;
  const std::string path = xbase::Table::ResolveFile(GetPath(), ".DBF");
  disk_fields_ = ReadFieldCount(path);
  struct stat st {};
  const long estimate = ::stat(path.c_str(), &st) == 0 ? (static_cast<long>(st.st_size) - 386) / 1264 + 1 : 1;
  if (progress) {
    progress->Range(0, estimate);
    progress->Position(0);
  }
  xbase::OpenOptions options;
  options.open_index = false;
  options.exclusive = true;
  int rc = 0;
  auto old = xbase::Table::Open(*engine_, path, options, &rc);
  if (!old) {
    ClearEngineError();
    return false;
  }
  const int n = old->FieldCount();
  if (n != 11 && n != 13) {
    old->Close();
    return false;
  }
  const std::string scratch = slash + TempTableName(TableName());
  DeleteTempTable(slash, TableName());
  std::vector<xbase::FieldDef> fields;
  DescribeFields(fields);
  xbase::CreateOptions create;
  DefineTags(create.tags);
  auto temp = xbase::Table::Create(*engine_, scratch + ".DBF", fields, create, &rc);
  if (!temp) {
    old->Close();
    ClearEngineError();
    DeleteTempTable(slash, TableName());
    return false;
  }
  static const char* const kSame[] = {"ID", "DATE", "PAPER", "SECTION", "TITLE", "URL", "FRAME", "READ", "ATTR",
                                      "RELEVANCE"};
  const long step = estimate <= 200 ? 1 : estimate / 200;
  const int old_text = old->FieldIndex("TEXT"), new_text = temp->FieldIndex("TEXT");
  bool ok = true;
  long count = 0;
  std::string memo;
  for (rc = old->Top(); ok && rc == 0 && !old->Eof(); rc = old->Skip(1)) {
    ++count;
    if (progress && count % step == 0) progress->Position(count);
    ok = temp->AppendStart() == 0;
    for (const char* f : kSame) ok = ok && temp->AssignRaw(temp->FieldIndex(f), old->FieldRaw(f)) == 0;
    ok = ok && temp->AssignRaw(temp->FieldIndex("ARTDATE"), old->FieldRaw(n == 13 ? "ARTDATE" : "DATE")) == 0;
    if (n == 13) ok = ok && temp->AssignRaw(temp->FieldIndex("AUTHOR"), old->FieldRaw("AUTHOR")) == 0;
    memo.clear();
    old->ReadMemo(old_text, memo);  // a damaged memo is carried over empty
    if (ok && !memo.empty()) ok = temp->WriteMemo(new_text, memo) == 0;
    // Deleted records stay deleted: the next pack removes them, as it would have.
    if (ok && old->Deleted()) ok = temp->Delete() == 0;
    ok = ok && temp->Append() == 0;
  }
  ok = ok && rc == 0;
  const int close_old = old->Close();
  const int close_temp = temp->Close();
  old.reset();
  temp.reset();
  ClearEngineError();
  // The scratch table of a conversion that did not complete goes with it, unless its
  // swap has begun: that is tried once more, and otherwise left to the next check (the
  // table is partly the copy until then).
  bool begun = false;
  bool placed = ok && close_old == 0 && close_temp == 0 && PutTempInPlace(slash, TableName(), &begun);
  if (!placed && begun) placed = FinishPendingSwapOf(slash, TableName());
  if (!placed) {
    if (pending) *pending = begun;
    if (!begun) DeleteTempTable(slash, TableName());
    return false;
  }
  disk_fields_ = ReadFieldCount(xbase::Table::ResolveFile(GetPath(), ".DBF"));
  return true;
}

// ---- repair ----

namespace {

struct ToleranceGuard {
  explicit ToleranceGuard(xbase::Engine& e) : engine(e) { engine.settings().accept_bad_record_count = true; }
  ~ToleranceGuard() {
    engine.settings().accept_bad_record_count = false;
    engine.ClearError();
  }
  xbase::Engine& engine;
};

}  // namespace

bool RepairTable(CCBFile& wrapper, xbase::ProgressSink* progress, int* refusedWrite, RepairStop* stop) {
  if (refusedWrite) *refusedWrite = 0;
  if (stop) *stop = RepairStop::kUntouched;
  // The writer side is held from the first read of the damaged table until the copy
  // has taken its place: nobody appends to the old files while they are copied.
  if (!wrapper.LockForRebuild()) {
    if (stop) *stop = RepairStop::kLocked;
    return false;
  }
  const bool ok = RepairTableLocked(wrapper, progress, refusedWrite, stop);
  wrapper.Close();
  return ok;
}

namespace {

// The damaged table opened for the copy: the data file without its index, or, when
// its header does not open, through the header its field specs give. Nothing is
// written over it.
std::unique_ptr<xbase::Table> OpenForCopy(CCBFile& wrapper) {
  xbase::Engine& engine = *wrapper.engine();
  const std::string path = wrapper.GetPath();
  const std::string file = xbase::Table::ResolveFile(path, ".DBF");
  xbase::OpenOptions options;
  options.read_only = true;
  options.open_index = false;
  xbase::Settings& s = engine.settings();
  const bool report = s.report_open_errors;
  s.report_open_errors = false;
  struct Restore {
    xbase::Settings& s;
    bool report;
    ~Restore() { s.report_open_errors = report; }
  } restore{s, report};
  int rc = 0;
  if (auto table = xbase::Table::Open(engine, file, options, &rc)) return table;
  CDbfFile header;
  if (!header.Open(path) ||
      !header.SetFields(wrapper.FieldSpecs(), wrapper.FieldCount(),
                        [&wrapper](std::string_view name) { return wrapper.BinaryField(name); }) ||
      !header.MakeHeader(options.header))
    return nullptr;
  header.Close();
  return xbase::Table::Open(engine, file, options, &rc);
}

RepairStop RepairSteps(CCBFile& wrapper, xbase::ProgressSink* progress) {
  xbase::Engine& engine = *wrapper.engine();
  ToleranceGuard tolerance(engine);
  const std::string path = wrapper.GetPath();
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  const std::string name = wrapper.TableName();
  wrapper.CloseTable();
  // A table whose earlier repair left its swap pending is partly that repair's copy:
  // it is neither read nor copied, and the copy is kept, until the swap is completed.
  // Completed now, the table is the copy and is repaired as it stands.
  if (!FinishPendingSwapOf(folder, name)) return RepairStop::kPending;
  const std::unique_ptr<xbase::Table> source = OpenForCopy(wrapper);
  if (!source) return RepairStop::kUntouched;
  xbase::Table& table = *source;
  xbase::CreateOptions create;
  wrapper.DefineTags(create.tags);
  std::vector<xbase::FieldDef> fields = table.FieldDefs();
  // Tables written before memo fields of bytes were marked get the mark now.
  for (xbase::FieldDef& f : fields) {
    if (wrapper.BinaryField(f.name)) f.flags |= xbase::kFieldBinary;
  }
  DeleteTempTable(folder, name);
  const long n = table.RecordCount();
  if (progress) {
    progress->Range(0, n / 100);
    progress->Position(0);
  }
  int rc = 0;
  auto temp = xbase::Table::Create(engine, folder + TempTableName(name) + ".DBF", fields, create, &rc);
  bool ok = temp != nullptr;
  long count = 0;
  std::string memo;
  for (rc = ok ? table.Top() : -1; ok && rc == 0 && !table.Eof(); rc = table.Skip(1)) {
    ++count;
    if (progress && count % 100 == 0) progress->Position(count / 100);
    if (table.Deleted()) continue;
    ok = temp->AppendStart() == 0;
    for (int i = 0; ok && i < table.FieldCount(); ++i) {
      if (table.Field(i).IsMemo()) {
        memo.clear();
        table.ReadMemo(i, memo);  // a memo the damage took is copied empty
        if (!memo.empty()) ok = temp->WriteMemo(i, memo) == 0;
      } else {
        ok = temp->AssignRaw(i, table.FieldRaw(i)) == 0;
      }
    }
    ok = ok && temp->Append() == 0;
  }
  ok = ok && rc == 0;
  if (progress && ok) progress->Position(n / 100);
  const bool closed = table.Close() == 0;
  if (temp) ok = temp->Close() == 0 && ok;
  temp.reset();
  bool pending = false;
  if (ok && closed && PutTempInPlace(folder, name, &pending)) return RepairStop::kNone;
  // The scratch table of a repair that did not complete goes with it, unless its swap
  // has begun: that is tried once more, and otherwise left to the next check.
  if (pending) return FinishPendingSwapOf(folder, name) ? RepairStop::kNone : RepairStop::kPending;
  DeleteTempTable(folder, name);
  return RepairStop::kUntouched;
}

}  // namespace

bool RepairTableLocked(CCBFile& wrapper, xbase::ProgressSink* progress, int* refusedWrite, RepairStop* stop) {
  if (refusedWrite) *refusedWrite = 0;
  xbase::io::ForgetSystemError();
  const RepairStop stopped = RepairSteps(wrapper, progress);
  if (stop) *stop = stopped;
  if (stopped == RepairStop::kNone) return true;
  // A repair that failed because the disk refused one of its reads or writes: every
  // step before the swap reads the table and writes beside it, so the table is left
  // as it was (or, once the swap has begun, as the next check completes it).
  const int error = xbase::io::LastSystemError();
  if (refusedWrite && (error == ENOSPC || error == EDQUOT || error == EIO || error == EROFS)) *refusedWrite = error;
  return false;
}

std::string RepairRefusedText(int error) {
  std::string text = LoadResStringWith(kTextRepairRefused, {WriteFailureText(error)});
  if (text.empty()) text = "Impossibile riparare l'archivio: " + WriteFailureText(error) + ".";
  return text;
}

void LogRepairStop(const CCBFile& table, int refused, RepairStop stop) {
  std::string reason;
  if (refused != 0) reason = std::strerror(refused);
  else if (stop == RepairStop::kLocked) reason = "its lock could not be had: " + table.lock_error();
  else if (stop == RepairStop::kPending) reason = "its copy could not take the table's place";
  else reason = "the damaged table could not be read or copied";
  LogLine("the repair of the table " + table.TableName() + " stopped (" + reason + "): " +
          (stop == RepairStop::kPending ? "its copy is put in its place at the next start"
                                        : "the table was left as it was"));
}

std::string RepairStopText(const CCBFile& table, int refused, RepairStop stop) {
  if (stop == RepairStop::kPending) return RepairPendingText();
  // What stands in the lock file's place is named: the table itself may be sound.
  if (stop == RepairStop::kLocked && table.last_error() == kErrTableLock)
    return TableLockRefusalText(table.LockFile(), table.lock_reason());
  // A disk that refused the repair is named as such: the archive itself was left whole.
  return refused != 0 ? RepairRefusedText(refused) : LoadResString(500);
}

std::string RepairPendingText() {
  std::string text = LoadResString(kTextRepairPending);
  if (text.empty()) text = "La riparazione dell'archivio si \xE8 interrotta: verr\xE0 completata al prossimo avvio.";
  return text;
}

int RepairIndexLocked(CCBFile& wrapper) {
  wrapper.CloseTable();
  std::vector<xbase::TagSpec> tags;
  wrapper.DefineTags(tags);
  xbase::Engine& engine = *wrapper.engine();
  const int rc =
      xbase::RebuildProductionIndex(engine, xbase::Table::ResolveFile(wrapper.GetPath(), ".DBF"), tags);
  engine.ClearError();
  return rc;
}

bool SwapStillPending(const CCBFile& table, bool mayRename, std::string* box) {
  const std::string path = table.GetPath();
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  const std::string name = table.TableName();
  if (!SwapPending(folder, name)) return false;
  int error = 0;
  if (mayRename && FinishPendingSwapOf(folder, name, &error)) return false;
  if (!mayRename) error = ArchiveReadOnlyError() != 0 ? ArchiveReadOnlyError() : EROFS;
  LogLine("the table " + name + " is not used: its repaired copy " + TempTableName(name) +
          " could not take its place (" + std::strerror(error) +
          "); the copy and its marker are kept, and the next start that can rename them puts the copy in its place");
  if (box) {
    *box = LoadResStringWith(kTextRepairStillPending, {WriteFailureText(error)});
    if (box->empty())
      *box = "La riparazione dell'archivio non \xE8 ancora completata (" + WriteFailureText(error) + ").";
  }
  return true;
}

bool CheckAndRepair(CCBArticle& articles, const RepairUi& ui) {
  const std::string path = articles.GetPath();
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  FinishPendingSwap(folder);
  // A table that is partly the copy of an unfinished repair is not used, nor repaired.
  if (std::string box; SwapStillPending(articles, true, &box)) {
    if (ui.errorBox) ui.errorBox(box);
    return false;
  }
  if (ui.offerUpgrade) ui.offerUpgrade(articles);
  const bool has_dbf = Exists(xbase::Table::ResolveFile(path, ".DBF"));
  if (!has_dbf && !articles.Create()) return false;
  bool damaged = false;
  if (!Exists(xbase::Table::ResolveFile(path, ".CDX"))) {
    damaged = true;  // the data file exists (it was there or was just created)
  } else if (articles.Open(1)) {
    articles.Close();
  } else {
    damaged = true;
  }
  if (!damaged) return true;
  const int answer = ui.corruptPrompt ? ui.corruptPrompt() : kCorruptExit;
  if (answer != kCorruptProceed) return false;
  if (ui.databaseBusy) *ui.databaseBusy = true;
  int refused = 0;
  RepairStop stop = RepairStop::kNone;
  const bool repaired = RepairTable(articles, ui.progress, &refused, &stop);
  if (ui.databaseBusy) *ui.databaseBusy = false;
  if (!repaired) LogRepairStop(articles, refused, stop);
  // A swap left half done is not opened: the next check completes it first.
  if (stop != RepairStop::kPending && articles.Open(0)) {
    articles.Close();
    return true;
  }
  if (ui.errorBox) ui.errorBox(RepairStopText(articles, refused, stop));
  return false;
}

}  // namespace cv
