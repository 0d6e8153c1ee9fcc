// The libcurl stack: the same request table through both stacks of the facade must
// give the same requests on the wire and the same results; then what is its own
// (result numbering, PUT retries, cancel, proxy, time-outs).
#include "net/whttp.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <thread>

#include "net/http_chooser.h"
#include "net_test_support.h"
#include "platform/files.h"

namespace cv {
namespace {

using testing::FixtureRequest;
using testing::FixtureResponse;
using testing::FixtureServer;

// Drives local fixture servers and a proxy through the facade or a stack's own class, and checks
// both what reached the server and what the caller got back. UseStack switches the shared settings
// between the two stacks and opens the library's session before requests go through it. In the
// table tests, Run turns one row into an Observed, once per stack, and the two are compared field
// by field after Outcome has levelled out the different result numbers. Stack choice, time-out and
// cancel flag are state of the process, so the tests that change them by hand put them back for
// the next test.
void UseStack(bool own) {
  NetSettings s = CurrentNetSettings();
  s.dontUseWinsock = own ? 0 : 1;
  ApplyNetSettings(s);
  if (!own) {
    ASSERT_TRUE(CWHTTP::OpenSession());
  }
}

// What a caller can tell about a result, whatever the stack's numbering.
std::string Outcome(bool own, int code) {
  if (code == 0) return "ok";
  if (own) return code == kHttpStatus ? "status" : "failure";
  // The library stack keeps an HTTP status in the upper bits, so an answer of 404 is 404 * 65536 =
  // 0x01940000 and its low 16 bits are zero. A transport error has low bits set and counts as a
  // failure.
  return (code & 0xFFFF) == 0 ? "status" : "failure";
}

// One request of the comparison table, kept free of any expected value: a row passes when both
// stacks agree, so a mistake they share goes unnoticed here and needs the separate checks in
// StackTableSanity.
struct Case {
  const char* name;
  // Run tests for FILE and POST and sends anything else as a GET.
  const char* method;  // GET, POST, FILE
  const char* path;
  // Read for POST rows only, where it must not be null; the other rows leave it null.
  const char* body;
  // The password is not in the table: Run pairs any user with "p", which the /digest handler also
  // uses for its expected response.
  const char* user;  // credentials when not null
  const char* referer;
};

// Answers by path; the TLS server answers the same.
void InstallHandlers(FixtureServer& s) {
  s.Handle("/plain", [](const FixtureRequest&) { return FixtureResponse::Text("plain body", "text/plain"); });
  s.Handle("/echo", [](const FixtureRequest& r) {
    return FixtureResponse::Text(r.method + " " + r.query + " [" + r.body + "] " + r.Header("Cookie").value_or("-"));
  });
  // The path holds a blank and a byte above 0x7F, so a client has to escape it. The target is sent
  // back as the body, which makes a difference in escaping show up in the answer as well as in the
  // request line.
  s.Handle("/a b/\xFC", [](const FixtureRequest& r) { return FixtureResponse::Text(r.target); });
  s.Handle("/r1", [](const FixtureRequest&) { return FixtureResponse::Redirect(302, "/r2?x=1"); });
  s.Handle("/r2", [](const FixtureRequest&) {
    // The Location is relative, so it must be resolved against /r2 and gives /echo?from=r2. The
    // cookie set on this hop has to go out with the very next request: /echo then answers "GET
    // from=r2 [] hop=2".
    FixtureResponse r = FixtureResponse::Redirect(301, "echo?from=r2");
    r.headers.emplace_back("Set-Cookie", "hop=2; Path=/");
    return r;
  });
  s.Handle("/toftp", [](const FixtureRequest&) { return FixtureResponse::Redirect(302, "ftp://127.0.0.1/file"); });
  s.Handle("/loop", [](const FixtureRequest&) { return FixtureResponse::Redirect(302, "/loop"); });
  s.Handle("/toscript", [](const FixtureRequest&) { return FixtureResponse::Redirect(302, "javascript:alert(1)"); });
  s.Handle("/todata", [](const FixtureRequest&) { return FixtureResponse::Redirect(301, "data:text/html,<b>x</b>"); });
  s.Handle("/tofile", [](const FixtureRequest&) { return FixtureResponse::Redirect(302, "file:///etc/passwd"); });
  s.Handle("/folded", [](const FixtureRequest&) {
    FixtureResponse r;
    // Sent raw because the continuation line, which starts with a blank, makes the Location value
    // run over a line break. A client that unfolded it could follow a target with the extra text
    // in it; one that ignored the fold would fetch /plain.
    r.raw = "HTTP/1.0 302 Found\r\nLocation: /plain\r\n X-Injected: 1\r\nContent-Length: 0\r\n\r\n";
    return r;
  });
  s.Handle("/gzip", [](const FixtureRequest&) {
    FixtureResponse r = FixtureResponse::Text(testing::Gzip("inflated text"));
    r.headers.emplace_back("Content-Encoding", "gzip");
    return r;
  });
  s.Handle("/badgzip", [](const FixtureRequest&) {
    std::string z = testing::Gzip("inflated text that is cut");
    // A gzip stream ends in an 8-byte trailer with checksum and length. Cutting 6 bytes leaves the
    // compressed data whole but the trailer broken, so a client that stops at the end of the data
    // would miss it. The response is built from the cut string, so the error comes from decoding
    // and not from a short transfer.
    FixtureResponse r = FixtureResponse::Text(z.substr(0, z.size() - 6));
    r.headers.emplace_back("Content-Encoding", "gzip");
    return r;
  });
  s.Handle("/cookie", [](const FixtureRequest&) {
    FixtureResponse r = FixtureResponse::Text("set");
    r.headers.emplace_back("Set-Cookie", "sid=abc; Path=/");
    // Belongs to another path, so it must not appear when Run asks for the cookies of "/", while
    // sid does.
    r.headers.emplace_back("Set-Cookie", "other=1; Path=/elsewhere");
    return r;
  });
  s.Handle("/missing", [](const FixtureRequest&) {
    FixtureResponse r = FixtureResponse::Text("no such page");
    r.status = 404;
    r.reason = "Not Found";
    return r;
  });
  s.Handle("/basic", [](const FixtureRequest& r) {
    if (r.Header("Authorization") == "Basic dTpw") return FixtureResponse::Text("welcome");
    FixtureResponse d;
    d.status = 401;
    d.headers.emplace_back("WWW-Authenticate", "Basic realm=\"r\"");
    return d;
  });
  s.Handle("/digest", [](const FixtureRequest& r) {
    const std::string auth = r.Header("Authorization").value_or("");
    // The expected response is computed from the method of the request at hand, so the GET and the
    // POST row need different values. The nonce is fixed, which lets the handler check an answer
    // without remembering the challenge it sent.
    if (!auth.empty() && testing::DigestParam(auth, "response") ==
                             testing::ExpectedDigestResponse("u", "zone", "p", r.method, "/digest", "n0nce"))
      return FixtureResponse::Text("digest ok");
    FixtureResponse d;
    d.status = 401;
    d.headers.emplace_back("WWW-Authenticate", "Digest realm=\"zone\", nonce=\"n0nce\", opaque=\"op\"");
    return d;
  });
  s.Handle("/short", [](const FixtureRequest&) {
    FixtureResponse r;
    // Promises 100 bytes and delivers 9 before the connection ends, which must count as a failure
    // even though the status is 200.
    r.raw = "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nonly part";
    return r;
  });
  s.Handle("/nul", [](const FixtureRequest&) {
    // The length is given explicitly because the text holds a zero byte, at which a plain C string
    // would end: 3 bytes of byte order mark, "one", the zero and "two" make 10. Callers get "one
    // two", with the mark gone and the zero turned into a blank.
    return FixtureResponse::Text(std::string("\xEF\xBB\xBFone\0two", 10), "text/plain");
  });
  s.Handle("/nolength", [](const FixtureRequest&) {
    FixtureResponse r = FixtureResponse::Text("until close");
    // Without the header, the close of the connection is the sole sign that the body is complete,
    // so here an early end is no error, unlike /short.
    r.contentLength = false;
    return r;
  });
}

// Each row is sent four times in all: by both stacks, to the plain server and to the TLS server.
// The names appear in the failure trace. The redirect rows to foreign schemes, the cut gzip and
// the short body are there for their failures; /short occurs twice because a download to a file
// must also leave the earlier file alone.
const Case kCases[] = {
    {"get_plain", "GET", "/plain", nullptr, nullptr, nullptr},
    {"escaped_target", "GET", "/a b/\xFC?q=1 2&x={y}", nullptr, nullptr, nullptr},
    {"fragment_cut", "GET", "/echo#part", nullptr, nullptr, nullptr},
    {"post_form", "POST", "/echo?k=v", "a=1&b=x+y", nullptr, nullptr},
    {"referer_sent", "GET", "/echo", nullptr, nullptr, "http://ref.example.com/page"},
    {"redirect_chain_takes_cookies_per_hop", "GET", "/r1", nullptr, nullptr, nullptr},
    {"redirected_post_becomes_get", "POST", "/r1", "a=1", nullptr, nullptr},
    {"redirect_loop", "GET", "/loop", nullptr, nullptr, nullptr},
    {"redirect_to_another_scheme", "GET", "/toftp", nullptr, nullptr, nullptr},
    {"redirect_to_javascript", "GET", "/toscript", nullptr, nullptr, nullptr},
    {"redirect_to_data", "GET", "/todata", nullptr, nullptr, nullptr},
    {"redirect_to_file", "GET", "/tofile", nullptr, nullptr, nullptr},
    {"redirect_location_folded", "GET", "/folded", nullptr, nullptr, nullptr},
    {"gzip_inflated", "GET", "/gzip", nullptr, nullptr, nullptr},
    {"gzip_cut_short", "GET", "/badgzip", nullptr, nullptr, nullptr},
    {"cookies_for_their_path", "GET", "/cookie", nullptr, nullptr, nullptr},
    {"not_found", "GET", "/missing", nullptr, nullptr, nullptr},
    {"basic_without_credentials", "GET", "/basic", nullptr, nullptr, nullptr},
    {"basic_with_credentials", "GET", "/basic", nullptr, "u", nullptr},
    {"digest_with_credentials", "GET", "/digest", nullptr, "u", nullptr},
    {"digest_post", "POST", "/digest", "x=1", "u", nullptr},
    {"body_shorter_than_length", "GET", "/short", nullptr, nullptr, nullptr},
    {"nul_and_bom", "GET", "/nul", nullptr, nullptr, nullptr},
    {"no_length", "GET", "/nolength", nullptr, nullptr, nullptr},
    {"file_download", "FILE", "/plain", nullptr, nullptr, nullptr},
    {"file_not_replaced_on_failure", "FILE", "/short", nullptr, nullptr, nullptr},
};

// The request line, then the header lines in byte order: libcurl always puts Host
// first, and the order of header lines carries no meaning.
std::string SortedHead(const std::string& head) {
  std::vector<std::string> lines;
  for (size_t p = 0; p < head.size();) {
    size_t e = head.find("\r\n", p);
    // A last line without a line break still counts. Its end is then the end of the head, and p
    // moves past the size, which ends the loop.
    if (e == std::string::npos) e = head.size();
    lines.push_back(head.substr(p, e - p));
    p = e + 2;
  }
  // Sorting starts at the second element so that the request line stays in front. "GET /
  // HTTP/1.0", "B: 2", "A: 1" becomes "GET / HTTP/1.0", "A: 1", "B: 2"; a missing or additional
  // header still makes the heads differ.
  if (lines.size() > 1) std::sort(lines.begin() + 1, lines.end());
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// The raw result code is left out on purpose, since the stacks number their errors differently;
// outcome holds the comparable word. Fields that do not apply to a row stay empty on both sides
// and so compare equal.
struct Observed {
  std::vector<std::string> heads;
  std::vector<std::string> bodies;
  std::string outcome;
  std::string body;
  std::string contentType;
  std::string cookies;
  std::string file;
};

// The parameter picks the server, true for TLS, and not the stack: both stacks run inside each
// test.
class StackTableTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    InstallHandlers(plain);
    InstallHandlers(tls);
  }
  // Run leaves the library stack selected after the last row, so the own stack is chosen again
  // here.
  void TearDown() override { UseStack(true); }

