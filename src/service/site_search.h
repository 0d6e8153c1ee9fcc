// Bounds of the article search. A search reads published pages from disk, so one
// request could otherwise read a whole archive: the asked range of days, the widening
// ("nstep"), the pages and bytes read and the time spent are capped per request (a
// capped search says so on its page), and only a few searches run at once in the
// process (a request beyond that is answered 503 at once).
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
  int maxRunning = 2;                        // searches at once
  // Threads that read and match the pages of one search ahead of the walk that
  // counts and shows them (0: as many as the machine has cores, at most 4; 1: the
  // walk reads the pages itself).
  int readers = 0;
};

// A place among the searches running at once; false when `limit` are running.
class SearchSlot {
 public:
  explicit SearchSlot(int limit);
  ~SearchSlot();
  SearchSlot(const SearchSlot&) = delete;
  SearchSlot& operator=(const SearchSlot&) = delete;
  explicit operator bool() const { return held_; }

 private:
  bool held_ = false;
};

}  // namespace cv
