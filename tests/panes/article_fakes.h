// Stand-ins for the article list and the article pane that showing an article talks
// to: they keep what they are told in plain members.
#pragma once
#include <string>
#include <vector>

#include "panes/show_article.h"

namespace cv::test {

class FakeArticleList : public ArticleListSide {
 public:
  int RowCount() const override { return static_cast<int>(rows.size()); }
  ListRowRecord& RowAt(int index) override { return rows.at(static_cast<size_t>(index)); }
  int ShownRow() const override { return shownRow; }
  void SetShownRow(int row) override { shownRow = row; }
  void TakeFocus() override { ++focused; }
  void EnsureVisible(int index) override { visible = index; }
  std::vector<ListRowRecord> rows;
  int shownRow = -1;
  int focused = 0;
  int visible = -1;
};

class FakeArticlePane : public ArticlePaneSide {
 public:
  ArticlePaneState& State() override { return state; }
  void StopBrowser() override { ++stops; }
  void OpenArticlePage(const std::string& address) override { opened.push_back(address); }
  void ShowState() override { ++refreshes; }
  ArticlePaneState state;
  int stops = 0, refreshes = 0;
  std::vector<std::string> opened;
};

}  // namespace cv::test
