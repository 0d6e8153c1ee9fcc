// The program as a user meets it on a desktop with a window manager (openbox, started
// by the test when none runs), at the screen size of the display: a review and a
// filter file opened while no program runs, a start whose hand-over gets no answer,
// starts for another data folder and for the same one beside a running program, the
// start-up warning above the maximised main window with a file handed over
// meanwhile, and the three panes at every size of the window. The real program is
// started where the case is about it; the windows are photographed into the build
// folder.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <wx/listctrl.h>
#include <X11/keysym.h>
#include <wx/uiaction.h>
#include <wx/wx.h>

#include <fstream>
#include <optional>
#include <map>
#include <filesystem>
#include <sstream>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "app/shell_channel.h"
#include "app/shell_context.h"
#include "app/ui/main_frame.h"
#include "app/ui/main_panes.h"
#include "app/ui/modal_watch.h"
#include "app/ui/prompts_wx.h"
#include "app/ui/shell_app.h"
#include "child_processes.h"
#include "gui_test_environment.h"
#include "panes/ui/desc_view.h"
#include "panes/ui/float_category.h"
#include "panes/ui/pane_base.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/settings_store.h"
#include "reviews/query.h"
#include "reviews/query_cache.h"
#include "reviews/query_pages.h"
#include "reviews/ui/manager_dlg.h"
#include "screenshot.h"
#include "store/cb_data.h"
#include "store/registry.h"
#include "ui_test_helpers.h"
#include "x_desktop.h"
#include "folder_and_log.h"
#include "free_port.h"
#include "leftover_table.h"
#include "older_main_program.h"

extern char** environ;

namespace cv {
namespace {

using namespace std::chrono_literals;

class DesktopEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string why;
    ready_ = test::EnsureWindowManager(&why);
    if (!ready_) std::fprintf(stderr, "no window manager: %s\n", why.c_str());
  }
  void TearDown() override { test::StopWindowManager(); }
  static bool Ready() { return ready_; }

 private:
  static inline bool ready_ = false;
};

const auto* const g_desktop = ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

// How far the centres of a dialog and its window may be apart: the window manager
// rounds, and a dialog may grow by a few pixels as it is shown.
constexpr int kCentreSlack = 8;

void Shot(const std::string& name) {
  GdkWindow* root = gdk_get_default_root_window();
  test::SaveScreen(CV_SCREENSHOT_DIR, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root), name);
}

// A review with two sources, as another installation exports it.
std::string ReviewFile(const std::string& title) { return title + "\nelezioni\n\n0\n2\n101\n102\n0\n0\n"; }
// A review without sources.
std::string ReviewWithoutSources(const std::string& title) { return title + "\nvino\n\n0\n0\n0\n0\n"; }
// A filter of chosen reviews (ids 1 and 77 chosen), relevance above 3.
std::string FilterFile(const std::string& name) {
  return name + "\n0\n6\n-1\n-1\n5\n-1\n-1\n3\n\n\n0\n0\n2\n1\n1\n77\n1\n";
}

// The names in the review and filter tables of a data folder.
std::vector<std::string> Names(std::string folder, bool reviews) {
  if (folder.back() != '/') folder += '/';
  CCBData db(folder);
  std::vector<std::string> names;
  CCBFile& table = reviews ? static_cast<CCBFile&>(db.queries) : static_cast<CCBFile&>(db.views);
  if (!table.Open(1)) return names;
  for (bool row = table.Seek(0, "", "ID"); row; row = table.Next())
    names.push_back(reviews ? db.queries.name : db.views.name);
  table.Close();
  return names;
}

bool Has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// ---- the program as a process ----

class DesktopProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DesktopEnvironment::Ready());
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = PrivateTempFolder() + "desktop-" + name + "/";
    ASSERT_TRUE(MakeDirs(dir_ + "home"));
    for (const char* data : {"data1", "data2"}) {
      ASSERT_TRUE(MakeDirs(dir_ + data));
      ASSERT_TRUE(WriteFileAtomic(dir_ + data + "/Papers.cfg",
                                  ReadWholeFile(std::string(CV_FIXTURES_DIR) + "/sources/Papers.cfg").value_or("")));
    }
  }
  void TearDown() override {
    // Each program started here leads a process group of its own: whatever it started
    // (the program behind the launcher, the agent, the page process) ends with it, so
    // nothing outlives the test holding its output open.
    for (pid_t pid : started_) {
      ::kill(-pid, SIGCONT);
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, &status, 0);
      }
      ::kill(-pid, SIGKILL);
    }
  }

  // Starts the program with its own home folder, as the desktop does; `environment`
  // ("NAME=value") replaces those variables, and standard output goes to `output`,
  // standard error to `errors`, when one is named.
  pid_t Start(std::vector<std::string> args, std::string program = CV_CLIPVANE_BINARY,
              std::vector<std::string> environment = {}, const std::string& output = "",
              const std::string& errors = "") {
    environment.insert(environment.begin(), "HOME=" + dir_ + "home");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      bool replaced = false;
      for (const std::string& own : environment)
        replaced = replaced || entry.compare(0, own.find('=') + 1, own, 0, own.find('=') + 1) == 0;
      if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output.empty()) posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!errors.empty()) posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data()), 0);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    started_.push_back(pid);
    return pid;
  }
  // Waits for a managed window of the process; bounded.
  std::optional<test::ManagedWindow> WaitForWindow(const std::string& title, pid_t pid, int ms = 60000) {
    std::optional<test::ManagedWindow> found;
    test::PumpUntil(
        [&] {
          found = test::FindManagedWindow(title, pid);
          return found.has_value() && Alive(pid);
        },
        ms);
    return found;
  }
  static bool Alive(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == 0;
  }
  // The exit of the process within the bound: its status, or -1 while it still runs.
  static int WaitForExit(pid_t pid, int ms = 60000) {
    int status = -1;
    test::PumpUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, ms);
    return status;
  }

  std::string dir_;
  std::vector<pid_t> started_;
};

