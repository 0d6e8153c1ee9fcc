// The source manager's changes against review tables of their own: the set algebra of
// Add, Set and Remove on the PAPERS rows, the copy of one review's sources, and a table
// that cannot be opened.
#include "sources/source_assignment.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "review_db_fixture.h"

namespace cv {
namespace {

// Reviews are imported into the tables through the fixture, changed by ApplySourceChange and then
// read back, so the checks look at what a later load would find. The results are compared as sets,
// so the order of a review's sources never matters. Each outcome is told by a message number, and
// ReviewSourceIds tells an empty review from a failed open through its optional flag.
class SourceAssignment : public test::ReviewDbTest {
 protected:
  int32_t Review(const char* name, std::vector<int32_t> sources) {
    CQuery q;
    q.name = name;
    q.sources = std::move(sources);
    return AddImportedQuery(q);
  }
  std::set<int> Sources(int32_t id) {
    const CQuery q = Reloaded(id);
    EXPECT_EQ(static_cast<size_t>(CountRows(db_->papers, id)), q.sources.size()) << "each source once";
    return {q.sources.begin(), q.sources.end()};
  }
};

// The change applies to both reviews in the list, never to the third. Removing {2, 7} takes 2 from
// {1, 2} and leaves {9} as it was, still with the success number 61213.
TEST_F(SourceAssignment, AddSetAndRemoveOnTheCheckedReviews) {
  struct Row {
    const char* name;
    SourceChange change;
    std::set<int> checked;
    std::set<int> first, second, untouched;  // after the change
    int message;
  } rows[] = {
      {"add: kept and gained, a source already there once", SourceChange::kAdd, {2, 3}, {1, 2, 3}, {2, 3, 9}, {4}, 61213},
      {"set: exactly the checked ones", SourceChange::kSet, {3}, {3}, {3}, {4}, 61213},
      {"remove: a source not used changes nothing", SourceChange::kRemove, {2, 7}, {1}, {9}, {4}, 61213},
      {"no source checked: nothing written", SourceChange::kAdd, {}, {1, 2}, {9}, {4}, 731},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row starts from recreated tables; otherwise the reviews of the row before would still
    // be there.
    FreeQueryList();
    for (CCBFile* t : All()) {
      t->Close();
      ASSERT_TRUE(t->Create());
    }
    const int32_t first = Review("Prima", {1, 2});
    const int32_t second = Review("Seconda", {9});
    const int32_t other = Review("Altra", {4});
    EXPECT_EQ(ApplySourceChange(r.change, r.checked, {first, second}), r.message);
    EXPECT_EQ(Sources(first), r.first);
    EXPECT_EQ(Sources(second), r.second);
    EXPECT_EQ(Sources(other), r.untouched);
  }
  EXPECT_EQ(ApplySourceChange(SourceChange::kSet, {1}, {}), 730);
}

TEST_F(SourceAssignment, TheSourcesOfOneReviewAndOfAll) {
  const int32_t first = Review("Prima", {5, 6});
  const int32_t empty = Review("Vuota", {});
  Review("Altra", {6, 8});
  // Starts false, so that true can only come from the call.
  bool opened = false;
  EXPECT_EQ(ReviewSourceIds(first, &opened), (std::set<int>{5, 6}));
  EXPECT_TRUE(opened);
  EXPECT_TRUE(ReviewSourceIds(empty).empty()) << "copying a review without sources checks none";
  EXPECT_EQ(SourcesUsedByReviews(), (std::set<int>{5, 6, 8}));
}

TEST_F(SourceAssignment, ATableThatCannotBeOpenedIsReported) {
  const int32_t first = Review("Prima", {5});
  // Closed before its files are deleted, so the next call has to open the table again and fails.
  // Both spellings of the prefix are tried because file names can be case-sensitive.
  db_->papers.Close();
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("PAPERS", 0) == 0 || name.rfind("papers", 0) == 0) std::filesystem::remove(entry.path());
  }
  EXPECT_EQ(ApplySourceChange(SourceChange::kAdd, {6}, {first}), 61214) << "no success message";
  bool opened = true;
  EXPECT_TRUE(ReviewSourceIds(first, &opened).empty());
  EXPECT_FALSE(opened);
}

}  // namespace
}  // namespace cv
