// The web service's HTTP server: a few event loops (epoll, one per core up to eight)
// that accept clients and read each request until it is complete, and a bounded pool
// of worker threads that run complete requests. The port is listened on by a group of
// sockets: one that every loop watches (the first idle loop takes each client) and one
// of its own per loop, for the clients whose connection begins on the loop's processor.
// While the server holds at most one connection (a connection whose reply's last bytes
// are going out does not count: its client may already come back), the group sends each
// new one to the loop on the processor it began on, and that loop keeps to its
// processor, so a lone client is served without waking another processor for each
// request (over loopback, the wake-ups cost more than the reply). From the second
// connection on, every new one goes to the shared socket and the loops run anywhere,
// until the server has held at most one connection for half a second. A second server
// on the port is refused. A
// request the site marks as quick (a file or a built-in page) runs on its loop at
// once, without the hand-over to a worker. Slow clients only hold a connection
// record, never a worker or a loop: the header block must arrive within a total
// deadline, a body at a minimum rate, and a reply is cut once its client has taken
// nothing of it for a while (10 s for every KiB the kernel still holds for it, at least
// 60 s), as the client's acknowledgements show: the service itself writes again only
// for every ~96 KiB the client takes.
// A reply leaves little unsent in the kernel at a time (a write waits until its client
// has taken half of it), so a reply its client does not read holds some 340 KiB of
// kernel memory, not the megabytes the kernel would queue by itself.
// When every worker is busy and the queue is full, a request is answered 503 at once;
// so is a client beyond the limit of connections one peer address may hold at a time,
// so that one client cannot take every slot. Every descriptor the server holds is
// counted in one place (DescriptorCount), and the connections it holds at once follow
// from that count, so the process never reaches its limit of open files. A client that
// finds every place taken waits for one in the waiting room (a quarter of the clients'
// descriptors), and a place is made for it at once: the connection that has waited
// longest for its request is closed, else a reply waiting for its client is cut, taken
// first from the address that holds the most replies (a newcomer from an address that
// holds its share already takes nobody's place), and reset. While room is being made
// and the waiting room is full, further clients stay in the backlog, and so they do
// while its last descriptor is counted for a client another loop is about to accept
// (this loop may have taken that very client first). A client is
// refused, with a 503 that says when to come back, only when the waiting room is full
// and no room is coming, when its address holds its share, when it came before every
// connection still waiting for its request (the longest wait goes first), or when no
// place came within its wait. Should the descriptors run out all the
// same (the limit lowered from outside), a loop stops watching the listening sockets
// until a connection closes or a short back-off passes (instead of being woken for it
// again at once), the clients' share is lowered to what is held, and the episode is
// reported once.
// Replies are written by the worker when the socket takes them at once, otherwise by
// the event loop. One request per connection; the connection closes after the reply
// (lingering briefly when the client may still be sending, so it reads the reply).
#pragma once
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "service/descriptor_count.h"
#include "service/http_request.h"
#include "service/port_lock.h"
#include "service/server_core.h"

namespace cv {

// Reported once per episode of running out of descriptors.
inline constexpr uint32_t kEvOutOfDescriptors = 0xC000000E;

struct ServerLimits {
  RequestLimits request;
  std::chrono::milliseconds headerDeadline{20000};  // request line and header block, in total
  std::chrono::milliseconds bodyGrace{20000};       // the body rate is checked from then on
  uint64_t minBodyRate = 4096;                      // bytes per second, averaged over the body
  // A reply is cut once its client has taken nothing of it (as the client's
  // acknowledgements show, not the service's writes) for writeIdlePerKiB for every KiB
  // the kernel still holds for it, and at least writeIdle.
  std::chrono::milliseconds writeIdle{60000};
  std::chrono::milliseconds writeIdlePerKiB{10000};
  // Out of descriptors all the same, with no client waiting for a place: a reply stalled
  // this long, or running this long, may be cut. (For a client waiting for a place, a
  // reply waiting for its client is cut at once.)
  std::chrono::milliseconds replyStall{2000};
  std::chrono::milliseconds replyDeadline{300000};
  // A client past the cap waits this long at most for a place before it is refused, and
  // so does a complete request for the descriptor of the file it may come to hold.
  std::chrono::milliseconds placeWait{3000};
  // The clients' share of the descriptors (see DescriptorCount); 0: planned from the
  // process's limit of open files when the server starts.
  size_t maxDescriptors = 0;
  std::chrono::milliseconds linger{2000};
  int loops = 0;  // event loops; 0: one per core, at most eight
  int LoopCount() const;
  int workers = 8;
  size_t queue = 64;
  // Requests that wait for a turn of their own once a worker takes them (searches) may
  // queue past a full queue, this many at most: their own wait bounds them, and they
  // are refused in their own words when it runs out.
  size_t turnQueue = 0;
  size_t maxConnections = 4096;  // open connections of every client together
  size_t maxPerClient = 64;  // open connections of one peer address; 0: no limit
  std::string spoolFolder;  // large bodies go to unlinked files here ("" = /tmp)
  std::function<void()> replySent;  // tests: runs right after the write of a reply's last byte
  // tests: runs when a loop has counted the descriptor of a client it is about to accept,
  // just before the accept
  std::function<void()> acceptCounted;
};

class HttpServer {
 public:
  // Makes the connection object of a new client (it takes the site's snapshot).
  using Factory = std::function<std::unique_ptr<CServer>()>;

