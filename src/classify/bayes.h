// The learning classifier: a naive-Bayes text classifier kept separately for every
// press review. A review's class holds one bucket of learned word counts per
// category; a new article of the review goes to the bucket whose words fit it best.
//
// Invariants: every class made by AddClass or read from "bayes.cfg" has a bucket for
// category 0 ("Nessuna"); review id 0 never has a reachable class; the id maps of
// classes and buckets follow every change of their vectors (for repeated ids the
// later entry wins): an append adds its entry, other changes rebuild them. Every
// operation of CBayesClassifier holds its lock, so the download worker may classify
// while the user teaches the classifier. Scores are always finite: no input makes a
// logarithm of 0 or an overflowing product.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "classify/services.h"
#include "classify/word_counts.h"

namespace cv {

class CCategoryData;

// One category inside a review's class.
struct CBayesBucket {
  int32_t categoryId = 0;
  uint32_t wordTotal = 0;      // sum of the counts in `words`
  uint32_t documentCount = 0;  // documents learned into it
  double boost = 1.0;
  uint32_t cut = 0;  // word-limit divisor; 0 = no limit
  WordCountMap words;
  double lastPrior = 0.0;  // prior term of its last scoring (informational)

  // The word terms ln(count * boost / wordTotal) of ScoreBucket by count, kept while
  // the word total and the boost stay as they were when computed (NaN: not yet).
  struct TermCache {
    uint32_t wordTotal = 0;
    double boost = 0.0;
    std::vector<double> terms;
  } termCache;
};

// One press review's classifier.
class CBayesClass {
 public:
  static constexpr uint32_t kStatusAutomatic = 1;  // classify new articles
  static constexpr uint32_t kStatusLearning = 2;   // learn from automatic results

  int32_t reviewId = 0;
  uint32_t status = 0;
  std::vector<CBayesBucket> buckets;  // creation order
  WordCountMap words;                 // every word learned for the review
  uint32_t wordTotal = 0;             // W
  uint32_t documentCount = 0;         // D

  CBayesBucket* FindBucket(int32_t categoryId);
  const CBayesBucket* FindBucket(int32_t categoryId) const;
  // Appends a bucket with the defaults (boost 1, cut 0, empty), or the one given, and
  // maps its id to it.
  CBayesBucket& AppendBucket(int32_t categoryId);
  CBayesBucket& AppendBucket(CBayesBucket&& bucket);
  void RebuildBucketMap();
  // Empties every learned count (class and buckets); boosts, cuts, ids and status stay.
  void Reset();
  // Adds a document map to the review-wide counts and to a bucket of this class.
  void LearnInto(CBayesBucket& bucket, const WordCountMap& doc);
  // The same for a document as entries of distinct hashes.
  void LearnInto(CBayesBucket& bucket, std::span<const WordCountMap::value_type> entries);
  // While the review-wide counts are the sum of the buckets' counts (a new or reset
  // class, a class read from a file, as long as it only learns) and no sum can reach
  // the limit of a count, they are left in the buckets: classifying and saving need
  // only their total, and learning then counts each word once instead of twice. They
  // are added up when first needed (forgetting, moving, merging a bucket, a copy for
  // the caller, a sum that could reach the limit). `bound` is at least every sum.
  void LeaveWordsToTheBuckets(int64_t bound) {
    wordsInBuckets_ = true;
    bucketSumBound_ = bound;
  }
  // Adds up the counts that were left, if any.
  void TakeWordsFromTheBuckets();
  bool WordsInBuckets() const { return wordsInBuckets_; }

  // LearnInto in two steps, for a batch that merges the documents of different
  // buckets on different threads. While the counts are left to the buckets, a
  // document whose largest count (LargestCount) is `largest` can be learned into a
  // bucket alone when it keeps every sum below the limit of a count. CountIntoBucket
  // then takes in the totals of such a document (`sum`: the sum of its counts), and
  // the caller merges its counts into the bucket's words (MergeWordCounts) before the
  // bucket is used otherwise, in the order of the documents.
  bool CanLearnIntoBucketOnly(int32_t largest) const;
  void CountIntoBucket(CBayesBucket& bucket, int32_t largest, int64_t sum);

