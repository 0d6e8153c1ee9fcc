/*
 * Runs one request on its CServer object and gathers the reply for the event loop to write. The
 * server calls Begin, then SetHead, fills the RequestBody, and calls ProcessRequest, which
 * dispatches to OnGet, OnPost or the upload hook. Reply bytes collect in `out_`, and a large file
 * is left as an open descriptor in `fileFd_` for TakeFile to hand over. PassOn can send the front
 * of `out_` early, so `outSent_` and `passedOn_` must stay in step with the buffer. Descriptors
 * change owner along these paths, and each member descriptor is set to -1 once it is given away.
 */
#include "service/server_core.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <map>

#include "platform/string_table.h"
#include "service/path_rules.h"
#include "service/site_helpers.h"
#include "service/templates.h"

namespace cv {
namespace {

// Files up to this size are read and sent with the head in one write; larger ones
// go out through sendfile, which copies nothing through the program.
constexpr uint64_t kWholeFileLimit = 16 * 1024;

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

// Loops because write may accept only part of the data. An interrupted call is retried, and a
// return of 0 counts as failure so that the loop cannot spin without progress.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The head with the site's extra lines put in front of its closing blank line.
std::string WithExtraHeaders(std::string head, const std::string& extra) {
  // The head ends in CR LF CR LF: the first pair closes the last header line and the second is the
  // blank line. Inserting two bytes before the end puts `extra` between them, so `extra` must
  // itself end in CR LF. A head without that ending is returned unchanged.
  if (!extra.empty() && head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0)
    head.insert(head.size() - 2, extra);
  return head;
}

}  // namespace

RequestBody::~RequestBody() {
  if (fd_ >= 0) ::close(fd_);
}

void RequestBody::Release() {
  if (fd_ >= 0) ::close(fd_);
  // Marks the descriptor as gone, so the destructor does not close the same number again after it
  // may have been reused. The counters are kept: Received and Complete still answer for the body
  // that was read.
  fd_ = -1;
  memory_.clear();
  memory_.shrink_to_fit();
}

bool RequestBody::Begin(uint64_t length, const std::string& spoolFolder) {
  expected_ = length;
  received_ = 0;
  memory_.clear();
  // The limit itself still fits: a body of 262144 bytes stays in memory, and one of 262145 goes to
  // a file. From here on, `fd_ >= 0` is what tells the other methods which store is in use.
  if (length <= kMemoryLimit) {
    memory_.reserve(length);
    return true;
  }
  const std::string folder = spoolFolder.empty() ? "/tmp" : spoolFolder;
  fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    // Fallback for when O_TMPFILE is refused, as on file systems that do not support it. The named
    // file is unlinked right after it is created, so the data lives only as long as the descriptor
    // and nothing is left in the folder.
    std::string name = folder + "/upload-XXXXXX";
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ >= 0) ::unlink(name.c_str());
  }
  return fd_ >= 0;
}

bool RequestBody::Append(const char* data, size_t size) {
  // Drops bytes beyond the announced length: with 10 expected and 8 received, a chunk of 5 is cut
  // to 2. This keeps `received_` from passing `expected_`, which the unsigned subtraction relies
  // on.
  if (size > expected_ - received_) size = static_cast<size_t>(expected_ - received_);
  if (fd_ >= 0) {
    if (!WriteAll(fd_, data, size)) return false;
  } else {
    memory_.append(data, size);
  }
  received_ += size;
  return true;
}

