// The controller's state machine with a fake agent, a fake host over an event queue,
// a clock on one day and run workers of the test's own: the busy refusal, the tray
// frames, the update word at the end of a cycle, failed and cancelled cycles, and the
// unattended cycle that ends its process. Then the reload of selected rows against
// the fixture central server.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "net/conn_err.h"
#include "platform/event_queue.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/xbase/write_seam.h"
#include "platform/prompts.h"
#include "store/archive_access.h"
#include "platform/string_table.h"
#include "retrieval/article_job.h"
#include "retrieval/automation.h"
#include "retrieval/error_page.h"
#include "retrieval/headless_progress.h"
#include "retrieval/page_markers.h"
#include "store/archiving.h"
#include "store/options_data.h"
#include "run_fixture.h"

namespace cv {
namespace {

using Message = std::pair<int64_t, int64_t>;

// Keeps what the controller sends. With present off, PostSetState returns false and records
// nothing, as when no agent is running.
class FakeAgent : public AgentLink {
 public:
  bool PostSetState(int64_t w, int64_t l) override {
    if (!present) return false;
    messages.emplace_back(w, l);
    return true;
  }
  void SendTrayFrame(int frame) override { frames.push_back(frame); }
  bool present = true;
  std::vector<Message> messages;
  std::vector<int> frames;
};

// Tasks posted to the host wait in a queue until the test pumps it, so the test decides when the
// controller's events run. EndProcess only notes the code, which lets a test go on after the end
// of its process.
class FakeHost : public ControllerHost {
 public:
  void Post(std::function<void()> task) override { queue.Post(std::move(task)); }
  void EndProcess(int code) override { ended.push_back(code); }
  bool HasMainFrame() override { return frame; }
  std::unique_ptr<DownloadProgress> OpenProgress() override {
    // The count tells the tests whether a run was admitted: a refused one opens no progress
    // window.
    ++progressWindows;
    return std::make_unique<HeadlessProgress>([](const std::string&) {});
  }
  void PrepareFrameForRun() override { steps.push_back("prepare"); }
  void RefreshFrameAfterRun() override {
    steps.push_back("refresh");
    // Thrown after the step is recorded, so a failing refresh can still be seen to have been
    // tried.
    if (refreshThrows) throw std::runtime_error("tree broke");
  }
  bool ShowNewSources() override {
    steps.push_back("new sources");
    return newSourcesShown;
  }
  void StartArchivingCheck() override { steps.push_back("archiving"); }

