#include "net/http.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "net_test_support.h"
#include "platform/files.h"

namespace cv {
namespace {

using testing::FixtureRequest;
using testing::FixtureResponse;
using testing::FixtureServer;

class HttpTest : public ::testing::Test {
 protected:
  testing::NetStateGuard guard;
  FixtureServer server;
  CHTTP http;

  int GetUrl(const std::string& url, std::string& out) {
    EXPECT_TRUE(http.SetUrl(url));
    return http.Get(out);
  }
  std::string Head(size_t i = 0) {
    const auto r = server.Requests();
    return i < r.size() ? r[i].head : std::string();
  }
};

TEST(StatusLine, Table) {
  const std::pair<const char*, int> cases[] = {
      {"HTTP/1.0 200 OK", 200},  {"HTTP/1.1 404", 404},    {"HTTP/10.25 301 Moved", 301},
      {"HTTP/0.9 200 OK", -1},   {"HTTP/1 200 OK", -1},    {"HTTP/1.0 20 OK", -1},
      {"HTTP/1.0  200 OK", -1},  {"HTTP/1.0 2000", -1},    {"http/1.0 200 OK", -1},
      {"HTTP/1.0 200\tOK", -1},  {"", -1},                 {"ICY 200 OK", -1},
  };
  for (const auto& [line, status] : cases) EXPECT_EQ(ParseStatusLine(line), status) << line;
}

TEST_F(HttpTest, RequestTextOfAGetWithoutPath) {
  server.Handle("/", [](const FixtureRequest&) { return FixtureResponse::Text("hello"); });
  std::string body;
  ASSERT_EQ(GetUrl("http://127.0.0.1:" + std::to_string(server.Port()), body), kHttpOk);
  EXPECT_EQ(body, "hello");
  EXPECT_EQ(Head(), "GET / HTTP/1.0\r\nUser-Agent: Mozilla/4.0 (Windows NT 5.0)\r\nHost: 127.0.0.1:" +
                        std::to_string(server.Port()) + "\r\nAccept: */*\r\nAccept-Encoding: identity;q=1.0\r\n");
  EXPECT_EQ(http.ContentType(), "text/html");
  EXPECT_EQ(http.ContentLength(), 5);
  EXPECT_EQ(http.BytesReceived(), 5);
  EXPECT_EQ(http.Location(), "");
}

TEST_F(HttpTest, PostSendsFormLinesAndReferer) {
  server.Handle("/search", [](const FixtureRequest& r) { return FixtureResponse::Text("got " + r.body); });
  std::string body;
  http.SetReferer("http://ref.example.com/");
  ASSERT_TRUE(http.SetUrl(server.Url("/search")));
  ASSERT_EQ(http.Post(body, "q=a+b&n=1"), kHttpOk);
  EXPECT_EQ(body, "got q=a+b&n=1");
  const std::string head = Head();
  EXPECT_NE(head.find("POST /search HTTP/1.0\r\n"), std::string::npos);
  EXPECT_NE(head.find("Content-Type: application/x-www-form-urlencoded\r\nReferer: http://ref.example.com/\r\n"
                      "Content-Length: 9\r\n"),
            std::string::npos);
}

TEST_F(HttpTest, RedirectedPostContinuesAsGetWithoutBody) {
  server.Handle("/form", [](const FixtureRequest&) { return FixtureResponse::Redirect(302, "done?x=1"); });
  server.Handle("/done", [](const FixtureRequest& r) { return FixtureResponse::Text(r.method + " " + r.query); });
  std::string body;
  ASSERT_TRUE(http.SetUrl(server.Url("/form")));
  ASSERT_EQ(http.Post(body, "a=1"), kHttpOk);
  EXPECT_EQ(body, "GET x=1");
  const std::string second = Head(1);
  EXPECT_EQ(second.find("Content-Type"), std::string::npos);
  EXPECT_EQ(second.find("Content-Length"), std::string::npos);
  EXPECT_EQ(http.Location(), "http://127.0.0.1:" + std::to_string(server.Port()) + "/done?x=1");
}

TEST_F(HttpTest, RedirectStatusesAreFollowed) {
  for (int status : {301, 302, 303, 307, 308}) {
    server.Handle("/from", [status](const FixtureRequest&) { return FixtureResponse::Redirect(status, "/to"); });
    server.Handle("/to", [](const FixtureRequest&) { return FixtureResponse::Text("arrived"); });
    std::string body;
    EXPECT_EQ(GetUrl(server.Url("/from"), body), kHttpOk) << status;
    EXPECT_EQ(body, "arrived") << status;
  }
}

TEST_F(HttpTest, SameUrlRedirectFollowedOnceThenLoopCode) {
  int hits = 0;
  server.Handle("/self", [&](const FixtureRequest&) {
    ++hits;
    return FixtureResponse::Redirect(302, "/self");
  });
  std::string body;
  EXPECT_EQ(GetUrl(server.Url("/self"), body), kHttpRedirectLoop);
  EXPECT_EQ(hits, 2);
}

TEST_F(HttpTest, RedirectCycleStopsAfterTwentyHops) {
  server.Handle("/a", [](const FixtureRequest&) { return FixtureResponse::Redirect(302, "/b"); });
  server.Handle("/b", [](const FixtureRequest&) { return FixtureResponse::Redirect(302, "/a"); });
  std::string body;
  EXPECT_EQ(GetUrl(server.Url("/a"), body), kHttpRedirectLoop);
  EXPECT_EQ(server.Requests().size(), static_cast<size_t>(CHTTP::kMaxRedirects + 1));
}

TEST_F(HttpTest, AnEarlierHopsTargetIsNoLocation) {
  server.Handle("/first", [](const FixtureRequest&) { return FixtureResponse::Redirect(302, "/choices"); });
  server.Handle("/choices", [](const FixtureRequest&) {
    FixtureResponse r = FixtureResponse::Text("pick one");
    r.status = 300;
    return r;
  });
  server.Handle("/nowhere", [](const FixtureRequest&) {
    FixtureResponse r;
    r.status = 301;
    return r;
  });
  server.Handle("/second", [](const FixtureRequest&) { return FixtureResponse::Redirect(302, "/nowhere"); });
  std::string body;
  EXPECT_EQ(GetUrl(server.Url("/first"), body), kHttpOk);
  EXPECT_EQ(body, "pick one");
  EXPECT_EQ(http.Location(), server.Url("/choices"));
  EXPECT_EQ(GetUrl(server.Url("/second"), body), kHttpBadUrl);
  EXPECT_EQ(server.Requests().size(), 4u);
}

TEST_F(HttpTest, SchemeOfTheLastRequestDoesNotCarryOver) {
  FixtureServer tlsServer(&testing::SharedPki().Server());
  tlsServer.Handle("*", [](const FixtureRequest&) { return FixtureResponse::Text("tls"); });
  server.Handle("*", [](const FixtureRequest&) { return FixtureResponse::Text("plain"); });
  std::string body;
  ASSERT_EQ(GetUrl(tlsServer.Url("/"), body), kHttpOk);
  ASSERT_EQ(GetUrl("127.0.0.1:" + std::to_string(server.Port()) + "/x", body), kHttpOk);
  EXPECT_EQ(body, "plain");
}

TEST_F(HttpTest, RedirectWithoutLocationIsBadUrl) {
  server.Handle("/r", [](const FixtureRequest&) {
    FixtureResponse r;
    r.status = 302;
    return r;
  });
  std::string body;
  EXPECT_EQ(GetUrl(server.Url("/r"), body), kHttpBadUrl);
}

TEST_F(HttpTest, AnswerTable) {
  struct Case {
    const char* name;
    std::string raw;
    int code;
    int status;
    std::string body;
    long long contentLength;
  };
  const std::string gz = testing::Gzip("zipped page");
  // "<p>è€" in UTF-16, little- and big-endian, each with its mark: read as UTF-8.
  const std::string utf16le("\xFF\xFE<\0p\0>\0\xE8\0\xAC\x20", 12), utf16be("\xFE\xFF\0<\0p\0>\0\xE8\x20\xAC", 12);
  const std::string utf8 = "<p>\xC3\xA8\xE2\x82\xAC";
  const Case cases[] = {
      {"404 is a status failure, body not read", "HTTP/1.0 404 Not Found\r\n\r\nmissing", kHttpStatus, 404, "", -1},
      {"malformed status line", "HTTP/x 200 OK\r\n\r\nbody", kHttpStatus, -1, "", -1},
      {"300 without Location reads the body", "HTTP/1.0 300 Choices\r\n\r\nlist", kHttpOk, 300, "list", -1},
      {"NUL bytes become blanks", std::string("HTTP/1.0 200 OK\r\n\r\na\0b", 22), kHttpOk, 200, "a b", -1},
      {"every NUL becomes a blank, at the ends and in a row",
       std::string("HTTP/1.0 200 OK\r\n\r\n\0\0a\0", 23), kHttpOk, 200, "  a ", -1},
      {"byte order mark dropped", "HTTP/1.0 200 OK\r\n\r\n\xEF\xBB\xBFtext", kHttpOk, 200, "text", -1},
      {"content-length with trailing blank ignored", "HTTP/1.0 200 OK\r\ncontent-length: 5 \r\n\r\nabcdefg",
       kHttpOk, 200, "abcdefg", -1},
      {"body beyond Content-Length not read", "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabcdefg", kHttpOk, 200,
       "abc", 3},
      {"first Content-Length wins", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\nContent-Length: 4\r\n\r\nabcd",
       kHttpOk, 200, "ab", 2},
      {"gzip inflated", "HTTP/1.0 200 OK\r\nContent-Encoding: gzip\r\n\r\n" + gz, kHttpOk, 200, "zipped page", -1},
      {"UTF-16 little-endian with its mark", "HTTP/1.0 200 OK\r\n\r\n" + utf16le, kHttpOk, 200, utf8, -1},
      {"UTF-16 big-endian with its mark", "HTTP/1.0 200 OK\r\n\r\n" + utf16be, kHttpOk, 200, utf8, -1},
      {"UTF-16 with its mark, gzipped", "HTTP/1.0 200 OK\r\nContent-Encoding: gzip\r\n\r\n" + testing::Gzip(utf16le),
       kHttpOk, 200, utf8, -1},
      {"short body is an error after retries", "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nshort",
       kHttpRetriesFailed, 200, "", 100},
      {"unterminated gzip is an error after retries",
       "HTTP/1.0 200 OK\r\nContent-Encoding: gzip\r\n\r\n" + gz.substr(0, gz.size() - 6), kHttpRetriesFailed, 200,
       "", -1},
      {"closed before the status line", "", kHttpRetriesFailed, 0, "", -1},
  };
  for (const Case& c : cases) {
    server.ClearRequests();
    server.Handle("/t", [&](const FixtureRequest&) {
      FixtureResponse r;
      r.raw = c.raw;
      r.closeWithoutAnswer = c.raw.empty();
      return r;
    });
    std::string body = "stale";
    EXPECT_EQ(GetUrl(server.Url("/t"), body), c.code) << c.name;
    EXPECT_EQ(http.Status(), c.status) << c.name;
    EXPECT_EQ(body, c.body) << c.name;
    EXPECT_EQ(http.ContentLength(), c.contentLength) << c.name;
    EXPECT_EQ(server.Requests().size(), c.code == kHttpRetriesFailed ? 3u : 1u) << c.name;
  }
}

TEST_F(HttpTest, UnusableUrlsMakeNoConnection) {
  std::string body;
  const std::pair<std::string, int> cases[] = {
      {"http://a.b/x", kHttpBadUrl},
      {server.Url("/x\r\nX-Injected: 1"), kHttpBadUrl},
      {server.Url("/x\n"), kHttpBadUrl},
      {"ftp://files.example.com/x", kHttpBadScheme},
      {"http://bad host.example.com/", kHttpBadUrl},
      {"http://h\xE9llo.example.com/", kHttpBadUrl},
  };
  for (const auto& [url, code] : cases) {
    ASSERT_TRUE(http.SetUrl(url));
    EXPECT_EQ(http.Get(body), code) << url;
  }
  EXPECT_EQ(server.Connections(), 0);
}

TEST_F(HttpTest, RedirectToALocationWithLineBreakIsRefused) {
  server.Handle("/r", [](const FixtureRequest&) {
    FixtureResponse r;
    r.raw = "HTTP/1.0 302 Found\r\nLocation: /next\r\n X-Injected: 1\r\n\r\n";
    return r;
  });
  std::string body;
  EXPECT_EQ(GetUrl(server.Url("/r"), body), kHttpBadUrl);
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(HttpTest, RequestLineEscapesUnsafeBytes) {
  server.Handle("*", [](const FixtureRequest&) { return FixtureResponse::Text("ok"); });
  std::string body;
  ASSERT_EQ(GetUrl(server.Url("/a b/\xE9t\xE9|x.html?q=1 2#frag"), body), kHttpOk);
  EXPECT_EQ(server.Requests()[0].target, "/a%20b/%E9t%E9%7Cx.html?q=1%202#frag");
  ASSERT_EQ(GetUrl(server.Url("/page.html#frag"), body), kHttpOk);
  EXPECT_EQ(server.Requests()[1].target, "/page.html");
}

TEST_F(HttpTest, CookiesGoBackToTheirHostOnly) {
  server.Handle("/set", [](const FixtureRequest&) {
    FixtureResponse r = FixtureResponse::Text("set");
    r.headers.emplace_back("sEt-CoOkIe", "sid=42; path=/");
    r.headers.emplace_back("Set-Cookie", "lang=it");
    return r;
  });
  server.Handle("*", [](const FixtureRequest& r) { return FixtureResponse::Text(r.Header("Cookie").value_or("-")); });
  std::string body;
  ASSERT_EQ(GetUrl(server.Url("/set"), body), kHttpOk);
  EXPECT_EQ(GetUrl(server.Url("/other"), body), kHttpOk);
  EXPECT_EQ(body, "lang=it; sid=42");
  // Same server under another name: another host for cookies.
  EXPECT_EQ(GetUrl(std::string("http://") + testing::kFixtureHostName + ":" + std::to_string(server.Port()) + "/other", body),
            kHttpOk);
  EXPECT_EQ(body, "-");
}

TEST_F(HttpTest, BasicChallengeAnsweredOnce) {
  server.Handle("/private", [](const FixtureRequest& r) {
    if (r.Header("Authorization") == "Basic dXNlcjpwYXNz") return FixtureResponse::Text("secret");
    FixtureResponse d;
    d.status = 401;
    d.headers.emplace_back("WWW-Authenticate", "Basic realm=\"news\"");
    return d;
  });
  http.SetCredentials("user", "pass");
  std::string body;
  ASSERT_EQ(GetUrl(server.Url("/private"), body), kHttpOk);
  EXPECT_EQ(body, "secret");
  EXPECT_EQ(server.Requests().size(), 2u);
  // The next request of the session sends the answer straight away.
  ASSERT_EQ(GetUrl(server.Url("/private"), body), kHttpOk);
  EXPECT_EQ(server.Requests().size(), 3u);

  http.SetCredentials("user", "wrong");
  EXPECT_EQ(GetUrl(server.Url("/private"), body), kHttpStatus);
  EXPECT_EQ(http.Status(), 401);
}

TEST_F(HttpTest, CredentialsNeverGoToAnotherOrigin) {
  server.Handle("/private", [](const FixtureRequest& r) {
    if (r.Header("Authorization")) return FixtureResponse::Text("secret");
    FixtureResponse d;
    d.status = 401;
    d.headers.emplace_back("WWW-Authenticate", "Basic realm=\"news\"");
    return d;
  });
  FixtureServer other;
  other.Handle("*", [](const FixtureRequest&) { return FixtureResponse::Text("public"); });
  server.Handle("/away", [&](const FixtureRequest&) { return FixtureResponse::Redirect(302, other.Url("/x")); });
  http.SetCredentials("user", "pass");
  std::string body;
  ASSERT_EQ(GetUrl(server.Url("/private"), body), kHttpOk);
  ASSERT_EQ(GetUrl(server.Url("/away"), body), kHttpOk);
  ASSERT_EQ(GetUrl(other.Url("/direct"), body), kHttpOk);
  for (const auto& r : other.Requests()) EXPECT_FALSE(r.Header("Authorization")) << r.head;
}

TEST_F(HttpTest, DigestWithAFreshNonceOnEvery401) {
  std::atomic<int> nonceCounter{0};
  std::string currentNonce;
  std::mutex m;
  server.Handle("/digest", [&](const FixtureRequest& r) {
    std::lock_guard<std::mutex> lock(m);
    const auto auth = r.Header("Authorization");
    if (auth && testing::DigestParam(*auth, "nonce") == currentNonce &&
        testing::DigestParam(*auth, "response") ==
            testing::ExpectedDigestResponse("user", "news", "pass", "GET", "/digest?id=1", currentNonce) &&
        testing::DigestParam(*auth, "opaque") == "op")
      return FixtureResponse::Text("digest ok");
    currentNonce = "nonce" + std::to_string(++nonceCounter);
    FixtureResponse d;
    d.status = 401;
    d.headers.emplace_back("WWW-Authenticate", "Negotiate");
    d.headers.emplace_back("WWW-Authenticate",
                           "Digest realm=\"news\", qop=\"auth\", nonce=\"" + currentNonce + "\", opaque=\"op\"");
    return d;
  });
  http.SetCredentials("user", "pass");
  std::string body;
  ASSERT_EQ(GetUrl(server.Url("/digest?id=1"), body), kHttpOk);
  EXPECT_EQ(body, "digest ok");
  // The server forgets the nonce: the next 401 brings a new one, which is used.
  {
    std::lock_guard<std::mutex> lock(m);
    currentNonce = "expired";
  }
  ASSERT_EQ(GetUrl(server.Url("/digest?id=1"), body), kHttpOk);
  EXPECT_EQ(body, "digest ok");
}

TEST_F(HttpTest, GetToFileReplacesOnlyAfterAWholeBody) {
  const std::string dir = PrivateTempFolder() + "net-http-file-" + std::to_string(::getpid());
  ASSERT_TRUE(MakeDirs(dir));
  const std::string path = dir + "/page.bin";
  ASSERT_TRUE(WriteFileAtomic(path, "old content"));
  server.Handle("/good", [](const FixtureRequest&) { return FixtureResponse::Text(std::string(5000, 'g')); });
  server.Handle("/cut", [](const FixtureRequest&) {
    FixtureResponse r;
    r.raw = "HTTP/1.0 200 OK\r\nContent-Length: 9000\r\n\r\npartial";
    return r;
  });
  ASSERT_TRUE(http.SetUrl(server.Url("/cut")));
  EXPECT_EQ(http.GetToFile(path), kHttpRetriesFailed);
  std::string content = ReadWholeFile(path).value_or("missing");
  EXPECT_EQ(content, "old content");
  ASSERT_TRUE(http.SetUrl(server.Url("/good")));
  EXPECT_EQ(http.GetToFile(path), kHttpOk);
  content = ReadWholeFile(path).value_or("missing");
  EXPECT_EQ(content, std::string(5000, 'g'));
  ASSERT_TRUE(http.SetUrl(server.Url("/good")));
  EXPECT_EQ(http.GetToFile(dir + "/no/such/folder/x"), kHttpFailed);
}

TEST_F(HttpTest, SizeCapRefusesLargeAndExpandingBodies) {
  testing::NetStateGuard capped(4096);
  server.Handle("/big", [](const FixtureRequest&) { return FixtureResponse::Text(std::string(5000, 'b')); });
  server.Handle("/bigger-unannounced", [](const FixtureRequest&) {
    FixtureResponse r = FixtureResponse::Text(std::string(5000, 'b'));
    r.contentLength = false;
    return r;
  });
  server.Handle("/bomb", [](const FixtureRequest&) {
    FixtureResponse r = FixtureResponse::Text(testing::Gzip(std::string(100000, 'z')));
    r.headers.emplace_back("Content-Encoding", "gzip");
    return r;
  });
  std::string body;
  EXPECT_EQ(GetUrl(server.Url("/big"), body), kHttpFailed);
  EXPECT_EQ(GetUrl(server.Url("/bigger-unannounced"), body), kHttpFailed);
  EXPECT_EQ(GetUrl(server.Url("/bomb"), body), kHttpFailed);
  EXPECT_TRUE(body.empty());
}

TEST_F(HttpTest, SilentServerTimesOutThroughThreeAttempts) {
  server.Handle("/slow", [](const FixtureRequest&) {
    FixtureResponse r = FixtureResponse::Text("late");
    r.delayMs = 3000;
    return r;
  });
  http.SetTimeout(1);
  std::string body;
  EXPECT_EQ(GetUrl(server.Url("/slow"), body), kHttpRetriesFailed);
  EXPECT_EQ(server.Requests().size(), 3u);
}

TEST_F(HttpTest, StalledBodyWithinTheTimeOutArrives) {
  server.Handle("/stall", [](const FixtureRequest&) {
    FixtureResponse r = FixtureResponse::Text(std::string(3000, 's'));
    r.stallAfter = 100;
    r.stallMs = 300;
    return r;
  });
  std::string body;
  EXPECT_EQ(GetUrl(server.Url("/stall"), body), kHttpOk);
  EXPECT_EQ(body.size(), 3000u);
}

TEST_F(HttpTest, CancelAllStopsARequestAtOnce) {
  server.Handle("/slow", [](const FixtureRequest&) {
    FixtureResponse r = FixtureResponse::Text("late");
    r.delayMs = 5000;
    return r;
  });
  std::string body;
  int rc = 0;
  ASSERT_TRUE(http.SetUrl(server.Url("/slow")));
  const auto start = std::chrono::steady_clock::now();
  std::thread t([&] { rc = http.Get(body); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  CBlockingSocket::CancelAll();
  t.join();
  EXPECT_EQ(rc, kHttpCancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(server.Requests().size(), 1u);
}

class HttpsTest : public HttpTest {
 protected:
  FixtureServer tls{&testing::SharedPki().Server()};
};

TEST_F(HttpsTest, VerifiedTlsByAddressAndByName) {
  tls.Handle("*", [](const FixtureRequest& r) { return FixtureResponse::Text("secure " + r.path); });
  std::string body;
  ASSERT_EQ(GetUrl(tls.Url("/a"), body), kHttpOk) << http.LastError();
  EXPECT_EQ(body, "secure /a");
  ASSERT_EQ(GetUrl(std::string("https://") + testing::kFixtureHostName + ":" + std::to_string(tls.Port()) + "/b", body), kHttpOk)
      << http.LastError();
  EXPECT_EQ(body, "secure /b");
}

TEST_F(HttpsTest, UntrustedOrMisnamedCertificatesAreRefused) {
  const testing::TestCertificate selfSigned = testing::SharedPki().SelfSigned();
  const testing::TestCertificate otherName = testing::SharedPki().Issue({"other.example"}, {});
  for (const auto* cert : {&selfSigned, &otherName}) {
    FixtureServer bad(cert);
    bad.Handle("*", [](const FixtureRequest&) { return FixtureResponse::Text("should not be read"); });
    std::string body;
    EXPECT_EQ(GetUrl(bad.Url("/"), body), kHttpFailed);
    EXPECT_NE(http.LastError().find("12045"), std::string::npos) << http.LastError();
    EXPECT_TRUE(bad.Requests().empty());
  }
}

TEST_F(HttpsTest, SystemTrustAloneDoesNotTrustTheTestCa) {
  NetSettings s;
  ApplyNetSettings(s);  // no extra CA file
  tls.Handle("*", [](const FixtureRequest&) { return FixtureResponse::Text("x"); });
  std::string body;
  EXPECT_EQ(GetUrl(tls.Url("/"), body), kHttpFailed);
}

TEST_F(HttpsTest, UnreadableCaFileRaisesFromTheStack) {
  NetSettings s;
  s.extraCaFile = "/nonexistent/ca.pem";
  ApplyNetSettings(s);
  std::string body;
  ASSERT_TRUE(http.SetUrl(tls.Url("/")));
  EXPECT_THROW(http.Get(body), CBlockingSocketException);
}

TEST_F(HttpsTest, HttpThroughAProxyUsesAbsoluteUrisAndProxyAuth) {
  testing::FixtureProxy proxy("Basic cHU6cHA=");
  server.Handle("*", [](const FixtureRequest& r) { return FixtureResponse::Text("via " + r.target); });
  std::string body;
  ASSERT_TRUE(http.SetUrl(server.Url("/p?x=1"), proxy.Address(), "pu", "pp"));
  ASSERT_EQ(http.Get(body), kHttpOk) << http.LastError();
  EXPECT_EQ(body, "via " + server.Url("/p?x=1"));
  EXPECT_EQ(http.ProxyHost(), "127.0.0.1");
  ASSERT_EQ(proxy.Heads().size(), 1u);
  EXPECT_NE(proxy.Heads()[0].find("Proxy-Authorization: Basic cHU6cHA=\r\n"), std::string::npos);
}

TEST_F(HttpsTest, HttpsThroughAProxyTunnelsWithConnect) {
  testing::FixtureProxy proxy("Basic cHU6cHA=");
  tls.Handle("*", [](const FixtureRequest& r) { return FixtureResponse::Text("tunnel " + r.target); });
  std::string body;
  ASSERT_TRUE(http.SetUrl(tls.Url("/t"), proxy.Address(), "pu", "pp"));
  ASSERT_EQ(http.Get(body), kHttpOk) << http.LastError();
  EXPECT_EQ(body, "tunnel /t");
  ASSERT_EQ(proxy.Heads().size(), 1u);
  EXPECT_EQ(proxy.Heads()[0].rfind("CONNECT 127.0.0.1:" + std::to_string(tls.Port()) + " HTTP/1.0\r\n", 0), 0u);
  EXPECT_NE(proxy.Heads()[0].find("Proxy-Authorization: Basic cHU6cHA=\r\n"), std::string::npos);
  // The proxy's credentials stay with the proxy.
  EXPECT_FALSE(tls.Requests()[0].Header("Proxy-Authorization"));

  ASSERT_TRUE(http.SetUrl(tls.Url("/t"), proxy.Address()));
  EXPECT_EQ(http.Get(body), kHttpStatus);
  EXPECT_EQ(http.Status(), 407);
}

TEST_F(HttpTest, DefaultPortsGiveABareHostLine) {
  // The fixture proxy records what it is sent, then refuses any host but 127.0.0.1.
  testing::FixtureProxy proxy;
  std::string body;
  ASSERT_TRUE(http.SetUrl("http://www.example.com", proxy.Address()));
  EXPECT_EQ(http.Get(body), kHttpStatus);
  EXPECT_EQ(http.Status(), 403);
  ASSERT_TRUE(http.SetUrl("HTTP://www.example.com:80", proxy.Address()));
  EXPECT_EQ(http.Get(body), kHttpStatus);
  ASSERT_TRUE(http.SetUrl("http://www.example.com:8080/x", proxy.Address()));
  EXPECT_EQ(http.Get(body), kHttpStatus);
  const auto heads = proxy.Heads();
  ASSERT_EQ(heads.size(), 3u);
  EXPECT_EQ(heads[0].rfind("GET http://www.example.com:80/ HTTP/1.0\r\n", 0), 0u);
  EXPECT_NE(heads[0].find("\r\nHost: www.example.com\r\n"), std::string::npos);
  EXPECT_NE(heads[1].find("\r\nHost: www.example.com\r\n"), std::string::npos);
  EXPECT_NE(heads[2].find("\r\nHost: www.example.com:8080\r\n"), std::string::npos);
}

TEST_F(HttpTest, UnusableProxyIsReported) {
  EXPECT_FALSE(http.SetUrl(server.Url("/"), "ab:80"));
  EXPECT_FALSE(http.SetUrl(server.Url("/"), "proxy.example.com:0"));
  EXPECT_TRUE(http.SetUrl(server.Url("/"), "proxy.example.com:8080"));
  EXPECT_TRUE(http.SetUrl(server.Url("/"), ""));
}

}  // namespace
}  // namespace cv
