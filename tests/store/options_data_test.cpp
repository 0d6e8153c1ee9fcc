/*
 * Checks how a COptionsData record travels between memory and its three stores: the 42-line text
 * file "Options" in the data folder, registry values, and the secret store that holds the
 * passwords. The file tests start from Sample and compare the bytes on disk with kSampleLines
 * joined by Lines, so a change to the format has to be made in both. Save and Load cover all three
 * stores; SaveFile, LoadFile, ReadFileValues and SaveFileLines are used where the file is the
 * point, among them the tests with two writing processes. The registry, credential and secret
 * tests then cover defaults, ranges, encoding and the moving of clear passwords out of the file
 * and the registry.
 */
#include "store/options_data.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <vector>

#include "platform/log.h"
#include "settings_fixture.h"
#include "store/timer_data.h"

namespace cv {
namespace {

constexpr int64_t kRomeDefaultTime = 871572600;  // 14 August 1997 17:30:00 in Rome
// Above 2147483647, the signed 32-bit maximum, so a signed 32-bit step on the way to the file or
// back would change it.
constexpr int64_t kYear2100 = 4102444800;         // beyond 32 bits

// A record with a value of its own on every line, and the file it saves as.
COptionsData Sample() {
  COptionsData o;
  o.autoDownload = 1;
  o.serverHost = "central.example";
  o.userName = "Mario Rossi";
  o.email = "m@r.it";
  o.company = "ACME";
  o.department = "Stampa";
  o.logoFile = "/l.png";
  o.useProxy = 1;
  o.proxyHost = "proxy";
  o.proxyPort = "3128";
  o.dialUpEntry = 5;
  o.removeScripts = 0;
  o.printAfterRun = 1;
  o.printView = 4;
  o.spare26 = 2;
  o.useDefaultMapiProfile = 0;
  o.mapiProfile = "Outlook";
  o.mapiPassword = "segreto";
  o.mailSubject = "Rassegna";
  o.mailIndexOnly = 1;
  o.alwaysPrintOffline = 1;
  o.mailRecipients = "a@b.it;c@d.it";
  o.mailText = "uno\r\ndue";
  o.userId = 77;
  o.optionsVersion = 22;
  o.sourcesVersion = 44;
  o.iconsVersion = 1;
  o.updateFlags = -2;
  o.lastAsked = kYear2100;
  o.readDelay = 5;
  return o;
}

const std::vector<std::string> kSampleLines = {
    "1", "central.example", "0", "0", "1", "13", "Mario Rossi", "m@r.it", "ACME", "Stampa", "/l.png", "0",
    "1", "proxy", "3128", "0", "5", "0", "0", "", "0", "0", "1", "4", "0", "2", "0", "Outlook",
    "" /* the password is in the secret store */, "Rassegna", "1", "0", "1", "a@b.it;c@d.it", "uno\\ndue", "77",
    "22", "44", "1", "-2", "4102444800", "5"};

// Every line gets its CR LF, the last one too, and a count of 0 gives an empty text. The index is
// not checked, so count must not exceed lines.size().
std::string Lines(size_t count, const std::vector<std::string>& lines = kSampleLines) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += lines[i] + "\r\n";
  return text;
}

// Adds nothing to the fixture; the name keeps the tests of the file in a suite apart from those of
// the registry and the secrets.
class OptionsFile : public SettingsFixture {};

TEST_F(OptionsFile, SavesTheFortyTwoLinesInTheirPlaces) {
  COptionsData o = Sample();
  ASSERT_TRUE(o.Save());
  // Checked before Lines(42) below indexes the table up to 41.
  ASSERT_EQ(kSampleLines.size(), 42u);
  EXPECT_EQ(ReadData("Options"), Lines(42));
}

TEST_F(OptionsFile, LoadReadsBackWhatSaveWrote) {
  COptionsData saved = Sample();
  ASSERT_TRUE(saved.Save());
  COptionsData loaded;
  ASSERT_TRUE(loaded.Load());
  EXPECT_EQ(loaded.loaded, 1);
  EXPECT_EQ(loaded.lastAsked, kYear2100);
  EXPECT_EQ(loaded.readDelay, 5);
  EXPECT_EQ(loaded.mailText, "uno\r\ndue");
  EXPECT_EQ(loaded.mapiPassword, "segreto");
  EXPECT_EQ(loaded.updateFlags, -2);
  ASSERT_TRUE(loaded.Save());  // every other line: saving again gives the same file
  EXPECT_EQ(ReadData("Options"), Lines(42));
}

// The check looks at the record after the short load. Its EXPECTs do not stop the loop, and
// SCOPED_TRACE adds the case's name to their messages.
struct ShortFileCase {
  const char* name;
  int lines;  // -1: no file at all
  std::function<void(const COptionsData&)> check;
};

TEST_F(OptionsFile, AShortFileKeepsTheDefaultsOfEveryMissingLine) {
  const std::vector<ShortFileCase> cases = {
      {"41 lines: the last-asked time is read, the read delay keeps its default", 41,
       [](const COptionsData& o) {
         // Index 40 is the last of 41 lines, so this value is still in the file; the read delay at
         // index 41 is the first one missing.
         EXPECT_EQ(o.lastAsked, kYear2100);
         EXPECT_EQ(o.readDelay, 0);
         EXPECT_EQ(o.updateFlags, -2);
       }},
      {"10 lines: the later lines take their defaults", 10,
       [](const COptionsData& o) {
         // The tenth and last line present. From here on the expected values differ from the
         // sample's wherever the two could be confused: dialUpEntry is 5 in the sample and -1 by
         // default.
         EXPECT_EQ(o.department, "Stampa");
         EXPECT_EQ(o.useProxy, 0);
         EXPECT_EQ(o.dialUpEntry, -1);
         EXPECT_EQ(o.removeScripts, 1);
         EXPECT_EQ(o.printView, -1);
         EXPECT_EQ(o.spare26, -1);
         EXPECT_EQ(o.useDefaultMapiProfile, 1);
         EXPECT_EQ(o.mapiPassword, "");
         EXPECT_EQ(o.mailSubject, "messaggio di Clipdesk");
         EXPECT_EQ(o.mailIndexOnly, 0);
         EXPECT_EQ(o.userId, 0);
         EXPECT_EQ(o.lastAsked, kRomeDefaultTime);
         EXPECT_EQ(o.readDelay, 0);
       }},
      {"an empty file: every default", 0,
       [](const COptionsData& o) {
         EXPECT_EQ(o.serverHost, kPlaceholderServerHost);
         EXPECT_EQ(o.useMapi, 1);
         EXPECT_EQ(o.spare6, 13);
         EXPECT_EQ(o.lastAsked, kRomeDefaultTime);
       }},
      {"no file: every default", -1,
       [](const COptionsData& o) {
         EXPECT_EQ(o.dialUpEntry, -1);
         EXPECT_EQ(o.lastAsked, kRomeDefaultTime);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    COptionsData o = Sample();
    ASSERT_TRUE(o.Save());
    ASSERT_TRUE(o.Load());  // a full read first: the short one must not keep its values
    // A count of -1 removes the file that the save above made; 0 leaves an empty one.
    if (c.lines >= 0)
      WriteData("Options", Lines(c.lines));
    else
      ::unlink((Data() + "Options").c_str());
    // False as soon as one line is missing, even with 41 of 42 there, yet the record has been
    // filled: lines present are taken and the others get their defaults. A caller may use the
    // values whatever the result.
    EXPECT_FALSE(o.Load());
    c.check(o);
  }
}

TEST_F(OptionsFile, AnOverlongLineKeepsItsFirst511BytesAndShiftsNothing) {
  std::vector<std::string> lines = kSampleLines;
  // The 89 bytes past the limit must be dropped together with the line's end. If they were read as
  // a line of their own, the e-mail would become a run of "x" and each later value would move down
  // by one.
  lines[6] = std::string(600, 'x');  // the user name
  lines[9] = "  Stampa \t";          // trimmed at both ends
  lines[10] = "\f\v/l.png\v\f";       // form feeds and vertical tabs are white space too
  WriteData("Options", Lines(42, lines));
  COptionsData o;
  EXPECT_TRUE(o.Load());
  EXPECT_EQ(o.userName, std::string(511, 'x'));
  EXPECT_EQ(o.email, "m@r.it");
  EXPECT_EQ(o.department, "Stampa");
  EXPECT_EQ(o.logoFile, "/l.png");
  // The last line of the format; it is right only if none of the lines before it was split or
  // skipped.
  EXPECT_EQ(o.readDelay, 5);
}

TEST_F(OptionsFile, NumbersTakeTheirLeadingDigitsAndLineEndsMayBeBare) {
  std::vector<std::string> lines = kSampleLines;
  // Reading stops at the first character that cannot belong to the number, so this gives -7, the
  // sign included.
  lines[16] = "-7 entries";
  // With no leading digit the result is 0. The sample has 22 on this line, so a skipped line would
  // show.
  lines[36] = "abc";
  std::string text;
  // Bare LF line ends, where Save writes CR LF; both must load.
  for (const auto& l : lines) text += l + "\n";
  WriteData("Options", text);
  COptionsData o;
  EXPECT_TRUE(o.Load());
  EXPECT_EQ(o.dialUpEntry, -7);
  EXPECT_EQ(o.optionsVersion, 0);
}

TEST_F(OptionsFile, LineBreaksInsideValuesNeverShiftTheLinesAfterThem) {
  COptionsData o = Sample();
  // Holds the three kinds of line break: LF, CR and CR LF. Each is written as one backslash and
  // "n", so the CR LF pair must not count as two.
  o.mailText = "uno\ndue\rtre\r\n";  // line ends as this system's text controls give them
  o.mailSubject = "two\r\nlines";
  ASSERT_TRUE(o.Save());
  const std::string text = ReadData("Options");
  // The CR LF on both sides of the searched text shows that the value fills exactly one line of
  // the file.
  EXPECT_NE(text.find("\r\nuno\\ndue\\ntre\\n\r\n"), std::string::npos);
  // The subject has no escape for breaks: CR and LF each become a blank, hence two blanks between
  // the words, and the break is gone for good.
  EXPECT_NE(text.find("\r\ntwo  lines\r\n"), std::string::npos);
  COptionsData back;
  EXPECT_TRUE(back.Load());
  // Each escape comes back as CR LF whatever break was typed, so a load gives the text in a
  // uniform form and not byte for byte as it was set.
  EXPECT_EQ(back.mailText, "uno\r\ndue\r\ntre\r\n");
  EXPECT_EQ(back.readDelay, 5);
}

TEST_F(OptionsFile, AFileThatCannotBeWrittenLeavesTheRegistryAloneButThePrintValues) {
  // The folder does not exist, so writing "Options" fails. The rest of the test shows how far Save
  // goes after that: the print values are stored, while the other registry value and the password
  // are left alone.
  SetDataFolder(dir_ + "no-such-folder");
  COptionsData o = Sample();
  o.printQuery = 9;
  EXPECT_FALSE(o.Save());
  EXPECT_FALSE(Reg().Get(kProductKey, "bStampa1"));
  // These reads fall back to 0, so a value other than 0 proves that it was stored.
  EXPECT_EQ(ReadRegistryDword(RegRoot::CurrentUser, kProductKey, "bNewPrintView", 0), 1u);
  EXPECT_EQ(ReadRegistryDword(RegRoot::CurrentUser, kProductKey, "printQuery", 0), 9u);
  EXPECT_EQ(ReadRegistryDword(RegRoot::CurrentUser, kProductKey, "printView", 0), 4u);
  // The password must not reach the store when the file that belongs to it was not written.
  EXPECT_FALSE(SecretStore::Default().Retrieve(COptionsData::MapiPasswordSecretName()));
}

// "Options" and "Timer" kept as links that lead to a folder (a dotfiles folder named
// in place of the file): each read says in one line which file could not be read, the
// values are the defaults, and no save writes over it.
TEST_F(OptionsFile, ASettingsFileThatLeadsToAFolderIsNamedAndNotWrittenOver) {
  ASSERT_TRUE(MakeDirs(dir_ + "dotfiles"));
  for (const char* name : {"Options", "Timer"}) ASSERT_EQ(::symlink((dir_ + "dotfiles").c_str(), (Data() + name).c_str()), 0);
  std::mutex mutex;
  std::vector<std::string> lines;
  // The sink holds references to the local mutex and vector, so the previous sink has to be put
  // back before the test returns. The mutex covers lines logged from another thread.
  auto previous = SetLogSink([&](const std::string& line) {
    std::lock_guard hold(mutex);
    lines.push_back(line);
  });
  COptionsData options;
  EXPECT_FALSE(options.Load());
  // Even a save of single lines has to read the file first to keep the other lines; as that read
  // fails, nothing may be written.
  EXPECT_FALSE(Sample().SaveFileLines({1, 41}));
  COptionsData again = Sample();
  EXPECT_FALSE(again.Save());
  CTimerData timer;
  timer.Load();
  // The failed load leaves the timer at defaults under which no schedule is due, so an unreadable
  // file does not start a run.
  EXPECT_EQ(timer.IsScheduleDue(), 0);
  timer.lastRun = 1700000000;
  EXPECT_FALSE(timer.Save());
  SetLogSink(previous);
  for (const char* name : {"Options", "Timer"}) {
    SCOPED_TRACE(name);
    const std::string path = Data() + name;
    size_t naming = 0;
    for (const auto& line : lines) naming += line.find("the settings file " + path + " could not be read") != std::string::npos;
    // One line for each file in all, although "Options" was loaded once and saved twice above:
    // repeated failures must not fill the log.
    EXPECT_EQ(naming, 1u) << ::testing::PrintToString(lines);
    struct stat st {};
    // lstat looks at the link itself and does not follow it, so a save that had put a regular file
    // in the link's place would show here. IsDirectory below looks at where the link leads.
    EXPECT_TRUE(::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << "no longer a link";
    EXPECT_TRUE(IsDirectory(path));
  }
}

TEST_F(OptionsFile, TwoWritersAndAReaderNeverMeetHalfAFile) {
  // Two programs save different records over and over while this one loads: every
  // load must find a whole file, all of it from one writer.
  constexpr int kRounds = 40;
  // Separate processes, since the main program and the agent are separate programs too; locking
  // that worked only between threads would not pass.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child ends with _exit, so it runs neither the rest of the test nor the clean-up of the
  // fixture, whose files the parent still uses.
  if (child == 0) {
    COptionsData o = Sample();
    // In both writers the e-mail is the user name plus "@x". A file put together from both would
    // break that match, as with "child" next to "parent@x".
    o.userName = "child";
    o.email = "child@x";
    for (int i = 0; i < kRounds; ++i) o.SaveFile();
    ::_exit(0);
  }
  COptionsData mine = Sample();
  mine.userName = "parent";
  mine.email = "parent@x";
  int whole = 0;
  for (int i = 0; i < kRounds; ++i) {
    // Saving before the first load makes sure that there is a file to read, even if the child has
    // not started yet.
    mine.SaveFile();
    COptionsData seen;
    // Adds 1 for each load that found all its lines, so the sum must reach kRounds.
    whole += seen.LoadFile();
    EXPECT_EQ(seen.email, seen.userName + "@x");
    EXPECT_EQ(seen.readDelay, 5);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(whole, kRounds);
  EXPECT_TRUE(WIFEXITED(status));
  COptionsData last;
  EXPECT_TRUE(last.LoadFile());
}

// ---- single lines, written by the agent ---------------------------------------------

TEST_F(OptionsFile, SavingSingleLinesKeepsWhatTheOtherProgramWroteMeanwhile) {
  // The agent reads, the file changes behind its back, and the agent then saves one line at a
  // time. Only the lines it names may take its values; the others must be as the file has them at
  // that moment, including the one past the format.
  std::vector<std::string> lines = kSampleLines;
  lines[28] = "old clear password";  // an older version's line 29: moved, never lost
  WriteData("Options", Lines(42, lines) + "a line past the format\r\n");
  COptionsData agent;
  agent.autoDownload = 1;
  ASSERT_TRUE(agent.ReadFileValues());
  EXPECT_EQ(agent.mapiPassword, "old clear password");
  // The main program changes the server and the last-asked time after the agent read.
  lines[1] = "changed.example";
  lines[40] = "123";
  WriteData("Options", Lines(42, lines) + "a line past the format\r\n");
  agent.autoDownload = 0;
  agent.lastAsked = 456;
  ASSERT_TRUE(agent.SaveFileLines({1}));
  lines[0] = "0";
  lines[28] = "";  // the password went into the secret store
  EXPECT_EQ(ReadData("Options"), Lines(42, lines) + "a line past the format\r\n");
  EXPECT_EQ(SecretStore::Default().Retrieve(COptionsData::MapiPasswordSecretName()), "old clear password");
  ASSERT_TRUE(agent.SaveFileLines({41}));
  lines[40] = "456";
  EXPECT_EQ(ReadData("Options"), Lines(42, lines) + "a line past the format\r\n");
  EXPECT_EQ(SecretStore::Default().Retrieve(COptionsData::MapiPasswordSecretName()), "old clear password");
}

TEST_F(OptionsFile, SavingSingleLinesCompletesAShortFileFromTheRecord) {
  struct Case {
    const char* name;
    int lines;  // -1: no file
  };
  // In each case SaveFileLines has to leave a complete file. Lines already there stay, and those
  // missing come from the agent's record, whose values after a short read are the defaults.
  const Case cases[] = {{"no file", -1}, {"empty", 0}, {"ten lines without a final line end", 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink((Data() + "Options").c_str());
    if (c.lines == 10) {
      std::string text = Lines(10);
      // Cuts the last CR LF. The tenth line then ends with the file and still counts as a line.
      text.resize(text.size() - 2);
      WriteData("Options", text);
    } else if (c.lines == 0) {
      WriteData("Options", "");
    }
    COptionsData agent;
    agent.autoDownload = 1;
    // The result is not checked because each case is short of lines; what counts is that the
    // record now holds a value for every line.
    agent.ReadFileValues();
    agent.lastAsked = kYear2100;
    ASSERT_TRUE(agent.SaveFileLines({41}));
    COptionsData back;
    EXPECT_TRUE(back.ReadFileValues());
    EXPECT_EQ(back.lastAsked, kYear2100);
    EXPECT_EQ(back.autoDownload, 1);  // the agent's record said so
    EXPECT_EQ(back.userName, c.lines == 10 ? "Mario Rossi" : "");
    EXPECT_EQ(back.logoFile, "");
    EXPECT_EQ(back.dialUpEntry, -1);
  }
}

TEST_F(OptionsFile, ASaveKeepsTheLaterDailyQuestionTimeTheAgentWroteMeanwhile) {
  // The main program loads at its start; the agent then asks its question and stamps
  // line 41; the main program's options are saved later from its older record.
  COptionsData mainProgram = Sample();
  // The file then holds 1000, the agent raises it to 2000, and the main program still has 1000 in
  // memory. SaveFile must keep the later of the two times, or the agent would ask its daily
  // question again.
  mainProgram.lastAsked = 1000;
  ASSERT_TRUE(mainProgram.SaveFile());
  COptionsData agent;
  agent.ReadFileValues();
  agent.lastAsked = 2000;
  ASSERT_TRUE(agent.SaveFileLines({41}));
  mainProgram.userName = "Anna";
  ASSERT_TRUE(mainProgram.SaveFile());
  COptionsData back;
  ASSERT_TRUE(back.ReadFileValues());
  EXPECT_EQ(back.lastAsked, 2000);
  EXPECT_EQ(back.userName, "Anna");
  // The later time is also taken over into the record that was saved, so its next save starts from
  // 2000.
  EXPECT_EQ(mainProgram.lastAsked, 2000);
  // A later time of the record's own is written as it is.
  mainProgram.lastAsked = 3000;
  ASSERT_TRUE(mainProgram.SaveFile());
  ASSERT_TRUE(back.ReadFileValues());
  EXPECT_EQ(back.lastAsked, 3000);
}

TEST_F(OptionsFile, TwoLineWritersNeverUndoEachOther) {
  // The agent flips line 1 while another writer stamps line 41, both from records read
  // once at the start: every change of each survives the other's writes.
  ASSERT_TRUE(Sample().SaveFile());
  // Both sides go on using the record they read at the start, so each soon holds an old value for
  // the other's line. The test passes only if SaveFileLines takes the lines it was not given from
  // the file at the time of writing.
  constexpr int kRounds = 60;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    COptionsData o;
    o.ReadFileValues();
    for (int i = 1; i <= kRounds; ++i) {
      o.lastAsked = 1000 + i;
      // An EXPECT that fails in the child would not reach the parent's results, so a failure is
      // passed on as exit status 1 and checked after the wait.
      if (!o.SaveFileLines({41})) ::_exit(1);
    }
    ::_exit(0);
  }
  COptionsData mine;
  mine.ReadFileValues();
  for (int i = 1; i <= kRounds; ++i) {
    mine.autoDownload = i % 2;
    ASSERT_TRUE(mine.SaveFileLines({1}));
    COptionsData seen;
    EXPECT_TRUE(seen.ReadFileValues());  // always a whole file
    EXPECT_EQ(seen.autoDownload, i % 2);
    EXPECT_EQ(seen.userName, "Mario Rossi");
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  COptionsData last;
  EXPECT_TRUE(last.ReadFileValues());
  EXPECT_EQ(last.autoDownload, kRounds % 2);
  EXPECT_EQ(last.lastAsked, 1000 + kRounds);
  EXPECT_EQ(last.readDelay, 5);
}

// ---- registry members -------------------------------------------------------------

class OptionsRegistry : public SettingsFixture {};

TEST_F(OptionsRegistry, DefaultsAndRangesOfTheRegistryValues) {
  // One registry value at a time: store puts it there or does nothing, member picks the field it
  // feeds, and expected is that field after a load.
  struct Case {
    const char* value;
    std::function<void()> store;
    std::function<int(const COptionsData&)> member;
    int expected;
  };
  // The returned function copies the name and the number, so it can run later in the loop. For
  // texts only the pointers are copied, which is enough for string literals.
  auto dword = [](const char* name, uint32_t v) { return [=] { SetDword(name, v); }; };
  auto text = [](const char* name, const char* v) { return [=] { SetText(name, v); }; };
  auto none = [] {};
  // Values out of range are replaced by the default and not moved to the nearest limit: 357 days
  // gives 14, not 356, and 30 months gives 3, not 24. A stored 0 counts as out of range for the
  // days, the months and the abstract length, but is a real answer for the switches.
  const std::vector<Case> cases = {
      {"nBackupDays missing", none, [](auto& o) { return o.backupDays; }, 14},
      {"nBackupDays 0", dword("nBackupDays", 0), [](auto& o) { return o.backupDays; }, 14},
      {"nBackupDays 1", dword("nBackupDays", 1), [](auto& o) { return o.backupDays; }, 1},
      {"nBackupDays 356", dword("nBackupDays", 356), [](auto& o) { return o.backupDays; }, 356},
      {"nBackupDays 357", dword("nBackupDays", 357), [](auto& o) { return o.backupDays; }, 14},
      {"nBackupDays 400", dword("nBackupDays", 400), [](auto& o) { return o.backupDays; }, 14},
      {"nBackupDays -1", dword("nBackupDays", 0xFFFFFFFF), [](auto& o) { return o.backupDays; }, 14},
      {"nBackupMonths 24", dword("nBackupMonths", 24), [](auto& o) { return o.backupMonths; }, 24},
      {"nBackupMonths 30", dword("nBackupMonths", 30), [](auto& o) { return o.backupMonths; }, 3},
      {"nBackupMonths 0", dword("nBackupMonths", 0), [](auto& o) { return o.backupMonths; }, 3},
      {"bAutoBackup missing", none, [](auto& o) { return o.autoBackup; }, 1},
      {"bAutoBackup empty", text("bAutoBackup", ""), [](auto& o) { return o.autoBackup; }, 1},
      {"bAutoBackup 0", text("bAutoBackup", "0"), [](auto& o) { return o.autoBackup; }, 0},
      {"bNotifyBackup missing", none, [](auto& o) { return o.notifyBackup; }, 1},
      {"bDeleteArticles 1", text("bDeleteArticles", "1"), [](auto& o) { return o.deleteArticles; }, 1},
      {"nAbstractChars 0", dword("nAbstractChars", 0), [](auto& o) { return o.abstractChars; }, 280},
      {"nAbstractChars 500", dword("nAbstractChars", 500), [](auto& o) { return o.abstractChars; }, 500},
      {"bStampa2 missing", none, [](auto& o) { return o.printSlot[1]; }, 1},
      {"bAggiorna1 0", dword("bAggiorna1", 0), [](auto& o) { return o.searchSlot[0]; }, 0},
      {"bPublish missing", none, [](auto& o) { return o.publishOn; }, 0},
      {"printQuery 3", dword("printQuery", 3), [](auto& o) { return o.printQuery; }, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ::unlink(Reg().Path().c_str());
    // The registry file was removed just before, so no case sees a value stored by an earlier one
    // and "missing" is really missing.
    c.store();
    COptionsData o;
    o.Load();
    EXPECT_EQ(c.member(o), c.expected);
  }
}

TEST_F(OptionsRegistry, TextDefaultsAndTheLastArchivingTime) {
  // A fixed clock makes "now" a number the test can compare with.
  SetClock([] { return int64_t{1700000000}; });
  // An empty value counts as missing, so the server must fall back to the local address.
  SetText("ClipvaneServer", "");
  COptionsData o;
  o.Load();
  EXPECT_EQ(o.publishServer, "127.0.0.1");
  EXPECT_EQ(o.backupPath, Data());
  EXPECT_EQ(o.lastBackup, 1700000000);  // no value: now

  SetDword("tLastBackup", 0xF0000000u);  // in 2097: read back unsigned
  SetText("BackupPath", "/archive/");
  SetText(kDefaultServerHostValue, "news.example.org");
  o.Load();
  // Read as a signed 32-bit number, the same bits would give a negative time.
  EXPECT_EQ(o.lastBackup, int64_t{0xF0000000});
  EXPECT_EQ(o.backupPath, "/archive/");
  // This test writes no "Options" file, so the host comes from the default, and the registry value
  // replaces the built-in one.
  EXPECT_EQ(o.serverHost, "news.example.org");

  o.backupPath = Data();
  ASSERT_TRUE(o.Save());  // the data folder is stored as an empty value
  EXPECT_EQ(ReadRegistryString(RegRoot::CurrentUser, kProductKey, "BackupPath"), "");
  EXPECT_EQ(ReadRegistryDword(RegRoot::CurrentUser, kProductKey, "tLastBackup", 0), 0xF0000000u);
  EXPECT_EQ(ReadRegistryString(RegRoot::CurrentUser, kProductKey, "bAutoBackup"), "1");
}

TEST_F(OptionsRegistry, TheLastArchivingTimeKeepsAllSixtyFourBits) {
  // Differs from both times below, so falling back to "now" cannot pass for a value read back.
  SetClock([] { return int64_t{1700000000}; });
  // 2040 (past the signed 32-bit end) and 2150 (past the unsigned one).
  for (const int64_t t : {int64_t{2208988800}, int64_t{5680281600}}) {
    // With only the low 32 bits kept, 5680281600 would come back as 5680281600 - 4294967296 =
    // 1385314304, a time in 2013.
    COptionsData o;
    o.lastBackup = t;
    ASSERT_TRUE(o.Save());
    COptionsData back;
    back.Load();
    EXPECT_EQ(back.lastBackup, t);
  }
}

TEST_F(OptionsRegistry, ProxyDefaultsComeFromTheProxyVariables) {
  struct Case {
    const char* variable;
    const char* value;
    int useProxy;
    const char* host;
    const char* port;
  };
  // Expected from the variables: user name, password and final slash are left out, a missing port
  // becomes 80, and an IPv6 address keeps its brackets.
  const Case cases[] = {
      {nullptr, nullptr, 0, "", ""},
      {"http_proxy", "http://user:pw@proxy.example:3128/", 1, "proxy.example", "3128"},
      {"HTTP_PROXY", "proxy.example", 1, "proxy.example", "80"},
      {"https_proxy", "https://secure.example:8443", 1, "secure.example", "8443"},
      {"ALL_PROXY", "socks5://socks.example:1080", 0, "", ""},  // not an HTTP proxy
      {"http_proxy", "http://[::1]:8080", 1, "[::1]", "8080"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "none");
    // Both spellings of each name are cleared, so neither the environment of the test run nor the
    // case before can supply the proxy.
    for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      ::unsetenv(v);
    if (c.variable) ::setenv(c.variable, c.value, 1);
    COptionsData o;
    o.Load();
    EXPECT_EQ(o.useProxy, c.useProxy);
    EXPECT_EQ(o.proxyHost, c.host);
    EXPECT_EQ(o.proxyPort, c.port);
  }
  ::unsetenv("http_proxy");
}

// ---- credentials ------------------------------------------------------------------

TEST(Credentials, EncodeIsBase64OfUserColonPasswordOverUnsignedBytes) {
  EXPECT_EQ(EncodeBasicCredentials("Aladdin", "open sesame"), "QWgmTVQrizupeAZnTFYvy4DjXS==");
  // The bytes E8 3A FF split into the 6-bit values 58, 3, 43 and 63, which are "6", "D", "r" and
  // "/". A sign-extended char would spoil the neighbouring bits.
  EXPECT_EQ(EncodeBasicCredentials("\xe8", "\xff"), "6Dr/");
  // The colon is there even when both parts are empty, so the result is not an empty text.
  EXPECT_EQ(EncodeBasicCredentials("", ""), "Og==");
}

TEST(Credentials, DecodeReadsABlankAsPlusStopsAtPaddingAndSplitsAtTheFirstColon) {
  struct Case {
    const char* encoded;
    const char* user;
    const char* password;
  } const cases[] = {
      {"QWgmTVQrizupeAZnTFYvy4DjXS==", "Aladdin", "open sesame"},
      {"dTo Pj4=", "u", ">>>"},       // "dTo+Pj4=" after a form turned "+" into a blank
      {"YTpiOmM=", "a", "b:c"},        // "a:b:c"
      {"YTpi=YWJj", "a", "b"},         // nothing after "=" counts
      {"bm9jb2xvbg==", "nocolon", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    // Starting with text in both shows that the call overwrites them every time: empty input must
    // leave both empty, and a text without a colon an empty password.
    std::string user = "x", password = "y";
    DecodeBasicCredentials(c.encoded, user, password);
    EXPECT_EQ(user, c.user) << c.encoded;
    EXPECT_EQ(password, c.password) << c.encoded;
  }
}

class OptionsSecrets : public SettingsFixture {
 protected:
  // The raw text of the file, so a secret is found under whatever key or value it was written. A
  // file that cannot be read gives an empty text.
  std::string RegistryFile() { return ReadWholeFile(Reg().Path()).value_or(""); }
};

TEST_F(OptionsSecrets, PublishingCredentialsInTheRegistryMoveIntoTheSecretStore) {
  SetText("Authorization", EncodeBasicCredentials("editor", "s3cret"));
  COptionsData o;
  // The load itself does the move: the credentials reach the record and the secret store, and the
  // registry value is emptied without any Save.
  o.Load();
  EXPECT_EQ(o.publishUser, "editor");
  EXPECT_EQ(o.publishPassword, "s3cret");
  EXPECT_EQ(ReadRegistryString(RegRoot::CurrentUser, kProductKey, "Authorization"), "");
  EXPECT_EQ(SecretStore::Default().Retrieve(kAuthorizationSecret), EncodeBasicCredentials("editor", "s3cret"));

  COptionsData again;
  again.Load();
  EXPECT_EQ(again.publishPassword, "s3cret");
  again.publishPassword = "n3w";
  ASSERT_TRUE(again.Save());
  // Get tells an empty value from a missing one, which the string read below cannot, as it gives
  // "" here either way.
  EXPECT_TRUE(Reg().Get(kProductKey, "Authorization"));  // the value keeps its place, empty
  EXPECT_EQ(ReadRegistryString(RegRoot::CurrentUser, kProductKey, "Authorization"), "");
  EXPECT_EQ(RegistryFile().find(EncodeBasicCredentials("editor", "n3w")), std::string::npos);
  COptionsData third;
  third.Load();
  EXPECT_EQ(third.publishPassword, "n3w");

  third.publishUser.clear();  // no user name: the stored credentials stay
  ASSERT_TRUE(third.Save());
  COptionsData fourth;
  fourth.Load();
  EXPECT_EQ(fourth.publishUser, "editor");
}

TEST_F(OptionsSecrets, AMapiPasswordOnLine29MovesIntoTheSecretStoreAndLeavesTheRestAsItWas) {
  std::vector<std::string> lines = kSampleLines;
  lines[28] = "segreto";
  const std::string before = Lines(42, lines) + "extra line kept as it was\r\n";
  WriteData("Options", before);
  COptionsData o;
  EXPECT_TRUE(o.Load());
  EXPECT_EQ(o.mapiPassword, "segreto");
  EXPECT_EQ(ReadData("Options"), Lines(42) + "extra line kept as it was\r\n");
  EXPECT_EQ(SecretStore::Default().Retrieve(COptionsData::MapiPasswordSecretName()), "segreto");

  COptionsData again;
  EXPECT_TRUE(again.Load());
  EXPECT_EQ(again.mapiPassword, "segreto");
  again.mapiPassword.clear();
  ASSERT_TRUE(again.Save());
  // Saving an empty MAPI password removes the stored one. The publishing credentials behave
  // differently: without a user name they stay.
  EXPECT_FALSE(SecretStore::Default().Retrieve(COptionsData::MapiPasswordSecretName()));
}

TEST_F(OptionsSecrets, PasswordsAreNeverWrittenInTheClear) {
  COptionsData o = Sample();
  o.publishUser = "editor";
  o.publishPassword = "pubPa55";
  ASSERT_TRUE(o.Save());
  // The encoded pair is searched for as well, because Base64 hides the password from a plain
  // search but anyone can turn it back.
  for (const std::string& file : {ReadData("Options"), RegistryFile()}) {
    EXPECT_EQ(file.find("segreto"), std::string::npos);
    EXPECT_EQ(file.find("pubPa55"), std::string::npos);
    EXPECT_EQ(file.find(EncodeBasicCredentials("editor", "pubPa55")), std::string::npos);
  }
}

TEST_F(OptionsSecrets, AnotherDataFolderHasItsOwnMapiPassword) {
  COptionsData o = Sample();
  ASSERT_TRUE(o.Save());
  ASSERT_TRUE(MakeDirs(dir_ + "other"));
  // The secret's name has to differ from one data folder to another; under a shared name, the save
  // of the empty password below would remove "segreto" of the first folder.
  SetDataFolder(dir_ + "other");
  COptionsData other;
  EXPECT_FALSE(other.Load());  // no "Options" there
  EXPECT_EQ(other.mapiPassword, "");
  ASSERT_TRUE(other.Save());   // must not remove the first folder's password
  SetDataFolder(Data());
  COptionsData first;
  EXPECT_TRUE(first.Load());
  EXPECT_EQ(first.mapiPassword, "segreto");
}

}  // namespace
}  // namespace cv
