// Batches of pages for the classifier; see bayes_batch.h.
#include "classify/bayes_batch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <system_error>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "classify/bayes.h"
#include "platform/ordered_ahead.h"

namespace cv {

unsigned CBayesBatch::DefaultWorkers() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxWorkers);
}

// Worker threads that run one job at a time, each worker with its number.
class CBayesBatch::Pool {
 public:
  // Runs with the threads the system gives, at least one (else std::system_error).
  explicit Pool(unsigned workers) {
    for (unsigned k = 0; k < workers; ++k) {
      try {
        threads_.emplace_back([this, k] { Loop(k); });
      } catch (const std::system_error&) {
        if (threads_.empty()) throw;
        break;
      }
    }
  }
  ~Pool() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  unsigned Size() const { return static_cast<unsigned>(threads_.size()); }
  // Every worker runs `job` once; Wait returns when all have returned.
  void Start(std::function<void(unsigned worker)> job) {
    {
      std::lock_guard lock(mutex_);
      job_ = std::move(job);
      ++generation_;
      busy_ = Size();
    }
    wake_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return busy_ == 0; });
    job_ = nullptr;
  }

 private:
  void Loop(unsigned worker) {
    uint64_t seen = 0;
    for (;;) {
      std::function<void(unsigned)>* job = nullptr;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
        if (stop_) return;
        seen = generation_;
        job = &job_;
      }
      (*job)(worker);  // job_ stays as it is until every worker is done with it
      std::lock_guard lock(mutex_);
      if (--busy_ == 0) idle_.notify_all();
    }
  }

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::function<void(unsigned)> job_;
  uint64_t generation_ = 0;
  unsigned busy_ = 0;
  bool stop_ = false;
};

CBayesBatch::CBayesBatch(CBayesClassifier& classifier, unsigned workers)
    : classifier_(classifier), pool_(std::make_unique<Pool>(workers == 0 ? DefaultWorkers() : workers)) {}

CBayesBatch::~CBayesBatch() = default;

unsigned CBayesBatch::Workers() const { return pool_->Size(); }

namespace {

// A page between its worker and the calling thread.
struct PageSlot {
  std::vector<WordCountMap::value_type> entries;
  int32_t category = 0;    // scored on the worker
  bool scored = false;     // its class's buckets were scored
  uint64_t wordCount = 0;  // of the scored page
};

}  // namespace

// Pages 0..count-1 go through prepare(page, slot, worker) on worker threads, at most a
// window of pages ahead of the calling thread, which hands each to take(page, slot)
// in page order. An exception of either ends the run and is thrown here, once the
// workers have stopped.
template <typename Prepare, typename Take>
void CBayesBatch::Run(size_t count, Prepare prepare, Take take) {
  if (count == 0) return;
  OrderedAhead<PageSlot> ahead(count, std::max<size_t>(16, 4 * size_t{Workers()}), Workers(),
                               [&](size_t page, PageSlot& slot, unsigned worker) { prepare(page, slot, worker); });
  for (size_t page = 0; page < count; ++page) {
    take(page, ahead.Get(page));
    ahead.PassedBefore(page + 1);
  }
}

template <typename Job>
void CBayesBatch::OnWorkers(size_t count, Job job) {
  if (count == 0) return;
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::exception_ptr error;
  pool_->Start([&](unsigned worker) {
    for (size_t i; !stop.load(std::memory_order_relaxed) && (i = next.fetch_add(1)) < count;) {
      try {
        job(i, worker);
      } catch (...) {
        std::lock_guard lock(mutex);
        if (!error) error = std::current_exception();
        stop = true;
      }
    }
  });
  pool_->Wait();
  if (error) std::rethrow_exception(error);
}

// A page of learning between its tokenising and its merge.
struct CBayesBatch::LearnSlot {
  std::vector<WordCountMap::value_type> entries;
  int32_t largest = 0;  // LargestCount of the entries
  int64_t sum = 0;      // of the counts
  CBayesBucket* bucket = nullptr;
};

namespace {
// Pages tokenised ahead of their learning, per worker: enough that the workers seldom
// wait for one another at the end of a window, few enough that their token lists stay
// small beside the model.
constexpr size_t kLearnWindowPerWorker = 32;
}  // namespace

std::vector<bool> CBayesBatch::Learn(std::span<const BayesPage> pages) {
  std::vector<bool> learned(pages.size(), false);
  const auto tools = classifier_.Tools();
  if (!tools) {
    // Nothing can be tokenised: Learn gives its answer without a text.
    for (size_t i = 0; i < pages.size(); ++i) {
      const BayesPage& p = pages[i];
      learned[i] = classifier_.Learn(p.languageMode, p.text, p.reviewId, p.categoryId);
    }
    return learned;
  }
  std::vector<LearnSlot> slots(std::min(pages.size(), kLearnWindowPerWorker * Workers()));
  for (size_t first = 0; first < pages.size(); first += slots.size()) {
    const auto window = pages.subspan(first, std::min(slots.size(), pages.size() - first));
    OnWorkers(window.size(), [&](size_t k, unsigned) {
      LearnSlot& slot = slots[k];
      slot.entries.clear();
      tools->CountHashedEntries(window[k].languageMode, window[k].text, slot.entries);
      slot.largest = LargestCount(slot.entries);
      slot.sum = 0;
      for (const auto& e : slot.entries) slot.sum += e.second;
    });
    TakeInLearned(window, std::span(slots).first(window.size()), learned, first);
  }
  return learned;
}

