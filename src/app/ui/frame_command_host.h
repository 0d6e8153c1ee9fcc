// The main window's side of its commands on reviews, filters and articles: the views
// FrameCommands works through, over the frame, its panes and their windows, the
// program's services, and the binding of every command number to its handler. The
// reload of the selected articles goes to the run controller from here too, and the
// maintenance commands (find in the archive, the archive view, archiving, the article
// data dialog) to their windows, which the host owns.
#pragma once
#include <functional>
#include <memory>

#include <wx/timer.h>

#include "app/frame_commands.h"
#include "app/ui/command_dialogs.h"
#include "maintenance/ui/maintenance_windows.h"

namespace cv {

class CMainFrame;
class CNDescView;
class CNTreeView;
class MainPanes;
class ReloadRowSource;

// What the commands reach beyond the frame and its panes. Every member may be empty.
struct FrameCommandHooks {
  std::function<CCBData*()> database;
  std::function<bool()> runBusy;
  std::function<bool()> archiveView;
  std::function<bool()> refreshCatalogue;
  // A run the user asked for: the controller's run flag cleared, the run asked for.
  std::function<void()> clearScheduledRun;
  std::function<void()> requestRun;
  // "Ricarica...": the controller reloads the rows the source gives.
  std::function<void(std::shared_ptr<ReloadRowSource>)> reload;
};

// The tree pane's window as the commands use it.
class WxTreeCommands : public TreeCommandView {
 public:
  explicit WxTreeCommands(std::function<CNTreeView*()> view) : view_(std::move(view)) {}
  bool Exists() const { return view_() != nullptr; }

  TreePane& Pane() override;
  TreeNode* Selected() override;
  void Select(TreeNode* node) override;
  void ClearSelection() override;
  void Expand(TreeNode* node) override;
  void EnsureVisible(TreeNode* node) override;
  void Refresh() override;
  void RefreshLabels() override;
  void ShowSelection(int mode) override;
  void Remove(TreeNode* node) override;
  void EmptyBranch(TreeNode* node) override;
  void NodeChanged(TreeNode* node) override;
  void SetRedraw(bool on) override;

 private:
  std::function<CNTreeView*()> view_;
  bool frozen_ = false;
};

// The article pane's window as the commands use it.
class WxArticleCommands : public ArticleCommandView {
 public:
  explicit WxArticleCommands(std::function<CNDescView*()> view) : view_(std::move(view)) {}
  bool Exists() const { return view_() != nullptr; }
  void Stop() override;
  void Reload() override;
  void PageDown() override;
  void ShowHomePage() override;
  void TakeFocus() override;

 private:
  std::function<CNDescView*()> view_;
};

class FrameCommandHost : public FrameCommandView, public CommandServices {
 public:
  FrameCommandHost(CMainFrame& frame, MainPanes& panes, FrameCommandHooks hooks);
  ~FrameCommandHost() override;

  // Binds the commands to the frame: every command of FrameCommands and "Ricarica...".
  void Install();
  FrameCommands& Commands() { return commands_; }
  MaintenanceWindows& Maintenance() { return *maintenance_; }
  // The commands' state beyond the panes: a running search, the archive shown.
  void Describe(UiSnapshot& ui);
  // The panes are going: a running search stops, no command reaches them any more.
  void Detach();

  // "Ricarica...": the selected rows of the list fetched again.
  void OnReload();

  // FrameCommandView
  TreeCommandView* Tree() override;
  ListPane* List() override;
  ArticleCommandView* Article() override;
  FocusArea Focus() override;
  void RestoreFocus(FocusArea area) override;
  bool ActivatePane(FocusArea pane) override;
  bool ShiftHeld() override;
  bool Zoomed() override;
  void SetZoom(bool on) override;
  void SwitchArticlePanes(int mode) override;
  void WithCategoriesHidden(const std::function<void()>& dialog) override;
  void HideCategoryWindow() override;
  bool FindRunning() override;
  void StopFind() override;
  void WithWaitCursor(const std::function<void()>& work) override;
  void DeleteFaultyArticles() override;

  // CommandServices
  CCBData* Database() override;
  bool RunBusy() override;
  bool ArchiveView() override;
  bool RefreshCatalogue() override;
  bool AgentAnswers() override;
  bool PostToAgent(int kind, int64_t w, int64_t l) override;
  void ClearScheduledRun() override;
  void RequestRunFromController() override;
  std::optional<std::string> FetchPage(const std::string& url) override;
  void OpenInBrowser(const std::string& url) override;

 private:
  ManagerHost ManagerFor(bool reviews);

  CMainFrame& frame_;
  MainPanes& panes_;
  FrameCommandHooks hooks_;
  bool attached_ = true;
  WxTreeCommands tree_;
  WxArticleCommands article_;
  WxCommandDialogs dialogs_;
  FrameCommands commands_;
  std::unique_ptr<MaintenanceWindows> maintenance_;
  // Looks every few seconds whether another process replaced the article table.
  std::unique_ptr<wxTimer> tableWatch_;
};

}  // namespace cv
