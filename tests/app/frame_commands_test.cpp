// The main window's commands on real tables without a window: today's news through
// the agent or the program's own controller, the news of a filter from a date, new
// reviews and filters, properties, the deletions of reviews (with the archive table
// beside the current one), filters and articles, switching a review off, moving
// articles, adding a document, changing the date of articles, stepping through
// articles, reviews and panes, the zoom and the home page.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/main_commands.h"
#include "frame_commands_fixture.h"
#include "platform/local_channel.h"
#include "platform/string_table.h"
#include "reviews/query_cache.h"
#include "reviews/view_data.h"
#include "retrieval/download_run.h"
#include "store/options_data.h"
#include "store/registry.h"

namespace cv::test {
namespace {

class FrameCommandsTest : public FrameCommandsFixture {
 protected:
  void SetUp() override {
    FrameCommandsFixture::SetUp();
    ClearFilters();
    AddFilter(0, "   Notizie di oggi", true, {});
    economy_ = AddReview("Economia");
    politics_ = AddReview("Politica");
    sport_ = AddReview("Sport");
    AddFilter(6, "Economia e politica", false, {economy_, politics_});
    g_nRunQueryId = -1;
    g_SelectFilterId = -1;
    WriteRegistryDword(RegRoot::CurrentUser, kProductKey, "RealoadedPapers", 1);
  }
  TreeNode* FilterNode(int32_t id) { return tree_->pane.Model().FindFilterItem(id); }
  TreeNode* ReviewNode(int32_t id) { return tree_->pane.Model().FindReviewItem(id); }
  TreeNode* FilterReviewNode(int32_t filter, int32_t review) {
    TreeNode* f = FilterNode(filter);
    tree_->Expand(f);
    for (auto& c : f->children)
      if (c->ref.reviewId == review) return c.get();
    return nullptr;
  }
  void SelectInTree(TreeNode* node) {
    tree_->Select(node);
    Settle();
  }

