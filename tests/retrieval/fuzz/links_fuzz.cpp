// Feeds arbitrary bytes to the link scanner, the BASE insertion and the joining of
// links: every value returned lies inside the text, behind the one before it; the walk
// ends; the rewritten page never carries the page address unescaped.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "retrieval/relative_links.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  cv::LinkScanState state;
  size_t from = 0, values = 0;
  for (auto v = cv::FindNextLink(state, text, 0, true); v; v = cv::FindNextLink(state, text, from, false)) {
    if (v->offset < from || v->offset > text.size() || v->length > text.size() - v->offset) __builtin_trap();
    from = v->offset + v->length;
    if (++values > size) __builtin_trap();  // each value needs bytes of its own
  }
  static const std::string kAddress = "http://h/a\"b <c>/p.html";
  std::string page(text);
  cv::InsertBaseHref(page, kAddress);
  if (text.find("a\"b <c>") == std::string_view::npos && page.find("a\"b <c>") != std::string::npos) __builtin_trap();
  std::string link(text.substr(0, 200));
  cv::ResolveRelativeUrl(link, std::string(text.substr(text.size() / 2)));
  return 0;
}
