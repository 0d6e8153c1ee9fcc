// Which clients get a place, which wait for one and which are refused; what is closed
// to make room (connections still waiting for their request, stalled replies); the
// share of one address; running short of descriptors.
#include <arpa/inet.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "service/http_server.h"
#include "service/http_server_parts.h"
#include "service/request_log.h"

namespace cv {
namespace {

// A loop that could not accept for want of descriptors waits this long before trying
// again, unless a connection closes first.
constexpr auto kAcceptBackoff = std::chrono::milliseconds(100);
// A shortage of descriptors is over, and the lowered cap lifted, once no accept has
// failed for this long and the server has then held well below the cap for as long
// again.
constexpr auto kShortageEnds = std::chrono::seconds(10);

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

HttpServer::AcceptInFlight::~AcceptInFlight() { Settle(); }

void HttpServer::AcceptInFlight::Settle() {
  if (!on_) return;
  on_ = false;
  --server_.acceptsInFlight_;
  // A loop that found no descriptor left meanwhile stopped accepting: it looks again.
  if (server_.pausedLoops_.load() > 0)
    for (auto& other : server_.loops_)
      if (other->acceptPaused.load()) server_.Wake(*other);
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
    // A client accepted holds its socket at least while it waits for a place: the
    // descriptor is counted before the accept. With none left while room is being made
    // (connections being closed by other loops, places free that clients waiting are
    // about to take, clients waiting that will have room made for them), the clients
    // stay in the backlog until it is made, rather than being refused meanwhile; with
    // none left and none coming, the client is taken only to be refused.
    // So do they while another loop holds a descriptor counted for a client it has not
    // yet accepted, or not yet seen wait, placed or refused: this loop may have taken
    // that very client first, and the descriptor then comes back; refused now, a client
    // would be turned away with room left in the waiting room.
    ++acceptsInFlight_;  // before the count, so that a loop finding none left sees it
    const bool held = descriptors_->TakeWaiting();
    if (!held) --acceptsInFlight_;
    AcceptInFlight inFlight(*this, held);
    if (!held && !drain) {
      const bool roomComing = shedPending_.load() > 0 || descriptors_->PlaceFree() ||
                              stuck_.load() < awaitingPlace_.load();
      if (roomComing || acceptsInFlight_.load() > 0) {
        PauseAccepting(loop);
        // What was in flight may have settled before this loop stopped accepting, with
        // no loop stopped to wake then: it looks again at once.
        if (!roomComing && acceptsInFlight_.load() == 0) Wake(loop);
        return;
      }
    }
    if (held && limits_.acceptCounted) limits_.acceptCounted();
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0 && held) descriptors_->LeaveWaiting();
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
    if (!held || !TakePeerSlot(address)) {
      if (held) descriptors_->LeaveWaiting();
      RefuseAtOnce(fd);
      continue;
    }
    // A second client (another is held already): the loops share the new connections
    // again.
    const bool crowded = Busy() > 0;
    if (crowded) {
      lastCrowded_ = Nanoseconds(Clock::now());
      if (byProcessor_) SteerByProcessor(false);
    }
    const uint64_t id = nextId_++;
    // A lone client came just now; among others, when its first bytes came.
    const uint64_t order = crowded ? ArrivalOf(fd) : SystemNow();
    bool waits = false;
    const bool placed = PlaceFor(loop, fd, peer, id, order, waits);
    if (!placed && !waits) descriptors_->LeaveWaiting();
    inFlight.Settle();  // it waits, has its place, or its descriptor is back
    if (!placed) {
      if (waits) continue;
      ReleasePeerSlot(address);
      RefuseAtOnce(fd);
      continue;
    }
    // Clients that came together while new connections went by processor wait in this
    // loop's own backlog: they are taken at once, in the order they came.
    if (crowded && listenFd != listenFd_) more = true;
    TakeIn(loop, fd, peer, id, order);
  }
}

