// Bounds of the article search. A search reads published pages from disk, so one
// request could otherwise read a whole archive: the asked range of days, the widening
// ("nstep"), the pages and bytes read and the time spent are capped per request (a
// capped search says so on its page), and only as many searches as the machine has
// cores run at once in the process: a search beyond that waits a short while for its
// turn in a bounded queue, and is answered 503 (with Retry-After and a page saying so)
// only when the queue is full or its wait runs out.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace cv {

struct SearchLimits {
  int maxDays = 366;                         // days of the asked range; older days are left out
  int maxStep = 31;                          // days the folder window widens at each end
  size_t maxFiles = 50000;                   // pages read to match
  uint64_t maxBytes = 1ull << 30;            // bytes read to match
  std::chrono::milliseconds maxTime{10000};  // reading and matching
  int maxRunning = 0;                        // searches at once (0: one a core)
  std::chrono::milliseconds maxWait{2000};   // a search's wait for its turn
  int maxWaiting = 64;                       // searches waiting for their turn
  // Threads that read and match the pages of one search ahead of the walk that
  // counts and shows them (0: as many as the machine has cores, at most 4; 1: the
  // walk reads the pages itself).
  int readers = 0;
};

// The searches that may run at once for a limit (0: one a core).
int SearchesAtOnce(int limit);

// A place among the searches running at once: taken at once when one is free, else
// after waiting up to `wait` among at most `maxWaiting` others; false when none came.
class SearchSlot {
 public:
  explicit SearchSlot(int limit, std::chrono::milliseconds wait = std::chrono::milliseconds(0), int maxWaiting = 0);
  ~SearchSlot();
  SearchSlot(const SearchSlot&) = delete;
  SearchSlot& operator=(const SearchSlot&) = delete;
  explicit operator bool() const { return held_; }

 private:
  bool held_ = false;
};

}  // namespace cv
