// The articles an export takes: which (a filter expression in the table engine's xBase
// language), in which order (source, download date, relevance highest first), and the
// walk that hands them out one at a time.
//
// A walk owns its row holder, so an export and a publication may walk at the same
// time. The HTML export and the archive export share the walk; publishing uses it too.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "panes/row_cache.h"

namespace cv {

class CViewData;

// Where the rows of an export come from. Begin starts a walk over the articles that
// `filter` selects, in the export order; Next hands out the next one, null at the end.
class ExportRowSource {
 public:
  virtual ~ExportRowSource() = default;
  // `skipText` leaves the page text unread (index-only exports); `rawText` hands the
  // TEXT memo over unchanged in the attachment field (the archive export).
  virtual void Begin(const std::string& filter, bool skipText, bool rawText) = 0;
  virtual std::unique_ptr<CCache::CListRow> Next() = 0;
};

// The walk over the article table.
class ExportRowWalk : public ExportRowSource {
 public:
  ExportRowWalk();
  ~ExportRowWalk() override;
  void Begin(const std::string& filter, bool skipText, bool rawText) override;
  std::unique_ptr<CCache::CListRow> Next() override;

 private:
  std::unique_ptr<CCache> holder_;
  std::unique_ptr<ListRowWalk> walk_;
  bool skipText_ = false;
  bool rawText_ = false;
};

// "T->PAPER+DTOS(T->DATE)+STR(1000-T->RELEVANCE,4,0)" with T the article table's name.
std::string ExportOrderExpression();

// The expression of a review node (year, month and day 0), or of one of its date nodes;
// review id 0 selects every article.
std::string ReviewDateExpression(int32_t reviewId, int year, int month, int day);

// One walk of a filter export: a review of the filter with its expression.
struct ExportSelection {
  int32_t reviewId = 0;
  std::string reviewName;
  std::string expression;
};

// The walks of filter `filterId`, read into g_CurrentView first: with review id -1 one
// per review of the filter (those selected, or all listed while the filter takes every
// review) in the order of the review list, skipping a review whose expression is empty,
// and for a filter over every review a last walk ("-") over the articles of no listed
// review, as the filter's list shows them too; with a review id that one review ("-" as its name when the list lacks it). The caller
// holds the review list's read lock.
std::vector<ExportSelection> SelectFilterReviews(int32_t filterId, int32_t reviewId);
// The same with the filter read into `view` (a publication's own copy).
std::vector<ExportSelection> SelectFilterReviews(CViewData& view, int32_t filterId, int32_t reviewId);

}  // namespace cv
