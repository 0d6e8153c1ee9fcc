// The relay transport: the whole message as one binary record posted to the central
// server's mail relay, which sends it on the user's behalf.
#include <climits>
#include <cstdint>

#include "mail/mail_transports.h"
#include "net/http_chooser.h"
#include "net/net_settings.h"
#include "net/socket.h"
#include "platform/files.h"
#include "store/options_data.h"
#include "store/central_host.h"

namespace cv {

// The program's transports of the other two kinds (their own files).
MailTransport& SmtpTransportInstance();
MailTransport& DesktopTransportInstance();

namespace {

// The relay answers in a line or two.
constexpr size_t kReplyCap = 64 * 1024;

// The network flag of a program that has not installed its own.
class LocalGate : public NetworkGate {
 public:
  bool TryTake() override {
    bool expected = false;
    if (!busy_.compare_exchange_strong(expected, true)) return false;
    g_HTTPCancel = 0;
    return true;
  }
  void Release() override { busy_ = false; }
  bool Busy() const override { return busy_; }

 private:
  std::atomic<bool> busy_{false};
};

LocalGate g_localGate;
std::atomic<NetworkGate*> g_gate{nullptr};

void Put32(std::string& record, uint32_t value) {
  for (int i = 0; i < 4; ++i) record += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A length and its bytes; false when the length does not fit.
bool PutText(std::string& record, const std::string& text) {
  if (text.size() > UINT32_MAX) return false;
  Put32(record, static_cast<uint32_t>(text.size()));
  record += text;
  return true;
}

class RelayTransport : public MailTransport {
 public:
  bool Send(CMailDlg& mail) override {
    if (mail.subject.empty()) mail.subject = DefaultMailSubject();
    std::string record, error;
    if (!BuildRelayRecord(mail, record, error)) return false;
    NetworkGateHold hold(TheNetworkGate());
    CHTTP_Chooser http;
    http.SetMaxBodyBytes(kReplyCap);
    const std::string url = "https://" + CentralServerHost() + "/QMMail";
    if (!http.SetUrl(url, GetProxyAddress(true), GetProxyUserName(), GetProxyPassword())) return false;
    std::string reply;
    const int rc = http.PostRaw(reply, record.data(), static_cast<int>(record.size()));
    http.Close();
    return rc == 0 && RelayAccepted(reply);
  }
};

}  // namespace

bool BuildRelayRecord(const CMailDlg& mail, std::string& record, std::string& error) {
  record.assign(4, '\0');  // the total, filled in last
  const std::string subject = mail.subject.empty() ? DefaultMailSubject() : mail.subject;
  bool fits = PutText(record, mail.sender) && PutText(record, mail.recipients) && PutText(record, subject) &&
              PutText(record, mail.text + "\n\n" + mail.footer);
  if (mail.attachments.size() > UINT32_MAX) fits = false;
  Put32(record, static_cast<uint32_t>(mail.attachments.size()));
  for (const MailAttachment& a : mail.attachments) {
    if (!fits) break;
    const auto content = ReadWholeFile(a.path);
    if (!content) {
      error = "cannot read the attachment " + a.name;
      record.clear();
      return false;
    }
    fits = PutText(record, a.name) && PutText(record, *content) && record.size() <= INT_MAX;
  }
  // The stacks take the length as an int: the record stays within 31 bits.
  if (!fits || record.size() > INT_MAX) {
    error = "the message is too large for the relay";
    record.clear();
    return false;
  }
  const auto total = static_cast<uint32_t>(record.size());
  for (int i = 0; i < 4; ++i) record[i] = static_cast<char>((total >> (8 * i)) & 0xFF);
  return true;
}

bool RelayAccepted(std::string_view reply) { return reply.substr(0, 4) == "Mail"; }

NetworkGate& TheNetworkGate() {
  NetworkGate* gate = g_gate.load();
  return gate ? *gate : g_localGate;
}

void InstallNetworkGate(NetworkGate* gate) { g_gate = gate; }

MailTransport& ProgramTransport(MailTransportKind kind) {
  static RelayTransport relay;
  switch (kind) {
    case MailTransportKind::kSmtp: return SmtpTransportInstance();
    case MailTransportKind::kDesktop: return DesktopTransportInstance();
    default: return relay;
  }
}

}  // namespace cv
