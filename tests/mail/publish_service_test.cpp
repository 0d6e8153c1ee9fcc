// Publishing onto the web publishing service, started by the test on 127.0.0.1 on a
// port the system picks: the day staged and switched in (or, on a service without
// that step, prepared with NewReview or LastArticle), the PUTs, the folder list, the
// credentials, the retry notice and the cancel flag, the day served whole while a
// publication is interrupted at each of its requests, and the header comments read
// back by the service's own reader.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/mount.h>

#include <map>
#include <optional>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "export/default_templates.h"
#include "http_fixture.h"
#include "mail/auto_publish.h"
#include "mail/mail_strings.h"
#include "mail/publish_engine.h"
#include "mail/publish_storage.h"
#include "mail/publish_run.h"
#include "mail/published_page.h"
#include "platform/string_table.h"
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

// A gate between the publisher and the service: each request of the publisher is
// counted, shown to the test's hook, and forwarded to the service's current port
// unless the hook answers it itself. A service that is not there leaves the request
// without an answer, as a stopped service does.
class ServiceGate {
 public:
  // `n` counts the requests from 0; an answer ends the request there.
  using Hook = std::function<std::optional<testing::FixtureResponse>(const testing::FixtureRequest&, int n)>;

  explicit ServiceGate(std::function<uint16_t()> port) : port_(std::move(port)) {
    server_.Handle("*", [this](const testing::FixtureRequest& request) {
      const int n = count_++;
      if (hook_)
        if (auto answer = hook_(request, n)) return *answer;
      return Forward(request);
    });
  }
  void SetHook(Hook hook) { hook_ = std::move(hook); }
  std::string Address() const { return "127.0.0.1:" + std::to_string(server_.Port()); }
  int Count() const { return count_; }
  // "METHOD target" of every request so far.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const auto& r : server_.Requests()) lines.push_back(r.method + " " + r.target);
    return lines;
  }
  void Reset() {
    server_.ClearRequests();
    count_ = 0;
  }

 private:
  testing::FixtureResponse Forward(const testing::FixtureRequest& request) {
    std::string bytes = request.method + " " + request.target + " HTTP/1.0\r\n";
    for (const auto& [name, value] : request.headers)
      if (!EqualsNoCaseText(name, "Connection")) bytes += name + ": " + value + "\r\n";
    const std::string reply = RawRequest(port_(), bytes + "\r\n" + request.body);
    testing::FixtureResponse answer;
    if (StatusOf(reply) == 0)
      answer.closeWithoutAnswer = true;
    else
      answer.raw = reply;
    return answer;
  }
  static bool EqualsNoCaseText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
  }

  std::function<uint16_t()> port_;
  Hook hook_;
  std::atomic<int> count_{0};
  testing::FixtureServer server_;  // last: stops before the rest goes
};

