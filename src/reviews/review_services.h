// What the review list needs from the layers above it: the source catalogue (highest
// source id), the classifier (one class per review) and the article table of the
// moment (a deleted review takes its articles with it). Those layers sit above the
// reviews in the dependency order, so they fill this interface at start-up instead of
// the reviews linking them.
//
// The application shell installs the implementation before anything uses the list.
// Until one is installed, every entry point that needs it fails (an error return and
// a message) and changes nothing: a review is never created, stored, loaded or
// deleted with its classifier, catalogue or article steps silently left out.
#pragma once
#include <cstdint>

namespace cv {

class ReviewServices {
 public:
  virtual ~ReviewServices() = default;

  // Highest source id of the loaded catalogue; review source ids above it or below 0
  // are neither stored nor loaded.
  virtual int32_t HighestSourceId() const = 0;

  // The classifier's class of a review: lookup, removal, creation (bucket 0, automatic
  // classification and learning off).
  virtual bool HasClass(int32_t reviewId) = 0;
  virtual void DeleteClass(int32_t reviewId) = 0;
  virtual void AddClass(int32_t reviewId) = 0;

  // Deletes every article of the review in the article table open at the time
  // (emptying each text first) and counts each in the deleted-articles counter.
  virtual void DeleteReviewArticles(int32_t reviewId) = 0;
};

// Installs the implementation (null: none). Set once at start-up, before any thread
// uses the review list; the object must outlive its use.
void SetReviewServices(ReviewServices* services);
// The installed implementation, null when none is.
ReviewServices* GetReviewServices();

}  // namespace cv
