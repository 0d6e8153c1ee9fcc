#include "screenshot.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/uiaction.h>

#include "gui_test_environment.h"
#include "platform/files.h"

namespace cv::test {

void SaveScreen(const std::string& folder, int x, int y, int width, int height, const std::string& name) {
  MakeDirs(folder);
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, width, height);
  ASSERT_NE(shot, nullptr) << name;
  const std::string path = folder + "/" + name + ".png";
  EXPECT_TRUE(gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr)) << path;
  g_object_unref(shot);
}

void Photograph(wxWindow* window, const std::string& folder, const std::string& name) {
  ASSERT_NE(window, nullptr);
  window->Update();
  PumpEvents(150);
  const wxRect r = window->GetScreenRect();
  SaveScreen(folder, r.x, r.y, r.width, r.height, name);
}

void Press(wxWindow* dialog, int id) {
  wxCommandEvent press(wxEVT_BUTTON, id);
  press.SetEventObject(dialog->FindWindow(id));
  dialog->GetEventHandler()->ProcessEvent(press);
}

void ClickOn(wxWindow* window) {
  ASSERT_NE(window, nullptr);
  wxUIActionSimulator user;
  const wxPoint target =
      window->ClientToScreen(wxPoint(window->GetClientSize().x / 2, window->GetClientSize().y / 2));
  user.MouseMove(target);
  ASSERT_TRUE(PumpUntil([&] { return wxGetMousePosition() == target; }));
  user.MouseClick();
  PumpEvents(100);
}

}  // namespace cv::test
