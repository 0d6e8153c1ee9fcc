#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <cstring>

#include <unistd.h>

#include <functional>

#include "classifier_fixture.h"
#include "classify/bayes.h"
#include "odd_files.h"
#include "store/input_limits.h"

namespace cv {
namespace {

using testing_support::BucketSpec;
using testing_support::ClassifierTest;
using testing_support::ClassText;

class FakeReviews : public ReviewDirectory {
 public:
  std::optional<std::string> ReviewTitle(int reviewId) const override {
    if (reviewId == 7) return "Politica";
    if (reviewId == 8) return "Sport\r\nword = 1 : 99";  // a title never breaks the file
    if (reviewId == 9) return "";
    return std::nullopt;
  }
};

std::string Bytes(std::initializer_list<uint32_t> words) {
  std::string out;
  for (const uint32_t w : words) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((w >> (8 * i)) & 0xFF);
  }
  return out;
}

std::string Double(double d) {
  std::string out(8, '\0');
  std::memcpy(out.data(), &d, 8);  // the build machine is little-endian, as the file
  return out;
}

constexpr uint32_t kSep = 0xBCBCBCBC;

class BayesFileTest : public ClassifierTest {
 protected:
  // One review, status 3, bucket 0 with two documents of the word "a" (hash 97).
  void MakeTiny() {
    Teach(7, 0, {{97, 1}}, 2);
    bayes_.EnableClass(7, true);
    bayes_.SetClassLearning(7, true);
  }
  // Several reviews and buckets, negative ids, boosts and cuts.
  void MakeRich() {
    Teach(7, -2, {{5, 3}, {1000, 1}}, 4);
    Teach(7, 4, {{5, 1}, {2147483647u, 2}}, 2);
    Teach(8, 0, {{12, 7}});
    Teach(9, 0, {});
    bayes_.EnableClass(7, true);
    bayes_.SetClassLearning(8, true);
    bayes_.SetBucketBoost(7, 4, 1.5);
    bayes_.SetBucketBoost(7, -2, 0.25);
    bayes_.SetBucketCut(7, 4, 3);
    bayes_.ClassifyDocument({{5, 1}}, 7, 0);  // sets last priors
  }
  std::string Path() const { return dir_ + "bayes.cfg"; }
};

TEST_F(BayesFileTest, BinaryLayoutIsByteExact) {
  MakeTiny();
  const std::string expected = std::string("bC") + Bytes({1, 1, kSep, 1}) + Bytes({7, 3, kSep, 1}) +
                               Bytes({0, 2, 0, kSep}) + Double(1.0) + Bytes({0, kSep, 1, 97, 2});
  EXPECT_EQ(bayes_.SaveBinary(), expected);
}

TEST_F(BayesFileTest, TextLayoutIsLineExact) {
  MakeTiny();
  bayes_.SetReviewDirectory(std::make_shared<FakeReviews>());
  const char* expected =
      "<begin bayes>\r\n# 13.12.26\r\nEnabled = 1\r\nLearning = 1\r\n# list of classes\r\n\r\n"
      "<begin class>\r\nclass id = 7\r\nclass name = Politica\r\nclass status = 3\r\n"
      "# list of buckets\r\n\r\n"
      "<begin bucket>\r\nbucket id = 0\r\nbucket name = Nessuna\r\nprior probability = 0,000000\r\n"
      "boost = 1,000000\r\nignore = 0\r\ndocument count = 2\r\n\r\n# hashed word frequency\r\n"
      "word = 97 : 2\r\n<end bucket>\r\n\r\n\r\n"
      "<end class>\r\n\r\n\r\n<end bayes>\r\n";
  EXPECT_EQ(bayes_.SaveText(',', "13.12.26"), expected);
}

TEST_F(BayesFileTest, RoundTripsInBothForms) {
  MakeRich();
  bayes_.SetReviewDirectory(std::make_shared<FakeReviews>());
  const std::string binary = bayes_.SaveBinary();
  const std::string textComma = bayes_.SaveText(',', "01.02.03");
  const std::string textPoint = bayes_.SaveText('.', "01.02.03");
  EXPECT_NE(textComma.find("boost = 1,500000"), std::string::npos);
  EXPECT_NE(textPoint.find("boost = 0.250000"), std::string::npos);
  EXPECT_EQ(textComma.find("\nword = 1 : 99"), std::string::npos);

  const auto before = bayes_.FindClass(7);
  for (const auto& [form, bytes] : {std::pair{"binary", binary}, {"comma", textComma}, {"point", textPoint}}) {
    CBayesClassifier again;
    again.SetEnabled(true);
    again.SetReviewDirectory(std::make_shared<FakeReviews>());
    ASSERT_TRUE(form == std::string("binary") ? again.LoadBinary(bytes) : again.LoadText(bytes)) << form;
    EXPECT_EQ(again.ReviewIds(), (std::vector<int32_t>{7, 8, 9})) << form;
    const auto cls = again.FindClass(7);
    ASSERT_EQ(cls->buckets.size(), 3u) << form;
    EXPECT_EQ(cls->status, before->status);
    EXPECT_EQ(cls->wordTotal, before->wordTotal);
    EXPECT_EQ(cls->documentCount, before->documentCount);
    EXPECT_EQ(cls->words, before->words);
    for (size_t i = 0; i < cls->buckets.size(); ++i) {
      const auto& a = cls->buckets[i];
      const auto& b = before->buckets[i];
      EXPECT_EQ(a.categoryId, b.categoryId) << form;
      EXPECT_EQ(a.words, b.words) << form;
      EXPECT_EQ(a.wordTotal, b.wordTotal) << form;
      EXPECT_EQ(a.documentCount, b.documentCount) << form;
      EXPECT_EQ(a.boost, b.boost) << form;
      EXPECT_EQ(a.cut, b.cut) << form;
    }
    if (form == std::string("binary")) {
      EXPECT_EQ(again.SaveBinary(), binary);
    } else {
      EXPECT_EQ(again.SaveText(form == std::string("comma") ? ',' : '.', "01.02.03"), bytes) << form;
    }
  }
}

// A class read from the binary form adds up its review-wide counts only when they
// are needed; read from the text form it adds them up at once. After the same changes
// (learning, forgetting, moving, merging a category, classifying with learning) both
// readings show the same classes, also where large counts make the sums saturate.
TEST_F(BayesFileTest, BinaryAndTextReadingsAgreeAfterAnyChange) {
  std::mt19937 rng(4648);
  for (int round = 0; round < 40; ++round) {
    CBayesClassifier source;
    const bool large = round % 3 == 0;
    auto makeDoc = [&] {
      WordCountMap doc;
      const int n = 1 + static_cast<int>(rng() % 30);
      for (int w = 0; w < n; ++w) doc[rng() % 80] = 1 + static_cast<int32_t>(rng() % 5);
      if (large && rng() % 2 == 0) doc[rng() % 4] = 600000000 + static_cast<int32_t>(rng() % 900000000);
      return doc;
    };
    for (int32_t r = 1; r <= 3; ++r) {
      testing_support::LearningClass(source, r, 3);
      for (int d = 0; d < 12; ++d) source.LearnDocument(makeDoc(), r, static_cast<int32_t>(rng() % 4));
    }
    CBayesClassifier binary, text;
    ASSERT_TRUE(binary.LoadBinary(source.SaveBinary()));
    ASSERT_TRUE(text.LoadText(source.SaveText('.', "01.01.26")));
    for (CBayesClassifier* c : {&binary, &text}) {
      c->SetEnabled(true);
      c->SetLearning(true);
    }
    auto expectSame = [&](int step) {
      for (int32_t r = 1; r <= 3; ++r) {
        const auto a = binary.FindClass(r), b = text.FindClass(r);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->words, b->words) << round << " " << step << " " << r;
        EXPECT_EQ(a->wordTotal, b->wordTotal) << round << " " << step << " " << r;
        EXPECT_EQ(a->documentCount, b->documentCount) << round << " " << step << " " << r;
        ASSERT_EQ(a->buckets.size(), b->buckets.size());
        for (size_t k = 0; k < a->buckets.size(); ++k) {
          EXPECT_EQ(a->buckets[k].words, b->buckets[k].words) << round << " " << step << " " << r << " " << k;
          EXPECT_EQ(a->buckets[k].wordTotal, b->buckets[k].wordTotal);
        }
      }
    };
    const int step = static_cast<int>(rng() % 6);
    const int32_t r = 1 + static_cast<int32_t>(rng() % 3), from = static_cast<int32_t>(rng() % 4),
                  to = static_cast<int32_t>(rng() % 4);
    const WordCountMap doc = makeDoc();
    for (CBayesClassifier* c : {&binary, &text}) {
      switch (step) {
        case 0: c->LearnDocument(doc, r, from); break;
        case 1: c->ForgetDocument(doc, r, from); break;
        case 2: c->MoveDocument(doc, r, from, to); break;
        case 3: c->MergeCategoryIntoNone(1 + from % 3); break;
        case 4: c->ClassifyDocument(doc, r, 0, true); break;
        default: break;  // reading alone
      }
    }
    expectSame(step);
    // A second change on top of the first.
    for (CBayesClassifier* c : {&binary, &text}) c->LearnDocument(doc, r, to);
    expectSame(10 + step);
  }
}

