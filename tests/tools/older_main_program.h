// A main program of a version that does not know the data folder question: it listens
// on the main endpoint, reads each message and closes the connection without an
// answer, as the channel does with a message of a kind it does not know.
#pragma once
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "platform/local_channel.h"

namespace cv::test {

class OlderMainProgram {
 public:
  OlderMainProgram() {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path_ = EndpointSocketPath(kMainEndpoint);
    ::unlink(path_.c_str());
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path_.c_str());
    up_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 8) == 0;
    if (!up_) return;
    thread_ = std::thread([this] {
      for (;;) {
        const int client = ::accept(fd_, nullptr, nullptr);
        if (client < 0) return;  // the listening socket was shut down
        char buf[512];
        [[maybe_unused]] const ssize_t n = ::read(client, buf, sizeof buf);
        ::close(client);
      }
    });
  }
  ~OlderMainProgram() {
    ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  OlderMainProgram(const OlderMainProgram&) = delete;
  OlderMainProgram& operator=(const OlderMainProgram&) = delete;
  bool Up() const { return up_; }

 private:
  int fd_ = -1;
  bool up_ = false;
  std::string path_;
  std::thread thread_;
};

}  // namespace cv::test
