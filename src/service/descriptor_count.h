// Every descriptor the web service holds, counted in one place, and the connection cap
// set from that count, so that the process never reaches its limit of open files.
//
// Set aside when the server starts, whatever its clients do ("own"): what the process
// holds already (standard streams, log, settings, web root), the event loops' epoll and
// wake-up descriptors, the listening sockets and the port's lock, what a request being
// run may open besides its reply (a search's folders and pages, an upload's folder and
// file, a day page being built), one client per loop just accepted and not yet placed
// or refused, and a small margin.
//
// The rest is the clients' and is counted as it is taken:
//  - a connection holds its socket, and from the moment its request is complete one more
//    for the file it may come to hold (its reply's file or its spooled body), until its
//    reply is settled: then only what it really holds;
//  - a client waiting for a place holds its socket;
//  - a day page kept between publications holds its in-memory file.
// Connections and kept pages never take the last quarter of the clients' descriptors:
// that is the waiting room, where clients that find every place taken wait while one is
// made for them (the server refuses a client only when the waiting room is full and no
// room is coming: see HttpServer).
//
// The count never goes below zero: a give-back of more than is held (a fault of the
// server's bookkeeping) gives back only what is held, is counted as an overdraft, and is
// reported once per count, so a fault of that kind cannot turn the count over to its
// highest and have every client refused.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace cv {

// Reported once per count, at its first overdraft.
inline constexpr uint32_t kEvCountOverdrawn = 0xC000000F;

struct DescriptorPlan {
  uint64_t limit = 0;      // the process's limit of open files (0: none known)
  size_t own = 0;          // held whatever the clients do (see the top)
  size_t clients = 0;      // for connections, their files, waiting clients and kept pages
  size_t waitingRoom = 0;  // of those, never taken by connections or kept pages
  size_t places = 0;       // connections at most (each holds at least its socket)
};

class DescriptorCount {
 public:
  // The descriptors of a server's own: epoll and wake-up per loop, a listening socket
  // per loop and the shared one, the port's lock.
  static size_t ServerOwn(int loops);
  // What a server of `loops` loops and `workers` workers sets aside, in a process that
  // has `open` descriptors open when it starts (its own among them).
  static size_t OwnFor(int loops, int workers, size_t open);
  // The plan at `limit` with `own` set aside and at most `maxConnections` connections.
  static DescriptorPlan PlanFor(uint64_t limit, size_t own, size_t maxConnections);
  // The plan when the clients' descriptors are given directly (`clients`, 0: no bound).
  static DescriptorPlan PlanForClients(size_t clients, size_t maxConnections);
  // How many descriptors the process has open now.
  static size_t OpenNow();

  void SetPlan(const DescriptorPlan& plan);
  const DescriptorPlan& Plan() const { return plan_; }

  // A client's socket while it waits for a place, when the waiting room has room (every
  // client accepted is counted so before it is placed).
  bool TakeWaiting();
  void LeaveWaiting();
  // A waiting client takes a place (its socket's descriptor goes with it), when one is
  // free.
  bool PlaceWaiting();
  // Whether a place is free now, or would be once `closing` connections being closed
  // (each with at least its socket) are gone.
  bool PlaceFree(size_t closing = 0) const;
  // One more descriptor for a connection (its file), when the places have room.
  bool TakeForConnection();
  // A connection gives `count` descriptors back; `leaves`: it has closed.
  void GiveBack(size_t count, bool leaves);
  // A kept page's file, when the places have room.
  bool TakeKeptPage();
  void LeaveKeptPage();

  // Out of descriptors all the same (another part of the process, or a limit lowered
  // from outside): the clients' share becomes what they hold now less `room`, until
  // Restore.
  void Lower(size_t room);
  void Restore();
  bool Lowered() const { return lowered_.load(std::memory_order_relaxed); }

  size_t Connections() const { return connections_.load(std::memory_order_relaxed); }
  size_t Waiting() const { return Unpack(units_.load(std::memory_order_relaxed)).waiting; }
  // Descriptors the clients hold now (connections, their files, waiting clients, kept
  // pages), at most their share.
  size_t Held() const;
  // The connections that fit now (the plan's places, fewer while lowered).
  size_t Places() const;
  // The clients' share now (the plan's, less while lowered).
  size_t Clients() const { return clients_.load(std::memory_order_relaxed); }

  // Give-backs of more than was held, by this count and by every count of the process
  // (the service's tests fail on any).
  size_t Overdrafts() const { return overdrafts_.load(std::memory_order_relaxed); }
  static size_t OverdraftsInProcess();

 private:
  struct Units {
    size_t placed;   // connections' sockets and files, kept pages
    size_t waiting;  // clients waiting for a place
  };
  static Units Unpack(uint64_t v) { return {static_cast<size_t>(v & 0xFFFFFFFFu), static_cast<size_t>(v >> 32)}; }
  static uint64_t Pack(Units u) { return static_cast<uint64_t>(u.placed) | (static_cast<uint64_t>(u.waiting) << 32); }
  // Takes `placed` and `waiting` (either may be negative) when the result keeps to the
  // share; false and nothing taken otherwise.
  bool Change(int64_t placed, int64_t waiting);
  // A give-back of more than was held (`what`, with the count as it was): counted, and
  // reported the first time.
  void Overdrawn(const std::string& what);

  DescriptorPlan plan_;
  std::atomic<size_t> clients_{SIZE_MAX}, waitingRoom_{0};
  std::atomic<uint64_t> units_{0};
  std::atomic<size_t> connections_{0};
  std::atomic<bool> lowered_{false};
  std::atomic<size_t> overdrafts_{0};
};

}  // namespace cv
