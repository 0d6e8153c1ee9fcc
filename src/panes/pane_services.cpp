#include "panes/pane_services.h"

#include <atomic>
#include <cstdio>

namespace cv {
namespace {

PaneServices g_defaultServices;
std::atomic<PaneServices*> g_services{nullptr};

}  // namespace

void PaneServices::ShowMessage(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

void SetPaneServices(PaneServices* services) { g_services.store(services, std::memory_order_release); }

PaneServices& GetPaneServices() {
  PaneServices* installed = g_services.load(std::memory_order_acquire);
  return installed ? *installed : g_defaultServices;
}

}  // namespace cv