void CBayesBatch::TakeInLearned(std::span<const BayesPage> pages, std::span<LearnSlot> slots,
                                std::vector<bool>& learned, size_t first) {
  std::lock_guard lock(classifier_.mutex_);
  if (!classifier_.enabled_) {
    // Learn answers true and changes nothing.
    std::fill(learned.begin() + static_cast<ptrdiff_t>(first),
              learned.begin() + static_cast<ptrdiff_t>(first + pages.size()), true);
    return;
  }
  // The pages one worker merges in their order: those of one bucket whose class keeps
  // its counts in the buckets (`whole` null), or all those of a class that does not
  // (learned whole into `whole`).
  struct Group {
    CBayesClass* whole = nullptr;
    std::vector<size_t> pages;
  };
  std::vector<Group> groups;
  std::unordered_map<const void*, size_t> groupOf;  // by bucket, or by class for `whole`
  auto groupFor = [&](const void* key, CBayesClass* whole) -> Group& {
    const auto [it, made] = groupOf.try_emplace(key, groups.size());
    if (made) groups.push_back({whole, {}});
    return groups[it->second];
  };
  auto merge = [&] {
    // The largest groups first, so that no worker starts a long one last.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const Group& a, const Group& b) { return a.pages.size() > b.pages.size(); });
    OnWorkers(groups.size(), [&](size_t g, unsigned) {
      for (const size_t k : groups[g].pages) {
        LearnSlot& slot = slots[k];
        if (groups[g].whole)
          groups[g].whole->LearnInto(*slot.bucket, slot.entries);
        else
          MergeWordCounts(slot.bucket->words, slot.entries);
      }
    });
    groups.clear();
    groupOf.clear();
  };
  for (size_t k = 0; k < pages.size(); ++k) {
    CBayesClass* cls = classifier_.FindClassLocked(pages[k].reviewId);
    LearnSlot& slot = slots[k];
    slot.bucket = cls ? cls->FindBucket(pages[k].categoryId) : nullptr;
    if (!slot.bucket) continue;
    learned[first + k] = true;
    classifier_.dirty_ = true;
    if (cls->CanLearnIntoBucketOnly(slot.largest)) {
      cls->CountIntoBucket(*slot.bucket, slot.largest, slot.sum);
      groupFor(slot.bucket, nullptr).pages.push_back(k);
    } else if (cls->WordsInBuckets()) {
      // The class adds up its buckets' counts, which must hold the pages before.
      merge();
      cls->LearnInto(*slot.bucket, slot.entries);
    } else {
      groupFor(cls, cls).pages.push_back(k);
    }
  }
  merge();
}

std::vector<int32_t> CBayesBatch::Classify(std::span<const BayesPage> pages, bool mayLearn) {
  std::vector<int32_t> categories(pages.size());
  // The classes are made in page order, as one Classify after another makes them;
  // a page Classify would not tokenise gets its default.
  std::vector<char> wanted(pages.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    wanted[i] = classifier_.PrepareToClassify(pages[i].reviewId);
    categories[i] = pages[i].categoryId;
  }
  const auto tools = classifier_.Tools();
  if (!tools) return categories;
  auto tokenise = [&](size_t i, PageSlot& slot) {
    slot.entries.clear();
    tools->CountHashedEntries(pages[i].languageMode, pages[i].text, slot.entries);
    SortByHash(slot.entries);
  };
  if (mayLearn) {
    // A page learned changes the scores of the pages after it: scoring stays here.
    Run(
        pages.size(),
        [&](size_t i, PageSlot& slot, unsigned) {
          if (wanted[i]) tokenise(i, slot);
        },
        [&](size_t i, PageSlot& slot) {
          if (wanted[i])
            categories[i] = classifier_.ClassifySorted(slot.entries, pages[i].reviewId, pages[i].categoryId, true);
        });
    return categories;
  }
  // Nothing changes the model: the workers score too, each with term caches of its own.
  // The buckets' priors are left as the last page scored in each class leaves them.
  std::vector<BayesTermCaches> caches(Workers());
  std::map<int32_t, uint64_t> lastScored;  // review -> word count of its last scored page
  Run(
      pages.size(),
      [&](size_t i, PageSlot& slot, unsigned worker) {
        slot.scored = false;
        if (!wanted[i]) return;
        tokenise(i, slot);
        slot.category = classifier_.ClassifySortedShared(slot.entries, pages[i].reviewId, pages[i].categoryId,
                                                         caches[worker], slot.scored);
        slot.wordCount = 0;
        for (const auto& e : slot.entries) slot.wordCount += static_cast<uint32_t>(e.second);
      },
      [&](size_t i, PageSlot& slot) {
        if (!wanted[i]) return;
        categories[i] = slot.category;
        if (slot.scored) lastScored[pages[i].reviewId] = slot.wordCount;
      });
  for (const auto& [reviewId, wordCount] : lastScored) classifier_.KeepPriorsOfScoring(reviewId, wordCount);
  return categories;
}

}  // namespace cv
