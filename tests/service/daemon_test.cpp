// ClipvaneService as systemd runs it, with a notify socket of the test's own: the
// readiness and status datagrams, SIGHUP (restart with the settings re-read),
// SIGUSR1/SIGUSR2 (pause, continue), SIGTERM, and a start that fails.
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
#include "platform/folders.h"
#include "platform/settings_store.h"
#include "service/server_settings.h"
#include "service/site_helpers.h"
#include "service_fixture.h"

extern char** environ;

namespace cv {
namespace {

class DaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    dir_ = PrivateTempFolder() + "daemon-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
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
  static uint32_t FreePort() {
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

  void Spawn(std::vector<std::string> args, bool withNotify = true) {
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
    ASSERT_EQ(::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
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

TEST_F(DaemonTest, ReportsReadinessRestartsOnHupPausesAndStops) {
  Spawn({"-settings=" + settings_, "-logdir=" + dir_ + "/logs"});
  const std::string ready = WaitFor("READY=1");
  EXPECT_NE(ready.find("STATUS=Listening on 127.0.0.1:" + std::to_string(Port())), std::string::npos) << ready;
  EXPECT_NE(ready.find("MAINPID=" + std::to_string(pid_)), std::string::npos);
  EXPECT_EQ(BodyOf(RawRequest(Port(), "GET /a.htm HTTP/1.0\r\n\r\n")), "page");

  store_->Set(kServerKey, "bgColor", RegValue::Dword(0x000001));
  ::kill(pid_, SIGHUP);
  EXPECT_NE(WaitFor("RELOADING=1"), "");
  EXPECT_NE(WaitFor("READY=1").find("STATUS=Listening"), std::string::npos);
  EXPECT_NE(BodyOf(RawRequest(Port(), "GET /top.htm HTTP/1.0\r\n\r\n")).find("#010000"), std::string::npos);

  ::kill(pid_, SIGUSR1);
  WaitFor("STATUS=Paused");
  EXPECT_EQ(RawRequest(Port(), "GET /a.htm HTTP/1.0\r\n\r\n"), "connect failed");
  ::kill(pid_, SIGUSR2);
  WaitFor("STATUS=Listening");
  EXPECT_EQ(BodyOf(RawRequest(Port(), "GET /a.htm HTTP/1.0\r\n\r\n")), "page");

  ::kill(pid_, SIGTERM);
  EXPECT_NE(WaitFor("STOPPING=1"), "");
  EXPECT_EQ(WaitExit(), 0);
  EXPECT_NE(ReadWholeFile(dir_ + "/logs/server.log")->find("\"GET\" - 200"), std::string::npos);
}

TEST_F(DaemonTest, AFailedStartIsReportedAsAFailure) {
  store_->Set(kServerKey, "WebRoot", RegValue::Str(dir_ + "/missing"));
  Spawn({"-settings=" + settings_});
  EXPECT_NE(WaitFor("STATUS=Cannot start").find("missing"), std::string::npos);
  EXPECT_EQ(WaitExit(), 1);
}

TEST_F(DaemonTest, APortInUseIsAFailedStart) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  socklen_t len = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  store_->Set(kServerKey, "Port", RegValue::Dword(ntohs(sa.sin_port)));
  Spawn({"-settings=" + settings_});
  EXPECT_NE(WaitFor("STATUS=Cannot start").find("Bind"), std::string::npos);
  EXPECT_EQ(WaitExit(), 1);
  ::close(fd);
}

TEST_F(DaemonTest, WithoutSystemdOrASwitchItEndsAtOnce) {
  Spawn({"-settings=" + settings_, "install"}, false);  // a word without a sign is no switch
  EXPECT_EQ(WaitExit(), 1);
  Spawn({"/HELP"}, false);
  EXPECT_EQ(WaitExit(), 0);
}

}  // namespace
}  // namespace cv