// A double click on a review and a filter file while no program runs starts the
// program with both: it comes up, imports both (the review manager opens with the
// review; the filter is taken while it is open), and does not crash. A close asked
// for while the manager is open waits for the manager and then ends the program with
// code 0.
TEST_F(DesktopProgram, FilesOpenedWhileNoProgramRunsAreImportedAndShown) {
  const std::string review = dir_ + "Dal desktop.CVQ";
  const std::string filter = dir_ + "Dal desktop.cvf";
  ASSERT_TRUE(WriteFileAtomic(review, ReviewFile("Dal desktop")));
  ASSERT_TRUE(WriteFileAtomic(filter, FilterFile("Filtro dal desktop")));
  // The manager was last left in the screen's corner: it still opens centred.
  SaveSheetPlacement(CManagerDlg::kPlacementName, {0, 0, 300, 200, false});
  const pid_t pid = Start({"-DATA=" + dir_ + "data1", review, filter});
  const auto manager = WaitForWindow("Gestione Rassegne", pid);
  ASSERT_TRUE(manager.has_value()) << "the review manager did not open";
  ASSERT_TRUE(test::FindManagedWindow("Clipdesk - Rassegna stampa", pid).has_value());
  // The manager over its main window, centred on it once it has settled there.
  auto frame = test::FindManagedWindow("Clipdesk - Rassegna stampa", pid);
  EXPECT_TRUE(test::PumpUntil(
      [&] {
        // The window may still be settling (maximised by the window manager) too.
        if (const auto now = test::FindManagedWindow("Clipdesk - Rassegna stampa", pid)) frame = now;
        const auto m = test::FindManagedWindow("Gestione Rassegne", pid);
        return m && std::abs(m->CentreX() - frame->CentreX()) <= kCentreSlack &&
               std::abs(m->CentreY() - frame->CentreY()) <= kCentreSlack;
      },
      5000))
      << "the manager is not centred on its window";
  EXPECT_GT(test::StackingIndex(manager->xid), test::StackingIndex(frame->xid));
  test::PumpEvents(300);
  Shot("desktop_files_opened_at_start");
  // The agent's "Esci" meanwhile: taken, and carried out once the manager is closed.
  EXPECT_EQ(SendChannelMessage(EndpointSocketPath(kMainEndpoint), {ChannelKind::kClose, 0, 0, ""}, 10s).value_or(-9),
            1);
  test::PumpEvents(300);
  EXPECT_TRUE(Alive(pid));
  test::CloseManagedWindow(manager->xid);
  const int status = WaitForExit(pid);
  ASSERT_NE(status, -1) << "the program did not end";
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(Has(Names(dir_ + "data1", true), "Dal desktop"));
  EXPECT_TRUE(Has(Names(dir_ + "data1", false), "Filtro dal desktop"));
}

// The running program takes the connection but gives no answer (it is stopped): a
// second start with a file does not end silently; it says so and comes up on its own
// with the file imported.
TEST_F(DesktopProgram, AStartWhoseHandOverGetsNoAnswerSaysSoAndOpensOnItsOwn) {
  const pid_t first = Start({"-DATA=" + dir_ + "data1"});
  ASSERT_TRUE(WaitForWindow("Clipdesk - Rassegna stampa", first).has_value());
  ASSERT_TRUE(test::PumpUntil([] { return EndpointAnswers(EndpointSocketPath(kMainEndpoint)); }, 30000));
  ASSERT_EQ(::kill(first, SIGSTOP), 0);
  // Stopped for certain before the second start knocks: it must get no answer.
  int stopped = 0;
  ASSERT_EQ(::waitpid(first, &stopped, WUNTRACED), first);
  ASSERT_TRUE(WIFSTOPPED(stopped));
  const std::string review = dir_ + "Seconda.CVQ";
  ASSERT_TRUE(WriteFileAtomic(review, ReviewFile("Seconda")));
  const pid_t second = Start({"-DATA=" + dir_ + "data2", review});
  const auto notice = WaitForWindow("Clipdesk", second);
  ASSERT_TRUE(notice.has_value()) << "the second start said nothing";
  test::PumpEvents(200);
  Shot("desktop_no_answer_notice");
  test::CloseManagedWindow(notice->xid);
  const auto manager = WaitForWindow("Gestione Rassegne", second);
  ASSERT_TRUE(manager.has_value()) << "the second start did not open its file";
  test::CloseManagedWindow(manager->xid);
  const auto frame = WaitForWindow("Clipdesk - Rassegna stampa", second);
  ASSERT_TRUE(frame.has_value());
  test::PumpUntil([&] { return !test::FindManagedWindow("Gestione Rassegne", second).has_value(); }, 10000);
  test::CloseManagedWindow(frame->xid);
  const int status = WaitForExit(second);
  ASSERT_NE(status, -1) << "the second program did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(Has(Names(dir_ + "data2", true), "Seconda"));
  // The first goes on as it was and ends when asked.
  ASSERT_EQ(::kill(first, SIGCONT), 0);
  EXPECT_EQ(SendChannelMessage(EndpointSocketPath(kMainEndpoint), {ChannelKind::kClose, 0, 0, ""}, 10s).value_or(-9),
            1);
  const int firstStatus = WaitForExit(first);
  EXPECT_TRUE(firstStatus != -1 && WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0);
}

// A new user's first start with the run command's path: an empty home folder, the
// launcher that the run command ends in, and the real programs. No central server is
// named, so the launcher says that the local sample central server is used; the start
// asks for the source list, the user answers with Enter, and the main window comes up
// (the sample server gave the list). Closed, the program ends with code 0 and nothing
// of the sample server was written into the settings.
TEST_F(DesktopProgram, TheRunCommandTakesANewUserToTheMainWindowWithTheSampleServer) {
  const std::string home = dir_ + "home/";
  // The programs' sockets live in the runtime folder: a short path, as a session's is.
  const std::string runtime = PrivateTempFolder() + "first-run";
  ASSERT_TRUE(MakeDirs(runtime, 0700));
  const std::string output = dir_ + "run-command.txt";
  const pid_t launcher =
      Start({"--start", CV_CLIPVANE_BINARY}, CV_SAMPLE_SERVER_BINARY,
            {"XDG_CONFIG_HOME=" + home + ".config", "XDG_DATA_HOME=" + home + ".local/share",
             "XDG_CACHE_HOME=" + home + ".cache", "XDG_RUNTIME_DIR=" + runtime},
            output);
  const auto question = WaitForWindow("Clipdesk", 0);
  ASSERT_TRUE(question.has_value()) << "no question about the source list";
  // The window manager does not hand the keyboard to a window the user has not touched:
  // the question is clicked, as a user does, until it has the keyboard. The start may
  // put a window up and replace it before the question stays, so it is looked up again
  // at each poll.
  int polls = 0;
  std::optional<test::ManagedWindow> box = question;
  ASSERT_TRUE(test::PumpUntil(
      [&] {
        if (const auto now = test::FindManagedWindow("Clipdesk")) box = now;
        if (test::ActiveWindow() == box->xid) return true;
        if (polls++ % 25 == 0) test::ClickOnScreen(box->CentreX(), box->y + 10);
        return false;
      },
      20000));
  test::PumpEvents(300);
  Shot("desktop_first_start_question");
  test::PressKeyOnScreen(XK_Return);
  const auto frame = WaitForWindow("Clipdesk - Rassegna stampa", 0);
  ASSERT_TRUE(frame.has_value()) << "the main window did not come up";
  EXPECT_TRUE(Alive(launcher));
  test::PumpEvents(500);
  Shot("desktop_first_start_main_window");
  const std::string said = ReadWholeFile(output).value_or("");
  EXPECT_NE(said.find("usa il server centrale locale di esempio su 127.0.0.1:"), std::string::npos) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  const std::string data = home + ".local/share/Clipvane/Data/";
  EXPECT_NE(ReadWholeFile(data + "papers.cfg").value_or("").find("Corriere di Valdoria"), std::string::npos);

  // Today's news with no review yet ("Rassegne", "Le notizie di oggi"): a box says a
  // review is needed first.
  polls = 0;
  ASSERT_TRUE(test::PumpUntil(
      [&] {
        if (test::ActiveWindow() == frame->xid) return true;
        if (polls++ % 25 == 0) test::ClickOnScreen(frame->CentreX(), frame->y + frame->height / 2);
        return false;
      },
      20000));
  test::PumpEvents(300);
  std::optional<test::ManagedWindow> told;
  polls = 0;
  ASSERT_TRUE(test::PumpUntil(
      [&] {
        told = test::FindManagedWindow("Clipdesk");
        if (told) return true;
        // The menu by its key, then the command by its letter, again now and then
        // while no box has come (the keys may come before the menu bar takes them).
        if (polls++ % 50 == 0) {
          test::PressKeyOnScreen(XK_Escape);
          test::PressKeyWithModifierOnScreen(XK_Alt_L, XK_r);
          test::PumpEvents(300);
          test::PressKeyOnScreen(XK_l);
        }
        return false;
      },
      30000))
      << "no box for today's news without a review";
  test::PumpEvents(300);
  Shot("desktop_todays_news_without_a_review");
  test::PressKeyOnScreen(XK_Return);
  ASSERT_TRUE(test::PumpUntil([&] { return !test::FindManagedWindow("Clipdesk").has_value(); }, 20000));

  test::CloseManagedWindow(frame->xid);
  const int status = WaitForExit(launcher);
  ASSERT_NE(status, -1) << "the program did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadWholeFile(data + "Options").value_or("").find("127.0.0.1:"), std::string::npos);
  EXPECT_EQ(ReadWholeFile(home + ".config/Clipvane/registry").value_or("").find("127.0.0.1:"), std::string::npos);
}

