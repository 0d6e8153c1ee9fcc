// The own HTTP/1.0 client over blocking sockets (CHTTP). One request per
// connection; redirects are followed here (at most 20 hops), failed connections are
// retried (3 attempts, 500 ms apart), one 401 is answered with Basic or Digest
// authorisation, and the session keeps its cookies, credentials, challenge and
// Referer across requests.
//
// Credentials and the challenge belong to the origin (scheme, host, port) that sent
// the challenge: no other origin ever sees an Authorization line. A body shorter
// than its Content-Length, or a gzip body that does not end, is a failure; bodies
// and inflated bodies above the size cap are refused. A URL with CR or LF is
// refused. https through a proxy runs CONNECT, then TLS to the target.
#pragma once
#include <optional>
#include <string>

#include "net/auth.h"
#include "net/cookie_jar.h"
#include "net/http_session.h"
#include "net/socket.h"
#include "net/url.h"

namespace cv {

// Result codes of the own stack.
enum HttpResult : int {
  kHttpOk = 0,
  kHttpStatus = 2,          // another status (also a malformed status line); body not read
  kHttpBadUrl = -1,         // unusable URL, or a redirect without Location
  kHttpFailed = -7,         // any other failure (file, size cap, incomplete send...)
  kHttpRetriesFailed = -8,  // a connection-level failure persisted through 3 attempts
  kHttpBadScheme = -9,      // neither http nor https
  kHttpRedirectLoop = -10,  // same URL and method redirected twice in a row, or too many hops
  kHttpCancelled = -11,     // g_HTTPCancel
};

// "HTTP/<digits>.<digits> <3 digits>[ reason]" with a major version above 0: the
// status, else -1.
int ParseStatusLine(std::string_view line);

// scheme://host:port of a parsed URL, the unit credentials belong to.
std::string OriginOf(const CUrl& url);

class CHTTP : public CHttpBlockingSocket, public CHttpSessionState {
 public:
  enum BodyMode { kToBuffer = 0, kToString = 1, kToFile = 2 };
  static constexpr int kMaxRedirects = 20;

  CHTTP();
  ~CHTTP() override;

  // Forgets the last answer and prepares `url`; `proxy` is "host:port" or empty.
  // False when the proxy cannot be used.
  bool SetUrl(const std::string& url, const std::string& proxy = {}, const OptText& proxyUser = {},
              const OptText& proxyPassword = {});
  int Get(std::string& out);
  int GetToFile(const std::string& path);
  int Post(std::string& out, const char* body);
  // The answer as a buffer in which NUL bytes became blanks.
  int PostRaw(std::string& out, const char* body, int length);
  int Put(std::string& out, const char* body, int length);
  int Close();

  // The body cap of the following requests (and of their inflated bodies): the
  // smaller of this and the process-wide cap; 0 leaves the process-wide cap alone.
  void SetMaxBodyBytes(size_t bytes) { requestMaxBody_ = bytes; }
  size_t MaxBodyBytes() const { return requestMaxBody_; }

  // Session state beyond CHttpSessionState: the last challenge and its origin.
  const std::string& Challenge() const { return challenge_; }
  const std::string& ChallengeOrigin() const { return challengeOrigin_; }
  void SetChallenge(std::string challenge, std::string origin) {
    challenge_ = std::move(challenge);
    challengeOrigin_ = std::move(origin);
  }
  // Facts of the last answer.
  const std::string& Url() const { return url_; }
  const std::string& Location() const { return location_; }
  const std::string& ContentType() const { return contentType_; }
  const std::string& ContentEncoding() const { return contentEncoding_; }
  int Status() const { return status_; }
  long long ContentLength() const { return contentLength_; }
  long long BytesReceived() const { return bytesReceived_; }
  int LastSocketError() const { return lastSocketError_; }
  // True when the last request failed because the answer was above the body cap.
  bool OverSizeCap() const { return overSizeCap_; }
  // What went wrong last, in words for a log ("Connect got 10061", "body cut short"...).
  const std::string& LastError() const { return lastError_; }
  std::string ProxyHost() const { return proxyUrl_.FullText().empty() ? std::string() : proxyUrl_.Host(); }
  const CUrl& RequestUrl() const { return requestUrl_; }

  // Reads one answer from the connected socket: status line, header lines (cookies
  // for `requestUrl`), and the body by the body mode. Returns 0 (2xx, or 300 without
  // Location), 1 (a redirect to follow), 2 (another status), -4 (connection lost before
  // the header ended), -5 (time-out, short or broken body), -7 (file or size cap), -11.
  int ReadAnswer();
  // Sets up the reading side for ReadAnswer on an attached socket (tests, fuzzing).
  void PrepareAnswer(BodyMode mode, std::string* target, const CUrl& requestUrl, size_t maxBody);

 private:
  void Reset();
  int SendBody(const char* method, const char* body, int length, BodyMode mode, std::string& out);
  int Execute();
  int Transact();
  int SendRequest();
  int OpenTunnel(const std::string& proxyAuth);
  int ReadBody();
  int ReadBodyToFile();
  std::string BuildRequest(const std::string& authLine, const std::string& proxyAuthLine) const;
  void TakeHeader(const std::string& line);
  int Fail(int code, std::string why);
  int FailOverCap(std::string why);

  std::string method_;
  std::string previousMethod_;
  BodyMode bodyMode_ = kToString;
  std::string* bodyTarget_ = nullptr;  // modes 0 and 1
  std::string filePath_;               // mode 2
  bool hasBody_ = false;
  std::string body_;
  std::string url_;
  std::string location_;
  std::string answerLocation_;  // the Location of the answer being read
  CUrl requestUrl_;
  CUrl proxyUrl_;
  OptText proxyUser_, proxyPassword_;
  std::string challenge_;
  std::string challengeOrigin_;
  std::string contentType_;
  std::string contentEncoding_;
  int status_ = 0;
  int lastSocketError_ = 0;
  int failureKind_ = 0;
  long long contentLength_ = -1;
  long long bytesReceived_ = -1;
  int attempts_ = 0;
  size_t maxBody_ = 0;        // the cap of the request in progress
  size_t requestMaxBody_ = 0;  // the caller's own cap, 0 for none
  bool overSizeCap_ = false;
  std::string lastError_;
  bool challengeTakenThisAnswer_ = false;
  bool challengeUsable_ = false;
};

}  // namespace cv
