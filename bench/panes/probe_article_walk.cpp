// Probe, not a benchmark: how soon the article pane shows what it is asked for, in the
// real web view under a display, with a server of its own on 127.0.0.1 for pictures.
//  1. Time to text: an article of a heading, two lines and one picture whose server
//     answers at once, holds it back 15 s, never answers, or answers after 5 s: from
//     the article's choice to its heading on the screen.
//  2. A walk of 60 articles, each page of a colour of its own, every tenth a heavy one
//     (six kinds: 2 MB of styled boxes, 2 MB of text with 300 pictures, 3 MB of
//     paragraphs cut at the size shown whole, a million short paragraphs cut at the
//     elements shown, 4 000 boxes that would spin for ever, 2 000 marquees over 3 000
//     nested tables), stepped through as the arrow keys do: a second on a light row,
//     three on a heavy one. For each row the time from its choice to its own page on the
//     screen, or whether it was left before; the light row after each heavy one apart.
//  3. Each heavy article chosen alone: shown or given up, and after how long.
//  4. The highest resident memory of the web engine's processes that draw pages, and of
//     all of the engine's processes, sampled every 100 ms throughout.
// Run: xvfb-run -a -s "-screen 0 1280x800x24" build/bench/panes/probe_article_walk
// and note the machine's load (uptime) beside the figures.
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/sizer.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "panes/article_page.h"
#include "panes/pane_host.h"
#include "panes/show_article.h"
#include "panes/ui/desc_view.h"
#include "panes/web_processes.h"
#include "probe_pane.h"
#include "screen_colours.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "sample_server/local_http.h"
#include "store/cb_data.h"

namespace cv {
namespace {

using test::ArticleColour;
using test::Hex;
using test::Near;
using test::ScreenPixel;
using test::SolidPng;

const char* const kHeavyKinds[] = {"styled boxes", "text with 300 pictures", "3 MB of paragraphs",
                                   "a million paragraphs", "4 000 spinning boxes", "marquees and tables"};

// A page of one colour; `heavy` 1 to 6 makes it one of the heavy kinds.
std::string WalkPage(uint32_t rgb, int heavy, const std::string& server) {
  const std::string colour = "#" + Hex(rgb);
  std::string page = "<html><head><title>p</title><style>html,body{margin:0;background:" + colour +
                     "} .g{display:inline-block;width:30px;height:30px;background:" + colour +
                     ";animation:giro .5s linear infinite} @keyframes giro{from{transform:rotate(0)}"
                     "to{transform:rotate(360deg)}}</style></head><body>";
  switch (heavy) {
    case 0:
      page += "<div style=\"height:2000px\"></div>";
      break;
    case 1: {
      int n = 0;
      while (page.size() < kMaxShownPage - 4096)
        page += "<div style=\"float:left;width:" + std::to_string(20 + n++ % 30) + "px;height:9px;margin:1px;background:" +
                colour + ";border-radius:3px;box-shadow:0 0 3px " + colour + ";opacity:.99\"></div>";
      break;
    }
    case 2:
      for (int i = 0; page.size() < kMaxShownPage - 4096; ++i) {
        page += "<p style=\"color:" + colour + "\">Un paragrafo dell'articolo, con le sue parole, uno dopo l'altro.</p>";
        if (i % 100 == 0 && i / 100 < 300)
          page += "<img src=\"" + server + "/foto" + std::to_string(i / 100) + ".png\" width=120 height=80>";
      }
      break;
    case 3:
      while (page.size() < (3u << 20)) page += "<p style=\"color:" + colour + "\">Un paragrafo dopo l'altro.</p>\n";
      break;
    case 4:
      for (int i = 0; i < 1000000; ++i) page += "<p style=\"color:" + colour + "\">" + std::to_string(i) + "</p>";
      break;
    case 5:
      for (int i = 0; i < 4000; ++i) page += "<div class=g></div>";
      break;
    case 6:
      for (int i = 0; i < 2000; ++i)
        page += "<marquee style=\"color:" + colour + "\" scrollamount=30>Scorre " + std::to_string(i) + "</marquee>";
      for (int i = 0; i < 3000; ++i) page += "<table><tr><td>";
      page += "dentro";
      for (int i = 0; i < 3000; ++i) page += "</td></tr></table>";
      break;
  }
  return page + "</body></html>";
}

using probe::Host;
using probe::List;

class Probe : public probe::PaneProbe {
 public:
  Probe() : PaneProbe("probe-walk") {}

 private:
  void Sample() override {
    if (Since(sampledAt_) < 0.1) return;
    sampledAt_ = Clock::now();
    long pages = 0, all = 0;
    for (pid_t pid : ChildProcessesNamed(kPageProcessName)) pages += ReadProcessUse(pid).residentKb;
    for (pid_t pid : ChildProcessesNamed("WebKitNetworkPr")) all += ReadProcessUse(pid).residentKb;
    peakPagesKb_ = std::max(peakPagesKb_, pages);
    peakAllKb_ = std::max(peakAllKb_, pages + all);
  }

  // Whether the pane shows `colour` at one of its view's points now, uncovered.
  bool Shows(uint32_t colour, const std::vector<wxPoint>& points) {
    if (!pane_->PageDrawn()) return false;
    for (const wxPoint& at : points)
      if (Near(ScreenPixel(at), colour)) return true;
    return false;
  }

