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
  size_ = 0;
  shift_ = 32;
  hasFreeKey_ = false;
  freeKeyEntry_ = {kFree, 0};
}

size_t WordCountMap::NextUsed(size_t slot) const {
  const size_t n = slots_.size();
  while (slot < n && slots_[slot].first == kFree) ++slot;
  if (slot < n) return slot;
  return slot == n && hasFreeKey_ ? n : n + 1;
}

void WordCountMap::Reserve(size_t n) {
  size_t want = kFirstSlots;
  while (want < 2 * n) want *= 2;
  if (want <= slots_.size()) return;
  std::vector<value_type> old = std::move(slots_);
  slots_.assign(want, value_type{kFree, 0});
  shift_ = 32 - static_cast<unsigned>(std::countr_zero(want));
  for (const value_type& e : old)
    if (e.first != kFree) slots_[Probe(e.first)] = e;
}

void WordCountMap::Grow() { Reserve(std::max<size_t>(kFirstSlots / 2, InTable() + 1)); }

int32_t& WordCountMap::operator[](uint32_t hash) {
  if (hash == kFree) {
    if (!hasFreeKey_) {
      hasFreeKey_ = true;
      freeKeyEntry_ = {kFree, 0};
      ++size_;
    }
    return freeKeyEntry_.second;
  }
  if (2 * (InTable() + 1) > slots_.size()) Grow();
  value_type& e = slots_[Probe(hash)];
  if (e.first == kFree) {
    e = {hash, 0};
    ++size_;
  }
  return e.second;
}

bool WordCountMap::Erase(uint32_t hash) {
  if (hash == kFree) {
    if (!hasFreeKey_) return false;
    hasFreeKey_ = false;
    --size_;
    return true;
  }
  if (slots_.empty()) return false;
  const size_t mask = slots_.size() - 1;
  size_t hole = Probe(hash);
  if (slots_[hole].first != hash) return false;
  // Backward shift: later entries of the run move up into the hole when their home
  // is not between the hole and themselves, so every lookup still finds its entry.
  for (size_t next = (hole + 1) & mask; slots_[next].first != kFree; next = (next + 1) & mask) {
    const size_t home = Home(slots_[next].first);
    if (((next - home) & mask) >= ((next - hole) & mask)) {
      slots_[hole] = slots_[next];
      hole = next;
    }
  }
  slots_[hole] = {kFree, 0};
  --size_;
  return true;
}

