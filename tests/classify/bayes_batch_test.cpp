// Batches of pages against one page after another: the same saved model, the same
// categories, with one worker and with several.
#include "classify/bayes_batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "classifier_fixture.h"
#include "platform/files.h"

namespace cv {
namespace {

using testing_support::ClassifierTest;

constexpr int kReviews = 4;
constexpr int kCategories = 4;

struct Corpus {
  std::vector<std::string> texts;
  std::vector<BayesPage> pages;  // over `texts`
};

// Pages of varied size and make-up over the reviews and categories: markup, entities,
// elisions, hyphenated and capitalised words, a word too long to count, each category
// with words of its own, a few empty pages, and the language modes 0, 1 and 4.
Corpus MakeCorpus(int count, unsigned seed, bool emptyPages = true) {
  static const char* const kSyllables[] = {"ca", "re", "to", "ni", "la", "po", "mi", "se", "ter", "gio",
                                           "vo", "stra", "zio", "ne", "li", "ri", "co", "men", "pa", "di"};
  std::mt19937 rng(seed);
  auto word = [&](int id) {
    std::mt19937 w(static_cast<unsigned>(id) * 7919u + 1);
    std::string s;
    for (int i = 0, n = 2 + static_cast<int>(w() % 3); i < n; ++i) s += kSyllables[w() % 20];
    return id % 9 == 0 ? s + "\xE8" : s;
  };
  Corpus c;
  for (int d = 0; d < count; ++d) {
    const int category = 1 + static_cast<int>(rng() % kCategories);
    std::string page = "<html><head><title>Pagina " + std::to_string(d) + "</title><script>var a = '<p>';</script>"
                       "</head><body><p>";
    const int words = emptyPages && d % 37 == 5 ? 0 : 20 + static_cast<int>(rng() % 600);
    for (int i = 0; i < words; ++i) {
      const bool topical = rng() % 4 == 0;
      std::string w = word(topical ? 1000 * category + static_cast<int>(rng() % 60)
                                   : static_cast<int>(rng() % 300 * (rng() % 300)) / 30);
      switch (rng() % 23) {
        case 0: w = "l'" + w; break;
        case 1: w = w + "-" + word(static_cast<int>(rng() % 50)); break;
        case 2: w[0] = static_cast<char>(w[0] - 'a' + 'A'); break;
        case 3: w += " &egrave; &amp;"; break;
        case 4: w = "<a href=\"http://example.com/\">" + w + "</a>"; break;
        case 5: w += "</p><p>"; break;
        case 6: w = std::string(45, 'z'); break;
        default: break;
      }
      page += w + (rng() % 11 == 0 ? ". " : " ");
    }
    page += "</p></body></html>";
    c.texts.push_back(std::move(page));
  }
  for (int d = 0; d < count; ++d) {
    const int language = d % 5 == 0 ? 4 : d % 5 == 1 ? 0 : 1;
    c.pages.push_back({language, c.texts[d], 1 + static_cast<int32_t>(rng() % kReviews),
                       1 + static_cast<int32_t>(rng() % kCategories)});
  }
  return c;
}

// Every review's class with buckets 1..kCategories, classifying; learning as given.
void Prepare(CBayesClassifier& c, bool learning) {
  c.SetEnabled(true);
  c.SetLearning(learning);
  for (int r = 1; r <= kReviews; ++r) {
    c.AddClass(r);
    c.EnableClass(r, true);
    c.SetClassLearning(r, learning);
    for (int k = 1; k <= kCategories; ++k) c.AddBucket(r, k);
  }
}

// Where two saved models first differ (npos: nowhere); a whole model in a failure
// message would be megabytes.
size_t FirstDifference(const std::string& a, const std::string& b) {
  const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return ia == a.end() && ib == b.end() ? std::string::npos : static_cast<size_t>(ia - a.begin());
}

// What the saved file leaves out: the word totals of every class and bucket, and
// whether each review-wide word map equals the one of `other`.
std::string Totals(const CBayesClassifier& c, const CBayesClassifier& other) {
  std::string t;
  for (const int32_t review : c.ReviewIds()) {
    const auto cls = c.FindClass(review);
    const auto otherClass = other.FindClass(review);
    t += std::to_string(review) + ": " + std::to_string(cls->wordTotal) + " " + std::to_string(cls->documentCount) +
         (otherClass && otherClass->words == cls->words ? " same words" : " other words");
    for (const CBayesBucket& b : cls->buckets) t += " " + std::to_string(b.wordTotal);
    t += "\n";
  }
  return t;
}

class BatchTest : public ClassifierTest {
 protected:
  // The classifier saved as "bayes.cfg" in the test's folder, read back, and its
  // readable form (which also keeps the buckets' last priors in full).
  std::string SavedFile(CBayesClassifier& c, const std::string& name) {
    MakeDirs(dir_ + name);
    c.SetPath(dir_ + name + "/bayes.cfg");
    EXPECT_TRUE(c.Save());
    return ReadWholeFile(dir_ + name + "/bayes.cfg").value_or("missing") + c.SaveText('.', "01.01.26");
  }
};

TEST_F(BatchTest, LearningSavesTheModelOfOnePageAfterAnother) {
  Corpus corpus = MakeCorpus(300, 46);
  // Pages the classifier refuses: review 0, a review without a class, a missing bucket.
  corpus.pages[7].reviewId = 0;
  corpus.pages[8].reviewId = 99;
  corpus.pages[9].categoryId = 77;
  CBayesClassifier alone;
  Prepare(alone, false);
  std::vector<bool> expected;
  for (const BayesPage& p : corpus.pages)
    expected.push_back(alone.Learn(p.languageMode, p.text, p.reviewId, p.categoryId));
  const std::string expectedFile = SavedFile(alone, "alone");
  ASSERT_FALSE(expected[7] || expected[8] || expected[9]);

  for (unsigned workers : {1u, 3u, 8u}) {
    SCOPED_TRACE(workers);
    CBayesClassifier c;
    Prepare(c, false);
    CBayesBatch batch(c, workers);
    EXPECT_EQ(batch.Workers(), workers);
    // In two batches of one pool, the second starting where the first stopped.
    const std::span<const BayesPage> pages(corpus.pages);
    std::vector<bool> learned = batch.Learn(pages.first(170));
    const std::vector<bool> rest = batch.Learn(pages.subspan(170));
    learned.insert(learned.end(), rest.begin(), rest.end());
    EXPECT_EQ(learned, expected);
    EXPECT_TRUE(c.IsDirty());
    EXPECT_EQ(FirstDifference(SavedFile(c, "batch" + std::to_string(workers)), expectedFile), std::string::npos);
    EXPECT_EQ(Totals(c, alone), Totals(alone, alone));
  }
}

// Learning merges the pages of different buckets side by side. Where a bucket cannot
// take a page alone (a sum that could reach the limit of a count, an empty page, a
// class whose counts were added up before or during the batch) and where one bucket
// has most pages, the batch still saves the model of one page after another.
TEST_F(BatchTest, LearningWhereBucketsCannotTakeEveryPageAloneSavesTheSameModel) {
  constexpr int32_t kLimit = std::numeric_limits<int32_t>::max();
  const Corpus corpus = MakeCorpus(260, 11, /*emptyPages=*/false);
  // The word most often met in the pages of a review's bucket, and how often.
  auto commonWord = [&](int32_t review, int32_t category) {
    WordCountMap sums;
    for (const BayesPage& p : corpus.pages)
      if (p.reviewId == review && p.categoryId == category)
        MergeWordCounts(sums, CBayesClassifier().Tokenize(p.languageMode, p.text));
    std::pair<uint32_t, int32_t> common{0, 0};
    sums.ForEach([&](uint32_t hash, int32_t n) {
      if (n > common.second || (n == common.second && hash < common.first)) common = {hash, n};
    });
    EXPECT_GT(common.second, 20);
    return common;
  };
  const auto [word1, times1] = commonWord(1, 1);
  const uint32_t word2 = commonWord(2, 3).first;
  struct Case {
    const char* name;
    std::function<void(CBayesClassifier&)> before;  // after Prepare, on both sides
    std::function<void(std::vector<BayesPage>&)> change;
  };
  const Case cases[] = {
      {"every bucket takes its pages alone", [](CBayesClassifier&) {}, [](std::vector<BayesPage>&) {}},
      {"one bucket has most pages", [](CBayesClassifier&) {},
       [](std::vector<BayesPage>& pages) {
         for (size_t i = 0; i < pages.size(); ++i)
           if (i % 10 != 0) pages[i] = {pages[i].languageMode, pages[i].text, 1, 1};
       }},
      {"counts near their limit",
       [&](CBayesClassifier& c) {
         // Review 1's common word reaches the limit halfway through its pages,
         // review 2's at its first page.
         ASSERT_TRUE(c.LearnDocument({{word1, kLimit - times1 / 2}}, 1, 1));
         ASSERT_TRUE(c.LearnDocument({{word2, kLimit}}, 2, 3));
       },
       [](std::vector<BayesPage>&) {}},
      {"empty pages leave their classes' counts to be added up",
       [](CBayesClassifier&) {},
       [](std::vector<BayesPage>& pages) {
         pages[40].text = "<p></p>";
         pages[41].text = "";
         pages[200].text = " ";
       }},
      {"classes whose counts were added up before",
       [&](CBayesClassifier& c) {
         for (int r = 1; r <= 2; ++r) ASSERT_TRUE(c.LearnDocument({{word1, 5}, {word2, 2}}, r, 2));
         ASSERT_TRUE(c.ForgetDocument({{word2, 1}}, 1, 2));
         ASSERT_TRUE(c.MoveDocument({{word1, 1}}, 2, 2, 4));
       },
       [](std::vector<BayesPage>&) {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::vector<BayesPage> pages = corpus.pages;
    test.change(pages);
    CBayesClassifier alone;
    Prepare(alone, false);
    test.before(alone);
    std::vector<bool> expected;
    for (const BayesPage& p : pages) expected.push_back(alone.Learn(p.languageMode, p.text, p.reviewId, p.categoryId));
    const std::string expectedFile = SavedFile(alone, "alone");
    for (unsigned workers : {1u, 3u, 8u}) {
      SCOPED_TRACE(workers);
      CBayesClassifier c;
      Prepare(c, false);
      test.before(c);
      CBayesBatch batch(c, workers);
      // A short batch, then the rest, so that windows start at different pages.
      const std::span<const BayesPage> all(pages);
      std::vector<bool> learned = batch.Learn(all.first(37));
      const std::vector<bool> rest = batch.Learn(all.subspan(37));
      learned.insert(learned.end(), rest.begin(), rest.end());
      EXPECT_EQ(learned, expected);
      EXPECT_EQ(FirstDifference(SavedFile(c, "batch" + std::to_string(workers)), expectedFile), std::string::npos);
      EXPECT_EQ(Totals(c, alone), Totals(alone, alone));
    }
  }
}

TEST_F(BatchTest, LearningSwitchedOffOrWithoutToolsAnswersAsLearnDoes) {
  const Corpus corpus = MakeCorpus(20, 7);
  for (bool tools : {true, false}) {
    for (bool enabled : {true, false}) {
      SCOPED_TRACE(std::to_string(tools) + " " + std::to_string(enabled));
      CBayesClassifier alone, c;
      for (CBayesClassifier* k : {&alone, &c}) {
        Prepare(*k, false);
        k->SetEnabled(enabled);
        if (!tools) k->SetTextTools(nullptr);
      }
      std::vector<bool> expected;
      for (const BayesPage& p : corpus.pages)
        expected.push_back(alone.Learn(p.languageMode, p.text, p.reviewId, p.categoryId));
      EXPECT_EQ(CBayesBatch(c, 2).Learn(corpus.pages), expected);
      EXPECT_EQ(FirstDifference(c.SaveBinary(), alone.SaveBinary()), std::string::npos);
    }
  }
}

// Classifying without learning reads the model on the workers; the categories, the
// classes made on the way and the buckets' last priors are those of one Classify
// after another.
TEST_F(BatchTest, ClassifyingWithoutLearningGivesTheCategoriesOfOnePageAfterAnother) {
  const Corpus training = MakeCorpus(240, 1);
  Corpus pages = MakeCorpus(260, 2);
  // Review 3 is not ready (too little learned), review 6 has no class yet (one is
  // made), review 0 never classifies; defaults vary.
  for (size_t i = 0; i < pages.pages.size(); ++i) {
    pages.pages[i].categoryId = static_cast<int32_t>(i % 3);
    if (i % 17 == 0) pages.pages[i].reviewId = 6;
    if (i % 29 == 0) pages.pages[i].reviewId = 0;
  }
  auto trained = [&](CBayesClassifier& c) {
    Prepare(c, false);
    for (const BayesPage& p : training.pages)
      if (p.reviewId != 3) c.Learn(p.languageMode, p.text, p.reviewId, p.categoryId);
  };
  CBayesClassifier alone;
  trained(alone);
  std::vector<int32_t> expected;
  for (const BayesPage& p : pages.pages)
    expected.push_back(alone.Classify(p.languageMode, p.text, p.reviewId, p.categoryId, false));
  const std::string expectedFile = SavedFile(alone, "alone");
  int decided = 0;
  for (size_t i = 0; i < expected.size(); ++i) decided += expected[i] != pages.pages[i].categoryId;
  ASSERT_GT(decided, 100);  // most pages were scored, not given their default

  for (unsigned workers : {1u, 4u, 8u}) {
    SCOPED_TRACE(workers);
    CBayesClassifier c;
    trained(c);
    CBayesBatch batch(c, workers);
    EXPECT_EQ(batch.Classify(pages.pages, false), expected);
    EXPECT_TRUE(c.HasClass(6));
    EXPECT_EQ(FirstDifference(SavedFile(c, "batch" + std::to_string(workers)), expectedFile), std::string::npos);
  }
}

// With learning on, each result is learned before the next page is scored: a batch
// gives what one Classify after another gives, which here differs from scoring every
// page against the model as it was before.
TEST_F(BatchTest, ClassifyingWhileLearningFollowsEachLearnedPage) {
  const Corpus training = MakeCorpus(60, 3);
  const Corpus pages = MakeCorpus(300, 4);
  auto seeded = [&](CBayesClassifier& c) {
    Prepare(c, true);
    for (const BayesPage& p : training.pages) c.Learn(p.languageMode, p.text, p.reviewId, p.categoryId);
  };
  CBayesClassifier alone, unchanged;
  seeded(alone);
  seeded(unchanged);
  std::vector<int32_t> expected, againstTheSeed;
  for (const BayesPage& p : pages.pages) {
    expected.push_back(alone.Classify(p.languageMode, p.text, p.reviewId, p.categoryId, true));
    againstTheSeed.push_back(unchanged.Classify(p.languageMode, p.text, p.reviewId, p.categoryId, false));
  }
  ASSERT_NE(expected, againstTheSeed);
  const std::string expectedFile = SavedFile(alone, "alone");

  for (unsigned workers : {1u, 5u}) {
    SCOPED_TRACE(workers);
    CBayesClassifier c;
    seeded(c);
    EXPECT_EQ(CBayesBatch(c, workers).Classify(pages.pages, true), expected);
    EXPECT_EQ(FirstDifference(SavedFile(c, "batch" + std::to_string(workers)), expectedFile), std::string::npos);
  }
}

// Other callers go on while a batch runs: every operation takes the classifier's
// lock, so the counts add up afterwards.
TEST_F(BatchTest, OtherCallersKeepTheirCountsWhileBatchesRun) {
  const Corpus corpus = MakeCorpus(200, 5);
  std::vector<BayesPage> pages = corpus.pages;
  for (BayesPage& p : pages) {
    p.reviewId = 1;
    p.categoryId = 1;
  }
  Prepare(bayes_, false);
  for (int i = 0; i < 6; ++i) bayes_.Learn(0, "alpha beta gamma", 1, 2);
  std::thread batches([&] {
    CBayesBatch batch(bayes_, 4);
    for (int round = 0; round < 3; ++round) {
      batch.Learn(pages);
      batch.Classify(pages, false);
    }
  });
  for (int i = 0; i < 2000; ++i) {
    bayes_.Learn(0, "delta epsilon", 1, 3);
    bayes_.Forget(0, "delta", 1, 3);
    bayes_.Classify(0, "alpha beta", 1, 0, false);
  }
  batches.join();
  EXPECT_EQ(bayes_.DocumentCount(1, 1), 3u * pages.size());
  EXPECT_EQ(bayes_.DocumentCount(1, 2), 6u);
  const auto cls = bayes_.FindClass(1);
  EXPECT_EQ(cls->documentCount, 6u + 3u * pages.size() + 2000u);
  EXPECT_EQ(SumWordCounts(cls->words), int64_t{cls->wordTotal});
}

}  // namespace
}  // namespace cv
