// B+tree of one compound-index tag: insert with splits, remove with merges, bulk
// build, the cursor and the structural check (see cdx_tag.h).
#include "platform/xbase/cdx_tag.h"

#include <algorithm>
#include <cstring>

#include "platform/xbase/cdx_bytes.h"

namespace cv::xbase {

namespace {

// Deeper than any tree of a 4 GB file can be: a deeper descent means a cycle.
constexpr int kMaxDepth = 40;

// The first entry not below (key, recno). An entry's record number is read only when
// its key equals `key`: in a node the processor has not cached, reading the record
// numbers as well would cost one more memory wait at every step of the search.
size_t LowerBound(const CdxNode& n, const uint8_t* key, uint32_t recno, int kl) {
  // Entries before lo are known to be below the target and those from hi on are known not to be,
  // so the search ends at the boundary. The result is Count() when every entry is below, and 0 for
  // an empty node.
  size_t lo = 0, hi = n.Count();
  // The search's steps each wait on the line of key bytes they probe, one after the
  // other; asked for all at once, the lines of an uncached node arrive together.
  const uint8_t* keys = n.keys.data();
  // hi * kl is the size of all the key bytes, so one request goes out per 64-byte step. A prefetch
  // is only a hint and does not change the result.
  for (size_t at = 0; at < hi * kl; at += 64) __builtin_prefetch(keys + at);
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    const int c = std::memcmp(n.Key(mid, kl), key, kl);
    // With equal keys the record number decides: among record numbers 3, 7 and 9 under one key, a
    // search for 7 returns the position of 7 and a search for 8 that of 9.
    if (c < 0 || (c == 0 && n.recnos[mid] < recno))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// First entry whose first `len` bytes are >= key.
size_t LowerBoundPrefix(const CdxNode& n, const uint8_t* key, int len, int kl) {
  // Entries ordered by whole key are also ordered by their first `len` bytes, so the same
  // bisection works. Record numbers play no part, which makes the result the first of all entries
  // sharing the prefix. `len` must not exceed the key length; Seek cuts it down first.
  size_t lo = 0, hi = n.Count();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (std::memcmp(n.Key(mid, kl), key, len) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

// Replaces the key and record number of an interior entry and leaves its child as it was. Nothing
// is resized, and memmove allows `key` to lie in the node's own key bytes. A leaf must not be
// changed this way, because packed_bytes and max_recno are not updated.
void SetEntry(CdxNode& n, size_t i, const uint8_t* key, uint32_t recno, int kl) {
  std::memmove(n.Key(i, kl), key, kl);
  n.recnos[i] = recno;
  n.MarkDirty();
}

// Keeps the three parallel vectors in step. `key` must not point into n.keys, since the insertion
// may move that storage while reading from it; SplitUp copies the parent's bound out for this
// reason.
void InsertInterior(CdxNode& n, size_t i, const uint8_t* key, uint32_t recno, uint32_t child, int kl) {
  n.keys.insert(n.keys.begin() + i * kl, key, key + kl);
  n.recnos.insert(n.recnos.begin() + i, recno);
  n.children.insert(n.children.begin() + i, child);
  n.MarkDirty();
}

// Drops only the entry. The page of the child it pointed to stays allocated until the caller frees
// it.
void EraseInterior(CdxNode& n, size_t i, int kl) {
  n.keys.erase(n.keys.begin() + i * kl, n.keys.begin() + (i + 1) * kl);
  n.recnos.erase(n.recnos.begin() + i);
  n.children.erase(n.children.begin() + i);
  n.MarkDirty();
}

// Where to split an overfull leaf: both halves fit and are as even as possible; when no
// such point exists, the left half takes as much as fits.
size_t LeafSplitPoint(const CdxNode& n, const CdxKeyFormat& f) {
  const size_t count = n.Count();
  const int kl = f.length;
  // The entry width comes from the largest record number of the whole node. Neither half can have
  // a larger one, so both halves are measured with a width that is enough for them.
  const size_t eb = CdxLeafEntryBytes(kl, n.max_recno);
  std::vector<size_t> stored(count), prefix(count + 1, 0);
  for (size_t i = 0; i < count; ++i) {
    // A key's stored length depends on the key before it. prefix[i] is the sum for the first i
    // keys, which gives the size of each candidate half without packing anything.
    stored[i] = CdxStoredLength(i ? n.Key(i - 1, kl) : nullptr, n.Key(i, kl), f);
    prefix[i + 1] = prefix[i] + stored[i];
  }
  size_t best = 0, best_max = SIZE_MAX, greedy = 1;
  for (size_t s = 1; s < count; ++s) {
    size_t left = kCdxLeafHeader + s * eb + prefix[s];
    // The first key of the right half loses its predecessor and is measured again as a first key;
    // the keys after it keep their lengths. With stored lengths 10, 3, 4, 5 and s = 2, the left
    // half has 13 key bytes and the right half has the third key's length as a first key plus 5.
    size_t right = kCdxLeafHeader + (count - s) * eb + CdxStoredLength(nullptr, n.Key(s, kl), f) +
                   (prefix[count] - prefix[s + 1]);
    if (left <= kCdxPageSize) greedy = s;
    if (left <= kCdxPageSize && right <= kCdxPageSize && std::max(left, right) < best_max) {
      best = s;
      best_max = std::max(left, right);
    }
  }
  // best stays 0 when no point makes both halves fit. greedy is then the largest left part that
  // fits, and SplitUp goes on splitting what remains on the right.
  return best ? best : greedy;
}

// A leaf counts as underfull below 170 bytes (512 / 3), header included. An interior node does
// below a third of its capacity: if 27 entries fit, 8 are too few (24 < 27) and 9 are enough.
bool Underfull(const CdxNode& n, const CdxKeyFormat& f) {
  if (n.IsLeaf()) return CdxLeafSize(n, f) < kCdxPageSize / 3;
  return n.Count() * 3 < CdxInteriorCapacity(f.length);
}

}  // namespace

CdxTag::CdxTag(CdxFile& file, uint32_t header_offset, const CdxTagDef& def)
    : file_(file), header_offset_(header_offset), def_(def) {
  format_.length = def.key_length;
  format_.fill = CdxFillFor(def.type);
  header_dirty_ = true;
}

// Keeps a copy of the header as read, which EncodeHeader uses as its base so that bytes it does
// not set itself survive a rewrite.
void CdxTag::SetHeaderExtras(const uint8_t* header1024) { extras_.assign(header1024, header1024 + 1024); }

void CdxTag::EncodeHeader(uint8_t* out) const {
  if (extras_.size() == 1024)
    std::memcpy(out, extras_.data(), 1024);
  else
    std::memset(out, 0, 1024);
  CdxPutLe32(out, root_);
  CdxPutLe32(out + 4, kCdxNoPage);
  CdxPutLe16(out + 12, static_cast<uint32_t>(format_.length));
  out[14] = static_cast<uint8_t>(kCdxOptCompact | kCdxOptCompound | (def_.unique ? kCdxOptUnique : 0) |
                                 (def_.filter.empty() ? 0 : kCdxOptFor));
  out[15] = 1;
  CdxPutLe16(out + 502, descending_ ? 1 : 0);
  // Both lengths count a terminating NUL. For a 4-character key expression and no filter, key_len
  // is 5 and for_len is 1, so the filter's text starts at pool offset 5, right after the key
  // expression's NUL.
  const uint32_t key_len = static_cast<uint32_t>(def_.expression.size()) + 1;
  const uint32_t for_len = static_cast<uint32_t>(def_.filter.size()) + 1;
  CdxPutLe16(out + 504, key_len);  // where the FOR expression starts in the pool
  CdxPutLe16(out + 506, for_len);
  CdxPutLe16(out + 508, 0);        // where the key expression starts
  CdxPutLe16(out + 510, key_len);
  // Clearing the pool first supplies both terminators and removes the remains of longer
  // expressions that the saved header may have held.
  std::memset(out + 512, 0, 512);
  std::memcpy(out + 512, def_.expression.data(), def_.expression.size());
  std::memcpy(out + 512 + key_len, def_.filter.data(), def_.filter.size());
}

CdxNode* CdxTag::Load(uint32_t offset, int* error) { return file_.Node(offset, this, format_, error); }

// The view points into cur_key_, so it holds only until the cursor moves to another entry. It is
// empty when the cursor is not on an entry.
std::string_view CdxTag::CurrentKey() const {
  if (state_ != kStateOn) return {};
  return {reinterpret_cast<const char*>(cur_key_.data()), cur_key_.size()};
}

// ---------------------------------------------------------------- descent

int CdxTag::DescendTo(const uint8_t* key, uint32_t recno, std::vector<Step>& path, bool clamp) {
  // The path gets one step per level, root first. On success the last step is the leaf, and its
  // index may equal Count() when the leaf ends below the target. On kCdxEof the last step is an
  // interior node, so callers must look at the result before treating it as a leaf.
  path.clear();
  int rc = 0;
  CdxNode* node = Load(root_, &rc);
  const int kl = format_.length;
  for (int depth = 0; node; ++depth) {
    if (node->IsLeaf()) {
      path.push_back({node, LowerBound(*node, key, recno, kl), false});
      return 0;
    }
    if (depth >= kMaxDepth) return file_.Corrupt("tag " + def_.name + ": tree too deep (a cycle)");
    size_t i = LowerBound(*node, key, recno, kl);
    bool clamped = false;
    // The target is above every bound here. Lookups and Remove stop, as no such entry can exist.
    // Insert passes clamp, goes into the last child and later raises the bounds of the steps
    // marked as clamped.
    if (i == node->Count()) {
      if (!clamp) {
        path.push_back({node, i, false});
        return kCdxEof;
      }
      i = node->Count() - 1;
      clamped = true;
    }
    path.push_back({node, i, clamped});
    node = Load(node->children[i], &rc);
  }
  return rc;
}

// ---------------------------------------------------------------- insert

int CdxTag::Insert(const uint8_t* key, uint32_t recno) {
  // Record number 0 is kept out of the tree because Contains searches with 0 to land before every
  // real entry of a key.
  if (recno == 0) return kCdxErrIndex;
  const CdxFile::OperationScope scope(file_);
  int rc = file_.BeginChange();
  if (rc != 0) return rc;
  if (def_.unique) {
    // Asked before anything is changed, so a refused duplicate leaves the tree as it was. Contains
    // finds the key under any record number.
    rc = Contains(key);
    if (rc < 0) return rc;
    if (rc == 1) return kCdxErrUnique;
  }
  std::vector<Step> path;
  rc = DescendTo(key, recno, path, true);
  if (rc != 0) return rc;
  const int kl = format_.length;
  CdxNode* leaf = path.back().node;
  size_t pos = path.back().idx;
  if (pos < leaf->Count() && CdxCompareEntry(leaf->Key(pos, kl), leaf->recnos[pos], key, recno, kl) == 0)
    return kCdxErrIndex;  // the entry is there already: the caller's bookkeeping is off
  CdxLeafInsert(*leaf, pos, key, recno, format_);
  leaf->MarkDirty();
  // A new largest entry raises the bounds that led here.
  for (size_t l = 0; l + 1 < path.size(); ++l)
    if (path[l].clamped) SetEntry(*path[l].node, path[l].idx, key, recno, kl);
  // The new version makes Restore search for the cursor's entry again, since positions in the leaf
  // have shifted and a split may move entries to another page.
  ++version_;
  if (!CdxLeafFits(*leaf, format_)) {
    // True when the new entry is the last one of the rightmost leaf, as happens when keys arrive
    // in ascending order.
    bool appended = pos + 1 == leaf->Count() && leaf->right == kCdxNoPage;
    rc = SplitUp(path, path.size() - 1, leaf, appended);
    if (rc != 0) return rc;
  }
  return file_.Trim();
}

// Splits the node at path[level], links the new right node into its level and gives it an entry in
// the parent, then calls itself for the parent if that now holds too many entries. Nodes may
// exceed a page in memory while this runs; they have to fit again by the time they are packed.
int CdxTag::SplitUp(std::vector<Step>& path, size_t level, CdxNode* node, bool appended) {
  const int kl = format_.length;
  int rc = 0;
  if (level == 0) {
    // The root splits: a new root above it holds it as its only child for now.
    CdxNode* root = file_.NewNode(this, kCdxAttrRoot, &rc);
    if (!root) return rc;
    node->attr &= ~kCdxAttrRoot;
    node->MarkDirty();
    size_t last = node->Count() - 1;
    // The node's last entry is already its true bound, because the entry that caused the overflow
    // was inserted before the split.
    InsertInterior(*root, 0, node->Key(last, kl), node->recnos[last], node->offset, kl);
    SetRoot(root->offset);
    // The path grows at the front, so the node that was at level 0 is now at level 1 and has a
    // parent like any other node.
    path.insert(path.begin(), Step{root, 0, false});
    level = 1;
  }
  CdxNode* parent = path[level - 1].node;
  size_t i = path[level - 1].idx;
  const bool leaf = node->IsLeaf();
  for (;;) {
    const size_t n = node->Count();
    // An append moves only the last entry: a leaf of 40 entries keeps 39 and the new leaf starts
    // with 1, so ascending inserts leave full leaves behind instead of half-empty ones. Other
    // leaves are split by packed size, and interior nodes by count, as their entries all have the
    // same size.
    size_t s = appended ? n - 1 : (leaf ? LeafSplitPoint(*node, format_) : n / 2);
    // At least one entry must stay on the left, since the node's last entry is read below to form
    // its new bound.
    if (s == 0) s = 1;
    CdxNode* right = file_.NewNode(this, leaf ? kCdxAttrLeaf : 0, &rc);
    if (!right) return rc;
    CdxMoveTail(*node, s, *right, format_);
    right->left = node->offset;
    // The new node takes over the old right link before that link is overwritten below; the former
    // right neighbour is then pointed back at the new node.
    right->right = node->right;
    if (node->right != kCdxNoPage) {
      CdxNode* after = Load(node->right, &rc);
      if (!after) return rc;
      after->left = right->offset;
      after->MarkDirty();
    }
    node->right = right->offset;
    node->MarkDirty();
    right->MarkDirty();
    // The right half inherits the bound the parent had for the whole node.
    std::vector<uint8_t> upper(parent->Key(i, kl), parent->Key(i, kl) + kl);
    uint32_t upper_recno = parent->recnos[i];
    size_t last = node->Count() - 1;
    // The old bound was copied first because this line overwrites it. If the parent had M for a
    // node now split into A..F and G..M, entry i becomes F and the new entry i + 1 gets M. The
    // parent's own largest entry does not change, so the levels above need no update.
    SetEntry(*parent, i, node->Key(last, kl), node->recnos[last], kl);
    InsertInterior(*parent, i + 1, upper.data(), upper_recno, right->offset, kl);
    bool fits = leaf ? CdxLeafFits(*right, format_) : right->Count() <= CdxInteriorCapacity(kl);
    if (leaf && !CdxLeafFits(*node, format_)) return file_.Corrupt("tag " + def_.name + ": leaf split failed");
    if (fits) break;
    // The right part is still too big, so it is split in turn, with its own entry at i + 1 in the
    // parent. The append shortcut is dropped, so that the next split point is chosen by size.
    node = right;
    ++i;
    appended = false;
  }
  if (parent->Count() > CdxInteriorCapacity(kl)) {
    // i + 2 == Count() means the entry added for the new right node is the parent's last. The
    // parent then grows at its right edge too, and only its last entry moves.
    bool parent_appended = i + 2 == parent->Count() && parent->right == kCdxNoPage && appended;
    return SplitUp(path, level - 1, parent, parent_appended);
  }
  return 0;
}

// ---------------------------------------------------------------- remove

int CdxTag::Remove(const uint8_t* key, uint32_t recno) {
  const CdxFile::OperationScope scope(file_);
  int rc = file_.BeginChange();
  if (rc != 0) return rc;
  std::vector<Step> path;
  rc = DescendTo(key, recno, path, false);
  if (rc < 0) return rc;
  const int kl = format_.length;
  CdxNode* leaf = path.back().node;
  size_t pos = path.back().idx;
  if (rc == kCdxEof || !leaf->IsLeaf() || pos >= leaf->Count() ||
      CdxCompareEntry(leaf->Key(pos, kl), leaf->recnos[pos], key, recno, kl) != 0)
    return kCdxErrIndex;  // not there: the index disagrees with the data
  // Must be worked out before the erase, which changes the count.
  bool removed_last = pos + 1 == leaf->Count();
  CdxLeafErase(*leaf, pos, format_);
  leaf->MarkDirty();
  ++version_;
  rc = AfterRemove(path, path.size() - 1, leaf, removed_last);
  if (rc != 0) return rc;
  return file_.Trim();
}

// Repairs the tree from `node` upwards after it lost an entry: an empty node is unlinked and
// freed, bounds are tightened, and an underfull node is merged with a neighbour. Losing an entry
// in the parent is handled by the same call one level up. `removed_last` says that the node's
// largest entry is gone, so the bound above it may be too high.
int CdxTag::AfterRemove(std::vector<Step>& path, size_t level, CdxNode* node, bool removed_last) {
  const int kl = format_.length;
  int rc = 0;
  // The root has no parent, bound or neighbours and may be an empty leaf, so the only repair left
  // is to lower the tree's height.
  if (level == 0) return CollapseRoot();
  CdxNode* parent = path[level - 1].node;
  size_t i = path[level - 1].idx;
  if (node->Count() == 0) {
    if (node->left != kCdxNoPage) {
      CdxNode* l = Load(node->left, &rc);
      if (!l) return rc;
      l->right = node->right;
      l->MarkDirty();
    }
    if (node->right != kCdxNoPage) {
      CdxNode* r = Load(node->right, &rc);
      if (!r) return rc;
      r->left = node->left;
      r->MarkDirty();
    }
    // If the parent loses its last entry, its own largest entry drops and the bounds above it must
    // be tightened in the next call.
    bool was_last = i + 1 == parent->Count();
    EraseInterior(*parent, i, kl);
    file_.FreeNode(node);
    return AfterRemove(path, level - 1, parent, was_last);
  }
  if (removed_last) {
    // Tighten the bounds above while this subtree ends its parent's.
    for (size_t l = level; l > 0; --l) {
      CdxNode* child = path[l].node;
      CdxNode* up = path[l - 1].node;
      size_t at = path[l - 1].idx;
      size_t last = child->Count() - 1;
      if (CdxCompareEntry(up->Key(at, kl), up->recnos[at], child->Key(last, kl), child->recnos[last], kl) == 0) break;
      SetEntry(*up, at, child->Key(last, kl), child->recnos[last], kl);
      // Only a parent's last entry is repeated further up. With bounds 10, 20, 30, lowering 20 to
      // 18 ends here, while lowering 30 to 27 also changes the grandparent's entry.
      if (at + 1 != up->Count()) break;
    }
  }
  if (!Underfull(*node, format_)) return 0;
  // Merge with a neighbour under the same parent when both fit in one node.
  for (int side = 0; side < 2; ++side) {
    // `a` is the parent's index of the left node of the pair: first the node with its right
    // neighbour, then its left neighbour with the node. For i = 0 the subtraction wraps, but the
    // next line skips that side before `a` is used.
    size_t a = side == 0 ? i : i - 1;
    if ((side == 0 && i + 1 >= parent->Count()) || (side == 1 && i == 0)) continue;
    CdxNode* left = side == 0 ? node : Load(parent->children[a], &rc);
    if (!left) return rc;
    CdxNode* right = side == 0 ? Load(parent->children[a + 1], &rc) : node;
    if (!right) return rc;
    if (left->IsLeaf() != right->IsLeaf() || left->right != right->offset || right->left != left->offset)
      return file_.Corrupt("tag " + def_.name + ": neighbours not linked");
    bool fits;
    if (left->IsLeaf()) {
      size_t nl = left->Count();
      // The right node's first key now follows the left node's last key, so its length as a first
      // key is replaced by its length after that key. With 60 and 80 packed bytes, and 10 bytes
      // for that key alone but 2 after its new predecessor, the sum is 132. The entry width is
      // also recomputed, as one large record number widens every entry.
      uint32_t packed = left->packed_bytes + right->packed_bytes;
      if (nl && right->Count())
        packed = packed - CdxStoredLength(nullptr, right->Key(0, kl), format_) +
                 CdxStoredLength(left->Key(nl - 1, kl), right->Key(0, kl), format_);
      size_t size = kCdxLeafHeader +
                    (nl + right->Count()) * CdxLeafEntryBytes(kl, std::max(left->max_recno, right->max_recno)) + packed;
      fits = size <= kCdxPageSize;
    } else {
      fits = left->Count() + right->Count() <= CdxInteriorCapacity(kl);
    }
    if (!fits) continue;
    CdxMoveTail(*right, 0, *left, format_);
    left->right = right->right;
    left->MarkDirty();
    if (right->right != kCdxNoPage) {
      CdxNode* after = Load(right->right, &rc);
      if (!after) return rc;
      after->left = left->offset;
      after->MarkDirty();
    }
    // The merged node takes the right one's bound.
    std::vector<uint8_t> upper(parent->Key(a + 1, kl), parent->Key(a + 1, kl) + kl);
    // SetEntry leaves the child at `a` alone, so the entry still points to the left node but now
    // carries the bound of the right one. The entry at a + 1 can then go.
    SetEntry(*parent, a, upper.data(), parent->recnos[a + 1], kl);
    EraseInterior(*parent, a + 1, kl);
    file_.FreeNode(right);
    // Passing false is right even if the erased entry was the parent's last: its bound moved to
    // the entry before it, so the parent's largest entry is the same.
    return AfterRemove(path, level - 1, parent, false);
  }
  // Neither neighbour had room. An underfull node is still valid, so it stays.
  return 0;
}

// Each pass takes away one level, as long as the root is an interior node with a single child. The
// child becomes the root and the old root's page is freed.
int CdxTag::CollapseRoot() {
  int rc = 0;
  for (int guard = 0; guard < kMaxDepth; ++guard) {
    CdxNode* root = Load(root_, &rc);
    if (!root) return rc;
    if (root->IsLeaf()) return 0;
    if (root->Count() == 0) {
      // Everything was removed: the root becomes an empty leaf.
      root->attr = kCdxAttrRoot | kCdxAttrLeaf;
      // The same page is reused, so root_ keeps its value.
      root->left = root->right = kCdxNoPage;
      root->keys.clear();
      root->recnos.clear();
      root->children.clear();
      CdxLeafRecount(*root, format_);
      root->MarkDirty();
      return 0;
    }
    if (root->Count() > 1) return 0;
    CdxNode* child = Load(root->children[0], &rc);
    if (!child) return rc;
    child->attr |= kCdxAttrRoot;
    child->left = child->right = kCdxNoPage;
    child->MarkDirty();
    SetRoot(child->offset);
    file_.FreeNode(root);
  }
  return file_.Corrupt("tag " + def_.name + ": tree too deep (a cycle)");
}

// ---------------------------------------------------------------- bulk build

int CdxTag::FreeSubtree(uint32_t offset, int depth) {
  if (depth > kMaxDepth) return file_.Corrupt("tag " + def_.name + ": tree too deep (a cycle)");
  int rc = 0;
  CdxNode* node = Load(offset, &rc);
  if (!node) return rc;
  if (!node->IsLeaf()) {
    // The list is copied because loading the children may drop this node from the cache. For the
    // same reason the node is loaded again below before it is freed.
    std::vector<uint32_t> children = node->children;
    for (uint32_t child : children) {
      rc = FreeSubtree(child, depth + 1);
      if (rc != 0) return rc;
    }
    node = Load(offset, &rc);
    if (!node) return rc;
  }
  file_.FreeNode(node);
  return 0;
}

int CdxTag::Build(const std::vector<uint8_t>& keys, const std::vector<uint32_t>& recnos) {
  const int kl = format_.length;
  const size_t count = recnos.size();
  // All input checks come before the old tree is freed, so a refused list leaves the index
  // unchanged. Entries must be strictly increasing by key and record number, which is also why
  // comparing adjacent keys is enough to find duplicates for a unique tag.
  if (keys.size() != count * kl) return kCdxErrIndex;
  for (size_t i = 0; i < count; ++i) {
    if (recnos[i] == 0) return kCdxErrIndex;
    if (i == 0) continue;
    int c = CdxCompareEntry(&keys[(i - 1) * kl], recnos[i - 1], &keys[i * kl], recnos[i], kl);
    if (c >= 0) return kCdxErrIndex;
    if (def_.unique && std::memcmp(&keys[(i - 1) * kl], &keys[i * kl], kl) == 0) return kCdxErrUnique;
  }
  int rc = file_.BeginChange();
  if (rc != 0) return rc;
  rc = FreeSubtree(root_, 0);
  if (rc != 0) return rc;
  ++version_;
  state_ = kStateNone;

  // Leaves, filled as far as they go, left to right.
  struct Bound {
    size_t entry;  // index of the subtree's largest entry in keys/recnos
    uint32_t offset;
  };
  std::vector<Bound> level;
  // Made even when there are no entries, so that an empty tag still gets a leaf as its root.
  CdxNode* leaf = file_.NewNode(this, kCdxAttrLeaf, &rc);
  if (!leaf) return rc;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* key = &keys[i * kl];
    size_t n = leaf->Count();
    if (n) {
      // Size of the leaf with this entry added. The width is taken from the larger of the two
      // record numbers, because a bigger one can widen all entries already in the leaf, not just
      // the new one.
      size_t size = kCdxLeafHeader + (n + 1) * CdxLeafEntryBytes(kl, std::max(leaf->max_recno, recnos[i])) +
                    leaf->packed_bytes + CdxStoredLength(leaf->Key(n - 1, kl), key, format_);
      if (size > kCdxPageSize) {
        level.push_back({i - 1, leaf->offset});
        CdxNode* next = file_.NewNode(this, kCdxAttrLeaf, &rc);
        if (!next) return rc;
        next->left = leaf->offset;
        leaf->right = next->offset;
        leaf = next;
        n = 0;
      }
    }
    CdxLeafInsert(*leaf, n, key, recnos[i], format_);
  }
  // With no entries the index 0 is a placeholder: a single leaf skips the loop below, so it is
  // never used to read a key.
  level.push_back({count ? count - 1 : 0, leaf->offset});

  // Interior levels until one node holds the rest.
  const size_t cap = CdxInteriorCapacity(kl);
  // Each round groups the nodes of one level under new parents. If 50 entries fit, 120 leaves get
  // parents with 50, 50 and 20 entries, and the next round puts those three under one root.
  while (level.size() > 1) {
    std::vector<Bound> up;
    CdxNode* prev = nullptr;
    for (size_t start = 0; start < level.size(); start += cap) {
      size_t end = std::min(level.size(), start + cap);
      CdxNode* node = file_.NewNode(this, 0, &rc);
      if (!node) return rc;
      for (size_t j = start; j < end; ++j)
        InsertInterior(*node, node->Count(), &keys[level[j].entry * kl], recnos[level[j].entry], level[j].offset, kl);
      if (prev) {
        prev->right = node->offset;
        node->left = prev->offset;
      }
      prev = node;
      up.push_back({level[end - 1].entry, node->offset});
    }
    level.swap(up);
  }
  rc = 0;
  CdxNode* root = Load(level[0].offset, &rc);
  if (!root) return rc;
  root->attr |= kCdxAttrRoot;
  SetRoot(root->offset);
  return file_.Trim();
}

// ---------------------------------------------------------------- lookups and cursor

int CdxTag::Contains(const uint8_t* key) {
  const CdxFile::OperationScope scope(file_);
  std::vector<Step> path;
  // Record number 0 sorts before every stored entry of the key, so the descent finds the key's
  // first entry, whatever its record number is.
  int rc = DescendTo(key, 0, path, false);
  if (rc < 0) return rc;
  if (rc == kCdxEof) return 0;
  CdxNode* leaf = path.back().node;
  size_t idx = path.back().idx;
  rc = Settle(leaf, idx);
  if (rc != kCdxFound) return rc < 0 ? rc : 0;
  return std::memcmp(leaf->Key(idx, format_.length), key, format_.length) == 0 ? 1 : 0;
}

// Copies the key and record number besides the position, so that Restore can find the place again
// after a change. cur_node_ may be used only while both the version and the cache epoch are the
// ones stored here.
void CdxTag::SetOn(CdxNode* leaf, size_t idx) {
  const int kl = format_.length;
  state_ = kStateOn;
  cur_leaf_ = leaf->offset;
  cur_idx_ = idx;
  cur_key_.assign(leaf->Key(idx, kl), leaf->Key(idx, kl) + kl);
  cur_recno_ = leaf->recnos[idx];
  cur_version_ = version_;
  cur_epoch_ = file_.CacheEpoch();
  cur_node_ = leaf;
}

// The leaf to the right (or left) of `leaf`, checked to link back to it and to carry
// on the key order; kCdxEof (kCdxBof) at the end of the chain.
int CdxTag::NeighbourLeaf(CdxNode* leaf, bool right, CdxNode** out) {
  const uint32_t offset = right ? leaf->right : leaf->left;
  if (offset == kCdxNoPage) return right ? kCdxEof : kCdxBof;
  int rc = 0;
  CdxNode* next = Load(offset, &rc);
  if (!next) return rc;
  const CdxNode* low = right ? leaf : next;
  const CdxNode* high = right ? next : leaf;
  const int kl = format_.length;
  // Entries must strictly increase across the link, so a chain that runs in a circle is reported
  // at the step where the order breaks instead of being followed forever.
  if (!next->IsLeaf() || next->Count() == 0 || (right ? next->left : next->right) != leaf->offset ||
      leaf->Count() == 0 ||
      CdxCompareEntry(low->Key(low->Count() - 1, kl), low->recnos.back(), high->Key(0, kl), high->recnos[0], kl) >= 0)
    return file_.Corrupt("tag " + def_.name + ": leaf chain out of order");
  *out = next;
  return kCdxFound;
}

int CdxTag::StepRight(CdxNode*& leaf, size_t& idx) {
  if (idx + 1 < leaf->Count()) {
    ++idx;
    return kCdxFound;
  }
  // At the end of the chain or on an error, neither `leaf` nor `idx` is changed.
  const int rc = NeighbourLeaf(leaf, true, &leaf);
  if (rc == kCdxFound) idx = 0;
  return rc;
}

int CdxTag::StepLeft(CdxNode*& leaf, size_t& idx) {
  if (idx > 0 && idx <= leaf->Count()) {
    --idx;
    return kCdxFound;
  }
  const int rc = NeighbourLeaf(leaf, false, &leaf);
  if (rc == kCdxFound) idx = leaf->Count() - 1;
  return rc;
}

int CdxTag::FirstLeafFrom(CdxNode* node, bool leftmost, CdxNode** leaf) {
  int rc = 0;
  for (int depth = 0; node; ++depth) {
    if (node->IsLeaf()) {
      *leaf = node;
      return 0;
    }
    if (depth >= kMaxDepth) return file_.Corrupt("tag " + def_.name + ": tree too deep (a cycle)");
    node = Load(leftmost ? node->children.front() : node->children.back(), &rc);
  }
  return rc;
}

int CdxTag::Top() { return End(true); }
int CdxTag::Bottom() { return End(false); }

int CdxTag::End(bool first) {
  const CdxFile::OperationScope scope(file_);
  int rc = 0;
  CdxNode* root = Load(root_, &rc);
  if (!root) return rc;
  CdxNode* leaf = nullptr;
  rc = FirstLeafFrom(root, first, &leaf);
  if (rc != 0) return rc;
  if (leaf->Count() == 0) {
    // Only the root may be an empty leaf, which is how an empty tag looks. Bottom reports that as
    // kCdxEof too, and Skip turns it into kCdxBof when going backwards.
    if (leaf != root) return file_.Corrupt("tag " + def_.name + ": empty leaf");
    state_ = kStateEof;
    return kCdxEof;
  }
  SetOn(leaf, first ? 0 : leaf->Count() - 1);
  return kCdxFound;
}

// After a descent that stopped past a leaf's last entry (its bound in the parent was
// larger than what the leaf still holds), moves to the first entry of the next leaf.
int CdxTag::Settle(CdxNode*& leaf, size_t& idx) {
  if (idx < leaf->Count()) return kCdxFound;
  if (leaf->Count() == 0) return kCdxEof;
  // Stepping right from the last entry crosses to the next leaf with the usual link checks. If the
  // bound is 20 but the leaf now ends at 17, a search for 19 stops past 17 and continues with the
  // next leaf's first entry.
  idx = leaf->Count() - 1;
  return StepRight(leaf, idx);
}

// Makes cur_node_/cur_idx_ valid again after the tree or the cache changed. *exact is
// false when the entry is gone and the cursor moved to the next greater one (or to the
// end).
int CdxTag::Restore(bool* exact) {
  *exact = true;
  // Nothing has changed since SetOn, so the stored node and index still hold and no descent is
  // needed.
  if (cur_version_ == version_ && cur_epoch_ == file_.CacheEpoch()) return 0;
  std::vector<Step> path;
  int rc = DescendTo(cur_key_.data(), cur_recno_, path, false);
  if (rc < 0) return rc;
  if (rc == kCdxEof) {
    *exact = false;
    state_ = kStateEof;
    return 0;
  }
  CdxNode* leaf = path.back().node;
  size_t idx = path.back().idx;
  const int kl = format_.length;
  rc = Settle(leaf, idx);
  if (rc < 0) return rc;
  if (rc == kCdxEof) {
    *exact = false;
    state_ = kStateEof;
    return 0;
  }
  *exact = CdxCompareEntry(leaf->Key(idx, kl), leaf->recnos[idx], cur_key_.data(), cur_recno_, kl) == 0;
  SetOn(leaf, idx);
  return 0;
}

int CdxTag::Skip(int direction) {
  const CdxFile::OperationScope scope(file_);
  if (direction >= 0) {
    // Past the end the cursor stays there. With no position, or before the first entry, moving
    // forward starts at the first entry; moving backward mirrors this. Only the sign of
    // `direction` counts, and each call moves by one entry.
    if (state_ == kStateEof) return kCdxEof;
    if (state_ != kStateOn) return Top();
  } else {
    if (state_ == kStateBof) return kCdxBof;
    if (state_ != kStateOn) {
      int rc = Bottom();
      return rc == kCdxEof ? kCdxBof : rc;
    }
  }
  bool exact = true;
  int rc = Restore(&exact);
  if (rc != 0) return rc;
  if (direction >= 0) {
    // Restore has already moved to the next greater entry, so another step would miss one. With 5,
    // 8, 12 and the cursor on a removed 8, skipping forward gives 12, while skipping backward
    // steps from 12 to 5.
    if (!exact) return state_ == kStateOn ? kCdxFound : kCdxEof;
    return StepFromCurrent(true);
  }
  if (state_ == kStateEof) {  // the entry and everything after it are gone
    rc = Bottom();
    return rc == kCdxEof ? kCdxBof : rc;
  }
  return StepFromCurrent(false);
}

// One entry right (left) of the current one; at the end of the chain the tag is past
// its last entry (before its first).
int CdxTag::StepFromCurrent(bool right) {
  // Works on copies, so an error while stepping leaves the cursor where it was.
  CdxNode* leaf = cur_node_;
  size_t idx = cur_idx_;
  const int rc = right ? StepRight(leaf, idx) : StepLeft(leaf, idx);
  if (rc < 0) return rc;
  if (rc != kCdxFound) {
    state_ = right ? kStateEof : kStateBof;
    return rc;
  }
  SetOn(leaf, idx);
  return kCdxFound;
}

int CdxTag::Seek(const uint8_t* key, int length) {
  const CdxFile::OperationScope scope(file_);
  const int kl = format_.length;
  if (length <= 0) return Top();
  if (length > kl) length = kl;
  int rc = 0;
  CdxNode* node = Load(root_, &rc);
  for (int depth = 0; node && !node->IsLeaf(); ++depth) {
    if (depth >= kMaxDepth) return file_.Corrupt("tag " + def_.name + ": tree too deep (a cycle)");
    size_t i = LowerBoundPrefix(*node, key, length, kl);
    // Every bound is below the prefix, so no entry in the tree can match it or follow it.
    if (i == node->Count()) {
      state_ = kStateEof;
      return kCdxEof;
    }
    node = Load(node->children[i], &rc);
  }
  if (!node) return rc;
  size_t idx = LowerBoundPrefix(*node, key, length, kl);
  rc = Settle(node, idx);
  if (rc != kCdxFound) {
    if (rc == kCdxEof) state_ = kStateEof;
    return rc;
  }
  SetOn(node, idx);
  // The cursor is on the first entry not below the prefix in either case. Among SLOAN, SMITH and
  // SMYTH, seeking SM finds SMITH, and seeking SMA stops on SMITH with kCdxAfter.
  return std::memcmp(cur_key_.data(), key, length) == 0 ? kCdxFound : kCdxAfter;
}

int CdxTag::SeekNext(const uint8_t* key, int length) {
  const CdxFile::OperationScope scope(file_);
  const int kl = format_.length;
  if (length > kl) length = kl;
  // Continues from the current entry only if it matches the prefix itself; otherwise the search
  // starts at the first match with Seek.
  if (state_ == kStateOn && length > 0 && std::memcmp(cur_key_.data(), key, length) == 0) {
    bool exact = true;
    int rc = Restore(&exact);
    if (rc != 0) return rc;
    if (exact) {
      rc = Skip(1);
      if (rc != kCdxFound) return rc;
      return std::memcmp(cur_key_.data(), key, length) == 0 ? kCdxFound : kCdxAfter;
    }
  }
  return Seek(key, length);
}

int CdxTag::SeekEntry(const uint8_t* key, uint32_t recno) {
  const CdxFile::OperationScope scope(file_);
  std::vector<Step> path;
  int rc = DescendTo(key, recno, path, false);
  if (rc < 0) return rc;
  if (rc == kCdxEof) {
    state_ = kStateEof;
    return kCdxEof;
  }
  const int kl = format_.length;
  CdxNode* leaf = path.back().node;
  size_t idx = path.back().idx;
  rc = Settle(leaf, idx);
  if (rc != kCdxFound) {
    if (rc == kCdxEof) state_ = kStateEof;
    return rc;
  }
  SetOn(leaf, idx);
  // Both the key and the record number must be equal for kCdxFound; the same key with a later
  // record number gives kCdxAfter.
  return CdxCompareEntry(leaf->Key(idx, kl), leaf->recnos[idx], key, recno, kl) == 0 ? kCdxFound : kCdxAfter;
}

// ---------------------------------------------------------------- checks

int64_t CdxTag::CountKeys() {
  const CdxFile::OperationScope scope(file_);
  int rc = 0;
  CdxNode* root = Load(root_, &rc);
  if (!root) return rc;
  CdxNode* leaf = nullptr;
  rc = FirstLeafFrom(root, true, &leaf);
  if (rc != 0) return rc;
  int64_t total = 0;
  // The chain cannot be longer than the file has pages.
  for (uint64_t steps = 0; steps <= file_.FileEnd() / kCdxPageSize; ++steps) {
    total += static_cast<int64_t>(leaf->Count());
    // Tested before the empty check, so the empty root leaf of an empty tag returns 0 instead of
    // being reported as damage.
    if (leaf->right == kCdxNoPage) return total;
    if (leaf->Count() == 0) return file_.Corrupt("tag " + def_.name + ": empty leaf");
    size_t idx = leaf->Count() - 1;
    rc = StepRight(leaf, idx);
    if (rc < 0) return rc;
  }
  return file_.Corrupt("tag " + def_.name + ": leaf chain loops");
}

// Walks the subtree depth first and left to right, so `chain` collects the leaves in key order.
// `lower_key` and `lower_recno` are the bound of the entry before this subtree, which each of its
// entries must exceed; `has_lower` is false along the left edge of the tree, where there is none.
int CdxTag::VerifyNode(uint32_t offset, int depth, int* leaf_depth, std::vector<uint32_t>& seen,
                       const uint8_t* lower_key, uint32_t lower_recno, bool has_lower, std::string* why,
                       uint64_t* entries, std::vector<uint32_t>& chain) {
  const int kl = format_.length;
  auto fail = [&](const std::string& text) {
    if (why) *why = text;
    return file_.Corrupt("tag " + def_.name + ": " + text);
  };
  if (depth > kMaxDepth) return fail("tree too deep (a cycle)");
  if (std::find(seen.begin(), seen.end(), offset) != seen.end())
    return fail("node " + std::to_string(offset) + " reached twice");
  seen.push_back(offset);
  int rc = 0;
  CdxNode* node = Load(offset, &rc);
  if (!node) {
    if (why) *why = file_.DamageText();
    return rc;
  }
  if ((depth == 0) != node->IsRoot()) return fail("root flag wrong on node " + std::to_string(offset));
  size_t n = node->Count();
  if (n == 0 && depth > 0) return fail("empty node " + std::to_string(offset));
  if (n && has_lower && CdxCompareEntry(node->Key(0, kl), node->recnos[0], lower_key, lower_recno, kl) <= 0)
    return fail("node " + std::to_string(offset) + " out of order with its neighbours");
  if (node->IsLeaf()) {
    // The first leaf reached sets the depth that all others must have.
    if (*leaf_depth < 0) *leaf_depth = depth;
    if (*leaf_depth != depth) return fail("leaves at different depths");
    if (entries) *entries += n;
    chain.push_back(offset);
    return 0;
  }
  // Copy what the children's checks need: loading them may drop this node from the cache.
  std::vector<uint8_t> keys = node->keys;
  std::vector<uint32_t> recnos = node->recnos, children = node->children;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* lk = i ? &keys[(i - 1) * kl] : lower_key;
    // With bounds 10, 20, 30, the second child must start above 10 and end at 20 or below.
    // Checking the first and last entries is enough, since decoding accepts only nodes in strictly
    // increasing order.
    uint32_t lr = i ? recnos[i - 1] : lower_recno;
    rc = VerifyNode(children[i], depth + 1, leaf_depth, seen, lk, lr, i > 0 || has_lower, why, entries, chain);
    if (rc != 0) return rc;
    CdxNode* child = Load(children[i], &rc);
    if (!child) return rc;
    size_t cn = child->Count();
    // A bound larger than the child's last entry is accepted, because searches cope with it
    // through Settle; a smaller one would hide entries from them.
    if (cn && CdxCompareEntry(child->Key(cn - 1, kl), child->recnos[cn - 1], &keys[i * kl], recnos[i], kl) > 0)
      return fail("node " + std::to_string(children[i]) + " exceeds its bound");
  }
  return 0;
}

int CdxTag::Verify(std::string* why, uint64_t* entries) {
  if (entries) *entries = 0;
  std::vector<uint32_t> seen, chain;
  int leaf_depth = -1;
  int rc = VerifyNode(root_, 0, &leaf_depth, seen, nullptr, 0, false, why, entries, chain);
  if (rc != 0) return rc;
  // Compares the links of each leaf with the order in which the tree walk reached it, with no link
  // at either end. This finds leaves that the cursor would skip although a descent reaches them.
  for (size_t i = 0; i < chain.size(); ++i) {
    CdxNode* leaf = Load(chain[i], &rc);
    if (!leaf) return rc;
    uint32_t want_left = i ? chain[i - 1] : kCdxNoPage;
    uint32_t want_right = i + 1 < chain.size() ? chain[i + 1] : kCdxNoPage;
    if (leaf->left != want_left || leaf->right != want_right) {
      if (why) *why = "leaf chain broken at node " + std::to_string(chain[i]);
      return file_.Corrupt("tag " + def_.name + ": leaf chain broken");
    }
  }
  return 0;
}

}  // namespace cv::xbase
