// What the request log says of a request that did not come whole: an upload (or any
// body) that the client cut off before its announced end.
#include <sys/socket.h>

#include <string>
#include <thread>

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

}  // namespace
}  // namespace cv
