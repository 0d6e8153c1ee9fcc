// The review tree's model: the filters and the reviews of a fill and what it selects,
// the date nodes a review opens into, the reviews of a filter, paths, the rename
// rules, the label refresh, the look-ups and image updates of the frame's commands,
// and what a selection asks of the other panes.
#include "panes/tree_model.h"

#include "panes_fixture.h"

namespace cv::test {
namespace {

// The fixture gives each test a model of its own over the tables that PanesFixture sets up. A test
// first writes filters, reviews and articles, then calls Fill or Refresh. Later changes to the
// tables do not reach the nodes until something reads them again, and several tests rely on this.
class TreeModelTest : public PanesFixture {
 protected:
  void SetUp() override {
    PanesFixture::SetUp();
    // The wanted filter is a global, where -1 means no request. A value left by one test would
    // decide what the first fill of the next one selects.
    g_SelectFilterId = -1;
  }
  // Takes the labels of one level only, in node order, so one comparison checks order, count and
  // text together.
  static std::vector<std::string> Labels(const std::vector<std::unique_ptr<TreeNode>>& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes) out.push_back(n->label);
    return out;
  }
  TreeModel model_;
};

// The filters are added out of name order and the disabled review sits in the middle, so the
// expected lists can only come from the model's own sorting.
TEST_F(TreeModelTest, AFillListsFiltersByNameThenTheHistoryRootWithEnabledReviewsFirst) {
  ClearFilters();
  AddFilter(0, "   Notizie di oggi", true, {});
  AddFilter(7, "Zeta", true, {});
  AddFilter(5, "Alfa", false, {});
  AddFilter(6, "Beta", false, {});
  AddReview("b");
  AddReview("A", true);
  AddReview("c");
  TreeNode* selected = model_.Fill();
  // The label loses the leading blanks of the stored name. Sorted by the label, "Notizie di oggi"
  // would fall between "Beta" and "Zeta", so its first place does not come from the text shown.
  EXPECT_EQ(Labels(model_.Roots()), (std::vector<std::string>{"Notizie di oggi", "Alfa", "Beta", "Zeta", "Cronologia"}));
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->label, "Notizie di oggi") << "a fresh start selects the first filter in name order";
  EXPECT_EQ(model_.Roots()[0]->image, kImageFixedFilter);
  EXPECT_EQ(model_.Roots()[1]->image, kImageFilter);
  EXPECT_EQ(model_.Roots()[1]->selectedImage, kImageFilter + 1);
  EXPECT_TRUE(model_.Roots()[1]->hasButton);
  // By title alone "A" would lead. It is disabled, so it comes after "b" and "c".
  EXPECT_EQ(Labels(model_.HistoryRoot()->children), (std::vector<std::string>{"b", "c", "A"}));
  EXPECT_EQ(model_.HistoryRoot()->children[2]->image, kImageReviewDisabled);
  // The history root stands for no filter and no review, so code that handles a node must ask
  // HasData before using its reference.
  EXPECT_FALSE(model_.HistoryRoot()->HasData());
  // A command asked for filter 6: the next fill selects it, and only that fill.
  g_SelectFilterId = 6;
  selected = model_.Refresh();
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->ref.filterId, 6);
  EXPECT_EQ(g_SelectFilterId, -1);
  // An unknown id differs from -1: there is no fall back to the first filter, and the caller must
  // cope with a null selection.
  g_SelectFilterId = 99;
  EXPECT_EQ(model_.Refresh(), nullptr) << "an id that no longer exists selects nothing";
}

TEST_F(TreeModelTest, WithoutFiltersNothingIsSelectedYetEveryReviewIsFound) {
  ClearFilters();
  const int32_t a = AddReview("Uno");
  const int32_t b = AddReview("Due");
  EXPECT_EQ(model_.Refresh(), nullptr);
  ASSERT_NE(model_.FindReviewItem(a), nullptr);
  EXPECT_EQ(model_.FindReviewItem(a)->label, "Uno");
  EXPECT_EQ(model_.FindReviewItem(b)->label, "Due");
  EXPECT_EQ(model_.FindReviewItem(12345), nullptr);
  // "Due" was added after "Uno" but sorts before it, so the first item follows the title and not
  // the order of creation.
  EXPECT_EQ(model_.FirstItem(), model_.HistoryRoot()->children[0].get()) << "the first review, by title";
  EXPECT_EQ(model_.FirstItem()->label, "Due");
}

