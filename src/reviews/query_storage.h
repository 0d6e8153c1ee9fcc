// How a review is spread over the tables QUERIES, QUERYSTR, SECTIONS, PAPERS, URLS and
// RSS. Used by the review list (query_cache.cpp), which holds its lock around every
// call; each function opens its tables through their wrappers and closes them again.
//
// A table that cannot be opened is reported by the return value (or skipped where
// the review list says so); nothing here touches the list.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "reviews/query.h"

namespace cv::review_store {

// Widths of the QUERIES text columns and of the QUERYSTR pieces.
constexpr size_t kAndColumn = 240;
constexpr size_t kNotColumn = 234;  // NOT holds a six-digit time prefix before the text
constexpr size_t kPiece = 255;
constexpr int kPieces = 8;

// A text as the QUERIES column (`head`, at most the column's width) and the QUERYSTR
// continuation (`tail`, laid out in pieces of 255) hold it. No piece ends in a blank
// that matters: such blanks open the next piece instead, and the piece is filled up
// with blanks that reading trims. Leading blanks of the text are dropped.
struct SplitText {
  std::string head;
  std::string tail;
};
SplitText SplitForStorage(const std::string& text, size_t headWidth);
// The text read back from the column and the joined continuation.
std::string JoinStored(const std::string& head, const std::string& tail, size_t headWidth);

// Rewrites the QUERIES row of an existing review and its QUERYSTR row, then the child
// tables named by `parts`. False when QUERIES cannot be opened for writing, the review
// has no row, the row is refused (a title another row bears: the NOME tag is unique),
// or a child table cannot be reopened for its appends. When the QUERIES row itself was
// not written nothing was, and `rowError` (when given) receives the engine's code, or
// xbase::kErrNoRecord for a missing row; it is 0 otherwise.
bool SaveReview(const CQuery& query, int parts, int32_t highestSource, int* rowError = nullptr);

// Appends the QUERIES and QUERYSTR rows of a new review; false when the append fails.
bool AppendReview(const CQuery& query);

// Replaces every child row of the review (sections, sources, URL and feed entries).
bool ReplaceChildRows(const CQuery& query, int32_t highestSource);

// Removes every row of the id from all six tables, then packs QUERIES when it changed.
void DeleteReviewRows(int32_t id);

// Builds the reviews stored in the tables, in NOME order; tables that cannot be opened
// are skipped.
std::vector<std::unique_ptr<CQuery>> LoadReviews(int32_t highestSource);

// The reviews that a filter covers: false when the filter covers all reviews (id -1,
// no readable VIEWS row, or ALL not 0); otherwise true with the QVIEWS review ids.
bool ReviewsOfView(int32_t viewId, std::vector<int32_t>* ids);

// Writes VDATE and DATE of the given reviews' QUERIES rows (every row when `all`).
void WriteReloadDates(bool all, const std::vector<int32_t>& ids, int32_t dateState, int64_t date);

// NOME of the review's QUERIES row; "" when the row or the table is missing.
std::string ReadReviewName(int32_t id);

}  // namespace cv::review_store