  EventQueue queue;
  bool frame = true;
  bool refreshThrows = false;
  bool newSourcesShown = true;  // false: the window could not be shown
  int progressWindows = 0;
  std::vector<int> ended;
  std::vector<std::string> steps;
};

// Leads each notice through its opening and its cancelling without a window and keeps the message
// id, so a test can check which notices came up.
class NoticeRecorder : public ConnErrPrompt {
 public:
  int Show(CConnErrDlg& notice) override {
    messages.push_back(notice.MessageId());
    notice.OnInitDialog();
    notice.OnCancel();
    return kIdCancel;
  }
  std::vector<int> messages;
};

// Offers one entry to publish, so each publishing step that runs raises published by 1. Printing
// and sound report their end at once and do not hold up the cycle.
class NoFollowUps : public FollowUps {
 public:
  std::vector<AutoPublishEntry> LoadAutoPublish() override {
    if (throws) throw std::runtime_error("publishing broke");
    return {{"Standard", true, "A", 0, 1}};
  }
  void PublishReview(int, const std::string&, bool, int, bool) override { ++published; }
  std::vector<AutoEmailEntry> LoadAutoEmails() override { return {}; }
  void SendReviewByMail(int, int, const AutoEmailEntry&) override {}
  void PrintReview(int, int, bool, std::function<void()> done) override {
    // done is not called in this case, so the cycle ends only if the controller deals with the
    // exception.
    if (throws) throw std::runtime_error("no printer");
    done();
  }
  void PlaySound(const std::string&, std::function<void()> done) override { done(); }
  bool throws = false;
  int published = 0;
};

// A run worker that ends when the test opens its gate, with the code the test gives.
class Gate {
 public:
  // Runs on the worker's thread. It first announces that it has started and notes the environment,
  // then sleeps until Open; the wait releases the mutex, so the test can use the other methods
  // meanwhile.
  int Run(RunEnvironment& env) {
    std::unique_lock<std::mutex> hold(m_);
    started_ = true;
    unattended_ = env.unattended;
    cv_.notify_all();
    cv_.wait(hold, [&] { return open_; });
    // Set just before the worker returns, so the controller meets a run that was cancelled while
    // it was going.
    if (cancelInside_) g_bCancelRun = 1;
    return code_;
  }
  // The code and the cancel wish are set under the same lock as open_, so the worker cannot wake
  // up and read old values.
  void Open(int code, bool cancel = false) {
    std::lock_guard<std::mutex> hold(m_);
    code_ = code;
    cancelInside_ = cancel;
    open_ = true;
    cv_.notify_all();
  }
  // Needed before Unattended(), which has a meaning only once the worker has noted its
  // environment.
  void WaitStarted() {
    std::unique_lock<std::mutex> hold(m_);
    cv_.wait(hold, [&] { return started_; });
  }
  bool Unattended() {
    std::lock_guard<std::mutex> hold(m_);
    return unattended_;
  }
  // Closed again for the next run.
  void Reset() {
    std::lock_guard<std::mutex> hold(m_);
    started_ = open_ = cancelInside_ = false;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool started_ = false, open_ = false, cancelInside_ = false, unattended_ = false;
  int code_ = 0;
};

// Owns all that the controller points to: host, agent, follow-ups, gate and the unattended flag.
// The controller is declared last and is thus destroyed before them.
class Controller : public test::RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    SetConnErrPrompt(&notices_);
    unattended_ = false;
    g_Options.autoDownload = 1;
  }
  void TearDown() override {
    // The controller goes first because it holds pointers into this fixture and uses the database
    // that the base class looks after.
    wnd_.reset();
    SetConnErrPrompt(nullptr);
    RunTest::TearDown();
  }
  // Creates the controller at its first use. A test must set realRuns_ before that; a later change
  // has no effect on the ports already handed over.
  CMyWnd& Wnd() {
    if (!wnd_) {
      ControllerPorts ports;
      ports.host = &host_;
      ports.agent = &agent_;
      ports.followUps = &followUps_;
      ports.appUnattended = &unattended_;
      ports.database = [this] { return db_.get(); };
      // With runProc left empty the controller uses its real worker.
      if (!realRuns_) ports.runProc = [this](RunEnvironment& env) { return gate_.Run(env); };
      // No retries, so an unattended run that fails ends after one attempt, and the short pause
      // below keeps the real runs quick.
      ports.unattendedRetries = 0;
      ports.managerOptions.pauseMs = 5;
      wnd_ = std::make_unique<CMyWnd>(ports);
    }
    return *wnd_;
  }
  // Runs the events posted so far.
  void Drain() {
    bool reached = false;
    host_.queue.Post([&] { reached = true; });
    host_.queue.PumpUntil([&] { return reached; });
  }
  // Serves the queue until the cycle is over (the network free again).
  void UntilIdle() {
    host_.queue.PumpUntil([] { return g_bNetworkBusy.load() == 0; }, std::chrono::milliseconds(5));
    // Runs what was already posted when the network became free, so the checks that follow see its
    // effect.
    Drain();
  }
  // One whole cycle with the given start and result.
  void Cycle(int64_t dogo, int code, bool cancel = false) {
    Wnd().OnDogo(dogo);
    gate_.WaitStarted();
    gate_.Open(code, cancel);
    UntilIdle();
  }

