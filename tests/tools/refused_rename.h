// Renames refused onto chosen files, as a failing disk or a file system that will not
// replace a file refuses them, for tests of what a program does when a file it made
// cannot be put in its place. The C library's rename is wrapped in the program that
// links refused_rename.cpp, or that loads the preload library built from it (armed
// from the environment at its start); every other rename, and every rename while it
// is disarmed, passes straight through.
#pragma once
#include <string>
#include <vector>

namespace cv::test {

// Refuses with `error` every rename whose target path ends with one of `endings`
// ("/ARTICLES.DBF"...); no endings disarms it.
void RefuseRenamesOnto(const std::vector<std::string>& endings, int error);
// The renames refused since the process began.
long RefusedRenames();

// The variable a program started by a test reads the refusal from, when it loads the
// preload library: "<errno>:<ending>[:<ending>...]".
inline constexpr const char* kRefusedRenameVariable = "CV_REFUSED_RENAME";
inline std::string RefusedRenameSetting(const std::vector<std::string>& endings, int error) {
  std::string text = std::to_string(error);
  for (const std::string& e : endings) text += ":" + e;
  return text;
}

}  // namespace cv::test
