// Helpers shared by the tests of the retrieval subsystem.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/files.h"
#include "platform/folders.h"
#include "retrieval/custom_sources.h"

namespace cv::test {

// A fresh, empty folder (trailing slash) for the running test.
inline std::string TestFolder() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  const std::string dir = PrivateTempFolder() + "retrieval_tests/" + name + "/";
  const std::string cmd = "rm -rf '" + dir + "'";
  (void)!std::system(cmd.c_str());
  MakeDirs(dir);
  return dir;
}

// Four bytes, little-endian.
inline std::string Le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}

// One file record of a page package.
inline std::string PackageRecord(const std::string& folder, const std::string& file, const std::string& content) {
  return std::string(1, static_cast<char>(folder.size())) + folder + std::string(1, static_cast<char>(file.size())) +
         file + Le32(static_cast<uint32_t>(content.size())) + content;
}

// The custom source names read afresh from the data folder's file, which holds
// `fileText` (no file for an empty text).
inline void UseCustomNames(const std::string& fileText) {
  std::lock_guard<std::mutex> hold(CustomSourceNamesLock());
  const std::string path = DataFolder() + kCustomSourcesFile;
  if (fileText.empty())
    std::remove(path.c_str());
  else
    ASSERT_TRUE(WriteFileAtomic(path, fileText));
  UnloadCustomSourceNames();
}

}  // namespace cv::test
