/*
 * Routes the panes' requests to the installed PaneServices object, or to a built-in default that
 * forwards to the program's own functions.
 */
#include "panes/pane_services.h"

#include <atomic>

#include "platform/prompts.h"
#include "retrieval/page_prepare.h"

namespace cv {
namespace {

PaneServices g_defaultServices;
std::atomic<PaneServices*> g_services{nullptr};

}  // namespace

std::string PaneServices::PrepareArticlePage(std::string& page, std::string& head, bool force) {
  return ::cv::PrepareArticlePage(page, head, force);
}

void PaneServices::ShowMessage(const std::string& text) { ::cv::ShowMessage(text, PromptIcon::kExclamation); }

void SetPaneServices(PaneServices* services) { g_services.store(services, std::memory_order_release); }

PaneServices& GetPaneServices() {
  // The acquire load pairs with the release store, so a reader sees the installed object fully
  // built.
  PaneServices* installed = g_services.load(std::memory_order_acquire);
  return installed ? *installed : g_defaultServices;
}

}  // namespace cv
