// The download run's worker against the fixture central server: the search request,
// the reviews it searches, what it stores and writes back, and every way it ends.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "net/conn_err.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/prompts.h"
#include "platform/string_table.h"
#include "platform/xbase/write_seam.h"
#include "retrieval/article_job.h"
#include "retrieval/headless_progress.h"
#include "retrieval/page_markers.h"
#include "retrieval/run_prompts.h"
#include "retrieval/server_files.h"
#include "run_fixture.h"

namespace cv {
namespace {

using Form = std::vector<std::pair<std::string, std::string>>;

// The connection notice, answered by a person who gives up.
class GiveUp : public ConnErrPrompt {
 public:
  int Show(CConnErrDlg& notice) override {
    ++shown;
    message = notice.MessageId();
    notice.OnInitDialog();
    notice.OnCancel();
    return kIdCancel;
  }
  int shown = 0;
  int message = 0;
};

class RecordingPrompts : public HeadlessPrompts {
 public:
  int Message(const MessageRequest& request) override {
    texts.push_back(request.text);
    return HeadlessPrompts::Message(request);
  }
  std::vector<std::string> texts;
};

class UpdateAnswer : public RunPrompts {
 public:
  explicit UpdateAnswer(int answer) : answer_(answer) {}
  int OfferProgramUpdate() override {
    ++offers;
    return answer_;
  }
  bool ChooseRefreshDate(int64_t&) override { return false; }
  int offers = 0;

 private:
  int answer_;
};

std::vector<std::string> Values(const Form& form, const std::string& name) {
  std::vector<std::string> out;
  for (const auto& [key, value] : form)
    if (key == name) out.push_back(value);
  return out;
}

class DownloadThread : public test::RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    SetConnErrPrompt(&giveUp_);
  }
  void TearDown() override {
    SetConnErrPrompt(nullptr);
    SetRunPrompts(nullptr);
    InstallPrompts(nullptr);
    RunTest::TearDown();
  }
  // Three reviews with two, one and three articles.
  void ThreeReviews() {
    alpha_ = AddReview("Alpha", "alpha");
    beta_ = AddReview("Beta", "beta");
    gamma_ = AddReview("Gamma", "gamma");
    server_->SetArticles("alpha", server_->MakeArticles(testing::kFixtureSourceA, 1, 2, "Alfa"));
    server_->SetArticles("beta", server_->MakeArticles(testing::kFixtureSourceB, 11, 1, "Beta"));
    server_->SetArticles("gamma", server_->MakeArticles(testing::kFixtureSourceA, 21, 3, "Gamma"));
  }
  int Run(RunEnvironment env) { return DownloadThreadProc(env); }

  GiveUp giveUp_;
  int32_t alpha_ = 0, beta_ = 0, gamma_ = 0;
};

TEST(SearchForm, FieldsInTheServersOrder) {
  CQuery q;
  q.keywords = "borsa & mercati";
  q.sections = {3, 1, 2};
  q.sources = {20, 10};
  q.maxResults = 50;
  struct Row {
    const char* name;
    std::string excluded;
    int dateState;
    std::string expected;
  } rows[] = {
      {"never searched: no date, no words to exclude", "", 0,
       "Spoken=IT&name=87&testo=borsa+%26+mercati&Categorie=3&Categorie=1&Categorie=2&Giornale=20&Giornale=10"
       "&max=50&version=CV&language=IT&.submit=Invia+query&.cgifields=Giornale&.cgifields=Categorie"},
      {"searched before: the date in UTC", "calcio", 1,
       "Spoken=IT&name=87&testo=borsa+%26+mercati&not=calcio&Categorie=3&Categorie=1&Categorie=2&Giornale=20"
       "&Giornale=10&data=20240305083000&max=50&version=CV&language=IT&.submit=Invia+query&.cgifields=Giornale"
       "&.cgifields=Categorie"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    q.excluded = r.excluded;
    q.dateState = r.dateState;
    q.date = test::RunDay() - 3600;  // 09:30 in Rome is 08:30 UTC
    EXPECT_EQ(BuildSearchForm(q, 87), r.expected);
  }
}

TEST(SearchForm, WhichReviewsARunSearches) {
  CQuery enabled, disabled;
  enabled.id = 7;
  disabled.id = 7;
  disabled.flags = 1;
  struct Row {
    const CQuery* review;
    int32_t asked;
    bool searched;
  } rows[] = {{&enabled, -1, true}, {&enabled, 7, true}, {&enabled, 8, false},
              {&disabled, -1, false}, {&disabled, 7, true}, {&disabled, 8, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.review->flags) + " asked " + std::to_string(r.asked));
    EXPECT_EQ(ReviewIsSearched(*r.review, r.asked), r.searched);
  }
}

