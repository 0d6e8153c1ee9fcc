// The SMTP transport: our MIME message uploaded over libcurl's SMTP.
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "mail/mail_strings.h"
#include "mail/mail_transports.h"
#include "net/net_settings.h"
#include "net/trust_store.h"
#include "net/whttp.h"
#include "platform/prompts.h"
#include "platform/string_table.h"
#include "store/smtp_settings.h"

namespace cv {
namespace {

// Text parts and text attachments are labelled with this charset.
constexpr const char* kCharset = "windows-1252";
constexpr int kSmtpBoxMs = 15000;
// On this port TLS starts with the first byte; on others the connection begins in plain text and
// may be upgraded with STARTTLS.
constexpr int kImplicitTlsPort = 465;

// Bytes from 0x80 up pass, so accented letters in names are accepted. The cast matters: with a
// signed char such a byte would be negative and count as a control character.
bool HasControlChar(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

// The length comes from the last non-blank: " a b " has first = 1 and last = 3, so three
// characters, "a b", are returned. Text of blanks alone gives "".
std::string Trimmed(std::string_view text) {
  const char* blanks = " \t";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

// Visible ASCII only, with an '@' that is neither first nor last. The refused punctuation could
// end the "<...>" the address is later wrapped in or split a list; it also rules out quoted local
// parts and addresses in square brackets.
bool UsableAddress(std::string_view address) {
  if (address.empty() || address.find('@') == std::string_view::npos) return false;
  if (address.front() == '@' || address.back() == '@') return false;
  return std::all_of(address.begin(), address.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7F && std::strchr("<>\",;()[]\\", c) == nullptr;
  });
}

// Takes off the outer quotes and the backslash of each escaped pair: "News \"Desk\"" becomes News
// "Desk". A lone backslash right before the closing quote has nothing to escape and is kept. A
// name not quoted at both ends comes back as it is.
std::string Unquoted(const std::string& name) {
  if (name.size() < 2 || name.front() != '"' || name.back() != '"') return name;
  std::string out;
  for (size_t i = 1; i + 1 < name.size(); ++i) {
    if (name[i] == '\\' && i + 2 < name.size()) ++i;
    out += name[i];
  }
  return out;
}

// Replaces the first occurrence only and does not look at the inserted text again.
std::string Replace(std::string text, std::string_view what, std::string_view with) {
  const size_t at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

// Lower case without a prefix: 67 gives "43".
std::string Hex(int value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%x", static_cast<unsigned>(value));
  return buffer;
}

SmtpError Error(int code, std::string description) { return SmtpError{code, std::move(description)}; }

// The greeting's name: this computer's name and the "domain" text, kept to the
// characters a host name may have so that nothing else reaches the command line.
std::string GreetingName(const std::string& localName, const std::string& domain) {
  // The two texts are joined without a separator, so the dot has to come from one of them: "studio
  // pc" and ".example.org" give "studiopc.example.org".
  std::string name = localName + domain;
  name.erase(std::remove_if(name.begin(), name.end(),
                            [](char c) { return !(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ||
                                                  c == '_'); }),
             name.end());
  return name.empty() ? "localhost" : name;
}

std::string DomainOf(const std::string& address) {
  const size_t at = address.rfind('@');
  return at == std::string::npos ? std::string() : address.substr(at + 1);
}

// Tries a real open, so that permissions and missing files are judged by the system itself.
bool ReadableFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// The position of the upload within a message it does not own; the string must stay alive and
// unchanged until the transfer ends.
struct Upload {
  const std::string* data;
  size_t offset = 0;
};

// The dialogue as libcurl reports it: the command last sent (only its verb for a
// login, which carries the credentials), the server's last complete reply, and the
// first refusal (a reply of 400 or more) with the command it answered (the client
// says QUIT after it).
struct Dialogue {
  std::string command;  // "RCPT TO:<anna@example.org>", "MAIL FROM:<...>", "AUTH", "DATA", ...
  std::string reply;    // "550 5.1.1 <anna@example.org>: Recipient address rejected", lines joined
  std::string partial;  // lines of a reply not complete yet
  int replyCode = 0;
  std::string refusedCommand;
  std::string refusal;
};

// Counted per line, so a joined reply of several lines can be longer.
constexpr size_t kMaxServerText = 300;

// Makes a line fit for a message box: line ends are dropped, other control characters become
// blanks, and a long line is cut with "..." after it.
std::string ServerText(std::string_view line) {
  std::string out;
  for (char c : line) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\r' || c == '\n') continue;
    out += (u < 0x20 || u == 0x7F) ? ' ' : c;
  }
  if (out.size() > kMaxServerText) out = out.substr(0, kMaxServerText) + "...";
  return out;
}

// libcurl's debug callback. The data is not zero-terminated and may hold several lines, hence the
// view and the loop. Only commands and replies are looked at; the message text and libcurl's own
// remarks arrive under other types and leave the record untouched.
int OnDialogue(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  auto* d = static_cast<Dialogue*>(user);
  const std::string_view text(data, size);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string line = ServerText(text.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    if (type == CURLINFO_HEADER_OUT) {
      // The answers of a login exchange (after a 334) stay part of the login.
      if (d->command == "AUTH" && d->replyCode == 334) continue;
      // The verb is compared in upper case. For a login only the verb is kept, because the rest of
      // the line may carry the user name and password and `command` can end up in a message.
      std::string verb = line.substr(0, line.find(' '));
      std::transform(verb.begin(), verb.end(), verb.begin(), [](unsigned char c) { return std::toupper(c); });
      d->command = verb == "AUTH" ? verb : line;
    } else if (type == CURLINFO_HEADER_IN) {
      // Lines are collected until the last one: "550-No such user" and "550 Try again" give the
      // reply "550-No such user 550 Try again" with the code 550.
      d->partial += (d->partial.empty() ? "" : " ") + line;
      // "250-..." goes on, "250 ..." (or a bare code) ends the reply.
      if (line.size() <= 3 || line[3] != '-') {
        d->reply = d->partial;
        d->partial.clear();
        // Text that does not start with digits gives 0, which counts as no refusal.
        d->replyCode = std::atoi(line.substr(0, 3).c_str());
        // Only the first refusal is kept, so replies to later commands cannot hide the cause.
        if (d->replyCode >= 400 && d->refusal.empty()) {
          d->refusal = d->reply;
          d->refusedCommand = d->command;
        }
      }
    }
  }
  return 0;
}

std::string Bracketed(const std::string& command) {
  const size_t open = command.find('<');
  const size_t close = command.find('>', open == std::string::npos ? 0 : open);
  if (open == std::string::npos || close == std::string::npos) return command;
  return command.substr(open + 1, close - open - 1);
}

// What the server refused, in words: the command it refused (the recipient's or the
// sender's address, the login, the message) and its own reply.
std::string RefusalWords(const Dialogue& d, const SmtpPlan& plan, CURLcode rc, const std::string& curlWords) {
  // Without a refusal the failure was not the server's answer (no connection, for example), and
  // libcurl's words are all there is.
  if (d.refusal.empty()) return curlWords;
  const std::string verb = d.refusedCommand.substr(0, d.refusedCommand.find(' '));
  if (verb == "RCPT") return LoadResStringWith(IDS_MAIL_RECIPIENT_REFUSED, {Bracketed(d.refusedCommand), d.refusal});
  if (verb == "MAIL") return LoadResStringWith(IDS_MAIL_SENDER_REFUSED, {Bracketed(d.refusedCommand), d.refusal});
  // libcurl's own verdict also counts, in case the login was refused at a step recorded under
  // another verb.
  if (verb == "AUTH" || rc == CURLE_LOGIN_DENIED) return LoadResStringWith(IDS_MAIL_LOGIN_REFUSED, {plan.user, d.refusal});
  if (verb == "DATA" || verb == ".") return LoadResStringWith(IDS_MAIL_MESSAGE_REFUSED, {d.refusal});
  // Other commands have no wording of their own, so both libcurl's words and the reply are shown.
  return curlWords + ": " + d.refusal;
}

// Hands out the next piece, at most size * count bytes. Once offset reaches the end it returns 0,
// which tells libcurl that the message is complete.
size_t ReadUpload(char* buffer, size_t size, size_t count, void* user) {
  auto* u = static_cast<Upload*>(user);
  const size_t n = std::min(size * count, u->data->size() - u->offset);
  std::memcpy(buffer, u->data->data() + u->offset, n);
  u->offset += n;
  return n;
}

class SmtpTransport : public MailTransport {
 public:
  bool Send(CMailDlg& mail) override {
    CWHTTP::OpenSession();  // libcurl and its TLS library, set up once per process
    const SmtpSettings settings = LoadSmtpSettings();
    char host[256] = {0};
    // One byte is held back so that the zeroed buffer stays terminated even if a long name is cut.
    // A failure leaves the name empty, and GreetingName copes with that.
    if (gethostname(host, sizeof host - 1) != 0) host[0] = 0;
    SmtpPlan plan;
    SmtpError error;
    std::string message;
    std::vector<MailAddress> recipients;
    // Each step runs only if the one before succeeded, so nothing is sent unless plan and message
    // are complete, and `error` belongs to the step that failed.
    const bool sent = PlanSmtpConnection(settings, host, plan, error) &&
                      BuildSmtpMessage(settings, mail, message, recipients, error) &&
                      DeliverSmtp(plan, settings.senderEmail, recipients, message, error);
    if (!sent) {
      MessageRequest box;
      box.text = SmtpErrorText(error);
      box.caption = "Attenzione";
      box.icon = PromptIcon::kExclamation;
      // The reason stays on the screen until the user has read it; only a box nobody
      // watches (a run after the schedule) goes by itself.
      box.autoCloseMs = ThePrompts().Unattended() ? kSmtpBoxMs : 0;
      ThePrompts().Message(box);
    }
    return sent;
  }
};

}  // namespace

MailTransport& SmtpTransportInstance() {
  static SmtpTransport transport;
  return transport;
}

std::vector<std::string> SplitRecipientList(std::string_view text) {
  std::vector<std::string> pieces;
  std::string current;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // An escaped character is copied together with its backslash, so that \" does not end the
    // quoted name.
    if (quoted && c == '\\' && i + 1 < text.size()) {
      current += c;
      current += text[++i];
      continue;
    }
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == ',' || c == ';')) {
      std::string piece = Trimmed(current);
      if (!piece.empty()) pieces.push_back(std::move(piece));
      current.clear();
      continue;
    }
    current += c;
  }
  // The last piece has no separator behind it and is added here.
  std::string piece = Trimmed(current);
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

