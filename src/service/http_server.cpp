#include "service/http_server.h"

#include <pthread.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <csignal>
#include <cerrno>
#include <cstring>
#include <algorithm>

#include "service/request_log.h"
#include "service/site_helpers.h"

namespace cv {
namespace {

constexpr uint64_t kListenId = 1, kWakeId = 2, kOwnListenId = 3;
using Clock = std::chrono::steady_clock;
// A loop that could not accept for want of descriptors waits this long before trying
// again, unless a connection closes first.
constexpr auto kAcceptBackoff = std::chrono::milliseconds(100);
// A shortage of descriptors is over, and the lowered cap lifted, once no accept has
// failed for this long and the server has then held well below the cap for as long
// again.
constexpr auto kShortageEnds = std::chrono::seconds(10);
// New connections are steered to the loop on their processor again once the server has
// held at most one connection for this long.
constexpr auto kCrowdEnds = std::chrono::milliseconds(500);
// Files from this size on go out corked (see WriteSome).
constexpr uint64_t kCorkFrom = 1u << 20;
// Clients past the cap that wait for a place at once, every loop together (each holds
// a descriptor meanwhile).
constexpr size_t kMostAwaitingPlace = 64;

int64_t Nanoseconds(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

uint64_t NanosecondsOf(const timespec& t) {
  return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

uint64_t SystemNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return NanosecondsOf(now);
}

// The moment a new connection's first bytes came (system clock, nanoseconds), which the
// listening sockets have the system note; now when nothing came yet (a client accepted
// at the end of its grace without a byte) or the note is missing.
uint64_t ArrivalOf(int fd) {
  char byte;
  iovec iov{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  if (::recvmsg(fd, &msg, MSG_PEEK | MSG_DONTWAIT) > 0)
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
        timespec at;
        std::memcpy(&at, CMSG_DATA(c), sizeof at);
        return NanosecondsOf(at);
      }
  return SystemNow();
}

// A reply to a client that has gone raises SIGPIPE in the writing thread (sendfile
// has no flag against it): the server's threads keep it blocked.
void BlockSigpipe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Answers a client 503 and closes at once. What the client has sent so far is read
// first: closing with unread bytes would reset the connection and could lose the reply.
void RefuseAtOnce(int fd) {
  char buf[4096];
  for (int i = 0; i < 16; ++i)
    if (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) <= 0) break;
  CServer refusal;
  refusal.SendStatus(503);
  (void)!::send(fd, refusal.Output().data(), refusal.Output().size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::close(fd);
}

}  // namespace

// One event loop: its epoll set, the connections it owns (touched only by its own
// thread) and the replies workers hand back to it.
struct HttpServer::EventLoop {
  int epollFd = -1, wakeFd = -1;
  // The processor the loop keeps to, and the listening socket of its own that gets the
  // clients whose connection begins on that processor (-1: none).
  int cpu = -1, ownFd = -1;
  bool pinned = false;  // kept to `cpu` for now (see KeepToProcessor)
  std::thread thread;
  bool listening = false;
  // Not watching the listening socket for a while, for want of descriptors.
  std::atomic<bool> acceptPaused{false};
  Clock::time_point resumeAt;
  std::unordered_map<uint64_t, std::unique_ptr<Conn>> conns;
  std::mutex inboxMutex;
  std::vector<std::unique_ptr<Conn>> inbox;
  std::vector<uint64_t> shed;  // connections other loops asked it to close (under waitingMutex_)
  // Clients accepted past the cap that wait for a place, in the order they came.
  struct Awaiting {
    int fd;
    sockaddr_in peer;
    uint64_t order;
    Clock::time_point since;
  };
  std::deque<Awaiting> awaiting;
};

struct HttpServer::Conn {
  uint64_t id = 0;  // grows in the order clients are accepted
  // Where the client stands in the order clients came: the moment its first bytes came
  // (system clock, nanoseconds; ties go by id). The sockets of the group each have a
  // backlog of their own, taken by different loops, so the order of the accepts is not
  // the order the clients came in.
  uint64_t order = 0;
  EventLoop* loop = nullptr;
  int fd = -1;
  uint32_t peer = 0;  // the client's address, as sent
  enum Phase { kHead, kBody, kBusy, kWrite, kLinger } phase = kHead;
  Clock::time_point accepted, bodyStart, lastProgress, lingerUntil;
  std::string in;
  RequestHead head;
  bool lineSeen = false;  // a request line with method and URL came: failures are logged
  bool unread = false;    // the client may still be sending bytes we will not read
  bool dead = false;      // the socket failed; nothing more can be written
  bool watched = false;   // in the loop's epoll set (only once it has to wait)
  bool slot = false;      // holds one of its address's connection slots
  bool waiting = false;   // listed among the connections waiting for their request
  bool finishing = false; // the reply's last bytes are going out (counted in finishing_)
  bool pastQueue = false; // queued past a full queue for a turn of its own (turnQueued_)
  // Listed among the replies waiting for their client; cleared, under the list's lock,
  // by the loop that takes it off to cut it.
  std::atomic<bool> parked{false};
  // The moment of the reply's last progress (steady clock, nanoseconds), for the loop
  // that looks for a stalled reply to cut.
  std::atomic<int64_t> progressNs{0};
  Clock::time_point writeStart;
  std::unique_ptr<CServer> server;
  std::string out;
  size_t outPos = 0;
  int fileFd = -1;
  uint64_t fileSize = 0;
  std::shared_ptr<const void> fileHolder;  // keeps fileFd open; null: fileFd is ours to close
  std::atomic<size_t>* fileCount = nullptr;  // counts fileFd as held while set
  off_t fileOff = 0;
  bool corked = false;  // a large file's reply goes out in whole packets until its end
  size_t discarded = 0;