bool HttpServer::PlaceFor(EventLoop& loop, int fd, const sockaddr_in& peer, uint64_t id, uint64_t order, bool& waits) {
  // Taken in the count before anything else is looked at, so that loops accepting at
  // the same time cannot both take the last place.
  if (descriptors_->PlaceWaiting()) return true;
  // Every place taken: one is made for the newcomer at once, unless it came before every
  // connection waiting for its request (a client that waited in a backlog): then it is
  // the one that has waited longest, and it is the one that goes.
  if (ComesBeforeEveryWaiting(order, id)) return false;
  bool overShare = false;
  const EventLoop* owner = ShedForRoom(loop, peer.sin_addr.s_addr, &overShare, true);
  // Closed here: the place is free now. Closed by another loop: the place comes when it
  // has closed it, and the newcomer waits for it meanwhile.
  if (owner == &loop && descriptors_->PlaceWaiting()) return true;
  if (overShare) return false;
  AwaitPlace(loop, fd, peer, id, order, owner == nullptr);
  waits = true;
  return false;
}

void HttpServer::TakeIn(EventLoop& loop, int fd, const sockaddr_in& peer, uint64_t id, uint64_t order) {
  // No TCP_NODELAY: every reply ends with the close, which sends what is left at
  // once, and a head written before a file waits for it anyway.
  ++open_;
  auto c = std::make_unique<Conn>();
  c->id = id;
  c->order = order;
  c->loop = &loop;
  c->fd = fd;
  c->units = 1;  // its place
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

void HttpServer::AwaitPlace(EventLoop& loop, int fd, const sockaddr_in& peer, uint64_t id, uint64_t order,
                            bool stuck) {
  if (stuck) ++stuck_;
  ++awaitingPlace_;
  loop.awaiting.push_back({fd, peer, id, order, Clock::now(), stuck});
  loop.waitsForRoom = true;
}

void HttpServer::TakeInAwaiting(EventLoop& loop) {
  const auto now = Clock::now();
  const bool closing = forceClose_.load();
  while (!loop.awaiting.empty()) {
    EventLoop::Awaiting& next = loop.awaiting.front();
    const uint32_t address = next.peer.sin_addr.s_addr;
    bool placed = !closing && descriptors_->PlaceWaiting(), goes = false;
    // No place yet, and none being made for every client waiting: one is made for this
    // one now, unless it is the one that has waited longest, or its address holds its
    // share; then no place will be made for it.
    if (!placed && !closing && shedPending_.load() < awaitingPlace_.load()) {
      goes = ComesBeforeEveryWaiting(next.order, next.id);
      const EventLoop* owner = goes ? nullptr : ShedForRoom(loop, address, &goes, true);
      placed = owner == &loop && descriptors_->PlaceWaiting();
      if (!goes && next.stuck != (owner == nullptr)) {
        next.stuck = owner == nullptr;
        if (next.stuck) ++stuck_;
        else --stuck_;
      }
    }
    if (!placed && !goes && !closing && now - next.since < limits_.placeWait) break;  // the rest came later
    const EventLoop::Awaiting done = next;
    loop.awaiting.pop_front();
    --awaitingPlace_;
    if (done.stuck) --stuck_;
    if (placed) {
      TakeIn(loop, done.fd, done.peer, done.id, done.order);
      continue;
    }
    descriptors_->LeaveWaiting();
    ReleasePeerSlot(address);
    RefuseAtOnce(done.fd);
  }
  loop.waitsForRoom = !loop.awaiting.empty() || !loop.awaitingUnit.empty();
}

void HttpServer::RoomMade() {
  if (awaitingPlace_.load(std::memory_order_relaxed) == 0 && awaitingUnit_.load(std::memory_order_relaxed) == 0 &&
      pausedLoops_.load(std::memory_order_relaxed) == 0)
    return;
  // Those waiting for room look again, and a loop that stopped accepting for want of it
  // accepts again.
  for (auto& loop : loops_)
    if (loop->waitsForRoom.load(std::memory_order_relaxed) || loop->acceptPaused.load(std::memory_order_relaxed))
      Wake(*loop);
}

void HttpServer::KeepUnits(Conn& c, size_t keep) {
  if (c.units <= keep) return;
  descriptors_->GiveBack(c.units - keep, false);
  c.units = keep;
  RoomMade();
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
    descriptors_->GiveBack(c.units, true);
    c.units = 0;
    RoomMade();
  }
}

