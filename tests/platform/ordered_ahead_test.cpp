#include "platform/ordered_ahead.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace cv {
namespace {

// Every item comes back in order with what its own preparing made, however many
// threads prepare and however small the ring, also when no thread is given (the
// caller prepares each item itself).
TEST(OrderedAhead, ItemsComeBackInOrderWithTheirOwnResults) {
  for (const unsigned threads : {0u, 1u, 4u}) {
    for (const size_t ahead : {size_t{1}, size_t{7}, size_t{5000}}) {
      OrderedAhead<std::string> work(1000, ahead, threads, [](size_t item, std::string& slot, unsigned) {
        slot = "item " + std::to_string(item);
      });
      for (size_t i = 0; i < 1000; ++i) {
        ASSERT_EQ(work.Get(i), "item " + std::to_string(i)) << threads << " threads, " << ahead << " ahead";
        work.PassedBefore(i + 1);
      }
    }
  }
}

// A failed item ends the work: its failure reaches the caller at that item at the
// latest, and the caller may stop early without waiting for the rest.
TEST(OrderedAhead, AFailureReachesTheCallerAndAnEarlyEndStopsTheThreads) {
  for (const unsigned threads : {0u, 3u}) {
    OrderedAhead<int> work(1000, 16, threads, [](size_t item, int& slot, unsigned) {
      if (item == 500) throw std::runtime_error("item 500");
      slot = static_cast<int>(item);
    });
    size_t reached = 0;
    try {
      for (; reached <= 500; ++reached) {
        EXPECT_EQ(work.Get(reached), static_cast<int>(reached));
        work.PassedBefore(reached + 1);
      }
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "item 500");
    }
    EXPECT_LE(reached, 500u) << threads;
  }
  OrderedAhead<int> early(100000, 64, 4, [](size_t item, int& slot, unsigned) { slot = static_cast<int>(item); });
  EXPECT_EQ(early.Get(0), 0);  // the destructor stops the threads 64 items ahead at most
}

}  // namespace
}  // namespace cv
