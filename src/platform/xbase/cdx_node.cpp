// Packing and unpacking of compound-index nodes (see cdx_node.h for the layout).
#include "platform/xbase/cdx_node.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/xbase/cdx_bytes.h"

namespace cv::xbase {

namespace {

// Trailing fill bytes of a key; the last `known` bytes are fill already.
int TrailCount(const uint8_t* key, const CdxKeyFormat& f, int known = 0) {
  int n = known;
  while (n < f.length && key[f.length - 1 - n] == f.fill) ++n;
  return n;
}

bool Fail(std::string* why, const char* text) {
  if (why) *why = text;
  return false;
}

// Bytes `cur` shares with `prev`, stopping where either key's trailing fill starts:
// readers rebuild the shared part from the previous key as stored, and some of them
// fill its trailing part with NULs whatever the key type. The first `known` bytes are
// equal already.
int SharedBytes(const uint8_t* prev, int prev_trail, const uint8_t* cur, int cur_trail, const CdxKeyFormat& f,
                int known = 0) {
  if (!prev) return 0;
  int limit = std::min(f.length - cur_trail, f.length - prev_trail);
  int dup = std::min(known, limit);
  while (dup < limit && prev[dup] == cur[dup]) ++dup;
  return dup;
}

int SharedBytes(const uint8_t* prev, const uint8_t* cur, int cur_trail, const CdxKeyFormat& f) {
  return prev ? SharedBytes(prev, TrailCount(prev, f), cur, cur_trail, f) : 0;
}

uint64_t MaskOf(int bits) { return bits >= 64 ? ~0ull : ((1ull << bits) - 1); }

}  // namespace

int CdxBitsFor(uint32_t value) {
  int bits = 1;
  while (bits < 32 && (value >> bits) != 0) ++bits;
  return bits;
}

int CdxLeafEntryBytes(int key_length, uint32_t max_recno) {
  int count_bits = CdxBitsFor(static_cast<uint32_t>(key_length));
  int bits = CdxBitsFor(max_recno) + 2 * count_bits;
  // Three bytes at least, as FoxPro writes small tables; readers follow the node's own
  // widths, so larger record numbers simply widen the entries of that node.
  return std::max(3, (bits + 7) / 8);
}

int CdxStoredLength(const uint8_t* prev, const uint8_t* cur, const CdxKeyFormat& f) {
  int trail = TrailCount(cur, f);
  return f.length - SharedBytes(prev, cur, trail, f) - trail;
}


size_t CdxLeafSize(const CdxNode& node, const CdxKeyFormat& f) {
  return kCdxLeafHeader + node.Count() * CdxLeafEntryBytes(f.length, node.max_recno) + node.packed_bytes;
}

size_t CdxInteriorCapacity(int key_length) { return kCdxInteriorSpace / (key_length + 8); }

int CdxCompareEntry(const uint8_t* a, uint32_t ra, const uint8_t* b, uint32_t rb, int key_length) {
  int c = std::memcmp(a, b, key_length);
  if (c != 0) return c;
  return ra < rb ? -1 : (ra > rb ? 1 : 0);
}

void CdxLeafInsert(CdxNode& node, size_t pos, const uint8_t* key, uint32_t recno, const CdxKeyFormat& f) {
  const int kl = f.length;
  const size_t n = node.Count();
  const uint8_t* prev = pos > 0 ? node.Key(pos - 1, kl) : nullptr;
  const uint8_t* next = pos < n ? node.Key(pos, kl) : nullptr;
  int64_t delta = CdxStoredLength(prev, key, f);
  if (next) delta += CdxStoredLength(key, next, f) - CdxStoredLength(prev, next, f);
  node.keys.insert(node.keys.begin() + pos * kl, key, key + kl);
  node.recnos.insert(node.recnos.begin() + pos, recno);
  node.packed_bytes = static_cast<uint32_t>(node.packed_bytes + delta);
  node.max_recno = std::max(node.max_recno, recno);
}

void CdxLeafErase(CdxNode& node, size_t pos, const CdxKeyFormat& f) {
  const int kl = f.length;
  const size_t n = node.Count();
  const uint8_t* prev = pos > 0 ? node.Key(pos - 1, kl) : nullptr;
  const uint8_t* cur = node.Key(pos, kl);
  const uint8_t* next = pos + 1 < n ? node.Key(pos + 1, kl) : nullptr;
  int64_t delta = -CdxStoredLength(prev, cur, f);
  if (next) delta += CdxStoredLength(prev, next, f) - CdxStoredLength(cur, next, f);
  uint32_t recno = node.recnos[pos];
  node.keys.erase(node.keys.begin() + pos * kl, node.keys.begin() + (pos + 1) * kl);
  node.recnos.erase(node.recnos.begin() + pos);
  node.packed_bytes = static_cast<uint32_t>(node.packed_bytes + delta);
  if (recno == node.max_recno) {
    node.max_recno = 0;
    for (uint32_t r : node.recnos) node.max_recno = std::max(node.max_recno, r);
  }
}

void CdxLeafRecount(CdxNode& node, const CdxKeyFormat& f) {
  node.packed_bytes = 0;
  node.max_recno = 0;
  for (size_t i = 0; i < node.Count(); ++i) {
    node.packed_bytes += CdxStoredLength(i ? node.Key(i - 1, f.length) : nullptr, node.Key(i, f.length), f);
    node.max_recno = std::max(node.max_recno, node.recnos[i]);
  }
}

void CdxMoveTail(CdxNode& src, size_t from, CdxNode& dst, const CdxKeyFormat& f) {
  const int kl = f.length;
  dst.keys.insert(dst.keys.end(), src.keys.begin() + from * kl, src.keys.end());
  dst.recnos.insert(dst.recnos.end(), src.recnos.begin() + from, src.recnos.end());
  src.keys.resize(from * kl);
  src.recnos.resize(from);
  if (!src.IsLeaf()) {
    dst.children.insert(dst.children.end(), src.children.begin() + from, src.children.end());
    src.children.resize(from);
  } else {
    CdxLeafRecount(src, f);
    CdxLeafRecount(dst, f);
  }
}

bool CdxEncodeNode(const CdxNode& node, const CdxKeyFormat& f, uint8_t* page) {
  const int kl = f.length;
  const size_t n = node.Count();
  std::memset(page, 0, kCdxPageSize);
  CdxPutLe16(page, node.attr);
  CdxPutLe16(page + 2, static_cast<uint32_t>(n));
  CdxPutLe32(page + 4, node.left);
  CdxPutLe32(page + 8, node.right);
  if (!node.IsLeaf()) {
    if (n > CdxInteriorCapacity(kl) || node.children.size() != n) return false;
    uint8_t* p = page + kCdxInteriorHeader;
    for (size_t i = 0; i < n; ++i) {
      std::memcpy(p, node.Key(i, kl), kl);
      CdxPutBe32(p + kl, node.recnos[i]);
      CdxPutBe32(p + kl + 4, node.children[i]);
      p += kl + 8;
    }
    return true;
  }
  const int count_bits = CdxBitsFor(static_cast<uint32_t>(kl));
  const int entry_bytes = CdxLeafEntryBytes(kl, node.max_recno);
  const int recno_bits = std::min(32, entry_bytes * 8 - 2 * count_bits);
  const size_t entries_end = kCdxLeafHeader + n * entry_bytes;
  if (entries_end > kCdxPageSize) return false;
  size_t key_pos = kCdxPageSize;
  int prev_trail = 0;  // each key's trailing count serves the next key's shared bytes
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* cur = node.Key(i, kl);
    const uint8_t* prev = i ? node.Key(i - 1, kl) : nullptr;
    int trail = TrailCount(cur, f);
    int dup = SharedBytes(prev, prev_trail, cur, trail, f);
    prev_trail = trail;
    size_t stored = kl - dup - trail;
    if (key_pos < entries_end + stored) return false;
    key_pos -= stored;
    std::memcpy(page + key_pos, cur + dup, stored);
    uint64_t v = static_cast<uint64_t>(node.recnos[i]) | (static_cast<uint64_t>(dup) << recno_bits) |
                 (static_cast<uint64_t>(trail) << (recno_bits + count_bits));
    uint8_t* e = page + kCdxLeafHeader + i * entry_bytes;
    for (int b = 0; b < entry_bytes; ++b) e[b] = static_cast<uint8_t>(v >> (8 * b));
  }
  CdxPutLe16(page + 12, static_cast<uint32_t>(key_pos - entries_end));
  CdxPutLe32(page + 14, static_cast<uint32_t>(MaskOf(recno_bits)));
  page[18] = static_cast<uint8_t>(MaskOf(count_bits));
  page[19] = static_cast<uint8_t>(MaskOf(count_bits));
  page[20] = static_cast<uint8_t>(recno_bits);
  page[21] = static_cast<uint8_t>(count_bits);
  page[22] = static_cast<uint8_t>(count_bits);
  page[23] = static_cast<uint8_t>(entry_bytes);
  return true;
}

