// Shared set-up of the classifier tests: a private folder and settings file per
// test, and a classifier switched on.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "classify/bayes.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/settings_store.h"

namespace cv::testing_support {

class ClassifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = PrivateTempFolder() + "classify-" + info->test_suite_name() + "-" + info->name() + "/";
    ASSERT_TRUE(MakeDirs(dir_));
    for (const char* f : {"registry", "bayes.cfg", "bayes.cfg.damaged", "category.cfg", "categ.cfg"}) {
      ::unlink((dir_ + f).c_str());
    }
    SettingsStore::SetRootPath(RegRoot::CurrentUser, dir_ + "registry");
    bayes_.SetEnabled(true);
  }

  void SetDword(const char* name, uint32_t v) {
    ASSERT_TRUE(SettingsStore::ForRoot(RegRoot::CurrentUser)
                    .Set("SOFTWARE\\Clipvane", name, RegValue::Dword(v)));
  }

  // Learns `doc` `times` times into the review's bucket of the category, making the
  // class and the bucket when missing.
  void Teach(int32_t review, int32_t category, const WordCountMap& doc, int times = 1) {
    bayes_.AddClass(review);
    bayes_.AddBucket(review, category);
    for (int i = 0; i < times; ++i) ASSERT_TRUE(bayes_.LearnDocument(doc, review, category));
  }

  std::string dir_;
  CBayesClassifier bayes_;
};

// Switches `c` and its learning on and gives it a class of `review`, classifying and
// learning from its results, with buckets 1 to `buckets` beside bucket 0.
inline void LearningClass(CBayesClassifier& c, int32_t review, int32_t buckets) {
  c.SetEnabled(true);
  c.SetLearning(true);
  c.AddClass(review);
  c.EnableClass(review, true);
  c.SetClassLearning(review, true);
  for (int32_t k = 1; k <= buckets; ++k) c.AddBucket(review, k);
}

// One bucket of a class written in the readable form (a compact way to set up exact
// document counts and words).
struct BucketSpec {
  BucketSpec(int32_t c, int d, std::vector<std::pair<uint32_t, int>> w, std::string e = "")
      : category(c), documents(d), words(std::move(w)), extra(std::move(e)) {}
  int32_t category;
  int documents;
  std::vector<std::pair<uint32_t, int>> words;
  std::string extra;  // further "key = value" lines
};

inline std::string ClassText(int32_t review, int status, const std::vector<BucketSpec>& buckets) {
  std::string t = "<begin class>\nclass id = " + std::to_string(review) +
                  "\nclass status = " + std::to_string(status) + "\n";
  for (const auto& b : buckets) {
    t += "<begin bucket>\nbucket id = " + std::to_string(b.category) +
         "\ndocument count = " + std::to_string(b.documents) + "\n" + b.extra;
    for (const auto& [h, n] : b.words) t += "word = " + std::to_string(h) + " : " + std::to_string(n) + "\n";
    t += "<end bucket>\n";
  }
  return t + "<end class>\n";
}

}  // namespace cv::testing_support
