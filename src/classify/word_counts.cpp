/*
 * Turns the words of a text into counts per 32-bit hash and combines such counts between tables.
 * In the counter, a candidate's bytes lead to a remembered verdict and word id, the id leads to a
 * count, and Take hands out the counts of the ids met and zeroes them for the next text. The merge
 * functions add those pairs, or a whole map, to a destination, and the removal subtracts them. The
 * tables use open addressing and stay at most half full, so a probe ends at a match or a free
 * slot. A reference into a table holds only until that table grows.
 */
#include "classify/word_counts.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace cv {
namespace {

// The sum is formed in 64 bits, where two 32-bit values cannot overflow, and then limited:
// 2147483647 + 1 stays 2147483647.
int32_t SaturatingAdd(int32_t a, int32_t b) {
  const int64_t s = int64_t{a} + b;
  if (s > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (s < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(s);
}

// Must be a power of two: Reserve only doubles it, and probing wraps with size - 1 as a mask.
constexpr size_t kFirstSlots = 16;

}  // namespace

// ---- WordCountMap -----------------------------------------------------------------

WordCountMap::WordCountMap(std::initializer_list<value_type> entries) {
  Reserve(entries.size());
  // Assignment, not addition: when a hash is listed twice, its last count stays.
  for (const auto& [hash, n] : entries) (*this)[hash] = n;
}

void WordCountMap::clear() {
  slots_.clear();
  size_ = 0;
  // A shift of 32 belongs to a table without slots. Home must not run in that state, since
  // shifting a 32-bit value by 32 is undefined, so lookups test for an empty table first.
  shift_ = 32;
  hasFreeKey_ = false;
  freeKeyEntry_ = {kFree, 0};
}

size_t WordCountMap::NextUsed(size_t slot) const {
  const size_t n = slots_.size();
  while (slot < n && slots_[slot].first == kFree) ++slot;
  if (slot < n) return slot;
  // With 16 slots, position 16 is the entry of kFree and 17 is the end. Without that entry, 16 is
  // passed over.
  return slot == n && hasFreeKey_ ? n : n + 1;
}

// Picks the smallest doubling of 16 with at least 2 * n slots, so n = 9 gives 32. A table that is
// already large enough is left alone; it is not shrunk.
void WordCountMap::Reserve(size_t n) {
  size_t want = kFirstSlots;
  while (want < 2 * n) want *= 2;
  if (want <= slots_.size()) return;
  std::vector<value_type> old = std::move(slots_);
  slots_.assign(want, value_type{kFree, 0});
  // Home keeps the top bits of the product: 32 slots give a shift of 27, which leaves 5 bits, 0 to
  // 31.
  shift_ = 32 - static_cast<unsigned>(std::countr_zero(want));
  // Every entry must be probed anew, because its home depends on the shift. The number of entries
  // does not change, so size_ stays.
  for (const value_type& e : old)
    if (e.first != kFree) slots_[Probe(e.first)] = e;
}

// With 8 entries in 16 slots this asks for room for 9 and so gets 32 slots.
void WordCountMap::Grow() { Reserve(std::max<size_t>(kFirstSlots / 2, InTable() + 1)); }

int32_t& WordCountMap::SlowEntry(uint32_t hash) {
  if (hash == kFree) {
    if (!hasFreeKey_) {
      hasFreeKey_ = true;
      freeKeyEntry_ = {kFree, 0};
      ++size_;
    }
    return freeKeyEntry_.second;
  }
  // Growth has to come before Probe, as it moves the entries. The test counts a possible new
  // entry, so a table exactly half full grows even when the hash turns out to be present.
  if (2 * (InTable() + 1) > slots_.size()) Grow();
  value_type& e = slots_[Probe(hash)];
  if (e.first == kFree) {
    e = {hash, 0};
    ++size_;
  }
  return e.second;
}

// Moves other entries as it closes the gap, so pointers from Find and iterators into this map must
// not be used afterwards.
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
    // Compares distances modulo the table size, so runs that wrap past the last slot work too. Say
    // slots 5, 6 and 7 hold entries with homes 5, 5 and 7, and slot 5 is erased: the entry at 6
    // has distance 1 >= 1 and moves to 5, the one at 7 has 0 >= 1 false and stays, and slot 6
    // becomes free.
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
  ForEach([&out](uint32_t hash, int32_t n) { out.emplace_back(hash, n); });
  SortByHash(out);
  return out;
}

void SortByHash(std::vector<WordCountMap::value_type>& out) {
  using value_type = WordCountMap::value_type;
  if (out.size() < 256) {
    std::sort(out.begin(), out.end(), [](const value_type& a, const value_type& b) { return a.first < b.first; });
    return;
  }
  // A document's words: three passes of a radix sort on 11, 11 and 10 bits of the key.
  std::vector<value_type> other(out.size());
  // Each pass keeps the order of equal digits, which is what lets the later, higher digits build
  // on the earlier ones. The swap after each pass leaves the result in `out`.
  for (const unsigned shift : {0u, 11u, 22u}) {
    size_t counts[2048] = {};
    for (const auto& e : out) ++counts[(e.first >> shift) & 2047];
    size_t at = 0;
    // Turns the counts into the first output position of each digit: 3, 0, 2 become 0, 3, 3.
    for (size_t& c : counts) at += std::exchange(c, at);
    for (const auto& e : out) other[counts[(e.first >> shift) & 2047]++] = e;
    out.swap(other);
  }
}

bool operator==(const WordCountMap& a, const WordCountMap& b) {
  // With equal sizes and unique keys, finding each entry of `a` in `b` is enough; no walk over `b`
  // is needed.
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
    // A byte from 0x80 up is sign-extended: 0xE0 counts as -32, that is 0xFFFFFFE0, even where
    // char is unsigned.
    const auto c = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(ch)));
    h = h * a + c;
    a *= 378551u;
  }
  // Clearing the top bit also means that no word hash can equal kFree.
  return h & 0x7FFFFFFFu;
}

