// The program read by a screen reader: the windowed program runs as a process of its
// own with the toolkit's accessibility bridge on, on an accessibility bus of the
// test's own, while an accessibility client (tests/tools/a11y_reader.cpp) reads its
// windows as a screen reader does, following every event and walking the whole
// accessible tree. The program is walked as a user would: the tree and the list by
// keys, every menu of the menu bar, every page of Opzioni, and every page of a
// review's sheet, closed with OK (a Tab into each page, as a keyboard user goes); then
// Esci. Whatever the toolkit writes on standard error meanwhile is kept: no CRITICAL
// line (a call on an object that is gone or of the wrong kind, which a screen-reader
// user may meet as a crash) may be among it.
#include <execinfo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/uiaction.h>
#include <wx/wx.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "app/main_commands.h"
#include "app/option_pages.h"
#include "app/options_model.h"
#include "app/run_controller.h"
#include "app/ui/main_frame.h"
#include "app/ui/modal_watch.h"
#include "app/ui/options_dlg.h"
#include "app/ui/shell_app.h"
#include "panes/ui/list_view.h"
#include "panes/ui/tree_view.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/local_channel.h"
#include "reviews/query_cache.h"
#include "reviews/ui/query_sheet.h"
#include "run_tables.h"
#include "spawn_program.h"
#include "store/cb_data.h"
#include "store/clock.h"
#include "driven_program.h"
#include "x_desktop.h"

extern char** environ;

namespace cv::test {
namespace {

constexpr int kArticles = 40;
constexpr char kReview[] = "Economia";

int64_t TestNow() { return FromLocalTime(2026, 3, 10, 12, 0, 0); }

// ---- the walked program (a child process) ----

// The user's walk through the windows, a step at a time on the program's own loop;
// each step waits for the window it needs.
class Walker {
 public:
  explicit Walker(std::string status) : status_(std::move(status)) { g_timeout_add(150, &Walker::Tick, this); }

 private:
  static gboolean Tick(gpointer data) { return static_cast<Walker*>(data)->Step() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE; }
  void Next(int step) {
    step_ = step;
    count_ = 0;
    since_ = std::chrono::steady_clock::now();
    Status(status_, "step " + std::to_string(step));
  }
  bool Waited(int seconds) const { return std::chrono::steady_clock::now() - since_ > std::chrono::seconds(seconds); }

