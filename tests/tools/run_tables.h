// A data folder made ready for a download run by a test or a benchmark: every table
// of the database created, and review-list services that keep no classifier and
// delete nothing (the review list is worked on without the program around it).
#pragma once
#include <cstdint>

#include "reviews/review_services.h"
#include "store/cb_data.h"

namespace cv::testing {

class PlainReviewServices : public ReviewServices {
 public:
  int32_t HighestSourceId() const override { return 1000; }
  bool HasClass(int32_t) override { return false; }
  void DeleteClass(int32_t) override {}
  void AddClass(int32_t) override {}
  void DeleteReviewArticles(int32_t) override {}
};

// Creates every table of `db`; the first one that cannot be made, or null.
inline CCBFile* CreateRunTables(CCBData& db) {
  for (CCBFile* t : {static_cast<CCBFile*>(&db.articles), static_cast<CCBFile*>(&db.queries),
                     static_cast<CCBFile*>(&db.queryStrings), static_cast<CCBFile*>(&db.views),
                     static_cast<CCBFile*>(&db.qviews), static_cast<CCBFile*>(&db.sections),
                     static_cast<CCBFile*>(&db.papers), static_cast<CCBFile*>(&db.urls), static_cast<CCBFile*>(&db.rss)})
    if (!t->Create()) return t;
  return nullptr;
}

}  // namespace cv::testing
