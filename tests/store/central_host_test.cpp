// Which central server a process talks to: the one the settings name (the data
// folder's "Options", else the registry's "DefaultServerHost"), else the local sample
// server that the environment of this start names, never written into the settings.
#include "store/central_host.h"

#include <stdlib.h>

#include <optional>
#include <string>

#include "settings_fixture.h"
#include "store/options_data.h"

namespace cv {
namespace {

class CentralHost : public SettingsFixture {
 protected:
  void SetUp() override {
    SettingsFixture::SetUp();
    ::unsetenv(kSampleCentralHostVariable);
    ::unsetenv(kSampleCentralCaVariable);
  }
  void TearDown() override {
    ::unsetenv(kSampleCentralHostVariable);
    ::unsetenv(kSampleCentralCaVariable);
    g_Options = COptionsData();
    SettingsFixture::TearDown();
  }
  // An "Options" file whose line 2 is `host`, as a start with that server wrote it.
  void WriteOptions(const std::string& host) {
    COptionsData o;
    o.serverHost = host;
    ASSERT_TRUE(o.SaveFile());
  }
};

struct HostCase {
  const char* name;
  const char* registryHost;  // "DefaultServerHost", or null
  const char* optionsHost;   // line 2 of "Options", or null (no file)
  const char* envHost;       // the sample server of the environment, or null
  const char* envCa;
  const char* host;          // the server the process talks to
  int userId;
  bool sampleInUse;
  bool folderNamesServer;
};

const HostCase kCases[] = {
    {"NothingNamedNoSample", nullptr, nullptr, nullptr, nullptr, kPlaceholderServerHost, 0, false, false},
    {"NothingNamedTheSampleStandsIn", nullptr, nullptr, "127.0.0.1:4433", "/run/ca.pem", "127.0.0.1:4433", 1, true,
     false},
    {"AnEarlierStartWroteThePlaceholder", nullptr, kPlaceholderServerHost, "127.0.0.1:4433", "/run/ca.pem",
     "127.0.0.1:4433", 1, true, false},
    {"TheRegistryNamesOne", "central.example:443", nullptr, "127.0.0.1:4433", "/run/ca.pem", "central.example:443", 0,
     false, true},
    {"TheRegistryNamesOneAfterThePlaceholderWasWritten", "central.example:443", kPlaceholderServerHost,
     "127.0.0.1:4433", "/run/ca.pem", "central.example:443", 0, false, true},
    {"TheOptionsNameOne", nullptr, "other.example", "127.0.0.1:4433", "/run/ca.pem", "other.example", 0, false, true},
    {"TheOptionsComeBeforeTheRegistry", "central.example", "other.example", nullptr, nullptr, "other.example", 0, false,
     true},
    {"ASampleOffTheLoopbackIsRefused", nullptr, nullptr, "10.1.2.3:443", "/run/ca.pem", kPlaceholderServerHost, 0,
     false, false},
    {"ASampleWithoutAPortIsRefused", nullptr, nullptr, "127.0.0.1:", "/run/ca.pem", kPlaceholderServerHost, 0, false,
     false},
    {"ASamplePortOutOfRangeIsRefused", nullptr, nullptr, "127.0.0.1:70000", "/run/ca.pem", kPlaceholderServerHost, 0,
     false, false},
    {"ASampleWithARelativeAuthorityIsRefused", nullptr, nullptr, "127.0.0.1:4433", "ca.pem", kPlaceholderServerHost, 0,
     false, false},
    {"ASampleWithoutAnAuthorityIsRefused", nullptr, nullptr, "127.0.0.1:4433", nullptr, kPlaceholderServerHost, 0,
     false, false},
};

TEST_F(CentralHost, TheNamedServerComesFirstAndTheSampleOnlyStandsInForNone) {
  for (const HostCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Reg().Delete(kProductKey, kDefaultServerHostValue);
    ::unlink((Data() + "Options").c_str());
    ::unsetenv(kSampleCentralHostVariable);
    ::unsetenv(kSampleCentralCaVariable);
    if (c.registryHost) SetText(kDefaultServerHostValue, c.registryHost);
    if (c.optionsHost) WriteOptions(c.optionsHost);
    if (c.envHost) ::setenv(kSampleCentralHostVariable, c.envHost, 1);
    if (c.envCa) ::setenv(kSampleCentralCaVariable, c.envCa, 1);

    g_Options = COptionsData();
    g_Options.Load();
    EXPECT_EQ(CentralServerHost(), c.host);
    EXPECT_EQ(CentralUserId(), c.userId);
    EXPECT_EQ(SampleCentralInUse().has_value(), c.sampleInUse);
    EXPECT_EQ(DataFolderNamesCentralServer(Data()), c.folderNamesServer);
    // The sample server's host never reaches the file: a save writes what was read.
    ASSERT_TRUE(g_Options.SaveFile());
    EXPECT_EQ(ReadData("Options").find("127.0.0.1"), std::string::npos);
  }
}

TEST_F(CentralHost, AServerNamedWhileTheProgramRunsReplacesTheSampleAndTheUsersIdComesFirst) {
  ::setenv(kSampleCentralHostVariable, "127.0.0.1:4433", 1);
  ::setenv(kSampleCentralCaVariable, "/run/ca.pem", 1);
  g_Options = COptionsData();
  g_Options.Load();
  ASSERT_EQ(CentralServerHost(), "127.0.0.1:4433");
  g_Options.userId = 42;
  EXPECT_EQ(CentralUserId(), 42);
  g_Options.serverHost = "named.example";  // the options dialog's OK
  EXPECT_EQ(CentralServerHost(), "named.example");
  EXPECT_FALSE(SampleCentralInUse());
}

}  // namespace
}  // namespace cv
