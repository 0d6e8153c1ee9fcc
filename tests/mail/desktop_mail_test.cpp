// The desktop mail client transport with a fake xdg-email first on the PATH that
// records its arguments and ends with the status the test asks for.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "mail/mail_message.h"
#include "mail/mail_transports.h"
#include "mail_test_support.h"

namespace cv {
namespace {

using testing::TestFolder;
using testing::WriteTestFile;

class DesktopMailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = TestFolder("fake-bin");
    log_ = bin_ + "argv.log";
    const std::string script = WriteTestFile(bin_, "xdg-email",
                                             "#!/bin/sh\n"
                                             "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$FAKE_XDG_LOG\"; done\n"
                                             // Held (as while it starts a mail program) until the
                                             // test releases it, for at most 30 s.
                                             "n=0\n"
                                             "while [ -n \"$FAKE_XDG_HOLD\" ] && [ ! -e \"$FAKE_XDG_HOLD\" ] && [ $n -lt 600 ]; do\n"
                                             "  sleep 0.05; n=$((n+1))\n"
                                             "done\n"
                                             "exit ${FAKE_XDG_STATUS:-0}\n");
    ASSERT_EQ(chmod(script.c_str(), 0700), 0);
    oldPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin_ + ":" + oldPath_).c_str(), 1);
    setenv("FAKE_XDG_LOG", log_.c_str(), 1);
    setenv("FAKE_XDG_STATUS", "0", 1);
    SetMailClientPresent(true);
  }
  void TearDown() override {
    setenv("PATH", oldPath_.c_str(), 1);
    unsetenv("FAKE_XDG_LOG");
    unsetenv("FAKE_XDG_STATUS");
    unsetenv("FAKE_XDG_HOLD");
    SetMailClientPatience(std::chrono::seconds(3));
  }

  // The arguments of the last run, or none when the fake did not run.
  std::vector<std::string> Argv() {
    auto bytes = ReadWholeFile(log_);
    std::vector<std::string> args;
    if (!bytes) return args;
    size_t start = 0;
    for (size_t i = 0; i < bytes->size(); ++i)
      if ((*bytes)[i] == '\0') {
        args.push_back(bytes->substr(start, i - start));
        start = i + 1;
      }
    return args;
  }

  std::unique_ptr<CMailDlg> Message() {
    auto mail = std::make_unique<CMailDlg>(MailTransportKind::kDesktop);
    mail->recipients = "anna@example.org; Piero <piero@example.org>";
    mail->subject = "Rassegna di luned\xEC";
    mail->text = "Buongiorno";
    mail->footer = "Firma";
    return mail;
  }

  std::string bin_, log_, oldPath_;
  testing::RecordingPrompts prompts_;
};

TEST_F(DesktopMailTest, OneArgumentPerValueAndCopiesUnderTheMessageNames) {
  const std::string dir = TestFolder("desktop-attach");
  const std::string index = WriteTestFile(dir, "cvt00003.tmp", "<html>indice</html>");
  const std::string page = WriteTestFile(dir, "cvt00004.tmp", "<html>articolo</html>");
  auto mail = Message();
  mail->AddAttachmentAtHead(index, "Index_240305_7.html", true);
  mail->AddAttachmentAtTail(page, "Art 1; $(rm -rf ~).html");
  ASSERT_TRUE(mail->Send());
  const auto args = Argv();
  ASSERT_EQ(args.size(), 11u);
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 5),
            (std::vector<std::string>{"--utf8", "--subject", "Rassegna di luned\xC3\xAC", "--body", "Buongiorno\n\nFirma"}));
  EXPECT_EQ(args[5], "--attach");
  EXPECT_EQ(args[7], "--attach");
  EXPECT_EQ(args[9], "anna@example.org");
  EXPECT_EQ(args[10], "Piero <piero@example.org>");
  // The client reads copies named as in the message, which stay after the call.
  EXPECT_EQ(args[6].substr(args[6].rfind('/') + 1), "Index_240305_7.html");
  EXPECT_EQ(args[8].substr(args[8].rfind('/') + 1), "Art 1; $(rm -rf ~).html");
  EXPECT_EQ(*ReadWholeFile(args[6]), "<html>indice</html>");
  EXPECT_EQ(*ReadWholeFile(args[8]), "<html>articolo</html>");
  EXPECT_FALSE(FileExists(index));  // the caller's temporary file
  EXPECT_TRUE(FileExists(page));    // the caller's own
  EXPECT_TRUE(prompts_.Boxes().empty());
}

TEST_F(DesktopMailTest, IndexOnlyHandsOverTheFirstAttachmentAlone) {
  const std::string dir = TestFolder("desktop-index");
  auto mail = Message();
  mail->indexOnly = true;
  mail->AddAttachmentAtTail(WriteTestFile(dir, "a", "1"), "Index.html");
  mail->AddAttachmentAtTail(WriteTestFile(dir, "b", "2"), "Art1.html");
  mail->AddAttachmentAtTail(WriteTestFile(dir, "c", "3"), "Art2.html");
  ASSERT_TRUE(mail->Send());
  const auto args = Argv();
  EXPECT_EQ(std::count(args.begin(), args.end(), "--attach"), 1);
  EXPECT_TRUE(mail->attachments.empty());
}

