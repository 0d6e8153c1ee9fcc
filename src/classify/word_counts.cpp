#include "classify/word_counts.h"

#include <limits>

namespace cv {
namespace {

int32_t SaturatingAdd(int32_t a, int32_t b) {
  const int64_t s = int64_t{a} + b;
  if (s > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (s < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(s);
}

// Small documents are merged by lookups; when the two maps are of a similar size one
// walk of both in order is cheaper than a lookup per entry.
bool WalkBoth(const WordCountMap& dst, const WordCountMap& src) {
  return src.size() * 16 > dst.size();
}

}  // namespace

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

int64_t MergeWordCounts(WordCountMap& dst, const WordCountMap& src) {
  int64_t delta = 0;
  auto add = [&delta](int32_t& slot, int32_t n) {
    const int32_t before = slot;
    slot = SaturatingAdd(slot, n);
    delta += int64_t{slot} - before;
  };
  if (WalkBoth(dst, src)) {
    auto d = dst.begin();
    for (const auto& [hash, n] : src) {
      while (d != dst.end() && d->first < hash) ++d;
      if (d != dst.end() && d->first == hash) {
        add(d->second, n);
      } else {
        d = dst.emplace_hint(d, hash, 0);
        add(d->second, n);
      }
      ++d;
    }
  } else {
    for (const auto& [hash, n] : src) add(dst[hash], n);
  }
  return delta;
}

int64_t RemoveWordCounts(WordCountMap& dst, const WordCountMap& src) {
  int64_t delta = 0;
  auto sub = [&](WordCountMap::iterator it, int32_t n) {
    const int32_t before = it->second;
    const int64_t after = int64_t{before} - n;
    if (after <= 0) {
      delta -= before;
      return dst.erase(it);
    }
    it->second = static_cast<int32_t>(after);
    delta -= n;
    return std::next(it);
  };
  if (WalkBoth(dst, src)) {
    auto d = dst.begin();
    for (const auto& [hash, n] : src) {
      while (d != dst.end() && d->first < hash) ++d;
      if (d == dst.end()) break;
      if (d->first == hash) d = sub(d, n);
    }
  } else {
    for (const auto& [hash, n] : src) {
      const auto it = dst.find(hash);
      if (it != dst.end()) sub(it, n);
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
