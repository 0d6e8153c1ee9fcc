// Word counts of the classifier. Words are kept only as 31-bit hashes in ordered
// maps, so a document is scored by one ordered lookup per distinct word and no
// bucket stores strings. Counts in a learned map are always above 0: subtracting
// removes an entry that reaches 0, and adding saturates instead of wrapping.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "reviews/word_extract.h"

namespace cv {

// Word hash (31 bits, ascending) -> occurrences.
using WordCountMap = std::map<uint32_t, int32_t>;
// Words come from the word counter as a `WordMap` (word -> occurrences).

// The 31-bit hash of an already case-folded word. The bytes count as signed 8-bit
// values and the arithmetic wraps at 32 bits, so stored files keep their meaning:
// h = 0, a = 63689; per byte h = h * a + c, a = a * 378551; result h & 0x7FFFFFFF.
uint32_t HashWord(std::string_view foldedWord);

// Adds every source count to the destination (creating entries). Returns the change
// of the destination's sum, so a caller that keeps the total needs no second walk.
int64_t MergeWordCounts(WordCountMap& dst, const WordCountMap& src);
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
