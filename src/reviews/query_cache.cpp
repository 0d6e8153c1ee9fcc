#include "reviews/query_cache.h"

#include <algorithm>
#include <stdexcept>

#include "platform/string_table.h"
#include "platform/xbase/xbase.h"
#include "reviews/query_storage.h"
#include "reviews/review_services.h"
#include "reviews/reviews_strings.h"
#include "reviews/text_tables.h"
#include "store/input_limits.h"

namespace cv {

QueryList g_QueryCache;

namespace {

ReviewServices* g_services = nullptr;

// The review services an entry point needs; null, with the message in `error`, while
// none are installed.
ReviewServices* Services(std::string* error) {
  if (!g_services && error) *error = LoadResString(IDS_REVIEW_SERVICES_MISSING);
  return g_services;
}

bool TitleTaken(const std::string& title) {
  for (int i = 0; i < g_QueryCache.GetSize(); ++i)
    if (CompareTitles(g_QueryCache.GetAt(i)->name, title) == 0) return true;
  return false;
}

// The first of base, "base 1", "base 2", ... that no title of the list bears.
std::string UniqueTitle(const std::string& base) {
  std::string candidate = base;
  for (int n = 1; TitleTaken(candidate); ++n) candidate = base + " " + std::to_string(n);
  return candidate;
}

int32_t NextQueryId() {
  int32_t highest = 0;
  for (int i = 0; i < g_QueryCache.GetSize(); ++i) highest = std::max(highest, g_QueryCache.GetAt(i)->id);
  return highest + 1;
}

int FindIndexById(int32_t id) {
  for (int i = 0; i < g_QueryCache.GetSize(); ++i)
    if (g_QueryCache.GetAt(i)->id == id) return i;
  return -1;
}

bool TitleFits(const std::string& title, std::string* error) {
  if (title.size() <= kMaxQueryTitle) return true;
  if (error) *error = LoadResString(IDS_REVIEW_TITLE_TOO_LONG);
  return false;
}

// The SECTIONS table keeps four digits of a code: a code outside would come back as 0.
// A file holding such codes is refused with the codes named (the first ten of them).
bool SectionsFit(const CQuery& query, std::string* error) {
  std::string outside;
  size_t count = 0;
  constexpr size_t kNamed = 10;
  for (const int32_t code : query.sections) {
    if (code >= kMinSectionCode && code <= kMaxSectionCode) continue;
    if (count++ < kNamed) outside += (outside.empty() ? "" : ", ") + std::to_string(code);
  }
  if (count == 0) return true;
  if (count > kNamed) outside += " e altri " + std::to_string(count - kNamed);
  if (error)
    *error = LoadResStringWith(IDS_SECTION_CODES_OUT_OF_RANGE, {std::to_string(kMinSectionCode),
                                                                 std::to_string(kMaxSectionCode), outside});
  return false;
}

}  // namespace

void SetReviewServices(ReviewServices* services) { g_services = services; }
ReviewServices* GetReviewServices() { return g_services; }

CQuery* QueryList::GetAt(int index) const {
  if (index < 0 || index >= GetSize()) throw std::invalid_argument("review list index out of range");
  return items_[static_cast<size_t>(index)].get();
}

CQuery* QueryList::Add(std::unique_ptr<CQuery> query) {
  items_.push_back(std::move(query));
  return items_.back().get();
}

void QueryList::RemoveAt(int index) {
  if (index < 0 || index >= GetSize()) throw std::invalid_argument("review list index out of range");
  items_.erase(items_.begin() + index);
}

void QueryList::SortByTitle() {
  std::stable_sort(items_.begin(), items_.end(),
                   [](const auto& a, const auto& b) { return CompareTitles(a->name, b->name) < 0; });
}

int CompareTitles(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int ca = g_FoldTable[Byte(a[i])];
    const int cb = g_FoldTable[Byte(b[i])];
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// ---- readers ----

bool IsQueryTitleUnique(const std::string& title, int32_t id) {
  CQueryLock lock(true);
  for (int i = 0; i < g_QueryCache.GetSize(); ++i) {
    const CQuery* q = g_QueryCache.GetAt(i);
    if (q->id != id && CompareTitles(q->name, title) == 0) return false;
  }
  return true;
}

int32_t GetQueryIdAt(int index) {
  CQueryLock lock(true);
  return g_QueryCache.GetAt(index)->id;
}

int32_t GetQueryIdByName(const std::string& title) {
  CQueryLock lock(true);
  for (int i = 0; i < g_QueryCache.GetSize(); ++i)
    if (g_QueryCache.GetAt(i)->name == title) return g_QueryCache.GetAt(i)->id;
  return -1;
}

void GetQueryCopy(CQuery& out, int32_t id) {
  CQueryLock lock(true);
  const int index = FindIndexById(id);
  if (index >= 0) out = *g_QueryCache.GetAt(index);
  else out = CQuery();
}

std::string GetQueryName(int32_t id) {
  CQueryLock lock(true);
  const int index = FindIndexById(id);
  return index >= 0 ? g_QueryCache.GetAt(index)->name : std::string();
}

int32_t IsQueryDisabled(int32_t id) {
  CQueryLock lock(true);
  const int index = FindIndexById(id);
  return index >= 0 ? g_QueryCache.GetAt(index)->flags : 0;
}

// ---- writers ----

bool SaveQuery(const CQuery& query, int parts, std::string* error) {
  // The caller holds the write side; taking it again costs nothing and keeps a
  // caller that forgot it from racing the readers.
  CQueryLock lock(false);
  ReviewServices* services = Services(error);
  if (!services) return false;
  if (!TitleFits(query.name, error)) return false;
  std::vector<std::pair<CQuery*, CQuery>> before;
  for (int i = 0; i < g_QueryCache.GetSize(); ++i) {
    CQuery* q = g_QueryCache.GetAt(i);
    if (q != &query && q->id == query.id) {
      before.emplace_back(q, *q);
      *q = query;
    }
  }
  int rowError = 0;
  if (review_store::SaveReview(query, parts, services->HighestSourceId(), &rowError)) return true;
  if (rowError != 0) {
    // Nothing was stored: the list shows the review as the tables still hold it.
    for (auto& [q, old] : before) *q = old;
  }
  if (error) {
    *error = LoadResString(rowError == xbase::kErrUnique ? IDS_REVIEW_TITLE_TAKEN : IDS_REVIEW_NOT_SAVED);
  }
  return false;
}

bool SaveQueryLocked(const CQuery& query, int parts, std::string* error) { return SaveQuery(query, parts, error); }

namespace {

// Gives a fresh id a clean start: the classifier's class of an earlier review of that
// id goes, and a new empty class is made.
void ResetClass(ReviewServices& services, int32_t id) {
  if (services.HasClass(id)) services.DeleteClass(id);
  services.AddClass(id);
}

}  // namespace

CQuery* CreateNewQuery(std::string* error) {
  CQueryLock lock(false);
  ReviewServices* services = Services(error);
  if (!services) return nullptr;
  auto query = std::make_unique<CQuery>();
  query->name = UniqueTitle(LoadResString(IDS_NEW_REVIEW));
  query->id = NextQueryId();
  // Rows that an earlier review of this id left behind go first.
  DeleteQuery(query->id);
  query->maxResults = CQuery::kDefaultMaxResults;
  CQuery* added = g_QueryCache.Add(std::move(query));
  review_store::AppendReview(*added);
  ResetClass(*services, added->id);
  return added;
}

int32_t AddImportedQuery(CQuery& query, std::string* error) {
  if (!SectionsFit(query, error)) return -1;
  CQueryLock lock(false);
  ReviewServices* services = Services(error);
  if (!services) return -1;
  const std::string base = query.name.empty() ? LoadResString(IDS_NEW_REVIEW) : query.name;
  const std::string title = UniqueTitle(base);
  if (!TitleFits(title, error)) return -1;
  query.name = title;
  query.id = NextQueryId();
  DeleteQuery(query.id);
  g_QueryCache.Add(std::make_unique<CQuery>(query));
  review_store::AppendReview(query);
  ResetClass(*services, query.id);
  review_store::ReplaceChildRows(query, services->HighestSourceId());
  return query.id;
}

bool DeleteQuery(int32_t id, std::string* error) {
  CQueryLock lock(false);
  // Without the services the review's articles and class would stay behind.
  ReviewServices* services = Services(error);
  if (!services) return false;
  services->DeleteClass(id);
  const int index = FindIndexById(id);
  if (index >= 0) g_QueryCache.RemoveAt(index);
  review_store::DeleteReviewRows(id);
  services->DeleteReviewArticles(id);
  return true;
}

bool MarkQueriesForReload(int32_t viewId, int64_t date) {
  CQueryLock lock(false);
  const int32_t state = date != 0 ? 2 : 0;
  std::vector<int32_t> ids;
  const bool some = viewId != -1 && review_store::ReviewsOfView(viewId, &ids);
  for (int i = 0; i < g_QueryCache.GetSize(); ++i) {
    CQuery* q = g_QueryCache.GetAt(i);
    if (some && std::find(ids.begin(), ids.end(), q->id) == ids.end()) continue;
    q->dateState = state;
    if (date != 0) q->date = date;
  }
  review_store::WriteReloadDates(!some, ids, state, date);
  return true;
}

bool LoadAllQueries(std::string* error) {
  FreeQueryList();
  CQueryLock lock(false);
  ReviewServices* services = Services(error);
  if (!services) return false;
  for (auto& query : review_store::LoadReviews(services->HighestSourceId()))
    g_QueryCache.Add(std::move(query));
  g_QueryCache.SortByTitle();
  return true;
}

void FreeQueryList() {
  CQueryLock lock(false);
  g_QueryCache.RemoveAll();
}

std::string GetQueryNameFromDb(int32_t id) { return review_store::ReadReviewName(id); }

std::string GetQueryTextChunk(const std::string& text, int k) {
  if (k < 0) return std::string();
  const size_t start = k == 0 ? 0 : review_store::kAndColumn + static_cast<size_t>(k - 1) * review_store::kPiece;
  const size_t length = k == 0 ? review_store::kAndColumn : review_store::kPiece;
  if (start >= text.size()) return std::string();
  return text.substr(start, length);
}

}  // namespace cv
