// Fixture HTTP/HTTPS servers and a CONNECT proxy for the network tests and the
// benchmark, all on 127.0.0.1 with an ephemeral port. The servers are the shipped
// loopback server (sample_server/local_http.h): one thread per connection, a handler
// per path, answers that can be delayed, stalled halfway, cut short or sent raw, every
// request recorded.
#pragma once
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sample_server/local_http.h"
#include "test_pki.h"

namespace cv::testing {

using FixtureRequest = LocalHttpRequest;
using FixtureResponse = LocalHttpResponse;
using FixtureHandler = LocalHttpHandler;
using FixtureServer = LocalHttpServer;
using cv::LoopbackListener;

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
