#include "net/auth.h"

#include <cctype>
#include <cstring>

#include "net/ascii.h"
#include "platform/base64.h"

namespace cv {
namespace {

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void Transform(uint32_t state[4], const unsigned char block[64]) {
  uint32_t m[16];
  for (int i = 0; i < 16; ++i)
    m[i] = uint32_t(block[i * 4]) | (uint32_t(block[i * 4 + 1]) << 8) | (uint32_t(block[i * 4 + 2]) << 16) |
           (uint32_t(block[i * 4 + 3]) << 24);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    const uint32_t next = d;
    d = c;
    c = b;
    b = b + Rotl(a + f + kSine[i] + m[g], kShift[i]);
    a = next;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

std::string Hex(const unsigned char* bytes, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string BasicLine(std::string_view header, const OptText& user, const OptText& password) {
  if (!user || !password) return {};
  const std::string pair = *user + ":" + *password;
  return std::string(header) + ": Basic " + cv::Base64Encode(pair) + "\r\n";
}

}  // namespace

void Md5Init(Md5Context& ctx) {
  ctx.state[0] = 0x67452301;
  ctx.state[1] = 0xefcdab89;
  ctx.state[2] = 0x98badcfe;
  ctx.state[3] = 0x10325476;
  ctx.bitCount = 0;
}

void Md5Update(Md5Context& ctx, const void* bytes, size_t length) {
  const auto* in = static_cast<const unsigned char*>(bytes);
  size_t have = (ctx.bitCount / 8) % 64;
  ctx.bitCount += uint64_t(length) * 8;
  while (length > 0) {
    const size_t take = std::min(length, 64 - have);
    std::memcpy(ctx.buffer + have, in, take);
    have += take;
    in += take;
    length -= take;
    if (have == 64) {
      Transform(ctx.state, ctx.buffer);
      have = 0;
    }
  }
}

void Md5Final(Md5Context& ctx, unsigned char digest[16]) {
  unsigned char count[8];
  for (int i = 0; i < 8; ++i) count[i] = static_cast<unsigned char>(ctx.bitCount >> (8 * i));
  static const unsigned char kPad[64] = {0x80};
  const size_t have = (ctx.bitCount / 8) % 64;
  Md5Update(ctx, kPad, have < 56 ? 56 - have : 120 - have);
  Md5Update(ctx, count, 8);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) digest[i * 4 + j] = static_cast<unsigned char>(ctx.state[i] >> (8 * j));
  std::memset(&ctx, 0, sizeof ctx);
}

std::string Md5Hex(std::string_view bytes) {
  Md5Context ctx;
  Md5Init(ctx);
  Md5Update(ctx, bytes.data(), bytes.size());
  unsigned char digest[16];
  Md5Final(ctx, digest);
  return Hex(digest, 16);
}

std::string Base64Encode(const void* bytes, size_t length) {
  return cv::Base64Encode(std::string_view(static_cast<const char*>(bytes), length));
}

std::string MakeBasicAuthHeader(const OptText& user, const OptText& password) {
  return BasicLine("Authorization", user, password);
}

std::string MakeProxyAuthHeader(const OptText& user, const OptText& password) {
  return BasicLine("Proxy-Authorization", user, password);
}

std::string MakeAuthHeader(std::string_view challenge, const OptText& user, const OptText& password,
                           std::string_view method, std::string_view uri) {
  if (net::StartsWithNoCase(challenge, "Basic")) return MakeBasicAuthHeader(user, password);
  if (net::StartsWithNoCase(challenge, "Digest")) return MakeDigestAuthHeader(challenge, user, password, method, uri);
  return {};
}

std::string MakeDigestAuthHeader(std::string_view challenge, const OptText& user, const OptText& password,
                                 std::string_view method, std::string_view uri) {
  if (challenge.size() < 6) return {};
  std::string realm, nonce, opaque;
  bool haveRealm = false, haveNonce = false, haveOpaque = false;
  size_t p = 6;
  const size_t n = challenge.size();
  while (p < n) {
    while (p < n && IsBlank(challenge[p])) ++p;
    if (p >= n) break;
    struct Wanted {
      std::string_view name;
      std::string* value;
      bool* found;
    } wanted[] = {{"realm", &realm, &haveRealm}, {"opaque", &opaque, &haveOpaque}, {"nonce", &nonce, &haveNonce}};
    bool matched = false;
    for (auto& w : wanted) {
      if (challenge.substr(p, w.name.size()) != w.name) continue;
      size_t q = p + w.name.size();
      while (q < n && IsBlank(challenge[q])) ++q;
      if (q >= n || challenge[q] != '=') return {};
      ++q;
      while (q < n && IsBlank(challenge[q])) ++q;
      if (q >= n || challenge[q] != '"') return {};
      const size_t close = challenge.find('"', q + 1);
      if (close == std::string_view::npos) return {};
      *w.value = std::string(challenge.substr(q + 1, close - q - 1));
      *w.found = true;
      p = close + 1;
      matched = true;
      break;
    }
    if (!matched) {
      // Another parameter: up to its "=", then past a quoted value when one follows.
      const size_t eq = challenge.find('=', p);
      if (eq == std::string_view::npos) break;
      p = eq + 1;
      while (p < n && IsBlank(challenge[p])) ++p;
      if (p < n && challenge[p] == '"') {
        const size_t close = challenge.find('"', p + 1);
        p = close == std::string_view::npos ? n : close + 1;
      }
    }
    const size_t comma = challenge.find(',', p);
    if (comma == std::string_view::npos) break;
    p = comma + 1;
  }
  if (!haveRealm || !haveNonce || !user || !password || method.empty() || uri.empty()) return {};
  // A quote or line break inside a value would end the header line early.
  for (std::string_view v : {std::string_view(*user), std::string_view(realm), std::string_view(nonce),
                             uri, std::string_view(opaque)})
    if (v.find_first_of("\"\r\n") != std::string_view::npos) return {};

  const std::string ha1 = Md5Hex(*user + ":" + realm + ":" + *password);
  const std::string ha2 = Md5Hex(std::string(method) + ":" + std::string(uri));
  const std::string response = Md5Hex(ha1 + ":" + nonce + ":" + ha2);
  std::string line = "Authorization: Digest \t\t\t\t  ";
  line += "username=\"" + *user + "\", realm=\"" + realm + "\", nonce=\"" + nonce + "\", uri=\"" +
          std::string(uri) + "\", response=\"" + response + "\"";
  if (haveOpaque) line += ", opaque=\"" + opaque + "\"";
  line += "\r\n";
  return line;
}

std::string DupRange(const char* begin, const char* end) {
  if (!begin || !end || end < begin) return {};
  return std::string(begin, end);
}

}  // namespace cv
