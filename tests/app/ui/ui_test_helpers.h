// Helpers of the shell's window tests: photographs into the shell's folder, the first
// modal dialog of a type acted on, buttons pressed (tests/gui/screenshot.h), and the
// native message box answered through GTK.
#pragma once
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/wx.h>

#include <wx/uiaction.h>

#include <functional>
#include <string>

#include "app/ui/prompts_wx.h"
#include "gui_test_environment.h"
#include "screenshot.h"

namespace cv {

// Photographs into the shell's folder of the build.
inline void SaveScreen(int x, int y, int width, int height, const std::string& name) {
  test::SaveScreen(CV_SCREENSHOT_DIR, x, y, width, height, name);
}
inline void Photograph(wxWindow* window, const std::string& name) { test::Photograph(window, CV_SCREENSHOT_DIR, name); }

using test::Press;
using test::WhenModal;

namespace test {

// The program's own message box or question that is on the screen, or null.
inline wxDialog* OpenProgramBox() {
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* box = dynamic_cast<AutoCloseMessageBox*>(w); box && box->IsShown()) return box;
  return nullptr;
}

// Its text (UTF-8): the labels of its texts, one a line.
inline std::string ProgramBoxText(wxDialog* box) {
  std::string text;
  for (wxWindow* child : box->GetChildren())
    if (auto* label = dynamic_cast<wxStaticText*>(child)) {
      if (!text.empty()) text += "\n";
      text += label->GetLabelText().utf8_string();
    }
  return text;
}

// The dialog result of the button that gives a native box's response.
inline int ResultOfResponse(int response) {
  switch (response) {
    case GTK_RESPONSE_YES: return wxID_YES;
    case GTK_RESPONSE_NO: return wxID_NO;
    case GTK_RESPONSE_OK: return wxID_OK;
    default: return wxID_CANCEL;
  }
}

}  // namespace test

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
          gchar* text = nullptr;
          g_object_get(l->data, "text", &text, nullptr);
          text_ = text ? text : "";
          g_free(text);
          gtk_dialog_response(GTK_DIALOG(l->data), response_);
          break;
        }
      }
      g_list_free(all);
      if (done_) return;
      if (wxDialog* box = test::OpenProgramBox(); box && box->IsModal()) {
        done_ = true;
        if (!shot_.empty()) {
          test::PumpEvents(150);
          Photograph(box, shot_);
        }
        text_ = test::ProgramBoxText(box);
        box->EndModal(test::ResultOfResponse(response_));
      }
    });
    timer_.Start(60);
  }
  bool Done() const { return done_; }
  // The box's text (UTF-8), once answered.
  const std::string& Text() const { return text_; }

 private:
  int response_;
  std::string text_;
  std::string shot_;
  wxTimer timer_;
  bool done_ = false;
};

namespace test {

// Answers the native message box that comes up with a key, as a user does: once the
// box is shown and has the keyboard, the key is pressed through the X server (XTest),
// and pressed again while the box stays (a press that came before the box could take
// it is lost).
class NativeBoxKey {
 public:
  NativeBoxKey(int key, const std::string& shot) : key_(key), shot_(shot) {
    timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
      GtkWindow* box = nullptr;
      GList* all = gtk_window_list_toplevels();
      for (GList* l = all; l; l = l->next)
        if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) box = GTK_WINDOW(l->data);
      g_list_free(all);
      wxDialog* own = box ? nullptr : OpenProgramBox();
      if (!box && !own) return;
      if (own ? !own->IsActive() : !gtk_window_is_active(box)) {
        // What a window manager does with a new dialog.
        if (own) own->Raise();
        else gtk_window_present(box);
        return;
      }
      if (pressed_ == 0 && !shot_.empty()) {
        if (own) {
          cv::Photograph(own, shot_);
        } else {
          GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(box));
          int x = 0, y = 0;
          gdk_window_get_origin(g, &x, &y);
          cv::SaveScreen(x, y, gdk_window_get_width(g), gdk_window_get_height(g), shot_);
        }
      }
      if (pressed_ == 0 || ++waits_ % 25 == 0) {
        ++pressed_;
        wxUIActionSimulator().Char(key_);
      }
    });
    timer_.Start(40);
  }
  // The box was answered and has gone.
  bool Done() const {
    bool open = false;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next)
      open = open || (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)));
    g_list_free(all);
    return pressed_ > 0 && !open && !OpenProgramBox();
  }

 private:
  int key_;
  std::string shot_;
  wxTimer timer_;
  int pressed_ = 0;
  int waits_ = 0;
};

}  // namespace test

}  // namespace cv
