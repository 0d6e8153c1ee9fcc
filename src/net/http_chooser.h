// The one HTTP client object the program uses (CHTTP_Chooser). It holds the
// session state (cookies, credentials, the authorisation challenge with the origin
// that sent it, and the facts of the last answer) and copies it into the active
// stack before every request and back out afterwards (SyncSession), so that a login
// session can hand its state to another chooser and the stack can change between
// requests. The stack is chosen by g_bUseOwnSockets at every call: the own stack
// (CHTTP) or the one over libcurl (CWHTTP), whose session is opened on first use.
//
// A caller that expects a small answer sets its own body cap (SetMaxBodyBytes): the
// stack in use refuses an answer announced above it before reading the body, and
// stops reading (or inflating) as soon as the body passes it.
//
// No exception leaves a request operation: a socket failure that the own stack
// raises (creating the socket or the TLS context, sending) becomes kHttpFailed with
// the reason in LastError().
#pragma once
#include <string>

#include "net/http.h"
#include "net/whttp.h"

namespace cv {

class CHTTP_Chooser {
 public:
  // The challenge value that stands for "no challenge".
  static constexpr char kNoChallenge[] = "1";

  CHTTP_Chooser();
  virtual ~CHTTP_Chooser();
  CHTTP_Chooser(const CHTTP_Chooser&) = delete;
  CHTTP_Chooser& operator=(const CHTTP_Chooser&) = delete;

  // False for an empty URL (nothing changes) or an unusable proxy.
  bool SetUrl(const std::string& url, const std::string& proxy = {}, const OptText& proxyUser = {},
              const OptText& proxyPassword = {});
  int Get(std::string& out);
  int GetToFile(const std::string& path);
  // POSTs the form-urlencoded body.
  int Post(std::string& out, const char* body);
  // POSTs `length` bytes as they are (NUL bytes included): the own stack's PostRaw,
  // a POST of the library stack.
  int PostRaw(std::string& out, const char* body, int length);
  // Returns the previous receive time-out in seconds.
  int SetReceiveTimeout(int seconds);
  void SetReferer(const std::string& referer);
  int Close();
  // The body cap of this object's following requests (and of their inflated
  // bodies): the smaller of this and the process-wide cap ("MaxDownloadBytes");
  // 0 leaves the process-wide cap alone. An answer over it fails with the stack's
  // size-cap result (kHttpFailed on the own stack, kWErrFileTooLarge on the other).
  void SetMaxBodyBytes(size_t bytes) { maxBody_ = bytes; }
  size_t MaxBodyBytes() const { return maxBody_; }
  // True when the last request failed because its answer was over the body cap.
  bool OverSizeCap() const { return overSizeCap_; }

  // 0 pushes the session into the active stack, 1 pulls it back.
  void SyncSession(int direction);

  // Session state.
  const std::string& Url() const { return url_; }
  const std::string& Location() const { return location_; }
  const std::string& ContentType() const { return contentType_; }
  long long ContentLength() const { return contentLength_; }
  long long BytesReceived() const { return bytesReceived_; }
  const std::string& ProxyHost() const { return proxyHost_; }
  const std::string& Challenge() const { return challenge_; }
  const std::string& ChallengeOrigin() const { return challengeOrigin_; }
  void SetChallenge(std::string challenge, std::string origin) {
    challenge_ = std::move(challenge);
    challengeOrigin_ = std::move(origin);
  }
  const OptText& User() const { return user_; }
  const OptText& Password() const { return password_; }
  void SetCredentials(OptText user, OptText password) {
    user_ = std::move(user);
    password_ = std::move(password);
  }
  CookieJar& Cookies() { return cookies_; }
  const CookieJar& Cookies() const { return cookies_; }
  // The reason of the last failure, for logs; empty after a success.
  const std::string& LastError() const { return lastError_; }

  // The own stack, for the publishing code's raw POST and PUT.
  CHTTP& OwnStack() { return own_; }
  // The stack over libcurl.
  CWHTTP& LibraryStack() { return web_; }

 private:
  // Runs one request operation between push and pull, turning socket exceptions
  // (and any other) into a failure code.
  template <typename OwnOp, typename LibraryOp>
  int Run(OwnOp own, LibraryOp library);
  // The stack a call uses, read once per call.
  static bool UseOwnStack();
  void Push(bool own);
  void Pull(bool own);

  CHTTP own_;
  CWHTTP web_;
  std::string url_;
  std::string location_;
  std::string contentType_;
  OptText user_, password_;
  CookieJar cookies_;
  std::string challenge_ = kNoChallenge;
  std::string challengeOrigin_;
  long long contentLength_ = 0;
  long long bytesReceived_ = 0;
  std::string proxyHost_;
  std::string lastError_;
  size_t maxBody_ = 0;
  bool overSizeCap_ = false;
};

}  // namespace cv