  // Performs one row on one stack with a new chooser, so credentials and referer of an earlier row
  // cannot leak in. The request log is cleared first, because both stacks talk to the same server
  // and the log must hold this run alone.
  Observed Run(const Case& c, FixtureServer& server, bool own) {
    UseStack(own);
    server.ClearRequests();
    CHTTP_Chooser chooser;
    if (c.user) chooser.SetCredentials(std::string(c.user), std::string("p"));
    if (c.referer) chooser.SetReferer(c.referer);
    // A cookie of the session goes along where it belongs.
    chooser.Cookies().AddPairs(CUrl(server.Url("/")), "pre=1");
    Observed o;
    EXPECT_TRUE(chooser.SetUrl(server.Url(c.path)));
    int code;
    const std::string file = PrivateTempFolder() + "whttp-" + std::to_string(::getpid()) + ".out";
    if (std::string(c.method) == "FILE") {
      // The file has known contents beforehand, so the result tells three cases apart: "earlier"
      // when it was left alone, "missing" when it was removed, or the new data. The process id in
      // the name keeps parallel runs from sharing it.
      WriteFileAtomic(file, "earlier");
      code = chooser.GetToFile(file);
      o.file = ReadWholeFile(file).value_or("missing");
      ::unlink(file.c_str());
    } else if (std::string(c.method) == "POST") {
      code = chooser.Post(o.body, c.body);
    } else {
      code = chooser.Get(o.body);
    }
    o.outcome = Outcome(own, code);
    // Compared for successes only; what a stack reports after a failure is left open.
    if (o.outcome == "ok") o.contentType = chooser.ContentType();
    if (o.outcome == "status") o.body.clear();  // the own stack does not read such a body
    o.cookies = chooser.Cookies().HeaderFor(CUrl(server.Url("/")));
    // The own stack sends a failed request again (3 attempts, and once more after
    // any 401); the library stack does not: a repeat of the same request is one.
    for (const FixtureRequest& r : server.Requests()) {
      const std::string head = SortedHead(r.head);
      // Drops a request only when head and body both equal the one kept just before it. Identical
      // hops of /loop fold into one too, so that row does not compare how many redirects each
      // stack follows. A second try with an Authorization line differs in its head and is kept.
      if (!o.heads.empty() && o.heads.back() == head && o.bodies.back() == r.body) continue;
      o.heads.push_back(head);
      o.bodies.push_back(r.body);
    }
    return o;
  }

