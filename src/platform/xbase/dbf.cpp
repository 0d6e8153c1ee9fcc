#include "platform/xbase/dbf.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/xbase/dbf_io.h"
#include "platform/xbase/memo.h"
#include "platform/xbase/write_seam.h"

namespace cv::xbase {
namespace {

constexpr uint8_t kEofMark = 0x1A;
// Appends of a batch are written in slices of about this size.
constexpr size_t kGatherBytes = 256 * 1024;
constexpr uint8_t kHeaderEnd = 0x0D;
// A byte far past any real table: a writer holds a write lock on it, so a second
// read-write opener is refused while readers are not.
constexpr off_t kWriterLockByte = off_t{1} << 40;

bool KnownVersion(uint8_t v) {
  switch (v) {
    case 0x02: case 0x03: case 0x04: case 0x05: case 0x30: case 0x31: case 0x32:
    case 0x43: case 0x63: case 0x83: case 0x8B: case 0x8E: case 0xCB: case 0xE5:
    case 0xF5: case 0xFB:
      return true;
    default:
      return false;
  }
}

bool IsVisualFoxPro(uint8_t v) { return v == 0x30 || v == 0x31 || v == 0x32; }

// Header date bytes 1-3: year modulo 100, month, day of today.
void TodayBytes(uint8_t out[3]) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  out[0] = static_cast<uint8_t>((tm.tm_year + 1900) % 100);
  out[1] = static_cast<uint8_t>(tm.tm_mon + 1);
  out[2] = static_cast<uint8_t>(tm.tm_mday);
}

std::string Upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return r;
}

