/*
 * Runs the web service as a systemd daemon or in the foreground, and installs or removes its unit.
 * RunService prepares the process (signal mask, descriptor limit, log folder) and hands over to
 * ServiceMain, which starts the server and then waits for signals in a loop, calling one handler
 * at a time. Because the handlers run on that one thread, stop_ and paused_ need no lock. Each
 * change of state is told twice: as an event through the current sink and as a status datagram to
 * systemd. Installing writes a unit whose settings match what the running service expects, so the
 * two must be changed together.
 */
#include "service/service_shell.h"

#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/files.h"
#include "platform/settings_store.h"
#include "service/request_log.h"
#include "service/server_control.h"
#include "service/server_settings.h"
#include "service/site_helpers.h"
#include "service/templates.h"

extern char** environ;

namespace cv {
namespace {

constexpr uint32_t kEvStarted = 0x40000001, kEvInstalled = 0x40000002, kEvRemoved = 0x40000003,
                   kEvStopped = 0x40000004, kEvPaused = 0x40000005, kEvContinued = 0x40000006,
                   kEvStartFailed = 0xC000000B;

// Only the start and continue events add the caller's text to their sentence; installed, removed,
// stopped and paused ignore it. Other ids, such as a failed start, give the text unchanged.
std::string EventText(uint32_t id, const std::string& text) {
  switch (id) {
    case kEvStarted: return std::string(kDisplayName) + " started: " + text;
    case kEvInstalled: return std::string(kDisplayName) + " installed";
    case kEvRemoved: return std::string(kDisplayName) + " removed";
    case kEvStopped: return std::string(kDisplayName) + " stopped";
    case kEvPaused: return std::string(kDisplayName) + " paused";
    case kEvContinued: return std::string(kDisplayName) + " continued: " + text;
    default: return text;
  }
}

// Under systemd the events go to syslog, in the foreground to standard error.
class SyslogSink : public EventSink {
 public:
  // openlog keeps the pointer it is given, so the name must outlive the sink; kDisplayName is a
  // string literal and does.
  SyslogSink() { ::openlog(kDisplayName, LOG_PID, LOG_DAEMON); }
  ~SyslogSink() override { ::closelog(); }
  // The text is passed as an argument to "%s", so a percent sign in a path or an error message is
  // printed as it is.
  void Report(EventType type, uint32_t id, const std::string& text) override {
    ::syslog(type == EventType::kError ? LOG_ERR : LOG_INFO, "%s", EventText(id, text).c_str());
  }
};

class StderrSink : public EventSink {
 public:
  void Report(EventType type, uint32_t id, const std::string& text) override {
    std::fprintf(stderr, "%s%s\n", type == EventType::kError ? "error: " : "", EventText(id, text).c_str());
    std::fflush(stderr);
  }
};

// Runs a program found through PATH and waits for it. No shell is involved, so an argument with
// spaces stays one argument. Returns its exit code, or -1 when it could not be started or was
// ended by a signal.
int RunCommand(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  // A signal handler may interrupt the wait; the child is still running then, so the wait is
  // repeated.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ExecutablePath() {
  char buf[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("ClipvaneService");
}

// The command line wins over the LOGS_DIRECTORY variable, which systemd sets because of the unit's
// LogsDirectory line; the fixed folder comes last.
std::string LogFolderFor(const ServiceCommandLine& line) {
  if (!line.logFolder.empty()) return line.logFolder;
  if (const char* dir = std::getenv("LOGS_DIRECTORY"); dir && *dir) return dir;
  return "/var/log/clipvane";
}

// Where the server listens and how many connections it holds, for the start event and
// systemd's status line.
std::string ServingText() {
  return ListeningEndpoint() + ", up to " + std::to_string(ConnectionCap()) + " connections at once (descriptor limit " +
         std::to_string(DescriptorLimit()) + ")";
}

// Starts the web server; a failure goes to the event log and to systemd's status line.
bool StartOrReport(const std::string& failedStatus) {
  // The prefix in failedStatus says which step failed, and the server's own message is appended:
  // "Cannot start: " plus the reason. The caller decides whether the process ends or stays paused.
  std::string error;
  if (StartServer(&error)) return true;
  ReportEvent(EventType::kError, kEvStartFailed, "the web server cannot start: " + error);
  NotifySystemd("STATUS=" + failedStatus + error + "\nERRNO=2");
  return false;
}

// The one list of signals for both blocking in RunService and waiting in ServiceMain. A signal
// handled in the loop but missing here would take its default action, which for these five ends
// the process.
sigset_t ServiceSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2}) sigaddset(&set, s);
  return set;
}

}  // namespace

