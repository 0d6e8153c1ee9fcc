// In-process servers for the tests of the HTTP server itself: a server of given limits
// listening on 127.0.0.1, small sites (a page, the page from a file, eight megabytes),
// and the processors a test may keep its clients to.
#pragma once
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../tools/loopback_http.h"
#include "service/http_server.h"
#include "service_fixture.h"

namespace cv {

// The tests of the server alone: every count of descriptors balances (see CountsBalance).
class HttpServerTest : public CountsBalance {};

// A server of `limits` listening on 127.0.0.1 (a port the system picks) and started;
// null when it cannot listen.
inline std::unique_ptr<HttpServer> Serving(ServerLimits limits, HttpServer::Factory factory) {
  auto server = std::make_unique<HttpServer>(std::move(limits), std::move(factory));
  std::string error;
  if (!server->Listen("127.0.0.1", 0, error)) {
    ADD_FAILURE() << error;
    return nullptr;
  }
  server->Start();
  return server;
}

// The limits of a server on two loops that holds `places` connections at most.
inline ServerLimits TwoLoops(size_t places) {
  ServerLimits limits;
  limits.loops = 2;
  limits.maxConnections = places;
  return limits;
}

// A server whose log hook keeps what it is given, for the tests that read the log.
class LogKeepingServer : public CServer {
 public:
  static void Forget() {
    std::lock_guard lock(mutex_);
    logged_.clear();
  }
  static std::vector<LogRecord> Logged() {
    std::lock_guard lock(mutex_);
    return logged_;
  }
  void LogRequest(const LogRecord& record) override {
    std::lock_guard lock(mutex_);
    logged_.push_back(record);
  }

 private:
  static inline std::mutex mutex_;
  static inline std::vector<LogRecord> logged_;
};

// A page of four bytes with its length, as a file reply has it.
class PageServer : public CServer {
 public:
  int HandleRequest() override {
    SendHead("text/plain", 4);
    Send("page");
    return 1;
  }
};

// The same page streamed from a file, as large files go out.
class FilePageServer : public CServer {
 public:
  int HandleRequest() override {
    char name[] = "/tmp/cv-page-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0 || ::write(fd, "page", 4) != 4) return 0;
    ::unlink(name);
    SendHead("text/plain", 4);
    SendBodyFile(fd, 4);
    return 1;
  }
};

// A page of four bytes, or at "/big" eight megabytes from memory: more than the
// socket buffers hold, so its reply stays in progress while the client does not read.
class BigOrPageServer : public CServer {
 public:
  static constexpr size_t kBig = 8u << 20;
  int HandleRequest() override {
    const bool big = Url() == "/big";
    SendHead("text/plain", big ? static_cast<int64_t>(kBig) : 4);
    Send(big ? std::string(kBig, 'b') : std::string("page"));
    return 1;
  }
};

// The processors this process may run on, at most `most` of them.
inline std::vector<int> AllowedProcessors(size_t most = CPU_SETSIZE) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  std::vector<int> cpus;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < most; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  return cpus;
}

// Keeps the calling thread to one processor.
inline void KeepToProcessor(int cpu) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  ::pthread_setaffinity_np(pthread_self(), sizeof one, &one);
}


// What the server sends on each of `fds` until it closes, read side by side until every
// one is closed or `deadline` passes; `done` tells which were closed.
inline std::vector<std::string> ReadEveryReply(const std::vector<int>& fds,
                                               std::chrono::steady_clock::time_point deadline,
                                               std::vector<bool>& done) {
  std::vector<std::string> replies(fds.size());
  done.assign(fds.size(), false);
  size_t left = fds.size();
  while (left > 0 && std::chrono::steady_clock::now() < deadline) {
    std::vector<pollfd> polls;
    std::vector<size_t> which;
    for (size_t i = 0; i < fds.size(); ++i)
      if (!done[i]) {
        polls.push_back({fds[i], POLLIN, 0});
        which.push_back(i);
      }
    if (::poll(polls.data(), polls.size(), 100) <= 0) continue;
    for (size_t k = 0; k < polls.size(); ++k) {
      if (!(polls[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      const ssize_t n = ::recv(fds[which[k]], buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) {
        replies[which[k]].append(buf, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        done[which[k]] = true;
        --left;
      }
    }
  }
  return replies;
}

}  // namespace cv
