#include "net/socket.h"

#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "net_test_support.h"

namespace cv {
namespace {

// A reading socket fed from the other end of a socket pair.
class SocketPairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    reader.Attach(fds[0]);
    writer = fds[1];
  }
  void TearDown() override {
    if (writer >= 0) ::close(writer);
    g_HTTPCancel = 0;
  }
  void Feed(const std::string& bytes, bool close = true) {
    ASSERT_EQ(::write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    if (close) {
      ::close(writer);
      writer = -1;
    }
  }
  CHttpBlockingSocket reader;
  int writer = -1;
};

TEST_F(SocketPairTest, HeaderLinesWithFoldingAndNul) {
  static const char kAnswer[] = "HTTP/1.0 200 OK\r\nX-A: one\r\n\ttwo\r\nX-B: a\0b\r\nX-C: c\n\r\nbody";
  Feed(std::string(kAnswer, sizeof kAnswer - 1));
  std::string line;
  ASSERT_EQ(reader.ReadHeaderLine(line, true), 1);
  EXPECT_EQ(line, "HTTP/1.0 200 OK");
  ASSERT_EQ(reader.ReadHeaderLine(line, false), 1);
  EXPECT_EQ(line, "X-A: one\r\n\ttwo");  // a folded header keeps its CR LF and tab
  ASSERT_EQ(reader.ReadHeaderLine(line, false), 1);
  EXPECT_EQ(line, "X-B: a b");
  ASSERT_EQ(reader.ReadHeaderLine(line, false), 1);
  EXPECT_EQ(line, "X-C: c");
  ASSERT_EQ(reader.ReadHeaderLine(line, false), 1);
  EXPECT_EQ(line, "");
  std::string body;
  EXPECT_EQ(reader.ReadAll(body, false, 100), 4);
  EXPECT_EQ(body, "body");
  EXPECT_EQ(reader.ReadHeaderLine(line, false), 2);  // closed
}

TEST_F(SocketPairTest, FirstLineIsNeverContinued) {
  Feed("HTTP/1.0 200 OK\r\n X-A: b\r\n");
  std::string line;
  ASSERT_EQ(reader.ReadHeaderLine(line, true), 1);
  EXPECT_EQ(line, "HTTP/1.0 200 OK");
}

TEST_F(SocketPairTest, ReadAllRawKeepsNulAndStopsAtTheLimit) {
  Feed(std::string("a\0b\0cdef", 8));
  std::string raw;
  EXPECT_EQ(reader.ReadAll(raw, true, 5), 5);
  EXPECT_EQ(raw, std::string("a\0b\0c", 5));
}

TEST_F(SocketPairTest, ReadAllTextDropsByteOrderMark) {
  Feed("\xEF\xBB\xBFpage");
  std::string text;
  EXPECT_EQ(reader.ReadAllText(text, 100), 7);
  EXPECT_EQ(text, "page");
}

TEST_F(SocketPairTest, OverlongHeaderLineIsRefused) {
  std::thread feeder([this] {
    const std::string big(CHttpBlockingSocket::kMaxHeaderLine + 10, 'x');
    (void)!::write(writer, big.data(), big.size());
  });
  std::string line;
  EXPECT_EQ(reader.ReadHeaderLine(line, false), 2);
  feeder.join();
}

TEST_F(SocketPairTest, SilentPeerTimesOut) {
  reader.SetTimeout(1);
  std::string line;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(reader.ReadHeaderLine(line, true), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  char buf[8];
  try {
    reader.Receive(buf, sizeof buf, 1);
    FAIL() << "no time-out";
  } catch (const CBlockingSocketException& e) {
    EXPECT_EQ(e.Operation(), "select timeout");
    EXPECT_EQ(e.Code(), 11002);
  }
}

TEST_F(SocketPairTest, CancelAllWakesABlockedReaderAtOnce) {
  std::string line;
  int rc = -1;
  const auto start = std::chrono::steady_clock::now();
  std::thread t([&] { rc = reader.ReadHeaderLine(line, true); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  CBlockingSocket::CancelAll();
  t.join();
  EXPECT_EQ(rc, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_TRUE(reader.IsOpen());  // only the owner closes it
  reader.Close();
  EXPECT_FALSE(reader.IsOpen());
}

TEST_F(SocketPairTest, CancelEndsAnUploadEarly) {
  // Nobody reads the other end, so the write blocks once the buffers are full.
  const std::string big(8 << 20, 'x');
  int sent = -1;
  std::thread t([&] { sent = reader.Write(big.data(), static_cast<int>(big.size())); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto start = std::chrono::steady_clock::now();
  CBlockingSocket::CancelAll();
  t.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_GE(sent, 0);
  EXPECT_LT(sent, static_cast<int>(big.size()));
}

TEST_F(SocketPairTest, SendToAClosedPeerRaisesSend) {
  ::close(writer);
  writer = -1;
  const std::string data(4096, 'x');
  try {
    reader.Write(data.data(), static_cast<int>(data.size()));
    FAIL() << "sent";
  } catch (const CBlockingSocketException& e) {
    EXPECT_EQ(e.Operation(), "Send");
    EXPECT_EQ(e.Code(), kErrConnReset);
  }
}

TEST(Socket, ExceptionMessages) {
  EXPECT_EQ(CBlockingSocketException("Connect", 10061).GetErrorMessage(), "Connect got 10061");
  EXPECT_EQ(CBlockingSocketException("Create", 0).GetErrorMessage(), "Create error");
  char small[6];
  EXPECT_TRUE(CBlockingSocketException("Connect", 10061).GetErrorMessage(small, sizeof small));
  EXPECT_STREQ(small, "Conne");
}

// The numbers keep the other platform's numbering, which callers test; a log line adds
// the system's own words, so that a reader need not know that numbering.
TEST(Socket, LogTextSaysTheErrorInWords) {
  struct Row {
    const char* operation;
    int code;
    std::string detail;
    std::string expected;
  } rows[] = {
      {"Connect", kErrConnRefused, "", std::string("Connect got 10061: ") + std::strerror(ECONNREFUSED)},
      {"Receive", kErrConnReset, "", std::string("Receive got 10054: ") + std::strerror(ECONNRESET)},
      {"Connect", kErrTimedOut, "", std::string("Connect got 10060: ") + std::strerror(ETIMEDOUT)},
      {"Connect", kErrHostUnreachable, "", std::string("Connect got 10065: ") + std::strerror(EHOSTUNREACH)},
      {"Connect", kErrHostNotFound, "", std::string("Connect got 11001: ") + ::gai_strerror(EAI_NONAME)},
      {"Connect", SocketErrorFromErrno(EACCES), "", "Connect got " + std::to_string(20000 + EACCES) + ": " +
                                                       std::strerror(EACCES)},
      {"Connect", kErrCertificate, "unable to get local issuer certificate",
       "Connect got 12045: the server's certificate could not be verified (unable to get local issuer certificate)"},
      {"Create", 0, "", "Create error"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(SocketLogText(CBlockingSocketException(r.operation, r.code, r.detail)), r.expected) << r.code;
}

TEST(Socket, DottedAddresses) {
  EXPECT_TRUE(CBlockingSocket::IsDottedAddress("127.0.0.1"));
  EXPECT_FALSE(CBlockingSocket::IsDottedAddress("localhost"));
  EXPECT_FALSE(CBlockingSocket::IsDottedAddress(""));
  EXPECT_THROW(CBlockingSocket::ParseDottedAddress("1.2.3", 80), CBlockingSocketException);
  const sockaddr_in a = CBlockingSocket::ParseDottedAddress("127.0.0.1", 8080);
  EXPECT_EQ(ntohs(a.sin_port), 8080);
}

TEST(Socket, RefusedConnectionRaisesConnectWithItsNumber) {
  // A port that was just free: nothing listens there.
  int port = 0;
  {
    testing::FixtureServer server;
    port = server.Port();
  }
  CBlockingSocket s;
  s.Create();
  try {
    s.Connect(CBlockingSocket::ParseDottedAddress("127.0.0.1", static_cast<uint16_t>(port)), "");
    FAIL() << "connected";
  } catch (const CBlockingSocketException& e) {
    EXPECT_EQ(e.Operation(), "Connect");
    EXPECT_EQ(e.Code(), kErrConnRefused);
  }
}

TEST(Socket, UnknownHostRaisesGetHostByName) {
  try {
    CBlockingSocket::ResolveHost("no-such-host.invalid", 80);
    FAIL() << "resolved";
  } catch (const CBlockingSocketException& e) {
    EXPECT_EQ(e.Operation(), "GetHostByName");
    EXPECT_TRUE(e.Code() == kErrHostNotFound || e.Code() == kErrTryAgain || e.Code() == kErrNoData ||
                e.Code() == kErrNoRecovery)
        << e.Code();
  }
}

TEST(Socket, ErrnoMapping) {
  EXPECT_EQ(SocketErrorFromErrno(ECONNREFUSED), 10061);
  EXPECT_EQ(SocketErrorFromErrno(ECONNRESET), 10054);
  EXPECT_EQ(SocketErrorFromErrno(ETIMEDOUT), 10060);
  EXPECT_EQ(SocketErrorFromErrno(EMFILE), 10024);
  EXPECT_EQ(SocketErrorFromErrno(ENOBUFS), 10055);
}

}  // namespace
}  // namespace cv
