// How a window reaches the user guide: its "&Guida" button (id wxID_HELP), F1 for the
// window's own topic, Shift+F1 for the topic of the control under focus (the nearest
// window upwards that has one of its own, else the window's). Header-only, for the
// windows' libraries; the numbers and ShowHelp live in platform/help_contexts.h, the
// button in platform/ui/dialog_text.h.
#pragma once
#include <wx/event.h>
#include <wx/window.h>

#include <functional>
#include <map>

#include "platform/help_contexts.h"
#include "platform/ui/dialog_text.h"

namespace cv {

namespace help_detail {
inline std::map<const wxWindow*, int>& ControlContexts() {
  static std::map<const wxWindow*, int> contexts;
  return contexts;
}
}  // namespace help_detail

// Gives a control (a pane, a list) a topic of its own for Shift+F1.
inline void SetControlHelp(wxWindow* control, int context) {
  auto& contexts = help_detail::ControlContexts();
  const bool known = contexts.count(control) != 0;
  contexts[control] = context;
  if (!known)
    control->Bind(wxEVT_DESTROY, [control](wxWindowDestroyEvent& e) {
      e.Skip();
      if (e.GetEventObject() == control) help_detail::ControlContexts().erase(control);
    });
}

// The topic of the focused control inside `top`: the nearest window from the focus up
// to `top` that has a topic of its own; `fallback` when none has.
inline int FocusHelpContext(const wxWindow* top, int fallback) {
  const auto& contexts = help_detail::ControlContexts();
  for (const wxWindow* w = wxWindow::FindFocus(); w; w = w->GetParent()) {
    if (auto it = contexts.find(w); it != contexts.end()) return it->second;
    if (w == top) break;
  }
  return fallback;
}

// Binds the "&Guida" button and the help keys of a top-level window; `context` gives
// the window's topic at the moment of the request (a sheet's page shown, say).
inline void BindHelpKeys(wxWindow* window, std::function<int()> context) {
  window->Bind(
      wxEVT_BUTTON, [context](wxCommandEvent&) { ShowHelp(context()); }, wxID_HELP);
  window->Bind(wxEVT_CHAR_HOOK, [window, context](wxKeyEvent& e) {
    if (e.GetKeyCode() != WXK_F1) {
      e.Skip();
      return;
    }
    const int modifiers = e.GetModifiers();
    if (modifiers == wxMOD_NONE) ShowHelp(context());
    else if (modifiers == wxMOD_SHIFT) ShowHelp(FocusHelpContext(window, context()));
    else e.Skip();
  });
}

inline void BindHelpKeys(wxWindow* window, int context) {
  BindHelpKeys(window, [context] { return context; });
}

}  // namespace cv
