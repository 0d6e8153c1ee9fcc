// The main program. The command line decides first: an unattended download run
// (DOGO) needs no window and no display; every other mode is the windowed program.
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/run_controller.h"
#include "app/shell_context.h"
#include "app/ui/shell_app.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  const cv::CommandLine line = cv::ParseCommandLine(arguments);
  cv::InstallDownloadRunController();
  if (cv::ModeOf(line) == cv::StartMode::kUnattended) return cv::RunUnattendedProcess(line);
  return cv::RunWindowedProcess(line, argc, argv);
}