// What a desktop sends at logout (SIGTERM), or the session as it goes (SIGHUP), ends
// the program as "Esci" does: with a dialog open too (closed as by its Annulla), it
// ends with code 0 and takes away the marker of its run, and the next start asks
// nothing about an end that was not clean (that question would come before the main
// window) but comes straight up.
TEST_F(DesktopProgram, ATerminationSignalEndsTheProgramAsEsciAndTheNextStartAsksNothing) {
  const std::string data = dir_ + "data1";
  const std::string marker = data + "/bug.lck";
  struct Case {
    const char* name;
    int signal;
    const char* file;    // a review opened at the start: its manager is open then
    bool unclean;        // a marker left before: the start's question is open then
    const char* window;  // what is on the screen when the signal comes
  } cases[] = {
      {"SIGTERM", SIGTERM, nullptr, false, "Clipdesk - Rassegna stampa"},
      {"SIGHUP", SIGHUP, nullptr, false, "Clipdesk - Rassegna stampa"},
      {"SIGTERM over the manager", SIGTERM, "Uscita.CVQ", false, "Gestione Rassegne"},
      {"SIGTERM over the question of the start", SIGTERM, nullptr, true, "Clipdesk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-DATA=" + data};
    if (c.file) {
      ASSERT_TRUE(WriteFileAtomic(dir_ + c.file, ReviewFile("Uscita")));
      args.push_back(dir_ + c.file);
    }
    if (c.unclean) {
      ASSERT_TRUE(WriteFileAtomic(marker, ""));
    }
    const pid_t pid = Start(args);
    ASSERT_TRUE(WaitForWindow(c.window, pid).has_value());
    ASSERT_TRUE(FileExists(marker)) << "no marker while the program runs";
    ASSERT_EQ(::kill(pid, c.signal), 0);
    const int status = WaitForExit(pid);
    ASSERT_NE(status, -1) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(FileExists(marker)) << "the next start would ask about an unclean end";
  }
  EXPECT_TRUE(Has(Names(data, true), "Uscita"));
  // The review imported has no source of this catalogue: the next start warns of it,
  // over its main window, and ends on a signal with that warning open too.
  const pid_t next = Start({"-DATA=" + data});
  ASSERT_TRUE(WaitForWindow("Clipdesk - Rassegna stampa", next).has_value()) << "the next start did not come up";
  ASSERT_TRUE(WaitForWindow("Attenzione", next).has_value());
  ASSERT_EQ(::kill(next, SIGTERM), 0);
  const int status = WaitForExit(next);
  EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(FileExists(marker));
}

// The processes of a process group whose command name begins with `prefix`.
std::vector<pid_t> GroupProcessesNamed(pid_t group, const std::string& prefix) {
  std::vector<pid_t> found;
  for (const test::ProcessStat& p : test::AllProcesses())
    if (p.group == std::to_string(group) && p.name.rfind(prefix, 0) == 0) found.push_back(std::stoi(p.pid));
  return found;
}

// A session that ends, `timeout` or a closed terminal sends SIGTERM to every process of
// the program's group, the web engine's processes among them. Sent just as the article
// pane starts a web process (the first of the engine's processes seen in the group),
// twenty times over: each time the program ends as "Esci" does, with code 0, its
// settings written (the tree's width is stored at the close) and its run's marker
// gone, never killed by the engine (SIGTRAP) for a process that died as it started.
TEST_F(DesktopProgram, ATerminationSignalToTheGroupWhileAWebProcessStartsEndsTheProgramAsEsci) {
  const std::string data = dir_ + "data1";
  const std::string registry = dir_ + "registry";
  const std::string marker = data + "/bug.lck";
  int caught = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    {
      SettingsStore store(registry);
      store.Delete(kProductKey, "cxLeftPane");
    }
    // A round that failed leaves its marker: the next start would ask about it first.
    ::unlink(marker.c_str());
    const pid_t pid = Start({"-DATA=" + data}, CV_CLIPVANE_BINARY, {"CLIPVANE_REGISTRY_FILE=" + registry});
    // Looked for as often as the machine allows: the signal is to come while the
    // process has only just been started.
    const auto asked = std::chrono::steady_clock::now();
    bool seen = false;
    while (!seen && Alive(pid) && std::chrono::steady_clock::now() - asked < 60s) {
      seen = !GroupProcessesNamed(pid, "WebKit").empty();
      if (!seen) std::this_thread::sleep_for(200us);
    }
    ASSERT_TRUE(seen) << "no web process started";
    ASSERT_EQ(::kill(-pid, SIGTERM), 0);
    const int status = WaitForExit(pid);
    ASSERT_NE(status, -1) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(FileExists(marker)) << "the next start would ask about an unclean end";
    SettingsStore store(registry);
    EXPECT_TRUE(store.Get(kProductKey, "cxLeftPane").has_value()) << "the settings were not written";
    caught += WIFSIGNALED(status) ? 1 : 0;
    // What the program started ends with it.
    ::kill(-pid, SIGKILL);
  }
  std::printf("%d of 20 ended by a signal\n", caught);
}

