/*
 * Turns an OutgoingMail into a CMailDlg, shows it, sends it and reports the result as a
 * MailOutcome. SendMailWithDialog goes through a pointer that starts null; ProgramMailDialogs
 * hands out the implementation but does not install it.
 */
#include "mail/mail_port.h"

#include "mail/mail_message.h"

#include <atomic>
#include <memory>

namespace cv {
namespace {

std::atomic<MailDialogs*> g_dialogs{nullptr};

class TransportDialogs : public MailDialogs {
 public:
  MailOutcome Send(OutgoingMail& mail) override {
    // Tested first, because DoModal without windows answers 2, which would pass for a cancel.
    if (!TheMailWindows()) return MailOutcome::kUnavailable;
    std::unique_ptr<CMailDlg> dialog = MakeMailDialog(false);
    const bool desktop = dialog->Kind() == MailTransportKind::kDesktop;
    dialog->articlesMode = mail.plainMessage;
    (desktop ? dialog->text : dialog->footer) = mail.text;
    dialog->recipients = mail.recipient;
    dialog->subject = mail.subject;
    // Stops at the shorter list: three paths with two names attach two files. They are not marked
    // temporary, so they survive the sending.
    for (size_t i = 0; i < mail.attachmentPaths.size() && i < mail.attachmentNames.size(); ++i)
      dialog->AddAttachmentAtTail(mail.attachmentPaths[i], mail.attachmentNames[i]);
    if (dialog->DoModal() == 2) return MailOutcome::kCancelled;
    if (!dialog->Send()) return MailOutcome::kFailed;
    return desktop ? MailOutcome::kHandedToClient : MailOutcome::kSent;
  }
};

}  // namespace

MailDialogs* TheMailDialogs() { return g_dialogs.load(); }

void InstallMailDialogs(MailDialogs* dialogs) { g_dialogs = dialogs; }

MailDialogs& ProgramMailDialogs() {
  static TransportDialogs dialogs;
  return dialogs;
}

MailOutcome SendMailWithDialog(OutgoingMail& mail) {
  MailDialogs* dialogs = TheMailDialogs();
  return dialogs ? dialogs->Send(mail) : MailOutcome::kUnavailable;
}

}  // namespace cv
