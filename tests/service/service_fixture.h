// A web root, settings file and request log folder of the test's own, a server
// started on 127.0.0.1 on a port the system picks, and raw-socket requests to it.
#pragma once
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>
#include <string>

#include "mail/published_page.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/settings_store.h"
#include "service/server_control.h"
#include "service/server_settings.h"
#include "service/site_helpers.h"
#include "service/templates.h"

namespace cv {

// A socket bound to `from` (any of 127.0.0.0/8; null: the system picks), not yet
// connected, so a test can be two clients of the server at once, or make its sockets
// before it runs short of descriptors. `receiveBuffer` (bytes; 0: the system's) small
// keeps a large reply waiting on the server's side while the test does not read it.
inline int LoopbackSocket(const char* from = nullptr, int receiveBuffer = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  if (from) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (::inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      ::close(fd);
      return -1;
    }
  }
  return fd;
}

// Connects a socket of LoopbackSocket to 127.0.0.1:port.
inline bool ConnectToLoopback(int fd, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return false;
  timeval tv{30, 0};  // generous: a hung server fails the test instead of hanging it
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return true;
}

// A connection to 127.0.0.1 from `from` (see LoopbackSocket).
inline int ConnectLoopback(uint16_t port, const char* from = nullptr) {
  const int fd = LoopbackSocket(from);
  if (fd < 0) return -1;
  if (!ConnectToLoopback(fd, port)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

inline std::string ReadToClose(int fd) {
  std::string reply;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    reply.append(buf, static_cast<size_t>(n));
  }
  return reply;
}

// What the server sends until it closes, if it closes before `deadline`; "" otherwise.
inline std::string ReadToCloseBefore(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string reply;
  char buf[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) return "";
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0) return reply;
    if (n < 0 && errno != EAGAIN && errno != EINTR) return reply;
    if (n > 0) reply.append(buf, static_cast<size_t>(n));
  }
}

// True when the server has closed the connection (it sent nothing on it).
inline bool ClosedByPeer(int fd) {
  char c;
  const ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

// Sends `bytes` and reads the reply until the server closes.
inline std::string RawRequest(uint16_t port, const std::string& bytes, const char* from = nullptr) {
  const int fd = ConnectLoopback(port, from);
  if (fd < 0) return "connect failed";
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::string reply = ReadToClose(fd);
  ::close(fd);
  return reply;
}

inline int StatusOf(const std::string& reply) {
  return reply.size() > 12 ? std::atoi(reply.c_str() + 9) : 0;
}

inline std::string BodyOf(const std::string& reply) {
  const size_t end = reply.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

inline std::string HeaderOf(const std::string& reply, const std::string& name) {
  const size_t at = reply.find("\r\n" + name + ": ");
  if (at == std::string::npos || at > reply.find("\r\n\r\n")) return "<none>";
  const size_t from = at + name.size() + 4;
  return reply.substr(from, reply.find("\r\n", from) - from);
}

// Dates relative to today: a test that ran across midnight would compare two days.
inline void WaitIfMidnightIsNear() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  const int left = 86400 - (tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
  if (left < 15) std::this_thread::sleep_for(std::chrono::seconds(left + 1));
}

inline std::string TodayFolder(int offset = 0) {
  int y, m, d;
  LocalToday(y, m, d);
  const std::time_t t = static_cast<std::time_t>(AddDays(LocalMidnight(y, m, d), offset));
  std::tm tm{};
  localtime_r(&t, &tm);
  return DayFolderName(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

class ServiceFixture : public ::testing::Test {
 protected:
  static constexpr const char* kToken = "cHVibGlzaGVyOnNlY3JldA==";  // publisher:secret

  void SetUp() override {
    LoadServiceStrings();
    dir_ = PrivateTempFolder() + ::testing::UnitTest::GetInstance()->current_test_suite()->name() + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    RemoveFolderTree(dir_);
    root_ = dir_ + "/www";
    logs_ = dir_ + "/logs";
    ASSERT_TRUE(MakeDirs(root_ + "/Articles"));
    ASSERT_TRUE(MakeDirs(logs_));
    SettingsStore::SetRootPath(RegRoot::LocalMachine, dir_ + "/server-settings");
    Set("WebRoot", RegValue::Str(root_ + "/"));
  }
  void TearDown() override {
    FinishServers(std::chrono::seconds(10));
    RemoveFolderTree(dir_);
  }

  void Set(const char* name, const RegValue& v) {
    ASSERT_TRUE(SettingsStore::ForRoot(RegRoot::LocalMachine).Set(kServerKey, name, v));
  }
  // A credential with few rounds keeps the tests quick.
  void SetCredential() { ASSERT_TRUE(StoreCredentialFile(CredentialFilePath(), Credential::Make(kToken, 1000))); }

  void Start(ServerLimits limits = {}) {
    StartOptions options;
    options.port = 0;
    options.logFolder = logs_;
    options.limits = limits;
    options.search = search_;
    SetStartOptions(options);
    LoadTemplatesFrom(root_);
    std::string error;
    ASSERT_TRUE(StartServer(&error)) << error;
    port_ = ListeningPort();
  }

  std::string Get(const std::string& url, const std::string& extra = "") {
    return RawRequest(port_, "GET " + url + " HTTP/1.0\r\n" + extra + "\r\n");
  }
  std::string Put(const std::string& url, const std::string& body, const std::string& auth = kToken) {
    return RawRequest(port_, "PUT " + url + " HTTP/1.0\r\nAuthorization: Basic " + auth +
                                 "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  }
  std::string Admin(const std::string& url, const std::string& extra = "") {
    return Get(url, "Authorization: Basic " + std::string(kToken) + "\r\n" + extra);
  }
  void Write(const std::string& rel, const std::string& bytes) {
    const std::string path = root_ + "/" + rel;
    ASSERT_TRUE(MakeDirs(path.substr(0, path.rfind('/'))));
    ASSERT_TRUE(WriteFileAtomic(path, bytes));
  }
  // An article page as the main program publishes it: the header comments, then the
  // page. `folder` is the day folder below "Articles" ("20050301", "Milano/20050301").
  void Publish(const std::string& folder, const std::string& file, const PublishedArticle& article,
               const std::string& page = "<html><body></body></html>") {
    Write("Articles/" + folder + "/" + file, PublishedArticleHeader(article) + page);
  }
  std::string LogText() {
    auto t = ReadWholeFile(logs_ + "/server.log");
    return t ? *t : std::string();
  }

  std::string dir_, root_, logs_;
  uint16_t port_ = 0;
  SearchLimits search_;
};

}  // namespace cv
