// The publication entries in the settings store (stored order, the older filter-name
// form), the list window's rows and what its OK stores, and the scheduled rule.
#include "mail/auto_publish.h"

#include <gtest/gtest.h>

#include "../reviews/review_db_fixture.h"
#include "mail/auto_email.h"
#include "store/registry.h"

namespace cv {
namespace {

constexpr RegRoot kUser = RegRoot::CurrentUser;

class AutoPublishTest : public test::ReviewDbTest {
 protected:
  void SetUp() override {
    // Has to come first, as the rest of this method uses db_.
    ReviewDbTest::SetUp();
    DeleteAutoPublishValues();
    for (int n = 0; n < 6; ++n) DeleteRegistryValue(kAutomationKey, "Publish" + std::to_string(n) + "_viewName");
    ASSERT_TRUE(db_->views.Open(0));
    // The tests rely on these two filters: 4 is "Mattina" and 9 is "Sera". Each record is begun
    // with AddNew, filled in and then stored by Update.
    for (int id : {4, 9}) {
      ASSERT_TRUE(db_->views.AddNew());
      db_->views.id = id;
      db_->views.name = id == 4 ? "Mattina" : "Sera";
      ASSERT_TRUE(db_->views.Update());
    }
    db_->views.Close();
  }
  // Leaves displayName and reviewId at their defaults; a test that needs them sets them
  // afterwards.
  static CAutoPublish Entry(const std::string& folder, int filter, bool on) {
    CAutoPublish e;
    e.folder = folder;
    e.filterId = filter;
    e.enabled = on;
    return e;
  }
};

TEST_F(AutoPublishTest, SavedEntriesLoadInStoredOrderWithTheirNames) {
  AutoPublishList list{Entry("Standard", 4, true), Entry("Milano", 9, false)};
  SaveAutoPublish(&list);
  // The value "1" marks the entry as there; the folder is kept apart in "_name".
  EXPECT_EQ(ReadRegistryString(kUser, kAutomationKey, "Publish0"), "1");
  EXPECT_EQ(ReadRegistryString(kUser, kAutomationKey, "Publish1_name"), "Milano");
  auto loaded = LoadAutoPublish();
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->size(), 2u);
  // The entries were saved without a display name, so this one was looked up from filter 4 while
  // loading.
  EXPECT_EQ((*loaded)[0].displayName, "Mattina");
  EXPECT_EQ((*loaded)[1].displayName, "Sera");
  EXPECT_FALSE((*loaded)[1].enabled);
  SaveAutoPublish(nullptr);
  EXPECT_FALSE(LoadAutoPublish());
  EXPECT_EQ(ReadRegistryString(kUser, kAutomationKey, "Publish1_name"), "");
}

TEST_F(AutoPublishTest, TheOlderFilterNameBecomesTheFilterIdOnce) {
  WriteRegistryString(kUser, kAutomationKey, "Publish0", "1");
  WriteRegistryString(kUser, kAutomationKey, "Publish0_viewName", "Sera");
  WriteRegistryString(kUser, kAutomationKey, "Publish1", "1");
  // No filter has this name, so the entry still loads, but with filter id 0.
  WriteRegistryString(kUser, kAutomationKey, "Publish1_viewName", "Sparito");
  auto loaded = LoadAutoPublish();
  ASSERT_TRUE(loaded);
  EXPECT_EQ((*loaded)[0].filterId, 9);
  EXPECT_EQ((*loaded)[1].filterId, 0);
  // Loading writes the id back and removes the name, also for the filter that wasn't found, so the
  // conversion isn't repeated at the next load.
  EXPECT_EQ(ReadRegistryDword(kUser, kAutomationKey, "Publish0_filterid", 0), 9u);
  EXPECT_EQ(ReadRegistryString(kUser, kAutomationKey, "Publish0_viewName"), "");
  EXPECT_EQ(ReadRegistryString(kUser, kAutomationKey, "Publish1_viewName"), "");
}

TEST_F(AutoPublishTest, TheListShowsOneRowPerFolderAndStoresTheRowsInReverse) {
  AutoPublishList stored{Entry("standard", 4, true), Entry("Milano", 9, true), Entry("Milano", 4, false)};
  // These entries go straight to the model without passing through LoadAutoPublish, so their names
  // are filled in here.
  for (auto& e : stored) e.displayName = GetPublishEntryName(e.filterId, e.reviewId);
  // Two folders are passed but three rows come out: "Standard" is added in front, then Milano and
  // Roma. The second Milano entry gets no row.
  PublishListModel model({"Milano", "Roma"}, &stored);
  ASSERT_EQ(model.Rows().size(), 3u);
  EXPECT_EQ(model.Rows()[0].folder, "Standard");
  EXPECT_EQ(model.Rows()[0].filterText, "");  // "standard" is another folder: case counts
  EXPECT_EQ(model.Rows()[1].filterText, "Sera");  // the first entry of the folder
  EXPECT_TRUE(model.Rows()[1].checked);
  // Row 2 is Roma. ItemData packs filter 4 and review 12 into one value, and the checks of
  // "_filterid" and "_queryid" below show that both come out again.
  model.SetFilter(2, PublishListModel::ItemData(4, 12), "Esteri");
  model.CheckAll(true);
  const AutoPublishList out = model.ToEntries();
  SaveAutoPublish(&out);
  // The rows are Standard, Milano, Roma; stored from last to first, Roma becomes Publish0 and
  // Standard Publish2.
  EXPECT_EQ(ReadRegistryString(kUser, kAutomationKey, "Publish0_name"), "Roma");
  EXPECT_EQ(ReadRegistryDword(kUser, kAutomationKey, "Publish0_queryid", 0), 12u);
  EXPECT_EQ(ReadRegistryDword(kUser, kAutomationKey, "Publish0_filterid", 0), 4u);
  EXPECT_EQ(ReadRegistryString(kUser, kAutomationKey, "Publish1_name"), "Milano");
  EXPECT_EQ(ReadRegistryString(kUser, kAutomationKey, "Publish2_name"), "Standard");
}

// The download run's follow-ups over the stored entries: what each scheduled slot publishes.
class RecordingFollowUps : public FollowUps {
 public:
  // The arguments of one PublishReview call, kept so that the test can check them after the run.
  struct Call {
    int filterId;
    std::string folder;
    bool byReview;
    int reviewId;
    bool keep;
  };
  std::vector<AutoPublishEntry> LoadAutoPublish() override { return AutoPublishEntries(); }
  void PublishReview(int filterId, const std::string& folder, bool byReview, int reviewId, bool keep) override {
    calls.push_back({filterId, folder, byReview, reviewId, keep});
  }
  std::vector<AutoEmailEntry> LoadAutoEmails() override { return {}; }
  void SendReviewByMail(int, int, const AutoEmailEntry&) override {}
  // Calls done at once, here and for the sound, so whatever waits for it goes on within the same
  // call.
  void PrintReview(int, int, bool, std::function<void()> done) override { done(); }
  void PlaySound(const std::string&, std::function<void()> done) override { done(); }
  std::vector<Call> calls;
};

TEST_F(AutoPublishTest, TheScheduledRuleAsATable) {
  AutoPublishList list{Entry("Standard", 4, true), Entry("Spento", 4, false), Entry("Milano", 9, true)};
  // A review id makes this entry publish by review, while the first one goes by its filter.
  list[2].reviewId = 7;
  SaveAutoPublish(&list);
  // A slot publishes only if the main switch and its own switch are both on: the fifth row has
  // slot 1 off, the sixth slot 2. Two calls are expected, as "Spento" is disabled. keep is true
  // only for slot 2 with incremental publishing on.
  struct Case {
    int slot;
    bool publishOn, slot1On, slot2On, incremental;
    size_t calls;
    bool keep;
  } cases[] = {
      {1, true, true, true, true, 2, false},   {2, true, true, true, true, 2, true},
      {2, true, true, true, false, 2, false},  {1, false, true, true, true, 0, false},
      {1, true, false, true, true, 0, false},  {2, true, true, false, true, 0, false},
  };
  for (const auto& c : cases) {
    FollowUpSettings s;
    s.publish = c.publishOn;
    // The slots are numbered from 1, the array from 0.
    s.publishSlot[0] = c.slot1On;
    s.publishSlot[1] = c.slot2On;
    s.incrementalPublish = c.incremental;
    RecordingFollowUps followUps;
    RunFollowUps(PlanFollowUps(s, true, c.slot), s, c.slot, nullptr, followUps, [] {});
    ASSERT_EQ(followUps.calls.size(), c.calls) << c.slot << c.publishOn << c.slot1On << c.slot2On;
    // Rows that expect no calls end here, since the checks below index the first two.
    if (followUps.calls.empty()) continue;
    EXPECT_EQ(followUps.calls[0].folder, "");
    EXPECT_FALSE(followUps.calls[0].byReview);
    // The second call is for the third entry: the disabled one between them is passed over and the
    // stored order kept.
    EXPECT_EQ(followUps.calls[1].folder, "Milano");
    EXPECT_TRUE(followUps.calls[1].byReview);
    EXPECT_EQ(followUps.calls[1].reviewId, 7);
    EXPECT_EQ(followUps.calls[0].keep, c.keep);
  }
  EXPECT_EQ(MultiplePublishJobs(list).size(), 2u);
}

}  // namespace
}  // namespace cv