  bool Step() {
    // A step at a time a user would take, so that the reader keeps up with the events.
    if (++ticks_ % 4 != 0) return true;
    auto* frame = ShownTopLevel<CMainFrame>();
    CNListView* list = frame ? FindChild<CNListView>(frame) : nullptr;
    CNTreeView* tree = frame ? FindChild<CNTreeView>(frame) : nullptr;
    wxUIActionSimulator keys;
    switch (step_) {
      case 0:  // the main window; the review chosen in the tree, its articles in the list
        if (frame && tree && list) {
          const wxTreeItemId review = tree->FindReviewItem(GetQueryIdByName(kReview));
          if (review.IsOk()) {
            frame->Raise();
            tree->Tree()->SetFocus();
            tree->Tree()->SelectItem(review);
            Next(1);
          }
        } else if (Waited(60)) {
          Stuck(status_, "the main window did not come up");
        }
        return true;
      case 1:  // down the list by keys, the article pane following
        if (list->ItemCount() < kArticles) {
          if (Waited(30)) Stuck(status_, "the review's articles were not listed");
          return true;
        }
        if (count_ == 0) list->ListCtrl()->SetFocus();
        if (++count_ <= 12) keys.Char(WXK_DOWN);
        else Next(2);
        return true;
      case 2:  // every menu of the menu bar, from the first to the last, by keys
        if (count_ == 0) keys.Char(WXK_F10);
        else if (count_ <= 6) keys.Char(WXK_RIGHT);
        else if (count_ == 7) keys.Char(WXK_ESCAPE);
        else if (count_ == 8) keys.Char(WXK_ESCAPE);
        else Next(3);
        ++count_;
        return true;
      case 3:  // Opzioni, every page, and Tab into each as a keyboard user goes
        wxTheApp->CallAfter([frame] { frame->RunCommand(kCmdOptions); });
        Next(4);
        return true;
      case 4:
        if (auto* options = dynamic_cast<OptionsDialog*>(ModalDialogs::Top())) {
          if (count_ < 2 * kPageCount) {
            if (count_ % 2 == 0) options->SelectPage(count_ / 2);
            else keys.Char(WXK_TAB);
            ++count_;
          } else {
            options->EndModal(wxID_CANCEL);
            Next(5);
          }
        } else if (Waited(30)) {
          Stuck(status_, "Opzioni did not open");
        }
        return true;
      case 5:  // the review's sheet, every page (a Tab into each), then OK
        if (ModalDialogs::Top()) return true;
        tree->Tree()->SetFocus();
        tree->Tree()->SelectItem(tree->FindReviewItem(GetQueryIdByName(kReview)));
        wxTheApp->CallAfter([frame] { frame->RunCommand(kCmdProperties); });
        Next(6);
        return true;
      case 6:
        if (auto* sheet = dynamic_cast<CQuerySheet*>(ModalDialogs::Top())) {
          if (count_ < 2 * (kPageRss + 1)) {
            if (count_ % 2 == 0) sheet->ShowPage(count_ / 2);
            else keys.Char(WXK_TAB);
            ++count_;
          } else if (count_++ == 2 * (kPageRss + 1)) {
            // The review searches one section, as OK asks once Sezioni was shown.
            sheet->ShowPage(kPageSezioni);
            wxListCtrl* sections = sheet->sections->list;
            sections->CheckItem(0, true);
            wxListEvent checked(wxEVT_LIST_ITEM_CHECKED, sections->GetId());
            checked.SetEventObject(sections);
            checked.m_itemIndex = 0;
            sections->GetEventHandler()->ProcessEvent(checked);
          } else {
            wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
            ok.SetEventObject(sheet->FindWindow(wxID_OK));
            sheet->FindWindow(wxID_OK)->GetEventHandler()->ProcessEvent(ok);
            Next(7);
          }
        } else if (Waited(30)) {
          Stuck(status_, "the review's sheet did not open");
        }
        return true;
      case 7:  // the main window again for a moment, then Esci
        if (ModalDialogs::Top()) {
          if (Waited(30)) Stuck(status_, "the sheet did not close with OK");
          return true;
        }
        if (++count_ < 10) return true;
        Status(status_, "walked");
        frame->RunCommand(kCmdExit);
        return false;
    }
    return false;
  }