  ~Conn() { CloseFile(); }
  void CloseFile() {
    if (fileFd >= 0 && !fileHolder) ::close(fileFd);
    if (fileCount) --*fileCount;
    fileCount = nullptr;
    fileFd = -1;
    fileHolder.reset();
  }
};

HttpServer::HttpServer(ServerLimits limits, Factory factory)
    : limits_(std::move(limits)), factory_(std::move(factory)) {
  if (limits_.maxDescriptors > 0) descriptorCap_ = limits_.maxDescriptors;
  int count = limits_.loops;
  if (count <= 0) count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  for (int i = 0; i < count; ++i) {
    auto loop = std::make_unique<EventLoop>();
    loop->epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    loop->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kWakeId;
    ::epoll_ctl(loop->epollFd, EPOLL_CTL_ADD, loop->wakeFd, &ev);
    loops_.push_back(std::move(loop));
  }
  // The loops keep to the processors the service may run on, one each, as far as they go.
  CPU_ZERO(&allowed_);
  if (::sched_getaffinity(0, sizeof allowed_, &allowed_) == 0) {
    size_t next = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && next < loops_.size(); ++cpu)
      if (CPU_ISSET(cpu, &allowed_)) loops_[next++]->cpu = cpu;
  }
}

HttpServer::~HttpServer() {
  Shutdown(std::chrono::milliseconds(0));
  if (listenFd_ >= 0) ::close(listenFd_);
  if (portLock_ >= 0) ::close(portLock_);
  for (auto& loop : loops_) {
    if (loop->ownFd >= 0) ::close(loop->ownFd);
    ::close(loop->wakeFd);
    ::close(loop->epollFd);
  }
}

namespace {

// What a failed bind says, with the system's reason (errno).
std::string BindError(const std::string& address, uint16_t port) {
  return "Bind " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
}

// A listening socket of the group that shares the port, bound; -1 with `error`.
int BoundSocket(const sockaddr_in& sa, const std::string& address, std::string& error) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("Create: ") + std::strerror(errno);
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
  // The connections bring the moment their first bytes came (see ArrivalOf).
  ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &one, sizeof one);
  // A client is accepted once its first bytes are there, so the request can be read
  // at once instead of after another round through the loop.
  const int deferSeconds = 5;
  ::setsockopt(fd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &deferSeconds, sizeof deferSeconds);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    error = BindError(address, ntohs(sa.sin_port));
    ::close(fd);
    return -1;
  }
  return fd;
}

// The port's group of listening sockets lets in any program of the same user that asks
// to share the port, so a second server on the port is kept out by a name of the port's
// own instead (an abstract local socket, freed by the system when its holder closes it or
// ends). -1 with errno when another holds it.
int TakePort(uint16_t port) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  const std::string name = "clipvane-service-port-" + std::to_string(port);
  std::memcpy(sa.sun_path + 1, name.data(), name.size());  // sun_path[0] == 0: abstract
  const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), len) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

bool HttpServer::Listen(const std::string& address, uint16_t port, std::string& error) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
    error = "\"" + address + "\" is not an IPv4 address";
    return false;
  }
  // A port asked for by number is taken before anything binds it; one the system
  // chooses is no other server's.
  int portLock = port != 0 ? TakePort(port) : -1;
  if (port != 0 && portLock < 0) {
    error = BindError(address, port);
    return false;
  }
  const int fd = BoundSocket(sa, address, error);
  if (fd < 0) {
    if (portLock >= 0) ::close(portLock);
    return false;
  }
  socklen_t len = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  std::vector<int> own;
  const auto fail = [&](const std::string& why) {
    error = why;
    for (int o : own) ::close(o);
    ::close(fd);
    if (portLock >= 0) ::close(portLock);
    return false;
  };
  if (portLock < 0 && (portLock = TakePort(ntohs(sa.sin_port))) < 0) return fail(BindError(address, ntohs(sa.sin_port)));
  // One listening socket per loop that keeps to a processor, listening before the shared
  // one, so that their places in the group are the loops' order and the shared one's is
  // the last.
  for (auto& loop : loops_) {
    if (loop->cpu < 0) continue;
    const int o = BoundSocket(sa, address, error);
    if (o < 0) return fail(error);
    if (::listen(o, 511) != 0) {
      ::close(o);
      return fail(std::string("Listen: ") + std::strerror(errno));
    }
    own.push_back(o);
  }
  if (::listen(fd, 511) != 0) return fail(std::string("Listen: ") + std::strerror(errno));
  listenFd_ = fd;
  portLock_ = portLock;
  ownSockets_ = static_cast<int>(own.size());
  if (!own.empty() && !SteerByProcessor(true)) {
    // Without the group's program (a system that refuses it) the shared socket serves
    // every client alone.
    for (int o : own) ::close(o);
    own.clear();
    ownSockets_ = 0;
  }
  port_ = ntohs(sa.sin_port);
  size_t next = 0;
  for (auto& loop : loops_) {
    if (loop->cpu >= 0 && next < own.size()) loop->ownFd = own[next++];
    WatchListeningSockets(*loop);
    loop->listening = true;
  }
  listeningLoops_ = static_cast<int>(loops_.size());
  return true;
}

bool HttpServer::SteerByProcessor(bool byProcessor) {
  // The group's program picks the socket for each new connection: the socket of the
  // loop on the processor the connection begins on, or the shared socket (the last).
  std::vector<sock_filter> code;
  const auto shared = static_cast<uint32_t>(ownSockets_);
  if (byProcessor) {
    code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<uint32_t>(SKF_AD_OFF + SKF_AD_CPU)));
    uint32_t index = 0;
    for (auto& loop : loops_) {
      if (loop->cpu < 0) continue;
      code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(loop->cpu), 0, 1));
      code.push_back(BPF_STMT(BPF_RET | BPF_K, index++));
    }
  }
  code.push_back(BPF_STMT(BPF_RET | BPF_K, shared));
  sock_fprog prog{static_cast<unsigned short>(code.size()), code.data()};
  std::lock_guard lock(steerMutex_);
  if (listenFd_ < 0) return true;
  // A second client may have come since the caller looked: it keeps the loops sharing.
  if (byProcessor && Busy() > 1) return true;
  if (::setsockopt(listenFd_, SOL_SOCKET, SO_ATTACH_REUSEPORT_CBPF, &prog, sizeof prog) != 0) return false;
  if (byProcessor_ && !byProcessor) ownBacklogs_ = true;
  byProcessor_ = byProcessor;
  // The loops go to their processors now rather than with their next client.
  if (byProcessor)
    for (auto& loop : loops_)
      if (loop->cpu >= 0) Wake(*loop);
  return true;
}

void HttpServer::Start() {
  started_ = true;
  if (listenFd_ < 0) listenClosed_ = true;  // never listened: nothing to close
  for (int i = 0; i < std::max(1, limits_.workers); ++i) workers_.emplace_back([this] {
    BlockSigpipe();
    Worker();
  });
  runningLoops_ = static_cast<int>(loops_.size());
  for (auto& loop : loops_) {
    EventLoop* l = loop.get();
    loop->thread = std::thread([this, l] {
      BlockSigpipe();
      Run(*l);
    });
  }
}

void HttpServer::Wake(EventLoop& loop) {
  const uint64_t one = 1;
  (void)!::write(loop.wakeFd, &one, sizeof one);
}

