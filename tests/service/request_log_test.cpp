// What the request log says of a request whose body did not come whole: cut off by
// the client before its announced end, too slow, or closed to make room.
#include <sys/socket.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http_server_fixture.h"
#include "service_fixture.h"

namespace cv {
namespace {

class IncompleteRequestLogTest : public ServiceFixture {
 protected:
  // The log lines of `method` requests so far.
  size_t LinesOf(const std::string& method) {
    const std::string log = LogText(), key = "\"" + method + "\" - ";
    size_t count = 0;
    for (size_t at = 0; (at = log.find(key, at)) != std::string::npos; at += key.size()) ++count;
    return count;
  }
  // The status of the last log line of `method`; 0 for none.
  int LastStatusOf(const std::string& method) {
    const std::string log = LogText(), key = "\"" + method + "\" - ";
    const size_t at = log.rfind(key);
    return at == std::string::npos ? 0 : std::atoi(log.c_str() + at + key.size());
  }
};

// An upload cut off before its announced end, by a reset or by the client's end of
// sending, after 10 KiB, one byte short, or halfway through 1 KiB and 1 MiB (a body
// kept in a file): nothing is stored, the article already there stays byte for byte as
// it was, and the log says the request came incomplete (400). Before, it said 404, as
// if the article were not there. So for the body of a POST.
TEST_F(IncompleteRequestLogTest, AnUploadCutOffBeforeItsEndIsLoggedIncompleteAndTheArticleStaysAsItWas) {
  SetCredential();
  Start();
  const std::string article = "Articles/20250101/Art00001_20250101.htm";
  const std::string published = "<html><body>the article as published</body></html>";
  Write(article, published);
  const struct {
    const char* name;
    const char* method;
    size_t announced, sent;
    bool reset;
  } cases[] = {
      {"reset after 10 KiB", "PUT", 100 << 10, 10 << 10, true},
      {"end of sending after 10 KiB", "PUT", 100 << 10, 10 << 10, false},
      {"end of sending one byte short", "PUT", 1000, 999, false},
      {"end of sending halfway through 1 KiB", "PUT", 1024, 512, false},
      {"end of sending halfway through 1 MiB", "PUT", 1 << 20, 512 << 10, false},
      {"reset halfway through 1 MiB", "PUT", 1 << 20, 512 << 10, true},
      {"a POST's end of sending halfway", "POST", 1024, 512, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = LinesOf(c.method);
    const int fd = ConnectLoopback(port_);
    ASSERT_GE(fd, 0);
    const std::string bytes = std::string(c.method) + " /20250101/Art00001_20250101.htm HTTP/1.0\r\nAuthorization: Basic " +
                              kToken + "\r\nContent-Length: " + std::to_string(c.announced) + "\r\n\r\n" +
                              std::string(c.sent, 'x');
    for (size_t sent = 0; sent < bytes.size();) {
      const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      ASSERT_GT(n, 0);
      sent += static_cast<size_t>(n);
    }
    if (c.reset) {
      const linger abort{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    } else {
      ::shutdown(fd, SHUT_WR);
      EXPECT_EQ(ReadToClose(fd), "");  // no reply; the line is written before the close
    }
    ::close(fd);
    // Until the request's line is there (a generous bound: it takes milliseconds).
    for (int i = 0; i < 3000 && LinesOf(c.method) == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(LinesOf(c.method), before + 1);
    EXPECT_EQ(LastStatusOf(c.method), 400) << LogText();
    EXPECT_EQ(ReadWholeFile(root_ + "/" + article), published);
  }
  EXPECT_EQ(BodyOf(Get("/Articles/20250101/Art00001_20250101.htm")), published);
}

// A server that answers any complete request and keeps what it logged.
class LoggingServer : public LogKeepingServer {
 public:
  int HandleRequest() override {
    SendHead("text/plain", 4);
    Send("page");
    return 1;
  }
  int HandlePost() override { return HandleRequest(); }
};

// Every way a body can fail to come whole, at the server, logged by who ended it: the
// client (its end of sending, 400), the server because it came too slowly (408), or
// because the server closed it, as the connection that had waited longest for its
// request, to make room for a newcomer (408, and the newcomer is answered). Before,
// each was logged 404.
TEST_F(HttpServerTest, ABodyThatDoesNotComeWholeIsLoggedByWhoEndedIt) {
  const struct {
    const char* name;
    ServerLimits limits;
    bool clientEnds;
    bool newcomer;
    int status;
  } cases[] = {
      {"the client ends it", TwoLoops(16), true, false, 400},
      {"too slow", [] {
         ServerLimits l = TwoLoops(16);
         l.bodyGrace = std::chrono::milliseconds(100);
         l.minBodyRate = 1 << 20;
         return l;
       }(), false, false, 408},
      {"closed to make room", TwoLoops(1), false, true, 408},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogKeepingServer::Forget();
    const auto served = Serving(c.limits, [] { return std::make_unique<LoggingServer>(); });
    ASSERT_TRUE(served);
    const int fd = ConnectLoopback(served->Port());
    ASSERT_GE(fd, 0);
    const std::string partial = "POST /form HTTP/1.0\r\nContent-Length: 1000\r\n\r\nhalf";
    ASSERT_EQ(::send(fd, partial.data(), partial.size(), MSG_NOSIGNAL), static_cast<ssize_t>(partial.size()));
    // Until its body is awaited (its head has been read).
    for (int i = 0; i < 30000 && served->Descriptors()->Held() < 2; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (c.clientEnds) ::shutdown(fd, SHUT_WR);
    std::string newcomer;
    if (c.newcomer) newcomer = RawRequest(served->Port(), "GET /x HTTP/1.0\r\n\r\n", "127.0.0.2");
    EXPECT_EQ(ReadToClose(fd), "");  // closed without a reply, its line written before
    ::close(fd);
    if (c.newcomer) {
      EXPECT_EQ(BodyOf(newcomer), "page");
    }
    served->Shutdown(std::chrono::seconds(10));
    const std::vector<LogRecord> logged = LoggingServer::Logged();
    size_t posts = 0;
    for (const LogRecord& r : logged) {
      if (r.method != "POST") continue;
      ++posts;
      EXPECT_EQ(r.status, c.status);
    }
    EXPECT_EQ(posts, 1u);
  }
}

}  // namespace
}  // namespace cv
