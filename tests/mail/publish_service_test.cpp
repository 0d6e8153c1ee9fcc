// Publishing onto the web publishing service, started in this process on 127.0.0.1 on
// a port the system picks: the day prepared with NewReview or LastArticle, the PUTs,
// the folder list, the credentials, the retry notice and the cancel flag, and the
// header comments read back by the service's own reader.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "export/default_templates.h"
#include "http_fixture.h"
#include "mail/auto_publish.h"
#include "mail/publish_engine.h"
#include "mail/publish_storage.h"
#include "mail/publish_run.h"
#include "mail/published_page.h"
#include "mail_test_support.h"
#include "publish_test_support.h"
#include "retrieval/run_interfaces.h"
#include "service_runner.h"
#include "store/registry_settings.h"

namespace cv {
namespace {

using testing::FakeSource;
using testing::MarkComposer;
using testing::Row;
using testing::ScriptedNotice;

// The day folder of today, waiting past midnight when it is seconds away.
std::string TodayFolder() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  const int left = 86400 - (tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
  if (left < 15) {
    std::this_thread::sleep_for(std::chrono::seconds(left + 1));
    now = std::time(nullptr);
    localtime_r(&now, &tm);
  }
  return DayFolderName(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    ::closedir(d);
  }
  return names;
}

class ServicePublishTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string dir = testing::TestFolder(std::string("service-") +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    runner_ = std::make_unique<testing::ServiceRunner>(dir);
    runner_->Start("cHVibGlzaGVyOnNlY3JldA==");  // publisher:secret
    root_ = runner_->WebRoot();
    port_ = runner_->Port();
    g_bPublishStop = false;
    g_bCancelRun = 0;
    config_.server = "127.0.0.1:" + std::to_string(port_);
    config_.user = "publisher";
    config_.password = "secret";
    testing::UseTestDay(env_, source_, composer_, "<p>#Title</p>");
  }
  void TearDown() override {
    g_bCancelRun = 0;
    runner_.reset();
  }
  void Write(const std::string& rel, const std::string& bytes) {
    const std::string path = root_ + "/" + rel;
    ASSERT_TRUE(MakeDirs(path.substr(0, path.rfind('/'))));
    ASSERT_TRUE(WriteFileAtomic(path, bytes));
  }

