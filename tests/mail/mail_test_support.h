// What the mail tests share: prompts that record what they were asked, files in a
// folder of the test's own, and the readback of a message by Python's email package.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/prompts.h"
#include "../tools/mime_readback.h"

namespace cv::testing {

// Headless answers, with every message box kept.
class RecordingPrompts : public HeadlessPrompts {
 public:
  RecordingPrompts() { InstallPrompts(this); }
  ~RecordingPrompts() override { InstallPrompts(nullptr); }
  // Somebody is at the screen (the questions are still answered as recorded).
  bool present = false;
  bool Unattended() const override { return !present; }
  int Message(const MessageRequest& request) override {
    std::lock_guard<std::mutex> lock(mutex_);
    boxes_.push_back(request);
    return SafeAnswerOf(request);
  }
  std::vector<MessageRequest> Boxes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return boxes_;
  }
  int waitsOpened = 0;
  std::unique_ptr<WaitWindow> OpenWait(WaitKind kind, const std::string& text) override {
    ++waitsOpened;
    return HeadlessPrompts::OpenWait(kind, text);
  }

 private:
  std::mutex mutex_;
  std::vector<MessageRequest> boxes_;
};

// A fresh folder of the test's own (trailing slash).
inline std::string TestFolder(const std::string& name) {
  const std::string dir = PrivateTempFolder() + "mail-tests/" + name + "/";
  std::string command = "rm -rf '" + dir + "'";
  if (std::system(command.c_str()) != 0) ADD_FAILURE() << command;
  EXPECT_TRUE(MakeDirs(dir));
  return dir;
}

inline std::string WriteTestFile(const std::string& dir, const std::string& name, const std::string& bytes) {
  const std::string path = dir + name;
  EXPECT_TRUE(WriteFileAtomic(path, bytes));
  return path;
}


// The lines of tests/tools/mime_readback.py for the message text, split at tabs.
inline std::vector<std::vector<std::string>> ReadBackMessage(const std::string& message, const std::string& dir) {
  const std::string path = dir + "readback.eml";
  EXPECT_TRUE(WriteFileAtomic(path, message));
  return ReadBackMimeFile(path);
}

inline std::vector<std::vector<std::string>> LinesOf(const std::vector<std::vector<std::string>>& lines,
                                                     const std::string& kind) {
  std::vector<std::vector<std::string>> out;
  for (const auto& l : lines)
    if (!l.empty() && l[0] == kind) out.push_back(l);
  return out;
}

}  // namespace cv::testing