// What a reader of the site gets of a day: its index page, its day page and its
// article pages, each as its status and body.
struct ServedDay {
  struct Reply {
    int status = 0;
    std::string body;
    bool operator==(const Reply&) const = default;
  };
  Reply index, dayPage;
  std::map<std::string, Reply> pages;
  bool operator==(const ServedDay&) const = default;
};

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
    if (smallDisk_) ::umount2(root_.c_str(), MNT_DETACH);
  }
  // Starts the service again over a web root on a small file system of its own (1 MB);
  // false (with the reason) where the test may not mount one. Unmounted at the end.
  bool ServeFromSmallDisk(std::string& why) {
    runner_->Stop();
    EXPECT_TRUE(MakeDirs(root_));
    if (::mount("tmpfs", root_.c_str(), "tmpfs", 0, "size=1m,mode=0755") != 0) {
      why = std::string("no small file system can be mounted here (") + std::strerror(errno) + ")";
      return false;
    }
    smallDisk_ = true;
    runner_->Start("cHVibGlzaGVyOnNlY3JldA==", true);
    config_.server = "127.0.0.1:" + std::to_string(runner_->Port());
    return true;
  }
  // Takes the rest of the small file system ("filler" in the web root).
  void FillDisk() {
    FILE* f = std::fopen((root_ + "/filler").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string block(4096, 'x');
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
    }
    std::fclose(f);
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

  // The day as the service serves it now: `pageNames` are the article pages asked for.
  ServedDay Served(const std::string& day, const std::vector<std::string>& pageNames) {
    auto get = [this](const std::string& target) {
      const std::string reply = runner_->Get(target);
      return ServedDay::Reply{StatusOf(reply), BodyOf(reply)};
    };
    ServedDay served;
    served.index = get("/Articles/" + day + "/index.html");
    served.dayPage = get("/Goto?today");
    for (const std::string& name : pageNames) served.pages[name] = get("/Articles/" + day + "/" + name);
    return served;
  }
  static std::string Titles(const std::string& prefix, int count) {
    std::string out;
    for (int n = 1; n <= count; ++n) out += prefix + std::to_string(n) + " ";
    return out;
  }
  void UseRows(const std::string& prefix, int count) {
    source_.rows["R3"].clear();
    for (int n = 1; n <= count; ++n)
      source_.rows["R3"].push_back(Row(prefix + std::to_string(n), "Corriere",
                                       "<html><body><p>" + prefix + " " + std::to_string(n) + "</p></body></html>"));
  }

  std::unique_ptr<testing::ServiceRunner> runner_;
  std::string root_;
  uint16_t port_ = 0;
  PublishConfig config_;
  PublishEnvironment env_;
  FakeSource source_;
  MarkComposer composer_;
  testing::RecordingPrompts prompts_;
  bool smallDisk_ = false;
};

