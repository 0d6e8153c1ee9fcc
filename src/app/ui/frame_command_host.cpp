/*
 * Connects the command logic to the live window: FrameCommands calls this host for panes, focus,
 * services and dialogs, and the host forwards to the frame, the panes or the hooks. The tree and
 * article adapters look their view up at each call, through functions that give null once
 * attached_ is false. Install() registers the handlers and starts the table timer. Detach() stops
 * the timer and the find and clears attached_, after which the handlers that test it do nothing.
 * An unset hook counts as no, null or no action.
 */
#include "app/ui/frame_command_host.h"

#include "mail/review_mail.h"

#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/webview.h>
#include <wx/wx.h>

#include "app/main_commands.h"
#include "classify/bayes.h"
#include "app/shell_open.h"
#include "app/ui/main_frame.h"
#include "app/ui/main_panes.h"
#include "pages/page_helpers.h"
#include "panes/article_page.h"
#include "panes/list_pane.h"
#include "panes/ui/desc_view.h"
#include "panes/ui/list_view.h"
#include "panes/ui/tree_view.h"
#include "platform/local_channel.h"
#include "platform/log.h"
#include "platform/cp1252.h"
#include "platform/prompts.h"
#include "platform/settings_store.h"
#include "platform/process.h"
#include "maintenance/archive_commands.h"
#include "reviews/find_text.h"
#include "reviews/query_cache.h"
#include "store/article_view.h"
#include "reviews/view_data.h"
#include "platform/folders.h"
#include "sources/fetch.h"
#include "sources/ui/source_windows.h"
#include "sources/ui/subscription_windows.h"
#include "store/options_data.h"

