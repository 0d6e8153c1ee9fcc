// The download manager with a job procedure of the test's own in place of the fetch:
// the cap of running jobs, one job at a time per login source, cancel, an empty
// manager, the insertion places and the joining of every thread. The jobs block
// until the test lets them go, so what the test checks never depends on timing; the
// executable runs under ThreadSanitizer.
#include "retrieval/download_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/socket.h"
#include "retrieval/error_page.h"
#include "sources/paper_data.h"

namespace cv {
namespace {

using Job = CDownloadManager::CDownloadThread;

constexpr int kLoginSource = 10;
constexpr int kFreeSource = 20;
constexpr int kGetLoginSource = 30;

std::shared_ptr<const CPaperData> Catalogue() {
  auto data = std::make_shared<CPaperData>();
  auto add = [&](int id, const char* name, int login) {
    CPaperData::CPaper paper;
    paper.id = id;
    paper.name = name;
    paper.loginType = login;
    data->MutablePapers().push_back(paper);
  };
  add(kLoginSource, "Login Paper", kLoginPost);
  add(kFreeSource, "Free Paper", kLoginNone);
  add(kGetLoginSource, "Get Paper", kLoginGet);
  return data;
}

// Watches the fake jobs: how many run at once (in all and per source), in which order
// they start, and holds each one until the test hands out a permit.
class Probe {
 public:
  // Jobs of these sources run through without a permit.
  std::set<int> freeRunning;

  void Run(Job& job) {
    std::unique_lock<std::mutex> hold(lock_);
    ++running_;
    ++started_;
    maxRunning_ = std::max(maxRunning_, running_);
    const int bySource = ++runningBySource_[job.sourceId];
    maxBySource_[job.sourceId] = std::max(maxBySource_[job.sourceId], bySource);
    starts_.push_back(job.url);
    doneAtStart_.push_back(job.owner->FinishedCount());
    changed_.notify_all();
    if (freeRunning.count(job.sourceId) == 0) {
      changed_.wait(hold, [&] { return releaseAll_ || permits_ > 0 || (untilCancel_ && g_HTTPCancel != 0); });
      if (permits_ > 0 && !releaseAll_) --permits_;
    }
    --running_;
    --runningBySource_[job.sourceId];
    ++finished_;
    job.page = "page of " + job.url;
    job.fetched = true;
    changed_.notify_all();
  }

  // Blocks until `ready` holds (checked whenever a job starts or ends); false after a
  // generous safety limit, so that a broken manager fails instead of hanging.
  template <typename Ready>
  bool WaitUntil(Ready ready) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(60), [&] { return ready(*this); });
  }
  void Permit(int n) {
    std::lock_guard<std::mutex> hold(lock_);
    permits_ += n;
    changed_.notify_all();
  }
  void ReleaseAll() {
    std::lock_guard<std::mutex> hold(lock_);
    releaseAll_ = true;
    changed_.notify_all();
  }
  // Held jobs end once the HTTP stacks are cancelled (polled, as a socket does).
  void HoldUntilCancel() { untilCancel_ = true; }
  void Poke() {
    std::lock_guard<std::mutex> hold(lock_);
    changed_.notify_all();
  }

  int Started() {
    std::lock_guard<std::mutex> hold(lock_);
    return started_;
  }
  int Finished() {
    std::lock_guard<std::mutex> hold(lock_);
    return finished_;
  }
  int MaxRunning() {
    std::lock_guard<std::mutex> hold(lock_);
    return maxRunning_;
  }
  int MaxOfSource(int source) {
    std::lock_guard<std::mutex> hold(lock_);
    return maxBySource_[source];
  }
  std::vector<std::string> Starts() {
    std::lock_guard<std::mutex> hold(lock_);
    return starts_;
  }
  std::vector<int> DoneAtStart() {
    std::lock_guard<std::mutex> hold(lock_);
    return doneAtStart_;
  }

  int started_ = 0, finished_ = 0, running_ = 0;

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int maxRunning_ = 0, permits_ = 0;
  bool releaseAll_ = false;
  std::atomic<bool> untilCancel_{false};
  std::map<int, int> runningBySource_, maxBySource_;
  std::vector<std::string> starts_;
  std::vector<int> doneAtStart_;
};

class DownloadManager : public ::testing::Test {
 protected:
  void SetUp() override {
    g_bCancelRun = 0;
    g_HTTPCancel = 0;
  }
  void TearDown() override {
    g_bCancelRun = 0;
    g_HTTPCancel = 0;
  }

  std::unique_ptr<CDownloadManager> Make(std::function<void(int)> onStarted = nullptr) {
    CDownloadManager::Options options;
    options.jobProc = [this](Job& job) { probe_.Run(job); };
    options.catalogue = Catalogue();
    options.pauseMs = 2;
    options.onStarted = std::move(onStarted);
    return std::make_unique<CDownloadManager>(std::move(options));
  }

