// Readers that take a large reply slowly, with pauses, or not at all: a reply is cut
// only once its client has taken nothing for the time-out, which the client's
// acknowledgements measure, not the service's writes (the kernel holds a few hundred
// KiB of the reply, so the service writes again only for every ~96 KiB the client
// takes). The time-out is shortened for the tests: its floor (60 s in service) far
// below a reader's pause and below the time between the service's writes to a slow
// reader, its term for every KiB still queued (10 s in service) long enough that
// neither comes near it.
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "../tools/sock_diag.h"
#include "http_server_fixture.h"

namespace cv {
namespace {

// A file streamed from disk, as the site's large files go out, and what the server
// logged of its requests.
class LoggedFileServer : public LogKeepingServer {
 public:
  static inline std::string path;
  static inline uint64_t size = 0;
  int HandleRequest() override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    SetStatus(200);
    SendHead("application/octet-stream", static_cast<int64_t>(size));
    SendBodyFile(fd, size);
    return 1;
  }
};

// A file of `size` bytes that no shift of itself matches, so that every byte is checked.
std::string FileOf(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4093) & 0xFF);
  return bytes;
}

class ReaderTest : public HttpServerTest {
 protected:
  void SetUp() override {
    HttpServerTest::SetUp();
    file_ = FileOf(1u << 20);
    LoggedFileServer::path = PrivateTempFolder() + "http-server-reader-file.bin";
    LoggedFileServer::size = file_.size();
    ASSERT_TRUE(WriteFileAtomic(LoggedFileServer::path, file_));
    LogKeepingServer::Forget();
  }
  void TearDown() override {
    ::unlink(LoggedFileServer::path.c_str());
    HttpServerTest::TearDown();
  }
  static std::unique_ptr<HttpServer> Serve(std::chrono::milliseconds floor, std::chrono::milliseconds perKiB) {
    ServerLimits limits;
    limits.writeIdle = floor;
    limits.writeIdlePerKiB = perKiB;
    return Serving(limits, [] { return std::make_unique<LoggedFileServer>(); });
  }
  // Connects and asks for the file.
  static int Ask(uint16_t port, int receiveBuffer = 0, const char* from = nullptr) {
    const int fd = LoopbackSocket(from, receiveBuffer);
    EXPECT_TRUE(ConnectToLoopback(fd, port));
    EXPECT_EQ(::send(fd, "GET /file HTTP/1.0\r\n\r\n", 22, MSG_NOSIGNAL), 22);
    return fd;
  }
  // Reads up to `most` bytes, as they come; the error that ended the reply, or 0 when
  // the server closed it.
  static int Read(int fd, std::string& into, size_t most, size_t step = 65536) {
    std::vector<char> buf(step);
    for (size_t got = 0; got < most;) {
      const ssize_t n = ::recv(fd, buf.data(), std::min(step, most - got), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return errno;
      if (n == 0) return 0;
      into.append(buf.data(), static_cast<size_t>(n));
      got += static_cast<size_t>(n);
    }
    return -1;  // not at its end yet
  }
  // The size of the head of the file's reply.
  size_t HeadSize() const {
    CServer head;
    head.SendHead("application/octet-stream", static_cast<int64_t>(file_.size()));
    return head.Output().size();
  }
  std::string file_;
};

// A reader that pauses far longer than the time-out's floor (as a reader pauses 70 s
// where the floor is 60 s), and one that takes a KiB at a time (as one at 1 KB/s, to
// which the service writes every 96 s or so): each gets the whole file, and no reply is
// cut. Before, the floor counted from the service's last write, and both were reset.
TEST_F(ReaderTest, AReaderThatPausesOrTakesALittleAtATimeGetsEveryByte) {
  const struct {
    const char* name;
    size_t before;                          // bytes read at once before the pause
    std::chrono::milliseconds pause;        // then nothing read for this long
    size_t step;                            // then read this much at a time
    std::chrono::microseconds betweenSteps;  // with this between
  } readers[] = {
      {"pauses", 100 << 10, std::chrono::milliseconds(1000), 65536, std::chrono::microseconds(0)},
      {"a KiB at a time", 0, std::chrono::milliseconds(0), 1024, std::chrono::microseconds(2000)},
  };
  const auto server = Serve(std::chrono::milliseconds(50), std::chrono::milliseconds(100));
  ASSERT_TRUE(server);
  for (const auto& r : readers) {
    SCOPED_TRACE(r.name);
    const int fd = Ask(server->Port());
    std::string reply;
    int end = Read(fd, reply, r.before);
    std::this_thread::sleep_for(r.pause);
    while (end < 0) {
      end = Read(fd, reply, r.step, r.step);
      if (end < 0 && r.betweenSteps.count() > 0) std::this_thread::sleep_for(r.betweenSteps);
    }
    ::close(fd);
    EXPECT_EQ(end, 0) << std::strerror(end);
    EXPECT_EQ(HeaderOf(reply, "Content-Length"), std::to_string(file_.size()));
    EXPECT_TRUE(BodyOf(reply) == file_) << BodyOf(reply).size() << " bytes of " << file_.size();
  }
  server->Shutdown(std::chrono::seconds(10));
  for (const LogRecord& r : LoggedFileServer::Logged()) EXPECT_EQ(r.note, "") << r.url;
}

// A reader that takes nothing: its reply holds little kernel memory (read from the
// kernel) and is reset once the client has taken nothing for the time-out for
// what the kernel still holds for it, and not before. The log says so in a line of its
// own, with the bytes the client took, which are the bytes it can read.
TEST_F(ReaderTest, AReaderThatTakesNothingIsCutAtTheLimitAndTheLogSaysSo) {
  constexpr auto kFloor = std::chrono::milliseconds(50), kPerKiB = std::chrono::milliseconds(5);
  const auto server = Serve(kFloor, kPerKiB);
  ASSERT_TRUE(server);
  // A small receive buffer: the client's side holds next to nothing of the reply.
  const int fd = Ask(server->Port(), 2048);
  for (int i = 0; i < 60000 && server->RepliesWaitingForClients() < 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(server->RepliesWaitingForClients(), 1u);
  std::vector<TcpSocketView> replies;
  for (const TcpSocketView& s : TcpSocketsOnPort(server->Port()))
    if (s.state == TCP_ESTABLISHED) replies.push_back(s);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_LE(replies[0].SendMemory(), 512u << 10) << "KiB in the kernel: " << replies[0].SendMemory() / 1024;
  const uint32_t queued = replies[0].sendQueue;
  EXPECT_GT(queued, 128u << 10);

  for (int i = 0; i < 600 && server->OpenConnections() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(server->OpenConnections(), 0u);
  std::string reply;
  EXPECT_EQ(Read(fd, reply, SIZE_MAX), ECONNRESET);
  ::close(fd);
  server->Shutdown(std::chrono::seconds(10));

  const std::vector<LogRecord> logged = LoggedFileServer::Logged();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0].status, 200);
  EXPECT_EQ(logged[0].note, "");
  const LogRecord& cut = logged[1];
  EXPECT_EQ(cut.method, "GET");
  EXPECT_EQ(cut.url, "/file");
  EXPECT_EQ(cut.status, 200);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(cut.note, m, std::regex(R"(\(cut after ([0-9]+) of ([0-9]+) bytes: nothing taken for ([0-9.]+) s\))")))
      << cut.note;
  EXPECT_EQ(std::stoull(m[1]), reply.size());
  EXPECT_EQ(std::stoull(m[2]), HeadSize() + file_.size());
  // Not before the limit for what the kernel held (less what the client's side may
  // have taken after the kernel was asked).
  const auto limit = kPerKiB * (static_cast<int>(queued / 1024) - 8);
  EXPECT_GE(cut.elapsedMs, static_cast<uint32_t>(limit.count())) << "queued " << queued / 1024 << " KiB";
  EXPECT_GE(std::stod(m[3]) * 1000, static_cast<double>(limit.count()));
}

