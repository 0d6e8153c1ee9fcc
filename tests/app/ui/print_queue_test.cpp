// Printing through the real print path to printer queues of a print server the test
// runs for itself: a CUPS scheduler in a private folder, listening on a socket there,
// with two queues that keep what they are sent ("altra", the default one, and
// "scelta"). The program itself runs as a process of its own (the windowed program's
// start, main window and main loop) driven from inside as a user would: three rows of
// the list printed to "scelta" on Letter paper, then the review of the tree's filter
// printed to "scelta" on A3 landscape, each through the print dialog; Ctrl+Q while the
// review prints, answered "wait" (No): the program ends by itself once it is printed.
//
// Checked: one job per print, on the chosen queue and none on the other; every page
// of each job, in order; the header and footer of the page setup on each page; the
// paper chosen; the question on Ctrl+Q; and the process gone once the print is done.
// Another run stops the scheduler just before a print is handed to it: Annulla ends
// the print, and the scheduler, let go on, never prints it. Others stop it before or
// just after "Stampa", in a print of rows and of the review, and nobody cancels: the
// progress window says that the server does not answer, a box says the print is given
// up, and nothing of it is printed once the server answers again.
//
// Where CUPS cannot run here (no cupsd, or it does not start) the test is skipped and
// says why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "app/main_commands.h"
#include "app/run_controller.h"
#include "app/ui/main_frame.h"
#include "app/ui/modal_watch.h"
#include "app/ui/shell_app.h"
#include "export/page_setup.h"
#include "export/print_loop.h"
#include "export/spool/print_spool.h"
#include "export/ui/print_view.h"
#include "export/ui/print_windows.h"
#include "pages/page_helpers.h"
#include "panes/ui/list_view.h"
#include "panes/ui/tree_view.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/input_fence.h"
#include "platform/local_channel.h"
#include "print_dialog_driver.h"
#include "printed_pdf.h"
#include "driven_program.h"
#include "x_desktop.h"
#include "retrieval/controller.h"
#include "reviews/query.h"
#include "reviews/query_cache.h"
#include "run_tables.h"
#include "store/cb_data.h"
#include "store/clock.h"
#include "store/registry.h"

extern char** environ;

namespace cv::test {
namespace {

constexpr const char* kChosenQueue = "scelta";
constexpr const char* kDefaultQueue = "altra";
constexpr int kArticles = 3;

// The day the program runs on: the articles are stored on it and the driven program's
// clock is set to it, so "today" never depends on the wall clock.
int64_t TestNow() { return FromLocalTime(2026, 3, 10, 12, 0, 0); }

// ---- the driven program (a child process) ----

// What a user does in the program, step by step; each step waits for what it needs
// and gives up (ending the process) when it waits too long.
class Driver {
 public:
  explicit Driver(std::string status) : status_(std::move(status)) {
    g_timeout_add(100, &Driver::Tick, this);
  }

 private:
  static gboolean Tick(gpointer data) { return static_cast<Driver*>(data)->Step() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE; }

  void Next(int step) {
    step_ = step;
    since_ = std::chrono::steady_clock::now();
  }
  bool Waited(int seconds) const { return std::chrono::steady_clock::now() - since_ > std::chrono::seconds(seconds); }
  [[noreturn]] void GiveUp(const std::string& why) { Stuck(status_, why); }

  bool Step() {
    auto* frame = ShownTopLevel<CMainFrame>();
    CNListView* list = frame ? FindChild<CNListView>(frame) : nullptr;
    CNTreeView* tree = frame ? FindChild<CNTreeView>(frame) : nullptr;
    switch (step_) {
      case 0:  // the main window with the day's articles
        if (frame && list && tree && list->ItemCount() >= kArticles) {
          Next(1);
        } else if (Waited(60)) {
          GiveUp("the main window did not come up with the articles");
        }
        return true;
      case 1:  // three rows selected in the list, then "Stampa"
        list->ClearSelection();
        for (int row = 0; row < kArticles; ++row) {
          list->SetRowState(row, true);
          if (const ListRowRecord* r = list->Pane().RowAt(row)) Status(status_, std::string("row ") + r->title);
        }
        list->ListCtrl()->SetFocus();
        Next(2);
        return true;
      case 2:
        if (frame->Snapshot().focus != FocusArea::kList) {
          if (Waited(20)) GiveUp("the list did not take the focus");
          return true;
        }
        dialog_ = std::make_unique<PrintDialogAnswerer>(PrintDialogAnswer{.printer = kChosenQueue, .paper = "na_letter"});
        wxTheApp->CallAfter([frame] { frame->RunCommand(kCmdPrint); });
        Next(3);
        return true;
      case 6:  // the review prints: Ctrl+Q, and the question is answered "No" (wait)
        if (auto* progress = static_cast<wxWindow*>(const_cast<void*>(PrintProgressWindow())); progress && !asked_) {
          progress->Raise();
          progress->SetFocus();
          wxUIActionSimulator user;
          user.Char('q', wxMOD_CONTROL);
          Next(61);
          return true;
        }
        [[fallthrough]];
      case 3:  // a print under way: its progress window comes and goes
        if (PrintProgressWindow()) seenProgress_ = true;
        if (seenProgress_ && !PrintProgressWindow() && g_bNetworkBusy.load() == 0) {
          Status(status_, step_ == 3 ? "rows printed" : "review printed");
          seenProgress_ = false;
          dialog_.reset();
          Next(step_ + 1);
        } else if (Waited(120)) {
          GiveUp(step_ == 3 ? "the rows' print did not end" : "the review's print did not end");
        }
        return true;
      case 4:  // the filter in the tree, then "Stampa Rassegna"
        tree->Tree()->SelectItem(tree->FindFilterItem(0));
        tree->Tree()->SetFocus();
        Next(5);
        return true;
      case 5:
        if (frame->Snapshot().focus != FocusArea::kTree) {
          if (Waited(20)) GiveUp("the tree did not take the focus");
          return true;
        }
        dialog_ = std::make_unique<PrintDialogAnswerer>(
            PrintDialogAnswer{.printer = kChosenQueue, .paper = "iso_a3", .landscape = true});
        wxTheApp->CallAfter([frame] { frame->RunCommand(kCmdPrint); });
        Next(51);
        return true;
      case 51:  // "Stampa Filtro": index and articles
        if (auto* choose = ShownTopLevel<CPrintReviewDlg>(); choose && choose->IsModal()) {
          static_cast<wxRadioButton*>(choose->FindWindow(1073))->SetValue(true);
          choose->EndModal(wxID_OK);
          Next(6);
        } else if (Waited(20)) {
          GiveUp("\"Stampa Filtro\" did not open");
        }
        return true;
      case 61:  // the question: stop the print or wait for it; the answer is "No"
        if (wxDialog* question = ModalDialogs::Top()) {
          if (!asked_) Status(status_, "asked");
          asked_ = true;
          // A click on its "No", as a user answers (a key could reach the print's window
          // under it, whose Escape stops the print); clicked again while it stays.
          if (wxWindow* no = question->FindWindow(wxID_NO); no && no->IsShownOnScreen()) {
            const wxPoint centre = no->GetScreenRect().GetPosition() + no->GetSize() / 2;
            wxUIActionSimulator user;
            user.MouseMove(centre);
            user.MouseClick();
          }
          Next(62);
        } else if (Waited(20)) {
          GiveUp("Ctrl+Q during the print asked nothing");
        } else if (!asked_ && PrintProgressWindow() && Waited(2) && ++pressed_ % 20 == 0) {
          auto* progress = static_cast<wxWindow*>(const_cast<void*>(PrintProgressWindow()));
          progress->Raise();
          progress->SetFocus();
          wxUIActionSimulator user;
          user.Char('q', wxMOD_CONTROL);
        }
        return true;
      case 62:  // the program ends by itself once the review is printed
        if (!ModalDialogs::Top()) Next(6);
        else if (Waited(20)) GiveUp("the question stayed open");
        else if (++pressed_ % 20 == 0) Next(61);  // asked again: the key did not reach it
        return true;
      case 7:  // the program is closing after the print: nothing more to do
        Status(status_, "quitting");
        return false;
    }
    return false;
  }