 private:
  // LearnInto while the review-wide counts stay in the buckets; false (nothing done)
  // when they cannot.
  template <typename Doc>
  bool LearnIntoBucketOnly(CBayesBucket& bucket, const Doc& doc);

  std::map<int32_t, size_t> bucketIndex_;
  bool wordsInBuckets_ = false;  // `words` lacks the kept buckets' counts
  int64_t bucketSumBound_ = 0;   // no word's sum over the buckets is above it
};

// The largest count of a document, or 0 when it has no count or some count is not
// above 0 (such a document is not learned into its bucket alone).
int32_t LargestCount(std::span<const WordCountMap::value_type> entries);

// Score of a bucket for a document map (hash -> count), given the review's word total
// W. Sets the bucket's last prior except when the bucket has no words (-1 000 000).
// The word terms are added in ascending hash order.
double ScoreBucket(CBayesBucket& bucket, uint32_t reviewWordTotal, const WordCountMap& doc);
// The same for a document already in ascending hash order (WordCountMap::Sorted).
double ScoreSortedDocument(CBayesBucket& bucket, uint32_t reviewWordTotal,
                           const std::vector<WordCountMap::value_type>& sortedDoc);
// The category of the best eligible bucket (more than 2 documents, category not -1;
// a later bucket wins only with a strictly greater score), or -1 when none is.
int32_t BestBucket(CBayesClass& cls, const WordCountMap& doc);
// The same for a document already in ascending hash order.
int32_t BestBucketOfSorted(CBayesClass& cls, const std::vector<WordCountMap::value_type>& sortedDoc);
// Turns words into hash counts: each word folded, hashed, map[h] = count (a later
// word with the same hash replaces the count). Empties `words`.
void HashWords(WordMap& words, WordCountMap& hashes, const ClassifierTextTools& tools);

class CBayesBatch;

// Term caches of scoring kept apart from the buckets', for a thread that scores while
// others may score the same buckets (batch classification without learning).
struct BayesTermCaches {
  CBayesBucket::TermCache& For(const CBayesBucket& bucket);

 private:
  std::map<const CBayesBucket*, CBayesBucket::TermCache> byBucket_;
};

class CBayesClassifier {
 public:
  CBayesClassifier();
  CBayesClassifier(const CBayesClassifier&) = delete;
  CBayesClassifier& operator=(const CBayesClassifier&) = delete;
  virtual ~CBayesClassifier();

  // Collaborators. The text tools are the standard ones from construction; set to
  // null, nothing can be tokenised: Classify returns the default and Learn, Forget
  // and Move fail. Without a review directory the readable
  // file keeps every class and writes empty class names. Without a category table
  // the readable file names every bucket "Nessuna".
  void SetTextTools(std::shared_ptr<const ClassifierTextTools> tools);
  void SetReviewDirectory(std::shared_ptr<const ReviewDirectory> reviews);
  void SetCategoryTable(const CCategoryData* categories);

  // The category for an article of a review; the default when classification is
  // off, the review's class is not ready or its automatic bit is clear; -1 when
  // ready but no bucket is eligible. With `mayLearn` (the download run) and both
  // status bits and the global Learning switch on, the article is learned into the
  // bucket of the result. A "classify now" command passes mayLearn = false.
  int32_t Classify(int languageMode, std::string_view text, int32_t reviewId,
                   int32_t defaultCategory, bool mayLearn = true);
  // Learns an article into the review's bucket of the category. True (and nothing
  // done) when Enabled is off; false for review 0, a missing class or bucket.
  bool Learn(int languageMode, std::string_view text, int32_t reviewId, int32_t categoryId);
  // Removes a learned article's words from the bucket (the review-wide counts stay).
  bool Forget(int languageMode, std::string_view text, int32_t reviewId, int32_t categoryId);
  // Moves a learned article from one bucket to another; both must exist.
  bool Move(int languageMode, std::string_view text, int32_t reviewId, int32_t fromCategory,
            int32_t toCategory);
  // The same three with a document map already made (tests, benchmarks, batch use).
  bool LearnDocument(const WordCountMap& doc, int32_t reviewId, int32_t categoryId);
  bool ForgetDocument(const WordCountMap& doc, int32_t reviewId, int32_t categoryId);
  bool MoveDocument(const WordCountMap& doc, int32_t reviewId, int32_t fromCategory,
                    int32_t toCategory);
  int32_t ClassifyDocument(const WordCountMap& doc, int32_t reviewId, int32_t defaultCategory,
                           bool mayLearn = true);
  // Tokens of an article text: plain text, counted words, folded and hashed.
  WordCountMap Tokenize(int languageMode, std::string_view text) const;
  // The same into `doc` (emptied first), keeping its table's memory.
  const WordCountMap& TokenizeInto(int languageMode, std::string_view text, WordCountMap& doc) const;
  // The same as entries of distinct hashes in no particular order.
  std::vector<WordCountMap::value_type>& TokenizeEntries(int languageMode, std::string_view text,
                                                         std::vector<WordCountMap::value_type>& entries) const;

