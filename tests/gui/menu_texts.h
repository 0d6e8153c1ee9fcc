// What the pop-up menu on the screen shows, read from the toolkit's own widgets: the
// texts of its items as they are drawn (a mnemonic's mark is not part of the text).
#pragma once
#include <gtk/gtk.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/window.h>

#include <string>
#include <vector>

#include "gui_test_environment.h"
#include "screenshot.h"

namespace cv::test {

// The texts of the items of every pop-up menu that is open, top to bottom; empty when
// none is open.
inline std::vector<std::string> ShownMenuTexts() {
  std::vector<std::string> texts;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    GtkWidget* window = GTK_WIDGET(l->data);
    if (!gtk_widget_get_visible(window) || gtk_window_get_window_type(GTK_WINDOW(window)) != GTK_WINDOW_POPUP)
      continue;
    GtkWidget* menu = gtk_bin_get_child(GTK_BIN(window));
    if (!menu || !GTK_IS_MENU(menu)) continue;
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* i = items; i; i = i->next) {
      if (!GTK_IS_BIN(i->data)) continue;
      GtkWidget* label = gtk_bin_get_child(GTK_BIN(i->data));
      if (label && GTK_IS_LABEL(label)) texts.push_back(gtk_label_get_text(GTK_LABEL(label)));
    }
    g_list_free(items);
  }
  g_list_free(all);
  return texts;
}

// Clicks `button` as a user does (again, up to five times, while no menu opens) and
// returns the texts of the menu it opens; the screen is photographed into `folder` as
// `name` while the menu is open, and Escape closes it.
inline std::vector<std::string> MenuTextsOfButton(wxWindow* button, const std::string& folder,
                                                  const std::string& name) {
  std::vector<std::string> shown;
  wxTimer look;
  look.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (!shown.empty()) return;
    shown = ShownMenuTexts();
    if (shown.empty()) return;
    PumpEvents(100);
    const wxSize screen = wxGetDisplaySize();
    SaveScreen(folder, 0, 0, screen.x, screen.y, name);
    wxUIActionSimulator().Char(WXK_ESCAPE);
  });
  look.Start(100);
  wxUIActionSimulator mouse;
  const wxPoint at = button->GetScreenRect().GetPosition() + button->GetSize() / 2;
  for (int tries = 0; tries < 5 && shown.empty(); ++tries) {
    mouse.MouseMove(at);
    PumpUntil([&] { return wxGetMousePosition() == at; });
    mouse.MouseClick();
    PumpUntil([&] { return !shown.empty(); }, 3000);
  }
  look.Stop();
  PumpEvents(200);
  return shown;
}

}  // namespace cv::test
