#include "app/program_libraries.h"

#include <limits>
#include <optional>
#include <thread>

#include "app/store_ports.h"
#include "classify/bayes.h"
#include "classify/categories.h"
#include "platform/folders.h"
#include "platform/log.h"
#include "platform/prompts.h"
#include "reviews/query_cache.h"
#include "reviews/review_tables.h"
#include "sources/paper_data.h"
#include "store/cb_data.h"
#include "store/registry_settings.h"

namespace cv {
namespace {

// Record numbers of the live records whose `tag` key equals `key`.
std::vector<long> RecordsWithKey(CCBFile& table, const std::string& key, const std::string& tag) {
  std::vector<long> records;
  for (bool row = table.Seek(1, key, tag); row; row = table.Next()) records.push_back(table.RecNo());
  return records;
}

// The article table, as far as deleting a category touches it.
class ArticleCategories : public CategoryArticleTable {
 public:
  explicit ArticleCategories(StoreDatabase& db) : db_(db) {}
  bool ClearCategory(int id) override {
    CCBData* db = db_.Get();
    if (!db) return false;
    CCBArticle& a = db->articles;
    if (!a.Open(0)) return false;
    const bool skip = a.skipText;
    a.skipText = true;  // the page text stays as it is
    for (long recno : RecordsWithKey(a, std::to_string(id), "ATTR")) {
      if (!a.Go(recno)) continue;
      a.category = 0;
      a.Update();
    }
    a.skipText = skip;
    a.Close();
    return true;
  }

