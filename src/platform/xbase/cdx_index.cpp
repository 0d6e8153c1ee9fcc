// The compound index of a table: maintenance through the table's observer calls and
// navigation in tag order (see cdx_index.h).
#include "platform/xbase/cdx_index.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "platform/xbase/dbf_io.h"
#include "platform/xbase/write_seam.h"

namespace cv::xbase {

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool TypeOf(ValueType v, CdxKeyType* type) {
  switch (v) {
    case ValueType::kCharacter: *type = CdxKeyType::kCharacter; return true;
    case ValueType::kNumeric: *type = CdxKeyType::kNumeric; return true;
    case ValueType::kDate: *type = CdxKeyType::kDate; return true;
    case ValueType::kLogical: *type = CdxKeyType::kLogical; return true;
  }
  return false;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

CdxIndex::~CdxIndex() {
  if (file_) file_->Close();
}

std::string CdxIndex::ProductionPath(const Table& table) {
  const std::string base = table.BasePath();
  const std::string existing = Table::ResolveFile(base, ".cdx");
  if (Exists(existing)) return existing;
  const std::string& dbf = table.Path();
  const bool upper = dbf.size() >= 4 && dbf.compare(dbf.size() - 4, 4, ".DBF") == 0;
  return base + (upper ? ".CDX" : ".cdx");
}

CdxIndex* CdxIndex::Of(Table& table) {
  for (auto& observer : table.Indexes())
    if (auto* index = dynamic_cast<CdxIndex*>(observer.get())) return index;
  return nullptr;
}

std::unique_ptr<CdxIndex> CdxIndex::Open(Table& table, const std::string& path, int* error) {
  auto resolver = [&table](const std::string& expression, int length, CdxKeyType* type) {
    int rc = 0;
    auto expr = Expr::Compile(table, expression, &rc);
    return expr && expr->KeyLength() == length && TypeOf(expr->Type(), type);
  };
  std::unique_ptr<CdxIndex> index(new CdxIndex(table));
  int rc = 0;
  std::string why;
  auto file = CdxFile::Open(path, table.IsReadOnly(), resolver, &rc, &why);
  if (file) rc = index->Attach(std::move(file), &why);
  if (error) *error = rc;
  if (rc != 0) index.reset();
  return index;
}

std::unique_ptr<CdxIndex> CdxIndex::Create(Table& table, const std::string& path, const std::vector<TagSpec>& tags,
                                           int* error) {
  std::vector<CdxTagDef> defs;
  int rc = 0;
  for (const TagSpec& spec : tags) {
    auto expr = Expr::Compile(table, spec.expression, &rc);
    CdxTagDef def;
    if (!expr || spec.descending || !TypeOf(expr->Type(), &def.type)) {
      if (error) *error = rc != 0 ? rc : kCdxErrIndex;
      return nullptr;
    }
    if (!spec.filter.empty() && !Expr::Compile(table, spec.filter, &rc)) {
      if (error) *error = rc;
      return nullptr;
    }
    def.name = spec.name;
    def.expression = spec.expression;
    def.filter = spec.filter;
    def.key_length = expr->KeyLength();
    def.unique = spec.unique;
    defs.push_back(def);
  }
  std::unique_ptr<CdxIndex> index(new CdxIndex(table));
  auto file = CdxFile::Create(path, defs, &rc);
  std::string why;
  if (file) rc = index->Attach(std::move(file), &why);
  if (rc == 0 && table.RecordCount() > 0) rc = index->BuildTags(&why);
  if (rc == 0) rc = index->file_->Flush();
  if (error) *error = rc;
  if (rc != 0) index.reset();
  return index;
}

int CdxIndex::Attach(std::unique_ptr<CdxFile> file, std::string* why) {
  file_ = std::move(file);
  for (size_t i = 0; i < file_->TagCount(); ++i) {
    TagState t;
    t.tag = &file_->TagAt(i);
    int rc = 0;
    t.key = Expr::Compile(table_, t.tag->Expression(), &rc);
    if (!t.key || t.key->KeyLength() != t.tag->KeyLength()) {
      if (why) *why = "tag " + t.tag->Name() + " does not fit the table";
      return kCdxErrForeign;
    }
    if (!t.tag->Filter().empty()) {
      t.filter = Expr::Compile(table_, t.tag->Filter(), &rc);
      if (!t.filter || t.filter->Type() != ValueType::kLogical) {
        if (why) *why = "FOR condition of tag " + t.tag->Name() + " does not fit the table";
        return kCdxErrForeign;
      }
    }
    t.a.resize(t.tag->KeyLength());
    t.b.resize(t.tag->KeyLength());
    tags_.push_back(std::move(t));
  }
  return 0;
}

int CdxIndex::Report(int code, const std::string& text) {
  std::string detail = text;
  if (code == kCdxErrCorrupt && !file_->DamageText().empty()) detail += " (" + file_->DamageText() + ")";
  return table_.engine().Report(code, 0, detail + ": " + file_->Path());
}

// ---------------------------------------------------------------- maintenance

namespace {

// Moves one record's entry in one tag from the key of `from` to the key of `to` (either
// may be null: no entry before, or none after).
int MoveEntry(CdxTag& tag, Expr& key, Expr* filter, std::vector<uint8_t>& a, std::vector<uint8_t>& b,
              uint32_t recno, const uint8_t* from, const uint8_t* to) {
  const bool had = from && (!filter || filter->IsTrue(from));
  const bool has = to && (!filter || filter->IsTrue(to));
  if (had) key.MakeKey(from, a.data());
  if (has) key.MakeKey(to, b.data());
  if (had && has && a == b) return 0;
  if (had) {
    int rc = tag.Remove(a.data(), recno);
    if (rc < 0) return rc == kCdxErrIndex ? kCdxErrCorrupt : rc;
  }
  if (has) {
    int rc = tag.Insert(b.data(), recno);
    if (rc < 0) {
      if (had) tag.Insert(a.data(), recno);
      return rc;
    }
  }
  return 0;
}

}  // namespace

// Moves the record's entries of every tag from the keys of `from` to those of `to`; when
// one tag refuses, the tags already moved go back, so nothing changes.
int CdxIndex::MoveAll(long recno, const uint8_t* from, const uint8_t* to) {
  for (size_t i = 0; i < tags_.size(); ++i) {
    TagState& t = tags_[i];
    int rc = MoveEntry(*t.tag, *t.key, t.filter.get(), t.a, t.b, static_cast<uint32_t>(recno), from, to);
    if (rc < 0) {
      for (size_t j = 0; j < i; ++j) {
        TagState& u = tags_[j];
        MoveEntry(*u.tag, *u.key, u.filter.get(), u.a, u.b, static_cast<uint32_t>(recno), to, from);
      }
      return rc;
    }
  }
  return 0;
}

int CdxIndex::OnAppend(Table&, long recno, const uint8_t* record) { return MoveAll(recno, nullptr, record); }

int CdxIndex::OnUpdate(Table&, long recno, const uint8_t* old_record, const uint8_t* new_record) {
  return MoveAll(recno, old_record, new_record);
}

void CdxIndex::OnWriteFailed(Table&, long recno, const uint8_t* old_record, const uint8_t* new_record) {
  for (TagState& t : tags_)
    MoveEntry(*t.tag, *t.key, t.filter.get(), t.a, t.b, static_cast<uint32_t>(recno), new_record, old_record);
}

// The mark goes on before the data file is replaced and stays until the rebuilt tags
// are flushed, so a pack cut off anywhere after this point is found at the next open.
int CdxIndex::OnPackStart(Table&) { return file_->BeginChange(); }

int CdxIndex::OnPack(Table&) { return Reindex(); }

// Every change of the tags is written and the update mark cleared: until the next
// change the index and the data file agree, and a crash needs no rebuild.
int CdxIndex::OnFlush(Table&) { return file_->Flush(); }

int CdxIndex::OnClose(Table&) { return file_->Close(); }

// A store's changes of the tags reach the file with the store, not at the next flush:
// a store reported done is on disk in every file, and one that fails is taken back.
int CdxIndex::OnStoreBegin(Table&) { return file_->BeginJournal(); }

int CdxIndex::OnStoreCommit(Table&) { return file_->CommitJournal(); }

// Once the store is on the disk the index is marked as agreeing with the data file
// again: a process that ends between two stores leaves no index to rebuild. Inside a
// series the mark stays on until the series is flushed.
int CdxIndex::OnStoreDone(Table&, bool synced) { return synced ? file_->SettleJournal() : file_->ForgetJournal(); }

int CdxIndex::OnStoreRollback(Table&) { return file_->RollbackJournal(); }

int CdxIndex::BuildTags(std::string* why) {
  const long count = table_.RecordCount();
  std::vector<std::vector<uint8_t>> keys(tags_.size());
  std::vector<std::vector<uint32_t>> recnos(tags_.size());
  for (long r = 1; r <= count; ++r) {
    int rc = table_.Go(r);
    if (rc != 0) return rc;
    const uint8_t* record = table_.Record();
    for (size_t i = 0; i < tags_.size(); ++i) {
      TagState& t = tags_[i];
      if (!Included(t, record)) continue;
      size_t at = keys[i].size();
      keys[i].resize(at + t.a.size());
      t.key->MakeKey(record, keys[i].data() + at);
      recnos[i].push_back(static_cast<uint32_t>(r));
    }
  }
  for (size_t i = 0; i < tags_.size(); ++i) {
    const size_t kl = tags_[i].a.size();
    const auto& k = keys[i];
    std::vector<uint32_t> order(recnos[i].size());
    std::iota(order.begin(), order.end(), 0);
    // Records come in ascending order, so a stable sort by key keeps equal keys by record.
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t x, uint32_t y) { return std::memcmp(&k[x * kl], &k[y * kl], kl) < 0; });
    std::vector<uint8_t> sorted_keys(k.size());
    std::vector<uint32_t> sorted_recnos(order.size());
    for (size_t j = 0; j < order.size(); ++j) {
      std::memcpy(&sorted_keys[j * kl], &k[order[j] * kl], kl);
      sorted_recnos[j] = recnos[i][order[j]];
    }
    int rc = tags_[i].tag->Build(sorted_keys, sorted_recnos);
    if (rc != 0) {
      if (why) *why = "tag " + tags_[i].tag->Name();
      return rc;
    }
  }
  return 0;
}

