#include "classify/bayes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "reviews/html_text.h"
#include "reviews/text_tables.h"

namespace cv {
namespace {

constexpr double kEmptyBucketScore = -1000000.0;
constexpr double kWordLimitPrior = -100.0;

// ln(a * b / d) for positive finite factors, computed as the product when that stays
// a normal positive number (the usual case, bit for bit the plain formula) and as a
// sum of logarithms when it would overflow or underflow.
double LogOfProduct(double a, double b, double d) {
  const double x = a * b / d;
  if (std::isfinite(x) && x >= std::numeric_limits<double>::min()) return std::log(x);
  return std::log(a) + std::log(b) - std::log(d);
}

uint32_t AddClamped(uint32_t a, int64_t delta) { return ClampTotal(int64_t{a} + delta); }

uint32_t Increment(uint32_t n) { return n == std::numeric_limits<uint32_t>::max() ? n : n + 1; }

// Ready to classify: more than 5 documents, automatic classification on, and some
// category other than "Nessuna" with more than 3 documents.
bool IsReady(const CBayesClass& cls) {
  if (cls.documentCount <= 5 || !(cls.status & CBayesClass::kStatusAutomatic)) return false;
  for (const auto& b : cls.buckets) {
    if (b.categoryId != 0 && b.documentCount > 3) return true;
  }
  return false;
}

}  // namespace

// ---- CBayesClass ------------------------------------------------------------------

CBayesBucket* CBayesClass::FindBucket(int32_t categoryId) {
  const auto it = bucketIndex_.find(categoryId);
  return it == bucketIndex_.end() || it->second >= buckets.size() ? nullptr : &buckets[it->second];
}

const CBayesBucket* CBayesClass::FindBucket(int32_t categoryId) const {
  return const_cast<CBayesClass*>(this)->FindBucket(categoryId);
}

CBayesBucket& CBayesClass::AppendBucket(int32_t categoryId) {
  CBayesBucket bucket;
  bucket.categoryId = categoryId;
  return AppendBucket(std::move(bucket));
}

CBayesBucket& CBayesClass::AppendBucket(CBayesBucket&& bucket) {
  buckets.push_back(std::move(bucket));
  // The new entry is the last of the vector, so it is what a rebuild would map its id
  // to (the later entry wins); the map grows by one instead of being made again.
  bucketIndex_[buckets.back().categoryId] = buckets.size() - 1;
  return buckets.back();
}

void CBayesClass::RebuildBucketMap() {
  bucketIndex_.clear();
  for (size_t i = 0; i < buckets.size(); ++i) bucketIndex_[buckets[i].categoryId] = i;
}

void CBayesClass::TakeWordsFromTheBuckets() {
  if (!wordsInBuckets_) return;
  wordsInBuckets_ = false;
  // Counts from a file are positive and their sums stay below the limit (the file
  // reader left only such), so the order of the merges does not matter.
  for (const CBayesBucket& b : buckets) MergeWordCounts(words, b.words);
}

void CBayesClass::Reset() {
  words.clear();
  wordTotal = 0;
  documentCount = 0;
  for (auto& b : buckets) {
    b.words.clear();
    b.wordTotal = 0;
    b.documentCount = 0;
    b.lastPrior = 0.0;
  }
  LeaveWordsToTheBuckets(0);
}

int32_t LargestCount(std::span<const WordCountMap::value_type> entries) {
  int32_t largest = 0;
  for (const auto& e : entries) {
    if (e.second <= 0) return 0;
    largest = std::max(largest, e.second);
  }
  return largest;
}

namespace {
int32_t LargestCount(const WordCountMap& doc) {
  int32_t largest = 0;
  bool positive = true;
  doc.ForEach([&](uint32_t, int32_t n) {
    positive = positive && n > 0;
    largest = std::max(largest, n);
  });
  return positive ? largest : 0;
}
}  // namespace

bool CBayesClass::CanLearnIntoBucketOnly(int32_t largest) const {
  return wordsInBuckets_ && largest > 0 && bucketSumBound_ + largest <= std::numeric_limits<int32_t>::max();
}

void CBayesClass::CountIntoBucket(CBayesBucket& bucket, int32_t largest, int64_t sum) {
  bucketSumBound_ += largest;
  // No sum reaches the limit, so the review-wide total grows as the bucket's does.
  wordTotal = AddClamped(wordTotal, sum);
  documentCount = Increment(documentCount);
  bucket.wordTotal = AddClamped(bucket.wordTotal, sum);
  bucket.documentCount = Increment(bucket.documentCount);
}

template <typename Doc>
bool CBayesClass::LearnIntoBucketOnly(CBayesBucket& bucket, const Doc& doc) {
  if (!wordsInBuckets_) return false;
  const int32_t largest = LargestCount(doc);
  if (!CanLearnIntoBucketOnly(largest)) {
    TakeWordsFromTheBuckets();
    return false;
  }
  // No count saturates, so the merge adds the document's whole sum.
  CountIntoBucket(bucket, largest, MergeWordCounts(bucket.words, doc));
  return true;
}

void CBayesClass::LearnInto(CBayesBucket& bucket, const WordCountMap& doc) {
  if (LearnIntoBucketOnly(bucket, doc)) return;
  wordTotal = AddClamped(wordTotal, MergeWordCounts(words, doc));
  documentCount = Increment(documentCount);
  bucket.wordTotal = AddClamped(bucket.wordTotal, MergeWordCounts(bucket.words, doc));
  bucket.documentCount = Increment(bucket.documentCount);
}

void CBayesClass::LearnInto(CBayesBucket& bucket, std::span<const WordCountMap::value_type> entries) {
  if (LearnIntoBucketOnly(bucket, entries)) return;
  int64_t classDelta = 0, bucketDelta = 0;
  MergeWordCounts(words, bucket.words, entries, classDelta, bucketDelta);
  wordTotal = AddClamped(wordTotal, classDelta);
  documentCount = Increment(documentCount);
  bucket.wordTotal = AddClamped(bucket.wordTotal, bucketDelta);
  bucket.documentCount = Increment(bucket.documentCount);
}

// ---- Scoring ----------------------------------------------------------------------

namespace {

// Counts below this have their word term kept in the bucket's term cache.
constexpr int32_t kCachedTermCounts = 512;

// The word term of a count, from the bucket's cache (made ready for B and c by the
// caller) when the count is small enough.
double WordTerm(CBayesBucket::TermCache& cache, int32_t count, double c, double B) {
  if (count >= kCachedTermCounts) return LogOfProduct(count, c, B);
  auto& terms = cache.terms;
  if (static_cast<size_t>(count) >= terms.size())
    terms.resize(std::min<size_t>(kCachedTermCounts, std::max<size_t>(2 * terms.size(), count + 1)),
                 std::numeric_limits<double>::quiet_NaN());
  double& term = terms[static_cast<size_t>(count)];
  if (std::isnan(term)) term = LogOfProduct(count, c, B);
  return term;
}


// What ScoreSortedDocument needs of a bucket during its walk.
struct BucketWalk {
  const CBayesBucket* bucket = nullptr;
  CBayesBucket::TermCache* cache = nullptr;
  double B = 0.0, c = 1.0, unknownPenalty = 0.0;
  double sum = 0.0;
  double prior = 0.0;  // the prior term, set by FinishWalk
};

// The bucket's constants and the term cache (the bucket's own or a scoring thread's)
// made ready for the walk.
BucketWalk StartWalk(const CBayesBucket& bucket, uint32_t reviewWordTotal, CBayesBucket::TermCache& cache) {
  BucketWalk w;
  w.bucket = &bucket;
  w.cache = &cache;
  w.B = bucket.wordTotal;
  w.c = std::isfinite(bucket.boost) && bucket.boost > 0 ? bucket.boost : 1.0;
  // The penalty of a word the bucket never saw. A review without words (which a
  // bucket with words cannot really belong to) counts as one word, so the logarithm
  // stays finite.
  const double W = reviewWordTotal == 0 ? 1.0 : static_cast<double>(reviewWordTotal);
  w.unknownPenalty = LogOfProduct(10.0 * W, w.c, 1.0);
  // A cached term depends on nothing but its count, B and c.
  if (cache.wordTotal != bucket.wordTotal || cache.boost != w.c) {
    cache.wordTotal = bucket.wordTotal;
    cache.boost = w.c;
    std::fill(cache.terms.begin(), cache.terms.end(), std::numeric_limits<double>::quiet_NaN());
  }
  return w;
}

// The word limit and the prior added to the walk's sum, for a document of N words.
// The prior term (the bucket's last prior once the caller keeps it) goes to w.prior.
double FinishWalk(BucketWalk& w, uint32_t reviewWordTotal, uint64_t N) {
  const CBayesBucket& bucket = *w.bucket;
  const double B = w.B, c = w.c;
  // A short article stays away from a category whose learned articles are long: the
  // average A = B / documents over the cut is the word limit. No documents with words
  // left is an unbounded average, which is always over the limit.
  bool overLimit = false;
  if (bucket.cut != 0 && bucket.categoryId != 0) {
    if (bucket.documentCount == 0) {
      overLimit = true;
    } else {
      const double A = B / bucket.documentCount;
      overLimit = A / bucket.cut > static_cast<double>(N) && A > 0;
    }
  }
  if (overLimit) {
    w.prior = kWordLimitPrior;
    return w.sum + kWordLimitPrior;
  }
  double prior = std::log(c);
  if (reviewWordTotal != 0) {
    const double P = (B / reviewWordTotal) * c;
    prior = std::isfinite(P) && P >= std::numeric_limits<double>::min()
                ? std::log(P)
                : std::log(B) - std::log(static_cast<double>(reviewWordTotal)) + std::log(c);
  }
  w.prior = prior;
  return w.sum + prior;
}

// Scores buckets (none of them empty) for one document in one walk over its words:
// each bucket's terms are still added in ascending hash order, so every score is the
// one a walk of its own would give, while the lookups in the different buckets, and
// those a few words ahead, are under way at the same time.
void ScoreBuckets(std::span<BucketWalk> walks, uint32_t reviewWordTotal,
                  const std::vector<WordCountMap::value_type>& doc, double* scores) {
  constexpr size_t kAhead = 4;
  for (size_t i = 0; i < std::min(kAhead, doc.size()); ++i)
    for (const BucketWalk& w : walks) w.bucket->words.Prefetch(doc[i].first);
  uint64_t N = 0;
  for (size_t i = 0; i < doc.size(); ++i) {
    if (i + kAhead < doc.size())
      for (const BucketWalk& w : walks) w.bucket->words.Prefetch(doc[i + kAhead].first);
    const auto [hash, n] = doc[i];
    N += static_cast<uint32_t>(n);
    for (BucketWalk& w : walks) {
      const int32_t* m = w.bucket->words.Find(hash);
      if (m && *m > 0) {
        w.sum += n * WordTerm(*w.cache, *m, w.c, w.B);
      } else {
        w.sum -= n * w.unknownPenalty;
      }
    }
  }
  for (size_t k = 0; k < walks.size(); ++k) scores[k] = FinishWalk(walks[k], reviewWordTotal, N);
}

}  // namespace

double ScoreBucket(CBayesBucket& bucket, uint32_t reviewWordTotal, const WordCountMap& doc) {
  return ScoreSortedDocument(bucket, reviewWordTotal, doc.Sorted());
}

double ScoreSortedDocument(CBayesBucket& bucket, uint32_t reviewWordTotal,
                           const std::vector<WordCountMap::value_type>& doc) {
  if (bucket.wordTotal == 0) return kEmptyBucketScore;
  BucketWalk walk = StartWalk(bucket, reviewWordTotal, bucket.termCache);
  double score = 0.0;
  ScoreBuckets({&walk, 1}, reviewWordTotal, doc, &score);
  bucket.lastPrior = walk.prior;
  return score;
}

int32_t BestBucket(CBayesClass& cls, const WordCountMap& doc) { return BestBucketOfSorted(cls, doc.Sorted()); }

namespace {

bool Eligible(const CBayesBucket& b) { return b.documentCount > 2 && b.categoryId != -1; }
bool Walked(const CBayesBucket& b) { return Eligible(b) && b.wordTotal != 0; }

// The best eligible bucket's category (-1 when none is), scoring the buckets with the
// term caches `cacheOf(k)` gives; `walks` keeps the walks of the buckets at `walked`.
template <typename CacheOf>
int32_t BestOfWalks(const CBayesClass& cls, const std::vector<WordCountMap::value_type>& sortedDoc,
                    CacheOf&& cacheOf, std::vector<BucketWalk>& walks, std::vector<size_t>& walked) {
  // The eligible buckets in order; the empty ones score kEmptyBucketScore without a walk.
  std::vector<double> scores(cls.buckets.size(), kEmptyBucketScore);
  for (size_t k = 0; k < cls.buckets.size(); ++k) {
    const CBayesBucket& b = cls.buckets[k];
    if (!Walked(b)) continue;
    walks.push_back(StartWalk(b, cls.wordTotal, cacheOf(k)));
    walked.push_back(k);
  }
  if (!walks.empty()) {
    std::vector<double> walkScores(walks.size());
    ScoreBuckets(walks, cls.wordTotal, sortedDoc, walkScores.data());
    for (size_t j = 0; j < walks.size(); ++j) scores[walked[j]] = walkScores[j];
  }
  const CBayesBucket* best = nullptr;
  double bestScore = 0.0;
  for (size_t k = 0; k < cls.buckets.size(); ++k) {
    const CBayesBucket& b = cls.buckets[k];
    if (!Eligible(b)) continue;
    if (!best || scores[k] > bestScore) {
      best = &b;
      bestScore = scores[k];
    }
  }
  return best ? best->categoryId : -1;
}

}  // namespace

int32_t BestBucketOfSorted(CBayesClass& cls, const std::vector<WordCountMap::value_type>& sortedDoc) {
  std::vector<BucketWalk> walks;
  std::vector<size_t> walked;
  const int32_t best = BestOfWalks(
      cls, sortedDoc, [&](size_t k) -> CBayesBucket::TermCache& { return cls.buckets[k].termCache; }, walks,
      walked);
  for (size_t j = 0; j < walks.size(); ++j) cls.buckets[walked[j]].lastPrior = walks[j].prior;
  return best;
}

CBayesBucket::TermCache& BayesTermCaches::For(const CBayesBucket& bucket) { return byBucket_[&bucket]; }

void HashWords(WordMap& words, WordCountMap& hashes, const ClassifierTextTools& tools) {
  std::string folded;
  for (const auto& [word, count] : words) {
    folded = word;
    tools.FoldCase(folded);
    hashes[HashWord(folded)] = count;
  }
  words.clear();
}

// ---- CBayesClassifier -------------------------------------------------------------

void StandardTextTools::CountWords(int languageMode, std::string text, WordMap& words) const {
  StripHtml(text);
  ExtractWords(languageMode, words, text);
}

void StandardTextTools::FoldCase(std::string& text) const { FoldCaseInPlace(text); }

void ClassifierTextTools::CountHashedText(int languageMode, std::string_view text, WordCountMap& hashes) const {
  WordMap words;
  CountWords(languageMode, std::string(text), words);
  HashWords(words, hashes, *this);
}

namespace {
// The words come folded from ExtractWords, and HashWords folds them once more: the
// shortcut below hashes them as they come, which is the same because folding twice
// is folding once.
constexpr bool FoldingTwiceIsFoldingOnce() {
  for (int c = 0; c < 256; ++c)
    if (g_FoldTable[g_FoldTable[c]] != g_FoldTable[c]) return false;
  return true;
}
static_assert(FoldingTwiceIsFoldingOnce());
}  // namespace

void ClassifierTextTools::CountHashedEntries(int languageMode, std::string_view text,
                                             std::vector<WordCountMap::value_type>& entries) const {
  WordCountMap hashes;
  CountHashedText(languageMode, text, hashes);
  entries.assign(hashes.begin(), hashes.end());
}

namespace {

// The words of a page counted by hash on this thread. The plain text of one page after
// another goes into the same buffer: no page is copied and no memory is fetched
// afresh for each.
HashedWordCounter& CountPage(int languageMode, std::string_view text) {
  thread_local std::string plain;
  if (plain.size() < text.size()) plain.resize(text.size());
  const size_t length = StripHtml(text, plain.data());
  thread_local HashedWordCounter counter;
  ExtractWords(languageMode, counter, std::string_view(plain.data(), length));
  return counter;
}

}  // namespace

void StandardTextTools::CountHashedText(int languageMode, std::string_view text, WordCountMap& hashes) const {
  CountPage(languageMode, text).Take(hashes);
}

void StandardTextTools::CountHashedEntries(int languageMode, std::string_view text,
                                           std::vector<WordCountMap::value_type>& entries) const {
  CountPage(languageMode, text).Take(entries);
}

CBayesClassifier::CBayesClassifier() : tools_(std::make_shared<StandardTextTools>()) {}
CBayesClassifier::~CBayesClassifier() = default;

void CBayesClassifier::SetTextTools(std::shared_ptr<const ClassifierTextTools> tools) {
  std::lock_guard lock(mutex_);
  tools_ = std::move(tools);
}

void CBayesClassifier::SetReviewDirectory(std::shared_ptr<const ReviewDirectory> reviews) {
  std::lock_guard lock(mutex_);
  reviews_ = std::move(reviews);
}

void CBayesClassifier::SetCategoryTable(const CCategoryData* categories) {
  std::lock_guard lock(mutex_);
  categories_ = categories;
}

std::shared_ptr<const ClassifierTextTools> CBayesClassifier::Tools() const {
  std::lock_guard lock(mutex_);
  return tools_;
}

WordCountMap CBayesClassifier::Tokenize(int languageMode, std::string_view text) const {
  WordCountMap doc;
  TokenizeInto(languageMode, text, doc);
  return doc;
}

const WordCountMap& CBayesClassifier::TokenizeInto(int languageMode, std::string_view text,
                                                   WordCountMap& doc) const {
  doc.clear();
  if (const auto tools = Tools()) tools->CountHashedText(languageMode, text, doc);
  return doc;
}

namespace {
// The document of one article at a time on a thread, kept so that its memory is not
// fetched afresh for each article.
WordCountMap& ThreadDocument() {
  thread_local WordCountMap doc;
  return doc;
}
std::vector<WordCountMap::value_type>& ThreadEntries() {
  thread_local std::vector<WordCountMap::value_type> entries;
  return entries;
}
}  // namespace

std::vector<WordCountMap::value_type>& CBayesClassifier::TokenizeEntries(
    int languageMode, std::string_view text, std::vector<WordCountMap::value_type>& entries) const {
  entries.clear();
  if (const auto tools = Tools()) tools->CountHashedEntries(languageMode, text, entries);
  return entries;
}

CBayesClass* CBayesClassifier::FindClassLocked(int32_t reviewId) {
  if (reviewId == 0) return nullptr;
  const auto it = classIndex_.find(reviewId);
  return it == classIndex_.end() || it->second >= classes_.size() ? nullptr : &classes_[it->second];
}

const CBayesClass* CBayesClassifier::FindClassLocked(int32_t reviewId) const {
  return const_cast<CBayesClassifier*>(this)->FindClassLocked(reviewId);
}

void CBayesClassifier::RebuildClassMap() {
  classIndex_.clear();
  for (size_t i = 0; i < classes_.size(); ++i) classIndex_[classes_[i].reviewId] = i;
}

void CBayesClassifier::AppendClassLocked(CBayesClass&& cls) {
  classes_.push_back(std::move(cls));
  // As a rebuild would map it: the last entry of an id wins.
  classIndex_[classes_.back().reviewId] = classes_.size() - 1;
}

int32_t CBayesClassifier::AddClassLocked(int32_t reviewId) {
  if (reviewId == 0 || FindClassLocked(reviewId)) return 0;
  CBayesClass cls;
  cls.reviewId = reviewId;
  cls.AppendBucket(0);
  cls.LeaveWordsToTheBuckets(0);
  AppendClassLocked(std::move(cls));
  dirty_ = true;
  return reviewId;
}

CBayesClass* CBayesClassifier::ClassToClassifyLocked(int32_t reviewId) {
  if (!enabled_ || reviewId == 0) return nullptr;
  CBayesClass* cls = FindClassLocked(reviewId);
  if (!cls && AddClassLocked(reviewId) != 0) cls = FindClassLocked(reviewId);
  return cls && (cls->status & CBayesClass::kStatusAutomatic) ? cls : nullptr;
}

int32_t CBayesClassifier::Classify(int languageMode, std::string_view text, int32_t reviewId,
                                   int32_t defaultCategory, bool mayLearn) {
  {
    std::lock_guard lock(mutex_);
    if (!ClassToClassifyLocked(reviewId) || !tools_) return defaultCategory;
  }
  // Tokenising a page takes longer than scoring it: it runs without the lock, and
  // ClassifyDocument looks at the class again.
  auto& entries = TokenizeEntries(languageMode, text, ThreadEntries());
  SortByHash(entries);
  return ClassifySorted(entries, reviewId, defaultCategory, mayLearn);
}

int32_t CBayesClassifier::ClassifyDocument(const WordCountMap& doc, int32_t reviewId,
                                           int32_t defaultCategory, bool mayLearn) {
  return ClassifySorted(doc.Sorted(), reviewId, defaultCategory, mayLearn);
}

int32_t CBayesClassifier::ClassifySorted(const std::vector<WordCountMap::value_type>& sortedDoc, int32_t reviewId,
                                         int32_t defaultCategory, bool mayLearn) {
  std::lock_guard lock(mutex_);
  CBayesClass* cls = ClassToClassifyLocked(reviewId);
  if (!cls) return defaultCategory;
  const int32_t result = IsReady(*cls) ? BestBucketOfSorted(*cls, sortedDoc) : defaultCategory;
  const uint32_t both = CBayesClass::kStatusAutomatic | CBayesClass::kStatusLearning;
  if (mayLearn && learning_ != 0 && (cls->status & both) == both) {
    if (CBayesBucket* b = cls->FindBucket(result)) {
      dirty_ = true;
      cls->LearnInto(*b, sortedDoc);
    }
  }
  return result;
}

bool CBayesClassifier::PrepareToClassify(int32_t reviewId) {
  std::lock_guard lock(mutex_);
  return ClassToClassifyLocked(reviewId) && tools_;
}

int32_t CBayesClassifier::ClassifySortedShared(const std::vector<WordCountMap::value_type>& sortedDoc,
                                               int32_t reviewId, int32_t defaultCategory, BayesTermCaches& caches,
                                               bool& scored) {
  scored = false;
  {
    std::shared_lock lock(mutex_);
    if (!enabled_ || reviewId == 0) return defaultCategory;
    if (const CBayesClass* cls = FindClassLocked(reviewId)) {
      if (!(cls->status & CBayesClass::kStatusAutomatic) || !IsReady(*cls)) return defaultCategory;
      std::vector<BucketWalk> walks;
      std::vector<size_t> walked;
      scored = true;
      return BestOfWalks(
          *cls, sortedDoc, [&](size_t k) -> CBayesBucket::TermCache& { return caches.For(cls->buckets[k]); },
          walks, walked);
    }
  }
  // The class went away since it was made for the batch: it is made again, which
  // needs the lock to itself (a new class is not ready, so nothing is scored).
  return ClassifySorted(sortedDoc, reviewId, defaultCategory, /*mayLearn=*/false);
}

void CBayesClassifier::KeepPriorsOfScoring(int32_t reviewId, uint64_t wordCount) {
  std::lock_guard lock(mutex_);
  CBayesClass* cls = FindClassLocked(reviewId);
  if (!cls) return;
  for (CBayesBucket& b : cls->buckets) {
    if (!Walked(b)) continue;
    BucketWalk w = StartWalk(b, cls->wordTotal, b.termCache);
    FinishWalk(w, cls->wordTotal, wordCount);
    b.lastPrior = w.prior;
  }
}

bool CBayesClassifier::Learn(int languageMode, std::string_view text, int32_t reviewId,
                             int32_t categoryId) {
  {
    std::lock_guard lock(mutex_);
    if (!enabled_) return true;
    if (!FindClassLocked(reviewId) || !FindClassLocked(reviewId)->FindBucket(categoryId)) return false;
    if (!tools_) return false;
  }
  return LearnEntries(TokenizeEntries(languageMode, text, ThreadEntries()), reviewId, categoryId);
}

bool CBayesClassifier::LearnDocument(const WordCountMap& doc, int32_t reviewId, int32_t categoryId) {
  return LearnCounts(doc, reviewId, categoryId);
}

bool CBayesClassifier::LearnEntries(std::span<const WordCountMap::value_type> entries, int32_t reviewId,
                                    int32_t categoryId) {
  return LearnCounts(entries, reviewId, categoryId);
}

template <typename Doc>
bool CBayesClassifier::LearnCounts(const Doc& doc, int32_t reviewId, int32_t categoryId) {
  std::lock_guard lock(mutex_);
  if (!enabled_) return true;
  CBayesClass* cls = FindClassLocked(reviewId);
  CBayesBucket* b = cls ? cls->FindBucket(categoryId) : nullptr;
  if (!b) return false;
  dirty_ = true;
  cls->LearnInto(*b, doc);
  return true;
}

bool CBayesClassifier::Forget(int languageMode, std::string_view text, int32_t reviewId,
                              int32_t categoryId) {
  if (!HasBucket(reviewId, categoryId) || !Tools()) return false;
  return ForgetDocument(TokenizeInto(languageMode, text, ThreadDocument()), reviewId, categoryId);
}

bool CBayesClassifier::ForgetDocument(const WordCountMap& doc, int32_t reviewId, int32_t categoryId) {
  std::lock_guard lock(mutex_);
  CBayesClass* cls = FindClassLocked(reviewId);
  CBayesBucket* b = cls ? cls->FindBucket(categoryId) : nullptr;
  if (!b) return false;
  cls->TakeWordsFromTheBuckets();
  b->wordTotal = AddClamped(b->wordTotal, RemoveWordCounts(b->words, doc));
  if (b->documentCount > 0) --b->documentCount;
  dirty_ = true;
  return true;
}

bool CBayesClassifier::Move(int languageMode, std::string_view text, int32_t reviewId,
                            int32_t fromCategory, int32_t toCategory) {
  if (!HasBucket(reviewId, fromCategory) || !HasBucket(reviewId, toCategory) || !Tools()) return false;
  return MoveDocument(TokenizeInto(languageMode, text, ThreadDocument()), reviewId, fromCategory, toCategory);
}

bool CBayesClassifier::MoveDocument(const WordCountMap& doc, int32_t reviewId, int32_t fromCategory,
                                    int32_t toCategory) {
  std::lock_guard lock(mutex_);
  CBayesClass* cls = FindClassLocked(reviewId);
  if (!cls) return false;
  CBayesBucket* from = cls->FindBucket(fromCategory);
  CBayesBucket* to = cls->FindBucket(toCategory);
  if (!from || !to) return false;
  cls->TakeWordsFromTheBuckets();
  from->wordTotal = AddClamped(from->wordTotal, RemoveWordCounts(from->words, doc));
  if (from->documentCount > 0) --from->documentCount;
  to->wordTotal = AddClamped(to->wordTotal, MergeWordCounts(to->words, doc));
  to->documentCount = Increment(to->documentCount);
  dirty_ = true;
  return true;
}

int32_t CBayesClassifier::AddClass(int32_t reviewId) {
  std::lock_guard lock(mutex_);
  return AddClassLocked(reviewId);
}

int32_t CBayesClassifier::AddBucket(int32_t reviewId, int32_t categoryId) {
  std::lock_guard lock(mutex_);
  CBayesClass* cls = FindClassLocked(reviewId);
  if (!cls || cls->FindBucket(categoryId)) return 0;
  cls->AppendBucket(categoryId);
  dirty_ = true;
  return categoryId;
}

bool CBayesClassifier::HasClass(int32_t reviewId) const {
  std::lock_guard lock(mutex_);
  return FindClassLocked(reviewId) != nullptr;
}

bool CBayesClassifier::HasBucket(int32_t reviewId, int32_t categoryId) const {
  std::lock_guard lock(mutex_);
  const CBayesClass* cls = FindClassLocked(reviewId);
  return cls && cls->FindBucket(categoryId);
}

std::optional<CBayesClass> CBayesClassifier::FindClass(int32_t reviewId) const {
  std::lock_guard lock(mutex_);
  const CBayesClass* cls = FindClassLocked(reviewId);
  if (!cls) return std::nullopt;
  std::optional<CBayesClass> copy = *cls;
  copy->TakeWordsFromTheBuckets();
  return copy;
}

std::vector<int32_t> CBayesClassifier::ReviewIds() const {
  std::lock_guard lock(mutex_);
  std::vector<int32_t> ids;
  for (const auto& c : classes_) ids.push_back(c.reviewId);
  return ids;
}

bool CBayesClassifier::IsClassEnabled(int32_t reviewId) const {
  std::lock_guard lock(mutex_);
  const CBayesClass* cls = FindClassLocked(reviewId);
  return cls && (cls->status & CBayesClass::kStatusAutomatic);
}

bool CBayesClassifier::IsClassLearning(int32_t reviewId) const {
  std::lock_guard lock(mutex_);
  const CBayesClass* cls = FindClassLocked(reviewId);
  return cls && (cls->status & CBayesClass::kStatusLearning);
}

namespace {
void SetStatusBit(CBayesClass* cls, uint32_t bit, bool on, bool& dirty) {
  if (!cls) return;
  const uint32_t status = on ? (cls->status | bit) : (cls->status & ~bit);
  if (status != cls->status) {
    cls->status = status;
    dirty = true;
  }
}
}  // namespace

void CBayesClassifier::EnableClass(int32_t reviewId, bool on) {
  std::lock_guard lock(mutex_);
  SetStatusBit(FindClassLocked(reviewId), CBayesClass::kStatusAutomatic, on, dirty_);
}

void CBayesClassifier::SetClassLearning(int32_t reviewId, bool on) {
  std::lock_guard lock(mutex_);
  SetStatusBit(FindClassLocked(reviewId), CBayesClass::kStatusLearning, on, dirty_);
}

bool CBayesClassifier::IsClassReady(int32_t reviewId) const {
  std::lock_guard lock(mutex_);
  const CBayesClass* cls = FindClassLocked(reviewId);
  return cls && IsReady(*cls);
}

uint32_t CBayesClassifier::DocumentCount(int32_t reviewId, int32_t categoryId) const {
  std::lock_guard lock(mutex_);
  const CBayesClass* cls = FindClassLocked(reviewId);
  if (!cls) return 0;
  if (categoryId == -1) {
    int64_t sum = 0;
    for (const auto& b : cls->buckets) sum += b.documentCount;
    return ClampTotal(sum);
  }
  const CBayesBucket* b = cls->FindBucket(categoryId);
  return b ? b->documentCount : 0;
}

uint32_t CBayesClassifier::WordCount(int32_t reviewId, int32_t categoryId) const {
  std::lock_guard lock(mutex_);
  const CBayesClass* cls = FindClassLocked(reviewId);
  if (!cls) return 0;
  if (categoryId == -1) {
    int64_t sum = 0;
    for (const auto& b : cls->buckets) sum += b.wordTotal;
    return ClampTotal(sum);
  }
  const CBayesBucket* b = cls->FindBucket(categoryId);
  return b ? b->wordTotal : 0;
}

bool CBayesClassifier::SetBucketBoost(int32_t reviewId, int32_t categoryId, double boost) {
  if (!std::isfinite(boost)) return false;
  std::lock_guard lock(mutex_);
  CBayesClass* cls = FindClassLocked(reviewId);
  CBayesBucket* b = cls ? cls->FindBucket(categoryId) : nullptr;
  if (!b) return false;
  if (b->boost != boost) {
    b->boost = boost;
    dirty_ = true;
  }
  return true;
}

bool CBayesClassifier::SetBucketCut(int32_t reviewId, int32_t categoryId, uint32_t cut) {
  std::lock_guard lock(mutex_);
  CBayesClass* cls = FindClassLocked(reviewId);
  CBayesBucket* b = cls ? cls->FindBucket(categoryId) : nullptr;
  if (!b) return false;
  if (b->cut != cut) {
    b->cut = cut;
    dirty_ = true;
  }
  return true;
}

void CBayesClassifier::DeleteClass(int32_t reviewId) {
  std::lock_guard lock(mutex_);
  for (auto it = classes_.begin(); it != classes_.end(); ++it) {
    if (it->reviewId == reviewId) {
      classes_.erase(it);
      dirty_ = true;
      RebuildClassMap();
      return;
    }
  }
}

void CBayesClassifier::ResetAll() {
  std::lock_guard lock(mutex_);
  dirty_ = true;
  for (auto& c : classes_) c.Reset();
}

bool CBayesClassifier::ResetClass(int32_t reviewId) {
  std::lock_guard lock(mutex_);
  CBayesClass* cls = FindClassLocked(reviewId);
  if (!cls) return false;
  cls->Reset();
  dirty_ = true;
  return true;
}

void CBayesClassifier::MergeCategoryIntoNone(int32_t categoryId) {
  std::lock_guard lock(mutex_);
  dirty_ = true;
  if (categoryId == 0) return;  // bucket 0 merged into itself would count twice
  for (auto& cls : classes_) {
    const auto it = std::find_if(cls.buckets.begin(), cls.buckets.end(),
                                 [&](const CBayesBucket& b) { return b.categoryId == categoryId; });
    if (it == cls.buckets.end()) continue;
    cls.TakeWordsFromTheBuckets();
    CBayesBucket gone = std::move(*it);
    cls.buckets.erase(it);
    cls.RebuildBucketMap();
    CBayesBucket* none = cls.FindBucket(0);
    if (!none) none = &cls.AppendBucket(0);
    none->wordTotal = AddClamped(none->wordTotal, MergeWordCounts(none->words, gone.words));
    none->documentCount = ClampTotal(int64_t{none->documentCount} + gone.documentCount);
  }
}

void CBayesClassifier::Clear() {
  std::lock_guard lock(mutex_);
  classes_.clear();
  classIndex_.clear();
}

bool CBayesClassifier::IsEnabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

void CBayesClassifier::SetEnabled(bool on) {
  std::lock_guard lock(mutex_);
  enabled_ = on;
}

bool CBayesClassifier::IsLearning() const {
  std::lock_guard lock(mutex_);
  return learning_ != 0;
}

void CBayesClassifier::SetLearning(bool on) {
  std::lock_guard lock(mutex_);
  if ((learning_ != 0) != on) dirty_ = true;
  learning_ = on ? 1 : 0;
}

bool CBayesClassifier::IsDirty() const {
  std::lock_guard lock(mutex_);
  return dirty_;
}

std::string CBayesClassifier::Path() const {
  std::lock_guard lock(mutex_);
  return path_;
}

void CBayesClassifier::SetPath(const std::string& path) {
  std::lock_guard lock(mutex_);
  path_ = path;
}

std::string CBayesClassifier::LastError() const {
  std::lock_guard lock(mutex_);
  return lastError_;
}

// ---- The program's classifier -----------------------------------------------------

CBayesClassifier& TheBayesClassifier() {
  static CBayesClassifier classifier;
  return classifier;
}

void BayesEnableClass(int32_t reviewId, bool on) { TheBayesClassifier().EnableClass(reviewId, on); }
bool BayesIsClassReady(int32_t reviewId) { return TheBayesClassifier().IsClassReady(reviewId); }
uint32_t BayesDocumentCount(int32_t reviewId, int32_t categoryId) {
  return TheBayesClassifier().DocumentCount(reviewId, categoryId);
}
uint32_t BayesWordCount(int32_t reviewId, int32_t categoryId) {
  return TheBayesClassifier().WordCount(reviewId, categoryId);
}
void BayesDeleteClass(int32_t reviewId) { TheBayesClassifier().DeleteClass(reviewId); }
void BayesResetAll() { TheBayesClassifier().ResetAll(); }

}  // namespace cv
