// ClipvaneService run as a program for the publishing tests: a web root and settings
// file of the test's own, the publishing token handed over in the settings (the
// service moves it into its hashed credential at start), a port the system picks,
// and readiness read from a notify socket. The process is killed when the runner goes.
#pragma once
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/settings_store.h"

extern char** environ;

namespace cv::testing {

class ServiceRunner {
 public:
  // `dir` is a fresh folder of the test's own; the web root is dir + "www".
  explicit ServiceRunner(const std::string& dir) : dir_(dir) { ::signal(SIGPIPE, SIG_IGN); }
  ~ServiceRunner() { Stop(); }

  std::string WebRoot() const { return dir_ + "www"; }
  uint16_t Port() const { return port_; }

  // Starts the program; `token` is Base64 of "user:password".
  void Start(const std::string& token) {
    ASSERT_TRUE(MakeDirs(WebRoot() + "/Articles"));
    ASSERT_TRUE(MakeDirs(dir_ + "logs"));
    const std::string settings = dir_ + "server-settings";
    SettingsStore store(settings);
    port_ = FreePort();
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

    std::vector<std::string> args{CV_SERVICE_PROGRAM, "-settings=" + settings, "-logdir=" + dir_ + "logs"};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "NOTIFY_SOCKET=", 14) != 0 && std::strncmp(*e, "CREDENTIALS_DIRECTORY=", 22) != 0)
        env.push_back(*e);
    env.push_back("NOTIFY_SOCKET=" + notifyPath);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    for (auto& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    ASSERT_EQ(::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
    for (;;) {
      pollfd p{notify_, POLLIN, 0};
      ASSERT_GT(::poll(&p, 1, 30000), 0) << "the service did not report readiness";
      char buf[4096];
      const ssize_t n = ::recv(notify_, buf, sizeof buf, 0);
      if (n > 0 && std::string(buf, static_cast<size_t>(n)).find("READY=1") != std::string::npos) break;
    }
  }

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
  static uint16_t FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    ::close(fd);
    return ntohs(sa.sin_port);
  }

  std::string dir_;
  uint16_t port_ = 0;
  int notify_ = -1;
  pid_t pid_ = -1;
};

}  // namespace cv::testing