// Each level exists only after its parent has been expanded, so the steps must run from review to
// year to month. Reading children[0] before that would go past the end of an empty list.
TEST_F(TreeModelTest, AReviewOpensIntoYearsMonthsAndDays) {
  ClearFilters();
  const int32_t id = AddReview("Borsa");
  // The articles are out of date order, and two share 17 March 2019, which must give a single day
  // node. The last belongs to another review id, so a 2018 node would show that the review was not
  // taken into account.
  AddArticles({{.review = id, .date = Day(2019, 3, 17)},
               {.review = id, .date = Day(2020, 1, 2)},
               {.review = id, .date = Day(2019, 3, 3)},
               {.review = id, .date = Day(2019, 3, 17, 18)},
               {.review = id + 1, .date = Day(2018, 5, 5)}});
  model_.Fill();
  TreeNode* review = model_.FindReviewItem(id);
  ASSERT_TRUE(model_.Expand(review));
  EXPECT_EQ(Labels(review->children), (std::vector<std::string>{"2019", "2020"}));
  TreeNode* y2019 = review->children[0].get();
  EXPECT_EQ(y2019->ref.kind, NodeKind::kYear);
  EXPECT_EQ(y2019->ref.year, 2019);
  EXPECT_TRUE(y2019->hasButton);
  ASSERT_TRUE(model_.Expand(y2019));
  EXPECT_EQ(Labels(y2019->children), (std::vector<std::string>{"Mar"}));
  TreeNode* march = y2019->children[0].get();
  EXPECT_EQ(march->ref.month, 3);
  ASSERT_TRUE(model_.Expand(march));
  EXPECT_EQ(Labels(march->children), (std::vector<std::string>{"03", "17"}));
  TreeNode* day = march->children[1].get();
  EXPECT_FALSE(day->hasButton) << "day nodes open no further";
  // The reference carries the whole path down: kind, review, filter (0 here, as the node lies
  // under the history), year, month and day.
  EXPECT_EQ(day->ref, (NodeRef{NodeKind::kDay, id, 0, 2019, 3, 17}));
  EXPECT_EQ(day->image, kImageReview);
  EXPECT_EQ(model_.Path(day), "Cronologia : Borsa : 2019 : Mar : 17");
  // A second expansion adds nothing; the children stay until the next refresh.
  ASSERT_TRUE(model_.Expand(march));
  EXPECT_EQ(march->children.size(), 2u);
  TreeNode* y2020 = review->children[1].get();
  model_.Expand(y2020);
  model_.Expand(y2020->children[0].get());
  // The label of a month is its short Italian name and that of a day has two digits, so 2 January
  // 2020 ends in "Gen : 02".
  EXPECT_EQ(model_.Path(y2020->children[0]->children[0].get()), "Cronologia : Borsa : 2020 : Gen : 02");
}

TEST_F(TreeModelTest, AReviewWithoutArticlesOpensEmpty) {
  ClearFilters();
  const int32_t id = AddReview("Vuota");
  model_.Fill();
  TreeNode* review = model_.FindReviewItem(id);
  // True means that this kind of node can open, not that children were found. A review listed
  // under a filter returns false instead.
  EXPECT_TRUE(model_.Expand(review));
  EXPECT_TRUE(review->children.empty());
}

TEST_F(TreeModelTest, AFilterOpensIntoItsReviewsAndClearsTheRunLimitForThem) {
  ClearFilters();
  const int32_t a = AddReview("Alfa");
  const int32_t b = AddReview("Beta", true);
  const int32_t c = AddReview("Gamma");
  // With the flag false, the filter holds just the listed reviews. Id 999 belongs to no review and
  // must be passed over without leaving an empty node.
  AddFilter(1, "Scelte", false, {c, b, 999});
  AddFilter(2, "Tutte", true, {});
  model_.Fill();
  // Set before the expansion, because listing this review under the filter is what resets the
  // value to -1.
  host_.runQuery = b;
  TreeNode* chosen = model_.FindFilterItem(1);
  ASSERT_TRUE(model_.Expand(chosen));
  // By title "Beta" would come first; "Gamma" leads because it is enabled.
  EXPECT_EQ(Labels(chosen->children), (std::vector<std::string>{"Gamma", "Beta"})) << "enabled first, list order";
  EXPECT_EQ(chosen->children[0]->ref, (NodeRef{NodeKind::kFilterReview, c, 1}));
  EXPECT_EQ(chosen->children[1]->image, kImageReviewDisabled);
  EXPECT_FALSE(chosen->children[0]->hasButton);
  EXPECT_EQ(host_.runQuery, -1) << "the run's review is listed under the filter";
  TreeNode* all = model_.FindFilterItem(2);
  model_.Expand(all);
  EXPECT_EQ(Labels(all->children), (std::vector<std::string>{"Alfa", "Gamma", "Beta"}));
  EXPECT_FALSE(model_.Expand(chosen->children[0].get())) << "a review under a filter opens into nothing";
  EXPECT_EQ(model_.Path(chosen->children[0].get()), "Scelte : Gamma");
  (void)a;
}

