// Probe, not a benchmark: what a page of moving pictures from the web costs once it is
// left. An article of 100 SVG pictures (SMIL and CSS animations, 200 pixels wide, so
// that most lie below what the pane shows), fetched from a server of the probe's own on
// 127.0.0.1, is chosen after a light article and read while its pictures move for five
// seconds on end; then one step on to another light article. Printed for each round:
// the web engine's processes together (all the probe's children), their share of a core
// while the page was shown and from the 5th to the 15th second after the step.
// Run: xvfb-run -a -s "-screen 0 1280x800x24" build/bench/panes/probe_left_pictures [rounds]
// and note the machine's load (uptime) beside the figures.
#include <wx/app.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "child_processes.h"
#include "panes/pane_host.h"
#include "panes/ui/desc_view.h"
#include "probe_pane.h"
#include "sample_server/local_http.h"
#include "store/registry_settings.h"

namespace cv {
namespace {

std::string MovingSvg() {
  return "<svg xmlns='http://www.w3.org/2000/svg' width='200' height='200' viewBox='0 0 40 40'><style>rect{animation:"
         "giro .5s linear infinite;transform-origin:20px 20px}@keyframes giro{to{transform:rotate(360deg)}}</style>"
         "<rect x='5' y='15' width='30' height='10' fill='red'/><circle cx='20' cy='20' r='4' fill='blue'>"
         "<animate attributeName='r' values='2;12;2' dur='0.4s' repeatCount='indefinite'/></circle></svg>";
}

class Probe : public probe::PaneProbe {
 public:
  Probe() : PaneProbe("probe-left-pictures") {}
  bool OnInit() override {
    rounds_ = argc > 1 ? std::max(1, std::atoi(wxString(argv[1]).utf8_str())) : 5;
    return PaneProbe::OnInit();
  }

 private:
  // The share of a core (in %) the engine's processes used over the next `seconds`.
  double Share(int seconds) {
    const long from = test::ChildProcessesCpuMs();
    Pump(seconds * 1000);
    return (test::ChildProcessesCpuMs() - from) / (10.0 * seconds);
  }

  void Run() override {
    g_Settings.htmlOptions = 0x7F0;  // pictures from the web, as by default
    LocalHttpServer server;
    server.Handle("/moving.svg", [](const LocalHttpRequest&) { return LocalHttpResponse::Text(MovingSvg(), "image/svg+xml"); });
    std::string page = "<html><head><title>t</title></head><body style=\"margin:0\"><p>Figure</p>";
    for (int i = 0; i < 100; ++i)
      page += "<img width=200 height=200 src=\"" + server.Url("/moving.svg?n=" + std::to_string(i)) + "\">";
    const int before = Add("<html><body><p>Un articolo leggero.</p></body></html>");
    const int moving = Add(page + "</body></html>");
    const int after = Add("<html><body><p>Un altro articolo leggero.</p></body></html>");
    std::printf("A page of 100 moving SVG pictures from the web, left with one step (%d rounds):\n", rounds_);
    std::printf("%6s %22s %28s\n", "round", "while shown (% core)", "5-15 s after leaving (% core)");
    std::fflush(stdout);
    for (int round = 1; round <= rounds_; ++round) {
      Choose(before);
      Within(30, [&] { return pane_->PageDrawn(); });
      Within(30, [&] { return Share(1) < 5; });
      Choose(moving);
      Within(30, [&] { return pane_->PageDrawn(); });
      int movingSeconds = 0;
      double shown = 0;
      Within(60, [&] { return (movingSeconds = (shown = Share(1)) >= 5 ? movingSeconds + 1 : 0) >= 5; });
      Choose(after);
      const auto left = Clock::now();
      Within(30, [&] { return pane_->PageDrawn(); });
      Pump(std::max(0, 5000 - static_cast<int>(Since(left) * 1000)));
      const double rest = Share(10);
      std::printf("%6d %22.1f %28.1f\n", round, shown, rest);
      std::fflush(stdout);
    }
    SetPaneHost(nullptr);
    std::exit(0);
  }

  int rounds_ = 5;
};

}  // namespace
}  // namespace cv

wxIMPLEMENT_APP(cv::Probe);
