// The SMTP client's settings, kept under the current user's "Software\Clipvane\SMTP":
// the switch that sends mail through an SMTP server ("bSmtp"), the sender ("Name",
// "Email"), the server ("Server", "Port", "bSSL"), the login method ("Authorization",
// an index) and the login ("Username"); the text added to the computer's name in the
// greeting ("domain") and the switch that lets AUTH LOGIN and AUTH PLAIN go over a
// connection without TLS ("bInsecure"), which only a person editing the settings sets. The password is kept in the secret store; the
// registry value "Password" stays, empty, and one still found there (written by an
// older version) moves into the secret store when the settings are read.
#pragma once
#include <cstdint>
#include <string>

namespace cv {

inline constexpr const char* kSmtpKey = "Software\\Clipvane\\SMTP";
// Secret-store name of the SMTP password.
inline constexpr const char* kSmtpPasswordSecret = "Software\\Clipvane\\SMTP\\Password";
// The port a stored 0 or a missing value stands for.
inline constexpr int kDefaultSmtpPort = 25;

// Login methods, as the index stored in "Authorization".
enum SmtpLogin : int { kSmtpNoLogin = 0, kSmtpCramMd5, kSmtpAuthLogin, kSmtpAuthPlain, kSmtpNtlm };

struct SmtpSettings {
  int useSmtp = 0;          // "bSmtp"
  int ssl = 0;              // "bSSL"
  std::string senderName;   // "Name"
  std::string server;       // "Server"
  std::string senderEmail;  // "Email"
  int port = kDefaultSmtpPort;  // "Port"
  int login = kSmtpNoLogin;     // "Authorization"
  std::string user;         // "Username"
  std::string password;     // secret store
  std::string domain;       // "domain": read only
  int insecureLogin = 0;    // "bInsecure": read only
};

SmtpSettings LoadSmtpSettings();
// Writes every value; false when a value or the password could not be kept.
bool SaveSmtpSettings(const SmtpSettings& settings);

}  // namespace cv
