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
// deadline, a body at a minimum rate, and a reply that makes no progress is dropped.
// When every worker is busy and the queue is full, a request is answered 503 at once;
// so is a client beyond the limit of connections one peer address may hold at a time,
// so that one client cannot take every slot. When the server holds as many connections
// as it may (its cap, or what its descriptors allow), the connections still waiting for
// their request are closed, oldest first, to make room for a new client; one that is
// being answered is never cut, and with nothing to close the newcomer gets 503.
// Out of descriptors, a loop stops watching the listening sockets until a connection
// closes or a short back-off passes (instead of being woken for it again at once), the
// cap is lowered to what the descriptors hold, and the episode is reported once.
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

#include "service/http_request.h"
#include "service/server_core.h"

namespace cv {

// Reported once per episode of running out of descriptors.
inline constexpr uint32_t kEvOutOfDescriptors = 0xC000000E;

struct ServerLimits {
  RequestLimits request;
  std::chrono::milliseconds headerDeadline{20000};  // request line and header block, in total
  std::chrono::milliseconds bodyGrace{20000};       // the body rate is checked from then on
  uint64_t minBodyRate = 4096;                      // bytes per second, averaged over the body
  std::chrono::milliseconds writeIdle{60000};       // a reply that makes no progress this long
  // When room is short: a reply stalled this long, or running this long, may be cut.
  std::chrono::milliseconds replyStall{2000};
  std::chrono::milliseconds replyDeadline{300000};
  // A client past the cap while nothing may be cut for it yet (the replies under way
  // have not stalled long enough) waits this long for a place before it is refused.
  std::chrono::milliseconds placeWait{3000};
  size_t maxDescriptors = 0;  // descriptors for connections and their files; 0: not known
  std::chrono::milliseconds linger{2000};
  int loops = 0;  // event loops; 0: one per core, at most eight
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
};

class HttpServer {
 public:
  // Makes the connection object of a new client (it takes the site's snapshot).
  using Factory = std::function<std::unique_ptr<CServer>()>;

  HttpServer(ServerLimits limits, Factory factory);
  ~HttpServer();  // stops and waits (see Shutdown)
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and listens (backlog 511; the original 5 drops clients under any load).
  // `address` is dotted IPv4; port 0 lets the system choose. False with `error`.
  bool Listen(const std::string& address, uint16_t port, std::string& error);
  uint16_t Port() const { return port_; }
  // Starts the event loop and the workers.
  void Start();
  // Stops accepting; requests already accepted go on.
  void StopAccepting();
  // True once no connection is left after StopAccepting.
  bool Finished() const { return finished_; }
  // Stops accepting, waits up to `grace` for open connections, closes the rest and
  // joins every thread.
  void Shutdown(std::chrono::milliseconds grace);

  size_t OpenConnections() const { return open_; }
  // The connections held at most: the configured cap, lower while descriptors are short.
  size_t ConnectionCap() const { return std::min(limits_.maxConnections, descriptorCap_.load()); }
  // Files of their own that replies in progress hold open.
  size_t OpenReplyFiles() const { return files_; }

 private:
  struct Conn;
  struct EventLoop;
  void Run(EventLoop& loop);
  void Accept(EventLoop& loop, int listenFd, bool drain);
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
  void FinishReply(std::unique_ptr<Conn> c, bool fromLoop);
  void HandBack(std::unique_ptr<Conn> c);  // from a worker to the connection's loop
  void CloseFd(Conn& c);
  void Drop(EventLoop& loop, uint64_t id);
  void Arm(Conn& c, uint32_t events);
  void Sweep(EventLoop& loop);
  void Wake(EventLoop& loop);
  void LogFailure(Conn& c);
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
  // The connections open, less those another loop has been asked to shed.
  size_t Held() const;
  // The connections open, less those whose reply's last bytes are going out: the client
  // of such a one may connect again before it is closed, and is still a lone client.
  size_t Busy() const;
  void Finishing(Conn& c, bool finishing);
  // More connections, or descriptors, held than the server may hold now.
  bool OverCap() const;
  // Room for a newcomer from `peer` (0: room for none in particular): the connection
  // waiting longest for its request, else the reply the rules at the top give up first;
  // none for a newcomer whose address holds its share of the replies in progress
  // already. The loop that owns what was closed, or null.
  // `overShare`, when given, is set when the newcomer's address holds its share.
  EventLoop* ShedForRoom(EventLoop& here, uint32_t peer, bool* overShare = nullptr);
  // A client past the cap with nobody to make room for it yet waits on this loop for a
  // place (false: too many wait already); the loop takes the waiting in, oldest first,
  // as places come, and refuses those whose wait ran out (all of them taken in, cap or
  // not, once the server stops accepting).
  bool AwaitPlace(EventLoop& loop, int fd, const sockaddr_in& peer, uint64_t order);
  void TakeInAwaiting(EventLoop& loop);
  // Makes the connection of an accepted client and reads its request.
  void TakeIn(EventLoop& loop, int fd, const sockaddr_in& peer, uint64_t id, uint64_t order);
  // A reply that has to wait for its client is listed among those that may be cut
  // for room; and taken off the list when it ends or is closed.
  void ParkWriter(Conn& c);
  void UnparkWriter(Conn& c);
  EventLoop* ShedStalledWriter(EventLoop& here, uint32_t peer, bool* overShare = nullptr);
  // Whether a client (its place in the order clients came, and its id) came before every
  // connection now waiting for its request.
  bool ComesBeforeEveryWaiting(uint64_t order, uint64_t id);
  // Takes in the connections other threads handed to the loop.
  void TakeInbox(EventLoop& loop);
  // Closes the connection that has waited longest for its request: on this loop at
  // once, on another by asking it. The loop that owns it, or null when none waits.
  EventLoop* ShedOldest(EventLoop& here);
  void Shed(EventLoop& loop, uint64_t id);  // on the loop that owns it
  // An accept failed for want of descriptors (or memory): lowers the cap, sheds down to
  // it and pauses the loop's listening. True when a descriptor was freed here already.
  bool ShortOfDescriptors(EventLoop& loop, int error);
  void PauseAccepting(EventLoop& loop);
  void ResumeAccepting(EventLoop& loop);
  void EndShortageWhenRoomy();  // from the first loop's sweep

  ServerLimits limits_;
  Factory factory_;
  int listenFd_ = -1;  // the shared listening socket, the last of the port's group
  int ownSockets_ = 0;  // loops with a listening socket of their own
  cpu_set_t allowed_;  // the processors the service may run on
  int portLock_ = -1;   // keeps other servers off the port (see TakePort)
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

  // Running short of descriptors: the descriptors they allow (none known: the largest
  // number), when an accept last failed for want of them, and whether an episode is
  // going on.
  std::atomic<size_t> descriptorCap_{SIZE_MAX};
  std::atomic<int64_t> lastShortage_{0};  // steady clock, nanoseconds
  std::atomic<bool> short_{false};
  std::chrono::steady_clock::time_point roomySince_{};  // first loop only
  std::atomic<int> pausedLoops_{0};

  std::mutex queueMutex_;
  std::condition_variable queueCv_;
  std::deque<std::unique_ptr<Conn>> queue_;
  size_t busy_ = 0;
  size_t turnQueued_ = 0;  // queued past a full queue (under queueMutex_)
  std::atomic<size_t> awaitingPlace_{0};  // clients waiting for a place, every loop
  bool workersStop_ = false;

  std::mutex listenMutex_;
  std::condition_variable listenCv_;
  int listeningLoops_ = 0;  // loops still watching the listening socket
  bool listenClosed_ = false;
};

}  // namespace cv
