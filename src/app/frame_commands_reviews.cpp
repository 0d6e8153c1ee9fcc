// The main window's commands on reviews and filters: today's news (through the agent,
// else the program's own controller), the news of a filter from a date, new reviews
// and filters, their properties, deletion, switching a review on and off, and the
// two managers.
#include <ctime>
#include <filesystem>

#include "app/frame_commands.h"
#include "app/program_libraries.h"
#include "panes/list_pane.h"
#include "panes/pane_host.h"
#include "panes/row_cache.h"
#include "panes/tree_model.h"
#include "platform/local_channel.h"
#include "platform/log.h"
#include "platform/prompts.h"
#include "platform/string_table.h"
#include "reviews/manager_model.h"
#include "reviews/query_cache.h"
#include "reviews/view_data.h"
#include "retrieval/download_run.h"
#include "retrieval/controller.h"
#include "store/cb_data.h"
#include "store/clock.h"
#include "store/options_data.h"
#include "store/registry.h"
#include "store/registry_settings.h"

namespace cv {
namespace {

// Said by the command for today's news while there is no review to download for.
constexpr int kTextCreateReviewFirst = CMyWnd::kTextCreateReviewFirst;

void StopMessage(int textId) {
  MessageRequest r;
  r.text = LoadResString(textId);
  r.icon = PromptIcon::kStop;
  ThePrompts().Message(r);
}

bool Confirmed(int textId) { return ThePrompts().ConfirmDelete(LoadResString(textId)) == kAnswerOk; }

std::vector<TreeNode*> RootsOf(TreePane& pane) {
  std::vector<TreeNode*> roots;
  for (const auto& r : pane.Model().Roots()) roots.push_back(r.get());
  return roots;
}

TreeNode* FirstRoot(TreePane& pane) {
  const auto& roots = pane.Model().Roots();
  return roots.empty() ? nullptr : roots.front().get();
}

std::string WithoutLeadingBlanks(const std::string& text) {
  const size_t at = text.find_first_not_of(" \t\r\n");
  return at == std::string::npos ? std::string() : text.substr(at);
}

// Local midnight of the day of `t`.
int64_t MidnightOf(int64_t t) {
  const time_t when = static_cast<time_t>(t);
  std::tm day{};
  localtime_r(&when, &day);
  day.tm_hour = day.tm_min = day.tm_sec = 0;
  day.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&day));
}

}  // namespace

// ---- rules ----

std::optional<ArticleTableLocation> OtherArticleTable(bool archiveView, const std::string& dataFolder,
                                                      const std::string& archiveFolder) {
  if (archiveView) return ArticleTableLocation{"ARTICLES", dataFolder};
  if (archiveFolder.empty()) return std::nullopt;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(archiveFolder + "ARCHIVE.DBF", ec)) return std::nullopt;
  return ArticleTableLocation{"ARCHIVE", archiveFolder};
}

int DeleteReviewArticlesIn(CCBData& db, int32_t reviewId, const ArticleTableLocation& table) {
  // A wrapper of its own: the one the list shows stays where it is, and a run writing
  // into ARTICLES is never moved.
  CCBArticle other;
  if (!other.SetUpTable(&db.engine(), table.folder, table.name)) return -1;
  const int deleted = DeleteArticlesOfReview(other, reviewId);
  other.Close();
  return deleted;
}

std::vector<TreeNode*> CollectReviewItems(const std::vector<TreeNode*>& roots, int32_t reviewId) {
  std::vector<TreeNode*> items;
  for (TreeNode* root : roots) {
    for (const auto& child : root->children) {
      const NodeRef& r = child->ref;
      if ((r.kind == NodeKind::kReview || r.kind == NodeKind::kFilterReview) && r.reviewId == reviewId) {
        items.push_back(child.get());
        break;
      }
    }
  }
  return items;
}

// ---- today's news ----

void FrameCommands::ReloadCatalogueOnce() {
  if (ReadRegistryDword(RegRoot::CurrentUser, kProductKey, "RealoadedPapers", 0) != 0) return;
  if (services_.RefreshCatalogue()) WriteRegistryDword(RegRoot::CurrentUser, kProductKey, "RealoadedPapers", 1);
}