// A start while a run of the schedule goes on without a window (here it waits five
// minutes to retry a server that does not answer) opens the main window: that run has
// nothing to bring forward, so it gives way and ends, and the start that asked for the
// window takes its place and does the scheduled run beside it.
TEST_F(DesktopProgram, AStartDuringAWindowlessRunOpensTheMainWindow) {
  const std::string data = dir_ + "data1";
  const std::string registry = dir_ + "registry";
  {
    SettingsStore store(registry);
    ASSERT_TRUE(store.Set(kProductKey, "DefaultServerHost",
                          RegValue::Str("127.0.0.1:" + std::to_string(test::FreeLoopbackPort()))));
  }
  const std::string runLog = dir_ + "run-stderr";
  const pid_t run = Start({"-DOGO", "-DATA=" + data}, CV_CLIPVANE_BINARY, {"CLIPVANE_REGISTRY_FILE=" + registry}, "", runLog);
  ASSERT_TRUE(test::PumpUntil(
      [&] { return ReadWholeFile(runLog).value_or("").find("a new try in 5 minutes") != std::string::npos; }, 60000))
      << ReadWholeFile(runLog).value_or("");
  const auto asked = std::chrono::steady_clock::now();
  const pid_t start = Start({"-DATA=" + data}, CV_CLIPVANE_BINARY, {"CLIPVANE_REGISTRY_FILE=" + registry});
  // Far below the minutes the run would otherwise hold the start back.
  const auto frame = WaitForWindow("Clipdesk - Rassegna stampa", start, 60000);
  ASSERT_TRUE(frame.has_value()) << "the start opened no window\n" << ReadWholeFile(runLog).value_or("");
  std::printf("the main window came %lld ms after the start\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - asked)
                                         .count()));
  // The windowless run gave way and ended, with the exit code for that and one line
  // that says so: neither a failure of its run nor one of the server is logged.
  const int runStatus = WaitForExit(run, 30000);
  ASSERT_NE(runStatus, -1) << "the windowless run still goes on";
  EXPECT_TRUE(WIFEXITED(runStatus) && WEXITSTATUS(runStatus) == 2) << runStatus;
  const std::string said = ReadWholeFile(runLog).value_or("");
  size_t givesWay = 0;
  for (size_t at = said.find("gives way"); at != std::string::npos; at = said.find("gives way", at + 1)) ++givesWay;
  EXPECT_EQ(givesWay, 1u) << said;
  for (const char* not_said : {"the download run has failed", "the download run has ended", "failed: cancelled"})
    EXPECT_EQ(said.find(not_said), std::string::npos) << not_said << "\n" << said;
  // The scheduled run goes on here, beside the main window, with its Annulla.
  ASSERT_TRUE(WaitForWindow("Aggiornamento notizie", start).has_value()) << "the scheduled run was not taken over";
  test::PumpEvents(300);
  Shot("desktop_start_during_windowless_run");
  // Ended as the desktop ends it: the run stops as by its Annulla, and the program ends.
  ASSERT_EQ(::kill(start, SIGTERM), 0);
  const int status = WaitForExit(start);
  ASSERT_NE(status, -1) << "the program did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

using test::FolderBytes;
using test::LogLines;

// A registry of its own for one program of the user (and the starts beside it): the
// central server on a port where nobody listens, and how often an unattended run's
// notice tries again before it gives up (absent: the default, which waits 5 minutes).
std::string ServerlessRegistry(const std::string& file, std::optional<uint32_t> retries) {
  SettingsStore store(file);
  EXPECT_TRUE(store.Set(kProductKey, "DefaultServerHost",
                        RegValue::Str("127.0.0.1:" + std::to_string(test::FreeLoopbackPort()))));
  if (retries) {
    EXPECT_TRUE(store.Set(kProductKey, "UnattendedRetries", RegValue::Dword(*retries)));
  }
  return file;
}

// A first program of the user, beside which the test starts others.
class DesktopProgramBeside : public DesktopProgram {
 protected:
  struct First {
    pid_t pid = -1;                // -1: it did not come up
    std::vector<std::string> env;  // its environment, for the starts beside it
    std::string log;               // its standard error
    std::string tag;               // "window" or "run", for the names of files
  };
  // Clipvane on `folder`: the main window, or a run without a window that waits for its
  // next try at a central server that is not there, each with a registry of its own.
  // Returns once it listens.
  First StartFirstOn(const std::string& folder, bool windowed) {
    First first;
    first.tag = windowed ? "window" : "run";
    first.log = dir_ + "first-" + first.tag + "-stderr";
    // A run handed to the main window fails at once (and writes the time of the run)
    // rather than wait to retry; the run without a window waits.
    first.env = {"CLIPVANE_REGISTRY_FILE=" + ServerlessRegistry(dir_ + "registry-" + first.tag,
                                                                windowed ? std::optional<uint32_t>(0) : std::nullopt)};
    const pid_t pid = Start(windowed ? std::vector<std::string>{"-DATA=" + folder}
                                     : std::vector<std::string>{"-DOGO", "-DATA=" + folder},
                            CV_CLIPVANE_BINARY, first.env, "", first.log);
    const bool up = windowed ? WaitForWindow("Clipdesk - Rassegna stampa", pid).has_value()
                             : test::PumpUntil(
                                   [&] {
                                     return ReadWholeFile(first.log).value_or("").find("a new try in 5 minutes") !=
                                            std::string::npos;
                                   },
                                   60000);
    if (up && test::PumpUntil([] { return EndpointAnswers(EndpointSocketPath(kMainEndpoint)); }, 30000))
      first.pid = pid;
    return first;
  }
};

