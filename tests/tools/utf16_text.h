// Text as a page or a file stored in UTF-16 holds it: UTF-8 (characters of up to three
// bytes) as UTF-16 little-endian behind its byte-order mark.
#pragma once
#include <cstdint>
#include <string>

namespace cv::test {

inline std::string Utf16WithMark(const std::string& utf8) {
  std::string out = "\xFF\xFE";
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    uint32_t unit = c;
    size_t length = 1;
    if (c >= 0xE0) unit = c & 0x0F, length = 3;
    else if (c >= 0xC0) unit = c & 0x1F, length = 2;
    for (size_t k = 1; k < length && i + k < utf8.size(); ++k)
      unit = (unit << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += length;
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  }
  return out;
}

}  // namespace cv::test