// A file cut anywhere after its header keeps the classes read before the cut; a class
// cut inside its buckets keeps the buckets read whole (and its bucket 0). The cut is
// reported. A file cut inside its header loads nothing and gives false.
TEST_F(BayesFileTest, TruncatedBinaryKeepsTheClassesReadBeforeTheCut) {
  MakeRich();
  const std::string full = bayes_.SaveBinary();
  const std::vector<int32_t> all = bayes_.ReviewIds();
  size_t kept = 0;
  for (size_t n = 0; n < full.size(); ++n) {
    SCOPED_TRACE(n);
    CBayesClassifier c;
    const bool loaded = c.LoadBinary(full.substr(0, n));
    EXPECT_NE(c.LastError().find("damaged"), std::string::npos);
    if (n < 18) {
      EXPECT_FALSE(loaded);
      EXPECT_TRUE(c.ReviewIds().empty());
      continue;
    }
    ASSERT_TRUE(loaded);
    const std::vector<int32_t> ids = c.ReviewIds();
    ASSERT_LE(ids.size(), all.size());
    EXPECT_TRUE(std::equal(ids.begin(), ids.end(), all.begin()));
    EXPECT_GE(ids.size(), kept);  // a longer file never keeps less
    kept = ids.size();
    for (const int32_t id : ids) {
      const auto have = c.FindClass(id);
      const auto full_class = bayes_.FindClass(id);
      ASSERT_TRUE(have && full_class);
      // Each bucket kept is whole, or the empty bucket 0 that a cut class gets.
      for (const CBayesBucket& bucket : have->buckets) {
        const CBayesBucket* whole = full_class->FindBucket(bucket.categoryId);
        EXPECT_TRUE((whole && whole->words == bucket.words) || (bucket.categoryId == 0 && bucket.words.empty()))
            << id << " " << bucket.categoryId;
      }
    }
  }
  EXPECT_EQ(kept, all.size());
  CBayesClassifier c;
  EXPECT_TRUE(c.LoadBinary(full));
  EXPECT_EQ(c.LastError(), "");
}

