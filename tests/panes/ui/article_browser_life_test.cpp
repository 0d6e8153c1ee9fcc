// The article pane's browser and its web view on screen (Xvfb), each going first: the
// pane and the print view free their browser before their window takes its view, and a
// window that closes takes the view while the browser is still there. Neither then
// reaches the other, and the page's web process ends with whichever goes first.
#include <gtest/gtest.h>
#include <wx/frame.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "child_processes.h"
#include "gui_test_environment.h"
#include "panes/ui/article_browser.h"

namespace cv {
namespace {

// The web processes that draw pages among this process's children (not yet ended:
// one that has ended but is not reaped yet does not count).
std::set<std::string> PageProcesses() {
  std::set<std::string> pages;
  for (const std::string& pid : test::ChildProcesses()) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 >= line.size()) continue;
    if (line.compare(open + 1, close - open - 1, "WebKitWebProces") == 0 && line[close + 2] != 'Z') pages.insert(pid);
  }
  return pages;
}

class ArticleBrowserLife : public ::testing::Test {
 protected:
  void SetUp() override {
    frame_ = new wxFrame(nullptr, wxID_ANY, "Pagina", wxPoint(0, 0), wxSize(400, 300));
    frame_->Show();
    test::PumpEvents(100);
    before_ = PageProcesses();
  }
  void TearDown() override {
    frame_->Destroy();
    test::PumpEvents(100);
  }

  // Shows the empty page in `browser` and waits until it has been drawn; the web
  // processes that came with it.
  std::set<std::string> ShowPage(ArticleBrowser& browser) {
    bool drawn = false;
    browser.SetNavigationHook([](const NavigationRequest&) { return true; });
    browser.SetDrawnHook([&](bool now) { drawn = now; });
    browser.View()->SetSize(frame_->GetClientSize());
    browser.SetWebLoads(WebLoads{});
    browser.Load("about:blank");
    EXPECT_TRUE(test::PumpUntil([&] { return drawn; }, 20000));
    browser.SetDrawnHook({});
    std::set<std::string> started;
    for (const std::string& pid : PageProcesses())
      if (!before_.count(pid)) started.insert(pid);
    EXPECT_FALSE(started.empty());
    return started;
  }

  static bool AllEnded(const std::set<std::string>& pids) {
    return test::PumpUntil(
        [&] {
          const std::set<std::string> now = PageProcesses();
          for (const std::string& pid : pids)
            if (now.count(pid)) return false;
          return true;
        },
        10000);
  }

  wxFrame* frame_ = nullptr;
  std::set<std::string> before_;
};

// The owner frees the browser, then its window takes the view: the view's end writes
// nothing into the memory the browser had, even when that memory, taken again, holds
// the view's own address where the browser kept it.
TEST_F(ArticleBrowserLife, AViewThatOutlivesItsBrowserNeverReachesIt) {
  alignas(ArticleBrowser) unsigned char place[sizeof(ArticleBrowser)];
  auto* browser = new (place) ArticleBrowser(frame_, wxID_ANY);
  wxWebView* view = browser->View();
  const std::set<std::string> pages = ShowPage(*browser);
  browser->~ArticleBrowser();
  EXPECT_TRUE(AllEnded(pages)) << "the page's web process outlived its browser";

  const std::vector<uintptr_t> taken(sizeof place / sizeof(uintptr_t), reinterpret_cast<uintptr_t>(view));
  std::memcpy(place, taken.data(), taken.size() * sizeof(uintptr_t));
  view->Destroy();
  test::PumpEvents(300);
  EXPECT_EQ(std::memcmp(place, taken.data(), taken.size() * sizeof(uintptr_t)), 0)
      << "the view's end wrote into the browser gone before it";
}

// The window takes the view first: the page's web process ends with it, and the
// browser, still there, loads nothing, runs no script and answers nothing.
TEST_F(ArticleBrowserLife, ABrowserThatOutlivesItsViewDoesNothingAndLetsItsPageGo) {
  auto browser = std::make_unique<ArticleBrowser>(frame_, wxID_ANY);
  const std::set<std::string> pages = ShowPage(*browser);
  browser->View()->Destroy();
  EXPECT_EQ(browser->View(), nullptr);
  EXPECT_TRUE(AllEnded(pages)) << "the page's web process outlived its view";
  bool answered = false;
  browser->Load("about:blank");
  browser->RunMarks("count", "{}", [&](const MarksResult&) { answered = true; });
  test::PumpEvents(500);
  EXPECT_FALSE(answered);
  browser.reset();
  test::PumpEvents(100);
}

}  // namespace
}  // namespace cv
