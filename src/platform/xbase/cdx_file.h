// A FoxPro compact compound index file (".CDX"): a 1024-byte header with the tag
// directory (itself a compact index whose keys are the tag names and whose record
// numbers are the offsets of the tags' headers), then for every tag a 1024-byte header
// (root, key length, options, key and FOR expressions) and a B+tree of 512-byte nodes.
//
// Invariants:
// - Nodes are read through a page cache that holds them unpacked; changes stay in the
//   cache until Flush (or until the cache trims itself between operations), so the
//   file on disk is only consistent after Flush or Close. The changed nodes are kept
//   on a list of their own, so writing them out costs the changed pages alone however
//   many clean pages are cached, and the clean pages are bounded (SetCacheLimit).
// - Before the first change after opening, flushing or a settled store (or at once:
//   BeginChange), an "update in progress" mark is written into a reserved area of the
//   file header and synced; Flush (and a store's SettleJournal) writes every page,
//   syncs, and only then clears the mark. A file found with the mark set was cut
//   off in the middle of an update: Open reports kCdxErrInterrupted and the caller
//   rebuilds the index from the data file.
// - Damage met anywhere (bad header, node that does not unpack, pointer out of range,
//   cycle) is reported as kCdxErrCorrupt and remembered (Damaged()); nothing crashes or
//   loops, and a damaged file is never written back.
// - One thread uses a file at a time.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/xbase/cdx_node.h"
#include "platform/xbase/xbase.h"

namespace cv::xbase {

class CdxTag;

// Result codes of the index module: the engine's general codes for I/O, and codes of
// the range the engine keeps for the index (-500..-599).
inline constexpr int kCdxOk = kOk;
inline constexpr int kCdxErrCreate = kErrCreate;
inline constexpr int kCdxErrOpen = kErrOpen;
inline constexpr int kCdxErrRead = kErrRead;
inline constexpr int kCdxErrWrite = kErrWrite;
inline constexpr int kCdxErrReadOnly = kErrReadOnly;
inline constexpr int kCdxErrIndex = kErrIndex;    // a request the index cannot carry out (bad tag definition)
inline constexpr int kCdxErrUnique = kErrUnique;  // the key is already present on a unique tag
inline constexpr int kCdxErrCorrupt = kErrIndexCorrupt;
inline constexpr int kCdxErrForeign = kErrIndexForeign;
inline constexpr int kCdxErrNoTag = kErrNoTag;
inline constexpr int kCdxErrInterrupted = kErrIndexInterrupted;

// Answers of positioning operations.
inline constexpr int kCdxFound = 0;   // on the key asked for (or moved)
inline constexpr int kCdxAfter = 2;   // on the next greater key
inline constexpr int kCdxEof = 3;     // past the last key
inline constexpr int kCdxBof = 4;     // before the first key

enum class CdxKeyType : char { kCharacter = 'C', kNumeric = 'N', kDate = 'D', kLogical = 'L' };

// Trailing bytes of character and logical keys are blanks; numbers and dates are NULs.
inline uint8_t CdxFillFor(CdxKeyType type) {
  return (type == CdxKeyType::kCharacter || type == CdxKeyType::kLogical) ? ' ' : 0;
}

struct CdxTagDef {
  std::string name;        // up to 10 characters; stored upper case
  std::string expression;  // the key expression's text
  std::string filter;      // FOR expression; empty for none
  CdxKeyType type = CdxKeyType::kCharacter;
  int key_length = 10;     // 1..240
  bool unique = false;
};

class CdxFile {
 public:
  // Tells the key type of a tag read from an existing file (the file stores only the
  // expression): false when the expression cannot be typed, which makes Open fail with
  // kCdxErrForeign. Without a resolver every tag is taken as character keys.
  using TypeResolver = std::function<bool(const std::string& expression, int key_length, CdxKeyType* type)>;

  ~CdxFile();
  CdxFile(const CdxFile&) = delete;
  CdxFile& operator=(const CdxFile&) = delete;

  // Creates (replacing) an index file holding these empty tags.
  static std::unique_ptr<CdxFile> Create(const std::string& path, const std::vector<CdxTagDef>& tags, int* error);
  static std::unique_ptr<CdxFile> Open(const std::string& path, bool read_only, const TypeResolver& resolver,
                                       int* error, std::string* why = nullptr);

  const std::string& Path() const { return path_; }
  bool ReadOnly() const { return read_only_; }

  size_t TagCount() const { return tags_.size(); }
  CdxTag& TagAt(size_t i) { return *tags_[i]; }
  // Letter case ignored; null when there is none.
  CdxTag* FindTag(std::string_view name);
  // Tag names in the order the tags were created.
  std::vector<std::string> TagNames() const;
  // Adds an empty tag.
  int AddTag(const CdxTagDef& def, CdxTag** added = nullptr);

  // Writes every change, syncs, and then clears the update mark.
  int Flush();

  // A journal of one store of the table: from BeginJournal on, every page written
  // keeps the bytes it replaced. CommitJournal writes every change kept in memory
  // (the update mark stays on); SettleJournal, once the table's own files are synced,
  // syncs the pages, clears the update mark and forgets the journal, so that the file
  // on disk agrees with the table from then on. RollbackJournal (before SettleJournal)
  // puts the replaced bytes back, cuts the file to its length at BeginJournal and
  // reads the tags again, so the file and the tags are exactly as they were. Changes
  // pending from before are written first (BeginJournal), outside the journal.
  int BeginJournal();
  int CommitJournal();
  int SettleJournal();
  // Forgets the journal of a committed store whose pages are left to the next Flush
  // (the update mark stays on until then).
  int ForgetJournal();
  int RollbackJournal();
  // Flush, then close; the first error met since opening, or 0.
  int Close();

