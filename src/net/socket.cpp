#include "net/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>
#include "platform/text_file.h"

namespace cv {

std::atomic<int> g_HTTPCancel{0};

namespace {

std::string OpenSslReason() {
  std::string out;
  while (unsigned long e = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    if (!out.empty()) out += "; ";
    out += buf;
  }
  return out;
}

// One TLS context for the whole process: loading the trust store costs far more
// than a handshake. It is rebuilt when the extra CA file changes; sockets hold a
// reference of their own, so an old context lives until its last socket closes.
//
// The context also keeps the sessions of verified connections, one per server name
// and port, so the next connection to the same server resumes instead of running a
// full handshake (the program opens a connection per request). A session is only
// offered to the name and port it was verified for, and the sessions go with the
// context when the trust store changes, so a resumed connection is never trusted on
// grounds the current settings would not give.
struct TlsContextCache {
  static constexpr size_t kMaxSessions = 256;
  struct Stored {
    SSL_SESSION* session = nullptr;
    uint64_t stamp = 0;  // when stored: the oldest goes first when the cache is full
  };
  std::mutex mutex;
  std::string caFile;
  SSL_CTX* ctx = nullptr;
  std::map<std::string, Stored> sessions;  // of `ctx`, by "name:port"
  uint64_t clock = 0;

  void DropSessions() {
    for (auto& [key, stored] : sessions) SSL_SESSION_free(stored.session);
    sessions.clear();
  }
};

TlsContextCache& ContextCache() {
  static TlsContextCache cache;
  return cache;
}

// Called by the TLS library when the server hands out a session (during the
// handshake up to TLS 1.2, in a ticket after it with TLS 1.3). The connection's app
// data is its "name:port". Returns 1 when the cache took the session's reference.
int StoreSession(SSL* ssl, SSL_SESSION* session) {
  const auto* key = static_cast<const std::string*>(SSL_get_app_data(ssl));
  if (!key || key->empty() || SSL_get_verify_result(ssl) != X509_V_OK || !SSL_SESSION_is_resumable(session))
    return 0;
  TlsContextCache& cache = ContextCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  if (SSL_get_SSL_CTX(ssl) != cache.ctx) return 0;  // the trust store changed meanwhile
  auto it = cache.sessions.find(*key);
  if (it == cache.sessions.end()) {
    if (cache.sessions.size() >= TlsContextCache::kMaxSessions) {
      auto oldest = cache.sessions.begin();
      for (auto i = cache.sessions.begin(); i != cache.sessions.end(); ++i)
        if (i->second.stamp < oldest->second.stamp) oldest = i;
      SSL_SESSION_free(oldest->second.session);
      cache.sessions.erase(oldest);
    }
    it = cache.sessions.emplace(*key, TlsContextCache::Stored{}).first;
  } else {
    SSL_SESSION_free(it->second.session);
  }
  it->second = {session, ++cache.clock};
  return 1;
}

// Offers the stored session of `key` to a new connection of `ctx`, if there is one.
void OfferSession(SSL* ssl, SSL_CTX* ctx, const std::string& key) {
  TlsContextCache& cache = ContextCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  if (ctx != cache.ctx) return;
  const auto it = cache.sessions.find(key);
  if (it != cache.sessions.end()) SSL_set_session(ssl, it->second.session);
}

SSL_CTX* BuildContext(const std::string& caFile, std::string& error) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) {
    error = OpenSslReason();
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_clear_options(ctx, SSL_OP_LEGACY_SERVER_CONNECT | SSL_OP_ALLOW_UNSAFE_LEGACY_RENEGOTIATION);
  // A connection lives for one request: its buffers stay until it closes, and the
  // library reads whole records (and what follows) at once instead of header and
  // body apart.
  SSL_CTX_set_read_ahead(ctx, 1);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  // Sessions are kept by ContextCache, keyed by the name they were verified for.
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(ctx, StoreSession);
  if (SSL_CTX_set_default_verify_paths(ctx) != 1) ERR_clear_error();
  if (!caFile.empty() && SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr) != 1) {
    error = "the extra CA file " + caFile + " cannot be read: " + OpenSslReason();
    SSL_CTX_free(ctx);
    return nullptr;
  }
  return ctx;
}

