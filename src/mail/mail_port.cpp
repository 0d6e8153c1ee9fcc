#include "mail/mail_port.h"

#include <atomic>

namespace cv {
namespace {

std::atomic<MailDialogs*> g_dialogs{nullptr};

}  // namespace

MailDialogs* TheMailDialogs() { return g_dialogs.load(); }

void InstallMailDialogs(MailDialogs* dialogs) { g_dialogs = dialogs; }

MailOutcome SendMailWithDialog(OutgoingMail& mail) {
  MailDialogs* dialogs = TheMailDialogs();
  return dialogs ? dialogs->Send(mail) : MailOutcome::kUnavailable;
}

}  // namespace cv
