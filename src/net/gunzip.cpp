#include "net/gunzip.h"

#include <zlib.h>

#include <algorithm>
#include <memory>

namespace cv {

namespace {

constexpr size_t kChunk = 64 * 1024;

// Inflates every gzip member of the input through one chunk of output, handing each
// filled part to `sink`; stops with TooLarge as soon as the output passes `maxOutput`,
// so that nothing but the chunk is ever held here, however far the input expands.
template <typename Sink>
GunzipResult Inflate(const char* input, size_t length, size_t maxOutput, Sink&& sink) {
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return GunzipResult::Corrupt;
  const std::unique_ptr<Bytef[]> chunk(new Bytef[kChunk]);
  size_t produced = 0;
  size_t consumed = 0;
  GunzipResult result = GunzipResult::Truncated;
  while (true) {
    const size_t chunkIn = std::min<size_t>(length - consumed, 1u << 30);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input + consumed));
    zs.avail_in = static_cast<uInt>(chunkIn);
    zs.next_out = chunk.get();
    zs.avail_out = static_cast<uInt>(kChunk);
    const int rc = inflate(&zs, Z_NO_FLUSH);
    const size_t got = kChunk - zs.avail_out;
    consumed += chunkIn - zs.avail_in;
    produced += got;
    if (produced > maxOutput) {
      result = GunzipResult::TooLarge;
      break;
    }
    if (got > 0) sink(chunk.get(), got);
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
  return result;
}

}  // namespace

GunzipResult GunzipToString(const char* input, size_t length, std::string& out, size_t maxOutput) {
  out.clear();
  if (length == 0) return GunzipResult::Ok;
  // The first pass only counts: a damaged stream or one that inflates past the cap is
  // refused without holding its output. The second fills a text of the exact size, so
  // a body that fits is held once, never in a buffer grown to twice its size.
  size_t total = 0;
  const GunzipResult counted = Inflate(input, length, maxOutput, [&](const Bytef*, size_t n) { total += n; });
  if (counted != GunzipResult::Ok) return counted;
  std::string text;
  text.reserve(total);
  const GunzipResult filled = Inflate(input, length, maxOutput, [&](const Bytef* data, size_t n) {
    text.append(reinterpret_cast<const char*>(data), n);
  });
  if (filled != GunzipResult::Ok) return filled;
  out = std::move(text);
  return GunzipResult::Ok;
}

}  // namespace cv
