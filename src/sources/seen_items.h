// The memory of feed items a review has met: a hash of each item's link with a
// recency rank, read from and written to "rss_<review id>.txt" of the data folder
// (one "%u" line a hash, most recent first, the 10000 most recent kept).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace cv {

inline constexpr size_t kSeenItemsKept = 10000;

class SeenItems {
 public:
  SeenItems() = default;
  // Builds the memory of `reviewId` and reads its file (none for review 0; a missing
  // file gives an empty memory).
  SeenItems(int reviewId, const std::string& dataFolder);

  // The 31-bit hash of a link.
  static uint32_t Hash(std::string_view link);
  // True when the link's hash was already held; either way it becomes the most recent.
  bool ItemHash(std::string_view link);
  bool Contains(uint32_t hash) const { return rank_.count(hash) > 0; }
  void Touch(uint32_t hash);
  // Room for `n` more hashes (a feed's items) without growing on the way.
  void Reserve(size_t n) { rank_.reserve(rank_.size() + n); }

  // Writes the file (nothing when the memory is empty or there is no file name);
  // false when it could not be written.
  bool Save() const;
  // Hashes, most recent first.
  std::vector<uint32_t> Ordered() const;
  size_t Size() const { return rank_.size(); }
  const std::string& FileName() const { return fileName_; }

 private:
  std::string fileName_;
  std::unordered_map<uint32_t, uint64_t> rank_;  // hash -> rank, higher is more recent
  uint64_t nextRank_ = 0;
};

}  // namespace cv
