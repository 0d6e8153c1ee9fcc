/*
 * Keeps the source list of the review sheet as records whose texts are resolved once, when the
 * model is built. Filtering and sorting leave the records in place and return indexes into them,
 * which SetTicks accepts. A review's sources are loaded as ticks, changed there, checked by
 * ValidatePage and written back by SaveToQuery. StoredSourcesOf stands apart: it reads another
 * review's ids from the shared tables, in the form CopyFrom takes.
 */
#include "reviews/papers_page.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "platform/string_table.h"
#include "reviews/query_pages.h"
#include "reviews/review_tables.h"
#include "reviews/reviews_strings.h"
#include "reviews/text_tables.h"
#include "store/settings_text.h"

namespace cv {

namespace {

std::string Lower(std::string text) {
  FoldCaseInPlace(text);
  return text;
}

// The first match wins. The pointer leads into the vector itself, so it holds only while that
// vector is unchanged; null means no such id.
template <class Item>
const Item* FindById(const std::vector<Item>& items, int32_t id) {
  for (const Item& item : items)
    if (item.id == id) return &item;
  return nullptr;
}

}  // namespace

std::string SourceKindText(int kind, int periodicity) {
  switch (kind) {
    case 0:
      // The periodicity is an offset from the first string number, so the four texts must stay
      // consecutive and in this order.
      return periodicity >= 0 && periodicity <= 3 ? LoadResString(IDS_KIND_FIRST + periodicity) : std::string();
    case 1:
      return LoadResString(IDS_KIND_WEBZINE);
    case 2:
      return LoadResString(IDS_KIND_AGENCY);
    default:
      return {};
  }
}

PapersPageModel::PapersPageModel(const SheetCatalogue& catalogue) {
  records.reserve(catalogue.sources.size());
  for (const SheetCatalogue::Source& source : catalogue.sources) {
    CPData r;
    r.id = source.id;
    r.name = source.name;
    // The substitute lives in a local, leaving the catalogue as it was. If the country is not
    // found, the name stays empty and the icon -1.
    const int32_t country = source.countryId == 0 ? kShownCountryForZero : source.countryId;
    if (const auto* c = FindById(catalogue.countries, country)) {
      r.countryName = c->name;
      r.icon = c->icon;
    }
    r.kind = source.kind;
    r.kindText = SourceKindText(source.kind, source.periodicity);
    r.subscription = LoadResString(source.loginType != 0 ? IDS_SUBSCRIPTION_YES : IDS_SUBSCRIPTION_NO);
    if (source.regionId != 0)
      if (const auto* region = FindById(catalogue.regions, source.regionId)) r.regionName = region->name;
    for (int32_t sector : source.sectors) {
      const auto* s = FindById(catalogue.sectors, sector);
      // An unknown sector is passed over before the separator is added, so it leaves no stray
      // comma.
      if (!s) continue;
      if (!r.sectorNames.empty()) r.sectorNames += ", ";
      r.sectorNames += s->name;
    }
    records.push_back(std::move(r));
  }
}

void PapersPageModel::LoadFromQuery(const CQuery& query) {
  std::unordered_map<int32_t, size_t> first;
  // Walks backwards so that the lowest index is written last and stays: for ids 7, 9, 7 the entry
  // for 7 ends as 0.
  for (size_t i = records.size(); i-- > 0;) first[records[i].id] = i;
  for (int32_t id : query.sources)
    if (auto it = first.find(id); it != first.end()) records[it->second].ticked = true;
}

bool PapersPageModel::ValidatePage(int* messageId) const {
  const bool any = TickedCount() > 0;
  if (messageId) *messageId = any ? 0 : IDS_QUERY_SOURCE_MISSING;
  return any;
}

void PapersPageModel::SaveToQuery(CQuery& query) const {
  // The list is rebuilt from the ticks alone, so an id without a record is not carried over.
  query.sources.clear();
  for (const CPData& r : records)
    if (r.ticked) query.sources.push_back(r.id);
}

// A record must pass each filter that is set. Country, kind and region must equal the shown text
// exactly, while name and sector need only occur within it.
bool PapersPageModel::Shows(const CPData& r, const PapersFilter& filter) {
  std::string name = filter.name;
  // Trimmed first, so a name of blanks alone filters nothing.
  TrimWhiteSpace(name);
  if (!name.empty() && Lower(r.name).find(Lower(name)) == std::string::npos) return false;
  if (!filter.country.empty() && filter.country != r.countryName) return false;
  if (!filter.kind.empty() && filter.kind != r.kindText) return false;
  if (filter.ticked == PapersFilter::kUnticked && r.ticked) return false;
  if (filter.ticked == PapersFilter::kTicked && !r.ticked) return false;
  if (!filter.region.empty() && filter.region != r.regionName) return false;
  if (!filter.sector.empty() && r.sectorNames.find(filter.sector) == std::string::npos) return false;
  return true;
}

std::vector<int> PapersPageModel::Filtered(const PapersFilter& filter) const {
  std::vector<int> shown;
  for (size_t i = 0; i < records.size(); ++i)
    if (Shows(records[i], filter)) shown.push_back(static_cast<int>(i));
  return shown;
}

std::vector<int> PapersPageModel::ShownByName(const PapersFilter& filter) const {
  std::vector<int> shown = Filtered(filter);
  std::stable_sort(shown.begin(), shown.end(), [this](int a, int b) {
    return CompareSortTexts(records[static_cast<size_t>(a)].name, records[static_cast<size_t>(b)].name) < 0;
  });
  return shown;
}

void PapersPageModel::SetTicks(const std::vector<int>& indexes, bool ticked) {
  // Indexes outside the records are ignored.
  for (int i : indexes)
    if (i >= 0 && i < static_cast<int>(records.size())) records[static_cast<size_t>(i)].ticked = ticked;
}

void PapersPageModel::SetAll(bool ticked) {
  for (CPData& r : records) r.ticked = ticked;
}

int PapersPageModel::TickedCount() const {
  return static_cast<int>(std::count_if(records.begin(), records.end(), [](const CPData& r) { return r.ticked; }));
}

void PapersPageModel::CopyFrom(const std::vector<int32_t>& sourceIds) {
  // Must come first, since LoadFromQuery only adds ticks and the old ones would remain.
  SetAll(false);
  CQuery other;
  other.sources = sourceIds;
  LoadFromQuery(other);
}

void ApplySpaceKey(std::vector<bool>& ticks, int focused) {
  // Taken before the loop overwrites the ticks, with the focused row included. For true, false,
  // false with focus 0, the others become true and the focused row flips to false.
  const bool any = std::find(ticks.begin(), ticks.end(), true) != ticks.end();
  for (size_t i = 0; i < ticks.size(); ++i)
    if (static_cast<int>(i) != focused) ticks[i] = any;
  if (focused >= 0 && focused < static_cast<int>(ticks.size()))
    ticks[static_cast<size_t>(focused)] = !ticks[static_cast<size_t>(focused)];
}

std::vector<int32_t> StoredSourcesOf(int32_t reviewId) {
  std::vector<int32_t> ids;
  // Held for the whole walk, because the table object is shared and its current row is read
  // through its own field.
  std::lock_guard<std::mutex> hold(review_store::TablesMutex());
  CCBPaper* papers = review_store::Tables().papers;
  if (papers == nullptr || !papers->Open(1)) return ids;
  // The code is copied out before Next moves the table on to another row.
  for (bool row = papers->Seek(1, std::to_string(reviewId)); row; row = papers->Next()) ids.push_back(papers->code);
  papers->Close();
  return ids;
}

}  // namespace cv