namespace {

// Everything remembered goes when it grows past this (a counter lives with its thread).
constexpr size_t kMaxRemembered = 1u << 21;
constexpr size_t kFirstCandidateSlots = 4096;

// memcpy reads from an address of any alignment. The value follows the machine's byte order, so
// keys built from it are only good in memory.
uint64_t Load64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

uint32_t Load32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The bytes of a short text as at most a few words, read without going past its end:
// chunks of eight and a last one that may overlap the one before.
template <typename F>
void ForEachChunk(std::string_view s, F&& f) {
  const char* p = s.data();
  const size_t n = s.size();
  if (n >= 8) {
    // Twenty bytes give chunks at 0, 8 and 12; sixteen give 0 and 8, the last one coming from the
    // line after the loop.
    for (size_t i = 0; i + 8 < n; i += 8) f(Load64(p + i));
    f(Load64(p + n - 8));
  } else if (n >= 4) {
    f(uint64_t{Load32(p)} << 32 | Load32(p + n - 4));
  } else if (n != 0) {
    // One to three bytes: first, middle and last cover them all, with repeats when there are fewer
    // than three.
    f(uint64_t{static_cast<unsigned char>(p[0])} << 16 | uint64_t{static_cast<unsigned char>(p[n / 2])} << 8 |
      static_cast<unsigned char>(p[n - 1]));
  }
}

// A 64-bit hash of the bytes of a candidate as found (at most 40 bytes); the low bits
// choose the slot, all of them tell candidates apart cheaply.
uint64_t CandidateKey(std::string_view s) {
  // The length goes into the seed because short texts can give equal chunks: "a" and "aa" both
  // yield 0x616161.
  uint64_t h = s.size() * 0x9E3779B97F4A7C15ull;
  ForEachChunk(s, [&h](uint64_t chunk) {
    h = (h ^ chunk) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  });
  h *= 0x94D049BB133111EBull;
  return h ^ (h >> 32);
}

// Two texts of the same short length are equal (without a call for a few bytes).
bool SameBytes(const char* a, const char* b, size_t n) {
  if (n >= 8) {
    for (size_t i = 0; i + 8 < n; i += 8)
      if (Load64(a + i) != Load64(b + i)) return false;
    return Load64(a + n - 8) == Load64(b + n - 8);
  }
  if (n >= 4) return Load32(a) == Load32(b) && Load32(a + n - 4) == Load32(b + n - 4);
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

size_t WordSlotOf(uint32_t hash, size_t mask) {
  uint32_t x = hash * 0x9E3779B1u;
  x ^= x >> 16;
  return x & mask;
}

}  // namespace

HashedWordCounter::HashedWordCounter() {
  // 8 + 4 + 1 + 1 + 18 bytes fill the slot without padding; a change to kInlineBytes or a field
  // shows up here.
  static_assert(sizeof(CandidateSlot) == 32);
  Forget();
}

void HashedWordCounter::ForgetCandidates() {
  candidates_.assign(kFirstCandidateSlots, CandidateSlot{});
  candidateCount_ = 0;
  candidateBytes_.clear();
}

// Drops pending counts and makes all word ids invalid, so it may run only when no text is half
// counted. touched_ keeps one element for the write Count makes before it knows whether the word
// is new.
void HashedWordCounter::Forget() {
  words_.clear();
  counts_.clear();
  wordBytes_.clear();
  wordIndex_.assign(4096, WordSlot{});
  wordsIndexed_ = 0;
  ForgetCandidates();
  touched_.assign(1, 0);
  touchedCount_ = 0;
}

// Gives equal folded bytes the same id until Forget. The id indexes words_ and counts_ alike, so
// both grow together, and touched_ with them.
uint32_t HashedWordCounter::WordId(std::string_view folded) {
  const uint32_t hash = HashWord(folded);
  size_t mask = wordIndex_.size() - 1;
  bool shared = false;
  for (size_t i = WordSlotOf(hash, mask); wordIndex_[i].id != kNoWord; i = (i + 1) & mask) {
    const WordSlot& slot = wordIndex_[i];
    if (slot.hash != hash) continue;
    Word& w = words_[slot.id];
    if (std::string_view(wordBytes_).substr(w.offset, w.length) == folded) return slot.id;
    // Both sides are marked, the older word here and the new one through `shared`, so that Take
    // can spot the clash whichever of them a text contains.
    w.sharesHash = true;
    shared = true;
  }
  const auto id = static_cast<uint32_t>(words_.size());
  words_.push_back(Word{static_cast<uint32_t>(wordBytes_.size()), static_cast<uint32_t>(folded.size()), hash, shared});
  counts_.push_back(0);
  touched_.push_back(0);
  wordBytes_.append(folded);
  if (2 * (wordsIndexed_ + 1) > wordIndex_.size()) {
    std::vector<WordSlot> old = std::move(wordIndex_);
    wordIndex_.assign(old.size() * 2, WordSlot{});
    mask = wordIndex_.size() - 1;
    for (const WordSlot& s : old) {
      if (s.id == kNoWord) continue;
      size_t j = WordSlotOf(s.hash, mask);
      while (wordIndex_[j].id != kNoWord) j = (j + 1) & mask;
      wordIndex_[j] = s;
    }
  }
  // The search starts over because the index may have just been rebuilt with another mask.
  size_t j = WordSlotOf(hash, mask);
  while (wordIndex_[j].id != kNoWord) j = (j + 1) & mask;
  wordIndex_[j] = {hash, id};
  ++wordsIndexed_;
  return id;
}

void HashedWordCounter::Add(std::string_view foldedWord) { Count(WordId(foldedWord)); }

// The view points into the slot or into candidateBytes_, so it must be used before either changes.
std::string_view HashedWordCounter::SlotBytes(const CandidateSlot& slot) const {
  if (slot.length <= kInlineBytes) return {slot.bytes, slot.length};
  uint32_t offset;
  std::memcpy(&offset, slot.bytes, sizeof offset);
  return std::string_view(candidateBytes_).substr(offset, slot.length);
}

// `at` must be the free slot where the probe for this key ended. Rejected candidates are stored as
// well, with kNoWord, so they are not judged again.
const HashedWordCounter::CandidateSlot& HashedWordCounter::Remember(int language, std::string_view candidate,
                                                                   uint64_t key, size_t at) {
  CandidateSlot c;
  c.key = key;
  c.length = static_cast<uint8_t>(candidate.size());
  char folded[64];
  const CandidateVerdict verdict = JudgeCandidate(language, candidate, folded);
  c.verdict = static_cast<uint8_t>(verdict);
  if (verdict != CandidateVerdict::kNever) c.word = WordId(std::string_view(folded, candidate.size()));
  if (candidate.size() <= kInlineBytes) {
    std::memcpy(c.bytes, candidate.data(), candidate.size());
  } else {
    const auto offset = static_cast<uint32_t>(candidateBytes_.size());
    std::memcpy(c.bytes, &offset, sizeof offset);
    candidateBytes_.append(candidate);
  }
  ++candidateCount_;
  if (2 * candidateCount_ > candidates_.size()) {
    std::vector<CandidateSlot> old = std::move(candidates_);
    candidates_.assign(old.size() * 2, CandidateSlot{});
    // The new slot goes into the old table first, so the loop below moves it with the rest, and
    // `placed` tracks where it lands for the returned reference.
    old[at] = c;
    const size_t mask = candidates_.size() - 1;
    size_t placed = at;
    for (size_t k = 0; k < old.size(); ++k) {
      if (old[k].verdict == kFreeSlot) continue;
      size_t j = old[k].key & mask;
      while (candidates_[j].verdict != kFreeSlot) j = (j + 1) & mask;
      candidates_[j] = old[k];
      if (k == at) placed = j;
    }
    return candidates_[placed];
  }
  return candidates_[at] = c;
}

void HashedWordCounter::UseLanguage(int language) {
  if (language != language_) {  // the verdicts were another language's
    // Only the verdicts depend on the language. Words and their running counts stay, so a text may
    // switch language midway.
    ForgetCandidates();
    language_ = language;
  }
}

uint32_t HashedWordCounter::CandidateWord(int language, std::string_view candidate, uint64_t key, bool afterArt) {
  const size_t mask = candidates_.size() - 1;
  const auto length = static_cast<uint8_t>(candidate.size());
  size_t i = key & mask;
  const CandidateSlot* found = nullptr;
  for (;; i = (i + 1) & mask) {
    const CandidateSlot& slot = candidates_[i];
    if (slot.verdict == kFreeSlot) break;
    // The key rejects nearly all other candidates; the length and byte comparison settles the rare
    // equal keys.
    if (slot.key == key && slot.length == length && SameBytes(SlotBytes(slot).data(), candidate.data(), length)) {
      found = &slot;
      break;
    }
  }
  // The loop broke at a free slot, so `i` is where the new candidate belongs.
  if (!found) found = &Remember(language, candidate, key, i);
  const auto verdict = static_cast<CandidateVerdict>(found->verdict);
  // The verdict is stored without regard to `afterArt`, so one slot serves both cases and the
  // context is applied here.
  return verdict == CandidateVerdict::kAlways || (verdict == CandidateVerdict::kAfterArt && afterArt) ? found->word
                                                                                                    : kNoWord;
}

// Candidates longer than this are never words; they are judged again each time.
constexpr size_t kLongestRemembered = 64;

void HashedWordCounter::AddCandidate(int language, std::string_view candidate, bool afterArt) {
  UseLanguage(language);
  if (candidate.size() > kLongestRemembered) return WordSink::AddCandidate(language, candidate, afterArt);
  const uint32_t word = CandidateWord(language, candidate, CandidateKey(candidate), afterArt);
  if (word != kNoWord) Count(word);
}

void HashedWordCounter::AddCandidates(int language, const Candidate* candidates, size_t count) {
  UseLanguage(language);
  // Three passes over a run, so that the memory loads of each pass overlap: the
  // candidates' slots, the words they count as (whose counts start loading), the counts.
  constexpr uint32_t kLong = kNoWord - 1;  // judged again and counted by the base
  uint64_t keys[64];
  uint32_t words[64];
  while (count != 0) {
    const size_t n = std::min<size_t>(count, 64);
    // Serves the prefetch only. CandidateWord takes its own mask, since the second pass can
    // enlarge the table; an early load is then merely wasted.
    const size_t mask = candidates_.size() - 1;
    for (size_t k = 0; k < n; ++k) {
      keys[k] = CandidateKey(candidates[k].text);
      __builtin_prefetch(&candidates_[keys[k] & mask]);
    }
    for (size_t k = 0; k < n; ++k) {
      const Candidate& c = candidates[k];
      words[k] = c.text.size() > kLongestRemembered ? kLong : CandidateWord(language, c.text, keys[k], c.afterArt);
      if (words[k] < kLong) __builtin_prefetch(&counts_[words[k]]);
    }
    for (size_t k = 0; k < n; ++k) {
      // Real ids lie below kLong, so this one test leaves out both kLong and kNoWord. Ids, not
      // pointers, are carried over from the second pass, as counts_ may have moved.
      if (words[k] < kLong) Count(words[k]);
      else if (words[k] == kLong) WordSink::AddCandidate(language, candidates[k].text, candidates[k].afterArt);
    }
    candidates += n;
    count -= n;
  }
}

void HashedWordCounter::Take(WordCountMap& out) {
  Take(entries_);
  out.Reserve(out.size() + entries_.size());
  // Entries of `out` whose hash is not in this text keep their counts.
  for (const auto& [hash, n] : entries_) out[hash] = n;
}

void HashedWordCounter::Take(std::vector<WordCountMap::value_type>& out) {
  out.clear();
  shared_.clear();
  const std::span<const uint32_t> touched(touched_.data(), touchedCount_);
  // Count advances touchedCount_ only when a word's count was 0, so each id appears here once.
  for (const uint32_t id : touched) {
    const Word& w = words_[id];
    if (w.sharesHash) {
      shared_.push_back(id);
    } else {
      out.emplace_back(w.hash, counts_[id]);
    }
  }
  if (!shared_.empty()) {
    // In hash order, and among words of one hash in byte order, so the word that
    // sorts last gives the count.
    auto bytes = [this](uint32_t id) {
      return std::string_view(wordBytes_).substr(words_[id].offset, words_[id].length);
    };
    std::sort(shared_.begin(), shared_.end(), [&](uint32_t a, uint32_t b) {
      return words_[a].hash != words_[b].hash ? words_[a].hash < words_[b].hash : bytes(a) < bytes(b);
    });
    for (size_t k = 0; k < shared_.size(); ++k) {
      const Word& w = words_[shared_[k]];
      // Skips all but the last word of a hash: counts 3 and 5 give 5, not 8. Only words of this
      // text take part, so one whose twin is absent gives its own count.
      if (k + 1 < shared_.size() && words_[shared_[k + 1]].hash == w.hash) continue;
      out.emplace_back(w.hash, counts_[shared_[k]]);
    }
  }
  // Resets just the words met, so the cost follows the text and not the whole vocabulary.
  for (const uint32_t id : touched) counts_[id] = 0;
  touchedCount_ = 0;
  // Must stay last: Forget invalidates the ids that the steps above use.
  if (words_.size() > kMaxRemembered || candidateCount_ > kMaxRemembered) Forget();
}

// ---- Adding and subtracting -------------------------------------------------------

namespace {

// A merge makes room as entries come: most words of a document are in the destination
// already, so room for all of them would leave the table twice the size it needs
// (more memory to fault in and to miss in the cache) and grow it before its time.
// Source entries of a merge are this many ahead of the one being added when their
// destination slots start loading.
constexpr size_t kMergeAhead = 8;

void AddEntry(WordCountMap& dst, const WordCountMap::value_type& e, int64_t& delta) {
  int32_t& slot = dst[e.first];
  const int32_t before = slot;
  slot = SaturatingAdd(slot, e.second);
  // Records the change that really took place: adding 100 to 2147483600 stops at the maximum and
  // counts as 47.
  delta += int64_t{slot} - before;
}

}  // namespace

int64_t MergeWordCounts(WordCountMap& dst, const WordCountMap& src) {
  int64_t delta = 0;
  WordCountMap::value_type ahead[kMergeAhead];
  size_t seen = 0;
  src.ForEach([&](uint32_t hash, int32_t n) {
    dst.Prefetch(hash);
    // A ring of eight copies delays each entry until its slot has had time to load. With 10
    // entries, the ninth and tenth push out the first two, and the loop after the walk adds the
    // other eight in order.
    WordCountMap::value_type& e = ahead[seen++ % kMergeAhead];
    if (seen > kMergeAhead) AddEntry(dst, e, delta);
    e = {hash, n};
  });
  for (size_t i = seen > kMergeAhead ? seen - kMergeAhead : 0; i < seen; ++i)
    AddEntry(dst, ahead[i % kMergeAhead], delta);
  return delta;
}

int64_t MergeWordCounts(WordCountMap& dst, std::span<const WordCountMap::value_type> src) {
  int64_t delta = 0;
  for (size_t i = 0; i < std::min(kMergeAhead, src.size()); ++i) dst.Prefetch(src[i].first);
  for (size_t i = 0; i < src.size(); ++i) {
    if (i + kMergeAhead < src.size()) dst.Prefetch(src[i + kMergeAhead].first);
    AddEntry(dst, src[i], delta);
  }
  return delta;
}

void MergeWordCounts(WordCountMap& first, WordCountMap& second, std::span<const WordCountMap::value_type> src,
                     int64_t& firstDelta, int64_t& secondDelta) {
  // One map given twice must receive the counts once; the loop below would add them twice.
  if (&first == &second) {
    firstDelta = MergeWordCounts(first, src);
    secondDelta = firstDelta;
    return;
  }
  firstDelta = secondDelta = 0;
  for (size_t i = 0; i < std::min(kMergeAhead, src.size()); ++i) {
    first.Prefetch(src[i].first);
    second.Prefetch(src[i].first);
  }
  for (size_t i = 0; i < src.size(); ++i) {
    if (i + kMergeAhead < src.size()) {
      first.Prefetch(src[i + kMergeAhead].first);
      second.Prefetch(src[i + kMergeAhead].first);
    }
    AddEntry(first, src[i], firstDelta);
    AddEntry(second, src[i], secondDelta);
  }
}

int64_t RemoveWordCounts(WordCountMap& dst, const WordCountMap& src) {
  // Handled apart because erasing from the map being walked would move entries under the iterator.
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
      // Only what was there is taken off: 3 minus 5 removes the entry and changes the sum by -3.
      // `slot` must not be used after the Erase.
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
  // Walks the whole destination; a caller that keeps a running total can use the change from
  // MergeWordCounts instead.
  return SumWordCounts(dst);
}

int64_t SubtractWordCounts(WordCountMap& dst, const WordCountMap& src) {
  RemoveWordCounts(dst, src);
  return SumWordCounts(dst);
}

int64_t SumWordCounts(const WordCountMap& map) {
  int64_t sum = 0;
  map.ForEach([&sum](uint32_t, int32_t n) { sum += n; });
  return sum;
}

// For example, -5 gives 0 and 4294967296 gives 4294967295.
uint32_t ClampTotal(int64_t total) {
  if (total < 0) return 0;
  if (total > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(total);
}

}  // namespace cv
