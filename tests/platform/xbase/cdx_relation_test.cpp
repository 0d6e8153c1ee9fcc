// Relations over a master table: selection by query, answered from a tag when the query
// holds a range on an indexed field (and then equal to a full scan), sort expressions,
// the selected tag's order, both directions, and bad expressions.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "cdx_test_util.h"
#include "platform/xbase/cdx_index.h"
#include "platform/xbase/dbf.h"
#include "platform/xbase/relation.h"

namespace cv::xbase {
namespace {

using namespace cdxtest;

class RelationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallCdxIndex(engine_);
    CreateOptions options;
    options.tags = {{"ID", "ID", "", false, false}, {"DATE", "DATE", "", false, false},
                    {"NAME", "NAME", "", false, false}};
    int rc = 0;
    table_ = Table::Create(engine_, dir_.File("ARTICLES"), {{"ID", 'N', 10, 0}, {"NAME", 'C', 12, 0}, {"DATE", 'D', 8, 0}},
                           options, &rc);
    ASSERT_TRUE(table_) << rc;
    std::mt19937 rng(17);
    for (int i = 1; i <= 400; ++i) {
      ASSERT_EQ(table_->AppendStart(), 0);
      table_->AssignLong(0, static_cast<long>(rng() % 50));
      table_->Assign(1, "N" + std::to_string(rng() % 30));
      table_->AssignDate(2, 2020 + static_cast<int>(rng() % 5), 1 + static_cast<int>(rng() % 12),
                         1 + static_cast<int>(rng() % 28));
      ASSERT_EQ(table_->Append(), 0);
    }
  }
  std::vector<long> Walk(Relation& rel, bool forward = true) {
    std::vector<long> out;
    for (int rc = forward ? rel.Top() : rel.Bottom(); rc == 0; rc = rel.Skip(forward ? 1 : -1))
      out.push_back(table_->RecNo());
    return out;
  }
  std::vector<long> Scan(const std::string& query) {
    int rc = 0;
    auto expr = Expr::Compile(*table_, query, &rc);
    std::vector<long> out;
    for (long r = 1; r <= table_->RecordCount(); ++r) {
      table_->Go(r);
      if (expr->IsTrue(table_->Record())) out.push_back(r);
    }
    return out;
  }

  ScratchDir dir_;
  Engine engine_;
  std::unique_ptr<Table> table_;
};

TEST_F(RelationTest, RangesOnIndexedFieldsUseTheTagAndAgreeWithAScan) {
  struct Case {
    const char* name;
    std::string query;
    bool indexed;
  };
  const Case cases[] = {
      {"date_before", "ARTICLES->DATE<STOD('20220101')", true},
      {"date_between", "DATE >= STOD('20210301') .AND. DATE <= STOD('20210930')", true},
      {"date_open_bounds", "DATE > STOD('20220615') .AND. DATE < STOD('20230101')", true},
      {"number_equal_and_more", "ID = 7 .AND. NAME = 'N1'", true},
      {"number_range_with_other_test", "ID > 10 .and. ID <= 20 .AND. YEAR(DATE) = 2021", true},
      {"name_prefix", "NAME = 'N2'", true},
      {"name_exact", "NAME == 'N2'", true},
      {"no_indexed_range", "YEAR(DATE) = 2022", false},
      {"field_on_both_sides", "ID < ID + 1", false},
      {"or_is_not_narrowed", "ID = 3 .OR. ID = 4", false},
      {"nothing_matches", "DATE < STOD('19000101')", true},
  };
  for (const Case& c : cases) {
    int rc = 0;
    auto rel = Relation::Create(*table_, c.query, "", &rc);
    ASSERT_TRUE(rel) << c.name << " " << rc;
    EXPECT_EQ(rel->UsesIndex(), c.indexed) << c.name;
    EXPECT_EQ(Walk(*rel), Scan(c.query)) << c.name;
  }
}

TEST_F(RelationTest, EmptyResultAndBothDirections) {
  int rc = 0;
  auto none = Relation::Create(*table_, "ID > 1000", "", &rc);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->Top(), kCdxEof);
  EXPECT_TRUE(table_->Eof());
  auto three = Relation::Create(*table_, "RECNO_FREE = 1", "", &rc);
  EXPECT_FALSE(three);  // unknown field
  EXPECT_LT(rc, 0);
  auto rel = Relation::Create(*table_, "ID = 7", "", &rc);
  ASSERT_TRUE(rel);
  std::vector<long> forward = Walk(*rel, true), backward = Walk(*rel, false);
  ASSERT_FALSE(forward.empty());
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(forward, backward);
  EXPECT_EQ(static_cast<long>(forward.size()), rel->Count());
  EXPECT_FALSE(Relation::Create(*table_, "ID + 1", "", &rc));  // not logical
}

