/*
 * Builds the review tree from the filter tables, the review list and the article dates, and passes
 * selections on to the other panes. Refresh sorts the list and calls Fill, which makes the
 * filters, the history root and its reviews; Expand later adds the children of one node. Nodes own
 * their children and point back to their parent, while history_ and first_ merely point into the
 * tree, so removing nodes has to clear them. The table mutex and the review list's lock are taken
 * one after the other: names and ids are copied out under one before the other is needed.
 */
#include "panes/tree_model.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <set>

#include "panes/list_pane.h"
#include "panes/pane_host.h"
#include "panes/panes_strings.h"
#include "platform/string_table.h"
#include "reviews/query_cache.h"
#include "reviews/review_tables.h"
#include "store/cb_data.h"
#include "store/clock.h"

namespace cv {

int g_SelectFilterId = -1;

// The size is part of the type declared in the header, so adding or removing an entry means
// changing it in both places.
const std::array<TreeMenuEntry, 18> kTreeContextMenu = {{
    {32805, "&Modifica"},
    {0, nullptr},
    {32786, "&Elimina"},
    {40106, "Aggiungi articolo..."},
    {0, nullptr},
    {40107, "Tutte le notizie..."},
    {40185, "Le notizie di oggi..."},
    {0, nullptr},
    {57607, "&Stampa..."},
    {32807, "&Invia..."},
    {40084, "Pubblica..."},
    {0, nullptr},
    {40513, "Esporta PDF..."},
    {40516, "Esporta Csv..."},
    {40179, "Esporta MHTML..."},
    {40174, "Esporta WinHelp..."},
    {0, nullptr},
    {32811, "&Abilita Rassegna"},
}};

namespace {

constexpr const char* kHistoryLabel = "Cronologia";

// One review as the tree shows it.
struct ReviewEntry {
  int32_t id;
  std::string title;
  bool disabled;
};

// The review list in its order, enabled reviews first, under the read lock.
std::vector<ReviewEntry> ReviewsEnabledFirst() {
  // The entries are copies, so the lock ends with this function and callers can work on without
  // holding it.
  std::vector<ReviewEntry> enabled, disabled;
  CQueryLock lock(true);
  for (int i = 0; i < g_QueryCache.GetSize(); ++i) {
    const CQuery* q = g_QueryCache.GetAt(i);
    // Bit 0 of the flags marks a disabled review.
    ReviewEntry e{q->id, q->name, (q->flags & 1) != 0};
    (e.disabled ? disabled : enabled).push_back(std::move(e));
  }
  // Both groups keep the list's order: A (disabled), B, C (disabled), D comes out as B, D, A, C.
  enabled.insert(enabled.end(), disabled.begin(), disabled.end());
  return enabled;
}

std::unique_ptr<TreeNode> MakeNode(const NodeRef& ref, std::string label, int image, bool button) {
  auto node = std::make_unique<TreeNode>();
  node->ref = ref;
  node->label = std::move(label);
  node->image = image;
  // Images come in pairs, the selected one right behind the plain one. The history root has a
  // single image, so Fill sets its selected image back.
  node->selectedImage = image + 1;
  node->hasButton = button;
  return node;
}

std::string LeftTrimmed(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
  return s.substr(i);
}

}  // namespace

TreeModel::TreeModel() {
  // Relies on the twelve month names having consecutive string ids, January first.
  for (int m = 0; m < 12; ++m) months_[static_cast<size_t>(m)] = LoadResString(IDS_MONTH_FIRST + m).substr(0, 3);
}

const std::string& TreeModel::MonthLabel(int month) const {
  // Any month outside 1 to 12 gets "0"; ExpandDateNode passes 0 for an article without a usable
  // date. The string is static because a reference to it is returned.
  static const std::string none = "0";
  return month >= 1 && month <= 12 ? months_[static_cast<size_t>(month - 1)] : none;
}

void TreeModel::Clear() {
  // This destroys every node, so the two pointers into the tree must go with them, as must any
  // node pointer a caller still holds.
  roots_.clear();
  history_ = nullptr;
  first_ = nullptr;
}

TreeNode* TreeModel::Append(TreeNode* parent, std::unique_ptr<TreeNode> node) {
  node->parent = parent;
  auto& list = parent != nullptr ? parent->children : roots_;
  list.push_back(std::move(node));
  // The pointer stays good when the list grows, because the vector moves only the unique_ptr and
  // not the node.
  return list.back().get();
}

// Expects an empty tree, since it appends. The result and first_ can differ: when the wanted
// filter is missing or there are no filters, the result is null while first_ falls back to the
// first review.
TreeNode* TreeModel::Fill() {
  first_ = nullptr;
  TreeNode* select = nullptr;
  {
    // The block gives the mutex back before ReviewsEnabledFirst takes the review list's lock.
    std::lock_guard<std::mutex> hold(review_store::TablesMutex());
    CCBView* views = review_store::Tables().views;
    if (views != nullptr && views->Open(1)) {
      TreeNode* firstFilter = nullptr;
      for (bool row = views->Seek(0, "", "NAME"); row; row = views->Next()) {
        NodeRef ref;
        ref.kind = NodeKind::kFilter;
        ref.filterId = views->id;
        TreeNode* node = Append(nullptr, MakeNode(ref, LeftTrimmed(views->name),
                                                  views->id == 0 ? kImageFixedFilter : kImageFilter, true));
        if (firstFilter == nullptr) firstFilter = node;
        if (g_SelectFilterId != -1 && views->id == g_SelectFilterId && first_ == nullptr) first_ = node;
      }
      views->Close();
      // Without a request the first filter in name order is chosen. With a request, first_ was set
      // in the loop or stays null.
      if (g_SelectFilterId == -1) first_ = firstFilter;
      // The request serves one fill; the next one goes back to the first filter.
      g_SelectFilterId = -1;
      select = first_;
    }
  }
  auto history = MakeNode(NodeRef{}, kHistoryLabel, kImageHistory, true);
  history->selectedImage = kImageHistory;
  history_ = Append(nullptr, std::move(history));
  for (const ReviewEntry& r : ReviewsEnabledFirst()) {
    NodeRef ref;
    ref.kind = NodeKind::kReview;
    ref.reviewId = r.id;
    TreeNode* node = Append(history_, MakeNode(ref, r.title, r.disabled ? kImageReviewDisabled : kImageReview, true));
    // Only reached with null when no filter was chosen, so the first enabled review wins, or a
    // disabled one if none is enabled.
    if (first_ == nullptr) first_ = node;
  }
  return select;
}

TreeNode* TreeModel::Refresh() {
  // All node pointers from before this call are invalid afterwards; look nodes up again by id.
  Clear();
  {
    // Other threads read the list under the read side: reordering it takes the write side.
    CQueryLock lock(false);
    g_QueryCache.SortByTitle();
  }
  return Fill();
}

bool TreeModel::Expand(TreeNode* node) {
  // True also when there is nothing to do: the node was expanded before, or it is the history
  // root, whose children Fill made.
  if (node == nullptr || node->expandedOnce || !node->HasData()) return true;
  node->expandedOnce = true;
  if (node->ref.IsFilterKind()) {
    if (!AddFilterReviews(node)) {
      // Taken back so that another attempt is refused again instead of passing as already
      // expanded.
      node->expandedOnce = false;
      return false;
    }
    return true;
  }
  ExpandDateNode(node);
  return true;
}

// Adds one child for each year, month or day that has articles. It walks the article index from a
// key prefix and starts a new node whenever the label changes, so it relies on rows with the same
// label following each other.
void TreeModel::ExpandDateNode(TreeNode* node) {
  const NodeRef& ref = node->ref;
  char key[48];
  const char* tag = nullptr;
  NodeKind childKind;
  switch (ref.kind) {
    case NodeKind::kReview:
      // The id is padded to ten places so that review 4 is no prefix of review 42. For review 42
      // the keys are eight blanks and "42", then "422019" for a year and "422019 3" for March.
      std::snprintf(key, sizeof key, "%10d", ref.reviewId);
      tag = "ID_UY";
      childKind = NodeKind::kYear;
      break;
    case NodeKind::kYear:
      std::snprintf(key, sizeof key, "%10d%d", ref.reviewId, ref.year);
      tag = "ID_UYM";
      childKind = NodeKind::kMonth;
      break;
    case NodeKind::kMonth:
      // As STR(MONTH(DATE),2,0) writes it: a blank before a single digit.
      std::snprintf(key, sizeof key, ref.month >= 10 ? "%10d%d%d" : "%10d%d %d", ref.reviewId, ref.year, ref.month);
      tag = "ID_UYMD";
      childKind = NodeKind::kDay;
      break;
    default:
      return;  // day nodes have no children
  }
  CCBData* db = ThePaneHost().Database();
  if (db == nullptr) return;
  CCBArticle& a = db->articles;
  if (!a.Open(1)) return;
  // Only the dates are needed here. The flag sits on the shared article object, so it must be
  // reset below before others read articles through it.
  a.skipText = true;
  std::string last;
  bool any = false;
  for (bool row = a.SeekPrefix(key, tag); row; row = a.Next()) {
    std::tm tm{};
    const bool dated = ToLocalTime(a.date, tm);
    NodeRef child;
    child.reviewId = ref.reviewId;
    std::string label;
    if (dated) {
      child.kind = childKind;
      child.year = tm.tm_year + 1900;
      // A child carries the date parts down to its own level and no finer: a month node has year
      // and month but no day.
      if (childKind != NodeKind::kYear) child.month = tm.tm_mon + 1;
      if (childKind == NodeKind::kDay) child.day = tm.tm_mday;
    } else {
      // An article whose date cannot be converted keeps only the review's id; its label is "0", or
      // "00" among days.
      child.kind = NodeKind::kReview;
    }
    char text[16];
    switch (childKind) {
      case NodeKind::kYear:
        std::snprintf(text, sizeof text, "%d", dated ? tm.tm_year + 1900 : 0);
        label = text;
        break;
      case NodeKind::kMonth:
        label = MonthLabel(dated ? tm.tm_mon + 1 : 0);
        break;
      default:
        std::snprintf(text, sizeof text, "%02d", dated ? tm.tm_mday : 0);
        label = text;
        break;
    }
    // Compares with the previous row only. The flag any makes sure that the first row gets its
    // node even if its label is empty.
    if (any && label == last) continue;
    any = true;
    last = label;
    Append(node, MakeNode(child, label, kImageReview, childKind != NodeKind::kDay));
  }
  a.skipText = false;
  a.Close();
}

// Lists the reviews of a filter, in two steps: the filter's settings are read under the table
// mutex, then the review list is walked with that mutex released. A review under a filter has no
// children, hence the false.
bool TreeModel::AddFilterReviews(TreeNode* node) {
  if (node->ref.kind == NodeKind::kFilterReview) return false;
  const int32_t filterId = node->ref.filterId;
  const std::string key = std::to_string(filterId);
  bool all = false;
  std::set<int32_t> listed;
  {
    std::lock_guard<std::mutex> hold(review_store::TablesMutex());
    const ReviewTables& tables = review_store::Tables();
    if (tables.views != nullptr && tables.views->Open(1)) {
      if (tables.views->Seek(1, key, "ID")) all = tables.views->all != 0;
      tables.views->Close();
    }
    // A filter that covers all reviews needs no list of single ones, so the second table is left
    // alone.
    if (!all && tables.qviews != nullptr && tables.qviews->Open(1)) {
      for (bool row = tables.qviews->Seek(1, key, "ID"); row; row = tables.qviews->Next())
        listed.insert(tables.qviews->queryId);
      tables.qviews->Close();
    }
  }
  PaneHost& host = ThePaneHost();
  const int32_t runQuery = host.RunQueryId();
  bool listsRunQuery = false;
  for (const ReviewEntry& r : ReviewsEnabledFirst()) {
    if (!all && listed.count(r.id) == 0) continue;
    NodeRef ref;
    ref.kind = NodeKind::kFilterReview;
    ref.reviewId = r.id;
    ref.filterId = filterId;
    // No button, because Expand refuses these nodes.
    Append(node, MakeNode(ref, r.title, r.disabled ? kImageReviewDisabled : kImageReview, false));
    if (runQuery != -1 && r.id == runQuery) listsRunQuery = true;
  }
  // The pending id, -1 when there is none, is cleared only once a filter that lists this review
  // has been filled. Otherwise it stays for a later expansion.
  if (listsRunQuery) host.ClearRunQueryId();
  return true;
}

std::string TreeModel::Path(const TreeNode* node) const {
  std::string path;
  // Walks upwards and puts each parent's label in front of what was collected so far.
  for (; node != nullptr; node = node->parent) path = path.empty() ? node->label : node->label + " : " + path;
  return path;
}

bool TreeModel::CanRename(const TreeNode* node) const {
  if (node == nullptr) return false;
  switch (node->ref.kind) {
    // Filter 0 is the fixed one, which Fill also gives its own image.
    case NodeKind::kFilter: return node->ref.filterId != 0;
    case NodeKind::kFilterReview:
    case NodeKind::kReview: return true;
    default: return false;
  }
}

bool TreeModel::RenameReview(int32_t reviewId, const std::string& text) {
  // The review's own id is passed along so that its present title does not count as taken.
  if (!IsQueryTitleUnique(text, reviewId)) return false;
  CQuery copy;
  GetQueryCopy(copy, reviewId);
  // A different id means that the review was not found, so nothing is saved.
  if (copy.id != reviewId) return false;
  copy.name = text;
  return SaveQueryLocked(copy, 0);
}

bool TreeModel::RenameFilter(int32_t filterId, const std::string& text) {
  // Held over both the check and the write, so no other thread using this mutex can take the name
  // in between.
  std::lock_guard<std::mutex> hold(review_store::TablesMutex());
  CCBView* views = review_store::Tables().views;
  if (views == nullptr || !views->Open(1)) return false;
  // Names compare as the table will hold them: cut to the column and trimmed.
  const int width = views->FieldWidth("NAME");
  // With a column of 10, "Notizie di oggi" is compared as "Notizie di". Comparing the full text
  // could let two filters end up with the same stored name.
  std::string stored = width > 0 && static_cast<int>(text.size()) > width ? text.substr(0, static_cast<size_t>(width)) : text;
  stored = GetFieldTrimmed(stored);
  bool taken = false;
  for (bool row = views->Seek(0, "", "ID"); row && !taken; row = views->Next())
    taken = views->id != filterId && CompareTitles(views->name, stored) == 0;
  views->Close();
  // The text can be empty here although Rename checked it: if it starts with more blanks than the
  // column holds, the cut leaves only blanks.
  if (taken || stored.empty()) return false;
  // The scan above ran on a table opened with 1; it is closed and opened again with 0 for the
  // update.
  if (!views->Open(0)) return false;
  bool ok = false;
  // Only the record found is written: a failed seek leaves every record as it was.
  if (views->Seek(1, std::to_string(filterId), "ID")) {
    views->name = stored;
    ok = views->Update();
  }
  views->Close();
  return ok;
}

bool TreeModel::Rename(TreeNode* node, const std::string& text) {
  if (!CanRename(node) || GetFieldTrimmed(text).empty()) return false;
  const bool ok = node->ref.kind == NodeKind::kFilter ? RenameFilter(node->ref.filterId, text)
                                                      : RenameReview(node->ref.reviewId, text);
  // Runs after the rename functions have returned and released the table mutex, which
  // RefreshLabels takes itself. One review can stand under the history root and under several
  // filters, so more than this node may change.
  if (ok) RefreshLabels();
  return ok;
}

std::vector<TreeNode*> TreeModel::RefreshLabels() {
  // Both name lists are copied first, each under its own lock, and the tree is then walked without
  // any lock.
  std::map<int32_t, std::string> filters;
  {
    std::lock_guard<std::mutex> hold(review_store::TablesMutex());
    CCBView* views = review_store::Tables().views;
    if (views != nullptr && views->Open(1)) {
      for (bool row = views->Seek(0, "", "ID"); row; row = views->Next()) filters[views->id] = views->name;
      views->Close();
    }
  }
  std::map<int32_t, std::string> reviews;
  {
    CQueryLock lock(true);
    for (int i = 0; i < g_QueryCache.GetSize(); ++i) reviews[g_QueryCache.GetAt(i)->id] = g_QueryCache.GetAt(i)->name;
  }
  std::vector<TreeNode*> changed;
  std::function<void(TreeNode*)> visit = [&](TreeNode* n) {
    const std::map<int32_t, std::string>* names = nullptr;
    int32_t id = 0;
    if (n->ref.kind == NodeKind::kReview || n->ref.kind == NodeKind::kFilterReview) {
      names = &reviews;
      id = n->ref.reviewId;
    } else if (n->ref.kind == NodeKind::kFilter && n->ref.filterId != 0) {
      names = &filters;
      id = n->ref.filterId;
    }
    if (names != nullptr) {
      auto it = names->find(id);
      // An id no longer found keeps its old label; the node itself is not removed here.
      if (it != names->end() && it->second != n->label) {
        n->label = it->second;
        changed.push_back(n);
      }
    }
    for (auto& c : n->children) visit(c.get());
  };
  for (auto& root : roots_) visit(root.get());
  return changed;
}

// Looks only among the history root's direct children, so the same review under a filter is never
// returned. Null after Clear, until the next fill.
TreeNode* TreeModel::FindReviewItem(int32_t reviewId) const {
  if (history_ == nullptr) return nullptr;
  for (auto& c : history_->children)
    if (c->ref.kind == NodeKind::kReview && c->ref.reviewId == reviewId) return c.get();
  return nullptr;
}

TreeNode* TreeModel::FindFilterItem(int32_t filterId) const {
  for (auto& r : roots_)
    if (r->ref.kind == NodeKind::kFilter && r->ref.filterId == filterId) return r.get();
  return nullptr;
}

std::vector<TreeNode*> TreeModel::UpdateFilterImages(TreeNode* start, int32_t reviewId, bool disabled) {
  std::vector<TreeNode*> changed;
  if (start == nullptr) return changed;
  const int image = disabled ? kImageReviewDisabled : kImageReview;
  std::function<void(TreeNode*)> visit = [&](TreeNode* n) {
    // Nodes that already show the right image are passed over, so the result holds just those the
    // caller has to redraw.
    if (n->ref.kind == NodeKind::kFilterReview && n->ref.reviewId == reviewId && n->image != image) {
      n->image = image;
      n->selectedImage = image + 1;
      changed.push_back(n);
    }
    for (auto& c : n->children) visit(c.get());
  };
  auto& siblings = start->parent != nullptr ? start->parent->children : roots_;
  auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& p) { return p.get() == start; });
  // Starting from a top-level filter, this also passes the history root, where no node is of the
  // filter-review kind.
  for (; it != siblings.end(); ++it) visit(it->get());
  return changed;
}

