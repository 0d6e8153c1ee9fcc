#include "store/central_host.h"

#include <cstdlib>
#include <mutex>

#include "store/options_data.h"

extern char** environ;

namespace cv {

bool NamesCentralServer(const std::string& serverHost) {
  return !serverHost.empty() && serverHost != kPlaceholderServerHost;
}

std::optional<SampleCentralSession> SampleCentralFromEnvironment() {
  const char* host = std::getenv(kSampleCentralHostVariable);
  const char* ca = std::getenv(kSampleCentralCaVariable);
  if (!host || !ca || ca[0] != '/') return std::nullopt;
  // Only a server of this machine's loopback interface: the variables are no way to
  // send the user's searches elsewhere.
  const std::string text = host;
  const std::string prefix = "127.0.0.1:";
  if (text.compare(0, prefix.size(), prefix) != 0 || text.size() == prefix.size() || text.size() > prefix.size() + 5)
    return std::nullopt;
  for (size_t i = prefix.size(); i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  const long port = std::strtol(text.c_str() + prefix.size(), nullptr, 10);
  if (port < 1 || port > 65535) return std::nullopt;
  return SampleCentralSession{text, ca};
}

std::optional<SampleCentralSession> SampleCentralInUse() {
  std::string host;
  {
    std::lock_guard<std::recursive_mutex> hold(SettingsLock());
    host = g_Options.serverHost;
  }
  if (NamesCentralServer(host)) return std::nullopt;
  return SampleCentralFromEnvironment();
}

std::string CentralServerHost() {
  if (const auto sample = SampleCentralInUse()) return sample->host;
  std::lock_guard<std::recursive_mutex> hold(SettingsLock());
  return g_Options.serverHost;
}

int CentralUserId() {
  int id = 0;
  {
    std::lock_guard<std::recursive_mutex> hold(SettingsLock());
    id = g_Options.userId;
  }
  if (id == 0 && SampleCentralInUse()) return kSampleCentralUserId;
  return id;
}

bool DataFolderNamesCentralServer(const std::string& dataFolder) {
  COptionsData options;
  options.ReadFileValuesFrom(dataFolder + (!dataFolder.empty() && dataFolder.back() == '/' ? "" : "/") + "Options");
  return NamesCentralServer(options.serverHost);
}

std::vector<std::string> EnvironmentWithoutSampleCentral() {
  const std::string host = std::string(kSampleCentralHostVariable) + "=";
  const std::string ca = std::string(kSampleCentralCaVariable) + "=";
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind(host, 0) == 0 || entry.rfind(ca, 0) == 0) continue;
    env.push_back(entry);
  }
  return env;
}

}  // namespace cv