  // Declared first, so it is destroyed last, after both servers have gone.
  testing::NetStateGuard guard;
  FixtureServer plain;
  FixtureServer tls{&testing::SharedPki().Server()};
};

TEST_P(StackTableTest, BothStacksSendAndAnswerAlike) {
  FixtureServer& server = GetParam() ? tls : plain;
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + (GetParam() ? " over TLS" : " plain"));
    const Observed own = Run(c, server, true);
    const Observed lib = Run(c, server, false);
    EXPECT_EQ(own.heads, lib.heads);
    EXPECT_EQ(own.bodies, lib.bodies);
    EXPECT_EQ(own.outcome, lib.outcome);
    EXPECT_EQ(own.body, lib.body);
    EXPECT_EQ(own.contentType, lib.contentType);
    EXPECT_EQ(own.cookies, lib.cookies);
    EXPECT_EQ(own.file, lib.file);
  }
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, StackTableTest, ::testing::Bool());

// Spot checks that the table above is not comparing two wrong answers.
TEST(StackTableSanity, ExpectedAnswers) {
  testing::NetStateGuard guard;
  FixtureServer server;
  InstallHandlers(server);
  UseStack(false);
  CWHTTP w;
  std::string body;
  ASSERT_TRUE(w.SetUrl(server.Url("/gzip")));
  EXPECT_EQ(w.Get(body), 0);
  EXPECT_EQ(body, "inflated text");
  ASSERT_TRUE(w.SetUrl(server.Url("/r1")));
  EXPECT_EQ(w.Get(body), 0);
  // Proves four things at once: the relative Location was resolved, the query was kept, no body
  // was sent, and the cookie from the middle hop was returned.
  EXPECT_EQ(body, "GET from=r2 [] hop=2");
  // A redirect that was followed leaves no Location behind for the caller.
  EXPECT_EQ(w.Location(), "");
  ASSERT_TRUE(w.SetUrl(server.Url("/nul")));
  EXPECT_EQ(w.Get(body), 0);
  EXPECT_EQ(body, "one two");
  // Through the facade the receive time-out is the session's, in seconds.
  CHTTP_Chooser chooser;
  // The setter returns the earlier value. The first call gives the starting 20, and the last one
  // gives 30 while putting 20 back.
  EXPECT_EQ(chooser.SetReceiveTimeout(30), 20);
  EXPECT_EQ(CWHTTP::GetReceiveTimeout(), 30);
  EXPECT_EQ(chooser.SetReceiveTimeout(20), 30);
  UseStack(true);
}

