// What the filter sheet ("Proprietà Filtro") decides, apart from its windows: how a
// filter's codes become the page's controls and back (the comparison items of each
// kind), which controls of a criterion row show, when rows and operator lists are
// shown or enabled, and the checks of OK (messages 162, 163, 164). Also the manager's
// description of a filter's criteria and the file names it suggests for exports.
//
// The sheet works on a copy of the filter; the opener keeps the copy only on OK.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "reviews/view_data.h"

namespace cv {

enum : int {
  IDS_VIEW_NAME_MISSING = 162,    // "Il Filtro deve avere un nome."
  IDS_VIEW_NAME_TAKEN = 163,      // "Il nome del Filtro deve essere unico."
  IDS_VIEW_NO_REVIEW = 164,       // "Almeno una Rassegna deve essere selezionata."
  IDS_VIEW_KIND_FIRST = 211,      // + kind: the start of a criterion's description
  IDS_VIEW_PERIOD_FIRST = 214,    // + 2 kind + comparison: "oggi", "ieri", "settimana corrente"...
  IDS_VIEW_OP_AND = 227,          // " E"
  IDS_VIEW_OP_AND_NOT = 228,      // " MA NON"
  IDS_VIEW_OP_OR = 229,           // " O"
  IDS_VIEW_ALL = 230,             // "Tutte"
  IDS_VIEW_LESS = 237,            // "inferiore a"
  IDS_VIEW_GREATER = 238,         // "superiore a"
  IDS_VIEW_SHEET_CAPTION = 749,   // "Proprietà Filtro"
};

// Comparison code (COMP) <-> item of the comparison list: items 0, 1 keep their code,
// item 2 is code 5, items 3, 4, 5 are codes 2, 3, 4.
int ComparisonItemOf(int32_t code);
int32_t ComparisonCodeOf(int item);
// The texts (string numbers) of the comparison list of a kind, in item order; empty
// for the kinds without a comparison.
std::vector<int> ComparisonItemTexts(int32_t kind);

// A category as the row's category list shows it, in the list's order.
struct ViewCategoryItem {
  int32_t id = 0;
  std::string name;
};

// One criterion row's controls.
struct ViewRowState {
  int32_t kind = kCritNone;  // item of the kind list
  int comparison = -1;       // item of the comparison list
  int64_t date = 0;          // seconds since 1970
  int32_t number = 0;
  int category = -1;         // item of the category list
};

// Which of a row's value controls show.
struct RowControls {
  bool comparison = false;
  bool date = false;
  bool number = false;
  bool category = false;
};
RowControls VisibleRowControls(const ViewRowState& row);

// A review of the page's list.
struct ViewReviewItem {
  int32_t id = 0;
  std::string title;
  bool ticked = false;
};

struct ViewPageState {
  std::string name;
  int choice = 0;  // 0 all reviews, 1 the ticked ones
  std::vector<ViewReviewItem> reviews;
  bool criteriaOn = false;
  ViewRowState rows[3];
  int32_t op1 = kOpNone, op2 = kOpNone;
};

// Shown and enabled state of the rows and the operator lists.
struct ViewPageLayout {
  bool rowShown[3] = {true, false, false};
  bool rowEnabled[3] = {false, false, false};
  bool separatorShown[2] = {true, true};  // the lines in the places of rows 2 and 3
  bool op1Enabled = false;
  bool op2Enabled = false;
  bool reviewsEnabled = false;
};
ViewPageLayout LayoutOf(const ViewPageState& page);

// Every review (id, title) in the order of the review list, read under its lock.
std::vector<ViewReviewItem> ReviewListItems();

// The page loaded from a filter. `reviews` (id, title) in the review list's order;
// `now` is the date of a row whose value is not a date.
ViewPageState LoadViewPage(const CViewData& view, const std::vector<ViewReviewItem>& reviews,
                           const std::vector<ViewCategoryItem>& categories, int64_t now);
// A row whose kind changed: comparison back to the first item.
void ChangeRowKind(ViewRowState& row, int32_t kind);
// Reads the page into `view` (name trimmed at the end, the codes, the values by kind,
// each list row's tick into the first entry of its review).
void ReadViewPage(const ViewPageState& page, const std::vector<ViewCategoryItem>& categories, CViewData& view);

// A filter of the VIEWS table, as the uniqueness check reads it.
struct StoredViewName {
  int32_t id = 0;
  std::string name;
};
// The checks of OK on a read filter: 0 when accepted, else 162, 163 or 164. `others`
// are the stored filters (none when VIEWS could not be read: then 163).
int CheckViewPage(const CViewData& view, int32_t editedId, const std::optional<std::vector<StoredViewName>>& others);

// Every live filter (id, name) in NAME order; none when VIEWS cannot be read.
std::optional<std::vector<StoredViewName>> ListStoredViews();

// The manager's description of a filter's criteria: "Tutte" when off, else the texts
// of the used criteria joined by " E", " O", " MA NON". `categoryName` names a
// category id; `shortDate` writes a time as the user's short date.
std::string DescribeViewCriteria(const CViewData& view, const std::function<std::string(int32_t)>& categoryName,
                                 const std::function<std::string(int64_t)>& shortDate);

// A file name for an export from the row's text: the characters no file name may
// hold (< > : " / \ and control characters) removed, no leading dot or blank, at most
// 200 bytes, `fallback` when nothing is left; then `extension`.
std::string ExportFileName(const std::string& text, const std::string& extension, const std::string& fallback);

}  // namespace cv
