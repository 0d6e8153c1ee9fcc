// What the server leaves to the kernel, read back from the kernel itself: the memory a
// reply holds while its client reads nothing, and how many connects its listening
// sockets keep waiting before it accepts them.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "../tools/sock_diag.h"
#include "http_server_fixture.h"

namespace cv {
namespace {

// The connections of a server on `port`, or its listening sockets, as the kernel sees them.
std::vector<TcpSocketView> ServerSockets(uint16_t port, uint8_t state) {
  std::vector<TcpSocketView> found;
  for (const TcpSocketView& s : TcpSocketsOnPort(port))
    if (s.state == state) found.push_back(s);
  return found;
}

// Eight megabytes from a file of the test's, as the site's large files go out.
class BigFileServer : public CServer {
 public:
  static inline std::string path;
  int HandleRequest() override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    SendHead("application/octet-stream", static_cast<int64_t>(BigOrPageServer::kBig));
    SendBodyFile(fd, BigOrPageServer::kBig);
    return 1;
  }
};

// Readers that ask for eight megabytes and read nothing, with a receive buffer of 2 KiB:
// once each reply has filled what its socket takes, the kernel holds at most 512 KiB for
// it (by itself the kernel would size the send buffer up to 4 MiB and fill it), so the
// cap on connections bounds their memory too. From memory and from a file alike.
TEST_F(HttpServerTest, AReplyItsClientDoesNotReadHoldsLittleKernelMemory) {
  constexpr size_t kReaders = 8;
  constexpr uint32_t kMost = 512u << 10;
  BigFileServer::path = PrivateTempFolder() + "http-server-kernel-big.bin";
  ASSERT_TRUE(WriteFileAtomic(BigFileServer::path, std::string(BigOrPageServer::kBig, 'f')));
  for (const bool fromFile : {false, true}) {
    SCOPED_TRACE(fromFile ? "from a file" : "from memory");
    const auto served = Serving(ServerLimits{}, [fromFile]() -> std::unique_ptr<CServer> {
      if (fromFile) return std::make_unique<BigFileServer>();
      return std::make_unique<BigOrPageServer>();
    });
    ASSERT_TRUE(served);
    HttpServer& server = *served;
    std::vector<int> readers;
    for (size_t i = 0; i < kReaders; ++i) {
      const std::string from = "127.0.0." + std::to_string(2 + i % 4);
      readers.push_back(LoopbackSocket(from.c_str(), 2048));
      ASSERT_TRUE(ConnectToLoopback(readers.back(), server.Port()));
      ASSERT_EQ(::send(readers.back(), "GET /big HTTP/1.0\r\n\r\n", 21, MSG_NOSIGNAL), 21);
    }
    // Until every reply has filled what its socket takes and waits for its reader (a
    // generous bound: it takes milliseconds).
    for (int i = 0; i < 60000 && server.RepliesWaitingForClients() < kReaders; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(server.RepliesWaitingForClients(), kReaders);
    const std::vector<TcpSocketView> replies = ServerSockets(server.Port(), TCP_ESTABLISHED);
    ASSERT_EQ(replies.size(), kReaders);
    for (const TcpSocketView& r : replies)
      EXPECT_LE(r.SendMemory(), kMost) << "the reply to port " << r.remotePort << " holds " << r.SendMemory() / 1024
                                       << " KiB in the kernel";
    for (int fd : readers) ::close(fd);
    server.Shutdown(std::chrono::seconds(10));
  }
  ::unlink(BigFileServer::path.c_str());
}

// The deepest backlog the system allows for a listening socket.
uint32_t DeepestBacklog() {
  const auto text = ReadWholeFile("/proc/sys/net/core/somaxconn", nullptr, 64);
  return text ? static_cast<uint32_t>(std::strtoul(text->c_str(), nullptr, 10)) : 0;
}

// The listening sockets keep as many connects waiting as the system allows (511 would
// drop the rest of a burst, and a client whose connect is dropped tries again only a
// second later): 1 200 clients that connect at once from one processor, while the server
// has not accepted any yet, all wait in its backlog, and are all answered once it does.
TEST_F(HttpServerTest, ABurstOfConnectsWaitsWholeInTheBacklog) {
  const uint32_t deepest = DeepestBacklog();
  ASSERT_GT(deepest, 0u);
  const size_t burst = std::min<size_t>(1200, deepest);
  ServerLimits limits;
  limits.maxPerClient = 0;  // the burst comes from one address
  limits.maxDescriptors = 2 * burst;  // a place for each (the test's own sockets aside)
  limits.queue = burst;               // and a turn: none is refused for a full queue
  HttpServer server(limits, [] { return std::make_unique<PageServer>(); });
  std::string error;
  ASSERT_TRUE(server.Listen("127.0.0.1", 0, error)) << error;
  const std::vector<TcpSocketView> listening = ServerSockets(server.Port(), TCP_LISTEN);
  ASSERT_FALSE(listening.empty());
  for (const TcpSocketView& l : listening) EXPECT_EQ(l.sendQueue, deepest) << "the backlog of a listening socket";

  if (burst <= 511) GTEST_SKIP() << "the system allows a backlog of " << deepest << " only";
  rlimit saved{};
  ::getrlimit(RLIMIT_NOFILE, &saved);
  const rlim_t need = 2 * burst + 512;
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < need) GTEST_SKIP() << "this process may open too few files";
  rlimit raised = saved;
  raised.rlim_cur = std::max<rlim_t>(saved.rlim_cur, need);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
  std::vector<int> fds(burst, -1);
  struct Cleanup {
    std::vector<int>& fds;
    HttpServer& server;
    rlimit saved;
    ~Cleanup() {
      for (int fd : fds)
        if (fd >= 0) ::close(fd);
      server.Shutdown(std::chrono::seconds(10));
      ::setrlimit(RLIMIT_NOFILE, &saved);
    }
  } cleanup{fds, server, saved};

  // Every connect and its request from one processor, so that they all come to the same
  // listening socket of the group.
  const std::vector<int> cpus = AllowedProcessors(1);
  ASSERT_FALSE(cpus.empty());
  std::thread connecting([&] {
    KeepToProcessor(cpus[0]);
    for (size_t i = 0; i < burst; ++i) {
      fds[i] = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_port = htons(server.Port());
      sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ::connect(fds[i], reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    }
    // Each sends its request once it is connected (a connect that was dropped never is).
    std::vector<bool> sent(burst, false);
    size_t left = burst;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         left > 0 && std::chrono::steady_clock::now() < end;) {
      std::vector<pollfd> polls;
      std::vector<size_t> which;
      for (size_t i = 0; i < burst; ++i)
        if (!sent[i]) {
          polls.push_back({fds[i], POLLOUT, 0});
          which.push_back(i);
        }
      if (::poll(polls.data(), polls.size(), 100) <= 0) continue;
      for (size_t k = 0; k < polls.size(); ++k)
        if (polls[k].revents & POLLOUT) {
          sent[which[k]] = ::send(fds[which[k]], "GET /x HTTP/1.0\r\n\r\n", 19, MSG_NOSIGNAL) == 19;
          left -= sent[which[k]];
        }
    }
  });
  connecting.join();
  // Until every client waits in the backlog with its request (a generous bound: a
  // connect dropped for a full backlog is never let in while nothing is accepted).
  size_t waiting = 0;
  for (int i = 0; i < 3000; ++i) {
    waiting = 0;
    for (const TcpSocketView& l : ServerSockets(server.Port(), TCP_LISTEN)) waiting += l.receiveQueue;
    if (waiting >= burst) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(waiting, burst) << "clients waiting in the backlog before the server accepts any";

  server.Start();
  std::vector<bool> done;
  const std::vector<std::string> replies =
      ReadEveryReply(fds, std::chrono::steady_clock::now() + std::chrono::seconds(60), done);
  size_t answered = 0;
  for (size_t i = 0; i < burst; ++i) answered += done[i] && BodyOf(replies[i]) == "page";
  EXPECT_EQ(answered, burst);
}

}  // namespace
}  // namespace cv