// TLS sessions, on both stacks (true: the own one). Each request has a connection of
// its own, also where the server would keep it; the next connection to the same
// server name and port resumes the session the first one verified, and a session is
// never resumed once the trust that verified it is gone.
class ResumptionTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    UseStack(GetParam());
    tls.Handle("*", [](const FixtureRequest& r) { return FixtureResponse::Text("secure " + r.path); });
  }
  void TearDown() override { UseStack(true); }
  // Uses a new chooser for each call, so anything that carries over between two calls lives
  // outside the object. Gives the body on success and otherwise the word "status" or "failure".
  std::string Fetch(const std::string& url) {
    CHTTP_Chooser chooser;
    std::string body;
    EXPECT_TRUE(chooser.SetUrl(url));
    const std::string outcome = Outcome(GetParam(), chooser.Get(body));
    return outcome == "ok" ? body : outcome;
  }

  testing::NetStateGuard guard;
  FixtureServer tls{&testing::SharedPki().Server()};
};

TEST_P(ResumptionTest, NextConnectionToTheSameServerNameResumes) {
  // The server offers to keep connections open, yet four fetches must still make four connections;
  // without the offer that count would prove nothing.
  tls.SetKeepAlive(true);
  const std::string byName = std::string("https://") + testing::kFixtureHostName + ":" + std::to_string(tls.Port());
  EXPECT_EQ(Fetch(tls.Url("/a")), "secure /a");
  EXPECT_EQ(Fetch(tls.Url("/b")), "secure /b");
  // The count goes 0, 1, 1, 2: /a does a full handshake, /b resumes it, /c uses the host name and
  // starts afresh, and /d resumes the session of /c.
  EXPECT_EQ(tls.ResumedHandshakes(), 1);
  // The session verified for the address is not offered under another name.
  EXPECT_EQ(Fetch(byName + "/c"), "secure /c");
  EXPECT_EQ(tls.ResumedHandshakes(), 1);
  EXPECT_EQ(Fetch(byName + "/d"), "secure /d");
  EXPECT_EQ(tls.ResumedHandshakes(), 2);
  EXPECT_EQ(tls.Connections(), 4);
  for (const FixtureRequest& r : tls.Requests()) EXPECT_NE(r.head.find(" HTTP/1.0\r\n"), std::string::npos);
}

