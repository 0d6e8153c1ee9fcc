// Every test of this executable runs in one known time zone (one with daylight
// saving, so that the parser's daylight rules are exercised) and with its own data
// folder and settings file, so that no test touches the user's files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/secret_store.h"
#include "platform/settings_store.h"

namespace {

class SourcesEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("TZ", "Europe/Rome", 1);
    ::tzset();
    const std::string root = cv::PrivateTempFolder() + "sources_tests/";
    cv::MakeDirs(root + "data");
    cv::SetDataFolder(root + "data");
    cv::SettingsStore::SetRootPath(cv::RegRoot::CurrentUser, root + "registry");
    ::unlink((root + "secrets").c_str());
    cv::SecretStore::SetDefault(cv::MakeFileSecretStore(root + "secrets"));
  }
};

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new SourcesEnvironment);

}  // namespace
