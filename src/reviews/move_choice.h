// The choice of "Sposta articoli": the reviews listed with their ids, the one
// preselected, and the check of OK against the review list of that moment.
//
// The dialog keeps the id of every review it lists and returns the id of the chosen
// one, so a list changed meanwhile (a review added or deleted by another thread) never
// turns a position into another review; a chosen review deleted meanwhile is refused.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "reviews/view_page.h"

namespace cv {

struct MoveChoice {
  std::vector<ViewReviewItem> reviews;  // in the order of the review list
  int selected = -1;                    // the preselected review's position; -1 none
};

// Every review, with the position of `preselected` (-1 when it is not in the list).
MoveChoice LoadMoveChoice(int32_t preselected);
// The review listed at `index` when it is still in the review list; none for no
// selection, a position outside the list, or a review deleted since it was listed.
std::optional<ViewReviewItem> ConfirmMoveChoice(const MoveChoice& choice, int index);

}  // namespace cv
