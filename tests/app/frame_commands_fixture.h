// The main window's commands without a window: the panes' tables of the panes fixture,
// the real tree model and list pane behind plain views, dialogs that answer from a
// script, services that record what they were asked, and prompts that record the
// questions. The article table's deletions of a review go through the program's own
// function, as in the running program.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/frame_commands.h"
#include "article_deleting_services.h"
#include "panes/list_pane.h"
#include "panes/tree_model.h"
#include "panes_fixture.h"
#include "recording_prompts.h"
#include "reviews/review_services.h"

namespace cv::test {

// A tree view reduced to one selected pointer over a real TreePane. Select and ClearSelection tell
// the pane of the change; Fill, Refresh and Remove only move or drop the pointer, without calling
// OnSelectionChanged. The node pointers kept here are borrowed, not owned.
class FakeTree : public TreeCommandView {
 public:
  FakeTree() { Fill(); }
  void Fill() {
    pane.Model().Clear();
    selected = pane.Model().Fill();
    if (!selected) selected = pane.Model().FirstItem();
  }
  TreePane& Pane() override { return pane; }
  TreeNode* Selected() override { return selected; }
  void Select(TreeNode* node) override {
    TreeNode* old = selected;
    // Set before the pane is told, so that a Selected() call made during the notification already
    // gives the new node. Selecting the same node again still counts and notifies.
    selected = node;
    ++selections;
    pane.OnSelectionChanged(old, node);
  }
  void ClearSelection() override {
    TreeNode* old = selected;
    selected = nullptr;
    pane.OnSelectionChanged(old, nullptr);
  }
  void Expand(TreeNode* node) override {
    expanded.push_back(node);
    pane.Model().Expand(node);
  }
  void EnsureVisible(TreeNode* node) override { visible = node; }
  void Refresh() override {
    ++refreshes;
    // The old pointer is dropped for the node the model returns, or for the first item when it
    // returns none.
    selected = pane.Model().Refresh();
    if (!selected) selected = pane.Model().FirstItem();
  }
  void RefreshLabels() override {
    ++labelRefreshes;
    pane.Model().RefreshLabels();
  }
  void ShowSelection(int mode) override {
    shownModes.push_back(mode);
    pane.ShowSelection(mode, selected);
  }
  void Remove(TreeNode* node) override {
    // Dropped before the model removes the node, so that Selected() does not go on handing out a
    // removed one.
    if (node == selected) selected = nullptr;
    pane.Model().Remove(node);
  }
  void EmptyBranch(TreeNode* node) override {
    ++emptied;
    pane.Model().ClearChildren(node);
  }
  void NodeChanged(TreeNode* node) override { changed.push_back(node); }
  void SetRedraw(bool on) override { redraw = on; }

  TreePane pane;
  TreeNode* selected = nullptr;
  TreeNode* visible = nullptr;
  std::vector<TreeNode*> expanded;
  std::vector<TreeNode*> changed;
  std::vector<int> shownModes;
  int selections = 0;
  int refreshes = 0;
  int labelRefreshes = 0;
  int emptied = 0;
  bool redraw = true;
};

// Each command leaves one word in calls, so a test can check which were given and in what order.
class FakeArticle : public ArticleCommandView {
 public:
  void Stop() override { calls.push_back("stop"); }
  void Reload() override { calls.push_back("reload"); }
  void PageDown() override { calls.push_back("page down"); }
  void ShowHomePage() override { calls.push_back("home"); }
  void TakeFocus() override { calls.push_back("focus"); }
  std::vector<std::string> calls;
};

// A frame whose panes are plain pointers set from outside and null until then. Zoom, focus and a
// running find are real state that the commands change and read back; the counters and lists only
// record what was asked.
class FakeFrame : public FrameCommandView {
 public:
  TreeCommandView* Tree() override { return tree; }
  ListPane* List() override { return list; }
  ArticleCommandView* Article() override { return article; }
  FocusArea Focus() override { return focus; }
  // Recorded only: focus stays as it was, so a test finds the restore in restored and not through
  // Focus().
  void RestoreFocus(FocusArea area) override { restored = area; }
  bool ActivatePane(FocusArea pane) override {
    activated.push_back(pane);
    // The attempt is already noted in activated when this refuses it: without an article, kArticle
    // gives false and leaves focus alone. The other panes are accepted even when their pointer is
    // null.
    if (pane == FocusArea::kArticle && !article) return false;
    focus = pane;
    return true;
  }
  bool ShiftHeld() override { return shift; }
  bool Zoomed() override { return zoomed; }
  void SetZoom(bool on) override { zoomed = on; }
  void SwitchArticlePanes(int mode) override { switches.push_back(mode); }
  void WithCategoriesHidden(const std::function<void()>& dialog) override {
    // Shares its counter with HideCategoryWindow, so one dialog and one hiding make 2.
    ++categoriesHidden;
    dialog();
  }
  void HideCategoryWindow() override { ++categoriesHidden; }
  bool FindRunning() override { return findRunning; }
  void StopFind() override {
    findRunning = false;
    ++findStops;
  }
  void WithWaitCursor(const std::function<void()>& work) override { work(); }
  void DeleteFaultyArticles() override { ++faultyDeletions; }

