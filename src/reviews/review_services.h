// What the review list needs from the layers above it: the source catalogue (highest
// source id), the classifier (one class per review) and the article table of the
// moment (a deleted review takes its articles with it). Those layers sit above the
// reviews in the dependency order, so they fill this interface at start-up instead of
// the reviews linking them.
//
// Without an installed implementation the list keeps every source id from 0 up, and
// the classifier and article steps do nothing.
#pragma once
#include <cstdint>
#include <limits>

namespace cv {

class ReviewServices {
 public:
  virtual ~ReviewServices() = default;

  // Highest source id of the loaded catalogue; review source ids above it or below 0
  // are neither stored nor loaded.
  virtual int32_t HighestSourceId() const { return std::numeric_limits<int32_t>::max(); }

  // The classifier's class of a review: lookup, removal, creation (bucket 0, automatic
  // classification and learning off).
  virtual bool HasClass(int32_t /*reviewId*/) { return false; }
  virtual void DeleteClass(int32_t /*reviewId*/) {}
  virtual void AddClass(int32_t /*reviewId*/) {}

  // Deletes every article of the review in the article table open at the time
  // (emptying each text first) and counts each in the deleted-articles counter.
  virtual void DeleteReviewArticles(int32_t /*reviewId*/) {}
};

// Installs the implementation (null puts the defaults back). Set once at start-up,
// before any thread uses the review list; the object must outlive its use.
void SetReviewServices(ReviewServices* services);
ReviewServices& GetReviewServices();

}  // namespace cv
