// Probe, not a benchmark: how long a plain page at the size the pane shows takes from
// its choice to its first frame on the screen, in the real web view under a display,
// and where that time goes:
//  - the pane's own work: the article read, rewritten, cut and written to its file
//    (ArticleShowing::Show returns when the page has been handed to the view);
//  - the engine: from the choice to the page's commit, to its load's end (the document
//    parsed: the page asks for nothing more), and to the first frame of it on the
//    screen (the pane's drawn state and the page's colour seen at a screen pixel), so
//    that what comes after the load's end is the engine's layout and painting.
// Pages: 60 000 short paragraphs, a million short paragraphs (cut at the elements
// shown), 3 MB of paragraphs of a sentence each (cut at the size shown).
// Run: xvfb-run -a -s "-screen 0 1280x800x24" build/bench/panes/probe_page_at_limit [rounds]
// and note the machine's load (uptime) beside the figures.
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/webview.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "panes/pane_host.h"
#include "panes/show_article.h"
#include "panes/ui/article_browser.h"
#include "panes/ui/desc_view.h"
#include "probe_pane.h"
#include "screen_colours.h"
#include "store/cb_data.h"

namespace cv {
namespace {

struct Kind {
  const char* name;
  std::string page;
};

std::vector<Kind> Pages(uint32_t rgb) {
  const std::string head = "<html><head><title>p</title><style>html,body{margin:0;background:#" + test::Hex(rgb) +
                           "}</style></head><body>";
  std::vector<Kind> kinds;
  std::string page = head;
  for (int i = 0; i < 60000; ++i) page += "<p>" + std::to_string(i) + "</p>";
  kinds.push_back({"60 000 short paragraphs", page + "</body></html>"});
  page = head;
  for (int i = 0; i < 1000000; ++i) page += "<p>" + std::to_string(i) + "</p>";
  kinds.push_back({"a million short paragraphs", page + "</body></html>"});
  page = head;
  while (page.size() < (3u << 20)) page += "<p>Un paragrafo dell'articolo, con le sue parole, uno dopo l'altro.</p>\n";
  kinds.push_back({"3 MB of paragraphs", page + "</body></html>"});
  return kinds;
}

class Probe : public probe::PaneProbe {
 public:
  Probe() : PaneProbe("probe-limit") {}
  bool OnInit() override {
    rounds_ = argc > 1 ? std::max(1, std::atoi(wxString(argv[1]).utf8_str())) : 3;
    return PaneProbe::OnInit();
  }

 private:
  void Run() override {
    const uint32_t colour = 0x2E8B57;
    const int light = Add("<html><body style=\"background:#fff\"><p>Articolo leggero</p></body></html>");
    std::vector<Kind> kinds = Pages(colour);
    std::vector<int> rows;
    for (const Kind& k : kinds) rows.push_back(Add(k.page));
    const wxRect area = pane_->Browser()->GetScreenRect();
    const wxPoint point = area.GetBottomRight() - wxPoint(30, 30);

    std::printf("Plain pages at the size shown, from the choice (seconds; %d rounds each):\n", rounds_);
    std::printf("%-28s %8s %8s %8s %8s\n", "page", "pane", "commit", "loaded", "drawn");
    std::fflush(stdout);
    for (size_t k = 0; k < kinds.size(); ++k) {
      for (int round = 0; round < rounds_; ++round) {
        Choose(light);
        Within(30, [&] { return pane_->PageDrawn(); });
        Pump(300);
        double committed = -1;
        wxWebView* view = pane_->BrowserGlue().View();
        const auto chosen = Clock::now();
        auto onCommit = [&](wxWebViewEvent&) {
          if (committed < 0) committed = Since(chosen);
        };
        double loaded = -1;
        auto onLoaded = [&](wxWebViewEvent&) {
          if (loaded < 0) loaded = Since(chosen);
        };
        view->Bind(wxEVT_WEBVIEW_NAVIGATED, onCommit);
        view->Bind(wxEVT_WEBVIEW_LOADED, onLoaded);
        Choose(rows[k]);
        const double pane = Since(chosen);
        const double drawn = Within(60, [&] { return pane_->PageDrawn() && test::Near(test::ScreenPixel(point), colour); });
        Within(60, [&] { return loaded >= 0; });
        pane_->BrowserGlue().View()->Unbind(wxEVT_WEBVIEW_NAVIGATED, onCommit);
        pane_->BrowserGlue().View()->Unbind(wxEVT_WEBVIEW_LOADED, onLoaded);
        std::printf("%-28s %8.2f %8.2f %8.2f %8.2f\n", kinds[k].name, pane, committed, loaded, drawn);
        std::fflush(stdout);
      }
    }
    SetPaneHost(nullptr);
    std::exit(0);
  }

  int rounds_ = 3;
};

}  // namespace
}  // namespace cv

wxIMPLEMENT_APP(cv::Probe);
