#include "app/ui/modal_watch.h"

#include <gtk/gtk.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "platform/ui/own_place.h"

namespace cv {
namespace {

// The owners whose activation brings the open modal dialog back on top.
std::set<wxWindow*>& WatchedOwners() {
  static std::set<wxWindow*> owners;
  return owners;
}

}  // namespace

std::vector<wxDialog*>& ModalDialogs::Stack() {
  static std::vector<wxDialog*> stack;
  return stack;
}

void ModalDialogs::Watch() {
  static ModalDialogs* watch = nullptr;
  if (watch) return;
  watch = new ModalDialogs;
  watch->Register();
}

wxDialog* ModalDialogs::Top() { return Stack().empty() ? nullptr : Stack().back(); }

namespace {

// Where a top-level window is on the screen with the window manager's frame around it,
// once it is there; before, where the toolkit means to put it.
wxRect FramedRect(wxWindow* window) {
  auto* widget = static_cast<GtkWidget*>(window->GetHandle());
  GdkWindow* g = widget ? gtk_widget_get_window(widget) : nullptr;
  if (g && gdk_window_is_visible(g)) {
    GdkRectangle r;
    gdk_window_get_frame_extents(g, &r);
    return wxRect(r.x, r.y, r.width, r.height);
  }
  return window->GetScreenRect();
}

}  // namespace

void ModalDialogs::Place(wxDialog* dialog, wxWindow* owner) {
  // A native box is made when it is shown: the toolkit centres it on its owner itself.
  if (!owner || !dialog->GetHandle() || KeepsOwnPlace(dialog)) return;
  wxRect r = FramedRect(dialog);
  if (r.width <= 0 || r.height <= 0) return;
  // Centred on the window it belongs to, frame on frame, and kept on that window's
  // display.
  const int index = wxDisplay::GetFromWindow(owner);
  const wxRect area = wxDisplay(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index)).GetClientArea();
  const wxRect o = FramedRect(owner);
  r.x = o.x + (o.width - r.width) / 2;
  r.y = o.y + (o.height - r.height) / 2;
  r.x = std::max(area.x, std::min(r.x, area.x + area.width - r.width));
  r.y = std::max(area.y, std::min(r.y, area.y + area.height - r.height));
  if (r.GetPosition() != FramedRect(dialog).GetPosition()) dialog->Move(r.GetPosition());
}

// Raises the dialog when it is still open on top of the others.
static void RaiseIfOnTop(wxDialog* dialog) {
  if (ModalDialogs::Top() == dialog && dialog->GetHandle()) dialog->Raise();
}

int ModalDialogs::Enter(wxDialog* dialog) {
  // The window the dialog will be transient for: its own parent when that can own it,
  // else the active window, else the main window.
  wxWindow* owner = dialog->GetParentForModalDialog(dialog->GetParent(), dialog->GetWindowStyle());
  Stack().push_back(dialog);
  Place(dialog, owner);
  if (owner && WatchedOwners().insert(owner).second) {
    // A window manager may put the owner above its dialog (a maximised main window
    // mapped late, a click on the owner's title bar): while a modal dialog is open,
    // activating the owner brings that dialog back on top.
    owner->Bind(wxEVT_ACTIVATE, [](wxActivateEvent& e) {
      e.Skip();
      if (!e.GetActive() || Stack().empty()) return;
      wxDialog* top = Stack().back();
      top->CallAfter([top] { RaiseIfOnTop(top); });
    });
    owner->Bind(wxEVT_DESTROY, [owner](wxWindowDestroyEvent& e) {
      if (e.GetEventObject() == owner) WatchedOwners().erase(owner);
      e.Skip();
    });
  }
  // Once it is on the screen, at the size it has taken there, it is centred again and
  // raised, whatever the window manager did meanwhile.
  dialog->CallAfter([dialog, owner] {
    if (Top() != dialog) return;
    if (WatchedOwners().count(owner) != 0) Place(dialog, owner);
    RaiseIfOnTop(dialog);
  });
  // On a busy desktop the dialog may take its final size only after that (its lists
  // laid out, the window manager's frame added): a change of size in its first moments
  // centres it again.
  const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  dialog->Bind(wxEVT_SIZE, [dialog, owner, settled](wxSizeEvent& e) {
    e.Skip();
    if (std::chrono::steady_clock::now() > settled) return;
    dialog->CallAfter([dialog, owner] {
      if (Top() == dialog && WatchedOwners().count(owner) != 0) Place(dialog, owner);
    });
  });
  return wxID_NONE;
}

void ModalDialogs::Exit(wxDialog* dialog) {
  auto& stack = Stack();
  const auto it = std::find(stack.begin(), stack.end(), dialog);
  if (it != stack.end()) stack.erase(it);
}

}  // namespace cv
