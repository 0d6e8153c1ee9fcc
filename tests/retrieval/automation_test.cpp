// The follow-ups after a run: which ones run for a run nobody watches and for one the
// user asked for, in which order, what the duplicate removal and the marking do to
// the day's articles, and the sound played without a shell.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <stdexcept>

#include "platform/files.h"
#include "retrieval/automation.h"
#include "retrieval/search_results.h"
#include "retrieval/sound.h"
#include "store/registry_settings.h"
#include "run_fixture.h"

namespace cv {
namespace {

// Flattens a plan into words in a fixed order, so one string comparison covers all its switches.
// Each word ends with a space, which is why the expected texts do too. keepPublication shows only
// together with publish, so it is not visible in a plan that does not publish.
std::string PlanText(const FollowUpPlan& p) {
  std::string s;
  if (p.removeDuplicates) s += "dup ";
  if (p.publish) s += p.keepPublication ? "publish+keep " : "publish ";
  if (p.mark) s += "mark ";
  if (p.mail) s += "mail ";
  if (p.print) s += "print ";
  if (p.sound) s += "sound ";
  return s;
}

// Turns every follow-up on, so a table row needs to name only what it switches off. The per-slot
// switches are left at their defaults, and the rows that expect publishing, mail and printing in
// slots 1 and 2 rely on those being on.
FollowUpSettings Everything() {
  FollowUpSettings s;
  s.autoDeleteDouble = true;
  s.publish = true;
  s.incrementalPublish = true;
  s.autoFlag = true;
  s.autoFlagCategory = 4;
  s.mailAfterRun = true;
  s.printAfterRun = true;
  s.printView = 2;
  s.sound = true;
  s.soundFile = "/usr/share/sounds/fine.wav";
  return s;
}

TEST(FollowUpPlan, DecisionTable) {
  // A null change leaves the settings of Everything() as they are. Slot 0 means that no slot is
  // due; slots count from 1 while the per-slot arrays count from 0, so slot 1 reads printSlot[0].
  struct Row {
    const char* name;
    bool unwatched;
    int slot;
    std::function<void(FollowUpSettings&)> change;
    const char* plan;
  } rows[] = {
      {"the user's run: only the duplicates", false, 1, nullptr, "dup "},
      {"the user's run without duplicate removal: nothing", false, 1, [](auto& s) { s.autoDeleteDouble = false; }, ""},
      {"slot 1: everything, the printing instead of the sound", true, 1, nullptr, "dup publish mark mail print "},
      {"slot 2 keeps the day's publication", true, 2, nullptr, "dup publish+keep mark mail print "},
      {"slot 2 without incremental publishing", true, 2, [](auto& s) { s.incrementalPublish = false; },
       "dup publish mark mail print "},
      {"no slot due: duplicates, marking and the sound", true, 0, nullptr, "dup mark sound "},
      {"slot 1 with its print switch off: the sound", true, 1, [](auto& s) { s.printSlot[0] = false; },
       "dup publish mark mail sound "},
      {"no filter to print: the sound", true, 1, [](auto& s) { s.printView = -1; }, "dup publish mark mail sound "},
      {"publishing off: no marking either", true, 1, [](auto& s) { s.publish = false; }, "dup mail print "},
      {"a category of 0 marks nothing", true, 1, [](auto& s) { s.autoFlagCategory = 0; }, "dup publish mail print "},
      {"slot 2 with its mail and publish switches off", true, 2,
       [](auto& s) {
         // Index 1 belongs to slot 2. Marking stays in this plan although the slot does not
         // publish: it follows the overall publish switch, whose loss in the row "publishing off"
         // also takes the marking away.
         s.mailSlot[1] = false;
         s.publishSlot[1] = false;
       },
       "dup mark print "},
      {"only a sound without a file: the follow-ups do not apply", true, 1,
       [](auto& s) {
         // The sound switch itself stays on here; clearing the file name is what leaves no
         // follow-up to run. Duplicate removal does not depend on the others and remains.
         s.publish = s.mailAfterRun = s.printAfterRun = false;
         s.soundFile.clear();
       },
       "dup "},
      {"only the sound", true, 2, [](auto& s) { s.publish = s.mailAfterRun = s.printAfterRun = false; }, "dup sound "},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Built anew for each row, so that a change made by one row does not reach the next.
    FollowUpSettings s = Everything();
    // Calling an empty std::function would throw, so rows without a change are skipped here.
    if (r.change) r.change(s);
    EXPECT_EQ(PlanText(PlanFollowUps(s, r.unwatched, r.slot)), r.plan);
  }
}

// One key for the run's check of seen addresses and the removal after the run: the
// whole address in lower case, without a session parameter that another one follows.
TEST(DuplicateKey, WholeAddressWithoutCaseOrSession) {
  // The session parameter goes together with the & before it: "/A&session=1&x=2" becomes "/a&x=2".
  // In "/A?x=1&session=7" nothing follows it, so it stays and only the letter case changes.
  struct Row {
    const char* url;
    const char* key;
  } rows[] = {
      {"http://Site.EXAMPLE/A&session=1&x=2", "http://site.example/a&x=2"},
      {"HTTP://site.example/A&x=2", "http://site.example/a&x=2"},
      {"http://site.example/a&x=2", "http://site.example/a&x=2"},
      {"http://site.example/A&SESSION=9&x=2", "http://site.example/a&x=2"},
      {"http://site.example/A?x=1&session=7", "http://site.example/a?x=1&session=7"},
      {"https://WWW.Site.it?Q=1", "https://www.site.it?q=1"},
      {"no scheme/Path", "no scheme/path"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(DuplicateKey(r.url), r.key) << r.url;
    // The set holds just the expected key. If InsertSeenUrl reduced the raw address to anything
    // else, the insertion would succeed and the check would fail.
    SeenSet seen{r.key};
    EXPECT_FALSE(InsertSeenUrl(r.url, seen)) << r.url << ": the run's check uses the same key";
  }
}

// Works on the one article table of the run fixture. Both helpers open and close it themselves, so
// the functions under test find it closed, and rows are told apart by record number.
class DayArticles : public test::RunTest {
 protected:
  // Returns the record number by which the tests look for the row afterwards. The checks are
  // EXPECT and not ASSERT because ASSERT can only be used in a function that returns void.
  long Add(const std::string& url, int category, int64_t when) {
    CCBArticle& a = db_->articles;
    EXPECT_TRUE(a.Open(0));
    EXPECT_TRUE(a.AddNew());
    a.reviewId = 1;
    a.date = static_cast<time_t>(when);
    a.url = url;
    a.title = url;
    a.text = "<html><body>text</body></html>";
    a.category = category;
    EXPECT_TRUE(a.Update());
    // Read before Close, while the new row is still the current one.
    const long recno = a.RecNo();
    a.Close();
    return recno;
  }
  // Maps each remaining record number to its category, so a removed article shows as a missing key
  // and a marked one as a changed value.
  std::map<long, int> Categories() {
    std::map<long, int> out;
    CCBArticle& a = db_->articles;
    EXPECT_TRUE(a.Open(1));
    for (bool row = a.Seek(0, "", "ID"); row; row = a.Next()) out[a.RecNo()] = a.category;
    a.Close();
    return out;
  }
};

TEST_F(DayArticles, DuplicatesOfTheDayGoTheFirstStays) {
  // The clock is read once, so the rows of today share one time; 86400 seconds earlier is the day
  // before.
  const int64_t today = NowSeconds(), yesterday = today - 86400;
  const long first = Add("http://site.example/A&session=1&x=2", 0, today);
  const long same = Add("http://SITE.example/A&x=2", 0, today);
  const long otherCase = Add("http://site.example/a&x=2", 0, today);
  const long old = Add("http://site.example/A&x=2", 0, yesterday);
  // Has a category already, which does not protect it: a later duplicate goes whatever its
  // category is.
  const long again = Add("http://site.example/A&session=2&x=2", 3, today);
  // A value other than 0, so that both counting up and resetting the counter would show.
  g_Settings.deletedArticles = 10;
  EXPECT_EQ(RemoveTodaysDuplicates(db_->articles), 3);
  const auto left = Categories();
  EXPECT_TRUE(left.count(first));
  EXPECT_FALSE(left.count(same));
  EXPECT_FALSE(left.count(otherCase)) << "letter case makes no other address";
  EXPECT_TRUE(left.count(old)) << "only today's articles are compared";
  EXPECT_FALSE(left.count(again));
  EXPECT_EQ(g_Settings.deletedArticles, 10) << "this removal is not counted";
}

TEST_F(DayArticles, MarkingGivesTheCategoryOnlyToArticlesWithout) {
  const int64_t today = NowSeconds();
  // Only category 0 counts as having none. Of the three articles of today just this one is
  // changed, so the marking returns 1; 3 and -1 are both kept.
  const long none = Add("http://a.example/1", 0, today);
  const long byHand = Add("http://a.example/2", 3, today);
  const long noText = Add("http://a.example/3", -1, today);
  const long old = Add("http://a.example/4", 0, today - 86400);
  EXPECT_EQ(MarkTodaysArticles(db_->articles, 5), 1);
  auto c = Categories();
  EXPECT_EQ(c[none], 5);
  EXPECT_EQ(c[byHand], 3);
  EXPECT_EQ(c[noText], -1);
  EXPECT_EQ(c[old], 0);
  EXPECT_EQ(MarkTodaysArticles(db_->articles, 0), 0);
}

// Writes each call as a line of text, so that one comparison checks order and arguments together.
// The done callbacks of printing and sound are kept and not called, which leaves it to the test to
// say when they are over.
class RecordingFollowUps : public FollowUps {
 public:
  std::vector<AutoPublishEntry> LoadAutoPublish() override {
    calls.push_back("load publish");
    return publishEntries;
  }
  void PublishReview(int filterId, const std::string& folder, bool byReview, int reviewId, bool keep) override {
    calls.push_back("publish " + std::to_string(filterId) + " [" + folder + "] " + (byReview ? "review " : "all ") +
                    std::to_string(reviewId) + (keep ? " keep" : ""));
    // Thrown after the call is recorded, so a failing step still appears in calls.
    if (publishThrows) throw std::runtime_error("publishing broke");
  }
  std::vector<AutoEmailEntry> LoadAutoEmails() override {
    calls.push_back("load mail");
    return mailEntries;
  }
  void SendReviewByMail(int filterId, int reviewId, const AutoEmailEntry&) override {
    calls.push_back("mail " + std::to_string(filterId) + " " + std::to_string(reviewId));
  }
  void PrintReview(int filterId, int reviewId, bool indexOnly, std::function<void()> done) override {
    calls.push_back("print " + std::to_string(filterId) + " " + std::to_string(reviewId) + (indexOnly ? " index" : ""));
    // Thrown before done is stored: the callback is dropped, as with a printing that did not
    // start, and the caller has to end the cycle itself.
    if (printThrows) throw std::runtime_error("no printer");
    printDone = std::move(done);
  }
  void PlaySound(const std::string& file, std::function<void()> done) override {
    calls.push_back("sound " + file);
    soundDone = std::move(done);
  }

  std::vector<AutoPublishEntry> publishEntries;
  std::vector<AutoEmailEntry> mailEntries;
  bool publishThrows = false;
  bool printThrows = false;
  std::function<void()> printDone, soundDone;
  std::vector<std::string> calls;
};

TEST_F(DayArticles, FollowUpsRunInOrderAndEndTheCycleOnce) {
  // An article of today without a category gives the marking something to change; it ends up with
  // the 4 set in Everything().
  Add("http://a.example/1", 0, NowSeconds());
  RecordingFollowUps f;
  // The second entry has its flag off and is skipped. "Standard" is published with an empty folder
  // name, "Estero" under its own name and for review 7. Both carry "keep" because slot 2 publishes
  // incrementally.
  f.publishEntries = {{"Standard", true, "A", 0, 3}, {"Estero", false, "B", 7, 3}, {"Estero", true, "C", 7, 4}};
  // A review id of 0 reaches the mailing as -1, as the expected "mail 2 -1" shows, while 6 is
  // passed on unchanged. The entry with its flag off is not sent.
  f.mailEntries = {{true, 2, 0}, {false, 2, 5}, {true, 2, 6}};
  const FollowUpSettings s = Everything();
  int ended = 0;
  RunFollowUps(PlanFollowUps(s, true, 2), s, 2, &db_->articles, f, [&] { ++ended; });
  EXPECT_EQ(f.calls, (std::vector<std::string>{"load publish", "publish 3 [] all 0 keep", "publish 4 [Estero] review 7 keep",
                                               "load mail", "mail 2 -1", "mail 2 6", "print 2 -1"}));
  EXPECT_EQ(Categories().begin()->second, 4) << "the marking ran between publishing and mailing";
  // The printing ends the cycle when it is over.
  EXPECT_EQ(ended, 0);
  // ASSERT stops the test here if printing was not started, since calling an empty function would
  // throw.
  ASSERT_TRUE(f.printDone);
  f.printDone();
  EXPECT_EQ(ended, 1);
}

TEST_F(DayArticles, AFailingStepEndsOnlyItself) {
  RecordingFollowUps f;
  // Publishing breaks at the first entry and the second is not tried: the exception ends the whole
  // publishing step, not just one entry. Mail and print still get their turn.
  f.publishEntries = {{"Standard", true, "A", 0, 3}, {"Estero", true, "C", 7, 4}};
  f.mailEntries = {{true, 2, 0}};
  f.publishThrows = true;
  f.printThrows = true;
  const FollowUpSettings s = Everything();
  int ended = 0;
  RunFollowUps(PlanFollowUps(s, true, 1), s, 1, &db_->articles, f, [&] { ++ended; });
  EXPECT_EQ(f.calls, (std::vector<std::string>{"load publish", "publish 3 [] all 0", "load mail", "mail 2 -1",
                                               "print 2 -1"}));
  EXPECT_EQ(ended, 1) << "a printing that did not start ends the cycle at once";
  // The sound ends the cycle when it has played.
  RecordingFollowUps quiet;
  // Starts from default settings with only the sound on, and slot 0 is passed, so the sound is the
  // one call recorded.
  FollowUpSettings soundOnly;
  soundOnly.sound = true;
  soundOnly.soundFile = "/s.wav";
  RunFollowUps(PlanFollowUps(soundOnly, true, 0), soundOnly, 0, &db_->articles, quiet, [&] { ++ended; });
  EXPECT_EQ(quiet.calls, std::vector<std::string>{"sound /s.wav"});
  // Still the 1 from the run before: the second cycle stays open while its sound callback is held.
  EXPECT_EQ(ended, 1);
  quiet.soundDone();
  EXPECT_EQ(ended, 2);
}

// A player program that writes its arguments, one a line, to a file beside it.
class Sound : public ::testing::Test {
 protected:
  // The script needs mode 0755 to be started directly. "$@" in quotes keeps an argument with
  // spaces whole, so the number of lines in args equals the number of arguments. A missing args
  // file means that the script did not run.
  void SetUp() override {
    dir_ = test::TestFolder();
    player_ = dir_ + "player";
    ASSERT_TRUE(WriteFileAtomic(player_, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + dir_ +
                                             "args\"\n" + extra_,
                                0755));
  }
  std::string dir_, player_, extra_;
};

// Counts completions under a mutex, so that a callback from another thread can be awaited. It
// holds a mutex and cannot be copied, which is why the tests hand over a lambda that refers to it.
struct Done {
  std::mutex m;
  std::condition_variable cv;
  int count = 0;
  void operator()() {
    std::lock_guard<std::mutex> hold(m);
    ++count;
    cv.notify_all();
  }
  // The predicate looks at the count first, so a callback that came before the wait is not missed.
  void Wait() {
    std::unique_lock<std::mutex> hold(m);
    cv.wait(hold, [&] { return count > 0; });
  }
};

TEST_F(Sound, TheFileIsOneArgumentAndNoShellReadsIt) {
  // A shell would split this name at the semicolons and run both command substitutions, each
  // creating pwned. The spaces would also break it into several arguments.
  const std::string file = dir_ + "fine;touch pwned;$(touch pwned) `touch pwned`.wav";
  ASSERT_TRUE(WriteFileAtomic(file, "RIFF"));
  Done done;
  {
    // The first player does not exist, so playing depends on going on to the second. The block
    // destroys the player before the checks, and the count is read when it is gone.
    SoundPlayer player({"/nonexistent/player", player_});
    EXPECT_TRUE(player.Play(file, [&] { done(); }));
    done.Wait();
  }
  EXPECT_EQ(done.count, 1);
  // Exactly one line means exactly one argument, with each special character unchanged.
  EXPECT_EQ(ReadWholeFile(dir_ + "args").value_or(""), file + "\n");
  // The path is relative because a touch run by a shell would have worked in the current
  // directory, not in the test folder.
  EXPECT_FALSE(FileExists("pwned"));
}

// A refusal has two parts: Play returns false, and done has been called once before it returns. A
// plain counter without waiting is enough to prove the second. A caller can therefore rely on done
// to end its cycle in both cases.
TEST_F(Sound, WhatCannotBePlayedEndsAtOnce) {
  // Exists so that in the row without a player the missing program is the only reason to refuse.
  ASSERT_TRUE(WriteFileAtomic(dir_ + "x.wav", "RIFF"));
  struct Row {
    const char* name;
    std::vector<std::string> players;
    std::string file;
  } rows[] = {
      {"a relative path", {player_}, "x.wav"},
      {"an option in disguise", {player_}, "-x.wav"},
      {"a missing file", {player_}, dir_ + "missing.wav"},
      {"a folder", {player_}, dir_},
      {"no player", {"/nonexistent/player"}, dir_ + "x.wav"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    int done = 0;
    SoundPlayer player(r.players);
    EXPECT_FALSE(player.Play(r.file, [&] { ++done; }));
    EXPECT_EQ(done, 1);
  }
  // Checked once after all the rows: none of them got as far as starting the script.
  EXPECT_FALSE(FileExists(dir_ + "args"));
}

TEST_F(Sound, APlayerThatDoesNotEndIsStopped) {
  // Replaces the script from SetUp. With exec the shell itself becomes the sleep, so stopping the
  // started process leaves no child running.
  ASSERT_TRUE(WriteFileAtomic(player_, "#!/bin/sh\nexec sleep 600\n", 0755));
  ASSERT_TRUE(WriteFileAtomic(dir_ + "x.wav", "RIFF"));
  Done done;
  // The limit of 50 ms is far below the 600 seconds of sleep, so Wait can return soon only if the
  // player was stopped. Declared after done, the player is destroyed first and its callback does
  // not outlive the counter.
  SoundPlayer player({player_}, std::chrono::milliseconds(50));
  EXPECT_TRUE(player.Play(dir_ + "x.wav", [&] { done(); }));
  done.Wait();
  EXPECT_EQ(done.count, 1);
}

}  // namespace
}  // namespace cv