  int32_t economy_ = 0, politics_ = 0, sport_ = 0;
};

// ---- today's news ----

TEST_F(FrameCommandsTest, TodaysNewsGoesThroughTheAgentOrTheProgramsOwnController) {
  Commands();
  const std::string setState = std::to_string(static_cast<int>(ChannelKind::kSetState));
  const std::string command = std::to_string(static_cast<int>(ChannelKind::kCommand));
  g_Options.autoDownload = 1;
  services_.agent = true;
  commands_->OnTodaysNews();
  EXPECT_EQ(services_.agentMessages,
            (std::vector<std::string>{setState + ":0:2", setState + ":1:0", command + ":40004:0"}));
  EXPECT_EQ(services_.controllerRuns, 0);
  EXPECT_EQ(services_.scheduledCleared, 1);
  EXPECT_EQ(frame_.categoriesHidden, 1);

  // No agent listens: the program downloads by itself.
  services_.agent = false;
  services_.agentMessages.clear();
  commands_->OnTodaysNews();
  EXPECT_TRUE(services_.agentMessages.empty());
  EXPECT_EQ(services_.controllerRuns, 1);
  EXPECT_EQ(services_.scheduledCleared, 2);

  // The catalogue is fetched again once, the first time.
  EXPECT_EQ(services_.catalogueRefreshes, 0);
  WriteRegistryDword(RegRoot::CurrentUser, kProductKey, "RealoadedPapers", 0);
  commands_->OnTodaysNews();
  commands_->OnTodaysNews();
  EXPECT_EQ(services_.catalogueRefreshes, 1);
  EXPECT_EQ(ReadRegistryDword(RegRoot::CurrentUser, kProductKey, "RealoadedPapers", 0), 1u);
}

TEST_F(FrameCommandsTest, TheNewsOfAFiltersReviewAreLimitedToThatReview) {
  Commands();
  SelectInTree(FilterReviewNode(6, politics_));
  commands_->OnTodaysNewsForView();
  EXPECT_EQ(g_nRunQueryId.load(), politics_);
  EXPECT_EQ(g_SelectFilterId, 6);
  EXPECT_EQ(services_.controllerRuns, 1);
  // A review of the history root asks for nothing.
  g_nRunQueryId = -1;
  SelectInTree(ReviewNode(sport_));
  commands_->OnTodaysNewsForView();
  EXPECT_EQ(g_nRunQueryId.load(), -1);
  EXPECT_EQ(services_.controllerRuns, 1);
}

TEST_F(FrameCommandsTest, AllNewsMarksTheFiltersReviewsFromTheChosenDay) {
  Commands();
  const int64_t chosen = Day(2024, 3, 5, 15, 30);
  const int64_t midnight = Day(2024, 3, 5, 0, 0);

  // Cancelled: nothing marked, nothing asked.
  SelectInTree(FilterNode(6));
  commands_->OnAllNews();
  EXPECT_EQ(services_.controllerRuns, 0);

  // The filter: its two reviews re-searched from midnight of that day, all reviews run.
  dialogs_.refreshDate = chosen;
  commands_->OnAllNews();
  CQuery q;
  for (int32_t id : {economy_, politics_}) {
    GetQueryCopy(q, id);
    EXPECT_EQ(q.dateState, 2) << id;
    EXPECT_EQ(q.date, midnight) << id;
  }
  GetQueryCopy(q, sport_);
  EXPECT_EQ(q.dateState, 0);
  EXPECT_EQ(g_nRunQueryId.load(), -1);
  EXPECT_EQ(g_SelectFilterId, 6);
  EXPECT_EQ(services_.controllerRuns, 1);

  // A review under a filter: only that review, and only it is run.
  dialogs_.refreshDate = Day(2024, 4, 1, 9);
  SelectInTree(FilterReviewNode(6, economy_));
  commands_->OnAllNews();
  GetQueryCopy(q, economy_);
  EXPECT_EQ(q.date, Day(2024, 4, 1, 0, 0));
  EXPECT_EQ(g_nRunQueryId.load(), economy_);
  GetQueryCopy(q, politics_);
  EXPECT_EQ(q.date, midnight);

  // The fixed filter 0 covers every review.
  dialogs_.refreshDate = Day(2024, 5, 2, 8);
  SelectInTree(FilterNode(0));
  commands_->OnAllNews();
  GetQueryCopy(q, sport_);
  EXPECT_EQ(q.dateState, 2);
  EXPECT_EQ(q.date, Day(2024, 5, 2, 0, 0));
  EXPECT_EQ(g_nRunQueryId.load(), -1);
}

// ---- new reviews and filters, properties ----

TEST_F(FrameCommandsTest, ANewReviewIsKeptOnlyWithOk) {
  Commands();
  dialogs_.reviewOk = false;
  commands_->OnNewQuery();
  EXPECT_EQ(dialogs_.reviewSheets, std::vector<bool>{true});
  EXPECT_EQ(GetQueryIdByName("Nuova Rassegna"), -1) << "the cancelled review is gone";

  dialogs_.reviewOk = true;
  dialogs_.editReview = [](CQuery& q) {
    q.name = "Ambiente";
    q.keywords = "clima";
  };
  commands_->OnNewQuery();
  const int32_t id = GetQueryIdByName("Ambiente");
  ASSERT_GT(id, 0);
  CQuery q;
  GetQueryCopy(q, id);
  EXPECT_EQ(q.keywords, "clima");
  EXPECT_EQ(tree_->refreshes, 1);
  ASSERT_NE(tree_->selected, nullptr);
  EXPECT_EQ(tree_->selected->ref.reviewId, id);
}

TEST_F(FrameCommandsTest, ANewFilterIsStoredWithOkAndTheTreeRefreshedEitherWay) {
  Commands();
  dialogs_.filterOk = false;
  commands_->OnNewView();
  EXPECT_EQ(tree_->refreshes, 1);
  EXPECT_EQ(FilterNode(7), nullptr);

  dialogs_.filterOk = true;
  dialogs_.editFilter = [this](CViewData& v) {
    v.name = "Solo sport";
    v.allReviews = 0;
    for (size_t i = 0; i < v.reviewIds.size(); ++i) v.selected[i] = v.reviewIds[i] == sport_ ? 1 : 0;
  };
  commands_->OnNewView();
  EXPECT_EQ(tree_->refreshes, 2);
  TreeNode* node = FilterNode(7);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->label, "Solo sport");
  EXPECT_EQ(tree_->selected, node);
  CViewData stored;
  stored.LoadFromDb(7);
  EXPECT_EQ(stored.name, "Solo sport");
  EXPECT_GE(stored.FindQuery(sport_, false), 0);
  EXPECT_EQ(stored.FindQuery(economy_, false), -1);
}

TEST_F(FrameCommandsTest, PropertiesOfReviewsAndFilters) {
  Commands();
  // A review changed only in an address's abstract is not saved.
  CQuery q;
  GetQueryCopy(q, economy_);
  q.urlEntries.push_back({"Pagina", "https://example.org/p", "Fonte", "", 10, 0, 1});
  ASSERT_TRUE(SaveQueryLocked(q, kSaveAll));
  dialogs_.editReview = [](CQuery& e) { e.urlEntries[0].abstract = "solo il riassunto"; };
  SelectInTree(ReviewNode(economy_));
  commands_->OnProperties();
  EXPECT_EQ(tree_->labelRefreshes, 0);
  // A new title is saved and the labels are read again.
  dialogs_.editReview = [](CQuery& e) { e.name = "Economia e finanza"; };
  commands_->OnProperties();
  EXPECT_EQ(tree_->labelRefreshes, 1);
  EXPECT_EQ(GetQueryName(economy_), "Economia e finanza");
  EXPECT_EQ(tree_->selected, ReviewNode(economy_));

  // The fixed filter: OK always says that it cannot be changed, changed or not.
  SelectInTree(FilterNode(0));
  dialogs_.editFilter = nullptr;
  commands_->OnProperties();
  EXPECT_TRUE(prompts_.Asked("message: " + LoadResString(kTextFixedFilter)));
  prompts_.asked.clear();
  // Another filter left as it was: nothing said, nothing touched.
  SelectInTree(FilterNode(6));
  commands_->OnProperties();
  EXPECT_TRUE(prompts_.asked.empty());
  EXPECT_EQ(tree_->emptied, 0);
  EXPECT_TRUE(frame_.switches.empty());
  // Renamed: stored, the node relabelled without its leading blanks, the panes rebuilt.
  frame_.switches.clear();
  dialogs_.editFilter = [](CViewData& v) { v.name = "  Politica ed economia"; };
  commands_->OnProperties();
  EXPECT_EQ(tree_->emptied, 1);
  EXPECT_EQ(FilterNode(6)->label, "Politica ed economia");
  EXPECT_EQ(frame_.switches, std::vector<int>{kModeFilter});
  CViewData stored;
  stored.LoadFromDb(6);
  // The table's text fields read back without their outer blanks.
  EXPECT_EQ(stored.name, "Politica ed economia");
}

// ---- deletions ----

class ReviewDeletionTest : public FrameCommandsTest {
 protected:
  void SetUp() override {
    FrameCommandsTest::SetUp();
    archive_ = dir_ + "archivio/";
    ASSERT_TRUE(MakeDirs(archive_));
    g_Options.backupPath = archive_;
    AddArticles({{.review = economy_, .url = "https://e/1"}, {.review = economy_, .url = "https://e/2"},
                 {.review = politics_, .url = "https://p/1"}});
  }
  void TearDown() override {
    g_Options.backupPath.clear();
    FrameCommandsTest::TearDown();
  }
  // An ARCHIVE table in the archive folder with articles of both reviews.
  void MakeArchive() {
    BindArticles("ARCHIVE", archive_);
    ASSERT_TRUE(db_->articles.Create());
    AddArticles({{.review = economy_, .url = "https://e/old"}, {.review = politics_, .url = "https://p/old"}});
    BindArticles("ARTICLES", dir_);
  }
  void BindArticles(const std::string& name, const std::string& folder) {
    ASSERT_TRUE(db_->articles.SetUpTable(&db_->engine(), folder, name));
  }
  // Counted through a wrapper of the test's own.
  int CountIn(const std::string& name, const std::string& folder, int32_t review) {
    CCBArticle a;
    EXPECT_TRUE(a.SetUpTable(&db_->engine(), folder, name));
    EXPECT_TRUE(a.Open(1));
    int n = 0;
    for (bool row = a.Seek(1, std::to_string(review), "ID"); row; row = a.Next()) ++n;
    a.Close();
    return n;
  }
  std::string archive_;
};

TEST_F(ReviewDeletionTest, TheCurrentViewWithAndWithoutAnArchive) {
  Commands();
  // Without an archive table only the current articles go.
  ASSERT_TRUE(commands_->DeleteQuery(economy_, true, false));
  EXPECT_EQ(GetQueryName(economy_), "");
  EXPECT_EQ(CountArticles(economy_), 0);
  EXPECT_EQ(CountArticles(politics_), 1);
  EXPECT_FALSE(std::filesystem::exists(archive_ + "ARCHIVE.DBF"));
  EXPECT_EQ(ReviewNode(economy_), nullptr);
  EXPECT_EQ(tree_->refreshes, 1);

  // With one, the review's archived articles go too; the list stays on ARTICLES.
  MakeArchive();
  ASSERT_TRUE(commands_->DeleteQuery(politics_, true, true));
  EXPECT_EQ(CountArticles(politics_), 0);
  EXPECT_EQ(CountIn("ARCHIVE", archive_, politics_), 0);
  EXPECT_EQ(CountIn("ARCHIVE", archive_, economy_), 1);
  EXPECT_EQ(db_->articles.TableName(), "ARTICLES");
  EXPECT_EQ(db_->articles.Folder(), dir_);
}

TEST_F(ReviewDeletionTest, TheArchiveViewDeletesInBothTablesAndStaysOnTheArchive) {
  MakeArchive();
  Commands();
  services_.archiveView = true;
  BindArticles("ARCHIVE", archive_);
  ASSERT_TRUE(commands_->DeleteQuery(economy_, true, false));
  EXPECT_EQ(CountArticles(economy_), 0) << "archived articles";
  EXPECT_EQ(db_->articles.TableName(), "ARCHIVE");
  EXPECT_EQ(db_->articles.Folder(), archive_);
  EXPECT_EQ(CountIn("ARTICLES", dir_, economy_), 0);
  EXPECT_EQ(CountIn("ARTICLES", dir_, politics_), 1);
  BindArticles("ARTICLES", dir_);
}

TEST_F(ReviewDeletionTest, RefusedWhileARunWorksAndWithoutConfirmation) {
  Commands();
  services_.runBusy = true;
  EXPECT_FALSE(commands_->DeleteQuery(economy_, true, false));
  EXPECT_TRUE(prompts_.Asked("message: " + LoadResString(kTextRunBusyRefusal)));
  EXPECT_NE(GetQueryName(economy_), "");
  EXPECT_EQ(CountArticles(economy_), 2);

  services_.runBusy = false;
  prompts_.asked.clear();
  // RecordingPrompts confirms: the question is asked, then the review goes.
  EXPECT_TRUE(commands_->DeleteQuery(economy_, false, false));
  EXPECT_TRUE(prompts_.Asked("delete: " + LoadResString(kTextConfirmDeleteReview)));
  EXPECT_FALSE(commands_->DeleteQuery(-1, true, false));
}

TEST_F(FrameCommandsTest, DeletingFilters) {
  Commands();
  // The fixed filter is refused.
  EXPECT_FALSE(commands_->DeleteView(0, true));
  EXPECT_TRUE(prompts_.Asked("message: " + LoadResString(kTextFixedFilter)));
  // Nothing deleted is no success.
  EXPECT_FALSE(commands_->DeleteView(-1, true));
  EXPECT_FALSE(commands_->DeleteView(42, true));
  // A filter: its row and node go, the first node is selected.
  EXPECT_TRUE(commands_->DeleteView(6, false));
  EXPECT_TRUE(prompts_.Asked("delete: " + LoadResString(kTextConfirmDeleteFilter)));
  EXPECT_EQ(FilterNode(6), nullptr);
  EXPECT_EQ(tree_->selected, FilterNode(0));
  CViewData gone;
  gone.LoadFromDb(6);
  EXPECT_EQ(gone.name, "");
}

TEST_F(FrameCommandsTest, TheDeleteCommandFollowsTheFocus) {
  AddArticles({{.review = sport_, .url = "https://s/1"}, {.review = sport_, .url = "https://s/2"}});
  Commands();
  // A review's dates: all its listed articles, after the question.
  SelectInTree(ReviewNode(sport_));
  tree_->Expand(tree_->selected);
  SelectInTree(tree_->selected->children.front().get());
  EXPECT_EQ(port_.count, 2);
  frame_.focus = FocusArea::kTree;
  commands_->OnDelete();
  EXPECT_EQ(host_.questions.back(), FormatDeleteQuestion(2));
  EXPECT_EQ(CountArticles(sport_), 0);
  EXPECT_EQ(frame_.restored, FocusArea::kTree);

  // The list focused: the selected articles.
  AddArticles({{.review = politics_, .url = "https://p/a"}, {.review = politics_, .url = "https://p/b"}});
  SelectInTree(ReviewNode(politics_));
  port_.SetRowState(1, true);
  frame_.focus = FocusArea::kList;
  host_.confirm = false;
  commands_->OnDelete();
  EXPECT_EQ(CountArticles(politics_), 2) << "not confirmed";
  host_.confirm = true;
  commands_->OnDelete();
  EXPECT_EQ(CountArticles(politics_), 1);

  // The review node focused: the review.
  frame_.focus = FocusArea::kTree;
  commands_->OnDelete();
  EXPECT_EQ(GetQueryName(politics_), "");
}

// ---- switching a review off ----

TEST_F(FrameCommandsTest, SwitchingAReviewOffChangesEveryItemOfIt) {
  AddFilter(8, "Tutto", true, {});
  Commands();
  TreeNode* underFilter = FilterReviewNode(6, economy_);
  TreeNode* underAll = FilterReviewNode(8, economy_);
  SelectInTree(ReviewNode(economy_));
  commands_->OnEnableQuery();
  EXPECT_EQ(IsQueryDisabled(economy_), 1);
  for (TreeNode* n : {ReviewNode(economy_), underFilter, underAll}) {
    EXPECT_EQ(n->image, kImageReviewDisabled) << n->label;
    EXPECT_EQ(n->selectedImage, kImageReviewDisabled + 1) << n->label;
  }
  EXPECT_EQ(tree_->changed.size(), 3u);
  // On again from the review under a filter.
  SelectInTree(underFilter);
  commands_->OnEnableQuery();
  EXPECT_EQ(IsQueryDisabled(economy_), 0);
  EXPECT_EQ(ReviewNode(economy_)->image, kImageReview);
  EXPECT_EQ(underAll->image, kImageReview);
}

// ---- articles ----

class ArticleCommandsTest : public FrameCommandsTest {
 protected:
  void SetUp() override {
    FrameCommandsTest::SetUp();
    recnos_ = AddArticles({{.review = economy_, .date = Day(2024, 3, 1), .title = "Uno", .url = "https://e/1"},
                           {.review = economy_, .date = Day(2024, 3, 2), .title = "Due", .url = "https://e/2"},
                           {.review = economy_, .date = Day(2024, 3, 3), .title = "Tre", .url = "https://e/3"}});
    Commands();
    SelectInTree(ReviewNode(economy_));
    ASSERT_EQ(port_.count, 3);
  }
  std::vector<int32_t> recnos_;
};

TEST_F(ArticleCommandsTest, ChangingTheDateSkipsARecordThatCannotBeReadAndRefills) {
  // Rows newest first: Tre, Due, Uno. Three selected; the middle one's record is gone.
  for (int r : {0, 1, 2}) port_.SetRowState(r, true);
  {
    // Another program deletes "Due" behind the list's back.
    CCBArticle other;
    other.SetUpTable(&db_->engine(), db_->articles.Folder(), kArticlesTable);
    ASSERT_TRUE(other.Open(0));
    ASSERT_TRUE(other.Go(recnos_[1]));
    other.DeleteRecord();
    other.Close();
  }
  const int64_t when = Day(2023, 12, 24, 10);
  // Cancelled: nothing changes.
  commands_->OnChangeDate();
  EXPECT_EQ(static_cast<int64_t>(Stored(recnos_[2]).date), Day(2024, 3, 3, 0));
  dialogs_.articleDate = when;
  const int selectionsBefore = tree_->selections;
  commands_->OnChangeDate();
  EXPECT_EQ(static_cast<int64_t>(Stored(recnos_[2]).date), Day(2023, 12, 24, 0)) << "Tre";
  EXPECT_EQ(static_cast<int64_t>(Stored(recnos_[0]).date), Day(2023, 12, 24, 0)) << "Uno";
  EXPECT_EQ(static_cast<int64_t>(Stored(recnos_[1]).date), Day(2024, 3, 2, 0)) << "Due keeps its date";
  // The list is filled again from the tree with the first selected row selected.
  EXPECT_EQ(tree_->selections, selectionsBefore + 1);
  Settle();
  EXPECT_TRUE(list_->Cache().Running() || port_.count == 2);
}

TEST_F(ArticleCommandsTest, ARecordNumberNamingAnotherArticleIsLeftAlone) {
  // The row's record number now names another article (the table was packed).
  port_.SetRowState(0, true);
  list_->Cache().Row(0)->recno = recnos_[0];
  dialogs_.articleDate = Day(2020, 1, 1, 12);
  commands_->OnChangeDate();
  EXPECT_EQ(static_cast<int64_t>(Stored(recnos_[0]).date), Day(2024, 3, 1, 0));
  EXPECT_EQ(static_cast<int64_t>(Stored(recnos_[2]).date), Day(2020, 1, 1, 0)) << "the row's own article, found again";
}

TEST_F(ArticleCommandsTest, MovingArticlesToAnotherReview) {
  port_.SetRowState(0, true);
  port_.SetRowState(2, true);
  // Nothing chosen in the dialog: nothing moves.
  commands_->OnMoveArticles();
  EXPECT_EQ(dialogs_.preselectedReview, economy_);
  EXPECT_EQ(CountArticles(economy_), 3);
  // Chosen: the two records take the review's id.
  dialogs_.chosenReview = ChosenReview{politics_, "Politica"};
  commands_->OnMoveArticles();
  EXPECT_EQ(Stored(recnos_[2]).reviewId, politics_);
  EXPECT_EQ(Stored(recnos_[0]).reviewId, politics_);
  EXPECT_EQ(Stored(recnos_[1]).reviewId, economy_);
  // Nothing selected: the dialog preselects nothing.
  Settle();
  port_.ClearSelection();
  dialogs_.chosenReview.reset();
  commands_->OnMoveArticles();
  EXPECT_EQ(dialogs_.preselectedReview, -1);
}

TEST_F(ArticleCommandsTest, AddingDocuments) {
  const std::string file = dir_ + "nota.htm";
  ASSERT_TRUE(WriteFileAtomic(file, "<html><head></head><body><img src=\"a.png\">testo</body></html>"));
  const std::string pdf = dir_ + "relazione.pdf";
  ASSERT_TRUE(WriteFileAtomic(pdf, std::string("%PDF-1.4\0dati", 13)));
  AddedDocument doc;
  doc.title = "Nota locale";
  doc.source = "Manuale";
  doc.section = "Interni";
  doc.date = Day(2024, 6, 1, 12);
  doc.reviewId = economy_;
  doc.abstract = "riga<br>altra";
  // A local page written with backslashes and an upper-case scheme.
  doc.url = "FILE:///" + file.substr(1);
  for (char& c : doc.url)
    if (c == '/' && &c > &doc.url[8]) c = '\\';
  dialogs_.document = doc;
  commands_->OnAddArticle();
  EXPECT_EQ(dialogs_.documentReview, economy_);
  EXPECT_EQ(CountArticles(economy_), 4);
  // A stored file.
  doc.url = "file://" + pdf;
  doc.title = "Relazione";
  dialogs_.document = doc;
  commands_->OnAddArticle();
  EXPECT_EQ(CountArticles(economy_), 5);
  // A web page that cannot be fetched: nothing stored, the user told.
  doc.url = "https://example.org/missing";
  dialogs_.document = doc;
  commands_->OnAddArticle();
  EXPECT_EQ(services_.fetched, std::vector<std::string>{"https://example.org/missing"});
  EXPECT_EQ(CountArticles(economy_), 5);
  EXPECT_TRUE(prompts_.Asked("message: " + LoadResString(23002)));

  CCBArticle& a = db_->articles;
  ASSERT_TRUE(a.Open(1));
  bool sawPage = false, sawFile = false;
  for (bool row = a.Seek(1, std::to_string(economy_), "ID"); row; row = a.Next()) {
    if (a.title == "Nota locale") {
      sawPage = true;
      EXPECT_NE(a.text.find("testo"), std::string::npos);
      EXPECT_EQ(a.abstractText, "riga<br>altra");
      EXPECT_EQ(a.source, "Manuale");
      EXPECT_EQ(a.section, "Interni");
    }
    if (a.title == "Relazione") {
      sawFile = true;
      EXPECT_EQ(a.text, "-");
      EXPECT_EQ(a.attachmentExt, "pdf");
      EXPECT_EQ(a.blob, std::string("%PDF-1.4\0dati", 13));
    }
  }
  a.Close();
  EXPECT_TRUE(sawPage);
  EXPECT_TRUE(sawFile);
}

TEST_F(ArticleCommandsTest, SteppingThroughArticles) {
  // Ctrl+Down with nothing shown shows the first row, in the article pane.
  commands_->OnNextArticle();
  EXPECT_EQ(list_->ShownRow(), 0);
  EXPECT_EQ(port_.FocusedSelectedRow(), 0);
  EXPECT_EQ(frame_.activated.back(), FocusArea::kArticle);
  commands_->OnNextArticle();
  commands_->OnNextArticle();
  EXPECT_EQ(list_->ShownRow(), 2);
  // The last row: nothing.
  commands_->OnNextArticle();
  EXPECT_EQ(list_->ShownRow(), 2);
  EXPECT_EQ(port_.SelectedRows(), std::vector<int>{2});
  // With Shift the earlier row stays selected.
  frame_.shift = true;
  commands_->OnPrevArticle();
  EXPECT_EQ(list_->ShownRow(), 1);
  EXPECT_EQ(port_.SelectedRows(), (std::vector<int>{1, 2}));
  frame_.shift = false;
  commands_->OnPrevArticle();
  EXPECT_EQ(port_.SelectedRows(), std::vector<int>{0});
  // The first row: nothing.
  commands_->OnPrevArticle();
  EXPECT_EQ(list_->ShownRow(), 0);
}

TEST_F(ArticleCommandsTest, TheReloadTakesTheSelectedRowsOfTheList) {
  ListReloadRows rows([this] { return list_.get(); });
  EXPECT_EQ(rows.RowCount(), 3);
  EXPECT_EQ(rows.FocusedSelectedRow(), -1);
  EXPECT_TRUE(rows.SelectedRows().empty());
  // Rows newest first: Tre, Due, Uno.
  port_.SetRowState(0, true);
  port_.SetRowState(2, true);
  const std::vector<ReloadRow> taken = rows.SelectedRows();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].title, "Tre");
  EXPECT_EQ(taken[0].url, "https://e/3");
  EXPECT_EQ(taken[0].recordNumber, recnos_[2]);
  EXPECT_EQ(taken[1].title, "Uno");
  EXPECT_EQ(taken[1].reviewId, economy_);
  EXPECT_EQ(rows.FocusedSelectedRow(), 2);
  // Without a list the reload finds nothing to take.
  ListReloadRows none([]() -> ListPane* { return nullptr; });
  EXPECT_EQ(none.RowCount(), 0);
  EXPECT_TRUE(none.SelectedRows().empty());
}

