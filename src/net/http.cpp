#include "net/http.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <thread>

#include "net/ascii.h"
#include "net/gunzip.h"
#include "net/net_settings.h"
#include "platform/text_file.h"

namespace cv {
namespace {

constexpr char kUserAgent[] = "Mozilla/4.0 (Windows NT 5.0)";
// More header lines than this is no answer a page server gives.
constexpr int kMaxHeaderLines = 1000;
// Bodies up to this size are sent in one piece with the request head.
constexpr size_t kBodyWithHead = 1 << 20;

using net::EqualsNoCase;

// A host name we can put into a Host line and hand to the resolver.
bool IsPlainHostName(std::string_view host) {
  for (char c : host) {
    const auto u = static_cast<unsigned char>(c);
    if (!(std::isalnum(u) && u < 0x80) && c != '-' && c != '.' && c != '_') return false;
  }
  return !host.empty();
}

// Connection failures worth another attempt: refused, reset, unreachable, timed out,
// no buffers, host not found, and an unknown error.
bool IsRetriedConnectError(int code) {
  switch (code) {
    case 0: case kErrTooManyFiles: case kErrMessageSize: case kErrNetUnreachable: case kErrNetReset:
    case kErrConnAborted: case kErrConnReset: case kErrNoBuffers: case kErrTimedOut: case kErrConnRefused:
    case kErrHostUnreachable: case kErrHostNotFound: case kErrTryAgain:
      return true;
    default:
      return false;
  }
}

void SleepUnlessCancelled(int milliseconds) {
  for (int waited = 0; waited < milliseconds && !g_HTTPCancel; waited += 20)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

bool IsRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

int ParseStatusLine(std::string_view line) {
  if (!line.starts_with("HTTP/")) return -1;
  size_t p = 5;
  auto digits = [&](size_t& at) {
    const size_t start = at;
    while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at]))) ++at;
    return at - start;
  };
  const size_t majorStart = p;
  if (digits(p) == 0) return -1;
  bool majorAboveZero = false;
  for (size_t i = majorStart; i < p; ++i)
    if (line[i] != '0') majorAboveZero = true;
  if (!majorAboveZero) return -1;
  if (p >= line.size() || line[p] != '.') return -1;
  ++p;
  if (digits(p) == 0) return -1;
  if (p >= line.size() || line[p] != ' ') return -1;
  ++p;
  if (p + 3 > line.size()) return -1;
  int status = 0;
  for (size_t i = p; i < p + 3; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(line[i]))) return -1;
    status = status * 10 + (line[i] - '0');
  }
  p += 3;
  if (p < line.size() && line[p] != ' ') return -1;
  return status;
}

std::string OriginOf(const CUrl& url) {
  const std::string host = net::ToLowerAscii(url.Host());
  const char* scheme = url.Scheme() == kSchemeHttps ? "https" : url.Scheme() == kSchemeHttp ? "http" : "?";
  return std::string(scheme) + "://" + host + ":" + std::to_string(url.Port());
}

CHTTP::CHTTP() = default;

CHTTP::~CHTTP() { CBlockingSocket::Close(); }

int CHTTP::Close() {
  CBlockingSocket::Close();
  return 1;
}

int CHTTP::Fail(int code, std::string why) {
  lastError_ = std::move(why);
  return code;
}

int CHTTP::FailOverCap(std::string why) {
  overSizeCap_ = true;
  return Fail(kHttpFailed, std::move(why));
}

void CHTTP::Reset() {
  Close();
  url_.clear();
  requestUrl_ = CUrl();  // a URL without scheme is http, whatever the last request was
  location_.clear();
  contentType_.clear();
  contentEncoding_.clear();
  status_ = 0;
  contentLength_ = -1;
  bytesReceived_ = -1;
  attempts_ = 0;
  lastSocketError_ = 0;
  failureKind_ = 0;
  overSizeCap_ = false;
  lastError_.clear();
}

bool CHTTP::SetUrl(const std::string& url, const std::string& proxy, const OptText& proxyUser,
                   const OptText& proxyPassword) {
  Reset();
  url_ = url;
  proxyUrl_ = CUrl();
  proxyUser_.reset();
  proxyPassword_.reset();
  if (proxy.empty()) return true;
  if (HasLineBreak(proxy)) return false;
  proxyUrl_ = CUrl(proxy);
  if (proxyUrl_.FullText().empty() || proxyUrl_.Host().size() < 3) {
    proxyUrl_ = CUrl();
    return false;
  }
  proxyUser_ = proxyUser;
  proxyPassword_ = proxyPassword;
  return true;
}