void TreeModel::Forget(const TreeNode* node) {
  // Pointers the model keeps must not outlive their nodes.
  if (node == history_) history_ = nullptr;
  if (node == first_) first_ = nullptr;
  for (auto& c : node->children) Forget(c.get());
}

// Removes from the node to the end of its list: of A, B, C, starting at B, only A stays. The
// pointer passed in is invalid afterwards.
void TreeModel::DeleteItems(TreeNode* node) {
  if (node == nullptr) return;
  auto& siblings = node->parent != nullptr ? node->parent->children : roots_;
  auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& p) { return p.get() == node; });
  if (it == siblings.end()) return;
  // Forget walks the children, so it has to run before erase destroys them.
  for (auto j = it; j != siblings.end(); ++j) Forget(j->get());
  siblings.erase(it, siblings.end());
}

// Unlike DeleteItems, this leaves the following siblings in place.
void TreeModel::Remove(TreeNode* node) {
  if (node == nullptr) return;
  auto& siblings = node->parent != nullptr ? node->parent->children : roots_;
  auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& p) { return p.get() == node; });
  if (it == siblings.end()) return;
  Forget(node);
  siblings.erase(it);
}

void TreeModel::ClearChildren(TreeNode* node) {
  if (node == nullptr) return;
  // DeleteItems on the first child takes all the others with it.
  if (!node->children.empty()) DeleteItems(node->children.front().get());
  // Without this, Expand would take the node as done and leave it empty.
  node->expandedOnce = false;
}

