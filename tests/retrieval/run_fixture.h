// A download run's world for one test: a fresh data folder with every table, the
// review list over its tables, the fixture central server (TLS on 127.0.0.1) with the
// settings pointed at it, the fixture's catalogue with the subscriber's credentials,
// a registry of the test's own and a clock that stands on one day.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "central_fixture.h"
#include "net_test_support.h"
#include "platform/folders.h"
#include "platform/settings_store.h"
#include "retrieval/controller.h"
#include "retrieval/download_run.h"
#include "retrieval/run_interfaces.h"
#include "run_tables.h"
#include "reviews/query_cache.h"
#include "reviews/review_services.h"
#include "reviews/review_tables.h"
#include "sources/paper_data.h"
#include "store/cb_data.h"
#include "store/clock.h"
#include "store/options_data.h"
#include "store/registry.h"
#include "store/timer_data.h"
#include "test_support.h"

namespace cv::test {

// A time on one day (10:30 local time on 5 March 2024) that moves on with the real
// clock, so that times keep their order.
inline int64_t RunDay() { return FromLocalTime(2024, 3, 5, 10, 30, 0); }

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = TestFolder();
    data_ = root_ + "Clipvane/Data/";
    MakeDirs(data_);
    SetDataFolder(data_);
    SettingsStore::SetRootPath(RegRoot::CurrentUser, root_ + "registry");
    const auto start = std::chrono::steady_clock::now();
    SetClock([start] {
      return RunDay() + std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    });

    CCBArticle::s_indexCheckPending = true;
    db_ = std::make_unique<CCBData>(data_);
    db_->compactOnClose = false;
    ASSERT_EQ(testing::CreateRunTables(*db_), nullptr);
    AttachReviewTables(*db_);
    SetReviewServices(&services_);
    FreeQueryList();

    server_ = std::make_unique<testing::CentralFixture>(&testing::SharedPki().Server());
    g_Options = COptionsData();
    g_Options.serverHost = server_->Host();
    g_Options.userId = 87;
    g_Options.autoDeleteDouble = 0;
    WriteRegistryString(RegRoot::CurrentUser, kProductKey, "serviceRedirectHost", server_->Host());
    g_Timer = CTimerData();
    // A run that nobody watches reads the catalogue from the data folder again.
    ASSERT_TRUE(WriteFileAtomic(data_ + "Papers.cfg", server_->CatalogueText()));
    InstallCatalogue();
    g_bCancelRun = 0;
    g_HTTPCancel = 0;
    g_bNetworkBusy = 0;
    g_nRunQueryId = -1;
  }

  void TearDown() override {
    FreeQueryList();
    SetReviewServices(nullptr);
    DetachReviewTables();
    db_.reset();
    server_.reset();
    PaperCatalogue::Install(std::make_shared<CPaperData>());
    SetClock(nullptr);
    g_bCancelRun = 0;
    g_HTTPCancel = 0;
    g_bNetworkBusy = 0;
    SettingsStore::SetRootPath(RegRoot::CurrentUser, PrivateTempFolder() + "retrieval_tests/registry");
  }

  // The fixture's catalogue, with the subscriber's credentials for its login source.
  void InstallCatalogue() {
    auto catalogue = std::make_shared<CPaperData>();
    ASSERT_TRUE(catalogue->ParseCatalogue(server_->CatalogueText()));
    for (auto& paper : catalogue->MutablePapers()) {
      if (paper.id != testing::kFixtureLoginSource) continue;
      paper.userName = testing::kFixtureUser;
      paper.password = testing::kFixturePassword;
      paper.subscribed = 1;
    }
    PaperCatalogue::Install(catalogue);
  }

  // A review of the list (and its tables) searching `keywords`; its id.
  int32_t AddReview(const std::string& name, const std::string& keywords, int32_t flags = 0) {
    CQuery q;
    q.name = name;
    q.keywords = keywords;
    q.flags = flags;
    q.sources = {testing::kFixtureSourceA, testing::kFixtureSourceB};
    return AddImportedQuery(q);
  }

  CQuery Review(int32_t id) {
    CQuery q;
    GetQueryCopy(q, id);
    return q;
  }

  struct Stored {
    int reviewId;
    std::string url;
    std::string text;
    int category;
  };
  // Every live record of ARTICLES.
  std::vector<Stored> StoredArticles() {
    std::vector<Stored> out;
    CCBArticle& a = db_->articles;
    if (!a.Open(1)) return out;
    for (bool row = a.Seek(0, "", "ID"); row; row = a.Next()) out.push_back({a.reviewId, a.url, a.text, a.category});
    a.Close();
    return out;
  }

  int StoredOf(int32_t reviewId) {
    int n = 0;
    for (const Stored& s : StoredArticles()) n += s.reviewId == reviewId;
    return n;
  }

  RunEnvironment Environment() {
    RunEnvironment env;
    env.db = db_.get();
    env.unattendedRetries = 0;
    env.managerOptions.pauseMs = 5;
    env.windowWait = std::chrono::milliseconds(2000);
    return env;
  }

  std::string root_, data_;
  std::unique_ptr<CCBData> db_;
  testing::PlainReviewServices services_;
  testing::NetStateGuard guard_;
  std::unique_ptr<testing::CentralFixture> server_;
};

}  // namespace cv::test