// Titles and names are compared without regard to case, but only against the other records. A node
// can therefore change the case of its own name, while a name used by another is refused.
TEST_F(TreeModelTest, RenameRulesForReviewsAndFilters) {
  ClearFilters();
  AddFilter(0, "Oggi", true, {});
  AddFilter(4, "Mio filtro", true, {});
  AddFilter(5, "Altro", true, {});
  const int32_t a = AddReview("Economia");
  AddReview("Politica");
  model_.Fill();
  TreeNode* review = model_.FindReviewItem(a);
  TreeNode* fixed = model_.FindFilterItem(0);
  TreeNode* filter = model_.FindFilterItem(4);
  EXPECT_FALSE(model_.CanRename(fixed));
  EXPECT_FALSE(model_.CanRename(model_.HistoryRoot()));
  EXPECT_TRUE(model_.CanRename(review));
  EXPECT_TRUE(model_.CanRename(filter));
  EXPECT_FALSE(model_.Rename(fixed, "Nuovo"));
  EXPECT_FALSE(model_.Rename(review, "POLITICA")) << "another review's title in other case";
  EXPECT_TRUE(model_.Rename(review, "ECONOMIA")) << "its own title in other case";
  EXPECT_EQ(GetQueryName(a), "ECONOMIA");
  EXPECT_EQ(review->label, "ECONOMIA");
  EXPECT_FALSE(model_.Rename(review, "")) << "an empty title is refused";
  EXPECT_FALSE(model_.Rename(review, "   "));
  EXPECT_FALSE(model_.Rename(filter, "altro")) << "another filter's name";
  EXPECT_TRUE(model_.Rename(filter, "Un nome di filtro davvero molto lungo"));
  // The new name has 37 characters and the field takes 30, so the cut falls inside "molto". The
  // label must show the cut text, or it would differ from the record until the next refresh.
  EXPECT_EQ(filter->label, "Un nome di filtro davvero molt") << "stored and shown cut to the 30 of NAME";
  // Under a filter a review is renamed the same way, and every label follows.
  TreeNode* all = model_.FindFilterItem(5);
  model_.Expand(all);
  // The filter takes in all reviews by title, and "ECONOMIA" comes before "Politica", so the first
  // child is the review renamed above. The assertion below guards that assumption.
  TreeNode* under = all->children[0].get();
  ASSERT_EQ(under->ref.reviewId, a);
  EXPECT_TRUE(model_.Rename(under, "Finanza"));
  EXPECT_EQ(review->label, "Finanza");
  EXPECT_EQ(under->label, "Finanza");
}

// The model is not filled again after the table changes, so the node still refers to filter 4,
// which has no record now. A rename that wrote without finding its record could overwrite filter
// 9.
TEST_F(TreeModelTest, RenamingAFilterThatIsGoneChangesNoRecord) {
  ClearFilters();
  AddFilter(4, "Primo", true, {});
  model_.Fill();
  TreeNode* filter = model_.FindFilterItem(4);
  ClearFilters();
  AddFilter(9, "Secondo", true, {});
  EXPECT_FALSE(model_.Rename(filter, "Nuovo"));
  db_->views.Open(1);
  std::vector<std::string> names;
  // Collects the names of the whole table, so both a changed record and an added one would show.
  for (bool row = db_->views.Seek(0, "", "ID"); row; row = db_->views.Next()) names.push_back(db_->views.name);
  db_->views.Close();
  EXPECT_EQ(names, (std::vector<std::string>{"Secondo"}));
}

