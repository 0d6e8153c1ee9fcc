// The SMTP transport against the fake server of tests/tools: logins, TLS, the
// refusals that keep the password and the headers safe, the message as an
// independent parser reads it, and which attachment files are left afterwards.
#include <gtest/gtest.h>

#include "mail/mail_message.h"
#include "mail/mail_strings.h"
#include "mail/mail_transports.h"
#include "mail_test_support.h"
#include "net/net_settings.h"
#include "platform/base64.h"
#include "platform/string_table.h"
#include "smtp_fixture.h"
#include "store/registry.h"
#include "store/smtp_settings.h"
#include "test_pki.h"

namespace cv {
namespace {

using testing::LinesOf;
using testing::ReadBackMessage;
using testing::RecordingPrompts;
using testing::SmtpFixture;
using testing::SmtpFixtureOptions;
using testing::SmtpSession;
using testing::TestFolder;
using testing::WriteTestFile;

// Shared ground for the transport tests: one certificate authority for the whole suite, and for
// each test a fresh recorder of message boxes. A test starts an SmtpFixture, writes its port and
// login into the stored settings with UseServer, builds a mail with Message and calls Send, then
// reads what happened from the server's sessions and from prompts_. UseServer has to run before
// Send, since the settings are the only link between the mail and the server.
class SmtpTransportTest : public ::testing::Test {
 protected:
  // Runs once, before the first test. The authority's file goes into the network settings here so
  // that the client accepts the certificate the fake server presents in the TLS cases.
  static void SetUpTestSuite() {
    pki_ = new testing::TestPki(PrivateTempFolder() + "smtp-test-ca.pem");
    NetSettings net;
    net.extraCaFile = pki_->CaFile();
    ApplyNetSettings(net);
  }
  // Every SmtpFixture is a local of its test and borrows pki_->Server(), so none is left by the
  // time the authority is deleted.
  static void TearDownTestSuite() {
    delete pki_;
    pki_ = nullptr;
  }

  // The settings for the fixture: its port, the login method, TLS.
  void UseServer(const SmtpFixture& server, int login, bool ssl, bool insecure = false) {
    // The method has to stay void: ASSERT_TRUE below returns without a value when saving fails.
    SmtpSettings s;
    s.useSmtp = 1;
    s.senderName = "Redazione Clipvane";
    s.senderEmail = "redazione@clipvane.example";
    s.server = "127.0.0.1";
    s.port = server.Port();
    s.ssl = ssl ? 1 : 0;
    s.login = login;
    s.user = "mailer";
    s.password = "s3cret-pw";
    ASSERT_TRUE(SaveSmtpSettings(s));
    // Written on every call, also when off, so that a test which turned the switch on earlier does
    // not leave it on for the next server.
    WriteRegistryDword(RegRoot::CurrentUser, kSmtpKey, "bInsecure", insecure ? 1 : 0);
    WriteRegistryString(RegRoot::CurrentUser, kSmtpKey, "domain", ".redazione.example");
  }

  // A complete message that can be sent as it is; tests change single fields afterwards. Its text,
  // footer and sender are fixed so that a test can tell which of them reached the server.
  std::unique_ptr<CMailDlg> Message(const std::string& recipients = "anna@example.org") {
    auto mail = std::make_unique<CMailDlg>(MailTransportKind::kSmtp);
    mail->recipients = recipients;
    mail->subject = "Rassegna del giorno";
    mail->text = "Buongiorno";
    mail->footer = "Saluti";
    mail->sender = "typed-in-da@example.org";  // never used by this transport
    return mail;
  }

