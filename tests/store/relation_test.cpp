// Filtered walks over the article table: selection, order, direction, deleted
// records, loading and counting.
#include "store/cb_relation.h"
#include "tables_fixture.h"

namespace cv {
namespace {

class Relations : public TablesFixture {
 protected:
  void SetUp() override {
    TablesFixture::SetUp();
    OpenDatabase();
    CCBArticle& a = db_->articles;
    ASSERT_TRUE(a.Create());
    ASSERT_TRUE(a.Open(0));
    // Review 1: three articles (one deleted); review 2: two.
    const struct {
      int id, day;
      const char* title;
      bool deleted;
    } rows[] = {{1, 3, "c", false}, {2, 1, "x", false}, {1, 1, "a", false}, {1, 2, "gone", true},
                {2, 9, "y", false}, {1, 5, "e", false}};
    for (const auto& r : rows) {
      ASSERT_TRUE(a.AddNew());
      a.reviewId = r.id;
      a.date = Day(2024, 1, r.day);
      a.title = r.title;
      ASSERT_TRUE(a.Update());
      if (r.deleted) {
        ASSERT_TRUE(a.DeleteRecord());
      }
    }
  }
  void TearDown() override {
    db_->articles.Close();
    db_.reset();
    TablesFixture::TearDown();
  }
  std::vector<std::string> Walk(const std::string& query, const std::string& sort, bool forward) {
    std::vector<std::string> titles;
    CRelation rel;
    if (!rel.Init(&db_->articles, query, sort, forward)) return {"<init failed>"};
    for (bool ok = rel.Top(1); ok; ok = rel.Skip(1)) titles.push_back(db_->articles.title);
    return titles;
  }
};

TEST_F(Relations, SelectionOrderAndDirection) {
  EXPECT_EQ(Walk("ID=1", "DTOS(DATE)", true), (std::vector<std::string>{"a", "c", "e"}));
  EXPECT_EQ(Walk("ID=1", "DTOS(DATE)", false), (std::vector<std::string>{"e", "c", "a"}));
  EXPECT_EQ(Walk("ARTICLES->DATE<STOD('20240104')", "", true), (std::vector<std::string>{"c", "x", "a"}));
  EXPECT_EQ(Walk("ID=3", "", true), std::vector<std::string>{});
  EXPECT_EQ(Walk("DATE=STOD('20240102')", "", true), std::vector<std::string>{});  // only a deleted match
  EXPECT_EQ(Walk("ID=", "", true), std::vector<std::string>{"<init failed>"});
  EXPECT_EQ(db_->engine().ErrorCode(), 0);
}

TEST_F(Relations, TopWithoutLoadLeavesTheMembersAndCountsMatchTheLiveRecords) {
  CRelation rel;
  ASSERT_TRUE(rel.Init(&db_->articles, "ID=1", "", true));
  db_->articles.title = "untouched";
  ASSERT_TRUE(rel.Top(0));
  EXPECT_EQ(db_->articles.title, "untouched");
  int count = 1;
  while (rel.Skip(0)) ++count;
  EXPECT_EQ(count, 3);
  ASSERT_TRUE(rel.Top(1));
  EXPECT_EQ(db_->articles.title, "c");
  rel.Free();
  EXPECT_FALSE(rel.Top(1));
}

}  // namespace
}  // namespace cv