void HttpServer::StopAccepting() {
  stopAccepting_ = true;
  if (!started_) {
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
    if (portLock_ >= 0) ::close(portLock_);
    portLock_ = -1;
    for (auto& loop : loops_)
      if (loop->ownFd >= 0) {
        ::close(loop->ownFd);
        loop->ownFd = -1;
      }
    finished_ = true;
    return;
  }
  for (auto& loop : loops_) Wake(*loop);
  // The port is free once this returns, so a restart can bind it again at once.
  std::unique_lock lock(listenMutex_);
  listenCv_.wait(lock, [this] { return listenClosed_; });
}

void HttpServer::Shutdown(std::chrono::milliseconds grace) {
  StopAccepting();
  const auto deadline = Clock::now() + grace;
  while (!finished_ && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!finished_) {
    forceClose_ = true;
    for (auto& loop : loops_) Wake(*loop);
  }
  for (auto& loop : loops_)
    if (loop->thread.joinable()) loop->thread.join();
  {
    std::lock_guard lock(queueMutex_);
    workersStop_ = true;
  }
  queueCv_.notify_all();
  for (auto& w : workers_)
    if (w.joinable()) w.join();
  workers_.clear();
}

void HttpServer::Arm(Conn& c, uint32_t events) {
  epoll_event ev{};
  ev.events = events | EPOLLONESHOT;
  ev.data.u64 = c.id;
  ::epoll_ctl(c.loop->epollFd, c.watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c.fd, &ev);
  c.watched = true;
}

void HttpServer::CloseFd(Conn& c) {
  if (c.fd >= 0) {
    // The slot is free before the client can see the close: a client that connects
    // again at once must not find it still taken.
    Finishing(c, false);
    --open_;
    GiveSlotBack(c);
    NoLongerWaiting(c);
    UnparkWriter(c);
    ::close(c.fd);
    c.fd = -1;
    // A descriptor is free: a loop that stopped accepting for want of one tries again.
    if (pausedLoops_.load(std::memory_order_relaxed) > 0)
      for (auto& loop : loops_)
        if (loop->acceptPaused.load(std::memory_order_relaxed)) Wake(*loop);
  }
}

void HttpServer::AwaitRequest(Conn& c) {
  if (!c.waiting) {
    std::lock_guard lock(waitingMutex_);
    waiting_.emplace(std::pair{c.order, c.id}, c.loop);
    c.waiting = true;
  }
  Arm(c, EPOLLIN);
}

void HttpServer::NoLongerWaiting(Conn& c) {
  if (!c.waiting) return;
  c.waiting = false;
  std::lock_guard lock(waitingMutex_);
  waiting_.erase(std::pair{c.order, c.id});
}

void HttpServer::Finishing(Conn& c, bool finishing) {
  if (c.finishing == finishing) return;
  c.finishing = finishing;
  if (finishing) ++finishing_;
  else --finishing_;
}

size_t HttpServer::Busy() const {
  // Read one after the other: off by one for a moment at most, which only delays a change
  // of how new connections are steered.
  const size_t open = open_, finishing = finishing_;
  return open > finishing ? open - finishing : 0;
}

size_t HttpServer::Held() const {
  const size_t open = open_, leaving = shedPending_;
  return open > leaving ? open - leaving : 0;
}

bool HttpServer::OverCap() const {
  const size_t held = Held();
  return held > limits_.maxConnections || held + files_.load(std::memory_order_relaxed) > descriptorCap_;
}

HttpServer::EventLoop* HttpServer::ShedForRoom(EventLoop& here, uint32_t peer, bool* overShare) {
  if (EventLoop* owner = ShedOldest(here)) return owner;
  return ShedStalledWriter(here, peer, overShare);
}

void HttpServer::ParkWriter(Conn& c) {
  if (c.parked.load(std::memory_order_relaxed)) return;
  std::lock_guard lock(writersMutex_);
  writers_.emplace(c.id, &c);
  c.parked = true;
}

void HttpServer::UnparkWriter(Conn& c) {
  if (!c.parked.load(std::memory_order_relaxed)) return;
  // Under the list's lock: a loop choosing a reply to cut reads the listed ones.
  std::lock_guard lock(writersMutex_);
  writers_.erase(c.id);
  c.parked = false;
}

HttpServer::EventLoop* HttpServer::ShedStalledWriter(EventLoop& here, uint32_t peer, bool* overShare) {
  const int64_t now = Nanoseconds(Clock::now());
  const int64_t stall = std::chrono::nanoseconds(limits_.replyStall).count();
  const int64_t deadline = std::chrono::nanoseconds(limits_.replyDeadline).count();
  // Every connection the newcomer's address already holds, the newcomer left out: its
  // replies that are not listed yet (being made, or going out without a stall) count too,
  // or a burst from one address, taken in before any of its replies is listed, would
  // take every place.
  const size_t ownOpen = peer != 0 ? std::max<size_t>(PeerConnections(peer), 1) - 1 : 0;
  uint64_t id = 0;
  EventLoop* owner = nullptr;
  {
    std::lock_guard lock(writersMutex_);
    if (writers_.empty()) return nullptr;
    // The replies each address holds: the address holding most gives up one first.
    std::unordered_map<uint32_t, size_t> held;
    for (const auto& [key, c] : writers_) ++held[c->peer];
    // A newcomer from an address at its share (those readers coming back at once, say)
    // takes nobody's place. The share is of the listed replies of the other addresses
    // and all of the newcomer's address's connections, among those addresses and its own.
    if (peer != 0) {
      const auto own = held.find(peer);
      const size_t others = writers_.size() - (own != held.end() ? own->second : 0);
      const size_t addresses = held.size() + (own == held.end() ? 1 : 0);
      const size_t share = (others + ownOpen + addresses - 1) / addresses;
      if (ownOpen >= share) {
        if (overShare) *overShare = true;
        return nullptr;
      }
    }
    size_t mostHeld = 0;
    int64_t longestStall = -1;
    for (const auto& [key, c] : writers_) {
      const int64_t stalled = now - c->progressNs.load(std::memory_order_relaxed);
      const bool overdue = now - Nanoseconds(c->writeStart) >= deadline;
      if (stalled < stall && !overdue) continue;
      const size_t count = held[c->peer];
      if (count > mostHeld || (count == mostHeld && stalled > longestStall)) {
        mostHeld = count;
        longestStall = stalled;
        id = key;
        owner = c->loop;
      }
    }
    if (!owner) return nullptr;
    writers_.at(id)->parked = false;  // no longer listed; its owner closes it
    writers_.erase(id);
    if (owner != &here) {
      std::lock_guard shedLock(waitingMutex_);
      owner->shed.push_back(id);
      ++shedPending_;
    }
  }
  if (owner == &here) Shed(here, id);
  else Wake(*owner);
  return owner;
}

