/*
 * Carries framed messages between processes of one user over Unix stream sockets. On the listening
 * side one thread polls the sockets, decodes a message and gives it to the handler with a reply
 * callback; the callback may run on any thread, since it just queues the answer and wakes the
 * loop, which alone touches the connections. On the sending side a process connects, checks whose
 * listener it reached, writes one message, and then waits for a result until a deadline or leaves
 * at once. The instance lock is separate: a locked file that one process can hold at a time.
 */
#include "platform/local_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/folders.h"

namespace cv {
namespace {

// Connections that have not delivered a whole message after this long are dropped, so
// a sender that hangs cannot hold a slot for ever.
constexpr auto kIdleLimit = std::chrono::seconds(30);
constexpr size_t kMaxConnections = 32;

// Lowest byte first, whatever the machine's own order: 300 in four bytes is 2C 01 00 00.
void PutLe(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The caller must have checked that at + bytes lies within the input. The cast to unsigned char
// keeps a byte such as 0x80 from being sign-extended over the higher bits.
uint64_t GetLe(std::string_view in, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(in[at + i]);
  return v;
}

// Reads errno, so callers build the text before they close a descriptor, which could change it.
std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool FillAddress(const std::string& path, sockaddr_un& addr, std::string* error) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // Equal length is refused too, since the zero byte left by memset must still fit: 108 bytes of
  // sun_path on Linux hold 107 characters. An empty path, which EndpointSocketPath gives without a
  // private folder, ends here as well.
  if (path.empty() || path.size() >= sizeof addr.sun_path) {
    if (error) *error = "socket path too long: " + path;
    return false;
  }
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

// The kernel supplies these credentials, so the other side cannot claim another user in what it
// sends.
bool PeerOf(int fd, ucred& peer) {
  socklen_t len = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && len == sizeof peer;
}

// A folder this user owns, that is no symbolic link and that nobody else may enter.
bool PrivateFolderOk(std::string folder, std::string* error) {
  // A trailing slash would make lstat follow a link in the folder's place.
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    if (error) *error = Errno(("cannot read " + folder).c_str());
    return false;
  }
  // Any permission bit for group or others is refused: 0700 & 077 is 0, but 0750 & 077 is 050. As
  // lstat does not follow links, a link fails the directory test.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    if (error) *error = folder + " is not a private folder of this user";
    return false;
  }
  return true;
}

bool MakePrivateFolder(const std::string& folder, std::string* error) {
  // An existing folder is no error here, because the check that follows applies equally to a
  // folder found and one just made. Only the last level is created.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    if (error) *error = Errno(("cannot create " + folder).c_str());
    return false;
  }
  return PrivateFolderOk(folder, error);
}

// These beginnings serve as error codes: NobodyListens and ClosedWithoutAnswer compare the start
// of the error text with them. Messages must go on being built from these constants, or
// AskDataFolder can no longer tell its cases apart.
constexpr std::string_view kNobodyListens = "nobody listens on ";
constexpr std::string_view kClosedWithoutAnswer = "no answer: the connection was closed by the listener on ";

int ConnectTo(const std::string& path, std::string* error) {
  sockaddr_un addr{};
  if (!FillAddress(path, addr, error)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    if (error) *error = Errno("socket");
    return -1;
  }
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (error) *error = Errno((std::string(kNobodyListens) + path).c_str());
    ::close(fd);
    return -1;
  }
  ucred peer{};
  // Checked before anything is written, so no message text reaches a listener run by another user.
  if (!PeerOf(fd, peer) || peer.uid != ::geteuid()) {
    if (error) *error = "the listener on " + path + " belongs to another user";
    ::close(fd);
    return -1;
  }
  return fd;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take just part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished listener
    // into an error return; without it SIGPIPE would by default end the process.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

bool IsKnownChannelKind(uint16_t kind) {
  // The bounds are the kinds kDogo and kFolder. A kind numbered above kFolder is refused by the
  // decoder until the upper bound moves.
  return kind >= static_cast<uint16_t>(ChannelKind::kDogo) && kind <= static_cast<uint16_t>(ChannelKind::kFolder);
}

const char* ChannelKindName(ChannelKind kind) {
  switch (kind) {
    case ChannelKind::kDogo: return "DOGO";
    case ChannelKind::kAbout: return "ABOUT";
    case ChannelKind::kIcon: return "ICON";
    case ChannelKind::kSetState: return "SETSTATE";
    case ChannelKind::kConnectionDone: return "F_CONNECTION";
    case ChannelKind::kQuit: return "QUIT";
    case ChannelKind::kCommand: return "COMMAND";
    case ChannelKind::kOpen: return "OPEN";
    case ChannelKind::kClose: return "CLOSE";
    case ChannelKind::kResult: return "RESULT";
    case ChannelKind::kFolder: return "FOLDER";
  }
  return "?";
}

