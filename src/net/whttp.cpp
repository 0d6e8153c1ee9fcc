/*
 * Runs HTTP and HTTPS requests through libcurl and reports each as one integer, zero for success.
 * SetUrl stores address and proxy, the verb methods hand their body and output to Run, and
 * SendRequest loops over redirects while Perform makes one transfer, repeated with credentials
 * after a 401 or 407. The callbacks in Transfer collect the answer as it arrives and can stop it
 * early by recording a reason. OpenSession has to succeed before a request can go out. CancelAll
 * may come from another thread: it shares the live list and each object's sockets with the
 * requests under g_liveMutex.
 */
#include "net/whttp.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "net/ascii.h"
#include "net/gunzip.h"
#include "net/http.h"
#include "net/net_settings.h"
#include "net/socket.h"
#include "net/trust_store.h"
#include "platform/text_file.h"

namespace cv {
namespace {

constexpr char kUserAgent[] = "Mozilla/4.0 (Windows NT 5.0)";
// Marks a transfer that a callback stopped on purpose (a body nobody reads).
constexpr int kDiscarded = -1;

// One instance for the process, times in milliseconds. Perform copies the values under the mutex
// when a transfer starts, so a changed time-out applies from the next transfer on and not to one
// already running.
struct Session {
  std::mutex mutex;
  bool open = false;
  long connectMs = 10000;
  long receiveMs = 20000;
  long sendMs = 20000;
};

Session& TheSession() {
  static Session s;
  return s;
}

// The live list: requests in progress, whose sockets CancelAll shuts down.
std::mutex g_liveMutex;
// g_liveMutex guards this list and also live_ and sockets_ of the objects in it. The pointers are
// not owned, so an object has to leave the list before it dies; its destructor sees to that.
std::vector<CWHTTP*> g_live;

// TLS sessions shared by the transfers, so that the next connection to a server
// resumes the verified session instead of running a full handshake (every transfer
// has an easy handle, and a connection, of its own). libcurl offers a session only to
// the host and port it was made with; one share per extra CA file keeps sessions
// verified under one trust store from being resumed under another.
struct SessionShare {
  CURLSH* share = nullptr;
  // libcurl locks from whichever thread runs a transfer. One mutex is enough, because TLS sessions
  // are the only kind of data this share holds.
  std::mutex mutex;

