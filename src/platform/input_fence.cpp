/*
 * Keeps the print progress window in an atomic pointer, compared but not dereferenced, and decides
 * whether an event is dropped; other kinds of input pass.
 */
#include "platform/input_fence.h"

#include <atomic>

namespace cv {
namespace {

std::atomic<const void*> g_printWindow{nullptr};

}  // namespace

void SetPrintProgressWindow(const void* window) { g_printWindow.store(window); }
const void* PrintProgressWindow() { return g_printWindow.load(); }

bool FenceSwallows(bool printRunning, InputKind kind, bool targetInsidePrintWindow) {
  return printRunning && kind != InputKind::kOther && !targetInsidePrintWindow;
}

}  // namespace cv
