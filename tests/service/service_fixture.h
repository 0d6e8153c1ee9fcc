// A web root, settings file and request log folder of the test's own, a server
// started on 127.0.0.1 on a port the system picks, and raw-socket requests to it.
#pragma once
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../tools/loopback_http.h"
#include "mail/published_page.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/settings_store.h"
#include "service/descriptor_count.h"
#include "service/server_control.h"
#include "service/server_settings.h"
#include "service/site_helpers.h"
#include "service/templates.h"

namespace cv {

inline std::string HeaderOf(const std::string& reply, const std::string& name) {
  const size_t at = reply.find("\r\n" + name + ": ");
  if (at == std::string::npos || at > reply.find("\r\n\r\n")) return "<none>";
  const size_t from = at + name.size() + 4;
  return reply.substr(from, reply.find("\r\n", from) - from);
}

// This process's soft limit of open files lowered for a while (the hard one stays, so
// it is raised again at the end).
class SoftDescriptorLimit {
 public:
  explicit SoftDescriptorLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    ok = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~SoftDescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  bool ok = false;

 private:
  rlimit saved_{};
};

// How many descriptors this process has open, and the highest of them.
inline std::pair<int, int> OpenDescriptors() {
  int count = 0, highest = -1;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return {-1, -1};
  const int own = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const int fd = std::atoi(e->d_name);
    if (fd == own) continue;
    ++count;
    highest = std::max(highest, fd);
  }
  ::closedir(dir);
  return {count, highest};
}

// The soft limit of open files that leaves this process `free` more descriptors: new
// descriptors take the lowest numbers free below the limit.
inline rlim_t LimitLeavingFree(int free) {
  std::vector<bool> open;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    const int own = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
      if (e->d_name[0] == '.') continue;
      const int fd = std::atoi(e->d_name);
      if (fd == own) continue;
      if (static_cast<size_t>(fd) >= open.size()) open.resize(static_cast<size_t>(fd) + 1, false);
      open[static_cast<size_t>(fd)] = true;
    }
    ::closedir(dir);
  }
  rlim_t limit = 0;
  for (int left = free; left > 0; ++limit)
    if (limit >= open.size() || !open[limit]) --left;
  return limit;
}

// Dates relative to today: a test that ran across midnight would compare two days.
inline void WaitIfMidnightIsNear() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  const int left = 86400 - (tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
  if (left < 15) std::this_thread::sleep_for(std::chrono::seconds(left + 1));
}

inline std::string TodayFolder(int offset = 0) {
  int y, m, d;
  LocalToday(y, m, d);
  const std::time_t t = static_cast<std::time_t>(AddDays(LocalMidnight(y, m, d), offset));
  std::tm tm{};
  localtime_r(&t, &tm);
  return DayFolderName(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// A test fails when, in its course, any count of the service's descriptors was given
// back more than it held: a fault of the server's bookkeeping that the count itself
// survives (it never goes below zero) and reports only once.
class CountsBalance : public ::testing::Test {
 protected:
  void SetUp() override { overdraftsBefore_ = DescriptorCount::OverdraftsInProcess(); }
  void TearDown() override {
    EXPECT_EQ(DescriptorCount::OverdraftsInProcess(), overdraftsBefore_)
        << "a descriptor count was given back more than it held";
  }

 private:
  size_t overdraftsBefore_ = 0;
};

class ServiceFixture : public CountsBalance {
 protected:
  static constexpr const char* kToken = "cHVibGlzaGVyOnNlY3JldA==";  // publisher:secret

  void SetUp() override {
    CountsBalance::SetUp();
    LoadServiceStrings();
    dir_ = PrivateTempFolder() + ::testing::UnitTest::GetInstance()->current_test_suite()->name() + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    RemoveFolderTree(dir_);
    root_ = dir_ + "/www";
    logs_ = dir_ + "/logs";
    ASSERT_TRUE(MakeDirs(root_ + "/Articles"));
    ASSERT_TRUE(MakeDirs(logs_));
    SettingsStore::SetRootPath(RegRoot::LocalMachine, dir_ + "/server-settings");
    Set("WebRoot", RegValue::Str(root_ + "/"));
  }
  void TearDown() override {
    FinishServers(std::chrono::seconds(10));
    RemoveFolderTree(dir_);
    CountsBalance::TearDown();
  }

  void Set(const char* name, const RegValue& v) {
    ASSERT_TRUE(SettingsStore::ForRoot(RegRoot::LocalMachine).Set(kServerKey, name, v));
  }
  // A credential with few rounds keeps the tests quick.
  void SetCredential() { ASSERT_TRUE(StoreCredentialFile(CredentialFilePath(), Credential::Make(kToken, 1000))); }

  void Start(ServerLimits limits = {}) {
    StartOptions options;
    options.port = 0;
    options.logFolder = logs_;
    options.limits = limits;
    options.search = search_;
    SetStartOptions(options);
    LoadTemplatesFrom(root_);
    std::string error;
    ASSERT_TRUE(StartServer(&error)) << error;
    port_ = ListeningPort();
  }

  std::string Get(const std::string& url, const std::string& extra = "") {
    return RawRequest(port_, "GET " + url + " HTTP/1.0\r\n" + extra + "\r\n");
  }
  std::string Put(const std::string& url, const std::string& body, const std::string& auth = kToken) {
    return RawRequest(port_, "PUT " + url + " HTTP/1.0\r\nAuthorization: Basic " + auth +
                                 "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  }
  std::string Admin(const std::string& url, const std::string& extra = "") {
    return Get(url, "Authorization: Basic " + std::string(kToken) + "\r\n" + extra);
  }
  void Write(const std::string& rel, const std::string& bytes) {
    const std::string path = root_ + "/" + rel;
    ASSERT_TRUE(MakeDirs(path.substr(0, path.rfind('/'))));
    ASSERT_TRUE(WriteFileAtomic(path, bytes));
  }
  // An article page as the main program publishes it: the header comments, then the
  // page. `folder` is the day folder below "Articles" ("20050301", "Milano/20050301").
  void Publish(const std::string& folder, const std::string& file, const PublishedArticle& article,
               const std::string& page = "<html><body></body></html>") {
    Write("Articles/" + folder + "/" + file, PublishedArticleHeader(article) + page);
  }
  std::string LogText() {
    auto t = ReadWholeFile(logs_ + "/server.log");
    return t ? *t : std::string();
  }

  std::string dir_, root_, logs_;
  uint16_t port_ = 0;
  SearchLimits search_;
};

}  // namespace cv