bool ParseRecipient(std::string_view piece, MailAddress& out) {
  if (HasControlChar(piece)) return false;
  const std::string text = Trimmed(piece);
  const size_t open = text.rfind('<');
  if (open == std::string::npos) {
    if (!UsableAddress(text)) return false;
    out = {"", text};
    return true;
  }
  const size_t close = text.find('>', open);
  if (close == std::string::npos || !Trimmed(std::string_view(text).substr(close + 1)).empty()) return false;
  const std::string address = Trimmed(std::string_view(text).substr(open + 1, close - open - 1));
  if (!UsableAddress(address)) return false;
  out = {Unquoted(Trimmed(std::string_view(text).substr(0, open))), address};
  return true;
}

// Decides HTML and PNG here, whatever the case of the extension, and leaves other names, including
// those without a dot, to the general table.
std::string AttachmentContentType(std::string_view name) {
  const size_t dot = name.rfind('.');
  std::string ext = dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == "html" || ext == "htm") return "text/html";
  if (ext == "png") return "image/png";
  return MimeTypeForExtension(name);
}

bool PlanSmtpConnection(const SmtpSettings& settings, const std::string& localName, SmtpPlan& plan,
                        SmtpError& error) {
  std::string server = settings.server;
  TrimMailText(server);
  // The server name is pasted into a URL, where these characters would turn part of it into a
  // login, a path, a query or a fragment.
  if (server.empty() || HasControlChar(server) || server.find_first_of(" /@?#") != std::string::npos) {
    error = Error(kSmtpErrNoServer, LoadResString(IDS_MAIL_NO_SERVER));
    return false;
  }
  const int port = settings.port > 0 ? settings.port : kDefaultSmtpPort;
  const bool implicitTls = port == kImplicitTlsPort;
  const bool tls = implicitTls || settings.ssl != 0;
  // A bare IPv6 address needs brackets, or its colons would be read as the port separator: "::1"
  // becomes "[::1]".
  if (server.find(':') != std::string::npos && server.front() != '[') server = "[" + server + "]";
  plan.url = std::string(implicitTls ? "smtps://" : "smtp://") + server + ":" + std::to_string(port) + "/" +
             GreetingName(localName, settings.domain);
  // Only a connection that starts in plain text has to be upgraded; "smtps" is encrypted already.
  plan.requireTls = !implicitTls && settings.ssl != 0;
  plan.loginOptions.clear();
  // Each option holds libcurl to the one chosen mechanism. A value not listed here leaves the
  // options empty, which means no login at all.
  switch (settings.login) {
    case kSmtpCramMd5: plan.loginOptions = "AUTH=CRAM-MD5"; break;
    case kSmtpAuthLogin: plan.loginOptions = "AUTH=LOGIN"; break;
    case kSmtpAuthPlain: plan.loginOptions = "AUTH=PLAIN"; break;
    case kSmtpNtlm: plan.loginOptions = "AUTH=NTLM"; break;
    default: break;
  }
  plan.login = !plan.loginOptions.empty();
  // PLAIN and LOGIN send the password merely base64-encoded, so without TLS they need the user's
  // explicit setting. CRAM-MD5 and NTLM answer a challenge instead of sending the password and are
  // let through.
  if (plan.login && !tls && !settings.insecureLogin &&
      (settings.login == kSmtpAuthLogin || settings.login == kSmtpAuthPlain)) {
    error = Error(kSmtpErrInsecureLogin, LoadResString(IDS_MAIL_INSECURE_LOGIN));
    return false;
  }
  plan.user = plan.login ? settings.user : std::string();
  plan.password = plan.login ? settings.password : std::string();
  return true;
}

