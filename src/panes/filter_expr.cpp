/*
 * Turns tree nodes and saved filters into xBase expression text. For a filter,
 * BuildFilterExpression joins two independent parts: the reviews it covers, from
 * BuildReviewRestriction, and up to three criteria, appended in order by BuildCriterionExpression.
 * For a node, ReviewSelectionExpression writes the whole expression itself. Both paths take the
 * table name from Table() while building, so an expression fits the table shown at that moment and
 * has to be built again when another is bound.
 */
#include "panes/filter_expr.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "platform/xbase/expr.h"
#include "reviews/review_tables.h"
#include "reviews/view_data.h"
#include "store/article_view.h"
#include "store/clock.h"

namespace cv {

namespace {

struct CivilDay {
  int year = 0, month = 0, day = 0;
};

// Formats twice: the first pass only measures the length, the second writes into a string of
// exactly that size, so no text is cut.
std::string Format(const char* format, auto... args) {
  const int n = std::snprintf(nullptr, 0, format, args...);
  std::string out(static_cast<size_t>(n), '\0');
  std::snprintf(out.data(), out.size() + 1, format, args...);
  return out;
}

// The alias of the table the list shows: the expressions run on the row cache's wrapper.
const char* Table() {
  // The per-thread string keeps the returned pointer valid after the return; the name is fetched
  // anew on each call because the shown table can change.
  thread_local std::string name;
  name = ShownArticleTable().name;
  return name.c_str();
}

// The local calendar date of `t`.
bool LocalDay(int64_t t, CivilDay& out) {
  std::tm tm{};
  if (!ToLocalTime(t, tm)) return false;
  out = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
  return true;
}

// Days are moved on the calendar (Julian day numbers), never by 86400 seconds.
CivilDay AddDays(const CivilDay& d, long days) {
  CivilDay out;
  xbase::CivilDate(xbase::JulianDay(d.year, d.month, d.day) + days, out.year, out.month, out.day);
  return out;
}

// Accepts a month outside 1 to 12 and carries it into the year, so callers can pass month - 1 or
// month + 1: month 0 of 2024 becomes December 2023.
CivilDay FirstOfMonth(int year, int month) {
  while (month < 1) {
    month += 12;
    --year;
  }
  while (month > 12) {
    month -= 12;
    ++year;
  }
  return {year, month, 1};
}

// A criterion value: decimal seconds since 1970, as a 64-bit time.
int64_t ValueTime(const std::string& value) { return std::strtoll(value.c_str(), nullptr, 10); }

// A criterion value as a number (a plain conversion: leading digits, else 0).
int ValueInt(const std::string& value) { return std::atoi(value.c_str()); }

std::string DayCriterion(const char* op, const CivilDay& d) {
  return Format("(%s%s->DATE%sSTOD('%04d%02d%02d'))", "", Table(), op, d.year, d.month, d.day);
}

// The start is included and the end is not, so adjoining weeks or months never share a day and no
// caller needs the last day of a month.
std::string RangeCriterion(const CivilDay& from, const CivilDay& to) {
  return Format("(%s%s->DATE>=STOD('%04d%02d%02d').AND.%s->DATE<STOD('%04d%02d%02d'))", "", Table(), from.year,
                from.month, from.day, Table(), to.year, to.month, to.day);
}

// The text of one criterion; "" for a combination without a meaning.
std::string CriterionText(int type, int comparison, const std::string& value) {
  switch (type) {
    case kCritUnread:
      return Format("(%s%s->READ=0)", "", Table());
    case kCritRead:
      return Format("(%s%s->READ<>0)", "", Table());
    case kCritDay: {
      CivilDay d;
      if (comparison == kDayToday || comparison == kDayYesterday || comparison == kDayBeforeYesterday) {
        if (!LocalDay(NowSeconds(), d)) return "";
        if (comparison == kDayYesterday) d = AddDays(d, -1);
        if (comparison == kDayBeforeYesterday) d = AddDays(d, -2);
        return DayCriterion("=", d);
      }
      const char* op = comparison == kDayBefore ? "<" : comparison == kDayAfter ? ">" : comparison == kDayOn ? "=" : nullptr;
      if (op == nullptr || !LocalDay(ValueTime(value), d)) return "";
      return DayCriterion(op, d);
    }
    case kCritWeek:
    case kCritMonth: {
      if (comparison != kPeriodCurrent && comparison != kPeriodPrevious && comparison != kPeriodOfDayAlt &&
          comparison != kPeriodOfDay)
        return "";
      const int64_t t = (comparison == kPeriodCurrent || comparison == kPeriodPrevious) ? NowSeconds() : ValueTime(value);
      CivilDay d;
      if (!LocalDay(t, d)) return "";
      if (type == kCritWeek) {
        // Steps back to the Monday of the week: Wednesday 6 March 2024 is weekday 3, so two days
        // back gives 4 March. The current week then runs from 20240304 to before 20240311, the
        // previous one from 20240226 to before 20240304.
        const CivilDay monday = AddDays(d, -(IsoWeekday(t) - 1));
        if (comparison == kPeriodPrevious) return RangeCriterion(AddDays(monday, -7), monday);
        return RangeCriterion(monday, AddDays(monday, 7));
      }
      if (comparison == kPeriodPrevious) return RangeCriterion(FirstOfMonth(d.year, d.month - 1), FirstOfMonth(d.year, d.month));
      return RangeCriterion(FirstOfMonth(d.year, d.month), FirstOfMonth(d.year, d.month + 1));
    }
    case kCritCategory:
      return Format("(%s%s->ATTR=%d)", "", Table(), ValueInt(value));
    case kCritRelevance: {
      // Only the four comparisons with an operator: any other would leave an
      // expression without one, which selects nothing at all.
      const char* op = comparison == kRelEqual       ? "="
                       : comparison == kRelLess      ? "<"
                       : comparison == kRelDifferent ? "<>"
                       : comparison == kRelGreater   ? ">"
                                                     : nullptr;
      if (op == nullptr) return "";
      return Format("(%s->RELEVANCE%s%d)", Table(), op, ValueInt(value));
    }
    default:
      return "";
  }
}

}  // namespace

int IsoWeekday(int64_t t) {
  std::tm tm{};
  if (!ToLocalTime(t, tm)) return -1;
  return tm.tm_wday == 0 ? 7 : tm.tm_wday;
}

// The joining operator is written only after an earlier criterion. Each criterion text carries its
// own parentheses, so .NOT. covers all of a date range and not just its first comparison.
void BuildCriterionExpression(std::string& expression, int type, int comparison, const std::string& value, int op) {
  const std::string text = CriterionText(type, comparison, value);
  if (!expression.empty()) {
    if (op == kOpAnd) expression += ".AND.";
    if (op == kOpOr) expression += ".OR.";
    if (op == kOpAndNot) expression += ".AND..NOT.";
  }
  if (!text.empty()) expression += text;
}

// An explicit review wins and reads no table. Otherwise the filter's row in views is checked for
// its "all" flag, and only without it are the linked reviews collected from qviews. No ids at all,
// whether from the flag or from a filter without linked rows, gives "", which means no
// restriction.
std::string BuildReviewRestriction(int32_t filterId, int32_t reviewId) {
  std::vector<int32_t> ids;
  if (reviewId != -1) {
    ids.push_back(reviewId);
  } else {
    std::lock_guard<std::mutex> hold(review_store::TablesMutex());
    const ReviewTables& tables = review_store::Tables();
    const std::string key = std::to_string(filterId);
    bool all = false;
    if (tables.views != nullptr && tables.views->Open(1)) {
      all = tables.views->Seek(1, key, "ID") && tables.views->all != 0;
      tables.views->Close();
    }
    if (!all && tables.qviews != nullptr && tables.qviews->Open(1)) {
      for (bool row = tables.qviews->Seek(1, key, "ID"); row; row = tables.qviews->Next())
        ids.push_back(tables.qviews->queryId);
      tables.qviews->Close();
    }
  }
  std::string out;
  for (int32_t id : ids) {
    if (!out.empty()) out += ".OR.";
    out += Format("%s->ID=%d", Table(), id);
  }
  return out;
}

std::string BuildFilterExpression(int32_t filterId, int32_t reviewId, bool load) {
  if (load) g_CurrentView.LoadFromDb(filterId);
  return BuildFilterExpression(g_CurrentView, filterId, reviewId);
}

std::string BuildFilterExpression(const CViewData& v, int32_t filterId, int32_t reviewId) {
  const std::string restriction = BuildReviewRestriction(filterId, reviewId);
  std::string criteria;
  if (v.type1 >= 0) {
    BuildCriterionExpression(criteria, v.type1, v.comp1, v.value1, kOpNone);
    // The operators also end the chain: without op1 the second and third criteria are both
    // ignored, without op2 only the third.
    if (v.op1 != kOpNone) BuildCriterionExpression(criteria, v.type2, v.comp2, v.value2, v.op1);
    if (v.op1 != kOpNone && v.op2 != kOpNone) BuildCriterionExpression(criteria, v.type3, v.comp3, v.value3, v.op2);
  }
  if (restriction.empty()) {
    if (criteria.empty()) return Format("%s->ID<>-1", Table());
    return Format("%s->ID<>-1.AND.(%s)", Table(), criteria.c_str());
  }
  if (criteria.empty()) return restriction;
  // Both parts need parentheses: .AND. binds tighter than .OR., so a bare "ID=3.OR.ID=7" would
  // apply the criteria to review 7 only.
  return "(" + restriction + ").AND.(" + criteria + ")";
}

std::string ReviewSelectionExpression(const NodeRef& node) {
  const char* t = Table();
  switch (node.kind) {
    case NodeKind::kReview:
    case NodeKind::kFilterReview:
      return Format("%s->ID=%d", t, node.reviewId);
    case NodeKind::kYear:
      // DTOS gives yyyymmdd text, so the bounds are compared as text and need not be real dates:
      // day 00 lies below every day of the month and 31 is never below the last one, even in
      // February.
      return Format("%s->ID=%d.AND.DTOS(%s->DATE)>=\"%04d0000\".AND.DTOS(%s->DATE) <= \"%04d1231\"", t, node.reviewId,
                    t, node.year, t, node.year);
    case NodeKind::kMonth:
      return Format("%s->ID=%d.AND.DTOS(%s->DATE)>=\"%04d%02d00\".AND.DTOS(%s->DATE)<=\"%04d%02d31\"", t,
                    node.reviewId, t, node.year, node.month, t, node.year, node.month);
    case NodeKind::kDay:
      return Format("%s->ID=%d.AND.DTOS(%s->DATE)=\"%04d%02d%02d\"", t, node.reviewId, t, node.year, node.month,
                    node.day);
    default:
      return Format("%s->ID<>-1", t);
  }
}

}  // namespace cv
