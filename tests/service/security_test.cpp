// Attacks on the running ClipvaneService program, over loopback: path traversal,
// request smuggling, header injection, oversized input, slow clients, credentials,
// cross-site requests, and script through published header values, file names, site
// names and queries. Each attack is refused and the service goes on answering.
#include <poll.h>

#include <cctype>
#include <cerrno>
#include <thread>

#include "service/server_settings.h"
#include "service_process.h"

namespace cv {
namespace {

constexpr const char* kToken = "cHVibGlzaGVyOnNlY3JldA==";  // publisher:secret

class SecurityTest : public ServiceProcessTest {
 protected:
  void SetUp() override {
    ServiceProcessTest::SetUp();
    WaitIfMidnightIsNear();
    today_ = TodayFolder();
    ASSERT_TRUE(WriteFileAtomic(dir_ + "/secret.txt", "TOPSECRET"));
    ASSERT_TRUE(WriteFileAtomic(dir_ + "/www/GOTO_HEAD.htm", "<a href=\"/#cmd#?#args#\">#date#</a>"));
    ASSERT_TRUE(MakeDirs(dir_ + "/www/Articles/" + today_));
    ASSERT_EQ(::symlink((dir_ + "/secret.txt").c_str(),
                        (dir_ + "/www/Articles/" + today_ + "/Art00099_" + today_ + ".htm").c_str()),
              0);
    SettingsStore::SetRootPath(RegRoot::LocalMachine, settings_);
    ASSERT_TRUE(StoreCredentialFile(CredentialFilePath(), Credential::Make(kToken, 1000)));
    Spawn({"-settings=" + settings_, "-logdir=" + dir_ + "/logs"});
    ASSERT_NE(WaitFor("READY=1").find("STATUS=Listening"), std::string::npos);
    host_ = "Host: 127.0.0.1:" + std::to_string(Port()) + "\r\n";
  }

