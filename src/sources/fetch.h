// The one door through which the sources subsystem reads the network: a GET of an
// address with a cap on the body size. The program installs the HTTP facade here; tests
// install a function that serves fixture texts, so the feed and subscription logic is
// tested without a network.
#pragma once
#include <cstddef>
#include <functional>
#include <string>

namespace cv {

struct HttpResult {
  bool ok = false;
  std::string body;
  std::string error;  // why it failed (for logs and tests), empty on success
};

// GET `url`; a body longer than `maxBytes` is a failure.
using HttpGetFunction = std::function<HttpResult(const std::string& url, size_t maxBytes)>;

// The process-wide fetch. Until one is installed (or when null is installed) the
// facade of the network layer serves it when the program has one linked, else every
// fetch fails with an error saying so.
void SetHttpGet(HttpGetFunction get);
HttpGetFunction CurrentHttpGet();

}  // namespace cv