// Starts for a second data folder B while Clipvane of the same user runs on A, with
// the main window or as a run without a window waiting for its next try at the central
// server: nothing is handed to the program on A (no run, no file, no take-over of its
// run). An unattended start ends with code 3 and one line naming the folder in use; a
// start with a display says so in a box too. B is left as it was, and A gets no run and
// no file.
TEST_F(DesktopProgramBeside, AStartForAnotherDataFolderHandsNothingToTheProgramRunningOnTheFirst) {
  const std::string a = dir_ + "data1", b = dir_ + "data2";
  const std::string review = dir_ + "Altra.CVQ";
  ASSERT_TRUE(WriteFileAtomic(review, ReviewFile("Altra")));
  for (const bool windowed : {true, false}) {
    SCOPED_TRACE(windowed ? "beside the main window on A" : "beside a run without a window on A");
    const First first = StartFirstOn(a, windowed);
    ASSERT_GT(first.pid, 0) << ReadWholeFile(first.log).value_or("");
    const std::optional<std::string> timerBefore = ReadWholeFile(a + "/Timer");
    const auto bBefore = FolderBytes(b);

    struct Second {
      const char* name;
      std::vector<std::string> args;
      bool box;
    };
    const Second seconds[] = {
        {"Clipvane -DOGO DATA=B", {"-DOGO", "DATA=" + b}, false},
        {"a review file opened with DATA=B", {"DATA=" + b, review}, true},
        {"the main window on B", {"DATA=" + b}, true},
    };
    for (const auto& second : seconds) {
      SCOPED_TRACE(second.name);
      const std::string log = dir_ + "second-" + first.tag + "-stderr";
      const pid_t pid = Start(second.args, CV_CLIPVANE_BINARY, first.env, "", log);
      if (second.box) {
        const auto box = WaitForWindow("Clipdesk", pid, 30000);
        EXPECT_TRUE(box.has_value()) << "the start said nothing\n" << ReadWholeFile(log).value_or("");
        if (box) {
          test::PumpEvents(300);
          Shot("desktop_start_for_another_data_folder");
          test::CloseManagedWindow(box->xid);
        }
      }
      const int status = WaitForExit(pid, 30000);
      ASSERT_NE(status, -1) << "the start did not end\n" << ReadWholeFile(log).value_or("");
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status << "\n" << ReadWholeFile(log).value_or("");
      const std::vector<std::string> lines = LogLines(ReadWholeFile(log).value_or(""));
      EXPECT_EQ(lines.size(), 1u) << ReadWholeFile(log).value_or("");
      if (!lines.empty()) {
        EXPECT_NE(lines[0].find("data folder " + a + ":"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(b), std::string::npos) << lines[0];
      }
      EXPECT_EQ(FolderBytes(b), bBefore) << "B was changed";
    }

    // The program on A goes on as it was: its own run still waits (it writes the time of
    // a run when it ends), nothing reached it. A run handed to the main window would be
    // over once the window has closed (the close waits for it), the time of it written.
    EXPECT_TRUE(Alive(first.pid));
    if (!windowed) {
      EXPECT_EQ(ReadWholeFile(a + "/Timer"), timerBefore) << "a run was done on A";
    }
    EXPECT_EQ(SendChannelMessage(EndpointSocketPath(kMainEndpoint), {ChannelKind::kClose, 0, 0, ""}, 10s).value_or(-9),
              1);
    const int firstStatus = WaitForExit(first.pid);
    ASSERT_NE(firstStatus, -1) << "the program on A did not end";
    EXPECT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == (windowed ? 0 : 1)) << firstStatus;
    const std::string firstSaid = ReadWholeFile(first.log).value_or("");
    for (const char* notSaid : {"gives way", "imports nothing"})
      EXPECT_EQ(firstSaid.find(notSaid), std::string::npos) << notSaid << "\n" << firstSaid;
    if (windowed) {
      EXPECT_EQ(firstSaid.find("the version check"), std::string::npos) << "a run was done on A\n" << firstSaid;
      EXPECT_EQ(ReadWholeFile(a + "/Timer"), timerBefore) << "a run was done on A";
    }
    EXPECT_FALSE(Has(Names(a, true), "Altra"));
    EXPECT_FALSE(Has(Names(b, true), "Altra"));
  }
}

// A start for the folder the running program uses hands its run over as before, and
// says so in one line: to the main window (which does the run), and to a run without a
// window waiting for its next try (which is that run).
TEST_F(DesktopProgramBeside, AStartForTheSameDataFolderHandsItsRunOverAndSaysSo) {
  const std::string a = dir_ + "data1";
  for (const bool windowed : {true, false}) {
    SCOPED_TRACE(windowed ? "to the main window" : "to a run without a window");
    const First first = StartFirstOn(a, windowed);
    ASSERT_GT(first.pid, 0) << ReadWholeFile(first.log).value_or("");
    // Through a link to A: the same folder.
    const std::string link = dir_ + "link-" + first.tag;
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink(a.c_str(), link.c_str()), 0);
    const std::string log = dir_ + "second-" + first.tag + "-stderr";
    const pid_t pid = Start({"-DOGO", "DATA=" + link}, CV_CLIPVANE_BINARY, first.env, "", log);
    const int status = WaitForExit(pid, 30000);
    ASSERT_NE(status, -1) << "the start did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::vector<std::string> lines = LogLines(ReadWholeFile(log).value_or(""));
    EXPECT_EQ(lines.size(), 1u) << ReadWholeFile(log).value_or("");
    if (!lines.empty()) {
      EXPECT_NE(lines[0].find("takes this start's run"), std::string::npos) << lines[0];
      EXPECT_NE(lines[0].find(a), std::string::npos) << lines[0];
    }
    if (windowed) {
      EXPECT_TRUE(WaitForWindow("Aggiornamento notizie", first.pid).has_value()) << "the run was not taken";
    }
    EXPECT_TRUE(Alive(first.pid));
    EXPECT_EQ(SendChannelMessage(EndpointSocketPath(kMainEndpoint), {ChannelKind::kClose, 0, 0, ""}, 10s).value_or(-9),
              1);
    EXPECT_NE(WaitForExit(first.pid), -1) << "the program on A did not end";
  }
}

