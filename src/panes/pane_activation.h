// Which pane of the main window is active. The panes are plain windows, not document
// views, so the frame keeps the active pane itself: the pane that last took a click
// or the focus is told that it became active (and takes the keyboard focus), the one
// before is told that it lost it. When the frame loses the activation the active pane
// is remembered and given back when the frame is activated again. A pane that goes
// away is forgotten at once, so no pointer to it is ever used again.
//
// User-interface thread only.
#pragma once

namespace cv {

// A pane as the frame's activation sees it.
class ActivatablePane {
 public:
  virtual ~ActivatablePane() = default;
  // `activate`: this pane became the active one; `activated` and `deactivated` are the
  // panes the change went to and came from (either may be null).
  virtual void OnActivateView(bool activate, ActivatablePane* activated, ActivatablePane* deactivated) = 0;
};

class ActivePaneTracker {
 public:
  ActivatablePane* Active() const { return active_; }
  ActivatablePane* LastActive() const { return last_; }

  // Makes `pane` the active pane (null: none). The pane before gets
  // OnActivateView(false, pane, old); the new one, when `notify` is set, gets
  // OnActivateView(true, pane, old). Nothing happens when `pane` is already active.
  // In context-help mode no pane becomes active.
  void SetActivePane(ActivatablePane* pane, bool notify);
  void SetContextHelpMode(bool on) { contextHelp_ = on; }

  // The frame was deactivated: the active pane is remembered.
  void FrameDeactivated() { last_ = active_; }
  // The frame was activated. Unless it came back with a pane still active, the pane
  // remembered at the deactivation is activated again, else `fallback` (the tree
  // pane). False when neither exists.
  bool FrameActivated(bool paneStillActive, ActivatablePane* fallback);

  // A click into `pane`: when it is already active but the focus is elsewhere, the
  // pane takes the focus back without a change of the active pane; otherwise it
  // becomes the active pane.
  void MouseActivate(ActivatablePane* pane, bool focusInsidePane);

  // The pane's window is being destroyed: an active pane becomes none (and is told
  // with OnActivateView(false, null, pane)); a remembered one is forgotten.
  void PaneDestroyed(ActivatablePane* pane);

 private:
  ActivatablePane* active_ = nullptr;
  ActivatablePane* last_ = nullptr;
  bool contextHelp_ = false;
};

}  // namespace cv
