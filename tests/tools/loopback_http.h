// Raw requests to a server on 127.0.0.1 for the tests: a connection (from any address
// of 127.0.0.0/8), the bytes sent as they are, the reply read until the server closes
// (or until a deadline).
#pragma once
#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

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

// What follows the head of a reply.
inline std::string BodyOf(const std::string& reply) {
  const size_t end = reply.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

}  // namespace cv