void HttpServer::Drop(EventLoop& loop, uint64_t id) {
  const auto it = loop.conns.find(id);
  if (it == loop.conns.end()) return;
  CloseFd(*it->second);
  loop.conns.erase(it);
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

HttpServer::EventLoop* HttpServer::ShedForRoom(EventLoop& here, uint32_t peer, bool* overShare, bool atOnce) {
  if (EventLoop* owner = ShedOldest(here)) return owner;
  return ShedStalledWriter(here, peer, overShare, atOnce ? std::chrono::milliseconds(0) : limits_.replyStall);
}

void HttpServer::ParkWriter(Conn& c) {
  if (c.parked.load(std::memory_order_relaxed)) return;
  std::lock_guard lock(writersMutex_);
  writers_.emplace(c.id, &c);
  c.parked = true;
}

size_t HttpServer::RepliesWaitingForClients() {
  std::lock_guard lock(writersMutex_);
  return writers_.size();
}

void HttpServer::UnparkWriter(Conn& c) {
  if (!c.parked.load(std::memory_order_relaxed)) return;
  // Under the list's lock: a loop choosing a reply to cut reads the listed ones.
  std::lock_guard lock(writersMutex_);
  writers_.erase(c.id);
  c.parked = false;
}

HttpServer::EventLoop* HttpServer::ShedStalledWriter(EventLoop& here, uint32_t peer, bool* overShare,
                                                     std::chrono::milliseconds minStall) {
  const int64_t now = Nanoseconds(Clock::now());
  const int64_t stall = std::chrono::nanoseconds(minStall).count();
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
    CutReply(c);  // a stalled reply, logged when it was made; the cut is logged too
    LogCut(c, "closed to make room for another client");
    Drop(loop, id);
    return;
  }
  if (c.phase != Conn::kHead && c.phase != Conn::kBody) return;
  c.waiting = false;  // no longer listed
  if (c.phase == Conn::kHead && c.lineSeen) c.server->SetHead(c.head);
  LogFailure(c, c.phase == Conn::kBody ? 408 : 404);  // as a request cut off at its deadline
  Drop(loop, id);
}

bool HttpServer::ShortOfDescriptors(EventLoop& loop, int error) {
  if (error != EMFILE && error != ENFILE) return false;  // out of memory: only the pause
  lastShortage_ = Nanoseconds(Clock::now());
  // The clients' share becomes what they hold, less some room for what the requests
  // open; the rest of the process holds more than was counted on.
  const size_t held = descriptors_->Held();
  descriptors_->Lower(8 + held / 16);
  if (!short_.exchange(true))
    ReportEvent(EventType::kError, kEvOutOfDescriptors,
                std::string("out of descriptors (") + std::strerror(error) + ") with " + std::to_string(open_.load()) +
                    " connections open and " + std::to_string(files_.load()) +
                    " reply files: connections still waiting for their request are closed, oldest first, then "
                    "stalled replies, to hold at most " + std::to_string(descriptors_->Clients()) +
                    " descriptors for the clients for now");
  // Room is made until a place is free (those asked of other loops counted as closed).
  bool freedHere = false;
  while (!descriptors_->PlaceFree(shedPending_.load())) {
    const EventLoop* owner = ShedForRoom(loop, 0, nullptr, false);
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

void HttpServer::EndShortageWhenRoomy() {
  if (!short_) return;
  const auto now = Clock::now();
  const size_t held = descriptors_->Held(), share = descriptors_->Clients();
  const bool roomy = held + held / 8 < share &&
                     Nanoseconds(now) - lastShortage_ >= std::chrono::nanoseconds(kShortageEnds).count();
  if (!roomy) {
    roomySince_ = {};
    return;
  }
  if (roomySince_ == Clock::time_point{}) roomySince_ = now;
  if (now - roomySince_ < kShortageEnds) return;
  descriptors_->Restore();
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

}  // namespace cv
