// ClipvaneService run as a program, as systemd runs it: a web root, settings file and
// log folder of the test's own, a notify socket the test reads the readiness and
// status datagrams from, and the process itself, killed when the test ends.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../tools/free_port.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/settings_store.h"
#include "service/server_settings.h"
#include "service/site_helpers.h"
#include "service_fixture.h"

extern char** environ;

namespace cv {

class ServiceProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    dir_ = PrivateTempFolder() + ::testing::UnitTest::GetInstance()->current_test_suite()->name() + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    RemoveFolderTree(dir_);
    ASSERT_TRUE(MakeDirs(dir_ + "/www/Articles"));
    ASSERT_TRUE(MakeDirs(dir_ + "/logs"));
    ASSERT_TRUE(WriteFileAtomic(dir_ + "/www/a.htm", "page"));
    settings_ = dir_ + "/server-settings";
    store_ = std::make_unique<SettingsStore>(settings_);
    store_->Set(kServerKey, "WebRoot", RegValue::Str(dir_ + "/www"));
    store_->Set(kServerKey, "Port", RegValue::Dword(FreePort()));
    notify_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    notifyPath_ = dir_ + "/notify";
    std::strncpy(sa.sun_path, notifyPath_.c_str(), sizeof sa.sun_path - 1);
    ASSERT_EQ(::bind(notify_, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(notify_);
    RemoveFolderTree(dir_);
  }

  // A port the system has just handed out and taken back.
  static uint32_t FreePort() { return test::FreeLoopbackPort(); }

  // `descriptors`: the soft and hard limits of open files the program starts with
  // (none: the test's own). `errorsTo`: a file for its standard error (empty: the test's).
  void Spawn(std::vector<std::string> args, bool withNotify = true, std::optional<rlimit> descriptors = {},
             const std::string& errorsTo = "") {
    args.insert(args.begin(), CV_SERVICE_PROGRAM);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "NOTIFY_SOCKET=", 14) != 0 && std::strncmp(*e, "INVOCATION_ID=", 14) != 0 &&
          std::strncmp(*e, "LOGS_DIRECTORY=", 15) != 0 && std::strncmp(*e, "CREDENTIALS_DIRECTORY=", 22) != 0)
        env.push_back(*e);
    if (withNotify) env.push_back("NOTIFY_SOCKET=" + notifyPath_);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    for (auto& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const int errors = errorsTo.empty() ? -1 : ::open(errorsTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (!descriptors && errors < 0) {
      ASSERT_EQ(::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
      return;
    }
    // The limit and the standard error are set in the child between fork and exec (only
    // system calls there).
    const rlimit limit = descriptors.value_or(rlimit{RLIM_INFINITY, RLIM_INFINITY});
    const bool setLimit = descriptors.has_value();
    pid_ = ::fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      if ((errors < 0 || ::dup2(errors, 2) == 2) && (!setLimit || ::setrlimit(RLIMIT_NOFILE, &limit) == 0))
        ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    if (errors >= 0) ::close(errors);
  }

  // The next datagram that holds `word`, within a generous deadline.
  std::string WaitFor(const std::string& word) {
    for (;;) {
      pollfd p{notify_, POLLIN, 0};
      if (::poll(&p, 1, 30000) <= 0) return "timeout waiting for " + word;
      char buf[4096];
      const ssize_t n = ::recv(notify_, buf, sizeof buf, 0);
      if (n <= 0) continue;
      const std::string message(buf, static_cast<size_t>(n));
      if (message.find(word) != std::string::npos) return message;
    }
  }

  int WaitExit() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  uint16_t Port() { return static_cast<uint16_t>(DwordOf("Port")); }
  uint32_t DwordOf(const char* name) {
    const auto v = store_->Get(kServerKey, name);
    uint32_t d = 0;
    for (size_t k = 0; v && k < 4; ++k) d |= static_cast<uint32_t>(static_cast<unsigned char>(v->bytes[k])) << (8 * k);
    return d;
  }

  std::string dir_, settings_, notifyPath_;
  std::unique_ptr<SettingsStore> store_;
  int notify_ = -1;
  pid_t pid_ = -1;
};

}  // namespace cv
