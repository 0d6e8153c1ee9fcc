/*
 * Checks how a request's head is read from raw bytes, without a server or socket: first the
 * cutting of a line into tokens, then the parsing of a whole head. The parser is given the bytes
 * received so far and tells how far they reach: more needed, request line finished, head complete,
 * or an error with its HTTP status. The parsed head is looked at only once the state is complete.
 */
#include "service/http_request.h"

#include <gtest/gtest.h>

namespace cv {
namespace {

// Blanks before the first token are skipped and one at the end adds no token, so index 3 fails
// after three tokens.
TEST(RequestTokenizerTest, TokensAreCutAtSingleBlanks) {
  std::string t;
  RequestTokenizer a("  GET /Goto?today HTTP/1.0 ");
  ASSERT_TRUE(a.GetToken(0, t));
  EXPECT_EQ(t, "GET");
  ASSERT_TRUE(a.GetToken(1, t));
  EXPECT_EQ(t, "/Goto?today");
  ASSERT_TRUE(a.GetToken(2, t));
  EXPECT_EQ(t, "HTTP/1.0");
  EXPECT_FALSE(a.GetToken(3, t));
  RequestTokenizer b("GET  /x");
  ASSERT_TRUE(b.GetToken(1, t));
  EXPECT_EQ(t, "");  // two blanks make an empty token
  EXPECT_FALSE(RequestTokenizer("GET").GetToken(1, t));
}

// The two huge lengths sit on either side of the int64_t limit: 9223372036854775807 still fits and
// is refused as too large (413), one more does not fit and counts as malformed (400).
TEST(RequestParserTest, HeadTable) {
  const struct {
    const char* name;
    std::string bytes;
    ParseState state;
    int status;
    // -1 means no Content-Length was given; the value matters only in complete rows, as the loop
    // compares no others.
    int64_t length;
  } cases[] = {
      {"partial line", "GET /a", ParseState::kNeedMore, 0, -1},
      {"line only", "GET /a HTTP/1.0\r\nHost: x\r\n", ParseState::kLineOnly, 0, -1},
      {"complete", "GET /a HTTP/1.0\r\n\r\n", ParseState::kComplete, 0, -1},
      {"bare line feeds", "GET /a HTTP/1.0\nContent-Length: 3\n\n", ParseState::kComplete, 0, 3},
      {"name at line start only", "GET /a HTTP/1.0\r\nX-Content-Length: 3\r\n\r\n", ParseState::kComplete, 0, -1},
      {"blanks around the length", "GET /a HTTP/1.0\r\nContent-Length:  12 \r\n\r\n", ParseState::kComplete, 0, 12},
      {"largest length", "GET /a HTTP/1.0\r\nContent-Length: 9223372036854775807\r\n\r\n", ParseState::kError, 413, 0},
      {"length past 64 bits", "GET /a HTTP/1.0\r\nContent-Length: 9223372036854775808\r\n\r\n", ParseState::kError, 400, 0},
      {"length with text", "GET /a HTTP/1.0\r\nContent-Length: 5x\r\n\r\n", ParseState::kError, 400, 0},
      {"empty length", "GET /a HTTP/1.0\r\nContent-Length:\r\n\r\n", ParseState::kError, 400, 0},
      {"transfer coding", "GET /a HTTP/1.0\r\ntransfer-encoding: identity\r\n\r\n", ParseState::kError, 501, 0},
      {"over-long line", std::string(8193, 'a'), ParseState::kError, 414, 0},
      {"blank before the colon", "PUT /a HTTP/1.0\r\nContent-Length : 3\r\n\r\n", ParseState::kError, 400, 0},
      {"coding hidden by a blank", "PUT /a HTTP/1.0\r\nTransfer-Encoding : chunked\r\n\r\n", ParseState::kError, 400, 0},
      {"folded line", "GET /a HTTP/1.0\r\nX-A: 1\r\n Content-Length: 3\r\n\r\n", ParseState::kError, 400, 0},
      {"line without colon", "GET /a HTTP/1.0\r\nContent-Length 3\r\n\r\n", ParseState::kError, 400, 0},
      {"stray carriage return in a header", "GET /a HTTP/1.0\r\nX-A: 1\rContent-Length: 3\r\n\r\n", ParseState::kError, 400, 0},
      {"carriage return in the request line", "GET /a\rSet-Cookie: x HTTP/1.0\r\n\r\n", ParseState::kError, 400, 0},
      {"escape character in the URL", "GET /a\x1b[2J HTTP/1.0\r\n\r\n", ParseState::kError, 400, 0},
  };
  for (const auto& c : cases) {
    RequestHead head;
    const ParseResult r = ParseRequestHead(c.bytes, RequestLimits{}, head);
    EXPECT_EQ(r.state, c.state) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
    if (r.state == ParseState::kComplete) {
      EXPECT_EQ(head.contentLength, c.length) << c.name;
    }
  }
}

// Header names match in any case, and "referrer" with a double r also fills referer.
TEST(RequestParserTest, RecognisedHeadersAndNulBytes) {
  RequestHead head;
  // The explicit 19 (6 + NUL + "b" + blank + 8 + 2) keeps the bytes after the NUL, where the
  // string would otherwise end.
  const std::string bytes = std::string("GET /a\0b HTTP/1.0\r\n", 19) +
                            "referrer: http://h/p\r\nAuthorization:  Basic abc \r\nORIGIN: http://o\r\nHost: h:8080\r\n\r\nbody";
  ASSERT_EQ(ParseRequestHead(bytes, RequestLimits{}, head).state, ParseState::kComplete);
  EXPECT_EQ(head.url, "/a");  // the NUL became a blank, which ends the URL token
  EXPECT_EQ(head.referer, "http://h/p");
  EXPECT_EQ(head.authorization, "Basic abc");
  EXPECT_EQ(head.origin, "http://o");
  EXPECT_EQ(head.host, "h:8080");
  // headBytes counts the closing blank line too, so the body starts exactly there.
  EXPECT_EQ(bytes.substr(head.headBytes), "body");
}

}  // namespace
}  // namespace cv
