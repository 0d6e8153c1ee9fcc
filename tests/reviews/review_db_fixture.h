// A data folder of its own with the review and filter tables created empty and
// attached to the review code, a catalogue whose highest source id is 100 and a
// classifier that records what it is asked. Every test starts with an empty review
// list and ends detached.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "reviews/query_cache.h"
#include "reviews/review_services.h"
#include "reviews/review_tables.h"
#include "reviews/view_data.h"
#include "store/cb_data.h"

namespace cv::test {

class RecordingServices : public ReviewServices {
 public:
  int32_t HighestSourceId() const override { return 100; }
  bool HasClass(int32_t id) override { return classes.count(id) != 0; }
  void DeleteClass(int32_t id) override { classes.erase(id); }
  void AddClass(int32_t id) override { classes.insert(id); }
  void DeleteReviewArticles(int32_t id) override { purged.push_back(id); }

  std::set<int32_t> classes;
  std::vector<int32_t> purged;
};

class ReviewDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    folder_ = fs::temp_directory_path() /
              ("cv_reviews_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    db_ = std::make_unique<CCBData>(folder_.string() + "/");
    db_->compactOnClose = false;
    for (CCBFile* t : All()) {
      ASSERT_TRUE(t->Create()) << t->TableName() << " " << t->last_error();
    }
    AttachReviewTables(*db_);
    SetReviewServices(&services_);
    FreeQueryList();
  }

  void TearDown() override {
    FreeQueryList();
    SetReviewServices(nullptr);
    DetachReviewTables();
    db_.reset();
    std::filesystem::remove_all(folder_);
  }

  std::vector<CCBFile*> All() {
    return {&db_->queries, &db_->queryStrings, &db_->views, &db_->qviews,
            &db_->sections, &db_->papers, &db_->urls, &db_->rss};
  }

  // Live rows of an id in a table with an "ID" tag.
  int CountRows(CCBFile& table, int id) {
    int n = 0;
    if (!table.Open(1)) return -1;
    for (bool row = table.Seek(1, std::to_string(id)); row; row = table.Next()) ++n;
    table.Close();
    return n;
  }

  // A review reloaded from the tables (a restart).
  CQuery Reloaded(int32_t id) {
    EXPECT_TRUE(LoadAllQueries());
    CQuery q;
    GetQueryCopy(q, id);
    return q;
  }

  std::unique_ptr<CCBData> db_;
  RecordingServices services_;
  std::filesystem::path folder_;
  static inline int counter_ = 0;
};

}  // namespace cv::test
