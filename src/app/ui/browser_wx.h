// Three calls on an embedded web view that the article list, the article pane and the
// frame's commands share: open an address in a new browser window (the desktop's
// browser), reload, stop.
#pragma once
#include <string>

class wxWebView;

namespace cv {

// Hands a web address to the desktop's browser; anything but http and https is
// refused (logged). False when nothing was opened.
bool BrowserOpenInNewWindow(wxWebView* view, const std::string& url);
void BrowserRefresh(wxWebView* view);
void BrowserStop(wxWebView* view);

}  // namespace cv
