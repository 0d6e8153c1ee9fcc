// A click on a row of the article list shows its article: the list pane asks the
// panes' host, which shows the row through ArticleShowing over the list pane itself.
#include <gtest/gtest.h>

#include "panes/list_pane.h"
#include "panes/show_article.h"
#include "article_fakes.h"
#include "panes_fixture.h"
#include "pages/page_helpers.h"

namespace cv {
namespace {

using test::FakeListPort;
using test::PanesFixture;
using test::RecordingHost;
using test::FakeArticlePane;
using test::RecordingSink;

// The host as the main frame will be: it shows rows in its article pane.
class ShowingHost : public RecordingHost {
 public:
  void ShowArticle(ListPane& list, int index, bool highlight, int* findCounter) override {
    ListPaneSide side(list);
    showing.Show(index, highlight, findCounter, side, &pane, nullptr);
  }
  ArticleShowing showing;
  FakeArticlePane pane;
};

class ListShowsArticle : public PanesFixture {
 protected:
  void SetUp() override {
    PanesFixture::SetUp();
    shower_.db = db_.get();
    shower_.frame = true;
    SetPaneHost(&shower_);
    list_ = std::make_unique<ListPane>(port_, &sink_, &sink_);
    shower_.list = list_.get();
  }
  void TearDown() override {
    shower_.list = nullptr;
    list_.reset();
    PanesFixture::TearDown();
  }

  ShowingHost shower_;
  FakeListPort port_;
  RecordingSink sink_;
  std::unique_ptr<ListPane> list_;
};

TEST_F(ListShowsArticle, AClickedRowIsMarkedReadAndItsPageOpened) {
  const int32_t id = AddReview("Esteri");
  AddArticles({{.review = id, .date = Day(2024, 1, 1), .title = "Primo", .text = "<body>uno</body>"},
               {.review = id, .date = Day(2024, 1, 2), .title = "Secondo", .text = "<body>due</body>"}});
  NodeRef node;
  node.kind = NodeKind::kReview;
  node.reviewId = id;
  list_->ShowReviewSelection(node, -1);
  list_->Cache().WaitCacheIdle();
  for (const auto& c : sink_.counts) list_->OnItemCount(c.generation, c.count);
  ASSERT_EQ(list_->Cache().RowCount(), 2);

  port_.SetRowState(1, true);
  list_->OnClick();
  EXPECT_EQ(list_->ShownRow(), 1);
  EXPECT_EQ(list_->RowAt(1)->read, 1);
  EXPECT_EQ(port_.visible, 1);
  EXPECT_TRUE(port_.hasFocus);
  ASSERT_EQ(shower_.pane.opened.size(), 1u);
  EXPECT_EQ(shower_.pane.state.title, list_->RowAt(1)->title);
  EXPECT_NE(ReadFileToString(shower_.showing.tempPage).find("<body>"), std::string::npos);

  // The same row again builds nothing.
  list_->OnClick();
  EXPECT_EQ(shower_.pane.opened.size(), 1u);
}

}  // namespace
}  // namespace cv
