// The main window: menus, keys and toolbar built from the command tables, the status
// bar with the article position, the panes in their splitters, the floating
// categories window that travels with it, the active pane, and the appearance
// commands. Every command reaches the frame by its number; the frame offers it to the
// tree pane first and then runs its own handler. A command's state (enabled, checked,
// text) comes from EvaluateCommand over a snapshot of the window. Commands whose
// handler is not part of the program stay disabled; later parts of the program add
// theirs with SetCommandHandler. Menu items and buttons carry the commands' numbers as
// MenuIdOfCommand gives them.
#pragma once
#include <wx/frame.h>
#include <wx/timer.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/command_state.h"
#include "app/ui/table_wait.h"
#include "app/frame_layout.h"
#include "app/main_commands.h"
#include "panes/ui/pane_base.h"

class wxMenu;
class wxMenuBar;
class wxToolBar;

namespace cv {

class CFloatCategory;

// What the frame reaches of the rest of the program. Every member may be left empty.
struct FrameServices {
  std::function<void()> about;
  // The options dialog at a page: 0 when cancelled; on OK the pages' refresh bits
  // (2: the panes' fonts and the categories changed).
  std::function<int(int page)> options;
  // A download run asked for by the user (today's news): the controller's run flag is
  // cleared (the run is not a scheduled one) and the run asked for.
  std::function<void()> requestRun;
  // A download run is under way.
  std::function<bool()> runBusy;
  // Archives old articles (after a run, when due).
  std::function<void()> autoArchive;
  // The panes' state the snapshot needs beyond what the frame knows (the tree's
  // selection, the list's rows).
  std::function<void(UiSnapshot&)> describe;
  // A category clicked in the categories window, for the selected articles.
  std::function<void(int32_t category)> setCategory;
  // Rebuild the panes' fonts (tree, list) and the look's colours of the tree.
  std::function<void()> updatePaneFonts;
  // The review tree again from the tables.
  std::function<void()> refreshTree;
  std::function<void(int look)> applyLook;
  // Ends the program as the agent's "Esci" does once nothing holds the main window any
  // more (a print under way included).
  std::function<void()> closeWhenFree;
};

class CMainFrame : public wxFrame, public PaneFrame {
 public:
  CMainFrame(FrameServices services, PaneLayout::Factories panes);
  ~CMainFrame() override;

  // ---- panes ----
  PaneLayout& Panels() { return *layout_; }
  CNView* GetTreeView() const { return layout_ ? layout_->TreePane() : nullptr; }
  CNView* GetListView() const { return layout_ ? layout_->ListPane() : nullptr; }
  CNView* GetDescView() const { return layout_ ? layout_->ArticlePane() : nullptr; }
  void OpenArticlePanes(int mode);
  void CloseArticlePanes();
  ActivePaneTracker& Panes() override { return panes_; }
  void SetActivePane(CNView* pane, bool notify) { panes_.SetActivePane(pane, notify); }

  // ---- commands ----
  using Handler = std::function<void(int command)>;
  void SetCommandHandler(int command, Handler handler);
  void SetCommandRange(int first, int last, Handler handler);
  bool HasHandler(int command) const;
  // Offered every command before the frame's own handlers (the tree pane's); true
  // when it took the command.
  void SetFirstCommandTarget(std::function<bool(int command)> target) { firstTarget_ = std::move(target); }
  // The pane a context menu was opened on counts as the focused one while the menu and
  // its command run.
  void SetFocusOverride(std::optional<FocusArea> area) { focusOverride_ = area; }
  // Runs a command as a menu item, a key or a pane would: only when it is enabled.
  bool RunCommand(int command);
  UiSnapshot Snapshot() const;
  CommandState StateOf(int command) const { return EvaluateCommand(command, Snapshot()); }

  // ---- categories window ----
  CFloatCategory* CategoryWindow() const { return categories_; }
  bool CategoriesWanted() const { return showCategories_; }
  // Shows it without activating it, or hides it: only when it is wanted, exists and
  // the frame is not minimised.
  void ShowCategoryWindow(bool show);
  // Runs a modal dialog of a command with the categories window hidden.
  void WithCategoriesHidden(const std::function<void()>& dialog);
  void ToggleCategoryWindow();

