/*
 * Sends web addresses to the desktop's default browser, whatever view is passed, and forwards
 * reload and stop to an embedded view, doing nothing when it is null.
 */
#include "app/ui/browser_wx.h"

#include <wx/utils.h>
#include <wx/webview.h>

#include "pages/browser_pages.h"
#include "platform/log.h"

namespace cv {

bool BrowserOpenInNewWindow(wxWebView*, const std::string& url) {
  if (!IsWebAddress(url)) {
    LogLine("not opened in the browser (not a web address): " + url);
    return false;
  }
  return wxLaunchDefaultBrowser(wxString::FromUTF8(url), wxBROWSER_NEW_WINDOW);
}

void BrowserRefresh(wxWebView* view) {
  if (view) view->Reload();
}

void BrowserStop(wxWebView* view) {
  if (view) view->Stop();
}

}  // namespace cv