TEST(RunMarker, NamedAfterTheLocalDay) {
  EXPECT_EQ(RunMarkerFileName(FromLocalTime(2024, 5, 7, 23, 59, 0)), "_2024_05_07.htm");
}

TEST_F(DownloadThread, ThreeReviewsAreSearchedFetchedAndStored) {
  ThreeReviews();
  HeadlessProgress progress([](const std::string&) {});
  RunEnvironment env = Environment();
  env.progress = &progress;
  EXPECT_EQ(Run(env), 0);

  EXPECT_EQ(StoredOf(alpha_), 2);
  EXPECT_EQ(StoredOf(beta_), 1);
  EXPECT_EQ(StoredOf(gamma_), 3);
  for (const auto& s : StoredArticles()) {
    SCOPED_TRACE(s.url);
    std::string page = s.text;
    // The page is the article's, cp1252, with the source's region pattern in its marker.
    EXPECT_NE(page.find("Il testo dell'articolo"), std::string::npos);
    EXPECT_NE(page.find("\xE8 qui"), std::string::npos);
    EXPECT_EQ(ReadStoredBeregMarker(page, false), "<div id=\"art\">(.*)=articolo=</div>");
    EXPECT_EQ(s.category, 0);
  }
  // Each review was searched once, and is now searched from this run on.
  EXPECT_EQ(server_->SearchForms().size(), 3u);
  for (const int32_t id : {alpha_, beta_, gamma_}) {
    const CQuery q = Review(id);
    EXPECT_EQ(q.dateState, 1);
    EXPECT_EQ(q.status, 0);
    EXPECT_GE(q.date, test::RunDay());
  }
  // The marker of a run that brought articles stays until the run's end is handled.
  EXPECT_TRUE(FileExists(RunMarkerFile()));
  EXPECT_EQ(RunMarkerFile(), data_ + "_2024_03_05.htm");
  // The progress went through every review to its end, each row fetched.
  const ProgressContent shown = progress.Content();
  EXPECT_EQ(shown.ReviewCount(), 3);
  EXPECT_EQ(shown.ReviewIndex(), 3);
  ASSERT_EQ(shown.Rows().size(), 3u);  // the last review's rows
  for (const ProgressRow& row : shown.Rows()) EXPECT_EQ(row.state, RowState::kFetched) << row.url;
  // The page package was unpacked in the program's own folder, not beside the data
  // folder; the classifier was saved.
  EXPECT_TRUE(FileExists(PackageFolder() + "pagine/fixture.htm"));
  EXPECT_FALSE(FileExists(root_ + "Clipvane/pagine/fixture.htm"));
  EXPECT_NE(ReadRegistryDword(RegRoot::CurrentUser, kProductKey, "bayesEnabled", 7), 7u);
  EXPECT_EQ(CurrentLoginRegistry(), nullptr);
  DeleteRunMarkerFile();
}