std::string EncodeChannelMessage(const ChannelMessage& message) {
  std::string out;
  // The length field does not count its own four bytes. The fields before the text take 4+2+2+8+8
  // = 24 bytes, so a text of 5 bytes gives a length of 25 and 29 bytes in all.
  const size_t body = kChannelHeaderBytes - 4 + message.text.size();
  out.reserve(4 + body);
  PutLe(out, body, 4);
  PutLe(out, static_cast<uint16_t>(message.kind), 2);
  PutLe(out, 0, 2);
  // Negative values survive the trip: -1 is written as eight FF bytes and read back as -1, which
  // kProgramEnding relies on.
  PutLe(out, static_cast<uint64_t>(message.w), 8);
  PutLe(out, static_cast<uint64_t>(message.l), 8);
  out += message.text;
  return out;
}

// `out` and `used` are written only for kComplete. `used` is the size of the whole message, which
// the server removes from its buffer to see whether anything follows.
DecodeStatus DecodeChannelMessage(std::string_view bytes, ChannelMessage& out, size_t& used) {
  if (bytes.size() < 4) return DecodeStatus::kNeedMore;
  const uint64_t body = GetLe(bytes, 0, 4);
  // Judged from the first four bytes, before waiting for the rest, so an excessive length is
  // refused without collecting the data. The sum is made in 64 bits and cannot wrap.
  if (body + 4 > kMaxChannelMessage) return DecodeStatus::kTooLarge;
  if (body < kChannelHeaderBytes - 4) return DecodeStatus::kInvalid;
  if (bytes.size() < 4 + body) return DecodeStatus::kNeedMore;
  const auto kind = static_cast<uint16_t>(GetLe(bytes, 4, 2));
  if (!IsKnownChannelKind(kind) || GetLe(bytes, 6, 2) != 0) return DecodeStatus::kInvalid;
  out.kind = static_cast<ChannelKind>(kind);
  out.w = static_cast<int64_t>(GetLe(bytes, 8, 8));
  out.l = static_cast<int64_t>(GetLe(bytes, 16, 8));
  out.text.assign(bytes.substr(kChannelHeaderBytes, body - (kChannelHeaderBytes - 4)));
  used = 4 + body;
  return DecodeStatus::kComplete;
}

// Two processes meet only when both arrive at the same folder, so they need the same
// XDG_RUNTIME_DIR. A runtime folder that fails the check leads to the one in /tmp, such as
// "/tmp/clipvane-1000/" for user 1000; a failure on "Clipvane/" inside a good one gives an empty
// result instead.
std::string ChannelFolder(std::string* error) {
  const std::string runtime = XdgFolder("XDG_RUNTIME_DIR");
  std::string base;
  if (!runtime.empty() && PrivateFolderOk(runtime, nullptr)) {
    base = runtime;
    if (base.back() != '/') base += '/';
    const std::string folder = base + "Clipvane/";
    return MakePrivateFolder(folder, error) ? folder : std::string();
  }
  // Without a runtime folder of the session: a folder of this user in /tmp, which must
  // not have been made by someone else beforehand.
  const std::string folder = "/tmp/clipvane-" + std::to_string(::geteuid()) + "/";
  return MakePrivateFolder(folder, error) ? folder : std::string();
}

std::string EndpointSocketPath(const std::string& endpoint) {
  const std::string folder = ChannelFolder();
  return folder.empty() ? std::string() : folder + endpoint + ".sock";
}

std::string EndpointLockPath(const std::string& endpoint) {
  const std::string folder = ChannelFolder();
  return folder.empty() ? std::string() : folder + endpoint + ".lock";
}

// ---- instance lock ----

std::unique_ptr<InstanceLock> InstanceLock::TryAcquire(const std::string& lockPath, std::string* error) {
  if (lockPath.empty()) {
    if (error) *error = "no private folder for the instance lock";
    return nullptr;
  }
  // A lock file left from before is normal: the lock counts, not the file. O_CLOEXEC keeps a
  // program started from here from inheriting the descriptor, and the lock with it.
  const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (error) *error = Errno(("cannot open " + lockPath).c_str());
    return nullptr;
  }
  // The kernel drops this lock when the last descriptor of the open file is closed, also after a
  // crash, so no stale lock has to be cleared. LOCK_NB makes a held lock an immediate failure.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (error) *error = errno == EWOULDBLOCK ? "another process holds " + lockPath : Errno("flock");
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<InstanceLock>(new InstanceLock(fd));
}