TEST_F(BayesFileTest, DamagedBinaryKeepsWhatWasReadBeforeTheDamage) {
  MakeRich();
  const std::string full = bayes_.SaveBinary();
  // Review 9's class is last: a 16-byte header and one empty bucket 0 of 36 bytes.
  std::string lastHeaderDamaged = full;
  lastHeaderDamaged[full.size() - 52 + 8] ^= 0x01;
  std::string lastBucketDamaged = full;
  lastBucketDamaged[full.size() - 36 + 12] ^= 0x01;
  const std::string header = std::string("bC") + Bytes({0, 1, kSep});
  const struct {
    const char* name;
    std::string bytes;
    bool loaded;
    std::vector<int32_t> ids;
  } rows[] = {
      {"one byte after a whole file", full + "x", true, {7, 8, 9}},
      {"a damaged separator in the last class header", lastHeaderDamaged, true, {7, 8}},
      {"a damaged separator in the last bucket", lastBucketDamaged, true, {7, 8, 9}},
      {"huge class count", header + Bytes({0xFFFFFFFF}), true, {}},
      {"huge bucket count", header + Bytes({1, 7, 3, kSep, 0x7FFFFFFF}), true, {7}},
      {"huge word count", header + Bytes({1, 7, 3, kSep, 1, 0, 1, 0, kSep}) + Double(1) +
                              Bytes({0, kSep, 0x20000000, 1, 1}),
       true, {7}},
      {"bad header separator", std::string("bC") + Bytes({0, 1, 0xBCBCBCBD, 0}), false, {}},
      {"bad class separator", header + Bytes({1, 7, 3, 0, 0}), true, {}},
      {"bad bucket separator", header + Bytes({1, 7, 3, kSep, 1, 0, 1, 0, 0}) + Double(1) + Bytes({0, kSep, 0}),
       true, {7}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    CBayesClassifier c;
    EXPECT_EQ(c.LoadBinary(r.bytes), r.loaded);
    EXPECT_EQ(c.ReviewIds(), r.ids);
    EXPECT_NE(c.LastError().find("damaged classifier file"), std::string::npos);
    for (const int32_t id : r.ids) EXPECT_TRUE(c.FindClass(id)->FindBucket(0)) << id;
  }
  // The class whose last bucket was damaged keeps the others whole.
  CBayesClassifier c;
  ASSERT_TRUE(c.LoadBinary(lastHeaderDamaged));
  EXPECT_EQ(c.FindClass(7)->buckets.size(), bayes_.FindClass(7)->buckets.size());
  EXPECT_EQ(c.FindClass(8)->buckets[0].words, bayes_.FindClass(8)->buckets[0].words);
}

TEST_F(BayesFileTest, BinaryReadingRules) {
  const std::string header = std::string("bC") + Bytes({1, 0, kSep});
  auto bucket = [](int32_t cat, uint32_t docs, std::initializer_list<uint32_t> words) {
    return Bytes({static_cast<uint32_t>(cat), docs, 5, kSep}) + Double(2.0) +
           Bytes({1, kSep, static_cast<uint32_t>(words.size() / 2)}) + Bytes(words);
  };
  // No classes at all.
  ASSERT_TRUE(bayes_.LoadBinary(header + Bytes({0})));
  EXPECT_TRUE(bayes_.ReviewIds().empty());
  EXPECT_FALSE(bayes_.IsLearning());

  const std::string file =
      header + Bytes({5}) +
      // Review 3: a document count of 0xFFFFFFFF reads as 0; a repeated bucket 6 is
      // dropped but its counts stay in the review's totals; bucket 0 is added.
      Bytes({3, 1, kSep, 2}) + bucket(6, 0xFFFFFFFF, {10, 2, 20, 1}) + bucket(6, 4, {10, 5}) +
      // A second class of review 3 is dropped, and so is a class of review 0.
      Bytes({3, 1, kSep, 0}) + Bytes({0, 1, kSep, 0}) +
      // Review 5 with bucket 0 and a word count of 0, which no learning leaves.
      Bytes({5, 2, kSep, 1}) + bucket(0, 2, {10, 0, 11, 3}) +
      // Review 7: a hash repeated in a bucket keeps its last count above 0.
      Bytes({7, 1, kSep, 1}) + bucket(0, 1, {10, 2, 10, 5, 12, 4, 12, 0});
  ASSERT_TRUE(bayes_.LoadBinary(file)) << bayes_.LastError();
  EXPECT_EQ(bayes_.ReviewIds(), (std::vector<int32_t>{3, 5, 7}));
  const auto c3 = bayes_.FindClass(3);
  ASSERT_EQ(c3->buckets.size(), 2u);
  EXPECT_EQ(c3->buckets[0].categoryId, 6);
  EXPECT_EQ(c3->buckets[0].documentCount, 0u);
  EXPECT_EQ(c3->buckets[0].wordTotal, 3u);
  EXPECT_EQ(c3->buckets[0].boost, 2.0);
  EXPECT_EQ(c3->buckets[0].cut, 1u);
  EXPECT_EQ(c3->buckets[0].lastPrior, 5.0);
  EXPECT_EQ(c3->buckets[1].categoryId, 0);
  EXPECT_EQ(c3->wordTotal, 8u);
  EXPECT_EQ(c3->documentCount, 4u);
  EXPECT_EQ(c3->words, (WordCountMap{{10, 7}, {20, 1}}));
  EXPECT_EQ(bayes_.FindClass(5)->buckets[0].words, (WordCountMap{{11, 3}}));
  EXPECT_EQ(bayes_.FindClass(7)->buckets[0].words, (WordCountMap{{10, 5}, {12, 4}}));
  EXPECT_EQ(bayes_.FindClass(7)->buckets[0].wordTotal, 9u);
  EXPECT_EQ(bayes_.FindClass(7)->wordTotal, 9u);
}

TEST_F(BayesFileTest, TextReadingRules) {
  bayes_.SetReviewDirectory(std::make_shared<FakeReviews>());
  const std::string text =
      "<BEGIN BAYES>\n  ; a comment\nEnabled = 0\nLEARNING=0\nunknown line\n" +
      ClassText(7, 1,
                {{-2, 3, {{5, 2}, {5, 4}}, "  BOOST = 1,5  \nPrior Probability = -2.5\nignore = 2\n"},
                 {4, 0, {{6, 1}}, "boost = 1.5\ndocument count = 2147482648\n"},
                 {3, 0, {}, "document count = -4\nword = 77\nword = 78 : x\nbucket name = whatever\n"}}) +
      ClassText(7, 2, {}) +   // the same review again: the first class is kept
      ClassText(42, 3, {}) +  // review 42 was deleted
      "<begin class>\nclass id = 9\n<begin bucket>\nbucket id = 5\nword = 1 : 2\n";  // cut short
  ASSERT_TRUE(bayes_.LoadText(text));
  EXPECT_FALSE(bayes_.IsLearning());
  EXPECT_EQ(bayes_.ReviewIds(), (std::vector<int32_t>{7, 9}));
  const auto c7 = bayes_.FindClass(7);
  EXPECT_EQ(c7->status, 1u);
  ASSERT_EQ(c7->buckets.size(), 4u);  // -2, 4, 3 and the added bucket 0
  const auto& b = c7->buckets[0];
  EXPECT_EQ(b.categoryId, -2);
  EXPECT_EQ(b.boost, 1.5);
  EXPECT_EQ(b.lastPrior, -2.5);
  EXPECT_EQ(b.cut, 2u);
  EXPECT_EQ(b.documentCount, 3u);
  EXPECT_EQ(b.words, (WordCountMap{{5, 4}}));  // a repeated hash keeps the last count...
  EXPECT_EQ(b.wordTotal, 6u);                  // ...while the total counts both lines
  EXPECT_EQ(c7->buckets[1].boost, 1.5);
  EXPECT_EQ(c7->buckets[1].documentCount, 0u);
  EXPECT_EQ(c7->buckets[2].documentCount, 0u);
  EXPECT_TRUE(c7->buckets[2].words.empty());
  EXPECT_EQ(c7->buckets[3].categoryId, 0);
  const auto c9 = bayes_.FindClass(9);
  EXPECT_EQ(c9->status, 3u);  // a class starts with both bits set
  EXPECT_EQ(c9->FindBucket(5)->words, (WordCountMap{{1, 2}}));
}

TEST_F(BayesFileTest, LoadTakesTheSwitchFromSettingsAndKeepsADamagedFileAside) {
  SetDword("bayesEnabled", 1);
  MakeRich();
  ASSERT_TRUE(WriteFileAtomic(Path(), bayes_.SaveBinary()));
  CBayesClassifier c;
  EXPECT_FALSE(c.IsEnabled());
  ASSERT_TRUE(c.Load(Path()));
  EXPECT_TRUE(c.IsEnabled());
  EXPECT_FALSE(c.IsDirty());
  EXPECT_EQ(c.ReviewIds().size(), 3u);
  EXPECT_EQ(c.Path(), Path());

  EXPECT_FALSE(c.Load(dir_ + "missing.cfg"));
  EXPECT_TRUE(c.ReviewIds().empty());

  // Cut inside review 7's third bucket (after its buckets 0 and -2): review 7 stays
  // with the two buckets read whole; the damage is reported and the file copied
  // aside; the next save writes what was kept.
  const std::string damaged = bayes_.SaveBinary().substr(0, 130);
  ASSERT_TRUE(WriteFileAtomic(Path(), damaged));
  ASSERT_TRUE(c.Load(Path()));
  EXPECT_EQ(c.ReviewIds(), std::vector<int32_t>{7});
  EXPECT_NE(c.FindClass(7)->FindBucket(-2), nullptr);
  EXPECT_EQ(c.FindClass(7)->FindBucket(4), nullptr);
  EXPECT_NE(c.LastError().find("damaged"), std::string::npos);
  EXPECT_NE(c.LastError().find(Path() + ".damaged"), std::string::npos);
  EXPECT_EQ(ReadWholeFile(Path() + ".damaged"), damaged);
  EXPECT_EQ(ReadWholeFile(Path()), damaged);
  EXPECT_TRUE(c.IsDirty());
  ASSERT_TRUE(c.Save());
  CBayesClassifier again;
  ASSERT_TRUE(again.Load(Path()));
  EXPECT_EQ(again.LastError(), "");
  EXPECT_EQ(again.ReviewIds(), std::vector<int32_t>{7});

  // A damaged header loads nothing: the start then begins afresh.
  ASSERT_TRUE(WriteFileAtomic(Path(), "bC\x01"));
  EXPECT_FALSE(c.Load(Path()));
  EXPECT_TRUE(c.ReviewIds().empty());
  EXPECT_EQ(ReadWholeFile(Path() + ".damaged"), std::string("bC\x01"));
}

TEST_F(BayesFileTest, SaveWritesOnlyWhenDirtyAndStaysDirtyAfterAFailure) {
  MakeTiny();
  bayes_.SetPath(Path());
  SetDword("bayesEnabled", 0);
  ASSERT_TRUE(bayes_.Save());
  EXPECT_FALSE(bayes_.IsDirty());
  EXPECT_EQ(ReadWholeFile(Path()), bayes_.SaveBinary());

  // Clean: the switch is written, the file is left as it is.
  ASSERT_TRUE(WriteFileAtomic(Path(), "left alone"));
  bayes_.SetEnabled(false);
  ASSERT_TRUE(bayes_.Save());
  EXPECT_EQ(ReadWholeFile(Path()), "left alone");
  EXPECT_EQ(SettingsStore::ForRoot(RegRoot::CurrentUser).Get("SOFTWARE\\Clipvane", "bayesEnabled")->bytes,
            std::string(4, '\0'));

  // A file that cannot be replaced: false, the old file whole, still dirty.
  bayes_.SetEnabled(true);
  bayes_.EnableClass(7, false);
  ASSERT_EQ(::mkdir((dir_ + "blocked").c_str(), 0700), 0);
  bayes_.SetPath(dir_ + "blocked");
  EXPECT_FALSE(bayes_.Save());
  EXPECT_TRUE(bayes_.IsDirty());
  EXPECT_TRUE(IsDirectory(dir_ + "blocked"));
  ::rmdir((dir_ + "blocked").c_str());

  // "bayesText" 1 writes the readable form, which loads back.
  SetDword("bayesText", 1);
  bayes_.SetPath(Path());
  ASSERT_TRUE(bayes_.Save());
  EXPECT_FALSE(bayes_.IsDirty());
  const auto text = ReadWholeFile(Path());
  ASSERT_TRUE(text);
  EXPECT_EQ(text->rfind("<begin bayes>\r\n# ", 0), 0u);
  CBayesClassifier c;
  ASSERT_TRUE(c.Load(Path()));
  EXPECT_EQ(c.FindClass(7)->status, 2u);
  EXPECT_EQ(c.WordCount(7, 0), 2u);

  CBayesClassifier noPath;
  noPath.AddClass(3);
  EXPECT_FALSE(noPath.Save());
}

TEST_F(BayesFileTest, StartUpMakesClassesForReviewsWithout) {
  SetDword("bayesEnabled", 1);
  Teach(1, 0, {{1, 1}});
  ASSERT_TRUE(WriteFileAtomic(Path(), bayes_.SaveBinary()));
  CBayesClassifier c;
  BayesStartUp(c, Path(), {{2, 0}, {1, 0}, {3, 4}});
  EXPECT_EQ(c.ReviewIds(), (std::vector<int32_t>{1, 2}));
  EXPECT_TRUE(c.IsClassEnabled(2));
  EXPECT_FALSE(c.IsClassEnabled(1));
  EXPECT_FALSE(c.IsDirty());  // saved
  CBayesClassifier reread;
  ASSERT_TRUE(reread.Load(Path()));
  EXPECT_EQ(reread.ReviewIds(), (std::vector<int32_t>{1, 2}));

  // A file that does not load: learned data cleared, classes made again.
  ASSERT_TRUE(WriteFileAtomic(Path(), "bC"));
  CBayesClassifier fresh;
  BayesStartUp(fresh, Path(), {{2, 0}});
  EXPECT_EQ(fresh.ReviewIds(), (std::vector<int32_t>{2}));
}

// Many reviews with many buckets each, both forms: the model read back is the one
// written, bucket for bucket in order, and every review and bucket is found by its
// id (the maps grow with each class and bucket read instead of being made again).
TEST_F(BayesFileTest, ManyReviewsAndBucketsReadBackWithEveryOneFoundByItsId) {
  class EveryReview : public ReviewDirectory {
   public:
    std::optional<std::string> ReviewTitle(int id) const override { return "R" + std::to_string(id); }
  };
  std::mt19937 rng(63);
  std::vector<int32_t> reviews;
  for (int32_t r = 1; r <= 150; ++r) reviews.push_back(r * 7 % 1000 + 1);
  std::shuffle(reviews.begin(), reviews.end(), rng);
  for (const int32_t r : reviews) {
    std::vector<int32_t> categories = {-2, -1};
    for (int32_t k = 1; k <= 60; ++k) categories.push_back(static_cast<int32_t>(rng() % 100000) + 1);
    std::shuffle(categories.begin(), categories.end(), rng);
    for (const int32_t k : categories) {
      WordCountMap doc;
      for (int w = 0; w < 3; ++w) doc[static_cast<uint32_t>(rng())] = static_cast<int32_t>(rng() % 5) + 1;
      Teach(r, k, doc, static_cast<int>(rng() % 3) + 1);
    }
  }
  // The binary form with a second record of the first review at its end: dropped.
  std::string binary = bayes_.SaveBinary();
  CBayesClassifier one;
  one.SetEnabled(true);
  one.AddClass(reviews.front());
  one.AddBucket(reviews.front(), 77);
  const std::string extra = one.SaveBinary();
  binary += extra.substr(18);
  const uint32_t count = static_cast<uint32_t>(reviews.size() + 1);
  for (int i = 0; i < 4; ++i) binary[14 + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
  const std::string text = bayes_.SaveText('.', "01.01.26");

  for (const bool textForm : {false, true}) {
    SCOPED_TRACE(textForm ? "text" : "binary");
    CBayesClassifier again;
    again.SetEnabled(true);
    again.SetReviewDirectory(std::make_shared<EveryReview>());
    ASSERT_TRUE(textForm ? again.LoadText(text) : again.LoadBinary(binary)) << again.LastError();
    EXPECT_EQ(again.ReviewIds(), bayes_.ReviewIds());
    for (const int32_t r : reviews) {
      const auto want = bayes_.FindClass(r);
      const auto got = again.FindClass(r);
      ASSERT_TRUE(got) << r;
      EXPECT_EQ(got->reviewId, r);
      EXPECT_EQ(got->documentCount, want->documentCount);
      EXPECT_EQ(got->wordTotal, want->wordTotal);
      ASSERT_EQ(got->buckets.size(), want->buckets.size()) << r;
      for (size_t i = 0; i < want->buckets.size(); ++i) {
        const CBayesBucket& b = want->buckets[i];
        EXPECT_EQ(got->buckets[i].categoryId, b.categoryId);
        EXPECT_EQ(got->buckets[i].words, b.words);
        const CBayesBucket* found = got->FindBucket(b.categoryId);
        ASSERT_NE(found, nullptr) << r << "/" << b.categoryId;
        EXPECT_EQ(found, &got->buckets[i]);
        EXPECT_EQ(found->documentCount, b.documentCount);
        EXPECT_EQ(found->wordTotal, b.wordTotal);
        if (b.categoryId != -1) {  // -1 asks for the sum of the review's buckets
          EXPECT_EQ(again.DocumentCount(r, b.categoryId), b.documentCount);
          EXPECT_EQ(again.WordCount(r, b.categoryId), b.wordTotal);
        }
      }
      EXPECT_FALSE(again.HasBucket(r, 77)) << "the second record of a review is dropped";
    }
  }
}

// Something other than a classifier file under the name is refused at once (a FIFO
// never waited on), said with the file's name and the reason, and moved aside: the
// save that follows writes a new file without destroying it.
TEST_F(BayesFileTest, AFileThatIsNoClassifierIsRefusedMovedAsideAndSaid) {
  for (const auto& c : test::FifoAndTooLarge(kMaxClassifierBytes, "bC")) {
    SCOPED_TRACE(c.name);
    const std::string path = Path();
    for (const std::string& p : {path, path + ".refused"}) ::unlink(p.c_str());
    ASSERT_TRUE(c.make(path));
    struct stat made {};
    ASSERT_EQ(::stat(path.c_str(), &made), 0);
    test::KeptMessages messages;
    CBayesClassifier model;
    bool loaded = true;
    ASSERT_TRUE(test::ReturnsInTime([&] { loaded = model.Load(path); }, path)) << "the reader waited on it";
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(messages.Said({path, c.reason, path + ".refused"})) << ::testing::PrintToString(messages.texts);
    EXPECT_EQ(model.LastError(), messages.texts.empty() ? "" : messages.texts.front());
    struct stat aside {};
    ASSERT_EQ(::stat((path + ".refused").c_str(), &aside), 0);
    EXPECT_EQ(aside.st_ino, made.st_ino);
    EXPECT_EQ(aside.st_size, made.st_size);
    // The start goes on afresh and saves a new file beside the one kept.
    model.SetEnabled(true);
    model.AddClass(3);
    ASSERT_TRUE(model.Save());
    CBayesClassifier saved;
    ASSERT_TRUE(saved.Load(path));
    EXPECT_EQ(saved.ReviewIds(), std::vector<int32_t>{3});
    ASSERT_EQ(::stat((path + ".refused").c_str(), &aside), 0);
    EXPECT_EQ(aside.st_ino, made.st_ino);
  }
}

}  // namespace
}  // namespace cv