  std::string status_;
  int step_ = 0;
  std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();
  bool seenProgress_ = false;
  bool asked_ = false;
  int pressed_ = 0;
  std::unique_ptr<PrintDialogAnswerer> dialog_;
};

// A user's steps in the driven program: Step runs every 100 ms on the program's main
// loop until it says there is nothing more to do.
class StepDriver {
 public:
  explicit StepDriver(std::string status) : status_(std::move(status)) { g_timeout_add(100, &StepDriver::Tick, this); }
  virtual ~StepDriver() = default;

 protected:
  virtual bool Step() = 0;
  [[noreturn]] void GiveUp(const std::string& why) { Stuck(status_, why); }
  // Once the main window shows the day's articles: its first `rows` selected in the
  // list, which takes the focus. False until then; gives up after a minute.
  bool SelectRows(int rows) {
    auto* frame = ShownTopLevel<CMainFrame>();
    CNListView* list = frame ? FindChild<CNListView>(frame) : nullptr;
    if (!frame || !list || list->ItemCount() < kArticles) {
      if (std::chrono::steady_clock::now() - started_ > std::chrono::seconds(60))
        GiveUp("the main window did not come up with the articles");
      return false;
    }
    list->ClearSelection();
    for (int row = 0; row < rows; ++row) list->SetRowState(row, true);
    list->ListCtrl()->SetFocus();
    return true;
  }
  std::string status_;

 private:
  static gboolean Tick(gpointer data) { return static_cast<StepDriver*>(data)->Step() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE; }
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

// What a user does when the print server stops answering: one row printed to the
// chosen queue; the server stops just before the job is handed to it (the test's
// scheduler, stopped by the signal the test named); the progress window with its
// Annulla stays up, and after three seconds the user clicks Annulla.
class StalledDriver : public StepDriver {
 public:
  StalledDriver(std::string status, pid_t server) : StepDriver(std::move(status)) {
    SetBeforeHandOver([this, server] {
      ::kill(server, SIGSTOP);
      Status(status_, "server stopped");
      stoppedAt_ = std::chrono::steady_clock::now();
      stopped_ = true;
    });
  }

 private:
  bool Step() override {
    auto* frame = ShownTopLevel<CMainFrame>();
    const auto waited = std::chrono::steady_clock::now() - since_;
    switch (step_) {
      case 0:
        if (SelectRows(1)) step_ = 1;
        return true;
      case 1:
        if (frame->Snapshot().focus != FocusArea::kList) return true;
        dialog_ = std::make_unique<PrintDialogAnswerer>(PrintDialogAnswer{.printer = kChosenQueue});
        wxTheApp->CallAfter([frame] { frame->RunCommand(kCmdPrint); });
        step_ = 2;
        return true;
      case 2: {  // three seconds after the server stopped, Annulla in the progress window
        auto* progress = static_cast<wxWindow*>(const_cast<void*>(PrintProgressWindow()));
        if (!stopped_ || std::chrono::steady_clock::now() - stoppedAt_ < std::chrono::seconds(3)) {
          if (waited > std::chrono::seconds(90)) GiveUp("the print never reached the print server");
          return true;
        }
        if (!progress) {
          Status(status_, "no progress window while the server is silent");
          step_ = 3;
          return true;
        }
        if (wxWindow* cancel = progress->FindWindow(wxID_CANCEL); cancel && cancel->IsShownOnScreen()) {
          const wxPoint centre = cancel->GetScreenRect().GetPosition() + cancel->GetSize() / 2;
          wxUIActionSimulator user;
          user.MouseMove(centre);
          user.MouseClick();
          Status(status_, "annulla");
          cancelledAt_ = std::chrono::steady_clock::now();
          step_ = 3;
        }
        return true;
      }
      case 3:  // the print ends: the progress window goes, no box is left
        if (!PrintProgressWindow()) {
          const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                  cancelledAt_);
          Status(status_, "print ended " + std::to_string(took.count()) + " ms after annulla");
          if (wxDialog* box = ModalDialogs::Top()) Status(status_, "box: " + std::string(box->GetTitle().utf8_str()));
          dialog_.reset();
          step_ = 4;
        } else if (std::chrono::steady_clock::now() - cancelledAt_ > std::chrono::seconds(150)) {
          GiveUp("the print did not end after annulla");
        } else if (std::chrono::steady_clock::now() - cancelledAt_ > std::chrono::seconds(2) && ++clicks_ % 20 == 0) {
          // Clicked again while the window stays (the click may have come too early).
          step_ = 2;
        }
        return true;
      case 4:
        frame->Close();
        step_ = 5;
        return true;
    }
    return false;
  }

  int step_ = 0;
  int clicks_ = 0;
  bool stopped_ = false;
  std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now(), stoppedAt_, cancelledAt_;
  std::unique_ptr<PrintDialogAnswerer> dialog_;
};

// A rectangle of the screen as the X server shows it, saved as a PNG.
void PhotographScreen(const wxRect& r, const std::string& path) {
  MakeDirs(path.substr(0, path.rfind('/')));
  if (GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), r.x, r.y, r.width, r.height)) {
    gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(shot);
  }
}

// When the print server stops answering, in a print the user starts with Ctrl+S.
enum class ServerStops {
  kBeforeStampa,  // while the print dialog is open on the queue: "Stampa" finds it silent
  kAfterStampa,   // just after "Stampa", before any page is printed
};

// What a user does when the print server stops answering around a print: two rows of
// the list, or the review of the tree's filter ("indice e articoli"), printed with
// Ctrl+S to the chosen queue; the server (the test's scheduler, stopped by the signal
// the test named) stops before or just after "Stampa"; then the user waits, without
// Annulla, for what the program says, reads the progress window meanwhile, answers
// the box with Enter, and quits. Each step is written to the status file with the
// time since "Stampa".
class SilentServerDriver : public StepDriver {
 public:
  SilentServerDriver(std::string status, pid_t server, bool review, ServerStops when, std::string photo)
      : StepDriver(std::move(status)), server_(server), review_(review), when_(when), photo_(std::move(photo)) {
    SetBeforeHandOver([this] { Say("handed over"); });
  }

