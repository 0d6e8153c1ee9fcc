// The article pane on screen (Xvfb) for the window tests: one frame that hosts each
// test's pane in turn, a host that records what the pane asks of the main window, the
// article list and showing, and helpers that wait for loads, click and photograph.
#pragma once
#include <chrono>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/uiaction.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gui_test_environment.h"
#include "screenshot.h"
#include "panes/rtf_convert.h"
#include "panes/ui/desc_view.h"
#include "article_fakes.h"
#include "article_fixture.h"
#include "screen_colours.h"

namespace cv::test {

// Pumps events until `done` holds; false when it did not within `seconds` (web
// processes start slowly on a loaded machine).
inline bool WaitFor(const std::function<bool()>& done, int seconds = 20) { return test::PumpUntil(done, seconds * 1000); }

// Saves what the screen shows of the window; the web process paints a little after
// its load has finished, and the photograph is looked at, not judged.
inline void SaveScreenshot(wxWindow* window, const std::string& name) {
  window->Raise();
  window->Refresh();
  test::PumpEvents(800);
  test::Photograph(window, CV_SCREENSHOT_DIR, name);
}

// How many pixels of the colour (0xRRGGBB) the screen shows where `window` is.
inline int PixelsOfColour(wxWindow* window, uint32_t colour) {
  const wxRect area = window->GetScreenRect();
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), area.x, area.y, area.width, area.height);
  if (!shot) return 0;
  const int channels = gdk_pixbuf_get_n_channels(shot), stride = gdk_pixbuf_get_rowstride(shot);
  const guchar* pixels = gdk_pixbuf_get_pixels(shot);
  int count = 0;
  for (int y = 0; y < gdk_pixbuf_get_height(shot); ++y)
    for (int x = 0; x < gdk_pixbuf_get_width(shot); ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      count += p[0] == (colour >> 16 & 0xFF) && p[1] == (colour >> 8 & 0xFF) && p[2] == (colour & 0xFF);
    }
  g_object_unref(shot);
  return count;
}

using FakeList = test::FakeArticleList;


// An editor that records what it was given and answers with fixed HTML.
class FakeEditor : public ArticleEditor {
 public:
  std::optional<std::string> Edit(const std::string& rtfIn, const std::string& titleIn, const std::string&,
                                  const std::string& reviewIn, const StoreEditedText& store) override {
    rtf = rtfIn;
    title = titleIn;
    review = reviewIn;
    if (answer) storeAnswer = store(*answer);
    return answer;
  }
  std::string storeAnswer;
  std::string rtf, title, review;
  std::optional<std::string> answer;
};

