#include "reviews/query_storage.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "reviews/review_tables.h"

namespace cv {

namespace {

ReviewTables g_tables;
std::mutex g_tablesMutex;

std::string IdKey(int32_t id) { return std::to_string(id); }

bool IsBlank(char c) { return c == ' '; }

}  // namespace

void AttachReviewTables(const ReviewTables& tables) {
  std::lock_guard<std::mutex> hold(g_tablesMutex);
  g_tables = tables;
}

void AttachReviewTables(CCBData& db) {
  ReviewTables t;
  t.queries = &db.queries;
  t.queryStrings = &db.queryStrings;
  t.views = &db.views;
  t.qviews = &db.qviews;
  t.sections = &db.sections;
  t.papers = &db.papers;
  t.urls = &db.urls;
  t.rss = &db.rss;
  AttachReviewTables(t);
}

void DetachReviewTables() { AttachReviewTables(ReviewTables{}); }

namespace review_store {

const ReviewTables& Tables() { return g_tables; }
std::mutex& TablesMutex() { return g_tablesMutex; }

int RemoveRows(CCBFile& table, int id) {
  int removed = 0;
  table.set_no_exchange(true);
  for (bool found = table.Seek(1, IdKey(id)); found; found = table.Next()) {
    if (table.table()->Delete() == 0) ++removed;
  }
  table.set_no_exchange(false);
  if (removed > 0) table.set_modified(true);
  return removed;
}

// The columns trim the blanks at the ends of what they hold, so a text is laid out
// such that no stored piece ends in a blank that matters: blanks that would end a
// piece move to the start of the next one (which keeps leading blanks) and the piece
// is filled up with blanks that the reading trims. Leading blanks of the whole text
// mean nothing to the search and are dropped first.
SplitText SplitForStorage(const std::string& text, size_t headWidth) {
  SplitText out;
  size_t start = 0;
  while (start < text.size() && IsBlank(text[start])) ++start;
  const std::string_view rest(text.data() + start, text.size() - start);
  if (rest.size() <= headWidth) {
    out.head = std::string(rest);
    return out;
  }
  size_t cut = headWidth;
  while (cut > 0 && IsBlank(rest[cut - 1])) --cut;
  out.head = std::string(rest.substr(0, cut));
  // A head that is all blanks cannot happen: the leading blanks are gone.
  size_t pos = cut;
  for (int piece = 0; piece < kPieces && pos < rest.size(); ++piece) {
    const size_t take = std::min(kPiece, rest.size() - pos);
    const bool last = pos + take >= rest.size() || piece == kPieces - 1;
    if (last) {
      out.tail.append(rest.substr(pos, take));
      break;
    }
    size_t keep = take;
    while (keep > 0 && IsBlank(rest[pos + keep - 1])) --keep;
    size_t advance = keep;
    if (keep == 0) advance = take - 1;  // a piece of blanks: one blank goes on
    out.tail.append(rest.substr(pos, keep));
    out.tail.append(kPiece - keep, ' ');
    pos += advance;
  }
  return out;
}

std::string JoinStored(const std::string& head, const std::string& tail, size_t headWidth) {
  // Rows written before the blanks were kept lost the one that ended the column:
  // put one back between a short column and a continuation that does not begin
  // with a blank. Rows written by SplitForStorage never need it.
  std::string text = head;
  if (text.size() < headWidth && !tail.empty() && !IsBlank(tail[0])) text += ' ';
  return text + tail;
}

namespace {

void FillQueryRow(CCBQuery& row, const CQuery& query) {
  row.id = query.id;
  row.name = query.name;
  row.andText = SplitForStorage(query.keywords, kAndColumn).head;
  row.notText = SplitForStorage(query.excluded, kNotColumn).head;
  row.flags = query.flags;
  row.maximum = query.maxResults;
  row.lastRun = static_cast<time_t>(query.date);
  row.dateMode = query.dateState;
}

void FillQueryStringRow(CCBQueryString& row, const CQuery& query) {
  row.id = query.id;
  row.andText = SplitForStorage(query.keywords, kAndColumn).tail;
  row.notText = SplitForStorage(query.excluded, kNotColumn).tail;
}

// Writes the review's QUERYSTR row, appending one when the review has none.
void WriteQueryStrings(CCBQueryString& table, const CQuery& query) {
  if (!table.Open(0)) return;
  if (table.Seek(1, IdKey(query.id))) {
    FillQueryStringRow(table, query);
    table.Update();
  } else if (table.AddNew()) {
    FillQueryStringRow(table, query);
    table.Update();
  }
  table.Close();
}

bool SourceStored(int32_t source, int32_t highestSource) { return source >= 0 && source <= highestSource; }

// Replaces the child rows of one table: removes the id's rows, then appends `count`
// rows filled by `fill`. False when the table cannot be opened for either step or an
// append fails.
template <typename Table, typename Fill>
bool ReplaceRows(Table& table, int32_t id, size_t count, Fill fill) {
  if (!table.Open(0)) return false;
  RemoveRows(table, id);
  table.Close();
  if (count == 0) return true;
  if (!table.Open(0)) return false;
  bool ok = true;
  table.BeginAppendBatch();
  for (size_t i = 0; i < count; ++i) {
    if (!table.AddNew()) {
      ok = false;
      break;
    }
    fill(table, i);
    ok = table.Update() && ok;
  }
  ok = table.EndAppendBatch() && ok;
  table.Close();
  return ok;
}

bool ReplaceSections(const CQuery& query) {
  return ReplaceRows(*g_tables.sections, query.id, query.sections.size(), [&](CCBSection& row, size_t i) {
    row.id = query.id;
    row.code = query.sections[i];
  });
}

bool ReplaceSources(const CQuery& query, int32_t highestSource) {
  std::vector<int32_t> kept;
  for (int32_t source : query.sources)
    if (SourceStored(source, highestSource)) kept.push_back(source);
  return ReplaceRows(*g_tables.papers, query.id, kept.size(), [&](CCBPaper& row, size_t i) {
    row.id = query.id;
    row.code = kept[i];
  });
}

bool ReplaceUrls(const CQuery& query) {
  return ReplaceRows(*g_tables.urls, query.id, query.urlEntries.size(), [&](CCBUrls& row, size_t i) {
    const CUrlData& e = query.urlEntries[i];
    row.id = query.id;
    row.title = e.title;
    row.url = e.url;
    row.source = e.source;
    row.date = static_cast<time_t>(e.date);
    row.category = e.category;
    row.crc = e.crc;
  });
}

bool ReplaceFeeds(const CQuery& query) {
  return ReplaceRows(*g_tables.rss, query.id, query.feedEntries.size(), [&](CCBRss& row, size_t i) {
    const CRssData& e = query.feedEntries[i];
    row.id = query.id;
    row.url = e.url;
    row.date = static_cast<time_t>(e.date);
    row.category = e.category;
    row.crc = e.crc;
  });
}

}  // namespace

bool SaveReview(const CQuery& query, int parts, int32_t highestSource, int* rowError) {
  int unused = 0;
  int& failure = rowError ? *rowError : unused;
  failure = 0;
  std::lock_guard<std::mutex> hold(g_tablesMutex);
  if (g_tables.queries == nullptr) {
    failure = xbase::kErrNoRecord;
    return false;
  }
  CCBQuery& q = *g_tables.queries;
  if (!q.Open(0)) {
    failure = q.last_error() != 0 ? q.last_error() : xbase::kErrOpen;
    return false;
  }
  if (!q.Seek(1, IdKey(query.id))) {
    q.Close();
    failure = xbase::kErrNoRecord;
    return false;
  }
  FillQueryRow(q, query);
  if (!q.Update()) {
    // A refused row (most often a title that another review's row bears) leaves the
    // review as stored: the other tables are not touched either.
    failure = q.last_error() != 0 ? q.last_error() : xbase::kErrWrite;
    q.Close();
    return false;
  }
  bool ok = true;
  q.Close();
  WriteQueryStrings(*g_tables.queryStrings, query);
  // An emptied list removes its rows too, so that they do not come back at the next
  // load; every section is stored.
  if (parts & 1) ok = ReplaceSections(query) && ok;
  if (parts & 2) ok = ReplaceSources(query, highestSource) && ok;
  if (parts & 4) ok = ReplaceUrls(query) && ok;
  if (parts & 8) ok = ReplaceFeeds(query) && ok;
  return ok;
}

bool AppendReview(const CQuery& query) {
  std::lock_guard<std::mutex> hold(g_tablesMutex);
  if (g_tables.queries == nullptr) return false;
  CCBQuery& q = *g_tables.queries;
  if (!q.Open(0)) return false;
  bool ok = q.AddNew();
  if (ok) {
    FillQueryRow(q, query);
    ok = q.Update();
  }
  q.Close();
  if (!ok) return false;
  CCBQueryString& s = *g_tables.queryStrings;
  if (!s.Open(0)) return false;
  ok = s.AddNew();
  if (ok) {
    FillQueryStringRow(s, query);
    ok = s.Update();
  }
  s.Close();
  return ok;
}

bool ReplaceChildRows(const CQuery& query, int32_t highestSource) {
  std::lock_guard<std::mutex> hold(g_tablesMutex);
  if (g_tables.queries == nullptr) return false;
  bool ok = ReplaceSections(query);
  ok = ReplaceSources(query, highestSource) && ok;
  ok = ReplaceUrls(query) && ok;
  return ReplaceFeeds(query) && ok;
}

void DeleteReviewRows(int32_t id) {
  std::lock_guard<std::mutex> hold(g_tablesMutex);
  if (g_tables.queries == nullptr) return;
  // URLS and RSS go with the rest, so that a later review of this id starts clean.
  CCBFile* tables[] = {g_tables.queries, g_tables.queryStrings, g_tables.sections,
                       g_tables.papers,  g_tables.urls,         g_tables.rss};
  bool queriesChanged = false, stringsChanged = false;
  for (CCBFile* table : tables) {
    if (!table->Open(0)) continue;
    const int removed = RemoveRows(*table, id);
    table->Close();
    if (table == g_tables.queries) queriesChanged = removed > 0;
    if (table == g_tables.queryStrings) stringsChanged = removed > 0;
  }
  // Both tables refuse a second row of an id while the deleted one is still there,
  // and the next review takes the id at once: pack them now.
  if (queriesChanged) g_tables.queries->PackIfModified();
  if (stringsChanged) g_tables.queryStrings->PackIfModified();
}

std::vector<std::unique_ptr<CQuery>> LoadReviews(int32_t highestSource) {
  std::vector<std::unique_ptr<CQuery>> list;
  std::lock_guard<std::mutex> hold(g_tablesMutex);
  if (g_tables.queries == nullptr) return list;
  std::unordered_map<int32_t, CQuery*> byId(17);

  CCBQuery& q = *g_tables.queries;
  if (q.Open(1)) {
    q.lastRun = 0;
    for (bool row = q.Seek(0, "", "NOME"); row; row = q.Next()) {
      auto query = std::make_unique<CQuery>();
      query->id = q.id;
      query->name = q.name;
      query->keywords = q.andText;
      query->excluded = q.notText;  // the wrapper takes exactly one time prefix off
      query->dateState = q.dateMode;
      query->flags = q.flags;
      query->maxResults = q.maximum;
      if (q.dateMode != 0) query->date = q.lastRun;
      q.lastRun = 0;
      if (byId.count(query->id) == 0) byId[query->id] = query.get();
      list.push_back(std::move(query));
    }
    q.Close();
  }

  auto walk = [&](CCBFile& table, auto attach) {
    if (!table.Open(1)) return;
    for (bool row = table.Seek(0, "", "ID"); row; row = table.Next()) attach();
    table.Close();
  };
  // Child rows come in ID order; the map is asked again only when the id changes.
  auto finder = [&byId]() {
    return [&byId, last = int32_t{0}, hit = static_cast<CQuery*>(nullptr), first = true](int32_t id) mutable {
      if (first || id != last) {
        auto it = byId.find(id);
        hit = it == byId.end() ? nullptr : it->second;
        last = id;
        first = false;
      }
      return hit;
    };
  };

  CCBQueryString& s = *g_tables.queryStrings;
  walk(s, [&, find = finder()]() mutable {
    if (CQuery* query = find(s.id)) {
      query->keywords = JoinStored(query->keywords, s.andText, kAndColumn);
      query->excluded = JoinStored(query->excluded, s.notText, kNotColumn);
    }
  });
  CCBSection& sec = *g_tables.sections;
  walk(sec, [&, find = finder()]() mutable {
    if (CQuery* query = find(sec.id)) query->sections.push_back(sec.code);
  });
  for (const auto& query : list) query->DropRepeatedSections();
  CCBPaper& pap = *g_tables.papers;
  walk(pap, [&, find = finder()]() mutable {
    if (CQuery* query = find(pap.id); query && SourceStored(pap.code, highestSource))
      query->sources.push_back(pap.code);
  });
  CCBUrls& u = *g_tables.urls;
  walk(u, [&, find = finder()]() mutable {
    if (CQuery* query = find(u.id)) {
      CUrlData e;
      e.title = u.title;
      e.url = u.url;
      e.source = u.source;
      e.date = u.date;
      e.category = u.category;
      e.crc = u.crc;
      query->urlEntries.push_back(std::move(e));
    }
    u.date = 0;
  });
  CCBRss& r = *g_tables.rss;
  walk(r, [&, find = finder()]() mutable {
    if (CQuery* query = find(r.id)) {
      CRssData e;
      e.url = r.url;
      e.date = r.date;
      e.category = r.category;
      e.crc = r.crc;
      query->feedEntries.push_back(std::move(e));
    }
    r.date = 0;
    r.url.clear();
  });
  return list;
}

bool ReviewsOfView(int32_t viewId, std::vector<int32_t>* ids) {
  std::lock_guard<std::mutex> hold(g_tablesMutex);
  if (g_tables.views == nullptr) return false;
  CCBView& v = *g_tables.views;
  if (!v.Open(1)) return false;
  const bool found = v.Seek(1, IdKey(viewId));
  const int all = v.all;
  v.Close();
  if (!found || all != 0) return false;
  CCBQViews& qv = *g_tables.qviews;
  if (qv.Open(1)) {
    for (bool row = qv.Seek(1, IdKey(viewId)); row; row = qv.Next()) ids->push_back(qv.queryId);
    qv.Close();
  }
  return true;
}

void WriteReloadDates(bool all, const std::vector<int32_t>& ids, int32_t dateState, int64_t date) {
  std::lock_guard<std::mutex> hold(g_tablesMutex);
  if (g_tables.queries == nullptr) return;
  CCBQuery& q = *g_tables.queries;
  if (!q.Open(0)) return;
  auto mark = [&] {
    q.dateMode = dateState;
    if (date != 0) q.lastRun = static_cast<time_t>(date);
    q.Update();
  };
  // The ids are gathered first: writing a row sends the tag walk back to its start.
  std::vector<int32_t> targets = ids;
  if (all) {
    targets.clear();
    for (bool row = q.Seek(0, "", "ID"); row; row = q.Next()) targets.push_back(q.id);
  }
  for (int32_t id : targets)
    if (q.Seek(1, IdKey(id))) mark();
  q.Close();
}

std::string ReadReviewName(int32_t id) {
  std::lock_guard<std::mutex> hold(g_tablesMutex);
  if (g_tables.queries == nullptr) return std::string();
  CCBQuery& q = *g_tables.queries;
  if (!q.Open(1)) return std::string();
  std::string name = q.Seek(1, IdKey(id)) ? q.name : std::string();
  q.Close();
  return name;
}

}  // namespace review_store
}  // namespace cv