  static void Lock(CURL*, curl_lock_data, curl_lock_access, void* user) {
    static_cast<SessionShare*>(user)->mutex.lock();
  }
  static void Unlock(CURL*, curl_lock_data, void* user) { static_cast<SessionShare*>(user)->mutex.unlock(); }
};

// The share of the trust store of `extraCaFile`; null when libcurl cannot make one
// (transfers then run without resuming).
CURLSH* SessionShareFor(const std::string& extraCaFile) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<SessionShare>> shares;  // kept for the process
  std::lock_guard<std::mutex> lock(mutex);
  auto& slot = shares[extraCaFile];
  if (!slot) {
    slot = std::make_unique<SessionShare>();
    slot->share = curl_share_init();
    // The SessionShare itself is the user data of both lock functions, so it has to stay at its
    // address as long as the share exists; the unique_ptr in the map provides that.
    if (slot->share &&
        (curl_share_setopt(slot->share, CURLSHOPT_LOCKFUNC, &SessionShare::Lock) != CURLSHE_OK ||
         curl_share_setopt(slot->share, CURLSHOPT_UNLOCKFUNC, &SessionShare::Unlock) != CURLSHE_OK ||
         curl_share_setopt(slot->share, CURLSHOPT_USERDATA, slot.get()) != CURLSHE_OK ||
         curl_share_setopt(slot->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK)) {
      curl_share_cleanup(slot->share);
      slot->share = nullptr;
    }
  }
  return slot->share;
}

bool IsRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

int ErrnoToCode(int err) {
  switch (err) {
    case ENOENT: case ENOTDIR: return kWErrPathNotFound;
    case EACCES: case EPERM: case EROFS: return kWErrAccessDenied;
    case ENOSPC: case EDQUOT: return kWErrDiskFull;
    case ENOMEM: return kWErrOutOfMemory;
    default: return kWErrWriteFault;
  }
}

// osErrno decides just between reset and aborted for send and receive errors. A body cut short
// counts as aborted too, and Put repeats its request on either code. An idle time-out or size
// limit recorded by a callback does not get here, since Perform looks at abortCode first.
int CurlToCode(CURLcode rc, long osErrno) {
  switch (rc) {
    case CURLE_OK: return 0;
    case CURLE_UNSUPPORTED_PROTOCOL: return kWErrUnrecognizedScheme;
    case CURLE_URL_MALFORMAT: return kWErrInvalidUrl;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST: return kWErrNameNotResolved;
    case CURLE_COULDNT_CONNECT: return kWErrCannotConnect;
    case CURLE_OPERATION_TIMEDOUT: return kWErrTimeout;
    case CURLE_ABORTED_BY_CALLBACK: return kWErrCancelled;
    case CURLE_PEER_FAILED_VERIFICATION: return kWErrInvalidCa;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_USE_SSL_FAILED: return kWErrSecureChannel;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING: return kWErrInvalidServerResponse;
    case CURLE_PARTIAL_FILE: return kWErrConnectionAborted;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return osErrno == ECONNRESET || osErrno == EPIPE ? kWErrConnectionReset : kWErrConnectionAborted;
    case CURLE_OUT_OF_MEMORY: return kWErrOutOfMemory;
    default: return kWErrInternal;
  }
}

}  // namespace

std::string WHttpErrorText(int code) {
  // Zero means no error, and codes with bit 29 set have no text here. Other codes missing from the
  // table fall through to the numeric form at the end; an unlisted 10 would read "Error Code 10
  // (0x0000000A)".
  if (code == 0 || (code & (1 << 29))) return {};
  static const std::pair<int, const char*> kTexts[] = {
      {kWErrPathNotFound, "The system cannot find the path specified."},
      {kWErrAccessDenied, "Access is denied."},
      {kWErrOutOfMemory, "Not enough memory resources are available to process this command."},
      {kWErrWriteFault, "The system cannot write to the specified device."},
      {kWErrNoSession, "The specified network resource or device is no longer available."},
      {kWErrDiskFull, "There is not enough space on the disk."},
      {kWErrFileTooLarge, "The file size exceeds the limit allowed and cannot be saved."},
      {kWErrTimeout, "The operation timed out."},
      {kWErrInternal, "An internal error occurred."},
      {kWErrInvalidUrl, "The URL is invalid."},
      {kWErrUnrecognizedScheme, "The URL does not use a recognized protocol."},
      {kWErrNameNotResolved, "The server name or address could not be resolved."},
      {kWErrCancelled, "The operation was canceled."},
      {kWErrCannotConnect, "A connection with the server could not be established."},
      {kWErrConnectionAborted, "The connection with the server was terminated abnormally."},
      {kWErrConnectionReset, "The connection with the server was reset."},
      {kWErrInvalidCa, "The certificate authority is invalid or incorrect."},
      {kWErrInvalidServerResponse, "The server response could not be parsed."},
      {kWErrRedirectFailed, "The redirection failed."},
      {kWErrSecureChannel, "An error occurred in the secure channel support."},
      {kWErrDecodingFailed, "Content decoding has failed."},
  };
  for (const auto& [c, text] : kTexts)
    if (c == code) return text;
  char buf[64];
  std::snprintf(buf, sizeof buf, "Error Code %d (0x%08X)", code, static_cast<unsigned>(code));
  return buf;
}

// One hop of a request: what goes out and what came back.
struct CWHTTP::Transfer {
  CWHTTP* self = nullptr;
  CUrl url;
  std::string method;
  bool hasBody = false;
  std::string authLine;     // "Authorization: ...\r\n" for the resend after a 401
  bool proxyAuth = false;   // proxy credentials for the resend after a 407
  bool answerAuth = false;  // a 401 here will be answered with credentials
  bool answerProxy = false;
  size_t maxBody = 0;

  // The answer.
  int status = 0;
  long long contentLength = -1;
  std::string contentType, contentEncoding, location, challenge;
  // The value the last header line went into: a folded continuation line (one that
  // begins with a blank or a tab) goes on in it behind its CR LF, as on the own stack,
  // so that a folded Location holds a line break and is refused.
  std::string* folding = nullptr;
  bool keepBody = true;
  std::string raw;
  // Opened by HeaderEnded. Perform closes and removes it when a callback aborted with an error; in
  // the other cases it stays open for SendRequest to close.
  FILE* file = nullptr;
  std::string partPath;
  long long received = 0;
  // 0 while nothing stopped the transfer, kDiscarded when its body was dropped on purpose,
  // otherwise the error code to report.
  int abortCode = 0;
  std::string abortDetail;
  // The receive time-out: no byte in either direction for this long ends the transfer.
  std::chrono::steady_clock::time_point lastActivity;
  std::chrono::milliseconds idleLimit{20000};
  curl_off_t lastCount = -1;

