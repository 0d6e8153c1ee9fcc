// ClipvaneService: the web publishing service. Reads its command line once, performs
// the chosen command and ends; the service itself runs until systemd stops it.
#include "platform/settings_store.h"
#include "service/service_shell.h"

int main(int argc, char** argv) {
  const cv::ServiceCommandLine line = cv::ParseServiceSwitches(argc, argv);
  if (!line.settingsFile.empty()) cv::SettingsStore::SetRootPath(cv::RegRoot::LocalMachine, line.settingsFile);
  switch (line.command) {
    case cv::ServiceCommand::kInstall: return cv::InstallService(line);
    case cv::ServiceCommand::kRemove: return cv::RemoveService();
    case cv::ServiceCommand::kHelp: cv::CMyService::ShowHelp(); return 0;
    case cv::ServiceCommand::kDebug:
    case cv::ServiceCommand::kRun: return cv::RunService(line);
  }
  return 1;
}
