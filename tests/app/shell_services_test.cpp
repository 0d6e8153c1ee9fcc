// The shell's small services, its pages and file types, and the opening of review and
// filter files from the desktop.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/app_services.h"
#include "pages/browser_pages.h"
#include "app/file_types.h"
#include "app/run_controller.h"
#include "app/shell_open.h"
#include "reviews/view_page.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/string_table.h"
#include "recording_prompts.h"
#include "reviews/query_cache.h"
#include "../tools/run_tables.h"
#include "child_processes.h"
#include "mail/auto_email.h"
#include "reviews/review_tables.h"
#include "store/cb_data.h"
#include "store/registry.h"
#include "store/registry_settings.h"

namespace cv {
namespace {

// Puts recording prompts in place of the screen for the length of a scope. The destructor installs
// null, so a test that leaves early through an ASSERT does not leave a pointer to a dead object
// behind; a test may also install null itself halfway, as the destructor then only repeats it.
class PromptsInstalled {
 public:
  PromptsInstalled() { InstallPrompts(&prompts); }
  ~PromptsInstalled() { InstallPrompts(nullptr); }
  test::RecordingPrompts prompts;
};

// Both the text and the tick decide the outcome. In the cases that ask, the default is set to the
// opposite of the expected result (default 0 for "yes", default 1 for "no"), so a default returned
// by mistake cannot pass for the user's answer.
TEST(ShellServices, AskWithDontShowAgain) {
  struct Case {
    const char* name;
    int textId;
    TickedAnswer answer;
    int defaultAnswer;
    int result;
    // Whether the question was put at all; the cases without a usable text must return the default
    // in silence even though a ticked "no" stands ready as the answer.
    bool asked;
    bool stored;
  } cases[] = {
      {"string 0: the default without asking", 0, {kAnswerNo, true}, 1, 1, false, false},
      {"a missing text: the default without asking", 999999, {kAnswerNo, true}, 1, 1, false, false},
      {"yes", 105, {kAnswerOk, false}, 0, 1, true, false},
      {"no, ticked: stored", 105, {kAnswerNo, true}, 1, 0, true, true},
      {"escape counts as no", 105, {kAnswerCancel, false}, 1, 0, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PromptsInstalled p;
    p.prompts.ticked = c.answer;
    // The "no, ticked" case stores 1 under this name; without the removal the "escape" case after
    // it would read that 1 instead of its expected 0.
    DeleteRegistryValue(kProductKey, "hideTestPopup");
    int flag = 0;
    EXPECT_EQ(AskWithDontShowAgain(c.textId, flag, "hideTestPopup", c.defaultAnswer), c.result);
    EXPECT_EQ(p.prompts.Asked("ticked"), c.asked);
    // The tick must arrive in two places: in the caller's flag, for the rest of this run, and in
    // the registry, for later runs.
    EXPECT_EQ(flag, c.stored ? 1 : 0);
    EXPECT_EQ(ReadRegistryDword(RegRoot::CurrentUser, kProductKey, "hideTestPopup", 0), c.stored ? 1u : 0u);
  }
}

// Three calls in a row: "no" refuses, "yes" with the tick accepts and stores the tick, and a call
// without prompts refuses.
TEST(ShellServices, TheEditorAsksBeforeReplacingAnArticleUntilTheBoxIsTicked) {
  PromptsInstalled p;
  DeleteRegistryValue(kProductKey, "hideSavePopup");
  g_Settings.hideSavePopup = 0;
  p.prompts.ticked = {kAnswerNo, false};
  EXPECT_FALSE(ConfirmArticleReplacement());
  ASSERT_TRUE(p.prompts.Asked("ticked: Sei sicuro di volere sostituire l'articolo selezionato con il nuovo testo?"));
  p.prompts.ticked = {kAnswerOk, true};
  EXPECT_TRUE(ConfirmArticleReplacement());
  EXPECT_EQ(g_Settings.hideSavePopup, 1);
  EXPECT_EQ(ReadRegistryDword(RegRoot::CurrentUser, kProductKey, "hideSavePopup", 0), 1u);
  // Clears the tick just stored, so that the last call is one that would have to ask and its
  // refusal comes from the missing prompts.
  g_Settings.hideSavePopup = 0;
  // Nobody at the screen replaces nothing.
  InstallPrompts(nullptr);
  EXPECT_FALSE(ConfirmArticleReplacement());
}

// The answer and the tick are independent here: a "no" with the tick returns 0 and still sets
// hideDeletePopup in memory and in the registry.
TEST(ShellServices, ConfirmDeleteArticlesStoresATickedBoxEvenOnNo) {
  PromptsInstalled p;
  // An empty question means there is nothing to ask: the result is 1 and no prompt is recorded.
  EXPECT_EQ(ConfirmDeleteArticles(""), 1);
  EXPECT_FALSE(p.prompts.Asked("ticked"));
  g_Settings.hideDeletePopup = 0;
  p.prompts.ticked = {kAnswerNo, true};
  EXPECT_EQ(ConfirmDeleteArticles("Eliminare?"), 0);
  EXPECT_EQ(g_Settings.hideDeletePopup, 1);
  EXPECT_EQ(ReadRegistryDword(RegRoot::CurrentUser, kProductKey, "hideDeletePopup", 0), 1u);
  // Nobody at the screen deletes nothing.
  InstallPrompts(nullptr);
  // hideDeletePopup is still 1 from the step above, and the result is 0 all the same: a stored
  // tick does not stand in for a "yes" when no prompts are installed.
  EXPECT_EQ(ConfirmDeleteArticles("Eliminare?"), 0);
}

// Fills the folder with three files to remove and three entries to keep, then checks the count and
// the survivors. The prefix counts in either case ("CVT", "cvt") and with different extensions; a
// plain file without it, a folder with it and a link with it do not add to the count.
TEST(ShellServices, CleanTempFilesRemovesOnlyTheProgramsFilesInItsOwnFolder) {
  const std::string folder = TempFilesFolder();
  ASSERT_FALSE(folder.empty());
  struct stat st {};
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  // Owner only: the masked mode must be exactly 0700. lstat is used so that a link in the folder's
  // place would be looked at itself and not followed.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The link's target has a name that the cleaning would match, so only its place outside the
  // folder keeps it.
  const std::string outside = PrivateTempFolder() + "CVT00001.HTML";
  ASSERT_TRUE(WriteFileAtomic(outside, "keep"));
  for (const char* f : {"CVT12345.HTML", "cvt00001.tmp", "CVT00002.pdf"}) ASSERT_TRUE(WriteFileAtomic(folder + f, "x"));
  ASSERT_TRUE(WriteFileAtomic(folder + "notes.txt", "keep"));
  ASSERT_TRUE(MakeDirs(folder + "CVTfolder"));
  ASSERT_EQ(::symlink(outside.c_str(), (folder + "CVTlink").c_str()), 0);
  // Exactly 3 also requires that no other matching file was in the folder beforehand.
  EXPECT_EQ(CleanTempFilesIn(folder), 3);
  EXPECT_FALSE(FileExists(folder + "CVT12345.HTML"));
  EXPECT_TRUE(FileExists(folder + "notes.txt"));
  EXPECT_TRUE(IsDirectory(folder + "CVTfolder"));
  EXPECT_TRUE(FileExists(outside));  // a link's target is never touched
  // An empty folder name removes nothing and returns 0.
  EXPECT_EQ(CleanTempFilesIn(""), 0);

  // New temporary files are made exclusively in that folder.
  std::string path;
  // Returns an open descriptor, or a negative value on failure, and puts the full name it made
  // into `path`. The caller closes the descriptor.
  const int fd = CreateExclusiveFile(folder, "CVT", ".HTML", path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(path.rfind(folder + "CVT", 0), 0u);
  // 13 characters follow the folder: 3 for "CVT", 5 made up by the function and 5 for ".HTML".
  EXPECT_EQ(path.size(), folder.size() + 13);
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A save of one of the program's own files killed before its end leaves its new file
// beside it (".Options.clipvane-new.<pid>.<n>"); the next start removes it from the data and the
// settings folders, and leaves the files of a save still running and names that only
// look alike.
TEST(ShellServices, TheNextStartRemovesWhatAKilledSaveLeftBesideTheProgramsFiles) {
  // The value is copied before setenv, because the pointer from getenv may no longer be valid
  // after the variable changes. From then on oldConfig serves only to tell whether the variable
  // was set.
  const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
  const std::string keptConfig = oldConfig ? oldConfig : "";
  ::setenv("XDG_CONFIG_HOME", (PrivateTempFolder() + "start_config").c_str(), 1);
  // A save of `file` in a process of its own, stopped once its new file is there.
  const auto savingProcess = [](const std::string& file) {
    // The pipe lets the parent wait: its read returns only once the child has begun the save and
    // reported "y" or "n", so the new file exists before the test looks for it.
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The child never leaves this scope, as the endless pause below holds it there. `save` is
      // neither finished nor destroyed, which keeps its new file on disk just as an interrupted
      // save would.
      FileReplacement save;
      const bool begun = save.Begin(file, 0600);
      (void)!::write(ready[1], begun ? "y" : "n", 1);
      for (;;) ::pause();
    }
    // Starts as 'n', so a read that delivers nothing is reported as a failed start too.
    char begun = 'n';
    EXPECT_EQ(::read(ready[0], &begun, 1), 1);
    EXPECT_EQ(begun, 'y');
    ::close(ready[0]);
    ::close(ready[1]);
    return pid;
  };
  // Finds the new file by the process that made it, as the number at the end is not known here.
  // The dot after the pid matters: without it pid 432 would also match a file of pid 4321. Returns
  // an empty string when there is none.
  const auto newFileOf = [](const std::string& folder, pid_t pid) {
    const std::string prefix = ".Options.clipvane-new." + std::to_string(pid) + ".";
    for (const auto& e : std::filesystem::directory_iterator(folder))
      if (e.path().filename().string().rfind(prefix, 0) == 0) return e.path().string();
    return std::string();
  };
  // Runs the same case in both folders, each with its own pair of processes and its own call of
  // CleanTempFiles.
  for (const std::string& folder : {DataFolder(), ConfigFolder()}) {
    SCOPED_TRACE(folder);
    ASSERT_TRUE(MakeDirs(folder));
    // Two processes save the same "Options" at once; their new files do not collide, because the
    // pid is part of the name.
    const pid_t killed = savingProcess(folder + "Options");
    const pid_t running = savingProcess(folder + "Options");
    // Neither outlives the case, whatever ends it.
    test::ChildToKill killedChild{killed}, runningChild{running};
    // Only the first child ends before the cleaning. The other must still be alive when
    // CleanTempFiles runs, since a living owner is what sets its file apart from the leftover.
    killedChild.Kill();
    const std::string leftover = newFileOf(folder, killed), live = newFileOf(folder, running);
    ASSERT_FALSE(leftover.empty());
    ASSERT_FALSE(live.empty());
    // Holds the dead process's pid and ends in a number, but has neither the leading dot nor the
    // "clipvane-new" part. For pid 4321 it is "Options.tmp.4321.0" against
    // ".Options.clipvane-new.4321.<n>".
    const std::string lookAlike = folder + "Options.tmp." + std::to_string(killed) + ".0";
    ASSERT_TRUE(WriteFileAtomic(lookAlike, "the user's"));

    CleanTempFiles();
    EXPECT_FALSE(FileExists(leftover)) << "the killed save's file is still there";
    EXPECT_TRUE(FileExists(live)) << "the running save's file went";
    EXPECT_TRUE(FileExists(lookAlike));
    ::unlink(live.c_str());
    ::unlink(lookAlike.c_str());
  }
  // An unset variable and an empty one are different states, so a variable that was not there is
  // removed again and not set to "".
  if (oldConfig) ::setenv("XDG_CONFIG_HOME", keptConfig.c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
}

// "Opzioni Server...": a settings file the user may write goes to the desktop's handler;
// one that belongs to the system, or is not there, is not opened: the user reads what
// it is, where it is and that the administrator changes it.
TEST(ShellServices, ServerOptionsOpenOnlyAFileTheUserMayWrite) {
  const std::string folder = PrivateTempFolder() + "server-options/";
  ASSERT_TRUE(MakeDirs(folder));
  const std::string file = folder + "server-settings";
  ASSERT_TRUE(WriteFileAtomic(file, ""));
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  std::vector<std::string> started;
  // Takes the place of the real program start: it records the program and its arguments in one
  // flat list and reports success, so nothing is launched.
  const auto spawn = [&](const std::string& program, const std::vector<std::string>& args) {
    started.push_back(program);
    started.insert(started.end(), args.begin(), args.end());
    return true;
  };
  ServerSettingsOutcome outcome = OpenServerSettings(file, spawn);
  EXPECT_EQ(outcome.text, "");
  EXPECT_EQ(started, (std::vector<std::string>{"xdg-open", file}));
  // A start that fails is the one outcome here with `failed` set; its text names the program that
  // could not be run.
  outcome = OpenServerSettings(file, [](const std::string&, const std::vector<std::string>&) { return false; });
  EXPECT_EQ(outcome.text, "xdg-open: No such file or directory");
  EXPECT_TRUE(outcome.failed);

  // Read-only for this user (as /etc/clipvane/server-settings is for a desktop user),
  // missing, or a folder: the same words, and nothing started.
  started.clear();
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  // The third path is the folder itself without its closing slash, so that it looks like the name
  // of a file.
  for (const std::string& path : {file, folder + "missing", folder.substr(0, folder.size() - 1)}) {
    outcome = OpenServerSettings(path, spawn);
    // Being refused is not a failure: `failed` stays false and the explanation is carried by
    // `text` alone. A caller has to look at both.
    EXPECT_FALSE(outcome.failed) << path;
    EXPECT_NE(outcome.text.find("server di pubblicazione web"), std::string::npos) << path;
    // The path must stand on a line of its own, hence the line breaks on both sides of the search
    // text.
    EXPECT_NE(outcome.text.find("\n" + path + "\n"), std::string::npos) << "where it is: " << path;
    EXPECT_NE(outcome.text.find("diritti di amministratore"), std::string::npos) << path;
  }
  EXPECT_TRUE(started.empty());
}

// The result is true for either value of the argument.
TEST(ShellServices, EnsureConnectionNeverDials) {
  EXPECT_TRUE(EnsureConnection(false));
  EXPECT_TRUE(EnsureConnection(true));
}

// The extension decides between the picture page and the frame page. It is compared as a whole, in
// either case and with or without a leading dot. "pn", "g" and "jpg;" are there because a search
// for a substring in a joined list of extensions could accept them.
TEST(BrowserPages, AttachmentPageTemplate) {
  const std::string picture = LoadResString(kTextAttachmentPicture);
  const std::string frame = LoadResString(kTextAttachmentFrame);
  // Checked first, because two texts that failed to load would be equal and would let every case
  // below pass.
  ASSERT_NE(picture.find("<img src=\"%url%\""), std::string::npos);
  ASSERT_NE(frame.find("<iframe src=\"%url%\""), std::string::npos);
  struct Case {
    const char* ext;
    bool isPicture;
  } cases[] = {{"JPG", true}, {"jpeg", true}, {".png", true}, {"gif", true}, {"pdf", false}, {"doc", false},
               {"pn", false}, {"g", false},    {"jpg;", false}, {"", false}};
  for (const auto& c : cases) EXPECT_EQ(AttachmentPageTemplate(c.ext), c.isPicture ? picture : frame) << c.ext;
}

TEST(BrowserPages, OnlyWebAddressesGoToTheDesktopsBrowser) {
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {{"https://www.example.it/a?b=1", true}, {"HTTP://Example.it", true},
               {"file:///etc/passwd", false},          {"javascript:alert(1)", false},
               {"smb://host/share", false},            {"http:///nohost", false},
               {"https://", false},                    {"https://a b", false},
               {"app:info", false},                    {"", false}};
  for (const auto& c : cases) EXPECT_EQ(IsWebAddress(c.url), c.ok) << c.url;
}

// An empty file gives no value, the same as a missing one, so callers cannot tell the two apart
// from the result.
TEST(BrowserPages, ReadFileToMemory) {
  const std::string dir = PrivateTempFolder();
  ASSERT_TRUE(WriteFileAtomic(dir + "empty", ""));
  // The length is given explicitly, as a string built from the bare literal would end at the NUL
  // and hold only "a". All 3 bytes must come back.
  ASSERT_TRUE(WriteFileAtomic(dir + "page", std::string("a\0b", 3)));
  EXPECT_FALSE(ReadFileToMemory(dir + "empty"));
  EXPECT_FALSE(ReadFileToMemory(dir + "missing"));
  EXPECT_EQ(ReadFileToMemory(dir + "page").value_or(""), std::string("a\0b", 3));
}

// Compares both texts byte for byte, so a change to either generator has to be made here as well.
TEST(FileTypes, MimePackageAndDesktopEntry) {
  EXPECT_EQ(MimePackageXml(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
            "  <mime-type type=\"application/x-clipvane-review\">\n"
            "    <comment>Clipvane 1.0 Query</comment>\n"
            "    <sub-class-of type=\"text/plain\"/>\n"
            "    <generic-icon name=\"clipvane\"/>\n"
            "    <glob pattern=\"*.cvq\"/>\n"
            "  </mime-type>\n"
            "  <mime-type type=\"application/x-clipvane-filter\">\n"
            "    <comment>Clipvane 1.0 Filter</comment>\n"
            "    <sub-class-of type=\"text/plain\"/>\n"
            "    <generic-icon name=\"clipvane\"/>\n"
            "    <glob pattern=\"*.cvf\"/>\n"
            "  </mime-type>\n"
            "</mime-info>\n");
  // The two names under MimeType must be the types declared in the package above; they are what
  // ties the files to this program. %f makes the desktop pass one file per start.
  EXPECT_EQ(DesktopEntry("/opt/clipvane/bin/Clipvane"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Clipvane\n"
            "GenericName=Press clippings\n"
            "Comment=Press reviews from newspapers and news sites\n"
            "Exec=/opt/clipvane/bin/Clipvane %f\n"
            "Icon=clipvane\n"
            "Terminal=false\n"
            "Categories=Office;Network;News;\n"
            "MimeType=application/x-clipvane-review;application/x-clipvane-filter;\n");
}

// Two layers of escaping meet in an Exec line: the quoting of the argument, then the escaping of
// backslashes in the entry's value. For a$b the first gives \$ and the second doubles the
// backslash to \\$; a single backslash becomes two and then four. A percent sign is doubled
// because it starts a field code, and needs no quotes by itself.
TEST(FileTypes, ExecArgumentQuoting) {
  struct Case {
    const char* path;
    const char* exec;
  } cases[] = {
      {"/usr/bin/Clipvane", "/usr/bin/Clipvane"},
      {"/home/u/My Programs/Clipvane", "\"/home/u/My Programs/Clipvane\""},
      {"/opt/a$b/Clipvane", "\"/opt/a\\\\$b/Clipvane\""},
      {"/opt/a\"b/Clipvane", "\"/opt/a\\\\\"b/Clipvane\""},
      {"/opt/a\\b/Clipvane", "\"/opt/a\\\\\\\\b/Clipvane\""},
      {"/opt/100%/Clipvane", "/opt/100%%/Clipvane"},
      {"/opt/a`b/Clipvane", "\"/opt/a\\\\`b/Clipvane\""},
  };
  for (const auto& c : cases) EXPECT_EQ(DesktopExecArgument(c.path), c.exec) << c.path;
}

// Three installs into the same folder: the first writes all three files, the second finds them
// equal and writes none, and the third has another program path, which appears in the desktop
// entry but not in the MIME package.
TEST(FileTypes, WrittenIntoTheUsersFoldersOnlyWhenChanged) {
  const std::string home = PrivateTempFolder() + "share-types/";
  FileTypeInstall first = WriteFileTypes(home, "/usr/bin/Clipvane", "<svg/>");
  EXPECT_TRUE(first.ok);
  EXPECT_TRUE(first.mimeWritten && first.desktopWritten && first.iconWritten);
  EXPECT_EQ(ReadWholeFile(home + "mime/packages/clipvane.xml").value_or(""), MimePackageXml());
  EXPECT_EQ(ReadWholeFile(home + "applications/clipvane.desktop").value_or(""), DesktopEntry("/usr/bin/Clipvane"));
  EXPECT_EQ(ReadWholeFile(home + "icons/hicolor/scalable/apps/clipvane.svg").value_or(""), "<svg/>");
  FileTypeInstall again = WriteFileTypes(home, "/usr/bin/Clipvane", "<svg/>");
  EXPECT_TRUE(again.ok);
  // `ok` with no file written is the normal result of a repeated install, so `ok` must not be read
  // as "something changed".
  EXPECT_FALSE(again.mimeWritten || again.desktopWritten || again.iconWritten);
  FileTypeInstall moved = WriteFileTypes(home, "/opt/Clipvane", "<svg/>");
  EXPECT_TRUE(moved.desktopWritten);
  EXPECT_FALSE(moved.mimeWritten);
}

// Each path is judged by its extension and by what is found on disk. The kind is filled in for
// refused paths too: an ending of .cvq in either case gives a review, while the empty path and
// /dev/zero give a filter.
TEST(ShellOpen, PathChecks) {
  const std::string dir = PrivateTempFolder() + "open-checks/";
  ASSERT_TRUE(MakeDirs(dir + "folder.CVQ"));
  ASSERT_TRUE(WriteFileAtomic(dir + "r.cvq", "x"));
  ASSERT_TRUE(WriteFileAtomic(dir + "f.CVF", "x"));
  ASSERT_TRUE(WriteFileAtomic(dir + "unreadable.CVF", "x", 0000));
  // One byte over the limit, the smallest size that must be refused.
  ASSERT_TRUE(WriteFileAtomic(dir + "big.CVQ", std::string(kMaxShellFileBytes + 1, 'x')));
  ASSERT_EQ(::symlink((dir + "r.cvq").c_str(), (dir + "link.CVQ").c_str()), 0);
  ::unlink((dir + "fifo.CVQ").c_str());
  // The unlink above is needed because mkfifo fails when the name exists. A plain open of a FIFO
  // for reading waits until a writer comes, so a check that did this would hang here.
  ASSERT_EQ(::mkfifo((dir + "fifo.CVQ").c_str(), 0600), 0);
  // The message gives the reason: a file too large is not called damaged.
  struct Case {
    const char* name;
    std::string path;
    bool ok;
    ShellFileKind kind;
    // Text the error has to contain. The default "" is found in every string, so those cases make
    // no demand on the wording.
    const char* says = "";
  } cases[] = {
      {"a review in lower case", dir + "r.cvq", true, ShellFileKind::kReview},
      {"a filter", dir + "f.CVF", true, ShellFileKind::kFilter},
      {"a link to a review file", dir + "link.CVQ", true, ShellFileKind::kReview},
      {"empty", "", false, ShellFileKind::kFilter},
      {"relative", "r.cvq", false, ShellFileKind::kReview},
      {"a folder", dir + "folder.CVQ", false, ShellFileKind::kReview, "cartella"},
      {"missing", dir + "none.CVQ", false, ShellFileKind::kReview, "Impossibile accedere"},
      {"a device", "/dev/zero", false, ShellFileKind::kFilter, "dispositivo"},
      {"a FIFO", dir + "fifo.CVQ", false, ShellFileKind::kReview, "FIFO"},
      {"too large to be a review", dir + "big.CVQ", false, ShellFileKind::kReview, "troppo grande"},
      {"with a NUL inside", dir + std::string("r\0.cvq", 6), false, ShellFileKind::kReview},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const OpenCheck check = CheckOpenPath(c.path);
    EXPECT_EQ(check.ok, c.ok);
    EXPECT_EQ(check.kind, c.kind);
    // An error text is present exactly when the path is refused.
    EXPECT_EQ(check.error.empty(), c.ok);
    EXPECT_NE(check.error.find(c.says), std::string::npos) << check.error;
    EXPECT_EQ(check.error.find("corrotto"), std::string::npos) << check.error;
  }
  // Root may read a file whatever its mode bits say, so mode 0000 proves something only for other
  // users.
  if (::geteuid() != 0) {
    EXPECT_FALSE(CheckOpenPath(dir + "unreadable.CVF").ok);
  }
}

// A data folder with the review tables attached and review services installed, as the
// running program has them.
class OpenIntoTables : public ::testing::Test {
 protected:
  // Each test gets a folder named after itself, so no tables are shared. The tables must exist
  // before they are attached, and the query list is dropped last so that nothing cached from an
  // earlier test is taken for the content of the new tables.
  void SetUp() override {
    dir_ = PrivateTempFolder() + "open-" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    ASSERT_TRUE(MakeDirs(dir_));
    SetDataFolder(dir_);
    db_ = std::make_unique<CCBData>(dir_);
    db_->compactOnClose = false;
    for (CCBFile* t : std::initializer_list<CCBFile*>{&db_->queries, &db_->queryStrings, &db_->views, &db_->qviews,
                                                       &db_->sections, &db_->papers, &db_->urls, &db_->rss})
      ASSERT_TRUE(t->Create()) << t->TableName();
    AttachReviewTables(*db_);
    // Hands out the address of a member, so TearDown has to take it back before the fixture is
    // destroyed.
    SetReviewServices(&services_);
    FreeQueryList();
  }
  // Undoes SetUp from the outside in: the cached list and the services go first, then the tables
  // are detached, and only then is the database that owns them destroyed.
  void TearDown() override {
    FreeQueryList();
    SetReviewServices(nullptr);
    DetachReviewTables();
    db_.reset();
  }
  std::string dir_;
  std::unique_ptr<CCBData> db_;
  testing::PlainReviewServices services_;
};

// Takes a review from a file written by CQuery::Save through OpenShellFile into the tables.
// Success returns 1, runs the three steps in a fixed order and asks the user nothing.
TEST_F(OpenIntoTables, AReviewFileIsImportedAndTheManagerShown) {
  CQuery review;
  review.name = "Dal desktop";
  review.keywords = "energia";
  {
    // The inner block closes the stream, so the file is complete on disk before it is opened for
    // the import.
    std::ofstream out(dir_ + "in.CVQ", std::ios::binary);
    ASSERT_TRUE(review.Save(out));
  }
  test::RecordingPrompts prompts;
  std::vector<std::string> steps;
  // The three callbacks stand for the window's part of the work; each only notes its name, which
  // makes their order visible in `steps`.
  OpenFileSteps s{[&] { steps.push_back("forward"); }, [&] { steps.push_back("tree"); },
                  [&](ShellFileKind k) { steps.push_back(k == ShellFileKind::kReview ? "reviews" : "filters"); }};
  EXPECT_EQ(OpenShellFile(dir_ + "in.CVQ", prompts, s), 1);
  EXPECT_EQ(steps, (std::vector<std::string>{"forward", "tree", "reviews"}));
  EXPECT_GT(GetQueryIdByName("Dal desktop"), 0);
  EXPECT_TRUE(prompts.asked.empty());
}

// A filter file from the desktop is stored at once, as the manager's import stores it:
// no sheet opens, and the local review whose id the file names chosen is chosen.
TEST_F(OpenIntoTables, AFilterOfChosenReviewsIsStoredAtOnceWithTheLocalReviewsOfItsIds) {
  CQuery* here = CreateNewQuery();
  ASSERT_NE(here, nullptr);
  // The id is given out by the tables, so it is written into the file's text below instead of
  // being a fixed number.
  const int32_t local = here->id;
  // Written by another installation: its reviews 77 and `local` chosen, a relevance criterion.
  ASSERT_TRUE(WriteFileAtomic(dir_ + "estero.CVF", "Estero\n0\n6\n-1\n-1\n5\n-1\n-1\n3\n\n\n0\n0\n2\n77\n1\n" +
                                                       std::to_string(local) + "\n1\n"));
  test::RecordingPrompts prompts;
  std::vector<std::string> steps;
  OpenFileSteps s{[&] { steps.push_back("forward"); }, [&] { steps.push_back("tree"); },
                  [&](ShellFileKind k) { steps.push_back(k == ShellFileKind::kReview ? "reviews" : "filters"); }};
  EXPECT_EQ(OpenShellFile(dir_ + "estero.CVF", prompts, s), 1);
  EXPECT_EQ(steps, (std::vector<std::string>{"forward", "tree", "filters"}));
  EXPECT_TRUE(prompts.asked.empty());
  const auto after = ListStoredViews();
  ASSERT_TRUE(after.has_value());
  // The import does not report the new filter's id through OpenShellFile, so the filter is looked
  // up by the name in the file.
  const auto it = std::find_if(after->begin(), after->end(), [](const StoredViewName& v) { return v.name == "Estero"; });
  ASSERT_NE(it, after->end());
  CViewData stored;
  stored.LoadFromDb(it->id);
  EXPECT_EQ(stored.allReviews, 0);
  EXPECT_EQ(stored.type1, kCritRelevance);
  // FindQuery gives a position, so 0 is a hit as well; a negative value would mean the review is
  // not among the chosen ones.
  EXPECT_GE(stored.FindQuery(local, false), 0);
  // The same file again: a second filter with a name of its own.
  EXPECT_TRUE(ImportShellFile(dir_ + "estero.CVF").ok);
  const auto again = ListStoredViews();
  EXPECT_TRUE(std::any_of(again->begin(), again->end(), [](const StoredViewName& v) { return v.name == "Estero 1"; }));
}

// A file that cannot be imported still brings the window forward and refreshes the tree; only the
// manager is left out. The user gets one message and the result is 0.
TEST_F(OpenIntoTables, ABadFileIsReportedTheTreeRefreshedAndNoManagerShown) {
  ASSERT_TRUE(WriteFileAtomic(dir_ + "bad.CVF", "not a filter\n"));
  test::RecordingPrompts prompts;
  std::vector<std::string> steps;
  OpenFileSteps s{[&] { steps.push_back("forward"); }, [&] { steps.push_back("tree"); },
                  [&](ShellFileKind) { steps.push_back("manager"); }};
  EXPECT_EQ(OpenShellFile(dir_ + "bad.CVF", prompts, s), 0);
  EXPECT_EQ(steps, (std::vector<std::string>{"forward", "tree"}));
  ASSERT_EQ(prompts.asked.size(), 1u);
  EXPECT_EQ(prompts.asked[0].rfind("message: ", 0), 0u);
  EXPECT_EQ(OpenShellFile(dir_ + "missing.CVQ", prompts, s), 0);
  // The list of prompts grows over both calls, so the message for the second file is the last one.
  EXPECT_NE(prompts.asked.back().find("Impossibile accedere"), std::string::npos);
}

// After a run nobody watches, the program mails the stored e-mail entries: each comes
// with its place in the stored list, so the mailer reads it whole, and one switched off
// (no "@" in its recipients) stays off.
TEST(ShellServices, TheRunsFollowUpsListTheStoredEmailEntriesWithTheirPlaces) {
  AutoEmailList stored(3);
  stored[0].filterId = 4;
  stored[0].reviewId = 0;
  stored[0].recipients = "redazione@example.org";
  stored[0].enabled = true;
  stored[1].filterId = 7;
  stored[1].reviewId = 12;
  stored[1].recipients = "nobody";
  // Set to true on purpose: the recipients have no "@", and the entry must be read back as off in
  // spite of this flag.
  stored[1].enabled = true;
  stored[2].filterId = 9;
  stored[2].recipients = "capo@example.org";
  stored[2].enabled = false;
  SaveAutoEmails(&stored);
  ProgramFollowUps followUps;
  const std::vector<AutoEmailEntry> entries = followUps.LoadAutoEmails();
  ASSERT_EQ(entries.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    // The index is the entry's position in the stored list, and an entry that is off keeps its
    // place, so the positions of those after it do not shift.
    EXPECT_EQ(entries[i].index, i);
    EXPECT_EQ(entries[i].filterId, stored[i].filterId);
  }
  EXPECT_EQ(entries[1].reviewId, 12);
  EXPECT_TRUE(entries[0].enabled);
  EXPECT_FALSE(entries[1].enabled) << "recipients without an at sign switch the entry off";
  EXPECT_FALSE(entries[2].enabled);
  // An entry that is gone or changed since the list was read is not mailed (no export,
  // no transport is reached: nothing to answer here).
  AutoEmailEntry gone = entries[0];
  // The stored list has 3 entries, so position 5 does not exist.
  gone.index = 5;
  followUps.SendReviewByMail(gone.filterId, -1, gone);
  AutoEmailEntry changed = entries[0];
  // Position 0 exists but holds filter 4; an entry asking for filter 5 there no longer matches
  // what is stored.
  changed.filterId = 5;
  followUps.SendReviewByMail(changed.filterId, -1, changed);
  // A null list empties the store, as the next line confirms, and leaves no entries behind for
  // other tests.
  SaveAutoEmails(nullptr);
  EXPECT_TRUE(followUps.LoadAutoEmails().empty());
}

}  // namespace
}  // namespace cv
