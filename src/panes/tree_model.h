// The review tree without its window: the saved filters of the VIEWS table (each
// opening into the reviews it covers), then the history root "Cronologia" with one
// child per review (each opening into year, month and day nodes built from the dates
// of its stored articles). The model decides the nodes, their labels and images, the
// children added on a first expansion, the paths shown in the list's caption, the
// rename rules and the look-ups of the frame's commands; TreePane decides what a
// selection shows. The window (ui/tree_view.*) mirrors the nodes.
//
// Invariants:
// - Nodes carry full ids (NodeRef); a node lives from a fill to the next Refresh, or
//   until DeleteItems takes it out.
// - Children of filters, reviews and date nodes are added once, at the first
//   expansion; the history root's children come with the fill.
// - The review list is read under its read lock; it is reordered only under its write
//   lock. The review and filter tables are read through the attached wrappers, taking
//   turns on their mutex, and never while the review list's lock is held.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "panes/pane_node.h"

namespace cv {

class ListPane;

// The filter the next fill selects (-1: the first filter); every fill resets it.
extern int g_SelectFilterId;

// Images of the tree's image list.
enum TreeImage : int {
  kImageHistory = 0,
  kImageReview = 2,          // selected: 3; also date nodes and reviews under filters
  kImageReviewDisabled = 4,  // selected: 5
  kImageFixedFilter = 6,     // selected: 7
  kImageFilter = 8,          // selected: 9
};

struct TreeNode {
  NodeRef ref;
  std::string label;
  int image = 0;
  int selectedImage = 0;
  bool hasButton = false;
  bool expandedOnce = false;
  TreeNode* parent = nullptr;
  std::vector<std::unique_ptr<TreeNode>> children;

  // Every node but the history root stands for something the list can select by id.
  bool HasData() const { return ref.kind != NodeKind::kNoData; }
};

class TreeModel {
 public:
  TreeModel();

  const std::vector<std::unique_ptr<TreeNode>>& Roots() const { return roots_; }
  TreeNode* HistoryRoot() const { return history_; }
  // The node chosen as the selection at the last fill (or the first review).
  TreeNode* FirstItem() const { return first_; }

  // Empties the tree.
  void Clear();
  // Fills an empty tree; returns the filter to select and expand (null: none).
  TreeNode* Fill();
  // Sorts the review list by title, empties the tree and fills it again.
  TreeNode* Refresh();

  // Adds the children of a node at its first expansion. False when the node must not
  // stay expanded (a review under a filter, which has none).
  bool Expand(TreeNode* node);

  // Labels from the node up, joined by " : ": "Cronologia : title : 2019 : Mar : 17".
  std::string Path(const TreeNode* node) const;
  // Filters other than the fixed one, reviews, and reviews under filters.
  bool CanRename(const TreeNode* node) const;
  // Stores a new label; false (nothing stored) when refused: an empty text, a title
  // another review has, a name another filter has, or a store that failed. After an
  // accepted label the labels are refreshed.
  bool Rename(TreeNode* node, const std::string& text);
  // Reads every filter name and review title again; returns the nodes relabelled.
  std::vector<TreeNode*> RefreshLabels();

  TreeNode* FindReviewItem(int32_t reviewId) const;
  TreeNode* FindFilterItem(int32_t filterId) const;
  // The reviews of `reviewId` listed under filters, from `start` on (its descendants
  // and its following siblings), get the images of an enabled or disabled review.
  std::vector<TreeNode*> UpdateFilterImages(TreeNode* start, int32_t reviewId, bool disabled);
  // Takes out the node's following siblings and the node, with their children.
  void DeleteItems(TreeNode* node);
  // Takes out one node with its children.
  void Remove(TreeNode* node);
  // A filter emptied so that its next expansion lists its reviews again.
  void ClearChildren(TreeNode* node);

  // The three-letter month label of a month (1-12).
  const std::string& MonthLabel(int month) const;

 private:
  TreeNode* Append(TreeNode* parent, std::unique_ptr<TreeNode> node);
  void ExpandDateNode(TreeNode* node);
  bool AddFilterReviews(TreeNode* node);
  bool RenameReview(int32_t reviewId, const std::string& text);
  bool RenameFilter(int32_t filterId, const std::string& text);
  // Drops the model's pointers into a subtree that is going.
  void Forget(const TreeNode* node);

  std::vector<std::unique_ptr<TreeNode>> roots_;
  TreeNode* history_ = nullptr;
  TreeNode* first_ = nullptr;
  std::array<std::string, 12> months_;
};

// What a selection of the tree does to the other panes.
class TreePane {
 public:
  TreeModel& Model() { return model_; }
  const TreeModel& Model() const { return model_; }

  // The row the list selects with the next selection (frame commands set it).
  int pendingRow = -1;

  // The tree's selection moved from `old` to `selected` (either may be null).
  void OnSelectionChanged(const TreeNode* old, const TreeNode* selected);
  // Shows the articles of the selected node in the list (modes 3 and 6 only).
  void ShowSelection(int mode, const TreeNode* selected);
  // A click on the node that is selected already: when the list shows the rows of a
  // search instead of the node's articles, they are shown again, as a click on another
  // node would show that node's.
  void OnSelectedNodeClicked(const TreeNode* selected);

 private:
  TreeModel model_;
};

// Commands of the tree's context menu, in order; 0 stands for a separator.
struct TreeMenuEntry {
  int id;
  const char* text;
};
extern const std::array<TreeMenuEntry, 18> kTreeContextMenu;

// The rename command (F2), and the frame's delete command the Delete key runs.
inline constexpr int kTreeCmdRename = 40002;
inline constexpr int kTreeCmdDelete = 32786;

}  // namespace cv
