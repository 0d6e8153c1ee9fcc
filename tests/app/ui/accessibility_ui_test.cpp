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
#include <optional>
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

// The main window up with its review in the tree, chosen there as a user chooses it;
// false while the window or the review is not there yet.
bool ChooseTheReview(CMainFrame* frame, CNTreeView* tree, CNListView* list) {
  if (!frame || !tree || !list) return false;
  const wxTreeItemId review = tree->FindReviewItem(GetQueryIdByName(kReview));
  if (!review.IsOk()) return false;
  frame->Raise();
  tree->Tree()->SetFocus();
  tree->Tree()->SelectItem(review);
  return true;
}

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
        if (ChooseTheReview(frame, tree, list)) Next(1);
        else if (Waited(60)) Stuck(status_, "the main window did not come up");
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

// What the reader has heard so far (its output file): whether a "heard list" line of
// the role (any, when empty) names a row with `row` in it and, when `selected` is given,
// a selected row with that in it; whether a "heard combo" line has exactly `name`.
bool ReaderHeardRow(const std::string& readerOut, const std::string& role, const std::string& row,
                    const std::string& selected = "") {
  std::istringstream in(ReadWholeFile(readerOut).value_or(""));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("heard list " + role, 0) != 0) continue;
    const size_t picked = line.rfind(" selected:");
    if (picked == std::string::npos) continue;
    const std::string rows = line.substr(0, picked), chosen = line.substr(picked);
    if (rows.find(row) == std::string::npos) continue;
    if (selected.empty() || chosen.find(selected) != std::string::npos) return true;
  }
  return false;
}

bool ReaderHeardCombo(const std::string& readerOut, const std::string& name) {
  return ReadWholeFile(readerOut).value_or("").find("heard combo \"" + name + "\"\n") != std::string::npos;
}

// How many walks of the whole tree the reader has made.
int ReaderWalks(const std::string& readerOut) {
  std::istringstream in(ReadWholeFile(readerOut).value_or(""));
  int n = 0;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("heard walk ", 0) == 0) ++n;
  return n;
}

// How many windows of the role the reader has read as they came up.
int ReaderHeardWindows(const std::string& readerOut, const std::string& role) {
  std::istringstream in(ReadWholeFile(readerOut).value_or(""));
  int n = 0;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("heard window ", 0) == 0 && line.size() > role.size() &&
        line.compare(line.size() - role.size(), role.size(), role) == 0)
      ++n;
  return n;
}

GtkWindow* OpenNativeBox() {
  GtkWindow* box = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next)
    if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) box = GTK_WINDOW(l->data);
  g_list_free(all);
  return box;
}

// The walk of a screen-reader user through the lists and trees, with a message box read
// and closed on the way: the review tree and the article list by keys; the review's
// sheet, its Fonti and Sezioni lists, OK with no section (the box that says so, read
// by the reader and closed with Enter), a section ticked and OK; Opzioni, its page tree,
// the font combos of "Funzioni generali" and the reviews' list of "Rassegne"; Esci.
// At each list the walk waits until the reader has heard its rows (and the row
// selected); a list not heard within kHeardWithin seconds is written to the status
// file as "not heard: <list>" and the walk goes on. The limit only ends a wait that
// would never end: a reader on a busy machine takes tens of seconds for a walk of
// the whole tree.
class ListsWalker {
 public:
  static constexpr int kHeardWithin = 90;

  ListsWalker(std::string status, std::string readerOut) : status_(std::move(status)), reader_(std::move(readerOut)) {
    g_timeout_add(150, &ListsWalker::Tick, this);
  }

 private:
  static gboolean Tick(gpointer data) { return static_cast<ListsWalker*>(data)->Step() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE; }
  void Next(int step) {
    step_ = step;
    count_ = 0;
    since_ = std::chrono::steady_clock::now();
    Status(status_, "step " + std::to_string(step));
  }
  bool Waited(int seconds) const { return std::chrono::steady_clock::now() - since_ > std::chrono::seconds(seconds); }
  // Waits for the reader to have heard `what`; true once heard, or once given up.
  bool Heard(bool heard, const std::string& what) {
    if (heard) return true;
    if (!Waited(kHeardWithin)) return false;
    Status(status_, "not heard: " + what);
    return true;
  }