bool HttpServer::ComesBeforeEveryWaiting(uint64_t order, uint64_t id) {
  std::lock_guard lock(waitingMutex_);
  return !waiting_.empty() && std::pair{order, id} < waiting_.begin()->first;
}

HttpServer::EventLoop* HttpServer::ShedOldest(EventLoop& here) {
  uint64_t id;
  EventLoop* owner;
  {
    std::lock_guard lock(waitingMutex_);
    if (waiting_.empty()) return nullptr;
    const auto oldest = waiting_.begin();  // in the order the clients came
    id = oldest->first.second;
    owner = oldest->second;
    waiting_.erase(oldest);
    if (owner != &here) {
      owner->shed.push_back(id);
      ++shedPending_;
    }
  }
  if (owner == &here) Shed(here, id);
  else Wake(*owner);
  return owner;
}

void HttpServer::TakeInbox(EventLoop& loop) {
  std::vector<std::unique_ptr<Conn>> back;
  {
    std::lock_guard lock(loop.inboxMutex);
    back.swap(loop.inbox);
  }
  for (auto& c : back) {
    if (forceClose_) {
      CloseFd(*c);
      continue;
    }
    Conn& ref = *c;
    loop.conns[ref.id] = std::move(c);
    Arm(ref, ref.phase == Conn::kWrite ? EPOLLOUT : EPOLLIN);
  }
}

void HttpServer::Shed(EventLoop& loop, uint64_t id) {
  auto it = loop.conns.find(id);
  if (it == loop.conns.end()) {
    // A reply handed back to this loop by a worker and not taken in yet (this loop
    // itself chose it to make room): the inbox is taken in now.
    TakeInbox(loop);
    it = loop.conns.find(id);
  }
  // Gone already, or its request came whole meanwhile: then it is answered.
  if (it == loop.conns.end()) return;
  Conn& c = *it->second;
  if (c.phase == Conn::kWrite) {
    Drop(loop, id);  // a stalled reply, logged when it was made
    return;
  }
  if (c.phase != Conn::kHead && c.phase != Conn::kBody) return;
  c.waiting = false;  // no longer listed
  if (c.phase == Conn::kHead && c.lineSeen) c.server->SetHead(c.head);
  LogFailure(c);  // as a request cut off at its deadline
  Drop(loop, id);
}

bool HttpServer::ShortOfDescriptors(EventLoop& loop, int error) {
  if (error != EMFILE && error != ENFILE) return false;  // out of memory: only the pause
  lastShortage_ = Nanoseconds(Clock::now());
  // What the descriptors hold (connections and the files of their replies), less some
  // room for the files the requests open.
  const size_t open = open_, held = open + files_;
  const size_t room = 8 + held / 16;
  const size_t cap = held > room ? held - room : 1;
  for (size_t was = descriptorCap_; cap < was && !descriptorCap_.compare_exchange_weak(was, cap);) {
  }
  if (!short_.exchange(true))
    ReportEvent(EventType::kError, kEvOutOfDescriptors,
                std::string("out of descriptors (") + std::strerror(error) + ") with " + std::to_string(open) +
                    " connections open and " + std::to_string(held - open) +
                    " reply files: connections still waiting for their request are closed, oldest first, then "
                    "stalled replies, to hold at most " + std::to_string(cap) + " descriptors for now");
  bool freedHere = false;
  while (OverCap()) {
    const EventLoop* owner = ShedForRoom(loop, 0);
    if (!owner) break;
    freedHere = freedHere || owner == &loop;
  }
  return freedHere;
}

void HttpServer::PauseAccepting(EventLoop& loop) {
  if (loop.acceptPaused) return;
  ::epoll_ctl(loop.epollFd, EPOLL_CTL_DEL, listenFd_, nullptr);
  if (loop.ownFd >= 0) ::epoll_ctl(loop.epollFd, EPOLL_CTL_DEL, loop.ownFd, nullptr);
  loop.resumeAt = Clock::now() + kAcceptBackoff;
  loop.acceptPaused = true;
  ++pausedLoops_;
}

void HttpServer::ResumeAccepting(EventLoop& loop) {
  if (!loop.acceptPaused) return;
  loop.acceptPaused = false;
  --pausedLoops_;
  if (!loop.listening || stopAccepting_) return;
  WatchListeningSockets(loop);
}

void HttpServer::WatchListeningSockets(EventLoop& loop) {
  // Each client of the shared socket wakes one loop only.
  epoll_event ev{};
  ev.events = EPOLLIN | EPOLLEXCLUSIVE;
  ev.data.u64 = kListenId;
  ::epoll_ctl(loop.epollFd, EPOLL_CTL_ADD, listenFd_, &ev);
  if (loop.ownFd >= 0) {
    epoll_event mine{};
    mine.events = EPOLLIN;
    mine.data.u64 = kOwnListenId;
    ::epoll_ctl(loop.epollFd, EPOLL_CTL_ADD, loop.ownFd, &mine);
  }
}

void HttpServer::EndShortageWhenRoomy() {
  if (!short_) return;
  const auto now = Clock::now();
  const size_t held = open_ + files_, cap = descriptorCap_;
  const bool roomy = held + held / 8 < cap &&
                     Nanoseconds(now) - lastShortage_ >= std::chrono::nanoseconds(kShortageEnds).count();
  if (!roomy) {
    roomySince_ = {};
    return;
  }
  if (roomySince_ == Clock::time_point{}) roomySince_ = now;
  if (now - roomySince_ < kShortageEnds) return;
  descriptorCap_ = limits_.maxDescriptors > 0 ? limits_.maxDescriptors : SIZE_MAX;
  short_ = false;
  roomySince_ = {};
}

bool HttpServer::TakePeerSlot(uint32_t peer) {
  const auto take = [this](std::atomic<size_t>& count) {
    size_t n = count.load(std::memory_order_relaxed);
    do {
      if (limits_.maxPerClient > 0 && n >= limits_.maxPerClient) return false;
    } while (!count.compare_exchange_weak(n, n + 1, std::memory_order_relaxed));
    return true;
  };
  {
    std::shared_lock lock(peersMutex_);
    if (const auto it = peers_.find(peer); it != peers_.end()) return take(it->second);
  }
  std::lock_guard lock(peersMutex_);
  return take(peers_.try_emplace(peer, 0).first->second);
}

