// Fixture HTTP/HTTPS servers and a CONNECT proxy for the network tests and the
// benchmark, all on 127.0.0.1 with an ephemeral port. The server runs one thread
// per connection and answers each request with the handler of its path; answers
// can be delayed, stalled halfway, cut short or sent raw, which is how the tests
// make slow, truncated and malformed answers. Every request is recorded. By default
// it answers HTTP/1.0 and closes the connection after one answer; with keep-alive on
// it answers HTTP/1.1 and serves further requests on the connection of a client that
// asks for that.
#pragma once
#include <atomic>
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

#include "test_pki.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace cv::testing {

struct FixtureRequest {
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

struct FixtureResponse {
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

  static FixtureResponse Text(std::string body, std::string type = "text/html");
  static FixtureResponse Redirect(int status, std::string location);
};

using FixtureHandler = std::function<FixtureResponse(const FixtureRequest&)>;

// A listening socket on 127.0.0.1 that serves each connection on a thread of its
// own (threads are reused once their connection ends) and, when destroyed, stops
// accepting and waits for those threads.
class LoopbackListener {
 public:
  explicit LoopbackListener(std::function<void(int fd)> serve);
  ~LoopbackListener();
  // Stops accepting and waits until every connection thread has ended.
  void Stop();
  // Waits up to `timeoutMs` until no connection is being served; false on time-out.
  bool WaitIdle(int timeoutMs);
  int Port() const { return port_; }
  int Connections() const { return connections_; }
  const std::atomic<bool>& Stopping() const { return stop_; }

 private:
  void AcceptLoop();
  // A serving thread: `fd`, then further connections handed over by AcceptLoop.
  void Work(int fd);

  std::function<void(int)> serve_;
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
  std::thread acceptThread_;
};

class FixtureServer {
 public:
  // Plain HTTP, or TLS with the given certificate.
  explicit FixtureServer(const TestCertificate* tls = nullptr);
  ~FixtureServer();
  FixtureServer(const FixtureServer&) = delete;
  FixtureServer& operator=(const FixtureServer&) = delete;

  int Port() const { return listener_->Port(); }
  bool Tls() const { return ctx_ != nullptr; }
  // "http(s)://127.0.0.1:<port>" + path.
  std::string Url(const std::string& path) const;
  // The handler of an exact path; "*" answers every other path (default: 404).
  void Handle(const std::string& path, FixtureHandler handler);
  // Requests to this path are cut off right after their head, before any body is read.
  void CloseAfterHead(const std::string& path);
  // Keeps connections open for further requests (see the top); takes effect for the
  // next request.
  void SetKeepAlive(bool on) { keepAlive_ = on; }
  std::vector<FixtureRequest> Requests() const;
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
  bool Sleep(int ms) const;  // false when the server stops

  SSL_CTX* ctx_ = nullptr;
  mutable std::mutex mutex_;
  std::map<std::string, FixtureHandler> handlers_;
  std::vector<std::string> closeAfterHead_;
  std::vector<FixtureRequest> requests_;
  std::atomic<int> cutShort_{0};
  std::atomic<int> resumed_{0};
  std::atomic<bool> keepAlive_{false};
  std::unique_ptr<LoopbackListener> listener_;  // last: stops before the rest goes
};

// An HTTP proxy: CONNECT tunnels and absolute-URI requests, to 127.0.0.1 only.
class FixtureProxy {
 public:
  // When `requiredAuth` is set, requests without that Proxy-Authorization value get 407.
  explicit FixtureProxy(std::optional<std::string> requiredAuth = std::nullopt);
  ~FixtureProxy();
  int Port() const { return listener_->Port(); }
  std::string Address() const { return "127.0.0.1:" + std::to_string(Port()); }
  // The request heads the proxy received (CONNECT lines or forwarded requests).
  std::vector<std::string> Heads() const;

 private:
  void Serve(int fd);

  std::optional<std::string> requiredAuth_;
  mutable std::mutex mutex_;
  std::vector<std::string> heads_;
  std::unique_ptr<LoopbackListener> listener_;
};

// gzip of the text (one member, as a server's Content-Encoding: gzip).
std::string Gzip(const std::string& text);
// The RFC 2069 Digest response a server expects (computed with OpenSSL's MD5).
std::string ExpectedDigestResponse(const std::string& user, const std::string& realm, const std::string& password,
                                   const std::string& method, const std::string& uri, const std::string& nonce);
// The value of a Digest parameter in an Authorization header ("" when missing).
std::string DigestParam(const std::string& header, const std::string& name);

}  // namespace cv::testing