bool BuildSmtpMessage(const SmtpSettings& settings, const CMailDlg& mail, std::string& message,
                      std::vector<MailAddress>& recipients, SmtpError& error) {
  const SmtpError lineBreak = Error(kSmtpErrLineBreak, LoadResString(IDS_MAIL_LINE_BREAK));
  recipients.clear();
  // These texts become header lines, where a line break would start a new header. They are checked
  // before anything is composed.
  if (HasLineBreakChar(mail.recipients) || HasLineBreakChar(mail.subject) || HasLineBreakChar(settings.senderName) ||
      HasLineBreakChar(settings.senderEmail)) {
    error = lineBreak;
    return false;
  }
  // One bad entry stops the whole mail and is quoted in the error, rather than the mail going out
  // to the others without a word.
  for (const std::string& piece : SplitRecipientList(mail.recipients)) {
    MailAddress address;
    if (!ParseRecipient(piece, address)) {
      error = Error(kSmtpErrNoRecipient, Replace(LoadResString(IDS_MAIL_BAD_RECIPIENT), "%s", piece));
      return false;
    }
    recipients.push_back(std::move(address));
  }
  if (recipients.empty()) {
    error = Error(kSmtpErrNoRecipient, LoadResString(IDS_MAIL_NO_VALID_RECIPIENT));
    return false;
  }
  std::string senderEmail = settings.senderEmail;
  TrimMailText(senderEmail);
  if (!UsableAddress(senderEmail)) {
    error = Error(kSmtpErrNoRecipient, LoadResString(IDS_MAIL_NO_SMTP_SENDER));
    return false;
  }

  MimeMessage mime(kCharset);
  const std::vector<MailAddress> sender = {{settings.senderName, senderEmail}};
  // The chain adds the headers in this order and stops at the first that is refused; any refusal
  // is reported as a line break. An empty subject gets no header.
  bool ok = mime.AddRawHeader("Date", FormatMailDate(std::time(nullptr))) && mime.AddAddressHeader("From", sender) &&
            mime.AddAddressHeader("Reply-To", sender) && mime.AddAddressHeader("To", recipients) &&
            (mail.subject.empty() || mime.AddTextHeader("Subject", mail.subject)) &&
            mime.AddRawHeader("Message-ID", MakeMessageId(DomainOf(senderEmail)));
  if (!ok) {
    error = lineBreak;
    return false;
  }

  std::vector<MimePart> parts;
  // An HTML body replaces both text and footer. Otherwise the two are joined by a blank line,
  // added only when neither is empty.
  if (!mail.htmlBody.empty()) {
    parts.push_back(MimePart::Text("text/html", kCharset, mail.htmlBody));
  } else if (!mail.text.empty() || !mail.footer.empty()) {
    std::string body = mail.text;
    if (!mail.text.empty() && !mail.footer.empty()) body += "\n\n";
    body += mail.footer;
    parts.push_back(MimePart::Text("text/plain", kCharset, body));
  }
  // Noted before the attachments join the list; afterwards the first part could be either.
  const bool withBody = !parts.empty();
  for (const MailAttachment& a : mail.attachments) {
    if (HasLineBreakChar(a.name)) {
      error = lineBreak;
      return false;
    }
    // Checked here so that the error can name the attachment.
    if (!ReadableFile(a.path)) {
      error = Error(kSmtpErrAttachment, Replace(LoadResString(IDS_MAIL_ATTACHMENT_UNREADABLE), "%s", a.name));
      return false;
    }
    MimePart part = MimePart::File(a.path, a.name, AttachmentContentType(a.name));
    if (part.IsText()) part.charset = kCharset;
    part.encoding = TransferEncoding::kBase64;  // the file arrives as it left
    parts.push_back(std::move(part));
  }
  // A lone body becomes the message itself. A lone attachment still goes into a multipart, and a
  // mail with neither gets an empty text part so that the root is defined.
  if (parts.size() == 1 && withBody) {
    mime.Root() = std::move(parts.front());
  } else if (parts.empty()) {
    mime.Root() = MimePart::Text("text/plain", kCharset, "");
  } else {
    mime.Root() = MimePart::Multipart("mixed");
    mime.Root().children = std::move(parts);
  }
  std::string composeError;
  if (!mime.Compose(message, &composeError)) {
    error = Error(kSmtpErrAttachment, composeError);
    return false;
  }
  return true;
}