void HttpServer::RetakePeerSlot(uint32_t peer) {
  {
    std::shared_lock lock(peersMutex_);
    if (const auto it = peers_.find(peer); it != peers_.end()) {
      it->second.fetch_add(1, std::memory_order_relaxed);
      return;
    }
  }
  std::lock_guard lock(peersMutex_);
  peers_.try_emplace(peer, 0).first->second.fetch_add(1, std::memory_order_relaxed);
}

size_t HttpServer::PeerConnections(uint32_t peer) {
  std::shared_lock lock(peersMutex_);
  const auto it = peers_.find(peer);
  return it != peers_.end() ? it->second.load(std::memory_order_relaxed) : 0;
}

void HttpServer::ReleasePeerSlot(uint32_t peer) {
  std::shared_lock lock(peersMutex_);
  if (const auto it = peers_.find(peer); it != peers_.end()) it->second.fetch_sub(1, std::memory_order_release);
}

void HttpServer::GiveSlotBack(Conn& c) {
  if (!c.slot) return;
  c.slot = false;
  ReleasePeerSlot(c.peer);
}

void HttpServer::PrunePeers() {
  std::lock_guard lock(peersMutex_);
  std::erase_if(peers_, [](const auto& entry) { return entry.second.load(std::memory_order_relaxed) == 0; });
}

void HttpServer::Drop(EventLoop& loop, uint64_t id) {
  const auto it = loop.conns.find(id);
  if (it == loop.conns.end()) return;
  CloseFd(*it->second);
  loop.conns.erase(it);
}

void HttpServer::Run(EventLoop& loop) {
  epoll_event events[256];
  auto nextSweep = Clock::now();
  bool woken = false;
  for (;;) {
    // While new connections go by processor, the loop keeps to its own, so it serves a
    // client there without waking another processor; otherwise it may run anywhere the
    // service may, so that a busy processor does not hold up the clients it took.
    if (loop.cpu >= 0 && loop.pinned != byProcessor_.load(std::memory_order_relaxed)) KeepToProcessor(loop);
    if (loop.acceptPaused && (woken || Clock::now() >= loop.resumeAt || stopAccepting_)) ResumeAccepting(loop);
    woken = false;
    if (stopAccepting_ && loop.listening) {
      // Clients already waiting in the backlogs are served, not reset. New ones go to
      // the shared socket, which the last loop to stop closes; the loop's own socket is
      // closed only then too, so that no client that began meanwhile is reset by it.
      if (byProcessor_) SteerByProcessor(false);
      if (loop.ownFd >= 0) {
        Accept(loop, loop.ownFd, true);
        ::epoll_ctl(loop.epollFd, EPOLL_CTL_DEL, loop.ownFd, nullptr);
      }
      Accept(loop, listenFd_, true);
      ::epoll_ctl(loop.epollFd, EPOLL_CTL_DEL, listenFd_, nullptr);
      loop.listening = false;
      std::lock_guard lock(listenMutex_);
      if (--listeningLoops_ == 0) {
        for (auto& other : loops_)
          if (other->ownFd >= 0) {
            Accept(loop, other->ownFd, true);
            ::close(other->ownFd);
            other->ownFd = -1;
          }
        Accept(loop, listenFd_, true);
        {
          std::lock_guard steer(steerMutex_);
          ::close(listenFd_);
          listenFd_ = -1;
        }
        ::close(portLock_);
        portLock_ = -1;
        listenClosed_ = true;
        listenCv_.notify_all();
      }
    }
    if (forceClose_) {
      std::vector<uint64_t> ids;
      for (auto& [id, c] : loop.conns) ids.push_back(id);
      for (auto id : ids) Drop(loop, id);
      std::deque<std::unique_ptr<Conn>> queued;
      {
        std::lock_guard lock(queueMutex_);
        queued.swap(queue_);
        turnQueued_ = 0;
      }
      for (auto& c : queued) CloseFd(*c);
    }
    if (!loop.awaiting.empty()) TakeInAwaiting(loop);
    if (stopAccepting_ && open_ == 0 && !loop.listening && loop.awaiting.empty()) break;
    const int n = ::epoll_wait(loop.epollFd, events, 256, loop.awaiting.empty() ? 100 : 20);
    for (int i = 0; i < n; ++i) {
      const uint64_t id = events[i].data.u64;
      if (id == kListenId || id == kOwnListenId) {
        if (loop.listening && !stopAccepting_ && !loop.acceptPaused)
          Accept(loop, id == kListenId ? listenFd_ : loop.ownFd, false);
      } else if (id == kWakeId) {
        woken = true;
        uint64_t value;
        (void)!::read(loop.wakeFd, &value, sizeof value);
        // The requests to close come out first: a reply handed back to this loop is in
        // its inbox before any other loop can ask to close it, so every one they name is
        // among the connections taken in below.
        std::vector<uint64_t> shed;
        {
          std::lock_guard lock(waitingMutex_);
          shed.swap(loop.shed);
        }
        TakeInbox(loop);
        for (const uint64_t victim : shed) {
          // No longer counted as leaving before it is gone: a loop accepting meanwhile
          // may shed one more, but never takes a place that is not free.
          --shedPending_;
          Shed(loop, victim);
        }
      } else if (const auto it = loop.conns.find(id); it != loop.conns.end()) {
        Conn& c = *it->second;
        if (c.phase == Conn::kWrite) OnWritable(c);
        else OnReadable(c);
      }
    }
    if (Clock::now() >= nextSweep) {
      Sweep(loop);
      if (&loop == loops_.front().get()) {
        PrunePeers();
        EndShortageWhenRoomy();
        if (!byProcessor_ && ownSockets_ > 0 && !stopAccepting_ && Busy() <= 1 &&
            Nanoseconds(Clock::now()) - lastCrowded_ >= std::chrono::nanoseconds(kCrowdEnds).count())
          SteerByProcessor(true);
      }
      nextSweep = Clock::now() + std::chrono::milliseconds(100);
    }
  }
  if (--runningLoops_ == 0) finished_ = true;
}

void HttpServer::KeepToProcessor(EventLoop& loop) {
  loop.pinned = !loop.pinned;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(loop.cpu, &one);
  ::pthread_setaffinity_np(pthread_self(), sizeof(cpu_set_t), loop.pinned ? &one : &allowed_);
}

