// A private world for the settings tests: a data folder, a registry file and a
// secret file of their own, the file secret backend, no proxy variables, the Rome
// time zone and the system clock restored after each test.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/secret_store.h"
#include "platform/settings_store.h"
#include "store/clock.h"
#include "store/registry.h"

namespace cv {

class SettingsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name)
      if (c == '/') c = '_';  // parameterised names hold slashes
    dir_ = PrivateTempFolder() + name + "/";
    ASSERT_TRUE(MakeDirs(dir_ + "data"));
    SetDataFolder(dir_ + "data");
    SettingsStore::SetRootPath(RegRoot::CurrentUser, dir_ + "registry");
    SettingsStore::SetRootPath(RegRoot::LocalMachine, dir_ + "server-settings");
    SecretStore::SetDefault(MakeFileSecretStore(SecretPath()));
    for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      ::unsetenv(v);
    ::setenv("TZ", "Europe/Rome", 1);
    ::tzset();
  }
  void TearDown() override {
    SetClock({});
    SecretStore::SetDefault(nullptr);
    SetDataFolder("");
  }

  std::string Data() const { return dir_ + "data/"; }
  std::string SecretPath() const { return dir_ + "secrets"; }
  static SettingsStore& Reg() { return SettingsStore::ForRoot(RegRoot::CurrentUser); }
  static void SetDword(const char* name, uint32_t v) { ASSERT_TRUE(Reg().Set(kProductKey, name, RegValue::Dword(v))); }
  static void SetText(const char* name, const std::string& v) { ASSERT_TRUE(Reg().Set(kProductKey, name, RegValue::Str(v))); }
  void WriteData(const std::string& name, const std::string& text) { ASSERT_TRUE(WriteFileAtomic(Data() + name, text)); }
  std::string ReadData(const std::string& name) { return ReadWholeFile(Data() + name).value_or("<missing>"); }

  std::string dir_;
};

}  // namespace cv
