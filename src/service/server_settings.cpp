/*
 * Turns stored values into a ServerSettings with its defaults applied, and carries the upload
 * credential from storage to the check of a token. The two typed readers give an empty string or 0
 * for a missing value or one of another type, so ReadServerSettings can choose a default by
 * testing for just that. LoadServiceCredential takes those settings, moves a clear token into the
 * hashed file if there is one, then picks a source and parses it. A CredentialChecker built on a
 * credential may be asked from several threads; its mutex guards the list of accepted digests.
 */
#include "service/server_settings.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/base64.h"
#include "platform/files.h"
#include "platform/settings_store.h"
#include "service/site_helpers.h"

namespace cv {

std::atomic<int> g_logEvents{1};

namespace {

uint32_t DwordOf(const RegValue& v) {
  uint32_t d = 0;
  // The lowest byte comes first and missing bytes count as zero: hex 50 00 00 00 gives 80, and so
  // does a lone 50. The cast to unsigned char keeps a byte such as 0x90 from spreading its sign
  // over the upper bits.
  for (size_t k = 0; k < 4 && k < v.bytes.size(); ++k)
    d |= static_cast<uint32_t>(static_cast<unsigned char>(v.bytes[k])) << (8 * k);
  return d;
}

// Returns 32 bytes, or an empty string when the derivation fails, which Verify treats as a
// mismatch.
std::string Pbkdf2(const std::string& token, const std::string& salt, int iterations) {
  unsigned char out[32];
  if (PKCS5_PBKDF2_HMAC(token.data(), static_cast<int>(token.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                        iterations, EVP_sha256(), sizeof out, out) != 1)
    return {};
  return std::string(reinterpret_cast<char*>(out), sizeof out);
}

std::string RandomBytes(size_t n) {
  std::string bytes(n, '\0');
  // Without random bytes the process ends, because the zero-filled string would otherwise serve as
  // a salt or a digest key.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(n)) != 1) std::abort();
  return bytes;
}

std::string SettingsFolder() {
  const std::string path = SettingsStore::ForRoot(RegRoot::LocalMachine).Path();
  // "/etc/clipvane/server-settings" gives "/etc/clipvane"; a bare file name has no slash and gives
  // ".".
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

std::string ReadServerString(const char* name) {
  const auto v = SettingsStore::ForRoot(RegRoot::LocalMachine).Get(kServerKey, name);
  if (!v || v->type != RegType::String || v->bytes.size() >= 512) return {};
  return v->bytes.substr(0, v->bytes.find('\0'));
}

uint32_t ReadServerDword(const char* name) {
  const auto v = SettingsStore::ForRoot(RegRoot::LocalMachine).Get(kServerKey, name);
  return v && v->type == RegType::Dword ? DwordOf(*v) : 0;
}

ServerSettings ReadServerSettings() {
  ServerSettings s;
  s.ip = Trim(ReadServerString("IP"));
  s.clearAuthorization = ReadServerString("Authorization");
  // The mask comes before the test for 0, so 65536 becomes 0 and then port 80, while 65616 becomes
  // 80 directly.
  const uint32_t port = ReadServerDword("Port") & 0xFFFF;
  s.port = port ? static_cast<uint16_t>(port) : 80;
  s.webRoot = ReadServerString("WebRoot");
  if (s.webRoot.size() > 1 && s.webRoot.back() == '/') s.webRoot.pop_back();
  s.defaultFn = ReadServerString("DefaultFn");
  if (s.defaultFn.empty()) s.defaultFn = "index.html";
  const uint32_t bg = ReadServerDword("bgColor"), text = ReadServerDword("textColor");
  // Background and text decide together: if either is set, all four colours come from the store,
  // and a missing one becomes 0 (black). If both are 0, the PageColors defaults stay, even when
  // altColor or urlColor is set.
  if (bg != 0 || text != 0) {
    s.colors = PageColors{bg & 0xFFFFFF, text & 0xFFFFFF, ReadServerDword("altColor") & 0xFFFFFF,
                          ReadServerDword("urlColor") & 0xFFFFFF};
  }
  // The value is widened before the shift, since 4096 MiB is 2^32 bytes and would wrap to 0 in 32
  // bits.
  if (const uint32_t mb = ReadServerDword("MaxBodyMB")) s.maxBody = static_cast<uint64_t>(mb) << 20;
  if (const uint32_t n = ReadServerDword("MaxClientConnections")) s.maxClientConnections = n;
  if (const std::string logEvents = ReadServerString("LogEvents"); !logEvents.empty())
    g_logEvents = LeadingInt(logEvents);
  return s;
}

Credential Credential::Make(const std::string& token, int iterations) {
  Credential c;
  c.iterations_ = iterations;
  c.salt_ = RandomBytes(16);
  c.hash_ = Pbkdf2(token, c.salt_, iterations);
  return c;
}

std::optional<Credential> Credential::Parse(const std::string& text) {
  const std::string t = Trim(text);
  const std::string prefix = "pbkdf2-sha256$";
  if (t.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  // The prefix is 14 characters long, so for "pbkdf2-sha256$200000$..." the iterations fill
  // positions 14 to 19 and a is 20. If this search fails, b takes the same npos and one test
  // covers both separators.
  const size_t a = t.find('$', prefix.size());
  const size_t b = a == std::string::npos ? a : t.find('$', a + 1);
  if (b == std::string::npos) return std::nullopt;
  Credential c;
  c.iterations_ = LeadingInt(t.substr(prefix.size(), a - prefix.size()));
  c.salt_ = Base64Decode(t.substr(a + 1, b - a - 1));
  c.hash_ = Base64Decode(t.substr(b + 1));
  // The hash must have the 32 bytes Pbkdf2 produces, or Verify could never match it. Make writes
  // 16 bytes of salt, but shorter ones down to 8 are accepted.
  if (c.iterations_ < 1 || c.salt_.size() < 8 || c.hash_.size() != 32) return std::nullopt;
  return c;
}

std::string Credential::Serialize() const {
  return "pbkdf2-sha256$" + std::to_string(iterations_) + "$" + Base64Encode(salt_) + "$" + Base64Encode(hash_) + "\n";
}

bool Credential::Verify(const std::string& token) const {
  const std::string h = Pbkdf2(token, salt_, iterations_);
  // The test for an empty hash matters: if derivation failed in Make and again here, both strings
  // would be empty and a comparison of zero bytes would succeed.
  return h.size() == hash_.size() && !hash_.empty() && CRYPTO_memcmp(h.data(), hash_.data(), h.size()) == 0;
}

// The digest key is drawn anew for each checker, so remembered digests mean nothing to another
// one.
CredentialChecker::CredentialChecker(Credential credential)
    : credential_(std::move(credential)), key_(RandomBytes(32)) {}

// Looks for the token's digest among the accepted ones first and runs the slow PBKDF2 check if it
// is not there. Refused tokens are not remembered, so each attempt with one costs the full hash.
bool CredentialChecker::Check(const std::string& token) {
  unsigned char tag[EVP_MAX_MD_SIZE];
  unsigned int tagLength = 0;
  HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()), reinterpret_cast<const unsigned char*>(token.data()),
       token.size(), tag, &tagLength);
  const std::string digest(reinterpret_cast<char*>(tag), tagLength);
  {
    // The lock ends with this block, so a slow Verify does not hold up other threads. Two threads
    // may thus verify the same new token at once and both add its digest.
    std::lock_guard lock(mutex_);
    for (const auto& a : accepted_)
      if (CRYPTO_memcmp(a.data(), digest.data(), digest.size()) == 0) return true;
  }
  if (!credential_.Verify(token)) return false;
  std::lock_guard lock(mutex_);
  // Holds at most eight digests and drops the one added first, however recently it was matched.
  if (accepted_.size() >= 8) accepted_.erase(accepted_.begin());
  accepted_.push_back(digest);
  return true;
}

std::string CredentialFilePath() { return SettingsFolder() + "/server-credential"; }

bool StoreCredentialFile(const std::string& path, const Credential& credential) {
  return WriteFileAtomic(path, credential.Serialize(), 0600);
}

CredentialLoad LoadServiceCredential(const ServerSettings& settings) {
  CredentialLoad load;
  const std::string path = CredentialFilePath();
  // The hashed file is written before the clear value is deleted, so a failure between the two
  // steps leaves the token in the settings and the next load tries again.
  if (!settings.clearAuthorization.empty()) {
    // A token left in clear by the settings tool moves into the hashed credential.
    if (!StoreCredentialFile(path, Credential::Make(settings.clearAuthorization)) ||
        !SettingsStore::ForRoot(RegRoot::LocalMachine).Delete(kServerKey, "Authorization")) {
      load.error = "the Authorization setting is stored in clear and could not be moved into " + path +
                   "; uploads and administration stay refused until it is (run the install step as root)";
      return load;
    }
    load.moved = "the Authorization setting was stored in clear: it was moved into " + path +
                 " as a salted hash and removed from " + SettingsStore::ForRoot(RegRoot::LocalMachine).Path();
  }
  std::string source = path;
  if (const char* dir = std::getenv("CREDENTIALS_DIRECTORY"); dir && *dir) {
    const std::string delivered = std::string(dir) + "/authorization";
    if (FileExists(delivered)) source = delivered;
  }
  struct stat st;
  if (::stat(source.c_str(), &st) != 0) return load;  // no credential configured
  // The mode test applies to the service's own file, not to one delivered by systemd. Mode 0640
  // leaves 040 after the mask and is refused; 0600 leaves 0.
  if (source == path && (st.st_mode & 077) != 0) {
    load.error = path + " can be read by others than its owner; the credential is not used";
    return load;
  }
  const auto text = ReadWholeFile(source);
  if (!text) {
    load.error = "cannot read " + source;
    return load;
  }
  // An empty file counts as no credential and not as an error; the install step creates such a
  // file when none exists.
  if (Trim(*text).empty()) return load;
  load.credential = Credential::Parse(*text);
  if (!load.credential) load.error = source + " does not hold a credential hash";
  return load;
}

}  // namespace cv