  bool Step() {
    if (++ticks_ % 2 != 0) return true;
    auto* frame = ShownTopLevel<CMainFrame>();
    CNListView* list = frame ? FindChild<CNListView>(frame) : nullptr;
    CNTreeView* tree = frame ? FindChild<CNTreeView>(frame) : nullptr;
    wxUIActionSimulator keys;
    switch (step_) {
      case 0:  // the main window; the review chosen in the tree by a user
        if (ChooseTheReview(frame, tree, list)) Next(1);
        else if (Waited(60)) Stuck(status_, "the main window did not come up");
        return true;
      case 1:
        if (Heard(ReaderHeardRow(reader_, "", "Cultura e spettacoli", kReview), "the review tree")) Next(2);
        return true;
      case 2:  // the article list, a row down
        if (list->ItemCount() < kArticles) {
          if (Waited(30)) Stuck(status_, "the review's articles were not listed");
          return true;
        }
        if (count_++ == 0) {
          list->ListCtrl()->SetFocus();
          keys.Char(WXK_DOWN);
        }
        if (Heard(ReaderHeardRow(reader_, "", "Notizia di borsa", "Notizia di borsa"), "the article list")) Next(3);
        return true;
      case 3:  // the review's sheet: Fonti, with a Tab into its list
        tree->Tree()->SetFocus();
        wxTheApp->CallAfter([frame] { frame->RunCommand(kCmdProperties); });
        Next(4);
        return true;
      case 4:
        if (auto* sheet = dynamic_cast<CQuerySheet*>(ModalDialogs::Top())) {
          if (count_++ == 0) {
            sheet->ShowPage(kPageFonti);
            sheet->papers->list->SetFocus();
            keys.Char(WXK_DOWN);
          }
          if (Heard(ReaderHeardRow(reader_, "", "La Voce", "Il Giornale"), "the sheet's Fonti list")) Next(5);
        } else if (Waited(30)) {
          Stuck(status_, "the review's sheet did not open");
        }
        return true;
      case 5: {  // Sezioni
        auto* sheet = dynamic_cast<CQuerySheet*>(ModalDialogs::Top());
        if (!sheet) Stuck(status_, "the sheet went");
        if (count_++ == 0) {
          sheet->ShowPage(kPageSezioni);
          sheet->sections->list->SetFocus();
          keys.Char(WXK_DOWN);
        }
        if (Heard(ReaderHeardRow(reader_, "", "Politica", "Economia"), "the sheet's Sezioni list")) Next(6);
        return true;
      }
      case 6: {  // OK with no section: the box that says so comes up
        auto* sheet = dynamic_cast<CQuerySheet*>(ModalDialogs::Top());
        if (!sheet) Stuck(status_, "the sheet went");
        boxesBefore_ = ReaderHeardWindows(reader_, "alert");
        wxTheApp->CallAfter([sheet] {
          wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
          ok.SetEventObject(sheet->FindWindow(wxID_OK));
          sheet->FindWindow(wxID_OK)->GetEventHandler()->ProcessEvent(ok);
        });
        Next(7);
        return true;
      }
      case 7:  // the box, read by the reader, then closed with Enter as a user does
        if (GtkWindow* box = OpenNativeBox()) {
          if (!gtk_window_is_active(box)) {
            gtk_window_present(box);
            return true;
          }
          // Read as it came up, and then in a whole walk of the screen (its texts and
          // buttons), as a screen reader reads a box to the user.
          if (walksAtBox_ < 0 && ReaderHeardWindows(reader_, "alert") > boxesBefore_) walksAtBox_ = ReaderWalks(reader_);
          const bool read = walksAtBox_ >= 0 && ReaderWalks(reader_) > walksAtBox_ + 1;
          if (read || Waited(kHeardWithin)) {
            if (!read && count_ == 0) Status(status_, "not heard: the message box");
            if (count_++ % 20 == 0) keys.Char(WXK_RETURN);
          }
        } else if (count_ > 0) {
          Next(8);
        } else if (Waited(30)) {
          Stuck(status_, "OK with no section showed no box");
        }
        return true;
      case 8:  // back in the sheet: a section ticked, then OK
        if (auto* sheet = dynamic_cast<CQuerySheet*>(ModalDialogs::Top())) {
          if (count_++ == 0) {
            wxListCtrl* sections = sheet->sections->list;
            sections->CheckItem(0, true);
            wxListEvent checked(wxEVT_LIST_ITEM_CHECKED, sections->GetId());
            checked.SetEventObject(sections);
            checked.m_itemIndex = 0;
            sections->GetEventHandler()->ProcessEvent(checked);
            return true;
          }
          wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
          ok.SetEventObject(sheet->FindWindow(wxID_OK));
          sheet->FindWindow(wxID_OK)->GetEventHandler()->ProcessEvent(ok);
          Next(9);
        } else if (Waited(30)) {
          Stuck(status_, "the sheet was not there after the box");
        }
        return true;
      case 9:  // Opzioni: the page tree and the font combos
        if (ModalDialogs::Top()) {
          if (Waited(30)) Stuck(status_, "the sheet did not close with OK");
          return true;
        }
        wxTheApp->CallAfter([frame] { frame->RunCommand(kCmdOptions); });
        Next(10);
        return true;
      case 10:
        if (auto* options = dynamic_cast<OptionsDialog*>(ModalDialogs::Top())) {
          if (count_++ == 0) options->Tree()->SetFocus();
          if (Heard(ReaderHeardRow(reader_, "", "Pubblicazione", "Funzioni generali"), "the page tree of Opzioni") &&
              Heard(ReaderHeardCombo(reader_, "Tipo carattere:") && ReaderHeardCombo(reader_, "Dimensione:"),
                    "the font combos of Funzioni generali"))
            Next(11);
        } else if (Waited(30)) {
          Stuck(status_, "Opzioni did not open");
        }
        return true;
      case 11: {  // Classificazione automatica > Rassegne: the reviews' list
        auto* options = dynamic_cast<OptionsDialog*>(ModalDialogs::Top());
        if (!options) Stuck(status_, "Opzioni went");
        if (count_++ == 0) {
          options->SelectPage(kPageClassQuery);
          keys.Char(WXK_TAB);
        }
        if (Heard(ReaderHeardRow(reader_, "table", "Cultura e spettacoli"), "the reviews' list of Rassegne")) {
          options->EndModal(wxID_CANCEL);
          Next(12);
        }
        return true;
      }
      case 12:  // the main window again, then Esci
        if (ModalDialogs::Top()) {
          if (Waited(30)) Stuck(status_, "Opzioni did not close");
          return true;
        }
        if (++count_ < 6) return true;
        Status(status_, "walked");
        frame->RunCommand(kCmdExit);
        return false;
    }
    return false;
  }

