#include "store/smtp_settings.h"

#include "platform/secret_store.h"
#include "store/registry.h"

namespace cv {
namespace {

constexpr RegRoot kUser = RegRoot::CurrentUser;

int Dword(const char* name, uint32_t defaultValue) {
  return static_cast<int>(ReadRegistryDword(kUser, kSmtpKey, name, defaultValue));
}

std::string Text(const char* name) { return ReadRegistryString(kUser, kSmtpKey, name); }

}  // namespace

SmtpSettings LoadSmtpSettings() {
  SmtpSettings s;
  s.useSmtp = Dword("bSmtp", 0);
  s.ssl = Dword("bSSL", 0);
  s.senderName = Text("Name");
  s.server = Text("Server");
  s.senderEmail = Text("Email");
  s.port = Dword("Port", 0);
  if (s.port == 0) s.port = kDefaultSmtpPort;
  s.login = Dword("Authorization", kSmtpNoLogin);
  s.user = Text("Username");
  s.domain = Text("domain");
  s.insecureLogin = Dword("bInsecure", 0);
  const std::string clear = Text("Password");
  if (clear.empty()) {
    s.password = SecretStore::Default().Retrieve(kSmtpPasswordSecret).value_or("");
  } else {
    s.password = clear;
    if (SecretStore::Default().Store(kSmtpPasswordSecret, clear)) WriteRegistryString(kUser, kSmtpKey, "Password", "");
  }
  return s;
}

bool SaveSmtpSettings(const SmtpSettings& s) {
  bool ok = true;
  auto dword = [&](const char* name, int value) {
    ok &= WriteRegistryDword(kUser, kSmtpKey, name, static_cast<uint32_t>(value));
  };
  auto text = [&](const char* name, const std::string& value) { ok &= WriteRegistryString(kUser, kSmtpKey, name, value); };
  dword("bSmtp", s.useSmtp);
  text("Name", s.senderName);
  text("Email", s.senderEmail);
  text("Server", s.server);
  dword("Port", s.port);
  dword("bSSL", s.ssl);
  text("Username", s.user);
  SecretStore& secrets = SecretStore::Default();
  ok &= s.password.empty() ? secrets.Delete(kSmtpPasswordSecret) : secrets.Store(kSmtpPasswordSecret, s.password);
  text("Password", "");
  dword("Authorization", s.login);
  return ok;
}

}  // namespace cv
