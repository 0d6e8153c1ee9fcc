#include "service/descriptor_count.h"

#include <dirent.h>

#include <algorithm>

#include "service/request_log.h"

namespace cv {
namespace {

std::atomic<size_t> g_overdrafts{0};

}  // namespace

size_t DescriptorCount::OverdraftsInProcess() { return g_overdrafts.load(std::memory_order_relaxed); }

void DescriptorCount::Overdrawn(const std::string& what) {
  g_overdrafts.fetch_add(1, std::memory_order_relaxed);
  if (overdrafts_.fetch_add(1, std::memory_order_relaxed) == 0)
    ReportEvent(EventType::kError, kEvCountOverdrawn,
                "the count of the clients' descriptors was given back more than it held (" + what +
                    "): counted as none held; further such give-backs are not reported");
}

size_t DescriptorCount::ServerOwn(int loops) {
  const size_t n = static_cast<size_t>(std::max(loops, 1));
  return 2 * n + (n + 1) + 1;
}

size_t DescriptorCount::OwnFor(int loops, int workers, size_t open) {
  // Before the server's own, the process holds its standard streams, log, settings, web
  // root and the system log's socket: 16 at most, unless more were open at its start.
  const size_t before = std::max<size_t>(open, 16 + ServerOwn(loops));
  // A request being run on a worker may hold 8 besides its connection's two (a search's
  // folders, three at most, and its pages, one per reader thread and the walk's); a loop
  // holds one client it has accepted and not yet placed or refused; 8 more to spare.
  return before + static_cast<size_t>(std::max(workers, 1)) * 8 + static_cast<size_t>(std::max(loops, 1)) + 8;
}

DescriptorPlan DescriptorCount::PlanFor(uint64_t limit, size_t own, size_t maxConnections) {
  DescriptorPlan plan = PlanForClients(limit > own ? static_cast<size_t>(std::min<uint64_t>(limit - own, SIZE_MAX / 2)) : 0,
                                       maxConnections);
  plan.limit = limit;
  plan.own = own;
  return plan;
}

DescriptorPlan DescriptorCount::PlanForClients(size_t clients, size_t maxConnections) {
  DescriptorPlan plan;
  // A process with hardly more descriptors than its own still takes one client at a
  // time (it may then run short, and says so).
  plan.clients = std::max<size_t>(clients, 2);
  plan.waitingRoom = plan.clients / 4;
  plan.places = std::max<size_t>(1, std::min(maxConnections, plan.clients - plan.waitingRoom));
  return plan;
}

size_t DescriptorCount::OpenNow() {
  size_t count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return 0;
  while (const dirent* e = ::readdir(dir))
    if (e->d_name[0] != '.') ++count;
  ::closedir(dir);
  return count > 0 ? count - 1 : 0;  // the listing's own
}

void DescriptorCount::SetPlan(const DescriptorPlan& plan) {
  plan_ = plan;
  Restore();
}

bool DescriptorCount::Change(int64_t placed, int64_t waiting) {
  // Read with acquire: a caller told that nothing is left sees what the taker of the
  // last descriptor did before taking it.
  uint64_t was = units_.load(std::memory_order_acquire);
  for (;;) {
    const Units u = Unpack(was);
    // Never below zero: a give-back of more than is held gives back what is held.
    const int64_t p = std::max(placed, -static_cast<int64_t>(u.placed));
    const int64_t w = std::max(waiting, -static_cast<int64_t>(u.waiting));
    const Units next{static_cast<size_t>(static_cast<int64_t>(u.placed) + p),
                     static_cast<size_t>(static_cast<int64_t>(u.waiting) + w)};
    const size_t clients = clients_.load(std::memory_order_relaxed);
    const size_t room = waitingRoom_.load(std::memory_order_relaxed);
    // Only what grows is held to the share: giving back is always allowed.
    if (p > 0 && next.placed > clients - std::min(room, clients)) return false;
    if (p + w > 0 && next.placed + next.waiting > clients) return false;
    if (units_.compare_exchange_weak(was, Pack(next), std::memory_order_acq_rel, std::memory_order_acquire)) {
      if (p != placed || w != waiting)
        Overdrawn(std::to_string(u.placed) + " placed and " + std::to_string(u.waiting) + " waiting, " +
                  std::to_string(-placed) + " and " + std::to_string(-waiting) + " given back");
      return true;
    }
  }
}

bool DescriptorCount::TakeWaiting() { return Change(0, 1); }

void DescriptorCount::LeaveWaiting() { Change(0, -1); }

bool DescriptorCount::PlaceWaiting() {
  // Counted before the cap is looked at, so that loops placing clients at the same time
  // cannot both take the last place.
  if (connections_.fetch_add(1, std::memory_order_acq_rel) + 1 > plan_.places || !Change(1, -1)) {
    connections_.fetch_sub(1, std::memory_order_acq_rel);
    return false;
  }
  return true;
}

bool DescriptorCount::PlaceFree(size_t closing) const {
  const Units u = Unpack(units_.load(std::memory_order_relaxed));
  const size_t clients = clients_.load(std::memory_order_relaxed);
  const size_t room = std::min(waitingRoom_.load(std::memory_order_relaxed), clients);
  const size_t placed = u.placed > closing ? u.placed - closing : 0;
  return connections_.load(std::memory_order_relaxed) < plan_.places + closing && placed + 1 <= clients - room &&
         placed + u.waiting + 1 <= clients;
}

bool DescriptorCount::TakeForConnection() { return Change(1, 0); }

void DescriptorCount::GiveBack(size_t count, bool leaves) {
  if (count > 0) Change(-static_cast<int64_t>(count), 0);
  if (!leaves) return;
  for (size_t was = connections_.load(std::memory_order_relaxed);;) {
    if (was == 0) return Overdrawn("a connection left, with none counted");
    if (connections_.compare_exchange_weak(was, was - 1, std::memory_order_acq_rel, std::memory_order_relaxed)) return;
  }
}

bool DescriptorCount::TakeKeptPage() { return Change(1, 0); }

void DescriptorCount::LeaveKeptPage() { Change(-1, 0); }

void DescriptorCount::Lower(size_t room) {
  const size_t held = Held();
  const size_t clients = std::max<size_t>(held > room ? held - room : 1, 2);
  for (size_t was = clients_.load(); clients < was && !clients_.compare_exchange_weak(was, clients);) {
  }
  waitingRoom_ = clients_.load() / 4;
  lowered_ = true;
}

void DescriptorCount::Restore() {
  clients_ = plan_.clients;
  waitingRoom_ = plan_.waitingRoom;
  lowered_ = false;
}

size_t DescriptorCount::Held() const {
  const Units u = Unpack(units_.load(std::memory_order_relaxed));
  return u.placed + u.waiting;
}

size_t DescriptorCount::Places() const {
  const size_t clients = clients_.load(std::memory_order_relaxed);
  const size_t room = std::min(waitingRoom_.load(std::memory_order_relaxed), clients);
  return std::max<size_t>(1, std::min(plan_.places, clients - room));
}

}  // namespace cv
