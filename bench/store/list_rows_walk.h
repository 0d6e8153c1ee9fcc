// The filtered walk that fills list rows, as the store's and the panes' benchmarks
// measure it: the records of a filter with their page texts skipped, each copied into
// one list row. Returns the rows walked.
#pragma once
#include <benchmark/benchmark.h>

#include <string>

#include "store/cb_article.h"
#include "store/cb_relation.h"

namespace cv {

// The date range of the store's figure.
inline constexpr const char* kListRowsFilter = "ARTICLES->DATE>=STOD('20240101')";

inline long WalkListRows(CCBArticle& a, const std::string& filter, bool forward) {
  long rows = 0;
  a.Open(1);
  a.skipText = true;
  CRelation rel;
  rel.Init(&a, filter, "", forward);
  ListRowRecord row{};
  for (bool ok = rel.Top(0); ok; ok = rel.Skip(0)) {
    a.FillListRow(&row);
    ++rows;
  }
  benchmark::DoNotOptimize(row);
  rel.Free();
  a.skipText = false;
  a.Close();
  return rows;
}

}  // namespace cv
