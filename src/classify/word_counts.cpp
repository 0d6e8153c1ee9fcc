#include "classify/word_counts.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace cv {
namespace {

int32_t SaturatingAdd(int32_t a, int32_t b) {
  const int64_t s = int64_t{a} + b;
  if (s > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (s < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(s);
}

constexpr size_t kFirstSlots = 16;

}  // namespace

// ---- WordCountMap -----------------------------------------------------------------

WordCountMap::WordCountMap(std::initializer_list<value_type> entries) {
  Reserve(entries.size());
  for (const auto& [hash, n] : entries) (*this)[hash] = n;
}

void WordCountMap::clear() {
  slots_.clear();
  used_.clear();
  size_ = 0;
  shift_ = 32;
}

void WordCountMap::SetUsed(size_t slot, bool on) {
  const uint64_t bit = uint64_t{1} << (slot & 63);
  if (on) {
    used_[slot >> 6] |= bit;
  } else {
    used_[slot >> 6] &= ~bit;
  }
}

size_t WordCountMap::NextUsed(size_t slot) const {
  const size_t n = slots_.size();
  while (slot < n) {
    const uint64_t word = used_[slot >> 6] >> (slot & 63);
    if (word != 0) return slot + static_cast<size_t>(std::countr_zero(word));
    slot = (slot | 63) + 1;
  }
  return n;
}

size_t WordCountMap::Probe(uint32_t hash) const {
  const size_t mask = slots_.size() - 1;
  size_t slot = Home(hash);
  while (Used(slot) && slots_[slot].first != hash) slot = (slot + 1) & mask;
  return slot;
}

void WordCountMap::Reserve(size_t n) {
  size_t want = kFirstSlots;
  while (want < 2 * n) want *= 2;
  if (want <= slots_.size()) return;
  std::vector<value_type> old = std::move(slots_);
  std::vector<uint64_t> oldUsed = std::move(used_);
  slots_.assign(want, value_type{});
  used_.assign((want + 63) / 64, 0);
  shift_ = 32 - static_cast<unsigned>(std::countr_zero(want));
  for (size_t i = 0; i < old.size(); ++i) {
    if (!((oldUsed[i >> 6] >> (i & 63)) & 1)) continue;
    const size_t slot = Probe(old[i].first);
    slots_[slot] = old[i];
    SetUsed(slot, true);
  }
}

void WordCountMap::Grow() { Reserve(std::max<size_t>(kFirstSlots / 2, size_ + 1)); }

int32_t& WordCountMap::operator[](uint32_t hash) {
  if (2 * (size_ + 1) > slots_.size()) Grow();
  const size_t slot = Probe(hash);
  if (!Used(slot)) {
    slots_[slot] = {hash, 0};
    SetUsed(slot, true);
    ++size_;
  }
  return slots_[slot].second;
}

int32_t* WordCountMap::Find(uint32_t hash) {
  if (size_ == 0) return nullptr;
  const size_t slot = Probe(hash);
  return Used(slot) ? &slots_[slot].second : nullptr;
}

const int32_t* WordCountMap::Find(uint32_t hash) const { return const_cast<WordCountMap*>(this)->Find(hash); }

bool WordCountMap::Erase(uint32_t hash) {
  if (size_ == 0) return false;
  const size_t mask = slots_.size() - 1;
  size_t hole = Probe(hash);
  if (!Used(hole)) return false;
  // Backward shift: later entries of the run move up into the hole when their home
  // is not between the hole and themselves, so every lookup still finds its entry.
  for (size_t next = (hole + 1) & mask; Used(next); next = (next + 1) & mask) {
    const size_t home = Home(slots_[next].first);
    if (((next - home) & mask) >= ((next - hole) & mask)) {
      slots_[hole] = slots_[next];
      hole = next;
    }
  }
  SetUsed(hole, false);
  --size_;
  return true;
}

std::vector<WordCountMap::value_type> WordCountMap::Sorted() const {
  std::vector<value_type> out;
  out.reserve(size_);
  for (const auto& e : *this) out.push_back(e);
  std::sort(out.begin(), out.end(), [](const value_type& a, const value_type& b) { return a.first < b.first; });
  return out;
}

bool operator==(const WordCountMap& a, const WordCountMap& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [hash, n] : a) {
    const int32_t* other = b.Find(hash);
    if (!other || *other != n) return false;
  }
  return true;
}

// ---- Hashing and counting ---------------------------------------------------------

uint32_t HashWord(std::string_view foldedWord) {
  uint32_t h = 0;
  uint32_t a = 63689;
  for (const char ch : foldedWord) {
    const auto c = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(ch)));
    h = h * a + c;
    a *= 378551u;
  }
  return h & 0x7FFFFFFFu;
}

