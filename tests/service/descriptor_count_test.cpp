// The count of the clients' descriptors never goes below zero: a give-back of more than
// it holds (a fault of the server's bookkeeping) is caught, reported once, and leaves a
// count that still takes every place, instead of one turned over to its highest that
// refuses every client until the service restarts.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "service/descriptor_count.h"
#include "service/request_log.h"

namespace cv {
namespace {

class EventRecorder : public EventSink {
 public:
  void Report(EventType, uint32_t id, const std::string& text) override {
    std::lock_guard lock(mutex_);
    events.emplace_back(id, text);
  }
  std::vector<std::pair<uint32_t, std::string>> events;

 private:
  std::mutex mutex_;
};

// Places every client it can, as the server does: a waiting client's descriptor, then
// its place. How many were placed.
size_t PlaceAll(DescriptorCount& count) {
  size_t placed = 0;
  while (count.TakeWaiting()) {
    if (!count.PlaceWaiting()) {
      count.LeaveWaiting();
      break;
    }
    ++placed;
  }
  return placed;
}

TEST(DescriptorCountTest, AGiveBackOfMoreThanIsHeldNeverTurnsTheCountOver) {
  DescriptorCount count;
  count.SetPlan(DescriptorCount::PlanForClients(64, 1000));
  const size_t places = count.Places();
  ASSERT_EQ(places, 48u);
  const size_t before = DescriptorCount::OverdraftsInProcess();
  EventRecorder recorder;
  SetEventSink(&recorder);
  // Each row: what is taken, then one give-back too many.
  const struct {
    const char* what;
    void (*wrong)(DescriptorCount&);
  } rows[] = {
      {"a connection that gives back two descriptors for its one",
       [](DescriptorCount& c) {
         ASSERT_TRUE(c.TakeWaiting());
         ASSERT_TRUE(c.PlaceWaiting());
         c.GiveBack(2, true);
       }},
      {"a connection that leaves twice",
       [](DescriptorCount& c) {
         ASSERT_TRUE(c.TakeWaiting());
         ASSERT_TRUE(c.PlaceWaiting());
         c.GiveBack(1, true);
         c.GiveBack(0, true);
       }},
      {"a waiting client that leaves twice",
       [](DescriptorCount& c) {
         ASSERT_TRUE(c.TakeWaiting());
         c.LeaveWaiting();
         c.LeaveWaiting();
       }},
      {"a kept page given back with none kept", [](DescriptorCount& c) { c.LeaveKeptPage(); }},
      {"a give-back with nothing held", [](DescriptorCount& c) { c.GiveBack(1, false); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    row.wrong(count);
    EXPECT_EQ(count.Held(), 0u);
    EXPECT_EQ(count.Waiting(), 0u);
    EXPECT_EQ(count.Connections(), 0u);
    // Every place can still be taken, and given back.
    EXPECT_TRUE(count.PlaceFree());
    EXPECT_EQ(PlaceAll(count), places);
    EXPECT_EQ(count.Connections(), places);
    for (size_t i = 0; i < places; ++i) count.GiveBack(1, true);
    EXPECT_EQ(count.Held(), 0u);
    EXPECT_EQ(count.Connections(), 0u);
  }
  SetEventSink(nullptr);
  EXPECT_EQ(count.Overdrafts(), std::size(rows));
  EXPECT_EQ(DescriptorCount::OverdraftsInProcess() - before, std::size(rows));
  // Said once, whatever followed.
  size_t said = 0;
  for (const auto& [id, text] : recorder.events) said += id == kEvCountOverdrawn;
  EXPECT_EQ(said, 1u);
  EXPECT_EQ(recorder.events.size(), 1u);
}

}  // namespace
}  // namespace cv