int CHTTP::Get(std::string& out) {
  method_ = "GET";
  hasBody_ = false;
  body_.clear();
  bodyMode_ = kToString;
  bodyTarget_ = &out;
  return Execute();
}

int CHTTP::GetToFile(const std::string& path) {
  method_ = "GET";
  hasBody_ = false;
  body_.clear();
  bodyMode_ = kToFile;
  bodyTarget_ = nullptr;
  filePath_ = path;
  return Execute();
}

int CHTTP::SendBody(const char* method, const char* body, int length, BodyMode mode, std::string& out) {
  method_ = method;
  hasBody_ = true;
  // A length of -1 means a zero-terminated body.
  body_ = body ? (length < 0 ? std::string(body) : std::string(body, static_cast<size_t>(length))) : std::string();
  bodyMode_ = mode;
  bodyTarget_ = &out;
  return Execute();
}

int CHTTP::Post(std::string& out, const char* body) { return SendBody("POST", body, -1, kToString, out); }

int CHTTP::PostRaw(std::string& out, const char* body, int length) {
  return SendBody("POST", body, length, kToBuffer, out);
}

int CHTTP::Put(std::string& out, const char* body, int length) { return SendBody("PUT", body, length, kToString, out); }

int CHTTP::Execute() {
  bytesReceived_ = 0;
  contentLength_ = -1;
  attempts_ = 0;
  status_ = 0;
  failureKind_ = 0;
  location_.clear();
  lastError_.clear();
  overSizeCap_ = false;
  maxBody_ = BodyCapFor(requestMaxBody_);
  if (bodyTarget_) bodyTarget_->clear();

  int sameRedirects = 0;
  int hops = 0;
  std::string target = url_;
  while (true) {
    if (HasLineBreak(target)) return Fail(kHttpBadUrl, "the address holds a line break");
    requestUrl_.Parse(target);
    if (requestUrl_.FullText().empty() || requestUrl_.Host().size() < 4)
      return Fail(kHttpBadUrl, "unusable address");
    if (!requestUrl_.IsHttpFamily()) return Fail(kHttpBadScheme, "not an http or https address");
    if (!IsPlainHostName(requestUrl_.Host())) return Fail(kHttpBadUrl, "unusable host name");
    SetUseTls(requestUrl_.Scheme() == kSchemeHttps);

    const int r = Transact();
    if (r == 1) {
      location_ = ResolveRedirect(answerLocation_, requestUrl_.FullText());
      // Only http and https are followed; a javascript:, data:, file: or any other
      // target is refused, and Location names it.
      if (!IsFollowableRedirect(answerLocation_)) return Fail(kHttpBadScheme, "a redirect to another scheme");
      if (requestUrl_.IsSameUrl(location_) && method_ == previousMethod_) {
        if (sameRedirects) return Fail(kHttpRedirectLoop, "redirect loop");
        sameRedirects = 1;
      } else {
        sameRedirects = 0;
      }
      if (++hops > kMaxRedirects) return Fail(kHttpRedirectLoop, "too many redirects");
      target = location_;
    }
    if (g_HTTPCancel) return Fail(kHttpCancelled, "cancelled");
    if (r != 1) return r;
  }
}

int CHTTP::Transact() {
  bool retried401 = false;
  while (!g_HTTPCancel) {
    if (attempts_ > 0) SleepUnlessCancelled(500);
    if (g_HTTPCancel) break;
    int r = SendRequest();
    if (status_ == 401 && !retried401) {
      // The challenge of this answer now yields an Authorization line.
      Close();
      retried401 = true;
      r = SendRequest();
    }
    if (r == -6 || r == -5 || r == -4) {
      Close();
      if (++attempts_ < 3) continue;
      return kHttpRetriesFailed;
    }
    if (r == 0) return kHttpOk;
    if (r == 2) return kHttpStatus;
    if (r == 1) {
      if (answerLocation_.empty()) return Fail(kHttpBadUrl, "redirect without Location");
      previousMethod_ = method_;
      if (hasBody_) {
        hasBody_ = false;
        body_.clear();
        method_ = "GET";
      }
      return 1;
    }
    return kHttpFailed;
  }
  return Fail(kHttpCancelled, "cancelled");
}