  HttpServer(ServerLimits limits, Factory factory);
  ~HttpServer();  // stops and waits (see Shutdown)
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and listens, with a backlog as deep as the system allows (the original 5
  // drops clients under any load, and even 511 overflows in a burst of connects).
  // `address` is dotted IPv4; port 0 lets the system choose. False with `error`.
  bool Listen(const std::string& address, uint16_t port, std::string& error);
  uint16_t Port() const { return port_; }
  // Plans the descriptors (see ServerLimits::maxDescriptors), starts the event loops and
  // the workers.
  void Start();
  // Stops accepting; requests already accepted go on.
  void StopAccepting();
  // True once no connection is left after StopAccepting.
  bool Finished() const { return finished_; }
  // Stops accepting, waits up to `grace` for open connections, closes the rest and
  // joins every thread.
  void Shutdown(std::chrono::milliseconds grace);

  size_t OpenConnections() const { return open_; }
  // The connections held at most: what the descriptors allow (fewer while they run short).
  size_t ConnectionCap() const { return descriptors_->Places(); }
  // Files of their own that replies in progress hold open.
  size_t OpenReplyFiles() const { return files_; }
  // Clients waiting for a place now.
  size_t AwaitingPlace() const { return awaitingPlace_; }
  // Loops that have stopped accepting for now (their clients stay in the backlog until
  // room comes).
  size_t LoopsNotAccepting() const { return static_cast<size_t>(pausedLoops_.load()); }
  // Replies that have filled what their socket takes and wait for their clients.
  size_t RepliesWaitingForClients();
  // The count of the clients' descriptors; kept pages are counted in it too.
  const std::shared_ptr<DescriptorCount>& Descriptors() const { return descriptors_; }

 private:
  struct Conn;
  struct EventLoop;
  void Run(EventLoop& loop);
  void Accept(EventLoop& loop, int listenFd, bool drain);
  // A descriptor counted by Accept for a client it is about to accept (see
  // acceptsInFlight_), until Settle or the end of the scope.
  class AcceptInFlight {
   public:
    AcceptInFlight(HttpServer& server, bool on) : server_(server), on_(on) {}
    ~AcceptInFlight();
    AcceptInFlight(const AcceptInFlight&) = delete;
    AcceptInFlight& operator=(const AcceptInFlight&) = delete;
    void Settle();

   private:
    HttpServer& server_;
    bool on_;
  };
  // Sets the group's choice of socket for new connections: by processor, or all to the
  // shared socket. False when the system refused it.
  bool SteerByProcessor(bool byProcessor);
  // Keeps the calling loop to its processor, or lets it run anywhere again.
  void KeepToProcessor(EventLoop& loop);
  // Has the loop watch the shared listening socket and its own (where it has one).
  void WatchListeningSockets(EventLoop& loop);
  void OnReadable(Conn& c);
  void OnWritable(Conn& c);
  void HeadComplete(Conn& c);
  // A complete request's descriptor for the file it may come to hold (its reply's or its
  // spooled body's), room made for it when the places are full; false when it has to
  // wait for one (listed on its loop, see TakeUnitsForWaiting).
  bool TakeFileUnit(Conn& c);
  void AwaitUnit(Conn& c);
  // The requests on this loop waiting for a descriptor get one as room comes, oldest
  // first; those whose wait ran out are refused.
  void TakeUnitsForWaiting(EventLoop& loop);
  // The request, its head complete and its descriptors held: its body is read, or it runs.
  void Proceed(Conn& c);
  // Gives a connection's descriptors back down to `keep`.
  void KeepUnits(Conn& c, size_t keep);
  // Room was given back: loops with clients or requests waiting for it look again.
  void RoomMade();
  void Dispatch(std::unique_ptr<Conn> c);
  void Worker();
  // Runs the request and starts its reply, on a worker or on the connection's loop.
  void Process(std::unique_ptr<Conn> c, bool onLoop);
  void ReplyNow(Conn& c, int status);       // a fixed reply from the loop
  void StartWriting(std::unique_ptr<Conn> c);
  void TakeReply(Conn& c);  // moves the request's reply into the connection
  // Writes what the socket takes; true when the whole reply is out.
  bool WriteSome(Conn& c);
  void Cork(Conn& c, bool on);
  // A reply cut before its end: its connection is reset when it closes.
  void CutReply(Conn& c);
  void FinishReply(std::unique_ptr<Conn> c, bool fromLoop);
  void HandBack(std::unique_ptr<Conn> c);  // from a worker to the connection's loop
  void CloseFd(Conn& c);
  void Drop(EventLoop& loop, uint64_t id);
  void Arm(Conn& c, uint32_t events);
  void Sweep(EventLoop& loop);
  void Wake(EventLoop& loop);
  // Logs a request that did not come whole: 404 for one cut off in its head; for one
  // cut off in its body, 400 when the client ended it, 408 when the service did.
  void LogFailure(Conn& c, int status = 404);
  // A reply that did not reach its end: the bytes its client took, of how many, and
  // why, in a line of its own after the request's.
  void LogCut(Conn& c, const std::string& why);
  // Asks the kernel how much of the reply the client has taken (what it acknowledged);
  // the reply's clock of progress moves when that grew. `queued`: what the kernel
  // still holds for the client.
  void LookAtClient(Conn& c, std::chrono::steady_clock::time_point now, uint64_t* queued = nullptr);
  // How long a reply whose client takes nothing may wait, with `queued` bytes still
  // held for it by the kernel.
  std::chrono::nanoseconds WriteLimit(uint64_t queued) const;
  // Counts a connection of `peer` (an IPv4 address as sent); false, and nothing
  // counted, when that address already holds its share.
  bool TakePeerSlot(uint32_t peer);
  // Counts a connection that was counted before and gave its slot back for a moment,
  // whatever the share.
  void RetakePeerSlot(uint32_t peer);
  void ReleasePeerSlot(uint32_t peer);
  // The connections open from this address now.
  size_t PeerConnections(uint32_t peer);
  void GiveSlotBack(Conn& c);  // the connection's slot, once
  void PrunePeers();  // forgets addresses that hold no connection
  // Arms the connection for the rest of its request; it may be shed meanwhile.
  void AwaitRequest(Conn& c);
  void NoLongerWaiting(Conn& c);
  // The connections open, less those whose reply's last bytes are going out: the client
  // of such a one may connect again before it is closed, and is still a lone client.
  size_t Busy() const;
  void Finishing(Conn& c, bool finishing);
  // Room for a newcomer from `peer` (0: room for none in particular): the connection
  // waiting longest for its request, else the reply the rules at the top give up first;
  // none for a newcomer whose address holds its share of the replies in progress
  // already. `atOnce`: a client waits for the room, so a reply waiting for its client
  // may be cut however short its stall. The loop that owns what was closed, or null.
  // `overShare`, when given, is set when the newcomer's address holds its share.
  EventLoop* ShedForRoom(EventLoop& here, uint32_t peer, bool* overShare, bool atOnce);
  // A place for a client just accepted, which holds a waiting client's descriptor
  // (true), made for it at once when one can be closed on this loop. False: it waits
  // (`waits`) or is to be refused.
  bool PlaceFor(EventLoop& loop, int fd, const sockaddr_in& peer, uint64_t id, uint64_t order, bool& waits);
  // A client past the cap waits on this loop for a place; the loop takes the waiting in,
  // oldest first, as places come, and refuses those whose wait ran out (and, when the
  // server closes what is left, all of them). A client that came before every connection
  // still waiting for its request is the one that has waited longest: when room has to
  // be made it is refused, not placed in a younger one's stead.
  // `stuck`: nothing could be closed for it.
  void AwaitPlace(EventLoop& loop, int fd, const sockaddr_in& peer, uint64_t id, uint64_t order, bool stuck);
  void TakeInAwaiting(EventLoop& loop);
  // Makes the connection of an accepted client and reads its request.
  void TakeIn(EventLoop& loop, int fd, const sockaddr_in& peer, uint64_t id, uint64_t order);
  // A reply that has to wait for its client is listed among those that may be cut
  // for room; and taken off the list when it ends or is closed.
  void ParkWriter(Conn& c);
  void UnparkWriter(Conn& c);
  EventLoop* ShedStalledWriter(EventLoop& here, uint32_t peer, bool* overShare, std::chrono::milliseconds stall);
  // Whether a client (its place in the order clients came, and its id) came before every
  // connection now waiting for its request.
  bool ComesBeforeEveryWaiting(uint64_t order, uint64_t id);
  // Takes in the connections other threads handed to the loop.
  void TakeInbox(EventLoop& loop);
  // Closes the connection that has waited longest for its request: on this loop at
  // once, on another by asking it. The loop that owns it, or null when none waits.
  EventLoop* ShedOldest(EventLoop& here);
  void Shed(EventLoop& loop, uint64_t id);  // on the loop that owns it
  // An accept failed for want of descriptors (or memory): lowers the clients' share,
  // sheds until a place is free in it and pauses the loop's listening. True when a
  // descriptor was freed here already.
  bool ShortOfDescriptors(EventLoop& loop, int error);
  void PauseAccepting(EventLoop& loop);
  void ResumeAccepting(EventLoop& loop);
  void EndShortageWhenRoomy();  // from the first loop's sweep

  ServerLimits limits_;
  Factory factory_;
  int listenFd_ = -1;  // the shared listening socket, the last of the port's group
  int ownSockets_ = 0;  // loops with a listening socket of their own
  cpu_set_t allowed_;  // the processors the service may run on
  PortLock portLock_;   // keeps other servers of the same user off the port
  std::mutex steerMutex_;
  std::atomic<bool> byProcessor_{false};
  // Set when the loops go back to sharing: the loops' own backlogs may still hold clients
  // that came before any client of the shared socket, and are taken first.
  std::atomic<bool> ownBacklogs_{false};
  // While at most one client is connected, new connections go to the loop on the
  // processor they begin on; from the second at once the loops share them again. Steered
  // back once the server has held at most one connection for a while.
  std::atomic<int64_t> lastCrowded_{0};  // steady clock, nanoseconds
  uint16_t port_ = 0;
  std::vector<std::unique_ptr<EventLoop>> loops_;
  std::vector<std::thread> workers_;
  std::atomic<bool> stopAccepting_{false}, forceClose_{false}, finished_{false}, started_{false};
  std::atomic<size_t> open_{0};
  std::atomic<size_t> finishing_{0};  // see Busy
  std::atomic<uint64_t> nextId_{16};
  std::atomic<int> runningLoops_{0};

  // Open connections by peer address. A known address is counted under the shared
  // side of the lock, so the loops do not wait for one another; a new address is added
  // alone, and addresses left with no connection are forgotten from time to time.
  std::shared_mutex peersMutex_;
  std::unordered_map<uint32_t, std::atomic<size_t>> peers_;

  // Connections waiting for the rest of their request, in the order they came (by
  // Conn::order, then id), with the loop that owns each: the ones to shed when the
  // server is full.
  std::mutex waitingMutex_;
  std::map<std::pair<uint64_t, uint64_t>, EventLoop*> waiting_;
  std::atomic<size_t> shedPending_{0};  // asked of another loop, not yet done

  // Replies waiting for their clients, by id: the ones that may be cut for room.
  std::mutex writersMutex_;
  std::map<uint64_t, Conn*> writers_;
  std::atomic<size_t> files_{0};  // reply files of their own held open

  std::shared_ptr<DescriptorCount> descriptors_ = std::make_shared<DescriptorCount>();
  // Running short of descriptors all the same: when an accept last failed for want of
  // them, and whether an episode is going on.
  std::atomic<int64_t> lastShortage_{0};  // steady clock, nanoseconds
  std::atomic<bool> short_{false};
  std::chrono::steady_clock::time_point roomySince_{};  // first loop only
  std::atomic<int> pausedLoops_{0};
  // Descriptors counted by loops for clients they are about to accept, whose clients
  // have not yet been accepted and seen wait, placed or refused (or found missing).
  std::atomic<size_t> acceptsInFlight_{0};

  std::mutex queueMutex_;
  std::condition_variable queueCv_;
  std::deque<std::unique_ptr<Conn>> queue_;
  size_t busy_ = 0;
  size_t turnQueued_ = 0;  // queued past a full queue (under queueMutex_)
  std::atomic<size_t> awaitingPlace_{0};  // clients waiting for a place, every loop
  // Of them, those for which nothing could be closed: when every one is so, no place
  // and no room is coming, and the waiting room is really full.
  std::atomic<size_t> stuck_{0};
  std::atomic<size_t> awaitingUnit_{0};   // requests waiting for a descriptor, every loop
  bool workersStop_ = false;

  std::mutex listenMutex_;
  std::condition_variable listenCv_;
  int listeningLoops_ = 0;  // loops still watching the listening socket
  bool listenClosed_ = false;
};

}  // namespace cv
