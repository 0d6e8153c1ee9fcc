// Settings, data, cache, secrets and the single-instance channel of a test program's
// own, whoever runs it: the program it starts again as the Clipvane program takes them
// over, and meets no Clipvane of another test run on the same machine.
#pragma once
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/folders.h"

namespace cv::test {

// Points the XDG folders of this process (and so of the programs it starts) into a
// folder "<name>/" of its private temporary folder, the runtime folder (where the
// programs' channel lives) too, and keeps secrets in a file.
inline void UsePrivateProgramHome(const std::string& name) {
  const std::string home = PrivateTempFolder() + name + "/";
  for (const char* sub : {"config", "data", "cache", "run"}) MakeDirs(home + sub, 0700);
  ::setenv("XDG_CONFIG_HOME", (home + "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home + "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home + "cache").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (home + "run").c_str(), 1);
  ::setenv("CLIPVANE_SECRET_BACKEND", "file", 1);
}

}  // namespace cv::test
