/*
 * Turns a filter and a review choice into table engine expressions, then walks the rows they
 * select. SelectFilterReviews loads the filter into a view and builds one ExportSelection per
 * walk; the expression of each goes to Begin, and Next is called until it returns null.
 * g_QueryCache is read by index here without locking, which is why the caller must hold the review
 * list's lock.
 */
#include "export/jobs/export_walk.h"

#include "panes/filter_expr.h"
#include "panes/pane_node.h"
#include "reviews/query_cache.h"
#include "reviews/view_data.h"
#include "store/article_view.h"
#include "store/cb_article.h"

namespace cv {

ExportRowWalk::ExportRowWalk() = default;

ExportRowWalk::~ExportRowWalk() {
  // The walk was built on *holder_, so it has to go before the holder does.
  walk_.reset();
  holder_.reset();
}

void ExportRowWalk::Begin(const std::string& filter, bool skipText, bool rawText) {
  // A walk still running is dropped before its holder is changed; the holder itself is kept and
  // reused.
  walk_.reset();
  if (!holder_) holder_ = std::make_unique<CCache>();
  holder_->filter = filter;
  holder_->sortExpression = ExportOrderExpression();
  holder_->ascending = 1;
  skipText_ = skipText;
  rawText_ = rawText;
  walk_ = std::make_unique<ListRowWalk>(*holder_);
}

std::unique_ptr<CCache::CListRow> ExportRowWalk::Next() {
  if (!walk_) return nullptr;
  auto row = walk_->Next(skipText_, rawText_);
  // Dropping the finished walk makes later calls return null until the next Begin.
  if (!row) walk_.reset();
  return row;
}

std::string ExportOrderExpression() {
  // The walk reads the table the main window shows (current or archived articles).
  const std::string t = ShownArticleTable().name;
  // Relevance is subtracted from 1000 so that an ascending string sort puts the highest first: 90
  // gives " 910" and 20 gives " 980". The fixed width of 4 keeps the digits aligned.
  return t + "->PAPER+DTOS(" + t + "->DATE)+STR(1000-" + t + "->RELEVANCE,4,0)";
}

std::string ReviewDateExpression(int32_t reviewId, int year, int month, int day) {
  NodeRef node;
  node.reviewId = reviewId;
  node.year = year;
  node.month = month;
  node.day = day;
  // The first zero part decides the kind: 2024, 5, 0 is a month node, and a zero year means no
  // date node whatever month and day hold.
  if (year == 0) node.kind = reviewId != 0 ? NodeKind::kReview : NodeKind::kNoData;
  else if (month == 0) node.kind = NodeKind::kYear;
  else if (day == 0) node.kind = NodeKind::kMonth;
  else node.kind = NodeKind::kDay;
  return ReviewSelectionExpression(node);
}

std::vector<ExportSelection> SelectFilterReviews(int32_t filterId, int32_t reviewId) {
  return SelectFilterReviews(g_CurrentView, filterId, reviewId);
}

std::vector<ExportSelection> SelectFilterReviews(CViewData& view, int32_t filterId, int32_t reviewId) {
  view.LoadFromDb(filterId);
  std::vector<ExportSelection> walks;
  if (reviewId != -1) {
    ExportSelection one{reviewId, "-", BuildFilterExpression(view, filterId, reviewId)};
    for (int i = 0; i < g_QueryCache.GetSize(); ++i)
      if (g_QueryCache.GetAt(i)->id == reviewId) one.reviewName = g_QueryCache.GetAt(i)->name;
    walks.push_back(std::move(one));
    return walks;
  }
  for (int i = 0; i < g_QueryCache.GetSize(); ++i) {
    const CQuery& q = *g_QueryCache.GetAt(i);
    if (view.FindQuery(q.id, view.allReviews != 0) < 0) continue;
    std::string expression = BuildFilterExpression(view, filterId, q.id);
    if (expression.empty()) continue;
    walks.push_back({q.id, q.name, std::move(expression)});
  }
  if (view.allReviews != 0) {
    // The list of a filter over every review also shows the articles whose review is
    // gone (or was never in this installation): the export takes them too, last, under
    // no review's name, so that it holds what the list shows.
    std::string others;
    // With reviews 3 and 7 listed this gives T->ID<>3.AND.T->ID<>7, T being the table's name; with
    // none listed the filter's expression stands alone.
    for (int i = 0; i < g_QueryCache.GetSize(); ++i) {
      if (!others.empty()) others += ".AND.";
      others += ShownArticleTable().name + "->ID<>" + std::to_string(g_QueryCache.GetAt(i)->id);
    }
    std::string expression = BuildFilterExpression(view, filterId, -1);
    if (!others.empty()) expression = "(" + others + ").AND.(" + expression + ")";
    walks.push_back({-1, "-", std::move(expression)});
  }
  return walks;
}

}  // namespace cv
