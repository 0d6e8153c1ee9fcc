/*
 * Plays the server side of an SMTP conversation so that tests can see what a client sent and how
 * it reacts to refusals. The listener hands each connection to Serve, which reads commands through
 * a Link, answers them as the options say and collects the results in a local SmtpSession. That
 * record joins the shared list, under the mutex, only when the conversation ends. The TLS context
 * and the options are set before the listener exists, and the listener goes before the context is
 * freed.
 */
#include "smtp_fixture.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/base64.h"

namespace cv::testing {
namespace {

// Line reader and writer over a socket that may switch to TLS midway. It frees the SSL object but
// leaves the descriptor open.
class Link {
 public:
  explicit Link(int fd) : fd_(fd) {}
  ~Link() {
    if (ssl_) SSL_free(ssl_);
  }
  bool StartTls(SSL_CTX* ctx) {
    ssl_ = SSL_new(ctx);
    SSL_set_fd(ssl_, fd_);
    // Plain bytes that arrived along with STARTTLS are dropped, or they would later be read as
    // commands sent under TLS.
    buffer_.clear();
    return SSL_accept(ssl_) == 1;
  }
  bool Secure() const { return ssl_ != nullptr; }
  // One line without its CR LF; false when the client has gone.
  bool ReadLine(std::string& line, std::string* wire) {
    while (true) {
      // The buffer is searched before the socket is read, since one read may bring several lines:
      // "NOOP\r\nQUIT\r\n" serves two calls, the second without touching the socket.
      const size_t end = buffer_.find("\r\n");
      if (end != std::string::npos) {
        line = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        return true;
      }
      char chunk[4096];
      const int n = ssl_ ? SSL_read(ssl_, chunk, sizeof chunk) : static_cast<int>(::recv(fd_, chunk, sizeof chunk, 0));
      if (n <= 0) return false;
      if (!ssl_ && wire) wire->append(chunk, static_cast<size_t>(n));
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
  bool Write(const std::string& text) {
    const std::string line = text + "\r\n";
    // MSG_NOSIGNAL turns a vanished client into a failed write; without it SIGPIPE could end the
    // whole test process.
    const int n = ssl_ ? SSL_write(ssl_, line.data(), static_cast<int>(line.size()))
                       : static_cast<int>(::send(fd_, line.data(), line.size(), MSG_NOSIGNAL));
    return n == static_cast<int>(line.size());
  }

 private:
  int fd_;
  SSL* ssl_ = nullptr;
  std::string buffer_;
};

std::string Upper(std::string s) {
  // The lambda takes unsigned char because toupper is undefined for negative values other than
  // EOF.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

// HMAC-MD5 of the challenge keyed with the password, as 32 lower-case hex digits, high nibble
// first: byte 0xAF becomes "af".
std::string CramMd5(const std::string& password, const std::string& challenge) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_md5(), password.data(), static_cast<int>(password.size()),
       reinterpret_cast<const unsigned char*>(challenge.data()), challenge.size(), digest, &length);
  static const char* const hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// The smallest NTLM challenge a client takes: signature, type 2, an empty target
// name, the flags of NTLM with Unicode, and eight bytes of challenge.
std::string NtlmChallenge() {
  // The explicit length keeps the closing NUL, which belongs to the signature; a plain literal
  // would stop before it.
  std::string m("NTLMSSP\0", 8);
  auto put32 = [&](uint32_t v) {
    // Low byte first whatever the host's order: 0x00000201 goes out as 01 02 00 00.
    for (int i = 0; i < 4; ++i) m += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put32(2);
  m += std::string("\0\0\0\0", 4);  // target name: length 0, space 0 ...
  put32(48);                         // ... at offset 48
  put32(0x00000201);                 // NEGOTIATE_UNICODE | NEGOTIATE_NTLM
  m += std::string("\x01\x23\x45\x67\x89\xab\xcd\xef", 8);
  m += std::string(8, '\0');         // context
  m += std::string(8, '\0');         // target information: empty
  m += std::string(8, '\0');         // padding up to the offset
  return m;
}

bool IsNtlmType(const std::string& message, int type) {
  // Twelve bytes cover the signature and the four-byte type, so reading message[8] stays in range
  // and shorter input is simply false.
  return message.size() >= 12 && message.compare(0, 8, std::string("NTLMSSP\0", 8)) == 0 &&
         static_cast<unsigned char>(message[8]) == type;
}

}  // namespace

SmtpFixture::SmtpFixture(SmtpFixtureOptions options, const TestCertificate* certificate)
    : options_(std::move(options)) {
  // With a null certificate ctx_ stays null: STARTTLS is not advertised, and an implicit TLS
  // session ends before the greeting.
  if (certificate) {
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx_, certificate->cert);
    SSL_CTX_use_PrivateKey(ctx_, certificate->key);
  }
  listener_ = std::make_unique<LoopbackListener>([this](int fd) { Serve(fd); });
}

SmtpFixture::~SmtpFixture() {
  listener_.reset();
  if (ctx_) SSL_CTX_free(ctx_);
}

std::vector<SmtpSession> SmtpFixture::Sessions() {
  listener_->WaitIdle(10000);
  std::lock_guard<std::mutex> lock(mutex_);
  return sessions_;
}

// Every way out passes through finish, so a connection that breaks off early is still recorded.
void SmtpFixture::Serve(int fd) {
  SmtpSession s;
  Link link(fd);
  auto say = [&](const std::string& line) {
    s.dialogue.push_back("S: " + line);
    return link.Write(line);
  };
  auto hear = [&](std::string& line) {
    if (!link.ReadLine(line, &s.plainWire)) return false;
    s.dialogue.push_back("C: " + line);
    return true;
  };
  auto finish = [&] {
    // Read at the end so that an upgrade by STARTTLS counts too.
    s.tls = link.Secure();
    std::lock_guard<std::mutex> lock(mutex_);
    sessions_.push_back(s);
  };
  if (options_.implicitTls && (!ctx_ || !link.StartTls(ctx_))) return finish();
  if (!say("220 fixture.test ESMTP ready")) return finish();

  std::string line;
  while (hear(line)) {
    const std::string verb = Upper(line.substr(0, line.find(' ')));
    const std::string arg = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
    if (verb == "EHLO" || verb == "HELO") {
      s.ehloName = arg;
      say("250-fixture.test greets " + arg);
      // "250-" announces more lines and "250 " closes the reply, so the optional lines must come
      // before 8BITMIME.
      if (options_.offerStartTls && ctx_ && !link.Secure()) say("250-STARTTLS");
      std::string auth = "250-AUTH";
      for (const std::string& m : options_.authMethods) auth += " " + m;
      if (!options_.authMethods.empty()) say(auth);
      say("250 8BITMIME");
    } else if (verb == "STARTTLS" && options_.offerStartTls && ctx_ && !link.Secure()) {
      // This reply has to leave in plain text, as the client starts its handshake only after
      // reading it.
      say("220 2.0.0 go ahead");
      if (!link.StartTls(ctx_)) break;
    } else if (verb == "AUTH") {
      const std::string method = Upper(arg.substr(0, arg.find(' ')));
      std::string initial = arg.find(' ') == std::string::npos ? "" : arg.substr(arg.find(' ') + 1);
      s.authMethod = method;
      bool ok = false;
      if (method == "PLAIN") {
        if (initial.empty()) {
          say("334 ");
          if (!hear(initial)) break;
        }
        const std::string decoded = Base64Decode(initial);
        // PLAIN is an empty authorization identity, NUL, user, NUL, password; a client that fills
        // in the first field is refused.
        ok = decoded == std::string("\0", 1) + options_.user + std::string("\0", 1) + options_.password;
      } else if (method == "LOGIN") {
        std::string user = initial, password;
        if (user.empty()) {
          say("334 VXNlcm5hbWU6");
          if (!hear(user)) break;
        }
        say("334 UGFzc3dvcmQ6");
        if (!hear(password)) break;
        ok = Base64Decode(user) == options_.user && Base64Decode(password) == options_.password;
      } else if (method == "CRAM-MD5") {
        // A fixed challenge makes the expected answer the same on every run.
        const std::string challenge = "<1896.697170952@fixture.test>";
        say("334 " + Base64Encode(challenge));
        std::string answer;
        if (!hear(answer)) break;
        ok = Base64Decode(answer) == options_.user + " " + CramMd5(options_.password, challenge);
      } else if (method == "NTLM") {
        std::string type1 = initial;
        if (type1.empty()) {
          say("334 ");
          if (!hear(type1)) break;
        }
        say("334 " + Base64Encode(NtlmChallenge()));
        std::string type3;
        if (!hear(type3)) break;
        // Only the message types are checked, after the exchange; the password plays no part.
        ok = IsNtlmType(Base64Decode(type1), 1) && IsNtlmType(Base64Decode(type3), 3);
      }
      // refuseAuth acts after the exchange, so the client still goes through all its steps. An
      // unknown method leaves ok false and gets 535 too, while a known one works even when
      // authMethods doesn't list it.
      if (ok && !options_.refuseAuth) {
        s.authenticated = true;
        say("235 2.7.0 authenticated");
      } else {
        say("535 5.7.8 authentication failed");
      }
    } else if (verb == "MAIL") {
      // "FROM:<a@b>" gives "<a@b>". Without a colon, npos + 1 wraps to 0 and the whole argument is
      // kept.
      s.mailFrom = arg.substr(arg.find(':') + 1);
      say("250 2.1.0 ok");
    } else if (verb == "RCPT") {
      const std::string to = arg.substr(arg.find(':') + 1);
      // Refused recipients are compared without brackets: "<x@y>" becomes "x@y".
      const std::string bare = to.size() > 2 && to.front() == '<' ? to.substr(1, to.size() - 2) : to;
      if (std::find(options_.refuseRecipients.begin(), options_.refuseRecipients.end(), bare) !=
          options_.refuseRecipients.end()) {
        say("550 5.1.1 <" + bare + ">: Recipient address rejected: User unknown in local recipient table");
      } else {
        s.rcptTo.push_back(to);
        say("250 2.1.5 ok");
      }
    } else if (verb == "DATA") {
      say("354 end with .");
      bool complete = false;
      while (link.ReadLine(line, &s.plainWire)) {
        if (options_.dropInData) break;
        if (line == ".") {
          complete = true;
          break;
        }
        // Runs after the test for a lone ".", so ".." becomes a "." of content instead of ending
        // the message.
        if (!line.empty() && line[0] == '.') line.erase(0, 1);
        s.data += line + "\r\n";
      }
      // Leaves the command loop without a reply, with delivered still false.
      if (!complete) break;
      s.delivered = true;
      say("250 2.0.0 queued");
    } else if (verb == "RSET" || verb == "NOOP") {
      say("250 ok");
    } else if (verb == "QUIT") {
      say("221 bye");
      break;
    } else {
      // STARTTLS also lands here when it isn't offered, has no certificate or is already done.
      say("502 5.5.2 not implemented");
    }
  }
  finish();
}

}  // namespace cv::testing