void HttpServer::Accept(EventLoop& loop, int listenFd, bool drain) {
  if (listenFd == listenFd_ && !stopAccepting_ && ownBacklogs_.exchange(false)) {
    // The clients still waiting in the loops' own backlogs began before the loops went
    // back to sharing, so before every client of the shared socket: they are taken
    // first, since a loop kept to a busy processor may not run for a while. The last
    // loop to stop closes the own sockets under the same lock (and takes what waits
    // there itself).
    std::lock_guard lock(listenMutex_);
    for (auto& other : loops_)
      if (other->ownFd >= 0) Accept(loop, other->ownFd, true);
  }
  // One client per readiness, so the loops share the clients; the listening socket
  // stays ready while more wait. Drained when accepting stops.
  bool retried = false;
  for (bool more = true; more;) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      if (error == EINTR || error == ECONNABORTED) continue;
      if (error == EAGAIN || error == EWOULDBLOCK || drain) return;
      // Out of descriptors (or memory): the client stays in the backlog, and the
      // listening socket would wake this loop again at once. Room is made and the loop
      // stops watching the socket until a connection closes or the back-off passes.
      if (ShortOfDescriptors(loop, error) && !retried) {
        retried = true;  // a descriptor was freed here: the client is taken at once
        continue;
      }
      PauseAccepting(loop);
      return;
    }
    more = drain;
    const uint32_t address = peer.sin_addr.s_addr;
    if (!TakePeerSlot(address)) {
      RefuseAtOnce(fd);
      continue;
    }
    // Counted before the cap is looked at, so that loops accepting at the same time
    // cannot both take the last place. Past the cap, the connection that has waited
    // longest for its request makes room; with none waiting (every one is being
    // answered) the newcomer is refused.
    ++open_;
    // A second client: the loops share the new connections again.
    const bool crowded = Busy() > 1;
    if (crowded) {
      lastCrowded_ = Nanoseconds(Clock::now());
      if (byProcessor_) SteerByProcessor(false);
    }
    const uint64_t id = nextId_++;
    // A lone client came just now; among others, when its first bytes came.
    const uint64_t order = crowded ? ArrivalOf(fd) : SystemNow();
    // A client that waited in a loop's own backlog may have come before every client
    // waiting now: then it is the one that has waited longest, and it makes the room.
    if (OverCap()) {
      bool overShare = false;
      const bool refused = ComesBeforeEveryWaiting(order, id) || !ShedForRoom(loop, address, &overShare);
      if (refused) {
        --open_;
        // Nothing may be cut for it yet, as when a burst of readers has just taken
        // every place and their replies have not stalled long enough: it waits for a
        // place rather than being turned away while room is being made.
        if (!overShare && AwaitPlace(loop, fd, peer, order)) continue;
        ReleasePeerSlot(address);
        RefuseAtOnce(fd);
        continue;
      }
    }
    // Clients that came together while new connections went by processor wait in this
    // loop's own backlog: they are taken at once, in the order they came.
    if (crowded && listenFd != listenFd_) more = true;
    TakeIn(loop, fd, peer, id, order);
  }
}

void HttpServer::TakeIn(EventLoop& loop, int fd, const sockaddr_in& peer, uint64_t id, uint64_t order) {
  // No TCP_NODELAY: every reply ends with the close, which sends what is left at
  // once, and a head written before a file waits for it anyway.
  auto c = std::make_unique<Conn>();
  c->id = id;
  c->order = order;
  c->loop = &loop;
  c->fd = fd;
  c->peer = peer.sin_addr.s_addr;
  c->slot = true;
  c->accepted = Clock::now();
  c->server = factory_();
  c->server->Begin(peer, c->accepted);
  // The request is usually there already: it is read now, and the socket joins the
  // loop's set only when it has to wait.
  Conn& ref = *c;
  loop.conns[c->id] = std::move(c);
  OnReadable(ref);
}

bool HttpServer::AwaitPlace(EventLoop& loop, int fd, const sockaddr_in& peer, uint64_t order) {
  // Each one holds a descriptor: only a few wait at once.
  size_t count = awaitingPlace_.load(std::memory_order_relaxed);
  do {
    if (count >= kMostAwaitingPlace) return false;
  } while (!awaitingPlace_.compare_exchange_weak(count, count + 1, std::memory_order_relaxed));
  loop.awaiting.push_back({fd, peer, order, Clock::now()});
  return true;
}

void HttpServer::TakeInAwaiting(EventLoop& loop) {
  const auto now = Clock::now();
  while (!loop.awaiting.empty()) {
    const EventLoop::Awaiting next = loop.awaiting.front();
    const uint32_t address = next.peer.sin_addr.s_addr;
    ++open_;
    const bool stopping = stopAccepting_.load();
    if (stopping || !OverCap() || ShedForRoom(loop, address)) {
      loop.awaiting.pop_front();
      --awaitingPlace_;
      TakeIn(loop, next.fd, next.peer, nextId_++, next.order);
      continue;
    }
    --open_;
    if (now - next.since < limits_.placeWait) return;  // the rest came later
    loop.awaiting.pop_front();
    --awaitingPlace_;
    ReleasePeerSlot(address);
    RefuseAtOnce(next.fd);
  }
}

void HttpServer::LogFailure(Conn& c) {
  if (!c.lineSeen) return;
  CServer& s = *c.server;
  s.SetStatus(404);
  s.Log().elapsedMs = s.Elapsed();
  s.LogRequest(s.Log());
}

