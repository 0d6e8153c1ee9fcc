// The second HTTP stack (CWHTTP), over libcurl, chosen by the setting
// "DontUseWinsock". It speaks the same HTTP/1.0 as the own stack (same request
// lines and headers, cookies from the session's jar, gzip inflated here) but
// reports in its own numbering: 0 for a 2xx answer, status × 65536 for any other
// final status, and error numbers from 12000 up (file errors below that) for a
// failed call, OR-ed with the status part when the body read failed.
//
// One process-wide session holds the time-outs (connect 10 s, receive and send
// 20 s); every request opens its own connection and closes it. Redirects are
// followed here, hop by hop, so each hop carries only the cookies of its own site
// and takes the cookies its answer sets. A 401 (with credentials) and a 407 (with
// proxy credentials) are each answered once. TLS always verifies the peer and the
// host name (system trust store plus the "ExtraCaFile" setting), TLS 1.2 or later.
// Without a proxy from the settings, libcurl takes the usual proxy environment
// variables (http_proxy, https_proxy, no_proxy), which stand for the system proxy.
#pragma once
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "net/auth.h"
#include "net/cookie_jar.h"
#include "net/http_session.h"
#include "net/url.h"

namespace cv {

// Error numbers of this stack (the numbering its callers test).
enum WHttpError : int {
  kWErrPathNotFound = 3,
  kWErrAccessDenied = 5,
  kWErrOutOfMemory = 8,
  kWErrWriteFault = 29,
  kWErrNoSession = 55,  // no session open, or no URL set
  kWErrDiskFull = 112,
  kWErrFileTooLarge = 223,  // the answer is above the size cap
  kWErrTimeout = 12002,
  kWErrInternal = 12004,
  kWErrInvalidUrl = 12005,
  kWErrUnrecognizedScheme = 12006,
  kWErrNameNotResolved = 12007,
  kWErrCancelled = 12017,
  kWErrCannotConnect = 12029,
  kWErrConnectionAborted = 12030,
  kWErrConnectionReset = 12031,
  kWErrInvalidCa = 12045,  // the peer's certificate could not be verified
  kWErrInvalidServerResponse = 12152,
  kWErrRedirectFailed = 12156,  // redirect loop or too many hops
  kWErrSecureChannel = 12157,
  kWErrDecodingFailed = 12175,  // a gzip body that is damaged or does not end
};

// The text of an error number: a known text, or "Error Code %d (0x%08X)"; empty for 0
// and for codes with the customer bit (bit 29) set.
std::string WHttpErrorText(int code);

class CWHTTP : public CHttpSessionState {
 public:
  enum BodyMode { kToString = 0, kToBuffer = 1, kToFile = 2 };
  static constexpr int kMaxRedirects = 20;

  // Opens the process-wide session (time-outs: connect 10 s, receive and send 20 s);
  // true when it is open.
  static bool OpenSession();
  static bool SessionOpen();
  // The session's receive time-out in seconds.
  static int GetReceiveTimeout();
  // Sets it and returns the previous value in seconds.
  static int SetReceiveTimeout(int seconds);
  // Sets g_HTTPCancel and shuts down the connection of every request in progress.
  static void CancelAll();

  CWHTTP();
  virtual ~CWHTTP();
  CWHTTP(const CWHTTP&) = delete;
  CWHTTP& operator=(const CWHTTP&) = delete;

  // Forgets the last answer and prepares `url`; `proxy` is "host:port" or empty. False
  // when the URL or the proxy does not parse.
  bool SetUrl(const std::string& url, const std::string& proxy = {}, const OptText& proxyUser = {},
              const OptText& proxyPassword = {});
  int Get(std::string& out);
  int GetToFile(const std::string& path);
  // The answer as raw bytes (NUL bytes kept).
  int GetToBuffer(std::string& out);
  // POSTs the form-urlencoded body (`length` -1: zero-terminated).
  int Post(std::string& out, const char* body, int length = -1);
  // PUT, tried up to 5 times while the connection is reset or aborted, 1 s apart.
  int Put(std::string& out, const char* body, int length);
  // Runs the prepared request; see the file comment for the result.
  int SendRequest();
  // Leaves the live list and drops the connection (nothing between requests).
  void CloseConnection();
  // The body cap of the following requests (and of their inflated bodies): the
  // smaller of this and the process-wide cap; 0 leaves the process-wide cap alone.
  void SetMaxBodyBytes(size_t bytes) { requestMaxBody_ = bytes; }
  size_t MaxBodyBytes() const { return requestMaxBody_; }

  // The challenge, beyond CHttpSessionState: always "1", as the challenge is
  // answered inside the request.
  const std::string& Challenge() const { return challenge_; }

  // Facts of the last answer.
  const std::string& Url() const { return url_; }
  const std::string& Location() const { return location_; }  // always empty
  const std::string& ContentType() const { return contentType_; }
  const std::string& ContentEncoding() const { return contentEncoding_; }
  int Status() const { return status_; }
  long long ContentLength() const { return contentLength_; }
  long long BytesReceived() const { return bytesReceived_; }
  int LastErrorCode() const { return lastError_; }
  const std::string& ErrorText() const { return errorText_; }
  // The error text with libcurl's own words, for logs.
  std::string LastError() const;

 private:
  struct Transfer;
  friend struct Transfer;
  int Run(const char* method, const char* body, int length, BodyMode mode, std::string* out, const std::string& path);
  int Perform(Transfer& t);
  int Record(int code, std::string detail = {});
  void ForgetAnswer();

  // Request set-up.
  std::string method_;
  BodyMode bodyMode_ = kToString;
  std::string* bodyTarget_ = nullptr;
  std::string filePath_;
  bool hasBody_ = false;
  std::string body_;
  std::string proxy_;
  OptText proxyUser_, proxyPassword_;
  size_t requestMaxBody_ = 0;  // the caller's own body cap, 0 for none

  // Session (the rest is in CHttpSessionState).
  std::string challenge_ = "1";

  // Last answer.
  std::string url_;
  std::string location_;
  std::string contentType_;
  std::string contentEncoding_;
  int status_ = 0;
  long long contentLength_ = 1;
  long long bytesReceived_ = 0;
  int lastError_ = 0;
  std::string errorText_;
  std::string detail_;

  // Sockets of the request in progress, shut down by CancelAll (under the live lock).
  std::vector<int> sockets_;
  bool live_ = false;
};

}  // namespace cv