  FakeHost host_;
  FakeAgent agent_;
  NoFollowUps followUps_;
  NoticeRecorder notices_;
  Gate gate_;
  std::atomic<bool> unattended_{false};
  bool realRuns_ = false;  // the real worker instead of the gate
  std::unique_ptr<CMyWnd> wnd_;
};

TEST_F(Controller, ThreeReviewsFromTheAgentsMessageToTheEndOfTheProcess) {
  realRuns_ = true;
  // Without a main window the end of the cycle also ends the process, which is what the test
  // checks through host_.ended.
  host_.frame = false;
  const int32_t ids[] = {AddReview("Alpha", "alpha"), AddReview("Beta", "beta"), AddReview("Gamma", "gamma")};
  // Two, one and three articles, one set for each review, make the 6 counted below.
  server_->SetArticles("alpha", server_->MakeArticles(testing::kFixtureSourceA, 1, 2, "Alfa"));
  server_->SetArticles("beta", server_->MakeArticles(testing::kFixtureSourceB, 11, 1, "Beta"));
  server_->SetArticles("gamma", server_->MakeArticles(testing::kFixtureSourceA, 21, 3, "Gamma"));
  const int64_t runStarted = NowSeconds();
  Wnd().OnDogo(0);
  UntilIdle();
  EXPECT_EQ(host_.ended, std::vector<int>{0});
  EXPECT_EQ(StoredOf(ids[0]) + StoredOf(ids[1]) + StoredOf(ids[2]), 6);
  for (const auto& s : StoredArticles()) {
    std::string page = s.text;
    EXPECT_EQ(ReadStoredBeregMarker(page, false), "<div id=\"art\">(.*)=articolo=</div>") << s.url;
  }
  // The fixture's clock moves on during the run: the stored time lies within it.
  EXPECT_GE(g_Timer.lastRun, runStarted);
  EXPECT_LE(g_Timer.lastRun, NowSeconds());
  EXPECT_TRUE(FileExists(data_ + "Timer"));
  EXPECT_FALSE(FileExists(data_ + "_2024_03_05.htm")) << "the marker goes with the end of the run";
  EXPECT_EQ(agent_.messages.back(), (Message{1, 0}));
  // The same day again: the articles are found again, nothing doubles.
  host_.ended.clear();
  Wnd().OnDogo(0);
  UntilIdle();
  EXPECT_EQ(host_.ended, std::vector<int>{0});
  EXPECT_EQ(StoredArticles().size(), 6u);
  // The server down: the cycle ends with the failure code, the articles stay.
  server_->searchesBeforeFailure = 0;
  host_.ended.clear();
  Wnd().OnDogo(0);
  UntilIdle();
  EXPECT_EQ(host_.ended, std::vector<int>{1});
  EXPECT_EQ(StoredArticles().size(), 6u);
}

TEST_F(Controller, ASecondRunWhileOneIsBusyIsRefused) {
  // The user's run stays in the gate for the whole middle part of the test, which keeps the
  // network taken.
  Wnd().OnDogo(1);
  gate_.WaitStarted();
  EXPECT_EQ(g_bNetworkBusy.load(), static_cast<int>(NetworkJob::kDownloadRun));
  // Leaves only the messages caused by the refusal to be compared.
  agent_.messages.clear();
  Wnd().OnDogo(0);
  EXPECT_EQ(agent_.messages, (std::vector<Message>{{0, 2}, {1, 0}})) << "only the agent hears of it";
  // The one window belongs to the run in the gate; the refused run opened none.
  EXPECT_EQ(host_.progressWindows, 1);
  EXPECT_FALSE(unattended_.load()) << "the refused scheduled run changed nothing";
  // No other job is admitted; the run's own follow-ups are.
  EXPECT_FALSE(Wnd().BeginNetworkJob(NetworkJob::kReload));
  EXPECT_FALSE(Wnd().BeginNetworkJob(NetworkJob::kPublish));
  // A job of the kind that already holds the network is let in, unlike the two other kinds tried
  // above.
  EXPECT_TRUE(Wnd().BeginNetworkJob(NetworkJob::kDownloadRun));
  gate_.Open(0);
  UntilIdle();
  EXPECT_EQ(g_bNetworkBusy.load(), 0);
  EXPECT_TRUE(Wnd().BeginNetworkJob(NetworkJob::kReload));
  // The reload was admitted but no worker was started for it, so nothing else would free the
  // network. The flag is global and would carry over into the next test.
  g_bNetworkBusy = 0;
}

TEST_F(Controller, ARunThatArrivesWhileArchivingWorksIsRefused) {
  g_ArchivingBusy = true;
  agent_.messages.clear();
  Wnd().OnDogo(0);
  // Also global, so it is reset as soon as the refused call has returned.
  g_ArchivingBusy = false;
  EXPECT_FALSE(Wnd().WorkerRunning());
  EXPECT_EQ(host_.progressWindows, 0);
  EXPECT_EQ(g_bNetworkBusy.load(), 0);
  EXPECT_FALSE(unattended_.load());
  EXPECT_FALSE(agent_.messages.empty()) << "the agent hears of it and asks again later";
}

// A process with nothing but an unattended run, on a disk that is full: the articles
// the run found cannot be stored, so the process ends with the failure code and the
// log says why (a run that stores on a disk with room ends with 0, above).
TEST_F(Controller, AnUnattendedRunWhoseArticlesTheFullDiskRefusesEndsWithTheFailureCode) {
  realRuns_ = true;
  host_.frame = false;
  AddReview("Alpha", "alpha");
  server_->SetArticles("alpha", server_->MakeArticles(testing::kFixtureSourceA, 1, 2, "Alfa"));
  std::string log;
  // Log lines can come from the worker's threads, so the text is guarded by a mutex.
  std::mutex logMutex;
  const auto previousSink = SetLogSink([&](const std::string& line) {
    std::lock_guard<std::mutex> g(logMutex);
    log += line + "\n";
  });
  // Every write of the archive that needs more room fails as on a full disk.
  xbase::SetWriteSeam([](int fd, uint64_t offset, size_t length) {
    // Refuses a write that ends beyond the present size of the file. With 100 bytes, 10 bytes at
    // offset 90 are allowed and 11 are not. Overwriting in place goes on working, as it does on a
    // full disk.
    struct stat st {};
    return ::fstat(fd, &st) != 0 || offset + length > static_cast<uint64_t>(st.st_size) ? ENOSPC : 0;
  });
  Wnd().OnDogo(0);
  UntilIdle();
  // Removed before the checks, so that reading the archive and later tests use ordinary writes
  // again. The review was added before it was set and is therefore stored.
  xbase::SetWriteSeam(nullptr);
  SetLogSink(previousSink);
  EXPECT_EQ(StoredArticles().size(), 0u);
  EXPECT_EQ(host_.ended, std::vector<int>{1});
  std::lock_guard<std::mutex> g(logMutex);
  EXPECT_NE(log.find(std::strerror(ENOSPC)), std::string::npos) << log;
}

// An archive opened read-only takes no download: the user who asked is told why, a run
// of the schedule is only logged, and nothing starts.
TEST_F(Controller, NoRunGoesIntoAnArchiveOpenedReadOnly) {
  // Collects the texts put before the user; the length of the list shows how often the user was
  // told.
  struct Told : HeadlessPrompts {
    int Message(const MessageRequest& r) override {
      texts.push_back(r.text);
      return kAnswerOk;
    }
    std::vector<std::string> texts;
  } told;
  InstallPrompts(&told);
  SetArchiveReadOnly("Read-only file system", EROFS);
  // Fetched while the archive still counts as read-only, because the refusal includes the reason
  // given above.
  const std::string refusal = ArchiveReadOnlyRefusal();
  // First the user's run, then a scheduled one. Both are refused, but only the first may put up a
  // message.
  Wnd().OnDogo(1);
  Wnd().OnDogo(0);
  SetArchiveReadOnly("");
  // Must happen before told goes out of scope, since only its address was handed over.
  InstallPrompts(nullptr);
  EXPECT_FALSE(Wnd().WorkerRunning());
  EXPECT_EQ(host_.progressWindows, 0);
  EXPECT_EQ(g_bNetworkBusy.load(), 0);
  EXPECT_EQ(told.texts, std::vector<std::string>{refusal}) << "told once, for the run the user asked for";
  EXPECT_NE(refusal.find("Read-only file system"), std::string::npos);
}

TEST_F(Controller, TheTrayAnimationGoesRoundItsEightFrames) {
  // Each call moves the animation on by one frame. Nine calls send 0 to 7 and then 0 again, which
  // shows the wrap after the eighth.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(Wnd().OnSetState(0, 1), 1);
  EXPECT_EQ(agent_.frames, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 0}));
  // The agent's state is kept (not saved) and reported with the end of a run.
  EXPECT_EQ(Wnd().OnSetState(0, 0), 1);
  // The pair 7, 5 does not replace the kept state: the report below still ends with the 0, 0 of
  // the call before.
  Wnd().OnSetState(7, 5);
  Wnd().ReportState();
  // A report is two messages, first 0, 2 and then the kept state, which is 1, 0 in a fresh
  // controller.
  EXPECT_EQ(agent_.messages, (std::vector<Message>{{0, 2}, {0, 0}}));
  // Without an agent nothing is sent.
  agent_.present = false;
  agent_.messages.clear();
  Wnd().ReportState();
  EXPECT_TRUE(agent_.messages.empty());
}