TEST_P(ResumptionTest, NoSessionOutlivesTheTrustThatVerifiedIt) {
  EXPECT_EQ(Fetch(tls.Url("/a")), "secure /a");
  NetSettings s = CurrentNetSettings();
  s.extraCaFile.clear();  // the test CA is no longer trusted
  ApplyNetSettings(s);
  EXPECT_EQ(Fetch(tls.Url("/b")), "failure");
  EXPECT_EQ(tls.ResumedHandshakes(), 0);
  // The second fetch failed during the handshake, so its request never reached the server and only
  // /a is in the log.
  EXPECT_EQ(tls.Requests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(BothStacks, ResumptionTest, ::testing::Bool());

// Talks to the library class directly, without the facade, so the exact result numbers can be
// checked. The session is opened before each test.
class WHttpTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(CWHTTP::OpenSession()); }
  testing::NetStateGuard guard;
  FixtureServer server;
  CWHTTP w;
  std::string body;
};

TEST_F(WHttpTest, StatusTimes65536AndTheOneAuthRetry) {
  InstallHandlers(server);
  ASSERT_TRUE(w.SetUrl(server.Url("/missing")));
  EXPECT_EQ(w.Get(body), 404 * 65536);
  EXPECT_EQ(body, "no such page");  // this stack reads the body of any answer
  ASSERT_TRUE(w.SetUrl(server.Url("/basic")));
  EXPECT_EQ(w.Get(body), 401 * 65536);
  // One request for /missing and one for /basic: without credentials a 401 is final and nothing is
  // sent again.
  EXPECT_EQ(server.Requests().size(), 2u);
  w.SetCredentials(std::string("u"), std::string("wrong"));
  server.ClearRequests();
  ASSERT_TRUE(w.SetUrl(server.Url("/basic")));
  EXPECT_EQ(w.Get(body), 401 * 65536);
  EXPECT_EQ(server.Requests().size(), 2u);  // sent twice at most
  EXPECT_EQ(w.Challenge(), "1");
}

TEST_F(WHttpTest, ContentLengthIsOneWithoutTheHeader) {
  InstallHandlers(server);
  ASSERT_TRUE(w.SetUrl(server.Url("/nolength")));
  EXPECT_EQ(w.Get(body), 0);
  EXPECT_EQ(w.ContentLength(), 1);
  // "until close" is 11 bytes. The received count is real even where the length falls back to 1,
  // so a caller must not take that 1 for the size.
  EXPECT_EQ(w.BytesReceived(), 11);
  ASSERT_TRUE(w.SetUrl(server.Url("/plain")));
  EXPECT_EQ(w.Get(body), 0);
  EXPECT_EQ(w.ContentLength(), 10);
}

