// What the review sheet decides, apart from its windows: the five pages' values,
// how each page loads them from the edited review, checks them and stores them back,
// and which page a refusal takes the user to. The windows (reviews/ui) only move
// values between their controls and these models.
//
// The sheet works on a copy of a review (g_EditQuery), never on a review of the list;
// the opener stores that copy after OK. A page whose window was never shown is neither
// checked nor stored, so the review keeps its values for that page.
//
// The Indirizzi and Rss pages keep each row's original entry: storing changes only what
// the user edited (title, address, source, section; a feed's address), so the abstract,
// the date and the checksum of an entry survive a trip through the sheet.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "reviews/query.h"

namespace cv {

// The pages, in the order the sheet shows them.
enum QueryPage : int { kPageGenerale = 0, kPageFonti = 1, kPageSezioni = 2, kPageIndirizzi = 3, kPageRss = 4 };
// Bits of QuerySheetState::visited: set when the page is first shown.
enum : int { kVisitedFonti = 1, kVisitedSezioni = 2 };

// Longest keywords plus excluded words (with the two separators the server adds).
constexpr size_t kMaxKeywordChars = 2280;
// Results per search the Generale page allows.
constexpr int kMinResults = 1;
constexpr int kMaxResults = 500;
// A watched address's section index is stored in the two-digit CATEG column.
constexpr int32_t kMaxEntrySection = 99;

struct QuerySheetState {
  CQuery* query = &g_EditQuery;  // the review every page reads and writes
  int32_t reviewId = -1;         // excluded from the title check
  std::string startingTitle;     // the title when an existing review was opened
  bool newReviewCheck = false;   // a new review must have had Fonti and Sezioni opened
  int visited = 0;               // kVisitedFonti | kVisitedSezioni
};

// The page a refusal of `page` with message `messageId` opens: Sezioni for 141, Fonti
// for 142, the refusing page otherwise.
int PageForRefusal(int messageId, int page);

// "Generale": title, keywords, excluded words and the result limit.
class KeywordsPageModel {
 public:
  void LoadFromQuery(const CQuery& query);
  // Trims the texts and checks them in the order 138, 139, 140, 282, then the sheet's
  // new-review rule (142, else 141). `messageId` gets 0 when accepted.
  bool ValidatePage(const QuerySheetState& sheet, int* messageId);
  void SaveToQuery(CQuery& query);

  std::string title;
  std::string keywords;
  std::string excluded;
  int maxResults = CQuery::kDefaultMaxResults;
};

// "Sezioni": one tick per catalogue section (by position), codes as the catalogue has them.
class SectionsPageModel {
 public:
  explicit SectionsPageModel(std::vector<int32_t> catalogueCodes);
  void LoadFromQuery(const CQuery& query);
  // At least one tick; 141 otherwise.
  bool ValidatePage(int* messageId) const;
  // The ticked codes in catalogue order, each once; codes the catalogue does not list go.
  void SaveToQuery(CQuery& query) const;
  void SetAll(bool ticked);

  std::vector<int32_t> codes;
  std::vector<bool> ticks;
};

// One watched address as its editing dialog shows it.
struct WatchedAddress {
  std::string title;
  std::string url;
  std::string source;
  int32_t section = 0;  // index of a catalogue section
};

// The dialogs the Indirizzi and Rss pages open for one entry. The program plugs its own
// in; each answers false when the user cancels, leaving the entry as it was. `parent`
// is the window the dialog belongs to (a wxWindow* on the windows' side).
class ReviewEntryDialogs {
 public:
  virtual ~ReviewEntryDialogs() = default;
  // `reviewId` is the edited review's id when an entry is added, -1 when one is edited.
  virtual bool EditAddress(void* parent, WatchedAddress& entry, int32_t reviewId) = 0;
  virtual bool EditFeed(void* parent, std::string& url) = 0;
};

// "Indirizzi": the review's watched addresses as rows.
class UrlsPageModel {
 public:
  void LoadFromQuery(const CQuery& query);
  void SaveToQuery(CQuery& query) const;
  // A new row at the end, or the row's edited fields; false (nothing changed) with
  // message IDS_ENTRY_SECTION_TOO_HIGH when the section does not fit the table.
  bool Add(const WatchedAddress& entry, int* messageId);
  bool Replace(int row, const WatchedAddress& entry, int* messageId);
  WatchedAddress At(int row) const;
  void Remove(int row);
  int Count() const { return static_cast<int>(rows.size()); }

  std::vector<CUrlData> rows;
};

// "Rss": the review's feeds as rows; an added feed has category 0, an edited one keeps it.
class RssPageModel {
 public:
  void LoadFromQuery(const CQuery& query);
  void SaveToQuery(CQuery& query) const;
  void Add(const std::string& url);
  void Replace(int row, const std::string& url);
  void Remove(int row);
  int Count() const { return static_cast<int>(rows.size()); }

  std::vector<CRssData> rows;
};

// A list column's texts compared as the Fonti page sorts them: in the order of the
// user's locale (its collation, LC_COLLATE), letter case of code page 1252 ignored.
// <0, 0, >0.
int CompareSortTexts(const std::string& a, const std::string& b);

// Where a sheet was when it last closed, kept by name in the settings.
struct SheetPlacement {
  int x = 0, y = 0, width = 0, height = 0;
  bool maximised = false;
};
// "x,y,width,height,maximised"; false for any other text (or a size below 1).
bool ParsePlacement(const std::string& text, SheetPlacement* out);
std::string FormatPlacement(const SheetPlacement& placement);
// Keeps the sheet on a display of the given size: no larger than it, at least the
// minimum (itself no larger than the display), and moved so that it lies on it.
SheetPlacement FitPlacement(SheetPlacement placement, int minWidth, int minHeight, int displayWidth,
                            int displayHeight);
// The settings value of a sheet's placement, by the sheet's name.
bool LoadSheetPlacement(const std::string& name, SheetPlacement* out);
void SaveSheetPlacement(const std::string& name, const SheetPlacement& placement);

}  // namespace cv
