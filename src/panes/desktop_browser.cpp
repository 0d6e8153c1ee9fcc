/*
 * Refuses anything but a web address of acceptable length before starting xdg-open; a refusal is
 * silent, a failed start is logged.
 */
#include "panes/desktop_browser.h"

#include "pages/browser_pages.h"
#include "platform/log.h"
#include "platform/process.h"

namespace cv {

bool OpenInDesktopBrowser(const std::string& address) {
  if (!IsWebAddress(address) || address.size() > kMaxWebAddressLength) return false;
  if (SpawnDetached("xdg-open", {address})) return true;
  LogLine("the desktop's browser could not be started (xdg-open) for " + AddressForLog(address));
  return false;
}

}  // namespace cv