SSL_CTX* AcquireContext(std::string& error) {
  TlsContextCache& cache = ContextCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  if (!cache.ctx) cache.ctx = BuildContext(cache.caFile, error);
  if (!cache.ctx) return nullptr;
  SSL_CTX_up_ref(cache.ctx);
  return cache.ctx;
}

struct Registry {
  std::mutex mutex;
  std::vector<CBlockingSocket*> sockets;
};

Registry& TheRegistry() {
  static Registry r;
  return r;
}

int ResolverError(int rc) {
  switch (rc) {
    case EAI_NONAME: return kErrHostNotFound;
#ifdef EAI_NODATA
    case EAI_NODATA: return kErrNoData;
#endif
    case EAI_AGAIN: return kErrTryAgain;
    case EAI_SYSTEM: return SocketErrorFromErrno(errno);
    default: return kErrNoRecovery;
  }
}

// Polls in short slices so that the cancel flag is seen even where no shutdown
// reaches the socket (a connect in progress). 1: ready, 0: timed out, -1: cancelled.
int PollFor(int fd, short events, int seconds) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(std::max(seconds, 0));
  while (true) {
    if (g_HTTPCancel) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    pollfd p{fd, events, 0};
    const int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 250)));
    if (rc > 0) return 1;
    if (rc < 0 && errno != EINTR) throw CBlockingSocketException("select exception", SocketErrorFromErrno(errno));
  }
}

// The connection's socket as the TLS library sees it. The library's own socket BIO
// writes with write(), which raises SIGPIPE when the peer has gone and would end the
// program; this one sends with MSG_NOSIGNAL, so a broken connection is an error of
// the call (errno EPIPE) and nothing else, without a signal mask to set around every
// TLS call. The descriptor stays the socket's own: the BIO never closes it.
int BioWrite(BIO* bio, const char* data, int length) {
  BIO_clear_retry_flags(bio);
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
  const ssize_t n = ::send(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(bio);
  return static_cast<int>(n);
}

int BioRead(BIO* bio, char* buffer, int length) {
  BIO_clear_retry_flags(bio);
  const int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
  const ssize_t n = ::recv(fd, buffer, static_cast<size_t>(length), 0);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(bio);
  return static_cast<int>(n);
}

long BioControl(BIO* bio, int command, long, void* out) {
  switch (command) {
    case BIO_CTRL_FLUSH:
      return 1;  // nothing is buffered here
    case BIO_C_GET_FD: {
      const int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
      if (out) *static_cast<int*>(out) = fd;
      return fd;
    }
    default:
      return 0;
  }
}

BIO_METHOD* SocketBioMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
                                 "socket without SIGPIPE");
    if (m) {
      BIO_meth_set_write(m, BioWrite);
      BIO_meth_set_read(m, BioRead);
      BIO_meth_set_ctrl(m, BioControl);
    }
    return m;
  }();
  return method;
}

// A BIO on `fd` (null when the library cannot make one).
BIO* SocketBio(int fd) {
  BIO_METHOD* method = SocketBioMethod();
  BIO* bio = method ? BIO_new(method) : nullptr;
  if (!bio) return nullptr;
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
  BIO_set_init(bio, 1);
  return bio;
}

// One TLS read or write: the byte count; 0 when the library waits for the socket
// (`wanted` says for what); -1 on failure with `err` set.
int TlsTransfer(SSL* ssl, bool write, char* buffer, int length, short& wanted, int& err) {
  const int rc = write ? SSL_write(ssl, buffer, length) : SSL_read(ssl, buffer, length);
  if (rc > 0) return rc;
  err = SSL_get_error(ssl, rc);
  if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
    wanted = err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
    return 0;
  }
  return -1;
}

std::string DottedText(const sockaddr_in& address) {
  char dotted[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &address.sin_addr, dotted, sizeof dotted);
  return dotted;
}

}  // namespace

