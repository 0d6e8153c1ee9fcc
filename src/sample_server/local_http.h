// A small HTTP/HTTPS server on 127.0.0.1 with a port the system picks: what the local
// sample central server speaks, and what the tests build their fixture servers on. It
// serves each connection on a thread of its own (threads are reused once their
// connection ends) and answers each request with the handler of its path. Answers can
// be delayed, stalled halfway, cut short or sent raw, which is how the tests make slow,
// truncated and malformed answers. Requests are recorded unless recording is switched
// off. By default it answers HTTP/1.0 and closes the connection after one answer; with
// keep-alive on it answers HTTP/1.1 and serves further requests on the connection of a
// client that asks for that. It never listens on any other interface.
//
// It is bounded as the web service is: a request's head must arrive whole within a
// deadline (counted from the connection, or from the previous answer on a kept one),
// its body at a minimum rate; a head over its size is answered 431 and a body announced
// over its limit 413, neither of them read into memory; a connection beyond the cap
// takes the place of the one that has waited longest for its client (idle, or sending
// its request slowly), and only when every connection is being answered is it answered
// 503 at once; and out of descriptors, accepting pauses instead of being retried at once. Stopping does not wait for clients: a connection still waiting for
// its request is closed at once, one being answered after a short grace.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sample_server/local_pki.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace cv {

struct LocalHttpRequest {
  std::string method;
  std::string target;  // as sent (absolute through a proxy)
  std::string path;    // without the query
  std::string query;
  std::string head;    // the request text up to the empty line
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The first value of a header (name without regard to case), or nullopt.
  std::optional<std::string> Header(const std::string& name) const;
};

struct LocalHttpResponse {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool contentLength = true;  // adds Content-Length of the body
  std::string raw;            // when not empty: sent instead of all of the above
  int delayMs = 0;            // before the first byte
  size_t stallAfter = std::string::npos;  // bytes sent before a pause
  int stallMs = 0;
  bool closeWithoutAnswer = false;

  static LocalHttpResponse Text(std::string body, std::string type = "text/html");
  static LocalHttpResponse Redirect(int status, std::string location);
  // A short text answer with this status.
  static LocalHttpResponse Status(int status, std::string reason);
};

using LocalHttpHandler = std::function<LocalHttpResponse(const LocalHttpRequest&)>;

// The bounds of a server (see the top); the defaults are the sample server's.
struct LocalHttpLimits {
  size_t maxHeaderBytes = 64 * 1024;  // request line and header block; longer: 431
  uint64_t maxBody = 4ull << 20;      // announced body above it: 413
  std::chrono::milliseconds headerDeadline{20000};
  std::chrono::milliseconds bodyGrace{20000};  // then the body must come at the rate below
  uint64_t minBodyRate = 4096;                 // bytes per second, over the whole body
  size_t maxConnections = 256;                 // served at once (see the top)
  std::chrono::milliseconds stopGrace{300};    // for answers under way when stopping
};

