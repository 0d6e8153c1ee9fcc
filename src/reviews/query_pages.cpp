#include "reviews/query_pages.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>

#include "platform/cp1252.h"
#include "reviews/query_cache.h"
#include "reviews/reviews_strings.h"
#include "reviews/text_tables.h"
#include "store/registry.h"
#include "store/settings_text.h"

namespace cv {

namespace {

void Report(int* messageId, int id) {
  if (messageId) *messageId = id;
}

bool Fits(const WatchedAddress& entry, int* messageId) {
  if (entry.section >= 0 && entry.section <= kMaxEntrySection) return true;
  Report(messageId, IDS_ENTRY_SECTION_TOO_HIGH);
  return false;
}

void CopyEdited(CUrlData& row, const WatchedAddress& entry) {
  row.title = entry.title;
  row.url = entry.url;
  row.source = entry.source;
  row.category = entry.section;
}

}  // namespace

int PageForRefusal(int messageId, int page) {
  if (messageId == IDS_QUERY_SECTION_MISSING) return kPageSezioni;
  if (messageId == IDS_QUERY_SOURCE_MISSING) return kPageFonti;
  return page;
}

// ---- Generale ----

void KeywordsPageModel::LoadFromQuery(const CQuery& query) {
  title = query.name;
  excluded = query.excluded;
  keywords = query.keywords;
  maxResults = query.maxResults;
}

bool KeywordsPageModel::ValidatePage(const QuerySheetState& sheet, int* messageId) {
  TrimWhiteSpace(title);
  TrimWhiteSpace(keywords);
  TrimWhiteSpace(excluded);
  int refusal = 0;
  if (title.empty()) {
    refusal = IDS_QUERY_TITLE_MISSING;
  } else if ((sheet.startingTitle.empty() || CompareTitles(sheet.startingTitle, title) != 0) &&
             !IsQueryTitleUnique(title, sheet.reviewId)) {
    // Changing only the capitals of the review's own title needs no test.
    refusal = IDS_QUERY_TITLE_TAKEN;
  } else if (keywords.empty()) {
    refusal = IDS_QUERY_KEYWORDS_MISSING;
  } else if (keywords.size() + excluded.size() + 2 > kMaxKeywordChars) {
    refusal = IDS_QUERY_KEYWORDS_TOO_LONG;
  } else if (sheet.newReviewCheck && (sheet.visited & (kVisitedFonti | kVisitedSezioni)) !=
                                         (kVisitedFonti | kVisitedSezioni)) {
    refusal = (sheet.visited & kVisitedFonti) == 0 ? IDS_QUERY_SOURCE_MISSING : IDS_QUERY_SECTION_MISSING;
  }
  Report(messageId, refusal);
  return refusal == 0;
}

void KeywordsPageModel::SaveToQuery(CQuery& query) {
  TrimWhiteSpace(title);
  TrimWhiteSpace(keywords);
  TrimWhiteSpace(excluded);
  query.keywords = keywords;
  query.excluded = excluded;
  query.name = title;
  query.maxResults = std::clamp(maxResults, kMinResults, kMaxResults);
}

// ---- Sezioni ----

SectionsPageModel::SectionsPageModel(std::vector<int32_t> catalogueCodes)
    : codes(std::move(catalogueCodes)), ticks(codes.size(), false) {}

void SectionsPageModel::LoadFromQuery(const CQuery& query) {
  for (size_t i = 0; i < codes.size(); ++i)
    ticks[i] = std::find(query.sections.begin(), query.sections.end(), codes[i]) != query.sections.end();
}

bool SectionsPageModel::ValidatePage(int* messageId) const {
  Report(messageId, IDS_QUERY_SECTION_MISSING);
  return std::find(ticks.begin(), ticks.end(), true) != ticks.end();
}

void SectionsPageModel::SaveToQuery(CQuery& query) const {
  query.sections.clear();
  for (size_t i = 0; i < codes.size(); ++i)
    if (ticks[i]) query.AddSection(codes[i]);
}

void SectionsPageModel::SetAll(bool ticked) { std::fill(ticks.begin(), ticks.end(), ticked); }

// ---- Indirizzi ----

void UrlsPageModel::LoadFromQuery(const CQuery& query) { rows = query.urlEntries; }

void UrlsPageModel::SaveToQuery(CQuery& query) const { query.urlEntries = rows; }

bool UrlsPageModel::Add(const WatchedAddress& entry, int* messageId) {
  if (!Fits(entry, messageId)) return false;
  CopyEdited(rows.emplace_back(), entry);
  return true;
}

bool UrlsPageModel::Replace(int row, const WatchedAddress& entry, int* messageId) {
  if (row < 0 || row >= Count() || !Fits(entry, messageId)) return false;
  CopyEdited(rows[static_cast<size_t>(row)], entry);
  return true;
}

WatchedAddress UrlsPageModel::At(int row) const {
  const CUrlData& e = rows.at(static_cast<size_t>(row));
  return WatchedAddress{e.title, e.url, e.source, e.category};
}

void UrlsPageModel::Remove(int row) {
  if (row >= 0 && row < Count()) rows.erase(rows.begin() + row);
}

// ---- Rss ----

void RssPageModel::LoadFromQuery(const CQuery& query) { rows = query.feedEntries; }

void RssPageModel::SaveToQuery(CQuery& query) const { query.feedEntries = rows; }

void RssPageModel::Add(const std::string& url) { rows.emplace_back().url = url; }

void RssPageModel::Replace(int row, const std::string& url) {
  if (row >= 0 && row < Count()) rows[static_cast<size_t>(row)].url = url;
}

void RssPageModel::Remove(int row) {
  if (row >= 0 && row < Count()) rows.erase(rows.begin() + row);
}

// ---- sorting and placement ----

namespace {

// A text with its letters in lower case, as the wide characters the C library
// collates.
std::wstring FoldedWide(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  for (char c : text) out.push_back(static_cast<wchar_t>(Cp1252ToCodePoint(Byte(FoldChar(c)))));
  return out;
}

}  // namespace

int CompareSortTexts(const std::string& a, const std::string& b) {
  const int order = std::wcscoll(FoldedWide(a).c_str(), FoldedWide(b).c_str());
  if (order != 0) return order < 0 ? -1 : 1;
  // Texts the locale ranks alike still have one order, letter case aside.
  return CompareTitles(a, b);
}

bool ParsePlacement(const std::string& text, SheetPlacement* out) {
  SheetPlacement p;
  int maximised = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%d,%d,%d,%d,%d%c", &p.x, &p.y, &p.width, &p.height, &maximised, &tail) != 5)
    return false;
  if (p.width < 1 || p.height < 1 || (maximised != 0 && maximised != 1)) return false;
  p.maximised = maximised == 1;
  *out = p;
  return true;
}

std::string FormatPlacement(const SheetPlacement& p) {
  char text[96];
  std::snprintf(text, sizeof text, "%d,%d,%d,%d,%d", p.x, p.y, p.width, p.height, p.maximised ? 1 : 0);
  return text;
}

SheetPlacement FitPlacement(SheetPlacement p, int minWidth, int minHeight, int displayWidth, int displayHeight) {
  minWidth = std::min(minWidth, displayWidth);
  minHeight = std::min(minHeight, displayHeight);
  p.width = std::clamp(p.width, minWidth, std::max(minWidth, displayWidth));
  p.height = std::clamp(p.height, minHeight, std::max(minHeight, displayHeight));
  p.x = std::clamp(p.x, 0, std::max(0, displayWidth - p.width));
  p.y = std::clamp(p.y, 0, std::max(0, displayHeight - p.height));
  return p;
}

bool LoadSheetPlacement(const std::string& name, SheetPlacement* out) {
  return ParsePlacement(ReadRegistryString(RegRoot::CurrentUser, std::string(kProductKey) + "\\" + name,
                                           "WindowPlacement"),
                        out);
}

void SaveSheetPlacement(const std::string& name, const SheetPlacement& placement) {
  WriteRegistryString(RegRoot::CurrentUser, std::string(kProductKey) + "\\" + name, "WindowPlacement",
                      FormatPlacement(placement));
}

}  // namespace cv
