// What a test that runs the windowed program as a child process and drives it from
// inside shares: a home of the test's own (private_home.h), a status file the test
// reads (each step a line, "stuck: <why>" when the walk cannot go on) and the look-ups
// of the program's windows.
#pragma once
#include <unistd.h>
#include <wx/toplevel.h>
#include <wx/window.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "private_home.h"

namespace cv::test {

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
