// The web service's HTTP server: one listening socket, a few event loops (epoll, one
// per core up to eight) that accept clients and read each request until it is
// complete, and a bounded pool of worker threads that run complete requests. A
// request the site marks as quick (a file or a built-in page) runs on its loop at
// once, without the hand-over to a worker. Slow clients only hold a connection
// record, never a worker or a loop: the header block must arrive within a total
// deadline, a body at a minimum rate, and a reply that makes no progress is dropped.
// When every worker is busy and the queue is full, a request is answered 503 at once;
// so is a client beyond the connection limit, or beyond the limit of connections one
// peer address may hold at a time, so that one client cannot take every slot.
// Replies are written by the worker when the socket takes them at once, otherwise by
// the event loop. One request per connection; the connection closes after the reply
// (lingering briefly when the client may still be sending, so it reads the reply).
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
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

struct ServerLimits {
  RequestLimits request;
  std::chrono::milliseconds headerDeadline{20000};  // request line and header block, in total
  std::chrono::milliseconds bodyGrace{20000};       // the body rate is checked from then on
  uint64_t minBodyRate = 4096;                      // bytes per second, averaged over the body
  std::chrono::milliseconds writeIdle{60000};       // a reply that makes no progress this long
  std::chrono::milliseconds linger{2000};
  int loops = 0;  // event loops; 0: one per core, at most eight
  int workers = 8;
  size_t queue = 64;
  size_t maxConnections = 4096;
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

 private:
  struct Conn;
  struct EventLoop;
  void Run(EventLoop& loop);
  void Accept(EventLoop& loop, bool drain);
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
  void GiveSlotBack(Conn& c);  // the connection's slot, once
  void PrunePeers();  // forgets addresses that hold no connection

  ServerLimits limits_;
  Factory factory_;
  int listenFd_ = -1;
  uint16_t port_ = 0;
  std::vector<std::unique_ptr<EventLoop>> loops_;
  std::vector<std::thread> workers_;
  std::atomic<bool> stopAccepting_{false}, forceClose_{false}, finished_{false}, started_{false};
  std::atomic<size_t> open_{0};
  std::atomic<uint64_t> nextId_{16};
  std::atomic<int> runningLoops_{0};

  // Open connections by peer address. A known address is counted under the shared
  // side of the lock, so the loops do not wait for one another; a new address is added
  // alone, and addresses left with no connection are forgotten from time to time.
  std::shared_mutex peersMutex_;
  std::unordered_map<uint32_t, std::atomic<size_t>> peers_;

  std::mutex queueMutex_;
  std::condition_variable queueCv_;
  std::deque<std::unique_ptr<Conn>> queue_;
  size_t busy_ = 0;
  bool workersStop_ = false;

  std::mutex listenMutex_;
  std::condition_variable listenCv_;
  int listeningLoops_ = 0;  // loops still watching the listening socket
  bool listenClosed_ = false;
};

}  // namespace cv
