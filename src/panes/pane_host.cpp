/*
 * Holds the default answers of the pane host and the process-wide pointer that selects between an
 * installed host and the built-in one.
 */
#include "panes/pane_host.h"

#include <atomic>

#include "panes/list_pane.h"
#include "platform/prompts.h"
#include "reviews/find_text.h"

namespace cv {

namespace {

PaneHost g_defaultHost;
// Atomic because the row cache's worker may fetch the host for Notice.
std::atomic<PaneHost*> g_host{nullptr};

}  // namespace

void PaneHost::Notice(const std::string& caption, const std::string& text) {
  MessageRequest request;
  request.caption = caption;
  request.text = text;
  request.icon = PromptIcon::kInformation;
  ThePrompts().Message(request);
}

// Without cv:: the name would find this member and recurse endlessly.
bool PaneHost::FindInArchiveRunning() const { return cv::FindInArchiveRunning(); }

void PaneHost::StopFindInArchive() { cv::StopFindInArchive(); }

void PaneHost::ShowArticle(ListPane& list, int index, bool highlight, int* findCounter) {
  (void)highlight;
  (void)findCounter;
  list.SetShownRow(index);
}

void SetPaneHost(PaneHost* host) { g_host.store(host); }

PaneHost& ThePaneHost() {
  PaneHost* host = g_host.load();
  return host != nullptr ? *host : g_defaultHost;
}

}  // namespace cv
