// The request reader of the web service: request line and header block of one
// HTTP/1.x request, parsed from bytes as they arrive. It enforces the limits (line,
// header block, header count, body size), recognises the header lines the server
// uses (names at the line start, without regard to case) and refuses what would let
// two readers of the same bytes disagree about where the request ends: a
// Transfer-Encoding of any kind, Content-Length lines that are malformed, overflow
// 64 bits or disagree with each other, folded or malformed header lines (blanks
// before the ':', a stray carriage return) and control characters in the request line.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace cv {

struct RequestLimits {
  size_t maxRequestLine = 8 * 1024;   // longer: 414
  size_t maxHeaderBytes = 64 * 1024;  // header block after the request line; longer: 431
  size_t maxHeaderLines = 100;        // more: 431
  uint64_t maxBody = 64ull << 20;     // announced body above it: 413
};

// The tokens of a request line: the line trimmed of white space, cut at single
// blanks (two blanks in a row make an empty token; the last token runs to the end).
class RequestTokenizer {
 public:
  explicit RequestTokenizer(std::string_view line);
  // True with the n-th token (from 0), false beyond the last.
  bool GetToken(int n, std::string& token) const;

 private:
  std::string line_;
};

struct RequestHead {
  std::string requestLine;  // without its line end; NUL bytes turned into blanks
  std::string method;       // token 0
  std::string url;          // token 1
  bool hasTokens = false;   // both tokens exist
  int64_t contentLength = -1;  // -1: no Content-Length line
  std::string referer;         // "Referer" or "Referrer"
  std::string authorization;   // the value after the ':' (e.g. "Basic dXNlcjpwdw==")
  std::string origin;
  std::string host;
  std::string fetchSite;  // "Sec-Fetch-Site": where a browser says the request comes from
  size_t headBytes = 0;  // bytes of request line and header block, blank line included
};

enum class ParseState {
  kNeedMore,     // feed more bytes
  kLineOnly,     // the request line is complete, the header block not yet
  kComplete,     // request line and header block read
  kError,        // `status` tells the reply (400, 413, 414, 431, 501)
};

struct ParseResult {
  ParseState state = ParseState::kNeedMore;
  int status = 0;
};

// Parses the start of `bytes` (everything received so far). On kLineOnly and later
// the request line fields of `head` are filled; on kComplete all of it.
ParseResult ParseRequestHead(std::string_view bytes, const RequestLimits& limits, RequestHead& head);

// A Content-Length value: digits only (blanks around allowed), at most 2^63-1.
bool ParseContentLength(std::string_view value, int64_t& length);

}  // namespace cv