InstanceLock::~InstanceLock() {
  // Closing releases the lock. The file stays: were it removed, a process still holding the old
  // file and one creating a new file could both hold a lock.
  if (fd_ >= 0) ::close(fd_);
}

bool SameUserPeer(const ucred& peer) { return peer.uid == ::geteuid(); }

// ---- server ----

struct ChannelServer::State {
  struct Connection {
    int fd = -1;
    std::string in;
    std::string out;
    // The handler has the message and its answer has not been taken up yet; the idle limit is
    // suspended meanwhile.
    bool awaitingReply = false;
    // The loop closes the connection once `out` is empty, so an answer already queued can still go
    // out.
    bool closeAfterWrite = false;
    // When the connection was accepted or last answered. Partial input does not renew it, so a
    // sender cannot stay by trickling bytes.
    std::chrono::steady_clock::time_point since;
  };

  std::string path;
  Handler handler;
  PeerCheck check;
  int listenFd = -1;
  int wakeFd = -1;
  std::thread thread;
  std::atomic<bool> stop{false};
  std::atomic<int> refused{0};

  std::mutex replyMutex;
  // Names its connection by serial and not by reference, because the connection may be gone when
  // the answer comes.
  struct Answer {
    uint64_t serial;  // the connection's
    int64_t result;
    std::string text;
  };
  std::vector<Answer> replies;

  std::map<uint64_t, Connection> connections;  // server thread only
  // Serials are not reused as descriptor numbers are, so a late answer cannot reach a newer
  // connection.
  uint64_t nextSerial = 1;

  void Wake() {
    const uint64_t one = 1;
    // The counter adds up writes until it is read, so several wakes may become one pass;
    // TakeReplies therefore takes the whole queue.
    [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
  }

  void PostReply(uint64_t serial, int64_t result, std::string text) {
    {
      std::lock_guard lock(replyMutex);
      if (stop) return;
      replies.push_back({serial, result, std::move(text)});
    }
    Wake();
  }

  // With `out` emptied, the loop closes the connection in the same pass. The sender sees a close
  // without an answer, which the folder question reads as a program that does not know it.
  void Refuse(Connection& c) {
    ++refused;
    c.in.clear();
    c.out.clear();
    c.closeAfterWrite = true;
  }

  void Accept(const std::shared_ptr<State>& self) {
    const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    ucred peer{};
    if (!PeerOf(fd, peer) || !check(peer) || connections.size() >= kMaxConnections) {
      ++refused;
      ::close(fd);
      return;
    }
    (void)self;
    Connection c;
    c.fd = fd;
    c.since = std::chrono::steady_clock::now();
    // The new connection is not in this pass's list of serials; it is first polled in the next
    // pass.
    connections.emplace(nextSerial++, std::move(c));
  }

  // Reads what arrived; hands a whole message to the handler.
  void Read(const std::shared_ptr<State>& self, uint64_t serial, Connection& c) {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
      if (n > 0) {
        c.in.append(buf, static_cast<size_t>(n));
        // More than the largest message cannot be one valid message, so reading stops; the checks
        // below then refuse the connection, for its length or for the bytes left over.
        if (c.in.size() > kMaxChannelMessage) break;
        continue;
      }
      if (n == 0) {
        // The sender has finished: a message it wrote before is still served (a post),
        // an answer to it goes nowhere.
        c.closeAfterWrite = true;
        c.out.clear();
        break;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        c.closeAfterWrite = true;
        c.out.clear();
        return;
      }
      break;
    }
    if (c.awaitingReply) {
      // One message at a time; more before the answer is a sender that does not
      // follow the protocol.
      if (!c.in.empty()) Refuse(c);
      return;
    }
    ChannelMessage message;
    size_t used = 0;
    switch (DecodeChannelMessage(c.in, message, used)) {
      // If the sender has already closed, the loop drops the incomplete message together with the
      // connection.
      case DecodeStatus::kNeedMore: return;
      case DecodeStatus::kInvalid:
      case DecodeStatus::kTooLarge: Refuse(c); return;
      case DecodeStatus::kComplete: break;
    }
    c.in.erase(0, used);
    // Tested before the handler runs, so a message with more bytes behind it is not carried out at
    // all.
    if (!c.in.empty()) {
      Refuse(c);
      return;
    }
    if (c.closeAfterWrite && message.kind == ChannelKind::kOpen) {
      // Its sender waited for the answer and has gone (this process was not served in
      // time): it opens the file itself, so the file must not be opened here too.
      ++refused;
      return;
    }
    c.awaitingReply = !c.closeAfterWrite;
    // Weak, because the handler may keep the reply longer than the server lives; a late call then
    // does nothing.
    std::weak_ptr<State> weak = self;
    // The flag is shared by all copies of the callback, so the first call gives the answer and
    // later ones are ignored.
    Reply reply([weak, serial, once = std::make_shared<std::atomic<bool>>(false)](int64_t result, std::string text) {
      if (once->exchange(true)) return;
      if (auto state = weak.lock()) state->PostReply(serial, result, std::move(text));
    });
    // Runs on the server thread: a slow handler holds up the other connections, and the server
    // must not be destroyed from inside it, since the destructor joins this thread.
    handler(message, std::move(reply));
  }

