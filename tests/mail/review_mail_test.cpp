// Mailing a review over a fake export and fake transports: what is attached for each
// format, the index and its numbering, the subject's date, the index in the body,
// the temporary folder, cancel, and the multiple-mail command.
#include "mail/review_mail.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "mail/mail_message.h"
#include "platform/log.h"
#include "mail/mail_transports.h"
#include "mail_fakes.h"
#include "mail_test_support.h"
#include "store/options_data.h"
#include "store/registry.h"
#include "store/smtp_settings.h"

namespace cv {
namespace {

using testing::FakeExport;
using testing::FakeTransports;
using testing::FakeWindows;
using testing::RecordingPrompts;
using testing::SentMail;

// The temporary folders ("cvt...") present now.
int TemporaryFolders() {
  const std::string temp = TempFilesFolder();
  int n = 0;
  // A folder that cannot be opened counts as zero, so a temporary folder that does not exist yet
  // passes as empty. Otherwise everything with the prefix is counted, whichever test left it
  // there.
  if (DIR* dir = opendir(temp.c_str())) {
    while (dirent* e = readdir(dir))
      if (std::string(e->d_name).rfind("cvt", 0) == 0) ++n;
    closedir(dir);
  }
  return n;
}

// Runs a ReviewMailer with its surroundings replaced: exporter_ supplies the articles and composes
// the index, windows_ answers the mail window, transports_ collects what would be sent, and
// prompts_ records the message boxes. Each test sets these up, starts a mailing and then looks at
// what they recorded.
class ReviewMailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseRelay();
    // The order differs from that of the index, so the tests can tell export numbers from index
    // numbers. Only the second article has a stored PDF, which gives it a second attachment.
    exporter_.articles = {{"Cronaca", "Il Sole", "Economia", ""},
                          {"Borsa", "Il Sole", "Economia", "%PDF-1.4 stored"},
                          {"Arte", "La Stampa", "Cultura", ""}};
    ReviewMailEnvironment env;
    env.exporter = &exporter_;
    // Filter 2 is the only one known; another id yields no name, and the mailing then stops before
    // exporting.
    env.filterName = [](int id) -> std::optional<std::string> {
      if (id == 2) return std::string("Filtro");
      return std::nullopt;
    };
    env.reviewName = [](int id) { return id == 5 ? std::string("Economia") : std::string(); };
    // Passed as a pointer, so a test can switch between unattended and interactive after the
    // mailer was built.
    env.unattended = &unattended_;
    mailer_ = std::make_unique<ReviewMailer>(env);
    g_Options.email = "redazione@clipvane.example";
    g_Options.mailRecipients = "difesa@example.org";
    g_Options.mailSubject = "Rassegna #date#";
    g_Options.mailText = "Testo delle impostazioni";
    g_Options.mailIndexOnly = 0;
    g_Options.useMapi = 1;
    ::unlink((DataFolder() + "body.txt").c_str());
  }
  // Whether a mail client is present is kept outside the fixture, so it has to be reset for the
  // tests that follow.
  void TearDown() override { SetMailClientPresent(false); }

  static void UseSmtp() { WriteRegistryDword(RegRoot::CurrentUser, kSmtpKey, "bSmtp", 1); }
  // The choice is stored in the registry and outlasts a test; SetUp calls this first so that a
  // test which used SMTP does not influence the next.
  static void UseRelay() {
    WriteRegistryDword(RegRoot::CurrentUser, kSmtpKey, "bSmtp", 0);
    SetMailClientPresent(false);
  }

  CAutoEmail Entry() {
    CAutoEmail e;
    e.enabled = true;
    e.filterId = 2;
    e.recipients = "anna@example.org";
    e.subject = "Rassegna del #date#";
    e.text = "Buongiorno";
    e.indexOnly = false;
    return e;
  }

  const SentMail& OnlyMail() {
    // A function that returns a value cannot use ASSERT, so a missing mail is reported here and an
    // empty one returned instead of indexing an empty list. The reference points into
    // transports_.sent and must not be used after that list is cleared or grows.
    EXPECT_EQ(transports_.sent.size(), 1u);
    static SentMail none;
    return transports_.sent.empty() ? none : transports_.sent[0];
  }

