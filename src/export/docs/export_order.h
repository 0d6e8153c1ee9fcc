// The order and the group texts the document exports take from the export records.
#pragma once
#include <array>
#include <string>

#include "export/export_entry.h"

namespace cv {

// Sorts articles by filter, review, source and title, each without regard to case;
// equal articles keep their order.
void SortArticlesByFilterReviewSource(EntryList& articles);

// The heading text of a group: 1 the date in the user's short form, 2 the filter,
// 3 the review, 4 the source; empty for any other key.
std::string ArticleGroupText(const CEntry& entry, int key);

}  // namespace cv

namespace cv {

// Sorts articles by the group keys (0 none, 1 date, 2 filter, 3 review, 4 source) in
// their order, then by source unless a key is the source, then by title; names without
// regard to case; equal articles keep their order.
void SortArticlesByKeys(EntryList& articles, const std::array<int, 4>& keys);

}  // namespace cv
