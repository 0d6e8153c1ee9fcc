// The toolkit's own consistency checks (its assertions) in the programs. A failed
// check means a fault of the program, not something the user can answer: it goes to
// the program's log with where it happened, and the program goes on; the toolkit's
// assertion window (English, with a "Stop" that ends the program) is never shown.
// Header-only, for the windowed programs.
#pragma once
#include <wx/debug.h>
#include <wx/string.h>

#include <string>

#include "platform/cp1252.h"
#include "platform/log.h"

namespace cv {

inline void LogToolkitAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                             const wxString& msg) {
  std::string text = "toolkit check failed in " + std::string(func.utf8_str()) + " (" + std::string(file.utf8_str()) +
                     ":" + std::to_string(line) + "): " + std::string(cond.utf8_str());
  if (!msg.empty()) text += ": " + std::string(msg.utf8_str());
  LogLine(Utf8ToCp1252(text));
}

// Installed before the toolkit starts; returns the handler it replaced.
inline wxAssertHandler_t RouteToolkitAssertsToLog() { return wxSetAssertHandler(LogToolkitAssert); }

}  // namespace cv
