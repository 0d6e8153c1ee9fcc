// Byte-order helpers of the index module: FoxPro keeps header fields and leaf entries
// little-endian and the record numbers and child pointers of interior nodes big-endian.
#pragma once
#include <cstdint>

namespace cv::xbase {

inline uint32_t CdxLe16(const uint8_t* p) { return p[0] | (p[1] << 8); }
inline uint32_t CdxLe32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint32_t CdxBe32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
inline void CdxPutLe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void CdxPutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void CdxPutBe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Index option bits of a header (byte 14).
inline constexpr uint8_t kCdxOptUnique = 0x01;
inline constexpr uint8_t kCdxOptFor = 0x08;
inline constexpr uint8_t kCdxOptCompact = 0x20;
inline constexpr uint8_t kCdxOptCompound = 0x40;
inline constexpr uint8_t kCdxOptStructure = 0x80;

}  // namespace cv::xbase
