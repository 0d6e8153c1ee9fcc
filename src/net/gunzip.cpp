#include "net/gunzip.h"

#include <zlib.h>

#include <algorithm>

namespace cv {

GunzipResult GunzipToString(const char* input, size_t length, std::string& out, size_t maxOutput) {
  out.clear();
  if (length == 0) return GunzipResult::Ok;
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return GunzipResult::Corrupt;
  std::string buffer;
  // Output starts at the input length and grows by half of it, as pages compress
  // about 3 to 8 times; the cap bounds every step.
  const size_t step = std::max<size_t>(length / 2, 4096);
  buffer.resize(std::min(std::max<size_t>(length, 4096), maxOutput + 1));
  size_t produced = 0;
  size_t consumed = 0;
  GunzipResult result = GunzipResult::Truncated;
  while (true) {
    const size_t chunkIn = std::min<size_t>(length - consumed, 1u << 30);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input + consumed));
    zs.avail_in = static_cast<uInt>(chunkIn);
    if (produced == buffer.size()) {
      if (buffer.size() > maxOutput) {
        result = GunzipResult::TooLarge;
        break;
      }
      buffer.resize(std::min(buffer.size() + step, maxOutput + 1));
    }
    zs.next_out = reinterpret_cast<Bytef*>(buffer.data() + produced);
    zs.avail_out = static_cast<uInt>(std::min<size_t>(buffer.size() - produced, 1u << 30));
    const uInt availOutBefore = zs.avail_out;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    produced += availOutBefore - zs.avail_out;
    consumed += chunkIn - zs.avail_in;
    if (produced > maxOutput) {
      result = GunzipResult::TooLarge;
      break;
    }
    if (rc == Z_STREAM_END) {
      // Another gzip member may follow; anything else after the end is ignored.
      if (length - consumed >= 2 && static_cast<unsigned char>(input[consumed]) == 0x1f &&
          static_cast<unsigned char>(input[consumed + 1]) == 0x8b) {
        if (inflateReset(&zs) != Z_OK) {
          result = GunzipResult::Corrupt;
          break;
        }
        continue;
      }
      result = GunzipResult::Ok;
      break;
    }
    if (rc == Z_BUF_ERROR) {
      if (zs.avail_out == 0) continue;  // only needs more room
      result = GunzipResult::Truncated;  // no input left before the end of the stream
      break;
    }
    if (rc != Z_OK) {
      result = GunzipResult::Corrupt;
      break;
    }
    if (consumed == length && zs.avail_out != 0) {
      result = GunzipResult::Truncated;
      break;
    }
  }
  inflateEnd(&zs);
  if (result != GunzipResult::Ok) return result;
  buffer.resize(produced);
  out = std::move(buffer);
  return GunzipResult::Ok;
}

}  // namespace cv