namespace cv {

// ---- the tree ----

TreePane& WxTreeCommands::Pane() { return view_()->Pane(); }

TreeNode* WxTreeCommands::Selected() {
  CNTreeView* v = view_();
  // With nothing selected GetSelection gives an invalid item, and NodeOf is asked about that.
  return v ? v->NodeOf(v->Tree()->GetSelection()) : nullptr;
}

void WxTreeCommands::Select(TreeNode* node) {
  CNTreeView* v = view_();
  if (!v || !node) return;
  // A node under a closed filter gets its item when the filter opens.
  if (!v->ItemOf(node).IsOk() && node->parent) Expand(node->parent);
  // Looked up again, because opening the parent may just have created the item. If there is still
  // none, the selection stays as it is.
  const wxTreeItemId item = v->ItemOf(node);
  if (item.IsOk()) v->Tree()->SelectItem(item);
}

void WxTreeCommands::ClearSelection() {
  if (CNTreeView* v = view_()) v->Tree()->Unselect();
}

void WxTreeCommands::Expand(TreeNode* node) {
  CNTreeView* v = view_();
  if (!v || !node) return;
  const wxTreeItemId item = v->ItemOf(node);
  // A node that has no item yet is passed over silently, so callers need not test for it.
  if (item.IsOk()) v->Tree()->Expand(item);
}

void WxTreeCommands::EnsureVisible(TreeNode* node) {
  CNTreeView* v = view_();
  if (!v || !node) return;
  const wxTreeItemId item = v->ItemOf(node);
  if (item.IsOk()) v->Tree()->EnsureVisible(item);
}

void WxTreeCommands::Refresh() {
  if (CNTreeView* v = view_()) v->Refresh();
}

void WxTreeCommands::RefreshLabels() {
  if (CNTreeView* v = view_()) v->RefreshLabels();
}

void WxTreeCommands::ShowSelection(int mode) {
  if (CNTreeView* v = view_()) v->ShowSelection(mode);
}

void WxTreeCommands::Remove(TreeNode* node) {
  if (CNTreeView* v = view_()) v->RemoveNode(node);
}

void WxTreeCommands::EmptyBranch(TreeNode* node) {
  if (CNTreeView* v = view_()) v->EmptyBranch(node);
}

void WxTreeCommands::NodeChanged(TreeNode* node) {
  if (CNTreeView* v = view_()) v->ShowNode(node);
}

void WxTreeCommands::SetRedraw(bool on) {
  CNTreeView* v = view_();
  // The second test is true when the wanted state already holds: with `on` true and frozen_ false
  // both sides are true, and nothing is done. wxWidgets counts nested freezes, so this keeps each
  // Freeze paired with a single Thaw however often the same value is passed.
  if (!v || on == !frozen_) return;
  if (on) v->Tree()->Thaw();
  else v->Tree()->Freeze();
  frozen_ = !on;
}

// ---- the article pane ----

void WxArticleCommands::Stop() {
  if (CNDescView* v = view_()) v->StopBrowser();
}

void WxArticleCommands::Reload() {
  if (CNDescView* v = view_()) v->Browser()->Reload();
}

void WxArticleCommands::PageDown() {
  // A Page Down key press and release, as the keyboard sends them, to the focused
  // browser.
  if (!view_()) return;
  // The simulator sends keys to whichever window has the focus and not to this pane, so the
  // browser must have been given the focus before, as TakeFocus() does.
  wxUIActionSimulator keys;
  keys.KeyDown(WXK_PAGEDOWN);
  keys.KeyUp(WXK_PAGEDOWN);
}

void WxArticleCommands::ShowHomePage() {
  CNDescView* v = view_();
  if (!v) return;
  // No article is shown: the pane's buttons go off with it.
  v->State().reviewId = -1;
  v->ShowHomePage(false);
}

void WxArticleCommands::TakeFocus() {
  if (CNDescView* v = view_()) v->Browser()->SetFocus();
}

// ---- the frame ----

FrameCommandHost::FrameCommandHost(CMainFrame& frame, MainPanes& panes, FrameCommandHooks hooks)
    : frame_(frame),
      panes_(panes),
      hooks_(std::move(hooks)),
      tree_([this]() -> CNTreeView* { return attached_ ? panes_.Tree() : nullptr; }),
      article_([this]() -> CNDescView* { return attached_ ? panes_.DescView() : nullptr; }),
      dialogs_([this]() -> wxWindow* { return &frame_; }, [this](bool reviews) { return ManagerFor(reviews); }),
      commands_(*this, dialogs_, *this) {
  // The maintenance windows reach the panes through these functions, which capture `this` and test
  // attached_ when they are called. refreshTree needs no test of its own, because the lookup
  // inside tree_ already makes it.
  MaintenanceHooks m;
  m.networkBusy = [this] { return RunBusy(); };
  m.hasTreePane = [this] { return attached_ && panes_.Tree() != nullptr; };
  m.refreshTree = [this] { tree_.Refresh(); };
  m.refillList = [this](int row) {
    if (attached_) commands_.RefillList(row);
  };
  maintenance_ = std::make_unique<MaintenanceWindows>(&frame_, std::move(m));
}

// attached_ is cleared last, so that hooks called while the find is stopping can still reach the
// panes. The timer is tested because it exists only after Install().
void FrameCommandHost::Detach() {
  if (tableWatch_) tableWatch_->Stop();
  if (maintenance_) maintenance_->StopFind();
  attached_ = false;
}

void FrameCommandHost::Describe(UiSnapshot& ui) {
  ui.findRunning = FindInArchiveRunning();
  ui.archiveView = ArchiveTableShown();
  ui.classifierEnabled = TheBayesClassifier().IsEnabled();
  // A table on view counts as existing even while its command is disabled: false or true gives
  // true. The line reads ui.archiveView, so that field must be set before it.
  ui.archiveTableExists = ArchivedArticlesState(RunBusy()).enabled || ui.archiveView;
}

FrameCommandHost::~FrameCommandHost() = default;

namespace {

// "Salva come": the page as the pane shows it with its header, keywords marked unless
// the screen's highlighting is off; an article stored as a file gives its bytes and
// the page that shows it.
BuiltArticlePage BuildPageToSave(ListPane* list, int k) {
  BuiltArticlePage out;
  const ListRowRecord* row = list ? list->RowAt(k) : nullptr;
  // A missing list and an index without a record give the same result: an empty page and no
  // attachment.
  if (!row) return out;
  // One article saved: it is number 1 of what is saved.
  ArticlePageResult built = BuildArticlePageDetailed(*row, true, g_Options.noHigh == 0, true, nullptr, 1);
  out.page = std::move(built.page);
  // Also decides about the script below: a page that shows an attachment is left without it.
  out.hasAttachment = built.attachment.present;
  out.attachment = std::move(built.attachment.bytes);
  out.extension = std::move(built.attachment.extension);
  // The saved page keeps quiet about scripts it cannot run.
  if (!out.hasAttachment && !out.page.empty()) InjectErrorHandlerScript(out.page);
  return out;
}

}  // namespace

// The functions registered here capture `this`, so the host must outlive their use. attached_ is
// tested when a command runs and not when it is registered, which is how Detach() silences them
// all at once.
void FrameCommandHost::Install() {
  // List() is asked at the moment of saving, so the builder uses the pane that exists then and
  // gets null after Detach().
  commands_.SetPageBuilder([this](int row) { return BuildPageToSave(List(), row); });
  // The article pane's delete key asks as the frame's command does.
  panes_.SetDeleteSelectedArticles([this] {
    if (attached_) commands_.DeleteSelectedArticles();
  });
  panes_.SetRefillList([this](int row) {
    if (attached_) commands_.RefillList(row);
  });
  tableWatch_ = std::make_unique<wxTimer>();
  tableWatch_->Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    // Not while a run of this process writes: it refreshes the panes when it ends.
    if (attached_ && !RunBusy()) panes_.RefillIfTableReplaced();
  });
  // Ticks every 2000 ms, that is two seconds, until Detach(). A tick that falls in a busy run is
  // skipped, and a later one looks again.
  tableWatch_->Start(2000);
  for (int command : FrameCommands::Commands()) {
    // Today's news replaces the frame's own handler: the run goes through the agent.
    frame_.SetCommandHandler(command, [this](int id) {
      // One handler serves the whole list of commands; Run() tells them apart by the id.
      if (attached_) commands_.Run(id);
    });
  }
  frame_.SetCommandHandler(kCmdReload, [this](int) {
    if (attached_) OnReload();
  });
  // Turns a call on the maintenance windows into a command handler with the test of attached_
  // built in. The parameter is a plain function pointer, so the lambdas passed below must not
  // capture anything.
  const auto maintenance = [this](void (*run)(MaintenanceWindows&)) {
    return [this, run](int) {
      if (attached_) run(*maintenance_);
    };
  };
  frame_.SetCommandHandler(kCmdFindInArchive, maintenance([](MaintenanceWindows& m) { m.FindInArchive(); }));
  frame_.SetCommandHandler(kCmdFindInArchiveKey, maintenance([](MaintenanceWindows& m) { m.FindInArchive(); }));
  frame_.SetCommandHandler(kCmdFindPane, maintenance([](MaintenanceWindows& m) { m.ShowFindProgress(); }));
  frame_.SetCommandHandler(kCmdArchivedArticles, maintenance([](MaintenanceWindows& m) { m.ShowArchive(); }));
  frame_.SetCommandHandler(kCmdCurrentArticles, maintenance([](MaintenanceWindows& m) { m.ShowCurrent(); }));
  frame_.SetCommandHandler(kCmdModifyArticle, maintenance([](MaintenanceWindows& m) { m.ModifyArticle(); }));
  frame_.SetCommandHandler(kCmdManageSources, [this](int) {
    if (!attached_) return;
    frame_.WithCategoriesHidden([this] {
      CSourceManager dialog(&frame_, {}, false);
      dialog.ShowModal();
    });
  });
  frame_.SetCommandHandler(kCmdSubscriptions, [this](int) {
    if (!attached_) return;
    frame_.WithCategoriesHidden([this] {
      CSubscriptionManager dialog(&frame_);
      dialog.ShowModal();
    });
  });
  // The one handler here without the test of attached_: it captures nothing and uses neither the
  // frame nor the panes.
  frame_.SetCommandHandler(kCmdServerOptions, [](int) {
    const ServerSettingsOutcome outcome =
        OpenServerSettings(SettingsStore::ForRoot(RegRoot::LocalMachine).Path(), SpawnDetached);
    // An empty text means that there is nothing to tell. The outcome's text is UTF-8, while the
    // message box is given CP1252.
    if (!outcome.text.empty())
      ShowMessage(Utf8ToCp1252(outcome.text), outcome.failed ? PromptIcon::kStop : PromptIcon::kInformation);
  });
  frame_.SetCommandHandler(kCmdSourcesInfo, [this](int) {
    if (!attached_) return;
    frame_.WithCategoriesHidden([this] {
      CNewsGroupsDlg dialog(&frame_, DataFolder() + "groups.txt", [this] { return RefreshCatalogue(); });
      dialog.ShowModal();
    });
  });
}

