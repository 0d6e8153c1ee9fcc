// How a message the program has put together leaves it: the send dialog of the
// transport the settings choose (SMTP, the desktop's mail client or the central
// server's relay), filled with the message. The dialog lets the user look at and
// confirm the message and sends it, reporting its own errors. The mail windows
// install their implementation; while none is installed nothing can be sent.
#pragma once
#include <string>
#include <vector>

namespace cv {

struct OutgoingMail {
  // A plain message: the options of a review's index do not apply to it.
  bool plainMessage = false;
  std::string text;
  std::vector<std::string> attachmentPaths;  // files to attach ...
  std::vector<std::string> attachmentNames;  // ... under these names, same order
  std::string recipient;
  std::string subject;
};

enum class MailOutcome {
  kSent,         // sent (SMTP) or accepted by the central server's relay
  kHandedToClient,  // handed to the desktop's mail client, which sends it
  kCancelled,    // the user closed the send dialog
  kFailed,       // the transport failed (it has told the user)
  kUnavailable,  // no mail dialogs are installed
};

class MailDialogs {
 public:
  virtual ~MailDialogs() = default;
  // Runs the send dialog over `mail` (modal, on the user-interface thread).
  virtual MailOutcome Send(OutgoingMail& mail) = 0;
};

// The installed dialogs, or null.
MailDialogs* TheMailDialogs();
// Installs `dialogs` (null removes them); the object must outlive its use.
void InstallMailDialogs(MailDialogs* dialogs);

// Sends through the installed dialogs; kUnavailable when there are none.
MailOutcome SendMailWithDialog(OutgoingMail& mail);

// The program's dialogs: the message of the kind the transport rule gives, filled
// from `mail` (its text under "Testo:", its attachments the caller's own files), shown
// and, unless cancelled, sent. kUnavailable while no send windows are installed.
MailDialogs& ProgramMailDialogs();

}  // namespace cv
