// A private D-Bus session bus for a test: its own dbus-daemon, which offers no
// services at all until the test owns names on it, ended with the object.
#pragma once
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/folders.h"

namespace cv::test {

class PrivateBus {
 public:
  PrivateBus() {
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0) return;
    const std::string dir = PrivateTempFolder() + "bus/";
    MakeDirs(dir);
    const std::string conf = dir + "bus.conf";
    WriteFileAtomic(conf,
                    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                    "<busconfig><type>session</type><listen>unix:dir=" + dir +
                        "</listen><auth>EXTERNAL</auth>"
                        "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                        "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                        "</policy></busconfig>\n");
    const std::string cmd = "exec /usr/bin/dbus-daemon --config-file=" + conf +
                            " --nofork --print-address=1 --print-pid=1 2>/dev/null";
    pipe_ = ::popen(cmd.c_str(), "r");
    if (!pipe_) return;
    char line[512];
    if (std::fgets(line, sizeof line, pipe_)) address_ = line;
    if (std::fgets(line, sizeof line, pipe_)) pid_ = std::atoi(line);
    while (!address_.empty() && address_.back() == '\n') address_.pop_back();
  }
  ~PrivateBus() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    if (pipe_) ::pclose(pipe_);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  // Empty when no bus could be started (dbus-daemon missing).
  const std::string& Address() const { return address_; }

 private:
  FILE* pipe_ = nullptr;
  std::string address_;
  int pid_ = 0;
};

}  // namespace cv::test
