// The review and filter manager's decisions on real tables: the rows of both modes,
// switching reviews, the start-up warning's list, exporting and importing review and
// filter files, and the private folder of a mailing.
#include "reviews/manager_model.h"
#include "reviews/move_choice.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "odd_files.h"
#include "platform/files.h"
#include "platform/string_table.h"
#include "review_db_fixture.h"
#include "store/input_limits.h"

namespace cv {
namespace {

class ManagerModel : public test::ReviewDbTest {
 protected:
  // A review with a title, keywords and sources, stored.
  int32_t Review(const std::string& title, std::vector<int32_t> sources, int32_t flags = 0) {
    CQuery* made = CreateNewQuery();
    EXPECT_NE(made, nullptr);
    CQuery q = *made;
    q.name = title;
    q.keywords = "  borsa";
    q.sources = std::move(sources);
    q.flags = flags;
    EXPECT_TRUE(SaveQueryLocked(q, kSaveAll));
    return q.id;
  }
  std::string Path(const std::string& name) { return (folder_ / name).string(); }
};

TEST_F(ManagerModel, ReviewRowsFollowTheListAndMarkReviewsWithoutSources) {
  const int32_t a = Review("Economia", {3});
  const int32_t b = Review("Politica", {}, 1);
  const std::vector<ManagerRow> rows = QueryRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, a);
  EXPECT_EQ(rows[0].columns[1], "Economia");
  EXPECT_EQ(rows[0].columns[2], "borsa");
  EXPECT_FALSE(rows[0].noSources);
  EXPECT_FALSE(rows[0].disabled);
  EXPECT_EQ(rows[1].id, b);
  EXPECT_TRUE(rows[1].noSources);
  EXPECT_TRUE(rows[1].disabled);
}

TEST_F(ManagerModel, TheStartUpWarningNamesEveryReviewWithoutSourcesDisabledOnesToo) {
  struct Case {
    const char* title;
    std::vector<int32_t> sources;
    int32_t flags;
    bool named;
  };
  const Case cases[] = {{"Con fonti", {1, 2}, 0, false},
                        {"Senza fonti", {}, 0, true},
                        {"Spenta con fonti", {4}, 1, false},
                        {"Spenta senza fonti", {}, 1, true}};
  std::vector<int32_t> expected;
  for (const Case& c : cases) {
    const int32_t id = Review(c.title, c.sources, c.flags);
    if (c.named) expected.push_back(id);
  }
  EXPECT_EQ(ReviewsWithoutSources(), expected);
  FreeQueryList();
  EXPECT_TRUE(ReviewsWithoutSources().empty());
}

TEST_F(ManagerModel, SwitchingReviewsReachesTheTables) {
  const int32_t a = Review("Economia", {3});
  const int32_t b = Review("Politica", {3});
  ASSERT_TRUE(SetReviewEnabled(a, false));
  EXPECT_EQ(Reloaded(a).flags, 1);
  EXPECT_FALSE(SetReviewEnabled(99, true));
  EXPECT_EQ(SetAllReviewsEnabled(false), (std::vector<int32_t>{a, b}));
  EXPECT_EQ(Reloaded(b).flags, 1);
  SetAllReviewsEnabled(true);
  EXPECT_EQ(Reloaded(a).flags, 0);
  EXPECT_EQ(Reloaded(b).flags, 0);
}

TEST_F(ManagerModel, FilterRowsNameTheirReviewsAndDescribeTheirCriteria) {
  const int32_t a = Review("Economia", {3});
  const int32_t b = Review("Politica", {3});
  CViewData v;
  v.InitNew(NextViewId(), "Mie");
  ASSERT_TRUE(SaveImportedView(v));
  v.allReviews = 0;
  v.selected = {1, 1};
  v.type1 = kCritUnread;
  v.op1 = kOpAndNot;
  v.type2 = kCritRelevance;
  v.comp2 = kRelEqual;
  v.value2 = "2";
  ASSERT_TRUE(v.SaveToDb());
  (void)a;
  (void)b;
  const auto rows = FilterRows([](int32_t) { return std::string("?"); }, [](int64_t) { return std::string("d"); });
  const auto mine = std::find_if(rows.begin(), rows.end(), [&](const ManagerRow& r) { return r.id == v.id; });
  ASSERT_NE(mine, rows.end());
  EXPECT_EQ(mine->columns[0], "Mie");
  EXPECT_EQ(mine->columns[1], "Economia,Politica");
  EXPECT_EQ(mine->columns[2], "Non letti  MA NON di rilevanza... 2 ");
  const auto all = std::find_if(rows.begin(), rows.end(), [](const ManagerRow& r) { return r.id == 0; });
  ASSERT_NE(all, rows.end());
  EXPECT_EQ(all->columns[1], "Tutte");
}

TEST_F(ManagerModel, TheSameReviewFileImportedTwiceGivesTwoReviews) {
  const int32_t a = Review("Economia", {3});
  const std::string file = Path("Economia.cvq");
  ASSERT_TRUE(ExportManagedFile(kManageReviews, a, file));
  int32_t first = 0, second = 0;
  ASSERT_EQ(ImportReviewFile(file, &first, nullptr), ImportResult::kDone);
  ASSERT_EQ(ImportReviewFile(file, &second, nullptr), ImportResult::kDone);
  EXPECT_NE(first, second);
  EXPECT_EQ(GetQueryName(first), "Economia 1");
  EXPECT_EQ(GetQueryName(second), "Economia 2");
  EXPECT_EQ(Reloaded(second).sources, std::vector<int32_t>{3});
}

// A review or filter file that is no such file is refused with the reason in the
// message: a FIFO at once (never waited on), a file over the limit as too large (not
// as damaged).
TEST_F(ManagerModel, FilesThatCannotBeReviewsAreRefusedWithTheirReason) {
  ASSERT_TRUE(test::MakeFifo(Path("fifo.cvq")));
  ASSERT_TRUE(test::MakeSparseFile(Path("big.cvq"), kMaxShellFileBytes + 1, "Titolo\n"));
  ASSERT_TRUE(test::MakeFifo(Path("fifo.cvf")));
  ASSERT_TRUE(test::MakeSparseFile(Path("big.cvf"), kMaxShellFileBytes + 1, "Nome\n"));
  const struct {
    const char* name;
    ImportResult result;
    const char* says;
  } cases[] = {{"fifo.cvq", ImportResult::kNoAccess, "FIFO"},
               {"big.cvq", ImportResult::kTooLarge, "troppo grande"},
               {"fifo.cvf", ImportResult::kNoAccess, "FIFO"},
               {"big.cvf", ImportResult::kTooLarge, "troppo grande"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    ImportResult result = ImportResult::kDone;
    const bool review = std::string(c.name).ends_with(".cvq");
    ASSERT_TRUE(test::ReturnsInTime(
        [&] {
          int32_t id = 0;
          CViewData view;
          result = review ? ImportReviewFile(Path(c.name), &id, &error) : ReadFilterFile(Path(c.name), view, &error);
        },
        Path(c.name)))
        << "the reader waited on it";
    EXPECT_EQ(result, c.result);
    EXPECT_NE(error.find(Path(c.name)), std::string::npos) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(error.find("corrotto"), std::string::npos) << error;
  }
  EXPECT_EQ(QueryRows().size(), 0u);
}

// The SECTIONS table keeps codes from -999 to 9999. A file with codes outside is
// refused with those codes named, rather than imported with them turned into 0; a
// file with codes at both ends of the range is imported with every code kept.
TEST_F(ManagerModel, SectionCodesTheTableCannotKeepAreNamedAndTheFileRefused) {
  const auto file = [&](const std::vector<int32_t>& codes) {
    std::string text = "Sezioni\nborsa\n\n" + std::to_string(codes.size()) + "\n";
    for (const int32_t code : codes) text += std::to_string(code) + "\n";
    text += "1\n3\n";
    EXPECT_TRUE(WriteFileAtomic(Path("sezioni.cvq"), text));
    return Path("sezioni.cvq");
  };
  int32_t id = 0;
  std::string error;
  EXPECT_EQ(ImportReviewFile(file({1, 9999, -999, 10000, 5, -1000, 2147483647, -2147483647 - 1, 12}), &id, &error),
            ImportResult::kRefused);
  EXPECT_NE(error.find("10000, -1000, 2147483647, -2147483648"), std::string::npos) << error;
  EXPECT_NE(error.find("-999"), std::string::npos) << error;
  EXPECT_NE(error.find("9999"), std::string::npos) << error;
  EXPECT_EQ(QueryRows().size(), 0u) << "nothing imported";
  // Past ten codes the rest are counted.
  std::vector<int32_t> many;
  for (int32_t k = 0; k < 25; ++k) many.push_back(20000 + k);
  error.clear();
  EXPECT_EQ(ImportReviewFile(file(many), &id, &error), ImportResult::kRefused);
  EXPECT_NE(error.find("20009 e altri 15"), std::string::npos) << error;

  ASSERT_EQ(ImportReviewFile(file({-999, 0, 9999, 42}), &id, &error), ImportResult::kDone);
  EXPECT_EQ(Reloaded(id).sections, (std::vector<int32_t>{-999, 0, 9999, 42}));
}

TEST_F(ManagerModel, BadFilesAreReportedAndChangeNothing) {
  ASSERT_TRUE(WriteFileAtomic(Path("cut.cvq"), "Titolo\n"));
  ASSERT_TRUE(WriteFileAtomic(Path("cut.cvf"), "Nome\n1\n"));
  int32_t id = 0;
  EXPECT_EQ(ImportReviewFile(Path("cut.cvq"), &id, nullptr), ImportResult::kCorrupt);
  EXPECT_EQ(ImportReviewFile(Path("missing.cvq"), &id, nullptr), ImportResult::kNoAccess);
  CViewData v;
  EXPECT_EQ(ReadFilterFile(Path("cut.cvf"), v), ImportResult::kCorrupt);
  EXPECT_EQ(ReadFilterFile(Path("missing.cvf"), v), ImportResult::kNoAccess);
  EXPECT_EQ(QueryRows().size(), 0u);
  // A title wider than the table's 240 bytes is refused with its message, never cut.
  const int32_t a = Review("Economia", {3});
  std::ostringstream text;
  CQuery wide;
  GetQueryCopy(wide, a);
  wide.name = std::string(241, 'x');
  ASSERT_TRUE(wide.Save(text));
  ASSERT_TRUE(WriteFileAtomic(Path("wide.cvq"), text.str()));
  std::string error;
  EXPECT_EQ(ImportReviewFile(Path("wide.cvq"), &id, &error), ImportResult::kRefused);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(QueryRows().size(), 1u);
  EXPECT_FALSE(ExportManagedFile(kManageReviews, 42, Path("none.cvq")));
  EXPECT_FALSE(ExportManagedFile(kManageFilters, 3, (folder_ / "no" / "such" / "x.cvf").string()));
}

// An imported filter of chosen reviews is stored at once: the local reviews whose ids
// its file names chosen are chosen, its criteria kept; one that names no local review
// is stored with the choice of its file (articles of its chosen reviews only).
TEST_F(ManagerModel, AFilterFileOfChosenReviewsIsStoredWithTheLocalReviewsOfItsIds) {
  const int32_t a = Review("Economia", {3});
  const int32_t b = Review("Politica", {3});
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> entries;  // file's (review id, chosen)
    std::vector<int32_t> chosenHere;
  } cases[] = {
      {"Estero", {{a, 1}, {b, 0}, {77, 1}}, {a}},
      {"Estero", {{b, 1}, {a, 1}}, {a, b}},
      {"Lontano", {{77, 1}, {78, 1}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A relevance criterion, articles of the chosen reviews only.
    std::string text = std::string(c.name) + "\n0\n6\n-1\n-1\n5\n-1\n-1\n3\n\n\n0\n0\n" +
                       std::to_string(c.entries.size()) + "\n";
    for (const auto& [id, chosen] : c.entries) text += std::to_string(id) + "\n" + std::to_string(chosen) + "\n";
    ASSERT_TRUE(WriteFileAtomic(Path("estero.cvf"), text));
    CViewData v;
    ASSERT_EQ(ReadFilterFile(Path("estero.cvf"), v), ImportResult::kDone);
    std::string error;
    ASSERT_TRUE(SaveImportedView(v, &error)) << error;
    CViewData stored;
    stored.LoadFromDb(v.id);
    EXPECT_EQ(stored.allReviews, 0);
    EXPECT_EQ(stored.type1, kCritRelevance);
    EXPECT_EQ(stored.comp1, kRelGreater);
    EXPECT_EQ(stored.value1, "3");
    for (int32_t id : {a, b}) {
      const bool expected = std::count(c.chosenHere.begin(), c.chosenHere.end(), id) != 0;
      EXPECT_EQ(stored.FindQuery(id, false) >= 0, expected) << id;
    }
  }
  // The second "Estero" took a name of its own.
  const auto views = ListStoredViews();
  ASSERT_TRUE(views.has_value());
  EXPECT_EQ(std::count_if(views->begin(), views->end(), [](const StoredViewName& s) { return s.name == "Estero 1"; }),
            1);
}

// The question before a deletion names what goes: a review and its imported copy
// ("Economia" and "Economia 1") can be told apart, the built-in filters' leading blanks
// are left out, and a long selection is cut after ten names.
TEST_F(ManagerModel, TheDeleteQuestionNamesWhatItDeletes) {
  EXPECT_EQ(ManagerDeleteQuestion(kManageReviews, {"Economia 1"}), LoadResString(155) + "\n\nEconomia 1");
  EXPECT_EQ(ManagerDeleteQuestion(kManageFilters, {"   Notizie di ieri", "Mie"}),
            LoadResString(156) + "\n\nNotizie di ieri\nMie");
  std::vector<std::string> many;
  for (int i = 1; i <= 12; ++i) many.push_back("R" + std::to_string(i));
  const std::string text = ManagerDeleteQuestion(kManageReviews, many);
  EXPECT_NE(text.find("\nR10\n...") , std::string::npos) << text;
  EXPECT_EQ(text.find("R11"), std::string::npos) << text;
  EXPECT_EQ(ManagerDeleteQuestion(kManageReviews, {}), LoadResString(155));
}

TEST(ManagerNames, ImportedFilterNamesAreMadeUnique) {
  const std::vector<std::string> taken = {"Borsa", "borsa 1", "Sport"};
  EXPECT_EQ(UniqueViewName("BORSA", taken), "BORSA 2");
  EXPECT_EQ(UniqueViewName("Cultura", taken), "Cultura");
}

TEST_F(ManagerModel, AMailingWritesIntoAPrivateFolderThatGoesWithIt) {
  const int32_t a = Review("Economia", {3});
  std::string folder, file;
  {
    MailFolder mail;
    ASSERT_TRUE(mail.Made());
    folder = mail.Path();
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const auto written = mail.Write(kManageReviews, a, "cvqtmp01.cvq");
    ASSERT_TRUE(written.has_value());
    file = *written;
    EXPECT_TRUE(FileExists(file));
    // A name already there is never written over, nor one outside the folder.
    EXPECT_FALSE(mail.Write(kManageReviews, a, "cvqtmp01.cvq").has_value());
    EXPECT_FALSE(mail.Write(kManageReviews, a, "../evil.cvq").has_value());
    EXPECT_FALSE(mail.Write(kManageFilters, 99, "cvftmp02.cvf").has_value());
  }
  EXPECT_FALSE(FileExists(file));
  EXPECT_FALSE(IsDirectory(folder));
}

TEST_F(ManagerModel, TheMoveDialogReturnsTheIdOfTheListedReviewAndRefusesADeletedOne) {
  const int32_t a = Review("Alfa", {1});
  const int32_t b = Review("Beta", {1});
  const int32_t c = Review("Gamma", {1});
  EXPECT_EQ(LoadMoveChoice(c).selected, 2);
  EXPECT_EQ(LoadMoveChoice(999).selected, -1);
  const MoveChoice shown = LoadMoveChoice(b);
  ASSERT_EQ(shown.selected, 1);
  // Nothing chosen, or a position the list does not have.
  EXPECT_FALSE(ConfirmMoveChoice(shown, -1).has_value());
  EXPECT_FALSE(ConfirmMoveChoice(shown, 3).has_value());
  // The list changes before OK: "Alfa" is deleted; the second row still means "Beta".
  ASSERT_TRUE(DeleteQuery(a));
  const auto chosen = ConfirmMoveChoice(shown, 1);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->id, b);
  EXPECT_EQ(chosen->title, "Beta");
  // The deleted review itself is refused.
  EXPECT_FALSE(ConfirmMoveChoice(shown, 0).has_value());
}

}  // namespace
}  // namespace cv

