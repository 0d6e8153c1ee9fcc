/*
 * Parses the request line and header block out of the bytes received so far, keeping no state
 * between calls: ParseRequestHead starts at the first byte each time, so the caller passes the
 * whole buffer again as it grows. The request line is cut up by RequestTokenizer; each header line
 * is then tested for its form before its name is matched. Faults in the form of a line are noted
 * in flags and become a status after the blank line, while a request line or header block over its
 * limit ends the parse at once.
 */
#include "service/http_request.h"

#include "service/site_helpers.h"

namespace cv {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The value of a header line whose name (followed by ':') starts the line.
bool HeaderValue(std::string_view line, std::string_view name, std::string& value) {
  // The size test comes first, as it keeps the index of the ':' inside the line.
  if (line.size() <= name.size() || line[name.size()] != ':' || !StartsWithNoCase(line, name)) return false;
  value = Trim(line.substr(name.size() + 1));
  return true;
}

// A header line that two readers could take apart differently: a folded line (one
// that starts with a blank), no ':', blanks between the name and its ':', or a
// carriage return that does not end the line.
bool IsMalformedHeaderLine(std::string_view line) {
  if (line.empty()) return false;
  if (line[0] == ' ' || line[0] == '\t') return true;
  const size_t colon = line.find(':');
  // A ':' in first place is an empty name; testing for it first also keeps `colon - 1` from
  // wrapping around.
  if (colon == std::string_view::npos || colon == 0 || IsSpace(line[colon - 1])) return true;
  return line.find('\r') != std::string_view::npos;
}

// A request line with a control character (a NUL counts as a blank): a stray carriage
// return could end a header line where the URL is copied into a reply.
bool HasControlCharacter(std::string_view line) {
  for (char c : line) {
    // Where char is signed, bytes from 0x80 up would be negative and count as control characters
    // without the cast.
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != 0) || b == 0x7F) return true;
  }
  return false;
}

}  // namespace

RequestTokenizer::RequestTokenizer(std::string_view line) : line_(Trim(line)) {}

bool RequestTokenizer::GetToken(int n, std::string& token) const {
  size_t start = 0;
  // For "GET /a HTTP/1.1" and n = 1, start moves to 4 and the next blank is at 6, which gives
  // "/a".
  for (int i = 0; i < n; ++i) {
    const size_t blank = line_.find(' ', start);
    if (blank == std::string::npos) return false;
    start = blank + 1;
  }
  const size_t end = line_.find(' ', start);
  token = line_.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return true;
}

bool ParseContentLength(std::string_view value, int64_t& length) {
  while (!value.empty() && IsSpace(value.front())) value.remove_prefix(1);
  while (!value.empty() && IsSpace(value.back())) value.remove_suffix(1);
  if (value.empty()) return false;
  uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    // Tests before multiplying, so n never passes 2^63-1: with n = 922337203685477580 a further 7
    // is accepted, an 8 refused.
    if (n > (0x7FFFFFFFFFFFFFFFull - static_cast<unsigned>(c - '0')) / 10) return false;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  length = static_cast<int64_t>(n);
  return true;
}

ParseResult ParseRequestHead(std::string_view bytes, const RequestLimits& limits, RequestHead& head) {
  const size_t lineEnd = bytes.find('\n');
  // Without a line end, the buffer may hold up to maxRequestLine bytes before the request is given
  // up.
  if (lineEnd == std::string_view::npos)
    return {bytes.size() > limits.maxRequestLine ? ParseState::kError : ParseState::kNeedMore,
            bytes.size() > limits.maxRequestLine ? 414 : 0};
  if (lineEnd > limits.maxRequestLine) return {ParseState::kError, 414};

  std::string line(bytes.substr(0, lineEnd));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // Must run before the NULs become blanks and after the one '\r' of the line end is gone, which
  // would count as a control character.
  const bool badLine = HasControlCharacter(line);
  for (char& c : line)
    if (c == '\0') c = ' ';
  head = RequestHead{};
  head.requestLine = line;
  const RequestTokenizer tokens(line);
  head.hasTokens = tokens.GetToken(0, head.method) && tokens.GetToken(1, head.url);

  size_t pos = lineEnd + 1;
  size_t lines = 0;
  bool sawLength = false, sawTransferEncoding = false, badLength = false, badHeader = false;
  for (;;) {
    const size_t end = bytes.find('\n', pos);
    if (end == std::string_view::npos) {
      if (bytes.size() - (lineEnd + 1) > limits.maxHeaderBytes) return {ParseState::kError, 431};
      return {ParseState::kLineOnly, 0};
    }
    if (end + 1 - (lineEnd + 1) > limits.maxHeaderBytes) return {ParseState::kError, 431};
    std::string_view h = bytes.substr(pos, end - pos);
    pos = end + 1;
    if (h.empty() || h[0] == '\r') break;  // the blank line ends the header block
    // Malformed lines count too, the blank line does not.
    if (++lines > limits.maxHeaderLines) return {ParseState::kError, 431};
    if (!h.empty() && h.back() == '\r') h.remove_suffix(1);
    if (IsMalformedHeaderLine(h)) {
      // Reading goes on to the blank line, so a limit exceeded further down answers 431 rather
      // than 400.
      badHeader = true;
      continue;
    }
    std::string value;
    if (HeaderValue(h, "Content-Length", value)) {
      int64_t length;
      // Repeated lines pass if they agree: 5 and 5 is fine, 5 and 6 is not.
      if (!ParseContentLength(value, length) || (sawLength && length != head.contentLength)) badLength = true;
      else head.contentLength = length;
      sawLength = true;
    } else if (HeaderValue(h, "Transfer-Encoding", value)) {
      sawTransferEncoding = true;
    } else if (HeaderValue(h, "Referer", value) || HeaderValue(h, "Referrer", value)) {
      head.referer = value;
    } else if (HeaderValue(h, "Authorization", value)) {
      head.authorization = value;
    } else if (HeaderValue(h, "Origin", value)) {
      head.origin = value;
    } else if (HeaderValue(h, "Host", value)) {
      head.host = value;
    } else if (HeaderValue(h, "Sec-Fetch-Site", value)) {
      head.fetchSite = value;
    }
  }
  head.headBytes = pos;
  if (badLine || badHeader) return {ParseState::kError, 400};
  if (sawTransferEncoding) return {ParseState::kError, 501};
  if (badLength) return {ParseState::kError, 400};
  // The sign is tested first, since -1 (no Content-Length) would turn into a huge unsigned number
  // and be refused.
  if (head.contentLength > 0 && static_cast<uint64_t>(head.contentLength) > limits.maxBody)
    return {ParseState::kError, 413};
  return {ParseState::kComplete, 0};
}

}  // namespace cv
