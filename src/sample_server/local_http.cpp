#include "sample_server/local_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace cv {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Listens on 127.0.0.1:`port` (0: a port the system picks, written back).
int ListenOnLoopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("loopback server: socket");
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 256) != 0) {
    ::close(fd);
    throw std::runtime_error("loopback server: bind/listen");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// Sets the options of an accepted connection: the send and receive time-outs bound a
// peer that stops reading or sending, the deadlines (see SetDeadline) the rest.
void TuneConnection(int fd) {
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Out of descriptors (or of the memory for a socket): another accept fails the same way
// until a connection closes.
bool ShortOfResources(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// The TLS side writes through the TLS library, which does not ask the kernel to spare
// SIGPIPE: a client that hangs up mid-handshake would end the test program. Blocked on
// the serving threads only, the signal stays pending there, while the client threads
// keep the default, so the client's own guard is still what the tests exercise.
void BlockSigpipe() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

// Starts a thread of its own for `run`; false when the system has none to give (out of
// memory or of threads), and the caller gives the connection up.
bool Detach(std::function<void()> run) {
  try {
    std::thread(std::move(run)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// Connections refused at the same time at most; more are closed without an answer.
constexpr int kMaxRefusing = 16;
constexpr auto kRefusalDeadline = std::chrono::seconds(2);
// Out of descriptors, accepting waits this long unless a connection closes first.
constexpr auto kAcceptBackoff = std::chrono::milliseconds(100);
// How often the accept thread looks at the stop flag and the deadlines.
constexpr int kTickMs = 50;
// A body refused 413 is read and dropped for at most this long and this much, so that
// the client, still sending, gets the answer rather than a reset.
constexpr auto kDrainTime = std::chrono::seconds(1);
constexpr size_t kDrainBytes = 1u << 20;

// One connection of the server, plain or TLS.
struct Conn {
  int fd = -1;
  SSL* ssl = nullptr;
  // The TLS handshake when `ctx` is set; false, and nothing left to free, when it fails.
  bool Accept(SSL_CTX* ctx) {
    if (!ctx) return true;
    ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) return true;
    SSL_free(ssl);
    ssl = nullptr;
    return false;
  }
  void End() {
    if (!ssl) return;
    SSL_shutdown(ssl);
    SSL_free(ssl);
    ssl = nullptr;
  }
  int Read(char* buf, int n) {
    if (ssl) return SSL_read(ssl, buf, n);
    return static_cast<int>(::recv(fd, buf, n, 0));
  }
  bool WriteAll(const char* data, size_t n) {
    while (n > 0) {
      const int w = ssl ? SSL_write(ssl, data, static_cast<int>(n))
                        : static_cast<int>(::send(fd, data, n, MSG_NOSIGNAL));
      if (w <= 0) return false;
      data += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  }
};

enum class HeadRead { kOk, kEnded, kTooLarge };

// Reads a request head up to the empty line, starting with bytes already received
// (`rest` on entry); what came after the head stays in `rest`. A head that grows past
// `maxBytes` without its end is not read further.
HeadRead ReadHead(Conn& c, std::string& head, std::string& rest, size_t maxBytes) {
  std::string data = std::move(rest);
  rest.clear();
  char buf[4096];
  while (true) {
    const size_t end = data.find("\r\n\r\n");
    if (end != std::string::npos && end + 4 <= maxBytes) {
      head = data.substr(0, end + 2);
      rest = data.substr(end + 4);
      return HeadRead::kOk;
    }
    if (data.size() >= maxBytes) return HeadRead::kTooLarge;
    const int n = c.Read(buf, static_cast<int>(std::min(sizeof buf, maxBytes - data.size())));
    if (n <= 0) return HeadRead::kEnded;
    data.append(buf, static_cast<size_t>(n));
  }
}

// The value of a Content-Length header: digits only, else nullopt.
std::optional<uint64_t> ContentLength(const LocalHttpRequest& r) {
  const std::string text = r.Header("Content-Length").value_or("0");
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoull(text);
}

// A short answer that ends the connection.
std::string FinalAnswer(int status, const std::string& reason) {
  const std::string body = "status " + std::to_string(status);
  return "HTTP/1.0 " + std::to_string(status) + " " + reason +
         "\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// Between two requests on a kept connection: true once the client sends more (or
// hangs up), false when the server stops first.
bool AwaitNextRequest(const Conn& c, const std::string& pending, const std::atomic<bool>& stop) {
  if (!pending.empty() || (c.ssl && SSL_pending(c.ssl) > 0)) return true;
  while (!stop) {
    pollfd p{c.fd, POLLIN, 0};
    if (::poll(&p, 1, 50) != 0) return true;
  }
  return false;
}

// A client that asks to keep the connection: HTTP/1.1 unless it says "close", HTTP/1.0
// only with "keep-alive".
bool WantsKeepAlive(const LocalHttpRequest& r) {
  const std::string connection = Lower(r.Header("Connection").value_or(""));
  if (r.head.find(" HTTP/1.1\r\n") != std::string::npos) return connection.find("close") == std::string::npos;
  return connection.find("keep-alive") != std::string::npos;
}

}  // namespace

LocalHttpRequest ParseRequestHead(const std::string& head) {
  LocalHttpRequest r;
  r.head = head;
  size_t lineEnd = head.find("\r\n");
  const std::string first = head.substr(0, lineEnd);
  const size_t s1 = first.find(' ');
  const size_t s2 = first.find(' ', s1 + 1);
  r.method = first.substr(0, s1);
  r.target = first.substr(s1 + 1, s2 - s1 - 1);
  std::string target = r.target;
  if (target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0) {
    const size_t slash = target.find('/', target.find("://") + 3);
    target = slash == std::string::npos ? "/" : target.substr(slash);
  }
  const size_t q = target.find('?');
  r.path = target.substr(0, q);
  r.query = q == std::string::npos ? "" : target.substr(q + 1);
  size_t pos = lineEnd + 2;
  while (pos < head.size()) {
    const size_t e = head.find("\r\n", pos);
    const std::string line = head.substr(pos, e - pos);
    pos = e + 2;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    size_t v = colon + 1;
    while (v < line.size() && line[v] == ' ') ++v;
    r.headers.emplace_back(line.substr(0, colon), line.substr(v));
  }
  return r;
}

bool ReadPlainRequestHead(int fd, std::string& head, std::string& rest) {
  Conn c{fd, nullptr};
  return ReadHead(c, head, rest, 1 << 20) == HeadRead::kOk;
}

std::optional<std::string> LocalHttpRequest::Header(const std::string& name) const {
  const std::string wanted = Lower(name);
  for (const auto& [n, v] : headers)
    if (Lower(n) == wanted) return v;
  return std::nullopt;
}

LocalHttpResponse LocalHttpResponse::Text(std::string body, std::string type) {
  LocalHttpResponse r;
  r.body = std::move(body);
  r.headers.emplace_back("Content-Type", std::move(type));
  return r;
}

LocalHttpResponse LocalHttpResponse::Status(int status, std::string reason) {
  LocalHttpResponse r = Text("status " + std::to_string(status), "text/plain");
  r.status = status;
  r.reason = std::move(reason);
  return r;
}

LocalHttpResponse LocalHttpResponse::Redirect(int status, std::string location) {
  LocalHttpResponse r;
  r.status = status;
  r.reason = "Moved";
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

LoopbackListener::LoopbackListener(std::function<void(int fd)> serve, int port, size_t maxConnections,
                                   std::function<void(int fd)> refuse)
    : serve_(std::move(serve)), refuse_(std::move(refuse)), maxConnections_(maxConnections), port_(port) {
  listenFd_ = ListenOnLoopback(port_);
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

LoopbackListener::~LoopbackListener() { Stop(); }

void LoopbackListener::Stop(std::chrono::milliseconds grace) {
  stop_ = true;
  if (acceptThread_.joinable()) acceptThread_.join();
  if (listenFd_ >= 0) ::close(listenFd_);
  listenFd_ = -1;
  std::unique_lock<std::mutex> lock(mutex_);
  // A client waiting to send its request (or sending it) gets no answer any more; one
  // being answered has a moment to take the rest; then nothing waits for clients.
  CutLocked(Clock::now(), true, false);
  const auto quiet = [this] { return active_ == 0 && refusing_ == 0; };
  if (!idle_.wait_for(lock, grace, quiet)) CutLocked(Clock::now(), true, true);
  idle_.wait(lock, quiet);
  // Waiting workers see the stop and end; the object stays until the last has left.
  work_.notify_all();
  idle_.wait(lock, [this] { return workers_ == 0; });
}

bool LoopbackListener::WaitIdle(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return idle_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return active_ == 0; });
}

void LoopbackListener::SetDeadline(int fd, Clock::time_point when) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = open_.find(fd);
  if (it == open_.end() || it->second.cut) return;
  // A wait for the client begins (a body, the next request on a kept connection; the
  // first counts from the accept): the longest wait is the first to make room.
  if (when != Clock::time_point::max() && it->second.when == Clock::time_point::max() && it->second.begun)
    it->second.since = Clock::now();
  it->second.begun = true;
  it->second.when = when;
  if (stop_ && when != Clock::time_point::max()) CutLocked(Clock::now(), true, false);
}

void LoopbackListener::CutLocked(Clock::time_point now, bool all, bool everyOne) {
  for (auto& [fd, entry] : open_) {
    if (entry.cut || !(everyOne || (entry.when != Clock::time_point::max() && (all || entry.when <= now)))) continue;
    ::shutdown(fd, SHUT_RDWR);  // its thread's read or write returns at once
    entry.cut = true;
  }
}

bool LoopbackListener::ShedOldestWaitingLocked() {
  Open* oldest = nullptr;
  int oldestFd = -1;
  for (auto& [fd, entry] : open_) {
    if (entry.cut || entry.refused || entry.when == Clock::time_point::max()) continue;
    if (!oldest || entry.since < oldest->since) {
      oldest = &entry;
      oldestFd = fd;
    }
  }
  if (!oldest) return false;
  ::shutdown(oldestFd, SHUT_RDWR);  // its thread ends at once and closes it
  oldest->cut = oldest->shed = true;
  ++shedding_;
  return true;
}

void LoopbackListener::Forget(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (const auto it = open_.find(fd); it != open_.end()) {
    if (it->second.shed) --shedding_;
    open_.erase(it);
  }
  closed_.notify_all();
}

void LoopbackListener::AcceptLoop() {
  while (!stop_) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      CutLocked(Clock::now(), false, false);
    }
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, kTickMs) <= 0) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (ShortOfResources(errno)) {
        // The pending client stays in the backlog; polling again would only report it
        // again at once. A connection that closes frees a descriptor.
        std::unique_lock<std::mutex> lock(mutex_);
        closed_.wait_for(lock, kAcceptBackoff);
      }
      continue;
    }
    TuneConnection(fd);
    ++connections_;
    std::unique_lock<std::mutex> lock(mutex_);
    // Past the cap, the connection that has waited longest for its client makes room
    // (its place is counted free at once: its thread is ending); only when every
    // connection is being answered is the newcomer refused.
    if (static_cast<size_t>(active_ - shedding_) >= maxConnections_ && !ShedOldestWaitingLocked()) {
      if (!refuse_ || refusing_ >= kMaxRefusing) {
        lock.unlock();
        ::close(fd);
        continue;
      }
      open_[fd] = Open{Clock::now() + kRefusalDeadline, Clock::now(), true, false, false, true};
      ++refusing_;
      lock.unlock();
      if (!Detach([this, fd] { Refuse(fd); })) {
        lock.lock();
        open_.erase(fd);
        --refusing_;
        lock.unlock();
        ::close(fd);
      }
      continue;
    }
    open_[fd] = Open{Clock::time_point::max(), Clock::now()};
    ++active_;
    // A worker that has finished its connection takes this one; otherwise a new
    // thread serves it, so every connection is still served at once.
    if (waiting_ > queue_.size()) {
      queue_.push_back(fd);
      work_.notify_one();
      continue;
    }
    ++workers_;
    lock.unlock();
    if (!Detach([this, fd] { Work(fd); })) {
      lock.lock();
      open_.erase(fd);
      --workers_;
      if (--active_ == 0) idle_.notify_all();
      lock.unlock();
      ::close(fd);
    }
  }
}

