/*
 * A plain HTTP forward proxy for tests, with helpers that gzip a body and compute or pick apart
 * HTTP Digest values. The listener hands each connection to Serve, which records the request head,
 * checks the credentials if some are required, works out the target and connects to it on
 * loopback. From there bytes are relayed both ways until one side ends or the listener stops. The
 * recorded heads are shared between Serve and Heads under mutex_.
 */
#include "http_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cctype>
#include <cstdlib>

namespace cv::testing {
namespace {

// The caller owns the returned socket and closes it; -1 means that the connection failed and
// nothing is left open.
int ConnectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void Relay(int a, int b, const std::atomic<bool>& stop) {
  char buf[16384];
  while (!stop) {
    pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    // Wakes every 100 ms at the latest, so that `stop` is noticed on a silent connection too.
    const int rc = ::poll(p, 2, 100);
    if (rc < 0) return;
    if (rc == 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A hang-up or error goes to recv as well, whose result of 0 or less then ends the relay.
      if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::recv(p[i].fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      if (::send(i == 0 ? b : a, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n) return;
    }
  }
}

// One send may take only part of the data, so it goes on from `at`. MSG_NOSIGNAL turns a closed
// peer into an error return instead of a SIGPIPE.
bool SendAll(int fd, const std::string& data) {
  size_t at = 0;
  while (at < data.size()) {
    const ssize_t w = ::send(fd, data.data() + at, data.size() - at, MSG_NOSIGNAL);
    if (w <= 0) return false;
    at += static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

FixtureProxy::FixtureProxy(std::optional<std::string> requiredAuth) : requiredAuth_(std::move(requiredAuth)) {
  listener_ = std::make_unique<LoopbackListener>([this](int fd) { Serve(fd); });
}

// Stops the listener while the members that Serve uses still exist.
FixtureProxy::~FixtureProxy() { listener_->Stop(); }

std::vector<std::string> FixtureProxy::Heads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return heads_;
}

void FixtureProxy::Serve(int fd) {
  std::string head, rest;
  if (!ReadPlainRequestHead(fd, head, rest)) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before any check, so Heads also shows requests answered with 407, 403 or 502.
    heads_.push_back(head);
  }
  const FixtureRequest req = ParseRequestHead(head);
  if (requiredAuth_ && req.Header("Proxy-Authorization") != requiredAuth_) {
    const std::string answer = "HTTP/1.0 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic "
                               "realm=\"proxy\"\r\nContent-Length: 0\r\n\r\n";
    SendAll(fd, answer);
    return;
  }
  // The target: host:port of CONNECT, or the authority of an absolute URI.
  std::string authority = req.target;
  if (req.method != "CONNECT") {
    const size_t start = authority.find("://");
    if (start == std::string::npos) return;
    authority = authority.substr(start + 3);
    authority = authority.substr(0, authority.find('/'));
  }
  const size_t colon = authority.rfind(':');
  const std::string host = authority.substr(0, colon);
  // Without a colon the whole authority is the host and the port is 80.
  const int port = colon == std::string::npos ? 80 : std::atoi(authority.c_str() + colon + 1);
  // The host is only compared, never resolved: both accepted names lead to loopback.
  if (host != "127.0.0.1" && host != kFixtureHostName) {
    const std::string answer = "HTTP/1.0 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
    SendAll(fd, answer);
    return;
  }
  const int upstream = ConnectLoopback(port);
  if (upstream < 0) {
    const std::string answer = "HTTP/1.0 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
    SendAll(fd, answer);
    return;
  }
  if (req.method == "CONNECT") {
    const std::string answer = "HTTP/1.0 200 Connection established\r\n\r\n";
    SendAll(fd, answer);
  } else {
    // The head goes on unaltered, its absolute URI included.
    const std::string forward = head + "\r\n" + rest;
    ::send(upstream, forward.data(), forward.size(), MSG_NOSIGNAL);
  }
  Relay(fd, upstream, listener_->Stopping());
  ::close(upstream);
}

std::string Gzip(const std::string& text) {
  z_stream zs{};
  // Window bits 15 plus 16 make zlib write a gzip header and trailer instead of its own.
  deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, text.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  // One call finishes the stream, as the buffer has at least deflateBound bytes.
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

namespace {
std::string OpenSslMd5Hex(const std::string& s) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(s.data(), s.size(), digest, &len, EVP_md5(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}
}  // namespace

// The Digest form without qop: MD5(MD5(user:realm:password):nonce:MD5(method:uri)), with no client
// nonce or count.
std::string ExpectedDigestResponse(const std::string& user, const std::string& realm, const std::string& password,
                                   const std::string& method, const std::string& uri, const std::string& nonce) {
  return OpenSslMd5Hex(OpenSslMd5Hex(user + ":" + realm + ":" + password) + ":" + nonce + ":" +
                       OpenSslMd5Hex(method + ":" + uri));
}

std::string DigestParam(const std::string& header, const std::string& name) {
  const std::string key = name + "=\"";
  size_t p = header.find(key);
  // Skips a hit inside a longer name: in `cnonce="x", nonce="y"` a search for nonce first hits
  // after the "c", then goes on to find y.
  while (p != std::string::npos && p > 0 && std::isalnum(static_cast<unsigned char>(header[p - 1])))
    p = header.find(key, p + 1);
  // An unquoted or missing parameter gives an empty string, just as an empty value does.
  if (p == std::string::npos) return {};
  p += key.size();
  return header.substr(p, header.find('"', p) - p);
}

}  // namespace cv::testing
