// Word counts of the classifier. Words are kept only as 31-bit hashes in flat hash
// tables, so learning adds a document by one lookup per distinct word, a document is
// scored by one lookup per distinct word and bucket, and no bucket stores strings.
// Counts in a learned map are always above 0: subtracting removes an entry that
// reaches 0, and adding saturates instead of wrapping.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reviews/word_extract.h"

namespace cv {

// Word hash -> occurrences. Any 32-bit key may be stored (files hold what they hold).
// Iteration visits every entry once in no particular order; Sorted() gives the
// entries in ascending hash order, the order of the files and of scoring sums.
class WordCountMap {
 public:
  using key_type = uint32_t;
  using mapped_type = int32_t;
  using value_type = std::pair<uint32_t, int32_t>;

  template <typename Entry, typename Map>
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = WordCountMap::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = Entry*;
    using reference = Entry&;
    Iterator(Map* map, size_t slot) : map_(map), slot_(map->NextUsed(slot)) {}
    reference operator*() const { return map_->EntryAt(slot_); }
    pointer operator->() const { return &map_->EntryAt(slot_); }
    Iterator& operator++() {
      slot_ = map_->NextUsed(slot_ + 1);
      return *this;
    }
    bool operator==(const Iterator& o) const { return slot_ == o.slot_; }
    bool operator!=(const Iterator& o) const { return slot_ != o.slot_; }

   private:
    Map* map_;
    size_t slot_;
  };
  using iterator = Iterator<value_type, WordCountMap>;
  using const_iterator = Iterator<const value_type, const WordCountMap>;

  WordCountMap() = default;
  WordCountMap(std::initializer_list<value_type> entries);

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear();
  // Room for `n` entries without growing again.
  void Reserve(size_t n);

  // The count of `hash`, made 0 when missing.
  int32_t& operator[](uint32_t hash) {
    if (hash == kFree || 2 * (InTable() + 1) > slots_.size()) return SlowEntry(hash);
    value_type& e = slots_[Probe(hash)];
    if (e.first == kFree) {
      e = {hash, 0};
      ++size_;
    }
    return e.second;
  }
  // The count of `hash`, or null when missing.
  int32_t* Find(uint32_t hash) {
    if (hash == kFree) return hasFreeKey_ ? &freeKeyEntry_.second : nullptr;
    if (slots_.empty()) return nullptr;
    value_type& e = slots_[Probe(hash)];
    return e.first == hash ? &e.second : nullptr;
  }
  const int32_t* Find(uint32_t hash) const { return const_cast<WordCountMap*>(this)->Find(hash); }
  // Starts loading the slot where a lookup of `hash` begins, for a walk that looks
  // up many hashes in turn.
  void Prefetch(uint32_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[Home(hash)]);
  }
  // Removes `hash`; false when missing.
  bool Erase(uint32_t hash);

  iterator begin() { return iterator(this, 0); }
  iterator end() { return iterator(this, slots_.size() + 1); }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, slots_.size() + 1); }

  std::vector<value_type> Sorted() const;

  // Calls f(hash, count) for every entry, in the order of iteration, with no call
  // per entry in between (the walks of learning and saving).
  template <typename F>
  void ForEach(F&& f) const {
    for (const value_type& e : slots_)
      if (e.first != kFree) f(e.first, e.second);
    if (hasFreeKey_) f(freeKeyEntry_.first, freeKeyEntry_.second);
  }

  // The same entries with the same counts.
  friend bool operator==(const WordCountMap& a, const WordCountMap& b);
  friend bool operator!=(const WordCountMap& a, const WordCountMap& b) { return !(a == b); }

 private:
  template <typename, typename>
  friend class Iterator;

  // A free slot holds this key; an entry of this key is kept beside the table.
  static constexpr uint32_t kFree = 0xFFFFFFFFu;

  size_t Home(uint32_t hash) const { return (hash * 0x9E3779B1u) >> shift_; }
  // Iteration positions: the slots, then the entry of kFree, then the end.
  size_t NextUsed(size_t slot) const;
  value_type& EntryAt(size_t slot) { return slot < slots_.size() ? slots_[slot] : freeKeyEntry_; }
  const value_type& EntryAt(size_t slot) const { return slot < slots_.size() ? slots_[slot] : freeKeyEntry_; }
  // The slot of `hash` (not kFree), or the free slot where it would go.
  size_t Probe(uint32_t hash) const {
    const size_t mask = slots_.size() - 1;
    size_t slot = Home(hash);
    while (slots_[slot].first != hash && slots_[slot].first != kFree) slot = (slot + 1) & mask;
    return slot;
  }
  size_t InTable() const { return size_ - (hasFreeKey_ ? 1 : 0); }
  void Grow();
  // operator[] for the key kFree and for a table that must grow first.
  int32_t& SlowEntry(uint32_t hash);

  std::vector<value_type> slots_;  // a power of two, at most half in use
  size_t size_ = 0;
  unsigned shift_ = 32;
  bool hasFreeKey_ = false;
  value_type freeKeyEntry_{kFree, 0};
};

