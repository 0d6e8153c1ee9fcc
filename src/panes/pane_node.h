// What a node of the review tree stands for, with full ids: the tree's items, the
// list's two selections and the frame's commands on the selected node all speak it.
#pragma once
#include <cstdint>

namespace cv {

enum class NodeKind {
  kNoData,        // the history root "Cronologia" (or no selection): every article
  kReview,        // a press review under the history root
  kYear,          // date nodes of a review
  kMonth,
  kDay,
  kFilter,        // a saved filter
  kFilterReview,  // a press review listed under a filter
};

struct NodeRef {
  NodeKind kind = NodeKind::kNoData;
  int32_t reviewId = 0;  // review, date and filter-review nodes
  int32_t filterId = 0;  // filter and filter-review nodes
  int year = 0;          // date nodes: year; month from month nodes on; day in day nodes
  int month = 0;
  int day = 0;

  bool IsDate() const { return kind == NodeKind::kYear || kind == NodeKind::kMonth || kind == NodeKind::kDay; }
  bool IsFilterKind() const { return kind == NodeKind::kFilter || kind == NodeKind::kFilterReview; }
  bool operator==(const NodeRef&) const = default;
};

// 6 (the filter selection) for filters and the reviews under them, 3 otherwise.
inline int DisplayModeOf(const NodeRef& node) { return node.IsFilterKind() ? 6 : 3; }

}  // namespace cv
