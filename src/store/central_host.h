// Which central server this process talks to. The user names one in the settings: the
// "Options" file of the data folder (line 2), whose default is the registry value
// "DefaultServerHost"; where neither names one, the placeholder host stands there.
//
// A start with no central server named may be pointed, for that start only, at the
// local sample central server that its launcher runs on the loopback interface: the
// launcher passes the server's host and the file of its certificate authority in the
// environment (and so to the agent and the unattended runs started from this
// process), and nothing of it is ever written into the settings. A server the user has
// named always comes first, also one named while the program runs.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace cv {

// The environment's names for the sample server's host ("127.0.0.1:<port>") and the
// authority file that the TLS connections trust while it is used.
inline constexpr const char* kSampleCentralHostVariable = "CLIPVANE_SAMPLE_CENTRAL";
inline constexpr const char* kSampleCentralCaVariable = "CLIPVANE_SAMPLE_CA";
// The user id the central server knows a user of the sample server by.
inline constexpr int kSampleCentralUserId = 1;

// Whether a host of the settings names a central server (not empty, not the placeholder).
bool NamesCentralServer(const std::string& serverHost);

// The sample server of this process's environment: its host, when the environment
// names one on the loopback interface with an absolute authority file; nullopt otherwise.
struct SampleCentralSession {
  std::string host;
  std::string caFile;
};
std::optional<SampleCentralSession> SampleCentralFromEnvironment();

// The sample server when it is in use: the environment names one and the settings
// record (g_Options) names no central server.
std::optional<SampleCentralSession> SampleCentralInUse();

// The central server's host for requests: the settings' when they name one, else the
// sample server's when it is in use, else the settings' (the placeholder).
std::string CentralServerHost();
// The user's id at the central server: the settings', or the sample server's user
// while the sample server is in use and the settings have none.
int CentralUserId();

// This process's environment ("NAME=value") without the sample server's two variables:
// what a program started from here inherits, so that it never reaches a sample server
// that may have ended with the session that named it.
std::vector<std::string> EnvironmentWithoutSampleCentral();

// Whether the settings of a data folder name a central server: the registry value
// "DefaultServerHost" or line 2 of the folder's "Options". Reads only.
bool DataFolderNamesCentralServer(const std::string& dataFolder);

}  // namespace cv