std::string CHTTP::BuildRequest(const std::string& authLine, const std::string& proxyAuthLine) const {
  const bool viaProxy = !proxyUrl_.FullText().empty() && requestUrl_.Scheme() != kSchemeHttps;
  std::string uri = viaProxy ? requestUrl_.FullText() : requestUrl_.Path();
  if (uri.find('#') != std::string::npos && uri.find('?') == std::string::npos) uri.resize(uri.find('#'));
  uri = EscapeRequestTarget(uri);

  std::string host = requestUrl_.Host();
  if (requestUrl_.Port() != 80 && requestUrl_.Port() != 443) host += ":" + std::to_string(requestUrl_.Port());

  std::string req;
  req.reserve(512);
  req += method_ + " " + uri + " HTTP/1.0\r\n";
  req += std::string("User-Agent: ") + kUserAgent + "\r\n";
  req += "Host: " + host + "\r\n";
  req += "Accept: */*\r\n";
  req += "Accept-Encoding: identity;q=1.0\r\n";
  if (hasBody_) req += "Content-Type: application/x-www-form-urlencoded\r\n";
  req += authLine;
  req += proxyAuthLine;
  if (!referer_.empty() && !HasLineBreak(referer_)) req += "Referer: " + referer_ + "\r\n";
  const std::string cookies = cookies_.HeaderFor(requestUrl_);
  if (!cookies.empty()) req += "Cookie: " + cookies + "\r\n";
  if (hasBody_) req += "Content-Length: " + std::to_string(body_.size()) + "\r\n";
  req += "\r\n";
  return req;
}

int CHTTP::SendRequest() {
  contentType_.clear();
  contentEncoding_.clear();
  ResetBuffer();
  const bool viaProxy = !proxyUrl_.FullText().empty();
  const bool tls = requestUrl_.Scheme() == kSchemeHttps;
  const bool tunnel = viaProxy && tls;
  const CUrl& peer = viaProxy ? proxyUrl_ : requestUrl_;

  std::string proxyAuth;
  if (viaProxy && proxyUser_ && !proxyUser_->empty()) proxyAuth = MakeProxyAuthHeader(proxyUser_, proxyPassword_);
  // Credentials answer only the origin that sent the challenge.
  std::string auth;
  if (!challenge_.empty() && user_ && password_ && challengeOrigin_ == OriginOf(requestUrl_))
    auth = MakeAuthHeader(challenge_, user_, password_, method_, requestUrl_.Path());

  // Through a proxy, TLS starts only after the tunnel is open.
  SetUseTls(tls && !tunnel);
  Create();  // a failure to create the socket or the TLS context goes to the caller
  try {
    const sockaddr_in address = IsDottedAddress(peer.Host()) ? ParseDottedAddress(peer.Host(), peer.Port())
                                                             : ResolveHost(peer.Host(), peer.Port());
    Connect(address, requestUrl_.Host());
  } catch (const CBlockingSocketException& e) {
    SetUseTls(tls);
    if (e.Operation() == "Create ->SSL_CTX_new()") throw;
    lastSocketError_ = e.Code();
    lastError_ = SocketLogText(e);
    Close();
    return IsRetriedConnectError(e.Code()) ? -6 : -2;
  }
  SetUseTls(tls);
  if (g_HTTPCancel) {
    Close();
    return kHttpCancelled;
  }
  if (tunnel) {
    const int r = OpenTunnel(proxyAuth);
    if (r != 0) return r;
  }

  std::string request = BuildRequest(auth, tunnel ? std::string() : proxyAuth);
  if (g_HTTPCancel) {
    Close();
    return kHttpCancelled;
  }
  // A body of ordinary size goes out with its head, in one send: the server is not
  // woken once for a head alone.
  bool bodyApart = hasBody_;
  if (hasBody_ && body_.size() <= kBodyWithHead) {
    request.append(body_.data(), body_.size());
    bodyApart = false;
  }
  // A send time-out or error goes to the caller as an exception.
  if (Write(request.data(), static_cast<int>(request.size())) < static_cast<int>(request.size()) ||
      (bodyApart && Write(body_.data(), static_cast<int>(body_.size())) < static_cast<int>(body_.size()))) {
    Close();
    return Fail(-3, "the request could not be sent whole");
  }
  return ReadAnswer();
}