// The 31-bit hash of an already case-folded word. The bytes count as signed 8-bit
// values and the arithmetic wraps at 32 bits, so stored files keep their meaning:
// h = 0, a = 63689; per byte h = h * a + c, a = a * 378551; result h & 0x7FFFFFFF.
uint32_t HashWord(std::string_view foldedWord);

// Counts words straight into hashes, as a word map turned into hashes would give
// them: where two different words share a hash, the count of the one that sorts later
// (in byte order) is kept, not the sum. It remembers every word and candidate it has
// met, so that a word seen before (most words of a page, and of the next page) costs
// one lookup instead of the rules, the folding and the hashing. For one thread.
class HashedWordCounter : public WordSink {
 public:
  HashedWordCounter();
  void Add(std::string_view foldedWord) override;
  void AddCandidate(int language, std::string_view candidate, bool afterArt) override;
  // Looks the slots of a run up ahead of time, so that their memory loads overlap.
  void AddCandidates(int language, const Candidate* candidates, size_t count) override;
  // The counts of the text(s) since the last Take into `out` (replacing an entry of
  // the same hash); the counter is ready for the next text.
  void Take(WordCountMap& out);
  // The same counts as a list with one entry per hash, in no particular order
  // (replacing what `out` held).
  void Take(std::vector<WordCountMap::value_type>& out);

 private:
  static constexpr uint32_t kNoWord = 0xFFFFFFFFu;
  // A remembered candidate in one 32-byte slot, so that a candidate met before costs
  // one memory access: its bytes (in the slot up to kInlineBytes, else in
  // candidateBytes_), its verdict and the word it counts as.
  static constexpr size_t kInlineBytes = 18;
  struct CandidateSlot {
    uint64_t key = 0;  // CandidateKey of the bytes
    uint32_t word = kNoWord;
    uint8_t length = 0;
    uint8_t verdict = kFreeSlot;
    char bytes[kInlineBytes] = {};  // the bytes, or the offset in candidateBytes_
  };
  static constexpr uint8_t kFreeSlot = 0xFF;
  struct Word {
    uint32_t offset = 0, length = 0;
    uint32_t hash = 0;        // HashWord
    bool sharesHash = false;  // another word met has the same hash
  };
  // Word ids by HashWord.
  struct WordSlot {
    uint32_t hash = 0;
    uint32_t id = kNoWord;
  };
  uint32_t WordId(std::string_view folded);
  // The word a candidate counts as here, or kNoWord when it does not count.
  uint32_t CandidateWord(int language, std::string_view candidate, uint64_t key, bool afterArt);
  void UseLanguage(int language);
  const CandidateSlot& Remember(int language, std::string_view candidate, uint64_t key, size_t at);
  std::string_view SlotBytes(const CandidateSlot& slot) const;
  // Without a branch on whether the word is new to the text, which no predictor
  // guesses: the word is always written behind the touched ones and kept there only
  // when it is new (touched_ has room for every word and one more).
  void Count(uint32_t word) {
    int32_t& n = counts_[word];
    touched_[touchedCount_] = word;
    touchedCount_ += n == 0;
    n += n < 0x7FFFFFFF;
  }
  void ForgetCandidates();
  void Forget();

  std::vector<Word> words_;
  std::vector<int32_t> counts_;  // of each word in the current text
  std::string wordBytes_;
  std::vector<WordSlot> wordIndex_;
  size_t wordsIndexed_ = 0;
  std::vector<CandidateSlot> candidates_;  // open addressing, at most half in use
  size_t candidateCount_ = 0;
  std::string candidateBytes_;  // of the candidates longer than kInlineBytes
  int language_ = -1;           // of the candidates' verdicts
  std::vector<uint32_t> touched_;  // words counted in the current text, then room
  size_t touchedCount_ = 0;
  std::vector<uint32_t> shared_;   // scratch of Take
  std::vector<WordCountMap::value_type> entries_;  // scratch of Take into a map
};

// Adds every source count to the destination (creating entries). Returns the change
// of the destination's sum, so a caller that keeps the total needs no second walk.
int64_t MergeWordCounts(WordCountMap& dst, const WordCountMap& src);
// The same for source entries of distinct hashes.
int64_t MergeWordCounts(WordCountMap& dst, std::span<const WordCountMap::value_type> src);
// The same into two destinations at once (their lookups under way together), with
// the change of each one's sum.
void MergeWordCounts(WordCountMap& first, WordCountMap& second, std::span<const WordCountMap::value_type> src,
                     int64_t& firstDelta, int64_t& secondDelta);
// Entries into ascending hash order (the order of Sorted).
void SortByHash(std::vector<WordCountMap::value_type>& entries);
// Subtracts every source count from a destination entry that exists, removing the
// entry when it reaches 0 or below. Returns the change of the destination's sum.
int64_t RemoveWordCounts(WordCountMap& dst, const WordCountMap& src);

// The same two operations returning the destination's sum afterwards.
int64_t AddWordCounts(WordCountMap& dst, const WordCountMap& src);
int64_t SubtractWordCounts(WordCountMap& dst, const WordCountMap& src);

// Sum of all counts.
int64_t SumWordCounts(const WordCountMap& map);

// A total kept in 32 bits never wraps: below 0 it is 0, above the range the maximum.
uint32_t ClampTotal(int64_t total);

}  // namespace cv