  // Static because SetUpTestSuite runs without a test object, and so that one authority serves all
  // tests.
  static testing::TestPki* pki_;
  // Google Test builds a new object for each test, so the count of boxes starts at zero in each;
  // within one test it adds up over the cases.
  RecordingPrompts prompts_;
};

testing::TestPki* SmtpTransportTest::pki_ = nullptr;

// One line of dialogue per row, used as the text of a failed check.
std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// True if the client sent a line beginning with `start`. The "C: " prefix leaves out the server's
// lines: "AUTH" matches "C: AUTH PLAIN" but not a server line that merely lists AUTH among its
// extensions. rfind with position 0 can match only at the start of the line.
bool Said(const SmtpSession& s, const std::string& start) {
  for (const std::string& l : s.dialogue)
    if (l.rfind("C: " + start, 0) == 0) return true;
  return false;
}

// Sends the same message once per login method, each time to a new server, so that exactly one
// session is expected per case.
TEST_F(SmtpTransportTest, EachLoginMethodDeliversTheMessage) {
  struct Case {
    const char* name;
    int login;
    const char* method;  // what the client asks for; "" none
    bool ssl;
  } cases[] = {
      {"no login, plain connection", kSmtpNoLogin, "", false},
      {"CRAM-MD5 over a plain connection", kSmtpCramMd5, "CRAM-MD5", false},
      {"NTLM over a plain connection", kSmtpNtlm, "NTLM", false},
      {"AUTH LOGIN after STARTTLS", kSmtpAuthLogin, "LOGIN", true},
      {"AUTH PLAIN after STARTTLS", kSmtpAuthPlain, "PLAIN", true},
      {"CRAM-MD5 after STARTTLS", kSmtpCramMd5, "CRAM-MD5", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmtpFixture server(SmtpFixtureOptions{}, &pki_->Server());
    UseServer(server, c.login, c.ssl);
    auto mail = Message();
    EXPECT_TRUE(mail->Send());
    const auto sessions = server.Sessions();
    ASSERT_EQ(sessions.size(), 1u);
    const SmtpSession& s = sessions[0];
    // The server offers STARTTLS in all the cases, so this also checks that the client stays on
    // the plain connection when bSSL is off.
    EXPECT_EQ(s.tls, c.ssl) << Joined(s.dialogue);
    EXPECT_EQ(s.authMethod, c.method);
    EXPECT_EQ(s.authenticated, *c.method != 0);
    EXPECT_TRUE(s.delivered) << Joined(s.dialogue);
    // The envelope sender is the address of the settings, not the "typed-in-da" address that
    // Message puts in the window's field.
    EXPECT_EQ(s.mailFrom, "<redazione@clipvane.example>");
    EXPECT_EQ(s.rcptTo, std::vector<std::string>{"<anna@example.org>"});
    // The greeting carries this computer's name followed by the "domain" text.
    EXPECT_NE(s.ehloName.find(".redazione.example"), std::string::npos) << s.ehloName;
  }
  // Boxes are for failures: six successful sends leave none.
  EXPECT_TRUE(prompts_.Boxes().empty());
}

// With bSSL on, a missing STARTTLS must end the session before the login and before the envelope,
// rather than fall back to plain text. The session itself still exists, because the client has to
// connect to learn what the server offers.
TEST_F(SmtpTransportTest, WithSslAServerWithoutStartTlsGetsNothingAndNoPassword) {
  SmtpFixtureOptions options;
  options.offerStartTls = false;
  SmtpFixture server(options, &pki_->Server());
  UseServer(server, kSmtpAuthPlain, true);
  auto mail = Message();
  EXPECT_FALSE(mail->Send());
  const auto sessions = server.Sessions();
  ASSERT_EQ(sessions.size(), 1u);
  const SmtpSession& s = sessions[0];
  EXPECT_FALSE(Said(s, "AUTH")) << Joined(s.dialogue);
  EXPECT_FALSE(Said(s, "MAIL")) << Joined(s.dialogue);
  EXPECT_FALSE(s.delivered);
  EXPECT_EQ(s.plainWire.find("s3cret-pw"), std::string::npos);
  // AUTH PLAIN sends NUL, user, NUL, password as Base64, so a search for the bare password would
  // miss it. The length is given because the literal contains NULs: 1 + 6 + 1 + 9 = 17 bytes.
  EXPECT_EQ(s.plainWire.find(Base64Encode(std::string("\0mailer\0s3cret-pw", 17))), std::string::npos);
  const auto boxes = prompts_.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  // Nobody is marked as present at the screen here, so the box closes by itself after 15 seconds;
  // the test of refusals sets `present` and expects 0.
  EXPECT_EQ(boxes[0].autoCloseMs, 15000);
  EXPECT_EQ(boxes[0].buttons, PromptButtons::kOk);
  EXPECT_EQ(boxes[0].caption, "Attenzione");
  // \xE8 is the accented e in windows-1252. Only the start is compared, because the error number
  // follows it.
  EXPECT_EQ(boxes[0].text.rfind("Si \xE8 verificato un errore inviando il messaggio, Errore:", 0), 0u) << boxes[0].text;
  EXPECT_NE(boxes[0].text.find("\nDescrizione: "), std::string::npos);
}

// PLAIN and LOGIN hand over the password in a form anybody on the wire can decode, so one of three
// things must hold: bSSL, port 465 (TLS from the start) or the insecure switch. The other methods
// pass without any of them. The table asks PlanSmtpConnection alone, which needs no server; the
// rest of the test goes through Send.
TEST_F(SmtpTransportTest, LoginThatShowsThePasswordNeedsTlsOrTheInsecureSwitch) {
  struct Case {
    const char* name;
    int login;
    int port;
    bool ssl, insecure, allowed;
  } cases[] = {
      {"AUTH PLAIN without TLS", kSmtpAuthPlain, 25, false, false, false},
      {"AUTH LOGIN without TLS", kSmtpAuthLogin, 587, false, false, false},
      {"AUTH PLAIN with bSSL", kSmtpAuthPlain, 587, true, false, true},
      {"AUTH LOGIN on port 465", kSmtpAuthLogin, 465, false, false, true},
      {"AUTH PLAIN with the insecure switch", kSmtpAuthPlain, 25, false, true, true},
      {"CRAM-MD5 sends no password", kSmtpCramMd5, 25, false, false, true},
      {"NTLM sends no password", kSmtpNtlm, 25, false, false, true},
      {"no login at all", kSmtpNoLogin, 25, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmtpSettings s;
    s.server = "mail.example.org";
    s.port = c.port;
    s.ssl = c.ssl;
    s.login = c.login;
    s.insecureLogin = c.insecure;
    s.user = "u";
    s.password = "p";
    SmtpPlan plan;
    SmtpError error;
    EXPECT_EQ(PlanSmtpConnection(s, "pc", plan, error), c.allowed);
    if (!c.allowed) {
      EXPECT_EQ(error.code, kSmtpErrInsecureLogin);
    }
  }

  // End to end: refused before any connection, sent when the switch is on.
  SmtpFixture server(SmtpFixtureOptions{}, &pki_->Server());
  UseServer(server, kSmtpAuthPlain, false);
  auto refused = Message();
  EXPECT_FALSE(refused->Send());
  // No session at all: the refusal comes from the plan, before a socket is opened.
  EXPECT_TRUE(server.Sessions().empty());
  ASSERT_EQ(prompts_.Boxes().size(), 1u);
  EXPECT_NE(prompts_.Boxes()[0].text.find("Errore:1002"), std::string::npos) << prompts_.Boxes()[0].text;
  // Same server and login as before; only the last argument, the insecure switch, differs.
  UseServer(server, kSmtpAuthPlain, false, true);
  auto allowed = Message();
  EXPECT_TRUE(allowed->Send());
  // Still one session in total, since the refused message opened none.
  ASSERT_EQ(server.Sessions().size(), 1u);
  EXPECT_TRUE(server.Sessions()[0].authenticated);
  EXPECT_FALSE(server.Sessions()[0].tls);
}

// A refusal of the server says what it refused and quotes the server's reply: the
// address of a refused recipient, the user of a refused login (not a bare code, nor
// the code of an earlier reply as "Login denied (250)"). With somebody at the screen
// the box stays until it is closed.
TEST_F(SmtpTransportTest, ARefusalNamesWhatWasRefusedAndQuotesTheServer) {
  // Makes the recorder answer that somebody is at the screen, which is what turns the closing time
  // checked below into 0.
  prompts_.present = true;
  struct Case {
    const char* name;
    SmtpFixtureOptions options;
    int login;
    std::string recipients;
    std::vector<std::string> said;
    std::vector<std::string> notSaid;
  } cases[] = {
      {"a recipient the server does not know", [] {
         SmtpFixtureOptions o;
         o.refuseRecipients = {"nessuno@example.org"};
         return o;
       }(),
       kSmtpNoLogin, "anna@example.org; nessuno@example.org",
       {"destinatario nessuno@example.org", "550 5.1.1 <nessuno@example.org>: Recipient address rejected"},
       {"(550)", "anna@example.org"}},
      {"a login the server refuses", [] {
         SmtpFixtureOptions o;
         o.refuseAuth = true;
         return o;
       }(),
       kSmtpCramMd5, "anna@example.org", {"utente mailer", "535 5.7.8 authentication failed"}, {"(250)", "s3cret"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmtpFixture server(c.options, &pki_->Server());
    UseServer(server, c.login, false);
    SmtpSettings s = LoadSmtpSettings();
    s.server = "127.0.0.1";
    ASSERT_TRUE(SaveSmtpSettings(s));
    // The recorder is shared by both cases, so each one checks for a single box more than it
    // found.
    const size_t before = prompts_.Boxes().size();
    auto mail = Message(c.recipients);
    EXPECT_FALSE(mail->Send());
    ASSERT_EQ(prompts_.Boxes().size(), before + 1);
    const MessageRequest box = prompts_.Boxes().back();
    for (const std::string& part : c.said) EXPECT_NE(box.text.find(part), std::string::npos) << box.text;
    for (const std::string& part : c.notSaid) EXPECT_EQ(box.text.find(part), std::string::npos) << box.text;
    EXPECT_EQ(box.autoCloseMs, 0) << "the reason closes by itself";
  }
}

// The plan derives scheme, port and TLS demand from the settings. Port 0 becomes 25, and 465
// selects smtps whatever bSSL says. requireTls is about upgrading a plain connection, so it stays
// false for 465, where TLS is already part of the scheme.
TEST_F(SmtpTransportTest, PortsAndSchemesOfTheConnection) {
  struct Case {
    int port;
    bool ssl;
    const char* url;
    bool requireTls;
  } cases[] = {
      {0, false, "smtp://mail.example.org:25/pc.lanRSET", false},
      {25, true, "smtp://mail.example.org:25/pc.lanRSET", true},
      {587, true, "smtp://mail.example.org:587/pc.lanRSET", true},
      {465, false, "smtps://mail.example.org:465/pc.lanRSET", false},
      {465, true, "smtps://mail.example.org:465/pc.lanRSET", false},
  };
  for (const auto& c : cases) {
    SmtpSettings s;
    // The blanks around the name must be gone in the expected URLs.
    s.server = " mail.example.org ";
    s.port = c.port;
    s.ssl = c.ssl;
    s.domain = ".lan\r\nRSET";  // only host-name characters reach the greeting
    SmtpPlan plan;
    SmtpError error;
    // The greeting name is the last part of the URL: "pc" plus ".lan\r\nRSET" without its line
    // break gives "pc.lanRSET", so the text after the break cannot become a command of its own.
    ASSERT_TRUE(PlanSmtpConnection(s, "pc", plan, error)) << c.port;
    EXPECT_EQ(plan.url, c.url) << c.port;
    EXPECT_EQ(plan.requireTls, c.requireTls) << c.port;
  }
  // Default settings name no server, which must fail with an error code of its own instead of
  // producing a URL without a host.
  SmtpSettings empty;
  SmtpPlan plan;
  SmtpError error;
  EXPECT_FALSE(PlanSmtpConnection(empty, "pc", plan, error));
  EXPECT_EQ(error.code, kSmtpErrNoServer);
}

// Calls the steps of a delivery one by one (plan, build, deliver) instead of Send, because the
// plan's URL has to be changed between planning and delivering.
TEST_F(SmtpTransportTest, ImplicitTlsSpeaksTlsFromTheFirstByte) {
  SmtpFixtureOptions options;
  options.implicitTls = true;
  SmtpFixture server(options, &pki_->Server());
  // bSSL is off, yet AUTH LOGIN is accepted: the port set to 465 below is enough for the plan.
  UseServer(server, kSmtpAuthLogin, false);
  SmtpSettings s = LoadSmtpSettings();
  SmtpPlan plan;
  SmtpError error;
  s.port = 465;
  ASSERT_TRUE(PlanSmtpConnection(s, "pc", plan, error));
  // The fixture cannot listen on 465: the plan for 465, aimed at its port.
  plan.url.replace(plan.url.find(":465/"), 5, ":" + std::to_string(server.Port()) + "/");
  auto mail = Message();
  std::string message;
  std::vector<MailAddress> recipients;
  ASSERT_TRUE(BuildSmtpMessage(s, *mail, message, recipients, error)) << error.description;
  EXPECT_TRUE(DeliverSmtp(plan, s.senderEmail, recipients, message, error)) << error.description;
  ASSERT_EQ(server.Sessions().size(), 1u);
  EXPECT_TRUE(server.Sessions()[0].tls);
  EXPECT_TRUE(server.Sessions()[0].authenticated);
  // Bytes seen outside TLS are collected in plainWire; with STARTTLS the greeting would be there,
  // with implicit TLS nothing may be.
  EXPECT_TRUE(server.Sessions()[0].plainWire.empty());
}

// Checks the splitting, then the parsing of a single piece, then both together in a real delivery.
TEST_F(SmtpTransportTest, RecipientsSplitAtCommasAndSemicolonsOutsideQuotes) {
  EXPECT_EQ(SplitRecipientList("a@x.it; b@y.it"), (std::vector<std::string>{"a@x.it", "b@y.it"}));
  // The comma inside the quotes belongs to the name, the one after the bracket separates, and the
  // empty pieces left by the closing ";;" are dropped.
  EXPECT_EQ(SplitRecipientList("\"Rossi, Mario\" <m@x.it>,anna@y.it;;"),
            (std::vector<std::string>{"\"Rossi, Mario\" <m@x.it>", "anna@y.it"}));
  // A backslash keeps the next quote from closing the name, so the semicolon after it is still
  // inside.
  EXPECT_EQ(SplitRecipientList("\"a \\\" ; b\" <q@x.it>"), (std::vector<std::string>{"\"a \\\" ; b\" <q@x.it>"}));
  struct {
    const char* piece;
    bool ok;
    const char* name;
    const char* address;
  } parsed[] = {
      {"anna@example.org", true, "", "anna@example.org"},
      {"Anna Bianchi <anna@example.org>", true, "Anna Bianchi", "anna@example.org"},
      {"\"Rossi, Mario\" <mario@example.org>", true, "Rossi, Mario", "mario@example.org"},
      {"no-at-sign", false, "", ""},
      {"<anna@example.org> trailing", false, "", ""},
      {"anna@example.org\tx", false, "", ""},
      {"a b@example.org", false, "", ""},
  };
  for (const auto& p : parsed) {
    MailAddress a;
    EXPECT_EQ(ParseRecipient(p.piece, a), p.ok) << p.piece;
    // Name and address are compared only for accepted pieces; what a refused piece leaves in them
    // is not part of the contract.
    if (p.ok) {
      EXPECT_EQ(a.name, p.name);
      EXPECT_EQ(a.address, p.address);
    }
  }

  SmtpFixture server(SmtpFixtureOptions{}, &pki_->Server());
  UseServer(server, kSmtpNoLogin, false);
  auto mail = Message("\"Rossi, Mario\" <mario@example.org>; anna@example.org");
  ASSERT_TRUE(mail->Send());
  ASSERT_EQ(server.Sessions().size(), 1u);
  // The envelope carries bare addresses in the order typed; the display name appears only in the
  // headers.
  EXPECT_EQ(server.Sessions()[0].rcptTo, (std::vector<std::string>{"<mario@example.org>", "<anna@example.org>"}));
  const auto lines = ReadBackMessage(server.Sessions()[0].data, TestFolder("smtp-rcpt"));
  const auto to = LinesOf(lines, "ADDR");
  ASSERT_EQ(to.size(), 4u);  // From, Reply-To, two To
  // Index 2 is the first To, after From and Reply-To. The name reads back without its quotes, and
  // the comma has not split it into two addresses.
  EXPECT_EQ(to[2][2], testing::HexOf("Rossi, Mario"));
}

// A line break in a header value would let the text after it count as a header of its own, such as
// an extra Bcc. Each field that ends up in a header is tried in turn, and the message must be
// refused whole, not sent with the break removed.
TEST_F(SmtpTransportTest, TextsWithLineBreaksAreRefusedBeforeAnyConnection) {
  SmtpFixture server(SmtpFixtureOptions{}, &pki_->Server());
  UseServer(server, kSmtpNoLogin, false);
  const std::string dir = TestFolder("smtp-inject");
  const std::string kept = WriteTestFile(dir, "kept.pdf", "%PDF");
  struct Case {
    const char* name;
    // Spoils one field of an otherwise good message, so that the refusal can come only from that
    // field.
    std::function<void(CMailDlg&)> spoil;
  } cases[] = {
      {"subject", [](CMailDlg& m) { m.subject = "Ciao\r\nBcc: victim@example.org"; }},
      {"recipients", [](CMailDlg& m) { m.recipients = "anna@example.org\nBcc: victim@example.org"; }},
      {"attachment name", [&](CMailDlg& m) { m.AddAttachmentAtTail(kept, "a.pdf\r\nContent-Type: text/html"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto mail = Message();
    c.spoil(*mail);
    EXPECT_FALSE(mail->Send());
  }
  // The sender's name comes from the settings, not from the mail, so it is spoiled in the
  // registry. This stands after the loop because from here on every message would be refused.
  WriteRegistryString(RegRoot::CurrentUser, kSmtpKey, "Name", "Redazione\r\nBcc: victim@example.org");
  auto mail = Message();
  EXPECT_FALSE(mail->Send());
  EXPECT_TRUE(server.Sessions().empty());
  // One box for each of the three cases and one for the sender's name.
  EXPECT_EQ(prompts_.Boxes().size(), 4u);
  EXPECT_TRUE(FileExists(kept));
}

// Sends one mail with four attachments and one with an HTML body, and compares what an independent
// parser reads back, in hex so that non-ASCII bytes and NULs survive the comparison.
TEST_F(SmtpTransportTest, BodyAttachmentsAndHeadersAsAReaderSeesThem) {
  SmtpFixture server(SmtpFixtureOptions{}, &pki_->Server());
  UseServer(server, kSmtpNoLogin, false);
  const std::string dir = TestFolder("smtp-types");
  // All the files are called .tmp on disk, so the content types expected below can only come from
  // the attachment names; "foto.JPG" shows that the case of the extension does not matter. The
  // explicit length keeps the NUL inside the content: 8 characters plus 2 bytes make 10.
  const std::string pdf = WriteTestFile(dir, "x1.tmp", std::string("%PDF-1.4\0\xff", 10));
  const std::string jpg = WriteTestFile(dir, "x2.tmp", std::string("\xff\xd8\xff\xe0 JFIF", 9));
  const std::string doc = WriteTestFile(dir, "x3.tmp", std::string("\xd0\xcf\x11\xe0 word", 9));
  const std::string page = WriteTestFile(dir, "x4.tmp", "<html><body>Citt\xE0</body></html>");

  auto mail = Message();
  // \x80 is the euro sign in windows-1252 and \xE0 an accented a: a header has to be encoded to
  // carry them, and must read back as the same bytes.
  mail->subject = "Rassegna \x80 citt\xE0";
  mail->footer = "";  // the text still goes out
  mail->AddAttachmentAtHead(page, "article.html");
  mail->AddAttachmentAtTail(pdf, "rassegna.pdf");
  mail->AddAttachmentAtTail(jpg, "foto.JPG");
  mail->AddAttachmentAtTail(doc, "lettera.doc");
  ASSERT_TRUE(mail->Send());
  ASSERT_EQ(server.Sessions().size(), 1u);
  const auto lines = ReadBackMessage(server.Sessions()[0].data, dir);
  EXPECT_TRUE(LinesOf(lines, "DEFECT").empty());
  EXPECT_EQ(LinesOf(lines, "SUBJECT")[0][1], testing::HexOf("Rassegna \x80 citt\xE0"));
  const auto addresses = LinesOf(lines, "ADDR");
  // From, Reply-To and the single To.
  ASSERT_EQ(addresses.size(), 3u);
  // Sender and reply-to come from "Name" and "Email", not from the window's "Da:".
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(addresses[i][2], testing::HexOf("Redazione Clipvane"));
    EXPECT_EQ(addresses[i][3], "redazione@clipvane.example");
  }
  const auto parts = LinesOf(lines, "PART");
  // The text and the four attachments. In each part the fields used here are 1 the type, 2 the
  // charset, 4 the file name and 5 the content.
  ASSERT_EQ(parts.size(), 5u);
  EXPECT_EQ(parts[0][1], "text/plain");
  EXPECT_EQ(parts[0][2], "windows-1252");
  EXPECT_EQ(parts[0][5], testing::HexOf("Buongiorno"));
  struct {
    const char* type;
    const char* name;
    std::string content;
  } expected[] = {{"text/html", "article.html", "<html><body>Citt\xE0</body></html>"},
                  {"application/pdf", "rassegna.pdf", std::string("%PDF-1.4\0\xff", 10)},
                  {"image/jpeg", "foto.JPG", std::string("\xff\xd8\xff\xe0 JFIF", 9)},
                  {"application/msword", "lettera.doc", std::string("\xd0\xcf\x11\xe0 word", 9)}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(expected[i].name);
    // Part 0 is the text, so attachment i is part i + 1.
    EXPECT_EQ(parts[i + 1][1], expected[i].type);
    EXPECT_EQ(parts[i + 1][4], testing::HexOf(expected[i].name));
    EXPECT_EQ(parts[i + 1][5], testing::HexOf(expected[i].content));
  }

  // An HTML body replaces both the text and the footer.
  auto html = Message();
  // Message has already set a text and a footer; a single part read back shows that neither was
  // sent.
  html->htmlBody = "<html><body>indice</body></html>";
  ASSERT_TRUE(html->Send());
  // The same server took both mails, so the second one is session 1.
  const auto htmlParts = LinesOf(ReadBackMessage(server.Sessions()[1].data, dir), "PART");
  ASSERT_EQ(htmlParts.size(), 1u);
  EXPECT_EQ(htmlParts[0][1], "text/html");
  // A message ends with a line end: the single part reads back with it.
  EXPECT_EQ(htmlParts[0][5], testing::HexOf("<html><body>indice</body></html>\r\n"));
}

// Files marked as temporary belong to the mail and are deleted once Send is over, whether it
// worked or not; files attached without the mark belong to the caller and must survive. The
// failures are placed at two different stages, the login and the data, to cover both ways out.
TEST_F(SmtpTransportTest, TemporaryAttachmentsGoAndTheCallersFilesStay) {
  struct Case {
    const char* name;
    SmtpFixtureOptions options;
    bool sent;
  } cases[] = {
      {"after a success", SmtpFixtureOptions{}, true},
      {"after a connection dropped in DATA", [] {
         SmtpFixtureOptions o;
         o.dropInData = true;
         return o;
       }(), false},
      {"after a refused login", [] {
         SmtpFixtureOptions o;
         o.refuseAuth = true;
         return o;
       }(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmtpFixture server(c.options, &pki_->Server());
    UseServer(server, kSmtpCramMd5, false);
    // The files are written again for each case, since the case before has deleted its temporary
    // one.
    const std::string dir = TestFolder("smtp-cleanup");
    const std::string temporary = WriteTestFile(dir, "cvt00001.tmp", "<html>page</html>");
    const std::string callers = WriteTestFile(dir, "Options", "the user's own file");
    auto mail = Message();
    // The third argument marks the file as temporary; the next call leaves it at its default.
    mail->AddAttachmentAtTail(temporary, "article.html", true);
    mail->AddAttachmentAtTail(callers, "Options");
    EXPECT_EQ(mail->Send(), c.sent);
    // The list is emptied after a failure too, so it no longer refers to files that were deleted.
    EXPECT_TRUE(mail->attachments.empty());
    EXPECT_FALSE(FileExists(temporary));
    EXPECT_TRUE(FileExists(callers));
    // Also after the dropped connection there is one session only: the client does not try a
    // second time by itself.
    ASSERT_EQ(server.Sessions().size(), 1u);
    EXPECT_EQ(server.Sessions()[0].delivered, c.sent);
  }
  // One box for each of the two failing cases, none for the success.
  EXPECT_EQ(prompts_.Boxes().size(), 2u);
}

}  // namespace
}  // namespace cv