  TreeCommandView* tree = nullptr;
  ListPane* list = nullptr;
  ArticleCommandView* article = nullptr;
  FocusArea focus = FocusArea::kNone;
  std::optional<FocusArea> restored;
  std::vector<FocusArea> activated;
  bool shift = false;
  bool zoomed = false;
  std::vector<int> switches;
  int categoriesHidden = 0;
  bool findRunning = false;
  int findStops = 0;
  int faultyDeletions = 0;
};

// Dialogs that close at once with a prepared answer. The optionals start empty, so a dialog the
// test did not script gives no choice, while the review and filter sheets are accepted unless
// reviewOk or filterOk is set to false.
class ScriptedDialogs : public CommandDialogs {
 public:
  bool EditReview(CQuery& review, bool isNew) override {
    reviewSheets.push_back(isNew);
    // The hook edits the caller's object before the answer is given, so the changes are in it even
    // when reviewOk is false.
    if (editReview) editReview(review);
    return reviewOk;
  }
  bool EditFilter(CViewData& view) override {
    ++filterSheets;
    if (editFilter) editFilter(view);
    return filterOk;
  }
  void Manage(bool reviews) override { managers.push_back(reviews); }
  std::optional<int64_t> ChooseRefreshDate() override { return refreshDate; }
  std::optional<ChosenReview> ChooseReview(int32_t preselected) override {
    preselectedReview = preselected;
    return chosenReview;
  }
  std::optional<AddedDocument> AddDocument(int32_t preselectedReview) override {
    documentReview = preselectedReview;
    return document;
  }
  std::optional<std::string> SaveAsPath() override { return saveAsPath; }
  std::optional<int64_t> ChooseArticleDate() override { return articleDate; }

  bool reviewOk = true;
  std::function<void(CQuery&)> editReview;
  std::vector<bool> reviewSheets;
  bool filterOk = true;
  std::function<void(CViewData&)> editFilter;
  int filterSheets = 0;
  std::vector<bool> managers;
  std::optional<int64_t> refreshDate;
  std::optional<ChosenReview> chosenReview;
  int32_t preselectedReview = -2;
  std::optional<AddedDocument> document;
  int32_t documentReview = -2;
  std::optional<std::string> saveAsPath;
  std::optional<int64_t> articleDate;
};

class RecordingServices : public CommandServices {
 public:
  CCBData* Database() override { return db; }
  bool RunBusy() override { return runBusy; }
  bool ArchiveView() override { return archiveView; }
  bool RefreshCatalogue() override {
    ++catalogueRefreshes;
    return true;
  }
  bool AgentAnswers() override { return agent; }
  // Kind 2 with w 5 and l 0 is kept as "2:5:0". The result is true whatever agent holds; that flag
  // is reported by AgentAnswers alone.
  bool PostToAgent(int kind, int64_t w, int64_t l) override {
    agentMessages.push_back(std::to_string(kind) + ":" + std::to_string(w) + ":" + std::to_string(l));
    return true;
  }
  void ClearScheduledRun() override { ++scheduledCleared; }
  void RequestRunFromController() override { ++controllerRuns; }
  // The same page answers every address; while page is empty, every fetch comes back with nothing.
  std::optional<std::string> FetchPage(const std::string& url) override {
    fetched.push_back(url);
    return page;
  }
  void OpenInBrowser(const std::string& url) override { opened.push_back(url); }

