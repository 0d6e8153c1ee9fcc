// Feeds arbitrary bytes to the web service's request reader, byte run by byte run as
// they might arrive, and its URL to the path, site-base and query helpers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "service/http_request.h"
#include "service/path_rules.h"
#include "service/site_helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  cv::RequestLimits limits;
  limits.maxRequestLine = 512;
  limits.maxHeaderBytes = 2048;
  limits.maxHeaderLines = 20;
  cv::RequestHead head;
  // Growing prefixes: the answer for a prefix must never contradict a longer one.
  bool complete = false;
  for (size_t n = 0; n <= input.size(); n += 1 + n / 4) {
    const cv::ParseResult r = cv::ParseRequestHead(std::string_view(input).substr(0, n), limits, head);
    if (complete && r.state != cv::ParseState::kComplete) __builtin_trap();
    if (r.state == cv::ParseState::kComplete) {
      complete = true;
      if (head.headBytes > n) __builtin_trap();
    }
    if (r.state == cv::ParseState::kError) break;
  }
  std::string url = head.url.empty() ? input : head.url;
  std::string base;
  std::string rest = cv::SplitSiteBase(url, base);
  cv::CanonicalizePath(rest);
  if (!rest.empty() && rest[0] == '/' && rest.find("/../") != std::string::npos) __builtin_trap();
  std::string query = url, name, value;
  for (int i = 0; i < 64 && cv::NextQueryParameter(name, value, query); ++i) {
  }
  int number;
  cv::GetQueryParameterInt(url, "page", number);
  cv::DecodeUrlComponent(url);
  return 0;
}
