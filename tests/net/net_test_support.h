// Shared pieces of the network tests: one test CA for the whole run, and a guard
// that puts the process-wide network state back (cancel flag, settings).
#pragma once
#include <unistd.h>

#include <memory>
#include <string>

#include "http_fixture.h"
#include "net/net_settings.h"
#include "net/socket.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace cv::testing {

inline TestPki& SharedPki() {
  static std::unique_ptr<TestPki> pki = [] {
    const std::string dir = PrivateTempFolder() + "net-tests-" + std::to_string(::getpid());
    MakeDirs(dir);
    return std::make_unique<TestPki>(dir + "/test-ca.pem");
  }();
  return *pki;
}

// Trusts the test CA (and the system store) for the scope; restores defaults after.
class NetStateGuard {
 public:
  explicit NetStateGuard(size_t maxBody = NetSettings::kDefaultMaxBodyBytes) {
    NetSettings s;
    s.extraCaFile = SharedPki().CaFile();
    s.maxBodyBytes = maxBody;
    ApplyNetSettings(s);
    g_HTTPCancel = 0;
  }
  ~NetStateGuard() {
    g_HTTPCancel = 0;
    NetSettings s;
    s.extraCaFile = SharedPki().CaFile();
    ApplyNetSettings(s);
  }
};

}  // namespace cv::testing