// A listening socket on 127.0.0.1 that serves each connection on a thread of its
// own (threads are reused once their connection ends) and, when destroyed, stops
// accepting and ends its connections. A connection can be given a moment by which it
// is shut down (both ways), whatever its thread is blocked in: how the deadlines of a
// request are kept, through TLS too.
class LoopbackListener {
 public:
  using Clock = std::chrono::steady_clock;
  // `port` 0 lets the system choose. Throws std::runtime_error when it cannot listen.
  // Beyond `maxConnections` the connection that has waited longest for its client (one
  // with a deadline, see SetDeadline) is shut down to make room; with none, a connection
  // goes to `refuse` (on a short-lived thread of its own, a few at a time, shut down
  // after two seconds) instead of `serve`.
  LoopbackListener(std::function<void(int fd)> serve, int port = 0, size_t maxConnections = 256,
                   std::function<void(int fd)> refuse = nullptr);
  ~LoopbackListener();
  // Stops accepting, shuts down at once the connections that have a deadline (they are
  // waiting for a request), the others after `grace`, and waits until every connection
  // thread has ended.
  void Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(300));
  // The connection `fd` (being served) is shut down at `when`; Clock::time_point::max()
  // takes its deadline away. A connection with a deadline waits for its client, and may
  // be shut down sooner to make room.
  void SetDeadline(int fd, Clock::time_point when);
  // Waits up to `timeoutMs` until no connection is being served; false on time-out.
  bool WaitIdle(int timeoutMs);
  int Port() const { return port_; }
  int Connections() const { return connections_; }
  const std::atomic<bool>& Stopping() const { return stop_; }

 private:
  void AcceptLoop();
  // A serving thread: `fd`, then further connections handed over by AcceptLoop.
  void Work(int fd);
  void Refuse(int fd);
  // Shuts down the connections past their deadline (all with one when `all`, every one
  // when `everyOne`); under mutex_.
  void CutLocked(Clock::time_point now, bool all, bool everyOne);
  // Shuts down the connection that has waited longest for its client, to make room for a
  // new one; false when none waits. Under mutex_.
  bool ShedOldestWaitingLocked();
  void Forget(int fd);  // before the connection's socket is closed

  std::function<void(int)> serve_;
  std::function<void(int)> refuse_;
  size_t maxConnections_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::condition_variable idle_;
  int active_ = 0;                // connections being served
  int workers_ = 0;               // serving threads
  size_t waiting_ = 0;            // of them, waiting for a connection
  std::deque<int> queue_;         // connections handed to waiting threads
  std::condition_variable work_;
  int refusing_ = 0;              // connections being refused
  int shedding_ = 0;              // connections shut down to make room, not yet closed
  std::condition_variable closed_;  // a connection has closed
  // A connection being served or refused: the moment it is shut down (max: none), when
  // its wait for the client began, whether its serving has set a deadline yet, and
  // whether it has been shut down (to make room).
  struct Open {
    Clock::time_point when = Clock::time_point::max();
    Clock::time_point since{};
    bool begun = false;
    bool cut = false;
    bool shed = false;
    bool refused = false;
  };
  std::map<int, Open> open_;
  std::thread acceptThread_;
};

class LocalHttpServer {
 public:
  // Plain HTTP, or TLS with the given certificate; `port` 0 lets the system choose.
  explicit LocalHttpServer(const LocalCertificate* tls = nullptr, int port = 0, LocalHttpLimits limits = {});
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  int Port() const { return listener_->Port(); }
  bool Tls() const { return ctx_ != nullptr; }
  // "http(s)://127.0.0.1:<port>" + path.
  std::string Url(const std::string& path) const;
  // The handler of an exact path; "*" answers every other path (default: 404).
  void Handle(const std::string& path, LocalHttpHandler handler);
  // Requests to this path are cut off right after their head, before any body is read.
  void CloseAfterHead(const std::string& path);
  // Keeps connections open for further requests (see the top); takes effect for the
  // next request.
  void SetKeepAlive(bool on) { keepAlive_ = on; }
  // Whether requests are kept for Requests() (default on; a long-lived server turns it off).
  void SetRecording(bool on) { recording_ = on; }
  std::vector<LocalHttpRequest> Requests() const;
  void ClearRequests();
  int Connections() const { return listener_->Connections(); }
  // Waits up to `timeoutMs` until every connection so far has been served.
  bool WaitUntilServed(int timeoutMs = 5000) { return listener_->WaitIdle(timeoutMs); }
  // How many answers could not be sent whole because the client had hung up: how a
  // test sees a client stop reading early (with a body larger than what the socket
  // buffers take).
  int AnswersCutShort() const { return cutShort_; }
  // TLS handshakes in which the client resumed an earlier session.
  int ResumedHandshakes() const { return resumed_; }

 private:
  void Serve(int fd);
  void Refuse(int fd);       // 503 to a connection beyond the cap
  bool Sleep(int ms) const;  // false when the server stops

  LocalHttpLimits limits_;
  SSL_CTX* ctx_ = nullptr;
  mutable std::mutex mutex_;
  std::map<std::string, LocalHttpHandler> handlers_;
  std::vector<std::string> closeAfterHead_;
  std::vector<LocalHttpRequest> requests_;
  std::atomic<int> cutShort_{0};
  std::atomic<int> resumed_{0};
  std::atomic<bool> keepAlive_{false};
  std::atomic<bool> recording_{true};
  std::unique_ptr<LoopbackListener> listener_;  // last: stops before the rest goes
};

// The wire helpers that a plain relay on the same loopback (the tests' proxy) shares.
// Reads a request head up to the empty line from a plain socket, starting with bytes
// already received (`rest` on entry); what came after the head stays in `rest`.
bool ReadPlainRequestHead(int fd, std::string& head, std::string& rest);
// The method, target, path, query and headers of a request head.
LocalHttpRequest ParseRequestHead(const std::string& head);

}  // namespace cv
