// The cap of the local HTTP server that the sample server speaks, in one process: a
// client past the cap takes the place of the connection that has waited longest for its
// request, and is refused 503 at once only when every connection is being answered.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "sample_server/local_http.h"

namespace cv {
namespace {

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// What comes back until the server closes (a generous bound).
std::string ReadToClose(int fd) {
  std::string got;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0) return got;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return got;
    got.append(buf, static_cast<size_t>(n));
  }
}

std::string Request(int port, const std::string& path) {
  const int fd = Connect(port);
  if (fd < 0) return {};
  const std::string head = "GET " + path + " HTTP/1.0\r\n\r\n";
  std::string got;
  if (::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size())) got = ReadToClose(fd);
  ::close(fd);
  return got;
}

TEST(LocalHttpCap, ANewcomerTakesTheLongestWaitingPlaceAndIsRefusedOnlyWhenAllAreAnswered) {
  LocalHttpLimits limits;
  limits.maxConnections = 4;
  LocalHttpServer server(nullptr, 0, limits);
  std::mutex mutex;
  std::condition_variable changed;
  int entered = 0;
  bool release = false;
  server.Handle("/held", [&](const LocalHttpRequest&) {
    std::unique_lock lock(mutex);
    ++entered;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
    return LocalHttpResponse::Text("held");
  });
  server.Handle("/page", [](const LocalHttpRequest&) { return LocalHttpResponse::Text("page"); });

  // Every place being answered: a newcomer is refused at once.
  std::vector<int> answered;
  for (int i = 0; i < 4; ++i) {
    answered.push_back(Connect(server.Port()));
    ASSERT_GE(answered.back(), 0);
    ASSERT_EQ(::send(answered.back(), "GET /held HTTP/1.0\r\n\r\n", 22, MSG_NOSIGNAL), 22);
  }
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return entered == 4; }));
  }
  EXPECT_EQ(Request(server.Port(), "/page").rfind("HTTP/1.0 503 ", 0), 0u);
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  for (const int fd : answered) {
    EXPECT_NE(ReadToClose(fd).find("held"), std::string::npos);
    ::close(fd);
  }
  ASSERT_TRUE(server.WaitUntilServed(30000));

  // Every place held by a connection waiting for its request: a newcomer is answered in
  // the place of the one that has waited longest.
  const int before = server.Connections();
  std::vector<int> idle;
  for (int i = 0; i < 4; ++i) {
    idle.push_back(Connect(server.Port()));
    ASSERT_GE(idle.back(), 0);
    // One at a time, so that their waits begin in this order.
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         server.Connections() < before + i + 1 && std::chrono::steady_clock::now() < end;)
      ::poll(nullptr, 0, 5);
  }
  const std::string reply = Request(server.Port(), "/page");
  EXPECT_EQ(reply.rfind("HTTP/1.0 200 ", 0), 0u) << reply;
  EXPECT_EQ(ReadToClose(idle[0]), "") << "the longest waiting was not closed";
  pollfd still{idle[3], POLLIN, 0};
  EXPECT_EQ(::poll(&still, 1, 0), 0) << "the newest waiting was closed";
  for (const int fd : idle) ::close(fd);
}

}  // namespace
}  // namespace cv
