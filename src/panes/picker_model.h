// The entries of the review and filter picker: one entry per saved filter (VIEWS, in
// id order) and under it one per review the filter covers, sorted by title with a
// byte comparison (upper case before lower case), each title once. Owners read the
// choice as a filter id and a review id (0 for the filter itself), or as the data
// word the settings store (filter id in the high 16 bits, review id in the low 16).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace cv {

// Images of the picker's image list: a funnel for a filter, a tray for a review.
inline constexpr int kPickerImageFilter = 0;
inline constexpr int kPickerImageReview = 2;

struct PickerEntry {
  int32_t filterId = 0;
  int32_t reviewId = 0;  // 0 for the filter entry
  std::string label;
  std::vector<PickerEntry> children;

  // Review entries show the tray, filter entries (and a review of id 0) the funnel.
  int Image() const { return reviewId != 0 ? kPickerImageReview : kPickerImageFilter; }
  uint32_t Word() const;
};

// The stored form of a choice.
uint32_t PickerWord(int32_t filterId, int32_t reviewId);
inline int32_t PickerWordFilter(uint32_t word) { return static_cast<int32_t>(word >> 16); }
inline int32_t PickerWordReview(uint32_t word) { return static_cast<int32_t>(word & 0xFFFF); }

// Reads the filters and their reviews; empty when VIEWS cannot be read. A filter's
// reviews are empty when QVIEWS cannot be read, unless it covers every review.
std::vector<PickerEntry> LoadPickerEntries();

// The entries in the order a fully expanded tree shows them (filters with their
// reviews), as pointers into `entries`.
std::vector<const PickerEntry*> FlattenPickerEntries(const std::vector<PickerEntry>& entries);

}  // namespace cv
