// MD5 (RFC 1321), Base64 and the header lines of HTTP authorisation: Basic to a
// server or a proxy, and Digest in its RFC 2069 form (no qop), which is what the
// sites this program logs into accept. Every header is a complete line ending in
// CR LF, or empty when it cannot be built.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cv {

struct Md5Context {
  uint32_t state[4];
  uint64_t bitCount;
  unsigned char buffer[64];
};

void Md5Init(Md5Context& ctx);
void Md5Update(Md5Context& ctx, const void* bytes, size_t length);
void Md5Final(Md5Context& ctx, unsigned char digest[16]);
// 32 lower-case hex digits of the MD5 of the bytes.
std::string Md5Hex(std::string_view bytes);

// Base64 of raw bytes (each byte read as unsigned), "=" padded; the platform's
// encoder does the work.
std::string Base64Encode(const void* bytes, size_t length);

using OptText = std::optional<std::string>;

// "Authorization: Basic <base64 of user:password>\r\n"; empty when either is missing.
std::string MakeBasicAuthHeader(const OptText& user, const OptText& password);
// The same line with "Proxy-Authorization".
std::string MakeProxyAuthHeader(const OptText& user, const OptText& password);
// Basic or Digest by the challenge's first word (any case); empty for any other scheme.
std::string MakeAuthHeader(std::string_view challenge, const OptText& user, const OptText& password,
                           std::string_view method, std::string_view uri);
// The Digest answer to the challenge's realm, nonce and opaque; empty when the
// challenge is malformed or a value is missing.
std::string MakeDigestAuthHeader(std::string_view challenge, const OptText& user, const OptText& password,
                                 std::string_view method, std::string_view uri);

// A copy of the characters from begin up to (not including) end.
std::string DupRange(const char* begin, const char* end);

}  // namespace cv