  static void Add(CDownloadManager& m, int source, const std::string& url) {
    ArticleJobRequest job;
    job.url = url;
    job.sourceId = source;
    job.recordNumber = 1;
    m.QueueJob(job);
  }

  // Takes every finished job until the manager has ended, as an owner does.
  static std::vector<std::unique_ptr<Job>> Drain(CDownloadManager& m) {
    std::vector<std::unique_ptr<Job>> jobs;
    while (m.IsRunning()) {
      if (auto job = m.TakeFinished())
        jobs.push_back(std::move(job));
      else
        m.WaitForFinished();
    }
    while (auto job = m.TakeFinished()) jobs.push_back(std::move(job));
    return jobs;
  }

  static std::vector<std::string> StatusLines(CDownloadManager& m) {
    std::vector<std::string> lines;
    for (std::string line = m.RemoveStatusLine(); !line.empty(); line = m.RemoveStatusLine()) lines.push_back(line);
    return lines;
  }

  Probe probe_;
};

TEST_F(DownloadManager, EmptyManagerEndsAtOnce) {
  auto m = Make();
  EXPECT_EQ(m->State(), 1);
  m->Start();
  EXPECT_TRUE(Drain(*m).empty());
  EXPECT_EQ(m->State(), 3);
  m->Stop();
  EXPECT_EQ(m->State(), 3);
  EXPECT_EQ(m->RemoveStatusLine(), "");
  EXPECT_EQ(g_HTTPCancel, 0);
  EXPECT_EQ(probe_.Started(), 0);
}

TEST_F(DownloadManager, NeverMoreThanEightRun) {
  auto m = Make();
  for (int i = 0; i < 20; ++i) Add(*m, kFreeSource, "http://free/" + std::to_string(i));
  m->Start();
  ASSERT_TRUE(probe_.WaitUntil([](Probe& p) { return p.started_ == 8; }));
  // One ends: the ninth starts only after it has been moved to done.
  probe_.Permit(1);
  ASSERT_TRUE(probe_.WaitUntil([](Probe& p) { return p.started_ == 9; }));
  EXPECT_GE(probe_.DoneAtStart()[8], 1);
  probe_.ReleaseAll();
  const auto jobs = Drain(*m);
  ASSERT_EQ(jobs.size(), 20u);
  for (const auto& job : jobs) {
    EXPECT_EQ(job->state, Job::kDone);
    EXPECT_EQ(job->page, "page of " + job->url);
  }
  EXPECT_EQ(probe_.MaxRunning(), 8);
  const auto lines = StatusLines(*m);
  ASSERT_EQ(lines.size(), 20u);
  for (const auto& line : lines) EXPECT_EQ(line.rfind("in ricezione : http://free/", 0), 0u) << line;
  m->Stop();
}

TEST_F(DownloadManager, LoginSourceRunsOneJobAtATimeInWaitingOrder) {
  probe_.freeRunning = {kFreeSource};
  auto m = Make();
  for (int i = 0; i < 10; ++i) Add(*m, kLoginSource, "http://login/" + std::to_string(i));
  for (int i = 0; i < 10; ++i) Add(*m, kFreeSource, "http://free/" + std::to_string(i));
  for (int i = 0; i < 3; ++i) Add(*m, kGetLoginSource, "http://get/" + std::to_string(i));
  std::vector<std::string> loginOrder;
  for (const auto& url : m->WaitingUrls())
    if (url.rfind("http://login/", 0) == 0) loginOrder.push_back(url);
  m->Start();
  // Every other job has run while the first job of each login source still holds it.
  ASSERT_TRUE(probe_.WaitUntil([](Probe& p) { return p.finished_ == 10 && p.started_ == 12; }));
  probe_.ReleaseAll();
  const auto jobs = Drain(*m);
  EXPECT_EQ(jobs.size(), 23u);
  EXPECT_EQ(probe_.MaxOfSource(kLoginSource), 1);
  EXPECT_EQ(probe_.MaxOfSource(kGetLoginSource), 1);
  EXPECT_GT(probe_.MaxOfSource(kFreeSource), 0);
  std::vector<std::string> started;
  for (const auto& url : probe_.Starts())
    if (url.rfind("http://login/", 0) == 0) started.push_back(url);
  EXPECT_EQ(started, loginOrder);
}

