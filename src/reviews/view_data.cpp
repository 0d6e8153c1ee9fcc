#include "reviews/view_data.h"

#include <cstdio>
#include <limits>

#include "platform/string_table.h"
#include "reviews/query_cache.h"
#include "reviews/reviews_strings.h"

namespace cv {

CViewData g_CurrentView;
CViewData g_CurrentViewSnapshot;

namespace {

void WriteLine(std::ostream& file, const std::string& text) { file << text << '\n'; }
void WriteNumber(std::ostream& file, int32_t value) { WriteLine(file, std::to_string(value)); }

bool ReadInt(std::istream& file, int32_t* value) {
  std::string line;
  if (!ReadFileLine(file, line)) return false;
  *value = ParseFileInt(line);
  return true;
}

// A decimal integer, blanks allowed around it and nothing else; false otherwise or
// when it lies outside [low, high].
bool ParseStrictInteger(const std::string& text, int64_t low, int64_t high, int64_t* out) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < n && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  const size_t digitsStart = i;
  int64_t value = 0;
  for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value > (std::numeric_limits<int64_t>::max() - 9) / 10) return false;
    value = value * 10 + (text[i] - '0');
  }
  if (i == digitsStart) return false;
  while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i != n) return false;
  if (negative) value = -value;
  if (value < low || value > high) return false;
  *out = value;
  return true;
}

}  // namespace

ViewValueKind ValueKindOf(int32_t type, int32_t comp) {
  switch (type) {
    case kCritDay:
      if (comp == kDayBefore || comp == kDayAfter || comp == kDayOn) return ViewValueKind::kDate;
      if (comp == kDayToday || comp == kDayYesterday || comp == kDayBeforeYesterday) return ViewValueKind::kNone;
      return ViewValueKind::kUnknown;
    case kCritWeek:
    case kCritMonth:
      if (comp == kPeriodOfDay || comp == kPeriodOfDayAlt) return ViewValueKind::kDate;
      if (comp == kPeriodCurrent || comp == kPeriodPrevious) return ViewValueKind::kNone;
      return ViewValueKind::kUnknown;
    case kCritCategory:
      return ViewValueKind::kCategory;
    case kCritRelevance:
      if (comp == kRelEqual || comp == kRelLess || comp == kRelGreater || comp == kRelDifferent)
        return ViewValueKind::kNumber;
      return ViewValueKind::kUnknown;
    case kCritUnread:
    case kCritRead:
      return ViewValueKind::kNone;
    default:
      return type < 0 ? ViewValueKind::kNone : ViewValueKind::kUnknown;
  }
}

void CViewData::RebuildLists() {
  reviewIds.clear();
  selected.clear();
  CQueryLock lock(true);
  for (int i = 0; i < g_QueryCache.GetSize(); ++i) {
    reviewIds.push_back(g_QueryCache.GetAt(i)->id);
    selected.push_back(0);
  }
}

void CViewData::InitNew(int32_t newId, const std::string& newName) {
  RebuildLists();
  id = newId;
  name = newName;
  allReviews = 1;
  type1 = type2 = type3 = -1;
  comp1 = comp2 = comp3 = -1;
  value1.clear();
  value2.clear();
  value3.clear();
  op1 = op2 = 0;
}

int CViewData::FindQuery(int32_t reviewId, bool ignoreSelection) const {
  for (size_t i = 0; i < reviewIds.size(); ++i) {
    if (reviewIds[i] != reviewId) continue;
    if (!ignoreSelection && (i >= selected.size() || selected[i] == 0)) return -1;
    return static_cast<int>(i);
  }
  return -1;
}

bool CViewData::IsEqual(const CViewData& other) const {
  if (name != other.name || allReviews != other.allReviews) return false;
  if (reviewIds.size() != other.reviewIds.size() || selected != other.selected) return false;
  if (type1 != other.type1 || comp1 != other.comp1 || value1 != other.value1 || op1 != other.op1) return false;
  if (op1 == 0) return true;
  if (type2 != other.type2 || comp2 != other.comp2 || value2 != other.value2 || op2 != other.op2) return false;
  if (op2 == 0) return true;
  return type3 == other.type3 && comp3 == other.comp3 && value3 == other.value3;
}

bool CViewData::CriterionUsed(int n) const {
  if (type1 < 0) return false;
  if (n >= 2 && op1 == kOpNone) return false;
  if (n >= 3 && op2 == kOpNone) return false;
  return n >= 1 && n <= 3;
}