// A fake "xdg-open" first on the PATH that writes its arguments into a file.
class FakeDesktopBrowser {
 public:
  explicit FakeDesktopBrowser(const std::string& folder) : record_(folder + "xdg-open.log") {
    const std::string program = folder + "xdg-open";
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << record_ << "'\n";
    ::chmod(program.c_str(), 0700);
    const char* path = ::getenv("PATH");
    savedPath_ = path ? path : "";
    ::setenv("PATH", (folder + ":" + savedPath_).c_str(), 1);
  }
  ~FakeDesktopBrowser() { ::setenv("PATH", savedPath_.c_str(), 1); }
  std::string Opened() const {
    std::ifstream in(record_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string record_, savedPath_;
};


class RecordingHost : public ArticlePaneHost {
 public:
  void PostCommand(int command) override { commands.push_back(command); }
  void DeleteSelectedArticles() override { ++deletes; }
  void ShowListMenu(const wxPoint&) override { ++listMenus; }
  bool ShowFocusedRowAgain(bool keywordHighlight, int* counter) override {
    if (!showAgain) return false;
    return showAgain(keywordHighlight, counter);
  }
  std::string TempPagePath() override { return tempPage ? *tempPage : std::string(); }
  void Beep() override { ++beeps; }
  std::vector<int> commands;
  int deletes = 0, listMenus = 0, beeps = 0;
  std::function<bool(bool, int*)> showAgain;
  const std::string* tempPage = nullptr;
};

class ArticlePaneWindow : public test::ArticleFixture {
 protected:
  // One frame hosts each test's pane in turn: a window of its own per test would pile
  // up on the screen without a window manager.
  static void SetUpTestSuite() {
    frame_ = new wxFrame(nullptr, wxID_ANY, "Clipvane", wxPoint(0, 0), wxSize(900, 600));
    frame_->SetSizer(new wxBoxSizer(wxVERTICAL));
    frame_->Show();
  }
  static void TearDownTestSuite() {
    frame_->Destroy();
    test::PumpEvents(100);
  }
  void SetUp() override {
    ArticleFixture::SetUp();
    pane_ = new CNDescView(frame_, &host_);
    frame_->GetSizer()->Add(pane_, 1, wxEXPAND);
    frame_->Layout();
    host_.tempPage = &showing_.tempPage;
    host_.showAgain = [this](bool keywords, int* counter) {
      list_.shownRow = -1;
      pane_->State().keywordHighlight = keywords;
      return showing_.Show(0, keywords, counter, list_, pane_, nullptr);
    };
    test::PumpEvents(200);
  }
  void TearDown() override {
    pane_->Destroy();
    test::PumpEvents(100);
    ArticleFixture::TearDown();
  }

  long AddRow(const std::string& page) {
    const long recno = AddArticle(page, "Crisi della borsa");
    list_.rows.push_back(Row(recno));
    return recno;
  }

  // Shows row 0 and waits until the browser has loaded and drawn it.
  void ShowAndWait(int index = 0) {
    list_.shownRow = -1;
    ASSERT_TRUE(showing_.Show(index, false, nullptr, list_, pane_, nullptr));
    ASSERT_TRUE(WaitFor([&] { return pane_->LoadedAddress() == pane_->ExpectedAddress() && pane_->PageDrawn(); }));
  }

  // The page's body and selection as the browser holds them now.
  MarksResult Source() { return ReadPage(true); }
  std::string Body() { return Source().body; }
  // The same for a wait that asks again until the page shows what it waits for: while
  // the pane replaces a page (a load, a web process ended at a bound and its notice
  // put in its place) a read can find no document to answer from; it counts as not
  // there yet, not as a failure.
  MarksResult Polled() { return ReadPage(false); }
  std::string PolledBody() { return Polled().body; }
  MarksResult ReadPage(bool mustAnswer) {
    MarksResult result;
    bool done = false;
    pane_->BrowserGlue().RunMarks("editorSource", "{}", [&](const MarksResult& r) {
      if (mustAnswer) {
        EXPECT_TRUE(r.ok) << r.error;
      }
      if (r.ok || mustAnswer) result = r;
      done = true;
    });
    EXPECT_TRUE(WaitFor([&] { return done; }));
    return result;
  }

  std::string StoredText(long recno) {
    CCBArticle& a = db_->articles;
    EXPECT_TRUE(a.Open(1));
    EXPECT_TRUE(a.Go(recno));
    std::string text = a.text;
    a.Close();
    return text;
  }

  void ClickAt(const wxPoint& client, int button = wxMOUSE_BTN_LEFT) {
    wxUIActionSimulator sim;
    const wxPoint target = pane_->Browser()->ClientToScreen(client);
    sim.MouseMove(target);
    ASSERT_TRUE(WaitFor([&] { return wxGetMousePosition() == target; }));
    sim.MouseClick(button);
    test::PumpEvents(300);
  }
  // Selects the whole page in the browser. The page takes a selection once its document
  // is there; a request that reaches the web process before that (on a loaded machine)
  // is lost, so it is made again, once a second, until the selection shows.
  void SelectPage() {
    ASSERT_TRUE(WaitFor([&] { return !Polled().body.empty(); }));
    auto asked = std::chrono::steady_clock::time_point{};
    ASSERT_TRUE(WaitFor([&] {
      if (std::chrono::steady_clock::now() - asked >= std::chrono::seconds(1)) {
        pane_->Browser()->SelectAll();
        asked = std::chrono::steady_clock::now();
      }
      return !Polled().selection.empty();
    }));
  }

  static inline wxFrame* frame_ = nullptr;
  CNDescView* pane_ = nullptr;
  RecordingHost host_;
  FakeList list_;
  ArticleShowing showing_;
};

}  // namespace cv::test