void FrameCommandHost::OnReload() {
  // Tested first, so that without a controller the categories window is not hidden for nothing.
  if (!hooks_.reload) return;
  // The controller asks first; the categories window is hidden meanwhile.
  frame_.WithCategoriesHidden([this] {
    // The rows are shared and find the list through a function, so the controller may keep them
    // after this call. Once the host is detached the function gives null and not a pointer to a
    // pane that is gone.
    hooks_.reload(std::make_shared<ListReloadRows>([this]() -> ListPane* { return attached_ ? panes_.List() : nullptr; }));
  });
}

// Builds the actions of one manager. Both kinds can create, edit, remove and send; only the review
// manager gets `switched` and `reviewsChanged`. The category names are left unset, and
// WxCommandDialogs::Manage supplies them.
ManagerHost FrameCommandHost::ManagerFor(bool reviews) {
  ManagerHost h;
  if (reviews) {
    h.create = [this] { commands_.OnNewQuery(); };
    h.edit = [this](int32_t id) { commands_.EditQueryProperties(id); };
    h.remove = [this](int32_t id) { return commands_.DeleteQuery(id, true, false); };
    // The flag is turned round on the way: a review switched on arrives as true and is passed as
    // false.
    h.switched = [this](int32_t id, bool enabled) { commands_.ShowReviewSwitched(id, !enabled); };
    h.reviewsChanged = [this] {
      if (TreeCommandView* tree = Tree()) tree->Refresh();
    };
  } else {
    h.create = [this] { commands_.OnNewView(); };
    h.edit = [this](int32_t id) { commands_.EditViewProperties(id); };
    h.remove = [this](int32_t id) { return commands_.DeleteView(id, true); };
  }
  h.send = [](const std::vector<ManagedMailFile>& files) {
    std::vector<MailedFile> mailed;
    // Only the path and the name cross over to the mail side's own type.
    for (const ManagedMailFile& f : files) mailed.push_back({f.path, f.name});
    SendManagedFiles(mailed);
  };
  return h;
}

