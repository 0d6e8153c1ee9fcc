/*
 * Keeps the publication entries in the registry, turns them into publishing work, and backs the
 * list window that edits them. Loading walks "Publish%d" from 0 to the first empty value, resolves
 * names through the filter and review lookups, and replaces an old filter name by its id on the
 * way. From the loaded list come the download run's entries, the jobs of multiple publishing, and
 * the window's rows. The rows pack filter and review into one number, which ToEntries unpacks for
 * saving.
 */
#include "mail/auto_publish.h"

#include <cstdlib>
#include <mutex>

#include "mail/auto_email.h"
#include "reviews/query_cache.h"
#include "reviews/review_tables.h"
#include "reviews/view_data.h"
#include "store/cb_tables.h"
#include "store/registry.h"

namespace cv {
namespace {

constexpr RegRoot kUser = RegRoot::CurrentUser;
constexpr const char* kSuffixes[] = {"_name", "_queryid", "_filterid"};

std::string EntryName(size_t n) { return "Publish" + std::to_string(n); }
std::string Text(const std::string& name) { return ReadRegistryString(kUser, kAutomationKey, name); }
int Number(const std::string& name) { return static_cast<int>(ReadRegistryDword(kUser, kAutomationKey, name, 0)); }

}  // namespace

std::optional<int32_t> FindViewIdByName(const std::string& name) {
  // Held from opening the table to closing it. A std::mutex cannot be taken twice by one thread,
  // so the caller must not already hold it.
  std::lock_guard<std::mutex> hold(review_store::TablesMutex());
  const ReviewTables& tables = review_store::Tables();
  if (tables.views == nullptr || !tables.views->Open(1)) return std::nullopt;
  std::optional<int32_t> id;
  // The seek alone does not decide: the record found must carry exactly this name. The id is
  // copied out before the table is closed.
  if (tables.views->Seek(1, name, "NAME") && tables.views->name == name) id = tables.views->id;
  tables.views->Close();
  return id;
}

std::string GetPublishEntryName(int filterId, int reviewId) {
  if (reviewId != 0) return GetQueryName(reviewId);
  return FindViewName(filterId).value_or(std::string());
}

std::unique_ptr<AutoPublishList> LoadAutoPublish() {
  std::unique_ptr<AutoPublishList> list;
  for (size_t n = 0;; ++n) {
    const std::string base = EntryName(n);
    const std::string flag = Text(base);
    // A switched-off entry is stored as "0", which is not empty, so it does not end the list.
    if (flag.empty()) break;
    CAutoPublish e;
    e.enabled = std::atoi(flag.c_str()) != 0;
    e.folder = Text(base + "_name");
    e.reviewId = Number(base + "_queryid");
    e.filterId = Number(base + "_filterid");
    // The older form named the filter; its id takes the name's place for good.
    if (const std::string viewName = Text(base + "_viewName"); !viewName.empty()) {
      DeleteRegistryValue(kAutomationKey, base + "_viewName");
      if (const auto id = FindViewIdByName(viewName)) {
        e.filterId = *id;
        WriteRegistryDword(kUser, kAutomationKey, base + "_filterid", static_cast<uint32_t>(*id));
      }
    }
    // Comes after the old name has been replaced, so that the shown name follows the final filter
    // id.
    e.displayName = GetPublishEntryName(e.filterId, e.reviewId);
    if (!list) list = std::make_unique<AutoPublishList>();
    list->push_back(std::move(e));
  }
  return list;
}

void DeleteAutoPublishValues() {
  for (size_t n = 0;; ++n) {
    const std::string base = EntryName(n);
    if (Text(base).empty()) break;
    DeleteRegistryValue(kAutomationKey, base);
    for (const char* suffix : kSuffixes) DeleteRegistryValue(kAutomationKey, base + suffix);
  }
}

void SaveAutoPublish(const AutoPublishList* list) {
  // Removes the old run first, so that a shorter list leaves no former entries behind its last
  // number.
  DeleteAutoPublishValues();
  if (!list) return;
  for (size_t n = 0; n < list->size(); ++n) {
    const CAutoPublish& e = (*list)[n];
    const std::string base = EntryName(n);
    WriteRegistryString(kUser, kAutomationKey, base, std::to_string(e.enabled ? 1 : 0));
    WriteRegistryString(kUser, kAutomationKey, base + "_name", e.folder);
    WriteRegistryDword(kUser, kAutomationKey, base + "_queryid", static_cast<uint32_t>(e.reviewId));
    WriteRegistryDword(kUser, kAutomationKey, base + "_filterid", static_cast<uint32_t>(e.filterId));
  }
}

void FreeAutoPublish(std::unique_ptr<AutoPublishList>& list) { list.reset(); }

std::string EntryFolder(const CAutoPublish& entry) { return entry.folder == "Standard" ? std::string() : entry.folder; }

namespace {
// Review id 0 means the whole filter, so reviewGiven is derived from it; the folder goes through
// EntryFolder, and "Standard" becomes the empty string.
PublishJob JobOf(const CAutoPublish& e, bool keep) {
  return PublishJob{e.filterId, e.reviewId != 0, e.reviewId, EntryFolder(e), keep};
}
}  // namespace

std::vector<AutoPublishEntry> AutoPublishEntries() {
  std::vector<AutoPublishEntry> out;
  auto list = LoadAutoPublish();
  if (!list) return out;
  // The folder is passed on as stored, "Standard" included, unlike in JobOf. The values are
  // matched by position, with the review id before the filter id.
  for (const CAutoPublish& e : *list) out.push_back(AutoPublishEntry{e.folder, e.enabled, e.displayName, e.reviewId, e.filterId});
  return out;
}

std::vector<PublishJob> MultiplePublishJobs(const AutoPublishList& entries) {
  std::vector<PublishJob> jobs;
  for (const CAutoPublish& e : entries)
    if (e.enabled) jobs.push_back(JobOf(e, false));
  return jobs;
}

// A folder without a stored entry gets an unchecked row with item data 0. A stored entry whose
// folder is not among the names gets no row, so it is absent from what ToEntries returns.
PublishListModel::PublishListModel(const std::vector<std::string>& folders, const AutoPublishList* stored) {
  std::vector<std::string> names{"Standard"};
  names.insert(names.end(), folders.begin(), folders.end());
  for (const std::string& name : names) {
    Row row;
    row.folder = name;
    if (stored) {
      for (const CAutoPublish& e : *stored) {
        if (e.folder != name) continue;
        row.filterText = e.displayName;
        row.itemData = ItemData(e.filterId, e.reviewId);
        row.checked = e.enabled;
        break;
      }
    }
    rows_.push_back(std::move(row));
  }
}

void PublishListModel::CheckAll(bool on) {
  for (Row& r : rows_) r.checked = on;
}

void PublishListModel::SetFilter(size_t row, uint32_t itemData, const std::string& text) {
  // A row past the end is ignored; the check of a valid row is left unchanged.
  if (row >= rows_.size()) return;
  rows_[row].itemData = itemData;
  rows_[row].filterText = text;
}

AutoPublishList PublishListModel::ToEntries() const {
  AutoPublishList out;
  // Backwards, so "Standard", row 0, is stored last, and MultiplePublishJobs, which keeps the
  // stored order, yields its job last.
  for (auto it = rows_.rbegin(); it != rows_.rend(); ++it) {
    CAutoPublish e;
    e.enabled = it->checked;
    e.folder = it->folder;
    e.displayName = it->filterText;
    // Undoes ItemData: filter 3 with review 7 is packed as 196615, and gives back 3 from the upper
    // 16 bits and 7 from the lower. Both ids must lie between 0 and 65535 to come back unchanged.
    e.filterId = static_cast<int>(it->itemData >> 16);
    e.reviewId = static_cast<int>(it->itemData & 0xFFFF);
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace cv
