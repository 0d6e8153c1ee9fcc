// bzip2 helpers of the article store: one-call compression of a buffer, decompression
// of a buffer and of a ".bz2" file. Every bzip2 error comes back as a return code (no
// exception crosses the library's C frames); decompression stops cleanly when its
// output would pass a cap, so a hostile stream cannot take all memory.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include "store/input_limits.h"

namespace cv {

// A bzip2 error code with its message "BZerror %d".
class CBZException {
 public:
  explicit CBZException(int code) : code_(code) {}
  int code() const { return code_; }
  // Writes "BZerror <code>" cut to `size` bytes (with its NUL); false when size is 0.
  bool GetErrorMessage(char* buffer, size_t size) const;

 private:
  int code_;
};

// Compresses `input` with block size 4 into `out` when it fits `capacity` bytes.
// Returns the bzip2 code (0 = BZ_OK); on failure `out` is empty.
int Bzip2Compress(std::string_view input, size_t capacity, std::string& out);

// Decompresses one bzip2 stream: input in slices of 5120 bytes, output in chunks of
// 51200. True at the end of the stream with the result in `out`; false (and `out`
// empty) on a bad or truncated stream or when the output would pass `cap`.
// `code` (when given) receives the bzip2 code of the failure, or a negative value of
// its own: -100 for a stream that ended early, -101 for the cap, -102 when `stop`
// said to stop. `stop`, when given, is asked after every 16 steps of the
// decompressor (at most about 800 KB of output each), never before the first: a
// long stream can be ended while it inflates.
inline constexpr int kBunzipStopped = -102;
bool Bunzip2Buffer(const void* bytes, size_t length, std::string& out, size_t cap = kBunzipDefaultCap,
                   int* code = nullptr, const std::function<bool()>& stop = {});

// The first `limit` bytes of one bzip2 stream (the whole when it is shorter), without
// decompressing the rest; false (and `out` empty) on a bad or truncated stream.
bool Bunzip2Prefix(const void* bytes, size_t length, std::string& out, size_t limit);

// Decompresses the file `source` into `target` (blocks of 102400 bytes). At the end of
// the stream deletes the source and returns true; otherwise (also when the output would
// pass `cap` bytes) deletes the target and returns false.
bool Bunzip2File(const std::string& source, const std::string& target, uint64_t cap = UINT64_MAX);

}  // namespace cv
