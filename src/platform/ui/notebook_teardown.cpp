/*
 * Walks down a window's children and switches off the tabs of each GTK notebook found, at once or
 * when the window is destroyed.
 */
#include "platform/ui/notebook_teardown.h"

#include <gtk/gtk.h>
#include <wx/notebook.h>
#include <wx/window.h>

namespace cv {

void HideNotebookTabs(wxWindow* window) {
  if (!window) return;
  if (auto* book = wxDynamicCast(window, wxNotebook)) {
    GtkWidget* widget = book->GetHandle();
    if (widget && GTK_IS_NOTEBOOK(widget)) gtk_notebook_set_show_tabs(GTK_NOTEBOOK(widget), FALSE);
  }
  for (wxWindow* child : window->GetChildren()) HideNotebookTabs(child);
}

void HideNotebookTabsWhenDestroyed(wxWindow* window) {
  // The window's own destroy event comes before its children are destroyed.
  window->Bind(wxEVT_DESTROY, [window](wxWindowDestroyEvent& e) {
    // Destroy events of child windows can travel up to this handler too; only the window's own
    // counts.
    if (e.GetEventObject() == window) HideNotebookTabs(window);
    e.Skip();
  });
}

}  // namespace cv
