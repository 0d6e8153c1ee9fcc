// Every test of the shell runs with folders of its own: data, settings, secrets, the
// channel's runtime folder and the temporary files, so that nothing of the user's is
// touched and parallel runs do not meet.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/secret_store.h"
#include "platform/settings_store.h"

namespace {

class AppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("TZ", "Europe/Rome", 1);
    const std::string root = cv::PrivateTempFolder() + "app_tests/";
    cv::MakeDirs(root + "data", 0700);
    cv::MakeDirs(root + "run", 0700);
    ::chmod((root + "run").c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", (root + "run").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root + "cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root + "share").c_str(), 1);
    cv::SetDataFolder(root + "data");
    cv::SettingsStore::SetRootPath(cv::RegRoot::CurrentUser, root + "registry");
    ::unlink((root + "secrets").c_str());
    cv::SecretStore::SetDefault(cv::MakeFileSecretStore(root + "secrets"));
  }
};

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

}  // namespace
