/*
 * Hands activation from pane to pane through SetActivePane, telling the old pane before the new
 * one.
 */
#include "panes/pane_activation.h"

namespace cv {

void ActivePaneTracker::SetActivePane(ActivatablePane* pane, bool notify) {
  if (pane == active_) return;
  ActivatablePane* old = active_;
  // Cleared before the callback, so Active() returns null while the old pane is being told.
  active_ = nullptr;
  if (old) old->OnActivateView(false, pane, old);
  // Help mode still deactivates the old pane.
  if (contextHelp_) return;
  active_ = pane;
  if (active_ && notify) active_->OnActivateView(true, pane, old);
}

bool ActivePaneTracker::FrameActivated(bool paneStillActive, ActivatablePane* fallback) {
  if (paneStillActive && active_) return true;
  if (last_) {
    SetActivePane(last_, true);
    return true;
  }
  if (!fallback) return false;
  SetActivePane(fallback, true);
  return true;
}

void ActivePaneTracker::MouseActivate(ActivatablePane* pane, bool focusInsidePane) {
  if (!pane) return;
  if (pane == active_) {
    // Passing the pane as both arguments marks a refocus, not a change.
    if (!focusInsidePane) pane->OnActivateView(true, pane, pane);
    return;
  }
  SetActivePane(pane, true);
}

void ActivePaneTracker::PaneDestroyed(ActivatablePane* pane) {
  if (!pane) return;
  if (pane == active_) {
    active_ = nullptr;
    pane->OnActivateView(false, nullptr, pane);
  }
  if (pane == last_) last_ = nullptr;
}

}  // namespace cv