void FrameCommands::OnTodaysNews() {
  // Without a review a run has nothing to ask for and ends without a word: the user
  // is told what to do first instead.
  bool anyReview = false;
  {
    CQueryLock lock(true);
    anyReview = g_QueryCache.GetSize() > 0;
  }
  if (!anyReview) {
    frame_.WithCategoriesHidden([] {
      MessageRequest r;
      r.text = LoadResString(kTextCreateReviewFirst);
      r.icon = PromptIcon::kInformation;
      ThePrompts().Message(r);
    });
    return;
  }
  ReloadCatalogueOnce();
  // The categories window comes back with the activation after the run.
  frame_.HideCategoryWindow();
  services_.ClearScheduledRun();
  // The agent keeps the run state of the tray: it is told to read its files again and
  // asked for the run, which it hands back to this program's controller.
  if (services_.AgentAnswers() && services_.PostToAgent(static_cast<int>(ChannelKind::kSetState), 0, 2) &&
      services_.PostToAgent(static_cast<int>(ChannelKind::kSetState), g_Options.autoDownload != 0 ? 1 : 0, 0) &&
      services_.PostToAgent(static_cast<int>(ChannelKind::kCommand), kCommandTodaysNews, 0))
    return;
  // Without an agent that listens the program runs the download itself.
  services_.RequestRunFromController();
}

void FrameCommands::OnTodaysNewsForView() {
  ReloadCatalogueOnce();
  TreeCommandView* tree = frame_.Tree();
  if (!tree) return;
  if (ListPane* list = frame_.List()) list->Cache().ResetCache();
  const TreeNode* node = tree->Selected();
  if (!node || !node->ref.IsFilterKind()) return;
  g_SelectFilterId = node->ref.filterId;
  g_nRunQueryId = node->ref.kind == NodeKind::kFilterReview ? node->ref.reviewId : -1;
  OnTodaysNews();
}

void FrameCommands::OnAllNews() {
  TreeCommandView* tree = frame_.Tree();
  if (!tree) return;
  if (ListPane* list = frame_.List()) list->Cache().ResetCache();
  const TreeNode* node = tree->Selected();
  if (!node || !node->ref.IsFilterKind()) return;
  const NodeRef ref = node->ref;
  const std::optional<int64_t> chosen = dialogs_.ChooseRefreshDate();
  if (!chosen) return;
  const int64_t from = MidnightOf(*chosen);
  g_SelectFilterId = ref.filterId;
  if (ref.kind == NodeKind::kFilter) {
    g_nRunQueryId = -1;
    MarkQueriesForReload(ref.filterId, from);
  } else {
    g_nRunQueryId = ref.reviewId;
    CQuery copy;
    GetQueryCopy(copy, ref.reviewId);
    if (copy.id == ref.reviewId) {
      copy.date = from;
      copy.dateState = 2;
      SaveQueryLocked(copy, 0);
    }
  }
  OnTodaysNews();
}

// ---- new reviews and filters ----

void FrameCommands::OnNewQuery() {
  const int32_t id = CreateNewQuery()->id;
  GetQueryCopy(g_EditQuery, id);
  if (frame_.FindRunning()) frame_.StopFind();
  bool ok = false;
  frame_.WithCategoriesHidden([&] { ok = dialogs_.EditReview(g_EditQuery, true); });
  if (!ok) {
    // The review was stored when it was made: cancelling takes it away again.
    cv::DeleteQuery(id);
    return;
  }
  SaveQueryLocked(g_EditQuery, kSaveAll);
  if (TreeCommandView* tree = frame_.Tree()) tree->Refresh();
  SelectQueryItem(id);
}

void FrameCommands::OnNewView() {
  const int32_t id = NextViewId();
  if (id < 0) return;
  const std::string name = LoadResString(kTextNewFilterName);
  g_CurrentView.InitNew(id, name);
  g_CurrentViewSnapshot = g_CurrentView;
  bool ok = false;
  frame_.WithCategoriesHidden([&] { ok = dialogs_.EditFilter(g_CurrentView); });
  if (ok && AppendNewView(id, name)) g_CurrentView.SaveToDb();
  TreeCommandView* tree = frame_.Tree();
  if (!tree) return;
  tree->Refresh();
  if (TreeNode* node = tree->Pane().Model().FindFilterItem(id)) tree->Select(node);
}

// ---- properties ----

bool FrameCommands::EditQueryProperties(int32_t reviewId) {
  GetQueryCopy(g_EditQuery, reviewId);
  // A review that is gone has no sheet.
  if (g_EditQuery.id != reviewId) return false;
  const CQuery before = g_EditQuery;
  if (!dialogs_.EditReview(g_EditQuery, false)) return false;
  if (!before.IsSameAsEdited(g_EditQuery)) {
    SaveQueryLocked(g_EditQuery, kSaveAll);
    if (TreeCommandView* tree = frame_.Tree()) tree->RefreshLabels();
  }
  return true;
}

