// Feeds arbitrary bytes to the free-form date parser: it must return a time or -1,
// never crash, overflow or hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sources/date_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)cv::DateParserAt(text, 1276603200);
  (void)cv::DateParserAt(text, 4102444800);  // a clock after 2100
  return 0;
}