TEST_F(DownloadManager, CancelWithFiveRunningAndTwelveWaiting) {
  probe_.HoldUntilCancel();
  // The fifth start sets the run's cancel flag before the dispatcher's next pass.
  auto m = Make([](int started) {
    if (started == 5) g_bCancelRun = 1;
  });
  for (int i = 0; i < 17; ++i) Add(*m, kFreeSource, "http://free/" + std::to_string(i));
  m->Start();
  // The held jobs end when the dispatcher has cancelled the HTTP stacks.
  std::thread poker([this, &m] {
    while (m->IsRunning()) {
      probe_.Poke();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const auto jobs = Drain(*m);
  poker.join();
  EXPECT_EQ(jobs.size(), 5u);
  EXPECT_EQ(probe_.Started(), 5);
  EXPECT_EQ(m->State(), 3);
  EXPECT_EQ(g_HTTPCancel, 0);
  EXPECT_EQ(m->WaitingCount(), 12);
  EXPECT_EQ(StatusLines(*m).size(), 5u);
  m->Stop();
  EXPECT_EQ(m->WaitingCount(), 0);
  EXPECT_EQ(m->FinishedCount(), 0);
}

TEST_F(DownloadManager, DestroyingARunningManagerWaitsForEveryJob) {
  auto m = Make();
  for (int i = 0; i < 3; ++i) Add(*m, kFreeSource, "http://free/" + std::to_string(i));
  m->Start();
  ASSERT_TRUE(probe_.WaitUntil([](Probe& p) { return p.started_ == 3; }));
  std::thread releaser([this] { probe_.ReleaseAll(); });
  m.reset();
  releaser.join();
  // Every job procedure returned before the manager was gone.
  EXPECT_EQ(probe_.Finished(), 3);
}

TEST_F(DownloadManager, AJobThatThrowsLeavesAnErrorPage) {
  CDownloadManager::Options options;
  options.jobProc = [](Job&) { throw std::runtime_error("broken"); };
  options.catalogue = Catalogue();
  options.pauseMs = 1;
  CDownloadManager m(std::move(options));
  Add(m, kFreeSource, "http://free/x");
  m.Start();
  const auto jobs = Drain(m);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_FALSE(jobs[0]->fetched);
  EXPECT_NE(jobs[0]->page.find(kReloadLink), std::string::npos);
  EXPECT_EQ(StatusLines(m),
            (std::vector<std::string>{"in ricezione : http://free/x", "Errore recuperando : http://free/x"}));
}

TEST_F(DownloadManager, AddJobTakesTheSourceByNameIgnoringCase) {
  auto m = Make();
  probe_.freeRunning = {0, kFreeSource, kLoginSource};
  const std::string pattern = "<p>(.*)=articolo=</p>";
  EXPECT_EQ(m->AddJob("http://a/1", 5, "LOGIN paper", &pattern, 7), 1);
  EXPECT_EQ(m->AddJob("http://a/2", 6, "Unknown", nullptr), 1);
  m->Start();
  auto jobs = Drain(*m);
  ASSERT_EQ(jobs.size(), 2u);
  std::map<std::string, const Job*> byUrl;
  for (const auto& job : jobs) byUrl[job->url] = job.get();
  EXPECT_EQ(byUrl["http://a/1"]->sourceId, kLoginSource);
  EXPECT_EQ(byUrl["http://a/1"]->recordNumber, 5);
  EXPECT_EQ(byUrl["http://a/1"]->regionPattern, pattern);
  EXPECT_EQ(byUrl["http://a/1"]->reviewId, 7);
  EXPECT_EQ(byUrl["http://a/2"]->sourceId, 0);
  EXPECT_EQ(byUrl["http://a/2"]->regionPattern, "");
}

TEST_F(DownloadManager, NewJobsGoBeforeTheLastWaitingOne) {
  std::set<size_t> placesOfThird;
  for (unsigned seed = 1; seed <= 200; ++seed) {
    std::srand(seed);
    auto m = Make();
    Add(*m, kFreeSource, "first");
    EXPECT_EQ(m->WaitingUrls(), (std::vector<std::string>{"first"}));
    Add(*m, kFreeSource, "second");
    EXPECT_EQ(m->WaitingUrls(), (std::vector<std::string>{"second", "first"}));
    Add(*m, kFreeSource, "third");
    const auto urls = m->WaitingUrls();
    ASSERT_EQ(urls.size(), 3u);
    placesOfThird.insert(std::find(urls.begin(), urls.end(), "third") - urls.begin());
  }
  EXPECT_EQ(placesOfThird, (std::set<size_t>{0, 1}));
}

TEST(DownloadQueue, LinesComeOutOldestFirstAndEmptyWhenNoneIsLeft) {
  CDownloadManager::CQueue queue;
  EXPECT_EQ(queue.RemoveHead(), "");
  queue.AddTail("a : 1");
  queue.AddTail("b : 2");
  EXPECT_EQ(queue.GetCount(), 2u);
  EXPECT_EQ(queue.RemoveHead(), "a : 1");
  EXPECT_EQ(queue.RemoveHead(), "b : 2");
  EXPECT_EQ(queue.RemoveHead(), "");
}

}  // namespace
}  // namespace cv