  std::string status_;
  int step_ = 0, count_ = 0, ticks_ = 0;
  std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();
};

// With CV_A11Y_STACK set, each CRITICAL of the toolkit is followed by the stack that
// made it (to find its cause).
void LogWithStack(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  g_log_default_handler(domain, level, message, nullptr);
  if (level & G_LOG_LEVEL_CRITICAL) {
    void* frames[40];
    backtrace_symbols_fd(frames, backtrace(frames, 40), 2);
  }
}

int WalkProgram(char** argv) {
  const std::string status = argv[2];
  if (std::getenv("CV_A11Y_STACK")) g_log_set_default_handler(LogWithStack, nullptr);
  SetClock([] { return TestNow(); });
  InstallDownloadRunController();
  Walker walker(status);
  char* programArgv[] = {argv[0], nullptr};
  const int code = RunWindowedProcess(ParseCommandLine({"-DATA=" + std::string(argv[3])}), 1, programArgv);
  Status(status, "ended " + std::to_string(code));
  return code;
}

// ---- the test ----

// An accessibility bus of the test's own (the bus a desktop's accessibility launcher
// starts), on which the registry of the accessible applications starts when asked for;
// the daemon and what it started end with the object.
class AccessibilityBus {
 public:
  explicit AccessibilityBus(const std::string& dir) {
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0) return;
    address_ = "unix:path=" + dir + "a11y-bus";
    const std::string conf = dir + "a11y.conf";
    WriteFileAtomic(conf,
                    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                    "<busconfig><type>accessibility</type>"
                    "<servicedir>/usr/share/dbus-1/accessibility-services</servicedir>"
                    "<listen>" + address_ + "</listen><auth>EXTERNAL</auth>"
                    "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                    "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    // A process group of its own, so that the registry it starts ends with it.
    ::setenv("AT_SPI_BUS_ADDRESS", address_.c_str(), 1);
    pipe_ = ::popen(("exec setsid /usr/bin/dbus-daemon --config-file=" + conf +
                     " --nofork --print-pid=1 2>/dev/null").c_str(),
                    "r");
    ::unsetenv("AT_SPI_BUS_ADDRESS");
    char line[64];
    if (pipe_ && std::fgets(line, sizeof line, pipe_)) pid_ = std::atoi(line);
    if (pid_ <= 0) address_.clear();
  }
  ~AccessibilityBus() {
    if (pid_ > 0) ::kill(-pid_, SIGTERM);
    if (pipe_) ::pclose(pipe_);
  }
  const std::string& Address() const { return address_; }

 private:
  FILE* pipe_ = nullptr;
  std::string address_;
  int pid_ = 0;
};

class ScreenReader : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = PrivateTempFolder() + "accessibility/";
    std::filesystem::remove_all(dir_);
    ASSERT_TRUE(MakeDirs(dir_ + "data"));
    const std::string data = dir_ + "data/";
    ASSERT_TRUE(WriteFileAtomic(data + "Papers.cfg",
                                ReadWholeFile(std::string(CV_FIXTURES_DIR) + "/sources/Papers.cfg").value_or("")));
    ASSERT_TRUE(testing::MakeRunReviews(data, {{kReview, "borsa"}, {"Cultura e spettacoli", "teatro"}}, {10, 11}));
    CCBData db(data);
    db.compactOnClose = false;
    CCBArticle& a = db.articles;
    ASSERT_TRUE(a.Open(0));
    for (int i = 0; i < kArticles; ++i) {
      ASSERT_TRUE(a.AddNew());
      a.reviewId = 1;
      a.date = TestNow() - 60 * i;
      a.artDate = a.date;
      a.title = "Notizia di borsa numero " + std::to_string(i);
      a.url = "https://news.example/" + std::to_string(i);
      a.source = i % 2 ? "La Stampa" : "Il Sole";
      a.section = "Economia";
      a.text = "<html><body><p>Il testo della notizia " + std::to_string(i) + ".</p></body></html>";
      ASSERT_TRUE(a.Update());
    }
    a.Close();
    std::string why;
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr) && EnsureWindowManager(&why)) << why;
    // An agent that is there and answers, so that the program starts none.
    agent_ = ChannelServer::Start(EndpointSocketPath(kAgentEndpoint),
                                  [](const ChannelMessage&, ChannelServer::Reply reply) { reply(0); });
    ASSERT_NE(agent_, nullptr);
  }
  void TearDown() override { StopWindowManager(); }

  std::string dir_;
  std::unique_ptr<ChannelServer> agent_;
};

// Ends the reader: SIGTERM, on which it prints what it read once the read it is in is
// answered; one still there after 30 s (waiting on an answer that never comes) is
// killed. Its exit code, -1 when killed.
int StopReader(pid_t reader) {
  ::kill(reader, SIGTERM);
  int status = 0;
  for (int i = 0; i < 300; ++i) {
    if (::waitpid(reader, &status, WNOHANG) == reader) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::kill(reader, SIGKILL);
  ::waitpid(reader, nullptr, 0);
  return -1;
}

// Every line of `text` that holds `word`.
std::vector<std::string> LinesWith(const std::string& text, const std::string& word) {
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(word) != std::string::npos) found.push_back(line);
  return found;
}

