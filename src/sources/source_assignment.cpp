#include "sources/source_assignment.h"

#include <algorithm>
#include <mutex>

#include "reviews/query_cache.h"
#include "reviews/query_lock.h"
#include "reviews/review_tables.h"

namespace cv {
namespace {

// Every source id of the open table's rows of `reviewId`.
std::set<int> RowsOf(CCBPaper& table, int32_t reviewId) {
  std::set<int> ids;
  for (bool row = table.Seek(1, std::to_string(reviewId)); row; row = table.Next()) ids.insert(table.code);
  return ids;
}

bool Append(CCBPaper& table, int32_t reviewId, int source) {
  if (!table.AddNew()) return false;
  table.id = reviewId;
  table.code = source;
  return table.Update();
}

// One review's change; false when the table could not be opened or written.
bool ChangeReview(CCBPaper& table, SourceChange change, const std::set<int>& checked, int32_t reviewId) {
  if (!table.Open(0)) return false;
  bool ok = true;
  std::set<int> keep;
  if (change == SourceChange::kAdd) keep = RowsOf(table, reviewId);
  if (change == SourceChange::kRemove) {
    for (bool row = table.Seek(1, std::to_string(reviewId)); row; row = table.Next()) {
      if (checked.count(table.code) != 0 && table.table()->Delete() == 0) table.set_modified(true);
    }
  } else {
    review_store::RemoveRows(table, reviewId);
    keep.insert(checked.begin(), checked.end());
    for (int source : keep) ok = Append(table, reviewId, source) && ok;
  }
  table.Close();
  return ok;
}

}  // namespace

int ApplySourceChange(SourceChange change, const std::set<int>& checkedSources,
                      const std::vector<int32_t>& checkedReviews) {
  if (checkedSources.empty()) return kTextNoSourceChecked;
  if (checkedReviews.empty()) return kTextNoReviewChecked;
  bool ok = true;
  {
    std::lock_guard<std::mutex> hold(review_store::TablesMutex());
    CCBPaper* table = review_store::Tables().papers;
    for (int32_t review : checkedReviews) ok = table && ChangeReview(*table, change, checkedSources, review) && ok;
  }
  ok = LoadAllQueries() && ok;
  return ok ? kTextSourcesChanged : kTextSourcesTableFailed;
}

std::set<int> ReviewSourceIds(int32_t reviewId, bool* opened) {
  std::lock_guard<std::mutex> hold(review_store::TablesMutex());
  CCBPaper* table = review_store::Tables().papers;
  const bool open = table && table->Open(1);
  if (opened) *opened = open;
  if (!open) return {};
  std::set<int> ids = RowsOf(*table, reviewId);
  table->Close();
  return ids;
}

std::set<int> SourcesUsedByReviews(bool* opened) {
  std::lock_guard<std::mutex> hold(review_store::TablesMutex());
  CCBPaper* table = review_store::Tables().papers;
  const bool open = table && table->Open(1);
  if (opened) *opened = open;
  if (!open) return {};
  std::set<int> ids;
  for (bool row = table->Seek(0, "", "ID"); row; row = table->Next()) ids.insert(table->code);
  table->Close();
  return ids;
}

std::vector<ReviewName> ReviewsByName() {
  std::vector<ReviewName> out;
  {
    CQueryLock lock(true);
    for (int i = 0; i < g_QueryCache.GetSize(); ++i) {
      const CQuery* q = g_QueryCache.GetAt(i);
      out.push_back({q->id, q->name});
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const ReviewName& a, const ReviewName& b) { return CompareTitles(a.name, b.name) < 0; });
  return out;
}

}  // namespace cv