void LoopbackListener::Refuse(int fd) {
  BlockSigpipe();
  refuse_(fd);
  Forget(fd);
  ::close(fd);
  std::lock_guard<std::mutex> lock(mutex_);
  --refusing_;
  idle_.notify_all();
}

void LoopbackListener::Work(int fd) {
  BlockSigpipe();
  pthread_setname_np(pthread_self(), "loopback http");
  while (true) {
    serve_(fd);
    Forget(fd);
    ::close(fd);
    std::unique_lock<std::mutex> lock(mutex_);
    if (--active_ == 0) idle_.notify_all();
    // Threads are kept for later connections: starting one per connection costs
    // more than serving a small answer.
    ++waiting_;
    work_.wait(lock, [this] { return !queue_.empty() || stop_; });
    --waiting_;
    if (queue_.empty()) {
      if (--workers_ == 0) idle_.notify_all();
      return;
    }
    fd = queue_.front();
    queue_.pop_front();
  }
}

LocalHttpServer::LocalHttpServer(const LocalCertificate* tls, int port, LocalHttpLimits limits)
    : limits_(limits) {
  if (tls) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx_, tls->cert);
    SSL_CTX_use_PrivateKey(ctx_, tls->key);
  }
  listener_ = std::make_unique<LoopbackListener>([this](int fd) { Serve(fd); }, port, limits_.maxConnections,
                                                 [this](int fd) { Refuse(fd); });
}