TEST_F(ArticleCommandsTest, TextOnlyShowsTheShownRowAgain) {
  g_Settings.showTextOnly = 0;
  list_->SetShownRow(1);
  host_.shown.clear();
  commands_->OnTextOnly();
  EXPECT_EQ(g_Settings.showTextOnly.load(), 1);
  EXPECT_EQ(ReadRegistryDword(RegRoot::CurrentUser, kProductKey, "bShowTextOnly", 0), 1u);
  EXPECT_EQ(host_.shown, std::vector<int>{1});
  commands_->OnTextOnly();
  EXPECT_EQ(g_Settings.showTextOnly.load(), 0);
  g_Settings.showTextOnly = 0;
}

TEST_F(ArticleCommandsTest, KindDeletionsShareOneQuestion) {
  prompts_.ticked = {kAnswerOk, true};
  g_Settings.hideDeleteDupPopup = 0;
  commands_->OnDeleteFaulty();
  EXPECT_EQ(frame_.faultyDeletions, 1);
  EXPECT_EQ(g_Settings.hideDeleteDupPopup, 1);
  EXPECT_EQ(ReadRegistryDword(RegRoot::CurrentUser, kProductKey, "hideDeleteDupPopup", 0), 1u);
  // Ticked once: the other two kinds are not asked.
  prompts_.asked.clear();
  commands_->OnDeleteSameTitle();
  commands_->OnDeleteDuplicates();
  EXPECT_TRUE(prompts_.asked.empty());
  // A "no" deletes nothing.
  g_Settings.hideDeleteDupPopup = 0;
  prompts_.ticked = {kAnswerNo, false};
  commands_->OnDeleteFaulty();
  EXPECT_EQ(frame_.faultyDeletions, 1);
  g_Settings.hideDeleteDupPopup = 0;
}

