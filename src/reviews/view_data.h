// The saved filter ("Filtro"): a name, whether it shows the articles of all reviews or
// of chosen ones, and up to three criteria joined by AND, OR or AND NOT. Stored as one
// VIEWS row and one QVIEWS row per selected review; carried between installations as
// the filter file (".CVF", cp1252 text, one value a line).
//
// Invariants:
// - `reviewIds` and `selected` have the same length; the ids come from the review list
//   in its order (a filter read from a file appends the file's entries behind them).
// - A criterion is used only when the operator before it is not 0; the first only
//   when `type1` >= 0. A negative `type1` switches the criteria off and keeps the
//   first row's kind as its complement (~kind).
// - The VALUE texts end up inside the article table's filter expression, so a filter
//   read from a file keeps only values its criteria allow, written again by the
//   program (a number or a time in decimal); anything else refuses the file.
#pragma once
#include <cstdint>
#include <istream>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "reviews/query.h"

namespace cv {

// Criterion kinds (TYPE).
enum ViewCriterion : int32_t {
  kCritNone = -1,
  kCritUnread = 0,
  kCritRead = 1,
  kCritDay = 2,
  kCritWeek = 3,
  kCritMonth = 4,
  kCritCategory = 5,
  kCritRelevance = 6,
};

// Comparisons (COMP) of the day, week, month and relevance kinds.
enum ViewComparison : int32_t {
  kDayToday = 0,
  kDayYesterday = 1,
  kDayBefore = 2,
  kDayAfter = 3,
  kDayOn = 4,
  kDayBeforeYesterday = 5,
  kPeriodCurrent = 0,   // week or month
  kPeriodPrevious = 1,
  kPeriodOfDayAlt = 2,  // read like kPeriodOfDay by the filter expression
  kPeriodOfDay = 5,
  kRelEqual = 0,
  kRelLess = 1,
  kRelDifferent = 2,
  kRelGreater = 5,
};

// Operators (OP) joining criterion 1 to 2 and 2 to 3.
enum ViewOperator : int32_t { kOpNone = 0, kOpAnd = 1, kOpOr = 2, kOpAndNot = 3 };

// What the VALUE text of a criterion holds.
enum class ViewValueKind { kNone, kDate, kCategory, kNumber, kUnknown };
ViewValueKind ValueKindOf(int32_t type, int32_t comp);

class CViewData : public CFileData {
 public:
  CViewData() = default;

  // Lists rebuilt from the review list (every review unselected), id and name set,
  // all reviews shown, criteria off (-1), values empty, operators 0.
  void InitNew(int32_t newId, const std::string& newName);
  // Position of the first entry for the review; -1 when none, or when it is not
  // selected and the selection is not ignored.
  int FindQuery(int32_t reviewId, bool ignoreSelection) const;
  // Same name (case-sensitive), same ALL, same selection position by position, and
  // the criteria that are in use equal.
  bool IsEqual(const CViewData& other) const;

  // True when criterion n (1..3) takes part in the filter.
  bool CriterionUsed(int n) const;

  // Filter file. Load takes a fresh id from VIEWS (highest id over all rows + 1)
  // and fails on a cut file, an empty name, or a value/code the criteria do not allow
  // (LoadError() then says why; it is empty for a cut file).
  bool Save(std::ostream& file) override;
  bool Load(std::istream& file) override;
  // The reading itself, with the id given.
  bool LoadWithId(std::istream& file, int32_t newId);
  const std::string& LoadError() const { return loadError_; }

  // Tables (view_storage.cpp).
  void LoadFromDb(int32_t viewId);
  bool SaveToDb();

  std::vector<int32_t> reviewIds;
  std::vector<int32_t> selected;
  int32_t allReviews = 1;
  int32_t id = 0;
  int32_t type1 = -1, comp1 = -1;
  int32_t type2 = -1, comp2 = -1;
  int32_t type3 = -1, comp3 = -1;
  std::string value1, value2, value3;
  int32_t op1 = 0, op2 = 0;

 private:
  // `reviewIds` from the review list in its order, every entry unselected.
  void RebuildLists();
  // Checks the codes and re-formats the values of a filter read from a file.
  bool MendImported();

  std::string loadError_;
};

extern CViewData g_CurrentView;
extern CViewData g_CurrentViewSnapshot;

// Marks the VIEWS row of g_CurrentView's id deleted and removes its QVIEWS rows
// (QVIEWS is packed at once); false when VIEWS cannot be opened or holds no row of
// the filter (nothing was deleted), and for the built-in filter 0, which is never
// deleted.
bool DeleteCurrentView();
// Stores a filter read from a file as a new filter (unique name, new row, selection);
// false, with a message in `error` when given, when the row cannot be added.
bool SaveImportedView(CViewData& view, std::string* error = nullptr);
// The first of "name", "name 1", "name 2"... that none of `taken` bears, letter case
// ignored.
std::string UniqueViewName(const std::string& name, const std::vector<std::string>& taken);
// Appends the VIEWS row of a new filter (its id and name, every criterion off), to be
// filled by SaveToDb; false when the table cannot be written.
bool AppendNewView(int32_t id, const std::string& name);
// The id a new filter gets: the highest id over all VIEWS rows plus 1 (1 for an
// empty table); -1 when VIEWS cannot be read.
int32_t NextViewId();
// The NAME of the filter with this id; none when there is no such filter or VIEWS
// cannot be read.
std::optional<std::string> FindViewName(int32_t viewId);

}  // namespace cv
