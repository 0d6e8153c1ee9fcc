// Review services for the commands' tests: deleting a review deletes its articles in
// the table bound to the article wrapper, through the program's own function.
#pragma once
#include "app/program_libraries.h"
#include "reviews/review_services.h"
#include "store/cb_data.h"

namespace cv::test {

// Deleting a review deletes its articles in the table bound to the article wrapper.
class ArticleDeletingServices : public ReviewServices {
 public:
  explicit ArticleDeletingServices(CCBData* db) : db_(db) {}
  int32_t HighestSourceId() const override { return 0; }
  bool HasClass(int32_t) override { return false; }
  void DeleteClass(int32_t) override {}
  void AddClass(int32_t) override {}
  void DeleteReviewArticles(int32_t reviewId) override { DeleteArticlesOfReview(db_->articles, reviewId); }

 private:
  CCBData* db_;
};

}  // namespace cv::test