TEST_F(ArticleCommandsTest, NavigationPanesZoomAndHome) {
  // Panes: F6 from the list goes to the article pane, Shift+F6 from there back.
  frame_.focus = FocusArea::kList;
  commands_->OnNextPane();
  EXPECT_EQ(frame_.focus, FocusArea::kArticle);
  commands_->OnNextPane();
  EXPECT_EQ(frame_.focus, FocusArea::kTree);
  commands_->OnPrevPane();
  EXPECT_EQ(frame_.focus, FocusArea::kArticle);
  // Zoom twice is the layout of before.
  commands_->OnZoom();
  EXPECT_TRUE(frame_.zoomed);
  commands_->OnZoom();
  EXPECT_FALSE(frame_.zoomed);
  // Ctrl+PageDown from the review opens it into its years.
  commands_->OnNextQuery();
  ASSERT_NE(tree_->selected, nullptr);
  EXPECT_EQ(tree_->selected->ref.kind, NodeKind::kYear);
  EXPECT_EQ(tree_->selected->ref.year, 2024);
  commands_->OnPrevQuery();
  EXPECT_EQ(tree_->selected, ReviewNode(economy_));
  // Home: no row shown or selected, the home page in the article pane.
  port_.SetRowState(1, true);
  list_->SetShownRow(1);
  article_.calls.clear();
  commands_->OnHome();
  EXPECT_TRUE(port_.SelectedRows().empty());
  EXPECT_EQ(list_->ShownRow(), -1);
  EXPECT_EQ(article_.calls, (std::vector<std::string>{"home", "focus"}));
  // Refresh and page down reach the article pane; page down only with the focus there.
  article_.calls.clear();
  commands_->OnRefreshArticle();
  frame_.focus = FocusArea::kList;
  commands_->OnPageDown();
  frame_.focus = FocusArea::kArticle;
  commands_->OnPageDown();
  EXPECT_EQ(article_.calls, (std::vector<std::string>{"stop", "reload", "page down"}));
}