TEST_F(DownloadThread, ASecondRunTheSameDayFindsTheArticlesAgain) {
  ThreeReviews();
  EXPECT_EQ(Run(Environment()), 0);
  const auto first = StoredArticles();
  // The second run asks only for what is newer, and finds the same articles again.
  EXPECT_EQ(Run(Environment()), 0);
  EXPECT_EQ(StoredArticles().size(), first.size());
  const auto forms = server_->SearchForms();
  ASSERT_EQ(forms.size(), 6u);
  EXPECT_TRUE(Values(forms[0], "data").empty());
  EXPECT_EQ(Values(forms[3], "data").size(), 1u);
  DeleteRunMarkerFile();
}

TEST_F(DownloadThread, OnlyTheReviewAskedForIsSearchedEvenWhenDisabled) {
  ThreeReviews();
  const int32_t off = AddReview("Delta", "delta", 1);
  server_->SetArticles("delta", server_->MakeArticles(testing::kFixtureSourceB, 31, 1, "Delta"));
  // Every enabled review: the disabled one is passed over.
  EXPECT_EQ(Run(Environment()), 0);
  EXPECT_EQ(server_->SearchForms().size(), 3u);
  EXPECT_EQ(StoredOf(off), 0);
  g_nRunQueryId = off;
  EXPECT_EQ(Run(Environment()), 0);
  ASSERT_EQ(server_->SearchForms().size(), 4u);
  EXPECT_EQ(Values(server_->SearchForms().back(), "testo"), std::vector<std::string>{"delta"});
  EXPECT_EQ(StoredOf(off), 1);
  g_nRunQueryId = -1;
  DeleteRunMarkerFile();
}

TEST_F(DownloadThread, AnAnswerWithoutAResultSectionMarksTheReviewAndTheRunGoesOn) {
  ThreeReviews();
  server_->Server().Handle("/search_mycv.php", [this](const testing::FixtureRequest& r) {
    if (r.body.find("testo=beta") != std::string::npos) return testing::FixtureResponse::Text("<html>busy</html>");
    std::string page = "<!-- STARTING TAG -->\n";
    return testing::FixtureResponse::Text(page + "<!-- ENDING TAG -->\n");
  });
  EXPECT_EQ(Run(Environment()), 0);
  EXPECT_EQ(Review(beta_).status, -12);
  EXPECT_EQ(Review(gamma_).status, 0);
  EXPECT_EQ(Review(gamma_).dateState, 1);
  // No review brought an article: the marker goes at once.
  EXPECT_EQ(RunMarkerFile(), "");
  EXPECT_FALSE(FileExists(data_ + "_2024_03_05.htm"));
}

TEST_F(DownloadThread, TheServerGoingDownEndsTheRunWithTheEarlierReviewsKept) {
  ThreeReviews();
  server_->searchesBeforeFailure = 1;
  EXPECT_EQ(Run(Environment()), 1);
  // The notice of a failed search speaks of the central server.
  EXPECT_EQ(giveUp_.shown, 1);
  EXPECT_EQ(giveUp_.message, 780);
  EXPECT_EQ(StoredOf(alpha_), 2);
  EXPECT_EQ(Review(alpha_).dateState, 1);
  EXPECT_EQ(Review(beta_).dateState, 0);
  EXPECT_EQ(StoredOf(beta_), 0);
  EXPECT_EQ(server_->SearchForms().size(), 2u) << "no review after the failed one is searched";
  DeleteRunMarkerFile();
}

TEST_F(DownloadThread, NobodyWatchingTheNoticeGivesUpAfterItsRetries) {
  ThreeReviews();
  SetConnErrPrompt(nullptr);
  server_->searchesBeforeFailure = 0;
  struct Instant : NoticeClock {
    std::chrono::milliseconds now{0};
    std::chrono::milliseconds Now() override { return now; }
    void Sleep(std::chrono::milliseconds span) override { now += span; }
  } clock;
  RunEnvironment env = Environment();
  env.unattended = true;
  env.noticeClock = &clock;
  env.unattendedRetries = 2;
  EXPECT_EQ(Run(env), 1);
  EXPECT_EQ(server_->SearchForms().size(), 3u) << "the first try and two automatic retries";
  EXPECT_EQ(clock.now, 2 * CConnErrDlg::kAutoRetryDelay);
}

