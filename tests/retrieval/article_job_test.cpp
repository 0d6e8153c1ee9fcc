// The article job against an article redirect service that the test starts on
// 127.0.0.1 over TLS: the request it sends, the charset repair, the error pages, a
// cancel in the middle of a body, and the source logins.
#include "retrieval/article_job.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/source_login.h"
#include "net/url.h"
#include "net_test_support.h"
#include "retrieval/error_page.h"
#include "retrieval/page_markers.h"
#include "sources/paper_data.h"
#include "store/options_data.h"
#include "store/registry.h"

namespace cv {
namespace {

using testing::FixtureRequest;
using testing::FixtureResponse;
using Job = CDownloadManager::CDownloadThread;

const char kPattern[] = "<div id=\"art\">(.*)=articolo=</div>";

// The fields of a query, each decoded.
std::map<std::string, std::string> QueryFields(const std::string& query) {
  std::map<std::string, std::string> fields;
  size_t at = 0;
  while (at <= query.size()) {
    size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(at, end - at);
    const size_t eq = pair.find('=');
    std::string value = eq == std::string::npos ? "" : pair.substr(eq + 1);
    UrlDecode(value);
    fields[pair.substr(0, eq)] = value;
    at = end + 1;
  }
  return fields;
}

class ArticleJob : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Options.serverHost = "127.0.0.1:" + std::to_string(server_.Port());
    g_Options.userId = 4242;
    for (const char* name : {"ArticleRedirectHost", "ReplicaHost", "NewsSiteHost"})
      DeleteRegistryValue(kProductKey, name);
    g_bCancelRun = 0;
    InstallLoginRegistry(nullptr);
    // The article redirect answers with the page the test put up for the address.
    server_.Handle("/cv_article.php", [this](const FixtureRequest& r) {
      const auto fields = QueryFields(r.query);
      const auto it = fields.find("url");
      std::lock_guard<std::mutex> hold(lock_);
      if (it == fields.end() || pages_.count(it->second) == 0) return FixtureResponse::Text("", "text/html");
      return pages_[it->second];
    });
  }
  void TearDown() override {
    g_bCancelRun = 0;
    InstallLoginRegistry(nullptr);
  }

  void Serve(const std::string& url, FixtureResponse answer) {
    std::lock_guard<std::mutex> hold(lock_);
    pages_[url] = std::move(answer);
  }

  std::unique_ptr<Job> MakeJob(const std::string& url, int sourceId = 20, const std::string& pattern = kPattern) {
    auto job = std::make_unique<Job>();
    job->Prepare(url, 1, &pattern);
    job->sourceId = sourceId;
    job->owner = &owner_;
    return job;
  }

  std::vector<std::string> StatusLines() {
    std::vector<std::string> lines;
    for (std::string line = owner_.queue.RemoveHead(); !line.empty(); line = owner_.queue.RemoveHead())
      lines.push_back(line);
    return lines;
  }

  static std::string ErrorPage(const std::string& url, int message, const std::string& pattern = kPattern) {
    return MarkArticlePage(MakeErrorPage(url, message), pattern);
  }

  testing::NetStateGuard guard_;
  testing::FixtureServer server_{&testing::SharedPki().Server()};
  CDownloadManager owner_{CDownloadManager::Options{nullptr, std::make_shared<CPaperData>(), 200, nullptr}};
  std::mutex lock_;
  std::map<std::string, FixtureResponse> pages_;
};

TEST_F(ArticleJob, RedirectRequestCarriesTheAddressAsOneValue) {
  WriteRegistryString(RegRoot::CurrentUser, kProductKey, "NewsSiteHost", "news.example");
  WriteRegistryString(RegRoot::CurrentUser, kProductKey, "ReplicaHost", "replica.example");
  struct Row {
    const char* name;
    std::string url;
    std::string asked;  // the address the service is asked for
  } rows[] = {
      {"plain address", "http://site.example/a/b.html", "http://site.example/a/b.html"},
      {"query, fragment and field names stay inside the value", "http://s.example/a?x=1&pid=9&id=1#top?url=y",
       "http://s.example/a?x=1&pid=9&id=1#top?url=y"},
      {"news site moves to the replica host", "https://news.example/story", "https://replica.example/story"},
      {"blanks and bytes above 127", "http://s.example/citt\xE0 1", "http://s.example/citt\xE0 1"},
  };
  for (const Row& r : rows) {
    server_.ClearRequests();
    Serve(r.asked, FixtureResponse::Text("<html><body>ok</body></html>"));
    auto job = MakeJob(r.url, 77);
    DownloadProc(*job);
    EXPECT_TRUE(job->fetched) << r.name;
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u) << r.name;
    EXPECT_EQ(requests[0].path, "/cv_article.php") << r.name;
    const auto fields = QueryFields(requests[0].query);
    EXPECT_EQ(fields, (std::map<std::string, std::string>{{"id", "4242"}, {"pid", "77"}, {"url", r.asked}})) << r.name;
    EXPECT_EQ(requests[0].target.find('#'), std::string::npos) << r.name;
  }
}

