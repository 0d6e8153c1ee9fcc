// The order and the group texts the document exports take from the export records.
#pragma once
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
