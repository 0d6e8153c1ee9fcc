// Work on items 0..count-1 done on a few threads ahead of a caller that takes the
// results in item order: a search reading pages ahead of the walk that shows them, a
// classifier tokenising pages ahead of the model that takes them in.
//
// The threads prepare items in order, each into a slot of a ring, at most `ahead`
// items past the last one the caller let go (PassedBefore), so memory stays bounded
// whatever the count. A slot is reused for a later item, so the caller keeps no
// reference to an item it has let go, and `prepare` sets every part of the slot it
// hands on (what it does not set holds a former item's, e.g. buffers to reuse).
//
// When the system gives no thread at all, Get prepares the item itself on the
// calling thread (thread number 0), so the results are the same either way.
#pragma once
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace cv {

template <typename Slot>
class OrderedAhead {
 public:
  // prepare(item, slot, thread): `thread` is below the number of threads started.
  using Prepare = std::function<void(size_t item, Slot& slot, unsigned thread)>;

  OrderedAhead(size_t count, size_t ahead, unsigned threads, Prepare prepare)
      : count_(count),
        slots_(std::max<size_t>(1, std::min(ahead, count))),
        readyItem_(slots_.size(), 0),
        prepare_(std::move(prepare)) {
    for (unsigned t = 0; t < threads; ++t) {
      try {
        threads_.emplace_back([this, t] { Run(t); });
      } catch (const std::system_error&) {
        break;  // the threads started do the work, or Get does it alone
      }
    }
  }
  ~OrderedAhead() { Stop(); }
  OrderedAhead(const OrderedAhead&) = delete;
  OrderedAhead& operator=(const OrderedAhead&) = delete;

  // Threads started (each thread number is below it); 0 when Get prepares the items.
  unsigned Threads() const { return static_cast<unsigned>(threads_.size()); }

  // The slot of `item` once prepared; `item` is at or after the last PassedBefore.
  // Throws what the preparing of an item threw (the threads stop at the first).
  Slot& Get(size_t item) {
    Slot& slot = slots_[item % slots_.size()];
    if (threads_.empty()) {
      prepare_(item, slot, 0);
      return slot;
    }
    std::unique_lock<std::mutex> hold(lock_);
    ready_.wait(hold, [&] { return error_ || readyItem_[item % slots_.size()] == item + 1; });
    if (error_) std::rethrow_exception(error_);
    return slot;
  }

  // The caller is done with every item before `item`: their slots may take later ones.
  void PassedBefore(size_t item) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (item <= passed_) return;
      passed_ = item;
    }
    room_.notify_all();
  }

 private:
  void Run(unsigned thread) {
    for (;;) {
      size_t item;
      {
        std::unique_lock<std::mutex> hold(lock_);
        room_.wait(hold, [&] { return stop_ || next_ >= count_ || next_ < passed_ + slots_.size(); });
        if (stop_ || next_ >= count_) return;
        item = next_++;
      }
      try {
        prepare_(item, slots_[item % slots_.size()], thread);
      } catch (...) {
        {
          std::lock_guard<std::mutex> hold(lock_);
          if (!error_) error_ = std::current_exception();
          stop_ = true;
        }
        room_.notify_all();
        ready_.notify_all();
        return;
      }
      {
        std::lock_guard<std::mutex> hold(lock_);
        readyItem_[item % slots_.size()] = item + 1;
      }
      ready_.notify_all();
    }
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    room_.notify_all();
    for (auto& t : threads_) t.join();
    threads_.clear();
  }

  const size_t count_;
  std::vector<Slot> slots_;
  std::vector<size_t> readyItem_;  // per slot: 1 + the item it holds, once prepared
  const Prepare prepare_;
  std::mutex lock_;
  std::condition_variable ready_, room_;
  size_t next_ = 0, passed_ = 0;
  bool stop_ = false;
  std::exception_ptr error_;
  std::vector<std::thread> threads_;
};

}  // namespace cv
