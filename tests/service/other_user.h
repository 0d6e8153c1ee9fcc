// A process of another user (nobody) for the tests, which run as root: one that does
// what it can against a port before the server starts on it, and a function run as
// that user.
#pragma once
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>

namespace cv {

// A process of user nobody that does what it can against `port` before the server
// starts on it, and holds what it got until it is let go.
class OtherUsersProcess {
 public:
  enum class Tries { kNameAndLock, kListen };

  OtherUsersProcess(uint16_t port, const std::string& lockPath, Tries tries) {
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) return;
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    // The abstract socket name "clipvane-service-port-<port>", which has no owner.
    const std::string name = "clipvane-service-port-" + std::to_string(port);
    int told[2], go[2];
    if (::pipe2(told, O_CLOEXEC) != 0 || ::pipe2(go, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(told[0]);
      ::close(go[1]);
      char result = 'u';  // could not become nobody
      if (::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0) {
        result = Try(port, name, lockPath, tries);
      }
      (void)!::write(told[1], &result, 1);
      char wait;
      (void)!::read(go[0], &wait, 1);  // until the test lets it go
      ::_exit(0);
    }
    ::close(told[1]);
    ::close(go[0]);
    go_ = go[1];
    if (pid_ < 0 || ::read(told[0], &result_, 1) != 1) result_ = 0;
    ::close(told[0]);
  }
  ~OtherUsersProcess() {
    if (go_ >= 0) ::close(go_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  // 'n': held the name the server used to take and could not take the lock; 'L': took
  // the lock; 'l': listens on the port; other: failed to do what it tries.
  char Result() const { return result_; }

 private:
  // Only system calls: it runs in the child, between the fork and the end.
  static char Try(uint16_t port, const std::string& name, const std::string& lockPath, Tries tries) {
    if (tries == Tries::kListen) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      const int one = 1;
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_port = htons(port);
      sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      return ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && ::listen(fd, 1) == 0 ? 'l' : 'x';
    }
    const int held = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::memcpy(sa.sun_path + 1, name.data(), name.size());
    const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(held, reinterpret_cast<sockaddr*>(&sa), len) != 0 || ::listen(held, 1) != 0) return 'x';
    // The lock itself, made or opened, and taken.
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT, 0666);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) return 'L';
    return 'n';
  }

  pid_t pid_ = -1;
  int go_ = -1;
  char result_ = 0;
};

inline // What `what` gives when run by user nobody, in a child process (forked while the test
// runs no other thread).
std::string AsNobody(const std::function<std::string()>& what) {
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody) return "no user nobody";
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  int told[2];
  if (::pipe2(told, O_CLOEXEC) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(told[0]);
    std::string result = "could not become nobody";
    if (::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0) result = what();
    (void)!::write(told[1], result.data(), result.size());
    ::_exit(0);
  }
  ::close(told[1]);
  std::string result;
  char buf[512];
  for (ssize_t n; (n = ::read(told[0], buf, sizeof buf)) > 0;) result.append(buf, static_cast<size_t>(n));
  ::close(told[0]);
  ::waitpid(pid, nullptr, 0);
  return result;
}

}  // namespace cv