bool FrameCommands::EditViewProperties(int32_t filterId) {
  g_CurrentView.LoadFromDb(filterId);
  g_CurrentViewSnapshot = g_CurrentView;
  if (!dialogs_.EditFilter(g_CurrentView)) return false;
  const bool changed = !g_CurrentViewSnapshot.IsEqual(g_CurrentView);
  // The filter of today's news is fixed.
  if (filterId == 0) {
    StopMessage(kTextFixedFilter);
    return false;
  }
  if (!changed) return false;
  TreeCommandView* tree = frame_.Tree();
  TreeNode* node = tree ? tree->Pane().Model().FindFilterItem(filterId) : nullptr;
  if (!node) return g_CurrentView.SaveToDb();
  tree->SetRedraw(false);
  tree->EmptyBranch(node);
  const bool saved = g_CurrentView.SaveToDb();
  node->label = WithoutLeadingBlanks(g_CurrentView.name);
  tree->NodeChanged(node);
  if (tree->Selected() == node) tree->Expand(node);
  tree->SetRedraw(true);
  return saved;
}

void FrameCommands::OnProperties() {
  TreeCommandView* tree = frame_.Tree();
  if (!tree) return;
  const TreeNode* node = tree->Selected();
  if (!node) return;
  const NodeRef ref = node->ref;
  frame_.WithCategoriesHidden([&] {
    if (ref.kind == NodeKind::kReview || ref.kind == NodeKind::kFilterReview) {
      if (EditQueryProperties(ref.reviewId)) SelectQueryItem(ref.reviewId);
    } else if (ref.kind == NodeKind::kFilter) {
      if (EditViewProperties(ref.filterId)) {
        frame_.SwitchArticlePanes(kModeFilter);
        if (TreeCommandView* t = frame_.Tree()) t->ShowSelection(kModeFilter);
      }
    }
  });
}

void FrameCommands::SelectQueryItem(int32_t reviewId) {
  TreeCommandView* tree = frame_.Tree();
  if (!tree) return;
  if (TreeNode* node = tree->Pane().Model().FindReviewItem(reviewId)) tree->Select(node);
}

// ---- deletion ----

bool FrameCommands::ConfirmArticleDeletion(int count) {
  if (g_Settings.hideDeletePopup != 0) return true;
  return ThePaneHost().ConfirmDeleteArticles(FormatDeleteQuestion(count));
}

void FrameCommands::OnDelete() {
  const FocusArea focus = frame_.Focus();
  TreeCommandView* tree = frame_.Tree();
  if (!tree || focus == FocusArea::kNone) return;
  if (frame_.FindRunning()) frame_.StopFind();
  const TreeNode* node = focus == FocusArea::kTree ? tree->Selected() : nullptr;
  const NodeKind kind = node ? node->ref.kind : NodeKind::kNoData;
  if (node && kind == NodeKind::kReview) {
    DeleteQuery(node->ref.reviewId, false, false);
  } else if (node && (node->ref.IsDate() || kind == NodeKind::kFilterReview)) {
    ListPane* list = frame_.List();
    if (list && ConfirmArticleDeletion(list->Port().ItemCount()))
      frame_.WithWaitCursor([list] { list->DeleteAll(); });
  } else if (node && kind == NodeKind::kFilter) {
    DeleteView(node->ref.filterId, false);
  } else {
    // Any other node (the history root) deletes the selected articles, as the menu says.
    DeleteSelectedArticles();
    return;
  }
  frame_.RestoreFocus(focus);
}

void FrameCommands::DeleteSelectedArticles() {
  const FocusArea focus = frame_.Focus();
  if (frame_.FindRunning()) frame_.StopFind();
  ListPane* list = frame_.List();
  if (list && list->Port().FocusedSelectedRow() >= 0) {
    const int n = static_cast<int>(list->Port().SelectedRows().size());
    if (ConfirmArticleDeletion(n)) frame_.WithWaitCursor([list] { list->DeleteSelected(); });
  }
  frame_.RestoreFocus(focus);
}