 private:
  void Say(const std::string& what) {
    const long ms = stampa_ == Clock::time_point{} ? -1
                                                   : static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                           Clock::now() - stampa_)
                                                                           .count());
    Status(status_, "t+" + std::to_string(ms) + " " + what);
  }
  void StopServer() {
    ::kill(server_, SIGSTOP);
    Say("server stopped");
  }
  static wxString ProgressText() {
    auto* progress = static_cast<wxWindow*>(const_cast<void*>(PrintProgressWindow()));
    if (!progress) return "";
    wxString text;
    for (wxWindow* child : progress->GetChildren())
      if (auto* label = dynamic_cast<wxStaticText*>(child)) text += label->GetLabel();
    return text;
  }

  bool Step() override {
    auto* frame = ShownTopLevel<CMainFrame>();
    // The simulator is made only where a step acts: making one lets pending input in,
    // which may open a modal dialog inside this step.
    switch (step_) {
      case 0:  // the rows, or the filter in the tree, with the keyboard's focus
        if (review_) {
          CNTreeView* tree = frame ? FindChild<CNTreeView>(frame) : nullptr;
          if (!tree || !tree->FindFilterItem(0).IsOk()) {
            if (++waited_ > 600) GiveUp("the main window did not come up with the filter");
            return true;
          }
          tree->Tree()->SelectItem(tree->FindFilterItem(0));
          tree->Tree()->SetFocus();
        } else if (!SelectRows(2)) {
          return true;
        }
        waited_ = 0;
        step_ = 1;
        return true;
      case 1:
        if (frame->Snapshot().focus != (review_ ? FocusArea::kTree : FocusArea::kList)) {
          if (++waited_ > 200) GiveUp("the focus did not come where the print starts");
          return true;
        }
        dialog_ = std::make_unique<PrintDialogAnswerer>(PrintDialogAnswer{
            .printer = kChosenQueue, .beforeStampa = [this] {
              stampa_ = Clock::now();
              Say("stampa");
              if (when_ == ServerStops::kBeforeStampa) StopServer();
              else g_idle_add([](gpointer self) {
                static_cast<SilentServerDriver*>(self)->StopServer();
                return G_SOURCE_REMOVE;
              }, this);
            }});
        // From a callback of its own: the key may open a modal dialog before the
        // simulator returns, and this step must go on meanwhile.
        g_idle_add(
            [](gpointer) {
              wxUIActionSimulator().Char('s', wxMOD_CONTROL);
              return G_SOURCE_REMOVE;
            },
            nullptr);
        waited_ = 0;
        step_ = review_ ? 2 : 3;
        return true;
      case 2:  // "Stampa Filtro": index and articles, with a click on its OK
        if (auto* choose = ShownTopLevel<CPrintReviewDlg>(); choose && choose->IsModal()) {
          if (choose->Choice() != ReviewPrintChoice::kIndexAndArticles) GiveUp("\"Stampa Filtro\" chose another part");
          if (wxWindow* ok = choose->FindWindow(wxID_OK); ok && ok->IsShownOnScreen() && ++clicks_ % 20 == 1) {
            wxUIActionSimulator user;
            user.MouseMove(ok->GetScreenRect().GetPosition() + ok->GetSize() / 2);
            user.MouseClick();
          }
        } else if (clicks_ > 0) {
          step_ = 3;
        } else if (++waited_ > 200) {
          GiveUp("Ctrl+S did not open \"Stampa Filtro\"");
        }
        return true;
      case 3:  // waiting, as the user does: what the progress window says, then the box
        if (stampa_ == Clock::time_point{}) {
          if (++waited_ > 900) GiveUp("the print dialog was not answered");
          return true;
        }
        if (photoDue_ && PrintProgressWindow()) {
          // A step after the text changed: the window has drawn it.
          PhotographScreen(static_cast<wxWindow*>(const_cast<void*>(PrintProgressWindow()))->GetScreenRect(), photo_);
          photoDue_ = false;
        }
        if (const wxString text = ProgressText(); text != progressText_) {
          progressText_ = text;
          std::string line(text.utf8_str());
          std::replace(line.begin(), line.end(), '\n', ' ');
          Say("progress: " + line);
          photoDue_ = !photo_.empty() && text.Find("server") != wxNOT_FOUND;
        }
        if (wxDialog* box = ModalDialogs::Top()) {
          auto* message = dynamic_cast<wxMessageDialogBase*>(box);
          Say("box: " + std::string((message ? message->GetMessage() : box->GetTitle()).utf8_str()));
          if (PrintProgressWindow()) Say("the progress window is still open under the box");
          step_ = 4;
          waited_ = 0;
        } else if (Clock::now() - stampa_ > std::chrono::seconds(200)) {
          GiveUp("nothing was said within 200 s of \"Stampa\"");
        }
        return true;
      case 4:  // the box is answered with Enter
        if (ModalDialogs::Top()) {
          if (++waited_ % 20 == 1) wxUIActionSimulator().Char(WXK_RETURN);
          if (waited_ > 300) GiveUp("the box stayed");
          return true;
        }
        Say("box closed");
        step_ = 5;
        return true;
      case 5:  // the program answers: it closes when asked
        if (PrintProgressWindow()) {
          if (++waited_ > 300) GiveUp("the progress window stayed after the box");
          return true;
        }
        frame->Close();
        return false;
    }
    return false;
  }

  using Clock = std::chrono::steady_clock;
  pid_t server_;
  bool review_;
  ServerStops when_;
  std::string photo_;
  int step_ = 0, waited_ = 0, clicks_ = 0;
  bool photoDue_ = false;
  Clock::time_point stampa_{};
  wxString progressText_;
  std::unique_ptr<PrintDialogAnswerer> dialog_;
};

// What a user does who quits while a print runs: the three rows printed to the chosen
// queue, Ctrl+Q once the progress window is up, and the question answered with a
// click on "Sì" (stop the print) or "No" (wait for it); then nothing more.
class QuitDuringPrintDriver : public StepDriver {
 public:
  QuitDuringPrintDriver(std::string status, bool stop) : StepDriver(std::move(status)), stop_(stop) {}

