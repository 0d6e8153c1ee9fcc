#include "store/table_repair.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "platform/files.h"
#include "platform/xbase/cdx_index.h"
#include "platform/xbase/write_seam.h"
#include "platform/string_table.h"

namespace cv {

// "Impossibile riparare l'archivio: %s. L'archivio è rimasto com'era..."
constexpr int kTextRepairRefused = 1186;

namespace {

constexpr const char* kTemp = "CBTEMP";
constexpr const char* kSwapExtension = ".SWP";

std::mutex g_box_mutex;
std::function<void(const std::string&, const std::string&)> g_box;

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool SyncFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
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

std::string Le16(int v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }

}  // namespace

void SetErrorBoxNotice(std::function<void(const std::string&, const std::string&)> notice) {
  std::lock_guard<std::mutex> g(g_box_mutex);
  g_box = std::move(notice);
}

void ShowLastErrorBox() {
  const std::string text = std::strerror(errno);
  std::function<void(const std::string&, const std::string&)> box;
  {
    std::lock_guard<std::mutex> g(g_box_mutex);
    box = g_box;
  }
  if (box) {
    box("ERRORE", text);
  } else {
    std::fprintf(stderr, "ERRORE: %s\n", text.c_str());
  }
}

std::string TempTableName(const std::string& name) { return std::string(kTemp) + "_" + name; }

void DeleteTempTable(const std::string& folder, const std::string& name) {
  for (const char* ext : {".DBF", ".CDX", ".FPT"}) {
    const std::string f = xbase::Table::ResolveFile(folder + TempTableName(name), ext);
    std::remove(f.c_str());
  }
}

bool PutTempInPlace(const std::string& folder, const std::string& name) {
  const std::string scratch = TempTableName(name);
  for (const char* ext : {".DBF", ".CDX", ".FPT"}) {
    const std::string f = xbase::Table::ResolveFile(folder + scratch, ext);
    if (Exists(f) && !SyncFile(f)) return false;
  }
  const std::string marker = folder + scratch + kSwapExtension;
  if (!WriteFileAtomic(marker, name)) return false;
  SyncFolder(folder);
  if (!RenameTempOver(folder, scratch, name)) return false;
  std::remove(marker.c_str());
  SyncFolder(folder);
  return true;
}

bool FinishPendingSwap(const std::string& folder) {
  // Every marker "CBTEMP<...>.SWP" names the table its scratch table replaces (the
  // scratch table is the marker's name without ".SWP"; older versions used "CBTEMP").
  std::vector<std::string> markers;
  if (DIR* d = ::opendir(folder.empty() ? "." : folder.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string entry = e->d_name;
      const size_t n = entry.size();
      if (n >= 10 && entry.compare(0, 6, kTemp) == 0 && ::strcasecmp(entry.c_str() + n - 4, kSwapExtension) == 0)
        markers.push_back(entry);
    }
    ::closedir(d);
  }
  bool ok = true;
  for (const std::string& entry : markers) {
    const auto marker = ReadWholeFile(folder + entry, nullptr, 4096);
    if (!marker) continue;
    std::string name = *marker;
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r' || name.back() == ' ')) name.pop_back();
    const std::string scratch = entry.substr(0, entry.size() - 4);
    if (PlainName(name) && !RenameTempOver(folder, scratch, name)) {
      ok = false;
      continue;
    }
    std::remove((folder + entry).c_str());
    SyncFolder(folder);
  }
  return ok;
}

// ---- header rewrite ----

bool CDbfFile::Open(const std::string& path) {
  Close();
  path_ = path;
  const std::string file = xbase::Table::ResolveFile(path, ".DBF");
  fd_ = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0 || st.st_size < 32) {
    if (fd_ >= 0 && st.st_size < 32) errno = EINVAL;
    ShowLastErrorBox();
    Close();
    return false;
  }
  size_ = static_cast<int>(st.st_size);
  void* v = ::mmap(nullptr, static_cast<size_t>(size_), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (v == MAP_FAILED) {
    ShowLastErrorBox();
    Close();
    return false;
  }
  view_ = static_cast<unsigned char*>(v);
  return true;
}

bool CDbfFile::SetFields(const FieldSpec* specs, int count) {
  if (specs == nullptr || count <= 0) return false;
  specs_ = specs;
  count_ = count;
  descriptors_.assign(static_cast<size_t>(32 * count), 0);
  int offset = 1;
  for (int i = 0; i < count; ++i) {
    unsigned char* d = &descriptors_[static_cast<size_t>(32 * i)];
    std::memcpy(d, specs[i].name, strnlen(specs[i].name, 11));
    d[11] = static_cast<unsigned char>(specs[i].type);
    for (int k = 0; k < 4; ++k) d[12 + k] = static_cast<unsigned char>((offset >> (8 * k)) & 0xFF);
    d[16] = specs[i].width;
    offset += specs[i].width;
  }
  return true;
}

int CDbfFile::RecordLength() const {
  int len = 1;
  for (int i = 0; i < count_; ++i) len += specs_[i].width;
  return len;
}

bool CDbfFile::WriteHeader() {
  if (specs_ == nullptr || descriptors_.empty() || view_ == nullptr) return false;
  const int header = 32 * count_ + 33;
  if (size_ < header) return false;
  const int old_header = view_[8] | (view_[9] << 8);
  // A header length that cannot be right counts from the new one.
  const int from = (old_header >= 33 && old_header <= size_) ? old_header : header;
  const uint32_t records = static_cast<uint32_t>((size_ - from) / RecordLength());
  bool memo = false;
  for (int i = 0; i < count_; ++i) memo = memo || specs_[i].type == 'M';
  const time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // The new header is made apart and written as the engine writes (through its write
  // and sync seams), so that a disk that refuses it leaves the file as it was and the
  // reason is kept for the repair's caller.
  std::vector<unsigned char> head(view_, view_ + header);
  head[0] = memo ? 0xF5 : 0x03;
  head[1] = static_cast<unsigned char>(tm.tm_year % 100);
  head[2] = static_cast<unsigned char>(tm.tm_mon + 1);
  head[3] = static_cast<unsigned char>(tm.tm_mday);
  for (int k = 0; k < 4; ++k) head[4 + k] = static_cast<unsigned char>((records >> (8 * k)) & 0xFF);
  const std::string hl = Le16(header), rl = Le16(RecordLength());
  std::memcpy(head.data() + 8, hl.data(), 2);
  std::memcpy(head.data() + 10, rl.data(), 2);
  head[28] = 1;
  std::memcpy(head.data() + 32, descriptors_.data(), descriptors_.size());
  head[32 + 32 * count_] = 0x0D;
  if (xbase::io::AskWriteSeam(fd_, 0, head.size()) != 0) return false;
  size_t done = 0;
  while (done < head.size()) {
    const ssize_t n = ::pwrite(fd_, head.data() + done, head.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      xbase::io::NoteSystemError(error);
      errno = error;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return xbase::io::SyncData(fd_);
}

void CDbfFile::Close() {
  if (view_ != nullptr) ::munmap(view_, static_cast<size_t>(size_));
  view_ = nullptr;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  descriptors_.clear();
  size_ = 0;
}

// ---- upgrade ----

bool CCBArticle::UpgradeTable(xbase::ProgressSink* progress) {
  // Nobody else opens the table while it is converted; the writer side goes back on
  // every way out.
  if (!LockForRebuild()) return false;
  struct Release {
    CCBArticle& self;
    ~Release() { self.Close(); }
  } release{*this};
  const std::string path = xbase::Table::ResolveFile(GetPath(), ".DBF");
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
  const std::string slash = GetPath().substr(0, GetPath().rfind('/') + 1);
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
  // The scratch table of a conversion that did not complete goes with it.
  if (!ok || close_old != 0 || close_temp != 0 || !PutTempInPlace(slash, TableName())) {
    DeleteTempTable(slash, TableName());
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

bool RepairTable(CCBFile& wrapper, xbase::ProgressSink* progress, int* refusedWrite) {
  if (refusedWrite) *refusedWrite = 0;
  // The writer side is held from the first read of the damaged table until the copy
  // has taken its place: nobody appends to the old files while they are copied.
  if (!wrapper.LockForRebuild()) return false;
  const bool ok = RepairTableLocked(wrapper, progress, refusedWrite);
  wrapper.Close();
  return ok;
}

namespace {

bool RepairSteps(CCBFile& wrapper, xbase::ProgressSink* progress) {
  xbase::Engine& engine = *wrapper.engine();
  ToleranceGuard tolerance(engine);
  const std::string path = wrapper.GetPath();
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  if (wrapper.OpenFile(0, 1)) {
    wrapper.CloseTable();
  } else if (!wrapper.OpenFile(0, 0)) {
    CDbfFile header;
    if (header.Open(path)) {
      header.SetFields(wrapper.FieldSpecs(), wrapper.FieldCount());
      if (!header.WriteHeader()) return false;
      header.Close();
    }
    if (!wrapper.OpenFile(0, 0)) return false;
    wrapper.CloseTable();
  } else {
    wrapper.CloseTable();
  }
  if (!wrapper.OpenFile(0, 0)) return false;
  xbase::Table& table = *wrapper.table();
  xbase::CreateOptions create;
  wrapper.DefineTags(create.tags);
  std::vector<xbase::FieldDef> fields = table.FieldDefs();
  // Tables written before memo fields of bytes were marked get the mark now.
  for (xbase::FieldDef& f : fields) {
    if (wrapper.BinaryField(f.name)) f.flags |= xbase::kFieldBinary;
  }
  const std::string name = wrapper.TableName();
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
  const bool closed = wrapper.CloseTable();
  if (temp) ok = temp->Close() == 0 && ok;
  temp.reset();
  // The scratch table of a repair that did not complete goes with it.
  if (!ok || !closed || !PutTempInPlace(folder, name)) {
    DeleteTempTable(folder, name);
    return false;
  }
  return true;
}

}  // namespace

bool RepairTableLocked(CCBFile& wrapper, xbase::ProgressSink* progress, int* refusedWrite) {
  if (refusedWrite) *refusedWrite = 0;
  xbase::io::ForgetSystemError();
  if (RepairSteps(wrapper, progress)) return true;
  // A repair that failed because the disk refused one of its writes: every step
  // writes beside the table or refuses before it changes it, so the table is left as
  // it was.
  const int error = xbase::io::LastSystemError();
  if (refusedWrite && (error == ENOSPC || error == EDQUOT || error == EIO || error == EROFS)) *refusedWrite = error;
  return false;
}

std::string RepairRefusedText(int error) {
  std::string text = LoadResStringWith(kTextRepairRefused, {WriteFailureText(error)});
  if (text.empty()) text = "Impossibile riparare l'archivio: " + WriteFailureText(error) + ".";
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

bool CheckAndRepair(CCBArticle& articles, const RepairUi& ui) {
  const std::string path = articles.GetPath();
  const std::string folder = path.substr(0, path.rfind('/') + 1);
  FinishPendingSwap(folder);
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
  RepairTable(articles, ui.progress, &refused);
  if (ui.databaseBusy) *ui.databaseBusy = false;
  if (articles.Open(0)) {
    articles.Close();
    return true;
  }
  // A disk that refused the repair is named as such: the archive itself was left whole.
  if (ui.errorBox) ui.errorBox(refused != 0 ? RepairRefusedText(refused) : LoadResString(500));
  return false;
}

}  // namespace cv
