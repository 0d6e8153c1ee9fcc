// The article archive file: its bytes, damaged and hostile files, the review question
// and the round trip through the article table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "export/jobs/article_archive.h"
#include "pages/page_helpers.h"
#include "panes_fixture.h"
#include "platform/prompts.h"
#include "odd_files.h"
#include "store/bz_helpers.h"
#include "zero_stream.h"

namespace cv::test {
namespace {

// Answers the review question with a fixed choice and counts the questions.
class ChoosingPrompts : public HeadlessPrompts {
 public:
  // Every question in a run gets the same answer, whatever the name asked about. The name goes
  // into `asked` first, so a cancelled question is on record too.
  int ChooseReview(const std::string& review, const std::string&, const std::string&,
                   const std::vector<std::string>&) override {
    asked.push_back(review);
    return choice;
  }
  // The tests set this before an import: -1 makes the import end as cancelled, and 1 picks Sport
  // when Economia and Sport were added in that order.
  int choice = 0;
  std::vector<std::string> asked;
};

// The title also goes into the address and the text, so records with different titles differ in
// three fields. The default review is the one most tests add beforehand, which keeps the import
// from asking about it.
ArchiveRecord Record(const std::string& title, const std::string& review = "Economia") {
  ArchiveRecord r;
  r.source = "Sole";
  r.review = review;
  r.date = 1709640000;
  r.title = title;
  r.url = "https://news.example/" + title;
  r.section = "Mercati";
  r.text = "plain text of " + title;
  r.relevance = 55;
  r.read = 1;
  return r;
}

// The TEXT memo of a page stored compressed, without abstract.
std::string CompressedMemo(const std::string& stream) { return std::string("\x01\0\0\0\0", 5) + stream; }

// A wait window that records the progress shown and asks to cancel at the given call
// of CancelRequested (0: never).
class RecordingWait : public WaitWindow {
 public:
  void SetStatus(const std::string&) override {}
  void ShowProgress() override {}
  void SetRange(long low, long high) override { range = {low, high}; }
  void SetPosition(long position) override { positions.push_back(position); }
  // The count rises only when `cancelAt` is above 0, because `&&` stops at the first false
  // operand. A test that wants the count without a cancel therefore sets a number too high to
  // reach, such as 1 << 30. From the chosen call on, every further call also answers true.
  bool CancelRequested() const override { return cancelAt > 0 && ++asked >= cancelAt; }
  int cancelAt = 0;
  // Mutable because `CancelRequested` is const and still has to count its calls.
  mutable int asked = 0;
  std::pair<long, long> range{0, 0};
  std::vector<long> positions;
};

// Gives each test one archive path, prompts with a fixed answer and the article table of the
// fixture. A test writes raw archive bytes, builds an import state from the reviews present at
// that moment, imports, and then counts the articles that arrived. Reviews are added before the
// state is built.
class ArchiveTest : public PanesFixture {
 protected:
  // The base runs first, since the archive path is built from its `dir_`.
  void SetUp() override {
    PanesFixture::SetUp();
    path_ = dir_ + "archive.cva";
  }
  // A failed ASSERT leaves only this helper: the calling test is marked as failed but runs on.
  void WriteArchive(const std::string& bytes) { ASSERT_TRUE(WriteBufferToFile(path_, bytes)); }
  // The caller owns the state, so a test can look at the answers afterwards or pass the same state
  // to a second import.
  ArchiveImportResult Import(ArchiveImportState& state) { return ImportArchive(path_, state, *db_, prompts_); }
  // Counts live articles. Record numbers start at 1, and RecordCount includes records marked as
  // deleted, so these are passed over one by one. The table is closed again before returning, and
  // tests call this between imports.
  int ArticleCount() {
    CCBArticle& a = db_->articles;
    EXPECT_TRUE(a.Open(1));
    int n = 0;
    for (long r = 1; r <= a.table()->RecordCount(); ++r) {
      a.table()->Go(r);
      if (!a.table()->Deleted()) ++n;
    }
    a.Close();
    return n;
  }
  std::string path_;
  ChoosingPrompts prompts_;
};

// Fixes the layout byte by byte: each string is a 4-byte length followed by its bytes, and each
// number is 4 bytes with the lowest first. An empty string is thus four zero bytes.
TEST(ArchiveBytes, ARecordIsLengthsAndLittleEndianIntegers) {
  ArchiveRecord r;
  r.source = "S";
  r.review = "";
  // A negative date shows the two's complement form: -2 is written as FE FF FF FF.
  r.date = -2;
  r.title = "T";
  r.url = "u";
  r.section = "";
  // Holds a zero byte, so the text has to be written by its length and not up to a terminator.
  r.text = std::string("\x01\x00", 2);
  // 258 is 0x0102, which needs two different bytes and so shows their order: 02 01 00 00.
  r.relevance = 258;
  r.read = 1;
  std::string bytes;
  AppendArchiveRecord(bytes, r);
  // The explicit size of 41 is needed because the literal is full of zero bytes, at the first of
  // which the string would otherwise end. The fields add up as 5 + 4 + 4 + 5 + 5 + 4 + 6 + 4 + 4.
  const std::string golden("\x01\0\0\0S"
                           "\0\0\0\0"
                           "\xFE\xFF\xFF\xFF"
                           "\x01\0\0\0T"
                           "\x01\0\0\0u"
                           "\0\0\0\0"
                           "\x02\0\0\0\x01\0"
                           "\x02\x01\0\0"
                           "\x01\0\0\0",
                           41);
  EXPECT_EQ(bytes, golden);
}

// The counter is added to across calls and left alone by dates that fit: of the four dates only
// 2^40 and -2^40 are clamped, which gives 2. A negative date such as -5 is in range and stays.
TEST(ArchiveBytes, DatesOutsideTheFieldAreClampedAndCounted) {
  int clamped = 0;
  EXPECT_EQ(ArchiveDate(1709640000, clamped), 1709640000);
  EXPECT_EQ(ArchiveDate(-5, clamped), -5);
  EXPECT_EQ(ArchiveDate(int64_t{1} << 40, clamped), INT32_MAX);
  EXPECT_EQ(ArchiveDate(-(int64_t{1} << 40), clamped), INT32_MIN);
  EXPECT_EQ(clamped, 2);
}

TEST_F(ArchiveTest, ExportAndImportGiveTheSameArticles) {
  const int32_t economy = AddReview("Economia");
  const int32_t sport = AddReview("Sport");
  std::string compressed;
  const std::string longText(5000, 'z');
  AddArticles({{.review = economy, .date = Day(2024, 3, 5), .title = "one", .source = "A", .text = longText,
                .read = 1, .relevance = 40},
               {.review = sport, .date = Day(2024, 3, 6), .title = "two", .source = "B", .text = "",
                .relevance = 7}});
  // Review id 0 takes the articles of both reviews and leaves the review name empty in each
  // record. The comparison at the end relies on this.
  const ArchiveExportResult exported = ExportReviewArticles(path_, 0, 0, 0, 0);
  ASSERT_TRUE(exported.ok);
  EXPECT_EQ(exported.records, 2);
  const std::string first = ReadFileToString(path_);

  // Into an emptied table, by review name.
  CCBArticle& a = db_->articles;
  // Delete only marks a record, and Pack then removes the marked ones, so the import starts from a
  // table without leftovers.
  ASSERT_TRUE(a.Open(0));
  for (long n = 1; n <= a.table()->RecordCount(); ++n) {
    a.table()->Go(n);
    a.table()->Delete();
  }
  ASSERT_EQ(a.table()->Pack(nullptr), 0);
  a.Close();
  ASSERT_EQ(ArticleCount(), 0);
  ArchiveImportState state = ArchiveImportStateFromReviews();
  // The one empty name gets a single answer, so both articles land in the same review, though they
  // came from two.
  prompts_.choice = 1;
  ArchiveImportResult imported = Import(state);
  EXPECT_EQ(imported.outcome, ArchiveImportResult::kDone) << imported.message;
  EXPECT_EQ(imported.records, 2);
  EXPECT_EQ(prompts_.asked, (std::vector<std::string>{""})) << "review id 0 writes empty names: one question";
  ASSERT_TRUE(ExportReviewArticles(path_, 0, 0, 0, 0).ok);
  // The bytes can match although the articles changed review, because an export with review id 0
  // does not write review names.
  EXPECT_EQ(ReadFileToString(path_), first) << "the second export equals the first";
}

TEST_F(ArchiveTest, OneQuestionPerUnknownNameAndCancelImportsNothing) {
  AddReview("Economia");
  const int32_t sport = AddReview("Sport");
  std::string bytes;
  // Four records lead to two questions: "Economy" occurs twice but is asked once, and "Economia"
  // is the name of an existing review and needs no question.
  for (const char* review : {"Economy", "Sports", "Economy", "Economia"}) AppendArchiveRecord(bytes, Record("t", review));
  WriteArchive(bytes);
  ArchiveImportState state = ArchiveImportStateFromReviews();
  prompts_.choice = -1;
  EXPECT_EQ(Import(state).outcome, ArchiveImportResult::kCancelled);
  EXPECT_EQ(ArticleCount(), 0);
  // The state from the cancelled import is used again. Both names are asked anew below, so a
  // cancel must not be stored as an answer.
  prompts_.asked.clear();
  prompts_.choice = 1;
  const ArchiveImportResult result = Import(state);
  EXPECT_EQ(result.outcome, ArchiveImportResult::kDone);
  EXPECT_EQ(result.records, 4);
  EXPECT_EQ(prompts_.asked, (std::vector<std::string>{"Economy", "Sports"}));
  EXPECT_EQ(state.answers["Sports"], sport);
  EXPECT_EQ(ArticleCount(), 4);
}

TEST_F(ArchiveTest, DamagedFilesAreReportedAndImportNothing) {
  AddReview("Economia");
  std::string good;
  AppendArchiveRecord(good, Record("first"));
  std::string last;
  AppendArchiveRecord(last, Record("second"));
  // Cut at every byte of the last record but its start.
  for (size_t cut = 1; cut < last.size(); ++cut) {
    WriteArchive(good + last.substr(0, cut));
    ArchiveImportState state = ArchiveImportStateFromReviews();
    const ArchiveImportResult result = Import(state);
    EXPECT_EQ(result.outcome, ArchiveImportResult::kIncomplete) << cut;
    EXPECT_FALSE(result.message.empty());
  }
  EXPECT_EQ(ArticleCount(), 0);

  // The length is refused for its size, before the bytes that follow are counted: only one byte
  // follows, yet the result is a bad record and not an incomplete file.
  std::string huge = good;
  huge += std::string("\xFF\xFF\xFF\x7F", 4);  // a source length of 2 GiB
  huge += "x";
  WriteArchive(huge);
  ArchiveImportState state = ArchiveImportStateFromReviews();
  EXPECT_EQ(Import(state).outcome, ArchiveImportResult::kBadRecord);
  // Four FF bytes are -1 as a signed length and about 4 GiB as an unsigned one. Both readings have
  // to be refused.
  std::string negative = good + std::string("\xFF\xFF\xFF\xFF", 4);
  WriteArchive(negative);
  EXPECT_EQ(Import(state).outcome, ArchiveImportResult::kBadRecord);
  EXPECT_EQ(ArticleCount(), 0);
}

TEST_F(ArchiveTest, AMemoThatWouldInflatePastTheCapIsRefused) {
  AddReview("Economia");
  // 80 MiB of zeros in a stream of a few hundred bytes: more than an archive's text may
  // hold once inflated.
  const std::string bomb = ZeroStream(80u << 20);
  // Makes sure the file itself is small, so that only the inflated size can be the reason for the
  // refusal.
  ASSERT_LT(bomb.size(), 100000u);
  std::string small;
  ASSERT_EQ(Bzip2Compress("small page", 1000, small), 0);
  EXPECT_TRUE(IsReadableTextMemo(std::string("\x01\0\0\0\0", 5) + small));
  // The text starts like a bzip2 stream but has no valid block after its header, so a check of the
  // first bytes alone would not be enough.
  EXPECT_FALSE(IsReadableTextMemo(std::string("\x01\0\0\0\0", 5) + "BZh9 this is no stream at all"));
  ArchiveRecord r = Record("bomb");
  r.text = std::string("\x01\0\0\0\0", 5) + bomb;
  EXPECT_FALSE(IsReadableTextMemo(r.text));
  std::string bytes;
  // A sound record goes first. The message must then name article 2, and an article count of 0
  // shows that this first record was not written either.
  AppendArchiveRecord(bytes, Record("fine"));
  AppendArchiveRecord(bytes, r);
  WriteArchive(bytes);
  ArchiveImportState state = ArchiveImportStateFromReviews();
  const ArchiveImportResult result = Import(state);
  // Too large, not damaged: the stream itself is sound.
  EXPECT_EQ(result.outcome, ArchiveImportResult::kTooLarge);
  EXPECT_NE(result.message.find("articolo 2"), std::string::npos) << result.message;
  EXPECT_NE(result.message.find("supera 64 MB"), std::string::npos) << result.message;
  EXPECT_EQ(result.message.find("non \xe8 valido"), std::string::npos) << result.message;
  EXPECT_EQ(ArticleCount(), 0) << "pass 0 found it before anything was written";
}

TEST_F(ArchiveTest, AnEmptyFileImportsNothingAndAsksNothing) {
  AddReview("Economia");
  WriteArchive("");
  ArchiveImportState state = ArchiveImportStateFromReviews();
  const ArchiveImportResult result = Import(state);
  EXPECT_EQ(result.outcome, ArchiveImportResult::kDone);
  EXPECT_EQ(result.records, 0);
  EXPECT_TRUE(prompts_.asked.empty());
}

TEST_F(ArchiveTest, BombsPastTheArchivesInflationBoundAreRefusedWithAMessage) {
  AddReview("Economia");
  // Each memo inflates to 3 MiB; the bound is 8 MiB for the whole archive.
  ArchiveRecord r = Record("bomb");
  // Two memos inflate to 6 MiB and fit under the bound of 8 MiB; the third brings the sum to 9
  // MiB. The message therefore names article 3 in the archive of 40 records as well.
  r.text = CompressedMemo(ZeroStream(3u << 20));
  const struct {
    int records;
    ArchiveImportResult::Outcome outcome;
    int articles;
  } cases[] = {{2, ArchiveImportResult::kDone, 2}, {3, ArchiveImportResult::kTooLarge, 0},
               {40, ArchiveImportResult::kTooLarge, 0}};
  for (const auto& c : cases) {
    std::string bytes;
    for (int i = 0; i < c.records; ++i) AppendArchiveRecord(bytes, r);
    WriteArchive(bytes);
    ArchiveImportState state = ArchiveImportStateFromReviews();
    // The table is not emptied between cases, so the two articles of the first case are still
    // there and only the difference counts.
    const int before = ArticleCount();
    const ArchiveImportResult result = ImportArchive(path_, state, *db_, prompts_, {.maxInflated = 8u << 20});
    EXPECT_EQ(result.outcome, c.outcome) << c.records;
    EXPECT_EQ(ArticleCount() - before, c.articles) << c.records;
    if (c.outcome == ArchiveImportResult::kTooLarge) {
      EXPECT_NE(result.message.find("8 MB"), std::string::npos) << result.message;
      EXPECT_NE(result.message.find("articolo 3"), std::string::npos) << result.message;
    }
  }
}

TEST_F(ArchiveTest, ProgressCoversBothPassesAndCancelStopsBetweenRecords) {
  AddReview("Economia");
  std::string bytes;
  for (int i = 0; i < 5; ++i) AppendArchiveRecord(bytes, Record("t" + std::to_string(i)));
  WriteArchive(bytes);
  // The check pass asks six times (five records and the end), the write pass then
  // once before each record.
  const struct {
    int cancelAt;
    ArchiveImportResult::Outcome outcome;
    int imported;
    const char* message;
  } cases[] = {{0, ArchiveImportResult::kDone, 5, "Sono stati importati 5 articoli."},
               {3, ArchiveImportResult::kCancelled, 0, ""},
               {9, ArchiveImportResult::kCancelled, 2, "Importazione annullata. Sono stati importati 2 articoli."}};
  // Articles from earlier cases stay in the table: the expected totals are 5, 5 and 7. In the last
  // case calls 1 to 6 belong to the check pass, calls 7 and 8 come before the first two records,
  // and call 9 stops the import before the third.
  int total = 0;
  for (const auto& c : cases) {
    RecordingWait wait;
    wait.cancelAt = c.cancelAt;
    ArchiveImportState state = ArchiveImportStateFromReviews();
    const ArchiveImportResult result = ImportArchive(path_, state, *db_, prompts_, {.progress = &wait});
    total += c.imported;
    EXPECT_EQ(result.outcome, c.outcome) << c.cancelAt;
    EXPECT_EQ(result.imported, c.imported) << c.cancelAt;
    EXPECT_EQ(result.message, c.message) << c.cancelAt;
    EXPECT_EQ(ArticleCount(), total) << c.cancelAt;
    ASSERT_FALSE(wait.positions.empty());
    // Both passes share one scale, so the position must not jump back when the write pass begins.
    EXPECT_TRUE(std::is_sorted(wait.positions.begin(), wait.positions.end()));
    if (c.cancelAt == 0) {
      EXPECT_EQ(wait.range, (std::pair<long, long>{0, 1000}));
      EXPECT_EQ(wait.positions.back(), 1000);
    }
  }
}

// Runs the two passes by hand, 0 to check and 1 to write, so that the file can be replaced in
// between. The state carries the digests from the first pass to the second and must be the same
// object in both calls.
TEST_F(ArchiveTest, AFileChangedAfterTheCheckReportsTheArticlesItAdded) {
  AddReview("Economia");
  std::string checked;
  for (const char* title : {"one", "two", "three"}) AppendArchiveRecord(checked, Record(title));
  std::string second;  // the second record changed
  for (const char* title : {"one", "TWO", "three"}) AppendArchiveRecord(second, Record(title));
  std::string longer = checked;  // a record appended
  AppendArchiveRecord(longer, Record("four"));
  std::string shorter;  // the last record gone
  for (const char* title : {"one", "two"}) AppendArchiveRecord(shorter, Record(title));
  // Each count is the number of records that still match before the first difference: one before
  // "TWO", three before the appended record, two before the missing one, and none in the emptied
  // file.
  const struct {
    const char* name;
    std::string changed;
    int imported;
    const char* count;
  } cases[] = {{"record changed", second, 1, "\xc8 stato importato 1 articolo."},
               {"record appended", longer, 3, "Sono stati importati 3 articoli."},
               {"record removed", shorter, 2, "Sono stati importati 2 articoli."},
               {"file emptied", "", 0, "Nessun articolo \xe8 stato importato."}};
  int total = 0;
  for (const auto& c : cases) {
    WriteArchive(checked);
    ArchiveImportState state = ArchiveImportStateFromReviews();
    ASSERT_EQ(ImportArticles(path_, state, 0, *db_, prompts_).outcome, ArchiveImportResult::kDone) << c.name;
    WriteArchive(c.changed);
    const ArchiveImportResult result = ImportArticles(path_, state, 1, *db_, prompts_);
    // Matching records are written before the difference is met and are not taken back, so the
    // table grows over the cases to 1, 4, 6 and 6 articles.
    total += c.imported;
    EXPECT_EQ(result.outcome, ArchiveImportResult::kChanged) << c.name;
    EXPECT_EQ(result.imported, c.imported) << c.name;
    EXPECT_NE(result.message.find(c.count), std::string::npos) << c.name << ": " << result.message;
    // The prompts take code page 1252: a UTF-8 "è" (C3 A8) would show as "Ã¨".
    EXPECT_EQ(result.message.find('\xc3'), std::string::npos) << c.name << ": " << result.message;
    EXPECT_EQ(ArticleCount(), total) << c.name << ": the articles added stay, and nothing else";
  }
}

// The check pass keeps few digests in memory however many records it read; the write
// pass still finds the first record that changed after the check, far past them.
TEST_F(ArchiveTest, ALongArchiveKeepsFewDigestsInMemoryAndStillSeesAChangedRecord) {
  AddReview("Economia");
  // Three full slices and a part of a fourth. The changed record is number 3 * kSlice + 5, so its
  // digest lies beyond all the full slices.
  const int records = static_cast<int>(3 * CheckedDigests::kSlice + 10);
  const int changedAt = records - 5;  // counted from 1
  std::string checked, changed;
  for (int i = 1; i <= records; ++i) {
    AppendArchiveRecord(checked, Record("r" + std::to_string(i)));
    // Only the case of one letter differs, so both files have the same length and the same record
    // boundaries. The size alone cannot give the change away.
    AppendArchiveRecord(changed, Record((i == changedAt ? "R" : "r") + std::to_string(i)));
  }
  WriteArchive(checked);
  ArchiveImportState state = ArchiveImportStateFromReviews();
  ASSERT_EQ(ImportArticles(path_, state, 0, *db_, prompts_).outcome, ArchiveImportResult::kDone);
  EXPECT_EQ(state.checked.Count(), static_cast<size_t>(records));
  EXPECT_LE(state.checked.InMemory(), CheckedDigests::kSlice);
  WriteArchive(changed);
  const ArchiveImportResult result = ImportArticles(path_, state, 1, *db_, prompts_);
  EXPECT_EQ(result.outcome, ArchiveImportResult::kChanged);
  EXPECT_EQ(result.imported, changedAt - 1);
  // The limit is one slice after checking but two while the write pass compares.
  EXPECT_LE(state.checked.InMemory(), 2 * CheckedDigests::kSlice);
  EXPECT_EQ(ArticleCount(), changedAt - 1);
}

TEST(CheckedDigestsTest, EveryDigestReadsBackInAnyOrderAfterAMove) {
  const auto digest = [](size_t i) {
    CheckedDigests::Digest d{};
    std::memcpy(d.data(), &i, sizeof i);
    // The index fills only the first bytes. A fixed value in byte 31 keeps the digest of index 0
    // from being all zeros and makes a digest that was read back only in part fail to match.
    d[31] = 0x5A;
    return d;
  };
  CheckedDigests digests;
  // Two full slices and 17 more, so that reading back covers whole slices as well as an unfinished
  // one.
  const size_t n = 2 * CheckedDigests::kSlice + 17;
  for (size_t i = 0; i < n; ++i) digests.Add(digest(i));
  EXPECT_EQ(digests.Count(), n);
  for (size_t i = 0; i < n; ++i) ASSERT_TRUE(digests.Matches(i, digest(i))) << i;
  EXPECT_LE(digests.InMemory(), 2 * CheckedDigests::kSlice);
  // Index 5 exists but holds another digest, so the contents are compared and not just the range
  // of the index.
  EXPECT_FALSE(digests.Matches(5, digest(6)));
  EXPECT_FALSE(digests.Matches(n, digest(n)));  // past the last
  EXPECT_TRUE(digests.Matches(n - 1, digest(n - 1)));
  EXPECT_TRUE(digests.Matches(1, digest(1)));  // back in the file
  CheckedDigests moved = std::move(digests);
  // The source of a move has to end up empty and not keep a count of digests it can no longer
  // read.
  EXPECT_EQ(digests.Count(), 0u);
  // An index in the second slice shows that the digests outside the first slice went along with
  // the move.
  EXPECT_TRUE(moved.Matches(CheckedDigests::kSlice + 3, digest(CheckedDigests::kSlice + 3)));
  moved.Clear();
  EXPECT_EQ(moved.Count(), 0u);
  EXPECT_FALSE(moved.Matches(0, digest(0)));
  // After Clear the numbering starts again: the next digest added has index 0, and the one that
  // had this index before no longer matches.
  moved.Add(digest(9));
  EXPECT_TRUE(moved.Matches(0, digest(9)));
}

// A FIFO given as the archive is refused at once (never waited on), a folder is said
// to be a folder (not an archive cut short); nothing is imported.
TEST_F(ArchiveTest, SomethingOtherThanAFileIsRefusedAtOnceWithItsReason) {
  AddReview("Economia");
  const struct {
    const char* name;
    std::string path;
    // A plain function pointer is enough because the lambdas in the table capture nothing; the
    // path is handed in as an argument.
    bool (*make)(const std::string&);
    const char* reason;
  } cases[] = {
      {"a FIFO", dir_ + "fifo.cva", [](const std::string& p) { return MakeFifo(p); }, "FIFO"},
      {"a folder", dir_ + "folder.cva", [](const std::string& p) { return MakeDirs(p); }, "cartella"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.make(c.path));
    ArchiveImportResult result;
    // The state is built inside the callback, while the result lives outside it and is filled by
    // reference, so that it can be checked after the call.
    EXPECT_TRUE(ReturnsInTime(
        [&] {
          ArchiveImportState state = ArchiveImportStateFromReviews();
          result = ImportArchive(c.path, state, *db_, prompts_);
        },
        c.path))
        << "the import waited on it";
    EXPECT_EQ(result.outcome, ArchiveImportResult::kNoFile);
    EXPECT_NE(result.message.find(c.path), std::string::npos) << result.message;
    EXPECT_NE(result.message.find(c.reason), std::string::npos) << result.message;
    EXPECT_EQ(result.message.find("incompleto"), std::string::npos) << result.message;
  }
  EXPECT_EQ(ArticleCount(), 0);
}

// A file of zeros reads as records without address, title or text: damage, said at
// its first record (not 60 million empty articles). An empty file says that it holds
// no article; an import says how many articles it took in.
TEST_F(ArchiveTest, ZerosAreDamageAnEmptyFileHoldsNoArticleAndTheCountIsSaid) {
  // A record has nine fields of 4 bytes when all its strings are empty, which makes 36 zero bytes.
  // The 2160000000 bytes of the file would so read as 60 million well-formed records, and only the
  // rule against empty articles stops them.
  AddReview("Economia");
  // 2.16 GB of zeros that take no room on the disk; a cancel after a thousand checks
  // bounds the test should the records be taken.
  ASSERT_TRUE(MakeSparseFile(path_, 2160000000ull));
  RecordingWait wait;
  wait.cancelAt = 1000;
  ArchiveImportState state = ArchiveImportStateFromReviews();
  ArchiveImportResult result = ImportArchive(path_, state, *db_, prompts_, {.progress = &wait});
  EXPECT_EQ(result.outcome, ArchiveImportResult::kBadRecord);
  // The space after the number keeps article 10 or 100 from passing as article 1.
  EXPECT_NE(result.message.find("L'articolo 1 "), std::string::npos) << result.message;
  EXPECT_NE(result.message.find("vuoto"), std::string::npos) << result.message;
  EXPECT_NE(result.message.find("danneggiato"), std::string::npos) << result.message;
  EXPECT_TRUE(prompts_.asked.empty()) << "no question about the review of nothing";

  // One record with an address alone, or a title alone, is an article.
  const struct {
    const char* name;
    std::string bytes;
    ArchiveImportResult::Outcome outcome;
    int imported;
    const char* message;
  } cases[] = {
      {"empty", "", ArchiveImportResult::kDone, 0, "Il file di archivio non contiene articoli"},
      {"one", [] {
         std::string b;
         ArchiveRecord r = Record("uno");
         // Leaves the address as the only one of address, title and text, which is enough for an
         // article.
         r.title.clear();
         r.text.clear();
         AppendArchiveRecord(b, r);
         return b;
       }(),
       ArchiveImportResult::kDone, 1, "\xc8 stato importato 1 articolo."},
      {"three", [] {
         std::string b;
         for (const char* t : {"uno", "due", "tre"}) {
           ArchiveRecord r = Record(t);
           // The reverse case: the address is gone while title and text stay.
           r.url.clear();
           AppendArchiveRecord(b, r);
         }
         return b;
       }(),
       ArchiveImportResult::kDone, 3, "Sono stati importati 3 articoli."},
  };
  int total = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteArchive(c.bytes);
    state = ArchiveImportStateFromReviews();
    result = Import(state);
    total += c.imported;
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.imported, c.imported);
    EXPECT_NE(result.message.find(c.message), std::string::npos) << result.message;
    EXPECT_EQ(ArticleCount(), total);
  }
}