int SocketErrorFromErrno(int err) {
  switch (err) {
    case 0: return kErrNone;
    case EMFILE: case ENFILE: return kErrTooManyFiles;
    case EMSGSIZE: return kErrMessageSize;
    case ENETUNREACH: return kErrNetUnreachable;
    case ENETRESET: return kErrNetReset;
    case ECONNABORTED: return kErrConnAborted;
    case ECONNRESET: case EPIPE: return kErrConnReset;
    case ENOBUFS: case ENOMEM: return kErrNoBuffers;
    case ENOTCONN: return kErrNotConnected;
    case ETIMEDOUT: return kErrTimedOut;
    case ECONNREFUSED: return kErrConnRefused;
    case EHOSTUNREACH: case EHOSTDOWN: return kErrHostUnreachable;
    default: return 20000 + err;
  }
}

std::string SocketErrorText(int code) {
  static const std::map<int, int> kErrno = {
      {kErrTooManyFiles, EMFILE},    {kErrMessageSize, EMSGSIZE},   {kErrNetUnreachable, ENETUNREACH},
      {kErrNetReset, ENETRESET},     {kErrConnAborted, ECONNABORTED}, {kErrConnReset, ECONNRESET},
      {kErrNoBuffers, ENOBUFS},      {kErrNotConnected, ENOTCONN},  {kErrTimedOut, ETIMEDOUT},
      {kErrConnRefused, ECONNREFUSED}, {kErrHostUnreachable, EHOSTUNREACH},
  };
  static const std::map<int, int> kResolver = {
      {kErrHostNotFound, EAI_NONAME}, {kErrTryAgain, EAI_AGAIN}, {kErrNoRecovery, EAI_FAIL}};
  char buffer[256] = {};
  if (code == kErrNone) return {};
  if (const auto it = kErrno.find(code); it != kErrno.end()) return ::strerror_r(it->second, buffer, sizeof buffer);
  if (const auto it = kResolver.find(code); it != kResolver.end()) return ::gai_strerror(it->second);
  if (code == kErrNoData) return "the name has no address";
  if (code == kErrCertificate) return "the server's certificate could not be verified";
  if (code > 20000) return ::strerror_r(code - 20000, buffer, sizeof buffer);
  return {};
}

std::string SocketLogText(const CBlockingSocketException& e) {
  std::string text = e.GetErrorMessage();
  const std::string words = SocketErrorText(e.Code());
  if (!words.empty()) text += ": " + words;
  if (!e.Detail().empty()) text += " (" + e.Detail() + ")";
  return text;
}

CBlockingSocketException::CBlockingSocketException(std::string operation, int code, std::string detail)
    : operation_(std::move(operation)), code_(code), detail_(std::move(detail)) {
  message_ = GetErrorMessage();
}

std::string CBlockingSocketException::GetErrorMessage() const {
  if (code_ == 0) return operation_ + " error";
  return operation_ + " got " + std::to_string(code_);
}

bool CBlockingSocketException::GetErrorMessage(char* buffer, size_t size) const {
  if (!buffer || size == 0) return false;
  const std::string text = GetErrorMessage();
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return n > 0;
}

void SetTlsExtraCaFile(const std::string& path) {
  TlsContextCache& cache = ContextCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  if (path == cache.caFile && cache.ctx) return;
  cache.caFile = path;
  cache.DropSessions();
  if (cache.ctx) SSL_CTX_free(cache.ctx);
  cache.ctx = nullptr;
}

CBlockingSocket::CBlockingSocket() = default;

CBlockingSocket::~CBlockingSocket() { Close(); }

int CBlockingSocket::SetTimeout(int seconds) {
  const int previous = timeout_;
  timeout_ = seconds;
  return previous;
}

void CBlockingSocket::RegisterSocket(CBlockingSocket* s) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (std::find(r.sockets.begin(), r.sockets.end(), s) == r.sockets.end()) r.sockets.push_back(s);
}

void CBlockingSocket::UnregisterSocket(CBlockingSocket* s) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.sockets.erase(std::remove(r.sockets.begin(), r.sockets.end(), s), r.sockets.end());
}

