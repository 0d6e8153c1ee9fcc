// The settings the network layer works with, in one small record the caller fills
// (from the settings store with LoadNetSettings, or by hand in tests) and hands to
// ApplyNetSettings. What is applied is process-wide: the stack choice, the trust
// settings of TLS, the size cap of answers and the proxy that the getters report.
#pragma once
#include <atomic>
#include <cstddef>
#include <optional>
#include <string>

namespace cv {

class SettingsStore;

struct ProxySettings {
  bool useProxy = false;  // "Options": use proxy
  std::string host;       // "Options": proxy host
  std::string port;       // "Options": proxy port ("80" when empty)
  bool useAuth = false;   // "bUseProxyAuth"
  std::string user;       // "proxyUName"
  std::string password;   // "proxyPwd"
};

struct NetSettings {
  // "DontUseWinsock": 1 selects the system internet library stack, anything else the own stack.
  unsigned dontUseWinsock = 0;
  // "ExtraCaFile": a PEM file of certificate authorities trusted besides the system's.
  std::string extraCaFile;
  // "MaxDownloadBytes": cap of an answer body and of an inflated body (0: the default).
  size_t maxBodyBytes = kDefaultMaxBodyBytes;
  ProxySettings proxy;

  static constexpr size_t kDefaultMaxBodyBytes = size_t(256) << 20;
};

// The registry key the network values live under.
inline constexpr char kNetSettingsKey[] = "SOFTWARE\\Clipvane";

// Reads the values above from the store (key "SOFTWARE\Clipvane"); the proxy's
// switch, host and port live in the "Options" file and are left as given in `base`.
NetSettings LoadNetSettings(SettingsStore& store, NetSettings base = {});

// Makes the settings the process's own; safe to call while requests run (they pick
// the new values up from their next request on).
void ApplyNetSettings(const NetSettings& settings);
NetSettings CurrentNetSettings();

// The body cap of one request: the smaller of the request's own cap and the
// process-wide one; a request cap of 0 leaves the process-wide cap alone.
size_t BodyCapFor(size_t requestCap);

// Stack choice flag: 1 while the own socket stack is selected.
extern std::atomic<int> g_bUseOwnSockets;

// Proxy getters of every download: "host:port" (port "80" when none is set) when the
// proxy is on, its host set and `use` true; else empty.
std::string GetProxyAddress(bool use);
// The proxy user name / password when the proxy and its authentication are on and
// both that value and the proxy host are set; else none.
std::optional<std::string> GetProxyUserName();
std::optional<std::string> GetProxyPassword();

}  // namespace cv
