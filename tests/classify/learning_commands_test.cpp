// The learning commands over fakes of the list, the article table and the keys, with
// the real classifier behind a wrapper that can refuse to make classes and buckets.
#include "classify/learning_commands.h"

#include <gtest/gtest.h>

#include <map>

#include "classify/bayes.h"
#include "classifier_fixture.h"

namespace cv {
namespace {

using Status = LearningResult::Status;

struct FakeRows : LearningRowSource {
  std::vector<LearningRow> rows;
  int repaints = 0;
  std::vector<LearningRow> SelectedRows() override { return rows; }
  LearningRow& At(int index) {
    for (auto& r : rows)
      if (r.index == index) return r;
    throw std::out_of_range("row");
  }
  void SetRowFrame(int index, uint8_t frame) override { At(index).frame = frame; }
  void SetRowCategory(int index, int32_t category) override { At(index).category = category; }
  void Repaint() override { ++repaints; }
};

// Records by record number; a write goes to the record the last Load reached.
struct FakeTable : LearningArticleTable {
  struct Record {
    int32_t reviewId;
    std::string url, text, frame;
    int32_t attr = 0;
  };
  std::map<int32_t, Record> records;
  bool opens = true;
  bool open = false;
  int32_t current = 0;
  std::vector<bool> loadedWithText;
  bool OpenForWriting() override { return open = opens; }
  void Close() override { open = false; }
  bool Load(const LearningRow& row, bool withText, LearningArticle& out) override {
    EXPECT_TRUE(open);
    auto it = records.find(row.recno);
    if (it == records.end()) return false;
    loadedWithText.push_back(withText);
    current = row.recno;
    out.reviewId = it->second.reviewId;
    out.url = it->second.url;
    out.document = withText ? it->second.text : "";
    out.frame = it->second.frame;
    return true;
  }
  bool WriteMarks(const std::string& frame, std::optional<int32_t> category) override {
    EXPECT_TRUE(open);
    Record& r = records.at(current);
    r.frame = frame;
    if (category) r.attr = *category;
    return true;
  }
};

struct Keys : KeyState {
  bool ctrl = false;
  mutable int reads = 0;
  bool CtrlHeld() const override {
    ++reads;
    return ctrl;
  }
};

// The real classifier; making a class or a bucket can be made to fail.
struct Classifier : BayesLearningClassifier {
  explicit Classifier(CBayesClassifier& b) : BayesLearningClassifier(b) {}
  bool refuseClass = false, refuseBucket = false;
  bool EnsureClass(int32_t r) override { return !refuseClass && BayesLearningClassifier::EnsureClass(r); }
  bool EnsureBucket(int32_t r, int32_t c) override {
    return !refuseBucket && BayesLearningClassifier::EnsureBucket(r, c);
  }
};

class Learning : public testing_support::ClassifierTest {
 protected:
  // Row k: record 10 + k of review 7, address "http://a/k", the given category and FRAME.
  void AddRow(int32_t category, uint8_t frame, std::string text = "alfa beta gamma") {
    const int k = static_cast<int>(rows_.rows.size());
    LearningRow row;
    row.index = k;
    row.recno = 10 + k;
    row.reviewId = 7;
    row.url = "http://a/" + std::to_string(k);
    row.category = category;
    row.frame = frame;
    rows_.rows.push_back(row);
    table_.records[row.recno] = {7, row.url, text, frame ? std::to_string(frame) : "", category};
  }
  uint32_t Documents(int32_t category) { return bayes_.DocumentCount(7, category); }

