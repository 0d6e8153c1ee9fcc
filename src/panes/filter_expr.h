// The xBase filter expressions that choose the articles of the list: the articles of
// a review node, of one of its date nodes or of every review (the history root), and
// the articles of a saved filter, optionally restricted to one review. Exports and
// publishing take the filter expression with a sort expression of their own.
//
// Fields are named with the article table's current name ("ARTICLES", or "ARCHIVE"
// while the archive is bound), as in "ARTICLES->ID=5". Every value that enters an
// expression is formatted from a number, never copied from stored text, so no filter
// value can change what the expression does.
//
// Dates are calendar dates of the local time zone: "yesterday", the start of a week
// and the months are counted in days of the calendar, so they stay right on the days
// daylight saving time starts or ends.
#pragma once
#include <cstdint>
#include <string>

#include "panes/pane_node.h"

namespace cv {

class CViewData;

// The expression of a review, date or history node (the review selection).
std::string ReviewSelectionExpression(const NodeRef& node);

// The expression of filter `filterId`, restricted to `reviewId` unless it is -1. With
// `load`, the filter's criteria are first read into g_CurrentView; otherwise
// g_CurrentView is used as it stands.
std::string BuildFilterExpression(int32_t filterId, int32_t reviewId, bool load);
// The same with the criteria of `view`, a filter read by its caller (a publication
// reads its filter into a copy of its own, leaving g_CurrentView to the list pane).
std::string BuildFilterExpression(const CViewData& view, int32_t filterId, int32_t reviewId);
// The review part of a filter's expression: "" for every review.
std::string BuildReviewRestriction(int32_t filterId, int32_t reviewId);
// Appends one criterion, joined by `op` (1 AND, 2 OR, 3 AND NOT) when `expression` is
// not empty. A combination without a meaning appends nothing.
void BuildCriterionExpression(std::string& expression, int type, int comparison, const std::string& value, int op);

// 1 (Monday) to 7 (Sunday) of the local date of `t`; -1 when it cannot be converted.
int IsoWeekday(int64_t t);

}  // namespace cv