// ---- selection ----

void TreePane::OnSelectionChanged(const TreeNode* old, const TreeNode* selected) {
  PaneHost& host = ThePaneHost();
  if (!host.FrameExists()) return;
  if (host.FindInArchiveRunning()) host.StopFindInArchive();
  if (selected == nullptr || selected == old) return;
  const int mode = DisplayModeOf(selected->ref);
  // An old mode of 0 stands for nothing shown yet: no old node, the history root, or no open list.
  // A new mode other than 0 then makes the panes switch.
  const int oldMode = (old != nullptr && old->HasData() && host.OpenListMode() != 0) ? DisplayModeOf(old->ref) : 0;
  if (mode != oldMode) host.SwitchArticlePanes(mode);
  ShowSelection(mode, selected);
  if (ListPane* list = host.List()) list->Port().SetCaption(model_.Path(selected));
  host.ShowCategoryWindow();
}

void TreePane::OnSelectedNodeClicked(const TreeNode* selected) {
  PaneHost& host = ThePaneHost();
  if (!host.FrameExists() || selected == nullptr) return;
  ListPane* list = host.List();
  // A repeated click matters only while search results cover the node's articles; otherwise the
  // list already shows them.
  if (list == nullptr || !list->ShowsFoundRows()) return;
  if (host.FindInArchiveRunning()) host.StopFindInArchive();
  ShowSelection(DisplayModeOf(selected->ref), selected);
  list->Port().SetCaption(model_.Path(selected));
}

void TreePane::ShowSelection(int mode, const TreeNode* selected) {
  if (mode != kModeReview && mode != kModeFilter) return;
  PaneHost& host = ThePaneHost();
  host.ShowHomePage(true);
  ListPane* list = host.List();
  if (selected != nullptr && selected->HasData()) {
    // The label names a review or one of its dates; for a filter itself it stays unchanged.
    const NodeKind k = selected->ref.kind;
    if (k == NodeKind::kReview || selected->ref.IsDate() || k == NodeKind::kFilterReview)
      host.SetArticleReviewLabel(selected->label);
    if (list != nullptr) {
      if (mode == kModeReview) {
        list->ShowReviewSelection(selected->ref, pendingRow);
      } else {
        list->ShowFilterSelection(selected->ref, pendingRow);
      }
    }
    // The row applies to one selection and is used up even if there is no list to receive it.
    pendingRow = -1;
    return;
  }
  // For the history root or no node, the list gets an empty reference, and pendingRow is kept for
  // the next node with data.
  if (list == nullptr) return;
  if (mode == kModeReview) {
    list->ShowReviewSelection(NodeRef{}, pendingRow);
  } else {
    list->ShowFilterSelection(NodeRef{}, pendingRow);
  }
}

}  // namespace cv