// Create only posts the report; it is sent when the queue runs. That gap lets an unattended start
// set its flag after Create and still keep the report from going out.
TEST_F(Controller, TheStateIsReportedOnceTheLoopRunsUnlessUnattended) {
  Wnd().Create();
  Drain();
  EXPECT_EQ(agent_.messages, (std::vector<Message>{{0, 2}, {1, 0}}));
  agent_.messages.clear();
  // A second controller with the same host and agent. Its ports are built in place by a lambda
  // that is called at once.
  CMyWnd second([&] {
    ControllerPorts ports;
    ports.host = &host_;
    ports.agent = &agent_;
    ports.appUnattended = &unattended_;
    return ports;
  }());
  second.Create();
  unattended_ = true;  // the unattended start says so before the loop runs
  Drain();
  EXPECT_TRUE(agent_.messages.empty());
}

TEST_F(Controller, TheUpdateWordAtTheEndOfACycle) {
  // The update word is a set of bits in which 2 announces new sources. A word of -3 becomes 3, and
  // showing the sources takes the 2 away, which leaves 1; in the same way 6 becomes 4. A word is
  // changed only after a successful run with a main window.
  struct Row {
    const char* name;
    int word;
    int code;
    bool frame;
    bool unattended;  // the run was a scheduled one nobody watched
    bool shown;       // the main window could show the new sources
    int after;
    bool newSources;
    bool archiving;
  } rows[] = {
      {"a pending update of an older version: made positive, nothing started", -3, 0, true, false, true, 1, true, true},
      {"new sources: shown once", 6, 0, true, false, true, 4, true, true},
      {"nothing to show", 1, 0, true, false, true, 1, false, true},
      {"a failed run changes nothing", -3, 1, true, false, true, -3, false, false},
      {"no main window: nothing shown", 2, 0, false, false, true, 2, false, false},
      {"an unattended run keeps the new sources for an attended one", 6, 0, true, true, true, 6, false, true},
      {"new sources that could not be shown stay announced", 6, 0, true, false, false, 6, true, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    g_Options.updateFlags = r.word;
    host_.frame = r.frame;
    host_.newSourcesShown = r.shown;
    host_.steps.clear();
    unattended_ = r.unattended;
    // Called directly without a run, so each row chooses the code itself. All that the end of a
    // cycle reads has to be set in the lines above.
    Wnd().OnCycleEnd(r.code);
    EXPECT_EQ(g_Options.updateFlags, r.after);
    const auto has = [&](const char* step) {
      return std::find(host_.steps.begin(), host_.steps.end(), step) != host_.steps.end();
    };
    EXPECT_EQ(has("new sources"), r.newSources);
    EXPECT_EQ(has("archiving"), r.archiving);
    // Whatever the code: the Timer file has the run, the network is free, the agent told.
    EXPECT_TRUE(FileExists(data_ + "Timer"));
    EXPECT_EQ(g_bNetworkBusy.load(), 0);
  }
  // ended is not cleared between rows, so a single 0 proves that the rows with a main window did
  // not end the process.
  EXPECT_EQ(host_.ended, std::vector<int>{0}) << "the cycle without a main window ended its process";
}

TEST_F(Controller, NewSourcesReportedDuringAScheduledRunAreShownAfterTheNextRunTheUserAsksFor) {
  g_Options.updateFlags = 2;
  // Saved first, so that the copy on disk also holds the announcement and can be compared after
  // the cycle.
  ASSERT_TRUE(g_Options.Save());
  Cycle(0, 0);
  EXPECT_EQ(std::count(host_.steps.begin(), host_.steps.end(), "new sources"), 0);
  EXPECT_EQ(g_Options.updateFlags, 2) << "the announcement is kept";
  // A separate object read from the file shows the stored value, independent of g_Options in
  // memory.
  COptionsData stored;
  stored.ReadFileValues();
  EXPECT_EQ(stored.updateFlags & 2, 2) << "and so is the saved one";
  gate_.Reset();
  Cycle(1, 0);
  EXPECT_EQ(std::count(host_.steps.begin(), host_.steps.end(), "new sources"), 1);
  // The 2 was the only bit set, so showing the sources leaves 0.
  EXPECT_EQ(g_Options.updateFlags, 0);
}

TEST_F(Controller, AUserRunThatFailsShowsTheNoticeAndEndsItsCycle) {
  const int64_t cycleStarted = NowSeconds();
  Cycle(1, 1);
  EXPECT_EQ(notices_.messages, std::vector<int>{761});
  EXPECT_GE(g_Timer.lastRun, cycleStarted);
  EXPECT_LE(g_Timer.lastRun, NowSeconds());
  EXPECT_EQ(agent_.messages.back(), (Message{1, 0}));
  EXPECT_EQ(std::count(host_.steps.begin(), host_.steps.end(), "archiving"), 0);
  // The frame is refreshed even after a failure, while the archiving check is left out.
  EXPECT_EQ(std::count(host_.steps.begin(), host_.steps.end(), "refresh"), 1);
  EXPECT_TRUE(host_.ended.empty());
  // A scheduled run that fails shows nothing.
  notices_.messages.clear();
  Cycle(0, 1);
  EXPECT_TRUE(notices_.messages.empty());
}

// The flag belongs to the application and the controller only borrows it: set when the scheduled
// run starts, cleared when its cycle ends. Left on, it would keep later questions from the user.
TEST_F(Controller, AScheduledRunInAWindowedProgramIsUnattendedOnlyForItsCycle) {
  Wnd().OnDogo(0);
  gate_.WaitStarted();
  EXPECT_TRUE(gate_.Unattended());
  EXPECT_TRUE(unattended_.load());
  EXPECT_EQ(Wnd().FrameRunFlag(), 1);
  gate_.Open(0);
  UntilIdle();
  EXPECT_FALSE(unattended_.load()) << "questions reach the user again";
  // Unlike the unattended flag, this mark outlasts the cycle.
  EXPECT_EQ(Wnd().ScheduledRunMark(), 1);
  // A run the user asks for afterwards is an attended one.
  gate_.Reset();
  Wnd().OnDogo(1);
  gate_.WaitStarted();
  EXPECT_FALSE(gate_.Unattended());
  // The frame flag is 0 only while a run of the user is going. It reads 1 during a scheduled run
  // and is back at 1 after the end of this one.
  EXPECT_EQ(Wnd().FrameRunFlag(), 0);
  gate_.Open(0);
  UntilIdle();
  EXPECT_EQ(Wnd().FrameRunFlag(), 1);
}

TEST_F(Controller, AnUnattendedCycleEndsTheProcessWithTheRunsCode) {
  for (const int code : {0, 1}) {
    SCOPED_TRACE(code);
    host_.frame = false;
    host_.ended.clear();
    gate_.Reset();
    // Set before the run, as in a process started unattended. The controller clears only a flag
    // that it set itself, so this one is still on after the cycle.
    unattended_ = true;
    Cycle(0, code);
    EXPECT_EQ(host_.ended, std::vector<int>{code});
    EXPECT_TRUE(FileExists(data_ + "Timer"));
    EXPECT_TRUE(unattended_.load()) << "the process stays unattended to its end";
    EXPECT_EQ(agent_.messages.back(), (Message{1, 0}));
  }
}

TEST_F(Controller, ACancelledRunHasNoNoticeAndNoFollowUps) {
  // Publishing is switched on, so a count of 0 comes from the cancelling and not from the
  // settings.
  g_Options.publishOn = 1;
  // The marker is put in place by hand because the gate does none of a real run's work; the end of
  // the cycle must delete the file and forget its name.
  SetRunMarkerFile(data_ + "_2024_03_05.htm");
  ASSERT_TRUE(WriteFileAtomic(RunMarkerFile(), ""));
  Cycle(0, 1, true);
  EXPECT_TRUE(notices_.messages.empty());
  EXPECT_EQ(followUps_.published, 0);
  EXPECT_FALSE(FileExists(data_ + "_2024_03_05.htm"));
  EXPECT_EQ(RunMarkerFile(), "");
  EXPECT_EQ(g_bCancelRun.load(), 0) << "cleared for the next run";
  EXPECT_EQ(g_HTTPCancel.load(), 0);
}

TEST_F(Controller, FollowUpsRunForAScheduledRunAndTheirFailureStillEndsTheCycle) {
  g_Options.publishOn = 1;
  // Makes a slot due: every weekday is on, the first time is nine o'clock in minutes, and the last
  // run lies a day before the fixture's day. Without a due slot nothing would be published.
  g_Timer.loaded = 1;
  g_Timer.scheduleOff = 0;
  g_Timer.weekdays.fill(1);
  g_Timer.firstTime = 9 * 60;
  g_Timer.lastRun = test::RunDay() - 86400;
  Cycle(0, 0);
  EXPECT_EQ(followUps_.published, 1);
  // The user's run: no publishing.
  gate_.Reset();
  Cycle(1, 0);
  EXPECT_EQ(followUps_.published, 1);
  // Every follow-up and the tree refresh fail: the cycle still ends.
  followUps_.throws = true;
  host_.refreshThrows = true;
  // Printing is switched on as well, so that a second follow-up besides publishing gets the chance
  // to fail.
  g_Options.printAfterRun = 1;
  g_Options.printView = 2;
  // The cycles before have moved lastRun forward; set back by a day, the slot is due once more.
  g_Timer.lastRun = test::RunDay() - 86400;
  gate_.Reset();
  agent_.messages.clear();
  Cycle(0, 0);
  EXPECT_EQ(g_bNetworkBusy.load(), 0);
  EXPECT_EQ(agent_.messages, (std::vector<Message>{{0, 2}, {1, 0}}));
}

}  // namespace
}  // namespace cv