 private:
  bool Step() override {
    auto* frame = ShownTopLevel<CMainFrame>();
    const auto waited = std::chrono::steady_clock::now() - since_;
    switch (step_) {
      case 0:
        if (SelectRows(kArticles)) step_ = 1;
        return true;
      case 1:
        if (frame->Snapshot().focus != FocusArea::kList) return true;
        dialog_ = std::make_unique<PrintDialogAnswerer>(PrintDialogAnswer{.printer = kChosenQueue});
        wxTheApp->CallAfter([frame] { frame->RunCommand(kCmdPrint); });
        since_ = std::chrono::steady_clock::now();
        step_ = 2;
        return true;
      case 2:  // once the print dialog is answered, Ctrl+Q in the progress window, again
               // every two seconds until asked
        if (!dialog_->Done()) {
          if (waited > std::chrono::seconds(90)) GiveUp("the print dialog was not answered");
          return true;
        }
        if (wxDialog* question = ModalDialogs::Top(); question && question->FindWindow(wxID_YES)) {
          Status(status_, "asked");
          step_ = 3;
          return true;
        }
        if (auto* progress = static_cast<wxWindow*>(const_cast<void*>(PrintProgressWindow()));
            progress && ++pressed_ % 20 == 1) {
          progress->Raise();
          progress->SetFocus();
          wxUIActionSimulator user;
          user.Char('q', wxMOD_CONTROL);
        } else if (waited > std::chrono::seconds(90)) {
          GiveUp("Ctrl+Q during the print asked nothing");
        }
        return true;
      case 3:  // a click on the answer, as a user gives it; again while the question stays
        if (wxDialog* question = ModalDialogs::Top()) {
          if (wxWindow* answer = question->FindWindow(stop_ ? wxID_YES : wxID_NO);
              answer && answer->IsShownOnScreen() && clicks_++ % 20 == 0) {
            if (clicks_ == 1) Status(status_, stop_ ? "answered yes" : "answered no");
            const wxPoint centre = answer->GetScreenRect().GetPosition() + answer->GetSize() / 2;
            wxUIActionSimulator user;
            user.MouseMove(centre);
            user.MouseClick();
          }
        } else if (clicks_ > 0) {
          Status(status_, "question closed");
          return false;
        }
        return true;
    }
    return false;
  }

  bool stop_;
  int step_ = 0, pressed_ = 0, clicks_ = 0;
  std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();
  std::unique_ptr<PrintDialogAnswerer> dialog_;
};

// The windowed program on the data folder argv[3] with a driver made for the status
// file argv[2], each page followed by a pause of `pauseMs`.
template <class MakeDriver>
int DriveProgramWith(char** argv, int pauseMs, MakeDriver make) {
  const std::string status = argv[2];
  const std::vector<std::string> arguments = {"-DATA=" + std::string(argv[3])};
  SetPrintPauseMs(pauseMs);
  SetClock([] { return TestNow(); });
  InstallDownloadRunController();
  const auto driver = make(status);
  char* programArgv[] = {argv[0], nullptr};
  const int code = RunWindowedProcess(ParseCommandLine(arguments), 1, programArgv);
  Status(status, "ended " + std::to_string(code));
  return code;
}

int DriveQuitDuringPrint(char** argv) {
  // A pause after each page long enough for the question to come while the print runs.
  return DriveProgramWith(argv, 1500, [&](const std::string& status) {
    return std::make_unique<QuitDuringPrintDriver>(status, std::string(argv[4]) == "yes");
  });
}

int DriveStalledPrint(char** argv) {
  return DriveProgramWith(argv, 100, [&](const std::string& status) {
    return std::make_unique<StalledDriver>(status, static_cast<pid_t>(std::stol(argv[4])));
  });
}

// The print server's silence bound of the driven program, shortened from 60 s.
constexpr int kSilenceSeconds = 12;

int DriveSilentServer(char** argv) {
  const std::string what = argv[5], when = argv[6];
  SetPrintServerSilenceSeconds(kSilenceSeconds);
  return DriveProgramWith(argv, 100, [&](const std::string& status) {
    return std::make_unique<SilentServerDriver>(status, static_cast<pid_t>(std::stol(argv[4])), what == "review",
                                                when == "before" ? ServerStops::kBeforeStampa
                                                                 : ServerStops::kAfterStampa,
                                                argv[7]);
  });
}

// The child: the windowed program as its main would run it, with the driver.
int DriveProgram(int argc, char** argv) {
  const std::string status = argv[2];
  const std::vector<std::string> arguments = {"-DATA=" + std::string(argv[3])};
  // The pages follow each other quickly: the pause after each only slows a test.
  SetPrintPauseMs(100);
  SetClock([] { return TestNow(); });
  InstallDownloadRunController();
  Driver driver(status);
  char* programArgv[] = {argv[0], nullptr};
  const int code = RunWindowedProcess(ParseCommandLine(arguments), 1, programArgv);
  Status(status, "ended " + std::to_string(code));
  (void)argc;
  return code;
}

// ---- the test ----

bool FindProgram(const std::string& name, std::string& path) {
  for (const char* folder : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"})
    if (::access((std::string(folder) + name).c_str(), X_OK) == 0) {
      path = std::string(folder) + name;
      return true;
    }
  return false;
}

// A page description that passes a PDF through unchanged, with three papers.
const char* const kQueuePpd = R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "CVTEST.PPD"
*Manufacturer: "Test"
*Product: "(Test)"
*ModelName: "Test PDF file"
*ShortNickName: "Test PDF file"
*NickName: "Test PDF file"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter: "application/pdf 0 gziptoany"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageSize Letter/Letter: "<</PageSize[612 792]>>setpagedevice"
*PageSize A3/A3: "<</PageSize[842 1191]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageRegion Letter/Letter: "<</PageSize[612 792]>>setpagedevice"
*PageRegion A3/A3: "<</PageSize[842 1191]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "0 0 595 842"
*ImageableArea Letter/Letter: "0 0 612 792"
*ImageableArea A3/A3: "0 0 842 1191"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
*PaperDimension Letter/Letter: "612 792"
*PaperDimension A3/A3: "842 1191"
)ppd";

