// The source manager's changes to the sources of many reviews at once, written as the
// review-to-source rows of the PAPERS table, and the reads it and the subscription
// manager make of that table. GUI-free; the review tables are those attached to the
// review code (reviews/review_tables.h).
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace cv {

enum class SourceChange { kAdd, kSet, kRemove };

enum SourceManagerText : int {
  kTextNoReviewChecked = 730,
  kTextNoSourceChecked = 731,
  kTextSourcesChanged = 61213,
  kTextSourcesTableFailed = 61214,
};

// Add: each checked review keeps its sources and gains the checked ones (each once).
// Set: each checked review has exactly the checked sources. Remove: the checked sources
// leave each checked review. Then the review list is loaded again from the tables.
// Returns the text to show: kTextNoSourceChecked or kTextNoReviewChecked (nothing
// written), kTextSourcesTableFailed when the table could not be opened for a review
// (the other reviews are changed), kTextSourcesChanged otherwise.
int ApplySourceChange(SourceChange change, const std::set<int>& checkedSources,
                      const std::vector<int32_t>& checkedReviews);

// The sources of one review as the table holds them; `opened` false when the table
// could not be read (the set is then empty).
std::set<int> ReviewSourceIds(int32_t reviewId, bool* opened = nullptr);
// The sources any review uses.
std::set<int> SourcesUsedByReviews(bool* opened = nullptr);

// Every review's id and name in name order (letter case ignored), read under the
// review list's lock: the order the review lists and combos show.
struct ReviewName {
  int32_t id;
  std::string name;
};
std::vector<ReviewName> ReviewsByName();

}  // namespace cv