TEST_F(ArticleJob, CharsetRepair) {
  const std::string isoEquiv = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">";
  struct Row {
    const char* name;
    std::string header;  // the answer's Content-Type
    int sourceId;
    std::string page;
    std::string stored;  // without the region marker (the job has none)
  } rows[] = {
      {"UTF-8 in the header, the meta and a charset element", "text/html; charset=UTF-8", 20,
       "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"><meta charset=\"utf-8\">"
       "</head><body>citt\xC3\xA0 \xE2\x82\xAC \xE4\xB8\xAD</body></html>",
       "<html><head>" + isoEquiv + "<meta charset=\"iso-8859-1\" /></head><body>citt\xE0 \x80 &#20013;</body></html>"},
      {"no charset in the header, the page declares Windows Western", "text/html", 20,
       "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\"></head>"
       "<body>caf\xE9</body></html>",
       "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\"></head>"
       "<body>caf\xE9</body></html>"},
      {"the only declaration lies in a comment", "text/html", 20,
       "<html><head><!-- <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"> --></head>"
       "<body>caf\xC3\xA9</body></html>",
       "<html><head><!-- <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"> --></head>"
       "<body>caf\xC3\xA9</body></html>"},
      {"UTF-8 page that declares itself the newer way", "text/html", 20,
       "<html><head><meta charset=\"utf-8\"><title>t</title></head><body>1 \xE2\x82\xAC caf\xC3\xA9</body></html>",
       "<html><head><meta charset=\"iso-8859-1\" /><title>t</title></head><body>1 \x80 caf\xE9</body></html>"},
      {"UTF-8 page without a declaration", "text/html; charset=utf-8", 20,
       "<html><head><title>t</title></head><body>caf\xC3\xA9</body></html>",
       "<html><head>" + isoEquiv + "<title>t</title></head><body>caf\xE9</body></html>"},
      {"UTF-8 page without a head", "text/html; charset=utf-8", 20, "<html><body>caf\xC3\xA9</body></html>",
       "<html><head>" + isoEquiv + "</head><body>caf\xE9</body></html>"},
      {"UTF-8 text without any tag", "text/html; charset=utf-8", 20, "caf\xC3\xA9",
       "<head>" + isoEquiv + "</head>caf\xE9"},
      {"source 6 labelled UTF-16 is relabelled, not converted", "text/html; charset=utf-16", 6,
       "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-16\"></head>"
       "<body>\xE0\xC3\xA9</body></html>",
       "<html><head>" + isoEquiv + "</head><body>\xE0\xC3\xA9</body></html>"},
      {"another source labelled UTF-16 keeps its declaration", "text/html; charset=utf-16", 7,
       "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
       "charset=utf-16\"></head><body>x</body></html>",
       "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
       "charset=utf-16\"></head><body>x</body></html>"},
      {"a page in UTF-16 with its mark is stored in UTF-8, which its declaration then means to a browser",
       "text/html; charset=utf-16", 7,
       std::string("\xFF\xFE<\0h\0t\0m\0l\0>\0c\0i\0t\0t\0\xE0\0<\0/\0h\0t\0m\0l\0>\0", 38),
       "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-16\"></head>"
       "citt\xC3\xA0</html>"},
      {"the header's charset wins over the page's", "text/html; charset=ISO-8859-15", 20,
       "<html><head><meta http-equiv=Content-Type content=\"text/html; charset=utf-8\"></head><body>\xE0</body></html>",
       "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-15\"></head>"
       "<body>\xE0</body></html>"},
      {"a header value cannot add markup", "text/html; charset=x\"><b>", 20, "<html><head></head><body>y</body></html>",
       "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=x&quot;&gt;&lt;b&gt;\"></head>"
       "<body>y</body></html>"},
  };
  int n = 0;
  for (const Row& r : rows) {
    const std::string url = "http://site.example/charset/" + std::to_string(n++);
    FixtureResponse answer = FixtureResponse::Text(r.page);
    answer.headers.clear();
    answer.headers.emplace_back("Content-Type", r.header);
    Serve(url, answer);
    auto job = MakeJob(url, r.sourceId, "");
    DownloadProc(*job);
    EXPECT_TRUE(job->fetched) << r.name;
    EXPECT_EQ(job->page, r.stored) << r.name;
  }
}

