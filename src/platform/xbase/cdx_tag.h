// One tag of a compound index: a B+tree of (key, record number) entries in byte order,
// equal keys ordered by record number, with a cursor for walking it.
//
// Invariants:
// - Every interior entry holds a (key, record number) pair not smaller than any entry
//   of its child's subtree and smaller than every entry of the next child's subtree;
//   leaves at one level are chained left and right in key order.
// - The cursor remembers the entry it stands on; after the tree changed under it, it
//   finds its place again by that entry (or the next greater one when it was removed).
// - A unique tag never holds two equal keys: Insert refuses with kCdxErrUnique.
// - Every walk checks the order of what it meets, so a damaged chain or a cycle is
//   reported as kCdxErrCorrupt instead of looping.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xbase/cdx_file.h"
#include "platform/xbase/cdx_node.h"

namespace cv::xbase {

class CdxTag {
 public:
  CdxTag(CdxFile& file, uint32_t header_offset, const CdxTagDef& def);

  const std::string& Name() const { return def_.name; }
  const std::string& Expression() const { return def_.expression; }
  const std::string& Filter() const { return def_.filter; }
  CdxKeyType Type() const { return def_.type; }
  int KeyLength() const { return format_.length; }
  const CdxKeyFormat& Format() const { return format_; }
  bool Unique() const { return def_.unique; }
  // Whether a duplicate key is refused; tags read from a file start as the file says.
  void SetUnique(bool unique) { def_.unique = unique; }
  uint32_t HeaderOffset() const { return header_offset_; }
  uint32_t Root() const { return root_; }

  // ---- changes (keys are KeyLength() bytes) ----
  int Insert(const uint8_t* key, uint32_t recno);
  int Remove(const uint8_t* key, uint32_t recno);
  // Replaces the whole tree by these entries (keys: count * KeyLength() bytes), which
  // must be in increasing (key, record number) order; kCdxErrUnique when a unique tag
  // gets two equal keys.
  int Build(const std::vector<uint8_t>& keys, const std::vector<uint32_t>& recnos);
  // Whether some record has this key (any record number); <0 on error.
  int Contains(const uint8_t* key);

  // ---- the cursor ----
  int Top();
  int Bottom();
  // One entry on (+1) or back (-1): kCdxFound, kCdxEof or kCdxBof, or <0.
  int Skip(int direction);
  // Positions on the first entry whose first `length` bytes are >= key: kCdxFound when
  // they are equal, kCdxAfter on a greater key, kCdxEof past the end. A length below
  // KeyLength() matches keys that begin with `key`.
  int Seek(const uint8_t* key, int length);
  // From an entry matching `key` (first `length` bytes): one on, then kCdxFound when
  // that entry matches too, kCdxAfter when it does not, kCdxEof at the end. From
  // anywhere else, Seek.
  int SeekNext(const uint8_t* key, int length);
  // Positions on exactly (key, recno): kCdxFound, else like Seek on that pair.
  int SeekEntry(const uint8_t* key, uint32_t recno);

  bool Eof() const { return state_ == kStateEof; }
  bool Bof() const { return state_ == kStateBof; }
  bool Positioned() const { return state_ == kStateOn; }
  uint32_t Recno() const { return state_ == kStateOn ? cur_recno_ : 0; }
  // The current entry's key (KeyLength() bytes); empty when not on an entry.
  std::string_view CurrentKey() const;

  // Full walk with structural checks; also counts the entries.
  int Verify(std::string* why, uint64_t* entries = nullptr);
  // Number of entries (a walk over the leaves).
  int64_t CountKeys();

  // ---- used by CdxFile ----
  void SetRoot(uint32_t root) { root_ = root; header_dirty_ = true; }
  bool HeaderDirty() const { return header_dirty_; }
  void EncodeHeader(uint8_t* out1024) const;
  void ClearHeaderDirty() { header_dirty_ = false; }
  void SetHeaderExtras(const uint8_t* header1024);  // keeps bytes we do not interpret
  void SetDescendingFlag(bool d) { descending_ = d; }
  void Invalidate() { ++version_; }

 private:
  enum State { kStateNone, kStateOn, kStateEof, kStateBof };
  struct Step {
    CdxNode* node;
    size_t idx;
    bool clamped;
  };

  CdxNode* Load(uint32_t offset, int* error);
  int DescendTo(const uint8_t* key, uint32_t recno, std::vector<Step>& path, bool clamp);
  int SplitUp(std::vector<Step>& path, size_t level, CdxNode* node, bool appended);
  int AfterRemove(std::vector<Step>& path, size_t level, CdxNode* node, bool removed_last);
  int CollapseRoot();
  void SetOn(CdxNode* leaf, size_t idx);
  int Restore(bool* exact);
  int End(bool first);
  int Settle(CdxNode*& leaf, size_t& idx);
  int NeighbourLeaf(CdxNode* leaf, bool right, CdxNode** out);
  int StepRight(CdxNode*& leaf, size_t& idx);
  int StepFromCurrent(bool right);
  int StepLeft(CdxNode*& leaf, size_t& idx);
  int FirstLeafFrom(CdxNode* node, bool leftmost, CdxNode** leaf);
  int FreeSubtree(uint32_t offset, int depth);
  int VerifyNode(uint32_t offset, int depth, int* leaf_depth, std::vector<uint32_t>& seen,
                 const uint8_t* lower_key, uint32_t lower_recno, bool has_lower, std::string* why,
                 uint64_t* entries, std::vector<uint32_t>& leaves);

  CdxFile& file_;
  uint32_t header_offset_;
  CdxTagDef def_;
  CdxKeyFormat format_;
  uint32_t root_ = kCdxNoPage;
  bool header_dirty_ = false;
  bool descending_ = false;
  std::vector<uint8_t> extras_;  // the header as read, for the bytes we keep unchanged

  // Cursor.
  State state_ = kStateNone;
  uint32_t cur_leaf_ = kCdxNoPage;
  size_t cur_idx_ = 0;
  std::vector<uint8_t> cur_key_;
  uint32_t cur_recno_ = 0;
  uint64_t cur_version_ = 0;
  uint64_t cur_epoch_ = 0;
  CdxNode* cur_node_ = nullptr;
  uint64_t version_ = 1;  // changes with every change of the tree
};

}  // namespace cv::xbase