TEST_F(DesktopMailTest, RecipientsSplitAtSemicolonsUntilAnEmptyOne) {
  struct {
    const char* text;
    bool ok;
    std::vector<std::string> recipients;
  } cases[] = {
      {"a@x.it; b@y.it", true, {"a@x.it", "b@y.it"}},
      {"a@x.it;;b@y.it", true, {"a@x.it"}},
      {" a@x.it ; A@X.IT ; b@y.it ;", true, {"a@x.it", "b@y.it"}},
      {"", true, {}},
      {"a@x.it; -x", false, {}},
      {"--attach=/etc/passwd", false, {}},
      {"a@x.it\tb", false, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> out;
    std::string bad;
    EXPECT_EQ(DesktopRecipients(c.text, out, bad), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(out, c.recipients) << c.text;
    }
  }
}

TEST_F(DesktopMailTest, ARecipientThatLooksLikeAnOptionIsRefusedWithoutRunning) {
  auto mail = Message();
  mail->recipients = "anna@example.org; -x";
  EXPECT_FALSE(mail->Send());
  EXPECT_TRUE(Argv().empty());
  ASSERT_EQ(prompts_.Boxes().size(), 1u);
  EXPECT_NE(prompts_.Boxes()[0].text.find("-x"), std::string::npos);
}

TEST_F(DesktopMailTest, TheExitStatusIsTheResult) {
  setenv("FAKE_XDG_STATUS", "1", 1);
  auto mail = Message();
  EXPECT_FALSE(mail->Send());
  EXPECT_FALSE(Argv().empty());
  ASSERT_EQ(prompts_.Boxes().size(), 1u);
  EXPECT_NE(prompts_.Boxes()[0].text.find("(codice di uscita 1)"), std::string::npos) << prompts_.Boxes()[0].text;

  // Without xdg-email on the PATH nothing runs and the user is told.
  setenv("PATH", "/nonexistent", 1);
  auto again = Message();
  EXPECT_FALSE(again->Send());
  EXPECT_EQ(prompts_.Boxes().size(), 2u);
}

// The body the mail client gets: line ends as LF alone (the client adds its own CR),
// no blanks at line ends, no empty lines around it: the review mailing's footer of
// blank lines and an empty text give a clean message.
TEST_F(DesktopMailTest, TheBodyIsHandedOverWithPlainLineEnds) {
  struct Case {
    const char* text;
    const char* footer;
    const char* body;
  } cases[] = {
      {"Buongiorno", "Firma", "Buongiorno\n\nFirma"},
      {"", " \r\n \r\n \r\n", ""},
      {"", " \r\n \r\nFirma della redazione \r\n", "Firma della redazione"},
      {"Riga uno\r\nRiga due\rRiga tre", " \r\n \r\n \r\n", "Riga uno\nRiga due\nRiga tre"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto mail = Message();
    mail->text = c.text;
    mail->footer = c.footer;
    ASSERT_TRUE(mail->Send());
    const auto args = Argv();
    ASSERT_GE(args.size(), 5u);
    EXPECT_EQ(args[4], c.body);
    ::unlink(log_.c_str());
  }
}

// xdg-email that had to start the mail program keeps running: the sending does not wait
// for it beyond its patience (here none). The user hears that the message is on its way
// to the mail program, and when xdg-email then fails the failure is told at once.
// Before, the window waited 20 s and then called the hand-over done, failure or not.
TEST_F(DesktopMailTest, AHandOverStillGoingOnIsSaidSoAndALateFailureIsTold) {
  SetMailClientPatience(std::chrono::milliseconds(0));
  const std::string release = bin_ + "release";
  setenv("FAKE_XDG_HOLD", release.c_str(), 1);
  setenv("FAKE_XDG_STATUS", "3", 1);
  auto mail = Message();
  ASSERT_TRUE(mail->Send());
  EXPECT_FALSE(FileExists(release)) << "the sending waited for the mail program";
  EXPECT_NE(mail->sentNote.find("si sta aprendo"), std::string::npos) << mail->sentNote;
  mail->ShowSent();
  ASSERT_EQ(prompts_.Boxes().size(), 1u);
  EXPECT_EQ(prompts_.Boxes()[0].text, mail->sentNote);
  // xdg-email fails now: the user is told.
  ASSERT_TRUE(WriteFileAtomic(release, ""));
  bool told = false;
  for (int i = 0; i < 200 && !told; ++i) {
    for (const MessageRequest& box : prompts_.Boxes())
      told = told || box.text.find("(codice di uscita 3)") != std::string::npos;
    if (!told) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(told) << "the failure was never told";
}

}  // namespace
}  // namespace cv
