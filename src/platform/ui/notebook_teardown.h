// A window that holds notebooks (a property sheet, the guide's frame) takes its
// notebooks' tabs down before its pages go. The toolkit's accessible of a notebook page
// that is being removed, asked for its states by the accessibility bridge on the way
// out, looks up its tab in a notebook that no longer holds the page: with a screen
// reader running, that is a toolkit CRITICAL for every page of every sheet closed. A
// notebook showing no tabs has no tab to look up. The window is off the screen by then,
// so nobody sees the tabs go.
#pragma once

class wxWindow;

namespace cv {

// Hides the tabs of every notebook inside `window` (itself included).
void HideNotebookTabs(wxWindow* window);

// Hides them when `window` is destroyed, before its children (the notebooks and their
// pages) are.
void HideNotebookTabsWhenDestroyed(wxWindow* window);

}  // namespace cv