LocalHttpServer::~LocalHttpServer() {
  listener_->Stop(limits_.stopGrace);  // connection threads still use the server until they end
  if (ctx_) SSL_CTX_free(ctx_);
}

std::string LocalHttpServer::Url(const std::string& path) const {
  return std::string(ctx_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(Port()) + path;
}

void LocalHttpServer::Handle(const std::string& path, LocalHttpHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handlers_[path] = std::move(handler);
}

void LocalHttpServer::CloseAfterHead(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  closeAfterHead_.push_back(path);
}

std::vector<LocalHttpRequest> LocalHttpServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void LocalHttpServer::ClearRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
}

bool LocalHttpServer::Sleep(int ms) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (listener_->Stopping()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void LocalHttpServer::Refuse(int fd) {
  // What the client has sent so far is read first: closing with unread bytes would
  // reset the connection and could lose the answer.
  Conn c{fd, nullptr};
  if (!c.Accept(ctx_)) return;
  char buf[4096];
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 100) > 0) c.Read(buf, sizeof buf);
  const std::string answer = FinalAnswer(503, "Service Unavailable");
  c.WriteAll(answer.data(), answer.size());
  c.End();
}

void LocalHttpServer::Serve(int fd) {
  using Clock = LoopbackListener::Clock;
  listener_->SetDeadline(fd, Clock::now() + limits_.headerDeadline);  // the handshake and the head
  Conn c{fd, nullptr};
  if (!c.Accept(ctx_)) return;
  if (c.ssl && SSL_session_reused(c.ssl)) ++resumed_;
  std::string head, pending;
  bool firstRequest = true;
  while (firstRequest || AwaitNextRequest(c, pending, listener_->Stopping())) {
    firstRequest = false;
    const HeadRead read = ReadHead(c, head, pending, limits_.maxHeaderBytes);
    if (read == HeadRead::kEnded) break;
    if (read == HeadRead::kTooLarge) {
      const std::string answer = FinalAnswer(431, "Request Header Fields Too Large");
      c.WriteAll(answer.data(), answer.size());
      break;
    }
    LocalHttpRequest req = ParseRequestHead(head);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (std::find(closeAfterHead_.begin(), closeAfterHead_.end(), req.path) != closeAfterHead_.end()) {
        if (recording_) requests_.push_back(req);
        if (c.ssl) SSL_free(c.ssl);
        return;  // the caller closes the socket with unread data: the peer sees a reset
      }
    }
    const std::optional<uint64_t> announced = ContentLength(req);
    if (!announced || *announced > limits_.maxBody) {
      // Refused before any of the body is kept. The client may still be sending: what
      // comes within a moment is read and dropped, so that it gets the answer.
      const std::string answer =
          announced ? FinalAnswer(413, "Content Too Large") : FinalAnswer(400, "Bad Request");
      listener_->SetDeadline(fd, Clock::now() + kDrainTime);
      if (c.WriteAll(answer.data(), answer.size()) && !c.ssl) {
        ::shutdown(fd, SHUT_WR);
        char buf[4096];
        for (size_t drained = 0; drained < kDrainBytes;) {
          const int n = c.Read(buf, sizeof buf);
          if (n <= 0) break;
          drained += static_cast<size_t>(n);
        }
      }
      break;
    }
    const size_t length = static_cast<size_t>(*announced);
    listener_->SetDeadline(fd, Clock::now() + limits_.bodyGrace +
                                   std::chrono::seconds(length / std::max<uint64_t>(limits_.minBodyRate, 1)));
    std::string body = std::move(pending);
    pending.clear();
    char buf[4096];
    while (body.size() < length) {
      const int n = c.Read(buf, static_cast<int>(std::min(sizeof buf, length - body.size())));
      if (n <= 0) break;
      body.append(buf, static_cast<size_t>(n));
    }
    listener_->SetDeadline(fd, Clock::time_point::max());  // the answer is not the client's to hold up
    if (keepAlive_ && body.size() > length) {
      pending = body.substr(length);  // the next request, sent ahead
      body.resize(length);
    }
    req.body = body;
    LocalHttpHandler handler;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (recording_) requests_.push_back(req);
      auto it = handlers_.find(req.path);
      if (it == handlers_.end()) it = handlers_.find("*");
      if (it != handlers_.end()) handler = it->second;
    }
    LocalHttpResponse resp;
    if (handler) {
      resp = handler(req);
    } else {
      resp.status = 404;
      resp.reason = "Not Found";
      resp.body = "not found";
    }
    // Only a plain answer with its length can be followed by another on the connection.
    const bool keep = keepAlive_ && WantsKeepAlive(req) && resp.raw.empty() && !resp.closeWithoutAnswer &&
                      resp.contentLength && resp.stallAfter == std::string::npos;
    std::string out = resp.raw;
    if (out.empty() && !resp.closeWithoutAnswer) {
      out = std::string(keepAlive_ ? "HTTP/1.1 " : "HTTP/1.0 ") + std::to_string(resp.status) + " " + resp.reason +
            "\r\n";
      for (const auto& [n, v] : resp.headers) out += n + ": " + v + "\r\n";
      if (resp.contentLength) out += "Content-Length: " + std::to_string(resp.body.size()) + "\r\n";
      if (keepAlive_) out += keep ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
      out += "\r\n" + resp.body;
    }
    bool alive = resp.delayMs == 0 || Sleep(resp.delayMs);
    bool sent = false;
    if (alive && !resp.closeWithoutAnswer) {
      const size_t first = std::min(out.size(), resp.stallAfter);
      sent = c.WriteAll(out.data(), first);
      if (sent && first < out.size()) {
        alive = Sleep(resp.stallMs);
        if (alive) sent = c.WriteAll(out.data() + first, out.size() - first);
      }
      if (!sent) ++cutShort_;
    }
    if (!keep || !sent) break;
    listener_->SetDeadline(fd, Clock::now() + limits_.headerDeadline);  // the next request
  }
  c.End();
}

}  // namespace cv