namespace cv {
namespace {

// The question before a reload, answered yes.
class SaysYes : public HeadlessPrompts {
 public:
  // Answers yes only to a question with yes and no, and confirms any other message. The texts are
  // kept, so a test can see what was asked.
  int Message(const MessageRequest& request) override {
    questions.push_back(request.text);
    return request.buttons == PromptButtons::kYesNo ? kAnswerYes : kAnswerOk;
  }
  std::vector<std::string> questions;
};

// A list of ten rows with row 1 focused, the state in which a reload is allowed. ShowRow is also
// the sign by which ReloadAndWait knows that the reload is over.
class Rows : public ReloadRowSource {
 public:
  int RowCount() override { return count; }
  int FocusedSelectedRow() override { return focused; }
  std::vector<ReloadRow> SelectedRows() override { return rows; }
  void HideCellTip() override { ++tipsHidden; }
  void ShowRow(int row) override { shown.push_back(row); }

  std::vector<ReloadRow> rows;
  int count = 10;
  int focused = 1;
  int tipsHidden = 0;
  std::vector<int> shown;
};

// Adds the prompts and the row source to the controller fixture. The prompts are removed before
// the base class is taken down, and the rows are shared because the controller works with them
// beyond the call.
class Reload : public Controller {
 protected:
  void SetUp() override {
    Controller::SetUp();
    InstallPrompts(&yes_);
    rows_ = std::make_shared<Rows>();
  }
  void TearDown() override {
    InstallPrompts(nullptr);
    Controller::TearDown();
  }
  // A stored article of a fixture page, with the text and category given.
  ReloadRow Stored(int sourceId, int number, const std::string& text, int category) {
    CCBArticle& a = db_->articles;
    EXPECT_TRUE(a.Open(0));
    EXPECT_TRUE(a.AddNew());
    a.reviewId = 4;
    a.date = static_cast<time_t>(NowSeconds());
    a.source = "Abbonati di Prova";
    a.title = "Articolo " + std::to_string(number);
    a.url = server_->ArticleUrl(sourceId, number);
    a.text = text;
    a.category = category;
    EXPECT_TRUE(a.Update());
    ReloadRow row{a.url, a.RecNo(), a.source, a.title, 4};
    a.Close();
    return row;
  }
  std::string TextOf(long recno, int* category = nullptr) {
    CCBArticle& a = db_->articles;
    EXPECT_TRUE(a.Open(1));
    EXPECT_TRUE(a.Go(recno));
    // Copied out before the table is closed.
    const std::string text = a.text;
    if (category) *category = a.category;
    a.Close();
    return text;
  }
  // Waits for the focused row to be shown again. It would not return after a refused reload, so
  // the test of the refusals calls OnReload directly.
  void ReloadAndWait() {
    Wnd().OnReload(rows_);
    host_.queue.PumpUntil([&] { return !rows_->shown.empty(); }, std::chrono::milliseconds(5));
  }

