#include "platform/log.h"

#include <cstdio>
#include <mutex>

#include "platform/cp1252.h"

namespace cv {
namespace {

std::mutex g_logMutex;
std::function<void(const std::string&)> g_sink;

}  // namespace

void LogLine(std::string_view text) {
  // Core text is cp1252; words that come from the toolkit, the print server or a
  // library are UTF-8 already, and converting them again would double every accented
  // letter. Text that reads as UTF-8 is kept as it is (cp1252 text with accented
  // letters practically never does).
  std::string line = IsValidUtf8(text) ? std::string(text) : Cp1252ToUtf8(text);
  // One record per call: a line break inside the text would split it for a reader.
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  std::lock_guard lock(g_logMutex);
  if (g_sink) {
    g_sink(line);
    return;
  }
  std::fprintf(stderr, "Clipvane: %s\n", line.c_str());
  std::fflush(stderr);
}

std::function<void(const std::string&)> SetLogSink(std::function<void(const std::string& utf8Line)> sink) {
  std::lock_guard lock(g_logMutex);
  std::swap(g_sink, sink);
  return sink;
}

}  // namespace cv