int CHTTP::OpenTunnel(const std::string& proxyAuth) {
  const std::string hostPort = requestUrl_.Host() + ":" + std::to_string(requestUrl_.Port());
  const std::string req = "CONNECT " + hostPort + " HTTP/1.0\r\nUser-Agent: " + kUserAgent + "\r\nHost: " +
                          hostPort + "\r\n" + proxyAuth + "\r\n";
  if (Write(req.data(), static_cast<int>(req.size())) < static_cast<int>(req.size())) {
    Close();
    return Fail(-3, "the CONNECT request could not be sent");
  }
  std::string line;
  int status = -1;
  for (bool first = true;; first = false) {
    const int rc = ReadHeaderLine(line, first);
    if (rc != 1) {
      Close();
      return Fail(rc == 2 ? -4 : -5, "the proxy did not answer CONNECT");
    }
    if (first) {
      status = ParseStatusLine(line);
      continue;
    }
    if (line.empty()) break;
  }
  if (status < 200 || status > 299) {
    status_ = status;
    Close();
    return Fail(kHttpStatus, "the proxy refused CONNECT with status " + std::to_string(status));
  }
  ResetBuffer();
  try {
    StartTls(requestUrl_.Host(), requestUrl_.Port());
  } catch (const CBlockingSocketException& e) {
    if (e.Operation() == "Create ->SSL_CTX_new()") throw;
    lastSocketError_ = e.Code();
    lastError_ = SocketLogText(e);
    Close();
    return IsRetriedConnectError(e.Code()) ? -6 : -2;
  }
  if (g_HTTPCancel) {
    Close();
    return kHttpCancelled;
  }
  return 0;
}

void CHTTP::PrepareAnswer(BodyMode mode, std::string* target, const CUrl& requestUrl, size_t maxBody) {
  bodyMode_ = mode;
  bodyTarget_ = target;
  requestUrl_ = requestUrl;
  maxBody_ = maxBody;
  overSizeCap_ = false;
  status_ = 0;
  contentLength_ = -1;
  bytesReceived_ = 0;
  contentType_.clear();
  contentEncoding_.clear();
  location_.clear();
  answerLocation_.clear();
}

void CHTTP::TakeHeader(const std::string& line) {
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return;
  const std::string_view name(line.data(), colon);
  size_t v = colon + 1;
  while (v < line.size() && (line[v] == ' ' || line[v] == '\t' || line[v] == '\r' || line[v] == '\n')) ++v;
  const std::string value = line.substr(v);

  if (EqualsNoCase(name, "Content-Length")) {
    if (contentLength_ != -1) return;
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) return;
    long long n = 0;
    for (char c : value) {
      n = n * 10 + (c - '0');
      if (n > (1LL << 50)) break;  // far above any cap
    }
    contentLength_ = n;
    return;
  }
  if (EqualsNoCase(name, "Set-Cookie")) {
    cookies_.SetFromHeader(requestUrl_, value);
    return;
  }
  if (EqualsNoCase(name, "Content-Type")) {
    if (contentType_.empty()) contentType_ = value;
  } else if (EqualsNoCase(name, "Content-Encoding")) {
    if (contentEncoding_.empty()) contentEncoding_ = value;
  } else if (EqualsNoCase(name, "Location")) {
    location_ = value;
    answerLocation_ = value;
  } else if (EqualsNoCase(name, "WWW-Authenticate")) {
    // A 401 always brings the current challenge (a Digest nonce may have gone
    // stale); the first Basic or Digest one of the answer wins.
    const bool usable = net::StartsWithNoCase(value, "Basic") || net::StartsWithNoCase(value, "Digest");
    const bool take = status_ == 401 ? (!challengeTakenThisAnswer_ || (usable && !challengeUsable_))
                                     : challenge_.empty();
    if (take) {
      challenge_ = value;
      challengeOrigin_ = OriginOf(requestUrl_);
      challengeTakenThisAnswer_ = true;
      challengeUsable_ = usable;
    }
  }
}

int CHTTP::ReadAnswer() {
  contentLength_ = -1;
  answerLocation_.clear();
  challengeTakenThisAnswer_ = false;
  challengeUsable_ = false;
  if (g_HTTPCancel) {
    Close();
    return kHttpCancelled;
  }
  std::string line;
  int lines = 0;
  for (bool first = true;; first = false) {
    if (g_HTTPCancel) {
      Close();
      return kHttpCancelled;
    }
    const int rc = ReadHeaderLine(line, first);
    if (rc != 1) {
      Close();
      return rc == 2 ? Fail(-4, "the connection ended before the answer's header")
                     : Fail(-5, "no answer in time");
    }
    if (first) {
      status_ = ParseStatusLine(line);
      if (status_ < 0) break;
      continue;
    }
    if (line.empty()) break;
    if (++lines > kMaxHeaderLines) {
      Close();
      return Fail(-4, "too many header lines");
    }
    TakeHeader(line);
  }

  // Only this answer's own Location counts: the target of an earlier hop is no redirect.
  const bool ok = (status_ >= 200 && status_ <= 299) || (status_ == 300 && answerLocation_.empty());
  if (ok) {
    const int r = ReadBody();
    Close();
    if (r == 0) return 0;
    return r == kHttpFailed ? kHttpFailed : -5;
  }
  Close();
  if ((status_ == 300 && !answerLocation_.empty()) || IsRedirectStatus(status_)) return 1;
  return Fail(kHttpStatus, "status " + std::to_string(status_));
}