int CdxIndex::Reindex() {
  int rc = Prepare();
  if (rc != 0) return rc;
  const long saved = table_.Eof() ? 0 : table_.RecNo();
  std::string why;
  rc = BuildTags(&why);
  if (rc != 0) return Report(rc, "cannot rebuild " + why);
  if (saved >= 1 && saved <= table_.RecordCount()) return table_.Go(saved);
  return table_.Top();
}

int CdxIndex::Verify(std::string* why) {
  int rc = file_->Verify(why);
  if (rc != 0) return rc;
  const long count = table_.RecordCount();
  for (TagState& t : tags_) {
    std::vector<std::pair<std::string, uint32_t>> want, have;
    for (long r = 1; r <= count; ++r) {
      rc = table_.Go(r);
      if (rc != 0) return rc;
      if (!Included(t, table_.Record())) continue;
      t.key->MakeKey(table_.Record(), t.a.data());
      want.emplace_back(std::string(t.a.begin(), t.a.end()), static_cast<uint32_t>(r));
    }
    std::sort(want.begin(), want.end());
    for (int step = t.tag->Top(); step == kCdxFound; step = t.tag->Skip(1))
      have.emplace_back(std::string(t.tag->CurrentKey()), t.tag->Recno());
    if (file_->Damaged()) {
      if (why) *why = file_->DamageText();
      return kCdxErrCorrupt;
    }
    if (have != want) {
      if (why) *why = "tag " + t.tag->Name() + " disagrees with the data file";
      return kCdxErrCorrupt;
    }
  }
  return 0;
}