  // ---- download runs ----
  // A run ended: archive when it is due (the controller calls this after every run).
  void RunEnded();

  // ---- status bar ----
  enum { kStatusMessage = 0, kStatusPosition = 1, kStatusFind = 2 };
  void SetArticlePosition(int shownRow, int rowCount);

  // ---- appearance ----
  const std::vector<std::string>& FontNames() const { return fontNames_; }
  int LookChoice() const { return lookChoice_; }
  void RebuildPaneFonts();

  wxMenuBar* Menus() const { return GetMenuBar(); }
  // The face menu's items after the separator (for tests).
  wxMenu* FaceMenu() const { return faceMenu_; }

  // Stores the tree width, the categories window and its place; false while a print
  // runs (the window stays open).
  bool SavePlacement();

  // A window of the program (its GTK window) went from the screen: when it was one that
  // could lie over this one, this one is drawn again.
  void ProgramWindowGone(void* gtkWidget);

 private:
  void BuildMenus();
  void BuildToolBar();
  void BuildStatusBar();
  void BindCommands();
  void RegisterOwnHandlers();
  void CreateCategoryWindow();
  wxMenu* BuildMenu(const std::vector<MainMenuEntry>& items);
  FocusArea FocusNow() const;
  int DefaultTreeWidth() const;
  void HideCategoriesKeepingPlace();
  void ShowCategoriesInPlace();
  void CheckStoredCategoryPlace();
  ScreenMetrics Screen() const;

  void OnMenu(wxCommandEvent& event);
  void OnUpdateUI(wxUpdateUIEvent& event);
  void OnActivate(wxActivateEvent& event);
  void OnSetFocus(wxFocusEvent& event);
  void OnMove(wxMoveEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnIconize(wxIconizeEvent& event);
  void OnClose(wxCloseEvent& event);
  // A close asked for while a print is under way: the user chooses between stopping
  // the print and waiting for its end; the program ends either way.
  void CloseDuringPrint();
  void OnStatusDoubleClick(wxMouseEvent& event);
  void OnAppearance(int command);
  void FollowWithCategories(bool sizing);

  FrameServices services_;
  unsigned long unmapHook_ = 0;
  std::unique_ptr<PaneLayout> layout_;
  std::unique_ptr<PaneClickFilter> clickFilter_;
  ActivePaneTracker panes_;
  std::map<int, Handler> handlers_;
  std::vector<std::tuple<int, int, Handler>> ranges_;
  std::function<bool(int)> firstTarget_;
  std::optional<FocusArea> focusOverride_;
  wxRect categoryPlace_;
  CFloatCategory* categories_ = nullptr;
  bool showCategories_ = false;
  // Dialogs opened through WithCategoriesHidden that are still up (nested ones count).
  int dialogsUp_ = 0;
  int lookChoice_ = 0;
  std::vector<std::string> fontNames_;
  // The family the panes are drawn with, for the face of the settings it was asked for.
  mutable std::string faceInUse_, faceInUseOf_;
  wxMenu* faceMenu_ = nullptr;
  ScreenRect lastRect_;
  bool followReady_ = false;
  bool closing_ = false;
  // While the window is not the active one its toolbar shows no tips: a tip of the tool
  // under a resting pointer would otherwise stay drawn over the window that took the
  // activation (the guide opened by F1).
  bool tipsQuiet_ = false;
  bool closeDuringPrintAsked_ = false;
  unsigned long deleteHook_ = 0;  // the close button's hook while the window is disabled
  // While the window exists, its thread waits for a busy table with the window alive.
  std::unique_ptr<TableWaitOnScreen> tableWait_;
  // The window was maximised at its last size change.
  bool wasMaximised_ = false;
  bool categoryPlaceUnchecked_ = false;  // a stored place not yet checked against the bars
  std::chrono::steady_clock::time_point categoryCheckEnds_{};
  // How close to its least size a window restored from maximised may be to count as
  // having no normal size of its own.
  static constexpr int kLeastSlack = 8;
};

}  // namespace cv