bool AllBlank(std::string_view s) {
  for (char c : s) {
    if (c != ' ' && c != '\0') return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\0')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

bool ValidFieldName(std::string_view n) {
  if (n.empty() || n.size() > 10) return false;
  for (size_t i = 0; i < n.size(); ++i) {
    const char c = n[i];
    const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    if (!alpha && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

// A type whose blank value is binary zeros rather than blanks.
bool ZeroBlank(const FieldInfo& f) {
  return f.type == '0' || f.type == 'I' || f.type == 'B' || f.type == 'Y' || f.type == 'T' ||
         (f.IsMemo() && f.width == 4);
}

int ParseDescriptors(const uint8_t* desc, size_t size, uint8_t version, std::vector<FieldInfo>& fields) {
  fields.clear();
  int offset = 1;
  for (size_t pos = 0; pos + 32 <= size && desc[pos] != kHeaderEnd; pos += 32) {
    const uint8_t* d = desc + pos;
    FieldInfo f;
    size_t len = 0;
    while (len < 11 && d[len] != 0) ++len;
    f.name = Upper(Trim(std::string_view(reinterpret_cast<const char*>(d), len)));
    f.type = static_cast<char>(d[11]);
    if (f.type >= 'a' && f.type <= 'z') f.type = static_cast<char>(f.type - 32);
    f.width = d[16];
    f.decimals = d[17];
    const bool memo = f.type == 'M' || f.type == 'G' || f.type == 'P';
    f.flags = IsVisualFoxPro(version) ? d[18] : (memo ? (d[18] & kFieldBinary) : 0);
    if (f.name == "_NULLFLAGS") f.flags |= 0x01;
    f.offset = offset;
    offset += f.width;
    fields.push_back(std::move(f));
    if (fields.size() > 2048) return kErrData;
  }
  return fields.empty() ? kErrData : 0;
}

}  // namespace

// Progress of pack and memo compression (see ProgressSink).
class ProgressStepper {
 public:
  ProgressStepper(ProgressSink* sink, long total) : sink_(sink), total_(total) {
    step_ = total > 200 ? total / 50 : 1;
    next_ = step_;
    if (sink_) {
      sink_->Range(0, total);
      sink_->Position(0);
    }
  }
  void Done(long done) {
    if (sink_ && done >= next_) {
      sink_->Position(done);
      next_ += step_;
    }
  }

 private:
  ProgressSink* sink_;
  long total_;
  long step_;
  long next_;
};

// ---------------------------------------------------------------- paths

std::string Table::ResolveFile(const std::string& base, const std::string& ext) {
  const std::string wanted = base + ext;
  if (io::FileExists(wanted)) return wanted;
  const std::string_view name = io::FileName(wanted);
  const std::string dir = wanted.substr(0, wanted.size() - name.size());
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return wanted;
  std::string found;
  // Any letter case of the whole name: a folder copied from Windows may say
  // "Articles.DBF" where the program asks for "ARTICLES.dbf".
  while (dirent* e = readdir(d)) {
    if (io::EqualNoCase(e->d_name, name)) {
      found = dir + e->d_name;
      if (io::FileExists(found)) break;
      found.clear();
    }
  }
  closedir(d);
  return found.empty() ? wanted : found;
}

std::string Table::BasePath() const { return io::StripExtension(path_); }

void Table::SetAlias(std::string alias) { alias_ = Upper(alias); }

int Table::MemoBlockSize() const { return memo_ ? memo_->BlockSize() : 0; }

// ---------------------------------------------------------------- open / create

Table::Table(Engine& engine) : engine_(&engine) {}

Table::~Table() { Close(); }

int Table::Fail(int code, const std::string& text, long extra) {
  if ((code == kErrWrite || code == kErrClose || code == kErrStructure) && first_error_ == 0) first_error_ = code;
  std::string reason;
  if (code == kErrWrite || code == kErrRead || code == kErrClose || code == kErrCreate || code == kErrOpen) {
    system_error_ = io::LastSystemError();
    if (system_error_ != 0) reason = std::string(" (") + std::strerror(system_error_) + ")";
  }
  return engine_->Report(code, extra, text + reason + ": " + path_);
}

// The memo file of a data file: its name with .FPT, or .fpt after a lower-case data
// file extension (an existing file in any letter case wins).
std::string Table::MemoPathOf(const std::string& dbf_path) {
  const std::string_view ext = io::FileName(dbf_path).substr(io::FileName(dbf_path).find_last_of('.') + 1);
  const bool upper_ext = !ext.empty() && ext[0] >= 'A' && ext[0] <= 'Z';
  return ResolveFile(io::StripExtension(dbf_path), upper_ext ? ".FPT" : ".fpt");
}

// Completes or drops what an interrupted memo compression left (see CompressMemo): a
// waiting "<data file>.new" without the memo temp beside it means the new memo file is
// already in place, so the data file follows it; with the memo temp still there the
// renames never began and both temps go (the data temp first, so that a clean-up cut
// in the middle never looks like a waiting swap). Nothing is touched while a writer
// holds the table: the temps may be its work in progress.
void Table::FinishMemoSwap(const std::string& dbf_path) {
  const std::string waiting = dbf_path + ".new";
  if (!io::FileExists(waiting)) return;
  const int fd = ::open(dbf_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kWriterLockByte;
    fl.l_len = 1;
    const bool busy = fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    ::close(fd);
    if (busy) return;
  }
  const std::string memo_temp = MemoPathOf(dbf_path) + ".tmp";
  if (io::FileExists(memo_temp)) {
    unlink(waiting.c_str());
    unlink(memo_temp.c_str());
    return;
  }
  if (rename(waiting.c_str(), dbf_path.c_str()) == 0) io::SyncFolderOf(dbf_path);
}

std::unique_ptr<Table> Table::Open(Engine& engine, const std::string& path, const OpenOptions& options, int* error) {
  std::unique_ptr<Table> t(new Table(engine));
  const std::string file = io::HasExtension(path) ? path : ResolveFile(path, ".dbf");
  FinishMemoSwap(file);
  t->path_ = file;
  const int rc = t->OpenFiles(file, options);
  if (rc != 0) {
    t->CloseFiles();
    engine.Report(rc, 0, std::string(ErrorText(rc)) + ": " + file, true);
    if (error) *error = rc;
    return nullptr;
  }
  engine.Register(t.get());
  const Settings& s = engine.settings();
  if (options.open_index && s.open_production_index && t->HasStructuralIndexFlag() &&
      engine.index_hooks().open_production) {
    const int irc = engine.index_hooks().open_production(*t);
    if (irc < 0) {
      t->Close();
      engine.Report(irc, 0, std::string("cannot open the structural index (") + ErrorText(irc) + "): " + file, true);
      if (error) *error = irc;
      return nullptr;
    }
  }
  if (error) *error = 0;
  return t;
}

int Table::OpenFiles(const std::string& path, const OpenOptions& options) {
  const std::string& given = options.header;
  read_only_ = options.read_only || !given.empty();
  exclusive_ = options.exclusive;
  fd_ = ::open(path.c_str(), (read_only_ ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd_ < 0) {
    io::NoteSystemError(errno);
    return kErrOpen;
  }
  if (LockFile(fd_) != 0) return kErrLocked;
  uint64_t size = 0;
  if (!io::FileSize(fd_, size)) return kErrRead;
  if (size < 32) return kErrData;
  uint8_t head[32];
  if (!given.empty()) {
    if (given.size() < sizeof head) return kErrData;
    std::memcpy(head, given.data(), sizeof head);
  } else if (!io::ReadAt(fd_, head, sizeof head, 0)) {
    return kErrRead;
  }
  if (!KnownVersion(head[0])) return kErrData;
  version_ = head[0];
  header_length_ = io::GetLE16(head + 8);
  record_length_ = io::GetLE16(head + 10);
  table_flags_ = head[28];
  if (header_length_ < 32 + 32 + 1 || static_cast<uint64_t>(header_length_) > size || record_length_ < 1) {
    return kErrData;
  }
  std::vector<uint8_t> desc(static_cast<size_t>(header_length_ - 32));
  if (!given.empty()) {
    if (given.size() < static_cast<size_t>(header_length_)) return kErrData;
    std::memcpy(desc.data(), given.data() + 32, desc.size());
  } else if (!io::ReadAt(fd_, desc.data(), desc.size(), 32)) {
    return kErrRead;
  }
  if (ParseDescriptors(desc.data(), desc.size(), head[0], fields_) != 0) return kErrData;
  bool has_memo = false;
  for (size_t i = 0; i < fields_.size(); ++i) {
    const FieldInfo& f = fields_[i];
    if (f.offset + f.width > record_length_) return kErrData;
    if (!f.IsSystem()) visible_.push_back(static_cast<int>(i));
    has_memo = has_memo || f.IsMemo();
  }
  if (visible_.empty()) return kErrData;
  // Record count against the file length: the records, then at most one end mark.
  const uint64_t header_count = io::GetLE32(head + 4);
  const uint64_t data_bytes = size - static_cast<uint64_t>(header_length_);
  const uint64_t actual = data_bytes / static_cast<uint64_t>(record_length_);
  const uint64_t rest = data_bytes % static_cast<uint64_t>(record_length_);
  if (header_count != actual || rest > 1) {
    if (!engine_->settings().accept_bad_record_count) return kErrRecordCount;
  }
  if (actual > 0x7FFFFFFF) return kErrData;
  count_ = static_cast<long>(engine_->settings().accept_bad_record_count ? actual : header_count);
  {
    const std::string_view name = io::FileName(path);
    alias_ = Upper(name.substr(0, io::HasExtension(name) ? name.find_last_of('.') : name.size()));
  }
  if (has_memo) {
    int mrc = 0;
    memo_ = MemoFile::Open(MemoPathOf(path), read_only_, &mrc);
    if (!memo_) return mrc != 0 ? mrc : kErrMemoFile;
  }
  record_.assign(static_cast<size_t>(record_length_), ' ');
  old_record_ = record_;
  records_.Open(fd_, static_cast<size_t>(record_length_));
  view_.Open(fd_);
  if (count_ > 0) {
    const int rc = ReadRecord(1);
    if (rc != 0) return rc;
  } else {
    Blank();
    changed_ = false;
    recno_ = 1;
    eof_ = bof_ = true;
  }
  return 0;
}

// Sharing as opened: a shared or exclusive lock on the whole file, and for writers a
// write lock on one byte far past the data. Only a conflict refuses; a file system
// without these locks is used without them rather than not at all.
int Table::LockFile(int fd) const {
  if (flock(fd, (exclusive_ ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 && errno == EWOULDBLOCK) return kErrLocked;
  if (!read_only_) {
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kWriterLockByte;
    fl.l_len = 1;
    if (fcntl(fd, F_OFD_SETLK, &fl) != 0 && (errno == EAGAIN || errno == EACCES)) return kErrLocked;
  }
  return 0;
}

std::unique_ptr<Table> Table::Create(Engine& engine, const std::string& path, const std::vector<FieldDef>& fields,
                                     const CreateOptions& options, int* error) {
  auto fail = [&](int code, const std::string& what) -> std::unique_ptr<Table> {
    engine.Report(code, 0, what + ": " + path);
    if (error) *error = code;
    return nullptr;
  };
  if (fields.empty() || fields.size() > 255) return fail(kErrFieldSpec, "field list");
  bool has_memo = false;
  int record_length = 1;
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldDef& f = fields[i];
    if (!ValidFieldName(f.name)) return fail(kErrFieldSpec, "field name '" + f.name + "'");
    for (size_t j = 0; j < i; ++j) {
      if (io::EqualNoCase(fields[j].name, f.name)) return fail(kErrFieldSpec, "duplicate field '" + f.name + "'");
    }
    const char type = static_cast<char>(f.type >= 'a' && f.type <= 'z' ? f.type - 32 : f.type);
    bool ok = false;
    switch (type) {
      case 'C': ok = f.width >= 1 && f.width <= 255 && f.decimals == 0; break;
      case 'N': case 'F': ok = f.width >= 1 && f.width <= 20 && f.decimals >= 0 && (f.decimals == 0 || f.decimals <= f.width - 2); break;
      case 'D': ok = f.width == 8 && f.decimals == 0; break;
      case 'L': ok = f.width == 1 && f.decimals == 0; break;
      case 'M': ok = f.width == 10 && f.decimals == 0; has_memo = true; break;
      default: ok = false;
    }
    if (!ok) return fail(kErrFieldSpec, "field '" + f.name + "' type or width");
    record_length += f.width;
  }
  if (record_length > 65500) return fail(kErrFieldSpec, "record too long");
  if (!options.tags.empty() && !engine.index_hooks().create_production) {
    return fail(kErrNoIndexSupport, "tags without an index module");
  }

  const std::string base = io::HasExtension(path) ? io::StripExtension(path) : path;
  const std::string_view base_name = io::FileName(base);
  bool upper = true;
  for (char c : base_name) {
    if (c >= 'a' && c <= 'z') upper = false;
  }
  const std::string dbf_path = io::HasExtension(path) ? path : base + (upper ? ".DBF" : ".dbf");
  const std::string memo_path = base + (upper ? ".FPT" : ".fpt");
  std::vector<std::string> existing;
  for (const char* ext : {".dbf", ".fpt", ".cdx"}) {
    const std::string found = ResolveFile(base, ext);
    if (io::FileExists(found)) existing.push_back(found);
  }
  if (!existing.empty() && !engine.settings().overwrite_on_create) return fail(kErrCreate, "file exists");

  const int header_length = 32 * static_cast<int>(fields.size()) + 33;
  std::vector<uint8_t> head(static_cast<size_t>(header_length) + 1, 0);
  head[0] = has_memo ? 0xF5 : 0x03;
  TodayBytes(&head[1]);
  io::PutLE16(&head[8], static_cast<uint16_t>(header_length));
  io::PutLE16(&head[10], static_cast<uint16_t>(record_length));
  head[28] = options.tags.empty() ? 0x00 : 0x01;
  head[29] = 0x03;  // code page mark: Windows ANSI (1252)
  int offset = 1;
  for (size_t i = 0; i < fields.size(); ++i) {
    uint8_t* d = &head[32 + 32 * i];
    const std::string name = Upper(fields[i].name);
    std::memcpy(d, name.data(), name.size());
    d[11] = static_cast<uint8_t>(Upper(std::string(1, fields[i].type))[0]);
    io::PutLE32(d + 12, static_cast<uint32_t>(offset));
    d[16] = static_cast<uint8_t>(fields[i].width);
    d[17] = static_cast<uint8_t>(fields[i].decimals);
    d[18] = fields[i].flags & kFieldBinary;
    offset += fields[i].width;
  }
  head[static_cast<size_t>(header_length) - 1] = kHeaderEnd;
  head[static_cast<size_t>(header_length)] = kEofMark;

  if (existing.empty()) {
    // What an interrupted memo compression of a table gone since left must not be
    // taken for part of the new one.
    unlink((dbf_path + ".new").c_str());
    int rc = 0;
    auto t = CreateFiles(engine, dbf_path, memo_path, head, has_memo, options.tags, &rc);
    if (error) *error = rc;
    return t;
  }

  // The table replaces one that is there: the old files stay whole until the new
  // table is complete and synced beside them, and then the new files are renamed over
  // them (the data file last), so a failing disk or a crash leaves the old table.
  FinishMemoSwap(ResolveFile(base, ".dbf"));
  const std::string scratch = base + (upper ? "~NEW" : "~new");
  const std::string scratch_dbf = scratch + (upper ? ".DBF" : ".dbf");
  const std::string scratch_memo = scratch + (upper ? ".FPT" : ".fpt");
  const std::string scratch_cdx = scratch + (upper ? ".CDX" : ".cdx");
  auto drop_scratch = [&] {
    for (const std::string& f : {scratch_dbf, scratch_memo, scratch_cdx}) unlink(f.c_str());
  };
  drop_scratch();
  int rc = 0;
  auto made = CreateFiles(engine, scratch_dbf, scratch_memo, head, has_memo, options.tags, &rc);
  if (!made) {
    drop_scratch();
    if (error) *error = rc;
    return nullptr;
  }
  rc = made->Close();
  made.reset();
  std::vector<std::pair<std::string, std::string>> moves;  // scratch file -> its place
  if (!options.tags.empty()) moves.emplace_back(scratch_cdx, base + (upper ? ".CDX" : ".cdx"));
  if (has_memo) moves.emplace_back(scratch_memo, memo_path);
  moves.emplace_back(scratch_dbf, dbf_path);
  for (const auto& [from, to] : moves) {
    if (rc != 0) break;
    const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !io::SyncData(fd)) rc = kErrWrite;
    if (fd >= 0) ::close(fd);
  }
  if (rc != 0) {
    drop_scratch();
    return fail(rc, "cannot write the new table");
  }
  for (const auto& [from, to] : moves) {
    if (rename(from.c_str(), to.c_str()) != 0) {
      io::NoteSystemError(errno);
      drop_scratch();
      return fail(kErrCreate, "cannot put the new table in place of " + to);
    }
  }
  io::SyncFolderOf(dbf_path);
  // The new table is in place: the old table's files it did not replace (another
  // letter case, an index or memo the new table has none of) go now.
  for (const std::string& old : existing) {
    bool replaced = false;
    for (const auto& [from, to] : moves) replaced = replaced || old == to;
    if (!replaced) unlink(old.c_str());
  }
  OpenOptions oo;
  oo.open_index = !options.tags.empty();
  auto t = Open(engine, dbf_path, oo, &rc);
  if (error) *error = t ? 0 : rc;
  return t;
}

std::unique_ptr<Table> Table::CreateFiles(Engine& engine, const std::string& dbf_path, const std::string& memo_path,
                                          const std::vector<uint8_t>& head, bool has_memo,
                                          const std::vector<TagSpec>& tags, int* error) {
  auto fail = [&](int code, const std::string& what) -> std::unique_ptr<Table> {
    engine.Report(code, 0, what + ": " + dbf_path);
    if (error) *error = code;
    return nullptr;
  };
  const int fd = ::open(dbf_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    io::NoteSystemError(errno);
    return fail(kErrCreate, "cannot create");
  }
  const bool written = io::WriteAt(fd, head.data(), head.size(), 0);
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    unlink(dbf_path.c_str());
    return fail(kErrWrite, "cannot write the header");
  }
  if (has_memo) {
    int mrc = 0;
    auto memo = MemoFile::Create(memo_path, engine.settings().memo_block_size, &mrc);
    if (!memo || memo->Close() != 0) {
      unlink(dbf_path.c_str());
      unlink(memo_path.c_str());
      return fail(mrc != 0 ? mrc : kErrCreate, "cannot create the memo file");
    }
  }
  OpenOptions oo;
  oo.open_index = false;
  int rc = 0;
  std::unique_ptr<Table> t = Open(engine, dbf_path, oo, &rc);
  if (!t) {
    if (error) *error = rc;
    return nullptr;
  }
  if (!tags.empty()) {
    rc = engine.index_hooks().create_production(*t, tags);
    if (rc < 0) {
      t->Close();
      return fail(rc, "cannot create the structural index");
    }
  }
  if (error) *error = 0;
  return t;
}

int Table::ReadFieldCount(const std::string& path) {
  const std::string file = io::HasExtension(path) ? path : ResolveFile(path, ".dbf");
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  int count = 0;
  uint8_t head[32];
  uint64_t size = 0;
  if (io::FileSize(fd, size) && size >= 32 && io::ReadAt(fd, head, sizeof head, 0) && KnownVersion(head[0])) {
    const int header_length = io::GetLE16(head + 8);
    if (header_length > 32 && static_cast<uint64_t>(header_length) <= size) {
      std::vector<uint8_t> desc(static_cast<size_t>(header_length - 32));
      std::vector<FieldInfo> fields;
      if (io::ReadAt(fd, desc.data(), desc.size(), 32) &&
          ParseDescriptors(desc.data(), desc.size(), head[0], fields) == 0) {
        for (const FieldInfo& f : fields) count += f.IsSystem() ? 0 : 1;
      }
    }
  }
  ::close(fd);
  return count;
}

// ---------------------------------------------------------------- close / flush

int Table::CloseFiles() {
  int rc = 0;
  if (memo_) {
    if (memo_->Close() != 0) rc = kErrClose;
    memo_.reset();
  }
  if (fd_ >= 0) {
    if (::close(fd_) != 0) rc = kErrClose;
    fd_ = -1;
  }
  records_.Close();
  view_.Close();
  return rc;
}

int Table::Close() {
  if (fd_ < 0) return 0;
  Flush();
  for (auto& index : indexes_) {
    const int rc = index->OnClose(*this);
    if (rc < 0) Fail(rc, "closing an index");
  }
  indexes_.clear();
  const int rc = CloseFiles();
  if (rc != 0) Fail(rc, "close");
  engine_->Unregister(this);
  const int result = first_error_;
  first_error_ = 0;
  return result;
}

int Table::Flush() {
  if (fd_ < 0) return 0;
  int rc = WriteGathered();
  if (const int wrc = WriteBack(); rc == 0) rc = wrc;
  const bool wrote = header_dirty_;
  if (header_dirty_) {
    uint8_t date[3];
    TodayBytes(date);
    if (!io::WriteAt(fd_, date, 3, 1)) rc = Fail(kErrWrite, "header");
    header_dirty_ = false;
  }
  // The records reach the disk before an index records that it agrees with them (it
  // clears its update mark when flushed).
  if (wrote && !indexes_.empty() && (!io::SyncData(fd_) || (memo_ && memo_->Sync() != 0))) {
    return Fail(kErrWrite, "sync");
  }
  for (auto& index : indexes_) {
    const int irc = index->OnFlush(*this);
    if (irc < 0 && rc == 0) rc = Fail(irc, "flushing an index");
  }
  return rc;
}

int Table::WriteRecordCount() {
  if (!Writable("record count")) return kErrReadOnly;
  if (WriteHeaderCount() != 0 || !io::SyncData(fd_)) return Fail(kErrWrite, "header");
  return 0;
}

int Table::SyncStore() {
  if (header_dirty_) {
    uint8_t date[3];
    TodayBytes(date);
    if (!io::WriteAt(fd_, date, 3, 1)) return Fail(kErrWrite, "header");
    header_dirty_ = false;
  }
  if (!io::SyncData(fd_)) return Fail(kErrWrite, "sync");
  if (memo_ && memo_->Sync() != 0) return Fail(kErrWrite, "sync of the memo file");
  return 0;
}

int Table::SetStructuralIndexFlag(bool on) {
  if (!Writable("index flag")) return kErrReadOnly;
  const uint8_t flags = on ? (table_flags_ | 0x01) : (table_flags_ & ~0x01);
  if (!io::WriteAt(fd_, &flags, 1, 28)) return Fail(kErrWrite, "header");
  table_flags_ = flags;
  return 0;
}

bool Table::Writable(const char* what) {
  if (fd_ < 0) {
    Fail(kErrNoRecord, std::string("table closed: ") + what);
    return false;
  }
  if (read_only_) {
    Fail(kErrReadOnly, std::string("read-only table: ") + what);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- fields

int Table::FieldIndex(std::string_view name) const {
  name = Trim(name);
  for (size_t i = 0; i < visible_.size(); ++i) {
    if (io::EqualNoCase(fields_[visible_[i]].name, name)) return static_cast<int>(i);
  }
  return -1;
}

std::vector<FieldDef> Table::FieldDefs() const {
  std::vector<FieldDef> defs;
  for (int i : visible_) {
    const FieldInfo& f = fields_[i];
    defs.push_back({f.name, f.type, f.width, f.decimals, static_cast<uint8_t>(f.flags & kFieldBinary)});
  }
  return defs;
}

std::string_view Table::FieldRaw(int index) const {
  if (index < 0 || index >= FieldCount()) return {};
  const FieldInfo& f = Field(index);
  return {reinterpret_cast<const char*>(record_.data() + f.offset), static_cast<size_t>(f.width)};
}

long Table::FieldLong(int index) const {
  if (index < 0 || index >= FieldCount()) return 0;
  const FieldInfo& f = Field(index);
  if (f.type == 'I' && f.width == 4) return static_cast<int32_t>(io::GetLE32(record_.data() + f.offset));
  return static_cast<long>(FieldDouble(index));
}

double Table::FieldDouble(int index) const {
  if (index < 0 || index >= FieldCount()) return 0;
  const FieldInfo& f = Field(index);
  const uint8_t* p = record_.data() + f.offset;
  if (f.type == 'I' && f.width == 4) return static_cast<int32_t>(io::GetLE32(p));
  if (f.type == 'B' && f.width == 8) {
    double d;
    std::memcpy(&d, p, 8);
    return d;
  }
  if (f.type == 'Y' && f.width == 8) {
    int64_t v;
    std::memcpy(&v, p, 8);
    return static_cast<double>(v) / 10000.0;
  }
  char buf[64];
  const std::string_view t = Trim(FieldRaw(index));
  if (t.empty() || t.size() >= sizeof buf) return 0;
  std::memcpy(buf, t.data(), t.size());
  buf[t.size()] = 0;
  return std::strtod(buf, nullptr);
}

bool Table::FieldDate(int index, int& year, int& month, int& day) const {
  year = month = day = 0;
  const std::string_view t = FieldRaw(index);
  if (t.size() < 8) return false;
  int v[8];
  for (int i = 0; i < 8; ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v[i] = t[i] - '0';
  }
  const int y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
  const int m = v[4] * 10 + v[5];
  const int d = v[6] * 10 + v[7];
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || m < 1 || m > 12 || d < 1 || d > kDays[m - 1]) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (m == 2 && d == 29 && !leap) return false;
  year = y;
  month = m;
  day = d;
  return true;
}

bool Table::FieldLogical(int index) const {
  const std::string_view t = FieldRaw(index);
  return !t.empty() && (t[0] == 'T' || t[0] == 't' || t[0] == 'Y' || t[0] == 'y');
}

int Table::AssignRaw(int index, std::string_view bytes) {
  if (index < 0 || index >= FieldCount()) return Fail(kErrFieldIndex, "field position");
  if (!Writable("assign")) return kErrReadOnly;
  if (!appending_ && eof_) return Fail(kErrNoRecord, "assign");
  const FieldInfo& f = Field(index);
  uint8_t* p = record_.data() + f.offset;
  const size_t n = std::min(bytes.size(), static_cast<size_t>(f.width));
  std::memcpy(p, bytes.data(), n);
  std::memset(p + n, ' ', static_cast<size_t>(f.width) - n);
  changed_ = true;
  return 0;
}

int Table::Assign(int index, std::string_view text) {
  if (index < 0 || index >= FieldCount()) return Fail(kErrFieldIndex, "field position");
  const FieldInfo& f = Field(index);
  switch (f.type) {
    case 'M': case 'G': case 'P':
      return WriteMemo(index, text);
    case 'N': case 'F': {
      const std::string_view t = Trim(text);
      if (t.size() <= static_cast<size_t>(f.width)) {
        char buf[256];
        const size_t pad = static_cast<size_t>(f.width) - t.size();
        std::memset(buf, ' ', pad);
        std::memcpy(buf + pad, t.data(), t.size());
        return AssignRaw(index, std::string_view(buf, static_cast<size_t>(f.width)));
      }
      // Too wide for the field: FoxPro shows asterisks rather than a cut number.
      return AssignRaw(index, std::string(static_cast<size_t>(f.width), '*'));
    }
    case 'D': {
      if (AllBlank(text)) return AssignRaw(index, "");
      int y, m, d;
      std::string saved(FieldRaw(index));
      int rc = AssignRaw(index, text.substr(0, 8));
      if (rc != 0) return rc;
      if (text.size() < 8 || !FieldDate(index, y, m, d)) {
        std::memcpy(record_.data() + f.offset, saved.data(), saved.size());
        return Fail(kErrFieldType, "date '" + std::string(text) + "'");
      }
      return 0;
    }
    case 'L':
      return AssignRaw(index, text.empty() ? std::string_view(" ") : text.substr(0, 1));
    case 'I': case 'B': case 'Y': case 'T':
      return Fail(kErrFieldType, "text into a binary field");
    default:
      return AssignRaw(index, text);
  }
}

int Table::AssignLong(int index, long value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld", value);
  return Assign(index, buf);
}

int Table::AssignDouble(int index, double value) {
  if (index < 0 || index >= FieldCount()) return Fail(kErrFieldIndex, "field position");
  char buf[352];
  std::snprintf(buf, sizeof buf, "%.*f", Field(index).decimals, value);
  return Assign(index, buf);
}

int Table::AssignDate(int index, int year, int month, int day) {
  if (year == 0) return Assign(index, "");
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", year, month, day);
  return Assign(index, buf);
}

int Table::AssignLogical(int index, bool value) { return Assign(index, value ? "T" : "F"); }

// ---------------------------------------------------------------- memos

int Table::MemoPointerOf(const uint8_t* record, const FieldInfo& f, uint32_t& block) const {
  block = 0;
  const uint8_t* p = record + f.offset;
  if (f.width == 4) {
    block = io::GetLE32(p);
    return 0;
  }
  uint64_t v = 0;
  bool digits = false;
  for (int i = 0; i < f.width; ++i) {
    const uint8_t c = p[i];
    if (c == ' ' || c == 0) {
      if (digits) break;
      continue;
    }
    if (c < '0' || c > '9') return kErrMemo;
    v = v * 10 + (c - '0');
    if (v > 0xFFFFFFFFu) return kErrMemo;
    digits = true;
  }
  block = static_cast<uint32_t>(v);
  return 0;
}

namespace {

void PutMemoPointer(uint8_t* record, const FieldInfo& f, uint32_t block) {
  uint8_t* p = record + f.offset;
  if (f.width == 4) {
    io::PutLE32(p, block);
    return;
  }
  std::memset(p, ' ', static_cast<size_t>(f.width));
  if (block == 0) return;
  char buf[16];
  const int n = std::snprintf(buf, sizeof buf, "%u", block);
  if (n <= f.width) std::memcpy(p + f.width - n, buf, static_cast<size_t>(n));
}

}  // namespace

void Table::SetMemoPointer(const FieldInfo& f, uint32_t block) { PutMemoPointer(record_.data(), f, block); }

int Table::ReadMemo(int index, std::string& out, uint32_t* type) {
  out.clear();
  if (type) *type = kMemoText;
  if (index < 0 || index >= FieldCount()) return Fail(kErrFieldIndex, "field position");
  const FieldInfo& f = Field(index);
  if (!f.IsMemo()) return Fail(kErrFieldType, "memo of '" + f.name + "'");
  if (!appending_ && eof_) return 0;
  uint32_t block = 0;
  if (MemoPointerOf(record_.data(), f, block) != 0) return Fail(kErrMemo, "memo pointer", recno_);
  if (block == 0) return 0;
  if (!memo_) return Fail(kErrMemoFile, "memo file");
  const int rc = memo_->Read(block, out, type);
  if (rc != 0) return Fail(rc, "memo of record " + std::to_string(recno_), static_cast<long>(block));
  return 0;
}

int Table::WriteMemo(int index, std::string_view bytes, uint32_t type) {
  if (index < 0 || index >= FieldCount()) return Fail(kErrFieldIndex, "field position");
  const FieldInfo& f = Field(index);
  if (!f.IsMemo()) return Fail(kErrFieldType, "memo of '" + f.name + "'");
  if (!Writable("memo")) return kErrReadOnly;
  if (!appending_ && eof_) return Fail(kErrNoRecord, "memo");
  if (!memo_) return Fail(kErrMemoFile, "memo file");
  uint32_t old_block = 0;
  if (MemoPointerOf(record_.data(), f, old_block) != 0) old_block = 0;
  uint32_t block = 0;
  const int rc = memo_->Write(old_block, bytes, type, block);
  if (rc != 0) {
    NoteStoreFailure(rc);
    return Fail(rc, "memo write");
  }
  SetMemoPointer(f, block);
  changed_ = true;
  return 0;
}

// ---------------------------------------------------------------- records

int Table::ReadRecord(long recno, bool sequential) {
  const uint64_t rl = static_cast<uint64_t>(record_length_);
  const uint64_t off = static_cast<uint64_t>(header_length_) + static_cast<uint64_t>(recno - 1) * rl;
  // A copy from the mapped file; a record starting with a zero byte (never a deletion
  // flag) lies beyond the end of a file cut short since the mapping last looked, and is
  // read from the file instead, which reports what it lost.
  const auto mapped = [&](bool scattered) {
    return view_.Copy(off, record_.data(), record_.size(), scattered) && record_[0] != 0;
  };
  bool ok;
  if (sequential && mapped(false)) {
    // A walk in record order copies from the mapped file: no read call.
    ahead_count_ = 0;
    ok = true;
  } else if (sequential) {
    // A walk in record order reads ahead in 64 KB slices instead of one read a record
    // (slices read before another table of the process wrote the file are read again).
    if (!records_.Current()) ahead_count_ = 0;
    if (recno < ahead_first_ || recno >= ahead_first_ + ahead_count_) {
      const long want = std::max<long>(1, static_cast<long>((64 * 1024) / rl));
      const long n = std::min(want, count_ - recno + 1);
      ahead_.resize(static_cast<size_t>(n) * rl);
      ahead_first_ = recno;
      ahead_count_ = io::ReadAt(fd_, ahead_.data(), ahead_.size(), off) ? n : 0;
    }
    ok = ahead_count_ > 0;
    if (ok) std::memcpy(record_.data(), ahead_.data() + static_cast<size_t>(recno - ahead_first_) * rl, rl);
  } else {
    ahead_count_ = 0;
    ok = records_.Get(recno, record_.data()) || mapped(true);
    if (!ok) {
      ok = io::ReadAt(fd_, record_.data(), record_.size(), off);
      if (ok) records_.Put(recno, record_.data());
    }
  }
  if (!ok) {
    Blank();
    changed_ = false;
    return Fail(kErrRead, "record " + std::to_string(recno));
  }
  std::memcpy(old_record_.data(), record_.data(), record_.size());
  recno_ = recno;
  eof_ = bof_ = false;
  changed_ = false;
  return 0;
}

int Table::WriteRecordBytes(long recno, const uint8_t* bytes, bool with_eof_mark) {
  const uint64_t off = static_cast<uint64_t>(header_length_) +
                       static_cast<uint64_t>(recno - 1) * static_cast<uint64_t>(record_length_);
  uint8_t mark = kEofMark;
  struct iovec iov[2] = {{const_cast<uint8_t*>(bytes), static_cast<size_t>(record_length_)}, {&mark, 1}};
  const size_t total = static_cast<size_t>(record_length_) + (with_eof_mark ? 1 : 0);
  if (!io::WriteVecAt(fd_, iov, with_eof_mark ? 2 : 1, off)) {
    // What reached the file is not known: no copy of the record is kept.
    records_.Wrote(recno, nullptr);
    ahead_count_ = 0;
    return kErrWrite;
  }
  records_.Wrote(recno, bytes);
  view_.Wrote(off + total);
  header_dirty_ = true;
  if (recno >= ahead_first_ && recno < ahead_first_ + ahead_count_) {
    std::memcpy(ahead_.data() + static_cast<size_t>(recno - ahead_first_) * static_cast<size_t>(record_length_), bytes,
                static_cast<size_t>(record_length_));
  }
  return 0;
}

int Table::WriteHeaderCount() {
  uint8_t b[7];
  TodayBytes(b);
  io::PutLE32(b + 3, static_cast<uint32_t>(count_));
  if (!io::WriteAt(fd_, b, sizeof b, 1)) return kErrWrite;
  return 0;
}

// Cuts the data file after `count` records and puts the end mark back. The file keeps
// the byte of the mark it had, so this never needs room the disk may not have.
int Table::CutToRecords(long count) {
  const uint64_t end = RecordOffset(count + 1);
  const uint8_t mark = kEofMark;
  view_.Cut(end);
  ahead_count_ = 0;
  if (!io::Truncate(fd_, end + 1)) return kErrWrite;
  // Without room even for that byte the file ends after the records, which readers
  // take as well.
  if (!io::WriteAt(fd_, &mark, 1, end) && !io::Truncate(fd_, end)) return kErrWrite;
  return 0;
}

int Table::WriteBack() {
  if (appending_) {
    // Moving away from a record that was started but never appended drops it.
    appending_ = false;
    changed_ = false;
    return 0;
  }
  if (!changed_ || eof_ || fd_ < 0) {
    changed_ = false;
    return 0;
  }
  return NotifyUpdate(recno_);
}

int Table::FlushRecord() {
  if (appending_) return 0;
  return WriteBack();
}

void Table::DropChange() {
  if (appending_ || !changed_ || eof_) return;
  std::memcpy(record_.data(), old_record_.data(), record_.size());
  changed_ = false;
}

int Table::NotifyUpdate(long recno) {
  if (const int grc = WriteGathered(); grc != 0) return grc;
  if (in_store_ && recno <= store_count_) {
    // The record as it stands on disk, for a store taken back.
    bool kept = false;
    for (const auto& r : store_records_) kept = kept || r.first == recno;
    if (!kept) store_records_.emplace_back(recno, old_record_);
  }
  size_t told = 0;
  int rc = 0;
  for (; told < indexes_.size(); ++told) {
    rc = indexes_[told]->OnUpdate(*this, recno, old_record_.data(), record_.data());
    if (rc < 0) break;
  }
  if (rc >= 0 && WriteRecordBytes(recno, record_.data(), false) != 0) rc = kErrWrite;
  if (rc < 0) {
    for (size_t i = 0; i < told; ++i) indexes_[i]->OnWriteFailed(*this, recno, old_record_.data(), record_.data());
    // The change is dropped: the buffer shows the record as it is on disk again.
    std::memcpy(record_.data(), old_record_.data(), record_.size());
    changed_ = false;
    NoteStoreFailure(rc);
    return Fail(rc, "writing record " + std::to_string(recno));
  }
  std::memcpy(old_record_.data(), record_.data(), record_.size());
  changed_ = false;
  return 0;
}

int Table::Blank() {
  std::memset(record_.data(), ' ', record_.size());
  for (const FieldInfo& f : fields_) {
    if (ZeroBlank(f)) std::memset(record_.data() + f.offset, 0, static_cast<size_t>(f.width));
  }
  changed_ = true;
  return 0;
}

int Table::Delete() { return SetDeletionFlag('*', "delete"); }

int Table::Recall() { return SetDeletionFlag(' ', "recall"); }

int Table::SetDeletionFlag(char flag, const char* what) {
  if (!Writable(what)) return kErrReadOnly;
  if (!appending_ && eof_) return Fail(kErrNoRecord, what);
  if (record_[0] != static_cast<uint8_t>(flag)) {
    record_[0] = static_cast<uint8_t>(flag);
    changed_ = true;
  }
  return 0;
}

int Table::AppendStart() {
  if (!Writable("append")) return kErrReadOnly;
  const int rc = WriteBack();
  if (rc != 0) return rc;
  appending_ = true;
  Blank();
  changed_ = false;
  recno_ = count_ + 1;
  eof_ = bof_ = false;
  return 0;
}

int Table::Append() {
  if (!Writable("append")) return kErrReadOnly;
  if (!appending_) return Fail(kErrNoRecord, "append without AppendStart");
  const long recno = count_ + 1;
  size_t told = 0;
  int rc = 0;
  for (; told < indexes_.size(); ++told) {
    rc = indexes_[told]->OnAppend(*this, recno, record_.data());
    if (rc < 0) break;
  }
  if (rc >= 0 && batch_) {
    // Gathered: written with the others of its slice, the header count after them.
    if (gathered_.empty()) gathered_first_ = recno;
    gathered_.insert(gathered_.end(), record_.begin(), record_.end());
    count_ = recno;
    header_dirty_ = true;
    if (gathered_.size() >= kGatherBytes) {
      // A slice that cannot be written is taken back whole, this record included.
      if (const int wrc = WriteGathered(); wrc != 0) return wrc;
    }
  } else if (rc >= 0) {
    if (WriteRecordBytes(recno, record_.data(), true) != 0) {
      rc = kErrWrite;
    } else {
      count_ = recno;
      if (WriteHeaderCount() != 0) {
        count_ = recno - 1;
        rc = kErrWrite;
      }
    }
    if (rc < 0) {
      // Cut what may have reached the file so length and header count agree again.
      const int error = io::LastSystemError();
      records_.Wrote(recno, nullptr);
      if (CutToRecords(count_) != 0) rc = kErrStructure;
      io::NoteSystemError(error);
    }
  }
  if (rc < 0) {
    for (size_t i = 0; i < told; ++i) indexes_[i]->OnWriteFailed(*this, recno, nullptr, record_.data());
    NoteStoreFailure(rc);
    return Fail(rc, "appending record " + std::to_string(recno));
  }
  appending_ = false;
  changed_ = false;
  recno_ = recno;
  eof_ = bof_ = false;
  std::memcpy(old_record_.data(), record_.data(), record_.size());
  return 0;
}

void Table::BeginAppendBatch() {
  batch_ = true;
  batch_error_ = 0;
}

int Table::EndAppendBatch() {
  batch_ = false;
  const int rc = WriteGathered();
  const int earlier = batch_error_;
  batch_error_ = 0;
  return earlier != 0 ? earlier : rc;
}

int Table::WriteGathered() {
  if (gathered_.empty()) return 0;
  const size_t rl = static_cast<size_t>(record_length_);
  const long first = gathered_first_;
  const long n = static_cast<long>(gathered_.size() / rl);
  gathered_.push_back(kEofMark);
  bool ok = fd_ >= 0 && io::WriteAt(fd_, gathered_.data(), gathered_.size(), RecordOffset(first));
  if (ok) view_.Wrote(RecordOffset(first) + gathered_.size());
  gathered_.pop_back();
  if (ok) ok = WriteHeaderCount() == 0;
  if (ok) {
    for (long i = 0; i < n; ++i) records_.Wrote(first + i, gathered_.data() + static_cast<size_t>(i) * rl);
    gathered_.clear();
    return 0;
  }
  // The slice's records leave the indexes (last first) and the file is cut back to the
  // records before it, so that length, header count and indexes agree again.
  for (long i = n - 1; i >= 0; --i) {
    const uint8_t* bytes = gathered_.data() + static_cast<size_t>(i) * rl;
    for (auto& index : indexes_) index->OnWriteFailed(*this, first + i, nullptr, bytes);
    records_.Wrote(first + i, nullptr);
  }
  gathered_.clear();
  const int error = io::LastSystemError();
  int rc = kErrWrite;
  count_ = first - 1;
  // The header count written again is the one the file already holds (the failed write
  // never changed it); a device that refuses that write too leaves nothing to undo.
  if (fd_ >= 0 && CutToRecords(count_) != 0) rc = kErrStructure;
  if (fd_ >= 0 && rc == kErrWrite) WriteHeaderCount();
  io::NoteSystemError(error);
  if (batch_error_ == 0) batch_error_ = rc;
  NoteStoreFailure(rc);
  return Fail(rc, "appending records " + std::to_string(first) + "-" + std::to_string(first + n - 1));
}

// ---------------------------------------------------------------- navigation

int Table::Go(long recno) {
  if (fd_ < 0) return Fail(kErrNoRecord, "go on a closed table");
  if (const int grc = WriteGathered(); grc != 0) return grc;
  const int rc = WriteBack();
  if (rc != 0) return rc;
  if (recno < 1 || recno > count_) {
    // Another opener may have appended since: look at the header count again.
    uint8_t b[4];
    uint64_t size = 0;
    if (recno > count_ && io::ReadAt(fd_, b, 4, 4) && io::FileSize(fd_, size)) {
      const uint64_t n = io::GetLE32(b);
      if (n > static_cast<uint64_t>(count_) &&
          static_cast<uint64_t>(header_length_) + n * static_cast<uint64_t>(record_length_) <= size) {
        count_ = static_cast<long>(n);
      }
    }
    if (recno < 1 || recno > count_) return Fail(kErrRecordNumber, "record " + std::to_string(recno), recno);
  }
  return ReadRecord(recno);
}

int Table::Top() {
  if (fd_ < 0) return Fail(kErrNoRecord, "top on a closed table");
  if (const int grc = WriteGathered(); grc != 0) return grc;
  const int rc = WriteBack();
  if (rc != 0) return rc;
  if (count_ == 0) {
    Blank();
    changed_ = false;
    recno_ = 1;
    eof_ = bof_ = true;
    return 0;
  }
  return ReadRecord(1);
}

int Table::Bottom() {
  if (fd_ < 0) return Fail(kErrNoRecord, "bottom on a closed table");
  if (const int grc = WriteGathered(); grc != 0) return grc;
  const int rc = WriteBack();
  if (rc != 0) return rc;
  if (count_ == 0) return Top();
  return ReadRecord(count_);
}

int Table::Skip(long n) {
  if (fd_ < 0) return Fail(kErrNoRecord, "skip on a closed table");
  if (const int grc = WriteGathered(); grc != 0) return grc;
  const int rc = WriteBack();
  if (rc != 0) return rc;
  const long from = eof_ ? count_ + 1 : recno_;
  const long target = from + n;
  if (target > count_) {
    Blank();
    changed_ = false;
    recno_ = count_ + 1;
    eof_ = true;
    bof_ = count_ == 0;
    return 0;
  }
  if (target < 1) {
    // Before the first record: stay on it with the begin-of-file flag up.
    const int r = count_ > 0 ? ReadRecord(1) : 0;
    bof_ = true;
    return r;
  }
  return ReadRecord(target, n == 1);
}

// ---------------------------------------------------------------- indexes

void Table::AttachIndex(std::unique_ptr<IndexObserver> index) {
  if (index) indexes_.push_back(std::move(index));
}

std::unique_ptr<IndexObserver> Table::DetachIndex(IndexObserver* index) {
  for (auto it = indexes_.begin(); it != indexes_.end(); ++it) {
    if (it->get() == index) {
      std::unique_ptr<IndexObserver> r = std::move(*it);
      indexes_.erase(it);
      return r;
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------- maintenance

int Table::Pack(ProgressSink* progress) {
  if (!Writable("pack")) return kErrReadOnly;
  int rc = WriteGathered();
  if (rc == 0) rc = WriteBack();
  if (rc != 0) return rc;
  const long total = count_;
  ahead_count_ = 0;
  ProgressStepper stepper(progress, total);
  const uint64_t rl = static_cast<uint64_t>(record_length_);
  const size_t per_chunk = std::max<size_t>(1, (256 * 1024) / static_cast<size_t>(record_length_));
  std::vector<uint8_t> chunk(per_chunk * static_cast<size_t>(record_length_));
  // A table without deleted records stays as it is; otherwise the packed table is
  // written beside it and only takes its place once complete.
  long first_deleted = 0;
  for (long first = 1; first <= total && first_deleted == 0; first += static_cast<long>(per_chunk)) {
    const long n = std::min<long>(static_cast<long>(per_chunk), total - first + 1);
    if (!io::ReadAt(fd_, chunk.data(), static_cast<size_t>(n) * rl, RecordOffset(first))) {
      return Fail(kErrRead, "pack");
    }
    for (long i = 0; i < n && first_deleted == 0; ++i) {
      if (chunk[static_cast<size_t>(i) * rl] == '*') first_deleted = first + i;
    }
  }
  if (first_deleted == 0) {
    // Nothing to remove: the data file and the indexes stay exactly as they are, so a
    // disk that refuses writes meanwhile changes nothing.
    for (long r = 1; r <= total; ++r) stepper.Done(r);
    return Top();
  }
  for (auto& index : indexes_) {
    const int irc = index->OnPackStart(*this);
    if (irc < 0) return Fail(irc, "index before pack");
  }
  rc = PackBeside(stepper, chunk);
  if (rc != 0) return rc;
  for (auto& index : indexes_) {
    const int irc = index->OnPack(*this);
    if (irc < 0 && rc == 0) rc = Fail(irc, "reindex after pack");
  }
  const int trc = Top();
  return rc != 0 ? rc : trc;
}

// Writes the live records into "<data file>.tmp" (header first in the buffer, written
// last), syncs it and renames it over the data file. A failure or an interruption at
// any point before the rename leaves the data file untouched. The memo file stays as
// it is: records keep their memo pointers, and the memos of removed records are left
// for CompressMemo.
int Table::PackBeside(ProgressStepper& stepper, std::vector<uint8_t>& chunk) {
  const uint64_t rl = static_cast<uint64_t>(record_length_);
  const long per_chunk = static_cast<long>(chunk.size() / rl);
  const std::string temp_path = path_ + ".tmp";
  struct stat st{};
  const mode_t mode = fstat(fd_, &st) == 0 ? (st.st_mode & 0777) : 0644;
  const int out = ::open(temp_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (out < 0) return Fail(kErrCreate, "pack: " + temp_path);
  auto abandon = [&](int code, const char* what) {
    ::close(out);
    unlink(temp_path.c_str());
    return Fail(code, std::string("pack: ") + what);
  };
  std::vector<uint8_t> head(static_cast<size_t>(header_length_));
  if (!io::ReadAt(fd_, head.data(), head.size(), 0)) return abandon(kErrRead, "header");
  std::vector<uint8_t> kept_bytes(chunk.size());
  long kept = 0;
  for (long first = 1; first <= count_; first += per_chunk) {
    const long n = std::min<long>(per_chunk, count_ - first + 1);
    if (!io::ReadAt(fd_, chunk.data(), static_cast<size_t>(n) * rl, RecordOffset(first))) {
      return abandon(kErrRead, "records");
    }
    size_t out_n = 0;
    for (long i = 0; i < n; ++i) {
      const uint8_t* rec = chunk.data() + static_cast<size_t>(i) * rl;
      if (rec[0] != '*') std::memcpy(kept_bytes.data() + (out_n++) * rl, rec, rl);
      stepper.Done(first + i);
    }
    if (out_n > 0 && !io::WriteAt(out, kept_bytes.data(), out_n * rl, RecordOffset(kept + 1))) {
      return abandon(kErrWrite, "records");
    }
    kept += static_cast<long>(out_n);
  }
  TodayBytes(&head[1]);
  io::PutLE32(&head[4], static_cast<uint32_t>(kept));
  const uint8_t mark = kEofMark;
  if (!io::WriteAt(out, &mark, 1, RecordOffset(kept + 1)) || !io::WriteAt(out, head.data(), head.size(), 0)) {
    return abandon(kErrWrite, "header");
  }
  if (!io::SyncData(out)) return abandon(kErrWrite, "sync");
  if (LockFile(out) != 0) return abandon(kErrLocked, "lock");
  if (rename(temp_path.c_str(), path_.c_str()) != 0) return abandon(kErrWrite, "rename");
  io::SyncFolderOf(path_);
  ::close(fd_);
  fd_ = out;
  records_.Rebind(fd_);
  view_.Open(fd_);
  count_ = kept;
  header_dirty_ = false;
  return 0;
}

// Writes the new memo file ("<memo file>.tmp") and a copy of the data file whose
// records point into it ("<data file>.new"), syncs both, then renames the memo file
// into place and the data file last. Until the first rename the old pair stands; after
// it, an interruption leaves "<data file>.new" without the memo temp, and the next open
// completes the swap (FinishMemoSwap). Memos that cannot be read are dropped.
int Table::CompressMemo(ProgressSink* progress) {
  if (!Writable("memo compression")) return kErrReadOnly;
  int rc = WriteGathered();
  if (rc == 0) rc = WriteBack();
  if (rc != 0) return rc;
  if (!memo_) return 0;
  std::vector<const FieldInfo*> memo_fields;
  for (const FieldInfo& f : fields_) {
    if (f.IsMemo()) memo_fields.push_back(&f);
  }
  const std::string memo_path = memo_->Path();
  const std::string memo_temp = memo_path + ".tmp";
  const std::string data_temp = path_ + ".new";
  // A data temp must never stand beside a finished memo file: it would pass for a swap.
  unlink(data_temp.c_str());
  int mrc = 0;
  auto fresh = MemoFile::Create(memo_temp, memo_->BlockSize(), &mrc);
  if (!fresh) return Fail(mrc != 0 ? mrc : kErrCreate, "memo compression: " + memo_temp);
  struct stat st{};
  const mode_t mode = fstat(fd_, &st) == 0 ? (st.st_mode & 0777) : 0644;
  const int out = ::open(data_temp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  auto abandon = [&](int code, const std::string& what) {
    if (out >= 0) ::close(out);
    unlink(data_temp.c_str());  // first: see above
    fresh->Close();
    unlink(memo_temp.c_str());
    return Fail(code, "memo compression: " + what);
  };
  if (out < 0) return abandon(kErrCreate, data_temp);

  const long total = count_;
  ProgressStepper stepper(progress, total);
  std::vector<uint8_t> head(static_cast<size_t>(header_length_));
  if (!io::ReadAt(fd_, head.data(), head.size(), 0)) return abandon(kErrRead, "header");
  const uint64_t rl = static_cast<uint64_t>(record_length_);
  const long per_chunk = std::max<long>(1, static_cast<long>((256 * 1024) / rl));
  std::vector<uint8_t> chunk(static_cast<size_t>(per_chunk) * rl);
  std::string bytes;
  ahead_count_ = 0;
  for (long first = 1; first <= total; first += per_chunk) {
    const long n = std::min(per_chunk, total - first + 1);
    if (!io::ReadAt(fd_, chunk.data(), static_cast<size_t>(n) * rl, RecordOffset(first))) {
      return abandon(kErrRead, "records");
    }
    for (long i = 0; i < n; ++i) {
      uint8_t* rec = chunk.data() + static_cast<size_t>(i) * rl;
      for (const FieldInfo* f : memo_fields) {
        uint32_t block = 0, type = kMemoText, moved = 0;
        // A pointer that leads nowhere readable is dropped: there is nothing to keep.
        if (MemoPointerOf(rec, *f, block) == 0 && block != 0 && memo_->Read(block, bytes, &type) == 0 &&
            fresh->Append(bytes, type, moved) != 0) {
          return abandon(kErrWrite, "memo copy");
        }
        PutMemoPointer(rec, *f, moved);
      }
      stepper.Done(first + i);
    }
    if (!io::WriteAt(out, chunk.data(), static_cast<size_t>(n) * rl, RecordOffset(first))) {
      return abandon(kErrWrite, "records");
    }
  }
  TodayBytes(&head[1]);
  const uint8_t mark = kEofMark;
  if (!io::WriteAt(out, &mark, 1, RecordOffset(total + 1)) || !io::WriteAt(out, head.data(), head.size(), 0)) {
    return abandon(kErrWrite, "header");
  }
  if (!io::SyncData(out) || fresh->Sync() != 0) return abandon(kErrWrite, "sync");
  if (fresh->Close() != 0) return abandon(kErrClose, memo_temp);
  if (LockFile(out) != 0) return abandon(kErrLocked, "lock");

  memo_->Close();
  memo_.reset();
  if (rename(memo_temp.c_str(), memo_path.c_str()) != 0) {
    abandon(kErrWrite, "rename");
    memo_ = MemoFile::Open(memo_path, false, &mrc);
    return kErrWrite;
  }
  if (rename(data_temp.c_str(), path_.c_str()) != 0) {
    // The new memo file is in place, the records on disk still point into the old one:
    // the next open completes the swap. Until this table closes it reads without memos
    // and writes nothing, so the old data file gets no change that the swap would lose.
    ::close(out);
    read_only_ = true;
    return Fail(kErrStructure, "memo compression: rename");
  }
  io::SyncFolderOf(path_);
  ::close(fd_);
  fd_ = out;
  records_.Rebind(fd_);
  view_.Open(fd_);
  memo_ = MemoFile::Open(memo_path, false, &mrc);
  if (!memo_) return Fail(kErrStructure, "memo compression: reopening " + memo_path);
  header_dirty_ = false;
  changed_ = false;
  return Top();
}

}  // namespace cv::xbase