  // Clears the answer and leaves the request fields, the open file and the idle clock alone. It
  // runs before each transfer and again at each status line, so an interim 1xx answer leaves
  // nothing behind.
  void ResetAnswer() {
    status = 0;
    contentLength = -1;
    contentType.clear();
    contentEncoding.clear();
    location.clear();
    challenge.clear();
    folding = nullptr;
    keepBody = true;
    raw.clear();
    received = 0;
    abortCode = 0;
    abortDetail.clear();
  }

  bool IsRedirect() const { return (IsRedirectStatus(status) || status == 300) && !location.empty(); }

  void Abort(int code, std::string why) {
    if (abortCode == 0) {
      abortCode = code;
      abortDetail = std::move(why);
    }
  }

  // Called at the empty line that ends an answer's header.
  bool HeaderEnded() {
    // The body is unwanted when SendRequest is going to send another request: after a redirect, or
    // after a 401 or 407 it holds credentials for. The transfer may go on here; OnBody ends it at
    // the first block.
    keepBody = !IsRedirect() && !(status == 401 && answerAuth) && !(status == 407 && answerProxy);
    if (!keepBody) return true;
    if (contentLength >= 0 && static_cast<unsigned long long>(contentLength) > maxBody) {
      Abort(kWErrFileTooLarge, "the answer is larger than the size cap");
      return false;
    }
    // Opened this late so that redirects and challenges about to be answered leave no file behind.
    // The data goes to a ".part" file beside the target; an error page is written there as well
    // and removed by SendRequest.
    if (self->bodyMode_ == kToFile && !file) {
      partPath = self->filePath_ + ".part";
      file = std::fopen(partPath.c_str(), "wb");
      if (!file) {
        Abort(ErrnoToCode(errno), "the file " + self->filePath_ + " cannot be written");
        return false;
      }
    }
    return true;
  }

  // The line comes without its line end and is not empty; OnHeader takes empty lines itself, which
  // makes line[0] valid.
  void TakeHeader(std::string_view line) {
    if (line[0] == ' ' || line[0] == '\t') {
      if (folding) *folding += "\r\n" + std::string(line);
      return;
    }
    folding = nullptr;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view name = line.substr(0, colon);
    size_t v = colon + 1;
    while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
    const std::string value(line.substr(v));
    using net::EqualsNoCase;
    if (EqualsNoCase(name, "Content-Length")) {
      if (contentLength != -1 || value.empty() || value.find_first_not_of("0123456789") != std::string::npos) return;
      long long n = 0;
      for (char c : value) {
        n = n * 10 + (c - '0');
        // Stopping past 2^50 keeps n far from overflow however many digits the server sends; the
        // value kept is then cut short but still above 2^50.
        if (n > (1LL << 50)) break;
      }
      contentLength = n;
    } else if (EqualsNoCase(name, "Set-Cookie")) {
      // Stored as soon as the line arrives, for the address of this hop, so cookies set by a
      // redirect or a 401 can go out with the request that follows.
      self->cookies_.SetFromHeader(url, value);
    } else if (EqualsNoCase(name, "Content-Type")) {
      if (contentType.empty()) {
        contentType = value;
        folding = &contentType;
      }
    } else if (EqualsNoCase(name, "Content-Encoding")) {
      if (contentEncoding.empty()) {
        contentEncoding = value;
        folding = &contentEncoding;
      }
    } else if (EqualsNoCase(name, "Location")) {
      location = value;
      folding = &location;
    } else if (EqualsNoCase(name, "WWW-Authenticate")) {
      // A server may offer several schemes. The first is kept unless it is neither Basic nor
      // Digest and a later one is: "Negotiate" followed by "Basic" ends as Basic, while "Digest"
      // followed by "Basic" stays Digest.
      const bool usable = net::StartsWithNoCase(value, "Basic") || net::StartsWithNoCase(value, "Digest");
      if (challenge.empty() || (usable && !net::StartsWithNoCase(challenge, "Basic") &&
                                !net::StartsWithNoCase(challenge, "Digest"))) {
        challenge = value;
        folding = &challenge;
      }
    }
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    t->lastActivity = std::chrono::steady_clock::now();
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      // A new answer (after a 1xx one, say) starts over.
      t->ResetAnswer();
      t->status = ParseStatusLine(line);
      return n;
    }
    if (line.empty()) {
      if (t->status >= 100 && t->status < 200) return n;
      // Zero makes libcurl fail with a write error; Perform reports the reason HeaderEnded left in
      // abortCode instead.
      return t->HeaderEnded() ? n : 0;
    }
    t->TakeHeader(line);
    return n;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // The answer's header is already complete, so nothing needed is lost by stopping here, and
    // Perform turns kDiscarded into success.
    if (!t->keepBody) {
      t->Abort(kDiscarded, {});
      return 0;
    }
    if (g_HTTPCancel) {
      t->Abort(kWErrCancelled, "cancelled");
      return 0;
    }
    // Tested before the bytes are counted or stored, so received never exceeds maxBody. With a cap
    // of 100 and 90 bytes in, a block of 11 is refused and one of 10 still fits.
    if (static_cast<unsigned long long>(t->received) + n > t->maxBody) {
      t->Abort(kWErrFileTooLarge, "the answer is larger than the size cap");
      return 0;
    }
    t->received += static_cast<long long>(n);
    if (t->file) {
      if (std::fwrite(data, 1, n, t->file) != n) {
        t->Abort(ErrnoToCode(errno), "the file " + t->self->filePath_ + " cannot be written");
        return 0;
      }
    } else {
      t->raw.append(data, n);
    }
    return n;
  }