 private:
  StoreDatabase& db_;
};

// Review titles for the readable classifier file, straight from QUERIES.
class TableReviewDirectory : public ReviewDirectory {
 public:
  std::optional<std::string> ReviewTitle(int reviewId) const override {
    std::string title = GetQueryNameFromDb(reviewId);
    if (title.empty()) return std::nullopt;
    return title;
  }
};

// Loads the data folder's catalogue; the number of sources in it.
int CatalogueSize() { return static_cast<int>(PaperCatalogue::Reload()->Papers().size()); }

void ShowStopBox(const std::string& text) {
  MessageRequest box;
  box.text = text;
  box.icon = PromptIcon::kStop;
  ThePrompts().Message(box);
}

}  // namespace

int32_t ProgramReviewServices::HighestSourceId() const {
  const auto catalogue = PaperCatalogue::Current();
  if (catalogue->Papers().empty()) return std::numeric_limits<int32_t>::max();
  return catalogue->HighestId();
}

bool ProgramReviewServices::HasClass(int32_t reviewId) { return TheBayesClassifier().HasClass(reviewId); }
void ProgramReviewServices::DeleteClass(int32_t reviewId) { BayesDeleteClass(reviewId); }
void ProgramReviewServices::AddClass(int32_t reviewId) { TheBayesClassifier().AddClass(reviewId); }

void ProgramReviewServices::DeleteReviewArticles(int32_t reviewId) {
  CCBData* db = db_.Get();
  if (!db) return;
  if (DeleteArticlesOfReview(db->articles, reviewId) < 0)
    LogLine("the articles of review " + std::to_string(reviewId) + " could not be deleted: the table does not open");
}

int DeleteArticlesOfReview(CCBArticle& a, int32_t reviewId) {
  if (!a.Open(0)) return -1;
  int deleted = 0;
  // The records are found first: a deletion written during the walk would move it.
  for (long recno : RecordsWithKey(a, std::to_string(reviewId), "ID")) {
    if (!a.Go(recno)) continue;
    a.DeleteRecord();
    ++g_Settings.deletedArticles;
    ++deleted;
  }
  a.Close();
  return deleted;
}

std::optional<int> ClearArticleLearningMarks(StoreDatabase& db, int32_t reviewId,
                                             const std::function<void()>& afterOpen) {
  CCBData* data = db.Get();
  if (!data) return std::nullopt;
  CCBArticle& a = data->articles;
  if (!a.Open(0)) {
    LogLine("the article table does not open: the learning marks stay as they are");
    return std::nullopt;
  }
  if (afterOpen) afterOpen();
  const bool skip = a.skipText;
  a.skipText = true;
  std::vector<long> records;
  if (reviewId < 0) {
    for (bool row = a.Seek(0, "", "ID"); row; row = a.Next()) records.push_back(a.RecNo());
  } else {
    records = RecordsWithKey(a, std::to_string(reviewId), "ID");
  }
  int cleared = 0;
  for (long recno : records) {
    if (!a.Go(recno) || a.frame.empty()) continue;
    a.frame.clear();
    a.Update();
    ++cleared;
  }
  a.skipText = skip;
  a.Close();
  return cleared;
}

ProgramLibraries::ProgramLibraries(StoreDatabase& db, Prompts& prompts) : db_(db), prompts_(prompts) {}

ProgramLibraries::~ProgramLibraries() { Uninstall(); }

void ProgramLibraries::Uninstall() {
  while (!undo_.empty()) {
    undo_.back()();
    undo_.pop_back();
  }
}

void ProgramLibraries::InstallServices() {
  Uninstall();
  SetFatalNotice([](const std::string&, const std::string& text) { ShowStopBox(text); });
  undo_.push_back([] { SetFatalNotice(nullptr); });
  // A change the disk refused (full, or the archive only readable) is said in words to
  // the user at the screen; with nobody there the log's line that names the file and
  // the reason says it already.
  SetStoreFailureNotice([](const std::string& text) {
    if (!ThePrompts().Unattended()) ShowStopBox(text);
  });
  undo_.push_back([] { SetStoreFailureNotice(nullptr); });
  // A table that a process left damaged when it died is repaired by the next open; on
  // the window's thread the user sees the start-up's repair notice meanwhile.
  const std::thread::id windowThread = std::this_thread::get_id();
  Prompts& prompts = prompts_;
  SetDeadWriterRepairRunner([windowThread, &prompts](const std::string&, const std::function<bool()>& repair) {
    if (std::this_thread::get_id() != windowThread) return repair();
    bool ok = false;
    RunWithWait(prompts, WaitKind::kRepair, "", [&](WaitWindow& wait) {
      wait.ShowProgress();
      ok = repair();
    });
    return ok;
  });
  undo_.push_back([] { SetDeadWriterRepairRunner(nullptr); });

  if (CCBData* db = db_.Get()) {
    AttachReviewTables(*db);
    undo_.push_back([] { DetachReviewTables(); });
  }
  reviewServices_ = std::make_unique<ProgramReviewServices>(db_);
  SetReviewServices(reviewServices_.get());
  undo_.push_back([] { SetReviewServices(nullptr); });

  CBayesClassifier& classifier = TheBayesClassifier();
  classifier.SetReviewDirectory(std::make_shared<TableReviewDirectory>());
  classifier.SetCategoryTable(&TheCategories());
  undo_.push_back([&classifier] {
    classifier.SetReviewDirectory(nullptr);
    classifier.SetCategoryTable(nullptr);
  });

  CategoryServices categories;
  categories.articles = std::make_shared<ArticleCategories>(db_);
  InstallCategoryServices(categories);
  undo_.push_back([] { InstallCategoryServices({}); });

  db_.saveClassifier = [] { TheBayesClassifier().Save(); };
  undo_.push_back([this] { db_.saveClassifier = nullptr; });
}

void ProgramLibraries::LoadClassifier() {
  std::vector<BayesReviewRecord> reviews;
  if (CCBData* db = db_.Get()) {
    std::lock_guard lock(review_store::TablesMutex());
    CCBQuery& q = db->queries;
    if (q.Open(1)) {
      for (bool row = q.Seek(0, "", "NOME"); row; row = q.Next()) reviews.push_back({q.id, q.flags});
      q.Close();
    }
  }
  BayesStartUp(TheBayesClassifier(), DataFolder() + "bayes.cfg", reviews);
}

int ProgramLibraries::LoadCatalogue() { return CatalogueSize(); }

bool ProgramLibraries::RefreshCatalogue() {
  if (!refreshCatalogue) {
    LogLine("the source list cannot be fetched from the central server in this build");
    return false;
  }
  if (!refreshCatalogue()) return false;
  return CatalogueSize() > 0;
}

void ProgramLibraries::LoadReviews() { LoadAllQueries(); }

void ProgramLibraries::LoadCategories() { cv::LoadCategories(); }

void ProgramLibraries::ReleaseReviews() {
  // The review list goes before the tables it was read from; the rest of what was
  // installed stays until the close of the database is over.
  FreeQueryList();
  DetachReviewTables();
  SetReviewServices(nullptr);
}

}  // namespace cv