TEST_F(DownloadThread, AFailedVersionCheckSearchesNothing) {
  ThreeReviews();
  RunEnvironment env = Environment();
  env.checkServerVersion = [] { return -1; };
  EXPECT_EQ(Run(env), 1);
  EXPECT_TRUE(server_->SearchForms().empty());
  EXPECT_EQ(RunMarkerFile(), "");
  // The classifier is saved all the same.
  EXPECT_NE(ReadRegistryDword(RegRoot::CurrentUser, kProductKey, "bayesEnabled", 7), 7u);
}

TEST_F(DownloadThread, ASlotWithoutDownloadMakesNoRequestAndNoMarker) {
  ThreeReviews();
  // Slot 2 is due: the second time of today has passed and no run has ended since.
  g_Timer.scheduleOff = 0;
  g_Timer.weekdays.fill(1);
  g_Timer.firstTime = 6 * 60;
  g_Timer.secondTime = 9 * 60;
  g_Timer.secondTimeOn = 1;
  g_Timer.lastRun = test::RunDay() - 2 * 3600 + 60;  // 08:31, after the first time
  g_Timer.loaded = 1;
  ASSERT_EQ(g_Timer.IsScheduleDue(), 2);
  g_Options.searchSlot[1] = 0;
  RunEnvironment env = Environment();
  env.unattended = true;
  EXPECT_EQ(Run(env), 0);
  EXPECT_TRUE(server_->SearchForms().empty());
  EXPECT_FALSE(FileExists(data_ + "_2024_03_05.htm"));
  // A run the user asked for searches all the same.
  env.unattended = false;
  EXPECT_EQ(Run(env), 0);
  EXPECT_EQ(server_->SearchForms().size(), 3u);
  DeleteRunMarkerFile();
}

TEST_F(DownloadThread, WithoutAUserIdNothingIsSearched) {
  ThreeReviews();
  g_Options.userId = 0;
  EXPECT_EQ(Run(Environment()), 0);
  EXPECT_TRUE(server_->SearchForms().empty());
}

TEST_F(DownloadThread, TheOfferOfANewerVersionStartsNothing) {
  AddReview("Alpha", "alpha");
  RecordingPrompts prompts;
  InstallPrompts(&prompts);
  struct Row {
    const char* name;
    int flags;
    bool unattended;
    int answer;
    int offers;
    bool packageNote;
    const char* log;  // what the run's log says of the offer
  } rows[] = {
      {"accepted: the package manager is named", 0x1, false, kIdOk, 1, true, "accepted"},
      {"postponed", 0x1, false, kIdCancel, 1, false, "postponed by the user"},
      {"answered before", 0x11, false, kIdOk, 0, false, "postponed it before"},
      {"nobody watching", 0x1, true, kIdOk, 0, false, "nobody is at the screen"},
      {"nothing newer", 0x0, false, kIdOk, 0, false, ""},
  };
  std::string log;
  SetLogSink([&log](const std::string& line) {
    if (line.find("newer version") != std::string::npos) log += line + "\n";
  });
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    prompts.texts.clear();
    log.clear();
    UpdateAnswer answer(r.answer);
    SetRunPrompts(&answer);
    g_Options.updateFlags = r.flags;
    const size_t searches = server_->SearchForms().size();
    RunEnvironment env = Environment();
    env.unattended = r.unattended;
    EXPECT_EQ(Run(env), 0);
    EXPECT_EQ(answer.offers, r.offers);
    EXPECT_EQ(!prompts.texts.empty() && prompts.texts[0] == LoadResString(781), r.packageNote);
    // The word never says an update is to be run, and the run goes on to its searches.
    EXPECT_GE(g_Options.updateFlags, 0);
    if (r.offers) {
      EXPECT_EQ(g_Options.updateFlags & 0x10, 0x10);
    }
    EXPECT_EQ(server_->SearchForms().size(), searches + 1);
    if (*r.log) {
      EXPECT_NE(log.find(r.log), std::string::npos) << log;
    } else {
      EXPECT_EQ(log, "");
    }
  }
  SetLogSink(nullptr);
}

