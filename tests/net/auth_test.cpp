#include "net/auth.h"

#include <gtest/gtest.h>

#include "http_fixture.h"

namespace cv {
namespace {

TEST(Md5, Rfc1321Vectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [in, hex] : cases) EXPECT_EQ(Md5Hex(in), hex) << in;
}

TEST(Md5, PiecewiseUpdateEqualsOneUpdate) {
  std::string text(1000, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7);
  Md5Context ctx;
  Md5Init(ctx);
  for (size_t i = 0; i < text.size(); i += 37) Md5Update(ctx, text.data() + i, std::min<size_t>(37, text.size() - i));
  unsigned char digest[16];
  Md5Final(ctx, digest);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : digest) {
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
  }
  EXPECT_EQ(hex, Md5Hex(text));
}

TEST(Base64, Rfc4648VectorsAndHighBytes) {
  const std::pair<std::string, const char*> cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\x80", "//6A"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Base64Encode(in.data(), in.size()), out);
}

TEST(AuthHeaders, BasicAndProxyLines) {
  EXPECT_EQ(MakeBasicAuthHeader("Aladdin", "open sesame"), "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n");
  EXPECT_EQ(MakeProxyAuthHeader("Aladdin", "open sesame"),
            "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n");
  EXPECT_EQ(MakeProxyAuthHeader("Aladdin", std::nullopt), "");
  EXPECT_EQ(MakeProxyAuthHeader(std::nullopt, "x"), "");
}

TEST(AuthHeaders, SchemeChoice) {
  EXPECT_EQ(MakeAuthHeader("bAsIc realm=\"x\"", "u", "p", "GET", "/"), "Authorization: Basic dTpw\r\n");
  EXPECT_EQ(MakeAuthHeader("Negotiate", "u", "p", "GET", "/"), "");
  EXPECT_EQ(MakeAuthHeader("NTLM", "u", "p", "GET", "/"), "");
}

constexpr char kRfc2069Challenge[] =
    "Digest realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
    "opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";

TEST(DigestHeader, Rfc2069ExampleLine) {
  EXPECT_EQ(MakeDigestAuthHeader(kRfc2069Challenge, "Mufasa", "CircleOfLife", "GET", "/dir/index.html"),
            "Authorization: Digest \t\t\t\t  username=\"Mufasa\", realm=\"testrealm@host.com\", "
            "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", uri=\"/dir/index.html\", "
            "response=\"1949323746fe6a43ef61f9606e7febea\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"\r\n");
  EXPECT_EQ(testing::ExpectedDigestResponse("Mufasa", "testrealm@host.com", "CircleOfLife", "GET",
                                            "/dir/index.html", "dcd98b7102dd2f0e8b11d0f600bfb0c093"),
            "1949323746fe6a43ef61f9606e7febea");
}

TEST(DigestHeader, ChallengeTable) {
  struct Case {
    const char* name;
    const char* challenge;
    bool header;
    bool opaque;
  };
  const Case cases[] = {
      {"qop offered: ignored, no opaque", "Digest qop=\"auth,auth-int\", realm=\"r\", nonce=\"n\"", true, false},
      {"unknown unquoted parameter skipped", "Digest algorithm=MD5, realm=\"r\", nonce=\"n\"", true, false},
      {"blanks around =", "Digest realm = \"r\" ,nonce= \"n\"", true, false},
      {"realm not quoted", "Digest realm=r, nonce=\"n\"", false, false},
      {"nonce missing", "Digest realm=\"r\"", false, false},
      {"nonce unterminated", "Digest realm=\"r\", nonce=\"n", false, false},
      {"line break inside a value", "Digest realm=\"r\r\nX: y\", nonce=\"n\"", false, false},
  };
  for (const auto& c : cases) {
    const std::string line = MakeDigestAuthHeader(c.challenge, "u", "p", "GET", "/x");
    EXPECT_EQ(!line.empty(), c.header) << c.name;
    if (!line.empty()) {
      EXPECT_EQ(line.find("qop"), std::string::npos) << c.name;
      EXPECT_NE(line.find("realm=\"r\", nonce=\"n\""), std::string::npos) << c.name;
      EXPECT_EQ(line.find("opaque") != std::string::npos, c.opaque) << c.name;
    }
  }
}

TEST(DigestHeader, NothingWithoutCredentialsOrUri) {
  EXPECT_EQ(MakeDigestAuthHeader(kRfc2069Challenge, std::nullopt, "p", "GET", "/"), "");
  EXPECT_EQ(MakeDigestAuthHeader(kRfc2069Challenge, "u", "p", "GET", ""), "");
  EXPECT_EQ(MakeDigestAuthHeader(kRfc2069Challenge, "u\"x", "p", "GET", "/"), "");
}

TEST(DupRange, CopiesTheRun) {
  const char text[] = "hello world";
  EXPECT_EQ(DupRange(text + 6, text + 11), "world");
  EXPECT_EQ(DupRange(text + 3, text + 3), "");
}

}  // namespace
}  // namespace cv