  // Walks every tag completely and checks the structure; 0 or kCdxErrCorrupt.
  int Verify(std::string* why = nullptr);

  bool Damaged() const { return damaged_; }
  const std::string& DamageText() const { return damage_text_; }

  // Most nodes the page cache keeps between operations: past it the least recently
  // used clean nodes are dropped, after a change (which writes the dirty ones first)
  // as after a read, so walking a table of any size keeps the cache within the limit.
  void SetCacheLimit(size_t nodes) { cache_limit_ = nodes < 64 ? 64 : nodes; }
  size_t CachedNodes() const { return cached_.size(); }

  // Held by every operation of a tag that reads or changes its nodes (walks, seeks,
  // lookups, inserts, removals): when the outermost one ends, clean nodes past the
  // cache limit are dropped, so node pointers held inside an operation (and inside
  // the operations it calls) stay valid to its end.
  class OperationScope {
   public:
    explicit OperationScope(CdxFile& file) : file_(file) { ++file_.operations_; }
    ~OperationScope() { file_.EndOperation(); }
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;

   private:
    CdxFile& file_;
  };

  // ---- used by CdxTag ----
  // The node at `offset`, read and unpacked when needed; null on damage or I/O error
  // (the code in *error). `owner` guards against one page claimed by two tags.
  CdxNode* Node(uint32_t offset, const CdxTag* owner, const CdxKeyFormat& format, int* error);
  // A new empty node owned by `owner` (from the free list or the end of the file).
  CdxNode* NewNode(const CdxTag* owner, uint16_t attr, int* error);
  void FreeNode(CdxNode* node);
  // Called before every change: refuses changes of read-only or damaged files and
  // writes the update mark once.
  int BeginChange();
  // Records damage and returns kCdxErrCorrupt.
  int Corrupt(const std::string& text);
  // Releases cache space after a change: writes the dirty nodes when the cache is
  // past its limit, then drops clean ones.
  int Trim();
  uint64_t CacheEpoch() const { return epoch_; }
  uint32_t FileEnd() const { return file_end_; }

 private:
  CdxFile() = default;
  int OpenImpl(const std::string& path, bool read_only, const TypeResolver& resolver, std::string* why);
  int CreateImpl(const std::string& path, const std::vector<CdxTagDef>& tags);
  int ReadPage(uint32_t offset, uint8_t* buf, size_t len);
  // Writes a page; inside a journal its former bytes are kept, taken from `on_disk`
  // when the caller knows them, else read from the file.
  int WritePage(uint32_t offset, const uint8_t* buf, size_t len, const uint8_t* on_disk = nullptr);
  int WriteNode(CdxNode& node);
  int WriteDirtyNodes();
  int WriteHeaders();
  int WriteMark(bool on);
  int Sync();
  // Writes every change kept in memory, the file header last with the mark still on.
  int WriteOut();
  int WritePages();
  int WriteFileHeader(bool mark);
  // Reads the file header and the tag headers again, dropping the cached nodes.
  int Reload();
  int LoadDirectory(const TypeResolver& resolver, std::string* why);
  int Remember(int code);
  void EndOperation();
  void DropCleanNodes();

  std::string path_;
  int fd_ = -1;
  bool read_only_ = false;
  bool damaged_ = false;
  bool marked_ = false;     // the update mark is on disk
  std::string damage_text_;
  int first_error_ = 0;
  uint32_t file_end_ = 0;   // where the next new page goes
  uint32_t free_head_ = kCdxNoPage;
  uint32_t version_ = 0;    // bytes 8-11 of the file header, kept as found
  bool header_dirty_ = false;
  std::unique_ptr<CdxTag> directory_;
  std::vector<std::unique_ptr<CdxTag>> tags_;  // by header offset (creation order)

  // The cached nodes, in no order; each knows its place here (cache_index), so that
  // filing and dropping a node are a push and a swap with the last.
  std::vector<std::unique_ptr<CdxNode>> cached_;
  // The cached node of each page by page number (null where none is cached), so that
  // finding a page on the way down a tree is one look-up in an array; 8 bytes per page
  // of the file.
  std::vector<CdxNode*> slots_;
  CdxNode* Find(uint32_t offset) const {
    const size_t page = offset / kCdxPageSize;
    return page < slots_.size() ? slots_[page] : nullptr;
  }
  CdxNode* Keep(std::unique_ptr<CdxNode> node, const CdxTag* owner);
  void Forget(uint32_t offset);
  void ForgetAll();
  // Offsets of the cached nodes changed since they were last written (see CdxNode).
  std::vector<uint32_t> dirty_;
  std::unordered_map<uint32_t, uint32_t> freed_;  // freed pages not yet written -> next free
  size_t cache_limit_ = 16384;
  int operations_ = 0;      // operations of tags under way (OperationScope)
  uint64_t use_clock_ = 0;
  uint64_t epoch_ = 0;      // changes whenever cached nodes are dropped

  bool journal_ = false;
  uint64_t journal_size_ = 0;
  int journal_first_error_ = 0;
  // What each write replaced (below journal_size_): offset and bytes, in write order.
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> journal_images_;

  friend class CdxTag;
};

}  // namespace cv::xbase