TEST_F(DownloadThread, CancelAtEachCheckpoint) {
  struct Row {
    RunCheckpoint at;
    int searches;        // requests sent
    bool alphaWritten;   // the first review written back
  } rows[] = {
      {RunCheckpoint::kLoginsReady, 0, false},     {RunCheckpoint::kMarkerMade, 0, false},
      {RunCheckpoint::kPackageFetched, 0, false},  {RunCheckpoint::kReviewBegun, 0, false},
      {RunCheckpoint::kFormBuilt, 0, false},       {RunCheckpoint::kAnswerReceived, 1, false},
      {RunCheckpoint::kResultMade, 1, false},      {RunCheckpoint::kResultsStored, 1, false},
      {RunCheckpoint::kReviewDone, 1, true},
  };
  ThreeReviews();
  for (const Row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.at));
    // A fresh first review each time.
    CQuery a = Review(alpha_);
    a.dateState = 0;
    a.status = 5;
    ASSERT_TRUE(SaveQueryLocked(a, 0));
    const size_t before = server_->SearchForms().size();
    g_bCancelRun = 0;
    RunEnvironment env = Environment();
    env.checkpoint = [&](RunCheckpoint where) {
      if (where == r.at) g_bCancelRun = 1;
    };
    EXPECT_EQ(Run(env), 0) << "a cancelled run is no failure";
    EXPECT_EQ(server_->SearchForms().size() - before, static_cast<size_t>(r.searches));
    EXPECT_EQ(Review(alpha_).dateState == 1, r.alphaWritten);
    EXPECT_EQ(Review(beta_).dateState, 0) << "no later review is begun";
    EXPECT_EQ(CurrentLoginRegistry(), nullptr);
    // Nothing brought to the end: the marker goes with the clean-up.
    if (!r.alphaWritten) {
      EXPECT_EQ(RunMarkerFile(), "");
    }
    DeleteRunMarkerFile();
  }
  g_bCancelRun = 0;
}

TEST_F(DownloadThread, TheReviewsSearchedAreThoseOfTheStart) {
  ThreeReviews();
  bool changed = false;
  RunEnvironment env = Environment();
  env.checkpoint = [&](RunCheckpoint where) {
    if (where != RunCheckpoint::kReviewBegun || changed) return;
    changed = true;
    // Meanwhile a review is added (it would sort first) and another one is deleted.
    AddReview("Aaa", "aaa");
    DeleteQuery(gamma_);
  };
  EXPECT_EQ(Run(env), 0);
  std::vector<std::string> searched;
  for (const Form& f : server_->SearchForms()) searched.push_back(Values(f, "testo").at(0));
  EXPECT_EQ(searched, (std::vector<std::string>{"alpha", "beta"}));
  DeleteRunMarkerFile();
}

