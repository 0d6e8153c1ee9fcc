// Storage of saved filters: one VIEWS row per filter, one QVIEWS row per selected review.
#include <algorithm>

#include "platform/string_table.h"
#include "reviews/query_cache.h"
#include "reviews/review_tables.h"
#include "reviews/reviews_strings.h"
#include "reviews/view_data.h"
#include "reviews/view_page.h"

namespace cv {

namespace {

std::string IdKey(int32_t id) { return std::to_string(id); }

// Highest ID over every VIEWS row, deleted ones included (they keep their key in the
// unique tag until the table is packed); the table is open.
int32_t HighestViewId(CCBView& views) {
  xbase::Table* t = views.table();
  const int field = t->FieldIndex("ID");
  int32_t highest = 0;
  // With no ID field the result is -1, which NextViewIdLocked passes on as a failure. An empty
  // table gives 0 instead, so its first filter gets id 1.
  if (field < 0) return -1;
  for (long recno = 1; recno <= t->RecordCount(); ++recno) {
    // One unreadable row fails the whole scan, because a maximum taken from part of the rows could
    // lead to an id already in use.
    if (t->Go(recno) != 0) return -1;
    highest = std::max<int32_t>(highest, static_cast<int32_t>(t->FieldLong(field)));
  }
  return highest;
}

// The caller holds TablesMutex and has VIEWS closed, since this opens and closes the shared table
// object itself. Ids 1, 2 and 7 give 8; -1 means that no id could be determined.
int32_t NextViewIdLocked() {
  const ReviewTables& tables = review_store::Tables();
  if (tables.views == nullptr || !tables.views->Open(1)) return -1;
  const int32_t highest = HighestViewId(*tables.views);
  tables.views->Close();
  return highest < 0 ? -1 : highest + 1;
}

void CopyToRow(const CViewData& view, CCBView& row) {
  row.id = view.id;
  row.name = view.name;
  row.all = view.allReviews;
  row.type[0] = view.type1;
  row.type[1] = view.type2;
  row.type[2] = view.type3;
  row.comp[0] = view.comp1;
  row.comp[1] = view.comp2;
  row.comp[2] = view.comp3;
  row.value[0] = view.value1;
  row.value[1] = view.value2;
  row.value[2] = view.value3;
  row.op[0] = view.op1;
  row.op[1] = view.op2;
}

// Appends the VIEWS row of a new filter: its id and name, every criterion off. The
// table is closed.
bool AppendViewRow(CCBView& v, int32_t id, const std::string& name) {
  if (!v.Open(0)) return false;
  bool ok = v.AddNew();
  if (ok) {
    v.id = id;
    v.name = name;
    v.type[0] = v.type[1] = v.type[2] = -1;
    ok = v.Update();
  }
  v.Close();
  return ok;
}

}  // namespace

// The id is not reserved: the lock ends on return, so two calls with no append between them give
// the same number.
int32_t NextViewId() {
  std::lock_guard<std::mutex> hold(review_store::TablesMutex());
  return NextViewIdLocked();
}

// An empty result means either that VIEWS could not be opened or that no row has this id.
std::optional<std::string> FindViewName(int32_t viewId) {
  std::lock_guard<std::mutex> hold(review_store::TablesMutex());
  const ReviewTables& tables = review_store::Tables();
  if (tables.views == nullptr || !tables.views->Open(1)) return std::nullopt;
  std::optional<std::string> name;
  if (tables.views->Seek(1, IdKey(viewId))) name = tables.views->name;
  tables.views->Close();
  return name;
}

// The lists are rebuilt first because the ticks below are set by position in reviewIds. When VIEWS
// has no row for the id, the name and criteria keep the values they had before the call.
void CViewData::LoadFromDb(int32_t viewId) {
  id = viewId;
  RebuildLists();
  std::lock_guard<std::mutex> hold(review_store::TablesMutex());
  const ReviewTables& tables = review_store::Tables();
  if (tables.views == nullptr) return;
  CCBQViews& qv = *tables.qviews;
  if (qv.Open(1)) {
    for (bool row = qv.Seek(1, IdKey(viewId)); row; row = qv.Next()) {
      // With reviewIds 4, 9, 12, a row for review 9 sets selected[1]. A row whose review is not in
      // the list is passed over.
      auto it = std::find(reviewIds.begin(), reviewIds.end(), qv.queryId);
      if (it != reviewIds.end()) selected[static_cast<size_t>(it - reviewIds.begin())] = 1;
    }
    qv.Close();
  }
  CCBView& v = *tables.views;
  if (!v.Open(1)) return;
  if (v.Seek(1, IdKey(viewId))) {
    name = v.name;
    allReviews = v.all;
    type1 = v.type[0];
    type2 = v.type[1];
    type3 = v.type[2];
    comp1 = v.comp[0];
    comp2 = v.comp[1];
    comp3 = v.comp[2];
    value1 = v.value[0];
    value2 = v.value[1];
    value3 = v.value[2];
    op1 = v.op[0];
    op2 = v.op[1];
  }
  v.Close();
}

// Updates an existing VIEWS row but never adds one, so a new filter needs its row appended
// beforehand. The review selection is not merged but rewritten as a whole.
bool CViewData::SaveToDb() {
  std::lock_guard<std::mutex> hold(review_store::TablesMutex());
  const ReviewTables& tables = review_store::Tables();
  if (tables.views == nullptr) return false;
  bool ok = true;
  CCBView& v = *tables.views;
  if (id > 0 && v.Open(0)) {
    if (v.Seek(1, IdKey(id))) {
      CopyToRow(*this, v);
      ok = v.Update();
    }
    v.Close();
  }
  CCBQViews& qv = *tables.qviews;
  if (!qv.Open(0)) return false;
  // The old rows go first, so that an unticked review loses its row and a ticked one does not get
  // a second.
  review_store::RemoveRows(qv, id);
  if (id > 0) {
    for (size_t i = 0; i < reviewIds.size(); ++i) {
      // A position beyond the end of `selected` counts as not ticked.
      if (i >= selected.size() || selected[i] == 0) continue;
      if (!qv.AddNew()) {
        ok = false;
        break;
      }
      qv.viewId = id;
      qv.queryId = reviewIds[i];
      // Update stands on the left of && so that it still runs after an earlier row has failed; the
      // other way round, one failure would skip all later writes.
      ok = qv.Update() && ok;
    }
  }
  qv.Close();
  return ok;
}

bool DeleteCurrentView() {
  // The filter of today's news can be neither changed nor deleted.
  if (g_CurrentView.id == 0) return false;
  std::lock_guard<std::mutex> hold(review_store::TablesMutex());
  const ReviewTables& tables = review_store::Tables();
  if (tables.views == nullptr) return false;
  CCBView& v = *tables.views;
  if (!v.Open(0)) return false;
  // This count alone decides the result at the end; trouble with the QVIEWS rows does not change
  // it.
  const int rows = review_store::RemoveRows(v, g_CurrentView.id);
  v.Close();
  CCBQViews& qv = *tables.qviews;
  if (qv.Open(0)) {
    const int removed = review_store::RemoveRows(qv, g_CurrentView.id);
    qv.Close();
    if (removed > 0) qv.PackIfModified();
  }
  // A filter that had no row was not deleted: its caller must not report success.
  return rows > 0;
}

bool AppendNewView(int32_t id, const std::string& name) {
  std::lock_guard<std::mutex> hold(review_store::TablesMutex());
  const ReviewTables& tables = review_store::Tables();
  return tables.views != nullptr && AppendViewRow(*tables.views, id, name);
}

// Each try starts from the original name: with "Press" and "Press 1" taken the result is "Press
// 2", not "Press 1 1". Names count as equal when CompareTitles returns 0.
std::string UniqueViewName(const std::string& name, const std::vector<std::string>& taken) {
  auto used = [&](const std::string& candidate) {
    return std::any_of(taken.begin(), taken.end(), [&](const std::string& t) { return CompareTitles(t, candidate) == 0; });
  };
  std::string candidate = name;
  for (int n = 1; used(candidate); ++n) candidate = name + " " + std::to_string(n);
  return candidate;
}

bool SaveImportedView(CViewData& view, std::string* error) {
  {
    std::lock_guard<std::mutex> hold(review_store::TablesMutex());
    const ReviewTables& tables = review_store::Tables();
    auto refuse = [&] {
      if (error) *error = LoadResString(IDS_VIEW_APPEND_FAILED);
      return false;
    };
    if (tables.views == nullptr) return refuse();
    CCBView& v = *tables.views;
    // The first of the name, "name 1", "name 2", ... that no filter bears.
    if (!v.Open(1)) return refuse();
    std::vector<std::string> names;
    for (bool row = v.Seek(0, "", "ID"); row; row = v.Next()) names.push_back(v.name);
    // Closed before NextViewIdLocked, which opens this same table object again.
    v.Close();
    view.name = UniqueViewName(view.name, names);
    // The id is taken again now: rows may have been added since the file was read.
    const int32_t newId = NextViewIdLocked();
    if (newId < 0) return refuse();
    // Either choice lies above every stored id: with newId 9, an id of 5 becomes 9, while 12 stays
    // 12.
    view.id = std::max(view.id, newId);
    if (!AppendViewRow(v, view.id, view.name)) return refuse();
  }
  // The block above ends first to release the mutex, which SaveToDb locks itself and which one
  // thread cannot lock twice. The appended row holds only the id and name with the criteria off;
  // this call fills in the rest and the selected reviews.
  view.SaveToDb();
  return true;
}

std::optional<std::vector<StoredViewName>> ListStoredViews() {
  std::lock_guard<std::mutex> hold(review_store::TablesMutex());
  const ReviewTables& tables = review_store::Tables();
  if (tables.views == nullptr || !tables.views->Open(1)) return std::nullopt;
  std::vector<StoredViewName> out;
  CCBView& v = *tables.views;
  // An empty table gives an empty list, which callers can tell from the missing value of a failed
  // open.
  for (bool row = v.Seek(0, "", "NAME"); row; row = v.Next()) out.push_back({v.id, v.name});
  v.Close();
  return out;
}

}  // namespace cv
