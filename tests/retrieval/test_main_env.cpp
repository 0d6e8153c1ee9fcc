// Every test of this executable runs in one known time zone (with daylight saving) and
// with its own data folder, settings and table locks, so that no test touches the
// user's files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/secret_store.h"
#include "platform/settings_store.h"

namespace {

class RetrievalEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("TZ", "Europe/Rome", 1);
    ::tzset();
    const std::string root = cv::PrivateTempFolder() + "retrieval_tests/";
    cv::MakeDirs(root + "Clipvane/Data");
    cv::SetDataFolder(root + "Clipvane/Data/");
    cv::SettingsStore::SetRootPath(cv::RegRoot::CurrentUser, root + "registry");
    ::unlink((root + "secrets").c_str());
    cv::SecretStore::SetDefault(cv::MakeFileSecretStore(root + "secrets"));
  }
};

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new RetrievalEnvironment);

}  // namespace
