#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>

#include <atomic>
#include <cstdio>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include "service/path_rules.h"
#include "service/port_lock.h"
#include "http_server_fixture.h"
#include "service_fixture.h"

namespace cv {
namespace {

class ServerTest : public ServiceFixture {};

class RecordingSink : public EventSink {
 public:
  void Report(EventType, uint32_t id, const std::string& text) override {
    std::lock_guard lock(mutex_);
    events.emplace_back(id, text);
  }
  size_t Count(uint32_t id) {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& e : events) n += e.first == id;
    return n;
  }
  std::vector<std::pair<uint32_t, std::string>> events;

 private:
  std::mutex mutex_;
};

TEST_F(ServerTest, StaticFilesStayBelowTheWebRoot) {
  Write("a.htm", "page");
  Write(".hidden.htm", "hidden");
  Write("sub/.git/config", "secret");
  ASSERT_TRUE(MakeDirs(dir_ + "/www2"));
  ASSERT_TRUE(WriteFileAtomic(dir_ + "/www2/secret.txt", "sibling"));
  ASSERT_TRUE(WriteFileAtomic(dir_ + "/outside.txt", "outside"));
  ASSERT_EQ(::symlink((dir_ + "/outside.txt").c_str(), (root_ + "/link.txt").c_str()), 0);
  ASSERT_EQ(::symlink("a.htm", (root_ + "/inner.htm").c_str()), 0);
  Start();
  const struct {
    const char* url;
    int status;
  } cases[] = {
      {"/a.htm", 200},
      {"/inner.htm", 200},  // a link that stays inside the root
      {"/../../etc/passwd", 404},
      {"/%2e%2e%2fetc/passwd", 404},
      {"/%2e%2e%5c..%5cetc%5cpasswd", 404},
      {"/a.htm%00.txt", 404},
      {"/../www2/secret.txt", 404},  // a sibling folder that shares the root's prefix
      {"/link.txt", 404},            // a symbolic link out of the root
      {"/.hidden.htm", 404},
      {"/sub/.git/config", 404},
      {"/sub", 404},  // a folder without index.html
  };
  for (const auto& c : cases) EXPECT_EQ(StatusOf(Get(c.url)), c.status) << c.url;
}

TEST_F(ServerTest, CanonicalizePathTable) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},           {"/", "/"},           {".", "/"},           {"..", "/"},
      {"./a", "a"},       {"../a", "/a"},       {"./../a/b", "/a/b"}, {"//a///b", "/a/b"},
      {"/a/./b", "/a/b"}, {"/a/.", "/a"},       {"/a/b/../c", "/a/c"}, {"/a/b/..", "/a"},
      {"/../../x", "/x"}, {"/a/", "/a"},        {"/a/b/../../..", "/"}, {"a/b", "a/b"},
  };
  for (auto [in, out] : cases) {
    std::string p = in;
    CanonicalizePath(p);
    EXPECT_EQ(p, out) << in;
  }
}

TEST_F(ServerTest, FilesAroundTheStreamingBoundaryArriveWholeWithTheirLength) {
  std::string small(524287, 'a'), large(524288, 'b');
  small[100] = 'x';
  large[524000] = 'y';
  Write("small.pdf", small);
  Write("large.pdf", large);
  Write("big.bin", std::string(3 << 20, 'z'));
  Start();
  for (const auto& [url, bytes] : {std::pair{"/small.pdf", &small}, std::pair{"/large.pdf", &large}}) {
    const std::string reply = Get(url);
    EXPECT_EQ(StatusOf(reply), 200) << url;
    EXPECT_EQ(HeaderOf(reply, "Content-Length"), std::to_string(bytes->size())) << url;
    EXPECT_EQ(HeaderOf(reply, "Content-Type"), "application/pdf");
    EXPECT_TRUE(BodyOf(reply) == *bytes) << url;
  }
  EXPECT_EQ(BodyOf(Get("/big.bin")).size(), 3u << 20);
}

TEST_F(ServerTest, MethodIsMatchedWithoutCaseAndTheExtensionGivesTheType) {
  Write("x.HTM", "<p>x</p>");
  Start();
  const std::string reply = RawRequest(port_, "get /x.HTM HTTP/1.0\r\n\r\n");
  EXPECT_EQ(StatusOf(reply), 200);
  EXPECT_EQ(HeaderOf(reply, "Content-Type"), "text/html");
  EXPECT_EQ(HeaderOf(reply, "Server"), "QMServer");
  EXPECT_EQ(StatusOf(RawRequest(port_, "DELETE /x.HTM HTTP/1.0\r\n\r\n")), 0);  // no reply
  EXPECT_EQ(StatusOf(RawRequest(port_, "GARBAGE\r\n\r\n")), 404);
}

