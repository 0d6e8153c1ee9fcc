#include "net/http_chooser.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "free_port.h"
#include "net_test_support.h"
#include "platform/secret_store.h"
#include "platform/settings_store.h"
#include "store/registry_settings.h"

namespace cv {
namespace {

using testing::FixtureRequest;
using testing::FixtureResponse;
using testing::FixtureServer;

class ChooserTest : public ::testing::Test {
 protected:
  testing::NetStateGuard guard;
  FixtureServer server;
};

TEST_F(ChooserTest, FreshChooserPushesNoChallenge) {
  CHTTP_Chooser c;
  EXPECT_EQ(c.Challenge(), "1");
  c.SyncSession(0);
  EXPECT_EQ(c.OwnStack().Challenge(), "");
  c.SetChallenge("abc", "http://h.com:80");  // 3 characters: never pushed either
  c.SyncSession(0);
  EXPECT_EQ(c.OwnStack().Challenge(), "");
  c.SyncSession(1);
  EXPECT_EQ(c.Challenge(), "1");
}

TEST_F(ChooserTest, EmptyUrlChangesNothing) {
  server.Handle("*", [](const FixtureRequest&) { return FixtureResponse::Text("x", "text/plain"); });
  CHTTP_Chooser c;
  std::string body;
  ASSERT_TRUE(c.SetUrl(server.Url("/a")));
  ASSERT_EQ(c.Get(body), kHttpOk);
  EXPECT_FALSE(c.SetUrl(""));
  EXPECT_EQ(c.Url(), server.Url("/a"));
  EXPECT_EQ(c.ContentType(), "text/plain");
  EXPECT_EQ(c.ContentLength(), 1);
}

TEST_F(ChooserTest, ReceiveTimeoutStartsAtTwenty) {
  CHTTP_Chooser c;
  EXPECT_EQ(c.SetReceiveTimeout(30), 20);
  EXPECT_EQ(c.SetReceiveTimeout(20), 30);
}

TEST_F(ChooserTest, CookiesSurviveAStackSwitch) {
  server.Handle("/login", [](const FixtureRequest&) {
    FixtureResponse r = FixtureResponse::Text("in");
    r.headers.emplace_back("Set-Cookie", "session=s1; Path=/");
    return r;
  });
  server.Handle("/page", [](const FixtureRequest& r) { return FixtureResponse::Text(r.Header("Cookie").value_or("")); });
  CHTTP_Chooser c;
  std::string body;
  ASSERT_TRUE(c.SetUrl(server.Url("/login")));
  ASSERT_EQ(c.Get(body), kHttpOk);
  EXPECT_EQ(c.Cookies().Find("session"), "s1");

  NetSettings s = CurrentNetSettings();
  s.dontUseWinsock = 1;
  ApplyNetSettings(s);
  EXPECT_EQ(g_bUseOwnSockets, 0);
  ASSERT_TRUE(c.SetUrl(server.Url("/page")));
  ASSERT_EQ(c.Get(body), kHttpOk);
  EXPECT_EQ(body, "session=s1");
  s.dontUseWinsock = 0;
  ApplyNetSettings(s);
  EXPECT_EQ(g_bUseOwnSockets, 1);
}

TEST_F(ChooserTest, SessionHandsOverToAnotherChooser) {
  server.Handle("/private", [](const FixtureRequest& r) {
    if (r.Header("Authorization") == "Basic dTpw") return FixtureResponse::Text(r.Header("Cookie").value_or(""));
    FixtureResponse d;
    d.status = 401;
    d.headers.emplace_back("WWW-Authenticate", "Basic realm=\"r\"");
    d.headers.emplace_back("Set-Cookie", "k=v");
    return d;
  });
  CHTTP_Chooser login;
  login.SetCredentials("u", "p");
  std::string body;
  ASSERT_TRUE(login.SetUrl(server.Url("/private")));
  ASSERT_EQ(login.Get(body), kHttpOk);
  EXPECT_EQ(login.Challenge(), "Basic realm=\"r\"");

  CHTTP_Chooser job;
  job.Cookies() = login.Cookies();
  job.SetChallenge(login.Challenge(), login.ChallengeOrigin());
  job.SetCredentials(login.User(), login.Password());
  server.ClearRequests();
  ASSERT_TRUE(job.SetUrl(server.Url("/private")));
  ASSERT_EQ(job.Get(body), kHttpOk);
  EXPECT_EQ(body, "k=v");
  EXPECT_EQ(server.Requests().size(), 1u);  // no new 401 round
}

TEST_F(ChooserTest, SocketExceptionsBecomeAFailureCode) {
  NetSettings s;
  s.extraCaFile = "/nonexistent/ca.pem";
  ApplyNetSettings(s);
  CHTTP_Chooser c;
  std::string body;
  ASSERT_TRUE(c.SetUrl("https://127.0.0.1:" + std::to_string(server.Port()) + "/"));
  EXPECT_EQ(c.Get(body), kHttpFailed);
  EXPECT_NE(c.LastError().find("SSL_CTX_new"), std::string::npos) << c.LastError();
  EXPECT_EQ(c.Url(), "https://127.0.0.1:" + std::to_string(server.Port()) + "/");
}

// A refused connection is said in the system's words, after the number.
TEST_F(ChooserTest, ARefusedConnectionIsSaidInWords) {
  CHTTP_Chooser c;
  std::string body;
  ASSERT_TRUE(c.SetUrl("http://127.0.0.1:" + std::to_string(test::FreeLoopbackPort()) + "/"));
  EXPECT_NE(c.Get(body), kHttpOk);
  EXPECT_NE(c.LastError().find(std::string("10061: ") + std::strerror(ECONNREFUSED)), std::string::npos)
      << c.LastError();
}

TEST_F(ChooserTest, UploadToAPeerThatHungUpFailsWithoutEndingTheProgram) {
  for (bool useTls : {false, true}) {
    FixtureServer target(useTls ? &testing::SharedPki().Server() : nullptr);
    target.CloseAfterHead("/upload");
    const std::string big(4 << 20, 'u');
    CHTTP_Chooser c;
    std::string body;
    ASSERT_TRUE(c.SetUrl(target.Url("/upload")));
    EXPECT_EQ(c.Post(body, big.c_str()), kHttpFailed) << useTls;
    EXPECT_NE(c.LastError().find("Send"), std::string::npos) << c.LastError();
  }
}

TEST_F(ChooserTest, PostAndGetToFileThroughTheFacade) {
  server.Handle("/form", [](const FixtureRequest& r) { return FixtureResponse::Text(r.body); });
  CHTTP_Chooser c;
  std::string body;
  ASSERT_TRUE(c.SetUrl(server.Url("/form")));
  ASSERT_EQ(c.Post(body, "a=1&b=2"), kHttpOk);
  EXPECT_EQ(body, "a=1&b=2");
  EXPECT_EQ(c.BytesReceived(), 7);
  const std::string path = PrivateTempFolder() + "net-chooser-" + std::to_string(::getpid()) + ".txt";
  ASSERT_TRUE(c.SetUrl(server.Url("/form")));
  ASSERT_EQ(c.GetToFile(path), kHttpOk);
  std::string content = ReadWholeFile(path).value_or("missing");
  EXPECT_EQ(content, "");
  ::unlink(path.c_str());
}

// The per-request body cap, through the facade on either stack (true: libcurl).
class ChooserBodyCapTest : public ::testing::TestWithParam<bool> {
 protected:
  void UseStack(size_t processCap) {
    NetSettings s = CurrentNetSettings();
    s.maxBodyBytes = processCap;
    s.dontUseWinsock = GetParam() ? 1 : 0;
    ApplyNetSettings(s);
  }
  // The size-cap result of the stack under test.
  int CapCode() const { return GetParam() ? int(kWErrFileTooLarge) : int(kHttpFailed); }

