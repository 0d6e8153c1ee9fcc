// The memory of feed items a review has met: a hash of each item's link with a
// recency rank, read from and written to "rss_<review id>.txt" of the data folder
// (one "%u" line a hash, most recent first, the 10000 most recent kept).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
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
  bool Contains(uint32_t hash) const;
  void Touch(uint32_t hash);
  // Room for `n` more hashes (a feed's items) without growing on the way.
  void Reserve(size_t n);

  // Writes the file (nothing when the memory is empty or there is no file name);
  // false when it could not be written.
  bool Save() const;
  // Hashes, most recent first.
  std::vector<uint32_t> Ordered() const;
  size_t Size() const { return size_; }
  const std::string& FileName() const { return fileName_; }

 private:
  // hash -> rank, higher is more recent, in an open-addressing table at most half
  // full (a power of two of slots; rank 0 marks a free slot: ranks start at 1).
  struct Slot {
    uint32_t hash = 0;
    uint64_t rank = 0;
  };
  // The position of the hash's slot, or of the free slot where it goes.
  size_t IndexOf(uint32_t hash) const;
  void Rehash(size_t slots);
  bool ItemHashed(uint32_t hash);  // ItemHash of a hash worked out

  std::string fileName_;
  std::vector<Slot> slots_;
  size_t size_ = 0;
  uint64_t nextRank_ = 0;
};

}  // namespace cv