TEST_F(ArticleJob, ReadMetaContentTypeCases) {
  const std::pair<const char*, const char*> rows[] = {
      {"<head><meta http-equiv=\"Content-Type\" content=\"Text/HTML; Charset=UTF-8\"></head>",
       "text/html; charset=utf-8"},
      {"<HEAD><META HTTP-EQUIV=content-type CONTENT=\"text/html; charset=x\"></HEAD>", "text/html; charset=x"},
      {"<head><meta http-equiv=\"Content-Type\" content=\"text/html\"></head>", ""},
      {"<head><script>var s='<meta http-equiv=\"Content-Type\" content=\"text/html; charset=a\">';</script></head>",
       ""},
      {"<head><style>x{}</style></head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=b\">", ""},
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=c\">", "text/html; charset=c"},
      // The newer declaration counts too, quoted or not.
      {"<head><meta charset=\"UTF-8\"><title>t</title></head>", "text/html; charset=utf-8"},
      {"<head><META CHARSET=utf-8 /></head>", "text/html; charset=utf-8"},
      {"<head><meta name=\"description\" content=\"charset\"></head>", ""},
      {"<head><script>'<meta charset=\"utf-8\">'</script></head>", ""},
  };
  for (const auto& [page, expected] : rows) EXPECT_EQ(ReadMetaContentType(page), expected) << page;
}

TEST_F(ArticleJob, FailedFetchesLeaveAnErrorPage) {
  struct Row {
    const char* name;
    FixtureResponse answer;
  } rows[] = {
      {"not found",
       [] {
         FixtureResponse r = FixtureResponse::Text("<html>gone</html>");
         r.status = 404;
         r.reason = "Not Found";
         return r;
       }()},
      {"empty answer", FixtureResponse::Text("")},
      {"connection closed without an answer",
       [] {
         FixtureResponse r;
         r.closeWithoutAnswer = true;
         return r;
       }()},
  };
  int n = 0;
  for (const Row& r : rows) {
    const std::string url = "http://site.example/a?q=\"><b>" + std::to_string(n++);
    Serve(url, r.answer);
    auto job = MakeJob(url);
    DownloadProc(*job);
    EXPECT_FALSE(job->fetched) << r.name;
    EXPECT_EQ(job->page, ErrorPage(url, 172)) << r.name;
    EXPECT_EQ(ReadStoredBeregMarker(job->page, false), kPattern) << r.name;
    // The address goes into the page escaped.
    EXPECT_EQ(job->page.find(url), std::string::npos) << r.name;
    EXPECT_NE(job->page.find("a?q=&quot;&gt;&lt;b&gt;"), std::string::npos) << r.name;
    EXPECT_EQ(StatusLines(), std::vector<std::string>{"Errore recuperando : " + url}) << r.name;
  }
}

TEST_F(ArticleJob, FetchedPageIsMarkedAndReported) {
  const std::string url = "http://site.example/story";
  Serve(url, FixtureResponse::Text("<html><head></head><body><!-- BEREG=\"(x)=articolo=\" -->"
                                   "<div id=\"art\">text</div></body></html>"));
  auto job = MakeJob(url);
  DownloadProc(*job);
  EXPECT_TRUE(job->fetched);
  EXPECT_EQ(ReadStoredBeregMarker(job->page, false), kPattern);
  EXPECT_EQ(job->page.find("<!-- BEREG=\"(x)"), std::string::npos);  // the page's own marker is defused
  EXPECT_EQ(StatusLines(), std::vector<std::string>{"recuperato : " + url});
}