// A run on a full disk says so once for the whole run, not once per review (each
// review's own record is written in its place between them); after the run a refused
// change is told again.
TEST_F(DownloadThread, ARunOnAFullDiskSaysItOnceForTheWholeRun) {
  ThreeReviews();
  std::vector<std::string> told;
  SetStoreFailureNotice([&told](const std::string& text) { told.push_back(text); });
  // The disk is full: every write that would make a file longer is refused.
  xbase::SetWriteSeam([](int fd, uint64_t offset, size_t length) {
    struct stat st {};
    return ::fstat(fd, &st) != 0 || offset + length > static_cast<uint64_t>(st.st_size) ? ENOSPC : 0;
  });
  Run(Environment());
  const std::vector<std::string> toldInTheRun = told;
  // A change refused after the run is told again.
  CCBArticle& a = db_->articles;
  ASSERT_TRUE(a.Open(0));
  ASSERT_TRUE(a.AddNew());
  a.reviewId = alpha_;
  a.url = "http://after.example/run";
  a.text = std::string(20000, 'x');
  EXPECT_FALSE(a.Update());
  a.Close();
  xbase::SetWriteSeam(nullptr);
  SetStoreFailureNotice(nullptr);
  DeleteRunMarkerFile();

  EXPECT_EQ(toldInTheRun, (std::vector<std::string>{LoadResString(kTextStoreDiskFull)}));
  EXPECT_EQ(told.size(), 2u);
  EXPECT_EQ(StoredOf(alpha_) + StoredOf(beta_) + StoredOf(gamma_), 0) << "nothing was stored";
}

// A review asked again for today's news ("Tutte le notizie...") fetches the articles it
// stored today once more: each one it brings again is rewritten in its record, and
// only once the answer's articles are stored do today's articles that it no longer
// brings give way. On a disk that fills up meanwhile every article stored before
// stays live with its page, and the run fails.
TEST_F(DownloadThread, TodaysArticlesAskedForAgainStayLiveUntilTheNewOnesAreStored) {
  struct Row {
    const char* name;
    bool diskFull;
    std::vector<int> live;  // the article numbers live afterwards, each once
    int code;
  } rows[] = {
      {"the disk fills up", true, {1, 2, 3}, 1},
      {"the disk takes them", false, {1, 2, 4}, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    FreeQueryList();
    for (CCBFile* t : {static_cast<CCBFile*>(&db_->articles), static_cast<CCBFile*>(&db_->queries),
                       static_cast<CCBFile*>(&db_->queryStrings)})
      ASSERT_TRUE(t->Create());
    const int32_t alpha = AddReview("Alpha", "alpha");
    server_->SetArticles("alpha", server_->MakeArticles(testing::kFixtureSourceA, 1, 3, "Alfa"));
    ASSERT_EQ(Run(Environment()), 0);
    DeleteRunMarkerFile();
    ASSERT_EQ(StoredOf(alpha), 3);
    CQuery again = Review(alpha);
    ASSERT_EQ(again.dateState, 1);
    again.dateState = 2;
    again.date = FromLocalTime(2024, 3, 5, 0, 0, 0);
    ASSERT_TRUE(SaveQueryLocked(again, 0));
    // The answer now brings articles 1, 2 and a new one, 4; article 3 is gone from it.
    auto articles = server_->MakeArticles(testing::kFixtureSourceA, 1, 2, "Alfa");
    const auto fourth = server_->MakeArticles(testing::kFixtureSourceA, 4, 1, "Alfa");
    articles.insert(articles.end(), fourth.begin(), fourth.end());
    server_->SetArticles("alpha", articles);
    if (r.diskFull) {
      xbase::SetWriteSeam([](int fd, uint64_t offset, size_t length) {
        struct stat st {};
        return ::fstat(fd, &st) != 0 || offset + length > static_cast<uint64_t>(st.st_size) ? ENOSPC : 0;
      });
    }
    const int code = Run(Environment());
    xbase::SetWriteSeam(nullptr);
    DeleteRunMarkerFile();
    EXPECT_EQ(code, r.code);
    std::vector<std::string> live, expected;
    for (const Stored& s : StoredArticles()) {
      if (s.reviewId != alpha) continue;
      live.push_back(s.url);
      EXPECT_NE(s.text.find("Il testo dell'articolo"), std::string::npos) << s.url << " lost its page";
    }
    for (const int n : r.live) expected.push_back(server_->ArticleUrl(testing::kFixtureSourceA, n));
    std::sort(live.begin(), live.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(live, expected);
  }
}

}  // namespace
}  // namespace cv