ServiceCommandLine ParseServiceSwitches(int argc, const char* const* argv) {
  ServiceCommandLine line;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone "-" is too short to be a switch. An argument such as "/etc" passes this test but
    // matches no word below and has no effect.
    if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) continue;
    const std::string word = arg.substr(1);
    if (EqualsNoCase(word, "install")) line.command = ServiceCommand::kInstall;
    else if (EqualsNoCase(word, "remove") || EqualsNoCase(word, "uninstall")) line.command = ServiceCommand::kRemove;
    else if (EqualsNoCase(word, "debug")) line.command = ServiceCommand::kDebug;
    else if (EqualsNoCase(word, "help") || word == "?") line.command = ServiceCommand::kHelp;
    else if (StartsWithNoCase(word, "settings=")) line.settingsFile = word.substr(9);
    else if (StartsWithNoCase(word, "logdir=")) line.logFolder = word.substr(7);
  }
  return line;
}

// Tells systemd about a state by newline-separated assignments such as "READY=1". Callers here
// ignore the result, so the service also works without a notify socket, as in a foreground run.
bool NotifySystemd(const std::string& state) {
  const char* socketName = std::getenv("NOTIFY_SOCKET");
  if (!socketName || !*socketName) return false;
  const std::string name = socketName;
  // The name must be shorter than sun_path, which leaves at least one zero byte of the cleared
  // structure after a file system path.
  if ((name[0] != '/' && name[0] != '@') || name.size() >= sizeof(sockaddr_un::sun_path)) return false;
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  std::memcpy(sa.sun_path, name.data(), name.size());
  if (name[0] == '@') sa.sun_path[0] = '\0';  // abstract namespace
  // The length covers exactly the name, since in the abstract namespace trailing zero bytes would
  // count as part of it. "@abc" adds 4 bytes to the offset of sun_path.
  const socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const ssize_t sent = ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sa), len);
  ::close(fd);
  return sent == static_cast<ssize_t>(state.size());
}

std::string ServiceUnitPath() { return std::string("/etc/systemd/system/") + kServiceName + ".service"; }

