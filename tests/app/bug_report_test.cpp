// The bug report: the crash marker, the report text, the lines of the system
// information, and the copy of "Options" that may leave the machine.
#include "app/bug_report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "options_fixture.h"
#include "store/options_data.h"

namespace cv {
namespace {

using BugReport = OptionsWorld;

// Fills just the two fields whose absence CheckBugReportInput reports; the title, the description
// and the last flag keep their defaults.
BugReportInput Input(const char* reason, const char* severity) {
  BugReportInput input;
  input.reason = reason;
  input.severity = severity;
  return input;
}

TEST_F(BugReport, TheMarkerTellsOfARunThatWasCutShort) {
  const std::string data = DataFolder();
  // The check does two jobs: it returns whether a marker was already there and leaves one for the
  // present run. The answers below therefore depend on the order of the calls: false, true, and
  // false again once the marker is removed.
  EXPECT_FALSE(CheckCrashMarker(data));  // first start
  EXPECT_TRUE(FileExists(data + kCrashMarkerName));
  EXPECT_TRUE(CheckCrashMarker(data));  // the run before did not remove it
  RemoveCrashMarker(data);
  EXPECT_FALSE(FileExists(data + kCrashMarkerName));
  RemoveCrashMarker(data);  // twice is harmless
  EXPECT_FALSE(CheckCrashMarker(data));
  struct stat st {};
  ASSERT_EQ(::stat((data + kCrashMarkerName).c_str(), &st), 0);
  // The mask drops the file type bits of st_mode, leaving the permissions: the owner may read and
  // write, others may do nothing.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(BugReport, TheMarkerIsNeverWrittenThroughALink) {
  const std::string data = DataFolder();
  const std::string target = dir_ + "elsewhere";
  ASSERT_TRUE(WriteFileAtomic(target, "keep me"));
  // The link stands where the marker belongs and points to a file with known content. Comparing
  // that content after the check and again after the removal shows that neither call reached
  // through the link.
  ASSERT_EQ(::symlink(target.c_str(), (data + kCrashMarkerName).c_str()), 0);
  // Found, but this run's marker cannot be made there: no question, nothing written.
  EXPECT_FALSE(CheckCrashMarker(data));
  EXPECT_EQ(ReadWholeFile(target).value_or(""), "keep me");
  RemoveCrashMarker(data);
  EXPECT_EQ(ReadWholeFile(target).value_or(""), "keep me");
}

TEST(BugReportLines, ModuleVersionLines) {
  const struct {
    const char* version;
    const char* line;
  } cases[] = {{"3.24.38", "'gtk' Version: 3.24.38.0"},
               {"0.1.0.0", "'gtk' Version: 0.1.0.0"},
               {"2.36", "'gtk' Version: 2.36.0.0"},
               {"", "'gtk' Version: 0.0.0.0"},
               {"webkit 2.40.5 (x86_64)", "'gtk' Version: 2.40.5.0"},
               {"1.2.3.4.5", "'gtk' Version: 1.2.3.4"},
               {"70000.1", "'gtk' Version: 65535.1.0.0"}};
  for (const auto& c : cases) EXPECT_EQ(ModuleVersionLine("gtk", c.version), c.line) << c.version;
}

TEST_F(BugReport, DataFilesAreMeasuredInAnyLetterCase) {
  ASSERT_TRUE(WriteFileAtomic(DataFolder() + "Articles.dbf", std::string(1234, 'x')));
  // The file on disk is "Articles.dbf", yet the line shows the name as asked for and no folder. A
  // file that is not found is shown with its folder instead.
  EXPECT_EQ(FileSizeLine(DataFolder(), "ARTICLES.DBF"), "ARTICLES.DBF - 1234\r\n");
  EXPECT_EQ(FileSizeLine(DataFolder(), "VIEWS.CDX"), DataFolder() + "VIEWS.CDX not known\r\n");
  // Comparing rfind(prefix, 0) with 0 asks whether the text starts with the prefix. The figures
  // after it depend on the machine and are not compared.
  EXPECT_EQ(FreeSpaceText(dir_ + "missing/").rfind("error: ", 0), 0u);
  EXPECT_EQ(FreeSpaceText(dir_).rfind("Total space = ", 0), 0u);
}

TEST_F(BugReport, TheReportCarriesTheUserPartAndTheSystemInformation) {
  ASSERT_TRUE(WriteRegistryString(RegRoot::CurrentUser, kProductKey, "id", "4711"));
  g_Options.useDialUp = 0;
  g_Options.dialUpEntry = -1;
  BugReportInput input{"suggerimento", "bassa", "Titolo", "Prima riga\nseconda riga", false};
  SystemFacts facts = GatherSystemFacts();
  // Overwrites a gathered fact with a fixed one, so that its line can be compared exactly on any
  // machine.
  facts.webEngine = "WebKitGTK 2.40";
  const std::string text = BugReportText(input, facts);
  // The lone line feed between the two description lines comes out as CR LF, like the line ends of
  // the report itself.
  EXPECT_EQ(text.rfind("Reason: suggerimento\r\nSeverity: bassa\r\nShort Description: Titolo\r\n"
                       "Full Description:\r\nPrima riga\r\nseconda riga\r\n\r\n"
                       "----------------------------------\r\nSystem Information:\r\n",
                       0),
            0u);
  EXPECT_NE(text.find("Web engine = WebKitGTK 2.40\r\n"), std::string::npos);
  EXPECT_NE(text.find("'glibc' Version: "), std::string::npos);
  EXPECT_NE(text.find("Data path =" + DataFolder() + "\r\n"), std::string::npos);
  EXPECT_NE(text.find(DataFolder() + "QUERIES.FPT not known\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nid: 4711\r\npath: " + facts.programFolder + "\r\n"), std::string::npos);
  EXPECT_NE(text.find("Autodial disabled\r\nConnection No.: -1\r\nIE Connection: \r\n"
                      "Failed to enumerate connections\r\n"),
            std::string::npos);
  EXPECT_EQ(CheckBugReportInput(input), "");
  // Either field alone is not enough: each round leaves one of the two empty and expects the same
  // message. Its last letter is the single byte E0, not a UTF-8 sequence.
  for (const BugReportInput& missing : {Input("", "alta"), Input("suggerimento", "")})
    EXPECT_EQ(CheckBugReportInput(missing), "E' necessario specificare il Motivo e la Gravit\xE0.");
}

TEST(BugReportRedaction, SecretsAndPersonalLinesStayOnTheMachine) {
  std::string options;
  for (int line = 1; line <= 42; ++line) options += "line" + std::to_string(line) + "\r\n";
  // The search includes the line end, so "line1" cannot match the start of "line10". A line can be
  // replaced once only: afterwards its old text is gone, and replace would throw on the position
  // find returns.
  auto replace = [&](int line, const std::string& value) {
    const std::string old = "line" + std::to_string(line) + "\r\n";
    options.replace(options.find(old), old.size(), value + "\r\n");
  };
  replace(7, "Anna Rossi");
  replace(8, "anna@example.org");
  replace(14, "anna:pw@proxy.lan");
  replace(29, "mapi-password");
  replace(34, "capo@example.org");
  // With false the name and address lines are taken out as well; with true they stay. The
  // passwords go in both copies.
  const std::string shared = RedactOptionsText(options, false);
  const std::string kept = RedactOptionsText(options, true);
  for (const char* gone : {"Anna Rossi", "anna@example.org", "capo@example.org", "line9\r", "line10\r", "line11\r"})
    EXPECT_EQ(shared.find(gone), std::string::npos) << gone;
  for (const std::string* text : {&shared, &kept}) {
    EXPECT_EQ(text->find("mapi-password"), std::string::npos);
    EXPECT_EQ(text->find("anna:pw"), std::string::npos);
    EXPECT_NE(text->find("\r\nproxy.lan\r\n"), std::string::npos);
    EXPECT_NE(text->find("\r\nline42\r\n"), std::string::npos);
    // Every line keeps its place.
    size_t lines = 0;
    for (char c : *text) lines += c == '\n';
    EXPECT_EQ(lines, 42u);
  }
  EXPECT_NE(kept.find("\r\nAnna Rossi\r\nanna@example.org\r\n"), std::string::npos);
  EXPECT_EQ(RedactOptionsText("a\nb", false), "a\nb");  // no CR, no final line end
}

TEST_F(BugReport, TheMailCarriesTheRedactedCopyWhichGoesWithIt) {
  g_Options.userName = "Anna Rossi";
  g_Options.mapiPassword = "segreto";
  ASSERT_TRUE(g_Options.Save());
  std::string attached;
  {
    // The report owns the temporary attachment and removes it when it is destroyed. The inner
    // block sets that moment, and the path is copied out so that the file's absence can be checked
    // afterwards.
    BugReportMail report(Input("suggerimento", "media"), GatherSystemFacts());
    OutgoingMail& mail = report.Mail();
    EXPECT_TRUE(mail.plainMessage);
    EXPECT_EQ(mail.recipient, kDefaultSupportAddress);
    EXPECT_EQ(mail.subject, "");
    ASSERT_TRUE(report.HasAttachment());
    ASSERT_EQ(mail.attachmentNames, std::vector<std::string>{"Options"});
    attached = mail.attachmentPaths[0];
    EXPECT_EQ(attached.rfind(TempFilesFolder(), 0), 0u);
    // The file equals AttachmentText, so the searches for the name and the password below hold for
    // what is attached too.
    EXPECT_EQ(ReadWholeFile(attached).value_or(""), report.AttachmentText());
    EXPECT_EQ(report.AttachmentText().find("Anna Rossi"), std::string::npos);
    EXPECT_EQ(report.AttachmentText().find("segreto"), std::string::npos);
    EXPECT_EQ(SendMailWithDialog(mail), MailOutcome::kUnavailable);
  }
  EXPECT_FALSE(FileExists(attached));
  // A support address stored in the registry takes the place of the default that the mail above
  // was given.
  ASSERT_TRUE(WriteRegistryString(RegRoot::CurrentUser, kProductKey, kSupportAddressValue, "help@clipvane.test"));
  EXPECT_EQ(SupportAddress(), "help@clipvane.test");
}

}  // namespace
}  // namespace cv