// Every other way a reply ends before its end has its line too, with the bytes its
// client took and the reason: its client went (a reset), it was closed to make room for
// a newcomer while its client took nothing, or the service stopped. Before, none was
// logged.
TEST_F(ReaderTest, AReplyThatEndsEarlyForAnyReasonIsLoggedWithItsBytes) {
  enum class End { kClientGoes, kRoom, kStop };
  const struct {
    const char* name;
    End end;
    const char* why;
  } cases[] = {
      {"the client goes", End::kClientGoes, "the client went"},
      {"room for a newcomer", End::kRoom, "closed to make room for another client"},
      {"the service stops", End::kStop, "the service stopped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogKeepingServer::Forget();
    ServerLimits limits = TwoLoops(1);
    const auto server = Serving(limits, [] { return std::make_unique<LoggedFileServer>(); });
    ASSERT_TRUE(server);
    int fd = Ask(server->Port(), 2048);
    for (int i = 0; i < 60000 && server->RepliesWaitingForClients() < 1; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(server->RepliesWaitingForClients(), 1u);
    if (c.end == End::kClientGoes) {
      const linger abort{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      ::close(fd);
      fd = -1;
    } else if (c.end == End::kRoom) {
      // From another address: one that holds its share already takes nobody's place.
      const int newcomer = Ask(server->Port(), 0, "127.0.0.2");
      std::string reply;
      EXPECT_EQ(Read(newcomer, reply, SIZE_MAX), 0);
      EXPECT_TRUE(BodyOf(reply) == file_);
      ::close(newcomer);
    }
    if (c.end != End::kStop)
      for (int i = 0; i < 600 && server->OpenConnections() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server->Shutdown(std::chrono::milliseconds(c.end == End::kStop ? 100 : 10000));
    if (fd >= 0) ::close(fd);
    size_t cuts = 0;
    for (const LogRecord& r : LoggedFileServer::Logged()) {
      if (r.note.empty()) continue;
      ++cuts;
      EXPECT_NE(r.note.find(" of " + std::to_string(HeadSize() + file_.size()) + " bytes: " + c.why + ")"),
                std::string::npos)
          << r.note;
    }
    EXPECT_EQ(cuts, 1u);
  }
}

}  // namespace
}  // namespace cv
