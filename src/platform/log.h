// One line of the program's own log. The main program keeps no log file: a line goes
// to standard error (which the desktop session or the agent's journal keeps), so that
// an unattended process that decided something on the user's behalf says what and why.
// Text is core text (cp1252) and is written as UTF-8; text that is UTF-8 already
// (the toolkit's or a server's words) is written as it is, never converted twice.
#pragma once
#include <functional>
#include <string>
#include <string_view>

namespace cv {

// Writes "Clipvane: <text>" as one line to the installed sink (standard error by default).
void LogLine(std::string_view text);

// Replaces the sink (tests); null puts standard error back. Returns the sink it replaced.
std::function<void(const std::string&)> SetLogSink(std::function<void(const std::string& utf8Line)> sink);

}  // namespace cv