TEST_F(WHttpTest, ErrorsMapOntoTheStacksNumbers) {
  InstallHandlers(server);
  ASSERT_TRUE(w.SetUrl(server.Url("/short")));
  EXPECT_EQ(w.Get(body), kWErrConnectionAborted);
  // The 9 bytes that did arrive are not handed out, so a caller cannot mistake a part for the
  // whole.
  EXPECT_EQ(body, "");
  ASSERT_TRUE(w.SetUrl(server.Url("/loop")));
  EXPECT_EQ(w.Get(body), kWErrRedirectFailed);
  ASSERT_TRUE(w.SetUrl(server.Url("/toftp")));
  EXPECT_EQ(w.Get(body), kWErrUnrecognizedScheme);  // no status part: 302 was not the answer
  ASSERT_TRUE(w.SetUrl(server.Url("/badgzip")));
  EXPECT_EQ(w.Get(body), kWErrDecodingFailed);
  // A line break in an address is refused when it is set, as it could add header lines to the
  // request. An unsupported scheme is accepted here and fails only when the request is made.
  EXPECT_FALSE(w.SetUrl("http://127.0.0.1/\r\nX: y"));
  ASSERT_TRUE(w.SetUrl("ftp://127.0.0.1/file"));
  EXPECT_EQ(w.Get(body), kWErrUnrecognizedScheme);
  // A port nobody listens on.
  {
    int port;
    {
      // The inner scope ends the server before the request is made, which leaves a port number
      // that was just in use and now has no listener.
      FixtureServer gone;
      port = gone.Port();
    }
    ASSERT_TRUE(w.SetUrl("http://127.0.0.1:" + std::to_string(port) + "/"));
    EXPECT_EQ(w.Get(body), kWErrCannotConnect);
  }
  EXPECT_EQ(WHttpErrorText(kWErrCannotConnect), "A connection with the server could not be established.");
  // An unknown number is shown in decimal and as eight hex digits: 4242 is 0x1092.
  EXPECT_EQ(WHttpErrorText(4242), "Error Code 4242 (0x00001092)");
  EXPECT_EQ(WHttpErrorText(0), "");
  EXPECT_EQ(WHttpErrorText(1 << 29 | 5), "");
}

