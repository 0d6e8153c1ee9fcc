/*
 * Builds the picker's two-level list in two phases. Filters and their review ids are first copied
 * out of the tables under the table mutex, then the ids are turned into titles under the review
 * list's own locking. Flattening afterwards yields pointers into that tree, so the tree must stay
 * alive and unchanged while they are used.
 */
#include "panes/picker_model.h"

#include <map>
#include <utility>

#include "reviews/query_cache.h"
#include "reviews/review_tables.h"

namespace cv {

uint32_t PickerWord(int32_t filterId, int32_t reviewId) {
  // Filter 3 with review 5 gives 3 * 65536 + 5 = 196613. Only the low 16 bits of a review id
  // survive: 65541 would be stored as 5.
  return (static_cast<uint32_t>(filterId) << 16) | (static_cast<uint32_t>(reviewId) & 0xFFFFu);
}

uint32_t PickerEntry::Word() const { return PickerWord(filterId, reviewId); }

std::vector<PickerEntry> LoadPickerEntries() {
  struct FilterRow {
    int32_t id;
    std::string name;
    bool all;
    std::vector<int32_t> reviews;
  };
  std::vector<FilterRow> rows;
  {
    // The tables first, then the review list: the table mutex is never held while
    // waiting for the review list's lock.
    std::lock_guard<std::mutex> hold(review_store::TablesMutex());
    const ReviewTables& tables = review_store::Tables();
    if (tables.views == nullptr || !tables.views->Open(1)) return {};
    for (bool row = tables.views->Seek(0, "", "ID"); row; row = tables.views->Next())
      rows.push_back({tables.views->id, tables.views->name, tables.views->all != 0, {}});
    tables.views->Close();
    if (tables.qviews != nullptr) {
      for (FilterRow& f : rows) {
        // A filter that covers every review needs no rows from QVIEWS; its list is taken from the
        // review cache below.
        if (f.all || !tables.qviews->Open(1)) continue;
        for (bool row = tables.qviews->Seek(1, std::to_string(f.id), "ID"); row; row = tables.qviews->Next())
          f.reviews.push_back(tables.qviews->queryId);
        tables.qviews->Close();
      }
    }
  }
  std::vector<PickerEntry> entries;
  for (const FilterRow& f : rows) {
    std::map<std::string, int32_t> byTitle;
    if (f.all) {
      CQueryLock lock(true);
      // The map sorts by title, and of two reviews with one title the later id replaces the
      // earlier.
      for (int i = 0; i < g_QueryCache.GetSize(); ++i) byTitle[g_QueryCache.GetAt(i)->name] = g_QueryCache.GetAt(i)->id;
    } else {
      for (int32_t id : f.reviews) {
        std::string title = GetQueryName(id);
        // An id without a title gets no entry.
        if (!title.empty()) byTitle[std::move(title)] = id;
      }
    }
    PickerEntry filter;
    filter.filterId = f.id;
    filter.label = f.name;
    for (const auto& [title, id] : byTitle) {
      PickerEntry review;
      review.filterId = f.id;
      review.reviewId = id;
      review.label = title;
      filter.children.push_back(std::move(review));
    }
    entries.push_back(std::move(filter));
  }
  return entries;
}

std::vector<const PickerEntry*> FlattenPickerEntries(const std::vector<PickerEntry>& entries) {
  std::vector<const PickerEntry*> out;
  for (const PickerEntry& f : entries) {
    out.push_back(&f);
    for (const PickerEntry& r : f.children) out.push_back(&r);
  }
  return out;
}

}  // namespace cv