// The pointer leads to the adapter, a member of this host, and not to the view itself. It
// therefore stays valid when the view goes, and the adapter's calls then do nothing or give null.
TreeCommandView* FrameCommandHost::Tree() { return tree_.Exists() ? &tree_ : nullptr; }

ListPane* FrameCommandHost::List() { return attached_ ? panes_.List() : nullptr; }

ArticleCommandView* FrameCommandHost::Article() { return attached_ && article_.Exists() ? &article_ : nullptr; }

FocusArea FrameCommandHost::Focus() { return frame_.Snapshot().focus; }

void FrameCommandHost::RestoreFocus(FocusArea area) {
  if (!attached_) return;
  switch (area) {
    case FocusArea::kTree:
      // The focus goes to the tree control inside the view, where the keys are handled; list and
      // article take it through their view.
      if (CNTreeView* t = panes_.Tree()) t->Tree()->SetFocus();
      break;
    case FocusArea::kList:
      if (CNView* l = frame_.GetListView()) l->SetFocus();
      break;
    case FocusArea::kArticle:
      if (CNView* a = frame_.GetDescView()) a->SetFocus();
      break;
    // Any other area leaves the focus where it is.
    default: break;
  }
}

bool FrameCommandHost::ActivatePane(FocusArea pane) {
  CNView* target = nullptr;
  if (pane == FocusArea::kTree) target = frame_.GetTreeView();
  if (pane == FocusArea::kList) target = frame_.GetListView();
  if (pane == FocusArea::kArticle) target = frame_.GetDescView();
  // An area that is none of the three and a pane that does not exist both end here, before
  // anything has changed.
  if (!target) return false;
  // Activating the pane comes first and the focus is then set explicitly, for the tree again on
  // the inner control.
  frame_.SetActivePane(target, true);
  if (pane == FocusArea::kTree) {
    if (CNTreeView* t = panes_.Tree()) t->Tree()->SetFocus();
  } else {
    target->SetFocus();
  }
  return true;
}

