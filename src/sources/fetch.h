// The one door through which the sources subsystem reads the network: a GET of an
// address with a cap on the body size. By default it goes through the program's HTTP
// facade with the proxy of the settings; tests install a function that serves fixture
// texts, so the feed and subscription logic is tested without a network.
#pragma once
#include <cstddef>
#include <functional>
#include <string>

#include "store/input_limits.h"

namespace cv {

struct FetchResult {
  bool ok = false;
  std::string body;
  std::string error;  // why it failed (for logs and tests), empty on success
};

// GET `url`; a body longer than `maxBytes` is a failure.
using FetchFunction = std::function<FetchResult(const std::string& url, size_t maxBytes)>;

// The fetch through the HTTP facade (CHTTP_Chooser) with the proxy settings.
FetchResult FetchWithFacade(const std::string& url, size_t maxBytes);

// The process-wide fetch: FetchWithFacade unless another is installed (null restores it).
void SetFetchFunction(FetchFunction get);
FetchFunction CurrentFetchFunction();


// GET of one page through the process-wide fetch (the proxy settings apply); true
// with the page text in `text` (when given) when it succeeded.
bool FetchUrlPage(const std::string& url, std::string* text = nullptr);

}  // namespace cv
