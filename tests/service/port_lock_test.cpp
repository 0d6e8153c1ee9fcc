// Who may keep the server off its port: another server of the same user (the port's
// group of listening sockets would let it share the port), and a program that really
// listens on the port; never a process of another user that holds a name or a file.
// The test runs as root and plays the other user (nobody) in a child process.
#include <sys/stat.h>

#include <string>

#include "../tools/free_port.h"
#include "other_user.h"
#include "http_server_fixture.h"
#include "service/port_lock.h"
#include "service/service_shell.h"

namespace cv {
namespace {

// Before, the server took an abstract socket name of the port as its lock: a process of
// any user that held the name kept it off the port, with "Address already in use" while
// nothing listened there. Now a process of another user can neither take the lock nor
// keep it from being taken, and only what really holds the port keeps the server off
// it, named as such.
TEST_F(HttpServerTest, AnotherUsersProcessCannotKeepTheServerOffItsPort) {
  if (::geteuid() != 0) GTEST_SKIP() << "playing another user needs root";
  const uint16_t port = test::FreeLoopbackPort();
  std::string error;
  const std::string lockPath = PortLockPath(port, &error);
  ASSERT_FALSE(lockPath.empty()) << error;
  const auto factory = [] { return std::make_unique<PageServer>(); };
  {
    SCOPED_TRACE("nobody holds the name and tries the lock");
    OtherUsersProcess nobody(port, lockPath, OtherUsersProcess::Tries::kNameAndLock);
    ASSERT_EQ(nobody.Result(), 'n');
    HttpServer server(ServerLimits{}, factory);
    ASSERT_TRUE(server.Listen("127.0.0.1", port, error)) << error;
    server.Start();
    EXPECT_EQ(BodyOf(RawRequest(port, "GET /x HTTP/1.0\r\n\r\n")), "page");
    server.Shutdown(std::chrono::seconds(10));
  }
  {
    SCOPED_TRACE("nobody listens on the port");
    OtherUsersProcess nobody(port, lockPath, OtherUsersProcess::Tries::kListen);
    ASSERT_EQ(nobody.Result(), 'l');
    HttpServer server(ServerLimits{}, factory);
    error.clear();
    EXPECT_FALSE(server.Listen("127.0.0.1", port, error));
    EXPECT_EQ(error, "Bind 127.0.0.1:" + std::to_string(port) + ": Address already in use");
  }
}

// Each user's port locks are in a folder that only that user may write, the same one
// for every server of the user: the installed service's runtime folder (which its unit
// has systemd make for its user alone), root's own below /run, the user's session
// folder, else one made private below /tmp. A folder that another user made in its
// place, or that others may write, is never used; when it is the last, the error
// names its owner. (The folders are looked for below a tree of the test's own.)
TEST(PortLockFolders, EachUserHasAFolderThatOnlyItMayWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "playing another user needs root";
  const passwd* nobodyEntry = ::getpwnam("nobody");
  ASSERT_NE(nobodyEntry, nullptr);
  const uid_t nobody = nobodyEntry->pw_uid;
  const std::string tree = ::testing::TempDir() + "port-lock-folders";
  const std::string run = tree + "/run", tmp = tree + "/tmp";
  const std::string service = run + "/clipvane", session = run + "/user/" + std::to_string(nobody);
  const std::string madeTmp = tmp + "/clipvane-service-" + std::to_string(nobody);
  const auto folder = [&](const std::string& path, uid_t owner, mode_t mode) {
    ASSERT_TRUE(MakeDirs(path));
    ASSERT_EQ(::chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  };
  const auto lookAsNobody = [&] {
    return AsNobody([&] {
      std::string error;
      const std::string found = PortLockFolder(&error, tree);
      return found + "|" + error;
    });
  };
  const auto fresh = [&] {
    RemoveFolderTree(tree);
    ASSERT_TRUE(MakeDirs(run + "/user"));
    ASSERT_EQ(::chmod(tree.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(run.c_str(), 0755), 0);
    ASSERT_EQ(::chmod((run + "/user").c_str(), 0755), 0);
    ASSERT_TRUE(MakeDirs(tmp));
    ASSERT_EQ(::chmod(tmp.c_str(), 01777), 0);
  };

  // The unit gives the installed service its runtime folder, its user's alone.
  const std::string unit = ServiceUnitText({"/usr/bin/ClipvaneService", "/etc/clipvane/server-settings",
                                            "/var/lib/clipvane/www", "/etc/clipvane/credential"});
  EXPECT_NE(unit.find("\nRuntimeDirectory=clipvane\nRuntimeDirectoryMode=0700\n"), std::string::npos) << unit;

  fresh();
  EXPECT_EQ(lookAsNobody(), madeTmp + "|") << "none of its own yet: one made private below /tmp";
  struct stat st {};
  ASSERT_EQ(::lstat(madeTmp.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, nobody);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  folder(session, nobody, 0700);
  EXPECT_EQ(lookAsNobody(), session + "|") << "its session folder";
  folder(service, nobody, 0700);
  EXPECT_EQ(lookAsNobody(), service + "|") << "the installed service's runtime folder";
  std::string error;
  EXPECT_EQ(PortLockFolder(&error, tree), run + "/clipvane-service") << "root's own, not the service user's: " << error;
  ASSERT_EQ(::lstat((run + "/clipvane-service").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  fresh();
  folder(service, nobody, 0777);
  folder(madeTmp, 0, 0700);
  EXPECT_EQ(lookAsNobody(), "|the folder " + madeTmp + " for the lock of the port belongs to root, not to nobody")
      << "a folder others may write, and one that root made in its place";
  RemoveFolderTree(tree);
}

}  // namespace
}  // namespace cv
