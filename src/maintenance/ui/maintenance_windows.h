// The maintenance commands as the main window runs them: one object per frame that
// opens their windows (the find dialog and its progress window, the archiving
// progress window, the article data dialog) and carries out the commands through the
// core. The frame supplies what only it knows through the hooks, and its pane host
// (panes/pane_host.h) gives the list pane, the database and the categories window.
//
// Commands for the frame to route:
//   32835, 40006  FindInArchive()          enabled while !FindRunning()
//   40152         ShowArchive()            ArchivedArticlesState(networkBusy)
//   40153         ShowCurrent()            CurrentArticlesState()
//   40149         ModifyArticle()          enabled with a selected list row
//   archiving timer, end of a run: Archive(false); options page "archive now": Archive(true)
//   WM_USER+5 of a search: handled here (the progress window closes itself);
//   double click on the find pane of the status bar: ShowFindProgress()
//   closing the frame: StopFind() before the panes go.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "maintenance/archive_commands.h"
#include "maintenance/article_data.h"
#include "maintenance/find_in_archive.h"
#include "maintenance/ui/find_dlg.h"

class wxWindow;

namespace cv {

struct MaintenanceHooks {
  // A download run or a reload works.
  std::function<bool()> networkBusy;
  // The tree pane exists / is filled again (CNTreeView::Refresh).
  std::function<bool()> hasTreePane;
  std::function<void()> refreshTree;
  // The list filled again with `row` selected: the row handed to the tree pane, the
  // tree's current item selected anew.
  std::function<void(int row)> refillList;
  // The status bar's animation of a running search (null: none).
  std::function<wxWindow*()> statusAnimation;
  // The article window opened outside the main window.
  std::function<void()> closeDetachedArticle;
  // The plain text of a page as the article pane extracts it (null: the core's).
  std::function<std::string(const std::string& page, const std::string& title)> extractText;
};

class MaintenanceWindows : public ArchiveWindows, public ArticleDataWindows {
 public:
  MaintenanceWindows(wxWindow* frame, MaintenanceHooks hooks);
  ~MaintenanceWindows() override;

  // ---- the commands ----
  bool FindInArchive();
  bool FindRunning() const { return search_.Running(); }
  void StopFind();
  void ShowFindProgress() { find_.ShowFindProgress(); }
  bool Archive(bool fromUser) { return AutoArchive(fromUser, *this); }
  bool ShowArchive() { return ShowArchivedArticles(*this); }
  void ShowCurrent() { ShowCurrentArticles(*this); }
  ArticleDataResult ModifyArticle() { return OnModifyArticle(*this); }

  FindWindowsWx& Find() { return find_; }

  // ---- ArchiveWindows ----
  bool NetworkBusy() override;
  ArchiveOutcome RunArchiving(const ArchiveJob& job) override;
  void RefreshTree() override;
  void CloseFindProgress() override { find_.CloseFindProgress(); }
  void CloseDetachedArticle() override;
  CompactionEnv CompactionKeys() override;

  // ---- ArticleDataWindows ----
  bool EditArticleData(ArticleDataValues& values) override;
  void RefillList(int row) override;
  void Notice(const std::string& text) override;
  std::string ExtractText(const std::string& page, const std::string& title) override;

 private:
  wxWindow* frame_;
  MaintenanceHooks hooks_;
  FindWindowsWx find_;
  FindInArchiveSearch search_;
};

}  // namespace cv