TEST_F(ArticleJob, SourceFixes) {
  const std::string link = "<link rel=\"stylesheet\" href=\"/css/kwfinanza.css\" type=\"text/css\">";
  const std::string editor = "<div class=\"fyre-editor\">";
  const std::string hidden = "<div class=\"fyre-editor\" style=\"display:none;\">";
  struct Row {
    int source;
    std::string page, fixed;
  } rows[] = {
      {465, "<head>" + link + link + "</head>", "<head>" + link + "</head>"},
      {466, "<head>" + link + "</head>", "<head>" + link + "</head>"},
      {1358, editor + "a" + editor, hidden + "a" + hidden},
      {1357, editor, editor},
  };
  for (Row& r : rows) {
    ApplySourceFixes(r.page, r.source);
    EXPECT_EQ(r.page, r.fixed) << r.source;
  }
}

TEST_F(ArticleJob, CancelInTheMiddleOfABody) {
  const std::string url = "http://site.example/slow";
  FixtureResponse slow = FixtureResponse::Text("<html><body>" + std::string(4000, 'x') + "</body></html>");
  slow.stallAfter = 200;  // the head and part of the body, then nothing for a minute
  slow.stallMs = 60000;
  Serve(url, slow);
  auto job = MakeJob(url);
  std::thread worker([&] { DownloadProc(*job); });
  while (server_.Requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  g_bCancelRun = 1;
  CBlockingSocket::CancelAll();
  worker.join();
  EXPECT_FALSE(job->fetched);
  EXPECT_EQ(job->page, ErrorPage(url, 174));
  // The GET ended as cancelled: no page was taken from it.
  EXPECT_EQ(StatusLines(), std::vector<std::string>{"Errore recuperando : " + url});
}

// A source whose site needs a login: the login page sets the session cookie that the
// article request must carry.
class ArticleJobLogin : public ArticleJob {
 protected:
  void SetUp() override {
    ArticleJob::SetUp();
    server_.Handle("/login", [this](const FixtureRequest& r) {
      ++logins_;
      FixtureResponse ok = FixtureResponse::Text("welcome");
      if (r.body == "u=mario&p=secret") ok.headers.emplace_back("Set-Cookie", "member=m1; Path=/");
      return ok;
    });
  }
  void InstallLogin(const std::string& password) {
    LoginDirectory directory;
    LoginSource source;
    source.id = 50;
    source.loginType = kLoginPost;
    source.loginUrl = server_.Url("/login") + "|u=%s&p=%s";
    source.user = "mario";
    source.password = password;
    directory.sources[50] = source;
    auto registry = std::make_shared<CHTTPManager>(directory);
    registry->CreateSessions();
    InstallLoginRegistry(registry);
  }
  int logins_ = 0;
};

TEST_F(ArticleJobLogin, ArticleRequestCarriesTheSessionCookie) {
  InstallLogin("secret");
  const std::string url = "http://paper.example/members/1";
  std::string cookie;
  server_.Handle("/cv_article.php", [&](const FixtureRequest& r) {
    std::lock_guard<std::mutex> hold(lock_);
    cookie = r.Header("Cookie").value_or("");
    return FixtureResponse::Text("<html><body>member story</body></html>");
  });
  auto job = MakeJob(url, 50);
  DownloadProc(*job);
  EXPECT_TRUE(job->fetched);
  std::lock_guard<std::mutex> hold(lock_);
  EXPECT_EQ(cookie, "member=m1");
  EXPECT_EQ(logins_, 1);
}

TEST_F(ArticleJobLogin, FailedLoginLeavesTheSubscriptionPage) {
  InstallLogin("");  // no password: the login cannot run
  const std::string url = "http://paper.example/members/2";
  auto job = MakeJob(url, 50);
  DownloadProc(*job);
  EXPECT_FALSE(job->fetched);
  EXPECT_EQ(job->page, ErrorPage(url, 177));
  EXPECT_NE(job->page.find("abbonarsi"), std::string::npos);
  EXPECT_NE(job->page.find(kReloadLink), std::string::npos);
  EXPECT_EQ(StatusLines(), std::vector<std::string>{"Errore recuperando : " + url});
  for (const auto& request : server_.Requests()) EXPECT_NE(request.path, "/cv_article.php");
}

}  // namespace
}  // namespace cv
