// Helpers of the shell's window tests: photographs of what the screen shows, the
// first modal dialog of a type acted on, buttons pressed, and the native message box
// answered through GTK.
#pragma once
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/wx.h>

#include <functional>
#include <string>

#include "gui_test_environment.h"
#include "platform/files.h"

namespace cv {

// Saves what the screen shows in a rectangle as "<name>.png" in the build folder
// (read back from the X server through GDK, which sees what was really drawn).
inline void SaveScreen(int x, int y, int width, int height, const std::string& name) {
  MakeDirs(CV_SCREENSHOT_DIR);
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, width, height);
  ASSERT_NE(shot, nullptr) << name;
  const std::string path = std::string(CV_SCREENSHOT_DIR) + "/" + name + ".png";
  EXPECT_TRUE(gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr)) << path;
  g_object_unref(shot);
}

inline void Photograph(wxWindow* window, const std::string& name) {
  ASSERT_NE(window, nullptr);
  window->Update();
  test::PumpEvents(150);
  const wxRect r = window->GetScreenRect();
  SaveScreen(r.x, r.y, r.width, r.height, name);
}

// Calls `act` once with the first shown modal dialog of type T.
template <typename T>
class WhenModal {
 public:
  explicit WhenModal(std::function<void(T*)> act) : act_(std::move(act)) {
    timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      if (done_) return;
      for (wxWindow* w : wxTopLevelWindows) {
        auto* d = dynamic_cast<T*>(w);
        if (d && d->IsShown() && d->IsModal()) {
          done_ = true;
          act_(d);
          return;
        }
      }
    });
    timer_.Start(40);
  }
  bool Done() const { return done_; }

 private:
  std::function<void(T*)> act_;
  wxTimer timer_;
  bool done_ = false;
};

inline void Press(wxWindow* dialog, int id) {
  wxCommandEvent press(wxEVT_BUTTON, id);
  press.SetEventObject(dialog->FindWindow(id));
  dialog->GetEventHandler()->ProcessEvent(press);
}

// Answers the native message box that is open with a response; its text is returned.
class NativeBoxAnswer {
 public:
  NativeBoxAnswer(int response, const std::string& shot) : response_(response), shot_(shot) {
    timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      if (done_) return;
      GList* all = gtk_window_list_toplevels();
      for (GList* l = all; l; l = l->next) {
        if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
          done_ = true;
          if (!shot_.empty()) {
            test::PumpEvents(150);
            GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(l->data));
            int x = 0, y = 0;
            gdk_window_get_origin(g, &x, &y);
            SaveScreen(x, y, gdk_window_get_width(g), gdk_window_get_height(g), shot_);
          }
          gtk_dialog_response(GTK_DIALOG(l->data), response_);
          break;
        }
      }
      g_list_free(all);
    });
    timer_.Start(60);
  }
  bool Done() const { return done_; }

 private:
  int response_;
  std::string shot_;
  wxTimer timer_;
  bool done_ = false;
};

}  // namespace cv