  // A case of a table starts with no rows, an empty table and the key state given.
  void StartCase(bool ctrl) {
    rows_ = {};
    table_ = {};
    keys_.ctrl = ctrl;
    keys_.reads = 0;
  }
  FakeRows rows_;
  FakeTable table_;
  Keys keys_;
  Classifier classifier_{bayes_};
};

TEST_F(Learning, LearnSkipsLearnedRowsUnlessCtrlWasHeldAtTheStart) {
  struct Case {
    const char* name;
    uint8_t frame;
    bool ctrl;
    uint32_t documents;   // learned into the bucket afterwards
    const char* stored;   // FRAME afterwards
  };
  const Case cases[] = {
      {"new row", 0, false, 1, "1"},
      {"learned row", 1, false, 0, "1"},
      {"learned row with Ctrl counts again", 1, true, 1, "1"},
      {"classified row", 2, false, 1, "1"},
      {"classified learned row", 3, false, 0, "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CBayesClassifier fresh;
    fresh.SetEnabled(true);
    Classifier classifier(fresh);
    StartCase(c.ctrl);
    AddRow(5, c.frame);
    const LearningResult r = LearnSelected(rows_, table_, classifier, keys_, false);
    EXPECT_EQ(r.status, Status::kDone);
    EXPECT_EQ(keys_.reads, 1);
    EXPECT_EQ(fresh.DocumentCount(7, 5), c.documents);
    EXPECT_EQ(table_.records[10].frame, c.stored);
    EXPECT_EQ(rows_.rows[0].frame, std::string(c.stored) == "1" ? 1 : c.frame);
  }
}

TEST_F(Learning, KeyStateIsReadBeforeTheRowsAndNeverAgain) {
  AddRow(5, 0);
  AddRow(5, 1);
  AddRow(5, 1);
  keys_.ctrl = true;
  LearnSelected(rows_, table_, classifier_, keys_, false);
  EXPECT_EQ(keys_.reads, 1);
  EXPECT_EQ(Documents(5), 3u);
  keys_.reads = 0;
  ForgetSelected(rows_, table_, classifier_, keys_, false);
  EXPECT_EQ(keys_.reads, 1);
}

TEST_F(Learning, ArchiveRowsAreReadWithoutTheirText) {
  for (bool archive : {false, true}) {
    SCOPED_TRACE(archive);
    rows_ = {};
    table_ = {};
    AddRow(5, 0);
    LearnSelected(rows_, table_, classifier_, keys_, archive);
    rows_.rows[0].frame = 1;
    ForgetSelected(rows_, table_, classifier_, keys_, archive);
    ClassifySelectedNow(rows_, table_, classifier_);
    ASSERT_EQ(table_.loadedWithText.size(), 3u);
    EXPECT_EQ(table_.loadedWithText[0], !archive);
    EXPECT_EQ(table_.loadedWithText[1], !archive);
    EXPECT_TRUE(table_.loadedWithText[2]);  // classifying always reads the text
  }
}

TEST_F(Learning, ForgetRules) {
  struct Case {
    const char* name;
    int32_t category;
    uint8_t frame;
    bool ctrl;
    bool bucket;  // the review has a bucket of the category with one document
    uint32_t documents;
    const char* stored;
  };
  const Case cases[] = {
      {"learned row", 5, 1, false, true, 0, ""},
      {"row not learned", 5, 0, false, true, 1, ""},
      {"row not learned, Ctrl", 5, 0, true, true, 0, ""},
      {"category -1", -1, 1, true, true, 1, "1"},
      {"no bucket changes nothing, not even the mark", 5, 1, false, false, 0, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CBayesClassifier fresh;
    fresh.SetEnabled(true);
    Classifier classifier(fresh);
    StartCase(c.ctrl);
    AddRow(c.category, c.frame);
    if (c.bucket) {
      fresh.AddClass(7);
      fresh.AddBucket(7, c.category);
      fresh.Learn(0, "alfa beta gamma", 7, c.category);
    }
    const LearningResult r = ForgetSelected(rows_, table_, classifier, keys_, false);
    EXPECT_EQ(r.status, Status::kDone);
    EXPECT_EQ(fresh.DocumentCount(7, c.category), c.documents);
    EXPECT_EQ(table_.records[10].frame, c.stored);
  }
}

TEST_F(Learning, FailingClassOrBucketStopsTheRun) {
  for (bool bucket : {false, true}) {
    SCOPED_TRACE(bucket ? "bucket" : "class");
    CBayesClassifier fresh;
    fresh.SetEnabled(true);
    Classifier classifier(fresh);
    classifier.refuseClass = !bucket;
    classifier.refuseBucket = bucket;
    rows_ = {};
    table_ = {};
    AddRow(5, 0);
    AddRow(6, 0);
    const LearningResult r = LearnSelected(rows_, table_, classifier, keys_, false);
    EXPECT_EQ(r.status, Status::kStopped);
    EXPECT_EQ(r.processed, 0);
    EXPECT_EQ(table_.loadedWithText.size(), 1u);  // the second row was never read
    EXPECT_EQ(table_.records[10].frame, "");
    EXPECT_FALSE(table_.open);
  }
}

TEST_F(Learning, ClassifyNowFrameTransitionsAndTheLearningSwitch) {
  struct Case {
    const char* before;
    const char* after;
  };
  const Case cases[] = {{"", "2"}, {"1", "3"}, {"2", "2"}, {"3", "3"}};
  for (bool learning : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.before) + (learning ? " learning" : " not learning"));
      bayes_.SetLearning(learning);
      rows_ = {};
      table_ = {};
      AddRow(5, static_cast<uint8_t>(*c.before ? *c.before - '0' : 0));
      // The review's classifier is not ready: the article gets "Nessuna".
      const LearningResult r = ClassifySelectedNow(rows_, table_, classifier_);
      EXPECT_EQ(r.status, Status::kDone);
      EXPECT_EQ(table_.records[10].frame, c.after);
      EXPECT_EQ(table_.records[10].attr, 0);
      EXPECT_EQ(rows_.rows[0].category, 0);
      EXPECT_EQ(rows_.rows[0].frame, c.after[0] - '0');
      EXPECT_EQ(bayes_.IsLearning(), learning);
      EXPECT_EQ(rows_.repaints, 1);
    }
  }
}

TEST_F(Learning, ClassifyNowNeverLearnsAndSkipsNotFetchedRows) {
  // A ready review whose automatic learning is on: classifying now still learns nothing.
  bayes_.AddClass(7);
  bayes_.EnableClass(7, true);
  bayes_.SetClassLearning(7, true);
  bayes_.AddBucket(7, 5);
  for (int i = 0; i < 6; ++i) bayes_.Learn(0, "alfa beta gamma", 7, 5);
  const uint32_t before = Documents(5);
  ASSERT_TRUE(bayes_.IsClassReady(7));
  AddRow(0, 0);
  AddRow(-1, 0);
  const LearningResult r = ClassifySelectedNow(rows_, table_, classifier_);
  EXPECT_EQ(r.processed, 1);
  EXPECT_EQ(r.skipped, 1);
  EXPECT_EQ(rows_.rows[0].category, 5);
  EXPECT_EQ(table_.records[10].attr, 5);
  EXPECT_EQ(table_.records[11].attr, -1);
  EXPECT_EQ(table_.records[11].frame, "");
  EXPECT_EQ(Documents(5), before);
}

TEST_F(Learning, StaleRowsAreSkippedAndCountedNeverWrittenOver) {
  AddRow(5, 0);
  AddRow(5, 0);
  AddRow(5, 0);
  // Row 0's record now holds another article, row 1's another review's, row 2's is gone.
  table_.records[10].url = "http://other/";
  table_.records[11].reviewId = 8;
  table_.records.erase(12);
  for (int command = 0; command < 3; ++command) {
    SCOPED_TRACE(command);
    LearningResult r;
    if (command == 0) r = LearnSelected(rows_, table_, classifier_, keys_, false);
    if (command == 1) {
      keys_.ctrl = true;
      r = ForgetSelected(rows_, table_, classifier_, keys_, false);
    }
    if (command == 2) r = ClassifySelectedNow(rows_, table_, classifier_);
    EXPECT_EQ(r.stale, 3);
    EXPECT_EQ(r.processed, 0);
    EXPECT_EQ(table_.records[10].frame, "");
    EXPECT_EQ(table_.records[11].frame, "");
    EXPECT_EQ(table_.records[10].attr, 5);
  }
  EXPECT_EQ(Documents(5), 0u);
}

TEST_F(Learning, TableThatDoesNotOpenIsReportedAndNothingSelectedDoesNothing) {
  AddRow(5, 0);
  table_.opens = false;
  EXPECT_EQ(LearnSelected(rows_, table_, classifier_, keys_, false).status, Status::kTableUnavailable);
  EXPECT_EQ(ForgetSelected(rows_, table_, classifier_, keys_, false).status, Status::kTableUnavailable);
  EXPECT_EQ(ClassifySelectedNow(rows_, table_, classifier_).status, Status::kTableUnavailable);
  EXPECT_EQ(rows_.repaints, 0);
  rows_.rows.clear();
  table_.opens = true;
  EXPECT_EQ(LearnSelected(rows_, table_, classifier_, keys_, false).status, Status::kNoSelection);
  EXPECT_FALSE(bayes_.HasClass(7));
}

}  // namespace
}  // namespace cv