TEST_F(TreeModelTest, FilterImagesFollowAReviewsEnabledState) {
  ClearFilters();
  const int32_t a = AddReview("Alfa");
  AddFilter(1, "Uno", true, {});
  AddFilter(2, "Due", false, {a});
  model_.Fill();
  // Only nodes that exist can change their image, so both filters are opened first. Without this
  // the update would have nothing to return.
  model_.Expand(model_.FindFilterItem(1));
  model_.Expand(model_.FindFilterItem(2));
  // Starting at the first root, the update also covers the filters after it: both "Due" and "Uno"
  // list the review. The last argument is the disabled state, and the result holds the nodes whose
  // image changed, for the caller to redraw.
  const auto changed = model_.UpdateFilterImages(model_.Roots()[0].get(), a, true);
  EXPECT_EQ(changed.size(), 2u);
  for (TreeNode* n : changed) {
    EXPECT_EQ(n->image, kImageReviewDisabled);
    EXPECT_EQ(n->selectedImage, kImageReviewDisabled + 1);
  }
  EXPECT_EQ(model_.FindReviewItem(a)->image, kImageReview) << "the history's item is the caller's";
  // The images already match the state asked for, so a repeated call reports no node.
  EXPECT_EQ(model_.UpdateFilterImages(model_.Roots()[0].get(), a, true).size(), 0u);
}

TEST_F(TreeModelTest, EmptyingAFilterListsItsReviewsAgainOnTheNextExpansion) {
  ClearFilters();
  const int32_t a = AddReview("Alfa");
  AddFilter(1, "Uno", false, {a});
  model_.Fill();
  TreeNode* filter = model_.FindFilterItem(1);
  model_.Expand(filter);
  ASSERT_EQ(filter->children.size(), 1u);
  // The review is tied to the filter by writing a link record directly, behind the model's back.
  // The open filter node keeps its single child until it is emptied.
  const int32_t b = AddReview("Beta");
  ASSERT_TRUE(db_->qviews.Open(0));
  ASSERT_TRUE(db_->qviews.AddNew());
  db_->qviews.viewId = 1;
  db_->qviews.queryId = b;
  ASSERT_TRUE(db_->qviews.Update());
  db_->qviews.Close();
  // Emptying the node is what allows a new listing. Expanding a node that still has its children
  // adds nothing, so "Beta" would stay out.
  model_.ClearChildren(filter);
  EXPECT_TRUE(filter->children.empty());
  model_.Expand(filter);
  EXPECT_EQ(Labels(filter->children), (std::vector<std::string>{"Alfa", "Beta"}));
  // This frees the filter nodes and the history root, so `filter` and any other node pointer must
  // not be used afterwards.
  model_.DeleteItems(model_.Roots()[0].get());
  EXPECT_TRUE(model_.Roots().empty()) << "the node and every following sibling";
  EXPECT_EQ(model_.HistoryRoot(), nullptr);
}

TEST_F(TreeModelTest, RefreshingLabelsPicksUpNewTitlesAndNames) {
  ClearFilters();
  AddFilter(0, "Oggi", true, {});
  AddFilter(3, "Vecchio", true, {});
  const int32_t a = AddReview("Prima");
  model_.Fill();
  CQuery q;
  GetQueryCopy(q, a);
  q.name = "Dopo";
  ASSERT_TRUE(SaveQuery(q, 0));
  ASSERT_TRUE(db_->views.Open(0));
  for (bool row = db_->views.Seek(0, "", "ID"); row; row = db_->views.Next()) {
    // The fixed filter's record is renamed too, so that its unchanged label shows the model
    // passing over it, not a lack of new text.
    db_->views.name = db_->views.id == 0 ? "Cambiato" : "Nuovo";
    db_->views.Update();
  }
  db_->views.Close();
  const auto changed = model_.RefreshLabels();
  // The two are the review and filter 3. The fixed filter is not reported, as its label stays.
  EXPECT_EQ(changed.size(), 2u);
  EXPECT_EQ(model_.FindReviewItem(a)->label, "Dopo");
  EXPECT_EQ(model_.FindFilterItem(3)->label, "Nuovo");
  EXPECT_EQ(model_.FindFilterItem(0)->label, "Oggi") << "the fixed filter keeps its label";
}

// Adds a real ListPane over a fake port, so a selection in the tree can be followed into the
// list's expression, caption and selected row. These tests fill the model inside pane_, not the
// inherited model_.
class TreePaneTest : public TreeModelTest {
 protected:
  void SetUp() override {
    TreeModelTest::SetUp();
    list_ = std::make_unique<ListPane>(port_, &sink_, &sink_);
    host_.list = list_.get();
    host_.openMode = kModeReview;
  }
  void TearDown() override {
    // The host holds a plain pointer to the list, so it is cleared before the list is freed, and
    // both happen before the base fixture is taken down.
    host_.list = nullptr;
    list_.reset();
    TreeModelTest::TearDown();
  }
  FakeListPort port_;
  RecordingSink sink_;
  std::unique_ptr<ListPane> list_;
  TreePane pane_;
};

