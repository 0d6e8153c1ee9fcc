// One request of the web service's HTTP server: the connection object `CServer`
// that the server creates for every accepted client. The server's event loop reads
// the request line, the header block and the body, then hands the complete request
// to a worker, which runs `ProcessRequest` here: authorization, dispatch by method
// (GET: the site's dynamic pages, else a file below the web root; POST; every other
// method to the upload hook), status 205 when a handler throws, and the log hook.
// Replies are collected in the object (head and body bytes, or a file to stream) and
// written by the server; every reply closes the connection. A site derives from
// `CServer` and overrides the hooks.
#pragma once
#include <netinet/in.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "service/http_request.h"
#include "service/request_log.h"

namespace cv {

// The body of a request: kept in memory when small, in an unlinked temporary file
// otherwise, so a large upload never sits whole in memory.
class RequestBody {
 public:
  RequestBody() = default;
  ~RequestBody();
  RequestBody(const RequestBody&) = delete;
  RequestBody& operator=(const RequestBody&) = delete;

  // Bodies above this size go to a file in `spoolFolder`.
  static constexpr size_t kMemoryLimit = 256 * 1024;
  bool Begin(uint64_t length, const std::string& spoolFolder);
  bool Append(const char* data, size_t size);
  uint64_t Expected() const { return expected_; }
  uint64_t Received() const { return received_; }
  bool Complete() const { return received_ == expected_; }
  // Writes the whole body to `fd`; false on a write error.
  bool CopyTo(int fd) const;
  // The body as text (bodies kept in a file are read back).
  std::string Text() const;
  // Lets the body go once the request has run (a spooled body's file is closed).
  void Release();

 private:
  uint64_t expected_ = 0, received_ = 0;
  std::string memory_;
  int fd_ = -1;
};

// Fixed status replies the server sends on its own (limits, refusals, overload).
const char* StatusText(int status);

class CServer {
 public:
  CServer();
  virtual ~CServer();
  CServer(const CServer&) = delete;
  CServer& operator=(const CServer&) = delete;

  // Set by the server before anything is read.
  void Begin(const sockaddr_in& client, std::chrono::steady_clock::time_point accepted);
  // The request as read: head (request line and headers) and body.
  void SetHead(const RequestHead& head);
  RequestBody& Body() { return body_; }
  const RequestHead& Head() const { return head_; }

  // Runs the request (worker thread); returns the handler's result.
  int ProcessRequest();

  // Cheap checks the server makes as soon as the header block is read, before any
  // body is received: 0 to go on, or the status of a refusal already put in the reply.
  virtual int PreAuthorize() { return 0; }

  // True when the request is quick to answer (a file, a page held in memory) and may
  // run on the event loop that read it instead of waiting for a worker. Asked once
  // the header block is read and PreAuthorize has let it pass.
  virtual bool RunsOnEventLoop() const { return false; }

  // True when the request, once a worker takes it, waits for a turn of its own (a
  // search): it may then wait beyond a full worker queue, since its own wait bounds it.
  virtual bool WaitsForTurn() const { return false; }
  // The page of a 503 (sent with Retry-After): the service is busy, try again shortly.
  virtual std::string BusyPage() const;

  // --- hooks of a site ---
  virtual bool Authorize() { return true; }
  virtual int HandleRequest() { return 0; }
  virtual int HandlePost() { return 0; }
  virtual int HandleUpload() { return 0; }
  virtual void LogRequest(const LogRecord&) {}
  // Header lines added to the reply of a file below the web root (each ending CR LF).
  // `openedPath` is the file's path below the root as it was opened: canonical, its
  // links resolved, with a '/' in front ("" for a file outside the root).
  virtual std::string FileReplyHeaders(const std::string& /*openedPath*/) const { return {}; }

  // --- replies ---
  void Send(std::string_view bytes) {
    out_.append(bytes);
    if (replyFd_ >= 0 && out_.size() - outSent_ >= kPassOnBytes) PassOn();
  }
  // From now on the reply goes to the client as it grows, as far as the socket takes
  // it at once (nothing waits for a slow client: what it does not take stays in the
  // output for the server to write). Only for a reply that is never taken back or
  // measured once begun (a page sent as it is built). No effect before the server
  // gave the socket (SetReplySocket).
  void PassReplyOn() { replyFd_ = socketFd_; }
  // Bytes of the reply already sent that way.
  uint64_t PassedOn() const { return passedOn_; }
  void SendNotFound();
  void SendUnauthorized();
  void SendOk();
  // A short reply of that status ("HTTP/1.1 <status> <text>") with a small page.
  void SendStatus(int status);
  // The head string 430 (with length) or 445 (without), current time unless given.
  void SendHead(std::string_view contentType, int64_t length, int64_t date = -1);
  void SendStreamHead(std::string_view contentType);
  // Files below the web root: read whole, or streamed by the server.
  void SendFile(const std::string& path, int64_t mtime);
  void SendFileStreamed(const std::string& path, int64_t mtime);
  // The rest of the body streamed by the server from `size` bytes of an open file,
  // after what the output holds. The file is taken over, unless `holder` is given:
  // then `holder` keeps it open and the reply only holds `holder` while it is sent.
  void SendBodyFile(int fd, uint64_t size, std::shared_ptr<const void> holder = nullptr);