  CCBData* db = nullptr;
  bool runBusy = false;
  bool archiveView = false;
  int catalogueRefreshes = 0;
  bool agent = false;
  std::vector<std::string> agentMessages;
  int scheduledCleared = 0;
  int controllerRuns = 0;
  std::optional<std::string> page;
  std::vector<std::string> fetched;
  std::vector<std::string> opened;
};

// Puts the real commands over the fakes. SetUp builds the list and installs the prompts and review
// services; the tree and the commands wait for the first Commands() call, so that a test can fill
// the tables beforehand.
class FrameCommandsFixture : public PanesFixture {
 protected:
  void SetUp() override {
    // Comes first because db_ and host_ belong to the base, and the services and the list below
    // need them.
    PanesFixture::SetUp();
    InstallPrompts(&prompts_);
    deletingServices_ = std::make_unique<ArticleDeletingServices>(db_.get());
    SetReviewServices(deletingServices_.get());
    services_.db = db_.get();
    list_ = std::make_unique<ListPane>(port_, &sink_, &sink_);
    host_.list = list_.get();
    frame_.list = list_.get();
    frame_.article = &article_;
  }
  void TearDown() override {
    // The commands go first, as they work on the tree, list and services that follow. The
    // installed pointers are cleared before the objects behind them die, so that nothing reaches a
    // dead object through them.
    commands_.reset();
    // Otherwise the host would keep a pointer to a destroyed list.
    host_.list = nullptr;
    list_.reset();
    tree_.reset();
    SetReviewServices(nullptr);
    InstallPrompts(nullptr);
    PanesFixture::TearDown();
  }
  // The tree filled from the tables, and the commands over the fakes.
  FrameCommands& Commands() {
    // Built once: later calls return the same tree and commands and do not fill the tree again.
    // Until the first call frame_.tree is null.
    if (!tree_) {
      tree_ = std::make_unique<FakeTree>();
      frame_.tree = tree_.get();
    }
    if (!commands_) commands_ = std::make_unique<FrameCommands>(frame_, dialogs_, services_);
    return *commands_;
  }
  // The list shows `node`'s articles (the history root's when null), rows posted.
  void ShowInList(const NodeRef& node = NodeRef{}) {
    if (node.IsFilterKind()) list_->ShowFilterSelection(node, -1);
    else list_->ShowReviewSelection(node, -1);
    Settle();
  }
  void Settle() {
    // The order matters: wait until the cache is idle so that the counts it posts are in the sink,
    // take them out under the lock, and pass them on after releasing it. With the lock still held,
    // an OnItemCount that led back to the sink's mutex would block on itself. The swap also keeps
    // a count from being delivered twice.
    list_->Cache().WaitCacheIdle();
    std::vector<RecordingSink::Count> counts;
    {
      std::lock_guard<std::mutex> hold(sink_.mutex);
      counts.swap(sink_.counts);
    }
    for (const auto& c : counts) list_->OnItemCount(c.generation, c.count);
  }

  RecordingPrompts prompts_;
  std::unique_ptr<ArticleDeletingServices> deletingServices_;
  FakeListPort port_;
  RecordingSink sink_;
  std::unique_ptr<ListPane> list_;
  std::unique_ptr<FakeTree> tree_;
  FakeArticle article_;
  FakeFrame frame_;
  ScriptedDialogs dialogs_;
  RecordingServices services_;
  // Declared last and so destroyed first, before the frame, dialogs and services it was built
  // over.
  std::unique_ptr<FrameCommands> commands_;
};

}  // namespace cv::test