// Beside a Clipvane of an older version, which does not say which data folder it has
// open (it closes the channel on the question), a start for a folder of its own hands
// nothing over and does not go on beside it: with a display it says so in one box,
// and it ends with the code for another folder and one line. Its folder is untouched.
TEST_F(DesktopProgramBeside, AStartBesideAnOlderProgramThatDoesNotSayItsFolderSaysSoAndEnds) {
  const std::string b = dir_ + "data2";
  auto lock = InstanceLock::TryAcquire(EndpointLockPath(kMainEndpoint));
  ASSERT_NE(lock, nullptr) << "another program of this test holds the instance";
  test::OlderMainProgram older;
  ASSERT_TRUE(older.Up());
  const auto before = FolderBytes(b);
  const std::string log = dir_ + "beside-older-stderr";
  const pid_t pid = Start({"DATA=" + b}, CV_CLIPVANE_BINARY, {}, "", log);
  const auto box = WaitForWindow("Clipdesk", pid, 30000);
  ASSERT_TRUE(box.has_value()) << "the start said nothing\n" << ReadWholeFile(log).value_or("");
  test::PumpEvents(300);
  Shot("desktop_start_beside_an_older_program");
  test::CloseManagedWindow(box->xid);
  const int status = WaitForExit(pid, 30000);
  ASSERT_NE(status, -1) << "the start did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
  const std::vector<std::string> lines = LogLines(ReadWholeFile(log).value_or(""));
  ASSERT_EQ(lines.size(), 1u) << ReadWholeFile(log).value_or("");
  EXPECT_NE(lines[0].find("on a data folder it does not name"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(b), std::string::npos) << lines[0];
  EXPECT_EQ(FolderBytes(b), before) << "B was changed";
}

// "Clipvane -GONOW" (what the agent's tray item and a "Sì" to its daily question start
// when no program runs) on a home without a review: the main window comes up with the
// box that the toolbar's "Le notizie di oggi" shows, saying what to do first.
TEST_F(DesktopProgram, TodaysNewsStartedFromOutsideWithNoReviewSaysWhatToDo) {
  const std::string data = dir_ + "data1";
  const pid_t pid = Start({"-GONOW", "-DATA=" + data});
  const auto frame = WaitForWindow("Clipdesk - Rassegna stampa", pid);
  ASSERT_TRUE(frame.has_value()) << "the main window did not come up";
  const auto told = WaitForWindow("Clipdesk", pid, 30000);
  ASSERT_TRUE(told.has_value()) << "no box for today's news without a review";
  test::PumpEvents(300);
  Shot("desktop_gonow_without_a_review");
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  const int status = WaitForExit(pid);
  EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Every start, windowed or unattended, sweeps the data and settings folders for what
// killed saves of the program's files left there: only the program's own leftover
// goes; the user's files whose names only look like leftovers (in a data folder the
// user named, in the settings folder) stay as they were, as does the new file of a
// save that still runs.
TEST_F(DesktopProgram, AStartTakesAwayOnlyTheProgramsOwnLeftovers) {
  const std::string home = dir_ + "home/";
  const std::string data = dir_ + "data1/";
  const std::string config = home + ".config/Clipvane/";
  const std::string runtime = PrivateTempFolder() + "leftovers-run";
  ASSERT_TRUE(MakeDirs(config));
  ASSERT_TRUE(MakeDirs(runtime, 0700));
  const std::vector<std::string> environment = {"XDG_CONFIG_HOME=" + home + ".config",
                                                "XDG_DATA_HOME=" + home + ".local/share",
                                                "XDG_CACHE_HOME=" + home + ".cache", "XDG_RUNTIME_DIR=" + runtime};
  {
    // An unattended run against a server that is not there: it fails at once, after
    // the start has swept the folders.
    SettingsStore store(config + "registry");
    ASSERT_TRUE(store.Set(kProductKey, "DefaultServerHost",
                          RegValue::Str("127.0.0.1:" + std::to_string(test::FreeLoopbackPort()))));
    ASSERT_TRUE(store.Set(kProductKey, "UnattendedRetries", RegValue::Dword(0)));
  }
  for (const bool windowed : {true, false}) {
    SCOPED_TRACE(windowed ? "a windowed start" : "Clipvane -DOGO");
    test::PlantedLeftovers inData(data), inConfig(config);
    ASSERT_TRUE(inData.Planted() && inConfig.Planted());
    if (windowed) {
      const pid_t pid = Start({"DATA=" + data}, CV_CLIPVANE_BINARY, environment);
      ASSERT_TRUE(WaitForWindow("Clipdesk - Rassegna stampa", pid).has_value()) << "the main window did not come up";
      ASSERT_EQ(::kill(pid, SIGTERM), 0);
      const int status = WaitForExit(pid);
      EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    } else {
      const pid_t pid = Start({"-DOGO", "DATA=" + data}, CV_CLIPVANE_BINARY, environment);
      const int status = WaitForExit(pid);
      EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    }
    EXPECT_EQ(inData.Check(), "");
    EXPECT_EQ(inConfig.Check(), "");
  }
}

// ---- the start-up road in this process ----

class DesktopStart : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DesktopEnvironment::Ready());
    dir_ = PrivateTempFolder() + "desktop-start-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ASSERT_TRUE(MakeDirs(dir_));
    ASSERT_TRUE(WriteFileAtomic(dir_ + "/Papers.cfg",
                                ReadWholeFile(std::string(CV_FIXTURES_DIR) + "/sources/Papers.cfg").value_or("")));
    InstallPrompts(&prompts_);
  }
  void TearDown() override { InstallPrompts(nullptr); }

  // Runs the road and the test's loop (standing for the program's) until the main
  // window has gone; `probe` is called every 100 ms meanwhile.
  void Run(std::vector<std::string> args, std::function<void()> probe) {
    args.push_back("-DATA=" + dir_);
    WxPrompts& prompts = prompts_;
    WxSplash splash;
    WxShellWindows windows(prompts);
    windows_ = &windows;
    WxLoop loop;
    wxTimer timer;
    bool inProbe = false;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      if (inProbe) return;
      inProbe = true;
      probe();
      inProbe = false;
    });
    timer.Start(100);
    {
      ShellContext context(ParseCommandLine(args), ShellFrontEnd{prompts, splash, windows, loop},
                           std::make_unique<AbsentAgent>());
      const StartupResult started = context.Start();
      ASSERT_TRUE(started.runLoop);
      EXPECT_TRUE(test::PumpUntil([&] { return !windows.HasMainWindow() || loop.QuitPending(); }, 120000))
          << "the main window did not close";
      if (windows.Frame()) windows.Frame()->Destroy();
      timer.Stop();
      context.Shutdown();
    }
    windows_ = nullptr;
  }
  CMainFrame* Frame() const { return windows_ ? windows_->Frame() : nullptr; }

  std::string dir_;
  WxPrompts prompts_;
  WxShellWindows* windows_ = nullptr;
};

