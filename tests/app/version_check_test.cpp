// The version check against the fixture central server: the request, the reply and
// what it changes (the update flag word, the home page, the source lists, the "%%ip"
// text), the comparison of program files, and the removal of a folder tree.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "app/version_check.h"
#include "central_fixture.h"
#include "panes/article_pane.h"
#include "net/conn_err.h"
#include "net_test_support.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/settings_store.h"
#include "retrieval/central_server.h"
#include "platform/log.h"
#include "retrieval/run_interfaces.h"
#include "retrieval/server_files.h"
#include "sources/paper_data.h"
#include "store/options_data.h"
#include "store/registry.h"

namespace cv {
namespace {

using testing::FixtureRequest;

// Empties and recreates a folder under the private temp folder, so nothing from an earlier run can
// satisfy a file check. The result ends in a slash because callers append names to it directly.
// The name goes into a shell command between single quotes, so it must not contain one.
std::string Fresh(const std::string& name) {
  const std::string dir = PrivateTempFolder() + "app_tests/version/" + name + "/";
  (void)!std::system(("rm -rf '" + dir + "'").c_str());
  MakeDirs(dir, 0700);
  return dir;
}

// The check reads process-wide state (options, registry root, data folder, cancel flag), so SetUp
// points all of it at a folder named after the running test, and TearDown moves the roots back to
// shared test folders. A test adjusts g_Options or options_ first and then calls Check.
class VersionCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = Fresh(info->name());
    data_ = root_ + "Clipvane/Data/";
    MakeDirs(data_, 0700);
    SetDataFolder(data_);
    // Must come before WriteRegistryString below, which would otherwise write under the root that
    // was set before this test.
    SettingsStore::SetRootPath(RegRoot::CurrentUser, root_ + "registry");
    server_ = std::make_unique<testing::CentralFixture>(&testing::SharedPki().Server());
    g_Options = COptionsData();
    g_Options.serverHost = server_->Host();
    // These three numbers are the ones the request test expects to read back as User=87, Papers=44
    // and Icons=1.
    g_Options.userId = 87;
    g_Options.sourcesVersion = 44;
    g_Options.iconsVersion = 1;
    WriteRegistryString(RegRoot::CurrentUser, kProductKey, "serviceRedirectHost", server_->Host());
    SetClientAddressText("");
    g_bCancelRun = 0;
    options_.programFolder = root_ + "program/";
    MakeDirs(options_.programFolder, 0700);
  }
  void TearDown() override {
    server_.reset();
    // An empty catalogue replaces whatever a test loaded, since the installed one outlives the
    // test.
    PaperCatalogue::Install(std::make_shared<CPaperData>());
    // A prompt set by a test is a local of its body and is already destroyed here, so the pointer
    // must not stay installed.
    SetConnErrPrompt(nullptr);
    SettingsStore::SetRootPath(RegRoot::CurrentUser, PrivateTempFolder() + "app_tests/registry");
    SetDataFolder(PrivateTempFolder() + "app_tests/data");
  }
  // Sets the fixture's reply, then runs the check with options_ as it stands at that moment.
  int Check(const std::string& reply) {
    server_->SetVersionReply(reply);
    return CheckServerVersion(options_);
  }

  std::string root_, data_;
  testing::NetStateGuard guard_;
  std::unique_ptr<testing::CentralFixture> server_;
  VersionCheckOptions options_;
};

TEST_F(VersionCheck, TheRequestSaysWhoAndWhichVersions) {
  EXPECT_EQ(VersionRequestBody(87, 44, 1), "User=87;Program=22;Papers=44;Icons=1;LANG=IT;VERS=CV");
  EXPECT_EQ(Check("1\r\n"), 1);
  const auto requests = server_->Server().Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/QMVersion2");
  EXPECT_EQ(requests[0].body, "User=87;Program=22;Papers=44;Icons=1;LANG=IT;VERS=CV");
}

