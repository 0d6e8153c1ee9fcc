// The three transports of the program and the parts of each that tests look at.
//
// SMTP (CSmtpClientDlg::Send): the settings of "Software\Clipvane\SMTP" read afresh,
// the message composed by our MIME composer and uploaded over libcurl's SMTP.
//   - With "bSSL" TLS is required: STARTTLS must succeed, and the peer and its host
//     name are verified; port 465 speaks TLS from the start. AUTH LOGIN and AUTH
//     PLAIN are refused over a connection without TLS unless "bInsecure" is set.
//   - The password comes from the secret store only.
//   - Subject, recipients, names and attachment names holding CR or LF are refused;
//     text not in ASCII is sent as RFC 2047 words or quoted-printable, labelled
//     windows-1252.
//   - A failure shows the message box "...Errore:%x\nDescrizione: %s" that closes
//     itself after 15 seconds, and gives false.
//
// Desktop mail client (CMapiDlg::Send): xdg-email started without a shell, one
// argument per value, with copies of the attachments under their message names in a
// folder of their own that stays for the client (removed a day later). A recipient
// that begins with "-" or holds a control character is refused; xdg-email's exit
// status is the result.
//
// Relay (CSMTPSendDlg::Send): the MailRelayMessage record built in memory and posted
// to "https://" + the central server + "/QMMail"; accepted when the reply begins
// with "Mail". It takes the network's busy flag when nobody holds it and gives it
// back on every way out.
#pragma once
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "mail/mail_message.h"
#include "platform/mime_message.h"

namespace cv {

struct SmtpSettings;

// The program's own transport of a kind.
MailTransport& ProgramTransport(MailTransportKind kind);

// ---- SMTP ----

// The errors of our own that the SMTP transport reports (the kit's numbers are
// libcurl's, all below these).
enum SmtpErrorCode : int {
  kSmtpErrLineBreak = 0x1001,
  kSmtpErrInsecureLogin = 0x1002,
  kSmtpErrNoRecipient = 0x1003,
  kSmtpErrAttachment = 0x1004,
  kSmtpErrNoServer = 0x1005,
};

struct SmtpError {
  int code = 0;
  std::string description;
};

// The recipient text split at "," and ";" outside double quotes, each piece trimmed;
// empty pieces are dropped.
std::vector<std::string> SplitRecipientList(std::string_view text);
// One piece as an address: "addr", "Name <addr>" or "\"Name, Other\" <addr>". False
// for a piece with a control character or without a usable address.
bool ParseRecipient(std::string_view piece, MailAddress& out);

// The content type of an attachment by its name: "text/html" for pages, "image/png",
// else the extension table of the MHTML export.
std::string AttachmentContentType(std::string_view name);

// How the transport reaches the server.
struct SmtpPlan {
  std::string url;         // "smtp://host:port/<greeting name>" or "smtps://..."
  bool requireTls = false;  // STARTTLS must succeed
  std::string loginOptions;  // "AUTH=..." or empty
  std::string user;
  std::string password;
  bool login = false;       // user and password go to the server
};
// The plan for the settings; false with the error when a login would expose the
// password or the server is not set. `localName` is this computer's name.
bool PlanSmtpConnection(const SmtpSettings& settings, const std::string& localName, SmtpPlan& plan,
                        SmtpError& error);

// The whole message: headers (From and Reply-To from "Name" and "Email"), the body
// (the HTML body, else the text and the footer, whenever one of them is not empty)
// and the attachments; false with the error for a text holding a line break, no
// usable recipient, or an attachment that cannot be read.
bool BuildSmtpMessage(const SmtpSettings& settings, const CMailDlg& mail, std::string& message,
                      std::vector<MailAddress>& recipients, SmtpError& error);

// Uploads the message; false with libcurl's code and words.
bool DeliverSmtp(const SmtpPlan& plan, const std::string& from, const std::vector<MailAddress>& recipients,
                 const std::string& message, SmtpError& error);

// The box's text for an error.
std::string SmtpErrorText(const SmtpError& error);

// ---- desktop mail client ----

// How long the sending waits for xdg-email to end (3 s): a hand-over still going on
// then is reported as under way, and a failure that comes later is told then.
void SetMailClientPatience(std::chrono::milliseconds patience);

// The recipients as the client gets them: split at ";", each trimmed, an empty piece
// ending the list, duplicates (without regard to case) dropped. False, with the
// offending piece in `bad`, for a piece that begins with "-" or holds a control
// character.
bool DesktopRecipients(std::string_view text, std::vector<std::string>& out, std::string& bad);

// The argument vector after the program's name: "--utf8", "--subject", the subject,
// "--body", the body, one "--attach" and path per file, then the recipients. Texts
// are turned into UTF-8.
std::vector<std::string> DesktopMailArguments(const std::string& subject, const std::string& body,
                                              const std::vector<std::string>& attachmentPaths,
                                              const std::vector<std::string>& recipients);

// ---- relay ----

// The MailRelayMessage record of the message (sender, recipients, subject, the text,
// "\n\n" and the footer, then the attachments read whole). False with a reason for an
// attachment that cannot be read whole or a record that would not fit 32 bits.
bool BuildRelayRecord(const CMailDlg& mail, std::string& record, std::string& error);
// The relay took the message: the reply begins with "Mail".
bool RelayAccepted(std::string_view reply);

// The busy flag that downloads, publishing and mailing share.
class NetworkGate {
 public:
  virtual ~NetworkGate() = default;
  // Takes the flag when nobody holds it (true: the caller gives it back).
  virtual bool TryTake() = 0;
  virtual void Release() = 0;
  virtual bool Busy() const = 0;
};
// The installed gate; until the program installs its own, a flag of this library.
NetworkGate& TheNetworkGate();
void InstallNetworkGate(NetworkGate* gate);

// Holds the flag for a scope when it was free at the start.
class NetworkGateHold {
 public:
  explicit NetworkGateHold(NetworkGate& gate) : gate_(gate), taken_(gate.TryTake()) {}
  ~NetworkGateHold() {
    if (taken_) gate_.Release();
  }
  NetworkGateHold(const NetworkGateHold&) = delete;
  NetworkGateHold& operator=(const NetworkGateHold&) = delete;
  bool Taken() const { return taken_; }

 private:
  NetworkGate& gate_;
  bool taken_;
};

}  // namespace cv
