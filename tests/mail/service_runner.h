// ClipvaneService run as a program for the publishing tests: a web root and settings
// file of the test's own, the publishing token handed over in the settings (the
// service moves it into its hashed credential at start), a port the system picks,
// and readiness read from a notify socket. The process is killed when the runner goes;
// it can be stopped and started again over the same web root (on another port).
#pragma once
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "free_port.h"
#include "loopback_http.h"
#include "platform/files.h"
#include "spawn_program.h"
#include "platform/settings_store.h"

namespace cv::testing {

class ServiceRunner {
 public:
  // `dir` is a fresh folder of the test's own; the web root is dir + "www".
  explicit ServiceRunner(const std::string& dir) : dir_(dir) { ::signal(SIGPIPE, SIG_IGN); }
  ~ServiceRunner() { Stop(); }

  std::string WebRoot() const { return dir_ + "www"; }
  uint16_t Port() const { return port_; }
  bool Running() const { return pid_ > 0; }
  // The whole reply to a GET of `target`, as a browser of the site gets it.
  std::string Get(const std::string& target) const {
    return RawRequest(port_, "GET " + target + " HTTP/1.0\r\n\r\n");
  }

  // Starts the program; `token` is Base64 of "user:password". With `eventsToStderr`
  // it serves as in the foreground, its events on standard error (see Events).
  void Start(const std::string& token, bool eventsToStderr = false) {
    ASSERT_TRUE(MakeDirs(WebRoot() + "/Articles"));
    ASSERT_TRUE(MakeDirs(dir_ + "logs"));
    const std::string settings = dir_ + "server-settings";
    SettingsStore store(settings);
    port_ = test::FreeLoopbackPort();
    const char* key = "SOFTWARE\\Clipvane\\Server";
    ASSERT_TRUE(store.Set(key, "WebRoot", RegValue::Str(WebRoot())));
    ASSERT_TRUE(store.Set(key, "Port", RegValue::Dword(port_)));
    ASSERT_TRUE(store.Set(key, "Authorization", RegValue::Str(token)));
    ASSERT_TRUE(store.Set(key, "LogEvents", RegValue::Dword(0)));

    notify_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    const std::string notifyPath = dir_ + "notify";
    ::unlink(notifyPath.c_str());
    std::strncpy(sa.sun_path, notifyPath.c_str(), sizeof sa.sun_path - 1);
    ASSERT_EQ(::bind(notify_, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);

    std::vector<std::string> args{"-settings=" + settings, "-logdir=" + dir_ + "logs"};
    if (eventsToStderr) args.push_back("-debug");
    pid_ = test::SpawnProgram(CV_SERVICE_PROGRAM, args,
                              {{"NOTIFY_SOCKET", notifyPath}, {"CREDENTIALS_DIRECTORY", ""}}, dir_ + "service.err");
    ASSERT_GT(pid_, 0);
    for (;;) {
      pollfd p{notify_, POLLIN, 0};
      ASSERT_GT(::poll(&p, 1, 30000), 0) << "the service did not report readiness";
      char buf[4096];
      const ssize_t n = ::recv(notify_, buf, sizeof buf, 0);
      if (n > 0 && std::string(buf, static_cast<size_t>(n)).find("READY=1") != std::string::npos) break;
    }
  }

  // What the service reported on its standard error (its events in the foreground).
  std::string Events() const { return ReadWholeFile(dir_ + "service.err").value_or(""); }
  // The service's request log.
  std::string RequestLog() const { return ReadWholeFile(dir_ + "logs/server.log").value_or(""); }

  void Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (notify_ >= 0) ::close(notify_);
    notify_ = -1;
  }

 private:
  std::string dir_;
  uint16_t port_ = 0;
  int notify_ = -1;
  pid_t pid_ = -1;
};

}  // namespace cv::testing
