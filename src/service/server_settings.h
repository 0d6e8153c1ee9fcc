// The web service's settings: key "SOFTWARE\Clipvane\Server" of the machine scope of
// the settings store (the service's own settings file, "/etc/clipvane/server-settings"
// unless its command line names another), read anew at every start of the server.
// The upload and administration credential is not kept in that file: it lives as a
// salted PBKDF2 hash in a file only its owner can read ("server-credential" beside
// the settings file, or the credential systemd hands the service).
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "service/templates.h"

namespace cv {

inline constexpr const char* kServerKey = "SOFTWARE\\Clipvane\\Server";

// A string value as stored, or "" when the key or value is missing, or the value is
// 512 bytes or longer.
std::string ReadServerString(const char* name);
// A DWORD value; 0 when missing.
uint32_t ReadServerDword(const char* name);

struct ServerSettings {
  std::string ip;           // "IP": the address to listen on (see server_control.h)
  uint16_t port = 80;       // "Port" (0 means 80)
  std::string webRoot;      // "WebRoot" with one trailing '/' dropped
  std::string defaultFn = "index.html";
  PageColors colors;        // after the colour rule
  uint64_t maxBody = 64ull << 20;  // "MaxBodyMB" (MiB; 0 or missing: 64)
  uint32_t maxClientConnections = 64;  // "MaxClientConnections": open at once from one address (0 or missing: 64)
  std::string clearAuthorization;  // an "Authorization" token still stored in clear
};

// Reads every value, applies the colour rule and updates the LogEvents switch.
ServerSettings ReadServerSettings();

// The LogEvents switch: 1 at program start; only a non-empty "LogEvents" value
// changes it (to its leading decimal value).
extern std::atomic<int> g_logEvents;

// The salted hash of the expected Basic token.
class Credential {
 public:
  static Credential Make(const std::string& token, int iterations = 200000);
  // "pbkdf2-sha256$<iterations>$<salt base64>$<hash base64>"; nullopt when malformed.
  static std::optional<Credential> Parse(const std::string& text);
  std::string Serialize() const;
  // Recomputes the hash of `token` and compares in constant time.
  bool Verify(const std::string& token) const;

 private:
  int iterations_ = 0;
  std::string salt_, hash_;
};

// Verifies tokens against a credential, remembering tokens already accepted by a
// keyed digest so that a publication of hundreds of pages pays the hash once.
class CredentialChecker {
 public:
  explicit CredentialChecker(Credential credential);
  bool Check(const std::string& token);

 private:
  Credential credential_;
  std::string key_;
  std::mutex mutex_;
  std::vector<std::string> accepted_;
};

// "server-credential" in the folder of the settings file.
std::string CredentialFilePath();

struct CredentialLoad {
  std::optional<Credential> credential;  // none: uploads and /Admin are refused
  std::string error;                     // why a configured credential could not be used
  std::string moved;  // set when a clear token was moved out of the settings file: says so
};

// The credential of the service: systemd's $CREDENTIALS_DIRECTORY/authorization when
// present, else the credential file, which must not be readable by group or others.
// A token still stored in clear in the settings is first moved into the file (and
// removed from the settings, which `moved` then reports); when that cannot be done the
// credential counts as not set and `error` says why.
CredentialLoad LoadServiceCredential(const ServerSettings& settings);

// Writes a credential file (mode 0600, replaced atomically).
bool StoreCredentialFile(const std::string& path, const Credential& credential);

}  // namespace cv