  void Flush(Connection& c) {
    while (!c.out.empty()) {
      const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        c.out.erase(0, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // The socket takes no more for now; the rest stays in `out`, and the loop asks for POLLOUT
      // to continue.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      c.out.clear();
      c.closeAfterWrite = true;
      return;
    }
  }

  void TakeReplies() {
    std::vector<Answer> ready;
    {
      std::lock_guard lock(replyMutex);
      // Swapped out under the lock and worked through without it, so threads posting answers do
      // not wait for socket writes.
      ready.swap(replies);
    }
    for (auto& reply : ready) {
      auto it = connections.find(reply.serial);
      if (it == connections.end() || !it->second.awaitingReply) continue;
      ChannelMessage answer;
      answer.kind = ChannelKind::kResult;
      answer.w = reply.result;
      answer.text = std::move(reply.text);
      it->second.out += EncodeChannelMessage(answer);
      it->second.awaitingReply = false;
      it->second.since = std::chrono::steady_clock::now();
      Flush(it->second);
    }
  }

  void Loop(const std::shared_ptr<State>& self) {
    std::vector<pollfd> fds;
    std::vector<uint64_t> serials;
    while (!stop) {
      fds.clear();
      serials.clear();
      // Slots 0 and 1 are fixed and connections follow, so serials[i] belongs to fds[i + 2]; both
      // lists must be filled in step.
      fds.push_back({listenFd, POLLIN, 0});
      fds.push_back({wakeFd, POLLIN, 0});
      for (auto& [serial, c] : connections) {
        short events = POLLIN;
        // Asked for only with data waiting: an idle socket is nearly always writable, and poll
        // would return at once, again and again.
        if (!c.out.empty()) events |= POLLOUT;
        fds.push_back({c.fd, events, 0});
        serials.push_back(serial);
      }
      // The one-second limit lets the idle check below run even when nothing arrives.
      const int n = ::poll(fds.data(), fds.size(), 1000);
      if (n < 0 && errno != EINTR) break;
      if (stop) break;
      if (fds[1].revents & POLLIN) {
        uint64_t count = 0;
        [[maybe_unused]] ssize_t r = ::read(wakeFd, &count, sizeof count);
        TakeReplies();
      }
      if (fds[0].revents & POLLIN) Accept(self);
      const auto now = std::chrono::steady_clock::now();
      for (size_t i = 0; i < serials.size(); ++i) {
        auto it = connections.find(serials[i]);
        if (it == connections.end()) continue;
        Connection& c = it->second;
        const short ev = fds[i + 2].revents;
        if (ev & (POLLIN | POLLHUP | POLLERR)) Read(self, serials[i], c);
        if (ev & POLLOUT) Flush(c);
        if (!c.awaitingReply && c.out.empty() && now - c.since > kIdleLimit) c.closeAfterWrite = true;
        if (c.closeAfterWrite && c.out.empty()) {
          ::close(c.fd);
          // Last use of the entry: `c` and `it` are invalid after the erase.
          connections.erase(it);
        }
      }
    }
    for (auto& [serial, c] : connections) ::close(c.fd);
    connections.clear();
  }
};

ChannelServer::ChannelServer(std::shared_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<ChannelServer> ChannelServer::Start(const std::string& socketPath, Handler handler,
                                                    PeerCheck check, std::string* error) {
  auto state = std::make_shared<State>();
  state->path = socketPath;
  state->handler = std::move(handler);
  // Without a check from the caller, only processes of the same user are accepted.
  state->check = check ? std::move(check) : PeerCheck(SameUserPeer);
  sockaddr_un addr{};
  if (!FillAddress(socketPath, addr, error)) return nullptr;
  state->listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (state->listenFd < 0) {
    if (error) *error = Errno("socket");
    return nullptr;
  }
  ::unlink(socketPath.c_str());
  // The folder is private already; the socket itself is the user's alone as well.
  const mode_t old = ::umask(077);
  // The umask makes the new socket 0777 & ~077 = 0700. It applies to the whole process, so it is
  // put back right after bind.
  const int bound = ::bind(state->listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(old);
  if (bound != 0 || ::listen(state->listenFd, 16) != 0) {
    if (error) *error = Errno(("cannot listen on " + socketPath).c_str());
    ::close(state->listenFd);
    return nullptr;
  }
  state->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->wakeFd < 0) {
    if (error) *error = Errno("eventfd");
    ::close(state->listenFd);
    ::unlink(socketPath.c_str());
    return nullptr;
  }
  // The thread holds its own reference, so the state outlives any use the loop makes of it.
  state->thread = std::thread([state] { state->Loop(state); });
  return std::unique_ptr<ChannelServer>(new ChannelServer(std::move(state)));
}

ChannelServer::~ChannelServer() {
  {
    std::lock_guard lock(state_->replyMutex);
    // Set under the reply mutex, so an answer posted afterwards is dropped and not queued. The
    // wake then ends a waiting poll, and the descriptors are closed after the join, when the loop
    // no longer polls them.
    state_->stop = true;
  }
  state_->Wake();
  if (state_->thread.joinable()) state_->thread.join();
  ::close(state_->listenFd);
  ::close(state_->wakeFd);
  ::unlink(state_->path.c_str());
}

int ChannelServer::RefusedCount() const { return state_->refused.load(); }

// ---- senders ----

std::optional<int64_t> SendChannelMessage(const std::string& socketPath, const ChannelMessage& message,
                                          std::chrono::milliseconds timeout, std::string* error) {
  const std::optional<ChannelMessage> answer = AskChannel(socketPath, message, timeout, error);
  if (!answer) return std::nullopt;
  return answer->w;
}

std::optional<ChannelMessage> AskChannel(const std::string& socketPath, const ChannelMessage& message,
                                         std::chrono::milliseconds timeout, std::string* error) {
  const int fd = ConnectTo(socketPath, error);
  if (fd < 0) return std::nullopt;
  if (!WriteAll(fd, EncodeChannelMessage(message))) {
    if (error) *error = Errno("send");
    ::close(fd);
    return std::nullopt;
  }
  // Fixed once, after sending, so an answer that arrives in pieces does not extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string in;
  ChannelMessage answer;
  size_t used = 0;
  for (;;) {
    const DecodeStatus status = DecodeChannelMessage(in, answer, used);
    if (status == DecodeStatus::kComplete && answer.kind == ChannelKind::kResult) break;
    // Reached by a broken frame and also by a whole message of a kind other than kResult.
    if (status != DecodeStatus::kNeedMore) {
      if (error) *error = "malformed answer from " + socketPath;
      ::close(fd);
      return std::nullopt;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    // Time used up counts as no answer without calling poll, for which a negative timeout would
    // mean waiting without end.
    const int n = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (error) *error = "no answer from " + socketPath;
      ::close(fd);
      return std::nullopt;
    }
    char buf[256];
    const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
    if (r <= 0) {
      if (r < 0 && errno == EINTR) continue;
      if (error) *error = std::string(kClosedWithoutAnswer) + socketPath;
      ::close(fd);
      return std::nullopt;
    }
    in.append(buf, static_cast<size_t>(r));
  }
  ::close(fd);
  return answer;
}

// True means that the bytes were handed to the socket, not that the listener has read or accepted
// them.
bool PostChannelMessage(const std::string& socketPath, const ChannelMessage& message, std::string* error) {
  const int fd = ConnectTo(socketPath, error);
  if (fd < 0) return false;
  const bool ok = WriteAll(fd, EncodeChannelMessage(message));
  if (!ok && error) *error = Errno("send");
  // Half-close: the listener reads the message; its answer goes nowhere.
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
  return ok;
}

bool EndpointAnswers(const std::string& socketPath) {
  // A connection by itself is the test. No message is sent, so the server finds an empty input at
  // its end and closes it without calling the handler.
  const int fd = ConnectTo(socketPath, nullptr);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool NobodyListens(const std::string& error) { return error.rfind(kNobodyListens, 0) == 0; }

bool ClosedWithoutAnswer(const std::string& error) { return error.rfind(kClosedWithoutAnswer, 0) == 0; }

}  // namespace cv