// ---------------------------------------------------------------- navigation

int CdxIndex::SelectTag(std::string_view name) {
  for (size_t i = 0; i < tags_.size(); ++i) {
    if (tags_[i].tag == file_->FindTag(name)) {
      selected_ = static_cast<int>(i);
      return 0;
    }
  }
  return Report(kCdxErrNoTag, "no such tag " + std::string(name));
}

int CdxIndex::SetUnique(std::string_view name, bool unique) {
  CdxTag* tag = file_->FindTag(name);
  if (!tag) return Report(kCdxErrNoTag, "no such tag " + std::string(name));
  tag->SetUnique(unique);
  return 0;
}

// A pending change of the record buffer reaches the data file (and the tags) first.
int CdxIndex::Prepare() {
  if (table_.Changed() && !table_.Appending() && !table_.Eof()) return table_.Skip(0);
  return 0;
}

int CdxIndex::PlaceTable(int answer) {
  if (answer < 0) return Report(answer, "index");
  CdxTag* tag = SelectedTag();
  if (answer == kCdxEof) {
    int rc = table_.Skip(table_.RecordCount() + 1);
    return rc != 0 ? rc : kCdxEof;
  }
  int rc = table_.Go(static_cast<long>(tag->Recno()));
  if (rc != 0) return Report(kCdxErrCorrupt, "tag " + tag->Name() + " names a record the data file lacks");
  return answer;
}