TEST_F(TreePaneTest, ASelectionShowsItsArticlesAndRebuildsThePanesOnlyWhenTheModeChanges) {
  ClearFilters();
  AddFilter(1, "Uno", true, {});
  const int32_t id = AddReview("Borsa");
  std::vector<Article> articles;
  // Six articles in 2019 give the list enough rows for the pending row 4 to exist.
  for (int d = 1; d <= 6; ++d) articles.push_back({.review = id, .date = Day(2019, 3, d)});
  articles.push_back({.review = id, .date = Day(2020, 1, 2)});
  AddArticles(articles);
  TreeModel& m = pane_.Model();
  m.Fill();
  TreeNode* review = m.FindReviewItem(id);
  m.Expand(review);
  TreeNode* y2019 = review->children[0].get();
  TreeNode* y2020 = review->children[1].get();
  TreeNode* filter = m.FindFilterItem(1);
  pane_.pendingRow = 4;
  pane_.OnSelectionChanged(filter, y2019);
  EXPECT_EQ(host_.switches, (std::vector<int>{kModeReview})) << "from a filter to a year: mode 6 to 3";
  // The lower bound uses month 00 and day 00, which sorts before any real date of 2019, so 1
  // January is included.
  EXPECT_NE(list_->Expression().find("DTOS(ARTICLES->DATE)>=\"20190000\""), std::string::npos);
  EXPECT_EQ(port_.caption, "Cronologia : Borsa : 2019");
  EXPECT_EQ(host_.reviewLabel, "2019");
  // The fill runs on after the selection returns, and the pending row is selected only at its end.
  // Reading the sink without this wait would be a race.
  list_->Cache().WaitCacheIdle();
  ASSERT_FALSE(sink_.selects.empty());
  EXPECT_EQ(sink_.selects.back().count, 4) << "the pending row is selected when the fill ends";
  EXPECT_EQ(pane_.pendingRow, -1) << "the pending row goes with the selection";
  EXPECT_EQ(host_.homePages, 1);
  EXPECT_EQ(host_.categoryShows, 1);
  pane_.OnSelectionChanged(y2019, y2020);
  EXPECT_EQ(host_.switches.size(), 1u) << "between two date nodes nothing is rebuilt";
  pane_.OnSelectionChanged(y2020, filter);
  EXPECT_EQ(host_.switches.back(), kModeFilter);
  // The filter takes in all reviews, so the expression only excludes the id -1 and the year's date
  // range is gone.
  EXPECT_EQ(list_->Expression(), "ARTICLES->ID<>-1");
  pane_.OnSelectionChanged(filter, filter);
  EXPECT_EQ(host_.switches.size(), 2u) << "the same node again does nothing";
  // Lets the fill started by the last selection end before TearDown frees the list.
  list_->Cache().WaitCacheIdle();
}

TEST_F(TreePaneTest, TheHistoryRootShowsEveryArticleAndKeepsThePendingRow) {
  ClearFilters();
  AddReview("Borsa");
  TreeModel& m = pane_.Model();
  m.Fill();
  pane_.pendingRow = 2;
  host_.findRunning = true;
  pane_.OnSelectionChanged(nullptr, m.HistoryRoot());
  EXPECT_EQ(host_.findStops, 1) << "the tree stops the search before the list is filled";
  EXPECT_EQ(list_->Expression(), "ARTICLES->ID<>-1");
  // Unlike the selection of a year, that of the history root does not use up the pending row, so
  // it is still there for a later selection.
  EXPECT_EQ(pane_.pendingRow, 2);
  EXPECT_EQ(port_.caption, "Cronologia");
  // From here the host reports no frame, and the selection of a review must leave the list's
  // expression as it was.
  host_.frame = false;
  const std::string before = list_->Expression();
  pane_.OnSelectionChanged(m.HistoryRoot(), m.HistoryRoot()->children[0].get());
  EXPECT_EQ(list_->Expression(), before) << "nothing happens before the frame is the main window";
  list_->Cache().WaitCacheIdle();
}

TEST_F(TreeModelTest, TheContextMenuHasItsCommandsInOrder) {
  int separators = 0;
  // An entry with id 0 is a separator, so a real command must never have that id.
  for (const TreeMenuEntry& e : kTreeContextMenu) separators += e.id == 0 ? 1 : 0;
  EXPECT_EQ(separators, 5);
  EXPECT_EQ(kTreeContextMenu.front().id, 32805);
  EXPECT_STREQ(kTreeContextMenu.back().text, "&Abilita Rassegna");
}

}  // namespace
}  // namespace cv::test
