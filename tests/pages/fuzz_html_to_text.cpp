// The HTML-to-text converters on any bytes: they work in place and never grow the
// text, whatever the tag state they start from; the sanitizers catch any access
// outside the text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pages/html_to_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  for (int start = 0; start <= 1; ++start) {
    for (int converter = 0; converter < 4; ++converter) {
      std::string text = input;
      int state = start;
      switch (converter) {
        case 0: cv::HtmlToTextNoScripts(text, state); break;
        case 1: cv::HtmlToTextNoHead(text, state); break;
        case 2: cv::HtmlToText(text, state, false); break;
        default: cv::HtmlToText(text, state, true); break;
      }
      if (text.size() > input.size() || (state != 0 && state != 1)) std::abort();
    }
  }
  if (size > 0) {
    const char* cursor = input.data();
    cv::DecodeHtmlChar(cursor, input.data() + input.size());
    if (cursor < input.data() || cursor >= input.data() + input.size()) std::abort();
  }
  return 0;
}