int CdxIndex::KeyFromText(TagState& t, std::string_view text, std::vector<uint8_t>& key, int* length) {
  const int kl = t.tag->KeyLength();
  key.assign(static_cast<size_t>(kl), t.tag->Format().fill);
  switch (t.tag->Type()) {
    case CdxKeyType::kCharacter: {
      const int n = std::min<int>(kl, static_cast<int>(text.size()));
      std::memcpy(key.data(), text.data(), static_cast<size_t>(n));
      *length = n;
      return 0;
    }
    case CdxKeyType::kNumeric: {
      std::string s(TrimBlanks(text));
      SortableDoubleKey(s.empty() ? 0.0 : std::strtod(s.c_str(), nullptr), key.data());
      *length = kl;
      return 0;
    }
    case CdxKeyType::kDate:
      SortableDoubleKey(static_cast<double>(JulianFromDtos(text)), key.data());
      *length = kl;
      return 0;
    case CdxKeyType::kLogical: {
      std::string_view s = TrimBlanks(text);
      const char c = s.empty() ? 'F' : s[0];
      key[0] = (c == 'T' || c == 't' || c == 'Y' || c == 'y') ? 'T' : 'F';
      *length = 1;
      return 0;
    }
  }
  return kCdxErrIndex;
}

int CdxIndex::Top() {
  if (selected_ < 0) return Report(kCdxErrNoTag, "no tag selected");
  int rc = Prepare();
  if (rc != 0) return rc;
  return PlaceTable(SelectedTag()->Top());
}

int CdxIndex::Bottom() {
  if (selected_ < 0) return Report(kCdxErrNoTag, "no tag selected");
  int rc = Prepare();
  if (rc != 0) return rc;
  return PlaceTable(SelectedTag()->Bottom());
}

int CdxIndex::Skip(long n) {
  if (selected_ < 0) return Report(kCdxErrNoTag, "no tag selected");
  int rc = Prepare();
  if (rc != 0) return rc;
  TagState& t = tags_[selected_];
  CdxTag* tag = t.tag;
  if (n == 0) return 0;
  int answer = kCdxFound;
  if (table_.Eof()) {
    if (n > 0) return kCdxEof;
    answer = tag->Bottom();
    ++n;
  } else if (!tag->Positioned() || tag->Recno() != static_cast<uint32_t>(table_.RecNo())) {
    // The table moved by other means: find its record in this tag first.
    t.key->MakeKey(table_.Record(), t.a.data());
    answer = tag->SeekEntry(t.a.data(), static_cast<uint32_t>(table_.RecNo()));
    if (answer == kCdxAfter && n > 0) --n;  // already on the next entry
  }
  for (long k = 0; answer == kCdxFound && k < (n > 0 ? n : -n); ++k) answer = tag->Skip(n > 0 ? 1 : -1);
  if (answer == kCdxAfter) answer = kCdxFound;
  if (answer == kCdxBof) {
    rc = PlaceTable(tag->Top());
    return rc < 0 ? rc : kCdxBof;
  }
  return PlaceTable(answer);
}

