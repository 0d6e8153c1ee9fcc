// The unattended run (Clipvane -DOGO, the program as a process of its own) on a data
// folder whose article table an earlier start repaired while the disk refused to rename
// the repaired copy onto one part of the table (the index, the memo or the data file):
// the swap is pending, and the table is partly the copy. A run at which the disk still
// refuses that rename (refused in the program, loaded with LD_PRELOAD) asks the central
// server nothing, stores nothing, leaves the table, its copy and the swap's marker byte
// for byte as they were, says why and fails; the next run on a disk that renames again
// completes the swap, runs, and every article stored before keeps its page (its fetch
// fails now, so the page is the one the copy kept) beside the new ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "central_fixture.h"
#include "net_test_support.h"
#include "platform/files.h"
#include "program_run.h"
#include "refused_rename.h"
#include "store/cb_data.h"
#include "store/table_repair.h"

namespace cv {
namespace {

constexpr const char* kArticleText = "Il testo dell'articolo";

// The table's files, its copy's and the swap's marker, by name.
std::map<std::string, std::optional<std::string>> TableFiles(const std::string& folder) {
  std::map<std::string, std::optional<std::string>> files;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if ((name.rfind("ARTICLES.", 0) == 0 && name != "ARTICLES.lck") || name.rfind("CBTEMP", 0) == 0)
      files[name] = ReadWholeFile(folder + "/" + name);
  }
  return files;
}

class PendingSwapRun : public ::testing::Test {
 protected:
  // A data folder whose first run stored the reviews' articles, three of which were
  // deleted since (so the repair's copy numbers the others anew).
  void SetUp() override {
    server_ = std::make_unique<testing::CentralFixture>(&testing::SharedPki().Server());
    server_->SetArticles("borsa", server_->MakeArticles(testing::kFixtureSourceA, 1, 12, "Borsa"));
    server_->SetArticles("meteo", server_->MakeArticles(testing::kFixtureSourceB, 101, 10, "Meteo"));
    base_ = std::make_unique<test::ProgramFolders>("pending-swap-base");
    ASSERT_TRUE(base_->UseCentral(server_->Host(), testing::SharedPki().CaFile()));
    ASSERT_TRUE(test::MakeProgramReviews(base_->data, {{"Borsa", "borsa"}, {"Meteo", "meteo"}},
                                         {testing::kFixtureSourceA, testing::kFixtureSourceB}));
    const test::ProgramOutcome o = test::RunProgram({"-DOGO", "DATA=" + base_->data}, *base_);
    ASSERT_EQ(o.code, 0) << o.log;
    CCBData db(base_->data + "/");
    db.compactOnClose = false;
    ASSERT_TRUE(db.articles.Open(0));
    for (long r : {2, 5, 9}) {
      ASSERT_TRUE(db.articles.Go(r));
      ASSERT_TRUE(db.articles.DeleteRecord());
    }
    db.articles.Close();
    kept_ = test::StoredArticleUrls(base_->data, kArticleText);
    ASSERT_EQ(kept_.size(), 19u);
  }

  std::unique_ptr<test::ProgramFolders> Copy(const std::string& name) {
    auto f = std::make_unique<test::ProgramFolders>(name);
    std::filesystem::remove_all(f->root);
    std::filesystem::copy(base_->root, f->root, std::filesystem::copy_options::recursive);
    return f;
  }

  std::unique_ptr<testing::CentralFixture> server_;
  std::unique_ptr<test::ProgramFolders> base_;
  std::vector<std::string> kept_;
};

TEST_F(PendingSwapRun, ARunWhileTheDiskStillRefusesTheSwapStoresNothingAndTheNextRunCompletesIt) {
  // Three articles the server has now, besides those stored before.
  std::vector<testing::FixtureArticle> borsa = server_->MakeArticles(testing::kFixtureSourceA, 1, 12, "Borsa");
  const std::vector<testing::FixtureArticle> fresh = server_->MakeArticles(testing::kFixtureSourceA, 201, 3, "Nuovo");
  borsa.insert(borsa.end(), fresh.begin(), fresh.end());
  server_->SetArticles("borsa", borsa);
  std::vector<std::string> expected = kept_;
  for (const testing::FixtureArticle& a : fresh) expected.push_back(server_->ArticleUrl(a.sourceId, a.number));
  std::sort(expected.begin(), expected.end());
  for (const test::ArticleTablePart& part : test::kArticleTableParts) {
    SCOPED_TRACE(std::string("the rename onto ") + part.name + " refused");
    auto f = Copy(std::string("pending-swap-") + std::to_string(&part - test::kArticleTableParts));
    {
      // The earlier start's repair, whose copy could not wholly take the table's place.
      CCBData db(f->data + "/");
      db.compactOnClose = false;
      test::RefuseRenamesOnto({part.ending}, EIO);
      RepairStop stop = RepairStop::kNone;
      EXPECT_FALSE(RepairTable(db.articles, nullptr, nullptr, &stop));
      test::RefuseRenamesOnto({}, 0);
      ASSERT_EQ(stop, RepairStop::kPending);
    }
    const auto pending = TableFiles(f->data);
    ASSERT_EQ(pending.count("CBTEMP_ARTICLES.SWP"), 1u);
    const size_t searches = server_->SearchForms().size();
    const test::ProgramOutcome refused =
        test::RunProgram({"-DOGO", "DATA=" + f->data}, *f,
                         {{"LD_PRELOAD", CV_REFUSED_RENAME_PRELOAD},
                          {test::kRefusedRenameVariable, test::RefusedRenameSetting({part.ending}, EIO)}});
    EXPECT_EQ(refused.code, 1) << refused.log;
    const std::string said =
        "Clipvane: the table ARTICLES is not used: its repaired copy CBTEMP_ARTICLES could not take its place (";
    EXPECT_NE(refused.log.find(said), std::string::npos) << refused.log;
    EXPECT_EQ(refused.log.find(said), refused.log.rfind(said)) << "said twice\n" << refused.log;
    EXPECT_EQ(server_->SearchForms().size(), searches) << "the run asked the server" << refused.log;
    EXPECT_EQ(TableFiles(f->data), pending) << "the table, its copy or the marker changed\n" << refused.log;

    // The pages stored before cannot be fetched now: what they show is what the copy
    // kept of them.
    std::set<int> old;
    for (int n = 1; n <= 12; ++n) old.insert(n);
    for (int n = 101; n <= 110; ++n) old.insert(n);
    server_->SetFailingPages(old);
    const test::ProgramOutcome completed = test::RunProgram({"-DOGO", "DATA=" + f->data}, *f);
    server_->SetFailingPages({});
    EXPECT_EQ(completed.code, 0) << completed.log;
    for (const auto& [name, bytes] : TableFiles(f->data)) EXPECT_NE(name.rfind("CBTEMP", 0), 0u) << name << " is left";
    EXPECT_EQ(test::StoredArticleUrls(f->data, kArticleText), expected) << refused.log << completed.log;
  }
}

}  // namespace
}  // namespace cv
