#include "classify/bayes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <map>
#include <random>
#include <thread>

#include "classifier_fixture.h"

namespace cv {
namespace {

using testing_support::BucketSpec;
using testing_support::ClassifierTest;
using testing_support::ClassText;

CBayesBucket MakeBucket(int32_t category, WordCountMap words, uint32_t documents, double boost = 1.0,
                        uint32_t cut = 0) {
  CBayesBucket b;
  b.categoryId = category;
  b.words = std::move(words);
  b.wordTotal = ClampTotal(SumWordCounts(b.words));
  b.documentCount = documents;
  b.boost = boost;
  b.cut = cut;
  return b;
}

// Scores worked out by hand. Review word total W; a bucket with word total B and boost
// c scores, per document word with count n, n*ln(m*c/B) for a word it holds m times
// and -n*ln(10*W*c) otherwise, plus the prior ln(B/W*c), or -100 instead of the prior
// when the word limit (B/documents)/cut exceeds the document's word count.
TEST(ScoreBucket, HandWorkedTable) {
  const WordCountMap doc = {{1, 1}, {3, 2}};
  const struct {
    const char* name;
    CBayesBucket bucket;
    uint32_t W;
    WordCountMap doc;
    double score;
    double lastPrior;
  } rows[] = {
      // ln(2/4) - 2 ln(100) + ln(0.4)
      {"known and unknown words", MakeBucket(0, {{1, 2}, {2, 2}}, 3), 10, doc, -10.819778284, -0.916290732},
      // ln(1/6) + 2 ln(5/6) + ln(0.6)
      {"all words known", MakeBucket(5, {{1, 1}, {3, 5}}, 4), 10, doc, -2.667228207, -0.510825624},
      // ln(0.5/6) + 2 ln(2.5/6) + ln(0.3)
      {"boost 0.5", MakeBucket(5, {{1, 1}, {3, 5}}, 4, 0.5), 10, doc, -5.439816929, -1.203972804},
      {"boost below 0 counts as 1", MakeBucket(5, {{1, 1}, {3, 5}}, 4, -2.0), 10, doc, -2.667228207,
       -0.510825624},
      // A = 6/4 = 1.5 over cut 1 exceeds N = 1: ln(1/6) - 100
      {"word limit", MakeBucket(5, {{1, 1}, {3, 5}}, 4, 1.0, 1), 10, {{1, 1}}, -101.791759469, -100.0},
      // the same bucket as category 0: ln(1/6) + ln(0.6)
      {"no word limit for category 0", MakeBucket(0, {{1, 1}, {3, 5}}, 4, 1.0, 1), 10, {{1, 1}},
       -2.302585093, -0.510825624},
      // A = 1.5 over cut 1 does not exceed N = 3
      {"word limit not reached", MakeBucket(5, {{1, 1}, {3, 5}}, 4, 1.0, 1), 10, doc, -2.667228207,
       -0.510825624},
      // No documents left but words: the average has no bound, the limit applies.
      {"word limit without documents", MakeBucket(5, {{1, 1}, {3, 5}}, 0, 1.0, 1), 10, {{1, 1}},
       -101.791759469, -100.0},
      {"empty bucket", MakeBucket(5, {}, 9), 10, doc, -1000000.0, 7.0},
      // W = 0 counts as one word: -ln(10) + ln(1); the plain formula gives infinity.
      {"review without words", MakeBucket(5, {{1, 1}}, 1), 0, {{2, 1}}, -2.302585093, 0.0},
      // A stored count of 0 is a word the bucket does not hold: -ln(100) + ln(0.3)
      {"count 0 is unknown", MakeBucket(5, {{1, 0}, {2, 3}}, 3), 10, {{1, 1}}, -5.809142990, -1.203972804},
  };
  for (auto row : rows) {
    row.bucket.lastPrior = 7.0;
    EXPECT_NEAR(ScoreBucket(row.bucket, row.W, row.doc), row.score, 1e-8) << row.name;
    EXPECT_NEAR(row.bucket.lastPrior, row.lastPrior, 1e-8) << row.name;
  }
}

// The example of the word limit: one word against 10 documents of 400 words, cut 2.
TEST(ScoreBucket, CutExample) {
  CBayesBucket b = MakeBucket(3, {{5, 400}}, 10, 1.0, 2);
  EXPECT_DOUBLE_EQ(ScoreBucket(b, 1000, {{5, 1}}), -100.0);  // ln(400/400) - 100
  EXPECT_DOUBLE_EQ(b.lastPrior, -100.0);
  b.categoryId = 0;
  EXPECT_NEAR(ScoreBucket(b, 1000, {{5, 1}}), std::log(0.4), 1e-12);
}

TEST(ScoreBucket, ExtremeValuesStayFinite) {
  const WordCountMap doc = {{1, 2000000000}, {2, 1}};
  for (const double boost : {1e300, 1e-300, 4.9e-324, 1e308}) {
    for (const uint32_t W : {0u, 1u, 4294967295u}) {
      CBayesBucket b = MakeBucket(4, {{1, 2147483647}, {3, 1}}, 4294967295u, boost, 4294967295u);
      const double s = ScoreBucket(b, W, doc);
      EXPECT_TRUE(std::isfinite(s)) << boost << " " << W;
      EXPECT_TRUE(std::isfinite(b.lastPrior));
    }
  }
  // 10 * W no longer wraps at 32 bits: a large review still penalises unknown words.
  CBayesBucket b = MakeBucket(4, {{1, 1}}, 1);
  EXPECT_LT(ScoreBucket(b, 500000000u, {{2, 1}}), -22.0);  // -ln(5e9) + ln(2e-9)
}

// Scores match the formula summed in ascending hash order, also after the bucket's
// word total or boost changed between two scorings (the word terms are kept).
TEST(ScoreBucket, SumsInHashOrderAndFollowsTheBucketsChanges) {
  std::mt19937 rng(11);
  auto expected = [](const CBayesBucket& b, uint32_t W, const std::map<uint32_t, int32_t>& doc) {
    const double B = b.wordTotal, c = b.boost, penalty = std::log(10.0 * W * c);
    double sum = 0.0;
    for (const auto& [hash, n] : doc) {
      const int32_t* m = b.words.Find(hash);
      sum += m ? n * std::log(*m * c / B) : -(n * penalty);
    }
    return sum + std::log(B / W * c);
  };
  CBayesBucket bucket = MakeBucket(3, {}, 10);
  for (int round = 0; round < 20; ++round) {
    // Counts above and below the size of the kept terms.
    for (int i = 0; i < 300; ++i) bucket.words[rng() % 2000] += 1 + static_cast<int32_t>(rng() % (round < 10 ? 5 : 900));
    bucket.wordTotal = ClampTotal(SumWordCounts(bucket.words));
    bucket.boost = round % 3 == 0 ? 1.0 : 0.5 + round;
    std::map<uint32_t, int32_t> doc;
    for (int i = 0; i < 400; ++i) doc[rng() % 2500] += 1 + static_cast<int32_t>(rng() % 3);
    WordCountMap docMap;
    for (const auto& [hash, n] : doc) docMap[hash] = n;
    const uint32_t W = bucket.wordTotal * 3;
    EXPECT_EQ(ScoreBucket(bucket, W, docMap), expected(bucket, W, doc)) << round;
  }
}

// The best bucket is found in one walk over the document for all buckets; each score
// and last prior must be what scoring the bucket alone gives, bit for bit.
TEST(BestBucket, OneWalkGivesEachBucketsOwnScore) {
  std::mt19937 rng(4646);
  for (int round = 0; round < 200; ++round) {
    CBayesClass cls;
    cls.wordTotal = rng() % 5 == 0 ? 0 : 1 + rng() % 100000;
    const int buckets = 1 + static_cast<int>(rng() % 8);
    for (int k = 0; k < buckets; ++k) {
      WordCountMap words;
      const int n = rng() % 6 == 0 ? 0 : static_cast<int>(rng() % 300);
      for (int w = 0; w < n; ++w) words[rng() % 500] += 1 + static_cast<int>(rng() % 700);
      const int32_t category = k == 1 && rng() % 4 == 0 ? -1 : k;
      cls.buckets.push_back(MakeBucket(category, std::move(words), rng() % 6, rng() % 3 == 0 ? 0.5 : 1.0,
                                       rng() % 3 == 0 ? 2 : 0));
    }
    cls.RebuildBucketMap();
    WordCountMap doc;
    const int n = static_cast<int>(rng() % 400);
    for (int w = 0; w < n; ++w) doc[rng() % 600] += 1 + static_cast<int>(rng() % 3);

    CBayesClass alone = cls;
    const CBayesBucket* best = nullptr;
    double bestScore = 0.0;
    for (auto& b : alone.buckets) {
      if (b.documentCount <= 2 || b.categoryId == -1) continue;
      const double score = ScoreBucket(b, alone.wordTotal, doc);
      if (!best || score > bestScore) {
        best = &b;
        bestScore = score;
      }
    }
    ASSERT_EQ(BestBucket(cls, doc), best ? best->categoryId : -1) << round;
    for (size_t k = 0; k < cls.buckets.size(); ++k)
      EXPECT_EQ(std::bit_cast<uint64_t>(cls.buckets[k].lastPrior), std::bit_cast<uint64_t>(alone.buckets[k].lastPrior))
          << round << " " << k;
  }
}

TEST(BestBucket, EligibilityAndTieOrder) {
  const WordCountMap doc = {{1, 1}};
  // Two equal buckets: the earlier one in creation order wins.
  for (const auto& order : {std::vector<int32_t>{7, 8}, std::vector<int32_t>{8, 7}}) {
    CBayesClass cls;
    cls.wordTotal = 20;
    for (const int32_t cat : order) cls.buckets.push_back(MakeBucket(cat, {{1, 3}}, 3));
    cls.RebuildBucketMap();
    EXPECT_EQ(BestBucket(cls, doc), order[0]);
  }
  // Only buckets with more than 2 documents take part, never -1; -2 and 0 do.
  const struct {
    int32_t category;
    uint32_t documents;
    int32_t expected;
  } rows[] = {{5, 2, -1}, {5, 3, 5}, {-1, 50, -1}, {-2, 3, -2}, {0, 3, 0}};
  for (const auto& r : rows) {
    CBayesClass cls;
    cls.wordTotal = 20;
    cls.buckets.push_back(MakeBucket(r.category, {{1, 3}}, r.documents));
    cls.RebuildBucketMap();
    EXPECT_EQ(BestBucket(cls, doc), r.expected) << r.category << "/" << r.documents;
  }
}

class ClassifyTest : public ClassifierTest {};

TEST_F(ClassifyTest, HandWorkedModelPicksTheBetterBucketAndLearnsTheResult) {
  // Bucket 0: 3 documents, words {1:2, 2:2}; bucket 5: 4 documents, {1:1, 3:5}; W = 10.
  Teach(7, 0, {{1, 2}, {2, 2}});
  Teach(7, 0, {}, 2);
  Teach(7, 5, {{1, 1}, {3, 5}});
  Teach(7, 5, {}, 3);
  bayes_.EnableClass(7, true);
  ASSERT_TRUE(bayes_.IsClassReady(7));
  EXPECT_EQ(bayes_.ClassifyDocument({{1, 1}, {3, 2}}, 7, 99), 5);  // -2.67 against -10.82
  const auto cls = bayes_.FindClass(7);
  EXPECT_NEAR(cls->FindBucket(5)->lastPrior, std::log(0.6), 1e-12);
  EXPECT_NEAR(cls->FindBucket(0)->lastPrior, std::log(0.4), 1e-12);
  EXPECT_EQ(cls->documentCount, 7u);  // learning bit clear: nothing learned

  bayes_.SetClassLearning(7, true);
  EXPECT_EQ(bayes_.ClassifyDocument({{1, 1}, {3, 2}}, 7, 99, /*mayLearn=*/false), 5);
  EXPECT_EQ(bayes_.DocumentCount(7, -1), 7u);  // "classify now" does not learn
  bayes_.SetLearning(false);
  EXPECT_EQ(bayes_.ClassifyDocument({{1, 1}, {3, 2}}, 7, 99), 5);
  EXPECT_EQ(bayes_.DocumentCount(7, 5), 4u);  // the global switch is off
  bayes_.SetLearning(true);
  EXPECT_EQ(bayes_.ClassifyDocument({{1, 1}, {3, 2}}, 7, 99), 5);
  EXPECT_EQ(bayes_.DocumentCount(7, 5), 5u);
  EXPECT_EQ(bayes_.WordCount(7, 5), 9u);
  EXPECT_EQ(bayes_.FindClass(7)->wordTotal, 13u);
  EXPECT_EQ(bayes_.FindClass(7)->documentCount, 8u);
}

// A class's review-wide counts are everything learned into it, whatever was forgotten
// or moved since (the classifier may keep them in the buckets while they are their
// sum): checked against a map that learns the same documents, with counts that make
// the sums saturate and counts that are not above 0.
TEST_F(ClassifyTest, ReviewWideCountsAreEverythingLearned) {
  std::mt19937 rng(4649);
  for (int round = 0; round < 60; ++round) {
    CBayesClassifier c;
    testing_support::LearningClass(c, 1, 3);
    WordCountMap expected;
    uint32_t expectedTotal = 0;
    std::vector<std::pair<WordCountMap, int32_t>> learned;
    for (int step = 0; step < 40; ++step) {
      const int32_t bucket = static_cast<int32_t>(rng() % 4);
      const unsigned op = rng() % 10;
      if (op < 6) {
        WordCountMap doc;
        const int n = 1 + static_cast<int>(rng() % 20);
        for (int w = 0; w < n; ++w) doc[rng() % 40] = 1 + static_cast<int32_t>(rng() % 4);
        if (round % 4 == 1 && rng() % 3 == 0) doc[rng() % 4] = 500000000 + static_cast<int32_t>(rng() % 900000000);
        if (round % 4 == 2 && rng() % 8 == 0) doc[rng() % 40] = -static_cast<int32_t>(rng() % 3);
        // Classifying with learning learns into the bucket it chooses, if any.
        const uint32_t before = c.FindClass(1)->documentCount;
        if (rng() % 3 == 0) c.ClassifyDocument(doc, 1, bucket, true);
        else c.LearnDocument(doc, 1, bucket);
        if (c.FindClass(1)->documentCount != before) {
          expectedTotal = ClampTotal(int64_t{expectedTotal} + MergeWordCounts(expected, doc));
          learned.emplace_back(std::move(doc), bucket);
        }
      } else if (op < 8 && !learned.empty()) {
        const auto& [doc, from] = learned[rng() % learned.size()];
        if (op == 6) c.ForgetDocument(doc, 1, from);
        else c.MoveDocument(doc, 1, from, bucket);
      } else if (op == 8 && rng() % 4 == 0) {
        c.ResetClass(1);
        expected.clear();
        expectedTotal = 0;
        learned.clear();
      }
      const auto cls = c.FindClass(1);
      ASSERT_TRUE(cls);
      ASSERT_EQ(cls->words, expected) << round << " " << step;
      ASSERT_EQ(cls->wordTotal, expectedTotal) << round << " " << step;
    }
  }
}

TEST_F(ClassifyTest, ReadyBoundaries) {
  const struct {
    const char* name;
    int status;
    std::vector<BucketSpec> buckets;
    bool ready;
  } rows[] = {
      {"5 documents in all", 1, {{0, 1, {{1, 1}}}, {5, 4, {{1, 1}}}}, false},
      {"6 documents, a category with 4", 1, {{0, 2, {{1, 1}}}, {5, 4, {{1, 1}}}}, true},
      {"automatic bit clear", 2, {{0, 2, {{1, 1}}}, {5, 4, {{1, 1}}}}, false},
      {"only bucket 0 above 3", 1, {{0, 6, {{1, 1}}}}, false},
      {"others at 3 each", 1, {{0, 0, {}}, {5, 3, {{1, 1}}}, {6, 3, {{1, 1}}}}, false},
  };
  for (const auto& r : rows) {
    ASSERT_TRUE(bayes_.LoadText(ClassText(9, r.status, r.buckets)));
    bayes_.SetEnabled(true);
    EXPECT_EQ(bayes_.IsClassReady(9), r.ready) << r.name;
    EXPECT_EQ(bayes_.ClassifyDocument({{1, 1}}, 9, 42) != 42, r.ready) << r.name;
  }
}

TEST_F(ClassifyTest, NotReadyReturnsTheDefaultAndLearnsIntoItsBucket) {
  ASSERT_TRUE(bayes_.LoadText(ClassText(9, 3, {{0, 1, {{1, 1}}}, {5, 4, {{1, 1}}}})));
  bayes_.SetEnabled(true);
  // A default without a bucket learns nothing.
  EXPECT_EQ(bayes_.ClassifyDocument({{2, 3}}, 9, 12), 12);
  EXPECT_EQ(bayes_.FindClass(9)->documentCount, 5u);
  EXPECT_EQ(bayes_.ClassifyDocument({{2, 3}}, 9, 5), 5);
  EXPECT_EQ(bayes_.DocumentCount(9, 5), 5u);
  EXPECT_EQ(bayes_.WordCount(9, 5), 4u);
  EXPECT_EQ(bayes_.FindClass(9)->documentCount, 6u);
  EXPECT_TRUE(bayes_.IsClassReady(9));  // the sixth document makes it ready
}

TEST_F(ClassifyTest, SwitchedOffMissingClassAndReviewZero) {
  bayes_.SetEnabled(false);
  EXPECT_EQ(bayes_.Classify(0, "Governo e economia", 4, 3), 3);
  EXPECT_TRUE(bayes_.Learn(0, "Governo", 4, 0));
  EXPECT_FALSE(bayes_.HasClass(4));
  EXPECT_FALSE(bayes_.IsDirty());

  bayes_.SetEnabled(true);
  EXPECT_EQ(bayes_.Classify(0, "Governo", 0, 3), 3);
  EXPECT_EQ(bayes_.AddClass(0), 0);
  EXPECT_FALSE(bayes_.HasClass(0));
  // A review seen for the first time gets a class, status 0, and the default.
  EXPECT_EQ(bayes_.Classify(0, "Governo", 4, 3), 3);
  EXPECT_TRUE(bayes_.HasClass(4));
  EXPECT_FALSE(bayes_.IsClassEnabled(4));
  EXPECT_TRUE(bayes_.IsDirty());
  EXPECT_FALSE(bayes_.Learn(0, "Governo", 4, 6));  // no bucket 6
  EXPECT_FALSE(bayes_.Learn(0, "Governo", 0, 0));

  // Without text tools nothing is tokenised: nothing learned, the default classified.
  bayes_.EnableClass(4, true);
  bayes_.SetClassLearning(4, true);
  bayes_.SetTextTools(nullptr);
  EXPECT_FALSE(bayes_.Learn(0, "Governo", 4, 0));
  EXPECT_EQ(bayes_.Classify(0, "Governo", 4, 3), 3);
  EXPECT_EQ(bayes_.DocumentCount(4, -1), 0u);
}

TEST_F(ClassifyTest, TextIsTokenisedFoldedAndHashed) {
  EXPECT_EQ(bayes_.AddClass(4), 4);
  EXPECT_EQ(bayes_.AddBucket(4, 0), 0);  // exists already: 0, which is also its id
  EXPECT_EQ(bayes_.AddBucket(4, 2), 2);
  EXPECT_EQ(bayes_.AddBucket(4, 2), 0);
  EXPECT_EQ(bayes_.AddBucket(5, 2), 0);
  // Tags go, words are folded and counted, stop words ("il", "e") dropped.
  ASSERT_TRUE(bayes_.Learn(1, "<p class=\"x\">Il <b>Governo</b> e il governo &amp; ECONOMIA</p>", 4, 2));
  const auto cls = bayes_.FindClass(4);
  EXPECT_EQ(cls->FindBucket(2)->words, (WordCountMap{{472241636u, 2}, {2104568299u, 1}}));
  EXPECT_EQ(cls->words, cls->FindBucket(2)->words);
  EXPECT_EQ(cls->wordTotal, 3u);
  EXPECT_EQ(cls->documentCount, 1u);
}

TEST_F(ClassifyTest, ForgetAndMoveChangeOnlyTheBuckets) {
  Teach(4, 2, {{1, 2}, {2, 1}}, 2);
  EXPECT_TRUE(bayes_.ForgetDocument({{1, 2}, {2, 1}}, 4, 2));
  auto cls = bayes_.FindClass(4);
  EXPECT_EQ(cls->FindBucket(2)->words, (WordCountMap{{1, 2}, {2, 1}}));
  EXPECT_EQ(cls->FindBucket(2)->wordTotal, 3u);
  EXPECT_EQ(cls->FindBucket(2)->documentCount, 1u);
  EXPECT_EQ(cls->wordTotal, 6u);
  EXPECT_EQ(cls->documentCount, 2u);

  EXPECT_FALSE(bayes_.MoveDocument({{1, 2}}, 4, 2, 3));  // bucket 3 missing
  EXPECT_TRUE(bayes_.MoveDocument({{1, 2}, {2, 1}}, 4, 2, 0));
  cls = bayes_.FindClass(4);
  EXPECT_TRUE(cls->FindBucket(2)->words.empty());
  EXPECT_EQ(cls->FindBucket(2)->documentCount, 0u);
  EXPECT_EQ(cls->FindBucket(0)->wordTotal, 3u);
  EXPECT_EQ(cls->FindBucket(0)->documentCount, 1u);
  EXPECT_EQ(cls->wordTotal, 6u);
  EXPECT_TRUE(bayes_.ForgetDocument({{1, 2}}, 4, 2));  // document count stays at 0
  EXPECT_EQ(bayes_.DocumentCount(4, 2), 0u);
  EXPECT_FALSE(bayes_.ForgetDocument({{1, 2}}, 4, 9));
}

TEST_F(ClassifyTest, ClassesAndBucketsComeAndGo) {
  for (const int32_t r : {1, 2, 3}) Teach(r, 4, {{static_cast<uint32_t>(r), 1}});
  bayes_.DeleteClass(2);
  EXPECT_EQ(bayes_.ReviewIds(), (std::vector<int32_t>{1, 3}));
  EXPECT_TRUE(bayes_.HasBucket(3, 4));
  EXPECT_EQ(bayes_.WordCount(3, 4), 1u);
  EXPECT_FALSE(bayes_.HasClass(2));

  // Status bits: dirty only on a change.
  ASSERT_TRUE(bayes_.LoadText(bayes_.SaveText('.', "")));
  EXPECT_FALSE(bayes_.IsDirty());
  bayes_.EnableClass(3, false);
  EXPECT_FALSE(bayes_.IsDirty());
  bayes_.EnableClass(3, true);
  EXPECT_TRUE(bayes_.IsClassEnabled(3));
  EXPECT_TRUE(bayes_.IsDirty());
  EXPECT_TRUE(bayes_.SetBucketBoost(3, 4, 2.5));
  EXPECT_FALSE(bayes_.SetBucketBoost(3, 4, NAN));
  EXPECT_TRUE(bayes_.SetBucketCut(3, 4, 2));
  EXPECT_FALSE(bayes_.SetBucketCut(3, 9, 2));

  bayes_.ResetAll();
  const auto cls = bayes_.FindClass(3);
  EXPECT_EQ(cls->wordTotal, 0u);
  EXPECT_EQ(cls->FindBucket(4)->documentCount, 0u);
  EXPECT_TRUE(cls->FindBucket(4)->words.empty());
  EXPECT_EQ(cls->FindBucket(4)->boost, 2.5);
  EXPECT_EQ(cls->FindBucket(4)->cut, 2u);
  EXPECT_EQ(cls->status, 1u);
}

TEST_F(ClassifyTest, ResettingOneReviewLeavesTheOthersLearned) {
  Teach(1, 4, {{1, 2}});
  Teach(2, 4, {{2, 3}});
  ASSERT_TRUE(bayes_.LoadText(bayes_.SaveText('.', "")));
  EXPECT_FALSE(bayes_.ResetClass(9));
  EXPECT_FALSE(bayes_.IsDirty());
  EXPECT_TRUE(bayes_.ResetClass(2));
  EXPECT_TRUE(bayes_.IsDirty());
  EXPECT_EQ(bayes_.WordCount(2, 4), 0u);
  EXPECT_EQ(bayes_.DocumentCount(2, -1), 0u);
  EXPECT_TRUE(bayes_.HasBucket(2, 4));
  EXPECT_EQ(bayes_.WordCount(1, 4), 2u);
  EXPECT_EQ(bayes_.DocumentCount(1, 4), 1u);
}

TEST_F(ClassifyTest, DeletedCategoryMergesIntoBucketZeroOfEveryClass) {
  Teach(1, 0, {{1, 1}});
  Teach(1, 6, {{1, 2}, {2, 3}}, 2);
  Teach(2, 6, {{9, 1}});
  Teach(3, 5, {{9, 1}});
  bayes_.MergeCategoryIntoNone(6);
  auto c1 = bayes_.FindClass(1);
  EXPECT_FALSE(c1->FindBucket(6));
  EXPECT_EQ(c1->FindBucket(0)->words, (WordCountMap{{1, 5}, {2, 6}}));
  EXPECT_EQ(c1->FindBucket(0)->wordTotal, 11u);
  EXPECT_EQ(c1->FindBucket(0)->documentCount, 3u);
  EXPECT_EQ(bayes_.DocumentCount(2, 0), 1u);
  EXPECT_EQ(bayes_.DocumentCount(3, 5), 1u);
  bayes_.MergeCategoryIntoNone(0);  // bucket 0 is never merged into itself
  EXPECT_EQ(bayes_.WordCount(1, 0), 11u);
}

// The download worker classifies while the user teaches: every operation takes the
// lock, so the totals add up afterwards.
TEST_F(ClassifyTest, ConcurrentClassifyAndLearnKeepTheCounts) {
  ASSERT_TRUE(bayes_.LoadText(ClassText(9, 3, {{0, 4, {{1, 1}}}, {5, 4, {{2, 1}}}})));
  bayes_.SetEnabled(true);
  std::thread worker([&] {
    for (int i = 0; i < 2000; ++i) bayes_.Classify(0, "alpha beta gamma", 9, 0);
  });
  for (int i = 0; i < 2000; ++i) {
    bayes_.Learn(0, "delta epsilon", 9, 5);
    bayes_.Forget(0, "delta", 9, 5);
  }
  worker.join();
  const auto cls = bayes_.FindClass(9);
  EXPECT_EQ(cls->documentCount, 8u + 2000u + 2000u);  // classified and learned
  EXPECT_EQ(bayes_.DocumentCount(9, -1), 8u + 2000u);  // forgetting lowers the buckets only
  EXPECT_EQ(SumWordCounts(cls->words), int64_t{cls->wordTotal});
}

}  // namespace
}  // namespace cv