int CdxIndex::Seek(std::string_view key_text) { return SeekKey(key_text, false); }

int CdxIndex::SeekNext(std::string_view key_text) { return SeekKey(key_text, true); }

int CdxIndex::SeekKey(std::string_view key_text, bool next) {
  if (selected_ < 0) return Report(kCdxErrNoTag, "no tag selected");
  int rc = Prepare();
  if (rc != 0) return rc;
  TagState& t = tags_[selected_];
  std::vector<uint8_t> key;
  int length = 0;
  rc = KeyFromText(t, key_text, key, &length);
  if (rc != 0) return Report(rc, "seek key");
  if (!next || table_.Eof()) return PlaceTable(t.tag->Seek(key.data(), length));
  // Seek-next continues from the table's record, wherever the tag's cursor was.
  if (!t.tag->Positioned() || t.tag->Recno() != static_cast<uint32_t>(table_.RecNo())) {
    t.key->MakeKey(table_.Record(), t.a.data());
    t.tag->SeekEntry(t.a.data(), static_cast<uint32_t>(table_.RecNo()));
  }
  return PlaceTable(t.tag->SeekNext(key.data(), length));
}

// ---------------------------------------------------------------- engine hooks

void InstallCdxIndex(Engine& engine) {
  IndexHooks hooks;
  hooks.open_production = [](Table& table) {
    const std::string path = CdxIndex::ProductionPath(table);
    if (!Exists(path)) return static_cast<int>(kCdxErrOpen);
    int rc = 0;
    auto index = CdxIndex::Open(table, path, &rc);
    if (!index) return rc;
    table.AttachIndex(std::move(index));
    return 0;
  };
  hooks.create_production = [](Table& table, const std::vector<TagSpec>& tags) {
    int rc = 0;
    auto index = CdxIndex::Create(table, CdxIndex::ProductionPath(table), tags, &rc);
    if (!index) return rc;
    table.AttachIndex(std::move(index));
    return 0;
  };
  engine.SetIndexHooks(std::move(hooks));
}

int RebuildProductionIndex(Engine& engine, const std::string& dbf_path, const std::vector<TagSpec>& tags) {
  OpenOptions options;
  options.open_index = false;
  options.exclusive = true;
  // An append cut off before its header count was written: the records the file
  // holds count, and the header is put right.
  Settings& settings = engine.settings();
  const bool tolerant = settings.accept_bad_record_count;
  settings.accept_bad_record_count = true;
  int rc = 0;
  auto table = Table::Open(engine, dbf_path, options, &rc);
  settings.accept_bad_record_count = tolerant;
  if (!table) return rc;
  rc = table->WriteRecordCount();
  // The new index is built beside the old one, synced, and only then renamed over it:
  // a disk that fails meanwhile leaves the old file as it was.
  const std::string target = CdxIndex::ProductionPath(*table);
  const std::string fresh = target + ".new";
  ::unlink(fresh.c_str());
  if (rc == 0) {
    auto index = CdxIndex::Create(*table, fresh, tags, &rc);
    if (index) {
      rc = index->File().Close();
      index.reset();
    }
  }
  if (rc == 0 && ::rename(fresh.c_str(), target.c_str()) != 0) {
    io::NoteSystemError(errno);
    rc = kCdxErrWrite;
  }
  if (rc == 0 && !io::SyncFolderOf(target)) rc = kCdxErrWrite;
  if (rc == 0 && !table->HasStructuralIndexFlag()) rc = table->SetStructuralIndexFlag(true);
  if (rc != 0) ::unlink(fresh.c_str());
  const int crc = table->Close();
  return rc != 0 ? rc : crc;
}

}  // namespace cv::xbase