// The start-up warning about reviews without sources opens above the maximised main
// window, centred on it, and is the active window; a file handed over by a later start
// meanwhile is taken at once, waits while the warning is open, and is opened once the
// user has answered it.
TEST_F(DesktopStart, TheStartUpWarningComesAboveTheMainWindowAndAFileHandedOverWaitsForIt) {
  const std::string withoutSources = dir_ + "/Senza fonti.CVQ";
  ASSERT_TRUE(WriteFileAtomic(withoutSources, ReviewWithoutSources("Senza fonti")));
  // A first start imports a review without sources (its manager closed at once).
  Run({withoutSources}, [&] {
    if (auto* manager = dynamic_cast<CManagerDlg*>(ModalDialogs::Top())) test::Press(manager, wxID_CANCEL);
    else if (Frame() && GetQueryIdByName("Senza fonti") > 0 && !ModalDialogs::Top()) Frame()->Close();
  });
  ASSERT_TRUE(Has(Names(dir_, true), "Senza fonti")) << "the review was not imported";

  const std::string later = dir_ + "/Da un altro avvio.CVQ";
  ASSERT_TRUE(WriteFileAtomic(later, ReviewFile("Da un altro avvio")));
  enum Step { kWarning, kManager, kDone } step = kWarning;
  bool warned = false, opened = false;
  Run({}, [&] {
    wxDialog* top = ModalDialogs::Top();
    if (step == kWarning && top && top->GetTitle() == "Attenzione" && top->IsShownOnScreen() && Frame()) {
      warned = true;
      const unsigned long dialog = test::XidOf(top), frame = test::XidOf(Frame());
      // Above its maximised window (the window manager may raise the window first:
      // the dialog comes back on top), centred on it, and active.
      EXPECT_TRUE(test::PumpUntil(
          [&] {
            return Frame()->IsMaximized() && test::StackingIndex(dialog) > test::StackingIndex(frame) &&
                   test::ActiveWindow() == dialog;
          },
          10000))
          << "the warning is not on top of the main window";
      test::PumpEvents(300);
      std::optional<test::ManagedWindow> d, f;
      for (const auto& w : test::StackedWindows()) {
        if (w.xid == dialog) d = w;
        if (w.xid == frame) f = w;
      }
      ASSERT_TRUE(d && f);
      EXPECT_NEAR(d->CentreX(), f->CentreX(), kCentreSlack);
      EXPECT_NEAR(d->CentreY(), f->CentreY(), kCentreSlack);
      EXPECT_GT(test::StackingIndex(dialog), test::StackingIndex(frame));
      Shot("desktop_startup_warning");
      // A later start hands a file over: it is taken at once and waits.
      int64_t answer = -9;
      std::thread second([&] {
        answer = SendChannelMessage(EndpointSocketPath(kMainEndpoint), {ChannelKind::kOpen, 0, 0, later}, 10s)
                     .value_or(-9);
      });
      EXPECT_TRUE(test::PumpUntil([&] { return answer != -9; }, 10000));
      second.join();
      EXPECT_EQ(answer, kOpenTaken);
      test::PumpEvents(300);
      EXPECT_LE(GetQueryIdByName("Da un altro avvio"), 0) << "opened while the warning was open";
      EXPECT_EQ(ModalDialogs::Top(), top);
      step = kManager;
      test::Press(top, wxID_CANCEL);
      return;
    }
    if (step == kManager) {
      if (auto* manager = dynamic_cast<CManagerDlg*>(top)) {
        opened = true;
        EXPECT_GT(GetQueryIdByName("Da un altro avvio"), 0);
        bool listed = false;
        for (long r = 0; r < manager->list->GetItemCount(); ++r)
          listed = listed || manager->list->GetItemText(r, 1) == "Da un altro avvio";
        EXPECT_TRUE(listed);
        step = kDone;
        test::Press(manager, wxID_CANCEL);
      }
      return;
    }
    if (step == kDone && !top && Frame()) Frame()->Close();
  });
  EXPECT_TRUE(warned) << "no warning at the start";
  EXPECT_TRUE(opened) << "the file handed over was never opened";
}

// The panes fill the main window, maximised and at smaller sizes, with the tree's
// width and the list's height kept and the article pane taking the rest; its buttons
// stay inside the window. Restored by the user, the window comes back at its normal
// size.
TEST_F(DesktopStart, ThePanesFillTheMainWindowAtEverySize) {
  enum Step { kMaximised, kRestored, kSmall, kMiddle, kMaximisedAgain, kDone } step = kMaximised;
  int treeWidth = 0, listHeight = 0, checked = 0;
  auto fills = [&](const char* shot) {
    CMainFrame* frame = Frame();
    PaneLayout& panes = frame->Panels();
    const wxSize client = frame->GetClientSize();
    EXPECT_EQ(panes.MainSplitter()->GetSize(), client) << shot;
    CNView* list = frame->GetListView();
    CNDescView* article = windows_->Panes() ? windows_->Panes()->DescView() : nullptr;
    ASSERT_TRUE(list && article) << shot;
    if (treeWidth == 0) treeWidth = panes.TreeWidth();
    if (listHeight == 0) listHeight = list->GetSize().y;
    EXPECT_EQ(panes.TreeWidth(), treeWidth) << shot;
    EXPECT_EQ(list->GetSize().y, listHeight) << shot;
    // The right column reaches the window's right edge, the article pane its bottom.
    const wxRect inside(frame->ClientToScreen(wxPoint(0, 0)), client);
    const wxRect pane = article->GetScreenRect();
    EXPECT_LE(std::abs(pane.GetRight() - inside.GetRight()), 4) << shot;
    EXPECT_LE(std::abs(pane.GetBottom() - inside.GetBottom()), 4) << shot;
    EXPECT_TRUE(inside.Contains(article->HighlightButton()->GetScreenRect())) << shot;
    Shot(shot);
    ++checked;
  };
  // The window manager may keep a few pixels for itself.
  auto settled = [&](wxSize size) {
    return test::PumpUntil(
        [&] {
          const wxSize now = Frame()->GetSize();
          return !Frame()->IsMaximized() && std::abs(now.x - size.x) <= 16 && std::abs(now.y - size.y) <= 16;
        },
        5000);
  };
  Run({}, [&] {
    CMainFrame* frame = Frame();
    if (!frame || !frame->IsShownOnScreen() || ModalDialogs::Top() || !frame->GetDescView()) return;
    switch (step) {
      case kMaximised:
        if (!frame->IsMaximized() || frame->GetSize().x < 1000) return;
        test::PumpEvents(300);
        fills("desktop_panes_maximised");
        // The user restores it with the title bar's button.
        test::SetManagedWindowMaximised(test::XidOf(frame), false);
        step = kRestored;
        return;
      case kRestored:
        // Restored, it comes back at its normal size, not at its least.
        EXPECT_TRUE(settled(frame->FromDIP(wxSize(1100, 760)))) << frame->GetSize().x << "x" << frame->GetSize().y;
        test::PumpEvents(200);
        fills("desktop_panes_restored");
        frame->SetSize(900, 600);
        step = kSmall;
        return;
      case kSmall:
        EXPECT_TRUE(settled(wxSize(900, 600)));
        test::PumpEvents(300);
        fills("desktop_panes_900x600");
        frame->SetSize(1200, 700);
        step = kMiddle;
        return;
      case kMiddle:
        EXPECT_TRUE(settled(wxSize(1200, 700)));
        test::PumpEvents(300);
        fills("desktop_panes_1200x700");
        frame->Maximize();
        step = kMaximisedAgain;
        return;
      case kMaximisedAgain:
        if (!frame->IsMaximized() || frame->GetSize().x < 1000) return;
        test::PumpEvents(300);
        fills("desktop_panes_maximised_again");
        step = kDone;
        frame->Close();
        return;
      case kDone: return;
    }
  });
  EXPECT_EQ(checked, 5);
}

