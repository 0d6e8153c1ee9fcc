// ClipvaneService as systemd runs it, with a notify socket of the test's own: the
// readiness and status datagrams, SIGHUP (restart with the settings re-read),
// SIGUSR1/SIGUSR2 (pause, continue), SIGTERM, and a start that fails.
#include "service_process.h"

#include <sys/stat.h>

#include "platform/files.h"
#include "other_user.h"
#include "service/port_lock.h"
#include "service/service_shell.h"

namespace cv {
namespace {

class DaemonTest : public ServiceProcessTest {};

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

// The port's lock, as the program takes it under systemd and in the foreground: a
// process of another user that holds the abstract name the service used to take (and
// tries the lock) no longer keeps it from starting (before: "Cannot start: Bind
// 127.0.0.1:<port>: Address already in use" while nothing listened there); a second
// service of the same user on the port, run in the foreground, ends with exit 1 and
// says which process holds the port's lock.
TEST_F(DaemonTest, OnlyAnotherServiceOfTheSameUserKeepsItOffItsPortAndItIsNamed) {
  if (::geteuid() != 0) GTEST_SKIP() << "playing another user needs root";
  std::string error;
  const std::string lockPath = PortLockPath(Port(), &error);
  ASSERT_FALSE(lockPath.empty()) << error;
  OtherUsersProcess nobody(Port(), lockPath, OtherUsersProcess::Tries::kNameAndLock);
  ASSERT_EQ(nobody.Result(), 'n');
  Spawn({"-settings=" + settings_, "-logdir=" + dir_ + "/logs"});
  EXPECT_NE(WaitFor("READY=1").find("STATUS=Listening on 127.0.0.1:" + std::to_string(Port())), std::string::npos);
  EXPECT_EQ(BodyOf(RawRequest(Port(), "GET /a.htm HTTP/1.0\r\n\r\n")), "page");

  const pid_t first = pid_;
  pid_ = -1;
  const std::string errors = dir_ + "/second.err";
  Spawn({"-debug", "-settings=" + settings_, "-logdir=" + dir_ + "/logs"}, false, std::nullopt, errors);
  EXPECT_EQ(WaitExit(), 1);
  pid_ = first;
  const auto said = ReadWholeFile(errors);
  ASSERT_TRUE(said);
  EXPECT_NE(said->find("port " + std::to_string(Port()) + " is in use by another ClipvaneService of root (process " +
                       std::to_string(first) + "), which holds " + lockPath),
            std::string::npos)
      << *said;
  EXPECT_EQ(BodyOf(RawRequest(Port(), "GET /a.htm HTTP/1.0\r\n\r\n")), "page");
}

TEST_F(DaemonTest, WithoutSystemdOrASwitchItEndsAtOnce) {
  Spawn({"-settings=" + settings_, "install"}, false);  // a word without a sign is no switch
  EXPECT_EQ(WaitExit(), 1);
  Spawn({"/HELP"}, false);
  EXPECT_EQ(WaitExit(), 0);
}

// The install lets the service through the folder of its settings file and changes
// nothing else there: a shared folder such as /tmp keeps its rights and sticky bit.
TEST(InstallRights, TheSettingsFolderOnlyGainsTheRightToPassThrough) {
  const struct {
    mode_t before, after;
  } cases[] = {{0700, 0711}, {01777, 01777}, {0750, 0751}, {0755, 0755}, {02770, 02771}};
  const std::string base = ::testing::TempDir() + "install-rights/";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    const std::string folder = base + std::to_string(c.before);
    ASSERT_TRUE(MakeDirs(folder));
    ASSERT_EQ(::chmod(folder.c_str(), c.before), 0);
    EXPECT_TRUE(LetTheServiceEnter(folder));
    struct stat st;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.after);
  }
  EXPECT_FALSE(LetTheServiceEnter(base + "missing"));
  RemoveFolderTree(base);
}

}  // namespace
}  // namespace cv
