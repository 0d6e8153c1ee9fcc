#include "service/port_lock.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace cv {
namespace {

std::string UserName(uid_t uid) {
  passwd entry{}, *found = nullptr;
  std::vector<char> buf(4096);
  if (::getpwuid_r(uid, &entry, buf.data(), buf.size(), &found) == 0 && found) return found->pw_name;
  return "uid " + std::to_string(uid);
}

// A real folder (no link) of `uid` that neither its group nor others may write.
bool OwnFolder(const std::string& folder, uid_t uid) {
  struct stat st {};
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The process that holds the lock on the file open as `fd`, as the system lists its
// locks; 0 when it does not say.
long LockHolder(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return 0;
  char inode[64];
  std::snprintf(inode, sizeof inode, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    // "1: FLOCK  ADVISORY  WRITE 1234 00:1a:5678 0 EOF"
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid, id;
    if (fields >> number >> kind >> mode >> access >> pid >> id && kind == "FLOCK" && id == inode)
      return std::strtol(pid.c_str(), nullptr, 10);
  }
  return 0;
}

}  // namespace

std::string PortLockFolder(std::string* error, const std::string& root) {
  const uid_t uid = ::geteuid();
  const std::string uidText = std::to_string(uid);
  std::vector<std::pair<std::string, bool>> candidates;  // the folder, and whether it is made when missing
  candidates.emplace_back(root + "/run/clipvane", false);
  if (uid == 0) candidates.emplace_back(root + "/run/clipvane-service", true);
  candidates.emplace_back(root + "/run/user/" + uidText, false);
  candidates.emplace_back(root + "/tmp/clipvane-service-" + uidText, true);
  for (const auto& [folder, made] : candidates) {
    if (made) ::mkdir(folder.c_str(), 0700);
    if (OwnFolder(folder, uid)) return folder;
    struct stat st {};
    if (made && error) {
      if (::lstat(folder.c_str(), &st) != 0)
        *error = "the folder " + folder + " for the lock of the port cannot be made: " + std::strerror(errno);
      else if (st.st_uid != uid)
        *error = "the folder " + folder + " for the lock of the port belongs to " + UserName(st.st_uid) + ", not to " +
                 UserName(uid);
      else
        *error = "the folder " + folder + " for the lock of the port is not a folder that only " + UserName(uid) +
                 " may write";
    }
  }
  return {};
}

std::string PortLockPath(uint16_t port, std::string* error) {
  const std::string folder = PortLockFolder(error);
  return folder.empty() ? folder : folder + "/port-" + std::to_string(port) + ".lock";
}

bool PortLock::Take(uint16_t port, std::string& error) {
  Release();
  const std::string path = PortLockPath(port, &error);
  if (path.empty()) return false;
  // The holder before may remove the file between this open and this lock: the lock
  // counts only on the file that stands there now.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      error = "cannot open " + path + ", the lock of port " + std::to_string(port) + ": " + std::strerror(errno);
      return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int why = errno;
      if (why == EWOULDBLOCK) {
        const long holder = LockHolder(fd);
        error = "port " + std::to_string(port) + " is in use by another ClipvaneService of " +
                UserName(::geteuid()) + (holder > 0 ? " (process " + std::to_string(holder) + ")" : std::string()) +
                ", which holds " + path;
      } else {
        error = "cannot lock " + path + ", the lock of port " + std::to_string(port) + ": " + std::strerror(why);
      }
      ::close(fd);
      return false;
    }
    struct stat mine {}, there {};
    if (::fstat(fd, &mine) == 0 && ::stat(path.c_str(), &there) == 0 && mine.st_dev == there.st_dev &&
        mine.st_ino == there.st_ino) {
      fd_ = fd;
      path_ = path;
      return true;
    }
    ::close(fd);
  }
  error = "cannot take " + path + ", the lock of port " + std::to_string(port) + ": it keeps being replaced";
  return false;
}

void PortLock::Release() {
  if (fd_ < 0) return;
  // Removed while still held, so that whoever takes the lock next finds the file gone
  // or a new one, never this one unlocked; only while the name still leads to the file
  // this lock holds (one that took its place is another's).
  struct stat mine {}, there {};
  if (::fstat(fd_, &mine) == 0 && ::stat(path_.c_str(), &there) == 0 && mine.st_dev == there.st_dev &&
      mine.st_ino == there.st_ino)
    ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
  path_.clear();
}

}  // namespace cv