// Passing `offset` makes sendfile advance that variable and leave the position of `fd_` alone, so
// the body can be copied more than once. Each call asks for at most 1 GiB, so a body of 3 GiB
// takes at least three rounds.
bool RequestBody::CopyTo(int fd) const {
  if (fd_ < 0) return WriteAll(fd, memory_.data(), memory_.size());
  off_t offset = 0;
  while (static_cast<uint64_t>(offset) < received_) {
    const ssize_t n = ::sendfile(fd, fd_, &offset, static_cast<size_t>(std::min<uint64_t>(received_ - offset, 1 << 30)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
  }
  return true;
}

// Reads with pread, which leaves the file position untouched, so Text and CopyTo can be called in
// either order. If reading stops early, the string is cut to the bytes obtained instead of ending
// in zero bytes.
std::string RequestBody::Text() const {
  if (fd_ < 0) return memory_;
  std::string text(received_, '\0');
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::pread(fd_, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  text.resize(done);
  return text;
}

const char* StatusText(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 507: return "Insufficient Storage";
    default: return "Error";
  }
}

CServer::CServer() { LoadServiceStrings(); }

CServer::~CServer() {
  // A file still here was not collected through TakeFile. With a holder set, the descriptor
  // belongs to the holder and closing it here would pull it from under other users. `rootFd_` and
  // `socketFd_` are borrowed and stay open.
  if (fileFd_ >= 0 && !fileHolder_) ::close(fileFd_);
  if (heldFd_ >= 0) ::close(heldFd_);
}

void CServer::Begin(const sockaddr_in& client, std::chrono::steady_clock::time_point accepted) {
  // Time is counted from the accept, so Elapsed includes reading the request and waiting for a
  // worker.
  start_ = accepted;
  char dotted[INET_ADDRSTRLEN] = "";
  ::inet_ntop(AF_INET, &client.sin_addr, dotted, sizeof dotted);
  log_.client = dotted;
}

void CServer::PassOn() {
  while (outSent_ < out_.size()) {
    // MSG_DONTWAIT keeps a slow client from blocking the thread, and MSG_NOSIGNAL turns a closed
    // connection into an error return instead of a SIGPIPE that would end the process.
    const ssize_t n = ::send(replyFd_, out_.data() + outSent_, out_.size() - outSent_, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      outSent_ += static_cast<size_t>(n);
      passedOn_ += static_cast<uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The socket is full (the rest waits in the output), or failed (the server finds
    // out when it writes the rest).
    if (!(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) replyFd_ = -1;
    break;
  }
  // What went out leaves the buffer once it is the larger part, so the buffer stays
  // small and is used again.
  if (outSent_ > 0 && outSent_ * 2 >= out_.size()) {
    // With 100 KB in the buffer, 40 KB sent stays in place and 50 KB is erased. Waiting for half
    // means an erase moves no more bytes than it drops, so the total copying stays in proportion
    // to the reply.
    out_.erase(0, outSent_);
    outSent_ = 0;
  }
}

// The fields are copied out of the head, so SetUrl can change the URL being served while `head_`
// and the log record keep the one received. The logged status starts at 404 and stays so until a
// reply or handler sets another.
void CServer::SetHead(const RequestHead& head) {
  head_ = head;
  method_ = head.method;
  url_ = head.url;
  referer_ = head.referer;
  authorization_ = head.authorization;
  contentLength_ = head.contentLength;
  log_.method = method_;
  log_.url = url_;
  log_.referer = referer_;
  log_.status = 404;
  log_.elapsedMs = Elapsed();
}

uint32_t CServer::Elapsed() const {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count());
}

// Returns 1 for a GET, since OnGet always returns true, and 0 for a POST, a refusal or an
// exception. For other methods it is the value of HandleUpload, where 0 means no OK is sent.
// LogRequest comes after the try block, so refused and failed requests are logged too.
int CServer::ProcessRequest() {
  int result = 0;
  try {
    if (!Authorize()) {
      // An Authorize that refuses may already have written its own reply; adding the standard 401
      // would put two replies on one connection.
      if (!HasReply()) SendUnauthorized();
    } else if (EqualsNoCase(method_, "GET")) {
      result = OnGet();
    } else if (EqualsNoCase(method_, "POST")) {
      OnPost();
    } else if ((result = HandleUpload()) != 0) {
      SendOk();
    }
  } catch (...) {
    // A handler that fails midway: what it already produced goes out, then the
    // connection closes.
    log_.status = 205;
    result = 0;
  }
  log_.elapsedMs = Elapsed();
  LogRequest(log_);
  return result;
}

bool CServer::OnGet() {
  log_.elapsedMs = Elapsed();
  if (HandleRequest()) return true;
  struct stat st;
  int fd = heldFd_;
  // Ownership moves to the local `fd`. Without this, the destructor would close a descriptor that
  // SendOpenFile has already taken over.
  heldFd_ = -1;
  std::string opened;
  if (fd >= 0) {
    st = heldStat_;
    opened = std::move(heldPath_);
  } else {
    fd = OpenBelowWebRoot(url_, st, nullptr, &opened);
  }
  // `fd` is tested first because `st` is filled only when a file was opened. The hidden-part test
  // covers names opened directly, which OpenBelowWebRoot does not test itself. Folders and other
  // non-regular files get the 404 as well.
  if (fd < 0 || HasHiddenPart(url_) || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    SendNotFound();
    return true;
  }
  // A file of 16384 bytes is still read whole, and one of 16385 is streamed.
  SendOpenFile(fd, st, st.st_mtim.tv_sec, url_, static_cast<uint64_t>(st.st_size) <= kWholeFileLimit, opened);
  return true;
}

int CServer::OpenBelowWebRoot(const std::string& url, struct stat& st, bool* outside, std::string* opened) const {
  if (outside) *outside = false;
  int fd = -1;
  std::string path;
  if (rootFd_ >= 0) {
    fd = OpenBelowRoot(rootFd_, url);
    // These three errors mean the direct open could not settle the name, so the slower resolution
    // below is tried. Any other error is final and leaves `outside` false.
    if (fd < 0 && errno != ELOOP && errno != ENOSYS && errno != EXDEV) return -1;  // no such name
    if (fd >= 0) {
      // No link was taken: the canonical path is the file's path.
      path = url.empty() || url[0] != '/' ? "/" + url : url;
      CanonicalizePath(path);
    }
  }
  if (fd < 0) {
    // A name through a symbolic link: used only when it resolves below the root and
    // outside hidden parts.
    const auto resolved = ResolveBelowRoot(webRoot_, url, true);
    if (!resolved || HasHiddenPart(resolved->substr(webRoot_.size()))) {
      if (outside) *outside = resolved || !ResolveBelowRoot(webRoot_, url, false);
      return -1;
    }
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO; the caller can
    // then tell by `st` that it is no regular file.
    fd = ::open(resolved->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    path = PathBelowWebRoot(*resolved);
  }
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return -1;
  }
  if (opened) *opened = std::move(path);
  return fd;
}

// With root "/srv/www", "/srv/www/a.html" gives "/a.html" and the root itself gives "/". A root of
// "/" is handled apart, because cutting one character would remove the leading slash.
std::string CServer::PathBelowWebRoot(const std::string& path) const {
  if (!IsAtOrBelow(webRoot_, path)) return {};
  const std::string below = webRoot_ == "/" ? path : path.substr(webRoot_.size());
  return below.empty() ? "/" : below;
}

// Takes ownership of `fd` and closes a file held earlier, so a second call leaks nothing. The stat
// data must belong to this descriptor, since OnGet takes the size and date from it without asking
// again.
void CServer::HoldFile(int fd, const struct stat& st, std::string openedPath) {
  if (heldFd_ >= 0) ::close(heldFd_);
  heldFd_ = fd;
  heldStat_ = st;
  heldPath_ = std::move(openedPath);
}

void CServer::OnPost() {
  log_.elapsedMs = Elapsed();
  if (contentLength_ < 0) return;  // no Content-Length: no reply
  // A result of 0 from HandlePost means that no handler took the request.
  if (!HandlePost()) SendNotFound();
}

void CServer::SendNotFound() {
  log_.status = 404;
  const std::string body = LoadResString(434);
  // The body is loaded first because the head carries its length. FormatText receives views, and
  // the temporary from to_string lives until the end of this statement, so the view stays valid.
  out_ += FormatText(LoadResString(433), {std::to_string(body.size())});
  out_ += body;
}

void CServer::SendUnauthorized() {
  log_.status = 401;
  const std::string body = LoadResString(439);
  out_ += FormatText(LoadResString(438), {std::to_string(body.size())});
  out_ += body;
}

void CServer::SendOk() {
  log_.status = 200;
  SendHead(LoadResString(431), 2);
  out_ += "OK";
}

std::string CServer::BusyPage() const { return LoadResString(485); }

void CServer::SendStatus(int status) {
  log_.status = status;
  if (status == 503) {
    // Every refusal for want of room says when to come back, in the service's words.
    const std::string body = BusyPage();
    out_ += FormatText(LoadResString(483), {std::to_string(body.size())});
    out_ += body;
    return;
  }
  const std::string code = std::to_string(status);
  const std::string body = FormatText(LoadResString(481), {code, StatusText(status)});
  out_ += FormatText(LoadResString(480), {code, StatusText(status), std::to_string(body.size())});
  out_ += body;
}

// A negative `date` stands for the current time. The logged status is left alone, so the caller
// sets it, as SendOk does.
void CServer::SendHead(std::string_view contentType, int64_t length, int64_t date) {
  out_ += FormatText(LoadResString(430), {HttpDate(date < 0 ? Now() : date), contentType, std::to_string(length)});
}

void CServer::SendStreamHead(std::string_view contentType) {
  log_.status = 200;
  out_ += FormatText(LoadResString(445), {HttpDate(Now()), contentType});
}

// The path is opened as given, and one outside the web root reaches FileReplyHeaders as an empty
// string. The date in the head comes from the caller's `mtime`, not from the file. SendOpenFile
// takes the descriptor over, so it is closed here only when fstat fails.
void CServer::SendFile(const std::string& path, int64_t mtime) {
  log_.status = 200;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && ::fstat(fd, &st) == 0) SendOpenFile(fd, st, mtime, path, true, PathBelowWebRoot(path));
  else if (fd >= 0) ::close(fd);
}

void CServer::SendFileStreamed(const std::string& path, int64_t mtime) {
  log_.status = 200;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd >= 0 && ::fstat(fd, &st) == 0) SendOpenFile(fd, st, mtime, path, false, PathBelowWebRoot(path));
  else if (fd >= 0) ::close(fd);
}

void CServer::SendOpenFile(int fd, const struct stat& st, int64_t mtime, std::string_view name, bool whole,
                           const std::string& openedPath) {
  log_.status = 200;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  const std::string head = WithExtraHeaders(
      FormatText(LoadResString(430), {HttpDate(mtime), FileContentType(name), std::to_string(size)}),
      FileReplyHeaders(openedPath));
  if (!whole) {
    // The descriptor is handed over before the head is appended, so if that append throws, the
    // file already has an owner that will close it.
    SendBodyFile(fd, size);
    out_ += head;
    return;
  }
  std::string data(static_cast<size_t>(size), '\0');
  size_t done = 0;
  bool ok = true;
  while (ok && done < data.size()) {
    const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A read of 0 before `size` bytes means the file shrank after fstat. The reply is then
    // dropped, because the head would announce more bytes than the body has.
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ::close(fd);
  if (!ok) return;  // nothing is sent for a file that cannot be read
  out_ += head;
  out_ += data;
}

// Only one file can wait at a time: a later call replaces the earlier one and closes it unless a
// holder owned it.
void CServer::SendBodyFile(int fd, uint64_t size, std::shared_ptr<const void> holder) {
  if (fileFd_ >= 0 && !fileHolder_) ::close(fileFd_);
  fileFd_ = fd;
  fileSize_ = size;
  fileHolder_ = std::move(holder);
}

// Clearing `fileFd_` passes the duty to close to the caller, and HasReply stops counting the file.
// `fileSize_` keeps its old value, which means nothing while the descriptor is -1.
CServer::ReplyFile CServer::TakeFile() {
  ReplyFile file{fileFd_, fileSize_, std::move(fileHolder_)};
  fileFd_ = -1;
  fileHolder_.reset();
  return file;
}

// The names come from fixed tables because HTTP dates are in English whatever the locale. A time
// of 0 gives "Thu, 01 Jan 1970 00:00:00 GMT". gmtime_r fills a local `tm`, so several workers can
// format dates at once.
std::string CServer::HttpDate(int64_t time) {
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday,
                months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string CServer::FileContentType(std::string_view path) {
  // Built once, on the first call; C++ guards the initialization of a local static, and the map is
  // only read afterwards, so threads can share it.
  static const std::map<std::string, std::string, std::less<>> types = [] {
    const std::pair<const char*, const char*> groups[] = {
        {"text/html", "htm html"}, {"text/plain", "asc txt"}, {"text/rtf", "rtf"}, {"text/richtext", "rtx"},
        {"text/sgml", "sgm sgml"}, {"text/tab-separated-values", "tsv"}, {"text/xml", "xml"},
        {"image/gif", "gif"}, {"image/jpeg", "jpg jpe jpeg"}, {"image/bmp", "bmp"}, {"image/ief", "ief"},
        {"image/png", "png"}, {"image/tiff", "tif tiff"}, {"image/x-cmu-raster", "ras"},
        {"image/x-portable-anymap", "pnm"}, {"image/x-portable-bitmap", "pbm"},
        {"image/x-portable-graymap", "pgm"}, {"image/x-portable-pixmap", "ppm"}, {"image/x-rgb", "rgb"},
        {"image/x-xbitmap", "xbm"}, {"image/x-xpixmap", "xpm"}, {"image/x-xwindowdump", "xwd"},
        {"application/pdf", "pdf"}, {"application/msword", "doc"}, {"application/postscript", "ai eps ps"},
        {"application/vnd.ms-excel", "xls"}, {"application/vnd.ms-powerpoint", "ppt"},
        {"application/x-dvi", "dvi"}, {"audio/basic", "au snd"}, {"audio/midi", "mid midi kar"},
        {"audio/mpeg", "mpga mp2 mp3"}, {"audio/x-aiff", "aif aiff aifc"},
        {"audio/x-pn-realaudio", "ram rm"}, {"audio/x-pn-realaudio-plugin", "rpm"},
        {"audio/x-realaudio", "ra"}, {"audio/x-wav", "wav"}, {"video/mpeg", "mpeg mpg mpe"},
        {"video/quicktime", "qt mov"}, {"video/x-msvideo", "avi"}};
    std::map<std::string, std::string, std::less<>> m;
    for (const auto& [type, extensions] : groups) {
      std::string list = extensions;
      size_t pos = 0;
      // Splits the list at single spaces: for "htm html", the first round takes positions 0 to 3
      // and the second 4 to 8, then `pos` is 9 and the loop ends. emplace keeps the first type if
      // an extension is listed twice.
      while (pos < list.size()) {
        size_t end = list.find(' ', pos);
        if (end == std::string::npos) end = list.size();
        m.emplace(list.substr(pos, end - pos), type);
        pos = end + 1;
      }
    }
    return m;
  }();
  const auto it = types.find(LowerExtension(path));
  return it == types.end() ? "text/plain" : it->second;
}

// "%s: %d%%" with "a" and "5" gives "a: 5%". Both placeholders insert text as it is, and inserted
// text is not scanned again, so a '%' in an argument is harmless. A placeholder without an
// argument yields nothing, surplus arguments are ignored, and any other '%' is copied through.
std::string CServer::FormatText(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      const char f = format[i + 1];
      if (f == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (f == 's' || f == 'd') {
        if (next != args.end()) out += *next++;
        ++i;
        continue;
      }
    }
    out += format[i];
  }
  return out;
}

}  // namespace cv