  // libcurl calls this regularly, also while no data moves, which is what lets a stalled or
  // cancelled transfer end. A nonzero return aborts it.
  static int OnProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* t = static_cast<Transfer*>(user);
    if (g_HTTPCancel) return 1;
    const auto now = std::chrono::steady_clock::now();
    // Bytes in both directions count, so a slow upload keeps the transfer alive. lastCount starts
    // at -1, so the first call registers as activity and starts the clock.
    if (dlnow + ulnow != t->lastCount) {
      t->lastCount = dlnow + ulnow;
      t->lastActivity = now;
    } else if (now - t->lastActivity > t->idleLimit) {
      t->Abort(kWErrTimeout, "no data within the receive time-out");
      return 1;
    }
    return 0;
  }

  static curl_socket_t OnOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
    auto* t = static_cast<Transfer*>(user);
    std::lock_guard<std::mutex> lock(g_liveMutex);
    // Tested under the lock that CancelAll holds while it sets the flag: either the flag is seen
    // here, or the new socket is in sockets_ when CancelAll walks the list. Without the lock a
    // socket could slip in between and run on.
    if (g_HTTPCancel) return CURL_SOCKET_BAD;
    const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd >= 0) t->self->sockets_.push_back(fd);
    return fd >= 0 ? fd : CURL_SOCKET_BAD;
  }

  static int OnCloseSocket(void* user, curl_socket_t fd) {
    auto* t = static_cast<Transfer*>(user);
    {
      std::lock_guard<std::mutex> lock(g_liveMutex);
      auto& v = t->self->sockets_;
      // Taken off the list before the descriptor is closed. In the other order the system could
      // give the number to another file or socket, and CancelAll would shut down the wrong one.
      v.erase(std::remove(v.begin(), v.end(), fd), v.end());
    }
    return ::close(fd);
  }
};