// The envelope comes from `from` and `recipients`, not from the headers inside `message`. The call
// blocks until the transfer ends.
bool DeliverSmtp(const SmtpPlan& plan, const std::string& from, const std::vector<MailAddress>& recipients,
                 const std::string& message, SmtpError& error) {
  CURL* h = curl_easy_init();
  if (!h) {
    error = Error(CURLE_FAILED_INIT, curl_easy_strerror(CURLE_FAILED_INIT));
    return false;
  }
  // libcurl keeps pointers to this buffer, caFile, upload, dialogue and the recipient list, so
  // they have to live until the transfer is over. Option strings such as the URL it copies.
  char curlError[CURL_ERROR_SIZE] = {0};
  std::string caFile = CurrentNetSettings().extraCaFile;
  std::string fromField = "<" + from + ">";
  curl_slist* rcpt = nullptr;
  for (const MailAddress& r : recipients) rcpt = curl_slist_append(rcpt, ("<" + r.address + ">").c_str());
  Upload upload{&message};

  curl_easy_setopt(h, CURLOPT_URL, plan.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // CURLUSESSL_ALL makes the transfer fail when the server offers no STARTTLS, instead of going on
  // in plain text.
  curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(plan.requireTls ? CURLUSESSL_ALL : CURLUSESSL_NONE));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // Null switches off libcurl's default certificate file and folder; the callback below is given
  // the TLS context and the path of the extra file instead.
  curl_easy_setopt(h, CURLOPT_CAINFO, static_cast<char*>(nullptr));
  curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<char*>(nullptr));
  curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &InstallSharedTrust);
  curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &caFile);
  if (plan.login) {
    curl_easy_setopt(h, CURLOPT_USERNAME, plan.user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, plan.password.c_str());
    curl_easy_setopt(h, CURLOPT_LOGIN_OPTIONS, plan.loginOptions.c_str());
  }
  curl_easy_setopt(h, CURLOPT_MAIL_FROM, fromField.c_str());
  curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt);
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h, CURLOPT_READFUNCTION, &ReadUpload);
  curl_easy_setopt(h, CURLOPT_READDATA, &upload);
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
  // Keeps libcurl from using signals for its timeouts, which would disturb other threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, curlError);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 20L);
  // A server that stops answering ends the sending instead of holding the window.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Together with the limit above: less than one byte per second for 60 seconds ends the transfer.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
  // The server's own words for a refusal.
  Dialogue dialogue;
  curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, &OnDialogue);
  curl_easy_setopt(h, CURLOPT_DEBUGDATA, &dialogue);
  // Without the verbose switch libcurl does not call the debug function, and a refusal would be
  // reported in libcurl's words alone.
  curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);

  const CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) {
    // The buffer stays empty for some errors; the general text for the code then stands in.
    const std::string words = curlError[0] ? curlError : curl_easy_strerror(rc);
    error = Error(rc, RefusalWords(dialogue, plan, rc, words));
  }
  // The list is not copied by libcurl, so it may be freed only after the transfer.
  curl_slist_free_all(rcpt);
  curl_easy_cleanup(h);
  return rc == CURLE_OK;
}

// The code goes in before the description, so a "%x" within the server's words is not taken for
// the placeholder.
std::string SmtpErrorText(const SmtpError& error) {
  std::string text = LoadResString(IDS_MAIL_SMTP_ERROR);
  text = Replace(text, "%x", Hex(error.code));
  return Replace(text, "%s", error.description);
}

}  // namespace cv