void CBlockingSocket::CancelAll() {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> lock(r.mutex);
  g_HTTPCancel = 1;
  // Shutting down wakes every blocked poll, send and receive of the owner threads;
  // the handles stay open until their owners close them, so none is reused under them.
  for (CBlockingSocket* s : r.sockets)
    if (s->fd_ >= 0) ::shutdown(s->fd_, SHUT_RDWR);
  r.sockets.clear();
}

void CBlockingSocket::Create() {
  if (g_HTTPCancel || fd_ >= 0) return;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw CBlockingSocketException("Create", SocketErrorFromErrno(errno));
  fd_ = fd;
  RegisterSocket(this);
  if (useTls_) TakeTlsContext();
}

void CBlockingSocket::TakeTlsContext() {
  std::string error;
  ctx_ = AcquireContext(error);
  if (!ctx_) {
    Close();
    throw CBlockingSocketException("Create ->SSL_CTX_new()", 0, error);
  }
  tlsSetUp_ = true;
}

void CBlockingSocket::Attach(int fd) {
  Close();
  const int flags = ::fcntl(fd, F_GETFL, 0);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  fd_ = fd;
  RegisterSocket(this);
}

void CBlockingSocket::Connect(const sockaddr_in& address, const std::string& hostName) {
  if (g_HTTPCancel) return;
  if (fd_ < 0) throw CBlockingSocketException("Connect", kErrNotConnected);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS && errno != EINTR) throw CBlockingSocketException("Connect", SocketErrorFromErrno(errno));
    const int ready = PollFor(fd_, POLLOUT, timeout_);
    if (ready < 0) return;
    if (ready == 0) throw CBlockingSocketException("Connect", kErrTimedOut);
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) throw CBlockingSocketException("Connect", SocketErrorFromErrno(err));
  }
  if (useTls_) StartTls(hostName.empty() ? DottedText(address) : hostName, ntohs(address.sin_port));
}

void CBlockingSocket::StartTls(const std::string& name, uint16_t port) {
  if (g_HTTPCancel) return;
  if (!ctx_) TakeTlsContext();
  ssl_ = SSL_new(ctx_);
  if (!ssl_) {
    const std::string reason = OpenSslReason();
    Close();
    throw CBlockingSocketException("SSL_new()", 0, reason);
  }
  BIO* bio = SocketBio(fd_);
  if (!bio) {
    const std::string reason = OpenSslReason();
    Close();
    throw CBlockingSocketException("SSL_new()", 0, reason);
  }
  SSL_set_bio(ssl_, bio, bio);
  if (IsDottedAddress(name)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), name.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl_, name.c_str());
    SSL_set1_host(ssl_, name.c_str());
  }
  sessionKey_ = name + ":" + std::to_string(port);
  SSL_set_app_data(ssl_, &sessionKey_);
  OfferSession(ssl_, ctx_, sessionKey_);
  while (true) {
    const int rc = SSL_connect(ssl_);
    if (rc == 1) break;
    const int err = SSL_get_error(ssl_, rc);
    if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
      const int ready = PollFor(fd_, err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, timeout_);
      if (ready < 0) {
        Close();
        return;
      }
      if (ready == 0) {
        Close();
        throw CBlockingSocketException("SSL_connect()", kErrTimedOut);
      }
      continue;
    }
    const long verify = SSL_get_verify_result(ssl_);
    const int sysErr = errno;
    std::string reason = OpenSslReason();
    int code = 0;
    if (verify != X509_V_OK) {
      code = kErrCertificate;
      reason = X509_verify_cert_error_string(verify);
    } else if (err == SSL_ERROR_SYSCALL) {
      code = sysErr ? SocketErrorFromErrno(sysErr) : kErrConnReset;
    }
    Close();
    throw CBlockingSocketException("SSL_connect()", code, reason);
  }
  handshakeDone_ = true;
}

sockaddr_in CBlockingSocket::ResolveHost(const std::string& name, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  const int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &result);
  if (rc != 0 || !result) throw CBlockingSocketException("GetHostByName", rc ? ResolverError(rc) : kErrNoData);
  sockaddr_in addr{};
  std::memcpy(&addr, result->ai_addr, sizeof addr);
  ::freeaddrinfo(result);
  addr.sin_port = htons(port);
  return addr;
}