bool CWHTTP::OpenSession() {
  static std::once_flag once;
  static bool initialised = false;
  std::call_once(once, [] { initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  Session& s = TheSession();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.open = initialised;
  return s.open;
}

bool CWHTTP::SessionOpen() {
  Session& s = TheSession();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.open;
}

int CWHTTP::GetReceiveTimeout() {
  Session& s = TheSession();
  std::lock_guard<std::mutex> lock(s.mutex);
  return static_cast<int>(s.receiveMs / 1000);
}

int CWHTTP::SetReceiveTimeout(int seconds) {
  Session& s = TheSession();
  std::lock_guard<std::mutex> lock(s.mutex);
  const long previous = s.receiveMs;
  // At least one second: 0 or a negative value is raised to 1 and stored as 1000 ms. The return
  // value is the old setting in whole seconds, ready to be passed back in later.
  s.receiveMs = static_cast<long>(std::max(seconds, 1)) * 1000;
  return static_cast<int>(previous / 1000);
}

// Shuts the sockets down without closing them. The descriptors still belong to libcurl in the
// threads that run the requests; those wake from their wait and close them through OnCloseSocket.
// While g_HTTPCancel stays set, new requests are refused at the start of SendRequest.
void CWHTTP::CancelAll() {
  std::lock_guard<std::mutex> lock(g_liveMutex);
  g_HTTPCancel = 1;
  for (CWHTTP* w : g_live) {
    for (int fd : w->sockets_) ::shutdown(fd, SHUT_RDWR);
    w->live_ = false;
  }
  g_live.clear();
}

CWHTTP::CWHTTP() = default;

CWHTTP::~CWHTTP() { CloseConnection(); }

void CWHTTP::CloseConnection() {
  std::lock_guard<std::mutex> lock(g_liveMutex);
  if (live_) g_live.erase(std::remove(g_live.begin(), g_live.end(), this), g_live.end());
  live_ = false;
}

// The previous address is cleared first, so a refused one leaves url_ empty and a later send ends
// with kWErrNoSession.
bool CWHTTP::SetUrl(const std::string& url, const std::string& proxy, const OptText& proxyUser,
                    const OptText& proxyPassword) {
  method_.clear();
  bodyMode_ = kToString;
  bodyTarget_ = nullptr;
  hasBody_ = false;
  body_.clear();
  url_.clear();
  challenge_ = "1";
  ForgetAnswer();
  proxy_.clear();
  proxyUser_.reset();
  proxyPassword_.reset();
  // The Referer stays: a caller sets it before the address, as on the own stack.
  if (HasLineBreak(url)) return false;
  const CUrl parsed(url);
  if (parsed.FullText().empty() || parsed.Host().empty()) return false;
  url_ = url;
  if (proxy.empty()) return true;
  if (HasLineBreak(proxy)) return false;
  const CUrl p(proxy);
  if (p.FullText().empty() || p.Host().size() < 3) return false;
  proxy_ = p.Host() + ":" + std::to_string(p.Port());
  proxyUser_ = proxyUser;
  proxyPassword_ = proxyPassword;
  return true;
}

int CWHTTP::Get(std::string& out) { return Run("GET", nullptr, 0, kToString, &out, {}); }

int CWHTTP::GetToFile(const std::string& path) { return Run("GET", nullptr, 0, kToFile, nullptr, path); }

int CWHTTP::GetToBuffer(std::string& out) { return Run("GET", nullptr, 0, kToBuffer, &out, {}); }

int CWHTTP::Post(std::string& out, const char* body, int length) {
  return Run("POST", body ? body : "", length, kToString, &out, {});
}

// Makes up to five attempts, and repeats only when the connection was reset or aborted with no
// failing status received: rc is compared whole, so a status in its upper half ends the loop.
// Between attempts it waits 50 steps of 20 ms, so that a cancellation is noticed within one step.
int CWHTTP::Put(std::string& out, const char* body, int length) {
  int rc = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    rc = Run("PUT", body ? body : "", length, kToString, &out, {});
    if ((rc != kWErrConnectionReset && rc != kWErrConnectionAborted) || attempt == 4) break;
    for (int waited = 0; waited < 1000 && !g_HTTPCancel; waited += 20)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return rc;
}

int CWHTTP::Run(const char* method, const char* body, int length, BodyMode mode, std::string* out,
                const std::string& path) {
  method_ = method;
  hasBody_ = body != nullptr;
  // A negative length means text that ends at its NUL; otherwise exactly length bytes are copied,
  // NULs included.
  body_ = body ? (length < 0 ? std::string(body) : std::string(body, static_cast<size_t>(length))) : std::string();
  bodyMode_ = mode;
  bodyTarget_ = out;
  filePath_ = path;
  return SendRequest();
}

int CWHTTP::Record(int code, std::string detail) {
  lastError_ = code;
  errorText_ = WHttpErrorText(code & 0xFFFF);
  detail_ = std::move(detail);
  return code;
}

std::string CWHTTP::LastError() const {
  if (detail_.empty()) return errorText_;
  if (errorText_.empty()) return detail_;
  return errorText_ + " (" + detail_ + ")";
}

void CWHTTP::ForgetAnswer() {
  lastError_ = 0;
  errorText_.clear();
  detail_.clear();
  status_ = 0;
  contentLength_ = 1;
  bytesReceived_ = 0;
  contentType_.clear();
  contentEncoding_.clear();
  location_.clear();
}

// Follows redirects and answers credential challenges until one answer is final or something
// fails, then delivers the body. The result carries the error code in its low 16 bits and a status
// outside 200 to 299 in the bits above. method_ keeps the caller's method, while url_ moves along
// to the last usable address.
int CWHTTP::SendRequest() {
  ForgetAnswer();
  if (bodyTarget_) bodyTarget_->clear();
  if (!SessionOpen() || url_.empty()) return Record(kWErrNoSession, "no session or no address");
  if (g_HTTPCancel) return Record(kWErrCancelled, "cancelled");
  {
    std::lock_guard<std::mutex> lock(g_liveMutex);
    if (!live_) g_live.push_back(this);
    live_ = true;
  }

  std::string target = url_;
  std::string method = method_;
  bool hasBody = hasBody_;
  int sameRedirects = 0;
  int hops = 0;
  Transfer t;
  int code = 0;
  bool noStatusPart = false;  // no status part: the failure is not the answer's
  while (true) {
    // Repeated for each hop: a Location folded over two header lines carries a CR LF into the next
    // target.
    if (HasLineBreak(target)) {
      code = Record(kWErrInvalidUrl, "the address holds a line break");
      noStatusPart = true;  // a redirect's target, or the address itself
      break;
    }
    const CUrl u(target);
    if (u.FullText().empty() || u.Host().empty()) {
      code = Record(kWErrInvalidUrl, "unusable address");
      noStatusPart = true;  // a redirect's target, or the address itself
      break;
    }
    if (!u.IsHttpFamily()) {
      code = Record(kWErrUnrecognizedScheme, "not an http or https address");
      noStatusPart = true;  // a redirect's target, or the address itself
      break;
    }
    url_ = u.FullText();
    t = Transfer();
    t.self = this;
    t.url = u;
    t.method = method;
    t.hasBody = hasBody;
    t.maxBody = BodyCapFor(requestMaxBody_);
    t.answerAuth = user_ && password_;
    t.answerProxy = !proxy_.empty() && proxyUser_ && proxyPassword_;
    int r = Perform(t);
    if (r == 0 && t.status == 401 && t.answerAuth) {
      t.authLine = MakeAuthHeader(t.challenge, user_, password_, method, u.Path());
      // Cleared so that a second 401 is final and its body is kept; there is one resend at the
      // most. An empty authLine means the challenge could not be answered, and the 401 stands.
      t.answerAuth = false;
      if (!t.authLine.empty()) r = Perform(t);
    }
    if (r == 0 && t.status == 407 && t.answerProxy) {
      t.proxyAuth = true;
      t.answerProxy = false;
      r = Perform(t);
    }
    // Stored before the failure check, so that a transfer that broke off after its status line
    // still reports the status.
    status_ = t.status;
    if (r != 0) {
      code = r;
      break;
    }
    if (t.IsRedirect()) {
      const std::string next = ResolveRedirect(t.location, u.FullText());
      // Only http and https are followed, as on the own stack.
      if (!IsFollowableRedirect(t.location)) {
        code = Record(kWErrUnrecognizedScheme, "a redirect to another scheme");
        noStatusPart = true;
        break;
      }
      const std::string nextMethod = hasBody ? std::string("GET") : method;
      // One redirect back to the same address is allowed, since a page may set a cookie and ask to
      // be loaded again. The second in a row counts as a loop. A POST sent back as a GET is a
      // different request and does not count.
      if (u.IsSameUrl(next) && nextMethod == method) {
        if (sameRedirects) {
          code = Record(kWErrRedirectFailed, "redirect loop");
          noStatusPart = true;
          break;
        }
        sameRedirects = 1;
      } else {
        sameRedirects = 0;
      }
      if (++hops > kMaxRedirects) {
        code = Record(kWErrRedirectFailed, "too many redirects");
        noStatusPart = true;
        break;
      }
      // A redirected POST continues as a GET without body, as on the own stack.
      method = nextMethod;
      hasBody = false;
      target = next;
      continue;
    }
    break;
  }

  // The final answer.
  contentType_ = t.contentType;
  contentEncoding_ = t.contentEncoding;
  contentLength_ = t.contentLength >= 0 ? t.contentLength : 1;
  // 404 gives 404 * 65536 = 26476544, whose low 16 bits are zero and leave room for an error code.
  const int statusPart =
      !noStatusPart && status_ > 0 && (status_ < 200 || status_ > 299) ? status_ * 65536 : 0;
  if (code == 0) {
    bytesReceived_ = t.received;
    if (bodyMode_ == kToString && bodyTarget_) {
      std::string& out = *bodyTarget_;
      // The request asks for identity, but a server may send gzip all the same, and libcurl is not
      // told to decode, so it is unpacked here. maxBody limits the inflated size.
      if (t.contentEncoding == "gzip") {
        switch (GunzipToString(t.raw.data(), t.raw.size(), out, t.maxBody)) {
          case GunzipResult::Ok:
            MarkedUtf16ToUtf8(out);  // a page in UTF-16 with its mark is read as UTF-8
            break;
          case GunzipResult::TooLarge:
            code = Record(kWErrFileTooLarge, "the inflated answer is larger than the size cap");
            break;
          case GunzipResult::Truncated: code = Record(kWErrDecodingFailed, "the gzip body does not end"); break;
          case GunzipResult::Corrupt: code = Record(kWErrDecodingFailed, "the gzip body is damaged"); break;
        }
      } else {
        // NUL bytes become blanks and a UTF-8 byte order mark goes, as on the own stack.
        size_t from = 0;
        if (t.raw.size() > 3 && t.raw.compare(0, 3, "\xEF\xBB\xBF") == 0) from = 3;
        out.assign(t.raw, from);
        // A page in UTF-16 with its mark is mostly NULs: it is read as UTF-8 first.
        MarkedUtf16ToUtf8(out);
        std::replace(out.begin(), out.end(), '\0', ' ');
      }
    } else if (bodyMode_ == kToBuffer && bodyTarget_) {
      *bodyTarget_ = std::move(t.raw);
    }
  }
  if (t.file) {
    const bool closed = std::fclose(t.file) == 0;
    t.file = nullptr;
    if (code == 0 && !closed) code = Record(kWErrWriteFault, "the file " + filePath_ + " cannot be written");
    // The body replaces the target only when the whole answer arrived: a failed
    // download leaves the earlier file as it was.
    if (code == 0 && statusPart == 0) {
      // The part file lies in the same directory, so the rename replaces the target in one step
      // and no half-written file is seen under its name.
      if (std::rename(t.partPath.c_str(), filePath_.c_str()) != 0)
        code = Record(ErrnoToCode(errno), "the file " + filePath_ + " cannot be replaced");
    } else {
      std::remove(t.partPath.c_str());
    }
  }
  // Only an error code empties the output. After a bare status failure such as 404 the server's
  // page stays there for the caller.
  if (code != 0 && bodyTarget_) bodyTarget_->clear();
  CloseConnection();
  // A PUT answered with 200 counts as done even if reading the rest of the answer failed; that
  // failure is then cleared from the error fields.
  if (method_ == "PUT" && status_ == 200) return Record(0);
  if (code == 0 && statusPart == 0) return Record(0);
  if (code == 0) {
    lastError_ = statusPart;
    errorText_.clear();
    detail_ = "status " + std::to_string(status_);
    return statusPart;
  }
  lastError_ = code | statusPart;
  return code | statusPart;
}

// Makes one transfer on a handle and a connection of its own. Returns 0 for a usable answer
// whatever its status, a 404 or a redirect included, and otherwise the error code it recorded.
int CWHTTP::Perform(Transfer& t) {
  t.ResetAnswer();
  t.lastActivity = std::chrono::steady_clock::now();
  t.lastCount = -1;
  CURL* h = curl_easy_init();
  if (!h) return Record(kWErrInternal, "libcurl could not start a transfer");
  char curlError[CURL_ERROR_SIZE] = {0};
  const NetSettings settings = CurrentNetSettings();
  std::string caFile = settings.extraCaFile;
  long connectMs, receiveMs, sendMs;
  {
    Session& s = TheSession();
    std::lock_guard<std::mutex> lock(s.mutex);
    connectMs = s.connectMs;
    receiveMs = s.receiveMs;
    sendMs = s.sendMs;
  }
  t.idleLimit = std::chrono::milliseconds(receiveMs);
  (void)sendMs;  // sending stalls end on the same rule: no byte moves

  // The object path: fragment cut when there is no query, unsafe bytes escaped.
  std::string path = t.url.Path();
  if (path.find('#') != std::string::npos && path.find('?') == std::string::npos) path.resize(path.find('#'));
  path = EscapeRequestTarget(path);
  const char* scheme = t.url.Scheme() == kSchemeHttps ? "https://" : "http://";
  const std::string requestUrl = scheme + t.url.Host() + ":" + std::to_string(t.url.Port()) + path;

  std::string host = t.url.Host();
  if (t.url.Port() != 80 && t.url.Port() != 443) host += ":" + std::to_string(t.url.Port());
  std::vector<std::string> lines = {std::string("User-Agent: ") + kUserAgent, "Host: " + host, "Accept: */*",
                                    "Accept-Encoding: identity;q=1.0"};
  if (t.hasBody) lines.push_back("Content-Type: application/x-www-form-urlencoded");
  if (!t.authLine.empty()) lines.push_back(t.authLine.substr(0, t.authLine.find("\r\n")));
  if (!referer_.empty() && !HasLineBreak(referer_)) lines.push_back("Referer: " + referer_);
  const std::string cookies = cookies_.HeaderFor(t.url);
  if (!cookies.empty()) lines.push_back("Cookie: " + cookies);
  if (t.hasBody) lines.push_back("Content-Length: " + std::to_string(body_.size()));
  // Headers libcurl would add by itself and the own stack never sends.
  lines.push_back("Expect:");
  lines.push_back("Proxy-Connection:");
  curl_slist* headers = nullptr;
  for (const std::string& l : lines) headers = curl_slist_append(headers, l.c_str());

  curl_easy_setopt(h, CURLOPT_URL, requestUrl.c_str());
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
  curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);  // also on a proxy's CONNECT
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  // SendRequest follows redirects itself, because it checks the scheme, switches to GET and counts
  // the hops.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, curlError);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connectMs);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // Trust comes only from the shared store the context callback installs.
  curl_easy_setopt(h, CURLOPT_CAINFO, static_cast<char*>(nullptr));
  curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<char*>(nullptr));
  curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &InstallSharedTrust);
  curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &caFile);
  if (CURLSH* share = SessionShareFor(caFile)) curl_easy_setopt(h, CURLOPT_SHARE, share);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &Transfer::OnOpenSocket);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &t);
  curl_easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, &Transfer::OnCloseSocket);
  curl_easy_setopt(h, CURLOPT_CLOSESOCKETDATA, &t);
  if (!proxy_.empty()) {
    const std::string proxyUrl = "http://" + proxy_;
    curl_easy_setopt(h, CURLOPT_PROXY, proxyUrl.c_str());
    curl_easy_setopt(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP_1_0));
    // Keeps the proxy's answer to CONNECT away from OnHeader, which would take its status line for
    // the server's. That status is read from CURLINFO_HTTP_CONNECTCODE after the transfer instead.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (t.proxyAuth) {
      curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
      curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxyUser_->c_str());
      curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxyPassword_->c_str());
    }
  } else {
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  }
  if (t.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
  } else if (t.method != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, t.method.c_str());
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  if (t.hasBody) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
    // libcurl does not copy these bytes, so body_ must stay unchanged until the transfer ends. The
    // size is set as well, so NUL bytes do not cut the body short.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body_.data());
  }

  const CURLcode rc = curl_easy_perform(h);
  long osErrno = 0;
  curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osErrno);
  long connectCode = 0;
  curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connectCode);
  // Cleanup may still call OnCloseSocket with t, so it happens here while t is alive, and after
  // the last getinfo. The header list is freed once the handle no longer uses it.
  curl_easy_cleanup(h);
  curl_slist_free_all(headers);

  // A proxy that refused the tunnel answers for the request.
  if (t.status <= 0 && connectCode >= 300) {
    // For instance a 407 to CONNECT: the transfer itself failed, but returning 0 lets SendRequest
    // resend with the proxy credentials.
    t.status = static_cast<int>(connectCode);
    return 0;
  }
  if (t.abortCode == kDiscarded) return 0;
  // Looked at before rc, which would merely say that a write or a callback failed.
  if (t.abortCode > 0) {
    if (t.file) {
      std::fclose(t.file);
      t.file = nullptr;
      std::remove(t.partPath.c_str());
    }
    return Record(t.abortCode, t.abortDetail);
  }
  if (rc == CURLE_OK) {
    if (t.status <= 0) return Record(kWErrInvalidServerResponse, "no status line");
    return 0;
  }
  // Comes before the libcurl code, because a socket shut down by CancelAll can look like an
  // ordinary connection or receive error.
  if (g_HTTPCancel) return Record(kWErrCancelled, "cancelled");
  return Record(CurlToCode(rc, osErrno), curlError[0] ? curlError : curl_easy_strerror(rc));
}

}  // namespace cv
