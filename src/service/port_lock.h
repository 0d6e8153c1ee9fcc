// The lock that keeps a second server off a port. The port's group of listening
// sockets lets in any program of the same user that asks to share the port (the system
// lets no other user share it), so the servers of one user keep off each other's ports
// with a file lock of the port's own, in a folder that only that user may write: no
// other user can take it or keep it from being taken, and the system frees it when its
// holder closes it or ends.
//
// The folder, the first of these that is the user's own (a real folder, that neither
// its group nor others may write): "/run/clipvane" (the installed service's, which
// systemd makes for it), for root "/run/clipvane-service", "/run/user/<uid>" (the
// user's session folder), else "/tmp/clipvane-service-<uid>". The last two are made
// when missing, private to the user.
#pragma once
#include <cstdint>
#include <string>

namespace cv {

// The folder of the calling user's port locks; "" with `error` when there is none it
// may use. `root`: the folders are looked for below it instead of below "/" (tests).
std::string PortLockFolder(std::string* error = nullptr, const std::string& root = "");
// The lock file of `port` in that folder; "" with `error` when there is none.
std::string PortLockPath(uint16_t port, std::string* error = nullptr);

class PortLock {
 public:
  PortLock() = default;
  ~PortLock() { Release(); }
  PortLock(const PortLock&) = delete;
  PortLock& operator=(const PortLock&) = delete;

  // Takes the lock of `port`. False with `error` when another server holds it (naming
  // the lock and, where the system tells, the process that holds it), or when there is
  // no folder for it.
  bool Take(uint16_t port, std::string& error);
  // Gives the lock up and removes its file.
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace cv
