/*
 * Checks that unattended prompts give fixed, logged answers, and that a job can run on a worker
 * thread while its caller goes on serving an event queue. Log output is observed through a sink
 * swapped in for the length of a test. The wait and queue tests make their threads depend on each
 * other through atomic flags, so a wait that stopped serving posted tasks would hang the test
 * instead of failing an expectation.
 */
#include "platform/prompts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/event_queue.h"
#include "platform/log.h"

namespace cv {
namespace {

class LogCapture {
 public:
  // The sink holds this object's address, so the capture must stay where it was built and the
  // destructor must detach it before the lines go.
  LogCapture() {
    SetLogSink([this](const std::string& line) { lines.push_back(line); });
  }
  ~LogCapture() { SetLogSink(nullptr); }
  std::vector<std::string> lines;
};

// The log is UTF-8, one encoding whatever the text came in: core text (cp1252) is
// converted once, words that are UTF-8 already are not converted again.
TEST(ProgramLog, EachLineIsWrittenInOneEncoding) {
  // A lone \xE8 followed by a space is not valid UTF-8, so it is read as cp1252 and becomes
  // \xC3\xA8; \x80 is the euro sign there and becomes \xE2\x82\xAC.
  struct Case {
    const char* given;
    const char* written;
  } cases[] = {
      {"la stampa \xE8 stata annullata", "la stampa \xC3\xA8 stata annullata"},              // cp1252
      {"la stampa \xC3\xA8 stata annullata", "la stampa \xC3\xA8 stata annullata"},        // UTF-8
      {"perch\xE9 \x80 10", "perch\xC3\xA9 \xE2\x82\xAC 10"},                             // cp1252 euro
      {"il server non \xC3\xA8 raggiungibile (\xE2\x82\xAC)", "il server non \xC3\xA8 raggiungibile (\xE2\x82\xAC)"},
      {"riga\nspezzata", "riga spezzata"},
  };
  LogCapture log;
  for (const Case& c : cases) LogLine(c.given);
  // Equal counts make the indexing below valid and also show that the text with a line break gave
  // one line, not two.
  ASSERT_EQ(log.lines.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(log.lines[i], cases[i].written) << cases[i].given;
}

TEST(HeadlessPrompts, EveryQuestionTakesItsSafeAnswerAndIsLogged) {
  LogCapture log;
  HeadlessPrompts p;
  // A safe answer of 0 names none, so the expected answer follows from the buttons; the last case
  // names Yes and gets it where a yes/no box would otherwise give No.
  struct Case {
    const char* name;
    PromptButtons buttons;
    int safe;
    int expected;
  } cases[] = {
      {"plain box", PromptButtons::kOk, 0, kAnswerOk},
      {"box with Cancel", PromptButtons::kOkCancel, 0, kAnswerCancel},
      {"yes/no question", PromptButtons::kYesNo, 0, kAnswerNo},
      {"a caller that names its safe answer", PromptButtons::kYesNo, kAnswerYes, kAnswerYes},
  };
  for (const auto& c : cases) {
    MessageRequest r;
    r.text = c.name;
    r.buttons = c.buttons;
    r.safeAnswer = c.safe;
    EXPECT_EQ(p.Message(r), c.expected) << c.name;
  }
  EXPECT_EQ(p.ConfirmDelete("delete?"), kAnswerCancel);
  const TickedAnswer ticked = p.AskDontShowAgain("ask", kAnswerNo);
  EXPECT_EQ(ticked.answer, kAnswerNo);
  EXPECT_FALSE(ticked.dontShowAgain);
  EXPECT_EQ(p.ReviewsWithoutSources(), kAnswerCancel);
  EXPECT_EQ(p.CorruptTable(), 2);
  // The callback would set this flag, so its staying false shows that the offer was declined
  // without starting the upgrade.
  bool upgraded = false;
  EXPECT_EQ(p.OfferUpgrade([&] { return upgraded = true; }), kAnswerCancel);
  EXPECT_FALSE(upgraded);
  ASSERT_GE(log.lines.size(), 4u);
  EXPECT_NE(log.lines[0].find("plain box"), std::string::npos);
  EXPECT_NE(log.lines[2].find("answered No"), std::string::npos);
}

TEST(HeadlessPrompts, ARememberedAnswerComesBackWithoutAsking) {
  LogCapture log;
  HeadlessPrompts p;
  bool remembered = true;
  EXPECT_EQ(p.AskYesNoRemembered("archive?", true, remembered), kAnswerYes);
  EXPECT_EQ(p.AskYesNoRemembered("archive?", false, remembered), kAnswerNo);
  EXPECT_TRUE(log.lines.empty());
  // With nothing remembered, the stored Yes is ignored, the answer is No, and the flag stays false
  // so that this No is not taken for the user's choice.
  remembered = false;
  EXPECT_EQ(p.AskYesNoRemembered("archive?", true, remembered), kAnswerNo);
  EXPECT_FALSE(remembered);
}

TEST(HeadlessPrompts, ProgramPromptsAreHeadlessUntilOthersAreInstalled) {
  EXPECT_TRUE(ThePrompts().Unattended());
  HeadlessPrompts mine;
  InstallPrompts(&mine);
  EXPECT_EQ(&ThePrompts(), &mine);
  // The installed prompts are used by address, so they are taken out before the local object ends.
  InstallPrompts(nullptr);
  EXPECT_NE(&ThePrompts(), &mine);
}

TEST(RunWithWait, TheJobRunsOnAWorkerWhileTheQueueIsServed) {
  LogCapture log;
  EventQueue queue;
  HeadlessPrompts p(&queue);
  const auto uiThread = std::this_thread::get_id();
  std::atomic<bool> served{false};
  std::thread::id jobThread;
  RunWithWait(p, WaitKind::kClosing, "closing", [&](WaitWindow& wait) {
    jobThread = std::this_thread::get_id();
    wait.SetStatus("compacting");
    // The user-interface thread keeps serving what is posted while the job runs.
    queue.Post([&] { served = true; });
    while (!served) std::this_thread::yield();
  });
  EXPECT_TRUE(served);
  EXPECT_NE(jobThread, uiThread);
}

TEST(RunWithWait, AFailingJobStillEndsTheWait) {
  LogCapture log;
  HeadlessPrompts p;
  RunWithWait(p, WaitKind::kBusy, "", [](WaitWindow&) { throw std::runtime_error("disk gone"); });
  ASSERT_FALSE(log.lines.empty());
  EXPECT_NE(log.lines.back().find("disk gone"), std::string::npos);
}

TEST(EventQueue, AQuitDuringAWaitIsKeptUntilTheWaitEnds) {
  EventQueue queue;
  std::atomic<bool> jobDone{false};
  std::vector<std::string> order;
  queue.Post([&] {
    std::thread worker([&] {
      queue.Post([&] { order.push_back("quit asked"); queue.Quit(3); });
      // The job finishes only after the quit has been asked for.
      while (!queue.QuitRequested()) std::this_thread::yield();
      jobDone = true;
      queue.Wake();
    });
    // Joining the worker before this pump would deadlock: the worker waits for a quit that only
    // this thread can run.
    queue.PumpUntil([&] { return jobDone.load(); });
    order.push_back("wait over");
    worker.join();
    // Posted once the quit is pending, this task never runs, which is why the expected order has
    // three entries.
    queue.Post([&] { order.push_back("after the wait"); });
  });
  // Waiting already when the wait begins: served by the wait, as a pump serves it.
  queue.Post([&] { order.push_back("queued before"); });
  EXPECT_EQ(queue.Run(), 3);
  EXPECT_EQ(order, (std::vector<std::string>{"queued before", "quit asked", "wait over"}));
}

TEST(EventQueue, TasksRunInTheOrderTheyWerePosted) {
  EventQueue queue;
  std::vector<int> seen;
  std::thread poster([&] {
    for (int i = 0; i < 100; ++i) queue.Post([&, i] { seen.push_back(i); });
    // Posted last, the quit ends the loop only after all 100 numbers have been recorded.
    queue.Post([&] { queue.Quit(0); });
  });
  EXPECT_EQ(queue.Run(), 0);
  poster.join();
  ASSERT_EQ(seen.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
}

}  // namespace
}  // namespace cv
