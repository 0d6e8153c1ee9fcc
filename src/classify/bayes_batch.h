// Learning and classifying many articles at once (the list's commands on selected
// rows): the pages are tokenised on a few worker threads, and the model and every
// result are those of handling one page after another. Only a window of pages is in
// flight at a time, so memory does not grow with the number of pages.
//
// Classifying takes the pages in on the calling thread in their own order. Learning
// takes in a window of tokenised pages at a time under the classifier's lock: while a
// review's word counts stay in its buckets, a page changes nothing but its bucket's
// counts and plain totals, so the totals are counted here in page order and the
// buckets' words are merged on the workers, each bucket's pages by one worker in
// their order. A page the bucket cannot take alone (a sum that could reach the limit
// of a count, a class whose counts were added up) is learned whole: on the calling
// thread when its class must first add up its buckets, else with the other pages of
// its class by one worker.
//
// The text tools are called from the workers at the same time; the standard ones
// keep their scratch per thread. Every step that reads or changes the model takes the
// classifier's lock, so other callers (the download worker) stay safe meanwhile.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace cv {

class CBayesClassifier;

// A page of a batch.
struct BayesPage {
  int languageMode = 0;
  std::string_view text;
  int32_t reviewId = 0;
  int32_t categoryId = 0;  // learning: the bucket; classifying: the default category
};

class CBayesBatch {
 public:
  static constexpr unsigned kMaxWorkers = 8;
  // The machine's cores, at least 1 and at most kMaxWorkers.
  static unsigned DefaultWorkers();

  // `workers` 0 takes DefaultWorkers(); the threads wait between batches.
  explicit CBayesBatch(CBayesClassifier& classifier, unsigned workers = 0);
  CBayesBatch(const CBayesBatch&) = delete;
  CBayesBatch& operator=(const CBayesBatch&) = delete;
  ~CBayesBatch();
  unsigned Workers() const;

  // CBayesClassifier::Learn of each page in turn: whether it was learned.
  std::vector<bool> Learn(std::span<const BayesPage> pages);
  // CBayesClassifier::Classify of each page in turn. Without `mayLearn` the model is
  // only read and the pages are scored on the workers too; with it each page is
  // scored after the one before was learned.
  std::vector<int32_t> Classify(std::span<const BayesPage> pages, bool mayLearn);

 private:
  class Pool;
  struct LearnSlot;
  template <typename Prepare, typename Take>
  void Run(size_t count, Prepare prepare, Take take);
  // job(i, worker) for i in 0..count-1 on the workers; a job's exception stops the
  // others' next jobs and is thrown here once all have stopped.
  template <typename Job>
  void OnWorkers(size_t count, Job job);
  // Learns tokenised pages into the model in page order (see above).
  void TakeInLearned(std::span<const BayesPage> pages, std::span<LearnSlot> slots, std::vector<bool>& learned,
                     size_t first);

  CBayesClassifier& classifier_;
  std::unique_ptr<Pool> pool_;
};

}  // namespace cv