  RecordingPrompts prompts_;
  FakeExport exporter_;
  FakeTransports transports_;
  FakeWindows windows_;
  std::atomic<bool> unattended_{true};
  // Declared last and therefore destroyed first, while the exporter and the flag it points to
  // still exist.
  std::unique_ptr<ReviewMailer> mailer_;
};

TEST_F(ReviewMailTest, TheManagersFilesGoAsAttachmentsAfterTheWindowAndBodyFollowsTheText) {
  const std::string folder = DataFolder();
  ASSERT_TRUE(MakeDirs(folder));
  ASSERT_TRUE(WriteFileAtomic(folder + "cvqtmp01.cvq", "Economia\n"));
  ASSERT_TRUE(WriteFileAtomic(folder + "cvqtmp02.cvq", "Cultura\n"));
  ASSERT_TRUE(WriteFileAtomic(folder + "body.txt", "Firma"));
  const std::vector<MailedFile> files = {{folder + "cvqtmp01.cvq", "Economia.cvq"},
                                         {folder + "cvqtmp02.cvq", "Cultura.cvq"}};
  struct Case {
    int answer;
    bool sendResult;
    bool returned;
    size_t sent;
  };
  // Answer 2 cancels: nothing is sent and the result is false. Answer 1 sends, and the result then
  // follows the transport: the third case hands over one mail but still returns false.
  for (const Case& c : {Case{2, true, false, 0}, Case{1, true, true, 1}, Case{1, false, false, 1}}) {
    SCOPED_TRACE(c.answer);
    transports_.sent.clear();
    transports_.SetResult(c.sendResult);
    windows_.answer = c.answer;
    bool fileMode = false;
    // Starts at a value the window would not report, so the later comparison with 0 also proves
    // that the window was opened.
    size_t attachedInWindow = 99;
    windows_.act = [&](CMailDlg& m) {
      fileMode = m.articlesMode;
      attachedInWindow = m.attachments.size();
    };
    EXPECT_EQ(SendManagedFiles(files), c.returned);
    EXPECT_TRUE(fileMode);
    EXPECT_EQ(attachedInWindow, 0u);
    ASSERT_EQ(transports_.sent.size(), c.sent);
    if (c.sent == 1) {
      // Attachments carry the names given for display, not those of the files on disk, and keep
      // the order of the list.
      EXPECT_EQ(transports_.sent[0].names, (std::vector<std::string>{"Economia.cvq", "Cultura.cvq"}));
      EXPECT_EQ(transports_.sent[0].contents, (std::vector<std::string>{"Economia\n", "Cultura\n"}));
      EXPECT_NE(transports_.sent[0].text.find("\r\n\r\nFirma"), std::string::npos);
    }
    // The files are the caller's: the mailing leaves them where they are.
    EXPECT_TRUE(FileExists(folder + "cvqtmp01.cvq"));
  }
  // The function refers to variables of the finished loop round, so it is removed before anything
  // could call it again.
  windows_.act = nullptr;
  ::unlink((folder + "cvqtmp01.cvq").c_str());
  ::unlink((folder + "cvqtmp02.cvq").c_str());
  ::unlink((folder + "body.txt").c_str());
}