bool FrameCommands::DeleteQuery(int32_t reviewId, bool noConfirm, bool quiet) {
  if (reviewId == -1) return false;
  // A run writes into the article table the deletion binds elsewhere for a moment;
  // and the run would store articles of a review that is gone.
  if (services_.RunBusy()) {
    StopMessage(kTextRunBusyRefusal);
    return false;
  }
  if (!noConfirm && !Confirmed(kTextConfirmDeleteReview)) return false;
  if (TreeCommandView* tree = frame_.Tree()) {
    const std::vector<TreeNode*> items = CollectReviewItems(RootsOf(tree->Pane()), reviewId);
    if (quiet) {
      for (auto it = items.rbegin(); it != items.rend(); ++it) tree->Remove(*it);
    } else {
      tree->SetRedraw(false);
      tree->ClearSelection();
      TreeNode* first = FirstRoot(tree->Pane());
      // The first root is never one of the items taken out (those are children).
      if (first) {
        tree->Select(first);
        tree->Expand(first);
      }
      for (auto it = items.rbegin(); it != items.rend(); ++it) tree->Remove(*it);
      tree->SetRedraw(true);
      if (first) tree->EnsureVisible(first);
    }
  }
  frame_.WithWaitCursor([&] {
    if (frame_.FindRunning()) frame_.StopFind();
    // Exports and publications walk the articles through database objects of their
    // own (ListRowWalk): a deleted record is one they no longer find.
    cv::DeleteQuery(reviewId);
    CCBData* db = services_.Database();
    const std::optional<ArticleTableLocation> other =
        db ? OtherArticleTable(services_.ArchiveView(), db->dataFolder, g_Options.backupPath) : std::nullopt;
    if (other && DeleteReviewArticlesIn(*db, reviewId, *other) < 0)
      LogLine("the articles of review " + std::to_string(reviewId) + " in " + other->folder + other->name +
              " could not be deleted: the table does not open");
  });
  if (TreeCommandView* tree = frame_.Tree()) tree->Refresh();
  return true;
}

bool FrameCommands::DeleteView(int32_t filterId, bool noConfirm) {
  if (filterId == 0) {
    StopMessage(kTextFixedFilter);
    return false;
  }
  // Nothing deleted is no success.
  TreeCommandView* tree = frame_.Tree();
  if (!tree || filterId == -1) return false;
  if (!noConfirm && !Confirmed(kTextConfirmDeleteFilter)) return false;
  bool deleted = false;
  frame_.WithWaitCursor([&] {
    g_CurrentView.LoadFromDb(filterId);
    deleted = DeleteCurrentView();
  });
  if (!deleted) return false;
  TreeNode* node = tree->Pane().Model().FindFilterItem(filterId);
  if (TreeNode* first = FirstRoot(tree->Pane())) tree->EnsureVisible(first);
  tree->ClearSelection();
  if (node) tree->Remove(node);
  if (TreeNode* first = FirstRoot(tree->Pane())) tree->Select(first);
  return true;
}

// ---- switching a review on and off ----

void FrameCommands::OnEnableQuery() {
  TreeCommandView* tree = frame_.Tree();
  if (!tree) return;
  TreeNode* node = tree->Selected();
  if (!node || (node->ref.kind != NodeKind::kReview && node->ref.kind != NodeKind::kFilterReview)) return;
  const int32_t reviewId = node->ref.reviewId;
  CQuery copy;
  GetQueryCopy(copy, reviewId);
  if (copy.id != reviewId) return;
  copy.flags = (copy.flags & 1) != 0 ? 0 : 1;
  if (!SaveQueryLocked(copy, kSaveAll)) return;
  ShowReviewSwitched(reviewId, copy.flags != 0);
}

void FrameCommands::ShowReviewSwitched(int32_t reviewId, bool disabled) {
  TreeCommandView* tree = frame_.Tree();
  if (!tree) return;
  TreeModel& model = tree->Pane().Model();
  TreeNode* item = model.FindReviewItem(reviewId);
  if (item) {
    item->image = disabled ? kImageReviewDisabled : kImageReview;
    item->selectedImage = item->image + 1;
    tree->NodeChanged(item);
  }
  for (TreeNode* n : model.UpdateFilterImages(FirstRoot(tree->Pane()), reviewId, disabled)) tree->NodeChanged(n);
}

// ---- managers ----

void FrameCommands::OnManageQueries() {
  if (frame_.FindRunning()) frame_.StopFind();
  frame_.WithCategoriesHidden([&] { dialogs_.Manage(true); });
  if (TreeCommandView* tree = frame_.Tree()) tree->Refresh();
}

void FrameCommands::CheckQueriesWithoutSources() {
  // A review without sources finds nothing; the warning offers the review manager,
  // which shows those reviews in red.
  if (ReviewsWithoutSources().empty()) return;
  if (ThePrompts().ReviewsWithoutSources() != kAnswerOk) return;
  OnManageQueries();
}

void FrameCommands::OnManageViews() {
  if (frame_.FindRunning()) frame_.StopFind();
  frame_.WithCategoriesHidden([&] { dialogs_.Manage(false); });
}

}  // namespace cv
