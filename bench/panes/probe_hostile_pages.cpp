// Probe: the article pane shows a walk of heavy and hostile articles in turn (devices
// and other folders by file:, a 50 MB page, a page that holds the engine up followed
// by quick ones, SVG and base-target links, very long links) in the real web view,
// while it samples every 100 ms the resident memory of this process and of the web
// engine's processes (its children), and a thread of its own types a key every 50 ms
// through the X server (XTest), whatever the window is doing: each key's time from
// typed to seen by the window is measured.
// Run it under a display: xvfb-run -a -s "-screen 0 1280x800x24" probe_hostile_pages [rounds]
// It prints the highest figures and exits 1 when one is over its bound.
#include <dirent.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "child_processes.h"
#include "probe_pane.h"
#include "panes/pane_host.h"
#include "panes/show_article.h"
#include "panes/ui/desc_view.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "store/cb_data.h"

namespace cv {
namespace {

// Bounds the closing note states: resident memory of the main process and of all the
// engine's processes together, and the slowest key.
constexpr long kMainBoundMb = 300;
constexpr long kEngineBoundMb = 800;
constexpr long kKeyBoundMs = 200;

long EngineKb() {
  long total = 0;
  for (const std::string& pid : test::ChildProcesses()) total += test::ResidentKb(pid);
  return total;
}

std::vector<std::string> HostilePages() {
  std::vector<std::string> pages;
  std::string files = "<p>File</p>";
  for (const char* f : {"file:///dev/zero", "file:///dev/urandom", "file:///etc/passwd"})
    files += std::string("<img src=\"") + f + "\"><link rel=stylesheet href=\"" + f + "\"><style>@font-face{font-family:F;src:url(" +
             f + ")}</style><iframe src=\"" + f + "\"></iframe><object data=\"" + f + "\"></object>";
  pages.push_back(files);
  std::string huge = "<html><body>";
  while (huge.size() < (50u << 20)) huge += "<p>La borsa di Milano ha chiuso in rialzo, trainata dai titoli bancari.</p>\n";
  pages.push_back(huge + "</body></html>");
  std::string heavy = "<html><head><style>";
  for (int i = 0; i < 200; ++i) heavy += "div:has(~ div ~ div ~ p.x" + std::to_string(i) + ") { color: red }\n";
  heavy += "</style></head><body>";
  while (heavy.size() < (19u << 20) / 10) heavy += "<div>testo pesante</div>";
  pages.push_back(heavy + "</body></html>");
  for (int i = 0; i < 3; ++i) pages.push_back("<p>Articolo veloce " + std::to_string(i) + "</p>");
  pages.push_back("<html><head><base target=_blank></head><body><form name=querySelector></form>"
                  "<svg width=200 height=60><a href=\"http://127.0.0.1:9/svg\" target=_blank><text y=30>SVG</text></a>"
                  "</svg><a href=\"http://127.0.0.1:9/base\">Base</a></body></html>");
  pages.push_back("<a href=\"http://127.0.0.1:9/?" + std::string(200 << 10, 'a') + "\">Lungo</a><a href=\"http://127.0.0.1:9/?" +
                  std::string(1500 << 10, 'b') + "\" target=_blank>Lunghissimo</a>");
  return pages;
}

using probe::Host;
using probe::List;

class Probe : public wxApp {
 public:
  bool OnInit() override {
    rounds_ = argc > 1 ? std::atoi(argv[1].utf8_string().c_str()) : 1;
    db_ = probe::OpenProbeData("probe-hostile", host_);
    for (const std::string& page : HostilePages()) {
      std::fprintf(stderr, "storing an article of %zu bytes\n", page.size());
      probe::AddArticle(*db_, list_, page, "Articolo ostile");
    }
    frame_ = new wxFrame(nullptr, wxID_ANY, "probe", wxPoint(0, 0), wxSize(1000, 700));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    keys_ = new wxTextCtrl(frame_, wxID_ANY);
    // The window's first look at a key, wherever the focus is (the web view takes it
    // after each article).
    frame_->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
      const int code = e.GetKeyCode();
      if (code >= 'A' && code <= 'Z') {
        std::lock_guard<std::mutex> lock(typed_);
        double& at = typedAt_[code - 'A'];
        if (at > 0) {
          maxKeyMs_ = std::max(maxKeyMs_, static_cast<long>(Now() - at));
          ++keysSeen_;
          at = 0;
        }
      }
    });
    pane_ = new CNDescView(frame_);
    sizer->Add(keys_, 0, wxEXPAND);
    sizer->Add(pane_, 1, wxEXPAND);
    frame_->SetSizer(sizer);
    frame_->Show();
    // Without a window manager the keys go to the window under the pointer.
    CallAfter([this] {
      wxUIActionSimulator().MouseMove(keys_->GetScreenPosition() + wxPoint(10, 5));
      keys_->SetFocus();
    });
    typist_ = std::thread([this] { Type(); });
    sampler_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Sample(); });
    sampler_.Start(100);
    stepper_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Step(); });
    stepper_.Start(2500);
    return true;
  }

 private:
  static double Now() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }

  void Sample() {
    maxMainKb_ = std::max(maxMainKb_, test::ResidentKb("self"));
    maxEngineKb_ = std::max(maxEngineKb_, EngineKb());
    // Keys go to a control of the window, as the article list's arrows do: a key in
    // the web view waits for the web process, not for the window.
    if (wxWindow::FindFocus() != keys_) keys_->SetFocus();
    std::lock_guard<std::mutex> lock(typed_);
    for (double& at : typedAt_) {  // a key typed long ago and never seen
      if (at > 0 && Now() - at > 5000) {
        ++keysLost_;
        at = 0;
      }
    }
  }

  // The typist: one letter after the other, each pressed and released through its own
  // connection to the X server, its time kept until the window sees it.
  void Type() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    for (int n = 0; !stop_; ++n) {
      const int letter = n % 26;
      const KeyCode key = XKeysymToKeycode(display, XK_a + letter);
      {
        std::lock_guard<std::mutex> lock(typed_);
        if (typedAt_[letter] == 0 && started_) typedAt_[letter] = Now();
      }
      XTestFakeKeyEvent(display, key, True, 0);
      XTestFakeKeyEvent(display, key, False, 0);
      XFlush(display);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    XCloseDisplay(display);
  }

  void Step() {
    started_ = true;
    if (next_ >= static_cast<int>(list_.rows.size())) {
      next_ = 0;
      if (--rounds_ <= 0) {
        Report();
        return;
      }
    }
    const double before = Now();
    std::fprintf(stderr, "showing article %d\n", next_);
    showing_.Show(next_, false, nullptr, list_, pane_, nullptr);
    maxShowMs_ = std::max(maxShowMs_, static_cast<long>(Now() - before));
    ++next_;
  }

  void Report() {
    sampler_.Stop();
    stepper_.Stop();
    stop_ = true;
    typist_.join();
    const long mainMb = maxMainKb_ / 1024, engineMb = maxEngineKb_ / 1024;
    std::printf("main process resident, highest: %ld MB (bound %ld)\n", mainMb, kMainBoundMb);
    std::printf("web engine processes resident together, highest: %ld MB (bound %ld)\n", engineMb, kEngineBoundMb);
    std::printf("key to the window, slowest: %ld ms (bound %ld), %ld keys seen, %ld never\n", maxKeyMs_, kKeyBoundMs,
                keysSeen_, keysLost_);
    std::printf("showing one article on the window's thread, slowest: %ld ms\n", maxShowMs_);
    std::fflush(stdout);
    exitCode_ = mainMb <= kMainBoundMb && engineMb <= kEngineBoundMb && maxKeyMs_ <= kKeyBoundMs && keysLost_ == 0 &&
                        keysSeen_ > 0
                    ? 0
                    : 1;
    SetPaneHost(nullptr);
    // The web engine's processes end with this one.
    std::exit(exitCode_);
  }

 public:
  int OnExit() override { return exitCode_; }
  int OnRun() override {
    wxApp::OnRun();
    return exitCode_;
  }

 private:
  int rounds_ = 1;
  std::unique_ptr<CCBData> db_;
  Host host_;
  List list_;
  ArticleShowing showing_;
  wxFrame* frame_ = nullptr;
  wxTextCtrl* keys_ = nullptr;
  CNDescView* pane_ = nullptr;
  wxTimer sampler_, stepper_;
  int next_ = 0;
  std::thread typist_;
  std::atomic<bool> stop_{false}, started_{false};
  std::mutex typed_;
  double typedAt_[26] = {};
  long keysSeen_ = 0, keysLost_ = 0;
  long maxMainKb_ = 0, maxEngineKb_ = 0, maxKeyMs_ = 0, maxShowMs_ = 0;
  int exitCode_ = 1;
};

}  // namespace
}  // namespace cv

wxIMPLEMENT_APP(cv::Probe);
