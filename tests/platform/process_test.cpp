// The program's own texts language and the desktop's programs it starts: these get
// the user's LANGUAGE (or none) back, whatever the program set for itself, also when
// the program was started by the suite's agent, which passes the user's setting on.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/folders.h"

namespace cv {
namespace {

// Sets or removes a variable for the test and puts it back afterwards.
class EnvSetting {
 public:
  EnvSetting(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Set(value);
  }
  ~EnvSetting() { Set(old_); }

 private:
  void Set(const std::optional<std::string>& value) {
    if (value) ::setenv(name_, value->c_str(), 1);
    else ::unsetenv(name_);
  }
  const char* name_;
  std::optional<std::string> old_;
};

std::optional<std::string> Entry(const OutsideEnvironment& env, const std::string& name) {
  for (const std::string& e : env.Entries())
    if (e.rfind(name + "=", 0) == 0) return e.substr(name.size() + 1);
  return std::nullopt;
}

TEST(OutsideEnvironment, TheDesktopsProgramsGetTheUsersOwnLanguage) {
  const struct Case {
    const char* what;
    std::optional<std::string> user;  // LANGUAGE as the process found it
    std::optional<std::string> kept;  // what a program of the suite kept aside before
    bool setOwn;                      // the program asks for its own texts' language
    std::optional<std::string> outside;
  } cases[] = {
      {"the user has none", std::nullopt, std::nullopt, true, std::nullopt},
      {"the user's own", "fr:en", std::nullopt, true, "fr:en"},
      {"started by the agent, the user had de", "it", "=de", true, "de"},
      {"started by the agent, the user had none", "it", "-", true, std::nullopt},
      {"nothing set by the program", "pt", std::nullopt, false, "pt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EnvSetting language("LANGUAGE", c.user);
    EnvSetting kept("CLIPVANE_USER_LANGUAGE", c.kept);
    if (c.setOwn) {
      UseOwnTextsLanguage("it");
      EXPECT_STREQ(std::getenv("LANGUAGE"), "it");
    }
    OutsideEnvironment env;
    EXPECT_EQ(Entry(env, "LANGUAGE"), c.outside);
    EXPECT_EQ(Entry(env, "CLIPVANE_USER_LANGUAGE"), std::nullopt);
    EXPECT_EQ(env.Get()[env.Entries().size()], nullptr);
  }
}

// A program started for the desktop (as xdg-open is) sees the user's LANGUAGE.
TEST(OutsideEnvironment, ADetachedProgramRunsInIt) {
  EnvSetting language("LANGUAGE", std::string("fr:en"));
  EnvSetting kept("CLIPVANE_USER_LANGUAGE", std::nullopt);
  UseOwnTextsLanguage("it");
  const std::string file = PrivateTempFolder() + "language-seen";
  ::unlink(file.c_str());
  ASSERT_TRUE(SpawnDetached("/bin/sh", {"-c", "printf '%s' \"${LANGUAGE-none}\" > '" + file + ".part' && mv '" +
                                              file + ".part' '" + file + "'"}));
  for (int i = 0; i < 200 && !FileExists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(ReadWholeFile(file).value_or("(not written)"), "fr:en");
}

}  // namespace
}  // namespace cv
