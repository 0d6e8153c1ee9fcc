#include "net/net_settings.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "net/socket.h"
#include "platform/secret_store.h"
#include "platform/settings_store.h"
#include "store/registry_settings.h"
#include "store/central_host.h"

namespace cv {

std::atomic<int> g_bUseOwnSockets{1};

namespace {

std::mutex g_settingsMutex;
NetSettings g_settings;

std::optional<uint32_t> ReadDword(SettingsStore& store, const char* name) {
  auto v = store.Get(kNetSettingsKey, name);
  if (!v || v->type != RegType::Dword || v->bytes.size() != 4) return std::nullopt;
  uint32_t out = 0;
  for (int i = 3; i >= 0; --i) out = (out << 8) | static_cast<unsigned char>(v->bytes[i]);
  return out;
}

std::string ReadString(SettingsStore& store, const char* name) {
  auto v = store.Get(kNetSettingsKey, name);
  return v && v->type == RegType::String ? v->bytes : std::string();
}

}  // namespace

NetSettings LoadNetSettings(SettingsStore& store, NetSettings base) {
  NetSettings s = std::move(base);
  s.dontUseWinsock = ReadDword(store, "DontUseWinsock").value_or(0);
  s.extraCaFile = ReadString(store, "ExtraCaFile");
  // While the local sample central server stands in for an unnamed one, its authority
  // is trusted (its launcher puts the authorities of "ExtraCaFile" into the same file).
  if (const auto sample = SampleCentralInUse()) s.extraCaFile = sample->caFile;
  const uint32_t cap = ReadDword(store, "MaxDownloadBytes").value_or(0);
  s.maxBodyBytes = cap ? cap : NetSettings::kDefaultMaxBodyBytes;
  s.proxy.useAuth = ReadDword(store, "bUseProxyAuth").value_or(0) != 0;
  s.proxy.user = ReadString(store, "proxyUName");
  // The proxy password lives in the secret store; a value still in the registry is
  // one that the settings record has not moved there yet.
  s.proxy.password = ReadString(store, "proxyPwd");
  if (s.proxy.password.empty())
    s.proxy.password = SecretStore::Default().Retrieve(kProxyPasswordSecret).value_or("");
  return s;
}

void ApplyNetSettings(const NetSettings& settings) {
  NetSettings s = settings;
  if (s.maxBodyBytes == 0) s.maxBodyBytes = NetSettings::kDefaultMaxBodyBytes;
  {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    g_settings = s;
  }
  g_bUseOwnSockets = s.dontUseWinsock == 1 ? 0 : 1;
  SetTlsExtraCaFile(s.extraCaFile);
}

NetSettings CurrentNetSettings() {
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  return g_settings;
}

size_t BodyCapFor(size_t requestCap) {
  const size_t processCap = CurrentNetSettings().maxBodyBytes;
  return requestCap == 0 ? processCap : std::min(requestCap, processCap);
}

std::string GetProxyAddress(bool use) {
  const ProxySettings p = CurrentNetSettings().proxy;
  if (!use || !p.useProxy || p.host.empty()) return {};
  return p.host + ":" + (p.port.empty() ? std::string("80") : p.port);
}

std::optional<std::string> GetProxyUserName() {
  const ProxySettings p = CurrentNetSettings().proxy;
  if (!p.useProxy || !p.useAuth || p.user.empty() || p.host.empty()) return std::nullopt;
  return p.user;
}

std::optional<std::string> GetProxyPassword() {
  const ProxySettings p = CurrentNetSettings().proxy;
  if (!p.useProxy || !p.useAuth || p.password.empty() || p.host.empty()) return std::nullopt;
  return p.password;
}

}  // namespace cv
