// A bzip2 stream that inflates to a run of zero bytes: a few dozen bytes for each MiB,
// the shape of a decompression bomb, for the tests and benchmarks of bzip2 readers.
#pragma once
#include <bzlib.h>

#include <algorithm>
#include <string>

namespace cv::test {

inline std::string ZeroStream(size_t zeros) {
  std::string out;
  bz_stream z{};
  if (BZ2_bzCompressInit(&z, 9, 0, 0) != BZ_OK) return out;
  const std::string block(1 << 20, '\0');
  char buffer[1 << 16];
  for (size_t done = 0;; done += block.size()) {
    const bool last = done >= zeros;
    z.next_in = last ? nullptr : const_cast<char*>(block.data());
    z.avail_in = last ? 0 : static_cast<unsigned>(std::min(block.size(), zeros - done));
    int rc;
    do {
      z.next_out = buffer;
      z.avail_out = sizeof buffer;
      rc = BZ2_bzCompress(&z, last ? BZ_FINISH : BZ_RUN);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (last ? rc != BZ_STREAM_END : z.avail_in > 0);
    if (last) break;
  }
  BZ2_bzCompressEnd(&z);
  return out;
}

}  // namespace cv::test
