// "Sposta articoli" (CSpostaDlg): the review the selected articles move to. The list
// shows the reviews in the order of the review list and keeps each one's id; OK is
// enabled only with a review chosen, and a review deleted while the dialog was open
// is refused with a message (reviews/move_choice.h).
#pragma once
#include <wx/dialog.h>

#include <optional>

#include "reviews/move_choice.h"
#include "platform/ui/window_ids.h"

class wxChoice;

namespace cv {

class CSpostaDlg : public wxDialog {
 public:
  enum { kIdReview = ControlId(5084) };
  // `preselected`: the review of the first selected article (-1 none).
  CSpostaDlg(wxWindow* parent, int32_t preselected);
  // The review chosen on OK.
  std::optional<ViewReviewItem> Chosen() const { return chosen_; }
  wxChoice* Reviews() const { return choice_; }
  // Shows a refusal (default: a message box); tests replace it.
  std::function<void(const std::string& text)> refuse;

 private:
  void OnOk();
  MoveChoice shown_;
  std::optional<ViewReviewItem> chosen_;
  wxChoice* choice_ = nullptr;
};

}  // namespace cv
