// Handing a web address to the desktop's browser: "xdg-open" from the PATH, started
// with the address as its only argument (no shell), and reaped in the background so
// that a browser that keeps xdg-open waiting holds nothing of the program.
#pragma once
#include <string>

namespace cv {

// Starts "xdg-open" with an http or https address; false when the address is no web
// address, is longer than kMaxWebAddressLength, or the program could not be started
// (logged, the address cut short).
bool OpenInDesktopBrowser(const std::string& address);

}  // namespace cv
