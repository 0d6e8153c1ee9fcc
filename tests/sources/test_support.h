// Helpers shared by the tests of the sources subsystem.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "platform/folders.h"

namespace cv::test {

inline std::string FixturePath(const std::string& name) { return std::string(CV_FIXTURES_DIR) + "/sources/" + name; }

inline std::string Fixture(const std::string& name) {
  const auto text = ReadWholeFile(FixturePath(name));
  EXPECT_TRUE(text) << name;
  return text.value_or("");
}

// A fresh folder (trailing slash) for the running test.
inline std::string TestFolder() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  const std::string dir = PrivateTempFolder() + "sources_tests/" + name + "/";
  std::string cmd = "rm -rf '" + dir + "'";
  (void)!std::system(cmd.c_str());
  MakeDirs(dir);
  return dir;
}

}  // namespace cv::test