int CHTTP::ReadBody() {
  // An announced length above the cap is refused before a byte of the body is read.
  if (contentLength_ >= 0 && static_cast<unsigned long long>(contentLength_) > maxBody_)
    return FailOverCap("the answer is larger than the size cap");
  const size_t limit = contentLength_ >= 0 ? static_cast<size_t>(contentLength_) : maxBody_ + 1;
  if (bodyMode_ == kToFile) return ReadBodyToFile();
  if (!bodyTarget_) return Fail(kHttpFailed, "no place for the body");
  std::string& out = *bodyTarget_;
  out.clear();
  const bool gzip = bodyMode_ == kToString && contentEncoding_ == "gzip";
  long long n = 0;
  std::string raw;
  try {
    if (gzip)
      n = ReadAll(raw, true, limit);
    else if (bodyMode_ == kToString)
      n = ReadAllText(out, limit);
    else
      n = ReadAll(out, false, limit);
  } catch (const CBlockingSocketException& e) {
    out.clear();
    return Fail(-5, "body: " + SocketLogText(e));
  }
  if (n < 0) {
    out.clear();
    return Fail(-5, n == -2 ? "cancelled" : "the body could not be received");
  }
  bytesReceived_ = n;
  if (contentLength_ < 0 && static_cast<size_t>(n) > maxBody_) {
    out.clear();
    return FailOverCap("the answer is larger than the size cap");
  }
  if (contentLength_ >= 0 && n < contentLength_) {
    out.clear();
    return Fail(-5, "the body is shorter than its Content-Length");
  }
  if (gzip) {
    switch (GunzipToString(raw.data(), raw.size(), out, maxBody_)) {
      case GunzipResult::Ok:
        MarkedUtf16ToUtf8(out);  // a page in UTF-16 with its mark is read as UTF-8
        break;
      case GunzipResult::TooLarge:
        out.clear();
        return FailOverCap("the inflated answer is larger than the size cap");
      case GunzipResult::Truncated: return Fail(-5, "the gzip body does not end");
      case GunzipResult::Corrupt: return Fail(-5, "the gzip body is damaged");
    }
  }
  return 0;
}

int CHTTP::ReadBodyToFile() {
  const size_t limit = contentLength_ >= 0 ? static_cast<size_t>(contentLength_) : maxBody_ + 1;
  // The body goes to a file beside the target, which replaces the target only once
  // the whole body is there: a failed download leaves the earlier file as it was.
  const std::string part = filePath_ + ".part";
  FILE* f = std::fopen(part.c_str(), "wb");
  if (!f) {
    failureKind_ = kHttpFailed;
    return Fail(kHttpFailed, "the file " + filePath_ + " cannot be written");
  }
  auto fail = [&](int code, std::string why) {
    std::fclose(f);
    std::remove(part.c_str());
    if (code == kHttpFailed) failureKind_ = kHttpFailed;
    return Fail(code, std::move(why));
  };
  char chunk[16384];
  size_t total = 0;
  try {
    while (total < limit) {
      const int n = ReadBytes(chunk, static_cast<int>(std::min(sizeof chunk, limit - total)));
      if (n == 0) break;
      if (n < 0) return fail(-5, n == -2 ? "cancelled" : "the body could not be received");
      if (std::fwrite(chunk, 1, static_cast<size_t>(n), f) != static_cast<size_t>(n))
        return fail(kHttpFailed, "the file " + filePath_ + " cannot be written");
      total += static_cast<size_t>(n);
    }
  } catch (const CBlockingSocketException& e) {
    return fail(-5, "body: " + SocketLogText(e));
  }
  bytesReceived_ = static_cast<long long>(total);
  if (contentLength_ < 0 && total > maxBody_) {
    overSizeCap_ = true;
    return fail(kHttpFailed, "the answer is larger than the size cap");
  }
  if (contentLength_ >= 0 && total < static_cast<size_t>(contentLength_))
    return fail(-5, "the body is shorter than its Content-Length");
  if (std::fclose(f) != 0) {
    std::remove(part.c_str());
    failureKind_ = kHttpFailed;
    return Fail(kHttpFailed, "the file " + filePath_ + " cannot be written");
  }
  if (std::rename(part.c_str(), filePath_.c_str()) != 0) {
    std::remove(part.c_str());
    failureKind_ = kHttpFailed;
    return Fail(kHttpFailed, "the file " + filePath_ + " cannot be replaced");
  }
  return 0;
}

}  // namespace cv
