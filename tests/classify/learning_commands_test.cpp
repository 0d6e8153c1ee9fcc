// The learning commands over fakes of the list, the article table and the keys, with
// the real classifier behind a wrapper that can refuse to make classes and buckets.
#include "classify/learning_commands.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <random>

#include "classify/bayes.h"
#include "classifier_fixture.h"

namespace cv {
namespace {

using Status = LearningResult::Status;

// Runs the learn, forget and classify commands over in-memory rows and records and checks counts,
// marks and the classifier's model. A selected row leads by its record number to a stored record;
// the command compares address and review, works on the classifier, then writes the mark to the
// record and mirrors it in the row. The table has to be open for a load or a write, and a write
// relies on the load before it. The last test compares a long run in chunks with the same work
// done row by row.
struct FakeRows : LearningRowSource {
  std::vector<LearningRow> rows;
  int repaints = 0;
  // Hands out a copy, so marks set during a run change the rows kept here and not the list the
  // command is walking through.
  std::vector<LearningRow> SelectedRows() override { return rows; }
  // Searches by the row's own index and not by its position in the vector. An unknown index
  // throws, so a mark sent to a row that does not exist fails the test.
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
  // The answer OpenForWriting gives; set to false, it leaves the table closed, and a later Load or
  // WriteMarks would then fail its check.
  bool opens = true;
  bool open = false;
  int32_t current = 0;
  // One entry for each Load that found its record; a load of a missing record adds nothing. Tests
  // use the length to see how many rows were read.
  std::vector<bool> loadedWithText;
  bool OpenForWriting() override { return open = opens; }
  void Close() override { open = false; }
  bool Load(const LearningRow& row, bool withText, LearningArticle& out) override {
    EXPECT_TRUE(open);
    auto it = records.find(row.recno);
    if (it == records.end()) return false;
    loadedWithText.push_back(withText);
    // Moves on success alone. After a load that found nothing it still names the earlier record,
    // so a command that wrote its marks anyway would spoil that record and be noticed.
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
    // Without a category the attribute keeps its value, so writing a mark alone can be told from
    // storing a classification.
    if (category) r.attr = *category;
    return true;
  }
};

struct Keys : KeyState {
  bool ctrl = false;
  // Counts the key queries; mutable because CtrlHeld is const.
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
  // A refusal returns before the real classifier is called, so nothing has been created when the
  // command sees the failure.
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
    // The record holds its mark as text: frame 0 becomes an empty string and frame 3 becomes "3".
    // Record and row agree at the start, so a test makes a row stale by altering the record
    // afterwards.
    table_.records[row.recno] = {7, row.url, text, frame ? std::to_string(frame) : "", category};
  }
  uint32_t Documents(int32_t category) { return bayes_.DocumentCount(7, category); }