TEST_F(ArticleCommandsTest, BrowseOnlyWebAddresses) {
  port_.SetRowState(0, true);
  commands_->OnBrowseWeb();
  EXPECT_EQ(services_.opened, std::vector<std::string>{"https://e/3"});
  std::snprintf(list_->Cache().Row(0)->url, sizeof list_->Cache().Row(0)->url, "%s", "file:///etc/passwd");
  commands_->OnBrowseWeb();
  EXPECT_EQ(services_.opened.size(), 1u);
}

TEST_F(ArticleCommandsTest, CategoryMarksGoToTheSelectedArticles) {
  LoadCategories();
  port_.SetRowState(2, true);
  commands_->OnColorMark(kCmdColorMarkFirst + 3);
  EXPECT_EQ(list_->RowAt(2)->category, TheCategories().GetAt(3).id);
}

// "Salva come" of an article stored as a file writes two files: the page the user
// named and the stored file beside it. The file chooser asks about the page only, so
// a file already at the second name is asked about before anything is written; both
// are written as the user's files (a link written through, the mode kept).
TEST_F(ArticleCommandsTest, SavingAnArticleWithAStoredFileAsksBeforeReplacingTheFileBesideThePage) {
  const std::string dir = PrivateTempFolder() + "save-as-beside/";
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(MakeDirs(dir + "altrove"));
  BuiltArticlePage built;
  built.page = "<iframe src=\"%url%\"></iframe>";
  built.hasAttachment = true;
  built.attachment = "%PDF-1.4 the stored file";
  built.extension = "pdf";
  commands_->SetPageBuilder([&](int) { return built; });
  dialogs_.saveAsPath = dir + "report.htm";
  port_.SetRowState(0, true);
  ASSERT_TRUE(WriteUserFile(dir + "report.pdf", "the user's own report"));
  ASSERT_EQ(::chmod((dir + "report.pdf").c_str(), 0640), 0);

  // "No": nothing is written, neither the page nor the file beside it.
  prompts_.messageAnswer = kAnswerNo;
  commands_->OnSaveAs();
  ASSERT_EQ(prompts_.asked.size(), 1u);
  EXPECT_NE(prompts_.asked[0].find(dir + "report.pdf"), std::string::npos) << prompts_.asked[0];
  EXPECT_EQ(ReadWholeFile(dir + "report.pdf"), "the user's own report");
  EXPECT_FALSE(FileExists(dir + "report.htm"));

  // "Sì": both are written; the file replaced keeps its mode.
  prompts_.messageAnswer = kAnswerYes;
  commands_->OnSaveAs();
  EXPECT_EQ(prompts_.asked.size(), 2u);
  EXPECT_EQ(ReadWholeFile(dir + "report.pdf"), built.attachment);
  EXPECT_EQ(ReadWholeFile(dir + "report.htm"), "<iframe src=\"report.pdf\"></iframe>");
  struct stat st {};
  ASSERT_EQ(::stat((dir + "report.pdf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // A link at the stored file's name stays a link; the file it leads to is replaced.
  ASSERT_TRUE(WriteUserFile(dir + "altrove/vero.pdf", "kept elsewhere"));
  ASSERT_EQ(::unlink((dir + "report.pdf").c_str()), 0);
  ASSERT_EQ(::symlink("altrove/vero.pdf", (dir + "report.pdf").c_str()), 0);
  commands_->OnSaveAs();
  EXPECT_EQ(prompts_.asked.size(), 3u);
  ASSERT_EQ(::lstat((dir + "report.pdf").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadWholeFile(dir + "altrove/vero.pdf"), built.attachment);

  // Nothing at the second name: no question.
  dialogs_.saveAsPath = dir + "nuovo.htm";
  commands_->OnSaveAs();
  EXPECT_EQ(prompts_.asked.size(), 3u);
  EXPECT_EQ(ReadWholeFile(dir + "nuovo.pdf"), built.attachment);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace cv::test
