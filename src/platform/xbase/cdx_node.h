// Nodes of a FoxPro compact compound index (".CDX"): 512-byte pages, each either an
// interior node (fixed-length keys with the record number and the child's offset, both
// big-endian) or a compact leaf (a 24-byte header, bit-packed entries of record number,
// duplicate count and trailing count from offset 24 on, and the keys' remaining bytes
// packed backwards from the node's end).
//
// In memory a node holds its keys uncompressed (count * key length bytes) with their
// record numbers (and children for interior nodes); it is packed only when written.
// Every key of a node is ordered by (key bytes, record number), strictly increasing;
// an interior entry carries the largest entry of its child's subtree.
//
// Invariants kept by DecodeNode: whatever bytes it is given, it never reads outside the
// page, and it accepts a node only when every count, bit width and length fits and the
// entries are in strictly increasing order; otherwise it reports damage.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cv::xbase {

class CdxTag;

inline constexpr uint32_t kCdxPageSize = 512;
inline constexpr uint32_t kCdxNoPage = 0xFFFFFFFFu;
inline constexpr int kCdxMaxKeyLength = 240;
inline constexpr int kCdxLeafHeader = 24;             // leaf data starts here
inline constexpr int kCdxLeafSpace = 512 - 24;        // bytes for entries and keys
inline constexpr int kCdxInteriorHeader = 12;
inline constexpr int kCdxInteriorSpace = 512 - 12;

// Node attribute bits (bytes 0-1).
inline constexpr uint16_t kCdxAttrRoot = 1;
inline constexpr uint16_t kCdxAttrLeaf = 2;

// How the keys of one tag are stored: their length and the byte that trailing
// compression removes (a blank for character keys, NUL for numbers and dates).
struct CdxKeyFormat {
  int length = 10;
  uint8_t fill = ' ';
};

struct CdxNode {
  uint32_t offset = 0;
  uint16_t attr = 0;
  uint32_t left = kCdxNoPage;
  uint32_t right = kCdxNoPage;
  // Page-cache bookkeeping, next to the fields a descent reads first, so that finding
  // a cached node touches one line of it: the tree that owns it (null outside a
  // cache), when it was last used, and where the cache lists it.
  const CdxTag* owner = nullptr;
  uint64_t last_use = 0;
  size_t cache_index = 0;
  std::vector<uint8_t> keys;       // Count() * key length bytes
  std::vector<uint32_t> recnos;
  std::vector<uint32_t> children;  // interior nodes only, one per entry
  // Leaves: bytes of the packed keys and the largest record number, kept up to date by
  // the entry helpers below so that the packed size is known without packing.
  uint32_t packed_bytes = 0;
  uint32_t max_recno = 0;
  // A node changed since it was last written is dirty; the first change after a write
  // also puts its offset on the list of the cache that holds it (`dirty_list`, null
  // for a node outside a cache), so that writing the changes costs the changed pages
  // alone, not a walk over every cached page.
  std::vector<uint32_t>* dirty_list = nullptr;
  // The page's bytes as the file holds them, when known: read from the file or last
  // written there by the cache. A store's journal keeps them as the page's former
  // bytes, so that rewriting a cached page does not read it from the file first.
  std::array<uint8_t, kCdxPageSize> disk;
  bool disk_known = false;

  bool Dirty() const { return dirty_; }
  void MarkDirty() {
    if (dirty_) return;
    dirty_ = true;
    if (dirty_list) dirty_list->push_back(offset);
  }
  // The node's bytes are on disk.
  void MarkClean() { dirty_ = false; }

  bool IsLeaf() const { return (attr & kCdxAttrLeaf) != 0; }
  bool IsRoot() const { return (attr & kCdxAttrRoot) != 0; }
  size_t Count() const { return recnos.size(); }
  const uint8_t* Key(size_t i, int key_length) const { return keys.data() + i * key_length; }
  uint8_t* Key(size_t i, int key_length) { return keys.data() + i * key_length; }

 private:
  bool dirty_ = false;
};

// Bits needed to hold `value` (at least 1).
int CdxBitsFor(uint32_t value);
// Bytes of one packed leaf entry for this key length and largest record number.
int CdxLeafEntryBytes(int key_length, uint32_t max_recno);
// Bytes a key takes in a leaf after `prev` (null for the first key of a node).
int CdxStoredLength(const uint8_t* prev, const uint8_t* cur, const CdxKeyFormat& format);

// Packed size of a leaf (header included) and whether it fits a page.
size_t CdxLeafSize(const CdxNode& node, const CdxKeyFormat& format);
inline bool CdxLeafFits(const CdxNode& node, const CdxKeyFormat& format) {
  return CdxLeafSize(node, format) <= kCdxPageSize;
}
// Most entries an interior node holds for this key length.
size_t CdxInteriorCapacity(int key_length);

// Entry helpers that keep packed_bytes and max_recno right.
void CdxLeafInsert(CdxNode& node, size_t pos, const uint8_t* key, uint32_t recno, const CdxKeyFormat& format);
void CdxLeafErase(CdxNode& node, size_t pos, const CdxKeyFormat& format);
// Recomputes packed_bytes and max_recno from the entries.
void CdxLeafRecount(CdxNode& node, const CdxKeyFormat& format);
// Moves entries [from, Count()) of `src` to the end of `dst` (same level, same kind).
void CdxMoveTail(CdxNode& src, size_t from, CdxNode& dst, const CdxKeyFormat& format);

// Packs a node into a page. False when a leaf does not fit or an interior node holds
// more entries than fit (the page is then unspecified).
bool CdxEncodeNode(const CdxNode& node, const CdxKeyFormat& format, uint8_t* page);
// Unpacks a page into the node's entries and page fields, leaving its cache
// bookkeeping and `disk` alone (`page` may be its `disk`). False on damage, with a
// short reason in *why (when given); the entries are then unspecified.
bool CdxDecodeNode(const uint8_t* page, uint32_t offset, const CdxKeyFormat& format, CdxNode& node,
                   std::string* why = nullptr);

// Orders two entries by key bytes, then record number: <0, 0, >0.
int CdxCompareEntry(const uint8_t* a, uint32_t ra, const uint8_t* b, uint32_t rb, int key_length);

}  // namespace cv::xbase