  // A case of a table starts with no rows, an empty table and the key state given.
  void StartCase(bool ctrl) {
    // Only rows, table and keys are renewed here. bayes_ keeps what it has learned, so tests that
    // check document counts case by case make a classifier of their own for each case.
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
  // Frame 1 marks a learned row, 2 a classified one and 3 both. Learning a classified row stores
  // "1" and not "3", while a row that is passed over keeps its mark, as the last case shows.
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
    // The row has to follow the record. Where "1" is stored the row shows 1; in the last case "3"
    // is stored and the row keeps the 3 it started with.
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
  // One new row and two learned ones all count because Ctrl is held, which gives 3; without it the
  // two learned rows would be passed over and the count would be 1.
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
    // Marks the row as learned whatever the learning step left there, because without Ctrl the
    // forget command passes over rows that are not learned and would load nothing.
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
  // A row is forgotten if it is learned or Ctrl is held, its category is not -1 and the bucket
  // exists. In the first case the one document goes, leaving 0, and the mark is emptied. In the
  // last case the mark stays "1", so a row does not lose its mark when nothing could be taken out
  // of the model.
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
      // The same text that AddRow gives the record by default, so forgetting the row takes out
      // exactly the document learned here.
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
    // Exactly one of the two steps is refused in each round: the class in the first, the bucket in
    // the second.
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
    // The table is closed on the early way out too.
    EXPECT_FALSE(table_.open);
  }
}

TEST_F(Learning, ClassifyNowFrameTransitionsAndTheLearningSwitch) {
  struct Case {
    const char* before;
    const char* after;
  };
  // Classifying adds 2 to a mark that lacks it and keeps the learned part: an empty mark becomes
  // "2", "1" becomes "3", and "2" and "3" stay as they are.
  const Case cases[] = {{"", "2"}, {"1", "3"}, {"2", "2"}, {"3", "3"}};
  for (bool learning : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.before) + (learning ? " learning" : " not learning"));
      bayes_.SetLearning(learning);
      rows_ = {};
      table_ = {};
      // Turns the digit of the stored mark into the row's number, '3' - '0' = 3; an empty string
      // starts with the terminator and gives 0.
      AddRow(5, static_cast<uint8_t>(*c.before ? *c.before - '0' : 0));
      // The review's classifier is not ready: the article gets "Nessuna".
      const LearningResult r = ClassifySelectedNow(rows_, table_, classifier_);
      EXPECT_EQ(r.status, Status::kDone);
      EXPECT_EQ(table_.records[10].frame, c.after);
      EXPECT_EQ(table_.records[10].attr, 0);
      EXPECT_EQ(rows_.rows[0].category, 0);
      EXPECT_EQ(rows_.rows[0].frame, c.after[0] - '0');
      // The global learning switch has to be as it was before the command, whether it was on or
      // off.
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
  // Taken after the teaching, so a classification that also learned would show as a higher count
  // at the end.
  const uint32_t before = Documents(5);
  ASSERT_TRUE(bayes_.IsClassReady(7));
  AddRow(0, 0);
  // Category -1 stands for an article not fetched, which is counted as skipped and keeps its
  // attribute and its empty mark.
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
  // The three commands share the same rows and records without a reset, which works because none
  // of them may change anything.
  for (int command = 0; command < 3; ++command) {
    SCOPED_TRACE(command);
    LearningResult r;
    if (command == 0) r = LearnSelected(rows_, table_, classifier_, keys_, false);
    if (command == 1) {
      // The rows are not learned, so without Ctrl the forget command would skip them before
      // finding out that they are stale.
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
  // With an empty selection the outcome is kNoSelection even though the table could now be opened.
  rows_.rows.clear();
  table_.opens = true;
  EXPECT_EQ(LearnSelected(rows_, table_, classifier_, keys_, false).status, Status::kNoSelection);
  EXPECT_FALSE(bayes_.HasClass(7));
}


// More rows than one chunk, of two reviews, with learned, classified and stale rows
// among them: each row's marks go to its own record, and the counts, the marks and
// the model are those of handling one row after another.
TEST(LearningChunks, ManyRowsGiveTheResultsOfOneRowAfterAnother) {
  FakeRows rows;
  FakeTable table;
  // The fixed seed gives the same rows and texts on every run.
  std::mt19937 rng(4646);
  const char* const words[] = {"alfa", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta",
                               "iota", "kappa", "lambda", "mi", "ni", "csi", "omicron", "pi"};
  // Two full chunks and a third of 30 rows, so both chunk borders and a partly filled last chunk
  // are covered.
  const int count = 2 * static_cast<int>(kLearningChunkRows) + 30;
  for (int k = 0; k < count; ++k) {
    LearningRow row;
    row.index = k;
    row.recno = 100 + k;
    row.reviewId = k % 3 == 0 ? 8 : 7;
    row.url = "http://a/" + std::to_string(k);
    row.category = 1 + static_cast<int32_t>(rng() % 3);
    // The test for 11 comes first: row 77 is divisible by both numbers and becomes learned, row 7
    // becomes classified, row 8 stays new.
    row.frame = static_cast<uint8_t>(k % 11 == 0 ? 1 : k % 7 == 0 ? 2 : 0);
    // A third of the words from the four of the row's category (words 4 to 15).
    std::string text = "<p>";
    for (int i = 0, n = 5 + static_cast<int>(rng() % 40); i < n; ++i) {
      // For category 2 the favoured words are 8 to 11, "iota" to "mi". The other draws cover all
      // sixteen, so the categories overlap but can still be told apart.
      const uint32_t w = rng() % 3 == 0 ? 4 * static_cast<uint32_t>(row.category) + rng() % 4 : rng() % 16;
      text += std::string(words[w]) + " ";
    }
    rows.rows.push_back(row);
    table.records[row.recno] = {row.reviewId, row.url, text + "</p>", row.frame ? std::to_string(row.frame) : "",
                                row.category};
  }
  // Rows whose article went away or moved.
  table.records[100 + 5].url = "http://other/";
  table.records[100 + 70].reviewId = 9;
  table.records.erase(100 + static_cast<int32_t>(kLearningChunkRows));
  // Copies of records and rows from before the run. The commands overwrite the marks, and both the
  // stale check and the expected marks need the old values.
  const std::map<int32_t, FakeTable::Record> before = table.records;
  const std::vector<LearningRow> selected = rows.rows;
  auto stale = [&](const LearningRow& row) {
    const auto it = before.find(row.recno);
    return it == before.end() || it->second.url != row.url || it->second.reviewId != row.reviewId;
  };

  // One row after another, straight on a classifier of its own.
  CBayesClassifier alone;
  alone.SetEnabled(true);
  // Automatic learning is off on both classifiers; the explicit Learn calls below still succeed,
  // so the models hold just what was taught directly.
  alone.SetLearning(false);
  int learnable = 0;
  for (const LearningRow& row : rows.rows) {
    // Leaves out the same rows as the command does without Ctrl: those already learned and those
    // whose record no longer fits.
    if (row.Learned() || stale(row)) continue;
    alone.AddClass(row.reviewId);
    alone.AddBucket(row.reviewId, row.category);
    ASSERT_TRUE(alone.Learn(0, before.at(row.recno).text, row.reviewId, row.category));
    ++learnable;
  }

  CBayesClassifier bayes;
  bayes.SetEnabled(true);
  bayes.SetLearning(false);
  BayesLearningClassifier classifier(bayes);
  const Keys keys;
  const LearningResult learned = LearnSelected(rows, table, classifier, keys, false);
  EXPECT_EQ(learned.status, Status::kDone);
  EXPECT_EQ(learned.processed, learnable);
  EXPECT_EQ(learned.stale, 3);
  EXPECT_EQ(learned.skipped + learned.processed + learned.stale, count);
  EXPECT_EQ(learned.failed, 0);
  // Comparing the saved text checks the whole model at once. Both calls get the same arguments, so
  // a difference can only come from what was learned.
  EXPECT_EQ(bayes.SaveText('.', "01.01.26"), alone.SaveText('.', "01.01.26"));
  for (const LearningRow& row : selected) {
    SCOPED_TRACE(row.index);
    // Has to come before the lookups below, because at() would throw for the erased record.
    if (stale(row)) continue;
    EXPECT_EQ(table.records.at(row.recno).frame, row.Learned() ? before.at(row.recno).frame : "1");
    EXPECT_EQ(rows.rows[row.index].frame, row.Learned() ? row.frame : 1);
  }

  for (CBayesClassifier* c : {&alone, &bayes})
    for (int32_t review : {7, 8}) c->EnableClass(review, true);
  ASSERT_TRUE(alone.IsClassReady(7) && alone.IsClassReady(8));
  const std::map<int32_t, FakeTable::Record> learnedRecords = table.records;
  // Clears the categories used for learning, so a row passes the later check only by being
  // classified. Rows 0, 13, 26 and so on get -1 and must be left alone.
  for (LearningRow& row : rows.rows) row.category = row.index % 13 == 0 ? -1 : 0;
  const LearningResult classified = ClassifySelectedNow(rows, table, classifier);
  EXPECT_EQ(classified.stale, 3);
  EXPECT_EQ(classified.failed, 0);
  std::set<int32_t> categories;
  int processed = 0;
  for (const LearningRow& row : rows.rows) {
    SCOPED_TRACE(row.index);
    if (stale(row)) continue;
    const FakeTable::Record& was = learnedRecords.at(row.recno);
    const FakeTable::Record& now = table.records.at(row.recno);
    if (row.category == -1) {
      EXPECT_EQ(now.frame, was.frame);
      EXPECT_EQ(now.attr, was.attr);
      continue;
    }
    ++processed;
    // The expected category comes from the classifier taught row by row, given the stored text
    // with its markup.
    const int32_t category = alone.Classify(0, was.text, row.reviewId, 0, false);
    categories.insert(category);
    EXPECT_EQ(now.attr, category);
    EXPECT_EQ(row.category, category);
    EXPECT_EQ(now.frame, FrameAfterClassifying(was.frame));
  }
  EXPECT_EQ(classified.processed, processed);
  EXPECT_GE(categories.size(), 3u);  // the articles went to different categories
  EXPECT_EQ(bayes.SaveText('.', "01.01.26"), alone.SaveText('.', "01.01.26"));
}

}  // namespace
}  // namespace cv