  std::string status_, reader_;
  int step_ = 0, count_ = 0, ticks_ = 0, boxesBefore_ = 0, walksAtBox_ = -1;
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

int WalkProgram(int argc, char** argv) {
  const std::string status = argv[2];
  if (std::getenv("CV_A11Y_STACK")) g_log_set_default_handler(LogWithStack, nullptr);
  SetClock([] { return TestNow(); });
  InstallDownloadRunController();
  std::optional<Walker> walker;
  std::optional<ListsWalker> listsWalker;
  if (argc >= 5) listsWalker.emplace(status, argv[4]);
  else walker.emplace(status);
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

class ScreenReaderWorld : public ::testing::Test {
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

// What a walk left: the program's exit, its steps, its standard error, and what the
// reader read.
struct WalkRecord {
  int exitStatus = -1;
  int readerCode = -1;
  std::string walked, written, read, readerErrors;
};

// The CRITICAL lines among `written`, counted by kind.
std::string CriticalSummary(const std::string& written) {
  std::map<std::string, int> kinds;
  for (const std::string& line : LinesWith(written, "CRITICAL")) {
    // "(program:pid): Gtk-CRITICAL **: hh:mm:ss.mmm: function: assertion ..."
    const size_t from = line.find(": ", line.find("**: ") + 4);
    ++kinds[line.substr(from == std::string::npos ? 0 : from + 2, 70)];
  }
  std::string summary;
  for (const auto& [kind, n] : kinds) summary += std::to_string(n) + " x " + kind + "\n";
  return summary;
}

class ScreenReader : public ScreenReaderWorld {
 protected:
  // The program walked (with the walk of ListsWalker when `lists` is set) while the
  // reader reads it, on an accessibility bus of the test's own.
  WalkRecord Walk(bool lists) {
    WalkRecord r;
    AccessibilityBus bus(dir_);
    EXPECT_FALSE(bus.Address().empty()) << "no accessibility bus (dbus-daemon)";
    if (bus.Address().empty()) return r;
    char self[4096] = {};
    EXPECT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string status = dir_ + "status.txt", errors = dir_ + "program-stderr.txt",
                      readerOut = dir_ + "reader.txt";
    const std::vector<std::pair<std::string, std::string>> bridgeOn = {
        {"AT_SPI_BUS_ADDRESS", bus.Address()}, {"NO_AT_BRIDGE", ""}, {"DBUS_SESSION_BUS_ADDRESS", ""}};
    std::vector<std::string> walkArgs = {"--walk-program", status, dir_ + "data"};
    if (lists) walkArgs.push_back(readerOut);
    const pid_t program = SpawnProgram(self, walkArgs, bridgeOn, errors);
    EXPECT_GT(program, 0);
    if (program <= 0) return r;
    const pid_t reader = SpawnProgram(CV_A11Y_READER, {std::to_string(program)}, bridgeOn,
                                      dir_ + "reader-stderr.txt", false, readerOut);
    EXPECT_GT(reader, 0);
    // A walk ends by itself (each of its waits has its own limit); this only ends a
    // program that hangs, within ctest's limit for the two walks.
    for (int i = 0; i < 4200 && ::waitpid(program, &r.exitStatus, WNOHANG) != program; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!WIFEXITED(r.exitStatus)) {
      ::kill(program, SIGKILL);
      ::waitpid(program, nullptr, 0);
    }
    r.readerCode = reader > 0 ? StopReader(reader) : -1;
    // CV_A11Y_KEEP=<folder> keeps the program's standard error (with CV_A11Y_STACK, the
    // stack of each CRITICAL), the reader's output and the walk's steps for a look
    // afterwards.
    if (const char* keep = std::getenv("CV_A11Y_KEEP"))
      for (const char* file : {"program-stderr.txt", "reader-stderr.txt", "reader.txt", "status.txt"})
        WriteFileAtomic(std::string(keep) + "/" + file, ReadWholeFile(dir_ + file).value_or(""));
    r.walked = ReadWholeFile(status).value_or("");
    r.written = ReadWholeFile(errors).value_or("");
    r.read = ReadWholeFile(readerOut).value_or("");
    r.readerErrors = ReadWholeFile(dir_ + "reader-stderr.txt").value_or("");
    return r;
  }

  // The walk ended with Esci, and the reader read the program: its application, events
  // and objects.
  void ExpectWalkedAndRead(const WalkRecord& r) {
    EXPECT_TRUE(WIFEXITED(r.exitStatus) && WEXITSTATUS(r.exitStatus) == 0) << r.walked;
    EXPECT_NE(r.walked.find("walked"), std::string::npos) << r.walked;
    EXPECT_EQ(r.readerCode, 0) << r.readerErrors;
    unsigned applications = 0;
    long events = 0, objects = 0;
    const size_t at = r.read.find("applications ");
    ASSERT_NE(at, std::string::npos) << r.read;
    std::sscanf(r.read.c_str() + at, "applications %u events %ld objects %ld", &applications, &events, &objects);
    EXPECT_EQ(applications, 1u) << r.read;
    EXPECT_GT(events, 100) << r.read;
    EXPECT_GT(objects, 1000) << r.read;
    std::printf("the screen reader read %s", r.read.substr(at).c_str());
  }
};

TEST_F(ScreenReader, AWalkOfTheWindowsReadByAScreenReaderWritesNoCriticalLine) {
  const WalkRecord r = Walk(false);
  ExpectWalkedAndRead(r);
  const std::string critical = CriticalSummary(r.written);
  EXPECT_TRUE(critical.empty()) << "CRITICAL lines on standard error:\n" << critical;
}

// A screen-reader user hears the rows of every list and tree the walk meets, with the
// row selected (the review tree, the article list, the sheet's Fonti and Sezioni, the
// page tree of Opzioni, the reviews' list of Rassegne) and the names of the font
// combos; a message box read by the reader and closed leaves no CRITICAL line behind
// as the walk goes on.
TEST_F(ScreenReader, EveryListReadsItsRowsAndABoxReadAndClosedLeavesNoCriticalLine) {
  const WalkRecord r = Walk(true);
  ExpectWalkedAndRead(r);
  EXPECT_EQ(r.walked.find("not heard"), std::string::npos) << r.walked;
  EXPECT_NE(r.walked.find("step 8"), std::string::npos) << "the box was not closed: " << r.walked;
  const std::string critical = CriticalSummary(r.written);
  EXPECT_TRUE(critical.empty()) << "CRITICAL lines on standard error:\n" << critical;
}

}  // namespace
}  // namespace cv::test

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--walk-program") return cv::test::WalkProgram(argc, argv);
  cv::test::UsePrivateProgramHome("accessibility-home");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