  void Run(PublishParams params = {}) {
    ServiceStorage storage(config_);
    env_.storage = &storage;
    PublishReview(params, env_);
  }
  std::string ArticlesOf(const std::string& folder) { return root_ + "/Articles/" + folder; }
  std::string PageName(int n, int64_t date = 1700000000) {
    const std::time_t t = date;
    std::tm tm{};
    localtime_r(&t, &tm);
    return ArticlePageName(n, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  }

  std::unique_ptr<testing::ServiceRunner> runner_;
  std::string root_;
  uint16_t port_ = 0;
  PublishConfig config_;
  PublishEnvironment env_;
  FakeSource source_;
  MarkComposer composer_;
  testing::RecordingPrompts prompts_;
};

TEST_F(ServicePublishTest, ANewReviewEmptiesTheDayThenThePagesArePut) {
  const std::string day = TodayFolder();
  Write("Articles/" + day + "/Art00001_20200101.htm", "yesterday's run");
  Run();
  EXPECT_FALSE(FileExists(ArticlesOf(day + "/Art00001_20200101.htm")));
  const auto page = ReadWholeFile(ArticlesOf(day + "/" + PageName(1)));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->rfind("<!-- TITLE uno -->", 0), 0u);
  const auto index = ReadWholeFile(ArticlesOf(day + "/index.html"));
  ASSERT_TRUE(index);
  EXPECT_NE(index->find(PageName(2)), std::string::npos);
}

// Preparing the day empties it on the service: a publication that has no page to
// put, or cannot compose its pages, never gets that far, and says why.
TEST_F(ServicePublishTest, APublicationThatComposesNoPageLeavesTheDayAsItWas) {
  struct Case {
    const char* name;
    std::string articleTemplate;
    bool rows;
    const char* said;
  } cases[] = {{"no article template", "", true, "/nowhere/article.html"},
               {"no article to publish", "<p>#Title</p>", false, "non contiene articoli"}};
  prompts_.present = true;
  const std::string day = TodayFolder();
  for (const Case& c : cases) {
    Write("Articles/" + day + "/Art00001_20200101.htm", "published earlier");
    Write("Articles/" + day + "/index.html", "the earlier index");
    env_.articleTemplate = c.articleTemplate;
    env_.articleTemplatePath = "/nowhere/article.html";
    if (!c.rows) source_.rows["R3"].clear();
    const size_t boxesBefore = prompts_.Boxes().size();
    Run();
    EXPECT_EQ(ReadWholeFile(ArticlesOf(day + "/Art00001_20200101.htm")).value_or(""), "published earlier") << c.name;
    EXPECT_EQ(ReadWholeFile(ArticlesOf(day + "/index.html")).value_or(""), "the earlier index") << c.name;
    EXPECT_FALSE(FileExists(ArticlesOf(day + "/" + PageName(1)))) << c.name;
    const auto boxes = prompts_.Boxes();
    ASSERT_EQ(boxes.size(), boxesBefore + 1) << c.name;
    EXPECT_NE(boxes.back().text.find(c.said), std::string::npos) << boxes.back().text;
  }
}

// A day published from the templates a fresh data folder gets: the article page shows
// its number where the template says "#Progr", and the index links the pages.
TEST_F(ServicePublishTest, ADayIsPublishedWithTheShippedTemplates) {
  const std::string data = testing::TestFolder("service-shipped-templates");
  ASSERT_TRUE(InstallDefaultTemplates(data).empty());
  const std::string saved[] = {g_Settings.templateHead, g_Settings.templateBody, g_Settings.templateFoot};
  g_Settings.templateHead = data + "head.html";
  g_Settings.templateBody = data + "body.html";
  g_Settings.templateFoot = data + "footer.html";
  ComposerPublishIndex index;
  env_.composer = &index;
  env_.articleTemplate = DefaultTemplateText("article.html");
  Run();
  g_Settings.templateHead = saved[0];
  g_Settings.templateBody = saved[1];
  g_Settings.templateFoot = saved[2];
  const std::string day = TodayFolder();
  for (int n : {1, 2}) {
    const std::string page = ReadWholeFile(ArticlesOf(day + "/" + PageName(n))).value_or("");
    EXPECT_NE(page.find("# " + std::to_string(n) + " &middot;"), std::string::npos) << page;
    EXPECT_EQ(page.find("#Progr"), std::string::npos) << page;
    EXPECT_EQ(page.find("#Paper"), std::string::npos) << page;
  }
  const std::string text = ReadWholeFile(ArticlesOf(day + "/index.html")).value_or("");
  EXPECT_NE(text.find("<a href=\"" + PageName(2) + "\">due</a>"), std::string::npos) << text;
  EXPECT_NE(text.find("Mattina: Politica"), std::string::npos) << text;
  for (const char* placeholder : {"#Date", "#progr#", "#UserName", "%s"})
    EXPECT_EQ(text.find(placeholder), std::string::npos) << placeholder << "\n" << text;
}

TEST_F(ServicePublishTest, KeepGoesOnAfterTheDaysLastArticle) {
  const std::string day = TodayFolder();
  Write("Articles/Milano/" + day + "/Art00007_20200101.htm", "earlier");
  PublishParams p;
  p.keep = true;
  p.folder = "Milano";
  Run(p);
  EXPECT_TRUE(FileExists(ArticlesOf("Milano/" + day + "/Art00007_20200101.htm")));
  EXPECT_TRUE(FileExists(ArticlesOf("Milano/" + day + "/" + PageName(8))));
  EXPECT_TRUE(FileExists(ArticlesOf("Milano/" + day + "/" + PageName(9))));
}

TEST_F(ServicePublishTest, AnAttachmentIsPutBesideItsPageAndLinkedThroughTheSite) {
  auto row = Row("scan", "Sole", "");
  row.attachment = std::string("%PDF\0bytes", 10);
  row.attachmentExt = "pdf";
  source_.rows["R3"] = {row};
  PublishParams p;
  p.folder = "Milano";
  Run(p);
  const std::string stem = PageName(1).substr(0, PageName(1).size() - 3);
  const std::string dir = "Milano/" + TodayFolder() + "/";
  EXPECT_EQ(ReadWholeFile(ArticlesOf(dir + stem + "pdf")).value_or(""), row.attachment);
  EXPECT_NE(ReadWholeFile(ArticlesOf(dir + PageName(1))).value_or("").find("/_Milano/Articles/" + TodayFolder() + "/" + stem + "pdf"),
            std::string::npos);
}

TEST_F(ServicePublishTest, TheFolderListComesFromReviewsAndOddNamesAreSkipped) {
  ASSERT_TRUE(MakeDirs(root_ + "/Articles/Milano"));
  ASSERT_TRUE(MakeDirs(root_ + "/Articles/Roma"));
  ASSERT_TRUE(MakeDirs(root_ + "/Articles/20240101"));
  std::vector<std::string> folders;
  ASSERT_TRUE(GetPublishFolders(config_, folders));
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (std::vector<std::string>{"Milano", "Roma"}));
}

// A refusal of the service is its answer: nobody is asked to try again, the user
// reads why, and an unattended run does not wait out its retries.
TEST_F(ServicePublishTest, WrongCredentialsEndThePublicationAtOnceWithTheReason) {
  config_.password = "wrong";
  testing::RecordingPrompts prompts;
  prompts.present = true;
  ScriptedNotice notice({kIdOk, kIdOk, kIdCancel});
  int last = 0;
  ServiceStorage storage(config_);
  EXPECT_FALSE(storage.PrepareDay(last, false, "", "/" + TodayFolder() + "/"));
  EXPECT_EQ(notice.shown, 0);
  ASSERT_EQ(prompts.Boxes().size(), 1u);
  EXPECT_NE(prompts.Boxes()[0].text.find("HTTP 401"), std::string::npos) << prompts.Boxes()[0].text;
  EXPECT_EQ(prompts.Boxes()[0].icon, PromptIcon::kStop);
  EXPECT_FALSE(storage.StoreText("", "/" + TodayFolder() + "/Art00001_20240101.htm", "page"));
  EXPECT_FALSE(FileExists(ArticlesOf(TodayFolder() + "/Art00001_20240101.htm")));
}