// A CUPS scheduler of the test's own in `folder`: started by the constructor, stopped
// by the destructor. Its queues write to files; every job's document is kept.
class PrivateCups {
 public:
  explicit PrivateCups(const std::string& folder) : folder_(folder) {
    std::string cupsd;
    if (!FindProgram("cupsd", cupsd) || !FindProgram("lpstat", lpstat_)) {
      why_ = "cupsd or lpstat is not installed (packages cups-daemon, cups-client)";
      return;
    }
    if (::access("/usr/lib/cups/filter/gziptoany", X_OK) != 0) {
      why_ = "the CUPS filters are not installed (package cups)";
      return;
    }
    for (const char* sub : {"spool", "cache", "state", "log", "ppd", "out"}) MakeDirs(folder_ + sub, 0755);
    socket_ = folder_ + "cups.sock";
    WriteFileAtomic(folder_ + "cups-files.conf",
                    "ServerRoot " + folder_ + "\nRequestRoot " + folder_ + "spool\nTempDir " + folder_ +
                        "spool\nCacheDir " + folder_ + "cache\nStateDir " + folder_ + "state\nAccessLog " +
                        folder_ + "log/access_log\nErrorLog " + folder_ + "log/error_log\nPageLog " + folder_ +
                        "log/page_log\nPrintcap " + folder_ + "printcap\nFileDevice Yes\n"
                        "ServerBin /usr/lib/cups\nDataDir /usr/share/cups\n");
    WriteFileAtomic(folder_ + "cupsd.conf",
                    "Listen " + socket_ + "\nBrowsing No\nWebInterface No\nLogLevel info\n"
                    "PreserveJobFiles Yes\nPreserveJobHistory Yes\nDefaultAuthType None\n"
                    "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n");
    std::string printers;
    for (const char* queue : {kDefaultQueue, kChosenQueue}) {
      const bool isDefault = std::string(queue) == kDefaultQueue;
      printers += std::string(isDefault ? "<DefaultPrinter " : "<Printer ") + queue + ">\nInfo " + queue +
                  "\nDeviceURI file:" + folder_ + "out/" + queue + ".pdf\nState Idle\nAccepting Yes\nShared No\n" +
                  (isDefault ? "</DefaultPrinter>\n" : "</Printer>\n");
      WriteFileAtomic(folder_ + "ppd/" + queue + ".ppd", kQueuePpd);
    }
    WriteFileAtomic(folder_ + "printers.conf", printers, 0600);
    std::vector<std::string> args = {cupsd, "-f", "-c", folder_ + "cupsd.conf", "-s", folder_ + "cups-files.conf"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (folder_ + "log/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (folder_ + "log/stdout").c_str(), O_WRONLY | O_APPEND, 0600);
    if (posix_spawn(&pid_, cupsd.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (pid_ <= 0) {
      why_ = "cupsd could not be started";
      return;
    }
    for (int i = 0; i < 100 && !Up(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!Up()) why_ = "cupsd did not come up: " + ReadWholeFile(folder_ + "log/stdout").value_or("") + Log();
  }
  ~PrivateCups() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 50; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // Empty when the scheduler runs, else why it does not.
  const std::string& WhyNot() const { return why_; }
  pid_t Pid() const { return pid_; }
  // What the scheduler lists of a queue's jobs in every state.
  std::string AllJobs(const std::string& queue) const {
    return Shell("CUPS_SERVER='" + socket_ + "' " + lpstat_ + " -W all -l -o " + queue + " 2>&1");
  }
  // What a queue has printed so far (its device writes to a file).
  std::string Printed(const std::string& queue) const { return folder_ + "out/" + queue + ".pdf"; }
  const std::string& Socket() const { return socket_; }
  // The completed jobs of a queue, oldest first.
  std::vector<int> Jobs(const std::string& queue) const {
    const std::string out = Shell("CUPS_SERVER='" + socket_ + "' " + lpstat_ + " -W completed -o " + queue + " 2>&1");
    std::vector<int> jobs;
    const std::regex line("(^|\\n)" + queue + "-(\\d+) ");
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) jobs.push_back(std::stoi((*it)[2]));
    std::sort(jobs.begin(), jobs.end());
    return jobs;
  }
  // The document a job was sent.
  std::string Document(int job) const {
    char name[32];
    std::snprintf(name, sizeof name, "spool/d%05d-001", job);
    return folder_ + name;
  }
  // The end of the scheduler's log.
  std::string Log() const {
    const std::string log = ReadWholeFile(folder_ + "log/error_log").value_or("");
    return log.size() > 4000 ? log.substr(log.size() - 4000) : log;
  }

 private:
  bool Up() const {
    return Shell("CUPS_SERVER='" + socket_ + "' " + lpstat_ + " -r 2>&1").find("scheduler is running") != std::string::npos;
  }
  std::string folder_, socket_, lpstat_, why_;
  pid_t pid_ = -1;
};

class PrintQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = PrivateTempFolder() + "print-queue/";
    std::filesystem::remove_all(root_);
    // The scheduler runs its filters as a user of its own: its folder is one they can
    // reach, outside the test's private one.
    std::string pattern = (std::filesystem::temp_directory_path() / "cvcupsXXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    cupsFolder_ = pattern + "/";
    ::chmod(cupsFolder_.c_str(), 0755);
    ASSERT_TRUE(MakeDirs(root_ + "run/", 0700));
    ASSERT_TRUE(MakeDirs(root_ + "data/", 0700));
    // The program's local channel and the stand-in agent live in a folder of the test.
    ::setenv("XDG_RUNTIME_DIR", (root_ + "run").c_str(), 1);
  }
  void TearDown() override {
    agent_.reset();
    if (managed_) test::StopWindowManager();
    std::filesystem::remove_all(root_);
    std::filesystem::remove_all(cupsFolder_);
  }

  // A data folder with the source list, one review and today's articles.
  void MakeDataFolder() {
    const std::string data = root_ + "data/";
    ASSERT_TRUE(WriteFileAtomic(data + "Papers.cfg",
                                ReadWholeFile(std::string(CV_FIXTURES_DIR) + "/sources/Papers.cfg").value_or("")));
    CCBData db(data);
    db.compactOnClose = false;
    ASSERT_EQ(testing::CreateRunTables(db), nullptr);
    testing::PlainReviewServices services;
    AttachReviewTables(db);
    SetReviewServices(&services);
    FreeQueryList();
    CQuery review;
    review.name = "Economia";
    review.keywords = "borsa";
    review.sources = {10, 11};
    const int32_t id = AddImportedQuery(review);
    FreeQueryList();
    SetReviewServices(nullptr);
    DetachReviewTables();
    ASSERT_GT(id, 0);
    const char* titles[kArticles] = {"Borse in rialzo", "Tassi fermi", "Spread in calo"};
    CCBArticle& a = db.articles;
    ASSERT_TRUE(a.Open(0));
    for (int i = 0; i < kArticles; ++i) {
      ASSERT_TRUE(a.AddNew());
      a.reviewId = id;
      a.date = TestNow() - 60 * i;
      a.artDate = a.date;
      a.title = titles[i];
      a.url = "https://news.example/" + std::to_string(i);
      a.source = i % 2 ? "La Stampa" : "Il Sole";
      a.section = "Economia";
      std::string body;
      for (int p = 0; p < 6; ++p) body += "<p>Il testo dell'articolo " + std::string(titles[i]) + ", paragrafo " + std::to_string(p) + ".</p>";
      a.text = "<html><head><title>" + std::string(titles[i]) + "</title></head><body>" + body + "</body></html>";
      ASSERT_TRUE(a.Update());
    }
    a.Close();
  }

  // This test program started again as the windowed program with a driver (`args`
  // from the mode on), printing to `cups`, its standard error to `errors`.
  static pid_t StartProgram(std::vector<std::string> args, const PrivateCups& cups, const std::string& errors) {
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return -1;
    args.insert(args.begin(), self);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = {"CUPS_SERVER=" + cups.Socket()};
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("CUPS_SERVER=", 0) != 0 && std::string(*e).rfind("CLIPVANE_PRINT_TO_PDF=", 0) != 0)
        env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t program = -1;
    if (posix_spawn(&program, self, &actions, nullptr, argv.data(), envp.data()) != 0) program = -1;
    posix_spawn_file_actions_destroy(&actions);
    return program;
  }

  // Waits up to 240 s for the program to end; ends it when it does not.
  static bool AwaitProgram(pid_t program, int& exitStatus) {
    for (int i = 0; i < 2400; ++i) {
      if (::waitpid(program, &exitStatus, WNOHANG) == program) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(program, SIGKILL);
    ::waitpid(program, nullptr, 0);
    return false;
  }

  // A desktop as a user has it (a window manager decides which window has the keyboard
  // and stacks the boxes over their windows), and an agent that is there and answers,
  // so that the program starts none.
  void MakeDesktop() {
    std::string why;
    managed_ = gtk_init_check(nullptr, nullptr) && test::EnsureWindowManager(&why);
    if (!managed_) std::fprintf(stderr, "no window manager: %s\n", why.c_str());
    agent_ = ChannelServer::Start(EndpointSocketPath(kAgentEndpoint),
                                  [](const ChannelMessage&, ChannelServer::Reply reply) { reply(0); });
    ASSERT_NE(agent_, nullptr);
  }

  std::string root_, cupsFolder_;
  bool managed_ = false;
  std::unique_ptr<ChannelServer> agent_;
};

TEST_F(PrintQueue, EachPrintIsOneJobOnTheChosenQueueAndQuittingEndsTheProgram) {
  PrivateCups cups(cupsFolder_);
  if (!cups.WhyNot().empty()) GTEST_SKIP() << "CUPS cannot run here: " << cups.WhyNot();
  MakeDataFolder();
  if (HasFatalFailure()) return;
  MakeDesktop();
  if (HasFatalFailure()) return;
  // The page setup the prints carry: a header and a footer of the user's own.
  PageSetup setup;
  setup.header = "TESTATA&b&d";
  setup.footer = "Riservato &w";
  ASSERT_TRUE(WritePageSetup(setup));


  const std::string status = root_ + "status.txt";
  const std::string errors = root_ + "program-stderr.txt";
  pid_t program = StartProgram({"--drive-program", status, root_ + "data/"}, cups, errors);
  ASSERT_GT(program, 0);

  int childStatus = 0;
  auto statusText = [&] { return ReadWholeFile(status).value_or(""); };
  auto waitFor = [&](const std::string& what, int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
      if (statusText().find(what) != std::string::npos) return true;
      if (::waitpid(program, &childStatus, WNOHANG) == program) {
        program = -1;
        return statusText().find(what) != std::string::npos;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  };
  // Ctrl+Q while the review prints, answered "wait": the program ends by itself once
  // the print is done.
  const bool printed = waitFor("ended ", 240);
  // The process ends within seconds of its last word.
  bool ended = program < 0;
  int exitStatus = 0;
  for (int i = 0; i < 150 && !ended; ++i) {
    ended = ::waitpid(program, &exitStatus, WNOHANG) == program;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!ended && program > 0) {
    ::kill(program, SIGKILL);
    ::waitpid(program, nullptr, 0);
  }
  const std::string log = statusText() + "\n--- the program's log ---\n" + ReadWholeFile(errors).value_or("");
  ASSERT_TRUE(printed) << (program < 0 ? "the program ended with status " + std::to_string(childStatus) + "\n" : "")
                       << log;
  EXPECT_TRUE(ended) << "the program was still running 15 s after it said it ended\n" << log;
  EXPECT_NE(statusText().find("asked"), std::string::npos) << log;
  EXPECT_NE(log.find("the program closes once the print under way has ended"), std::string::npos) << log;
  if (ended) {
    EXPECT_TRUE(WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0) << log;
  }

  // One job per print, on the queue chosen in the dialog; none on the default one.
  const std::vector<int> jobs = cups.Jobs(kChosenQueue);
  EXPECT_TRUE(cups.Jobs(kDefaultQueue).empty()) << cups.Log();
  ASSERT_EQ(jobs.size(), 2u) << cups.Log();

  std::vector<std::string> rows;
  std::istringstream lines(statusText());
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("row ", 0) == 0) rows.push_back(line.substr(4));
  ASSERT_EQ(rows.size(), static_cast<size_t>(kArticles)) << log;

  std::map<int, std::vector<std::string>> footers;  // each job's footer line, page by page
  struct Print {
    const char* name;
    int job;
    const char* paper;  // every page, as chosen in the dialog
    int pages;
  } prints[] = {{"three rows", jobs[0], "612 x 792", kArticles}, {"the review", jobs[1], "1191 x 842", kArticles + 1}};
  for (const Print& p : prints) {
    SCOPED_TRACE(p.name);
    const std::string pdf = cups.Document(p.job);
    ASSERT_TRUE(std::filesystem::exists(pdf)) << cups.Log();
    const std::vector<std::string> sizes = PageSizes(pdf);
    ASSERT_EQ(sizes.size(), static_cast<size_t>(p.pages)) << Shell("pdftotext '" + pdf + "' - 2>/dev/null");
    for (const std::string& s : sizes) EXPECT_EQ(s, p.paper);
    const double height = std::stod(std::string(p.paper).substr(std::string(p.paper).find('x') + 2));
    const auto words = PdfWords(pdf);
    ASSERT_EQ(words.size(), static_cast<size_t>(p.pages));
    for (int page = 0; page < p.pages; ++page) {
      SCOPED_TRACE("page " + std::to_string(page + 1));
      double head = -1, foot = -1;
      std::string footer;  // the words of the bottom margin, in order
      for (const Word& w : words[page]) {
        if (w.text == "TESTATA") head = w.bottom;
        if (w.text == "Riservato") foot = w.top;
        if (w.top > height - 0.45 * 72) footer += (footer.empty() ? "" : " ") + w.text;
      }
      footers[p.job].push_back(footer);
      EXPECT_GT(head, 0) << "no header";
      EXPECT_LT(head, 0.45 * 72) << "the header is not in the top margin";
      EXPECT_GT(foot, height - 0.45 * 72) << "the footer is not in the bottom margin";
    }
  }
  // Pictures of the first two sheets of each print, to be looked at.
  MakeDirs(CV_SCREENSHOT_DIR);
  Shell("pdftoppm -r 40 -png -l 2 '" + cups.Document(jobs[0]) + "' '" CV_SCREENSHOT_DIR "/queue-rows'");
  Shell("pdftoppm -r 30 -png -l 2 '" + cups.Document(jobs[1]) + "' '" CV_SCREENSHOT_DIR "/queue-review'");
  // The rows in the list's order, a page each.
  const std::string rowsPdf = cups.Document(jobs[0]);
  for (int i = 0; i < kArticles; ++i) {
    EXPECT_NE(PdfText(rowsPdf, i + 1).find(rows[i]), std::string::npos) << "page " << i + 1;
    // "&w" in the footer: the title of the article on that page.
    EXPECT_NE(footers[jobs[0]][i].find("Riservato " + rows[i]), std::string::npos)
        << "page " << i + 1 << ": " << footers[jobs[0]][i];
  }
  // The review: the index, then each article in the index's order with its number.
  const std::string reviewPdf = cups.Document(jobs[1]);
  const std::string index = PdfText(reviewPdf, 1);
  for (int i = 0; i < kArticles; ++i) {
    const std::string page = PdfText(reviewPdf, i + 2);
    const std::regex title("# " + std::to_string(i + 1) + "\\b");
    EXPECT_TRUE(std::regex_search(page, title)) << "page " << i + 2 << ": " << page;
    std::string found;
    for (const std::string& t : rows)
      if (page.find(t) != std::string::npos) found = t;
    ASSERT_FALSE(found.empty()) << page;
    EXPECT_NE(index.find(std::to_string(i + 1) + ". " + found), std::string::npos) << index;
    EXPECT_NE(footers[jobs[1]][i + 1].find("Riservato " + found), std::string::npos)
        << "page " << i + 2 << ": " << footers[jobs[1]][i + 1];
  }
}

// The print server stops answering just before the job is handed to it: the progress
// window with Annulla stays while it is silent, Annulla ends the print at once without
// a box, and when the server answers again the job it was sent never prints.
TEST_F(PrintQueue, APrintGivenUpWhileTheServerIsSilentNeverPrintsLater) {
  PrivateCups cups(cupsFolder_);
  if (!cups.WhyNot().empty()) GTEST_SKIP() << "CUPS cannot run here: " << cups.WhyNot();
  MakeDataFolder();
  if (HasFatalFailure()) return;
  MakeDesktop();
  if (HasFatalFailure()) return;
  // Whatever happens, the scheduler is let go on again before it is stopped for good.
  struct Resume {
    pid_t pid;
    ~Resume() { ::kill(pid, SIGCONT); }
  } resume{cups.Pid()};

  const std::string status = root_ + "status.txt";
  const std::string errors = root_ + "program-stderr.txt";
  pid_t program = StartProgram({"--drive-stalled-print", status, root_ + "data/", std::to_string(cups.Pid())}, cups,
                               errors);
  ASSERT_GT(program, 0);
  auto statusText = [&] { return ReadWholeFile(status).value_or(""); };
  int exitStatus = 0;
  const bool ended = AwaitProgram(program, exitStatus);
  const std::string log = statusText() + "\n--- the program's log ---\n" + ReadWholeFile(errors).value_or("");
  ASSERT_TRUE(ended) << "the program did not end within 240 s\n" << log;
  ASSERT_NE(statusText().find("server stopped"), std::string::npos) << log;
  EXPECT_EQ(statusText().find("no progress window"), std::string::npos) << log;
  const std::string said = statusText();
  std::smatch took;
  const bool cancelled = std::regex_search(said, took, std::regex("print ended (\\d+) ms after annulla"));
  ASSERT_TRUE(cancelled) << "Annulla did not end the print\n" << log;
  std::printf("%s\n", took[0].str().c_str());
  EXPECT_LT(std::stol(took[1]), 5000) << log;
  EXPECT_EQ(statusText().find("box: "), std::string::npos) << "a box after the user's own Annulla\n" << log;
  EXPECT_TRUE(WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0) << log;

  // The server answers again: what reached it is never printed.
  ::kill(cups.Pid(), SIGCONT);
  for (int i = 0; i < 80; ++i) {
    if (std::filesystem::exists(cups.Printed(kChosenQueue))) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_FALSE(std::filesystem::exists(cups.Printed(kChosenQueue)))
      << "the given-up print was printed once the server answered\n"
      << cups.AllJobs(kChosenQueue) << cups.Log();
  const std::string jobs = cups.AllJobs(kChosenQueue);
  EXPECT_EQ(jobs.find("processing"), std::string::npos) << jobs;
}

// The print server stops answering before or just after "Stampa", in a print of rows
// and in a print of the review: the program stays, says in its progress window that
// the server does not answer, gives the print up with a box within the server's
// silence bound, and once the server answers again nothing of it is printed.
TEST_F(PrintQueue, APrintToAServerThatStopsAnsweringIsToldAndNeverPrintsLater) {
  struct Case {
    const char* name;
    const char* what;  // "rows" or "review"
    const char* when;  // "before" or "after" "Stampa"
  } cases[] = {
      {"rows, the server stopped before Stampa", "rows", "before"},
      {"rows, the server stopped just after Stampa", "rows", "after"},
      {"review, the server stopped before Stampa", "review", "before"},
      {"review, the server stopped just after Stampa", "review", "after"},
  };
  MakeDesktop();
  if (HasFatalFailure()) return;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A scheduler of its own for each case, in a folder its filters can reach.
    const std::string tag = std::string(c.what) + "-" + c.when;
    const std::string cupsFolder = cupsFolder_ + tag + "/";
    ASSERT_TRUE(MakeDirs(cupsFolder, 0755));
    ::chmod(cupsFolder.c_str(), 0755);
    PrivateCups cups(cupsFolder);
    if (!cups.WhyNot().empty()) GTEST_SKIP() << "CUPS cannot run here: " << cups.WhyNot();
    // Whatever happens, the scheduler is let go on again before it is stopped for good.
    struct Resume {
      pid_t pid;
      ~Resume() { ::kill(pid, SIGCONT); }
    } resume{cups.Pid()};
    MakeDataFolder();
    if (HasFatalFailure()) return;
    const std::string status = root_ + "status-" + tag + ".txt";
    const std::string errors = root_ + "stderr-" + tag + ".txt";
    pid_t program = StartProgram({"--drive-silent-server", status, root_ + "data/", std::to_string(cups.Pid()), c.what,
                                  c.when, std::string(CV_SCREENSHOT_DIR) + "/silent-server-" + tag + ".png"},
                                 cups, errors);
    ASSERT_GT(program, 0);
    int exitStatus = 0;
    const bool ended = AwaitProgram(program, exitStatus);
    const std::string said = ReadWholeFile(status).value_or("");
    const std::string log = said + "\n--- the program's log ---\n" + ReadWholeFile(errors).value_or("");
    ASSERT_TRUE(ended) << "the program did not end within 240 s\n" << log;
    EXPECT_TRUE(WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0) << log;
    ASSERT_NE(said.find("server stopped"), std::string::npos) << log;
    const auto at = [&](const std::string& what) -> long {
      std::smatch m;
      return std::regex_search(said, m, std::regex("t\\+(\\d+) " + what)) ? std::stol(m[1]) : -1;
    };
    const long handedOver = at("handed over"), told = at("progress: .*server di stampa non risponde"),
               box = at("box: ");
    std::printf("%s: handed over %.1f s, the server's silence said %.1f s, the box %.1f s after Stampa\n", c.name,
                handedOver / 1000.0, told / 1000.0, box / 1000.0);
    // Nothing before the hand-over waits for the silent server (a listing of printers
    // there waited 15 s for it).
    ASSERT_GE(handedOver, 0) << log;
    EXPECT_LT(handedOver, 15000) << log;
    // While the program waits, its progress window says that the server does not answer.
    EXPECT_GE(told, handedOver) << log;
    // The box comes within the silence bound counted from the hand-over, and says why.
    ASSERT_GE(box, 0) << log;
    EXPECT_GT(box, told) << log;
    EXPECT_LE(box - handedOver, (kSilenceSeconds + 5) * 1000L) << log;
    EXPECT_NE(said.find("non ha risposto per " + std::to_string(kSilenceSeconds) +
                        " secondi; la stampa non sar\xC3\xA0 eseguita."),
              std::string::npos)
        << log;
    EXPECT_EQ(said.find("still open under the box"), std::string::npos) << log;

    // The server answers again: what reached it is never printed.
    ::kill(cups.Pid(), SIGCONT);
    for (int i = 0; i < 80 && !std::filesystem::exists(cups.Printed(kChosenQueue)); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(std::filesystem::exists(cups.Printed(kChosenQueue)))
        << "the print given up was printed once the server answered\n"
        << cups.AllJobs(kChosenQueue) << cups.Log();
    EXPECT_TRUE(cups.Jobs(kChosenQueue).empty()) << cups.AllJobs(kChosenQueue);
    EXPECT_TRUE(cups.Jobs(kDefaultQueue).empty()) << cups.AllJobs(kDefaultQueue);
    std::filesystem::remove_all(root_ + "data/");
    ASSERT_TRUE(MakeDirs(root_ + "data/", 0700));
  }
}

// Ctrl+Q while rows print, answered either way with a click: "Sì" stops the print as
// Annulla does and the program ends; "No" lets the print finish and then the program
// ends. Either way within seconds of the answer, and never more than the one job.
TEST_F(PrintQueue, CtrlQDuringAPrintEndsTheProgramWhateverTheAnswer) {
  for (const bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "Si" : "No");
    // A scheduler of its own for each answer, in a folder its filters can reach.
    const std::string cupsFolder = cupsFolder_ + (stop ? "si/" : "no/");
    ASSERT_TRUE(MakeDirs(cupsFolder, 0755));
    ::chmod(cupsFolder.c_str(), 0755);
    PrivateCups cups(cupsFolder);
    if (!cups.WhyNot().empty()) GTEST_SKIP() << "CUPS cannot run here: " << cups.WhyNot();
    MakeDataFolder();
    if (HasFatalFailure()) return;
    if (!agent_) MakeDesktop();
    if (HasFatalFailure()) return;
    const std::string status = root_ + (stop ? "status-si.txt" : "status-no.txt");
    const std::string errors = root_ + (stop ? "stderr-si.txt" : "stderr-no.txt");
    pid_t program = StartProgram({"--drive-quit-during-print", status, root_ + "data/", stop ? "yes" : "no"}, cups,
                                 errors);
    ASSERT_GT(program, 0);
    auto statusText = [&] { return ReadWholeFile(status).value_or(""); };
    int exitStatus = 0;
    bool ended = false;
    std::chrono::steady_clock::time_point answeredAt{}, closedAt{}, loopEndedAt{};
    const auto seen = [&](std::chrono::steady_clock::time_point& at, const char* what) {
      if (at == std::chrono::steady_clock::time_point{} && statusText().find(what) != std::string::npos)
        at = std::chrono::steady_clock::now();
    };
    for (int i = 0; i < 2400 && !ended; ++i) {
      ended = ::waitpid(program, &exitStatus, WNOHANG) == program;
      seen(answeredAt, "answered");
      seen(closedAt, "question closed");
      seen(loopEndedAt, "ended ");
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const auto endedAt = std::chrono::steady_clock::now();
    if (!ended) {
      ::kill(program, SIGKILL);
      ::waitpid(program, nullptr, 0);
    }
    const std::string log = statusText() + "\n--- the program's log ---\n" + ReadWholeFile(errors).value_or("");
    ASSERT_NE(statusText().find("asked"), std::string::npos) << log;
    ASSERT_NE(answeredAt, std::chrono::steady_clock::time_point{}) << log;
    ASSERT_TRUE(ended) << "the program did not end within 240 s\n" << log;
    const double seconds = std::chrono::duration<double>(endedAt - answeredAt).count();
    const auto since = [&](std::chrono::steady_clock::time_point at) {
      return at == std::chrono::steady_clock::time_point{} ? -1.0
                                                           : std::chrono::duration<double>(at - answeredAt).count();
    };
    std::printf("%s: the question closed %.1f s, the main loop ended %.1f s, the program ended %.1f s after the answer\n",
                stop ? "Si" : "No", since(closedAt), since(loopEndedAt), seconds);
    EXPECT_LE(seconds, 10.0) << log;
    // The answer is taken when it is given, not once the print has ended.
    const double closed = since(closedAt) >= 0 ? since(closedAt) : since(loopEndedAt);
    EXPECT_GE(closed, 0.0) << log;
    EXPECT_LE(closed, 3.0) << "the question stayed after its answer\n" << log;
    EXPECT_TRUE(WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0) << log;
    EXPECT_EQ(statusText().find("stuck"), std::string::npos) << log;
    // The server has had its time to take what it was sent.
    const std::vector<int> jobs = cups.Jobs(kChosenQueue);
    EXPECT_LE(jobs.size(), 1u) << cups.Log();
    if (!stop) {
      EXPECT_EQ(jobs.size(), 1u) << "the print was not finished before the end\n" << log << cups.Log();
    }
    EXPECT_TRUE(cups.Jobs(kDefaultQueue).empty()) << cups.Log();
    std::filesystem::remove_all(root_ + "data/");
    ASSERT_TRUE(MakeDirs(root_ + "data/", 0700));
  }
}

// Nobody cancels: the hand-over gives up after the server's silence bound, says why,
// and the job the silent server was sent never prints once it answers again.
TEST_F(PrintQueue, AHandOverToASilentServerIsGivenUpAfterItsBoundAndNeverPrints) {
  PrivateCups cups(cupsFolder_);
  if (!cups.WhyNot().empty()) GTEST_SKIP() << "CUPS cannot run here: " << cups.WhyNot();
  const std::string pdf = root_ + "stampa.pdf";
  ASSERT_TRUE(WriteFileAtomic(pdf, "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                                   "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                                   "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>endobj\n"
                                   "trailer<</Root 1 0 R>>\n%%EOF\n"));
  ::setenv("CUPS_SERVER", cups.Socket().c_str(), 1);
  struct Resume {
    pid_t pid;
    ~Resume() {
      ::kill(pid, SIGCONT);
      ::unsetenv("CUPS_SERVER");
    }
  } resume{cups.Pid()};
  ASSERT_EQ(::kill(cups.Pid(), SIGSTOP), 0);
  const std::atomic<bool> nobodyCancels{false};
  SpoolRequest request;
  request.queue = kChosenQueue;
  request.file = pdf;
  request.title = "Clipdesk";
  request.silenceSeconds = 2;
  const SpoolOutcome outcome = HandToPrintServer(request, nobodyCancels);
  EXPECT_EQ(outcome.kind, SpoolOutcome::kGivenUp) << outcome.why;
  EXPECT_NE(outcome.why.find("non ha risposto per 2 secondi"), std::string::npos) << outcome.why;

  ::kill(cups.Pid(), SIGCONT);
  for (int i = 0; i < 50 && !std::filesystem::exists(cups.Printed(kChosenQueue)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(std::filesystem::exists(cups.Printed(kChosenQueue))) << cups.AllJobs(kChosenQueue) << cups.Log();
  // The server, answering again, takes the next print whole and prints it.
  const SpoolOutcome again = HandToPrintServer(request, nobodyCancels);
  ASSERT_EQ(again.kind, SpoolOutcome::kPrinted) << again.why;
  bool printed = false;
  for (int i = 0; i < 100 && !printed; ++i) {
    printed = std::filesystem::exists(cups.Printed(kChosenQueue));
    if (!printed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(printed) << cups.AllJobs(kChosenQueue) << cups.Log();
}

}  // namespace
}  // namespace cv::test

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--drive-program") return cv::test::DriveProgram(argc, argv);
  if (argc >= 5 && std::string(argv[1]) == "--drive-stalled-print") return cv::test::DriveStalledPrint(argv);
  if (argc >= 8 && std::string(argv[1]) == "--drive-silent-server") return cv::test::DriveSilentServer(argv);
  if (argc >= 5 && std::string(argv[1]) == "--drive-quit-during-print") return cv::test::DriveQuitDuringPrint(argv);
  cv::test::UsePrivateProgramHome("print-queue-home");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
