// Inflation of gzip-encoded answer bodies, shared by both HTTP stacks. A stream
// that stops before its end is an error, never a short success, and the inflated
// output has a cap so that a small body cannot expand without bound. The cap is
// checked as the output grows, chunk by chunk: a body that passes it is refused
// without its output ever being held, and one that fits is held once, at its size.
#pragma once
#include <cstddef>
#include <string>

namespace cv {

enum class GunzipResult { Ok, Truncated, Corrupt, TooLarge };

// Inflates gzip members (one or more, back to back) of `input` into `out`. An empty
// input gives an empty text and Ok. On any failure `out` is left empty.
GunzipResult GunzipToString(const char* input, size_t length, std::string& out, size_t maxOutput);

}  // namespace cv
