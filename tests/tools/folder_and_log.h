// What a test reads back after a program ran: the files below a folder with their
// bytes (to show that a run left a folder as it was, and what it changed), and the
// lines of the program's log.
#pragma once
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/files.h"

namespace cv::test {

// The files below a folder with their bytes (none when the folder is missing).
inline std::map<std::string, std::string> FolderBytes(const std::string& folder) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (auto e = std::filesystem::recursive_directory_iterator(folder, error);
       !error && e != std::filesystem::recursive_directory_iterator(); e.increment(error))
    if (e->is_regular_file()) files[e->path().string()] = ReadWholeFile(e->path().string()).value_or("<unreadable>");
  return files;
}

// The files of `after` that are new or differ from `before`, and those gone.
inline std::vector<std::string> ChangedFiles(const std::map<std::string, std::string>& before,
                                             const std::map<std::string, std::string>& after) {
  std::vector<std::string> changed;
  for (const auto& [name, bytes] : after) {
    const auto was = before.find(name);
    if (was == before.end()) changed.push_back("new " + name);
    else if (was->second != bytes) changed.push_back("changed " + name);
  }
  for (const auto& [name, bytes] : before)
    if (after.count(name) == 0) changed.push_back("gone " + name);
  return changed;
}

// The lines of a log, empty ones left out.
inline std::vector<std::string> LogLines(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace cv::test
