/*
 * Gives callers the installed prompts, or a built-in object that answers without asking anybody.
 */
#include "retrieval/run_prompts.h"

#include <atomic>

#include "net/conn_err.h"
#include "platform/log.h"

namespace cv {
namespace {

HeadlessRunPrompts g_headless;
std::atomic<RunPrompts*> g_prompts{nullptr};

}  // namespace

int HeadlessRunPrompts::OfferProgramUpdate() {
  LogLine("a program update is offered; nobody answers, so it is postponed");
  return kIdCancel;
}

bool HeadlessRunPrompts::ChooseRefreshDate(int64_t&) { return false; }

void SetRunPrompts(RunPrompts* prompts) { g_prompts.store(prompts); }

RunPrompts& TheRunPrompts() {
  // One load, so the tested pointer is the returned one even when SetRunPrompts runs meanwhile.
  RunPrompts* p = g_prompts.load();
  return p ? *p : g_headless;
}

}  // namespace cv
