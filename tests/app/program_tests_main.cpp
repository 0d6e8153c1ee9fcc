// The main of the tests that start the program as a process of its own. Started as
// "<this test> --program-on <seconds> <arguments...>" it is the program itself, as
// Clipvane's own main runs it, on a clock that starts at <seconds> (seconds since
// 1970) and moves on with the real one: a test runs the program several times on one
// day of its choice, whatever the wall clock says.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/run_controller.h"
#include "app/shell_context.h"
#include "store/clock.h"

namespace {

int RunProgramOn(int64_t start, const std::vector<std::string>& arguments) {
  const auto began = std::chrono::steady_clock::now();
  cv::SetClock([start, began] {
    return start + std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began).count();
  });
  const cv::CommandLine line = cv::ParseCommandLine(arguments);
  cv::InstallDownloadRunController();
  // Only the unattended run needs no display.
  if (cv::ModeOf(line) != cv::StartMode::kUnattended) return 3;
  return cv::RunUnattendedProcess(line);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--program-on")
    return RunProgramOn(std::strtoll(argv[2], nullptr, 10), std::vector<std::string>(argv + 3, argv + argc));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