// Entries a decoded node can take before its vectors grow.
constexpr size_t kSpareEntries = 4;

namespace {

// The key bytes of a page come in runs of a few bytes each (a leaf key's own bytes,
// its trailing fill), and a memcpy of a length known only at run time costs more to
// start than such a run takes to copy. Unpacking copies them a word at a time instead:
// each copy below may write up to 7 bytes past its end, and reads as far past it, so
// the buffers it writes into keep that much room after their last key.
constexpr size_t kWordSlack = 8;

inline uint64_t LoadWord(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void StoreWord(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

inline void CopyWords(uint8_t* to, const uint8_t* from, size_t n) {
  for (size_t j = 0; j < n; j += 8) StoreWord(to + j, LoadWord(from + j));
}

// The first position in [from, n) where a and b differ, or n where they agree; reads
// up to 7 bytes past n of both.
inline int FirstDifference(const uint8_t* a, const uint8_t* b, int from, int n) {
  if constexpr (std::endian::native == std::endian::little) {
    for (int p = from; p < n; p += 8) {
      if (const uint64_t x = LoadWord(a + p) ^ LoadWord(b + p)) {
        const int at = p + std::countr_zero(x) / 8;
        return at < n ? at : n;
      }
    }
    return n;
  } else {
    while (from < n && a[from] == b[from]) ++from;
    return from;
  }
}

}  // namespace

bool CdxDecodeNode(const uint8_t* page, uint32_t offset, const CdxKeyFormat& f, CdxNode& node, std::string* why) {
  const int kl = f.length;
  if (kl < 1 || kl > kCdxMaxKeyLength) return Fail(why, "key length out of range");
  // The entries and the page's fields; the node's cache bookkeeping (and the page's
  // bytes it may hold, which `page` may point into) stay as they are.
  node.offset = offset;
  node.keys.clear();
  node.recnos.clear();
  node.children.clear();
  node.packed_bytes = 0;
  node.max_recno = 0;
  node.attr = static_cast<uint16_t>(CdxLe16(page));
  node.left = CdxLe32(page + 4);
  node.right = CdxLe32(page + 8);
  if (node.attr > 3) return Fail(why, "unknown node type");
  const size_t n = CdxLe16(page + 2);
  if (!node.IsLeaf()) {
    if (n == 0) return Fail(why, "empty interior node");
    if (n > CdxInteriorCapacity(kl)) return Fail(why, "interior key count out of range");
    // Room for a few more entries than the page holds, so that the first inserts into
    // a node just read (a full one, after a batch build) do not move its entries.
    node.keys.reserve(std::max((n + kSpareEntries) * kl, n * kl + kWordSlack));
    node.recnos.reserve(n + kSpareEntries);
    node.children.reserve(n + kSpareEntries);
    node.keys.resize(n * kl + kWordSlack);
    node.recnos.resize(n);
    node.children.resize(n);
    const uint8_t* p = page + kCdxInteriorHeader;
    for (size_t i = 0; i < n; ++i) {
      // The eight bytes of record number and child follow the key: the copy's reads
      // past the key stay inside the page.
      CopyWords(node.Key(i, kl), p, kl);
      node.recnos[i] = CdxBe32(p + kl);
      node.children[i] = CdxBe32(p + kl + 4);
      if (node.children[i] % kCdxPageSize != 0 || node.children[i] < kCdxPageSize || node.children[i] == kCdxNoPage)
        return Fail(why, "child pointer out of range");
      if (i && CdxCompareEntry(node.Key(i - 1, kl), node.recnos[i - 1], node.Key(i, kl), node.recnos[i], kl) >= 0)
        return Fail(why, "interior keys out of order");
      p += kl + 8;
    }
    node.keys.resize(n * kl);
    return true;
  }
  const uint32_t recno_mask = CdxLe32(page + 14);
  const int dup_mask = page[18], trail_mask = page[19];
  const int recno_bits = page[20], dup_bits = page[21], trail_bits = page[22], entry_bytes = page[23];
  if (entry_bytes < 1 || entry_bytes > 8) return Fail(why, "leaf entry size out of range");
  if (recno_bits < 1 || recno_bits > 32 || dup_bits > 8 || trail_bits > 8 ||
      recno_bits + dup_bits + trail_bits > entry_bytes * 8)
    return Fail(why, "leaf bit widths out of range");
  if (recno_mask != MaskOf(recno_bits) || static_cast<uint64_t>(dup_mask) != MaskOf(dup_bits) ||
      static_cast<uint64_t>(trail_mask) != MaskOf(trail_bits))
    return Fail(why, "leaf masks disagree with bit widths");
  const size_t entries_end = kCdxLeafHeader + n * entry_bytes;
  if (entries_end > kCdxPageSize) return Fail(why, "leaf key count out of range");
  node.keys.reserve(std::max((n + kSpareEntries) * kl, n * kl + kWordSlack));
  node.recnos.reserve(n + kSpareEntries);
  node.keys.resize(n * kl + kWordSlack);
  node.recnos.resize(n);
  // Each key is put together here, over the key before it: its shared prefix is in
  // place already, its own bytes and its trailing fill are written over the rest.
  uint8_t cur[kCdxMaxKeyLength + 2 * kWordSlack] = {};
  const uint64_t fill_word = 0x0101010101010101ull * f.fill;
  size_t key_pos = kCdxPageSize;
  // The packed size the encoder would give these keys (see CdxLeafRecount), counted
  // while unpacking: the page's own counts tell where each key's shared prefix and
  // trailing fill at least reach, so each key costs only the bytes past them. The
  // page's writer may have shared or trimmed less than this program's encoder does.
  int prev_trail = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* e = page + kCdxLeafHeader + i * entry_bytes;
    uint64_t v = 0;
    if (std::endian::native == std::endian::little && e + 8 <= page + kCdxPageSize) {
      // One load of eight bytes, the bytes past the entry masked off.
      std::memcpy(&v, e, 8);
      if (entry_bytes < 8) v &= (uint64_t{1} << (8 * entry_bytes)) - 1;
    } else {
      for (int b = 0; b < entry_bytes; ++b) v |= static_cast<uint64_t>(e[b]) << (8 * b);
    }
    uint32_t recno = static_cast<uint32_t>(v & recno_mask);
    int dup = static_cast<int>((v >> recno_bits) & dup_mask);
    int trail = static_cast<int>((v >> (recno_bits + dup_bits)) & trail_mask);
    if (recno == 0) return Fail(why, "record number 0 in a leaf");
    if (dup + trail > kl) return Fail(why, "duplicate and trailing counts exceed the key length");
    if (i == 0 && dup != 0) return Fail(why, "first key of a leaf shares bytes with nothing");
    const size_t stored = kl - dup - trail;
    if (key_pos < entries_end + stored) return Fail(why, "leaf keys overlap the entries");
    // The key's own bytes end where the key before it began: the word copy reads past
    // them only where that stays inside the page.
    if (key_pos + kWordSlack <= kCdxPageSize)
      CopyWords(cur + dup, page + key_pos - stored, stored);
    else
      std::memcpy(cur + dup, page + key_pos - stored, stored);
    key_pos -= stored;
    for (size_t j = dup + stored; j < static_cast<size_t>(kl); j += 8) StoreWord(cur + j, fill_word);
    node.recnos[i] = recno;
    node.max_recno = std::max(node.max_recno, recno);
    const int own_trail = TrailCount(cur, f, trail);
    int own_dup = 0;
    if (i) {
      const uint8_t* prev = node.Key(i - 1, kl);
      // The first `dup` bytes came from the key before: equal by construction.
      const int at = FirstDifference(prev, cur, dup, kl);
      if (at == kl ? node.recnos[i - 1] >= recno : prev[at] > cur[at]) return Fail(why, "leaf keys out of order");
      // Known equal up to `at`, which differs (or is the end): nothing left to compare.
      own_dup = SharedBytes(prev, prev_trail, cur, own_trail, f, at);
    }
    CopyWords(node.Key(i, kl), cur, kl);
    prev_trail = own_trail;
    node.packed_bytes += static_cast<uint32_t>(kl - own_dup - own_trail);
  }
  node.keys.resize(n * kl);
  return true;
}

}  // namespace cv::xbase
