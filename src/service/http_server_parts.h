// The parts of the web service's HTTP server that its source files share: an event
// loop and a connection. http_server.cpp starts, runs and stops the loops and the
// workers; http_admission.cpp decides which clients get a place, which wait for one and
// which are refused, and what is closed to make room; http_serving.cpp reads requests,
// runs them and writes their replies.
#pragma once
#include <netinet/in.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "service/http_server.h"

namespace cv {

using Clock = std::chrono::steady_clock;

inline int64_t Nanoseconds(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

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
    uint64_t id, order;
    Clock::time_point since;
    bool stuck;  // nothing could be closed for it when it last asked (counted in stuck_)
  };
  std::deque<Awaiting> awaiting;
  // Complete requests waiting for the descriptor of their file, in the order they came.
  struct AwaitingUnit {
    uint64_t id;
    Clock::time_point since;
  };
  std::deque<AwaitingUnit> awaitingUnit;
  // Either list is not empty: a connection closing anywhere wakes the loop.
  std::atomic<bool> waitsForRoom{false};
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
  Clock::time_point accepted, bodyStart, lingerUntil;
  // A reply's progress, as its client's acknowledgements show: the bytes the client has
  // taken, when that last grew, and when the kernel was last asked; how long the reply
  // may wait for it to grow, from what the kernel held for the client then.
  uint64_t taken = 0;
  Clock::time_point lastProgress, lastLook;
  std::chrono::nanoseconds writeLimit{0};
  // Why a reply could not be completed (the client went, ...), for its log line.
  std::string failure;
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
  bool awaitingUnit = false;  // its request waits for the descriptor of its file
  // Descriptors counted for it (DescriptorCount): its socket, and the one for its file
  // from the moment its request is complete until its reply is settled (then only when
  // it holds a file).
  size_t units = 0;
  // Listed among the replies waiting for their client; cleared, under the list's lock,
  // by the loop that takes it off to cut it.
  std::atomic<bool> parked{false};
  // The moment of the reply's last progress (steady clock, nanoseconds): a write of the
  // service, or the client seen taking more; for the loop that looks for a stalled
  // reply to cut.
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

}  // namespace cv
