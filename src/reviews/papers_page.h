// The Fonti page of the review sheet, apart from its window: one record per source of
// the catalogue with its tick, the six filters that narrow the list, the Space-key rule
// of a multiple selection and the copy of another review's sources.
//
// The catalogue belongs to a higher layer, so the page gets it as plain data
// (SheetCatalogue) from the program. The records are the page's own: the rule that
// shows country 0 as country 89 applies to them and never to the shared catalogue.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "reviews/query.h"

namespace cv {

// What the review sheet reads of the source catalogue, in the catalogue's order.
struct SheetCatalogue {
  struct Source {
    int32_t id = 0;
    std::string name;
    int32_t countryId = 0;
    int kind = 0;          // 0 periodical, 1 web magazine, 2 news agency
    int periodicity = 0;   // kind 0: 0 unknown, 1 daily, 2 weekly, 3 monthly
    int loginType = 0;     // 0 none
    int32_t regionId = 0;  // 0 none
    std::vector<int32_t> sectors;
  };
  struct Country {
    int32_t id = 0;
    std::string name;
    int icon = -1;  // picture in the source icon list
  };
  struct Named {
    int32_t id = 0;  // a section's code
    std::string name;
  };
  std::vector<Source> sources;
  std::vector<Country> countries;
  std::vector<Named> regions;
  std::vector<Named> sectors;
  std::vector<Named> sections;
};

// The country a source of country 0 is shown with.
constexpr int32_t kShownCountryForZero = 89;

// One source as the Fonti page lists it.
struct CPData {
  int32_t id = 0;
  std::string name;
  bool ticked = false;
  std::string countryName;
  int icon = -1;  // -1: none (the country is not in the catalogue)
  std::string kindText;
  std::string subscription;  // "Sì" when the source needs a login, else "No"
  std::string regionName;
  std::string sectorNames;  // joined by ", "
  int kind = 0;
};

// The kind text of a source: its periodicity for a periodical, "webzine", "agenzia".
std::string SourceKindText(int kind, int periodicity);

// The filters of the Fonti page. An empty text means " Tutti" (any).
struct PapersFilter {
  enum Ticked { kAny = 0, kUnticked = 1, kTicked = 2 };
  std::string name;  // as typed: trimmed and compared without regard to case
  std::string country;
  std::string kind;
  Ticked ticked = kAny;
  std::string region;
  std::string sector;
};

class PapersPageModel {
 public:
  explicit PapersPageModel(const SheetCatalogue& catalogue);

  // Ticks the record of each source id of the review (ids without one are passed over);
  // never unticks.
  void LoadFromQuery(const CQuery& query);
  // At least one tick; 142 otherwise.
  bool ValidatePage(int* messageId) const;
  // The ids of the ticked records, in record order.
  void SaveToQuery(CQuery& query) const;

  // Whether a record passes the filters.
  static bool Shows(const CPData& record, const PapersFilter& filter);
  // The records that pass, as indexes in record order.
  std::vector<int> Filtered(const PapersFilter& filter) const;
  // The same in the order the list shows them under its arrow on "Nome": by name, in
  // the user's locale (CompareSortTexts); names alike keep their record order.
  std::vector<int> ShownByName(const PapersFilter& filter) const;

  void SetTicks(const std::vector<int>& indexes, bool ticked);
  void SetAll(bool ticked);
  int TickedCount() const;

  // Unticks everything, then ticks the first record of each id (another review's
  // stored sources).
  void CopyFrom(const std::vector<int32_t>& sourceIds);

  std::vector<CPData> records;
};

// Space in the list with several rows selected: every selected row but the focused one
// becomes ticked when at least one selected row is ticked, unticked when none is; then
// the focused row's tick flips. `ticks` are the selected rows' ticks, `focused` the
// focused row's place among them (-1 when the focus is elsewhere).
void ApplySpaceKey(std::vector<bool>& ticks, int focused);

// The sources stored for a review (its PAPERS rows, in table order); empty when the
// table is missing or the review has none.
std::vector<int32_t> StoredSourcesOf(int32_t reviewId);

}  // namespace cv