sockaddr_in CBlockingSocket::ParseDottedAddress(const std::string& text, uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, text.c_str(), &addr.sin_addr) != 1)
    throw CBlockingSocketException("GetHostByAddress", kErrHostNotFound);
  return addr;
}

bool CBlockingSocket::IsDottedAddress(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789.") == std::string::npos;
}

int CBlockingSocket::Send(const char* data, int length, int seconds) {
  if (g_HTTPCancel || length <= 0) return 0;
  if (fd_ < 0) throw CBlockingSocketException("Send", kErrNotConnected);
  const int chunk = std::min(length, 1024);
  short wanted = POLLOUT;
  while (true) {
    const int ready = PollFor(fd_, wanted, seconds);
    if (ready < 0) return 0;
    if (ready == 0) throw CBlockingSocketException("select timeout", kErrTryAgain);
    if (ssl_) {
      int err = 0;
      const int n = TlsTransfer(ssl_, true, const_cast<char*>(data), chunk, wanted, err);
      if (n > 0) return n;
      if (n == 0) continue;
      if (g_HTTPCancel) return 0;
      throw CBlockingSocketException("Send", err == SSL_ERROR_SYSCALL && errno ? SocketErrorFromErrno(errno)
                                                                              : kErrConnReset,
                                     OpenSslReason());
    }
    const ssize_t n = ::send(fd_, data, chunk, MSG_NOSIGNAL);
    if (n > 0) return static_cast<int>(n);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (g_HTTPCancel) return 0;
    throw CBlockingSocketException("Send", SocketErrorFromErrno(n < 0 ? errno : ECONNRESET));
  }
}