  testing::NetStateGuard guard;
  FixtureServer server;
};

// Far more than the socket buffers of both ends take: the server can only send it
// whole when the client reads it all.
const std::string& HugeBody() {
  static const std::string body(24 << 20, 'h');
  return body;
}

TEST_P(ChooserBodyCapTest, AnswerOverTheCapIsRefusedAndTheDownloadStopsEarly) {
  UseStack(NetSettings::kDefaultMaxBodyBytes);
  constexpr size_t kCap = 64 << 10;
  const std::string inflatesBig = testing::Gzip(std::string(1 << 20, 'z'));
  server.Handle("/announced", [](const FixtureRequest&) { return FixtureResponse::Text(HugeBody()); });
  server.Handle("/unannounced", [](const FixtureRequest&) {
    FixtureResponse r = FixtureResponse::Text(HugeBody());
    r.contentLength = false;
    return r;
  });
  server.Handle("/gzip", [&](const FixtureRequest&) {
    FixtureResponse r = FixtureResponse::Text(inflatesBig);
    r.headers.emplace_back("Content-Encoding", "gzip");
    return r;
  });
  server.Handle("/fits", [](const FixtureRequest&) {
    FixtureResponse r = FixtureResponse::Text(std::string(kCap, 'f'));
    r.contentLength = false;
    return r;
  });

  CHTTP_Chooser c;
  c.SetMaxBodyBytes(kCap);
  std::string body;
  int cutShort = 0;
  for (const char* path : {"/announced", "/unannounced"}) {
    ASSERT_TRUE(c.SetUrl(server.Url(path)));
    body = "stale";
    EXPECT_EQ(c.Get(body), CapCode()) << path;
    EXPECT_TRUE(c.OverSizeCap()) << path;
    EXPECT_TRUE(body.empty()) << path << ": " << body.size() << " bytes kept";
    EXPECT_LE(c.BytesReceived(), static_cast<long long>(kCap) + 1) << path;
    ASSERT_TRUE(server.WaitUntilServed()) << path;
    EXPECT_EQ(server.AnswersCutShort(), ++cutShort) << path << ": the client read the whole body";
  }
  ASSERT_TRUE(c.SetUrl(server.Url("/gzip")));
  EXPECT_EQ(c.Get(body), CapCode());
  EXPECT_TRUE(c.OverSizeCap());
  EXPECT_EQ(body, "");

  // A body of exactly the cap passes; another failure is no size-cap failure.
  ASSERT_TRUE(c.SetUrl(server.Url("/fits")));
  EXPECT_EQ(c.Get(body), 0);
  EXPECT_EQ(body.size(), kCap);
  EXPECT_FALSE(c.OverSizeCap());
  ASSERT_TRUE(c.SetUrl(server.Url("/missing")));
  EXPECT_NE(c.Get(body), 0);
  EXPECT_FALSE(c.OverSizeCap());

  // 0: only the process-wide cap again, for the following requests.
  c.SetMaxBodyBytes(0);
  ASSERT_TRUE(c.SetUrl(server.Url("/gzip")));
  EXPECT_EQ(c.Get(body), 0);
  EXPECT_EQ(body.size(), size_t(1) << 20);
}

TEST_P(ChooserBodyCapTest, TheSmallerOfRequestAndProcessCapHolds) {
  UseStack(4096);
  server.Handle("*", [](const FixtureRequest& r) {
    return FixtureResponse::Text(std::string(std::stoul(r.path.substr(1)), 'b'));
  });
  struct Case {
    size_t requestCap;
    size_t bodySize;
    bool ok;
  } const cases[] = {
      {0, 4096, true},      {0, 4097, false},     // the process-wide cap alone
      {65536, 4097, false},                       // a larger request cap does not lift it
      {1000, 1000, true},   {1000, 1001, false},  // a smaller one holds
  };
  for (const Case& k : cases) {
    CHTTP_Chooser c;
    c.SetMaxBodyBytes(k.requestCap);
    std::string body;
    ASSERT_TRUE(c.SetUrl(server.Url("/" + std::to_string(k.bodySize))));
    const int rc = c.Get(body);
    EXPECT_EQ(rc, k.ok ? 0 : CapCode()) << k.requestCap << " " << k.bodySize;
    EXPECT_EQ(body.size(), k.ok ? k.bodySize : 0u) << k.requestCap << " " << k.bodySize;
  }
}

INSTANTIATE_TEST_SUITE_P(OwnAndLibraryStack, ChooserBodyCapTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Library" : "Own"; });

TEST(NetSettingsTest, ReadFromTheStoreAndProxyGetters) {
  const std::string path = PrivateTempFolder() + "net-settings-" + std::to_string(::getpid());
  ::unlink(path.c_str());
  SettingsStore store(path);
  store.Set(kNetSettingsKey, "DontUseWinsock", RegValue::Dword(1));
  store.Set(kNetSettingsKey, "ExtraCaFile", RegValue::Str(testing::SharedPki().CaFile()));
  store.Set(kNetSettingsKey, "MaxDownloadBytes", RegValue::Dword(1000000));
  store.Set(kNetSettingsKey, "bUseProxyAuth", RegValue::Dword(1));
  store.Set(kNetSettingsKey, "proxyUName", RegValue::Str("pu"));
  store.Set(kNetSettingsKey, "proxyPwd", RegValue::Str("pp"));
  NetSettings base;
  base.proxy.useProxy = true;
  base.proxy.host = "proxy.lan";
  const NetSettings s = LoadNetSettings(store, base);
  EXPECT_EQ(s.dontUseWinsock, 1u);
  EXPECT_EQ(s.extraCaFile, testing::SharedPki().CaFile());
  EXPECT_EQ(s.maxBodyBytes, 1000000u);
  EXPECT_EQ(s.proxy.host, "proxy.lan");

  ApplyNetSettings(s);
  EXPECT_EQ(GetProxyAddress(true), "proxy.lan:80");
  EXPECT_EQ(GetProxyAddress(false), "");
  EXPECT_EQ(GetProxyUserName(), "pu");
  EXPECT_EQ(GetProxyPassword(), "pp");
  NetSettings off = s;
  off.proxy.useAuth = false;
  ApplyNetSettings(off);
  EXPECT_FALSE(GetProxyUserName());
  EXPECT_FALSE(GetProxyPassword());

  SettingsStore missing(path + "-missing");
  const NetSettings empty = LoadNetSettings(missing);
  EXPECT_EQ(empty.dontUseWinsock, 0u);
  EXPECT_EQ(empty.maxBodyBytes, NetSettings::kDefaultMaxBodyBytes);
  // Once the settings record has moved the proxy password out of the registry, it
  // comes from the secret store.
  ASSERT_TRUE(SecretStore::Default().Store(kProxyPasswordSecret, "from-store"));
  EXPECT_EQ(LoadNetSettings(missing).proxy.password, "from-store");
  EXPECT_EQ(LoadNetSettings(store).proxy.password, "pp");  // not yet moved: registry value
  SecretStore::Default().Delete(kProxyPasswordSecret);
  testing::NetStateGuard restore;
  ::unlink(path.c_str());
}

}  // namespace
}  // namespace cv