// On a desktop whose panel takes the bottom of the screen, the main window brought back
// from maximised fits the work area whole, its status bar on the screen; the categories
// window that an earlier version kept at the screen's corner, 100 pixels wide, opens
// off the main window's menus and toolbar and as wide as its names need.
TEST_F(DesktopStart, TheRestoredWindowFitsTheWorkAreaAndTheCategoriesWindowLeavesTheMenusFree) {
  constexpr int kPanel = 120;
  GdkWindow* root = gdk_get_default_root_window();
  const int screenHeight = gdk_window_get_height(root);
  const unsigned long panel = test::AddBottomPanel(kPanel);
  struct PanelGone {
    unsigned long id;
    ~PanelGone() {
      test::RemoveBottomPanel(id);
      test::PumpEvents(300);
    }
  } gone{panel};
  ASSERT_TRUE(test::PumpUntil(
      [&] {
        const auto area = test::AnnouncedWorkArea();
        return area && area->y + area->height <= screenHeight - kPanel;
      },
      5000))
      << "the window manager keeps no room for the panel";
  const int workBottom = screenHeight - kPanel;
  WriteRegistryString(RegRoot::CurrentUser, kProductKey, "bShowCategories", "yes");
  const std::pair<const char*, uint32_t> corner[] = {
      {"categListLeft", 0}, {"categListTop", 0}, {"categListRight", 100}, {"categListBottom", 200}};
  for (const auto& [name, value] : corner) WriteRegistryDword(RegRoot::CurrentUser, kProductKey, name, value);

  enum Step { kMaximised, kRestored, kDone } step = kMaximised;
  bool categoriesChecked = false, restoredChecked = false;
  Run({}, [&] {
    CMainFrame* frame = Frame();
    if (!frame || !frame->IsShownOnScreen() || ModalDialogs::Top() || !frame->GetDescView()) return;
    switch (step) {
      case kMaximised: {
        CFloatCategory* categories = frame->CategoryWindow();
        if (!frame->IsMaximized() || !categories || !categories->IsShownOnScreen()) return;
        // The bars: from the top of the menu bar to the top of the panes, once the
        // window manager has placed the frame; the window is checked once it is off them.
        // Where the window is comes from the X server: the toolkit's own record of a
        // top-level window's place can lag behind the window manager's moves on a busy
        // machine (seen on two cores: still 0,0 after 8 s while the screen showed the
        // window below the bars).
        wxRect window, bars;
        auto look = [&] {
          window = categories->GetScreenRect();
          for (const test::ManagedWindow& w : test::StackedWindows())
            if (w.xid == test::XidOf(categories)) window = wxRect(w.x, w.y, w.width, w.height);
          const wxRect menus = frame->GetMenuBar()->GetScreenRect();
          const int panesTop = frame->Panels().MainSplitter()->GetScreenRect().GetTop();
          bars = wxRect(menus.GetLeft(), menus.GetTop(), menus.GetWidth(), panesTop - menus.GetTop());
          return !window.Intersects(bars) && window.width >= categories->WidthForNames();
        };
        test::PumpUntil(look, 8000);
        look();
        EXPECT_FALSE(window.Intersects(bars)) << "the categories window at " << window.x << "," << window.y << " "
                                              << window.width << "x" << window.height << " covers the bars "
                                              << bars.y << "-" << bars.GetBottom();
        EXPECT_GE(window.width, categories->WidthForNames()) << "the categories' names are cut";
        Shot("desktop_categories_window_from_corner");
        categoriesChecked = true;
        // The user restores the main window with the title bar's button.
        test::SetManagedWindowMaximised(test::XidOf(frame), false);
        step = kRestored;
        return;
      }
      case kRestored: {
        if (frame->IsMaximized()) return;
        // Placed by the window manager, then fitted: the whole window, title bar to
        // status bar, inside the work area.
        wxStatusBar* status = frame->GetStatusBar();
        ASSERT_NE(status, nullptr);
        const bool fits = test::PumpUntil(
            [&] {
              const auto managed = test::FindManagedWindow(std::string(frame->GetTitle().utf8_str()));
              return managed && managed->y > 0 && managed->y + managed->height <= workBottom &&
                     status->GetScreenRect().GetBottom() < workBottom;
            },
            5000);
        const auto managed = test::FindManagedWindow(std::string(frame->GetTitle().utf8_str()));
        ASSERT_TRUE(managed.has_value());
        EXPECT_TRUE(fits) << "the restored window reaches " << managed->y + managed->height
                          << " (its status bar " << status->GetScreenRect().GetBottom()
                          << "), the work area ends at " << workBottom;
        Shot("desktop_restored_over_a_panel");
        restoredChecked = true;
        step = kDone;
        frame->Close();
        return;
      }
      case kDone: return;
    }
  });
  EXPECT_TRUE(categoriesChecked) << "the categories window never came up";
  EXPECT_TRUE(restoredChecked) << "the window was never restored";
}

// A filter deleted in Gestione Filtri through its question (a message box the window
// manager activates and, once answered, gives the activation back to the manager):
// the manager keeps the keys although the button that had them went disabled with the
// rows, and Escape closes it; the categories window does not come up over it meanwhile.
TEST_F(DesktopStart, TheFilterManagerKeepsItsKeysAfterADeletion) {
  const std::string file = dir_ + "/Da eliminare.cvf";
  ASSERT_TRUE(WriteFileAtomic(file, FilterFile("Da eliminare")));
  WriteRegistryString(RegRoot::CurrentUser, kProductKey, "bShowCategories", "yes");
  enum Step { kManager, kBack, kEscaped, kDone } step = kManager;
  bool deleted = false, closedByEscape = false, categoriesOver = false;
  unsigned long manager = 0;
  int waited = 0;
  Run({file}, [&] {
    wxDialog* top = ModalDialogs::Top();
    auto* dialog = dynamic_cast<CManagerDlg*>(top);
    if (Frame() && Frame()->CategoryWindow() && Frame()->CategoryWindow()->IsShown() && dialog)
      categoriesOver = true;
    switch (step) {
      case kManager: {
        if (!dialog || !dialog->IsShownOnScreen() || test::ActiveWindow() != test::XidOf(dialog)) return;
        manager = test::XidOf(dialog);
        long row = -1;
        for (long r = 0; r < dialog->list->GetItemCount(); ++r)
          if (dialog->list->GetItemText(r, 0).Trim(false) == "Da eliminare") row = r;
        ASSERT_GE(row, 0) << "the imported filter is not listed";
        dialog->list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                                   wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        // "Elimina" clicked: the button takes the keys, the question is answered Sì.
        wxWindow* button = dialog->FindWindow(CManagerDlg::kIdDelete);
        button->SetFocus();
        test::PumpEvents(100);
        NativeBoxAnswer yes(GTK_RESPONSE_YES, "");
        test::Press(dialog, CManagerDlg::kIdDelete);
        deleted = yes.Done();
        step = kBack;
        return;
      }
      case kBack:
        // The window manager gives the activation back to the manager.
        if (test::ActiveWindow() != manager && ++waited < 50) return;
        test::PumpEvents(300);
        Shot("desktop_filter_manager_after_delete");
        wxUIActionSimulator().Char(WXK_ESCAPE);
        waited = 0;
        step = kEscaped;
        return;
      case kEscaped:
        if (!dialog) {
          closedByEscape = true;
          step = kDone;
        } else if (++waited > 30) {
          test::Press(dialog, wxID_CANCEL);
          step = kDone;
        }
        return;
      case kDone:
        if (!top && Frame()) Frame()->Close();
        return;
    }
  });
  EXPECT_TRUE(deleted) << "the deletion was not asked for";
  EXPECT_FALSE(Has(Names(dir_, false), "Da eliminare"));
  EXPECT_TRUE(closedByEscape) << "Escape did nothing after the deletion";
  EXPECT_FALSE(categoriesOver) << "the categories window came up over the manager";
}

}  // namespace
}  // namespace cv