  // The review id when a class was made (status 0, one empty bucket 0); 0 for review
  // 0 or when the review already has one.
  int32_t AddClass(int32_t reviewId);
  // The category id when a bucket was made; 0 for review 0, no class, or an existing
  // bucket (so adding bucket 0 always gives 0).
  int32_t AddBucket(int32_t reviewId, int32_t categoryId);
  bool HasClass(int32_t reviewId) const;
  bool HasBucket(int32_t reviewId, int32_t categoryId) const;
  // A copy of the review's class, or none (always none for 0).
  std::optional<CBayesClass> FindClass(int32_t reviewId) const;
  std::vector<int32_t> ReviewIds() const;

  bool IsClassEnabled(int32_t reviewId) const;
  bool IsClassLearning(int32_t reviewId) const;
  void EnableClass(int32_t reviewId, bool on);       // status bit 0; dirty on a change
  void SetClassLearning(int32_t reviewId, bool on);  // status bit 1; dirty on a change
  // D > 5, automatic bit set and some bucket other than 0 with more than 3 documents.
  bool IsClassReady(int32_t reviewId) const;
  // A bucket's counts; category -1 sums all buckets; 0 when missing.
  uint32_t DocumentCount(int32_t reviewId, int32_t categoryId) const;
  uint32_t WordCount(int32_t reviewId, int32_t categoryId) const;
  // Boost and cut of a bucket (the prior dialog); dirty only on a change. False when
  // the bucket is missing or the boost is not a finite number.
  bool SetBucketBoost(int32_t reviewId, int32_t categoryId, double boost);
  bool SetBucketCut(int32_t reviewId, int32_t categoryId, uint32_t cut);

  void DeleteClass(int32_t reviewId);  // the first class of the review
  void ResetAll();                     // every learned count of every class
  // Every learned count of one review's class; false when the review has none.
  bool ResetClass(int32_t reviewId);
  // A deleted category: its bucket in every class merges into bucket 0. Category 0
  // itself changes nothing.
  void MergeCategoryIntoNone(int32_t categoryId);
  void Clear();  // no classes at all (a damaged file)

  bool IsEnabled() const;
  void SetEnabled(bool on);
  bool IsLearning() const;
  void SetLearning(bool on);
  bool IsDirty() const;

  // "bayes.cfg": Load recognises the binary form by its first two bytes "bC" and reads
  // the text form otherwise; Save writes the form "bayesText" chooses (see
  // bayes_file.cpp). Both replace or keep the whole file, never half of it. A file
  // that is not a regular file or is larger than kMaxClassifierBytes is not read: Load
  // gives false, moves it aside and reports it (store/data_files.h).
  bool Load(const std::string& path);
  bool Save();
  // The stored path (set by Load or SetPath).
  std::string Path() const;
  void SetPath(const std::string& path);
  // What went wrong in the last Load or Save, empty after success. A Load that met a
  // damaged binary file and kept the classes read before the damage gives true and
  // names the damage here (and the copy kept beside the file).
  std::string LastError() const;

