// A data folder made ready for a download run by a test or a benchmark: every table
// of the database created, and review-list services that keep no classifier and
// delete nothing (the review list is worked on without the program around it).
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "reviews/query_cache.h"
#include "reviews/review_services.h"
#include "reviews/review_tables.h"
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

// Makes every table of the data folder `folder` (ending with a slash) and one review for
// each (name, keywords), searching `sources`; the review list is left empty again.
// False when a table or a review could not be made.
inline bool MakeRunReviews(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& reviews,
                           const std::vector<int32_t>& sources) {
  CCBData db(folder);
  db.compactOnClose = false;
  if (CreateRunTables(db)) return false;
  PlainReviewServices services;
  AttachReviewTables(db);
  SetReviewServices(&services);
  FreeQueryList();
  bool ok = true;
  for (const auto& [name, keywords] : reviews) {
    CQuery q;
    q.name = name;
    q.keywords = keywords;
    q.sources = sources;
    ok = ok && AddImportedQuery(q) > 0;
  }
  FreeQueryList();
  SetReviewServices(nullptr);
  DetachReviewTables();
  return ok;
}

}  // namespace cv::testing
