// The main window's panes and what they need of it: the review tree, the article list
// and the article pane are built into the frame's splitters, and the frame answers them
// as their host (database, article panes, categories window, commands). A row of the
// list is shown in the article pane through one ArticleShowing, which keeps the two
// temporary files of the article on screen.
//
// The host is installed only once the frame and its splitters exist, so nothing the
// tree does while it is built reaches a frame that is not there yet; then the tree's
// first selection is shown as a click on it would show it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "app/command_state.h"
#include "panes/pane_host.h"
#include "panes/show_article.h"
#include "panes/ui/desc_view.h"
#include "panes/pane_node.h"
#include "panes/ui/pane_base.h"

namespace cv {

class CMainFrame;
class CNListView;
class CNTreeView;

class MainPanes : public PaneHost, public ArticlePaneHost, public CategorySelection {
 public:
  explicit MainPanes(std::function<CCBData*()> database);
  ~MainPanes() override;

  // The factories of the frame's panes.
  PaneLayout::Factories Factories();
  // The frame exists: the panes report to it from now on.
  void Attach(CMainFrame* frame);
  // The frame is going (it may be half destroyed: it is not touched).
  void Detach();

  CNTreeView* Tree() const;
  // The tree's selected node; kNoData when nothing is selected.
  NodeRef SelectedNode() const;
  CNListView* ListView() const;
  CNDescView* DescView() const;

  // For the frame's services.
  void Describe(UiSnapshot& ui) const;
  void UpdateFonts();
  void SetCategory(int32_t category);
  // The look's colours of the tree's header rows: the tree's own blue ones for
  // "Office 2003", neutral greys for "Visual Studio 2005".
  void ApplyLook(int look);

  // The article pane's deletion of the selected articles (the frame's, which asks
  // first); without it the list deletes them at once.
  void SetDeleteSelectedArticles(std::function<void()> remove) { deleteSelected_ = std::move(remove); }
  // The frame's refill of the list from the tree's selection.
  void SetRefillList(std::function<void(int row)> refill) { refill_ = std::move(refill); }
  // Fills the list again when another process replaced the article table under it
  // (a pack, an archiving, a repair): its rows' record numbers name other articles.
  // The frame calls it from a timer.
  void RefillIfTableReplaced();

  // PaneHost
  bool FrameExists() const override { return frame_ != nullptr; }
  CCBData* Database() override { return database_ ? database_() : nullptr; }
  bool ConfirmDeleteArticles(const std::string& question) override;
  ListPane* List() override;
  int OpenListMode() const override;
  void SwitchArticlePanes(int mode) override;
  void ShowHomePage(bool onlyFirstTime) override;
  void SetArticleReviewLabel(const std::string& label) override;
  void ShowArticle(ListPane& list, int index, bool highlight, int* findCounter) override;
  void OpenInBrowser(const std::string& url) override;
  void ShowCategoryWindow() override;
  void HideCategoryWindow() override;
  void RunCommand(int command) override;
  bool CommandEnabled(int command) const override;
  std::string CommandText(int command, const std::string& text) const override;
  void SetContextMenuPane(std::optional<ContextMenuPane> pane) override;
  int32_t RunQueryId() const override { return runQueryId_; }
  void ClearRunQueryId() override { runQueryId_ = -1; }

  // ArticlePaneHost: the article pane's links, keys and buttons.
  void PostCommand(int command) override;
  void DeleteSelectedArticles() override;
  void ShowListMenu(const wxPoint& screenPoint) override;
  bool ShowFocusedRowAgain(bool keywordHighlight, int* findCounter) override;
  std::string TempPagePath() override { return showing_.tempPage; }

  // CategorySelection: the categories window selects the shown article's category.
  void SelectCategory(int32_t categoryId) override;
  void RefillList(int row) override;

 private:
  ArticleShowing showing_;
  std::function<void()> deleteSelected_;
  std::function<void(int)> refill_;
  std::function<CCBData*()> database_;
  CMainFrame* frame_ = nullptr;
  int32_t runQueryId_ = -1;
};

}  // namespace cv
