// The message, the transport rule, what the send windows decide, and the seam the
// bug report and the manager send through.
#include "mail/mail_message.h"

#include <gtest/gtest.h>

#include "mail/mail_port.h"
#include "mail/mail_strings.h"
#include "mail_fakes.h"
#include "mail_test_support.h"
#include "store/options_data.h"
#include "store/registry.h"
#include "store/smtp_settings.h"

namespace cv {
namespace {

using K = MailTransportKind;

// Checks the path of a message from the choice of transport, through opening and confirming its
// window, to the outcome reported to the caller. The window checks work on a bare CMailDlg, while
// the port test runs the whole way with fake windows and transports installed. The options, the
// registry values and the presence of a mail client are global, so the tests set what they depend
// on.
TEST(TransportRule, SmtpFirstThenTheClientForAPersonThenTheRelay) {
  // SMTP wins whatever else is set. Rows three and six differ only in `unattended`: with a client
  // present and wanted, a person gets the desktop client and an unattended run gets the relay.
  struct {
    bool smtp, present, use, unattended;
    K kind;
  } cases[] = {
      {true, true, true, false, K::kSmtp},     {true, false, false, true, K::kSmtp},
      {false, true, true, false, K::kDesktop}, {false, true, false, false, K::kRelay},
      {false, false, true, false, K::kRelay},  {false, true, true, true, K::kRelay},
  };
  for (const auto& c : cases) {
    TransportInputs in{c.smtp, c.present, c.use};
    EXPECT_EQ(ChooseTransport(in, c.unattended), c.kind) << c.smtp << c.present << c.use << c.unattended;
  }
  // "bSmtp" is read afresh at every mailing.
  SetMailClientPresent(false);
  // With no mail client present, the registry value alone decides between SMTP and relay.
  WriteRegistryDword(RegRoot::CurrentUser, kSmtpKey, "bSmtp", 1);
  EXPECT_EQ(MakeMailDialog()->Kind(), K::kSmtp);
  WriteRegistryDword(RegRoot::CurrentUser, kSmtpKey, "bSmtp", 0);
  EXPECT_EQ(MakeMailDialog()->Kind(), K::kRelay);
  SetMailClientPresent(true);
  g_Options.useMapi = 1;
  EXPECT_EQ(MakeMailDialog()->Kind(), K::kDesktop);
  EXPECT_EQ(MakeMailDialog(true)->Kind(), K::kRelay);
  // The presence setting outlives the test, so it is put back.
  SetMailClientPresent(false);
}

TEST(MailWindows, OpeningAndConfirmingTheSmtpAndRelayWindows) {
  g_Options.email = "";
  g_Options.accountKey = "cliente42";
  CMailDlg relay(K::kRelay);
  relay.subject = "  ";
  relay.recipients = " a@x.it \r\n";
  PrepareSmtpWindow(relay);
  // With no e-mail address in the options, the account key stands in as sender.
  EXPECT_EQ(relay.sender, "cliente42");
  EXPECT_EQ(relay.subject, "  ");  // the relay window trims only when reading back
  EXPECT_EQ(relay.recipients, " a@x.it \r\n");
  g_Options.email = "me@x.it";
  CMailDlg smtp(K::kSmtp);
  smtp.subject = "Caller's subject";
  PrepareSmtpWindow(smtp);
  EXPECT_EQ(smtp.sender, "me@x.it");
  EXPECT_EQ(smtp.subject, "Caller's subject");
  // The default subject is used only for an empty one: the caller's subject above was kept.
  CMailDlg empty(K::kSmtp);
  PrepareSmtpWindow(empty);
  EXPECT_EQ(empty.subject, "messaggio di Clipdesk");

  // `text` is the id of the complaint, 0 when the window may close. Blanks, tabs and line ends
  // alone count as an empty field.
  struct {
    const char* sender;
    const char* recipients;
    int text;
  } checks[] = {{"me@x.it", "a@x.it", 0}, {" \t", "a@x.it", IDS_MAIL_NO_SENDER}, {"me@x.it", "\r\n", IDS_MAIL_NO_RECIPIENT}};
  for (const auto& c : checks) {
    CMailDlg m(K::kSmtp);
    m.sender = c.sender;
    m.recipients = c.recipients;
    EXPECT_EQ(CheckSmtpWindow(m), c.text) << c.sender << "|" << c.recipients;
  }
}

TEST(MailWindows, ConfirmingTheDesktopWindowAndTheEntryEditor) {
  CMailDlg m(K::kDesktop);
  PrepareDesktopWindow(m);
  EXPECT_EQ(m.subject, "messaggio di Clipdesk");
  m.recipients = "";
  EXPECT_EQ(CheckDesktopWindow(m, false, 0), IDS_MAIL_NO_RECIPIENT);
  m.recipients = " a@x.it ";
  m.footer = "Firma \r\n";
  // A successful check also writes the trimmed values back into the message.
  EXPECT_EQ(CheckDesktopWindow(m, false, 0), 0);
  EXPECT_EQ(m.recipients, "a@x.it");
  EXPECT_EQ(m.footer, "Firma");
  m.footer = " \r\n";
  EXPECT_EQ(CheckDesktopWindow(m, false, 0), 0);
  // A footer of blanks alone becomes a single dot, not an empty string.
  EXPECT_EQ(m.footer, ".");

  CMailDlg editor(K::kDesktop);
  editor.entryEditing = true;
  editor.recipients = "a@x.it";
  EXPECT_EQ(CheckDesktopWindow(editor, false, 0), IDS_MAIL_NO_FILTER);
  // The value holds the filter in the high 16 bits and the review in the low ones: 3 * 65536 + 12
  // = 196620 gives filter 3 and review 12. The flag before it tells whether a filter is chosen at
  // all, which is why the value 0 can be valid.
  EXPECT_EQ(CheckDesktopWindow(editor, true, 3 * 65536 + 12), 0);
  EXPECT_EQ(editor.filterId, 3);
  EXPECT_EQ(editor.reviewId, 12);
  EXPECT_EQ(CheckDesktopWindow(editor, true, 0), 0);  // filter 0 is a filter too
  EXPECT_EQ(editor.filterId, 0);
}

TEST(MailPort, TheBugReportGoesThroughTheWindowOfTheRuleAndKeepsItsFile) {
  testing::RecordingPrompts prompts;
  const std::string dir = testing::TestFolder("port");
  const std::string options = testing::WriteTestFile(dir, "cvt00009.tmp", "redacted options");
  OutgoingMail mail;
  mail.plainMessage = true;
  mail.text = "Report";
  mail.recipient = "supporto@clipvane.example";
  mail.attachmentPaths = {options};
  mail.attachmentNames = {"Options"};
  // Has to run before FakeWindows is built below, since its constructor installs the windows.
  EXPECT_EQ(ProgramMailDialogs().Send(mail), MailOutcome::kUnavailable);  // no windows yet

  testing::FakeTransports transports;
  testing::FakeWindows windows;
  WriteRegistryDword(RegRoot::CurrentUser, kSmtpKey, "bSmtp", 0);
  SetMailClientPresent(false);
  bool plain = false;
  // Copies the mode while the window is open, because the message belongs to the port.
  windows.act = [&](CMailDlg& m) { plain = m.articlesMode; };
  EXPECT_EQ(ProgramMailDialogs().Send(mail), MailOutcome::kSent);
  EXPECT_TRUE(plain);
  ASSERT_EQ(transports.sent.size(), 1u);
  EXPECT_EQ(transports.sent[0].kind, K::kRelay);
  // The same report text lands in the footer for the relay and in the text for the desktop client
  // further down.
  EXPECT_EQ(transports.sent[0].footer, "Report");  // "Testo:" of the relay window
  EXPECT_EQ(transports.sent[0].recipients, "supporto@clipvane.example");
  EXPECT_EQ(transports.sent[0].names, std::vector<std::string>{"Options"});
  EXPECT_TRUE(FileExists(options));

  SetMailClientPresent(true);
  g_Options.useMapi = 1;
  // The prompts report an unattended run until this is set, and the transport rule gives such a
  // run no desktop client.
  prompts.present = true;
  EXPECT_EQ(ProgramMailDialogs().Send(mail), MailOutcome::kHandedToClient);
  EXPECT_EQ(transports.sent[1].text, "Report");  // "Testo:" of the desktop window
  windows.answer = 2;
  EXPECT_EQ(ProgramMailDialogs().Send(mail), MailOutcome::kCancelled);
  transports.SetResult(false);
  // Confirmed again, so that the outcome comes from the failing transport and not from the window.
  windows.answer = 1;
  EXPECT_EQ(ProgramMailDialogs().Send(mail), MailOutcome::kFailed);
  SetMailClientPresent(false);
}

TEST(MailMessage, AttachmentsKeepTheirOrderAndOnlyTemporaryFilesAreDeleted) {
  const std::string dir = testing::TestFolder("message");
  const std::string temporary = testing::WriteTestFile(dir, "t", "1");
  const std::string kept = testing::WriteTestFile(dir, "k", "2");
  {
    // The inner block ends the message's life before the files are looked at. Only the file added
    // with `true` belongs to the message.
    CMailDlg m(K::kRelay);
    m.AddAttachmentAtTail(kept, "page.html");
    m.AddAttachmentAtHead(temporary, "index.html", true);
    ASSERT_EQ(m.attachments.size(), 2u);
    EXPECT_EQ(m.attachments[0].name, "index.html");
    EXPECT_EQ(m.attachments[1].name, "page.html");
    EXPECT_EQ(m.DoModal(), 2);  // no windows: nobody can confirm
  }  // a message that was never sent still removes its temporary files
  EXPECT_FALSE(FileExists(temporary));
  EXPECT_TRUE(FileExists(kept));
}

}  // namespace
}  // namespace cv