TEST_F(ServicePublishTest, ANewPublicationReplacesTheDayWithItsPages) {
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

// The day that was published stays whole and served while a new publication of it is
// under way, and whatever stops that publication at any of its requests (the service
// stopped and the user answering "Annulla", the service refusing the request, the
// user's stop between two articles) leaves it exactly as it was. A publication that is
// taken up again after the service came back ("Riprova") and one that runs through
// replace it whole. The check is made before every request and after every run.
TEST_F(ServicePublishTest, AnInterruptedPublicationLeavesThePublishedDayServedWhole) {
  prompts_.present = true;
  const std::string day = TodayFolder();
  const std::string token = "cHVibGlzaGVyOnNlY3JldA==";
  const std::vector<std::string> earlierNames{PageName(1), PageName(2), PageName(3)};
  auto publishEarlier = [&] {
    config_.server = "127.0.0.1:" + std::to_string(runner_->Port());
    UseRows("prima-", 3);
    Run();
  };
  publishEarlier();
  const ServedDay earlier = Served(day, earlierNames);
  ASSERT_EQ(earlier.index.status, 200) << earlier.index.body;
  for (const char* title : {"prima-1", "prima-2", "prima-3"})
    ASSERT_NE(earlier.dayPage.body.find(title), std::string::npos) << earlier.dayPage.body;

  ServiceGate gate([this] { return runner_->Port(); });
  int whole = 0, broken = 0;
  std::string firstBroken;
  // The day as served at a step, checked against the earlier one.
  auto check = [&](const std::string& step) {
    if (Served(day, earlierNames) == earlier) {
      ++whole;
    } else if (++broken == 1) {
      firstBroken = step;
    }
  };
  // The new publication; `act` is done at the request numbered `at` (none: -1).
  enum class Act { kStopAndCancel, kRefuse, kStopAndRetry };
  auto publishNew = [&](int at, Act act) {
    UseRows("nuova-", 2);
    config_.server = gate.Address();
    gate.Reset();
    testing::ScriptedNotice notice({act == Act::kStopAndRetry ? kIdOk : kIdCancel});
    if (act == Act::kStopAndRetry) notice.onShow = [&] { runner_->Start(token); };
    gate.SetHook([&, at, act](const testing::FixtureRequest& request,
                              int n) -> std::optional<testing::FixtureResponse> {
      // Before each request: still the earlier day (every request comes before the switch).
      if (runner_->Running()) check("before request " + std::to_string(n) + " " + request.target);
      if (n != at) return std::nullopt;
      if (act == Act::kRefuse) {
        testing::FixtureResponse refused = testing::FixtureResponse::Text("refused");
        refused.status = 403;
        refused.reason = "Forbidden";
        return refused;
      }
      runner_->Stop();
      testing::FixtureResponse gone;
      gone.closeWithoutAnswer = true;
      return gone;
    });
    Run();
    gate.SetHook(nullptr);
    if (!runner_->Running()) runner_->Start(token);
    return gate.Count();
  };
  auto expectNewDay = [&](const std::string& how) {
    const ServedDay now = Served(day, {PageName(1), PageName(2), PageName(3)});
    EXPECT_EQ(now.index.status, 200) << how;
    EXPECT_NE(now.index.body.find(PageName(2)), std::string::npos) << how << now.index.body;
    EXPECT_NE(now.index, earlier.index) << how;
    for (const char* title : {"nuova-1", "nuova-2"})
      EXPECT_NE(now.dayPage.body.find(title), std::string::npos) << how << now.dayPage.body;
    EXPECT_EQ(now.dayPage.body.find("prima-"), std::string::npos) << how << now.dayPage.body;
    EXPECT_NE(now.pages.at(PageName(1)).body.find("nuova- 1"), std::string::npos) << how;
    EXPECT_EQ(now.pages.at(PageName(3)).status, 404) << how;
  };

  // Every request of the publication in turn, until the one to act on lies beyond its last.
  int steps = 0;
  for (int at = 0; at < 20 && steps == 0; ++at) {
    const int requests = publishNew(at, Act::kStopAndCancel);
    if (at >= requests) {
      steps = requests;
      break;
    }
    check("after the service was stopped at request " + std::to_string(at) + " and the user cancelled");
    publishNew(at, Act::kRefuse);
    check("after the service refused request " + std::to_string(at));
    publishNew(at, Act::kStopAndRetry);
    expectNewDay("taken up again after a stop at request " + std::to_string(at));
    publishEarlier();
    check("published again");
  }
  // Stage, two pages, the index, the switch.
  EXPECT_EQ(steps, 5) << ::testing::PrintToString(gate.Lines());
  EXPECT_EQ(gate.Lines().back().rfind("GET /Admin/CommitReview?", 0), 0u) << ::testing::PrintToString(gate.Lines());
  expectNewDay("run through");

  publishEarlier();
  for (int row = 0; row < 2; ++row) {
    UseRows("nuova-", 2);
    source_.StopAfterMore(row);
    Run();
    source_.stopAfter = -1;
    check("after the user stopped before article " + std::to_string(row + 1));
  }
  EXPECT_EQ(broken, 0) << "first seen " << firstBroken;
  EXPECT_GT(whole, 3 * steps);

  // No staging folder is left once a publication of the day went through.
  publishNew(-1, Act::kRefuse);
  expectNewDay("run through at the end");
  std::vector<std::string> hidden;
  if (DIR* d = ::opendir((root_ + "/Articles").c_str())) {
    while (const dirent* e = ::readdir(d))
      if (e->d_name[0] == '.' && std::string(e->d_name) != "." && std::string(e->d_name) != "..")
        hidden.push_back(e->d_name);
    ::closedir(d);
  }
  EXPECT_TRUE(hidden.empty()) << ::testing::PrintToString(hidden);
}

// A service that does not know the staging step answers it as any unknown
// administration path (404): the publication then goes the older way, the day
// emptied with NewReview (or its last number asked with LastArticle) and the pages put
// straight into it, and the day is published as before.
TEST_F(ServicePublishTest, AServiceWithoutStagingGetsTheOlderSequence) {
  const std::string day = TodayFolder();
  ServiceGate gate([this] { return runner_->Port(); });
  gate.SetHook([](const testing::FixtureRequest& request, int) -> std::optional<testing::FixtureResponse> {
    if (request.path.find("/Admin/StageReview") == std::string::npos) return std::nullopt;
    testing::FixtureResponse unknown = testing::FixtureResponse::Text("<html><h1><body>HTTP/1.0 404 Object Not Found</h1></body></html>");
    unknown.status = 404;
    unknown.reason = "Object Not Found";
    return unknown;
  });
  config_.server = gate.Address();
  struct Case {
    bool keep;
    const char* folder;
    std::vector<std::string> lines;
  } cases[] = {
      {false, "Standard",
       {"GET /Admin/StageReview?" + day, "GET /Admin/NewReview?" + day, "PUT /" + day + "/" + PageName(1),
        "PUT /" + day + "/" + PageName(2), "PUT /" + day + "/index.html"}},
      {true, "Milano",
       {"GET /_Milano/Admin/StageReview?" + day + "&keep", "GET /_Milano/Admin/LastArticle?" + day,
        "PUT /_Milano/" + day + "/" + PageName(8), "PUT /_Milano/" + day + "/" + PageName(9),
        "PUT /_Milano/" + day + "/index.html"}},
  };
  for (const Case& c : cases) {
    const std::string folder = std::string(c.folder) == "Standard" ? day : std::string(c.folder) + "/" + day;
    Write("Articles/" + folder + "/Art00007_20200101.htm", "earlier");
    gate.Reset();
    PublishParams p;
    p.keep = c.keep;
    p.folder = c.folder;
    Run(p);
    EXPECT_EQ(gate.Lines(), c.lines) << c.folder;
    EXPECT_EQ(FileExists(ArticlesOf(folder + "/Art00007_20200101.htm")), c.keep) << c.folder;
    const int first = c.keep ? 8 : 1;
    for (int n : {first, first + 1}) EXPECT_TRUE(FileExists(ArticlesOf(folder + "/" + PageName(n)))) << c.folder << n;
    EXPECT_NE(ReadWholeFile(ArticlesOf(folder + "/index.html")).value_or("").find(PageName(first + 1)), std::string::npos)
        << c.folder;
  }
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
  for (const char* path : {"/Admin/StageReview", "/20240101/Art00001_20240101.htm"}) {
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
  EXPECT_EQ(refusing.Requests()[0].path, "/Admin/StageReview");
  EXPECT_EQ(notice.shown, 0);
  ASSERT_EQ(refusing.Requests().size(), 2u) << "one request each, never repeated";
  EXPECT_EQ(refusing.Requests()[1].method, "PUT");
}

// The service's web root on a small file system of its own that is full: every
// upload is answered 507 with the reason in the service's events, a staged
// publication that cannot be completed is removed at once, the day published earlier
// stays served, and the publisher says that the server's disk is full (once, without
// offering a retry that cannot help). Skipped where the test may not mount one.
TEST_F(ServicePublishTest, AFullDiskOnTheServiceIsSaidAndWhatWasStagedGoes) {
  if (std::string why; !ServeFromSmallDisk(why)) GTEST_SKIP() << why;
  prompts_.present = true;
  const std::string day = TodayFolder();
  UseRows("prima-", 2);
  Run();
  const std::vector<std::string> earlierNames{PageName(1), PageName(2)};
  const ServedDay earlier = Served(day, earlierNames);
  ASSERT_EQ(earlier.index.status, 200) << earlier.index.body;

  // The rest of the file system is taken.
  FillDisk();

  struct Case {
    const char* name;
    std::function<bool()> publish;
  } cases[] = {
      {"a staged publication of the day",
       [&] {
         UseRows("dopo-", 3);
         Run();
         return true;
       }},
      {"a page put straight into a day (older sequence)",
       [&] {
         ServiceStorage storage(config_);
         return !storage.StoreText("", "/20240101/" + PageName(1), std::string(20000, 'p'));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedNotice notice({kIdCancel});
    const size_t boxesBefore = prompts_.Boxes().size();
    const std::string eventsBefore = runner_->Events();
    EXPECT_TRUE(c.publish());
    EXPECT_EQ(notice.shown, 0) << "a full disk is no connection trouble";
    const auto boxes = prompts_.Boxes();
    std::string said;
    for (size_t i = boxesBefore; i < boxes.size(); ++i) said += boxes[i].text + "\n";
    ASSERT_EQ(boxes.size(), boxesBefore + 1) << said;
    EXPECT_NE(boxes.back().text.find(LoadResStringWith(IDS_PUBLISH_SERVER_DISK_FULL, {config_.server})),
              std::string::npos)
        << boxes.back().text;
    const std::string events = runner_->Events().substr(eventsBefore.size());
    EXPECT_NE(events.find(std::strerror(ENOSPC)), std::string::npos) << events;
    // Nothing staged or half-written stays on the full disk.
    std::vector<std::string> hidden;
    for (const std::string& folder : {root_ + "/Articles", root_ + "/Articles/" + day, root_ + "/Articles/20240101"})
      if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d))
          if (e->d_name[0] == '.' && std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            hidden.push_back(folder + "/" + e->d_name);
        ::closedir(d);
      }
    EXPECT_EQ(hidden, std::vector<std::string>{});
    EXPECT_TRUE(Served(day, earlierNames) == earlier) << "the day published earlier stays served";
  }
  const std::string log = runner_->RequestLog();
  EXPECT_NE(log.find("507"), std::string::npos) << log;
}

// Everything below `folder`, hidden entries included, as paths relative to it.
void Tree(const std::string& folder, const std::string& under, std::vector<std::string>& out) {
  DIR* d = ::opendir((folder + under).c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    out.push_back(under + "/" + name);
    if (e->d_type == DT_DIR) Tree(folder, under + "/" + name, out);
  }
  ::closedir(d);
}

// A publication that the service's full disk refuses leaves nothing behind on it: not
// its staging folder, nor one of a stage it began and never uploaded into, nor a day
// folder (or a folder inside one) made for a page that was not stored. Skipped where
// the test may not mount a small file system.
TEST_F(ServicePublishTest, APublicationTheFullDiskRefusesLeavesNothingOfItOnTheService) {
  if (std::string why; !ServeFromSmallDisk(why)) GTEST_SKIP() << why;
  config_.unattended = true;  // the full disk is logged, not shown
  FillDisk();
  // The web root as it is, but for the request log that every request adds to.
  const auto tree = [&] {
    std::vector<std::string> all;
    Tree(root_, "", all);
    all.erase(std::remove(all.begin(), all.end(), "/server.log"), all.end());
    std::sort(all.begin(), all.end());
    return all;
  };
  const std::vector<std::string> before = tree();
  const std::string page(20000, 'p');
  struct Case {
    const char* name;
    const char* day;   // staged first when not empty
    bool beside;       // the page put where the day is served, not into the stage
    const char* path;  // the page put
  } cases[] = {
      {"a page into the day's staging folder", "/20240102/", false, "/20240102/Art00001_20240102.htm"},
      {"a page put straight into the staged day", "/20240103/", true, "/20240103/Art00001_20240103.htm"},
      {"a page into a new folder of the staged day", "/20240104/", true, "/20240104/extra/pagina.htm"},
      {"a page into a new day without a stage", "", true, "/20240105/Art00001_20240105.htm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceStorage storage(config_);
    if (*c.day) {
      int last = 0;
      ASSERT_TRUE(storage.PrepareDay(last, false, "", c.day));
      ASSERT_NE(tree(), before) << "the day was not staged";
      // A client that uploads beside its stage: the stage never gets its pages.
      if (c.beside) storage.Abandon();
    }
    EXPECT_FALSE(storage.StoreText("", c.path, page)) << "the full disk stored the page";
    EXPECT_EQ(tree(), before) << "something of the refused publication stays";
  }
  const std::string log = runner_->RequestLog();
  EXPECT_NE(log.find("\"PUT\" - 507"), std::string::npos) << log;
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
