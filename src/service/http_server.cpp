#include "service/http_server.h"

#include <pthread.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <limits>

#include "service/http_server_parts.h"

namespace cv {
namespace {

constexpr uint64_t kListenId = 1, kWakeId = 2, kOwnListenId = 3;
// What a reply may leave unsent in the kernel at once. A write stops there, and the
// socket is writable again once the client has taken half of it. Left to itself the
// kernel sizes a connection's send buffer up to 4 MiB (tcp_wmem), all of which a client
// that stops reading keeps queued: so a reply stalled by its client holds this much and
// the packet being filled (about 340 KiB in all, as the kernel counts it), and the
// connection cap bounds the kernel memory of the replies as well as their descriptors.
// What is in flight is not counted, so a client that reads is not slowed; the price is
// a refill of the socket every 100 KiB or so of a large reply, where the kernel would
// otherwise have sent on from what it holds (192 KiB keeps the large replies over
// loopback as fast as nginx's; 128 KiB made them a few per cent slower). Set on the
// listening sockets, so every connection has it before anything is queued.
constexpr int kUnsentAtMost = 192 << 10;
// The listening sockets' backlog: as deep as the system allows (the kernel cuts it to
// net.core.somaxconn, 4 096 by default). A burst of connects that overflows a backlog
// has its connects dropped, and each client tries again only a second later.
constexpr int kBacklog = std::numeric_limits<int>::max();
// New connections are steered to the loop on their processor again once the server has
// held at most one connection for this long.
constexpr auto kCrowdEnds = std::chrono::milliseconds(500);

// A reply to a client that has gone raises SIGPIPE in the writing thread (sendfile
// has no flag against it): the server's threads keep it blocked.
void BlockSigpipe() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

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
  // Every connection leaves little unsent (see kUnsentAtMost).
  ::setsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &kUnsentAtMost, sizeof kUnsentAtMost);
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

}  // namespace

int ServerLimits::LoopCount() const {
  return loops > 0 ? loops : static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

HttpServer::HttpServer(ServerLimits limits, Factory factory)
    : limits_(std::move(limits)), factory_(std::move(factory)) {
  for (int i = 0, count = limits_.LoopCount(); i < count; ++i) {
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
  portLock_.Release();
  for (auto& loop : loops_) {
    if (loop->ownFd >= 0) ::close(loop->ownFd);
    ::close(loop->wakeFd);
    ::close(loop->epollFd);
  }
}

bool HttpServer::Listen(const std::string& address, uint16_t port, std::string& error) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
    error = "\"" + address + "\" is not an IPv4 address";
    return false;
  }
  // A port asked for by number is taken before anything binds it; one the system
  // chooses is no other server's, and is taken once it is known.
  if (port != 0 && !portLock_.Take(port, error)) return false;
  const int fd = BoundSocket(sa, address, error);
  if (fd < 0) {
    portLock_.Release();
    return false;
  }
  socklen_t len = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  std::vector<int> own;
  const auto fail = [&](const std::string& why) {
    error = why;
    for (int o : own) ::close(o);
    ::close(fd);
    portLock_.Release();
    return false;
  };
  if (port == 0 && !portLock_.Take(ntohs(sa.sin_port), error)) return fail(error);
  // One listening socket per loop that keeps to a processor, listening before the shared
  // one, so that their places in the group are the loops' order and the shared one's is
  // the last.
  for (auto& loop : loops_) {
    if (loop->cpu < 0) continue;
    const int o = BoundSocket(sa, address, error);
    if (o < 0) return fail(error);
    if (::listen(o, kBacklog) != 0) {
      ::close(o);
      return fail(std::string("Listen: ") + std::strerror(errno));
    }
    own.push_back(o);
  }
  if (::listen(fd, kBacklog) != 0) return fail(std::string("Listen: ") + std::strerror(errno));
  listenFd_ = fd;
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
  // What the clients may hold: given, or what the limit of open files leaves once what
  // the process holds now (the server's own sockets among it) and what the loops and
  // workers may open are set aside.
  if (limits_.maxDescriptors > 0) {
    descriptors_->SetPlan(DescriptorCount::PlanForClients(limits_.maxDescriptors, limits_.maxConnections));
  } else {
    rlimit limit{};
    const uint64_t most = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                              ? static_cast<uint64_t>(limit.rlim_cur)
                              : uint64_t{1} << 20;
    const size_t own = DescriptorCount::OwnFor(static_cast<int>(loops_.size()), std::max(1, limits_.workers),
                                               DescriptorCount::OpenNow());
    descriptors_->SetPlan(DescriptorCount::PlanFor(most, own, limits_.maxConnections));
  }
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
    portLock_.Release();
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

void HttpServer::TakeInbox(EventLoop& loop) {
  std::vector<std::unique_ptr<Conn>> back;
  {
    std::lock_guard lock(loop.inboxMutex);
    back.swap(loop.inbox);
  }
  for (auto& c : back) {
    if (forceClose_) {
      if (c->phase == Conn::kWrite) LogCut(*c, "the service stopped");
      CloseFd(*c);
      continue;
    }
    Conn& ref = *c;
    loop.conns[ref.id] = std::move(c);
    Arm(ref, ref.phase == Conn::kWrite ? EPOLLOUT : EPOLLIN);
  }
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
        portLock_.Release();
        listenClosed_ = true;
        listenCv_.notify_all();
      }
    }
    if (forceClose_) {
      std::vector<uint64_t> ids;
      for (auto& [id, c] : loop.conns) {
        ids.push_back(id);
        if (c->phase == Conn::kWrite) LogCut(*c, "the service stopped");
      }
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
    if (!loop.awaitingUnit.empty()) TakeUnitsForWaiting(loop);
    const bool waiting = !loop.awaiting.empty() || !loop.awaitingUnit.empty();
    if (stopAccepting_ && open_ == 0 && !loop.listening && !waiting) break;
    // Those waiting for room are looked at again when a connection closes, and at least
    // this often, for their waits to end on time.
    const int n = ::epoll_wait(loop.epollFd, events, 256, waiting ? 20 : 100);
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

}  // namespace cv
