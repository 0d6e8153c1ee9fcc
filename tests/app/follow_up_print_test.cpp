// The print after a run: through the windows' printer when one is installed, else
// logged and skipped; the cycle goes on in both cases.
#include <gtest/gtest.h>

#include "app/run_controller.h"

namespace cv {
namespace {

TEST(FollowUpPrint, GoesToTheInstalledPrinterAndAlwaysLetsTheCycleGoOn) {
  ProgramFollowUps followUps;
  int ended = 0;
  followUps.PrintReview(3, -1, true, [&] { ++ended; });
  EXPECT_EQ(ended, 1) << "without windows the cycle goes on at once";

  struct Call {
    int filter, review;
    bool indexOnly;
  };
  std::vector<Call> calls;
  std::function<void()> pending;
  SetReviewPrintHook([&](int filter, int review, bool indexOnly, std::function<void()> done) {
    calls.push_back({filter, review, indexOnly});
    pending = std::move(done);
  });
  followUps.PrintReview(4, 7, false, [&] { ++ended; });
  SetReviewPrintHook(nullptr);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].filter, 4);
  EXPECT_EQ(calls[0].review, 7);
  EXPECT_FALSE(calls[0].indexOnly);
  EXPECT_EQ(ended, 1) << "the cycle waits for the print";
  ASSERT_TRUE(pending);
  pending();
  EXPECT_EQ(ended, 2);
}

}  // namespace
}  // namespace cv