// "Annulla" need not wait for the end of a record: the check pass asks for it between
// the 1 MB slices of a long text and while a memo inflates.
TEST_F(ArchiveTest, CancelIsAskedInsideALongRecordAndWhileAMemoInflates) {
  AddReview("Economia");
  // One record whose text is 64 MB of zeros, a hole in a sparse file.
  ArchiveRecord head = Record("lungo");
  head.text.clear();
  std::string bytes;
  AppendArchiveRecord(bytes, head);
  // An empty text leaves 12 bytes at the end: its length, the relevance and the read mark, 4 bytes
  // each. They are cut off so that a new length can take their place.
  bytes.resize(bytes.size() - 12);  // up to the text's length
  const uint32_t length = kMaxArchiveText;
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((length >> (8 * i)) & 0xFF);
  // The 8 bytes added to the size are the relevance and the read mark. Like the text, they lie in
  // the hole and read as zeros, so the record is complete.
  ASSERT_TRUE(MakeSparseFile(path_, bytes.size() + length + 8, bytes));
  {
    RecordingWait wait;
    wait.cancelAt = 1 << 30;  // counts, never cancels
    ArchiveImportState state = ArchiveImportStateFromReviews();
    ASSERT_EQ(ImportArticles(path_, state, 0, *db_, prompts_, {.progress = &wait}).outcome,
              ArchiveImportResult::kDone);
    EXPECT_GE(wait.asked, 64) << "about once for each MB of the text";
  }
  {
    RecordingWait wait;
    wait.cancelAt = 3;  // before the record, after its first MB, after its second
    ArchiveImportState state = ArchiveImportStateFromReviews();
    const ArchiveImportResult result = ImportArticles(path_, state, 0, *db_, prompts_, {.progress = &wait});
    EXPECT_EQ(result.outcome, ArchiveImportResult::kCancelled);
    EXPECT_EQ(wait.asked, 3);
    // The digest of a record is kept only once the record has been read to its end, so a cancel
    // inside the first one leaves none.
    EXPECT_EQ(state.checked.Count(), 0u);
  }
  // One record whose memo inflates to 32 MB.
  ArchiveRecord bomb = Record("bomba");
  bomb.text = CompressedMemo(ZeroStream(32u << 20));
  bytes.clear();
  AppendArchiveRecord(bytes, bomb);
  WriteArchive(bytes);
  {
    RecordingWait wait;
    wait.cancelAt = 1 << 30;
    ArchiveImportState state = ArchiveImportStateFromReviews();
    ASSERT_EQ(ImportArticles(path_, state, 0, *db_, prompts_, {.progress = &wait}).outcome,
              ArchiveImportResult::kDone);
    EXPECT_GE(wait.asked, 10) << "while the memo inflates";
  }
  {
    RecordingWait wait;
    wait.cancelAt = 3;
    ArchiveImportState state = ArchiveImportStateFromReviews();
    EXPECT_EQ(ImportArticles(path_, state, 0, *db_, prompts_, {.progress = &wait}).outcome,
              ArchiveImportResult::kCancelled);
    // Exactly three: once the answer is yes, the import stops without asking again.
    EXPECT_EQ(wait.asked, 3);
  }
  // Only pass 0 ran in this test, so even the imports that ended as done wrote nothing.
  EXPECT_EQ(ArticleCount(), 0);
}

}  // namespace
}  // namespace cv::test
