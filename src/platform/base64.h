// Standard Base64 (RFC 4648 alphabet, "=" padding), taking bytes as unsigned.
// Shared by the settings record, the HTTP authorisation headers and the mail composer.
#pragma once
#include <string>
#include <string_view>

namespace cv {

std::string Base64Encode(std::string_view bytes);

// Lenient decoder: skips characters outside the alphabet (line breaks, blanks),
// stops at the first "=". A trailing partial group yields its whole bytes.
std::string Base64Decode(std::string_view text);

}  // namespace cv
