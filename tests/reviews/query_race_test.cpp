// Many threads read the review list (copies, names, look-ups, filter lists) while one
// writer stores, creates, imports and deletes reviews. Built with ThreadSanitizer: any
// unguarded access to the list or to a review in it is reported as a data race.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "review_db_fixture.h"
#include "reviews/query_cache.h"
#include "reviews/view_data.h"

namespace cv {
namespace {

using test::ReviewDbTest;

TEST_F(ReviewDbTest, ReadersAndOneWriterDoNotRace) {
  for (int i = 0; i < 12; ++i) {
    CQuery q;
    q.name = "Rassegna " + std::to_string(i);
    q.keywords = "parole " + std::to_string(i);
    q.sections = {i, i + 1};
    q.sources = {i};
    ASSERT_GT(AddImportedQuery(q), 0);
  }
  std::atomic<bool> done{false};
  std::atomic<long> reads{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 6; ++t) {
    readers.emplace_back([&, t] {
      while (!done.load()) {
        for (int32_t id = 1; id <= 14; ++id) {
          CQuery copy;
          GetQueryCopy(copy, id);
          // A copy is consistent: its title and keywords were written together.
          if (copy.id != -1 && !copy.keywords.empty() && copy.keywords.rfind("parole ", 0) != 0) ADD_FAILURE() << copy.keywords;
          GetQueryName(id);
          IsQueryDisabled(id);
          IsQueryTitleUnique("rassegna 3", id);
          GetQueryIdByName("Rassegna " + std::to_string(id));
          if (t == 0) {
            CViewData v;
            v.InitNew(4, "F");
          }
          {
            CQueryLock lock(true);
            for (int i = 0; i < g_QueryCache.GetSize(); ++i) reads += g_QueryCache.GetAt(i)->sections.size();
          }
        }
      }
    });
  }
  for (int round = 0; round < 40; ++round) {
    const int32_t id = 1 + round % 12;
    CQuery copy;
    GetQueryCopy(copy, id);
    if (copy.id == -1) continue;
    copy.keywords = "parole nuove " + std::to_string(round);
    copy.flags = round % 2;
    copy.AddSection(100 + round);
    ASSERT_TRUE(SaveQueryLocked(copy, kSaveAll));
    if (round % 10 == 5) {
      CQuery* added = CreateNewQuery();
      CQuery fresh;
      {
        CQueryLock lock(false);
        added->keywords = "parole create";
        fresh = *added;
      }
      ASSERT_TRUE(DeleteQuery(fresh.id));
    }
    if (round % 10 == 9) MarkQueriesForReload(-1, 1600000000 + round);
  }
  done = true;
  for (auto& r : readers) r.join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(g_QueryCache.GetSize(), 12);
}

}  // namespace
}  // namespace cv
