// The review list: every review of the user, held once per process in `g_QueryCache`
// and kept in step with the tables by the functions below.
//
// Invariants:
// - The list owns its reviews. Every read of the list or of a review in it happens
//   under the read side of CQueryLock::s_QC_lock, every change under the write side.
//   Long work takes a copy (GetQueryCopy) and lets go of the lock.
// - Ids are unique in the list; titles are unique without regard to case as far as
//   creation, import and the review sheet ensure it. After LoadAllQueries the list
//   is sorted by title (case ignored); new and imported reviews are appended until
//   the next sort.
// - A new id is one more than the highest id in the list.
// - A title longer than the NOME column (240 characters) is refused, never cut.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "reviews/query.h"
#include "reviews/query_lock.h"

namespace cv {

class QueryList {
 public:
  // The caller holds the lock. GetAt throws std::invalid_argument on a bad index.
  int GetSize() const { return static_cast<int>(items_.size()); }
  CQuery* GetAt(int index) const;

  // Changes; the caller holds the write side.
  CQuery* Add(std::unique_ptr<CQuery> query);
  void RemoveAt(int index);
  void RemoveAll() { items_.clear(); }
  // Orders by title, letter case of code page 1252 ignored.
  void SortByTitle();

 private:
  std::vector<std::unique_ptr<CQuery>> items_;
};

extern QueryList g_QueryCache;

// Widest title the QUERIES table holds.
constexpr size_t kMaxQueryTitle = 240;
// Parts of SaveQuery.
enum : int {
  kSaveSections = 1,
  kSaveSources = 2,
  kSaveUrls = 4,
  kSaveFeeds = 8,
  kSaveAll = 15,
};

// Case-insensitive comparison of titles through the fold table: <0, 0, >0.
int CompareTitles(const std::string& a, const std::string& b);

// Readers: each takes the read side for its own duration.
bool IsQueryTitleUnique(const std::string& title, int32_t id);
int32_t GetQueryIdAt(int index);  // throws std::invalid_argument on a bad index
int32_t GetQueryIdByName(const std::string& title);
void GetQueryCopy(CQuery& out, int32_t id);
std::string GetQueryName(int32_t id);
int32_t IsQueryDisabled(int32_t id);

// Writers; each takes the write side (SaveQuery is meant for callers that already hold
// it, and takes it again, which the owner may).
// `error`, when given, receives a message for the user on a refusal. Those that need
// the review services (review_services.h) fail, changing nothing, while none are
// installed.
bool SaveQuery(const CQuery& query, int parts, std::string* error = nullptr);
bool SaveQueryLocked(const CQuery& query, int parts, std::string* error = nullptr);
// The new review, or null (nothing changed) without review services.
CQuery* CreateNewQuery(std::string* error = nullptr);
// The new id, or -1 (nothing changed) when the final title does not fit the table, a
// section code lies outside kMinSectionCode to kMaxSectionCode (the table could not
// keep it; `error` names the codes) or there are no review services.
int32_t AddImportedQuery(CQuery& query, std::string* error = nullptr);
bool DeleteQuery(int32_t id, std::string* error = nullptr);
bool MarkQueriesForReload(int32_t viewId, int64_t date);
// False (the list left empty) without review services.
bool LoadAllQueries(std::string* error = nullptr);
void FreeQueryList();

// NOME of the review's QUERIES row, "" when the row or the table is missing. Takes no
// list lock (the classifier asks it).
std::string GetQueryNameFromDb(int32_t id);

// Piece k of a long text as the tables cut it: piece 0 is characters 0-239, piece k >= 1
// is 255 characters from 240 + (k - 1) * 255; "" when the text ends before the piece.
std::string GetQueryTextChunk(const std::string& text, int k);

}  // namespace cv