  void Run() override {
    LocalHttpServer server;
    const std::string png = SolidPng(120, 80, 0x808080);
    struct Held {
      const char* name;
      int delayMs;
    };
    const Held held[] = {{"at once", 0}, {"held 15 s", 15000}, {"never answered", 24 * 3600 * 1000},
                         {"answered after 5 s", 5000}};
    for (size_t i = 0; i < std::size(held); ++i) {
      const int delay = held[i].delayMs;
      server.Handle("/held" + std::to_string(i) + ".png", [png, delay](const LocalHttpRequest&) {
        auto answer = LocalHttpResponse::Text(png, "image/png");
        answer.delayMs = delay;
        return answer;
      });
    }
    server.Handle("*", [png](const LocalHttpRequest&) { return LocalHttpResponse::Text(png, "image/png"); });
    const std::string base = server.Url("");
    const uint32_t heading = 0x1E64C8;

    const int warm = Add("<p>Articolo di prima</p>");
    std::vector<int> heldRows;
    for (size_t i = 0; i < std::size(held); ++i)
      heldRows.push_back(Add("<h1 style=\"margin:0;padding:20px;background:#" + Hex(heading) +
                             ";color:#fff\">Titolo</h1><p>Prima riga del testo.</p><p>Seconda riga del testo.</p>"
                             "<img src=\"" + base + "/held" + std::to_string(i) + ".png\" width=200 height=100>"));
    constexpr int kRows = 60;
    std::vector<uint32_t> colours;
    std::vector<int> walkRows, heavyOf;
    for (int i = 0; i < kRows; ++i) {
      colours.push_back(ArticleColour(i, kRows));
      heavyOf.push_back(i % 10 == 5 ? i / 10 + 1 : 0);
      walkRows.push_back(Add(WalkPage(colours[i], heavyOf[i], base)));
    }
    const wxRect area = pane_->Browser()->GetScreenRect();
    const std::vector<wxPoint> points = {area.GetTopLeft() + wxPoint(area.width - 30, 30),
                                         area.GetBottomRight() - wxPoint(30, 30),
                                         area.GetTopLeft() + wxPoint(30, area.height - 30)};
    const wxPoint headingPoint = area.GetTopLeft() + wxPoint(30, 30);

    Choose(warm);
    Within(60, [&] { return pane_->PageDrawn(); });

    std::printf("1. Time to text (choice to heading on the screen):\n");
    for (size_t i = 0; i < std::size(held); ++i) {
      Choose(heldRows[i]);
      const double seconds = Within(30, [&] { return Shows(heading, {headingPoint}); });
      std::printf("   picture %-20s %6.2f s\n", held[i].name, seconds);
    }

    std::printf("2. Walk of %d rows (1 s on a light row, 3 s on a heavy one):\n", kRows);
    int lightLeft = 0, lightRows = 0;
    double slowestLight = 0;
    std::vector<double> afterHeavy;
    for (int i = 0; i < kRows; ++i) {
      const auto chosen = Clock::now();
      Choose(walkRows[i]);
      const double stay = heavyOf[i] || (i > 0 && heavyOf[i - 1]) ? 3 : 1;
      double drawn = -1;
      while (Since(chosen) < stay) {
        if (drawn < 0 && Shows(colours[i], points)) drawn = Since(chosen);
        Pump(20);
      }
      if (heavyOf[i]) {
        std::printf("   row %2d (%s): %s\n", i, kHeavyKinds[heavyOf[i] - 1],
                    drawn < 0 ? "left before it was drawn" : (std::to_string(drawn).substr(0, 4) + " s").c_str());
        continue;
      }
      ++lightRows;
      if (drawn < 0) ++lightLeft;
      else slowestLight = std::max(slowestLight, drawn);
      if (i > 0 && heavyOf[i - 1]) afterHeavy.push_back(drawn);
    }
    std::printf("   light rows: %d of %d drawn within their stay, slowest %.2f s\n", lightRows - lightLeft, lightRows,
                slowestLight);
    std::printf("   the light row after each heavy one:");
    for (double s : afterHeavy) std::printf(s < 0 ? " left" : " %.2f s", s);
    std::printf("\n");

    std::printf("3. Each heavy article chosen alone:\n");
    int shown = 0, givenUp = 0;
    for (int i = 0; i < kRows; ++i) {
      if (!heavyOf[i]) continue;
      Choose(walkRows[i - 1]);
      Within(60, [&] { return Shows(colours[i - 1], points); });
      const auto chosen = Clock::now();
      Choose(walkRows[i]);
      // Shown, or given up (the notice in place of the page: no article shown).
      Within(120, [&] { return Shows(colours[i], points) || pane_->ExpectedAddress() == "about:blank"; });
      const bool notice = pane_->ExpectedAddress() == "about:blank";
      (notice ? givenUp : shown)++;
      const double seconds = Since(chosen);
      // The light article after it.
      Choose(walkRows[i + 1]);
      const double light = Within(30, [&] { return Shows(colours[i + 1], points); });
      std::printf("   %-24s %s after %.2f s; the light article after it %.2f s\n", kHeavyKinds[heavyOf[i] - 1],
                  notice ? "given up" : "shown", seconds, light);
    }
    std::printf("   heavy articles shown %d, given up %d\n", shown, givenUp);
    std::printf("4. Highest resident memory: the processes that draw pages %ld MB, all of the engine's %ld MB\n",
                peakPagesKb_ / 1024, peakAllKb_ / 1024);
    std::fflush(stdout);
    SetPaneHost(nullptr);
    std::exit(0);
  }

  Clock::time_point sampledAt_{};
  long peakPagesKb_ = 0, peakAllKb_ = 0;
};

}  // namespace
}  // namespace cv

wxIMPLEMENT_APP(cv::Probe);