TEST_F(ScreenReader, AWalkOfTheWindowsReadByAScreenReaderWritesNoCriticalLine) {
  AccessibilityBus bus(dir_);
  ASSERT_FALSE(bus.Address().empty()) << "no accessibility bus (dbus-daemon)";
  char self[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::string status = dir_ + "status.txt", errors = dir_ + "program-stderr.txt";
  const std::vector<std::pair<std::string, std::string>> bridgeOn = {
      {"AT_SPI_BUS_ADDRESS", bus.Address()}, {"NO_AT_BRIDGE", ""}, {"DBUS_SESSION_BUS_ADDRESS", ""}};
  const pid_t program = SpawnProgram(self, {"--walk-program", status, dir_ + "data"}, bridgeOn, errors);
  ASSERT_GT(program, 0);
  const pid_t reader = SpawnProgram(CV_A11Y_READER, {std::to_string(program)}, bridgeOn, dir_ + "reader-stderr.txt",
                                    false, dir_ + "reader.txt");
  ASSERT_GT(reader, 0);
  int exitStatus = -1;
  for (int i = 0; i < 3000 && ::waitpid(program, &exitStatus, WNOHANG) != program; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (!WIFEXITED(exitStatus)) {
    ::kill(program, SIGKILL);
    ::waitpid(program, nullptr, 0);
  }
  const int readerCode = StopReader(reader);
  // CV_A11Y_KEEP=<folder> keeps the program's standard error (with CV_A11Y_STACK, the
  // stack of each CRITICAL), the reader's output and the walk's steps for a look
  // afterwards.
  if (const char* keep = std::getenv("CV_A11Y_KEEP"))
    for (const char* file : {"program-stderr.txt", "reader-stderr.txt", "reader.txt", "status.txt"})
      WriteFileAtomic(std::string(keep) + "/" + file, ReadWholeFile(dir_ + file).value_or(""));
  const std::string walked = ReadWholeFile(status).value_or("");
  const std::string written = ReadWholeFile(errors).value_or("");
  const std::string read = ReadWholeFile(dir_ + "reader.txt").value_or("");
  EXPECT_TRUE(WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0) << walked;
  EXPECT_NE(walked.find("walked"), std::string::npos) << walked;
  // The reader read the program: its application, events and objects.
  EXPECT_EQ(readerCode, 0) << ReadWholeFile(dir_ + "reader-stderr.txt").value_or("");
  unsigned applications = 0;
  long events = 0, objects = 0;
  const size_t at = read.find("applications ");
  ASSERT_NE(at, std::string::npos) << read;
  std::sscanf(read.c_str() + at, "applications %u events %ld objects %ld", &applications, &events, &objects);
  EXPECT_EQ(applications, 1u) << read;
  EXPECT_GT(events, 100) << read;
  EXPECT_GT(objects, 1000) << read;
  std::map<std::string, int> kinds;
  for (const std::string& line : LinesWith(written, "CRITICAL")) {
    // "(program:pid): Gtk-CRITICAL **: hh:mm:ss.mmm: function: assertion ..."
    const size_t from = line.find(": ", line.find("**: ") + 4);
    ++kinds[line.substr(from == std::string::npos ? 0 : from + 2, 70)];
  }
  std::string summary;
  for (const auto& [kind, n] : kinds) summary += std::to_string(n) + " x " + kind + "\n";
  EXPECT_TRUE(kinds.empty()) << "CRITICAL lines on standard error:\n" << summary;
  std::printf("the screen reader read %s", read.substr(at).c_str());
}

}  // namespace
}  // namespace cv::test

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--walk-program") return cv::test::WalkProgram(argv);
  cv::test::UsePrivateProgramHome("accessibility-home");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