  // The two file forms in memory. Loading replaces every class. A binary form whose
  // header is damaged leaves no class and gives false; damage further on keeps the
  // classes read before it, gives true and is named by LastError.
  bool LoadBinary(std::string_view bytes);
  bool LoadText(std::string_view text);
  std::string SaveBinary() const;
  // `decimalSeparator` is the user's locale's; `date` the "%d.%m.%y" of the header.
  std::string SaveText(char decimalSeparator, const std::string& date) const;

 private:
  CBayesClass* FindClassLocked(int32_t reviewId);
  const CBayesClass* FindClassLocked(int32_t reviewId) const;
  int32_t AddClassLocked(int32_t reviewId);
  // Appends a class and maps its review id to it.
  void AppendClassLocked(CBayesClass&& cls);
  // The class a classification works on: made when missing; null when classification
  // is off, for review 0, or when the review's automatic bit is clear.
  CBayesClass* ClassToClassifyLocked(int32_t reviewId);
  void RebuildClassMap();
  int32_t ClassifySorted(const std::vector<WordCountMap::value_type>& sortedDoc, int32_t reviewId,
                         int32_t defaultCategory, bool mayLearn);
  bool LearnEntries(std::span<const WordCountMap::value_type> entries, int32_t reviewId, int32_t categoryId);
  template <typename Doc>
  bool LearnCounts(const Doc& doc, int32_t reviewId, int32_t categoryId);
  enum class BinaryLoad { kWhole, kDamaged, kUnreadable };
  BinaryLoad LoadBinaryLocked(std::string_view bytes, std::string& error);
  void LoadTextLocked(std::string_view text);
  // Load under the lock; the message of a refused file goes into `refused`.
  bool LoadLocked(const std::string& path, std::string& refused);
  std::string SaveBinaryLocked() const;
  std::string SaveTextLocked(char decimalSeparator, const std::string& date) const;
  std::shared_ptr<const ClassifierTextTools> Tools() const;

  // Batches of pages (bayes_batch.h): their reading steps take the lock shared.
  friend class CBayesBatch;
  // The class for a classification, made when missing, as Classify finds it; false
  // when Classify would return the default without tokenising.
  bool PrepareToClassify(int32_t reviewId);
  // ClassifySorted without learning and without writing to the model, under the lock
  // held shared: the term caches are the caller's and the buckets' priors stay.
  // `scored` tells whether the buckets were scored (the class was ready).
  int32_t ClassifySortedShared(const std::vector<WordCountMap::value_type>& sortedDoc, int32_t reviewId,
                               int32_t defaultCategory, BayesTermCaches& caches, bool& scored);
  // The priors that scoring a document of `wordCount` words leaves in the review's
  // buckets (that of the last document a batch scored in a class).
  void KeepPriorsOfScoring(int32_t reviewId, uint64_t wordCount);

  // Exclusive for every change of the model; shared for batch scoring.
  mutable std::shared_mutex mutex_;
  std::vector<CBayesClass> classes_;
  std::map<int32_t, size_t> classIndex_;
  std::string path_;
  std::string lastError_;
  bool enabled_ = false;
  uint32_t learning_ = 1;
  bool dirty_ = false;
  std::shared_ptr<const ClassifierTextTools> tools_;
  std::shared_ptr<const ReviewDirectory> reviews_;
  const CCategoryData* categories_ = nullptr;
};

// The program's classifier.
CBayesClassifier& TheBayesClassifier();

// The operations other subsystems call by these names, on the program's classifier.
void BayesEnableClass(int32_t reviewId, bool on);
bool BayesIsClassReady(int32_t reviewId);
uint32_t BayesDocumentCount(int32_t reviewId, int32_t categoryId);
uint32_t BayesWordCount(int32_t reviewId, int32_t categoryId);
void BayesDeleteClass(int32_t reviewId);
void BayesResetAll();

// A review as the start-up rule sees it (QUERIES, in title order).
struct BayesReviewRecord {
  int32_t reviewId = 0;
  int32_t flags = 0;
};
// Start-up: with "bayesEnabled" set, loads `path` (a failed load clears all learned
// data); then every review with FLAGS 0 and no class gets one with automatic
// classification on, and the classifier is saved when any was added.
void BayesStartUp(CBayesClassifier& classifier, const std::string& path,
                  const std::vector<BayesReviewRecord>& reviewsInTitleOrder);

}  // namespace cv
