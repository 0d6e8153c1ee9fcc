// A MIME message read back by an independent parser: tests/tools/mime_readback.py
// (Python's email package, strict default policy) prints one tab-separated line per
// part or defect; the tests compare those fields. Content is printed as lowercase hex.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace cv::testing {

// Bytes as mime_readback.py prints content: lowercase hex, "-" for none.
inline std::string HexOf(std::string_view bytes) {
  static const char* const digits = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    out += digits[static_cast<unsigned char>(c) >> 4];
    out += digits[static_cast<unsigned char>(c) & 15];
  }
  return out.empty() ? "-" : out;
}

// The lines mime_readback.py prints for the message file at `path`, split at tabs.
inline std::vector<std::vector<std::string>> ReadBackMimeFile(const std::string& path) {
  const std::string command = "python3 " CV_TEST_TOOLS_DIR "/mime_readback.py '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  size_t n;
  while (pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  EXPECT_EQ(pipe ? pclose(pipe) : -1, 0) << output;
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string f; std::getline(split, f, '\t');) fields.push_back(f);
    lines.push_back(fields);
  }
  return lines;
}

}  // namespace cv::testing