// Several lines depend on code elsewhere. Type=notify makes systemd wait for the READY=1 that
// ServiceMain sends, ExecReload sends the SIGHUP that leads to OnReload, and Restart=on-failure
// reacts to exit code 1. The name "authorization" in LoadCredential is the file name
// LoadServiceCredential looks for. Under ProtectSystem=strict the web root needs its
// ReadWritePaths line to be writable, and CAP_NET_BIND_SERVICE lets the unprivileged user listen
// on a port below 1024, such as the default 80.
std::string ServiceUnitText(const UnitOptions& o) {
  return std::string("# ") + kDisplayName + ": written by \"ClipvaneService -install\"; run it again after a change\n"
         "# of WebRoot or of the credential.\n"
         "[Unit]\n"
         "Description=" + kServiceDescription + "\n"
         "After=network-online.target\n"
         "Wants=network-online.target\n\n"
         "[Service]\n"
         "Type=notify\n"
         "NotifyAccess=main\n"
         "ExecStart=" + o.executable + " -settings=" + o.settingsFile + "\n"
         "ExecReload=/bin/kill -HUP $MAINPID\n"
         "LimitNOFILE=" + std::to_string(DescriptorLimitFor(ServerLimits{}.maxConnections)) + "\n"
         "User=" + o.user + "\n"
         "Group=" + o.user + "\n"
         "AmbientCapabilities=CAP_NET_BIND_SERVICE\n"
         "CapabilityBoundingSet=CAP_NET_BIND_SERVICE\n"
         "NoNewPrivileges=yes\n"
         "ProtectSystem=strict\n"
         "ProtectHome=read-only\n"
         "PrivateTmp=yes\n"
         "PrivateDevices=yes\n"
         "ProtectKernelTunables=yes\n"
         "ProtectKernelModules=yes\n"
         "ProtectControlGroups=yes\n"
         "RestrictAddressFamilies=AF_INET AF_UNIX\n"
         "ReadWritePaths=" + o.webRoot + "\n"
         "LogsDirectory=clipvane\n"
         "# The folder of the lock that keeps a second server off the port: the service's user\n"
         "# alone may write it.\n"
         "RuntimeDirectory=clipvane\n"
         "RuntimeDirectoryMode=0700\n"
         "RuntimeDirectoryPreserve=yes\n"
         "LoadCredential=authorization:" + o.credentialFile + "\n"
         "Restart=on-failure\n\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

CMyService::CMyService(bool debug) : debug_(debug) {}
// Detaches the sink that ServiceMain set, so events reported after this object is gone do not
// reach it.
CMyService::~CMyService() { SetEventSink(nullptr); }

void CMyService::ShowHelp() {
  std::printf("%s\nUsage: clipvaneservice [-install | -uninstall | -help]\n", kServiceDescription);
  std::printf("\n  -debug            serve in the foreground (stop with Ctrl+C)\n"
              "  -settings=FILE    settings file (default /etc/clipvane/server-settings)\n"
              "  -logdir=FOLDER    folder of server.log (default /var/log/clipvane)\n");
}

// Returns 1 when the first start or a reload fails, and 0 after a requested stop.
int CMyService::ServiceMain() {
  // Both sinks have static lifetime and so outlive the service object, whose destructor detaches
  // them. The syslog sink is created on first use, so a debug run never opens syslog.
  static StderrSink stderrSink;
  static SyslogSink* syslogSink = nullptr;
  if (debug_) {
    SetEventSink(&stderrSink);
  } else {
    if (!syslogSink) syslogSink = new SyslogSink;
    SetEventSink(syslogSink);
  }
  // The strings are loaded here alone, while OnReload loads the templates again; a reload
  // therefore does not call for the strings a second time.
  LoadServiceStrings();
  LoadTemplates();
  if (!StartOrReport("Cannot start: ")) return 1;
  const std::string serving = ServingText();
  ReportEvent(EventType::kInformation, kEvStarted, "listening on " + serving);
  // Sent after the server has started, because systemd treats the unit as running from READY=1 on.
  NotifySystemd("READY=1\nSTATUS=Listening on " + serving + "\nMAINPID=" + std::to_string(::getpid()));

  const sigset_t set = ServiceSignals();
  while (!stop_) {
    siginfo_t info;
    // Takes one pending signal and runs no handler function. Signals arriving during a handler
    // stay pending until the next turn, and several of the same kind merge into one. An
    // interrupted wait returns -1 and is repeated.
    const int sig = ::sigwaitinfo(&set, &info);
    if (sig < 0) continue;
    switch (sig) {
      case SIGTERM:
      case SIGINT: OnStop(); break;
      case SIGHUP:
        // A failed reload ends the process with 1, as no server is left running.
        if (!OnReload()) return 1;
        break;
      case SIGUSR1: OnPause(); break;
      // The result is not used: if the server cannot start, the process lives on in the paused
      // state and a later SIGUSR2 can try again.
      case SIGUSR2: OnContinue(); break;
      default: break;
    }
  }
  return 0;
}

// Also runs when the service is paused. STOPPING=1 goes out before the wait for the servers, and
// stop_ ends the loop in ServiceMain at its next test.
void CMyService::OnStop() {
  NotifySystemd("STOPPING=1\nSTATUS=Stopping");
  FinishServers(std::chrono::seconds(5));
  ReportEvent(EventType::kInformation, kEvStopped, "");
  stop_ = true;
}

void CMyService::OnPause() {
  // A second SIGUSR1 must not stop the server or report the pause again.
  if (paused_) return;
  StopServer();
  ReportEvent(EventType::kInformation, kEvPaused, "");
  paused_ = true;
  NotifySystemd("STATUS=Paused");
}

// Does nothing when the service is not paused. paused_ is cleared after a successful start, so a
// failure leaves the state ready for another attempt.
bool CMyService::OnContinue() {
  if (!paused_) return true;
  if (!StartOrReport("Paused: cannot start again: ")) return false;
  paused_ = false;
  ReportEvent(EventType::kInformation, kEvContinued, "listening on " + ServingText());
  NotifySystemd("STATUS=Listening on " + ServingText());
  return true;
}

// Stops the server, loads the templates and starts again, with RELOADING=1 before and READY=1
// after, the pair systemd expects around a reload.
bool CMyService::OnReload() {
  NotifySystemd("RELOADING=1\nSTATUS=Reloading");
  StopServer();
  LoadTemplates();
  if (!StartOrReport("Cannot start again: ")) {
    // The caller ends the process after this failure, so the servers are finished here, which
    // OnPause leaves out because its process goes on.
    FinishServers(std::chrono::seconds(5));
    return false;
  }
  // A reload also ends a pause, since the server is now running whatever the state was before.
  paused_ = false;
  NotifySystemd("READY=1\nSTATUS=Listening on " + ServingText());
  ReportEvent(EventType::kInformation, kEvStarted, "listening on " + ServingText());
  return true;
}

int RunService(const ServiceCommandLine& line) {
  const bool debug = line.command == ServiceCommand::kDebug;
  // systemd sets INVOCATION_ID for the services it starts and NOTIFY_SOCKET for those that notify.
  // With neither present, the program was most likely started by hand, so it explains itself and
  // returns 1.
  if (!debug && !std::getenv("NOTIFY_SOCKET") && !std::getenv("INVOCATION_ID")) {
    std::fprintf(stderr, "%s: not started by systemd; use -debug to serve in the foreground, -help for the usage\n",
                 kDisplayName);
    return 1;
  }
  // The signals are taken by the service thread alone: block them before any thread starts.
  const sigset_t set = ServiceSignals();
  // New threads inherit this mask, so none of them is interrupted by these signals. One that
  // arrives during start-up stays pending until ServiceMain waits for it.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // Writing to a connection the client has closed then fails with an error instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  // As many descriptors as the system lets it have (systemd starts a service with a
  // soft limit of 1024 unless its unit says otherwise); the server's connection cap
  // follows the limit.
  RaiseDescriptorLimit();
  StartOptions options;
  options.logFolder = LogFolderFor(line);
  // The options must be in place before ServiceMain starts the server.
  SetStartOptions(options);
  CMyService service(debug);
  return service.ServiceMain();
}

bool LetTheServiceEnter(const std::string& folder) {
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // Mode 0700 becomes 0711: others may pass through the folder but not list it. Mode 1777 already
  // has both bits, so no chmod is made.
  const mode_t wanted = (st.st_mode & 07777) | S_IXGRP | S_IXOTH;
  return wanted == (st.st_mode & 07777) || ::chmod(folder.c_str(), wanted) == 0;
}

// Prepares everything the unit refers to before writing it: the user, the web root, the credential
// file and the rights on the settings. An existing user and a stored WebRoot are kept, so it can
// be run again. The argument is not used, as main has already pointed the settings store at the
// chosen file.
int InstallService(const ServiceCommandLine& line) {
  UnitOptions unit;
  unit.executable = ExecutablePath();
  unit.settingsFile = SettingsStore::ForRoot(RegRoot::LocalMachine).Path();
  unit.credentialFile = CredentialFilePath();
  std::string webRoot = ReadServerString("WebRoot");
  if (webRoot.empty()) webRoot = "/var/lib/clipvane/www";
  while (webRoot.size() > 1 && webRoot.back() == '/') webRoot.pop_back();
  unit.webRoot = webRoot;
  // Without root nothing is changed; the same values are printed as commands to run by hand, along
  // with the whole unit text.
  if (::geteuid() != 0) {
    std::printf("Installing the service needs root. As root, run \"%s -install\" (with the same -settings=),\n"
                "or do by hand what it does:\n\n"
                "  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin %s\n"
                "  mkdir -p %s && chown -R %s:%s %s\n"
                "  touch %s && chmod 600 %s\n"
                "  chgrp %s %s && chmod 640 %s\n"
                "  write %s:\n\n%s\n"
                "  systemctl daemon-reload && systemctl enable %s\n",
                unit.executable.c_str(), unit.user.c_str(), webRoot.c_str(), unit.user.c_str(), unit.user.c_str(),
                webRoot.c_str(), unit.credentialFile.c_str(), unit.credentialFile.c_str(), unit.user.c_str(),
                unit.settingsFile.c_str(), unit.settingsFile.c_str(), ServiceUnitPath().c_str(),
                ServiceUnitText(unit).c_str(), kServiceName);
    return 1;
  }
  (void)line;
  SyslogSink sink;
  SetEventSink(&sink);
  // The user must exist before chown names it below. useradd runs if the lookup finds no such
  // user.
  if (!::getpwnam(unit.user.c_str()) &&
      RunCommand({"useradd", "--system", "--no-create-home", "--home-dir", "/nonexistent", "--shell",
                  "/usr/sbin/nologin", unit.user}) != 0) {
    std::fprintf(stderr, "cannot create the user %s\n", unit.user.c_str());
    return 1;
  }
  auto& store = SettingsStore::ForRoot(RegRoot::LocalMachine);
  // The default is stored so that the running server reads the same folder that the unit makes
  // writable.
  if (ReadServerString("WebRoot").empty()) store.Set(kServerKey, "WebRoot", RegValue::Str(webRoot));
  if (!MakeDirs(JoinPath(webRoot, "Articles")) || RunCommand({"chown", "-R", unit.user + ":" + unit.user, webRoot}) != 0) {
    std::fprintf(stderr, "cannot prepare the web root %s\n", webRoot.c_str());
    return 1;
  }
  // A token left in clear moves into the credential file; the file exists (maybe
  // empty: uploads and administration refused) so systemd can hand it over.
  const CredentialLoad credential = LoadServiceCredential(ReadServerSettings());
  if (!credential.moved.empty()) std::fprintf(stderr, "%s\n", credential.moved.c_str());
  // A credential problem does not stop the installation; the service can still publish pages while
  // uploads and administration are refused.
  if (!credential.error.empty()) std::fprintf(stderr, "warning: %s\n", credential.error.c_str());
  if (!FileExists(unit.credentialFile)) WriteFileAtomic(unit.credentialFile, "", 0600);
  // The settings store makes its folder private; the service must be able to enter it.
  if (const size_t slash = unit.settingsFile.rfind('/'); slash != std::string::npos && slash > 0 &&
      !LetTheServiceEnter(unit.settingsFile.substr(0, slash)))
    std::fprintf(stderr, "warning: the service may not enter %s\n", unit.settingsFile.substr(0, slash).c_str());
  ::chmod(unit.credentialFile.c_str(), 0600);
  // Root keeps ownership and the service's group gets read access, so the service can read its
  // settings but not write the file. This follows the steps above that may change the settings.
  if (const group* g = ::getgrnam(unit.user.c_str())) {
    if (::chown(unit.settingsFile.c_str(), 0, g->gr_gid) != 0 || ::chmod(unit.settingsFile.c_str(), 0640) != 0)
      std::fprintf(stderr, "warning: cannot let the service read %s\n", unit.settingsFile.c_str());
  }
  if (!WriteFileAtomic(ServiceUnitPath(), ServiceUnitText(unit), 0644)) {
    std::fprintf(stderr, "cannot write %s\n", ServiceUnitPath().c_str());
    return 1;
  }
  // systemd must read the new unit before it can enable it. Enabling applies to the next boot and
  // does not start the service now.
  if (RunCommand({"systemctl", "daemon-reload"}) != 0 ||
      RunCommand({"systemctl", "enable", std::string(kServiceName) + ".service"}) != 0) {
    std::fprintf(stderr, "systemctl could not enable %s\n", kServiceName);
    return 1;
  }
  ReportEvent(EventType::kInformation, kEvInstalled, kDisplayName);
  std::printf("%s installed. Start it with: systemctl start %s\n", kDisplayName, kServiceName);
  SetEventSink(nullptr);
  return 0;
}

// Stops the service first and gives up if that fails, leaving the unit in place. The user, the web
// root, the settings and the credential file are not touched.
int RemoveService() {
  if (::geteuid() != 0) {
    std::printf("Removing the service needs root. As root, run \"ClipvaneService -remove\", or:\n\n"
                "  systemctl disable --now %s\n  rm %s\n  systemctl daemon-reload\n",
                kServiceName, ServiceUnitPath().c_str());
    return 1;
  }
  // This sink lives on the stack, so both returns below detach it first.
  SyslogSink sink;
  SetEventSink(&sink);
  const std::string unit = std::string(kServiceName) + ".service";
  // systemctl stop waits for the stopped state (the unit's own stop time-out).
  if (RunCommand({"systemctl", "stop", unit}) != 0) {
    std::fprintf(stderr, "%s did not stop; it is not removed\n", kServiceName);
    SetEventSink(nullptr);
    return 1;
  }
  // Disabling comes before the unit file is deleted, because systemctl reads its [Install] section
  // to find the links to remove. The second daemon-reload makes systemd forget the deleted unit.
  RunCommand({"systemctl", "disable", unit});
  ::unlink(ServiceUnitPath().c_str());
  RunCommand({"systemctl", "daemon-reload"});
  ReportEvent(EventType::kInformation, kEvRemoved, kDisplayName);
  std::printf("%s removed.\n", kDisplayName);
  SetEventSink(nullptr);
  return 0;
}

}  // namespace cv