TEST_F(RelationTest, SortExpressionOrSelectedTagOrRecordOrder) {
  int rc = 0;
  auto sorted = Relation::Create(*table_, "ID < 10", "DTOS(DATE) + NAME", &rc);
  ASSERT_TRUE(sorted) << rc;
  std::string previous;
  for (int step = sorted->Top(); step == 0; step = sorted->Skip(1)) {
    int y, m, d;
    ASSERT_TRUE(table_->FieldDate(2, y, m, d));
    char buf[9];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
    std::string key = buf + std::string(table_->FieldRaw(1));
    EXPECT_LE(previous, key);
    previous = key;
  }
  auto plain = Relation::Create(*table_, "ID < 10", "", &rc);
  EXPECT_EQ(Walk(*plain), Scan("ID < 10"));  // record order
  CdxIndex* index = CdxIndex::Of(*table_);
  ASSERT_EQ(index->SelectTag("NAME"), 0);
  auto by_tag = Relation::Create(*table_, "ID < 10", "", &rc);
  std::string last;
  for (int step = by_tag->Top(); step == 0; step = by_tag->Skip(1)) {
    std::string name(table_->FieldRaw(1));
    EXPECT_LE(last, name);
    last = name;
  }
  EXPECT_EQ(by_tag->Count(), plain->Count());
}

TEST_F(RelationTest, RecordOrderWalksTestTheirCandidatesOnTheWay) {
  // Without a range, a sort or a selected tag the matches are found while walking.
  const char* queries[] = {"YEAR(DATE) = 2022", "ID = 3 .OR. ID = 4", "ID = 7 .AND. NAME = 'N1'", "ID > 1000 .OR. ID < -1"};
  for (const char* query : queries) {
    int rc = 0;
    auto rel = Relation::Create(*table_, query, "", &rc);
    ASSERT_TRUE(rel) << query;
    const std::vector<long> scan = Scan(query);
    std::vector<long> forward = Walk(*rel, true), backward = Walk(*rel, false);
    EXPECT_EQ(forward, scan) << query;
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, scan) << query;
    EXPECT_EQ(rel->Count(), static_cast<long>(scan.size())) << query;
    if (scan.size() < 2) continue;
    // Counting in the middle of a walk keeps its place; stepping back past the first
    // match leaves the record buffer on it.
    ASSERT_EQ(rel->Top(), 0);
    ASSERT_EQ(rel->Skip(1), 0);
    const long second = table_->RecNo();
    EXPECT_EQ(rel->Count(), static_cast<long>(scan.size()));
    EXPECT_EQ(table_->RecNo(), second);
    ASSERT_EQ(rel->Skip(-1), 0);
    EXPECT_EQ(table_->RecNo(), scan.front());
    EXPECT_EQ(rel->Skip(-1), kCdxBof);
    EXPECT_EQ(table_->RecNo(), scan.front());
    EXPECT_EQ(rel->Skip(1), 0) << "after the start the walk begins again";
    EXPECT_EQ(table_->RecNo(), scan.front());
    EXPECT_EQ(rel->Skip(static_cast<long>(scan.size())), kCdxEof);
    EXPECT_TRUE(table_->Eof());
    EXPECT_EQ(rel->Skip(-1), 0);
    EXPECT_EQ(table_->RecNo(), scan.back());
  }
}

TEST_F(RelationTest, DeletedRecordsArePartOfTheResult) {
  ASSERT_EQ(table_->Go(5), 0);
  long id = table_->FieldLong(0);
  ASSERT_EQ(table_->Delete(), 0);
  int rc = 0;
  auto rel = Relation::Create(*table_, "ID = " + std::to_string(id), "", &rc);
  ASSERT_TRUE(rel);
  bool saw_deleted = false;
  for (int step = rel->Top(); step == 0; step = rel->Skip(1)) saw_deleted |= table_->Deleted();
  EXPECT_TRUE(saw_deleted);
}

}  // namespace
}  // namespace cv::xbase
