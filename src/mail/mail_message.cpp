/*
 * Takes one message from its making to its sending. A rule picks the transport kind, which stays
 * fixed for the life of the message, and showing and sending then look up the window and the
 * transport through process-wide pointers. Those pointers are not owned here, so an installed
 * object must outlive its use. The Prepare and Check functions do the windows' work on the fields,
 * at opening and at confirming, without needing a window.
 */
#include "mail/mail_message.h"

#include <unistd.h>

#include <atomic>
#include <mutex>

#include "mail/mail_strings.h"
#include "mail/mail_transports.h"
#include "platform/prompts.h"
#include "platform/string_table.h"
#include "store/options_data.h"
#include "store/path_search.h"
#include "store/registry.h"
#include "store/smtp_settings.h"

namespace cv {
namespace {

std::atomic<MailWindows*> g_windows{nullptr};
// Indexed by the enum's value, so the array needs one slot per MailTransportKind.
std::atomic<MailTransport*> g_transports[3] = {nullptr, nullptr, nullptr};

std::mutex g_presentMutex;
int g_present = -1;  // -1 not decided yet

size_t KindIndex(MailTransportKind kind) { return static_cast<size_t>(kind); }

}  // namespace

CMailDlg::CMailDlg(MailTransportKind kind) : kind_(kind) {}

// A message dropped unsent, as after a cancel, still has its temporary files deleted here; after
// Send the list is already empty.
CMailDlg::~CMailDlg() { DropAttachments(); }

int CMailDlg::DoModal() {
  MailWindows* windows = TheMailWindows();
  return windows ? windows->Run(*this) : 2;
}

bool CMailDlg::Send() {
  const bool sent = TransportOf(kind_).Send(*this);
  // Only after the transport has read the files. This runs on failure too, so a second Send would
  // carry no attachments.
  DropAttachments();
  return sent;
}

void CMailDlg::ShowSent() const {
  MessageRequest box;
  box.text = !sentNote.empty()
                 ? sentNote
                 : LoadResString(kind_ == MailTransportKind::kDesktop ? IDS_MAIL_HANDED_TO_CLIENT : IDS_MAIL_SENT);
  box.icon = PromptIcon::kInformation;
  ThePrompts().Message(box);
}

void CMailDlg::AddAttachmentAtHead(std::string path, std::string name, bool temporary) {
  attachments.push_front({std::move(path), std::move(name), temporary});
}

void CMailDlg::AddAttachmentAtTail(std::string path, std::string name, bool temporary) {
  attachments.push_back({std::move(path), std::move(name), temporary});
}

void CMailDlg::DropAttachments() {
  for (const MailAttachment& a : attachments)
    if (a.temporary && !a.path.empty()) ::unlink(a.path.c_str());
  attachments.clear();
}

MailTransportKind ChooseTransport(const TransportInputs& inputs, bool unattended) {
  // The order is the rule: SMTP wins even when unattended. Without it, a client present and asked
  // for gives kDesktop, but kRelay when unattended.
  if (inputs.smtp) return MailTransportKind::kSmtp;
  if (inputs.mailClientPresent && inputs.useMailClient && !unattended) return MailTransportKind::kDesktop;
  return MailTransportKind::kRelay;
}

TransportInputs CurrentTransportInputs() {
  TransportInputs inputs;
  inputs.smtp = ReadRegistryDword(RegRoot::CurrentUser, kSmtpKey, "bSmtp", 0) != 0;
  inputs.mailClientPresent = MailClientPresent();
  inputs.useMailClient = g_Options.useMapi != 0;
  return inputs;
}

bool MailClientInUse() { return MailClientPresent() && g_Options.useMapi != 0; }

bool MailClientPresent() {
  std::lock_guard<std::mutex> lock(g_presentMutex);
  // Searched under the lock, so two first callers cannot both search. A 0 is kept as well: a
  // client installed later goes unnoticed until SetMailClientPresent says so.
  if (g_present < 0) g_present = FindFileOnPath("xdg-email").empty() ? 0 : 1;
  return g_present == 1;
}

void SetMailClientPresent(bool present) {
  std::lock_guard<std::mutex> lock(g_presentMutex);
  g_present = present ? 1 : 0;
}

std::unique_ptr<CMailDlg> MakeMailDialog(bool unattended) {
  return std::make_unique<CMailDlg>(ChooseTransport(CurrentTransportInputs(), unattended));
}

void InstallMailWindows(MailWindows* windows) { g_windows = windows; }

MailWindows* TheMailWindows() { return g_windows.load(); }

void InstallMailTransport(MailTransportKind kind, MailTransport* transport) { g_transports[KindIndex(kind)] = transport; }

MailTransport& TransportOf(MailTransportKind kind) {
  // Loaded once, so an install on another thread cannot turn the pointer null between test and
  // use.
  if (MailTransport* installed = g_transports[KindIndex(kind)].load()) return *installed;
  return ProgramTransport(kind);
}

void TrimMailText(std::string& text) {
  const char* blanks = " \r\n\t";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) {
    text.clear();
    return;
  }
  // For " ab " `first` is 1 and the last non-blank is at 2: the cut from 3 leaves " ab", then one
  // character goes from the front.
  text.erase(text.find_last_not_of(blanks) + 1);
  text.erase(0, first);
}

