// Helpers shared by the tests of the retrieval subsystem.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/folders.h"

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

}  // namespace cv::test
