// A fake SMTP server for the mail tests, on 127.0.0.1 with an ephemeral port. It
// speaks enough ESMTP for a real client: EHLO with its extensions, STARTTLS (or TLS
// from the first byte, as on port 465) with a certificate of the test CA, AUTH PLAIN,
// LOGIN, CRAM-MD5 (checked against its password) and NTLM (the handshake only), MAIL,
// RCPT, DATA and QUIT. It records each session's dialogue and what the client sent
// before TLS, and can leave STARTTLS out, refuse every login or drop the connection
// in the middle of DATA.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http_fixture.h"
#include "test_pki.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace cv::testing {

struct SmtpFixtureOptions {
  bool offerStartTls = true;  // needs a certificate
  bool implicitTls = false;   // TLS from the first byte (needs a certificate)
  std::vector<std::string> authMethods = {"PLAIN", "LOGIN", "CRAM-MD5", "NTLM"};
  bool refuseAuth = false;    // 535 to every login
  bool dropInData = false;    // hangs up after the first line of the message
  std::vector<std::string> refuseRecipients;  // RCPT of these addresses gets 550
  std::string user = "mailer";
  std::string password = "s3cret-pw";
};

struct SmtpSession {
  std::vector<std::string> dialogue;  // "C: ..." and "S: ..." lines, DATA content left out
  std::string ehloName;
  bool tls = false;
  std::string authMethod;             // the method the client asked for
  bool authenticated = false;
  std::string mailFrom;               // as in the command, angle brackets included
  std::vector<std::string> rcptTo;
  std::string data;                   // the message, dot-stuffing undone
  bool delivered = false;             // "." accepted
  std::string plainWire;              // every byte the client sent before TLS
};

class SmtpFixture {
 public:
  SmtpFixture(SmtpFixtureOptions options, const TestCertificate* certificate);
  ~SmtpFixture();
  SmtpFixture(const SmtpFixture&) = delete;
  SmtpFixture& operator=(const SmtpFixture&) = delete;

  int Port() const { return listener_->Port(); }
  // Sessions that have ended (waits until every connection so far is served).
  std::vector<SmtpSession> Sessions();

 private:
  void Serve(int fd);

  SmtpFixtureOptions options_;
  SSL_CTX* ctx_ = nullptr;
  std::mutex mutex_;
  std::vector<SmtpSession> sessions_;
  std::unique_ptr<LoopbackListener> listener_;  // last: stops before the rest goes
};

}  // namespace cv::testing