  // --- the request ---
  const std::string& Method() const { return method_; }
  const std::string& Url() const { return url_; }
  void SetUrl(std::string url) { url_ = std::move(url); }
  const std::string& Referer() const { return referer_; }
  const std::string& AuthorizationValue() const { return authorization_; }
  int64_t ContentLength() const { return contentLength_; }
  int Status() const { return log_.status; }
  void SetStatus(int status) { log_.status = status; }
  LogRecord& Log() { return log_; }
  uint32_t Elapsed() const;
  const std::string& WebRoot() const { return webRoot_; }
  // The web root and, when open, its folder (not owned), which lets files be opened
  // below it in one step.
  void SetWebRoot(std::string root, int rootFd = -1) {
    webRoot_ = std::move(root);
    rootFd_ = rootFd;
  }

  // --- what the server writes ---
  // The client's socket (not owned), for PassReplyOn.
  void SetReplySocket(int fd) { socketFd_ = fd; }
  // What is still to be written (what PassReplyOn already sent is gone from it).
  std::string& Output() {
    if (outSent_ > 0) {
      out_.erase(0, outSent_);
      outSent_ = 0;
    }
    return out_;
  }
  // The file to stream after the output (fd -1 for none); its descriptor is the
  // taker's to close unless `holder` keeps it.
  struct ReplyFile {
    int fd = -1;
    uint64_t size = 0;
    std::shared_ptr<const void> holder;
  };
  ReplyFile TakeFile();
  bool HasReply() const { return out_.size() > outSent_ || fileFd_ >= 0 || passedOn_ > 0; }

  // GET and POST handlers.
  bool OnGet();
  void OnPost();

  // Opens what `url` names below the web root (file or folder), with `st` filled;
  // -1 when nothing there has that name. `outside` tells a name that leads out of
  // the root (through a link) or into a hidden part. `opened` receives the path below
  // the root that was opened (see FileReplyHeaders).
  int OpenBelowWebRoot(const std::string& url, struct stat& st, bool* outside = nullptr,
                       std::string* opened = nullptr) const;
  // A file opened for this request (its path below the root as OpenBelowWebRoot gave
  // it), used by OnGet instead of opening it again.
  void HoldFile(int fd, const struct stat& st, std::string openedPath);

  // "%a, %d %b %Y %H:%M:%S GMT".
  static std::string HttpDate(int64_t time);
  // Content type of a file below the web root by its extension (58 extensions).
  static std::string FileContentType(std::string_view path);
  // Replaces %s and %d in `format` by the arguments in order ("%%" is a '%').
  static std::string FormatText(std::string_view format, std::initializer_list<std::string_view> args);

 protected:
  RequestHead head_;
  std::string method_, url_, referer_, authorization_;
  int64_t contentLength_ = -1;
  RequestBody body_;
  LogRecord log_;
  std::chrono::steady_clock::time_point start_;
  std::string webRoot_;
  int rootFd_ = -1;

 private:
  // A file reply from an open file (taken over): read whole into the reply, or
  // streamed by the server. The type comes from `name`'s extension, the site's extra
  // headers from `openedPath`.
  void SendOpenFile(int fd, const struct stat& st, int64_t mtime, std::string_view name, bool whole,
                    const std::string& openedPath);
  // The path below the web root of an absolute `path`, "" when it is not below it.
  std::string PathBelowWebRoot(const std::string& path) const;

  // Sends what the socket takes of the output at once.
  void PassOn();
  static constexpr size_t kPassOnBytes = 64 * 1024;

  std::string out_;
  size_t outSent_ = 0;    // bytes at the front of out_ already sent by PassOn
  uint64_t passedOn_ = 0;  // bytes PassOn sent in all
  int socketFd_ = -1, replyFd_ = -1;
  int fileFd_ = -1;
  uint64_t fileSize_ = 0;
  std::shared_ptr<const void> fileHolder_;
  int heldFd_ = -1;
  struct stat heldStat_ {};
  std::string heldPath_;
};

}  // namespace cv