TEST_F(ServicePublishTest, AnUnattendedRunRefusedByTheServiceDoesNotRetry) {
  testing::FixtureServer refusing;
  for (const char* path : {"/Admin/NewReview", "/20240101/Art00001_20240101.htm"}) {
    refusing.Handle(path, [](const testing::FixtureRequest&) {
      testing::FixtureResponse r = testing::FixtureResponse::Text("forbidden");
      r.status = 403;
      r.reason = "Forbidden";
      return r;
    });
  }
  testing::InstantClock clock;
  config_.unattended = true;
  config_.clock = &clock;
  config_.server = "127.0.0.1:" + std::to_string(refusing.Port());
  ScriptedNotice notice({kIdOk});
  int last = 0;
  ServiceStorage storage(config_);
  EXPECT_FALSE(storage.PrepareDay(last, false, "", "/20240101/"));
  EXPECT_FALSE(storage.StoreText("", "/20240101/Art00001_20240101.htm", "page"));
  EXPECT_EQ(clock.sleeps, 0);
  EXPECT_EQ(notice.shown, 0);
  ASSERT_EQ(refusing.Requests().size(), 2u) << "one request each, never repeated";
  EXPECT_EQ(refusing.Requests()[1].method, "PUT");
}

TEST_F(ServicePublishTest, AServiceThatIsDownIsRetriedUntilTheUserCancels) {
  runner_->Stop();
  ScriptedNotice notice({kIdOk, kIdCancel});
  int last = 0;
  ServiceStorage storage(config_);
  EXPECT_FALSE(storage.PrepareDay(last, false, "", "/20240101/"));
  EXPECT_EQ(notice.shown, 2);
}

TEST_F(ServicePublishTest, WithTheCancelFlagSetARequestFailsAtOnce) {
  runner_->Stop();
  ScriptedNotice notice({kIdOk, kIdOk, kIdOk});
  g_bCancelRun = 1;
  int last = 0;
  ServiceStorage storage(config_);
  EXPECT_FALSE(storage.PrepareDay(last, false, "", "/20240101/"));
  EXPECT_EQ(notice.shown, 0);
}

TEST_F(ServicePublishTest, AnUnattendedRunRetriesABoundedNumberOfTimesWithoutTheNotice) {
  runner_->Stop();
  ScriptedNotice notice({kIdOk});
  testing::InstantClock clock;
  config_.unattended = true;
  config_.clock = &clock;
  int last = 0;
  ServiceStorage storage(config_);
  EXPECT_FALSE(storage.PrepareDay(last, false, "", "/20240101/"));
  EXPECT_EQ(notice.shown, 0);
  EXPECT_EQ(clock.sleeps, config_.unattendedRetries);
}

TEST_F(ServicePublishTest, TheHeaderSurvivesTheServicesReader) {
  auto row = Row("x", "Corriere\r\n", "<html><body>t</body></html>");
  row.title = "A<B & C";
  row.textPrefix = "x-->y";
  row.categoryName = "2;Non recuperato";
  row.url = "http://a.example/\r\nINJECT";
  row.section = "Sez\r\n<!-- DATE 19990101 -->";
  row.author = "Ann\tBee";
  source_.rows["R3"] = {row};
  Run();
  const std::string path = ArticlesOf(TodayFolder() + "/" + PageName(1));
  const auto text = ReadWholeFile(path);
  ASSERT_TRUE(text);
  const auto info = ReadPublishedHeaderFile(path);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->title, "A&lt;B &amp; C");
  EXPECT_EQ(info->paper, "Corriere");
  EXPECT_EQ(info->url, "http://a.example/  INJECT");
  EXPECT_EQ(info->query, "Politica");
  EXPECT_EQ(info->category, "Non Recuperato");
  EXPECT_EQ(info->abstract, "x ->y");
  EXPECT_NE(info->date, 0);
  // Ten header lines, then the page.
  size_t at = 0;
  for (int n = 0; n < 10; ++n) at = text->find("\r\n", at) + 2;
  EXPECT_EQ(text->compare(at, 6, "<html>"), 0) << text->substr(0, at + 20);
}

TEST_F(ServicePublishTest, AFolderFromTheEntriesGoesIntoTheUrlOnlyWhenItIsSafe) {
  PublishParams p;
  p.folder = "../Admin";
  Run(p);
  EXPECT_TRUE(FolderNames(root_ + "/Articles").empty());
}

}  // namespace
}  // namespace cv