int CBlockingSocket::Write(const char* data, int length) {
  int sent = 0;
  while (sent < length) {
    const int remaining = length - sent;
    // Without TLS the socket takes as much as its buffer holds in one call, and the
    // wait for it to become writable comes only once it is full: a request body sent
    // a kilobyte at a time, each after a wait, cost a page's upload about forty system
    // calls.
    if (!ssl_ && fd_ >= 0 && !g_HTTPCancel) {
      const ssize_t n = ::send(fd_, data + sent, static_cast<size_t>(remaining), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        sent += static_cast<int>(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        throw CBlockingSocketException("Send", SocketErrorFromErrno(errno));
    }
    const int seconds = std::max(60, std::max(1, remaining / 1024) * 10);
    const int n = Send(data + sent, remaining, seconds);
    if (n <= 0) break;
    sent += n;
  }
  return sent;
}

int CBlockingSocket::Receive(char* buffer, int length, int seconds) {
  if (g_HTTPCancel) return 0;
  if (fd_ < 0 || length <= 0) return -1;
  // The read comes first and the socket is waited for only when it has nothing yet:
  // while a body streams in, most reads find data, and a wait before each would
  // double the system calls.
  while (true) {
    short wanted = POLLIN;
    if (ssl_) {
      int err = 0;
      const int n = TlsTransfer(ssl_, false, buffer, length, wanted, err);
      if (n > 0) return n;
      if (n < 0) {
        ERR_clear_error();
        if (err == SSL_ERROR_ZERO_RETURN || (err == SSL_ERROR_SYSCALL && errno == 0)) return 0;
        return -1;
      }
    } else {
      const ssize_t n = ::recv(fd_, buffer, length, 0);
      if (n >= 0) return static_cast<int>(n);
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
    }
    const int ready = PollFor(fd_, wanted, seconds);
    if (ready < 0) return 0;
    if (ready == 0) throw CBlockingSocketException("select timeout", kErrTryAgain);
  }
}

void CBlockingSocket::ReleaseTls() {
  if (ssl_) SSL_free(ssl_);
  ssl_ = nullptr;
  if (ctx_) SSL_CTX_free(ctx_);
  ctx_ = nullptr;
  tlsSetUp_ = false;
  handshakeDone_ = false;
}

void CBlockingSocket::Close() {
  if (fd_ >= 0) {
    UnregisterSocket(this);
    // One close notice, without waiting for the peer's: the connection ends here anyway.
    if (ssl_ && handshakeDone_) {
      SSL_shutdown(ssl_);
      ERR_clear_error();
    }
    ::close(fd_);
    fd_ = -1;
  }
  ReleaseTls();
}

int CHttpBlockingSocket::Fill() {
  bufferPos_ = bufferLength_ = 0;
  if (g_HTTPCancel) return -2;
  const int n = Receive(buffer_, kBufferSize, GetTimeout());
  if (g_HTTPCancel) return -2;
  if (n > 0) bufferLength_ = n;
  return n;
}

int CHttpBlockingSocket::ReadHeaderLine(std::string& line, bool first) {
  line.clear();
  try {
    while (true) {
      if (g_HTTPCancel) return 0;
      if (bufferPos_ >= bufferLength_) {
        const int r = Fill();
        if (r == -2) return 0;
        if (r <= 0) return 2;
      }
      const char c = buffer_[bufferPos_++];
      if (c == '\n') {
        bool ends = first || line.empty() || line == "\r";
        if (!ends) {
          if (bufferPos_ >= bufferLength_) {
            const int r = Fill();
            if (r == -2) return 0;
            if (r <= 0) ends = true;
          }
          if (!ends) ends = buffer_[bufferPos_] != ' ' && buffer_[bufferPos_] != '\t';
        }
        if (ends) {
          if (!line.empty() && line.back() == '\r') line.pop_back();
          return 1;
        }
        line += '\n';
        continue;
      }
      line += c ? c : ' ';
      if (line.size() > kMaxHeaderLine) return 2;
    }
  } catch (const CBlockingSocketException&) {
    return 0;
  }
}

int CHttpBlockingSocket::ReadBytes(char* buffer, int size) {
  if (g_HTTPCancel) return -2;
  if (size <= 0) return 0;
  if (bufferPos_ < bufferLength_) {
    const int n = std::min(size, bufferLength_ - bufferPos_);
    std::memcpy(buffer, buffer_ + bufferPos_, n);
    bufferPos_ += n;
    return n;
  }
  const int n = Receive(buffer, size, GetTimeout());
  if (g_HTTPCancel) return -2;
  return n;
}

long long CHttpBlockingSocket::ReadAll(std::string& out, bool raw, size_t limit) {
  long long total = 0;
  long long reported = 0;
  const size_t start = out.size();
  // A small limit (an announced length, already held to the size cap) is claimed at
  // once, so that the body is not copied over as it grows.
  if (limit <= (size_t{1} << 20)) out.reserve(start + limit);
  while (static_cast<size_t>(total) < limit) {
    const size_t want = std::min<size_t>(limit - static_cast<size_t>(total), 16384);
    const size_t at = out.size();
    out.resize(at + want);
    int n;
    try {
      n = ReadBytes(out.data() + at, static_cast<int>(want));
    } catch (...) {
      out.resize(at);
      throw;
    }
    if (n <= 0) {
      out.resize(at);
      if (n == 0) break;
      return n;  // -1 receive error, -2 cancelled
    }
    out.resize(at + n);
    total += n;
    if (total / kBufferSize != reported / kBufferSize) OnProgress(total);
    reported = total;
  }
  if (!raw) {
    // A page in UTF-16 with its mark is mostly NULs: it is read as UTF-8 first.
    MarkedUtf16ToUtf8(out, start);
    // Text never holds a NUL: each becomes a blank (found a block at a time).
    char* p = out.data() + start;
    char* const end = out.data() + out.size();
    while ((p = static_cast<char*>(std::memchr(p, '\0', static_cast<size_t>(end - p)))) != nullptr) *p++ = ' ';
  }
  return total;
}

long long CHttpBlockingSocket::ReadAllText(std::string& out, size_t limit) {
  const size_t start = out.size();
  const long long n = ReadAll(out, false, limit);
  if (n > 3 && out.compare(start, 3, "\xEF\xBB\xBF") == 0) out.erase(start, 3);
  return n;
}

}  // namespace cv