// Reads the key as it is at the moment of the call, so commands that depend on it should ask
// before they open a dialog.
bool FrameCommandHost::ShiftHeld() { return wxGetKeyState(WXK_SHIFT); }

bool FrameCommandHost::Zoomed() { return frame_.Panels().Zoomed(); }

void FrameCommandHost::SetZoom(bool on) { frame_.Panels().SetZoom(on); }

void FrameCommandHost::SwitchArticlePanes(int mode) { panes_.SwitchArticlePanes(mode); }

void FrameCommandHost::WithCategoriesHidden(const std::function<void()>& dialog) { frame_.WithCategoriesHidden(dialog); }

void FrameCommandHost::HideCategoryWindow() { frame_.ShowCategoryWindow(false); }

bool FrameCommandHost::FindRunning() { return FindInArchiveRunning(); }

void FrameCommandHost::StopFind() { maintenance_->StopFind(); }

void FrameCommandHost::WithWaitCursor(const std::function<void()>& work) {
  // The destructor puts the cursor back when the function is left, also when `work` throws.
  wxBusyCursor busy;
  work();
}

void FrameCommandHost::DeleteFaultyArticles() {
  if (CNListView* list = attached_ ? panes_.ListView() : nullptr) list->DeleteFaulty();
}

// ---- services ----

CCBData* FrameCommandHost::Database() { return hooks_.database ? hooks_.database() : nullptr; }

bool FrameCommandHost::RunBusy() { return hooks_.runBusy && hooks_.runBusy(); }

bool FrameCommandHost::ArchiveView() { return hooks_.archiveView && hooks_.archiveView(); }

bool FrameCommandHost::RefreshCatalogue() { return hooks_.refreshCatalogue && hooks_.refreshCatalogue(); }

// Asked afresh at each call. A yes is no promise for a later PostToAgent(), which reports its own
// success.
bool FrameCommandHost::AgentAnswers() { return EndpointAnswers(EndpointSocketPath(kAgentEndpoint)); }

bool FrameCommandHost::PostToAgent(int kind, int64_t w, int64_t l) {
  ChannelMessage m;
  // The cast does not check the number, so callers must pass a value of ChannelKind.
  m.kind = static_cast<ChannelKind>(kind);
  m.w = w;
  m.l = l;
  return PostChannelMessage(EndpointSocketPath(kAgentEndpoint), m);
}

void FrameCommandHost::ClearScheduledRun() {
  if (hooks_.clearScheduledRun) hooks_.clearScheduledRun();
}

void FrameCommandHost::RequestRunFromController() {
  if (hooks_.requestRun) hooks_.requestRun();
}

std::optional<std::string> FrameCommandHost::FetchPage(const std::string& url) {
  std::string page;
  // An empty optional stands for a failed fetch; a page that was fetched but has no text still
  // comes back as a value, the empty string.
  if (!FetchUrlPage(url, &page)) return std::nullopt;
  return page;
}

void FrameCommandHost::OpenInBrowser(const std::string& url) { panes_.OpenInBrowser(url); }

}  // namespace cv
