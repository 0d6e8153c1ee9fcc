// A private world for the option pages: data folder, registry, secrets and autostart
// folder of the test's own, the settings records at their defaults, the classifier
// empty and off, and a host that records what the pages ask of the program.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "app/options_host.h"
#include "classify/bayes.h"
#include "net/net_settings.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/secret_store.h"
#include "platform/settings_store.h"
#include "reviews/query_cache.h"
#include "store/options_data.h"
#include "store/registry.h"
#include "store/registry_settings.h"
#include "store/timer_data.h"

namespace cv {

// Answers come from the public fields, which a test sets before the call. Requests are kept in
// lists and counters, which it reads afterwards.
class FakeOptionsHost : public OptionsHost {
 public:
  bool MailClientAvailable() override { return mailClient; }
  bool HasMainWindow() override { return mainWindow; }
  std::string ProgramFolder() override { return programFolder; }
  void NotifyAgent(int automaticRuns) override { agentTold.push_back(automaticRuns); }
  void ApplySavedSettings() override { ++applied; }
  std::optional<int> ClearLearningMarks(int32_t reviewId, const std::function<void()>& afterOpen) override {
    // The id is recorded before the table is tried, so a test sees the request even when it fails.
    clearedFor.push_back(reviewId);
    // No value stands for a table that could not be opened, which differs from 0 marks cleared.
    // afterOpen is not called in that case.
    if (!tableOpens) return std::nullopt;
    afterOpen();
    return marksCleared;
  }
  bool TestConnection(const ConnectionProbe& probe) override {
    // The probe is only stored and no connection is made; the answer is true whatever it contains.
    probes.push_back(probe);
    return true;
  }
  std::vector<PickerEntry> FilterChoices() override { return filters; }
  int CurrentLook() override { return look; }
  void ApplyLook(int l) override { appliedLooks.push_back(l); }
  bool ShowsArchive() override { return archiveView; }
  bool CanArchiveNow() override { return canArchive; }
  void ArchiveNow() override { ++archived; }

  bool mailClient = true;
  bool mainWindow = false;
  std::string programFolder = "/opt/clipvane/";
  std::vector<int> agentTold;
  int applied = 0;
  bool tableOpens = true;
  int marksCleared = 0;
  std::vector<int32_t> clearedFor;
  std::vector<ConnectionProbe> probes;
  std::vector<PickerEntry> filters;
  // A filter entry with its reviews.
  static PickerEntry Filter(int32_t id, const std::string& name, std::vector<std::pair<int32_t, std::string>> reviews) {
    // The filter itself has 0 as its second number. Its children repeat the filter's id and carry
    // the review's id there, so an entry tells by itself which of the two it is.
    PickerEntry f{id, 0, name, {}};
    for (auto& [review, title] : reviews) f.children.push_back({id, review, title, {}});
    return f;
  }
  int look = kLookOffice2003;
  std::vector<int> appliedLooks;
  bool archiveView = false;
  bool canArchive = false;
  int archived = 0;
};

// Much of the state set here is global to the process. SetUp therefore resets it before each test,
// so that no result depends on which test ran earlier.
class OptionsWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    // Names of parameterised tests contain slashes, which would otherwise turn into further folder
    // levels.
    for (char& c : name)
      if (c == '/') c = '_';
    dir_ = PrivateTempFolder() + "options-" + name + "/";
    // A failed ASSERT in SetUp makes the framework skip the test body, so no test runs without its
    // folders.
    ASSERT_TRUE(MakeDirs(dir_ + "data"));
    ASSERT_TRUE(MakeDirs(dir_ + "config"));
    SetDataFolder(dir_ + "data");
    ::unlink((dir_ + "registry").c_str());
    ::unlink((dir_ + "secrets").c_str());
    ::unlink((dir_ + "config/autostart/clipvane-agent.desktop").c_str());
    ::unlink((dir_ + "data/Options").c_str());
    ::unlink((dir_ + "data/Timer").c_str());
    // The path is set after the old registry file is deleted and before LoadRegistrySettings
    // below, which has to read the test's own empty store.
    SettingsStore::SetRootPath(RegRoot::CurrentUser, dir_ + "registry");
    SecretStore::SetDefault(MakeFileSecretStore(dir_ + "secrets"));
    ::setenv("XDG_CONFIG_HOME", (dir_ + "config").c_str(), 1);
    // The record is replaced before loading, so values changed by an earlier test do not survive
    // where the load finds no file.
    g_Options = COptionsData();
    g_Options.Load();
    // The values a missing registry value leaves as they are start from their defaults.
    g_Settings.htmlOptions = 2032;
    g_Settings.groupBy = {1, 2, 0, 0};
    LoadRegistrySettings();
    g_Timer = CTimerData();
    // There is one classifier for the process, so what earlier tests taught it has to be cleared.
    CBayesClassifier& bayes = TheBayesClassifier();
    bayes.Clear();
    bayes.SetEnabled(false);
    bayes.SetLearning(true);
    bayes.SetPath(dir_ + "data/bayes.cfg");
    g_bUseOwnSockets = 1;
    FreeQueryList();
  }
  void TearDown() override {
    FreeQueryList();
    // Drops the file store of this test, so nothing later goes on using its folder.
    SecretStore::SetDefault(nullptr);
  }

  static SettingsStore& Reg() { return SettingsStore::ForRoot(RegRoot::CurrentUser); }
  // The unusual default lets a test tell a value that was never written from a stored 0.
  static uint32_t Dword(const std::string& name, uint32_t def = 0xDEAD) {
    return ReadRegistryDword(RegRoot::CurrentUser, kProductKey, name, def);
  }
  static std::string Text(const std::string& name) { return ReadRegistryString(RegRoot::CurrentUser, kProductKey, name); }
  // A review in the review list (memory only).
  static void AddReview(int32_t id, const std::string& title) {
    auto q = std::make_unique<CQuery>();
    q->id = id;
    q->name = title;
    // The lock is held until the function returns and so covers the Add, which takes over
    // ownership of the review.
    CQueryLock lock(false);
    g_QueryCache.Add(std::move(q));
  }

  std::string dir_;
  FakeOptionsHost host_;
};

}  // namespace cv