  std::string Send(const std::string& bytes) { return RawRequest(Port(), bytes); }
  std::string Get(const std::string& url, const std::string& headers = "") {
    return Send("GET " + url + " HTTP/1.0\r\n" + host_ + headers + "\r\n");
  }
  std::string Admin(const std::string& url, const std::string& headers = "") {
    return Get(url, "Authorization: Basic " + std::string(kToken) + "\r\n" + headers);
  }
  std::string Put(const std::string& url, const std::string& body, const std::string& token = kToken) {
    return Send("PUT " + url + " HTTP/1.0\r\n" + host_ + "Authorization: Basic " + token +
                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  }
  // After every attack: the service still answers, and nothing outside was touched.
  void ExpectStillServing(const char* after) {
    EXPECT_EQ(StatusOf(Get("/Version")), 200) << "after " << after;
    int status = 0;
    EXPECT_EQ(::waitpid(pid_, &status, WNOHANG), 0) << "the service ended after " << after;
    EXPECT_EQ(ReadWholeFile(dir_ + "/secret.txt"), "TOPSECRET");
  }
  bool DayExists() { return IsDirectory(dir_ + "/www/Articles/" + today_); }

  std::string today_, host_;
};

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST_F(SecurityTest, PathTraversalIsRefused) {
  const char* reads[] = {
      "/../secret.txt", "/%2e%2e/secret.txt", "/..%2fsecret.txt", "/Articles/../../secret.txt",
      "//../secret.txt", "/Articles/..\\..\\secret.txt", "/_..%2f../Goto?today", "/_../Show?30",
  };
  for (const char* url : reads) {
    const std::string reply = Get(url);
    EXPECT_EQ(StatusOf(reply), 404) << url;
    EXPECT_EQ(reply.find("TOPSECRET"), std::string::npos) << url;
  }
  // A published page that is a link out of the site is neither served nor read.
  const std::string link = "/Articles/" + today_ + "/Art00099_" + today_ + ".htm";
  EXPECT_EQ(StatusOf(Get(link)), 404);
  for (const char* url : {"/Goto?today", "/Find?testo=top", "/Find?"})
    EXPECT_EQ(Get(url).find("TOPSECRET"), std::string::npos) << url;
  // Deletions and uploads stay below the site's folder.
  Admin("/Admin/Update?delart=..%2F..%2F..%2Fsecret.txt");
  Admin("/Admin/DelArticle?../../../secret.txt");
  Admin("/Admin/NewReview?../../..");
  EXPECT_EQ(Put("/../../../evil.htm", "evil"), "");
  EXPECT_EQ(Put("/_x/..%2F..%2F..%2Fevil.htm", "evil"), "");
  EXPECT_FALSE(FileExists(dir_ + "/evil.htm"));
  EXPECT_FALSE(FileExists(dir_ + "/www/evil.htm"));
  ExpectStillServing("traversal");
}

TEST_F(SecurityTest, SmuggledAndAmbiguousRequestsAreRefused) {
  const std::string second = "GET /Admin/NewReview?" + today_ + " HTTP/1.1\r\n" + host_ +
                              "Authorization: Basic " + kToken + "\r\n\r\n";
  const struct {
    const char* name;
    std::string bytes;
    int status;
  } cases[] = {
      {"length and chunked", "POST / HTTP/1.1\r\n" + host_ + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + second, 501},
      {"two lengths", "PUT /x.htm HTTP/1.1\r\n" + host_ + "Content-Length: 5\r\nContent-Length: 50\r\n\r\n12345" + second, 400},
      {"blank before the colon", "POST / HTTP/1.1\r\n" + host_ + "Transfer-Encoding : chunked\r\n\r\n0\r\n\r\n" + second, 400},
      {"folded header", "POST / HTTP/1.1\r\n" + host_ + "X-A: 1\r\n Transfer-Encoding: chunked\r\n\r\n" + second, 400},
      {"signed length", "POST / HTTP/1.1\r\n" + host_ + "Content-Length: +5\r\n\r\n12345" + second, 400},
      {"pipelined after a complete request", "GET /Version HTTP/1.1\r\n" + host_ + "\r\n" + second, 200},
  };
  for (const auto& c : cases) {
    const std::string reply = Send(c.bytes);
    EXPECT_EQ(StatusOf(reply), c.status) << c.name;
    // One request per connection: the reply is one reply, and the hidden second
    // request is never run.
    EXPECT_EQ(HeaderOf(reply, "Content-Length"), std::to_string(BodyOf(reply).size())) << c.name;
    EXPECT_TRUE(DayExists()) << c.name;
  }
  ExpectStillServing("smuggling");
}

TEST_F(SecurityTest, HeadersCannotBeInjected) {
  const std::string cases[] = {
      "GET /GotoIndex?x\rSet-Cookie:a=b HTTP/1.0\r\n\r\n",
      "GET /GotoIndex?day=1%0d%0aSet-Cookie:%20a=b&month=1&year=2005 HTTP/1.0\r\n\r\n",
      "GET /GotoIndex?%0d%0aSet-Cookie:%20a=b HTTP/1.0\r\n\r\n",
      "GET /Admin/NewReview?20000101 HTTP/1.0\r\n" + host_ + "Authorization: Basic " + kToken +
          "\r\nReferer: /Admin/x%0d%0aSet-Cookie:%20a=b\r\n\r\n",
      "GET /Admin/NewReview?20000101 HTTP/1.0\r\n" + host_ + "Authorization: Basic " + kToken +
          "\r\nReferer: /Admin/x\rSet-Cookie: a=b\r\n\r\n",
      "GET /Goto?today%0d%0aSet-Cookie:a=b HTTP/1.0\r\n\r\n",
  };
  for (const auto& bytes : cases) {
    const std::string reply = Send(bytes);
    const std::string head = reply.substr(0, reply.find("\r\n\r\n"));
    EXPECT_NE(StatusOf(reply), 0) << bytes;
    EXPECT_EQ(Lower(head).find("\nset-cookie"), std::string::npos) << head;
    for (size_t i = 0; i < head.size(); ++i) {
      if (head[i] == '\r') {
        EXPECT_EQ(head[i + 1], '\n') << "a lone carriage return in " << head;
      } else if (head[i] == '\n') {
        EXPECT_EQ(head[i - 1], '\r') << "a lone line feed in " << head;
      }
    }
  }
  ExpectStillServing("header injection");
}

TEST_F(SecurityTest, OversizedInputIsRefusedOrBounded) {
  const struct {
    const char* name;
    std::string bytes;
    int status;
  } cases[] = {
      {"request line", "GET /" + std::string(9000, 'a') + " HTTP/1.0\r\n\r\n", 414},
      {"header block", "GET / HTTP/1.0\r\nX-A: " + std::string(70000, 'a') + "\r\n\r\n", 431},
      {"header lines", "GET / HTTP/1.0\r\n" + [] {
         std::string h;
         for (int i = 0; i < 101; ++i) h += "X-" + std::to_string(i) + ": 1\r\n";
         return h;
       }() + "\r\n", 431},
      {"announced body", "PUT /" + today_ + "/a.htm HTTP/1.0\r\nAuthorization: Basic " + kToken +
                             "\r\nContent-Length: 10000000000\r\n\r\n", 413},
      {"long search text", "GET /Find?testo=" + std::string(7000, 'x') + " HTTP/1.0\r\n\r\n", 200},
      {"huge page numbers", "GET /Find?page=99999999999999&nrows=2147483647 HTTP/1.0\r\n\r\n", 200},
      {"huge day list", "GET /Show?2147483647 HTTP/1.0\r\n\r\n", 200},
      {"a range of centuries", "GET /Find?testo=x&fromday=1&frommonth=1&fromyear=1900&uptoday=1&uptomonth=1&uptoyear=9999&nstep=99999 HTTP/1.0\r\n\r\n", 200},
  };
  for (const auto& c : cases) EXPECT_EQ(StatusOf(Send(c.bytes)), c.status) << c.name;
  EXPECT_NE(BodyOf(Send(cases[7].bytes)).find("stata limitata"), std::string::npos);
  ExpectStillServing("oversized input");
}

TEST_F(SecurityTest, SlowClientsDoNotHoldTheService) {
  std::vector<int> slow;
  for (int i = 0; i < 60; ++i) {
    const int fd = ConnectLoopback(Port());
    ASSERT_GE(fd, 0);
    const std::string part = i % 3 == 0 ? "" : i % 3 == 1 ? "GET /Goto?to" : "PUT /x HTTP/1.0\r\nContent-Length: 100\r\n\r\n12";
    if (!part.empty()) {
      ASSERT_EQ(::send(fd, part.data(), part.size(), MSG_NOSIGNAL), static_cast<ssize_t>(part.size()));
    }
    slow.push_back(fd);
  }
  for (int i = 0; i < 5; ++i) EXPECT_EQ(StatusOf(Get("/Goto?today")), 200);
  for (int fd : slow) ::close(fd);
  ExpectStillServing("slow clients");
}

TEST_F(SecurityTest, AdministrationAndUploadsNeedTheCredential) {
  const std::string wrongCase = Lower(kToken);
  const struct {
    const char* name;
    std::string bytes;
  } refused[] = {
      {"no credential", "GET /Admin/Show?30 HTTP/1.0\r\n\r\n"},
      {"lower-case path", "GET /admin/show?30 HTTP/1.0\r\n\r\n"},
      {"named site", "GET /_Milano/Admin/Show?30 HTTP/1.0\r\n\r\n"},
      {"reload", "GET /ReloadTemplates HTTP/1.0\r\n\r\n"},
      {"wrong password", "GET /Admin/Show?30 HTTP/1.0\r\nAuthorization: Basic cHVibGlzaGVyOndyb25n\r\n\r\n"},
      {"token in another case", "GET /Admin/Show?30 HTTP/1.0\r\nAuthorization: Basic " + wrongCase + "\r\n\r\n"},
      {"another scheme", "GET /Admin/Show?30 HTTP/1.0\r\nAuthorization: Bearer " + std::string(kToken) + "\r\n\r\n"},
      {"deletion", "GET /Admin/NewReview?" + today_ + " HTTP/1.0\r\n\r\n"},
      {"upload", "PUT /" + today_ + "/Art00001_" + today_ + ".htm HTTP/1.0\r\nContent-Length: 1\r\n\r\nx"},
  };
  for (const auto& c : refused) EXPECT_EQ(StatusOf(Send(c.bytes)), 401) << c.name;
  EXPECT_TRUE(DayExists());
  EXPECT_FALSE(FileExists(dir_ + "/www/Articles/" + today_ + "/Art00001_" + today_ + ".htm"));
  EXPECT_EQ(StatusOf(Send("GET /Admin/Show?30 HTTP/1.0\r\nAuthorization: basic " + std::string(kToken) + "\r\n\r\n")), 200);
  ExpectStillServing("credential checks");
}

TEST_F(SecurityTest, CrossSiteRequestsCannotChangeTheSite) {
  ASSERT_EQ(BodyOf(Put("/" + today_ + "/Art00001_" + today_ + ".htm", "<!-- TITLE t -->\r\n")), "OK");
  const std::string self = "http://127.0.0.1:" + std::to_string(Port());
  // Another site, or a page of this one that is not an administration page (a
  // published article runs in the browser that holds the credential), or a browser
  // that hides where the request comes from.
  const std::string evil[] = {
      "Origin: http://evil.example\r\n", "Referer: http://evil.example/x\r\n", "Sec-Fetch-Site: cross-site\r\n",
      "Origin: null\r\n", "Referer: http://evil.example/Admin/Show?30\r\n",
      "Referer: " + self + "/Articles/" + today_ + "/Art00002_" + today_ + ".htm\r\n",
      "Referer: " + self + "/_Milano/Articles/" + today_ + "/Art00002_" + today_ + ".htm\r\n",
      "Referer: " + self + "/Admin/../Articles/" + today_ + "/Art00002_" + today_ + ".htm\r\n",
      "Referer: " + self + "/Goto?today\r\n", "Referer: " + self + "/AdminX/y\r\n",
      "Referer: /Articles/" + today_ + "/Art00002_" + today_ + ".htm\r\n",
      "Sec-Fetch-Site: same-origin\r\n", "Origin: " + self + "\r\n",
  };
  const std::string changes[] = {"/Admin/NewReview?" + today_, "/Admin/DelArticle?" + today_ + "/Art00001_" + today_ + ".htm",
                                 "/Admin/Update?delart=" + today_ + "%2FArt00001_" + today_ + ".htm", "/ReloadTemplates"};
  for (const auto& url : changes)
    for (const auto& header : evil) EXPECT_EQ(StatusOf(Admin(url, header)), 403) << url << " with " << header;
  EXPECT_TRUE(FileExists(dir_ + "/www/Articles/" + today_ + "/Art00001_" + today_ + ".htm"));
  EXPECT_TRUE(DayExists());
  // The same request from the service's own pages goes through.
  EXPECT_EQ(StatusOf(Admin(changes[0], "Referer: http://127.0.0.1:" + std::to_string(Port()) + "/Admin/Show?30\r\n")), 301);
  EXPECT_FALSE(DayExists());
  ExpectStillServing("cross-site requests");
}

TEST_F(SecurityTest, RedirectsStayOnThisHost) {
  const std::string self = "http://127.0.0.1:" + std::to_string(Port());
  const std::string referers[] = {
      self + "//evil.example/x", self + "//evil.example/Admin/x", self + "///evil.example/Admin/x",
      self + "//Admin/Show?30", self + "/\\evil.example/Admin/x", self + "/Admin/..//evil.example/x",
      "//evil.example/Admin/x", "///evil.example/Admin/x",
  };
  for (const auto& referer : referers) {
    ASSERT_EQ(BodyOf(Put("/" + today_ + "/Art00001_" + today_ + ".htm", "x")), "OK");
    for (const std::string& url : {"/Admin/DelArticle?" + today_ + "/Art00001_" + today_ + ".htm", "/Admin/NewReview?" + today_}) {
      const std::string reply = Admin(url, "Referer: " + referer + "\r\n");
      EXPECT_TRUE(StatusOf(reply) == 301 || StatusOf(reply) == 403) << url << " from " << referer << ": " << reply;
      const std::string location = HeaderOf(reply, "Location");
      if (location == "<none>") continue;
      // A path of this host: one '/' in front, never a host of its own.
      EXPECT_TRUE(location.starts_with("/Admin/")) << url << " from " << referer << " to " << location;
    }
  }
  ExpectStillServing("redirects");
}

TEST_F(SecurityTest, ArticlePagesGoOutSandboxedHoweverTheirPathIsSpelled) {
  const std::string name = today_ + "/Art00001_" + today_ + ".htm";
  ASSERT_EQ(BodyOf(Put("/" + name, "<!-- TITLE t -->\r\n<html><script>alert(1)</script></html>")), "OK");
  ASSERT_EQ(::symlink("Articles", (dir_ + "/www/pub").c_str()), 0);
  const std::string spellings[] = {
      "/Articles/" + name, "//Articles/" + name, "///Articles/" + name, "/Articles//" + name,
      "//Articles//" + today_ + "//Art00001_" + today_ + ".htm", "/_Milano//Articles/" + name, "/pub/" + name,
  };
  for (const auto& url : spellings) {
    const std::string reply = Get(url);
    ASSERT_EQ(StatusOf(reply), 200) << url;
    EXPECT_NE(BodyOf(reply).find("<script>"), std::string::npos) << url;  // the page itself
    EXPECT_EQ(HeaderOf(reply, "Content-Security-Policy"), "sandbox allow-popups") << url;
    EXPECT_EQ(HeaderOf(reply, "X-Content-Type-Options"), "nosniff") << url;
  }
  EXPECT_EQ(HeaderOf(Get("/a.htm"), "Content-Security-Policy"), "<none>");  // the site's own pages
  ExpectStillServing("article spellings");
}

TEST_F(SecurityTest, OneClientCannotHoldEveryConnection) {
  // 200 connections from one address, each with half a request: 64 are held, the
  // rest are answered 503 at once.
  std::vector<int> held;
  for (int i = 0; i < 200; ++i) {
    const int fd = ConnectLoopback(Port());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, "GET /Goto?to", 12, MSG_NOSIGNAL), 12);
    held.push_back(fd);
  }
  std::vector<pollfd> waiting;
  for (int fd : held) waiting.push_back({fd, POLLIN, 0});
  size_t refused = 0, other = 0;
  // Generous: a service without the cap answers none of them before its header deadline.
  while (refused + other < 136 && ::poll(waiting.data(), waiting.size(), 30000) > 0) {
    for (auto& p : waiting) {
      if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const int status = StatusOf(ReadToClose(p.fd));
      (status == 503 ? refused : other) += 1;
      p.fd = -1;  // poll skips it from now on
    }
  }
  EXPECT_EQ(refused, 136u);
  EXPECT_EQ(other, 0u);
  // Another client is served meanwhile, and the held ones are still waiting.
  EXPECT_EQ(StatusOf(RawRequest(Port(), "GET /Version HTTP/1.0\r\n\r\n", "127.0.0.2")), 200);
  EXPECT_EQ(StatusOf(RawRequest(Port(), "GET /Version HTTP/1.0\r\n\r\n")), 503);
  size_t stillHeld = 0;
  for (const auto& p : waiting) {
    char c;
    stillHeld += p.fd >= 0 && ::recv(p.fd, &c, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
  }
  EXPECT_EQ(stillHeld, 64u);
  for (int fd : held) ::close(fd);
  // Once they are gone the address is served again.
  for (int i = 0; i < 300 && StatusOf(Get("/Version")) != 200; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ExpectStillServing("one client's connections");
}

TEST_F(SecurityTest, ScriptThroughPublishedValuesNamesAndQueriesIsEscaped) {
  // A hostile publisher: header lines written raw, a file name with markup.
  const auto page = [](const std::string& url) {
    return "<!-- TITLE \"><script>alert(1)</script> -->\r\n<!-- PAPER <img src=x onerror=alert(2)> -->\r\n"
           "<!-- URL " + url + " -->\r\n<!-- QUERY <svg onload=alert(4)> -->\r\n<!-- CAT  <iframe src=x> -->\r\n"
           "<!-- ABS <body onload=alert(5)> -->\r\n<!-- DATE 20050301 -->\r\n<html><body>roma "
           "<script>alert(6)</script></body></html>";
  };
  ASSERT_EQ(BodyOf(Put("/" + today_ + "/Art00001_" + today_ + ".htm", page("javascript:alert(3)"))), "OK");
  ASSERT_EQ(BodyOf(Put("/" + today_ + "/Art00002_" + today_ + ".htm", page("\"onmouseover=\"alert(7)"))), "OK");
  ASSERT_TRUE(WriteFileAtomic(dir_ + "/www/Articles/" + today_ + "/Art\"><img src=y>.htm", page("http://ok.example/")));
  ASSERT_TRUE(MakeDirs(dir_ + "/www/Articles/x\"><script>alert(8)<"));
  const std::string pages[] = {
      "/Goto?today", "/Goto?today&x=\"><script>alert(9)</script>", "/Admin/Goto?today", "/Admin/NewGoto?today",
      "/Find?testo=roma", "/Find?testo=roma&page=1&nrows=1&\"><script>alert(10)</script>", "/Show?0",
      "/Admin/Show?0", "/Reviews",
  };
  for (const auto& url : pages) {
    const std::string reply = url.starts_with("/Admin") ? Admin(url) : Get(url);
    EXPECT_EQ(StatusOf(reply), 200) << url;
    const std::string body = Lower(BodyOf(reply));
    for (const char* bad : {"<script", "<img src=x", "<img src=y", "<svg", "<iframe", "<body on", "javascript:",
                            "\"onmouseover"})
      EXPECT_EQ(body.find(bad), std::string::npos) << bad << " in " << url << ": " << body;
  }
  // Site names are letters, digits, '_' and '-' only; a page published with markup
  // goes out sandboxed.
  for (const char* url : {"/_<script>alert(1)</script>/Goto?today", "/_a\"onmouseover=x/Goto?today", "/_%3Cb%3E/Find?x"}) {
    const std::string reply = Get(url);
    EXPECT_EQ(StatusOf(reply), 404) << url;
    EXPECT_EQ(Lower(reply).find("<script"), std::string::npos) << url;
  }
  EXPECT_EQ(HeaderOf(Get("/Articles/" + today_ + "/Art00001_" + today_ + ".htm"), "Content-Security-Policy"),
            "sandbox allow-popups");
  ExpectStillServing("script in values");
}

TEST_F(SecurityTest, TheServiceStopsCleanlyAfterwards) {
  ExpectStillServing("start");
  ::kill(pid_, SIGTERM);
  EXPECT_NE(WaitFor("STOPPING=1"), "");
  EXPECT_EQ(WaitExit(), 0);
}

}  // namespace
}  // namespace cv
