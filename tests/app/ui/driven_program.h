// What a test that runs the windowed program as a child process and drives it from
// inside shares: a home of the test's own, a status file the test reads (each step a
// line, "stuck: <why>" when the walk cannot go on) and the look-ups of the program's
// windows.
#pragma once
#include <unistd.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/files.h"
#include "platform/folders.h"

namespace cv::test {

// Settings, data and secrets of the test's own, in `name` under the private temporary
// folder (the program started from the test takes them over), whoever runs it.
inline void UseOwnHome(const std::string& name) {
  const std::string home = PrivateTempFolder() + name + "/";
  for (const char* sub : {"config", "data", "cache"}) MakeDirs(home + sub, 0700);
  ::setenv("XDG_CONFIG_HOME", (home + "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home + "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home + "cache").c_str(), 1);
  ::setenv("CLIPVANE_SECRET_BACKEND", "file", 1);
}

// Appends a line to the status file the test reads.
inline void Status(const std::string& file, const std::string& line) {
  std::ofstream(file, std::ios::app) << line << "\n";
}

// Says where the driven program got stuck and ends it; the test reads the reason.
[[noreturn]] inline void Stuck(const std::string& file, const std::string& why) {
  Status(file, "stuck: " + why);
  ::_exit(3);
}

template <class T>
T* FindChild(wxWindow* window) {
  if (!window) return nullptr;
  if (auto* found = dynamic_cast<T*>(window)) return found;
  for (wxWindow* child : window->GetChildren())
    if (T* found = FindChild<T>(child)) return found;
  return nullptr;
}

template <class T>
T* ShownTopLevel() {
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* t = dynamic_cast<T*>(w); t && t->IsShown()) return t;
  return nullptr;
}

}  // namespace cv::test