TEST_F(VersionCheck, RepliesAndWhatTheyChange) {
  struct Row {
    const char* name;
    const char* reply;
    int wordBefore;
    int result;
    // Example: with 0x1F before, a lone status line leaves 0x00. A reply of -1 has every bit set,
    // yet only 0x0E gets through. A newer file sets 0x01, and drops 0x10 only if 0x01 was not
    // already set: 0x10 becomes 0x01, but 0x11 stays 0x11.
    int wordAfter;
  } rows[] = {
      {"a status line alone clears the server's bits and the offer", "1\r\n", 0x1F, 1, 0x00},
      {"a sign after blanks is a status", "  +5\r\n4\r\n", 0x00, 1, 0x04},
      {"a status line without a digit or sign", "OK\r\n0\r\n", 0x10, -1, 0x10},
      {"an empty first line", "\r\n1\r\n", 0x10, -1, 0x10},
      {"too short", "1\r", 0x10, -1, 0x10},
      {"the server can set only its own bits", "1\r\n-1\r\n", 0x00, 1, 0x0E},
      {"a newer file: offered, the earlier answer forgotten", "1\r\n0\r\n1\r\nmissing.dll\r\n1\r\n0\r\n", 0x10, 1, 0x01},
      {"still newer: the answer stays", "1\r\n0\r\n1\r\nmissing.dll\r\n1\r\n0\r\n", 0x11, 1, 0x11},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Set for each row, so that no row depends on the word the previous one left.
    g_Options.updateFlags = r.wordBefore;
    EXPECT_EQ(Check(r.reply), r.result);
    EXPECT_EQ(g_Options.updateFlags, r.wordAfter);
  }
  // The word was saved with the settings.
  COptionsData saved;
  // Loaded into a separate object, so the comparison sees the file and not g_Options. The 0x11 is
  // the last row's result and changes if the rows are reordered.
  saved.LoadFile();
  EXPECT_EQ(saved.updateFlags, 0x11);
}

TEST_F(VersionCheck, TheServersFlagsFetchTheHomePageAndTheSourceLists) {
  PaperCatalogue::Install(std::make_shared<CPaperData>());
  std::string log;
  // The sink holds a reference to the local log, so it has to be removed before the body ends. The
  // checks up to that point are EXPECTs, which do not leave the body early as a failed ASSERT
  // would.
  SetLogSink([&log](const std::string& line) { log += line + "\n"; });
  // A scheduled run leaves the lists alone, and bit 1 set for the end of a run the user
  // asks for; its log says so.
  options_.scheduledRun = true;
  // The flags line is decimal: 10 is 8 + 2, hence the word 0x0A below. The 2 is the bit that, sent
  // alone further down, fetches the source lists.
  EXPECT_EQ(Check("1\r\n10\r\n"), 1);
  EXPECT_NE(log.find("source lists changed on the central server: this scheduled run leaves their refresh"),
            std::string::npos)
      << log;
  // Cleared so that the later search can only find lines logged after the scheduled run.
  log.clear();
  EXPECT_EQ(g_Options.updateFlags, 0x0A);
  EXPECT_TRUE(FileExists(HomePageFile())) << "the home page fetched is not the one the article pane shows";
  // The data folder here is one the start was told of (as with DATA=): the home page
  // goes to the program's own folder, the parent of the default data folder, and
  // nothing is written beside the data folder.
  EXPECT_EQ(HomePageFile(), PackageFolder() + "home/home.htm");
  EXPECT_EQ(PackageFolder() + "Data/", DefaultDataFolder());
  EXPECT_FALSE(FileExists(root_ + "Clipvane/home/home.htm"));
  EXPECT_FALSE(IsDirectory(root_ + "Clipvane/home"));
  EXPECT_FALSE(FileExists(data_ + "papers.txt"));
  EXPECT_TRUE(PaperCatalogue::Current()->Papers().empty());
  // A run the user asked for fetches them and loads the catalogue.
  options_.scheduledRun = false;
  EXPECT_EQ(Check("1\r\n2\r\n"), 1);
  EXPECT_TRUE(FileExists(data_ + "papers.txt"));
  EXPECT_TRUE(FileExists(data_ + "groups.txt"));
  EXPECT_TRUE(FileExists(data_ + "iconList.n16"));
  EXPECT_EQ(PaperCatalogue::Current()->Papers().size(), 3u);
  // SetUp put 44 here: the refresh stores the new number even though it is lower.
  EXPECT_EQ(g_Options.sourcesVersion, 7);
  EXPECT_EQ(g_Options.optionsVersion, 22);
  EXPECT_NE(log.find("the source lists were refreshed from the central server"), std::string::npos) << log;
  SetLogSink(nullptr);
  // A folder "ads" in the data folder is nobody's but the user's: nothing of this
  // program writes there, so a usable reply leaves it as it is.
  MakeDirs(data_ + "ads/old", 0700);
  ASSERT_TRUE(WriteFileAtomic(data_ + "ads/mine.txt", "the user's own"));
  ASSERT_TRUE(WriteFileAtomic(data_ + "ads/old/x.gif", "GIF"));
  EXPECT_EQ(Check("1\r\n"), 1);
  EXPECT_EQ(ReadWholeFile(data_ + "ads/mine.txt"), "the user's own");
  EXPECT_TRUE(FileExists(data_ + "ads/old/x.gif"));
  EXPECT_TRUE(FileExists(data_ + "papers.txt"));
}

TEST_F(VersionCheck, TheClientAddressTextIsKeptUntilAReplyBringsAnother) {
  EXPECT_EQ(Check("1\r\n0\r\n0\r\n1\r\n10.0.0.7\r\n"), 1);
  EXPECT_EQ(ClientAddressText(), "10.0.0.7");
  EXPECT_EQ(Check("1\r\n0\r\n0\r\n0\r\n10.0.0.8\r\n"), 1);
  EXPECT_EQ(ClientAddressText(), "10.0.0.7");
}

