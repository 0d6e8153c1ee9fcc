#include "reviews/move_choice.h"

#include "reviews/query_cache.h"

namespace cv {

MoveChoice LoadMoveChoice(int32_t preselected) {
  MoveChoice choice;
  choice.reviews = ReviewListItems();
  for (size_t i = 0; i < choice.reviews.size(); ++i) {
    if (choice.reviews[i].id == preselected) {
      choice.selected = static_cast<int>(i);
      break;
    }
  }
  return choice;
}

std::optional<ViewReviewItem> ConfirmMoveChoice(const MoveChoice& choice, int index) {
  if (index < 0 || index >= static_cast<int>(choice.reviews.size())) return std::nullopt;
  ViewReviewItem chosen = choice.reviews[static_cast<size_t>(index)];
  // Taken from the list of this moment: the title may have changed, the review may be gone.
  const std::string title = GetQueryName(chosen.id);
  if (title.empty()) return std::nullopt;
  chosen.title = title;
  return chosen;
}

}  // namespace cv
