// ClipvaneAgent: the tray program that keeps the download schedule. One runs per
// user; a second start brings the first one's window forward and ends. With a display
// it shows its tray icon and asks the daily question; without one it keeps the
// schedule all the same.
#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "agent/agent_process.h"
#include "agent/main_program.h"
#include "agent/ui/agent_app.h"
#include "platform/folders.h"
#include "platform/log.h"

namespace {

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  cv::HoldSignals(cv::AgentTerminationSignals());
  // The user's language for dates and texts; numbers keep the point the files use.
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C");
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  cv::LoadAgentStrings();
  auto instance = cv::AgentInstance::Acquire();
  if (!instance) {
    cv::ActivateRunningAgent();
    // Nothing here needs a clean exit: a signal held meanwhile ends this one now.
    cv::ReleaseSignals(cv::AgentTerminationSignals());
    return 0;
  }
  cv::InitDataFolder();
  cv::ChannelMainProgram main(cv::ProgramFolder());
  if (HasDisplay()) {
    if (const auto code = cv::RunAgentWithWindows(*instance, main, arguments, argv[0])) return *code;
  }
  cv::LogLine("without a display the agent keeps the schedule, with no tray icon and no daily question");
  return cv::RunHeadlessAgent(*instance, main, arguments);
}