TEST_F(ReviewMailTest, AttachmentsFollowTheFormat) {
  // Pages are numbered in export order, and a stored PDF follows its page under the same number,
  // here 00002. The PDF and MHTML formats replace the index and all pages by a single file.
  struct Case {
    const char* name;
    bool indexOnly, pdf, mhtml;
    std::vector<std::string> names;
  } cases[] = {
      {"pages",
       false, false, false,
       {"Index_240305_7.html", "Art_240305_7_00001.htm", "Art_240305_7_00002.htm", "Art_240305_7_00002.pdf",
        "Art_240305_7_00003.htm"}},
      {"index only", true, false, false, {"Index_240305_7.html"}},
      {"PDF", false, true, false, {"rassegna.pdf"}},
      {"MHTML", false, false, true, {"rassegna.mhtml"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    transports_.sent.clear();
    // Exports and sent mails are cleared in each round, but the PDF and MHTML counters are not.
    // The counts of 1 after the loop thus show that only the matching round made such a file.
    exporter_.exports.clear();
    CAutoEmail e = Entry();
    e.indexOnly = c.indexOnly;
    e.pdf = c.pdf;
    e.mhtml = c.mhtml;
    mailer_->SendReviewByMail(2, -1, &e);
    const SentMail& m = OnlyMail();
    EXPECT_EQ(m.kind, MailTransportKind::kRelay);
    EXPECT_EQ(m.names, c.names);
    ASSERT_EQ(exporter_.exports.size(), 1u);
    EXPECT_EQ(exporter_.exports[0].indexOnly, c.indexOnly);
    EXPECT_EQ(exporter_.exports[0].fullPages, !c.pdf);
    EXPECT_EQ(m.recipients, "anna@example.org");
    EXPECT_EQ(m.text, "Buongiorno");
    EXPECT_EQ(m.sender, "redazione@clipvane.example");
    EXPECT_EQ(m.footer, " \r\n \r\n \r\n");
    // Everything written for the mailing is gone with its folder.
    struct stat st;
    // A failing stat is the expected result: the export folder must no longer exist once the mail
    // has gone.
    EXPECT_NE(stat(exporter_.exports[0].folder.c_str(), &st), 0);
  }
  EXPECT_EQ(transports_.sent.size(), 1u);
  EXPECT_EQ(exporter_.pdfCalls, 1);
  EXPECT_EQ(exporter_.mhtmlCalls, 1);
  EXPECT_TRUE(prompts_.Boxes().empty());
}

TEST_F(ReviewMailTest, TheIndexNumbersTheArticlesInItsOwnOrder) {
  CAutoEmail e = Entry();
  mailer_->SendReviewByMail(2, -1, &e);
  const SentMail& m = OnlyMail();
  // Exported as Cronaca, Borsa, Arte; the index lists Arte, Borsa, Cronaca.
  ASSERT_EQ(m.contents.size(), 5u);
  // The first exported article is third in the index, so its page carries the number 3. Position 3
  // of the contents is skipped below because it holds the stored PDF of Borsa.
  EXPECT_EQ(m.contents[1], "<p>3 Cronaca</p>");
  EXPECT_EQ(m.contents[2], "<p>2 Borsa</p>");
  EXPECT_EQ(m.contents[4], "<p>1 Arte</p>");
  ASSERT_EQ(exporter_.composed.size(), 3u);
  const CEntry& first = exporter_.composed[0];
  EXPECT_EQ(first.title, "Arte");
  EXPECT_EQ(first.review, "Cultura : La Stampa");  // the first two group keys' texts
  EXPECT_EQ(first.source, "");                     // grouped by source already
  EXPECT_EQ(first.filter, "");
  EXPECT_EQ(first.pageFile, "Art_240305_7_00003.htm");  // relative to the attachments
  EXPECT_EQ(m.contents[0], "<html><a href=\"Art_240305_7_00003.htm\">Arte</a><a href=\"Art_240305_7_00002.htm\">"
                           "Borsa</a><a href=\"Art_240305_7_00001.htm\">Cronaca</a>");

  // Index only: the index links to the articles' web addresses.
  transports_.sent.clear();
  // With no pages attached, a relative link would lead nowhere, so the entries point to the web.
  e.indexOnly = true;
  mailer_->SendReviewByMail(2, -1, &e);
  ASSERT_EQ(exporter_.composed.size(), 3u);
  EXPECT_EQ(exporter_.composed[0].pageFile, "https://news.example/Arte");

  // A fourth group key names the source line; a personalised head replaces the template's.
  transports_.sent.clear();
  // Only the first key now feeds the group heading, which becomes the date alone; the fourth key
  // brings back the source line that was empty before.
  exporter_.keys = {1, 0, 0, 4};
  const std::string head = testing::WriteTestFile(testing::TestFolder("review-head"), "head.html", "<html><h1>Mia</h1>");
  e.indexOnly = false;
  // The entry holds the path of the head file, while the composer receives its content.
  e.indexTemplate = head;
  mailer_->SendReviewByMail(2, -1, &e);
  EXPECT_EQ(exporter_.composed[0].review, "5/3/2024");
  EXPECT_EQ(exporter_.composed[0].source, "La Stampa");
  EXPECT_EQ(exporter_.composedHead, "<html><h1>Mia</h1>");
}

TEST_F(ReviewMailTest, TheSubjectCarriesTodaysDateAndTheCallersEntryStaysAsItWas) {
  CAutoEmail e = Entry();
  mailer_->SendReviewByMail(2, -1, &e);
  EXPECT_EQ(OnlyMail().subject, "Rassegna del " + TodayShortDate());
  // The entry is passed by pointer but must keep its marker; with the date written into it, a
  // later mailing of the same entry would repeat the old day.
  EXPECT_EQ(e.subject, "Rassegna del #date#");
}

TEST_F(ReviewMailTest, OnlySmtpPutsTheIndexIntoTheBody) {
  CAutoEmail e = Entry();
  e.indexInBody = true;
  UseSmtp();
  mailer_->SendReviewByMail(2, -1, &e);
  ASSERT_EQ(transports_.sent.size(), 1u);
  EXPECT_EQ(transports_.sent[0].kind, MailTransportKind::kSmtp);
  // Once the index is the HTML body it is no longer attached, so the first article page leads the
  // list.
  EXPECT_EQ(transports_.sent[0].names.front(), "Art_240305_7_00001.htm");
  EXPECT_EQ(transports_.sent[0].htmlBody.rfind("<html><a href=\"Art_240305_7_00003.htm\">Arte", 0), 0u);

  // The same mailer is used again: the transport is chosen for each mailing, not when the mailer
  // is built. The relay has no HTML body here, so the index goes back to being an attachment
  // although the entry asks for it in the body.
  UseRelay();
  mailer_->SendReviewByMail(2, -1, &e);
  ASSERT_EQ(transports_.sent.size(), 2u);
  EXPECT_EQ(transports_.sent[1].kind, MailTransportKind::kRelay);
  EXPECT_EQ(transports_.sent[1].names.front(), "Index_240305_7.html");
  EXPECT_TRUE(transports_.sent[1].htmlBody.empty());
}

TEST_F(ReviewMailTest, NothingIsMailedWithoutArticlesOrForAnUnknownFilter) {
  exporter_.articles.clear();
  for (bool pdf : {false, true}) {
    CAutoEmail e = Entry();
    e.pdf = pdf;
    mailer_->SendReviewByMail(2, -1, &e);
  }
  CAutoEmail e = Entry();
  mailer_->SendReviewByMail(99, -1, &e);
  EXPECT_TRUE(transports_.sent.empty());
  EXPECT_TRUE(prompts_.Boxes().empty());
  // Two exports for three mailings: both runs with filter 2 exported and found nothing, while
  // filter 99 was turned away before its export. The PDF step is not reached for an empty review.
  EXPECT_EQ(exporter_.exports.size(), 2u);
  EXPECT_EQ(exporter_.pdfCalls, 0);
  EXPECT_EQ(TemporaryFolders(), 0);
}

// A follow-up that sends nothing says so: a message for somebody at the screen (the
// log has it in every case), and an index that cannot be composed sends no mail
// that lacks its index.
TEST_F(ReviewMailTest, AMailingThatSendsNothingSaysSo) {
  // The flag for unattended runs stays on; the message depends on somebody being present, which is
  // the difference from the silent case before.
  prompts_.present = true;
  exporter_.articles.clear();
  CAutoEmail e = Entry();
  mailer_->SendReviewByMail(2, -1, &e);
  ASSERT_EQ(prompts_.Boxes().size(), 1u);
  EXPECT_NE(prompts_.Boxes()[0].text.find("non contiene articoli"), std::string::npos) << prompts_.Boxes()[0].text;
  EXPECT_TRUE(transports_.sent.empty());
}

TEST_F(ReviewMailTest, AnIndexThatCannotBeComposedSendsNoMail) {
  exporter_.composeResult = false;
  CAutoEmail e = Entry();
  mailer_->SendReviewByMail(2, -1, &e);
  EXPECT_TRUE(transports_.sent.empty());
  // This box appears without anybody marked as present, unlike the one for an empty review.
  EXPECT_EQ(prompts_.Boxes().size(), 1u);
  EXPECT_EQ(TemporaryFolders(), 0);
}

TEST_F(ReviewMailTest, AFailedSendingIsReportedAndClosesItselfWhenUnattended) {
  transports_.SetResult(false);
  CAutoEmail e = Entry();
  // With a known review the message names filter and review joined by a colon, "Filtro:Economia".
  mailer_->SendReviewByMail(2, 5, &e);
  ASSERT_EQ(prompts_.Boxes().size(), 1u);
  EXPECT_EQ(prompts_.Boxes()[0].text, "Errore durante l'invio di Filtro:Economia");
  // One minute in milliseconds, so that a box nobody answers does not hold up an unattended run
  // for good.
  EXPECT_EQ(prompts_.Boxes()[0].autoCloseMs, 60000);
  EXPECT_EQ(prompts_.Boxes()[0].buttons, PromptButtons::kOk);
  EXPECT_EQ(TemporaryFolders(), 0);

  // Interactive: the box waits for OK. An unknown review gives the filter's name alone.
  unattended_ = false;
  // Passing no entry makes this a mailing started by the user. The boxes add up from here on, so
  // each later count includes the earlier ones.
  mailer_->SendReviewByMail(2, 7, nullptr);
  ASSERT_EQ(prompts_.Boxes().size(), 2u);
  EXPECT_EQ(prompts_.Boxes()[1].text, "Errore durante l'invio di Filtro");
  EXPECT_EQ(prompts_.Boxes()[1].autoCloseMs, 0);

  // A mailing the user started and that went says so; an unattended one says nothing.
  transports_.SetResult(true);
  mailer_->SendReviewByMail(2, 5, nullptr);
  ASSERT_EQ(prompts_.Boxes().size(), 3u);
  EXPECT_EQ(prompts_.Boxes()[2].icon, PromptIcon::kInformation);
  unattended_ = true;
  mailer_->SendReviewByMail(2, 5, &e);
  EXPECT_EQ(prompts_.Boxes().size(), 3u);
  unattended_ = false;
  transports_.SetResult(false);

  // A failing export is reported the same way and leaves nothing behind.
  exporter_.throwOnExport = true;
  // The transport works again, so the fourth box can only come from the failing export.
  transports_.SetResult(true);
  mailer_->SendReviewByMail(2, -1, &e);
  EXPECT_EQ(prompts_.Boxes().size(), 4u);
  EXPECT_EQ(TemporaryFolders(), 0);
}

TEST_F(ReviewMailTest, WithoutATemporaryFolderNothingIsMailed) {
  const std::string cache = testing::TestFolder("broken-cache");
  ASSERT_TRUE(MakeDirs(cache + "Clipvane"));
  // A regular file takes the place of the temporary folder, so the folder cannot be created there.
  testing::WriteTestFile(cache + "Clipvane/", "tmp", "a file where the folder belongs");
  const std::string old = std::getenv("XDG_CACHE_HOME") ? std::getenv("XDG_CACHE_HOME") : "";
  setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  CAutoEmail e = Entry();
  mailer_->SendReviewByMail(2, -1, &e);
  // Put back before the checks, because a failing ASSERT leaves the test at once and later tests
  // would inherit the broken cache path.
  setenv("XDG_CACHE_HOME", old.c_str(), 1);
  EXPECT_TRUE(transports_.sent.empty());
  // The temporary folder comes before the export, so without it the exporter is not even called.
  EXPECT_TRUE(exporter_.exports.empty());
  ASSERT_EQ(prompts_.Boxes().size(), 1u);
  EXPECT_EQ(prompts_.Boxes()[0].text, "Errore durante l'invio di Filtro");
}

TEST_F(ReviewMailTest, InteractiveMailingAsksFirstAndCancelLeavesNothing) {
  unattended_ = false;
  prompts_.present = true;
  windows_.answer = 2;
  mailer_->SendReviewByMail(2, -1, nullptr);
  EXPECT_TRUE(transports_.sent.empty());
  // The window is shown before any work is done: a cancel leaves no export and no folder to clean
  // up.
  EXPECT_TRUE(exporter_.exports.empty());
  EXPECT_EQ(TemporaryFolders(), 0);
  ASSERT_EQ(windows_.shown.size(), 1u);

  // OK: the window starts from the settings' defaults, and its choices are the mailing's.
  windows_.answer = 1;
  CMailDlg* seen = nullptr;
  std::string shownRecipients, shownSubject, shownText;
  windows_.act = [&](CMailDlg& m) {
    seen = &m;
    shownRecipients = m.recipients;
    shownSubject = m.subject;
    // Taken from the footer because the text from the settings arrives there and not in the
    // message text.
    shownText = m.footer;
    m.recipients = "typed@example.org";
    m.noHighlight = true;
    m.articleDates = true;
    m.pdf = true;
  };
  mailer_->SendReviewByMail(2, -1, nullptr);
  // The pointer is only compared with null to show that the window opened; the message it refers
  // to may be gone by now.
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(shownRecipients, "difesa@example.org");
  EXPECT_EQ(shownSubject, "Rassegna " + TodayShortDate());
  EXPECT_EQ(shownText, "Testo delle impostazioni");
  ASSERT_EQ(exporter_.exports.size(), 1u);
  // The window asks for no highlighting while the export takes the opposite flag, so the value is
  // turned round on the way.
  EXPECT_FALSE(exporter_.exports[0].highlight);
  EXPECT_TRUE(exporter_.exports[0].articleDates);
  const SentMail& m = OnlyMail();
  EXPECT_EQ(m.recipients, "typed@example.org");
  EXPECT_EQ(m.names, std::vector<std::string>{"rassegna.pdf"});
  // Only the confirmed mailing opened the wait window; the cancelled one did not get that far.
  EXPECT_EQ(prompts_.waitsOpened, 1);
}

TEST_F(ReviewMailTest, TheDesktopClientServesOnlySomebodyAtTheScreen) {
  SetMailClientPresent(true);
  CAutoEmail e = Entry();
  // The client is present, yet an unattended run goes through the relay, since the client would
  // open a window that nobody could confirm.
  mailer_->SendReviewByMail(2, -1, &e);  // after a scheduled run: nobody is there
  ASSERT_EQ(transports_.sent.size(), 1u);
  EXPECT_EQ(transports_.sent[0].kind, MailTransportKind::kRelay);

  prompts_.present = true;
  unattended_ = false;
  mailer_->SendReviewByMail(2, -1, &e);
  ASSERT_EQ(transports_.sent.size(), 2u);
  EXPECT_EQ(transports_.sent[1].kind, MailTransportKind::kDesktop);
  EXPECT_EQ(prompts_.waitsOpened, 0);  // the client's own window shows the message
}

// The desktop's mail program refuses the review: one box says so, with the reason, and
// what the mail program printed goes to the program's log, not to its standard error.
TEST_F(ReviewMailTest, AReviewTheMailProgramRefusesIsOneBoxWithItsReason) {
  const std::string bin = testing::TestFolder("refusing-client");
  const std::string script = testing::WriteTestFile(bin, "xdg-email",
                                                    "#!/bin/sh\necho 'xdg-email: no method available' >&2\nexit 3\n");
  // The script has to be executable, or the search through PATH would pass over it.
  ASSERT_EQ(chmod(script.c_str(), 0700), 0);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The test folder goes in front, so this script is found before an installed xdg-email, while
  // the shell commands remain reachable.
  setenv("PATH", (bin + ":" + path).c_str(), 1);
  // The program's own desktop transport stands in for the recording one, because the test needs a
  // process to be started and its exit code to be read.
  InstallMailTransport(MailTransportKind::kDesktop, &ProgramTransport(MailTransportKind::kDesktop));
  SetMailClientPresent(true);
  prompts_.present = true;
  unattended_ = false;
  std::vector<std::string> logged;
  auto previous = SetLogSink([&](const std::string& line) { logged.push_back(line); });
  ::testing::internal::CaptureStderr();
  CAutoEmail e = Entry();
  mailer_->SendReviewByMail(2, 5, &e);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  // The sink refers to the local list of lines and must be removed before that list goes. Sink,
  // transport and PATH are all restored ahead of the checks, since a failing ASSERT would skip
  // whatever follows it.
  SetLogSink(previous);
  InstallMailTransport(MailTransportKind::kDesktop, &transports_.desktop);
  setenv("PATH", path.c_str(), 1);

  ASSERT_EQ(prompts_.Boxes().size(), 1u);
  EXPECT_EQ(prompts_.Boxes()[0].text,
            "Errore durante l'invio di Filtro:Economia: Il programma di posta non ha accettato il messaggio "
            "(codice di uscita 3).");
  EXPECT_EQ(printed.find("no method available"), std::string::npos) << printed;
  bool inLog = false;
  // The output may be embedded in a longer log line, so each line is searched for the text instead
  // of being compared whole.
  for (const std::string& line : logged) inLog = inLog || line.find("xdg-email: no method available") != std::string::npos;
  EXPECT_TRUE(inLog);
}

TEST_F(ReviewMailTest, MultipleMailMailsTheCheckedEntriesForThisTimeOnly) {
  CAutoEmail a = Entry(), b = Entry(), c = Entry();
  a.recipients = "a@example.org";
  b.recipients = "b@example.org";
  // Stored state: a on, b off, c on. The window below turns a off and b on and adds d, so b, c and
  // d are mailed in list order.
  b.enabled = false;
  c.recipients = "c@example.org";
  AutoEmailList stored = {a, b, c};
  SaveAutoEmails(&stored);

  bool hidden = false, shownAgain = false;
  unattended_ = false;
  OnMultipleMail(
      *mailer_,
      [&](MailAutomationModel& model) {
        // Outside the editing mode the model's changes apply to this run and are not written to
        // the stored list.
        EXPECT_FALSE(model.EditingMode());
        EXPECT_TRUE(unattended_ == false);
        model.SetChecked(0, false);  // a
        model.SetChecked(1, true);   // b
        CMailDlg editor(MailTransportKind::kDesktop);
        model.FillEditorForNew(editor);
        editor.filterId = 2;
        editor.recipients = "d@example.org";
        model.AddFromEditor(editor);
        model.Ok();
        return true;
      },
      [&] { hidden = true; }, [&] { shownAgain = true; });
  EXPECT_TRUE(hidden && shownAgain);
  std::vector<std::string> to;
  for (const SentMail& m : transports_.sent) to.push_back(m.recipients);
  EXPECT_EQ(to, (std::vector<std::string>{"b@example.org", "c@example.org", "d@example.org"}));
  EXPECT_FALSE(unattended_);
  EXPECT_TRUE(windows_.shown.empty());  // each entry went without a window
  const auto after = LoadAutoEmails();
  ASSERT_TRUE(after);
  // Still three entries with their former check marks: neither the added d nor the switched marks
  // of a and b were saved.
  ASSERT_EQ(after->size(), 3u);
  EXPECT_TRUE((*after)[0].enabled);
  EXPECT_FALSE((*after)[1].enabled);
  EXPECT_TRUE((*after)[2].enabled);

  // Cancel mails nothing and keeps the list.
  transports_.sent.clear();
  // Returning false stands for closing the window with Cancel; the two callbacks for hiding and
  // showing can be left out.
  OnMultipleMail(*mailer_, [](MailAutomationModel&) { return false; });
  EXPECT_TRUE(transports_.sent.empty());
  EXPECT_EQ(LoadAutoEmails()->size(), 3u);
}

}  // namespace
}  // namespace cv