  SaysYes yes_;
  std::shared_ptr<Rows> rows_;
};

TEST_F(Reload, ThreeRowsOfALoginSourceAreFetchedOneAfterAnotherWithItsSession) {
  // An error page that carries the article marker. The reload must replace the text but keep the
  // marker's pattern, which is checked below for each row.
  const std::string failed = MarkArticlePage(MakeErrorPage("x", 172), "<div id=\"art\">(.*)=articolo=</div>");
  for (int n = 1; n <= 3; ++n) rows_->rows.push_back(Stored(testing::kFixtureLoginSource, n, failed, -1));
  // Longer than the pause between the jobs of a logged-in source, so jobs that ran
  // side by side would show.
  server_->pageLatencyMs = 250;
  ReloadAndWait();

  EXPECT_EQ(yes_.questions, std::vector<std::string>{LoadResString(123)});
  EXPECT_EQ(rows_->shown, std::vector<int>{1}) << "the list shows the focused row again";
  EXPECT_EQ(rows_->tipsHidden, 1);
  // One login for three pages: the jobs share the session, and no page was asked for without it.
  EXPECT_EQ(server_->Logins(), 1);
  EXPECT_EQ(server_->PagesWithoutLogin(testing::kFixtureLoginSource), 0);
  // At most one page was open at a time, so the jobs ran one after another.
  EXPECT_EQ(server_->MostPagesAtOnce(testing::kFixtureLoginSource), 1);
  for (const ReloadRow& row : rows_->rows) {
    // Starts at 7 so that the expected 0 can only have come from the record; the reload lifted it
    // from -1.
    int category = 7;
    std::string page = TextOf(row.recordNumber, &category);
    EXPECT_NE(page.find("Il testo dell'articolo"), std::string::npos) << row.url;
    EXPECT_EQ(ReadStoredBeregMarker(page, false), "<div id=\"art\">(.*)=articolo=</div>");
    EXPECT_EQ(category, 0);
  }
  EXPECT_EQ(g_bNetworkBusy.load(), 0);
  // The login registry lives only as long as the reload and must not be left for the next job.
  EXPECT_EQ(CurrentLoginRegistry(), nullptr);
  EXPECT_EQ(host_.progressWindows, 1);
}

TEST_F(Reload, AFailedReloadKeepsTheStoredText) {
  const std::string kept = "<html><body><div id=\"art\"><p>testo buono</p></div></body></html>";
  const ReloadRow good = Stored(testing::kFixtureSourceA, 41, kept, 3);
  const ReloadRow error = Stored(testing::kFixtureSourceA, 42, MarkArticlePage(MakeErrorPage("x", 172), ""), -1);
  rows_->rows = {good, error};
  // Both pages fail, so the good article must keep its text and category 3, and the failed one its
  // -1.
  server_->SetFailingPages({41, 42});
  ReloadAndWait();
  int category = 0;
  EXPECT_EQ(TextOf(good.recordNumber, &category), kept);
  EXPECT_EQ(category, 3);
  // The error page still holds its reload link, so the user can try again.
  EXPECT_NE(TextOf(error.recordNumber, &category).find("app:ricarica"), std::string::npos);
  EXPECT_EQ(category, -1);
}

TEST_F(Reload, NothingHappensWithoutAYesARowOrTheNetwork) {
  rows_->rows.push_back(Stored(testing::kFixtureSourceA, 51, "<html>t</html>", 0));
  // Each row breaks one of the conditions of a reload and leaves the others met, so a reload that
  // starts points to the condition that was not checked.
  struct Row {
    const char* name;
    bool answerYes;
    int focused;
    int count;
    NetworkJob busy;
    bool archiving;
  } cases[] = {
      {"the question answered no", false, 1, 10, NetworkJob::kNone, false},
      {"no focused selected row", true, -1, 10, NetworkJob::kNone, false},
      {"a focused row past the rows", true, 10, 10, NetworkJob::kNone, false},
      {"no rows", true, 0, 0, NetworkJob::kNone, false},
      {"a run holds the network", true, 1, 10, NetworkJob::kDownloadRun, false},
      {"an archiving run works", true, 1, 10, NetworkJob::kNone, true},
  };
  for (const Row& c : cases) {
    SCOPED_TRACE(c.name);
    // Does not answer yes to the question. It lives for one round only, so yes_ is installed again
    // at the end of the loop before this object goes.
    HeadlessPrompts no;
    if (!c.answerYes) InstallPrompts(&no);
    rows_->focused = c.focused;
    rows_->count = c.count;
    g_bNetworkBusy = static_cast<int>(c.busy);
    g_ArchivingBusy = c.archiving;
    Wnd().OnReload(rows_);
    g_ArchivingBusy = false;
    EXPECT_FALSE(Wnd().WorkerRunning());
    EXPECT_EQ(host_.progressWindows, 0);
    // A refused reload must leave the network with the job that holds it, so the flag has to keep
    // the value set for the row.
    EXPECT_EQ(g_bNetworkBusy.load(), static_cast<int>(c.busy));
    InstallPrompts(&yes_);
  }
  g_bNetworkBusy = 0;
  // Counted over all the rows: not one page was fetched.
  EXPECT_EQ(server_->PagesServed(), 0);
}

}  // namespace
}  // namespace cv
