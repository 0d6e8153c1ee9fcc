// A connection's request read, run (on its loop or a worker) and answered: the reply
// written as the socket takes it, then the close (or a short linger).
#include <linux/sockios.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/epoll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "service/http_server.h"
#include "service/http_server_parts.h"
#include "service/site_helpers.h"

namespace cv {
namespace {

// Files from this size on go out corked (see WriteSome).
constexpr uint64_t kCorkFrom = 1u << 20;

}  // namespace

void HttpServer::LogFailure(Conn& c, int status) {
  if (!c.lineSeen) return;
  CServer& s = *c.server;
  s.SetStatus(status);
  s.Log().elapsedMs = s.Elapsed();
  s.LogRequest(s.Log());
}

namespace {

// The bytes of a reply handed to the kernel so far: what a worker passed on while the
// page was built, then the output and the file.
uint64_t Written(const CServer& s, size_t outPos, off_t fileOff) {
  return s.PassedOn() + outPos + static_cast<uint64_t>(fileOff);
}

}  // namespace

void HttpServer::LookAtClient(Conn& c, Clock::time_point now, uint64_t* queued) {
  c.lastLook = now;
  // What the kernel holds of the reply: sent and not yet acknowledged, or not sent yet.
  int held = 0;
  if (c.fd < 0 || ::ioctl(c.fd, SIOCOUTQ, &held) != 0 || held < 0) {
    if (queued) *queued = 0;
    return;
  }
  const uint64_t written = Written(*c.server, c.outPos, c.fileOff);
  const uint64_t unacknowledged = std::min<uint64_t>(static_cast<uint64_t>(held), written);
  if (queued) *queued = unacknowledged;
  if (written - unacknowledged > c.taken) {
    c.taken = written - unacknowledged;
    c.lastProgress = now;
    c.progressNs.store(Nanoseconds(now), std::memory_order_relaxed);
  }
}

std::chrono::nanoseconds HttpServer::WriteLimit(uint64_t queued) const {
  // As a write waited for its socket, for every whole KiB still to go, and at least the
  // floor.
  const auto perKiB = std::chrono::duration_cast<std::chrono::nanoseconds>(limits_.writeIdlePerKiB);
  return std::max<std::chrono::nanoseconds>(limits_.writeIdle, perKiB * static_cast<int64_t>(queued / 1024));
}

void HttpServer::LogCut(Conn& c, const std::string& why) {
  if (!c.lineSeen || !c.server) return;
  LookAtClient(c, Clock::now());
  CServer& s = *c.server;
  LogRecord record = s.Log();
  record.elapsedMs = s.Elapsed();
  const uint64_t size = s.PassedOn() + c.out.size() + c.fileSize;
  record.note = "(cut after " + std::to_string(c.taken) + " of " + std::to_string(size) + " bytes: " + why + ")";
  s.LogRequest(record);
}

void HttpServer::OnReadable(Conn& c) {
  char buf[16384];
  bool eof = false, unkept = false;
  size_t budget = 65536;  // per readiness, so one client cannot starve the others
  while (budget > 0) {
    const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
    if (n > 0) {
      budget -= std::min(budget, static_cast<size_t>(n));
      if (c.phase == Conn::kLinger) {
        c.discarded += static_cast<size_t>(n);
        if (c.discarded > (1u << 20)) eof = true;
      } else if (c.phase == Conn::kBody) {
        if (!c.server->Body().Append(buf, static_cast<size_t>(n))) eof = unkept = true;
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
      // A body cut short: no reply. Cut off by its client (it ended or reset the
      // connection), it is logged as the incomplete request it is; a body that could
      // not be kept is logged as before.
      LogFailure(c, unkept ? 404 : 400);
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
  // From here on the request may come to hold a file (its reply's, or its body spooled):
  // the descriptor is counted before, and when there is none the request waits for one.
  NoLongerWaiting(c);
  if (!TakeFileUnit(c)) {
    AwaitUnit(c);
    return;
  }
  Proceed(c);
}

bool HttpServer::TakeFileUnit(Conn& c) {
  if (c.units >= 2 || descriptors_->TakeForConnection()) {
    c.units = std::max<size_t>(c.units, 2);
    return true;
  }
  // The places are full: the room is made as for a newcomer. Closed on this loop, it is
  // there at once; closed by another loop, the request waits for it.
  if (ShedForRoom(*c.loop, 0, nullptr, true) != c.loop || !descriptors_->TakeForConnection()) return false;
  c.units = 2;
  return true;
}

void HttpServer::AwaitUnit(Conn& c) {
  c.awaitingUnit = true;
  c.loop->awaitingUnit.push_back({c.id, Clock::now()});
  c.loop->waitsForRoom = true;
  ++awaitingUnit_;
}

void HttpServer::TakeUnitsForWaiting(EventLoop& loop) {
  const auto now = Clock::now();
  while (!loop.awaitingUnit.empty()) {
    const EventLoop::AwaitingUnit next = loop.awaitingUnit.front();
    const auto it = loop.conns.find(next.id);
    Conn* c = it != loop.conns.end() && it->second->awaitingUnit ? it->second.get() : nullptr;
    if (c) {
      bool taken = c->units >= 2 || descriptors_->TakeForConnection();
      // None being made for every request and client waiting: room is made now.
      if (!taken && shedPending_.load() < awaitingUnit_.load() + awaitingPlace_.load())
        taken = ShedForRoom(loop, 0, nullptr, true) == &loop && descriptors_->TakeForConnection();
      if (!taken && now - next.since < limits_.placeWait) break;  // the rest came later
      c->awaitingUnit = false;
      if (taken) c->units = 2;
    }
    loop.awaitingUnit.pop_front();
    --awaitingUnit_;
    if (!c) continue;  // closed meanwhile
    if (c->units >= 2) Proceed(*c);
    else ReplyNow(*c, 503);  // no descriptor came for it in time: refused in the service's words
  }
  loop.waitsForRoom = !loop.awaiting.empty() || !loop.awaitingUnit.empty();
}

void HttpServer::Proceed(Conn& c) {
  CServer& s = *c.server;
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
  c.server->Body().Release();  // a spooled body's file is not needed any more
  CServer::ReplyFile file = c.server->TakeFile();
  c.fileFd = file.fd;
  c.fileSize = file.size;
  c.fileHolder = std::move(file.holder);
  if (c.fileFd >= 0 && !c.fileHolder) {
    ++files_;
    c.fileCount = &files_;
  } else {
    KeepUnits(c, 1);  // the reply is settled without a file of its own
  }
  c.lastProgress = c.lastLook = c.writeStart = Clock::now();
  c.writeLimit = limits_.writeIdle;
  c.taken = 0;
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
  // A write the socket took only part of has filled it: the rest waits until the socket
  // is writable again (see kUnsentAtMost), rather than being offered again at once for
  // the few bytes the kernel sent meanwhile. A write is no sign that the client takes
  // anything (the kernel takes a few hundred KiB of the reply whatever the client does):
  // it moves the reply's place among those that may be cut for room, not its time-out.
  const auto step = [&c](ssize_t n, size_t asked) {
    if (n > 0) {
      c.progressNs.store(Nanoseconds(Clock::now()), std::memory_order_relaxed);
      return static_cast<size_t>(n) < asked ? kBlocked : kAgain;
    }
    if (n < 0 && errno == EINTR) return kAgain;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kBlocked;
    // The socket failed, or the file shrank: the reply cannot be completed.
    c.dead = true;
    c.failure = n == 0 ? "the file ended before its length"
                : errno == EPIPE || errno == ECONNRESET ? "the client went"
                                                        : std::string("the connection failed: ") + std::strerror(errno);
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
    const size_t asked = c.out.size() - c.outPos;
    const ssize_t n = ::send(c.fd, c.out.data() + c.outPos, asked, MSG_NOSIGNAL | MSG_DONTWAIT | more);
    if (n > 0) c.outPos += static_cast<size_t>(n);
    if (!more && c.outPos == c.out.size()) return whole();
    if (!more) notLastAfterAll();
    if (const int s = step(n, asked); s != kAgain) return s == kFailed && failed();
  }
  for (uint64_t left; (left = fileLeft()) > 0;) {
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(left, 1 << 20));
    const bool last = chunk == left;
    if (last) beforeLastWrite();
    const ssize_t n = ::sendfile(c.fd, c.fileFd, &c.fileOff, chunk);
    if (last && fileLeft() == 0) return whole();
    if (last) notLastAfterAll();
    if (const int s = step(n, chunk); s != kAgain) return s == kFailed && failed();
  }
  GiveSlotBack(c);
  return whole();
}

void HttpServer::CutReply(Conn& c) {
  // The close resets the connection: what the reply left in the socket is dropped at
  // once instead of going on to the client after the cut, and the client learns of it.
  if (c.fd < 0) return;
  const linger abort{1, 0};
  ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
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
  if (!c->failure.empty()) LogCut(*c, c->failure);
  c->CloseFile();
  KeepUnits(*c, 1);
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
        // The kernel is asked what the client has taken now and then, and again before
        // a cut: the reply is cut once its client has taken nothing for the limit of
        // what the kernel still holds for it.
        if (now - c.lastLook >= limits_.writeIdle / 4 || now - c.lastProgress > c.writeLimit) {
          uint64_t queued = 0;
          LookAtClient(c, now, &queued);
          c.writeLimit = WriteLimit(queued);
          cut = now - c.lastProgress > c.writeLimit;
        }
        if (cut) {
          CutReply(c);
          char idle[32];
          std::snprintf(idle, sizeof idle, "%.1f", std::chrono::duration<double>(now - c.lastProgress).count());
          LogCut(c, std::string("nothing taken for ") + idle + " s");
        }
        break;
      case Conn::kLinger:
        cut = now > c.lingerUntil;
        break;
      case Conn::kBusy:
        break;
    }
    if (cut) {
      if (c.phase == Conn::kHead) LogFailure(c);
      else if (c.phase == Conn::kBody) LogFailure(c, 408);  // it did not come in time
      expired.push_back(id);
    }
  }
  for (auto id : expired) Drop(loop, id);
}

}  // namespace cv