bool CViewData::Save(std::ostream& file) {
  WriteLine(file, name);
  for (int32_t v : {allReviews, type1, type2, type3, comp1, comp2, comp3}) WriteNumber(file, v);
  WriteLine(file, value1);
  WriteLine(file, value2);
  WriteLine(file, value3);
  WriteNumber(file, op1);
  WriteNumber(file, op2);
  WriteNumber(file, static_cast<int32_t>(reviewIds.size()));
  for (size_t i = 0; i < reviewIds.size(); ++i) {
    WriteNumber(file, reviewIds[i]);
    WriteNumber(file, i < selected.size() ? selected[i] : 0);
  }
  return true;
}

bool CViewData::Load(std::istream& file) {
  loadError_.clear();
  const int32_t newId = NextViewId();
  if (newId < 0) {
    loadError_ = LoadResString(IDS_VIEW_APPEND_FAILED);
    return false;
  }
  return LoadWithId(file, newId);
}

bool CViewData::LoadWithId(std::istream& file, int32_t newId) {
  loadError_.clear();
  std::string fileName;
  if (!ReadFileLine(file, fileName) || fileName.empty()) return false;
  InitNew(newId, fileName);
  for (int32_t* field : {&allReviews, &type1, &type2, &type3, &comp1, &comp2, &comp3})
    if (!ReadInt(file, field)) return false;
  for (std::string* value : {&value1, &value2, &value3})
    if (!ReadFileLine(file, *value)) return false;
  int32_t count = 0;
  if (!ReadInt(file, &op1) || !ReadInt(file, &op2) || !ReadInt(file, &count)) return false;
  for (int32_t i = 0; i < count; ++i) {
    int32_t reviewId = 0, flag = 0;
    if (!ReadInt(file, &reviewId) || !ReadInt(file, &flag)) return false;
    reviewIds.push_back(reviewId);
    selected.push_back(flag);
  }
  return MendImported();
}

bool CViewData::MendImported() {
  auto badCode = [this] {
    loadError_ = LoadResString(IDS_VIEW_FILE_BAD_CODE);
    return false;
  };
  if (allReviews != 0 && allReviews != 1) return badCode();
  // A switched-off first row keeps its kind as a complement: -1 .. -7.
  if (type1 < ~kCritRelevance || type1 > kCritRelevance) return badCode();
  for (int32_t type : {type2, type3})
    if (type < kCritNone || type > kCritRelevance) return badCode();
  for (int32_t op : {op1, op2})
    if (op < kOpNone || op > kOpAndNot) return badCode();
  for (int32_t& flag : selected) flag = flag != 0 ? 1 : 0;

  const int32_t types[3] = {type1, type2, type3};
  const int32_t comps[3] = {comp1, comp2, comp3};
  std::string* values[3] = {&value1, &value2, &value3};
  for (int n = 0; n < 3; ++n) {
    const ViewValueKind kind = ValueKindOf(types[n], comps[n]);
    const bool used = CriterionUsed(n + 1);
    if (used && kind == ViewValueKind::kUnknown) return badCode();
    std::string& value = *values[n];
    const bool needsValue = kind == ViewValueKind::kDate || kind == ViewValueKind::kCategory ||
                            kind == ViewValueKind::kNumber;
    if (value.empty() && !(used && needsValue)) continue;
    // Dates are times in seconds ("%ld", 32-bit where the files are written); the
    // other values are 32-bit numbers. A value of a criterion that needs none is a
    // leftover of an earlier kind: kept only when it is a number too.
    int64_t number = 0;
    const bool isDate = kind == ViewValueKind::kDate;
    const int64_t low = std::numeric_limits<int32_t>::min();
    const int64_t high = isDate ? std::numeric_limits<uint32_t>::max() : std::numeric_limits<int32_t>::max();
    if (!ParseStrictInteger(value, low, high, &number)) {
      std::string message = LoadResString(IDS_VIEW_FILE_BAD_VALUE);
      const size_t at = message.find("%s");
      const std::string shown = value.size() > 40 ? value.substr(0, 40) + "..." : value;
      if (at != std::string::npos) message.replace(at, 2, "\"" + shown + "\"");
      loadError_ = message;
      return false;
    }
    value = std::to_string(number);
  }
  return true;
}

}  // namespace cv
