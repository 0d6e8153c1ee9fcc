// Compound index files: header, tag directory, page cache, free list and the update
// mark (see cdx_file.h).
#include "platform/xbase/cdx_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstring>

#include "platform/xbase/cdx_bytes.h"
#include "platform/xbase/cdx_io.h"
#include "platform/xbase/cdx_tag.h"

namespace cv::xbase {

namespace {

constexpr uint32_t kHeaderSize = 1024;
constexpr int kDirectoryKeyLength = 10;
// The update mark lives in the header's reserved area, which FoxPro leaves alone.
constexpr uint32_t kMarkOffset = 496;
constexpr uint8_t kMark[4] = {'U', 'P', 'D', 'T'};
// More tags than any table of ours has, far fewer than a damaged directory might claim.
constexpr size_t kMaxTags = 512;

bool ValidTagName(const std::string& name) {
  if (name.empty() || name.size() > 10) return false;
  if (!(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

CdxFile::~CdxFile() { Close(); }

int CdxFile::Remember(int code) {
  if (code < 0 && first_error_ == 0) first_error_ = code;
  return code;
}

int CdxFile::Corrupt(const std::string& text) {
  if (!damaged_) {
    damaged_ = true;
    damage_text_ = text;
  }
  return Remember(kCdxErrCorrupt);
}

int CdxFile::ReadPage(uint32_t offset, uint8_t* buf, size_t len) {
  size_t done = 0;
  while (done < len) {
    ssize_t n = ::pread(fd_, buf + done, len - done, static_cast<off_t>(offset) + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return kCdxErrRead;
    done += static_cast<size_t>(n);
  }
  return 0;
}

int CdxFile::WritePage(uint32_t offset, const uint8_t* buf, size_t len, const uint8_t* on_disk) {
  if (journal_ && offset < journal_size_) {
    // Bytes at or past the length the file had are cut off again by a rollback.
    const size_t kept = static_cast<size_t>(std::min<uint64_t>(len, journal_size_ - offset));
    std::vector<uint8_t> before(kept);
    if (on_disk)
      std::memcpy(before.data(), on_disk, kept);
    else if (ReadPage(offset, before.data(), before.size()) != 0)
      return Remember(kCdxErrRead);
    journal_images_.emplace_back(offset, std::move(before));
  }
  if (!CdxWriteAt(fd_, offset, buf, len)) return Remember(kCdxErrWrite);
  return 0;
}

int CdxFile::Sync() {
  if (!CdxSync(fd_)) return Remember(kCdxErrWrite);
  return 0;
}

int CdxFile::WriteMark(bool on) {
  uint8_t zero[4] = {0, 0, 0, 0};
  int rc = WritePage(kMarkOffset, on ? kMark : zero, 4);
  if (rc == 0 && on) rc = Sync();
  return rc;
}

std::unique_ptr<CdxFile> CdxFile::Create(const std::string& path, const std::vector<CdxTagDef>& tags, int* error) {
  std::unique_ptr<CdxFile> file(new CdxFile());
  int rc = file->CreateImpl(path, tags);
  if (error) *error = rc;
  if (rc != 0) {
    file->damaged_ = true;  // nothing more is written
    file.reset();
  }
  return file;
}

int CdxFile::CreateImpl(const std::string& path, const std::vector<CdxTagDef>& tags) {
  path_ = path;
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) return kCdxErrCreate;
  // The file is empty until the final header write, so a cut-off creation leaves a
  // file that does not open as an index.
  marked_ = true;
  file_end_ = kHeaderSize;
  CdxTagDef dir;
  dir.key_length = kDirectoryKeyLength;
  dir.type = CdxKeyType::kCharacter;
  directory_ = std::make_unique<CdxTag>(*this, 0, dir);
  int rc = 0;
  CdxNode* root = NewNode(directory_.get(), kCdxAttrRoot | kCdxAttrLeaf, &rc);
  if (!root) return rc;
  directory_->SetRoot(root->offset);
  for (const CdxTagDef& def : tags) {
    rc = AddTag(def);
    if (rc != 0) return rc;
  }
  return Flush();
}

std::unique_ptr<CdxFile> CdxFile::Open(const std::string& path, bool read_only, const TypeResolver& resolver,
                                       int* error, std::string* why) {
  std::unique_ptr<CdxFile> file(new CdxFile());
  int rc = file->OpenImpl(path, read_only, resolver, why);
  if (error) *error = rc;
  if (rc != 0) {
    file->damaged_ = true;  // never write back what did not open
    file.reset();
  }
  return file;
}

int CdxFile::OpenImpl(const std::string& path, bool read_only, const TypeResolver& resolver, std::string* why) {
  path_ = path;
  read_only_ = read_only;
  fd_ = ::open(path.c_str(), (read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC);
  if (fd_ < 0) return kCdxErrOpen;
  struct stat st;
  if (::fstat(fd_, &st) != 0) return kCdxErrRead;
  if (st.st_size < static_cast<off_t>(kHeaderSize + kCdxPageSize) || st.st_size > 0xFFFFF000LL) {
    if (why) *why = "file too short or too long for a compound index";
    return kCdxErrForeign;
  }
  file_end_ = static_cast<uint32_t>((st.st_size + kCdxPageSize - 1) / kCdxPageSize * kCdxPageSize);
  uint8_t head[kHeaderSize];
  if (ReadPage(0, head, kHeaderSize) != 0) return kCdxErrRead;
  if (CdxLe16(head + 12) != kDirectoryKeyLength || (head[14] & (kCdxOptCompact | kCdxOptCompound)) != (kCdxOptCompact | kCdxOptCompound)) {
    if (why) *why = "not a compact compound index";
    return kCdxErrForeign;
  }
  if (std::memcmp(head + kMarkOffset, kMark, 4) == 0) {
    if (why) *why = "an update of the index was interrupted";
    return kCdxErrInterrupted;
  }
  version_ = CdxLe32(head + 8);
  free_head_ = CdxLe32(head + 4);
  if (free_head_ == 0) free_head_ = kCdxNoPage;
  CdxTagDef dir;
  dir.key_length = kDirectoryKeyLength;
  directory_ = std::make_unique<CdxTag>(*this, 0, dir);
  directory_->SetHeaderExtras(head);
  uint32_t root = CdxLe32(head);
  if (root % kCdxPageSize != 0 || root < kHeaderSize || root >= file_end_) {
    if (why) *why = "tag directory root out of range";
    return Corrupt("tag directory root out of range");
  }
  directory_->SetRoot(root);
  directory_->ClearHeaderDirty();
  int rc = LoadDirectory(resolver, why);
  if (rc != 0) return rc;
  return 0;
}

int CdxFile::LoadDirectory(const TypeResolver& resolver, std::string* why) {
  auto fail = [&](int code, const std::string& text) {
    if (why) *why = text;
    return code == kCdxErrCorrupt ? Corrupt(text) : code;
  };
  int rc = directory_->Top();
  std::vector<std::pair<uint32_t, CdxTagDef>> found;
  while (rc == kCdxFound) {
    if (found.size() >= kMaxTags) return fail(kCdxErrCorrupt, "too many tags in the tag directory");
    std::string_view key = directory_->CurrentKey();
    std::string name(key);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    uint32_t offset = directory_->Recno();
    if (offset % kCdxPageSize != 0 || offset < kHeaderSize || offset + kHeaderSize > file_end_)
      return fail(kCdxErrCorrupt, "tag header of " + name + " out of range");
    uint8_t head[kHeaderSize];
    if (ReadPage(offset, head, kHeaderSize) != 0) return fail(kCdxErrCorrupt, "tag header of " + name + " unreadable");
    CdxTagDef def;
    def.name = name;
    def.key_length = static_cast<int>(CdxLe16(head + 12));
    if (def.key_length < 1 || def.key_length > kCdxMaxKeyLength)
      return fail(kCdxErrForeign, "key length of tag " + name + " out of range");
    if (!(head[14] & kCdxOptCompact)) return fail(kCdxErrForeign, "tag " + name + " is not compact");
    if (CdxLe16(head + 502) != 0) return fail(kCdxErrForeign, "tag " + name + " is descending");
    def.unique = (head[14] & kCdxOptUnique) != 0;
    const char* pool = reinterpret_cast<const char*>(head + 512);
    size_t key_len = strnlen(pool, 512);
    def.expression.assign(pool, key_len);
    if (key_len + 1 < 512) def.filter.assign(pool + key_len + 1, strnlen(pool + key_len + 1, 512 - key_len - 1));
    if (!(head[14] & kCdxOptFor)) def.filter.clear();
    def.type = CdxKeyType::kCharacter;
    if (resolver && !resolver(def.expression, def.key_length, &def.type))
      return fail(kCdxErrForeign, "key type of tag " + name + " unknown");
    for (auto& f : found)
      if (f.first == offset || Upper(f.second.name) == Upper(name))
        return fail(kCdxErrCorrupt, "tag " + name + " listed twice");
    uint32_t root = CdxLe32(head);
    if (root % kCdxPageSize != 0 || root < kHeaderSize || root >= file_end_)
      return fail(kCdxErrCorrupt, "root of tag " + name + " out of range");
    found.emplace_back(offset, def);
    auto tag = std::make_unique<CdxTag>(*this, offset, def);
    tag->SetHeaderExtras(head);
    tag->SetRoot(root);
    tag->ClearHeaderDirty();
    tags_.push_back(std::move(tag));
    rc = directory_->Skip(1);
  }
  if (rc != kCdxEof) return fail(kCdxErrCorrupt, damage_text_.empty() ? "tag directory unreadable" : damage_text_);
  std::sort(tags_.begin(), tags_.end(),
            [](const auto& a, const auto& b) { return a->HeaderOffset() < b->HeaderOffset(); });
  // A root that is some tag's header page is damage, found here once instead of at
  // every node read.
  for (auto& t : tags_)
    for (auto& u : tags_)
      if (t->Root() >= u->HeaderOffset() && t->Root() < u->HeaderOffset() + kHeaderSize)
        return fail(kCdxErrCorrupt, "root of tag " + t->Name() + " lies in a tag header");
  return 0;
}

CdxTag* CdxFile::FindTag(std::string_view name) {
  std::string wanted = Upper(std::string(name));
  while (!wanted.empty() && wanted.back() == ' ') wanted.pop_back();
  for (auto& t : tags_)
    if (Upper(t->Name()) == wanted) return t.get();
  return nullptr;
}

std::vector<std::string> CdxFile::TagNames() const {
  std::vector<std::string> names;
  for (auto& t : tags_) names.push_back(t->Name());
  return names;
}

int CdxFile::AddTag(const CdxTagDef& def_in, CdxTag** added) {
  CdxTagDef def = def_in;
  def.name = Upper(def.name);
  if (!ValidTagName(def.name) || def.key_length < 1 || def.key_length > kCdxMaxKeyLength || def.expression.empty() ||
      def.expression.size() + def.filter.size() + 2 > 512)
    return kCdxErrIndex;
  if (FindTag(def.name)) return kCdxErrIndex;
  int rc = BeginChange();
  if (rc != 0) return rc;
  uint32_t offset = file_end_;
  file_end_ += kHeaderSize;
  auto tag = std::make_unique<CdxTag>(*this, offset, def);
  CdxNode* root = NewNode(tag.get(), kCdxAttrRoot | kCdxAttrLeaf, &rc);
  if (!root) return rc;
  tag->SetRoot(root->offset);
  uint8_t key[kDirectoryKeyLength];
  std::memset(key, ' ', sizeof key);
  std::memcpy(key, def.name.data(), def.name.size());
  rc = directory_->Insert(key, offset);
  if (rc != 0) return rc;
  if (added) *added = tag.get();
  tags_.push_back(std::move(tag));
  return Trim();
}

int CdxFile::BeginChange() {
  if (fd_ < 0) return kCdxErrWrite;
  if (read_only_) return kCdxErrReadOnly;
  if (damaged_) return kCdxErrCorrupt;
  if (marked_) return 0;
  int rc = WriteMark(true);
  if (rc != 0) return rc;
  marked_ = true;
  return 0;
}

// Files a node whose page has none cached.
CdxNode* CdxFile::Keep(std::unique_ptr<CdxNode> node, const CdxTag* owner) {
  const size_t page = node->offset / kCdxPageSize;
  if (page >= slots_.size()) slots_.resize(std::max<size_t>(page + 1, file_end_ / kCdxPageSize + 1), nullptr);
  node->owner = owner;
  node->dirty_list = &dirty_;
  node->last_use = ++use_clock_;
  node->cache_index = cached_.size();
  CdxNode* raw = node.get();
  slots_[page] = raw;
  cached_.push_back(std::move(node));
  return raw;
}

void CdxFile::Forget(uint32_t offset) {
  const size_t page = offset / kCdxPageSize;
  CdxNode* node = page < slots_.size() ? slots_[page] : nullptr;
  if (!node) return;
  slots_[page] = nullptr;
  const size_t at = node->cache_index;
  if (at + 1 != cached_.size()) {
    cached_[at] = std::move(cached_.back());
    cached_[at]->cache_index = at;
  }
  cached_.pop_back();
}

void CdxFile::ForgetAll() {
  cached_.clear();
  slots_.clear();
}

CdxNode* CdxFile::Node(uint32_t offset, const CdxTag* owner, const CdxKeyFormat& format, int* error) {
  if (CdxNode* c = Find(offset)) {
    if (c->owner != owner) {
      *error = Corrupt("page " + std::to_string(offset) + " belongs to two trees");
      return nullptr;
    }
    c->last_use = ++use_clock_;
    return c;
  }
  if (offset % kCdxPageSize != 0 || offset < kHeaderSize || offset > file_end_ - kCdxPageSize ||
      freed_.count(offset)) {
    *error = Corrupt("node pointer " + std::to_string(offset) + " out of range");
    return nullptr;
  }
  for (auto& t : tags_)
    if (offset >= t->HeaderOffset() && offset < t->HeaderOffset() + kHeaderSize) {
      *error = Corrupt("node pointer " + std::to_string(offset) + " into a tag header");
      return nullptr;
    }
  // The page is read into the node's copy of the file's bytes (left unset by the
  // allocation) and unpacked from there.
  auto node = std::make_unique_for_overwrite<CdxNode>();
  if (ReadPage(offset, node->disk.data(), kCdxPageSize) != 0) {
    *error = Corrupt("node " + std::to_string(offset) + " lies past the end of the file");
    return nullptr;
  }
  std::string why;
  if (!CdxDecodeNode(node->disk.data(), offset, format, *node, &why)) {
    *error = Corrupt("node " + std::to_string(offset) + ": " + why);
    return nullptr;
  }
  node->disk_known = true;
  return Keep(std::move(node), owner);
}

CdxNode* CdxFile::NewNode(const CdxTag* owner, uint16_t attr, int* error) {
  uint32_t offset = kCdxNoPage;
  while (free_head_ != kCdxNoPage && offset == kCdxNoPage) {
    uint32_t candidate = free_head_;
    bool valid = candidate % kCdxPageSize == 0 && candidate >= kHeaderSize && candidate < file_end_ &&
                 !Find(candidate);
    for (auto& t : tags_)
      if (candidate >= t->HeaderOffset() && candidate < t->HeaderOffset() + kHeaderSize) valid = false;
    if (!valid) {
      // A damaged free list is dropped rather than trusted: its pages are lost, not
      // handed out twice.
      free_head_ = kCdxNoPage;
      break;
    }
    auto f = freed_.find(candidate);
    uint32_t next = kCdxNoPage;
    if (f != freed_.end()) {
      next = f->second;
      freed_.erase(f);
    } else {
      uint8_t link[4];
      if (ReadPage(candidate, link, 4) != 0) {
        free_head_ = kCdxNoPage;
        break;
      }
      next = CdxLe32(link);
      if (next == 0) next = kCdxNoPage;
    }
    free_head_ = next;
    offset = candidate;
  }
  header_dirty_ = true;
  if (offset == kCdxNoPage) {
    if (file_end_ > 0xFFFFF000u - kCdxPageSize) {
      *error = Remember(kCdxErrWrite);
      return nullptr;
    }
    offset = file_end_;
    file_end_ += kCdxPageSize;
  }
  // Its copy of the page's bytes stays unset until it is written (disk_known).
  auto node = std::make_unique_for_overwrite<CdxNode>();
  node->offset = offset;
  node->attr = attr;
  CdxNode* raw = Keep(std::move(node), owner);
  raw->MarkDirty();
  return raw;
}

void CdxFile::FreeNode(CdxNode* node) {
  uint32_t offset = node->offset;
  freed_[offset] = free_head_;
  free_head_ = offset;
  header_dirty_ = true;
  Forget(offset);
  ++epoch_;
}

int CdxFile::WriteNode(CdxNode& node) {
  const CdxTag* owner = Find(node.offset) == &node ? node.owner : nullptr;
  if (!owner) return Corrupt("node without a tree");
  uint8_t page[kCdxPageSize];
  if (!CdxEncodeNode(node, owner->Format(), page)) return Corrupt("node " + std::to_string(node.offset) + " overfull");
  int rc = WritePage(node.offset, page, kCdxPageSize, node.disk_known ? node.disk.data() : nullptr);
  // After a failed write the page may hold part of the new bytes: read it again when
  // its former bytes are next needed.
  node.disk_known = rc == 0;
  if (rc == 0) {
    std::memcpy(node.disk.data(), page, kCdxPageSize);
    node.MarkClean();
  }
  return rc;
}

// The pages on the dirty list, in file order, which keeps the writes sequential. The
// list may name a page twice (changed, written by a trim, changed again) or a page
// freed since (no longer cached): each cached dirty page is written once. On a failed
// write the pages not yet written stay on the list.
int CdxFile::WriteDirtyNodes() {
  std::vector<uint32_t> offsets;
  offsets.swap(dirty_);
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  for (size_t i = 0; i < offsets.size(); ++i) {
    CdxNode* c = Find(offsets[i]);
    if (!c || !c->Dirty()) continue;
    int rc = WriteNode(*c);
    if (rc != 0) {
      dirty_.insert(dirty_.end(), offsets.begin() + static_cast<std::ptrdiff_t>(i), offsets.end());
      return rc;
    }
  }
  return 0;
}

int CdxFile::WriteHeaders() {
  uint8_t head[kHeaderSize];
  for (auto& t : tags_) {
    if (!t->HeaderDirty()) continue;
    t->EncodeHeader(head);
    int rc = WritePage(t->HeaderOffset(), head, kHeaderSize);
    if (rc != 0) return rc;
    t->ClearHeaderDirty();
  }
  return 0;
}

int CdxFile::Trim() {
  if (cached_.size() <= cache_limit_) return 0;
  if (!damaged_ && marked_) {
    // Dirty nodes reach the file before they leave the cache; the update mark is
    // already on disk, so an interruption from here on is detected at the next open.
    int rc = WriteDirtyNodes();
    if (rc != 0) return rc;
  }
  DropCleanNodes();
  return 0;
}

void CdxFile::EndOperation() {
  if (--operations_ == 0 && cached_.size() > cache_limit_) DropCleanNodes();
}

// The least recently used clean nodes, down to half the limit where there are that
// many; a dirty node stays until it is written.
void CdxFile::DropCleanNodes() {
  std::vector<std::pair<uint64_t, uint32_t>> ages;
  ages.reserve(cached_.size());
  for (const auto& node : cached_)
    if (!node->Dirty()) ages.emplace_back(node->last_use, node->offset);
  size_t drop = cached_.size() - cache_limit_ / 2;
  if (drop > ages.size()) drop = ages.size();
  if (drop == 0) return;
  std::nth_element(ages.begin(), ages.begin() + drop, ages.end());
  for (size_t i = 0; i < drop; ++i) Forget(ages[i].second);
  ++epoch_;
}

// The freed pages (each linked to the next free one), the changed nodes and the
// changed tag headers.
int CdxFile::WritePages() {
  uint8_t page[kCdxPageSize];
  std::vector<uint32_t> offsets;
  for (auto& [offset, next] : freed_) offsets.push_back(offset);
  std::sort(offsets.begin(), offsets.end());
  for (uint32_t offset : offsets) {
    std::memset(page, 0, sizeof page);
    CdxPutLe32(page, freed_[offset]);
    int rc = WritePage(offset, page, kCdxPageSize);
    if (rc != 0) return rc;
  }
  freed_.clear();
  int rc = WriteDirtyNodes();
  if (rc == 0) rc = WriteHeaders();
  return rc;
}

// The file header with the directory root, the free list and the update mark.
int CdxFile::WriteFileHeader(bool mark) {
  uint8_t head[kHeaderSize];
  directory_->EncodeHeader(head);
  head[14] = kCdxOptCompact | kCdxOptCompound | kCdxOptStructure;
  CdxPutLe32(head + 4, free_head_);
  CdxPutLe32(head + 8, version_);
  if (mark) {
    std::memcpy(head + kMarkOffset, kMark, 4);
  } else {
    std::memset(head + kMarkOffset, 0, 4);
  }
  int rc = WritePage(0, head, kHeaderSize);
  if (rc != 0) return rc;
  directory_->ClearHeaderDirty();
  header_dirty_ = false;
  return 0;
}

int CdxFile::Flush() {
  if (fd_ < 0) return first_error_;
  if (damaged_ || read_only_ || !marked_) return first_error_;
  int rc = WritePages();
  if (rc == 0) rc = Sync();
  // Last: the header, which clears the mark once everything else is on disk.
  if (rc == 0) rc = WriteFileHeader(false);
  if (rc != 0) return rc;
  marked_ = false;
  return first_error_;
}

int CdxFile::WriteOut() {
  if (fd_ < 0 || damaged_ || read_only_ || !marked_) return 0;
  int rc = WritePages();
  if (rc == 0 && (header_dirty_ || directory_->HeaderDirty())) rc = WriteFileHeader(true);
  return rc;
}

int CdxFile::BeginJournal() {
  if (fd_ < 0 || damaged_ || read_only_) return 0;
  journal_ = false;
  journal_images_.clear();
  int rc = WriteOut();
  if (rc != 0) return rc;
  struct stat st;
  if (::fstat(fd_, &st) != 0) return Remember(kCdxErrRead);
  journal_size_ = static_cast<uint64_t>(st.st_size);
  journal_first_error_ = first_error_;
  journal_ = true;
  return 0;
}

int CdxFile::CommitJournal() {
  if (!journal_) return 0;
  return WriteOut();
}

int CdxFile::ForgetJournal() {
  journal_ = false;
  journal_images_.clear();
  return 0;
}

int CdxFile::SettleJournal() {
  if (!journal_) return 0;
  if (fd_ >= 0 && !damaged_ && !read_only_ && marked_) {
    // The pages first, then the mark; a store whose sync or mark the device refuses
    // is reported failed and can still be taken back (the journal is kept).
    if (const int rc = Sync(); rc != 0) return rc;
    if (const int rc = WriteFileHeader(false); rc != 0) return rc;
    marked_ = false;
  }
  journal_ = false;
  journal_images_.clear();
  return 0;
}

int CdxFile::RollbackJournal() {
  if (!journal_) return 0;
  journal_ = false;
  int rc = 0;
  for (auto it = journal_images_.rbegin(); it != journal_images_.rend(); ++it)
    if (!CdxWriteAt(fd_, it->first, it->second.data(), it->second.size())) rc = kCdxErrWrite;
  journal_images_.clear();
  struct stat st;
  if (rc == 0 && ::fstat(fd_, &st) == 0 && static_cast<uint64_t>(st.st_size) > journal_size_ &&
      ::ftruncate(fd_, static_cast<off_t>(journal_size_)) != 0)
    rc = kCdxErrWrite;
  if (rc == 0) rc = Reload();
  if (rc != 0) {
    // What is on disk is neither the old nor the new index: nothing more is written,
    // and the mark (still on) has it rebuilt at the next open.
    damaged_ = true;
    if (damage_text_.empty()) damage_text_ = "a store could not be taken back";
    return Remember(rc);
  }
  first_error_ = journal_first_error_;
  return 0;
}

int CdxFile::Reload() {
  ForgetAll();
  dirty_.clear();
  freed_.clear();
  ++epoch_;
  struct stat st;
  if (::fstat(fd_, &st) != 0) return kCdxErrRead;
  file_end_ = static_cast<uint32_t>((st.st_size + kCdxPageSize - 1) / kCdxPageSize * kCdxPageSize);
  uint8_t head[kHeaderSize];
  if (ReadPage(0, head, kHeaderSize) != 0) return kCdxErrRead;
  marked_ = std::memcmp(head + kMarkOffset, kMark, 4) == 0;
  free_head_ = CdxLe32(head + 4);
  if (free_head_ == 0) free_head_ = kCdxNoPage;
  directory_->SetHeaderExtras(head);
  directory_->SetRoot(CdxLe32(head));
  directory_->ClearHeaderDirty();
  directory_->Invalidate();
  for (auto& tag : tags_) {
    if (ReadPage(tag->HeaderOffset(), head, kHeaderSize) != 0) return kCdxErrRead;
    tag->SetHeaderExtras(head);
    tag->SetRoot(CdxLe32(head));
    tag->ClearHeaderDirty();
    tag->Invalidate();
  }
  header_dirty_ = false;
  return 0;
}

int CdxFile::Close() {
  if (fd_ < 0) return first_error_;
  Flush();
  if (::close(fd_) != 0) Remember(kCdxErrWrite);
  fd_ = -1;
  ForgetAll();
  dirty_.clear();
  return first_error_;
}

int CdxFile::Verify(std::string* why) {
  std::string text;
  int rc = directory_->Verify(&text);
  for (size_t i = 0; rc == 0 && i < tags_.size(); ++i) {
    rc = tags_[i]->Verify(&text);
    if (rc != 0) text = "tag " + tags_[i]->Name() + ": " + text;
  }
  if (rc != 0 && why) *why = text.empty() ? damage_text_ : text;
  Trim();
  return rc;
}

}  // namespace cv::xbase
