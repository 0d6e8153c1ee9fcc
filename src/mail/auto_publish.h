// The publication entries (CAutoPublish): a filter, or one review of it, published
// into a publication folder after a scheduled download run or by the multiple
// publishing command. They are kept under "SOFTWARE\Clipvane\Automation" beside the
// automatic e-mail entries, as "Publish%d" (the enabled flag) with the suffixed values
// "_name" (folder), "_queryid" and "_filterid", numbered from 0 without gaps. An older
// "_viewName" (the filter's name) is turned into "_filterid" when read.
//
// The list window's decisions (PublishListModel) live here too, so that they are
// tested without a display: one row per publication folder, the stored entry of each
// folder, the filter picked for a row, and what OK stores (the rows in reverse).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "retrieval/automation.h"

namespace cv {

class CAutoPublish {
 public:
  CAutoPublish() = default;
  virtual ~CAutoPublish() = default;

  std::string folder;        // "Standard" for the default site
  bool enabled = false;
  std::string displayName;   // not stored
  int reviewId = 0;          // 0: the whole filter
  int filterId = 0;
};

using AutoPublishList = std::vector<CAutoPublish>;

// The name shown for an entry: the review's name, else the filter's; empty when gone.
std::string GetPublishEntryName(int filterId, int reviewId);

// The stored list, or none when no entry is stored.
std::unique_ptr<AutoPublishList> LoadAutoPublish();
// Replaces the stored list (none: the stored list is removed).
void SaveAutoPublish(const AutoPublishList* list);
void DeleteAutoPublishValues();
void FreeAutoPublish(std::unique_ptr<AutoPublishList>& list);

// The id of the filter named exactly `name`; none when VIEWS has no such filter.
std::optional<int32_t> FindViewIdByName(const std::string& name);

// What one entry publishes.
struct PublishJob {
  int filterId = 0;
  bool reviewGiven = false;
  int reviewId = 0;
  std::string folder;  // "" for the default site
  bool keep = false;
};

// The folder an entry publishes into: "Standard" (case counts) is the default site.
std::string EntryFolder(const CAutoPublish& entry);

// The stored entries as the download run's follow-ups read them (the scheduled rule
// itself, slot and keep, is the follow-ups'); none stored gives none.
std::vector<AutoPublishEntry> AutoPublishEntries();
// The entries of multiple publishing: every enabled one, keep off.
std::vector<PublishJob> MultiplePublishJobs(const AutoPublishList& entries);

// The list window of publication entries.
class PublishListModel {
 public:
  struct Row {
    std::string folder;
    std::string filterText;
    uint32_t itemData = 0;  // filter id << 16 | review id
    bool checked = false;
  };

  // Row 0 "Standard", then one row per folder; each row takes the first stored entry
  // whose folder equals the row's exactly.
  PublishListModel(const std::vector<std::string>& folders, const AutoPublishList* stored);

  std::vector<Row>& Rows() { return rows_; }
  const std::vector<Row>& Rows() const { return rows_; }
  void CheckAll(bool on);
  // The cell edit's end: the row takes the picked filter or review.
  void SetFilter(size_t row, uint32_t itemData, const std::string& text);
  // What OK stores: every row, first row last.
  AutoPublishList ToEntries() const;

  static uint32_t ItemData(int filterId, int reviewId) {
    return (static_cast<uint32_t>(filterId) << 16) | (static_cast<uint32_t>(reviewId) & 0xFFFF);
  }

 private:
  std::vector<Row> rows_;
};

}  // namespace cv