void HashedWordCounter::Grow() {
  const size_t want = slots_.empty() ? 1024 : 2 * slots_.size();
  std::vector<Entry> old = std::move(slots_);
  slots_.assign(want, Entry{});
  shift_ = 32 - static_cast<unsigned>(std::countr_zero(want));
  const size_t mask = want - 1;
  for (const Entry& e : old) {
    if (e.count == 0) continue;
    size_t slot = (e.hash * 0x9E3779B1u) >> shift_;
    while (slots_[slot].count != 0) slot = (slot + 1) & mask;
    slots_[slot] = e;
  }
}

void HashedWordCounter::Add(std::string_view foldedWord) {
  if (2 * (size_ + 1) > slots_.size()) Grow();
  const uint32_t hash = HashWord(foldedWord);
  const size_t mask = slots_.size() - 1;
  size_t slot = (hash * 0x9E3779B1u) >> shift_;
  while (slots_[slot].count != 0) {
    Entry& e = slots_[slot];
    if (e.hash == hash) {
      if (WordOf(e) == foldedWord) {
        if (e.count < std::numeric_limits<int32_t>::max()) ++e.count;
        return;
      }
      sharedHash_ = true;
    }
    slot = (slot + 1) & mask;
  }
  slots_[slot] = Entry{hash, 1, static_cast<uint32_t>(words_.size()), static_cast<uint32_t>(foldedWord.size())};
  words_.append(foldedWord);
  ++size_;
}

void HashedWordCounter::Take(WordCountMap& out) {
  out.Reserve(out.size() + size_);
  if (!sharedHash_) {
    for (const Entry& e : slots_)
      if (e.count != 0) out[e.hash] = e.count;
  } else {
    // In hash order, and among words of one hash in byte order, so the word that
    // sorts last gives the count.
    std::vector<const Entry*> entries;
    entries.reserve(size_);
    for (const Entry& e : slots_)
      if (e.count != 0) entries.push_back(&e);
    std::sort(entries.begin(), entries.end(), [this](const Entry* a, const Entry* b) {
      return a->hash != b->hash ? a->hash < b->hash : WordOf(*a) < WordOf(*b);
    });
    for (const Entry* e : entries) out[e->hash] = e->count;
  }
  std::fill(slots_.begin(), slots_.end(), Entry{});
  words_.clear();
  size_ = 0;
  sharedHash_ = false;
}

// ---- Adding and subtracting -------------------------------------------------------

int64_t MergeWordCounts(WordCountMap& dst, const WordCountMap& src) {
  int64_t delta = 0;
  dst.Reserve(dst.size() + src.size());
  for (const auto& [hash, n] : src) {
    int32_t& slot = dst[hash];
    const int32_t before = slot;
    slot = SaturatingAdd(slot, n);
    delta += int64_t{slot} - before;
  }
  return delta;
}

int64_t RemoveWordCounts(WordCountMap& dst, const WordCountMap& src) {
  if (&dst == &src) {  // every entry reaches 0
    const int64_t sum = SumWordCounts(dst);
    dst.clear();
    return -sum;
  }
  int64_t delta = 0;
  for (const auto& [hash, n] : src) {
    int32_t* slot = dst.Find(hash);
    if (!slot) continue;
    const int32_t before = *slot;
    const int64_t after = int64_t{before} - n;
    if (after <= 0) {
      delta -= before;
      dst.Erase(hash);
    } else {
      *slot = static_cast<int32_t>(after);
      delta -= n;
    }
  }
  return delta;
}

int64_t AddWordCounts(WordCountMap& dst, const WordCountMap& src) {
  MergeWordCounts(dst, src);
  return SumWordCounts(dst);
}

int64_t SubtractWordCounts(WordCountMap& dst, const WordCountMap& src) {
  RemoveWordCounts(dst, src);
  return SumWordCounts(dst);
}

int64_t SumWordCounts(const WordCountMap& map) {
  int64_t sum = 0;
  for (const auto& [hash, n] : map) sum += n;
  return sum;
}

uint32_t ClampTotal(int64_t total) {
  if (total < 0) return 0;
  if (total > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(total);
}

}  // namespace cv
