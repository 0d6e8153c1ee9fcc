// The filter sheet's decisions and the manager's texts for filters.
#include "reviews/view_page.h"

#include <algorithm>
#include <cstdlib>

#include "platform/string_table.h"
#include "reviews/query_cache.h"
#include "store/locale_date.h"

namespace cv {

int ComparisonItemOf(int32_t code) {
  if (code == 5) return 2;
  return code > 1 ? code + 1 : code;
}

int32_t ComparisonCodeOf(int item) {
  if (item == 2) return 5;
  return item > 2 ? item - 1 : item;
}

std::vector<int> ComparisonItemTexts(int32_t kind) {
  switch (kind) {
    case kCritDay: return {218, 219, 225, 237, 238, 224};
    case kCritWeek: return {220, 221, 224};
    case kCritMonth: return {222, 223, 224};
    case kCritRelevance: return {236, 237, 238, 239};
    default: return {};
  }
}

RowControls VisibleRowControls(const ViewRowState& row) {
  RowControls c;
  const int32_t code = ComparisonCodeOf(row.comparison);
  switch (row.kind) {
    case kCritDay:
      c.comparison = true;
      c.date = code == kDayBefore || code == kDayAfter || code == kDayOn;
      break;
    case kCritWeek:
    case kCritMonth:
      c.comparison = true;
      c.date = code != 0 && code != 1 && code != -1;
      break;
    case kCritCategory: c.category = true; break;
    // The relevance's comparison ("pari a", "inferiore a"...) goes with its number.
    case kCritRelevance:
      c.comparison = true;
      c.number = true;
      break;
    default: break;
  }
  return c;
}

ViewPageLayout LayoutOf(const ViewPageState& page) {
  ViewPageLayout l;
  const bool first = page.op1 != kOpNone;
  const bool second = first && page.op2 != kOpNone;
  l.rowShown[1] = first;
  l.rowShown[2] = second;
  l.rowEnabled[0] = page.criteriaOn;
  l.rowEnabled[1] = page.criteriaOn && first;
  l.rowEnabled[2] = page.criteriaOn && second;
  // A line stands in the place of each hidden row.
  l.separatorShown[0] = !l.rowShown[1];
  l.separatorShown[1] = !l.rowShown[2];
  l.op1Enabled = page.criteriaOn;
  l.op2Enabled = page.criteriaOn && first;
  l.reviewsEnabled = page.choice == 1;
  return l;
}

std::vector<ViewReviewItem> ReviewListItems() {
  std::vector<ViewReviewItem> out;
  CQueryLock lock(true);
  for (int i = 0; i < g_QueryCache.GetSize(); ++i) {
    const CQuery* q = g_QueryCache.GetAt(i);
    out.push_back({q->id, q->name, false});
  }
  return out;
}

namespace {

int CategoryIndexOf(const std::vector<ViewCategoryItem>& categories, int32_t id) {
  for (size_t i = 0; i < categories.size(); ++i)
    if (categories[i].id == id) return static_cast<int>(i);
  return -1;
}

ViewRowState LoadRow(int32_t kind, int32_t comp, const std::string& value,
                     const std::vector<ViewCategoryItem>& categories, int64_t now) {
  ViewRowState row;
  row.kind = kind;
  row.comparison = ComparisonItemOf(comp);
  row.date = now;
  switch (kind) {
    case kCritCategory: row.category = CategoryIndexOf(categories, std::atoi(value.c_str())); break;
    case kCritRelevance: row.number = std::atoi(value.c_str()); break;
    case kCritDay:
    case kCritWeek:
    case kCritMonth:
      if (!value.empty()) row.date = std::atoll(value.c_str());
      break;
    default: break;
  }
  return row;
}

void ReadRow(const ViewRowState& row, const std::vector<ViewCategoryItem>& categories, int32_t& comp,
             std::string& value) {
  comp = ComparisonCodeOf(row.comparison);
  switch (row.kind) {
    case kCritCategory:
      if (row.category >= 0 && row.category < static_cast<int>(categories.size()))
        value = std::to_string(categories[static_cast<size_t>(row.category)].id);
      break;
    case kCritRelevance: value = std::to_string(row.number); break;
    case kCritDay:
    case kCritWeek:
    case kCritMonth: value = std::to_string(row.date); break;
    default: break;  // a value of another kind stays as it was
  }
}

}  // namespace

ViewPageState LoadViewPage(const CViewData& view, const std::vector<ViewReviewItem>& reviews,
                           const std::vector<ViewCategoryItem>& categories, int64_t now) {
  ViewPageState page;
  page.name = view.name;
  page.choice = view.allReviews != 0 ? 0 : 1;
  page.criteriaOn = view.type1 >= 0;
  page.rows[0] = LoadRow(view.type1 >= 0 ? view.type1 : ~view.type1, view.comp1, view.value1, categories, now);
  page.rows[1] = LoadRow(view.type2, view.comp2, view.value2, categories, now);
  page.rows[2] = LoadRow(view.type3, view.comp3, view.value3, categories, now);
  page.op1 = view.op1;
  page.op2 = view.op2;
  for (ViewReviewItem item : reviews) {
    item.ticked = view.FindQuery(item.id, false) >= 0;
    page.reviews.push_back(std::move(item));
  }
  return page;
}

void ChangeRowKind(ViewRowState& row, int32_t kind) {
  if (row.kind == kind) return;
  row.kind = kind;
  row.comparison = 0;
}

void ReadViewPage(const ViewPageState& page, const std::vector<ViewCategoryItem>& categories, CViewData& view) {
  std::string name = page.name;
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  view.name = name;
  view.allReviews = page.choice == 1 ? 0 : 1;
  view.type1 = page.criteriaOn ? page.rows[0].kind : ~page.rows[0].kind;
  view.type2 = page.rows[1].kind;
  view.type3 = page.rows[2].kind;
  ReadRow(page.rows[0], categories, view.comp1, view.value1);
  ReadRow(page.rows[1], categories, view.comp2, view.value2);
  ReadRow(page.rows[2], categories, view.comp3, view.value3);
  view.op1 = page.op1;
  view.op2 = page.op2;
  for (const ViewReviewItem& item : page.reviews) {
    const int k = view.FindQuery(item.id, true);
    if (k >= 0) view.selected[static_cast<size_t>(k)] = item.ticked ? 1 : 0;
  }
}

int CheckViewPage(const CViewData& view, int32_t editedId, const std::optional<std::vector<StoredViewName>>& others) {
  if (view.name.empty()) return IDS_VIEW_NAME_MISSING;
  if (!others) return IDS_VIEW_NAME_TAKEN;
  for (const StoredViewName& other : *others)
    if (other.id != editedId && CompareTitles(other.name, view.name) == 0) return IDS_VIEW_NAME_TAKEN;
  if (view.allReviews == 0 && std::none_of(view.selected.begin(), view.selected.end(), [](int32_t s) { return s != 0; }))
    return IDS_VIEW_NO_REVIEW;
  return 0;
}

namespace {

std::string LeftTrimmed(std::string s) {
  const size_t k = s.find_first_not_of(" \t\r\n");
  return k == std::string::npos ? std::string() : s.substr(k);
}

std::string DescribeCriterion(int32_t kind, int32_t comp, const std::string& value,
                              const std::function<std::string(int32_t)>& categoryName,
                              const std::function<std::string(int64_t)>& shortDate) {
  if (kind < kCritUnread || kind > kCritRelevance) return " ";
  std::string text = LoadResString(IDS_VIEW_KIND_FIRST + kind);
  const std::string date = comp >= 2 ? shortDate(std::atoll(value.c_str())) : value;
  if (kind == kCritCategory) {
    text += " " + categoryName(std::atoi(value.c_str()));
  } else if (kind == kCritRelevance) {
    text += " " + value;
  } else if (kind >= kCritDay) {
    const size_t blank = text.find(' ');
    if (comp == 0 || comp == 1) {
      text = text.substr(0, blank == std::string::npos ? text.size() : blank + 1) +
             LoadResString(IDS_VIEW_PERIOD_FIRST + 2 * kind + comp);
    } else if (kind == kCritDay) {
      if (comp == kDayBefore) text = "con data " + LoadResString(IDS_VIEW_LESS) + " " + date;
      if (comp == kDayAfter) text = "con data " + LoadResString(IDS_VIEW_GREATER) + " " + date;
      if (comp == kDayOn) text = "del giorno " + date;
      if (comp == kDayBeforeYesterday) text = "dell'altro ieri";
    } else if (comp == kPeriodOfDay || comp == kPeriodOfDayAlt) {
      // The week or month of a given day: "della settimana del <day>".
      while (!text.empty() && text.back() == '.') text.pop_back();
      text += " del " + date;
    }
  }
  return text + " ";
}

std::string OperatorWord(int32_t op) {
  switch (op) {
    case kOpAnd: return LoadResString(IDS_VIEW_OP_AND);
    case kOpOr: return LoadResString(IDS_VIEW_OP_OR);
    case kOpAndNot: return LoadResString(IDS_VIEW_OP_AND_NOT);
    default: return "";
  }
}

}  // namespace

std::string DescribeViewCriteria(const CViewData& view, const std::function<std::string(int32_t)>& categoryName,
                                 const std::function<std::string(int64_t)>& shortDate) {
  if (view.type1 < 0) return LoadResString(IDS_VIEW_ALL);
  std::string text = DescribeCriterion(view.type1, view.comp1, view.value1, categoryName, shortDate);
  if (view.type2 != kCritNone && view.op1 > 0) {
    text += OperatorWord(view.op1) + " " + DescribeCriterion(view.type2, view.comp2, view.value2, categoryName, shortDate);
    if (view.type3 != kCritNone && view.op2 > 0)
      text += OperatorWord(view.op2) + " " + DescribeCriterion(view.type3, view.comp3, view.value3, categoryName, shortDate);
  }
  return LeftTrimmed(text);
}

std::string ExportFileName(const std::string& text, const std::string& extension, const std::string& fallback) {
  std::string out;
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) continue;
    if (std::string_view("<>:\"/\\").find(c) != std::string_view::npos) continue;
    out += c;
  }
  const size_t start = out.find_first_not_of(". ");
  out = start == std::string::npos ? std::string() : out.substr(start);
  if (out.size() > 200) out.resize(200);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (out.empty()) out = fallback;
  return out + extension;
}

}  // namespace cv