void HttpServer::OnReadable(Conn& c) {
  char buf[16384];
  bool eof = false;
  size_t budget = 65536;  // per readiness, so one client cannot starve the others
  while (budget > 0) {
    const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
    if (n > 0) {
      budget -= std::min(budget, static_cast<size_t>(n));
      if (c.phase == Conn::kLinger) {
        c.discarded += static_cast<size_t>(n);
        if (c.discarded > (1u << 20)) eof = true;
      } else if (c.phase == Conn::kBody) {
        if (!c.server->Body().Append(buf, static_cast<size_t>(n))) eof = true;
        if (c.server->Body().Complete()) break;
      } else {
        const size_t before = c.in.size();
        c.in.append(buf, static_cast<size_t>(n));
        // Enough to decide the head; the rest stays in the socket.
        if (c.in.size() > limits_.request.maxRequestLine + limits_.request.maxHeaderBytes + 2) break;
        // The blank line that ends the header block came: no need to ask for more now.
        const size_t from = before >= 3 ? before - 3 : 0;
        if (c.in.find("\n\r\n", from) != std::string::npos || c.in.find("\n\n", from) != std::string::npos) break;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    eof = true;
    break;
  }

  if (c.phase == Conn::kLinger) {
    if (eof) Drop(*c.loop, c.id);
    else Arm(c, EPOLLIN);
    return;
  }
  if (c.phase == Conn::kBody) {
    if (c.server->Body().Complete()) {
      Dispatch(std::move(c.loop->conns[c.id]));
    } else if (eof) {
      LogFailure(c);  // a body cut short: no reply
      Drop(*c.loop, c.id);
    } else {
      AwaitRequest(c);
    }
    return;
  }

  const ParseResult r = ParseRequestHead(c.in, limits_.request, c.head);
  if (r.state == ParseState::kError) {
    if (r.status == 414) {
      // Log what fits of the over-long line.
      RequestTokenizer tokens(std::string_view(c.in).substr(0, limits_.request.maxRequestLine));
      c.head.hasTokens = tokens.GetToken(0, c.head.method) && tokens.GetToken(1, c.head.url);
    }
    c.lineSeen = c.head.hasTokens;
    if (c.lineSeen) c.server->SetHead(c.head);
    ReplyNow(c, r.status);
    return;
  }
  if (r.state == ParseState::kLineOnly || r.state == ParseState::kComplete) {
    if (!c.head.hasTokens) {
      // A request line without method and URL: 404, not logged.
      c.server->SendNotFound();
      c.unread = true;
      StartWriting(std::move(c.loop->conns[c.id]));
      return;
    }
    c.lineSeen = true;
  }
  if (r.state == ParseState::kComplete) {
    HeadComplete(c);
    return;
  }
  if (eof) {
    if (c.lineSeen) {
      c.server->SetHead(c.head);
      LogFailure(c);
    }
    Drop(*c.loop, c.id);
    return;
  }
  AwaitRequest(c);
}

void HttpServer::ReplyNow(Conn& c, int status) {
  c.server->SendStatus(status);
  if (c.lineSeen) {
    c.server->Log().elapsedMs = c.server->Elapsed();
    c.server->LogRequest(c.server->Log());
  }
  c.unread = true;
  StartWriting(std::move(c.loop->conns[c.id]));
}

void HttpServer::HeadComplete(Conn& c) {
  CServer& s = *c.server;
  s.SetHead(c.head);
  if (s.PreAuthorize() != 0) {
    s.Log().elapsedMs = s.Elapsed();
    s.LogRequest(s.Log());
    c.unread = true;
    StartWriting(std::move(c.loop->conns[c.id]));
    return;
  }
  const bool takesBody = EqualsNoCase(c.head.method, "POST") || EqualsNoCase(c.head.method, "PUT");
  const std::string_view extra = std::string_view(c.in).substr(c.head.headBytes);
  if (takesBody && c.head.contentLength > 0) {
    if (!s.Body().Begin(static_cast<uint64_t>(c.head.contentLength), limits_.spoolFolder)) {
      ReplyNow(c, 503);
      return;
    }
    s.Body().Append(extra.data(), extra.size());
    c.unread = extra.size() > static_cast<size_t>(c.head.contentLength);
    c.in.clear();
    if (s.Body().Complete()) {
      Dispatch(std::move(c.loop->conns[c.id]));
    } else {
      c.phase = Conn::kBody;
      c.bodyStart = Clock::now();
      AwaitRequest(c);
    }
    return;
  }
  c.unread = !extra.empty() || c.head.contentLength > 0;
  c.in.clear();
  auto owned = std::move(c.loop->conns[c.id]);
  if (s.RunsOnEventLoop()) {
    owned->loop->conns.erase(owned->id);
    Process(std::move(owned), true);
  } else {
    Dispatch(std::move(owned));
  }
}

void HttpServer::Dispatch(std::unique_ptr<Conn> c) {
  NoLongerWaiting(*c);
  const uint64_t id = c->id;
  c->loop->conns.erase(id);
  c->phase = Conn::kBusy;
  {
    std::lock_guard lock(queueMutex_);
    const bool room = queue_.size() < limits_.queue + turnQueued_;
    c->pastQueue = !room && turnQueued_ < limits_.turnQueue && c->server->WaitsForTurn();
    if (room || c->pastQueue) {
      if (c->pastQueue) ++turnQueued_;
      queue_.push_back(std::move(c));
      queueCv_.notify_one();
      return;
    }
  }
  // Every worker busy and the queue full: refuse at once rather than wait.
  Conn& ref = *c;
  ref.loop->conns[id] = std::move(c);
  ReplyNow(ref, 503);
}

void HttpServer::Worker() {
  for (;;) {
    std::unique_ptr<Conn> c;
    {
      std::unique_lock lock(queueMutex_);
      queueCv_.wait(lock, [this] { return workersStop_ || !queue_.empty(); });
      if (queue_.empty()) return;
      c = std::move(queue_.front());
      queue_.pop_front();
      if (c->pastQueue) --turnQueued_;
      ++busy_;
    }
    Process(std::move(c), false);
    std::lock_guard lock(queueMutex_);
    --busy_;
  }
}

void HttpServer::Process(std::unique_ptr<Conn> c, bool onLoop) {
  c->server->SetReplySocket(c->fd);
  c->server->ProcessRequest();
  TakeReply(*c);
  if (c->out.empty() && c->fileFd < 0 && c->server->PassedOn() == 0) {
    // The handler chose not to answer: close without a reply.
    c->dead = true;
    FinishReply(std::move(c), onLoop);
  } else if (WriteSome(*c)) {
    FinishReply(std::move(c), onLoop);
  } else if (onLoop) {
    Conn& ref = *c;
    ref.loop->conns[ref.id] = std::move(c);
    ParkWriter(ref);
    Arm(ref, EPOLLOUT);
  } else {
    ParkWriter(*c);
    HandBack(std::move(c));
  }
}

void HttpServer::HandBack(std::unique_ptr<Conn> c) {
  EventLoop& loop = *c->loop;
  {
    std::lock_guard lock(loop.inboxMutex);
    loop.inbox.push_back(std::move(c));
  }
  Wake(loop);
}

void HttpServer::TakeReply(Conn& c) {
  NoLongerWaiting(c);
  c.phase = Conn::kWrite;
  c.out = std::move(c.server->Output());
  CServer::ReplyFile file = c.server->TakeFile();
  c.fileFd = file.fd;
  c.fileSize = file.size;
  c.fileHolder = std::move(file.holder);
  if (c.fileFd >= 0 && !c.fileHolder) {
    ++files_;
    c.fileCount = &files_;
  }
  c.lastProgress = c.writeStart = Clock::now();
  c.progressNs.store(Nanoseconds(c.lastProgress), std::memory_order_relaxed);
}

void HttpServer::StartWriting(std::unique_ptr<Conn> c) {
  TakeReply(*c);
  if (WriteSome(*c)) {
    c->loop->conns.erase(c->id);
    FinishReply(std::move(c), true);
  } else {
    Conn& ref = *c;
    ref.loop->conns[ref.id] = std::move(c);
    ParkWriter(ref);
    Arm(ref, EPOLLOUT);
  }
}

void HttpServer::Cork(Conn& c, bool on) {
  const int value = on ? 1 : 0;
  c.corked = ::setsockopt(c.fd, IPPROTO_TCP, TCP_CORK, &value, sizeof value) == 0 && on;
}

bool HttpServer::WriteSome(Conn& c) {
  // What one send or sendfile result means: go on, wait for the socket, or give up.
  enum { kAgain, kBlocked, kFailed };
  // The address's slot is given back before a write that can end the reply: once the
  // client has the last byte it may connect again at once, and this thread may not run
  // again before the new connection is counted. A write that leaves part of the reply
  // counts the connection again (past the share, as it was counted already).
  const auto beforeLastWrite = [this, &c] {
    GiveSlotBack(c);
    Finishing(c, true);
  };
  const auto notLastAfterAll = [this, &c] {
    if (!c.slot) c.slot = (RetakePeerSlot(c.peer), true);
    Finishing(c, false);
  };
  const auto whole = [this, &c] {
    if (c.corked) Cork(c, false);  // the last packet goes now, not with the close
    if (limits_.replySent) limits_.replySent();
    return true;
  };
  // The reply can never be completed: the slot goes with it.
  const auto failed = [this, &c] {
    GiveSlotBack(c);
    return true;
  };
  const auto step = [&c](ssize_t n) {
    if (n > 0) {
      c.lastProgress = Clock::now();
      c.progressNs.store(Nanoseconds(c.lastProgress), std::memory_order_relaxed);
      return kAgain;
    }
    if (n < 0 && errno == EINTR) return kAgain;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kBlocked;
    c.dead = true;  // the socket failed, or the file shrank: the reply cannot be completed
    return kFailed;
  };
  const auto fileLeft = [&c] {
    return c.fileFd >= 0 && static_cast<uint64_t>(c.fileOff) < c.fileSize ? c.fileSize - static_cast<uint64_t>(c.fileOff)
                                                                          : uint64_t{0};
  };
  // With a file to follow, the head waits for it to fill the same packets; a large
  // file's reply is held to whole packets all along (as MSG_MORE holds the head alone),
  // which spares the system a short packet at the end of every write.
  const int more = fileLeft() > 0 ? MSG_MORE : 0;
  if (more && !c.corked && c.fileOff == 0 && c.fileSize >= kCorkFrom) Cork(c, true);
  while (c.outPos < c.out.size()) {
    if (!more) beforeLastWrite();
    const ssize_t n = ::send(c.fd, c.out.data() + c.outPos, c.out.size() - c.outPos, MSG_NOSIGNAL | MSG_DONTWAIT | more);
    if (n > 0) c.outPos += static_cast<size_t>(n);
    if (!more && c.outPos == c.out.size()) return whole();
    if (!more) notLastAfterAll();
    if (const int s = step(n); s != kAgain) return s == kFailed && failed();
  }
  for (uint64_t left; (left = fileLeft()) > 0;) {
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(left, 1 << 20));
    const bool last = chunk == left;
    if (last) beforeLastWrite();
    const ssize_t n = ::sendfile(c.fd, c.fileFd, &c.fileOff, chunk);
    if (last && fileLeft() == 0) return whole();
    if (last) notLastAfterAll();
    if (const int s = step(n); s != kAgain) return s == kFailed && failed();
  }
  GiveSlotBack(c);
  return whole();
}

void HttpServer::OnWritable(Conn& c) {
  if (!WriteSome(c)) {
    Arm(c, EPOLLOUT);
    return;
  }
  auto owned = std::move(c.loop->conns[c.id]);
  owned->loop->conns.erase(owned->id);
  FinishReply(std::move(owned), true);
}

void HttpServer::FinishReply(std::unique_ptr<Conn> c, bool fromLoop) {
  UnparkWriter(*c);
  c->CloseFile();
  bool linger = false;
  if (!c->dead) {
    char probe;
    const ssize_t n = ::recv(c->fd, &probe, 1, MSG_DONTWAIT | MSG_PEEK);
    linger = c->unread || n > 0;
  }
  // A connection kept open for a moment counts toward its address's share again; when
  // the share is taken meanwhile, it closes at once.
  if (linger && !c->slot) linger = c->slot = TakePeerSlot(c->peer);
  if (!linger) {
    CloseFd(*c);
    return;
  }
  // The client may still be sending: stop writing but keep reading for a moment, so
  // closing does not reset the connection before the client has read the reply.
  ::shutdown(c->fd, SHUT_WR);
  c->phase = Conn::kLinger;
  c->lingerUntil = Clock::now() + limits_.linger;
  if (fromLoop) {
    Conn& ref = *c;
    ref.loop->conns[ref.id] = std::move(c);
    Arm(ref, EPOLLIN);
  } else {
    HandBack(std::move(c));
  }
}

void HttpServer::Sweep(EventLoop& loop) {
  const auto now = Clock::now();
  std::vector<uint64_t> expired;
  for (auto& [id, cp] : loop.conns) {
    Conn& c = *cp;
    bool cut = false;
    switch (c.phase) {
      case Conn::kHead:
        cut = now - c.accepted > limits_.headerDeadline;
        if (cut && c.lineSeen) c.server->SetHead(c.head);
        break;
      case Conn::kBody: {
        const auto elapsed = now - c.bodyStart;
        if (elapsed > limits_.bodyGrace) {
          const double seconds = std::chrono::duration<double>(elapsed - limits_.bodyGrace).count();
          cut = static_cast<double>(c.server->Body().Received()) < seconds * static_cast<double>(limits_.minBodyRate);
        }
        break;
      }
      case Conn::kWrite:
        cut = now - c.lastProgress > limits_.writeIdle;
        break;
      case Conn::kLinger:
        cut = now > c.lingerUntil;
        break;
      case Conn::kBusy:
        break;
    }
    if (cut) {
      if (c.phase == Conn::kHead || c.phase == Conn::kBody) LogFailure(c);
      expired.push_back(id);
    }
  }
  for (auto id : expired) Drop(loop, id);
}

}  // namespace cv