std::vector<WordCountMap::value_type> WordCountMap::Sorted() const {
  std::vector<value_type> out;
  out.reserve(size_);
  for (const auto& e : *this) out.push_back(e);
  if (out.size() < 256) {
    std::sort(out.begin(), out.end(), [](const value_type& a, const value_type& b) { return a.first < b.first; });
    return out;
  }
  // A document's words: three passes of a radix sort on 11, 11 and 10 bits of the key.
  std::vector<value_type> other(out.size());
  for (const unsigned shift : {0u, 11u, 22u}) {
    size_t counts[2048] = {};
    for (const auto& e : out) ++counts[(e.first >> shift) & 2047];
    size_t at = 0;
    for (size_t& c : counts) at += std::exchange(c, at);
    for (const auto& e : out) other[counts[(e.first >> shift) & 2047]++] = e;
    out.swap(other);
  }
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

namespace {

// Everything remembered goes when it grows past this (a counter lives with its thread).
constexpr size_t kMaxRemembered = 1u << 21;

// A hash of the bytes of a candidate as found (at most 40 bytes), eight at a time.
uint32_t CandidateHash(std::string_view s) {
  uint64_t h = s.size() * 0x9E3779B97F4A7C15ull;
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t chunk;
    std::memcpy(&chunk, s.data() + i, 8);
    h = (h ^ chunk) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  if (i < s.size()) {
    uint64_t chunk = 0;
    std::memcpy(&chunk, s.data() + i, s.size() - i);
    h = (h ^ chunk) * 0xBF58476D1CE4E5B9ull;
  }
  h ^= h >> 29;
  return static_cast<uint32_t>(h * 0x94D049BB133111EBull >> 32);
}

size_t SlotOf(uint32_t hash, size_t mask) {
  uint32_t x = hash * 0x9E3779B1u;
  x ^= x >> 16;
  return x & mask;
}

}  // namespace

void HashedWordCounter::IdTable::Clear(size_t size) {
  slots.assign(size, Slot{});
  used = 0;
}

void HashedWordCounter::IdTable::Insert(uint32_t hash, uint32_t id) {
  if (2 * (used + 1) > slots.size()) {
    std::vector<Slot> old = std::move(slots);
    Clear(old.size() * 2);
    for (const Slot& s : old)
      if (s.id != kFree) Insert(s.hash, s.id);
  }
  const size_t mask = slots.size() - 1;
  size_t i = SlotOf(hash, mask);
  while (slots[i].id != kFree) i = (i + 1) & mask;
  slots[i] = {hash, id};
  ++used;
}

HashedWordCounter::HashedWordCounter() { Forget(); }

void HashedWordCounter::Forget() {
  words_.clear();
  wordBytes_.clear();
  wordIndex_.Clear(4096);
  candidates_.clear();
  candidateBytes_.clear();
  candidateIndex_.Clear(4096);
  touched_.clear();
}

uint32_t HashedWordCounter::WordId(std::string_view folded) {
  const uint32_t hash = HashWord(folded);
  const size_t mask = wordIndex_.slots.size() - 1;
  bool shared = false;
  for (size_t i = SlotOf(hash, mask); wordIndex_.slots[i].id != IdTable::kFree; i = (i + 1) & mask) {
    const IdTable::Slot& slot = wordIndex_.slots[i];
    if (slot.hash != hash) continue;
    Word& w = words_[slot.id];
    if (std::string_view(wordBytes_).substr(w.offset, w.length) == folded) return slot.id;
    w.sharesHash = true;
    shared = true;
  }
  const auto id = static_cast<uint32_t>(words_.size());
  words_.push_back(Word{static_cast<uint32_t>(wordBytes_.size()), static_cast<uint32_t>(folded.size()), hash,
                        shared, 0});
  wordBytes_.append(folded);
  wordIndex_.Insert(hash, id);
  return id;
}

void HashedWordCounter::Count(uint32_t word) {
  int32_t& n = words_[word].count;
  if (n == 0) touched_.push_back(word);
  if (n < std::numeric_limits<int32_t>::max()) ++n;
}

void HashedWordCounter::Add(std::string_view foldedWord) { Count(WordId(foldedWord)); }

void HashedWordCounter::AddCandidate(int language, std::string_view candidate, bool afterArt) {
  if (language != language_) {  // the verdicts were another language's
    candidates_.clear();
    candidateBytes_.clear();
    candidateIndex_.Clear(4096);
    language_ = language;
  }
  const uint32_t hash = CandidateHash(candidate);
  const size_t mask = candidateIndex_.slots.size() - 1;
  const Candidate* found = nullptr;
  for (size_t i = SlotOf(hash, mask); candidateIndex_.slots[i].id != IdTable::kFree; i = (i + 1) & mask) {
    const IdTable::Slot& slot = candidateIndex_.slots[i];
    if (slot.hash != hash) continue;
    const Candidate& c = candidates_[slot.id];
    if (std::string_view(candidateBytes_).substr(c.offset, c.length) == candidate) {
      found = &c;
      break;
    }
  }
  if (!found) {
    char folded[64];
    Candidate c{static_cast<uint32_t>(candidateBytes_.size()), static_cast<uint32_t>(candidate.size()),
                JudgeCandidate(language, candidate, folded), 0};
    if (c.verdict != CandidateVerdict::kNever) c.word = WordId(std::string_view(folded, candidate.size()));
    candidateBytes_.append(candidate);
    candidateIndex_.Insert(hash, static_cast<uint32_t>(candidates_.size()));
    candidates_.push_back(c);
    found = &candidates_.back();
  }
  if (found->verdict == CandidateVerdict::kAlways || (found->verdict == CandidateVerdict::kAfterArt && afterArt))
    Count(found->word);
}

void HashedWordCounter::Take(WordCountMap& out) {
  out.Reserve(out.size() + touched_.size());
  std::vector<uint32_t> shared;
  for (const uint32_t id : touched_) {
    const Word& w = words_[id];
    if (w.sharesHash) {
      shared.push_back(id);
    } else {
      out[w.hash] = w.count;
    }
  }
  if (!shared.empty()) {
    // In hash order, and among words of one hash in byte order, so the word that
    // sorts last gives the count.
    auto bytes = [this](uint32_t id) {
      return std::string_view(wordBytes_).substr(words_[id].offset, words_[id].length);
    };
    std::sort(shared.begin(), shared.end(), [&](uint32_t a, uint32_t b) {
      return words_[a].hash != words_[b].hash ? words_[a].hash < words_[b].hash : bytes(a) < bytes(b);
    });
    for (const uint32_t id : shared) out[words_[id].hash] = words_[id].count;
  }
  for (const uint32_t id : touched_) words_[id].count = 0;
  touched_.clear();
  if (words_.size() > kMaxRemembered || candidates_.size() > kMaxRemembered) Forget();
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