// A redirect to any scheme but http and https is refused with each stack's scheme
// code, and nothing more is asked of the server: the Location is absolute, never a
// file name beside the page.
TEST(RedirectSchemes, RefusedWithTheSchemeCodeOnBothStacks) {
  testing::NetStateGuard guard;
  FixtureServer server;
  InstallHandlers(server);
  ASSERT_TRUE(CWHTTP::OpenSession());
  // New objects for each path and a cleared log make the count of 1 exact: the redirect itself was
  // fetched and no second request followed, neither a retry nor a relative path made from the
  // Location.
  for (const char* path : {"/toscript", "/todata", "/tofile", "/toftp"}) {
    SCOPED_TRACE(path);
    std::string body;
    server.ClearRequests();
    CHTTP own;
    ASSERT_TRUE(own.SetUrl(server.Url(path)));
    EXPECT_EQ(own.Get(body), kHttpBadScheme);
    EXPECT_EQ(server.Requests().size(), 1u);
    server.ClearRequests();
    CWHTTP lib;
    ASSERT_TRUE(lib.SetUrl(server.Url(path)));
    EXPECT_EQ(lib.Get(body), kWErrUnrecognizedScheme);
    EXPECT_EQ(server.Requests().size(), 1u);
  }
  // A folded Location holds a line break: refused on both, the same as the address.
  std::string body;
  server.ClearRequests();
  CHTTP own;
  ASSERT_TRUE(own.SetUrl(server.Url("/folded")));
  EXPECT_EQ(own.Get(body), kHttpBadUrl);
  CWHTTP lib;
  ASSERT_TRUE(lib.SetUrl(server.Url("/folded")));
  EXPECT_EQ(lib.Get(body), kWErrInvalidUrl);
  // The log was not cleared between the two objects, so 2 means one request from each stack.
  EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(WHttpTest, NoSessionOrNoUrlIs55) {
  CWHTTP fresh;
  // The session is open at this point, so it is the missing address that gives this code. A
  // refused empty address leaves the object in the same state.
  EXPECT_EQ(fresh.Get(body), kWErrNoSession);
  EXPECT_FALSE(fresh.SetUrl(""));
  EXPECT_EQ(fresh.Get(body), kWErrNoSession);
}

TEST_F(WHttpTest, TlsVerifiesPeerAndHostName) {
  // The server is given a pointer to the certificate, so the certificate is declared first and
  // outlives it.
  const testing::TestCertificate selfSigned = testing::SharedPki().SelfSigned();
  FixtureServer untrusted(&selfSigned);
  untrusted.Handle("*", [](const FixtureRequest&) { return FixtureResponse::Text("x"); });
  ASSERT_TRUE(w.SetUrl(untrusted.Url("/")));
  EXPECT_EQ(w.Get(body), kWErrInvalidCa);
  // Trusted CA, but a certificate for another name.
  const testing::TestCertificate other = testing::SharedPki().Issue({"other.example"}, {});
  FixtureServer wrongName(&other);
  wrongName.Handle("*", [](const FixtureRequest&) { return FixtureResponse::Text("x"); });
  ASSERT_TRUE(w.SetUrl(wrongName.Url("/")));
  // A wrong host name gives the same code as an unknown issuer; callers cannot tell the two apart
  // by number.
  EXPECT_EQ(w.Get(body), kWErrInvalidCa);
}

TEST_F(WHttpTest, PutRetriesAResetConnectionFiveTimes) {
  // Atomic because the listener's callback counts while this thread is blocked in Put.
  std::atomic<int> attempts{0};
  testing::LoopbackListener resetter([&](int fd) {
    char buf[4096];
    (void)::recv(fd, buf, sizeof buf, 0);
    ++attempts;
    // Linger switched on with a time of zero makes the close drop the connection with a reset
    // instead of an orderly end, which the client would report differently.
    linger l{1, 0};  // closing now sends a reset
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  });
  ASSERT_TRUE(w.SetUrl("http://127.0.0.1:" + std::to_string(resetter.Port()) + "/upload"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(w.Put(body, "data", 4), kWErrConnectionReset);
  EXPECT_EQ(attempts, 5);
  // Five attempts have four gaps between them, so at least 4000 ms means an average wait of a
  // second or more before each new try.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000));
}

TEST_F(WHttpTest, PutAnswered200IsSuccess) {
  server.Handle("/up", [](const FixtureRequest& r) { return FixtureResponse::Text(r.method + ":" + r.body); });
  ASSERT_TRUE(w.SetUrl(server.Url("/up")));
  // The length is passed along because the data holds a zero byte: 7 bytes must go out, not the 3
  // before it. The echoed body comes back with that zero as a blank, as with any text answer.
  EXPECT_EQ(w.Put(body, "abc\0def", 7), 0);
  EXPECT_EQ(body, std::string("PUT:abc def"));
  EXPECT_NE(server.Requests()[0].head.find("Content-Length: 7\r\n"), std::string::npos);
}

TEST_F(WHttpTest, CancelAllStopsARequestInProgress) {
  server.Handle("/slow", [](const FixtureRequest&) {
    FixtureResponse r = FixtureResponse::Text(std::string(100000, 'x'));
    // Sends 1000 bytes and then pauses for 5 seconds, so the cancel after 300 ms meets a transfer
    // that has begun and is waiting for data. Returning within 2 seconds shows that the wait
    // itself was broken off.
    r.stallAfter = 1000;
    r.stallMs = 5000;
    return r;
  });
  ASSERT_TRUE(w.SetUrl(server.Url("/slow")));
  std::thread canceller([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    CWHTTP::CancelAll();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(w.Get(body), kWErrCancelled);
  canceller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
  EXPECT_EQ(body, "");
  // Cancelled stays cancelled until the flag is cleared.
  ASSERT_TRUE(w.SetUrl(server.Url("/slow")));
  EXPECT_EQ(w.Get(body), kWErrCancelled);
  // The flag is global, so leaving it set would cancel the requests of later tests as well.
  g_HTTPCancel = 0;
}

TEST_F(WHttpTest, ReceiveTimeoutOfTheSession) {
  // The limit of 1 second lies well below the 3 second delay of the answer. It belongs to the
  // session and not to the object, so the end of the test sets it back to 20.
  EXPECT_EQ(CWHTTP::SetReceiveTimeout(1), 20);
  server.Handle("/stall", [](const FixtureRequest&) {
    FixtureResponse r = FixtureResponse::Text("late");
    r.delayMs = 3000;
    return r;
  });
  ASSERT_TRUE(w.SetUrl(server.Url("/stall")));
  EXPECT_EQ(w.Get(body), kWErrTimeout);
  EXPECT_EQ(CWHTTP::SetReceiveTimeout(20), 1);
  EXPECT_EQ(CWHTTP::GetReceiveTimeout(), 20);
}

TEST_F(WHttpTest, ProxyFromTheSettingsWithCredentialsOn407) {
  InstallHandlers(server);
  testing::FixtureProxy proxy("Basic cHU6cHA=");  // pu:pp
  FixtureServer secure(&testing::SharedPki().Server());
  InstallHandlers(secure);
  // The plain server comes first and the TLS one second, so the last head the proxy saw is that of
  // a tunnel, which the check on CONNECT relies on.
  for (FixtureServer* s : {&server, &secure}) {
    ASSERT_TRUE(w.SetUrl(s->Url("/plain"), proxy.Address(), std::string("pu"), std::string("pp")));
    EXPECT_EQ(w.Get(body), 0) << w.LastError();
    EXPECT_EQ(body, "plain body");
    // Setting the address again without credentials must forget the earlier ones, hence the 407.
    // For the TLS server the refusal comes from the CONNECT, and it is still reported as a status
    // and not as a connection error.
    ASSERT_TRUE(w.SetUrl(s->Url("/plain"), proxy.Address()));
    EXPECT_EQ(w.Get(body), 407 * 65536);
  }
  const auto heads = proxy.Heads();
  ASSERT_FALSE(heads.empty());
  EXPECT_NE(heads.back().find("CONNECT 127.0.0.1:"), std::string::npos);
}

TEST_F(WHttpTest, EnvironmentProxyStandsForTheSystemProxy) {
  InstallHandlers(server);
  testing::FixtureProxy proxy;
  // Sets the variables for the scope only.
  struct ProxyEnvironment {
    // The no_proxy variables are removed too, since one that lists the loopback address would send
    // the request past the proxy.
    explicit ProxyEnvironment(const std::string& proxy) {
      ::setenv("http_proxy", proxy.c_str(), 1);
      ::unsetenv("no_proxy");
      ::unsetenv("NO_PROXY");
    }
    ~ProxyEnvironment() { ::unsetenv("http_proxy"); }
  };
  {
    ProxyEnvironment env("http://" + proxy.Address());
    ASSERT_TRUE(w.SetUrl(server.Url("/plain")));
    EXPECT_EQ(w.Get(body), 0) << w.LastError();
  }
  ASSERT_EQ(proxy.Heads().size(), 1u);
  // A request meant for a proxy carries the full address in its request line, which tells it from
  // one sent straight to the server.
  EXPECT_NE(proxy.Heads()[0].find("GET " + server.Url("/plain")), std::string::npos);
}

TEST_F(WHttpTest, FailedFileDownloadKeepsTheEarlierFile) {
  InstallHandlers(server);
  const std::string file = PrivateTempFolder() + "whttp-keep-" + std::to_string(::getpid());
  WriteFileAtomic(file, "earlier");
  ASSERT_TRUE(w.SetUrl(server.Url("/missing")));
  EXPECT_EQ(w.GetToFile(file), 404 * 65536);
  EXPECT_EQ(ReadWholeFile(file).value_or(""), "earlier");
  ASSERT_TRUE(w.SetUrl(server.Url("/plain")));
  // The target lies below a regular file, so its folder cannot exist, and the error must be about
  // the path even though the server answers well.
  EXPECT_EQ(w.GetToFile(file + "/no/such/folder"), kWErrPathNotFound);
  ::unlink(file.c_str());
}

TEST_F(WHttpTest, SizeCapRefusesLargeAnswers) {
  // Lowers the limit to 64 for this test. The session is then opened again under the new settings,
  // before any request.
  testing::NetStateGuard small(64);
  ASSERT_TRUE(CWHTTP::OpenSession());
  server.Handle("/big", [](const FixtureRequest&) { return FixtureResponse::Text(std::string(100, 'b')); });
  server.Handle("/bomb", [](const FixtureRequest&) {
    // 1000 equal bytes compress to far less than 64, so the transfer alone stays under the limit.
    // The refusal shows that the inflated size is counted as well.
    FixtureResponse r = FixtureResponse::Text(testing::Gzip(std::string(1000, 'z')));
    r.headers.emplace_back("Content-Encoding", "gzip");
    return r;
  });
  ASSERT_TRUE(w.SetUrl(server.Url("/big")));
  EXPECT_EQ(w.Get(body), kWErrFileTooLarge);
  ASSERT_TRUE(w.SetUrl(server.Url("/bomb")));
  EXPECT_EQ(w.Get(body), kWErrFileTooLarge);
  EXPECT_EQ(body, "");
}

}  // namespace
}  // namespace cv