TEST_F(ServerTest, OversizedAndAmbiguousRequestsAreRefused) {
  Set("MaxBodyMB", RegValue::Dword(1));
  SetCredential();
  Start();
  std::string manyLines, bigHeader = "X-Big: " + std::string(70000, 'h') + "\r\n";
  for (int i = 0; i < 101; ++i) manyLines += "X-H" + std::to_string(i) + ": v\r\n";
  const struct {
    const char* name;
    std::string request;
    int status;
  } cases[] = {
      {"request line over 8 KiB", "GET /" + std::string(9000, 'a') + " HTTP/1.0\r\n\r\n", 414},
      {"101 header lines", "GET /a HTTP/1.0\r\n" + manyLines + "\r\n", 431},
      {"header block over 64 KiB", "GET /a HTTP/1.0\r\n" + bigHeader + "\r\n", 431},
      {"body over the maximum", "PUT /20250101/a.htm HTTP/1.0\r\nContent-Length: 2000000\r\n\r\n", 413},
      {"conflicting lengths", "POST /a HTTP/1.0\r\nContent-Length: 5\r\ncontent-length: 6\r\n\r\nhello", 400},
      {"length overflowing 64 bits", "POST /a HTTP/1.0\r\nContent-Length: 99999999999999999999\r\n\r\n", 400},
      {"length with a sign", "POST /a HTTP/1.0\r\nContent-Length: -1\r\n\r\n", 400},
      {"any transfer coding", "POST /a HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 501},
      {"transfer coding with a length",
       "POST /a HTTP/1.0\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\nhello", 501},
  };
  for (const auto& c : cases) EXPECT_EQ(StatusOf(RawRequest(port_, c.request)), c.status) << c.name;
  // Equal duplicate lengths are one length; a lower-case name is recognised.
  EXPECT_EQ(StatusOf(RawRequest(port_, "POST /a HTTP/1.0\r\ncontent-length: 5\r\nContent-Length: 5\r\n\r\nhello")), 404);
  EXPECT_NE(LogText().find("\"GET\" - 414"), std::string::npos);
}

TEST_F(ServerTest, SlowClientsNeitherDelayANormalRequestNorStayForever) {
  Write("a.htm", "page");
  ServerLimits limits;
  limits.headerDeadline = std::chrono::seconds(3);
  limits.workers = 2;
  Start(limits);
  std::vector<int> slow;
  // From four addresses: one address alone may hold no more than 64 connections.
  const char* clients[] = {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"};
  for (int i = 0; i < 200; ++i) {
    const int fd = ConnectLoopback(port_, clients[i % 4]);
    ASSERT_GE(fd, 0);
    ::send(fd, "GET /a.htm HTTP/1.0\r\nX-Slow: ", 29, MSG_NOSIGNAL);
    slow.push_back(fd);
  }
  // Answered while all 200 are held open (well before their deadline, on two workers).
  EXPECT_EQ(BodyOf(Get("/a.htm")), "page");
  for (int fd : slow) {
    EXPECT_EQ(ReadToClose(fd), "");  // closed by the deadline without a reply
    ::close(fd);
  }
  EXPECT_EQ(BodyOf(Get("/a.htm")), "page");
  // Each cut-off request is logged with status 404.
  const std::string log = LogText();
  size_t cut = 0;
  for (size_t at = 0; (at = log.find("\"GET\" - 404", at)) != std::string::npos; ++at) ++cut;
  EXPECT_EQ(cut, 200u);
}

TEST_F(ServerTest, OneAddressHoldsNoMoreConnectionsThanTheSettingAllows) {
  Set("MaxClientConnections", RegValue::Dword(2));
  Write("a.htm", "page");
  Start();
  const int a = ConnectLoopback(port_), b = ConnectLoopback(port_);
  for (int fd : {a, b}) ASSERT_EQ(::send(fd, "GET /a.htm", 10, MSG_NOSIGNAL), 10);
  for (int i = 0; i < 3000 && OpenConnections() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(StatusOf(Get("/a.htm")), 503);  // the third from 127.0.0.1
  EXPECT_EQ(BodyOf(RawRequest(port_, "GET /a.htm HTTP/1.0\r\n\r\n", "127.0.0.2")), "page");
  ::send(a, " HTTP/1.0\r\n\r\n", 14, MSG_NOSIGNAL);
  EXPECT_EQ(BodyOf(ReadToClose(a)), "page");
  ::close(a);
  ::close(b);
}

// The loops count one address's connections side by side and forget an address once it
// holds none: after many connections come and go from all loops the count is back to
// nothing, and an address that holds its share keeps it while idle addresses are
// forgotten.
TEST_F(ServerTest, AddressCountsStayExactAcrossLoopsAndForgetting) {
  Set("MaxClientConnections", RegValue::Dword(8));
  Write("a.htm", "page");
  Start();
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 40; ++i)
        if (BodyOf(Get("/a.htm")) != "page") ++failures;  // one connection at a time each
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  std::vector<int> held;
  for (int i = 0; i < 8; ++i) {
    held.push_back(ConnectLoopback(port_));
    ASSERT_EQ(::send(held.back(), "GET /a.htm", 10, MSG_NOSIGNAL), 10);
  }
  for (int i = 0; i < 3000 && OpenConnections() < 8; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(BodyOf(RawRequest(port_, "GET /a.htm HTTP/1.0\r\n\r\n", "127.0.0.2")), "page");
  // Long enough for idle addresses to be forgotten a few times over.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(StatusOf(Get("/a.htm")), 503);  // the ninth from 127.0.0.1
  ::send(held[0], " HTTP/1.0\r\n\r\n", 14, MSG_NOSIGNAL);
  EXPECT_EQ(BodyOf(ReadToClose(held[0])), "page");
  for (int fd : held) ::close(fd);
  for (int i = 0; i < 3000 && OpenConnections() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(BodyOf(Get("/a.htm")), "page");
}

TEST_F(ServerTest, UploadsAndAdministrationNeedAConfiguredCredential) {
  Start();
  EXPECT_EQ(StatusOf(Put("/20250101/Art00001_20250101.htm", "x")), 403);
  EXPECT_EQ(StatusOf(Admin("/Admin/LastArticle?20250101")), 403);
  EXPECT_EQ(StatusOf(Admin("/ReloadTemplates")), 403);
  EXPECT_EQ(StatusOf(Get("/Reviews")), 200);  // reading needs no credential
  EXPECT_FALSE(FileExists(root_ + "/Articles/20250101/Art00001_20250101.htm"));
}

TEST_F(ServerTest, WrongCredentialsAreRefusedAndTheRightOneIsAccepted) {
  SetCredential();
  Start();
  const struct {
    const char* name;
    std::string header;
    int status;
  } cases[] = {
      {"no header", "", 401},
      {"another token", "Authorization: Basic d3Jvbmc6d3Jvbmc=\r\n", 401},
      {"token in another case", "Authorization: Basic CHVibGlzaGVyOnNlY3JldA==\r\n", 401},
      {"not Basic", std::string("Authorization: Bearer ") + kToken + "\r\n", 401},
      {"basic in small letters", std::string("Authorization: basic ") + kToken + "\r\n", 200},
      {"header name in small letters", std::string("authorization: Basic ") + kToken + "\r\n", 200},
  };
  for (const auto& c : cases) EXPECT_EQ(StatusOf(Get("/admin/LastArticle?20250101", c.header)), c.status) << c.name;
  const std::string refused = Get("/Admin/LastArticle");
  EXPECT_EQ(HeaderOf(refused, "WWW-Authenticate"), "Basic realm=\"Clipvane\"");
  EXPECT_EQ(StatusOf(Put("/20250101/a.htm", "x", "d3Jvbmc6d3Jvbmc=")), 401);
}

TEST_F(ServerTest, AClearTokenInTheSettingsMovesIntoTheCredentialFile) {
  RecordingSink sink;
  SetEventSink(&sink);
  Set("Authorization", RegValue::Str(kToken));
  Start();
  SetEventSink(nullptr);
  EXPECT_FALSE(SettingsStore::ForRoot(RegRoot::LocalMachine).Get(kServerKey, "Authorization"));
  // The administrator learns that the settings file was rewritten, and where the token went.
  std::string reported;
  for (const auto& [id, text] : sink.events)
    if (text.find("Authorization") != std::string::npos) reported = text;
  EXPECT_NE(reported.find(CredentialFilePath()), std::string::npos) << reported;
  EXPECT_NE(reported.find(SettingsStore::ForRoot(RegRoot::LocalMachine).Path()), std::string::npos) << reported;
  EXPECT_EQ(reported.find(kToken), std::string::npos);
  struct stat st;
  ASSERT_EQ(::stat(CredentialFilePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadWholeFile(CredentialFilePath())->find(kToken), std::string::npos);
  EXPECT_EQ(StatusOf(Admin("/Admin/LastArticle")), 200);
}

TEST_F(ServerTest, StateChangingRequestsFromAnotherHostAreRefused) {
  SetCredential();
  Write("Articles/20250101/Art00001_20250101.htm", "x");
  Start();
  const std::string self = "http://127.0.0.1:" + std::to_string(port_);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  const std::string adminPage = "Referer: " + self + "/Admin/Show?30\r\n";
  const struct {
    const char* name;
    std::string headers;
    int status;
  } cases[] = {
      {"Origin of another host", host + "Origin: http://evil.example\r\n" + adminPage, 403},
      {"Referer of another host", host + "Referer: http://evil.example/page\r\n", 403},
      {"Origin without a Host", "Origin: http://127.0.0.1\r\n", 403},
      {"browser says another site, no Referer", host + "Sec-Fetch-Site: cross-site\r\n", 403},
      {"browser says a sibling site", host + "Sec-Fetch-Site: same-site\r\n" + adminPage, 403},
      {"browser says the same origin, no Referer", host + "Sec-Fetch-Site: same-origin\r\n", 403},
      {"same host, no Referer", host + "Origin: " + self + "\r\n", 403},
      {"a page of this host that is not an administration page", host + "Referer: " + self + "/Goto?today\r\n", 403},
      {"a Referer with control bytes", "Referer: /Admin/x\x01y\r\n", 403},
      {"browser says the same origin", host + "Sec-Fetch-Site: same-origin\r\n" + adminPage, 301},
      {"same host", host + "Origin: " + self + "\r\n" + adminPage, 301},
      {"a named site's administration page", host + "Referer: " + self + "/_Milano/admin/Goto?today\r\n", 301},
      {"a program with the credential and no Referer", "", 200},
  };
  for (const auto& c : cases) EXPECT_EQ(StatusOf(Admin("/Admin/NewReview?20250102", c.headers)), c.status) << c.name;
  EXPECT_EQ(StatusOf(Admin("/Admin/Update?delart=20250101%2FArt00001_20250101.htm", cases[0].headers)), 403);
  EXPECT_TRUE(FileExists(root_ + "/Articles/20250101/Art00001_20250101.htm"));
  // An administration page's Referer redirects to its path only.
  const std::string back = Admin("/Admin/NewReview?20250102", host + adminPage);
  EXPECT_EQ(StatusOf(back), 301);
  EXPECT_EQ(HeaderOf(back, "Location"), "/Admin/Show?30");
}

TEST_F(ServerTest, AdministrationRoutes) {
  SetCredential();
  Write("Articles/20250101/Art00007_20250101.htm", "7");
  Write("Articles/20250101/Art00012_20241231.htm", "12");
  Write("Articles/20250101/index.html", "index");
  Write("Articles/Milano/20250101/Art00003_20250101.htm", "m3");
  Write("server.log", "must stay");
  Start();
  EXPECT_EQ(BodyOf(Admin("/Admin/LastArticle?20250101")), "12\nOK\n");
  EXPECT_EQ(BodyOf(Admin("/Admin/LastArXYZ?20250101")), "12\nOK\n");  // 13 characters decide
  EXPECT_EQ(BodyOf(Admin("/_Milano/Admin/LastArticle?20250101")), "3\nOK\n");
  EXPECT_EQ(BodyOf(Admin("/Admin/LastArticle?2025010")), "0\nOK\n");  // today, which is empty

  EXPECT_EQ(BodyOf(Admin("/Admin/Update?delart=..%2F..%2Fserver.log&delart=20250101%2F..%2F..%2Fserver.log")), "0\nOK\n");
  EXPECT_TRUE(FileExists(root_ + "/server.log"));
  EXPECT_EQ(BodyOf(Admin("/Admin/Update?delart=20250101%2FArt00007_20250101.htm&x=1")), "1\nOK\n");
  EXPECT_FALSE(FileExists(root_ + "/Articles/20250101/Art00007_20250101.htm"));

  const std::string del = Admin("/Admin/DelArticle?20250101/Art00012_20241231.htm");
  EXPECT_EQ(StatusOf(del), 301);
  EXPECT_EQ(HeaderOf(del, "Location"), "");
  EXPECT_FALSE(FileExists(root_ + "/Articles/20250101/Art00012_20241231.htm"));
  EXPECT_EQ(StatusOf(Admin("/Admin/DelArticle?../server.log")), 404);

  EXPECT_EQ(BodyOf(Admin("/Admin/NewReview?20250101")), "OK");
  EXPECT_FALSE(IsDirectory(root_ + "/Articles/20250101"));
  EXPECT_TRUE(IsDirectory(root_ + "/Articles/Milano/20250101"));
}

TEST_F(ServerTest, NewReviewNeverFollowsALinkOutOfTheDay) {
  SetCredential();
  ASSERT_TRUE(MakeDirs(dir_ + "/keep"));
  ASSERT_TRUE(WriteFileAtomic(dir_ + "/keep/precious.txt", "x"));
  Write("Articles/20250101/a.htm", "a");
  ASSERT_EQ(::symlink((dir_ + "/keep").c_str(), (root_ + "/Articles/20250101/link").c_str()), 0);
  Start();
  EXPECT_EQ(StatusOf(Admin("/Admin/NewReview?20250101")), 200);
  EXPECT_FALSE(IsDirectory(root_ + "/Articles/20250101"));
  EXPECT_TRUE(FileExists(dir_ + "/keep/precious.txt"));

  // A day whose own name is a link: what it leads to is never emptied, be it the site's
  // folder itself, another day of the site, a review's folder or a folder outside the
  // web root; the link stays as it was.
  Write("Articles/20241231/Art00001_20241231.htm", "another day");
  Write("Articles/Milano/20250101/Art00001_20250101.htm", "a review's day");
  Write("Articles/index.html", "the site's own page");
  struct Case {
    const char* name;
    const char* day;
    std::string leadsTo;
    std::string kept;
  } cases[] = {
      {"the site's folder", "20250102", root_ + "/Articles", root_ + "/Articles/index.html"},
      {"another day", "20250103", root_ + "/Articles/20241231", root_ + "/Articles/20241231/Art00001_20241231.htm"},
      {"a review's day, relative", "20250104", "Milano/20250101",
       root_ + "/Articles/Milano/20250101/Art00001_20250101.htm"},
      {"outside the web root", "20250105", dir_ + "/keep", dir_ + "/keep/precious.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string link = root_ + "/Articles/" + c.day;
    ASSERT_EQ(::symlink(c.leadsTo.c_str(), link.c_str()), 0);
    Admin(std::string("/Admin/NewReview?") + c.day);
    EXPECT_TRUE(FileExists(c.kept)) << "emptied through a link";
    struct stat st {};
    EXPECT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
}

TEST_F(ServerTest, PublicRoutesAndBuiltInPages) {
  for (const char* folder : {"Articles/20250101", "Articles/Milano", "Articles/Roma", "Articles/ab",
                             "Articles/2005AB01", "Articles/bad name"})
    ASSERT_TRUE(MakeDirs(root_ + "/" + folder));
  Start();
  EXPECT_EQ(BodyOf(Get("/Reviews")), "3\nRoma\nMilano\n2005AB01\n");
  const std::string index = Get("/GotoIndex?day=1&month=3&year=5");
  EXPECT_EQ(StatusOf(index), 301);
  EXPECT_EQ(HeaderOf(index, "Location"), "/Articles/20050301/index.html");
  EXPECT_EQ(HeaderOf(Get("/_Milano/GotoIndex?day=1&month=3&year=2005"), "Location"),
            "/Articles/Milano/20050301/index.html");
  EXPECT_EQ(BodyOf(Get("/Version")).rfind("Version <b>", 0), 0u);

  const std::string frames = Get("/");
  EXPECT_EQ(StatusOf(frames), 200);
  EXPECT_NE(BodyOf(frames).find("Clipvane Server"), std::string::npos);
  const std::string top = Get("/top.htm");
  EXPECT_EQ(HeaderOf(top, "Content-Type"), "text/html");
  EXPECT_NE(BodyOf(top).find("bgcolor=\"#FFFFFF\""), std::string::npos);  // colours replaced
  EXPECT_EQ(BodyOf(top).find("%%"), std::string::npos);
  EXPECT_EQ(HeaderOf(Get("/cv.gif"), "Content-Type"), "text/plain");
  EXPECT_EQ(StatusOf(Get("/nothing.htm")), 404);
  // Base names are letters, digits, '_' and '-' only.
  for (const char* url : {"/_../Reviews", "/_a.b/Reviews", "/_%2e%2e/Reviews"}) EXPECT_EQ(StatusOf(Get(url)), 404) << url;
  EXPECT_EQ(BodyOf(Get("/_/Reviews")), BodyOf(Get("/_CVBase/Reviews")));  // both the default site
}

TEST_F(ServerTest, UploadsReplaceAtomicallyBelowTheSiteFolder) {
  SetCredential();
  Start();
  EXPECT_EQ(BodyOf(Put("/_Milano/20250101/Art00001_20250101.htm", "0123456789")), "OK");
  EXPECT_EQ(ReadWholeFile(root_ + "/Articles/Milano/20250101/Art00001_20250101.htm"), "0123456789");
  EXPECT_EQ(BodyOf(Put("/_Milano/20250101/Art00001_20250101.htm", "new")), "OK");
  EXPECT_EQ(ReadWholeFile(root_ + "/Articles/Milano/20250101/Art00001_20250101.htm"), "new");
  EXPECT_EQ(ListFolder(root_ + "/Articles/Milano/20250101").size(), 1u);  // no temporary file left
  const std::string big(600000, 'p');  // goes through a spool file
  EXPECT_EQ(BodyOf(Put("/20250102/Art00002_20250102.pdf", big)), "OK");
  EXPECT_TRUE(ReadWholeFile(root_ + "/Articles/20250102/Art00002_20250102.pdf") == big);
  EXPECT_EQ(Put("/../x.htm", "x"), "");  // outside the site folder: nothing stored, no reply
  EXPECT_FALSE(FileExists(root_ + "/x.htm"));
  EXPECT_EQ(RawRequest(port_, "PUT /20250101/b.htm HTTP/1.0\r\nAuthorization: Basic " + std::string(kToken) +
                                  "\r\n\r\n"),
            "");  // no Content-Length
  EXPECT_NE(LogText().find("\"PUT\" - 200"), std::string::npos);

  // Published pages go out sandboxed.
  const std::string page = Get("/Articles/20250102/Art00002_20250102.pdf");
  EXPECT_EQ(HeaderOf(page, "Content-Security-Policy"), "sandbox allow-popups");
  EXPECT_EQ(HeaderOf(page, "X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(HeaderOf(Get("/_Milano/Articles/20250101/Art00001_20250101.htm"), "Content-Security-Policy"),
            "sandbox allow-popups");
}

TEST_F(ServerTest, LogLinesStayWholeAndEscapedUnderConcurrency) {
  Start();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([this, t] {
      for (int i = 0; i < 25; ++i)
        Get("/q\"x\\y\x01" + std::to_string(t) + "?" + std::to_string(i), "Referer: r\"\x7f\r\n");
    });
  for (auto& t : threads) t.join();
  const std::string log = LogText();
  // A control character in the URL is refused (400) and logged escaped.
  const std::regex line(
      R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d GMT - "127\.0\.0\.1" - "GET" - 400 - \d+ - "r\\"\\x7F" - "/q\\"x\\\\y\\x01\d\?\d+"\r)");
  size_t count = 0, pos = 0;
  for (size_t end; (end = log.find('\n', pos)) != std::string::npos; pos = end + 1, ++count)
    EXPECT_TRUE(std::regex_match(log.substr(pos, end - pos), line)) << log.substr(pos, end - pos);
  EXPECT_EQ(count, 200u);
}

TEST_F(ServerTest, TemplateReloadsUnderLoadKeepEveryRequestAnswered) {
  SetCredential();
  Write("a.htm", "page");
  Start();
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      while (!done) {
        // While the server restarts nothing listens; every connection taken is answered.
        const std::string reply = Get("/a.htm");
        if (reply != "connect failed" && BodyOf(reply) != "page") ++failures;
      }
    });
  for (int i = 0; i < 20; ++i) {
    Write("GOTO_HEAD.htm", "head " + std::to_string(i));
    EXPECT_EQ(StatusOf(Admin("/ReloadTemplates")), 200);
  }
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(CurrentTemplates()->GetTemplate("", kGotoHead), "head 19");
}

TEST_F(ServerTest, ARequestInFlightIsAnsweredByItsRunAfterARestart) {
  Write("a.htm", "page");
  Start();
  const int fd = ConnectLoopback(port_);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::send(fd, "GET /a.htm HT", 13, MSG_NOSIGNAL), 13);
  for (int i = 0; i < 3; ++i) {  // pause and continue, or a restart with the settings re-read
    StopServer();
    Set("bgColor", RegValue::Dword(static_cast<uint32_t>(i + 1)));
    StartOptions options;
    options.port = port_;
    options.logFolder = logs_;
    SetStartOptions(options);
    ASSERT_TRUE(StartServer());
  }
  ASSERT_EQ(::send(fd, "TP/1.0\r\n\r\n", 10, MSG_NOSIGNAL), 10);
  EXPECT_EQ(BodyOf(ReadToClose(fd)), "page");
  ::close(fd);
  EXPECT_NE(BodyOf(Get("/top.htm")).find("bgcolor=\"#030000\""), std::string::npos);  // the new settings
}

TEST_F(ServerTest, AStartWithoutAWebRootFails) {
  Set("WebRoot", RegValue::Str(dir_ + "/missing"));
  StartOptions options;
  options.port = 0;
  SetStartOptions(options);
  std::string error;
  EXPECT_FALSE(StartServer(&error));
  EXPECT_NE(error.find("missing"), std::string::npos);
  EXPECT_EQ(ListeningPort(), 0);
}

// Without a credential the service listens on 127.0.0.1 unless IP names a loopback
// address, and tells the administrator so only when IP asked for an address that is not
// a loopback one, however that is written.
TEST_F(ServerTest, ListensOnLoopbackUntilAnAddressAndACredentialAreSet) {
  struct Case {
    const char* ip;
    bool credential;
    const char* listensOn;
    bool told;
  } cases[] = {
      {"0.0.0.0", false, "127.0.0.1", true},
      {"127.0.0.1", false, "127.0.0.1", false},
      {"localhost", false, "127.0.0.1", false},
      {"localhost", true, "127.0.0.1", false},
      {"0.0.0.0", true, "0.0.0.0", false},
      // Every spelling of a loopback address is a loopback address (the server listens
      // on IPv4: the IPv6 ones are 127.0.0.1).
      {"::1", false, "127.0.0.1", false},
      {"::1", true, "127.0.0.1", false},
      {"[::1]", false, "127.0.0.1", false},
      {"0:0:0:0:0:0:0:1", false, "127.0.0.1", false},
      {"127.1", false, "127.0.0.1", false},
      {"127.1", true, "127.0.0.1", false},
      {"0x7f.0.0.1", false, "127.0.0.1", false},
      {"127.0.0.2", false, "127.0.0.2", false},
      {"127.0.0.2", true, "127.0.0.2", false},
      {"::ffff:127.0.0.1", false, "127.0.0.1", false},
      {"::ffff:127.0.0.3", true, "127.0.0.3", false},
      {"LocalHost", false, "127.0.0.1", false},
      // Not loopback: still told, and 127.0.0.1 without a credential.
      {"10.0.0.1", false, "127.0.0.1", true},
      {"128.0.0.1", false, "127.0.0.1", true},
      {"::ffff:10.0.0.1", false, "127.0.0.1", true},
      {"127.0.0.1 10.0.0.1", false, "127.0.0.1", true},
      {"localhost.example", false, "127.0.0.1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ip) + (c.credential ? " with a credential" : " without a credential"));
    Set("IP", RegValue::Str(c.ip));
    if (c.credential) SetCredential();
    else ::unlink(CredentialFilePath().c_str());
    RecordingSink sink;
    SetEventSink(&sink);
    Start();
    SetEventSink(nullptr);
    EXPECT_EQ(ListeningEndpoint(), std::string(c.listensOn) + ":" + std::to_string(port_));
    size_t told = 0;
    for (const auto& [id, text] : sink.events) told += text.find("no credential is set") != std::string::npos;
    EXPECT_EQ(told, c.told ? 1u : 0u);
    StopServer();
  }
}

}  // namespace
}  // namespace cv

namespace cv {
namespace {

TEST_F(ServerTest, SlowBodiesAndStalledReadersAreCutOff) {
  SetCredential();
  Write("big.bin", std::string(64 << 20, 'z'));
  ServerLimits limits;
  limits.bodyGrace = std::chrono::milliseconds(500);
  limits.minBodyRate = 1 << 20;
  limits.writeIdle = std::chrono::milliseconds(500);
  limits.writeIdlePerKiB = std::chrono::milliseconds(0);
  Start(limits);
  // A body far slower than the minimum rate: closed without a reply, nothing stored,
  // and logged as a request that did not come in time.
  const int slow = ConnectLoopback(port_);
  const std::string head = "PUT /20250101/a.htm HTTP/1.0\r\nAuthorization: Basic " + std::string(kToken) +
                           "\r\nContent-Length: 100000\r\n\r\nabc";
  ASSERT_EQ(::send(slow, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  EXPECT_EQ(ReadToClose(slow), "");
  ::close(slow);
  EXPECT_FALSE(FileExists(root_ + "/Articles/20250101/a.htm"));
  EXPECT_NE(LogText().find("\"PUT\" - 408"), std::string::npos) << LogText();

  // A reader that stops reading a large file: the reply is dropped, the server goes on,
  // and the log says when it was cut and how much of it the reader had taken.
  const int stalled = ConnectLoopback(port_);
  ASSERT_GT(::send(stalled, "GET /big.bin HTTP/1.0\r\n\r\n", 25, MSG_NOSIGNAL), 0);
  EXPECT_EQ(BodyOf(Get("/Reviews")), "0\n");
  // The server lets the connection go while this side still reads nothing.
  for (int i = 0; i < 300 && OpenConnections() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(OpenConnections(), 0u);
  const std::string partial = ReadToClose(stalled);
  ::close(stalled);
  EXPECT_EQ(HeaderOf(partial, "Content-Length"), std::to_string(64 << 20));
  EXPECT_LT(BodyOf(partial).size(), 64u << 20);
  std::smatch cut;
  const std::string log = LogText();
  ASSERT_TRUE(std::regex_search(log, cut, std::regex(R"re("GET" - 200 - ([0-9]+) - "" - "/big\.bin \(cut after ([0-9]+) of ([0-9]+) bytes: nothing taken for [0-9.]+ s\)")re")))
      << log;
  EXPECT_GE(std::stoul(cut[1]), 500u);
  EXPECT_EQ(std::stoull(cut[2]), partial.size());
  EXPECT_EQ(std::stoull(cut[3]), partial.find("\r\n\r\n") + 4 + (64u << 20));
}

// Files go out from the event loops: a large one reaches a reader that takes it a
// little at a time whole while other clients are answered, and a file replaced or
// rewritten in place is served as it is now.
TEST_F(ServerTest, LargeFilesReachASlowReaderWholeAndChangedFilesAreServedFresh) {
  std::string big(6 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i * 7 % 26);
  Write("big.bin", big);
  Write("a.htm", "old");
  ServerLimits limits;
  limits.loops = 1;  // the reader and the other clients share one loop
  Start(limits);
  const int slow = ConnectLoopback(port_);
  ASSERT_GT(::send(slow, "GET /big.bin HTTP/1.0\r\n\r\n", 25, MSG_NOSIGNAL), 0);
  std::string reply;
  char buf[4096];
  for (int served = 0;;) {
    const ssize_t n = ::recv(slow, buf, sizeof buf, 0);
    if (n <= 0) break;
    reply.append(buf, static_cast<size_t>(n));
    if (reply.size() >= static_cast<size_t>(served + 1) << 20) {
      ++served;
      EXPECT_EQ(BodyOf(Get("/a.htm")), "old") << "at " << reply.size();
    }
  }
  ::close(slow);
  EXPECT_EQ(HeaderOf(reply, "Content-Length"), std::to_string(big.size()));
  EXPECT_TRUE(BodyOf(reply) == big) << BodyOf(reply).size() << " bytes of " << big.size();

  Write("a.htm", "replaced, and longer");
  EXPECT_EQ(BodyOf(Get("/a.htm")), "replaced, and longer");
  {
    FILE* f = std::fopen((root_ + "/a.htm").c_str(), "r+");
    ASSERT_NE(f, nullptr);
    std::fputs("REWRITTEN", f);
    std::fclose(f);
  }
  EXPECT_EQ(BodyOf(Get("/a.htm")), "REWRITTEN and longer");
  ASSERT_EQ(::truncate((root_ + "/a.htm").c_str(), 2), 0);
  EXPECT_EQ(BodyOf(Get("/a.htm")), "RE");
  ASSERT_EQ(::unlink((root_ + "/a.htm").c_str()), 0);
  EXPECT_EQ(StatusOf(Get("/a.htm")), 404);
}


// A site whose pages wait until the test lets them go, to fill the worker pool.
class HeldServer : public CServer {
 public:
  static inline std::mutex mutex;
  static inline std::condition_variable cv;
  static inline int entered = 0;
  static inline bool release = false;
  int HandleRequest() override {
    std::unique_lock lock(mutex);
    ++entered;
    cv.notify_all();
    cv.wait(lock, [] { return release; });
    SendHead("text/plain", 4);
    Send("held");
    return 1;
  }
};

// Every place of a server of HeldServer (one worker) held by a request, and the clients
// that come after them: each waits for a place or is refused.
class HeldPlaces {
 public:
  // Each place holds its whole request, with its file's descriptor: one is being
  // answered, the others are queued for the worker. (A request still on its way would
  // be closed for the first client, as the connection that has waited longest for its
  // request, and the waiting room would be one larger.)
  HeldPlaces(HttpServer& server, size_t places) : server_(server) {
    {
      std::lock_guard lock(HeldServer::mutex);
      HeldServer::entered = 0;
      HeldServer::release = false;
    }
    for (size_t i = 0; i < places; ++i) held_.push_back(Request("127.0.0.20"));
    {
      std::unique_lock lock(HeldServer::mutex);
      HeldServer::cv.wait(lock, [] { return HeldServer::entered == 1; });
    }
    while (server.Descriptors()->Held() != 2 * places || server.Descriptors()->Connections() != places)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~HeldPlaces() {
    Release();
    for (int fd : held_) ::close(fd);
    for (int fd : clients_) ::close(fd);
  }

  void Arrive(const char* from) {
    clients_.push_back(Request(from));
    answered_.push_back(false);
  }
  size_t Clients() const { return clients_.size(); }
  const std::vector<std::string>& Refusals() const { return refusals_; }
  // Reads the refusals come so far.
  void ReadRefusals() {
    for (size_t i = 0; i < clients_.size(); ++i) {
      pollfd p{clients_[i], POLLIN, 0};
      if (answered_[i] || ::poll(&p, 1, 0) != 1) continue;
      answered_[i] = true;
      refusals_.push_back(ReadToClose(clients_[i]));
    }
  }
  // Until each client waits or has been refused (a generous bound).
  void UntilEachWaitsOrIsRefused() {
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         refusals_.size() + server_.AwaitingPlace() < clients_.size() && std::chrono::steady_clock::now() < end;) {
      ReadRefusals();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Every refusal says when to come back; once the held requests go on, every place and
  // every client not refused is served.
  void CheckServed() {
    for (const std::string& refused : refusals_) {
      EXPECT_EQ(StatusOf(refused), 503) << refused;
      EXPECT_EQ(HeaderOf(refused, "Retry-After"), "2") << refused;
    }
    Release();
    for (int fd : held_) EXPECT_EQ(BodyOf(ReadToClose(fd)), "held");
    size_t served = 0;
    for (size_t i = 0; i < clients_.size(); ++i)
      if (!answered_[i]) served += BodyOf(ReadToClose(clients_[i])) == "held";
    EXPECT_EQ(served, clients_.size() - refusals_.size());
  }

 private:
  static void Release() {
    {
      std::lock_guard lock(HeldServer::mutex);
      HeldServer::release = true;
    }
    HeldServer::cv.notify_all();
  }
  int Request(const char* from) {
    const int fd = ConnectLoopback(server_.Port(), from);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::send(fd, "GET /x HTTP/1.0\r\n\r\n", 19, MSG_NOSIGNAL), 19);
    return fd;
  }

  HttpServer& server_;
  std::vector<int> held_, clients_;
  std::vector<bool> answered_;
  std::vector<std::string> refusals_;
};



// A client at its address's share that has its whole reply may connect again at once,
// before the server has got round to anything after the write of the last byte (the
// test holds the server there for half a second): the slot is free before that write,
// for a reply from memory and for one streamed from a file.
TEST_F(HttpServerTest, AClientWithItsWholeReplyMayConnectAgainAtOnce) {
  for (const bool fromFile : {false, true}) {
    ServerLimits limits;
    limits.maxPerClient = 1;
    std::atomic<int> replies{0};
    limits.replySent = [&replies] {
      if (replies++ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    };
    const auto served = Serving(limits, [fromFile]() -> std::unique_ptr<CServer> {
      if (fromFile) return std::make_unique<FilePageServer>();
      return std::make_unique<PageServer>();
    });
    ASSERT_TRUE(served);
    HttpServer& server = *served;
    const int first = ConnectLoopback(server.Port());
    ASSERT_EQ(::send(first, "GET /x HTTP/1.0\r\n\r\n", 19, MSG_NOSIGNAL), 19);
    std::string reply;
    char buf[1024];
    while (reply.find("\r\n\r\npage") == std::string::npos) {
      const ssize_t n = ::recv(first, buf, sizeof buf, 0);
      ASSERT_GT(n, 0) << fromFile;
      reply.append(buf, static_cast<size_t>(n));
    }
    // The server is still held right after the first reply's last byte.
    const int second = ConnectLoopback(server.Port());
    ASSERT_EQ(::send(second, "GET /x HTTP/1.0\r\n\r\n", 19, MSG_NOSIGNAL), 19);
    const std::string again = ReadToClose(second);
    EXPECT_EQ(StatusOf(again), 200) << fromFile;
    EXPECT_EQ(BodyOf(again), "page") << fromFile;
    EXPECT_EQ(replies.load(), 2) << fromFile;
    for (int fd : {first, second}) ::close(fd);
    server.Shutdown(std::chrono::seconds(10));
  }
}


// Runs `work` on a thread kept to `cpu`, and waits for it.
void RunOnProcessor(int cpu, const std::function<void()>& work) {
  std::thread t([&] {
    KeepToProcessor(cpu);
    work();
  });
  t.join();
}

// One request from a client on `cpu`; the whole reply.
std::string GetFromProcessor(uint16_t port, int cpu) {
  std::string reply;
  RunOnProcessor(cpu, [&] {
    const int fd = ConnectLoopback(port);
    if (fd < 0) return;
    if (::send(fd, "GET /x HTTP/1.0\r\n\r\n", 19, MSG_NOSIGNAL) == 19) reply = ReadToClose(fd);
    ::close(fd);
  });
  return reply;
}

// Makes the page server's connection objects and notes the processor each connection
// was taken on (a connection's object is made by the loop that accepts it).
struct ProcessorLog {
  std::mutex mutex;
  std::vector<int> servedOn;
  HttpServer::Factory Factory() {
    return [this]() -> std::unique_ptr<CServer> {
      std::lock_guard lock(mutex);
      servedOn.push_back(::sched_getcpu());
      return std::make_unique<PageServer>();
    };
  }
  int Last() {
    std::lock_guard lock(mutex);
    return servedOn.empty() ? -1 : servedOn.back();
  }
};

// A client alone with the server is served on the processor it connects from, so that
// neither side has to wake another processor for each request; that holds for every
// processor the server may use (one loop each, up to eight), and a client that comes
// while another is connected is still served.
TEST_F(HttpServerTest, ALoneClientIsServedOnTheProcessorItConnectsFrom) {
  const std::vector<int> cpus = AllowedProcessors(8);
  ASSERT_FALSE(cpus.empty());
  ProcessorLog log;
  const auto served = Serving(ServerLimits{}, log.Factory());
  ASSERT_TRUE(served);
  HttpServer& server = *served;
  for (const int cpu : cpus) {
    EXPECT_EQ(BodyOf(GetFromProcessor(server.Port(), cpu)), "page") << "from processor " << cpu;
    EXPECT_EQ(log.Last(), cpu) << "a client on processor " << cpu << " was taken on " << log.Last();
  }
  // With a client holding a connection, the next one is served too (by whichever loop).
  const int holder = ConnectLoopback(server.Port());
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::send(holder, "GET /x HT", 9, MSG_NOSIGNAL), 9);
  for (int i = 0; i < 3000 && server.OpenConnections() < 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (const int cpu : cpus)
    EXPECT_EQ(BodyOf(GetFromProcessor(server.Port(), cpu)), "page") << "beside another, from processor " << cpu;
  ASSERT_EQ(::send(holder, "TP/1.0\r\n\r\n", 10, MSG_NOSIGNAL), 10);
  EXPECT_EQ(BodyOf(ReadToClose(holder)), "page");
  ::close(holder);
  server.Shutdown(std::chrono::seconds(10));
}

// A client that connects again as soon as it has its whole reply, before the server has
// closed that connection, is still a lone client: the connection whose last bytes went
// out does not make the loops share the new ones, so the clients that follow are still
// served on the processors they connect from.
TEST_F(HttpServerTest, AClientBackBeforeItsReplyClosesIsStillServedOnItsProcessor) {
  const std::vector<int> cpus = AllowedProcessors(8);
  if (cpus.size() < 2) GTEST_SKIP() << "one processor";
  std::atomic<bool> release{false};
  std::atomic<int> replies{0};
  ServerLimits limits;
  // The first reply's connection stays open after its last byte until the test is done
  // (a generous bound: under the thread sanitizer on a machine with every processor
  // busy, the twelve clients below took more than the ten seconds it was).
  limits.replySent = [&] {
    if (replies++ != 0) return;
    for (int i = 0; i < 24000 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  ProcessorLog log;
  const auto served = Serving(limits, log.Factory());
  ASSERT_TRUE(served);
  HttpServer& server = *served;
  int first = -1;
  std::string head;
  RunOnProcessor(cpus[0], [&] {
    first = ConnectLoopback(server.Port());
    if (first < 0 || ::send(first, "GET /x HTTP/1.0\r\n\r\n", 19, MSG_NOSIGNAL) != 19) return;
    char buf[1024];
    while (head.find("\r\n\r\npage") == std::string::npos) {
      const ssize_t n = ::recv(first, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, static_cast<size_t>(n));
    }
  });
  ASSERT_NE(head.find("\r\n\r\npage"), std::string::npos) << head;
  // The first connection is still open: the clients of the other processors come now.
  for (size_t i = 0; i < 12; ++i) {
    const int cpu = cpus[1 + i % (cpus.size() - 1)];
    EXPECT_EQ(BodyOf(GetFromProcessor(server.Port(), cpu)), "page") << "client " << i;
    EXPECT_EQ(log.Last(), cpu) << "client " << i << " on processor " << cpu << " was taken on " << log.Last();
  }
  EXPECT_EQ(server.OpenConnections(), 1u);
  release = true;
  EXPECT_EQ(BodyOf(head + ReadToClose(first)), "page");
  ::close(first);
  server.Shutdown(std::chrono::seconds(10));
}

// Clients that connect all at once right after a lone one (while new connections still
// go to the loop of the processor they come from) are all answered: every one of the
// burst is read and served, none waits for ever and none is refused for its address's
// share, at the share's edge.
TEST_F(HttpServerTest, ABurstAfterALoneClientIsAllAnswered) {
  constexpr int kBurst = 64, kSenders = 4;
  const std::vector<int> cpus = AllowedProcessors();
  ASSERT_FALSE(cpus.empty());
  for (int round = 0; round < 20; ++round) {
    ServerLimits limits;
    limits.maxPerClient = kBurst;
    const auto served = Serving(limits, [] { return std::make_unique<PageServer>(); });
    ASSERT_TRUE(served);
    HttpServer& server = *served;
    const int lone = ConnectLoopback(server.Port());
    ASSERT_GE(lone, 0);
    ASSERT_EQ(::send(lone, "GET /x HTTP/1.0\r\n\r\n", 19, MSG_NOSIGNAL), 19);
    ASSERT_EQ(BodyOf(ReadToClose(lone)), "page");
    ::close(lone);
    // The burst comes from a few threads on processors of their own at the same moment,
    // so that several loops find clients in their own backlogs at once.
    std::vector<int> fds(kBurst, -1);
    std::atomic<int> ready{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < kSenders; ++t)
      senders.emplace_back([&, t] {
        KeepToProcessor(cpus[static_cast<size_t>(t) % cpus.size()]);
        ++ready;
        while (ready < kSenders) std::this_thread::yield();
        for (int i = t; i < kBurst; i += kSenders) {
          const int fd = ConnectLoopback(server.Port());
          if (fd >= 0 && ::send(fd, "GET /x HTTP/1.0\r\n\r\n", 19, MSG_NOSIGNAL) == 19) fds[static_cast<size_t>(i)] = fd;
        }
      });
    for (auto& t : senders) t.join();
    for (int fd : fds) ASSERT_GE(fd, 0);
    std::vector<bool> done;
    const std::vector<std::string> replies =
        ReadEveryReply(fds, std::chrono::steady_clock::now() + std::chrono::seconds(10), done);
    for (size_t i = 0; i < fds.size(); ++i) {
      EXPECT_TRUE(done[i]) << "round " << round << ": client " << i << " got no whole reply within 10 s";
      EXPECT_EQ(StatusOf(replies[i]), 200) << "round " << round << ": client " << i;
      ::close(fds[i]);
    }
    server.Shutdown(std::chrono::seconds(10));
    if (HasFailure()) break;
  }
}

// The loops' listening sockets share the port among themselves, which the system would
// also let another program of the same user do: a second server on the port is refused
// as before, on the address of the first or on every address, until the first stops,
// and it is told which process holds the port's lock.
TEST_F(HttpServerTest, ASecondServerIsKeptOffThePortUntilTheFirstStops) {
  const auto factory = [] { return std::make_unique<PageServer>(); };
  HttpServer first(ServerLimits{}, factory);
  std::string error;
  ASSERT_TRUE(first.Listen("127.0.0.1", 0, error)) << error;
  first.Start();
  const uint16_t port = first.Port();
  for (const char* address : {"127.0.0.1", "0.0.0.0"}) {
    HttpServer second(ServerLimits{}, factory);
    error.clear();
    EXPECT_FALSE(second.Listen(address, port, error)) << address;
    EXPECT_NE(error.find("port " + std::to_string(port) + " is in use by another ClipvaneService"), std::string::npos)
        << error;
    EXPECT_NE(error.find("(process " + std::to_string(::getpid()) + "), which holds " + PortLockPath(port)),
              std::string::npos)
        << error;
  }
  const int fd = ConnectLoopback(port);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::send(fd, "GET /x HTTP/1.0\r\n\r\n", 19, MSG_NOSIGNAL), 19);
  EXPECT_EQ(BodyOf(ReadToClose(fd)), "page");
  ::close(fd);
  first.StopAccepting();
  HttpServer next(ServerLimits{}, factory);
  ASSERT_TRUE(next.Listen("127.0.0.1", port, error)) << error;
  next.Start();
  const int again = ConnectLoopback(port);
  ASSERT_GE(again, 0);
  ASSERT_EQ(::send(again, "GET /x HTTP/1.0\r\n\r\n", 19, MSG_NOSIGNAL), 19);
  EXPECT_EQ(BodyOf(ReadToClose(again)), "page");
  ::close(again);
  next.Shutdown(std::chrono::seconds(10));
  first.Shutdown(std::chrono::seconds(10));
}

TEST_F(HttpServerTest, AFullPoolAnswers503AtOnceAndServesWhatItQueued) {
  ServerLimits limits;
  limits.workers = 1;
  limits.queue = 1;
  const auto served = Serving(limits, [] { return std::make_unique<HeldServer>(); });
  ASSERT_TRUE(served);
  HttpServer& server = *served;
  const auto send = [&](int fd) { ::send(fd, "GET /x HTTP/1.0\r\n\r\n", 19, MSG_NOSIGNAL); };
  const int a = ConnectLoopback(server.Port());
  send(a);
  {
    std::unique_lock lock(HeldServer::mutex);
    HeldServer::cv.wait(lock, [] { return HeldServer::entered == 1; });  // the one worker holds a
  }
  // One of the next two fills the queue, the other finds it full and is refused at once.
  const int b = ConnectLoopback(server.Port());
  const int c = ConnectLoopback(server.Port());
  send(b);
  send(c);
  // The held request cannot answer before the release: the first to answer is the refused one.
  pollfd p[2] = {{b, POLLIN, 0}, {c, POLLIN, 0}};
  ASSERT_GE(::poll(p, 2, 30000), 1);
  const int refusedFd = (p[0].revents & POLLIN) ? b : c;
  const std::string refused = ReadToClose(refusedFd);
  EXPECT_EQ(StatusOf(refused), 503);
  EXPECT_EQ(HeaderOf(refused, "Retry-After"), "2") << refused;
  const std::vector<int> waiting = {refusedFd == b ? c : b};
  {
    std::lock_guard lock(HeldServer::mutex);
    HeldServer::release = true;
  }
  HeldServer::cv.notify_all();
  EXPECT_EQ(BodyOf(ReadToClose(a)), "held");
  EXPECT_EQ(BodyOf(ReadToClose(waiting[0])), "held");
  for (int fd : {a, b, c}) ::close(fd);
  server.Shutdown(std::chrono::seconds(10));
}


// Past the connection cap, a burst from one address takes at most its share of the
// places of stalled replies, even while none of its own replies is under way yet (each
// is made slowly, so the whole burst is taken in first): the other address's stalled
// readers keep the rest.
TEST_F(HttpServerTest, ABurstFromOneAddressTakesNoMoreThanItsShareOfStalledReplies) {
  // "/big" after a while: the reply is made on a worker and goes out only later.
  class LateBigServer : public BigOrPageServer {
   public:
    int HandleRequest() override {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      return BigOrPageServer::HandleRequest();
    }
  };
  constexpr size_t kPlaces = 16;
  ServerLimits limits = TwoLoops(kPlaces);
  limits.workers = kPlaces;
  limits.replyStall = std::chrono::milliseconds(200);
  std::atomic<bool> late{false};
  const auto served = Serving(limits, [&late]() -> std::unique_ptr<CServer> {
    if (late) return std::make_unique<LateBigServer>();
    return std::make_unique<BigOrPageServer>();
  });
  ASSERT_TRUE(served);
  HttpServer& server = *served;
  const auto reader = [&](const char* from) {
    const int fd = LoopbackSocket(from, 2048);
    EXPECT_TRUE(ConnectToLoopback(fd, server.Port()));
    EXPECT_EQ(::send(fd, "GET /big HTTP/1.0\r\n\r\n", 21, MSG_NOSIGNAL), 21);
    return fd;
  };
  // Every place held by readers of one address whose replies have begun and stalled.
  std::vector<int> first;
  for (size_t i = 0; i < kPlaces; ++i) {
    first.push_back(reader("127.0.0.2"));
    pollfd p{first.back(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 30000), 1);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // As many readers of a second address at once.
  late = true;
  std::vector<int> burst;
  for (size_t i = 0; i < kPlaces; ++i) burst.push_back(reader("127.0.0.3"));
  // Until each of the burst is either being answered or refused.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // The burst's answers tell: past its share, its clients are refused.
  size_t burstRefused = 0;
  for (int fd : burst) {
    pollfd p{fd, POLLIN, 0};
    char head[64] = {};
    if (::poll(&p, 1, 0) == 1 && ::recv(fd, head, sizeof head - 1, MSG_PEEK) > 0 && StatusOf(head) == 503)
      ++burstRefused;
  }
  EXPECT_GE(burstRefused, kPlaces / 2 - 1) << "the burst took " << kPlaces - burstRefused << " of " << kPlaces
                                           << " places";
  EXPECT_LT(burstRefused, kPlaces) << "the burst took no place at all";
  for (int fd : first) ::close(fd);
  for (int fd : burst) ::close(fd);
  server.Shutdown(std::chrono::seconds(10));
}

// Readers from several addresses take every place at once: a client that comes right
// after them is not refused; a place is made for it (a reply waiting for its reader is
// cut).
TEST_F(HttpServerTest, AClientRightAfterABurstOfReadersWaitsForAPlace) {
  constexpr size_t kPlaces = 16;
  const auto served = Serving(TwoLoops(kPlaces), [] { return std::make_unique<BigOrPageServer>(); });
  ASSERT_TRUE(served);
  HttpServer& server = *served;
  const char* from[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
  std::vector<int> readers;
  for (size_t i = 0; i < kPlaces; ++i) {
    readers.push_back(LoopbackSocket(from[i % 4], 2048));
    ASSERT_TRUE(ConnectToLoopback(readers.back(), server.Port()));
    ASSERT_EQ(::send(readers.back(), "GET /big HTTP/1.0\r\n\r\n", 21, MSG_NOSIGNAL), 21);
  }
  for (int fd : readers) {
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 30000), 1);  // its reply has begun
  }
  const std::string reply = RawRequest(server.Port(), "GET /a HTTP/1.0\r\n\r\n", "127.0.0.9");
  EXPECT_EQ(StatusOf(reply), 200) << reply;
  EXPECT_EQ(BodyOf(reply), "page");
  for (int fd : readers) ::close(fd);
  server.Shutdown(std::chrono::seconds(10));
}

// A burst of readers three times the places, from four addresses: a newcomer that comes
// once every place is taken, and one that comes as the last reader connects, are each
// served within two seconds, with no 503: a reply waiting for its client is cut for a
// client that waits for a place however short its stall (here a stall would have to last
// ten seconds before it could be cut otherwise).
TEST_F(HttpServerTest, NewcomersDuringABurstOfReadersAreServedWithinTwoSeconds) {
  constexpr size_t kPlaces = 16;
  ServerLimits limits = TwoLoops(kPlaces);
  limits.replyStall = std::chrono::seconds(10);
  const auto served = Serving(limits, [] { return std::make_unique<BigOrPageServer>(); });
  ASSERT_TRUE(served);
  HttpServer& server = *served;
  // A newcomer: its reply, and how long it took from its connect.
  struct Newcomer {
    std::thread thread;
    std::string reply;
    std::chrono::milliseconds took{0};
    ~Newcomer() {
      if (thread.joinable()) thread.join();
    }
  };
  const auto come = [&](Newcomer& n, const char* from) {
    n.thread = std::thread([&n, from, port = server.Port()] {
      const auto start = std::chrono::steady_clock::now();
      const int fd = ConnectLoopback(port, from);
      if (fd < 0) return;
      if (::send(fd, "GET /a HTTP/1.0\r\n\r\n", 19, MSG_NOSIGNAL) == 19)
        n.reply = ReadToCloseBefore(fd, start + std::chrono::seconds(2));
      n.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      ::close(fd);
    });
  };
  const char* from[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
  std::vector<int> readers;
  Newcomer withTheBurst, withTheLast;
  for (size_t i = 0; i < 3 * kPlaces; ++i) {
    readers.push_back(LoopbackSocket(from[i % 4], 2048));
    ASSERT_TRUE(ConnectToLoopback(readers.back(), server.Port()));
    ASSERT_EQ(::send(readers.back(), "GET /big HTTP/1.0\r\n\r\n", 21, MSG_NOSIGNAL), 21);
    if (i + 1 == kPlaces) {
      // Every place is taken once the first readers' replies have begun.
      for (int fd : readers) {
        pollfd p{fd, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 30000), 1);
      }
      come(withTheBurst, "127.0.0.9");
    }
  }
  come(withTheLast, "127.0.0.10");
  for (Newcomer* n : {&withTheBurst, &withTheLast}) {
    if (n->thread.joinable()) n->thread.join();
    EXPECT_EQ(StatusOf(n->reply), 200) << n->reply;
    EXPECT_EQ(BodyOf(n->reply), "page");
    EXPECT_LT(n->took, std::chrono::seconds(2));
  }
  for (int fd : readers) ::close(fd);
  server.Shutdown(std::chrono::seconds(10));
}

// Clients arriving at the cap wait for a place in the waiting room, however many more
// than 64 they are, as long as the descriptors hold them: 100 clients, while every place
// holds a request being answered, are all served once the places come free. A client is
// refused only when the waiting room is really full, and every refusal says when to come
// back.
TEST_F(HttpServerTest, ClientsArrivingAtTheCapWaitUntilTheWaitingRoomIsFull) {
  constexpr size_t kPlaces = 8;
  ServerLimits limits = TwoLoops(kPlaces);
  limits.workers = 1;
  // The places' requests, each with its file's descriptor, and a waiting room of 104.
  limits.maxDescriptors = 2 * kPlaces + 104;
  limits.placeWait = std::chrono::seconds(60);  // no wait runs out in this test
  const auto served = Serving(limits, [] { return std::make_unique<HeldServer>(); });
  ASSERT_TRUE(served);
  HttpServer& server = *served;
  const char* from[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
  for (const size_t arriving : {size_t{100}, size_t{150}}) {
    SCOPED_TRACE(arriving);
    HeldPlaces places(server, kPlaces);
    for (size_t i = 0; i < arriving; ++i) places.Arrive(from[i % 4]);
    places.UntilEachWaitsOrIsRefused();
    EXPECT_EQ(places.Refusals().size(), arriving > 104 ? arriving - 104 : 0);
    places.CheckServed();
  }
  server.Shutdown(std::chrono::seconds(10));
}

// A client is refused only when the waiting room is full of clients. A loop counts a
// client's descriptor before it accepts the client, and another loop may take that very
// client from the backlog first: the descriptor then comes back. The test holds one loop
// between its count of the waiting room's last descriptor and its accept while two more
// clients come: the other loop leaves them in the backlog until the held loop has gone
// on, and then the first waits and only the second is refused.
TEST_F(HttpServerTest, NoClientIsRefusedForTheLastDescriptorOfALoopAboutToAccept) {
  constexpr size_t kPlaces = 2, kRoom = 6;
  ServerLimits limits = TwoLoops(kPlaces);
  limits.workers = 1;
  limits.maxDescriptors = 2 * kPlaces + kRoom;
  limits.placeWait = std::chrono::seconds(60);  // no wait runs out in this test
  struct {
    std::mutex mutex;
    std::condition_variable cv;
    std::shared_ptr<DescriptorCount> count;
    bool armed = false, holding = false, release = false;
  } hold;
  limits.acceptCounted = [&hold] {
    std::unique_lock lock(hold.mutex);
    if (!hold.armed || hold.count->Waiting() < kRoom) return;
    hold.armed = false;
    hold.holding = true;
    hold.cv.notify_all();
    hold.cv.wait(lock, [&hold] { return hold.release; });
  };
  const auto served = Serving(limits, [] { return std::make_unique<HeldServer>(); });
  ASSERT_TRUE(served);
  HttpServer& server = *served;
  // Every descriptor of the waiting room but its last holds a client.
  HeldPlaces places(server, kPlaces);
  for (size_t i = 0; i + 1 < kRoom; ++i) places.Arrive("127.0.0.2");
  while (server.AwaitingPlace() < kRoom - 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The next client: the loop that counts the last descriptor for it is held before its
  // accept. One more client wakes the other loop.
  {
    std::lock_guard lock(hold.mutex);
    hold.count = server.Descriptors();
    hold.armed = true;
  }
  places.Arrive("127.0.0.3");
  {
    std::unique_lock lock(hold.mutex);
    const bool holding = hold.cv.wait_for(lock, std::chrono::seconds(60), [&hold] { return hold.holding; });
    hold.armed = false;
    ASSERT_TRUE(holding) << "no loop counted the waiting room's last descriptor";
  }
  places.Arrive("127.0.0.4");
  // Until the other loop has decided about the client at the head of the backlog: it
  // stopped accepting, or it refused.
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       places.Refusals().empty() && server.LoopsNotAccepting() == 0 && std::chrono::steady_clock::now() < end;) {
    places.ReadRefusals();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(places.Refusals().size(), 0u) << "a client was refused while the waiting room had room";
  {
    std::lock_guard lock(hold.mutex);
    hold.release = true;
  }
  hold.cv.notify_all();
  places.UntilEachWaitsOrIsRefused();
  EXPECT_EQ(server.AwaitingPlace(), kRoom);
  EXPECT_EQ(places.Refusals().size(), 1u);
  places.CheckServed();
  server.Shutdown(std::chrono::seconds(10));
}

double ProcessCpuSeconds() {
  rusage use{};
  ::getrusage(RUSAGE_SELF, &use);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(use.ru_utime) + seconds(use.ru_stime);
}

// Out of descriptors, the server neither spins nor locks a new client out: it stops
// accepting for a moment, closes the connections still waiting for their request,
// oldest first, down to what its descriptors hold, says so once, and never cuts a
// reply in progress. The test makes all its own sockets before it lowers the limit,
// so only the server runs short.
TEST_F(HttpServerTest, OutOfDescriptorsTheServerShedsTheOldestWaitingAndNeitherSpinsNorLocksOut) {
  RecordingSink sink;
  SetEventSink(&sink);
  ServerLimits limits;
  limits.loops = 2;
  limits.workers = 2;
  const auto served = Serving(limits, [] { return std::make_unique<BigOrPageServer>(); });
  ASSERT_TRUE(served);
  HttpServer& server = *served;
  std::vector<int> answered;
  for (int i = 0; i < 4; ++i) {
    answered.push_back(LoopbackSocket("127.0.0.5", 4096));
    ASSERT_TRUE(ConnectToLoopback(answered.back(), server.Port()));
    ASSERT_EQ(::send(answered.back(), "GET /big HTTP/1.0\r\n\r\n", 21, MSG_NOSIGNAL), 21);
    pollfd p{answered.back(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 30000), 1);  // its reply has begun
  }
  // 200 clients from four addresses (50 each, within an address's share) and the one
  // that comes last.
  constexpr size_t kSlow = 200;
  const char* from[] = {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"};
  std::vector<int> slow;
  for (size_t i = 0; i < kSlow; ++i) {
    slow.push_back(LoopbackSocket(from[i % 4]));
    ASSERT_GE(slow.back(), 0);
  }
  const int fresh = LoopbackSocket("127.0.0.9");
  ASSERT_GE(fresh, 0);
  std::vector<bool> closed(kSlow, false);
  size_t closedCount = 0;
  // Closed by the server: without a word, as a connection shed while it waits, or after
  // a 503, as a client still in the backlog that came before every one waiting (two
  // loops accept at once, so it may be taken after a client that came later).
  const auto ended = [](int fd) {
    char buf[512];
    for (;;) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) continue;
      return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    }
  };
  {
    // Forty descriptors left, all for the server.
    const auto [count, highest] = OpenDescriptors();
    SoftDescriptorLimit limit(static_cast<rlim_t>(count + 40));
    ASSERT_TRUE(limit.ok);
    ASSERT_LT(highest, count + 40);
    for (int fd : slow) {
      ASSERT_TRUE(ConnectToLoopback(fd, server.Port()));
      ASSERT_EQ(::send(fd, "GET /a HTTP/1.0\r\nX-Slow: ", 25, MSG_NOSIGNAL), 25);
    }
    // Until each one is taken in or closed by the server (none is left waiting to be
    // accepted), within a generous bound. The server counts a connection it closes as
    // gone before this side sees the close, and one it takes in before it decides to
    // keep it: the count holds only once it has stayed the same over three looks, with
    // no close seen in between.
    const auto held = [&] { return closedCount + (server.OpenConnections() - answered.size()); };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int steadyLooks = 0;
    size_t lastHeld = 0;
    while (steadyLooks < 3 && std::chrono::steady_clock::now() < deadline) {
      std::vector<pollfd> open;
      for (size_t i = 0; i < kSlow; ++i)
        if (!closed[i]) open.push_back({slow[i], POLLIN, 0});
      ::poll(open.data(), open.size(), 100);
      for (size_t i = 0; i < kSlow; ++i) {
        if (!closed[i] && ended(slow[i])) {
          closed[i] = true;
          ++closedCount;
        }
      }
      const size_t now = held();
      steadyLooks = now == kSlow && now == lastHeld ? steadyLooks + 1 : (now == kSlow ? 1 : 0);
      lastHeld = now;
    }
    EXPECT_EQ(lastHeld, kSlow);
    EXPECT_GE(closedCount, kSlow - 40);
    EXPECT_EQ(sink.Count(kEvOutOfDescriptors), 1u);  // once, however many accepts failed

    // Idle while the rest are held: the test itself only waits meanwhile.
    const double before = ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(ProcessCpuSeconds() - before, 0.25);

    ASSERT_TRUE(ConnectToLoopback(fresh, server.Port()));
    ASSERT_EQ(::send(fresh, "GET /a HTTP/1.0\r\n\r\n", 19, MSG_NOSIGNAL), 19);
    const std::string reply = ReadToCloseBefore(fresh, std::chrono::steady_clock::now() + std::chrono::seconds(1));
    EXPECT_EQ(BodyOf(reply), "page") << "no answer within a second";
  }
  // The oldest waiting went first: the first fifth are gone (looked at again, as a
  // connection shed by another loop may have closed after the wait above ended). Two
  // loops accept at once, so two clients that come in the same moment may take their
  // places in either order: one or two at the edge of the fifth may still be open.
  for (size_t i = 0; i < kSlow; ++i) closed[i] = closed[i] || ended(slow[i]);
  EXPECT_GE(std::count(closed.begin(), closed.begin() + kSlow / 5, true), static_cast<long>(kSlow / 5 - 2));
  for (int fd : answered) EXPECT_EQ(BodyOf(ReadToClose(fd)).size(), BigOrPageServer::kBig);
  EXPECT_EQ(sink.Count(kEvOutOfDescriptors), 1u);
  for (int fd : slow) ::close(fd);
  for (int fd : answered) ::close(fd);
  ::close(fresh);
  server.Shutdown(std::chrono::seconds(10));
  SetEventSink(nullptr);
}

}  // namespace
}  // namespace cv

namespace cv {
namespace {

TEST_F(ServerTest, EveryRequestIsReportedUnlessLogEventsIsZero) {
  RecordingSink sink;
  SetEventSink(&sink);
  Start();
  Get("/Reviews");
  EXPECT_EQ(sink.Count(0x4000000C), 1u);
  StopServer();
  Set("LogEvents", RegValue::Str("0"));
  Start();
  Get("/Reviews");
  EXPECT_EQ(sink.Count(0x4000000C), 1u);
  // Removed again: the switch keeps its last value until the program restarts.
  ASSERT_TRUE(SettingsStore::ForRoot(RegRoot::LocalMachine).Delete(kServerKey, "LogEvents"));
  StopServer();
  Start();
  Get("/Reviews");
  EXPECT_EQ(sink.Count(0x4000000C), 1u);
  Set("LogEvents", RegValue::Str("1"));
  StopServer();
  Start();
  Get("/Reviews");
  EXPECT_EQ(sink.Count(0x4000000C), 2u);
  SetEventSink(nullptr);
}

TEST_F(ServerTest, SettingsAndTheColourRule) {
  const auto read = [] { return ReadServerSettings(); };
  EXPECT_EQ(read().port, 80);
  EXPECT_EQ(read().webRoot, root_);  // one trailing '/' dropped
  EXPECT_EQ(read().defaultFn, "index.html");
  EXPECT_EQ(read().maxBody, 64ull << 20);
  EXPECT_EQ(read().maxClientConnections, 64u);
  Set("MaxClientConnections", RegValue::Dword(8));
  EXPECT_EQ(read().maxClientConnections, 8u);
  EXPECT_EQ(FormatHtmlColor(read().colors.alt), "#A35E00");  // neither colour set: the defaults
  Set("Port", RegValue::Dword(8080));
  Set("textColor", RegValue::Dword(0x00FFFFFF));
  Set("urlColor", RegValue::Dword(0x000000FF));
  const ServerSettings s = read();
  EXPECT_EQ(s.port, 8080);
  EXPECT_EQ(FormatHtmlColor(s.colors.bg), "#000000");
  EXPECT_EQ(FormatHtmlColor(s.colors.text), "#FFFFFF");
  EXPECT_EQ(FormatHtmlColor(s.colors.alt), "#000000");  // as read: missing is 0
  EXPECT_EQ(FormatHtmlColor(s.colors.url), "#FF0000");
  Set("WebRoot", RegValue::Str(std::string(600, 'x')));  // 512 bytes or more read as empty
  EXPECT_EQ(read().webRoot, "");
}

TEST_F(ServerTest, MoreRouteCases) {
  SetCredential();
  Start();
  EXPECT_EQ(StatusOf(Get("/_Milano")), 404);  // no '/' after the name: the fallback, no such file
  EXPECT_EQ(StatusOf(Admin("/Admin/Update")), 404);  // without '?': the fallback
  EXPECT_EQ(StatusOf(Admin("/Admin/DelArticle")), 404);
  EXPECT_EQ(StatusOf(Admin("/Admin/Nothing")), 404);
  EXPECT_EQ(RawRequest(port_, "POST /a HTTP/1.0\r\n\r\n"), "");  // POST without a length: no reply
  EXPECT_EQ(StatusOf(RawRequest(port_, "POST /a HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc")), 404);
  EXPECT_EQ(RawRequest(port_, "DELETE /a.htm HTTP/1.0\r\n\r\n"), "");
  EXPECT_EQ(HeaderOf(Get("/GotoIndex?x=1"), "Location"), "/GotoIndex?x=1");  // a day is missing
  const std::string log = LogText();
  EXPECT_NE(log.find("\"POST\" - 404"), std::string::npos);
  EXPECT_NE(log.find("\"DELETE\" - 404"), std::string::npos);
}

}  // namespace
}  // namespace cv
