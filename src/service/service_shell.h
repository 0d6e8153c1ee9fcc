// The program shell of ClipvaneService: its command line, the daemon that systemd
// runs (readiness and status by the notify socket, stop on SIGTERM, restart with the
// settings re-read on SIGHUP, pause on SIGUSR1 and continue on SIGUSR2), the
// foreground run for debugging, and the install and remove steps that write and
// delete its systemd unit. A start that fails is reported as a failure: exit code 1
// and a status line, never as running.
#pragma once
#include <string>

namespace cv {

inline constexpr const char* kServiceName = "CLIPVANESERVICE";
inline constexpr const char* kDisplayName = "Clipvane NT Service";
inline constexpr const char* kServiceDescription = "Clipdesk Corporate Web Publishing Service";

enum class ServiceCommand { kRun, kInstall, kRemove, kDebug, kHelp };

struct ServiceCommandLine {
  ServiceCommand command = ServiceCommand::kRun;
  std::string settingsFile;  // "-settings=FILE": the settings file instead of the system one
  std::string logFolder;     // "-logdir=FOLDER": where "server.log" goes
};

// Every argument beginning with '-' or '/' is a switch, its word compared without
// regard to case; the last command switch wins; other arguments are ignored.
ServiceCommandLine ParseServiceSwitches(int argc, const char* const* argv);

// Sends one datagram to systemd's notify socket ($NOTIFY_SOCKET, a path or an
// abstract name starting with '@'). False when there is no socket or the send fails.
bool NotifySystemd(const std::string& state);

struct UnitOptions {
  std::string executable;
  std::string settingsFile;
  std::string webRoot;
  std::string credentialFile;
  std::string user = "clipvane";
};
// The systemd unit of the service.
std::string ServiceUnitText(const UnitOptions& options);
// Lets the service's user pass through the folder of its settings file: adds only the
// search rights of group and others, never takes a right away, so a shared folder
// (/tmp, a home) keeps its mode and sticky bit. False when the folder cannot be read
// or changed.
bool LetTheServiceEnter(const std::string& folder);
std::string ServiceUnitPath();  // /etc/systemd/system/CLIPVANESERVICE.service

class CMyService {
 public:
  explicit CMyService(bool debug);
  ~CMyService();
  // Starts the server and serves until SIGTERM or SIGINT; returns the exit code.
  int ServiceMain();
  void OnStop();
  void OnPause();
  // False when the server could not start again (the service stays paused).
  bool OnContinue();
  // Restarts the server with the settings and templates read anew.
  bool OnReload();
  static void ShowHelp();

 private:
  bool debug_;
  bool stop_ = false;
  bool paused_ = false;
};

// The switches' commands; each returns the program's exit code.
int InstallService(const ServiceCommandLine& line);
int RemoveService();
int RunService(const ServiceCommandLine& line);

}  // namespace cv