std::string DefaultMailSubject() { return LoadResString(IDS_MAIL_DEFAULT_SUBJECT); }

std::string DefaultMailSender() { return !g_Options.email.empty() ? g_Options.email : g_Options.accountKey; }

void PrepareSmtpWindow(CMailDlg& mail) {
  // Replaces whatever sender the caller set, whereas the subject is filled only when empty.
  mail.sender = DefaultMailSender();
  if (mail.subject.empty()) mail.subject = DefaultMailSubject();
  if (mail.Kind() == MailTransportKind::kSmtp) {
    TrimMailText(mail.sender);
    TrimMailText(mail.recipients);
    TrimMailText(mail.subject);
    TrimMailText(mail.footer);
  }
}

int CheckSmtpWindow(CMailDlg& mail) {
  TrimMailText(mail.sender);
  TrimMailText(mail.recipients);
  TrimMailText(mail.subject);
  TrimMailText(mail.footer);
  if (mail.sender.empty()) return IDS_MAIL_NO_SENDER;
  if (mail.recipients.empty()) return IDS_MAIL_NO_RECIPIENT;
  return 0;
}

void PrepareDesktopWindow(CMailDlg& mail) {
  TrimMailText(mail.recipients);
  TrimMailText(mail.subject);
  TrimMailText(mail.text);
  // Tested after the trim, so a subject of blanks alone gets the default too.
  if (mail.subject.empty()) mail.subject = DefaultMailSubject();
}

int CheckDesktopWindow(CMailDlg& mail, bool treeItemChosen, unsigned chosenWord) {
  TrimMailText(mail.recipients);
  TrimMailText(mail.subject);
  TrimMailText(mail.text);
  if (mail.recipients.empty()) return IDS_MAIL_NO_RECIPIENT;
  // Editing an entry demands a chosen tree item; an ordinary message may go without one and then
  // keeps its ids.
  if (mail.entryEditing || treeItemChosen) {
    if (!treeItemChosen) return IDS_MAIL_NO_FILTER;
    // A word of 196613 is 3 * 65536 + 5: filter 3, review 5.
    mail.filterId = static_cast<int>(chosenWord / 65536);
    mail.reviewId = static_cast<int>(chosenWord & 0xFFFF);
  }
  // Only the end is trimmed, so leading blanks stay; a footer of blanks alone is emptied and
  // becomes ".".
  const size_t end = mail.footer.find_last_not_of(" \r\n\t");
  mail.footer.erase(end == std::string::npos ? 0 : end + 1);
  if (mail.footer.empty()) mail.footer.assign(1, '.');
  return 0;
}

}  // namespace cv
