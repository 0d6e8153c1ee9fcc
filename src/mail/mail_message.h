// The message every mailing fills (CMailDlg), the rule that picks its transport, and
// the seams through which it is shown and sent.
//
// A caller makes the message of the kind the rule gives (MakeMailDialog), fills its
// fields and its attachments, shows it (DoModal, interactive use) or not (unattended
// use) and sends it (Send). Which transport carries it is known only here: the
// transports (SMTP, the desktop's mail client, the central server's relay) and the
// send windows of each kind are installed behind small interfaces, so that the core
// and its tests run without a display and without a network.
//
// Rules kept here:
// - The transport is chosen afresh at every mailing: "bSmtp" -> SMTP; else the
//   desktop's mail client when it is present (xdg-email on the PATH, decided once per
//   process) and the settings ask for it; else the relay. A mailing nobody watches
//   never goes to the desktop's mail client, which can only open a window for a
//   person to send: it takes the relay, the road of a program without a client.
// - Each attachment carries its own path and name, so the two never fall out of
//   step; a transport empties the list and deletes only the files the caller marked
//   temporary, never a file the caller keeps.
// - Texts are code page 1252, as everywhere in the core.
#pragma once
#include <deque>
#include <memory>
#include <string>

namespace cv {

enum class MailTransportKind {
  kSmtp,     // CSmtpClientDlg: the program's SMTP client
  kDesktop,  // CMapiDlg: the desktop's mail client (where Simple MAPI stood)
  kRelay,    // CSMTPSendDlg: the central server's mail relay
};

struct MailAttachment {
  std::string path;  // the file to attach
  std::string name;  // the file name the message gives it
  bool temporary = false;  // the transport deletes the file once the message is gone
};

class CMailDlg {
 public:
  explicit CMailDlg(MailTransportKind kind);
  virtual ~CMailDlg();
  CMailDlg(const CMailDlg&) = delete;
  CMailDlg& operator=(const CMailDlg&) = delete;

  MailTransportKind Kind() const { return kind_; }

  // Runs the send window of this kind modally: 1 (OK: go on) or 2 (cancel).
  virtual int DoModal();
  // Sends through the transport of this kind, then empties the attachment list and
  // deletes the temporary attachments. True when the transport took the message.
  virtual bool Send();
  // Tells the user that the message went: sent by the server, or handed to the
  // desktop's mail program to be sent from there.
  void ShowSent() const;

  // The main document goes to the head, article pages and their files to the tail;
  // the transports take them from the head.
  void AddAttachmentAtHead(std::string path, std::string name, bool temporary = false);
  void AddAttachmentAtTail(std::string path, std::string name, bool temporary = false);
  // Empties the list, deleting the temporary files.
  void DropAttachments();

  // ---- the message ----
  bool articlesMode = false;    // selected articles or a plain message: no index options
  std::string footer;           // after the text; "Testo:" of the SMTP and relay windows
  std::deque<MailAttachment> attachments;
  bool entryEditing = false;    // the desktop window edits an automatic entry instead
  std::string recipients;       // "A:"
  std::string subject;          // "Oggetto:"
  bool indexOnly = false;       // only the review's index page
  std::string text;             // the message text; "Testo:" of the desktop window
  bool articleDates = false;    // the article dates in the index
  int filterChoice = -1;        // the entry editor's filter choice
  bool noHighlight = false;     // no keyword highlighting in the pages
  bool mhtml = false;           // the review as one MHTML file
  bool pdf = false;             // the review as one PDF file
  bool mhtmlUnavailable = false;
  std::string htmlBody;         // when set, the SMTP transport sends this HTML as the body
  // Set by a transport whose result is not final when Send returns (the desktop's mail
  // program still opening): ShowSent says this in place of its usual words.
  std::string sentNote;
  // Set by a caller that says a failure itself (the review mailing's "Errore durante
  // l'invio di ..." box): the desktop transport then leaves its reason in `failure`
  // instead of a box of its own, so that one failure is one box.
  bool callerTellsFailure = false;
  std::string failure;
  bool indexInBody = false;     // "Invia l'indice nel corpo del messaggio"
  int filterId = 0;             // the entry editor's filter ...
  int reviewId = 0;             // ... and review (0: the whole filter)

  // ---- the windows' own members ----
  std::string sender;           // "Da:" of the SMTP and relay windows
  bool editorIndexInBody = false;  // the entry editor's index-in-body box
  std::string templatePath;     // the entry editor's personalised index template

 private:
  MailTransportKind kind_;
};

// What the rule looks at.
struct TransportInputs {
  bool smtp = false;               // "bSmtp" of "Software\Clipvane\SMTP"
  bool mailClientPresent = false;  // xdg-email is on the PATH
  bool useMailClient = false;      // the settings' use-MAPI switch
};
MailTransportKind ChooseTransport(const TransportInputs& inputs, bool unattended = false);
// The inputs now: "bSmtp" read afresh, the presence of the client as decided for the
// process, the switch of the running settings.
TransportInputs CurrentTransportInputs();
// The desktop's mail client is in use: present and asked for.
bool MailClientInUse();

// Whether xdg-email is on the PATH, decided at the first call; a test or the
// program's start-up may decide it instead.
bool MailClientPresent();
void SetMailClientPresent(bool present);

// The message of the kind the rule gives now.
std::unique_ptr<CMailDlg> MakeMailDialog(bool unattended = false);

// The send windows, one per kind; installed by the windowed program.
class MailWindows {
 public:
  virtual ~MailWindows() = default;
  // Runs the window of `mail.Kind()` modally over the message: 1 or 2.
  virtual int Run(CMailDlg& mail) = 0;
};
// Null removes them; without windows DoModal answers 2 (nobody can confirm).
void InstallMailWindows(MailWindows* windows);
MailWindows* TheMailWindows();

// The transports, one per kind.
class MailTransport {
 public:
  virtual ~MailTransport() = default;
  // Sends the prepared message; reports its own failures where the transport does.
  virtual bool Send(CMailDlg& mail) = 0;
};
// Replaces the transport of a kind (tests); null puts the program's own back.
void InstallMailTransport(MailTransportKind kind, MailTransport* transport);
MailTransport& TransportOf(MailTransportKind kind);

// ---- what the windows decide, without the windows ----

// Blanks, CR, LF and TAB off both ends.
void TrimMailText(std::string& text);
// The subject a window shows when the caller left it empty.
std::string DefaultMailSubject();
// The sender the SMTP and relay windows start with: the identity's e-mail address,
// else the account name with the central server.
std::string DefaultMailSender();

// Opening the SMTP and relay windows: sender and subject filled, texts trimmed (the
// relay window trims only when reading back).
void PrepareSmtpWindow(CMailDlg& mail);
// "&Invia" of the SMTP and relay windows, after the fields are read back: 0 when the
// window may close, else the number of the text to show (245 sender, 244 recipients).
int CheckSmtpWindow(CMailDlg& mail);
// Opening the desktop window.
void PrepareDesktopWindow(CMailDlg& mail);
// "&Invia" of the desktop window. `chosenWord` is the filter tree's chosen data word
// (filter id * 65536 + review id), 0 when none. 0 when the window may close, else the
// text to show (244 recipients, 644 filter).
int CheckDesktopWindow(CMailDlg& mail, bool treeItemChosen, unsigned chosenWord);

}  // namespace cv