TEST_F(VersionCheck, AServerThatDoesNotAnswerOrACancelGivesMinusOne) {
  // Stands in for the user: records which message the notice carries, then cancels it at once, so
  // the check ends without waiting for anybody.
  class GiveUp : public ConnErrPrompt {
   public:
    int Show(CConnErrDlg& notice) override {
      message = notice.MessageId();
      notice.OnInitDialog();
      notice.OnCancel();
      return kIdCancel;
    }
    int message = 0;
  } giveUp;
  SetConnErrPrompt(&giveUp);
  // A 503 counts as no answer: the notice is shown, the result is -1 and the update word keeps its
  // 0x10.
  server_->Server().Handle("/QMVersion2", [](const FixtureRequest&) {
    testing::FixtureResponse r = testing::FixtureResponse::Text("down");
    r.status = 503;
    return r;
  });
  g_Options.updateFlags = 0x10;
  EXPECT_EQ(CheckServerVersion(options_), -1);
  EXPECT_EQ(giveUp.message, 780) << "the notice names the central server";
  EXPECT_EQ(g_Options.updateFlags, 0x10);
  // Back to 0, so that a 0 after the next check proves Show was not called.
  giveUp.message = 0;
  g_bCancelRun = 1;
  EXPECT_EQ(CheckServerVersion(options_), -1);
  EXPECT_EQ(giveUp.message, 0) << "a cancelled run shows no notice";
  g_bCancelRun = 0;
}

TEST_F(VersionCheck, ProgramFilesComparedWithTheInstallation) {
  uint32_t high = 0, low = 0;
  // Rows are built from the installation's own version, so they need no change when it does. They
  // assume a high part of at least 1 and a low part below its maximum, or the minus and plus one
  // would wrap.
  InstallationVersion(high, low);
  ASSERT_TRUE(WriteFileAtomic(options_.programFolder + "Clipvane", "ELF"));
  // The installed version of the help file is this value: an offered 6 is newer than 5 and an
  // offered 5 is not, so that row counts 1.
  WriteRegistryDword(RegRoot::CurrentUser, kProductKey, "aiuto.chm", 5);
  // One list entry is three lines: name, high part, low part. The high part decides first, so high
  // - 1 with the largest low part is still older.
  auto entry = [](const std::string& name, uint32_t h, uint32_t l) {
    return name + "\r\n" + std::to_string(h) + "\r\n" + std::to_string(l) + "\r\n";
  };
  struct Row {
    const char* name;
    std::string list;
    int newer;
  } rows[] = {
      {"the same version", entry("Clipvane", high, low), 0},
      {"a newer build", entry("Clipvane", high, low + 1), 1},
      {"a newer major or minor", entry("!Clipvane", high + 1, 0), 1},
      {"an older one", entry("Clipvane", high - 1, 0xFFFFFFFF), 0},
      {"a file this installation lacks", entry("extra.dll", 0, 1), 1},
      {"a file it lacks at version 0", entry("extra.dll", 0, 0), 0},
      {"the two names never counted", entry("NetCore.DLL", 9, 9) + entry("dbcore.dll", 9, 9), 0},
      {"a Windows system file", entry("*mfc42.dll", 9, 9) + entry("*netcore.dll", 9, 9), 0},
      {"a help file by its registry value", entry("?aiuto.chm", 0, 6) + entry("?aiuto.chm", 0, 5), 1},
      {"a help file never installed", entry("?altro.chm", 0, 1), 1},
      {"no path outside the program folder", entry("../../../../etc/hostname", 0, 0) + entry("/etc/hostname", 0, 0), 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Three line ends make one entry, so a row with two entries has 6 and announces 2.
    const size_t entries = (r.list.empty() ? 0 : static_cast<size_t>(std::count(r.list.begin(), r.list.end(), '\n') / 3));
    std::string reply = std::to_string(entries) + "\r\n" + r.list + "1\r\nip\r\n";
    // The reply is passed by reference and consumed: the count and its entries are cut off the
    // front, leaving the mark and address text for whatever reads on.
    EXPECT_EQ(CheckProgramUpdates(reply, options_.programFolder), r.newer);
    EXPECT_EQ(reply, "1\r\nip\r\n") << "exactly the list is taken";
  }
  // A list shorter than its count reads the missing lines as empty.
  std::string shortList = "3\r\n" + entry("extra.dll", 0, 1);
  // The count promises 3 but one entry follows: extra.dll counts 1, the two empty entries add
  // nothing, and the string is used up.
  EXPECT_EQ(CheckProgramUpdates(shortList, options_.programFolder), 1);
  EXPECT_EQ(shortList, "");
}

}  // namespace
}  // namespace cv
