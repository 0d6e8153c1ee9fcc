// The windowed main program: the wx application object that runs the start-up road
// with the windows of this folder, serves the channel's messages on its loop, fences
// input while a print runs, and runs the shutdown after its loop has ended.
#pragma once
#include <wx/app.h>
#include <wx/event.h>

#include <atomic>
#include <memory>

#include "app/command_line.h"
#include "app/shell_context.h"
#include "app/ui/help_viewer.h"
#include "app/ui/prompts_wx.h"
#include "app/ui/splash_wx.h"
#include "export/ui/article_editor.h"
#include "net/conn_err.h"
#include "net/ui/conn_err_dlg.h"
#include "retrieval/ui/run_dialogs.h"
#include "reviews/highlight.h"

namespace cv {

class CCBData;
class CMainFrame;
class FrameCommandHost;
class FrameMail;
class FramePrint;
class MainPanes;
class ShellRunController;
struct MainWindowOptionHooks;

// The desktop's highlight colours and bell for the keyword highlighting.
class WxHighlightHost : public HighlightHost {
 public:
  WxHighlightHost();  // reads the colours (on the user-interface thread)
  uint32_t HighlightTextColour() override { return text_; }
  uint32_t HighlightBackColour() override { return back_; }
  void Beep() override;
  bool ShowTextOnly() override;

 private:
  uint32_t text_;
  uint32_t back_;
};

// The loop of the windowed program. A quit asked for while a wait or a dialog serves
// events is kept until the program's own loop is back in charge.
class WxLoop : public ShellLoop {
 public:
  void Post(std::function<void()> task) override;
  void Quit(int exitCode) override;
  bool QuitPending() const { return quit_; }
  int ExitCode() const { return code_; }

 private:
  std::atomic<bool> quit_{false};
  std::atomic<int> code_{0};
};

class WxShellWindows : public ShellWindows {
 public:
  explicit WxShellWindows(Prompts& prompts);
  ~WxShellWindows() override;
  void RunAboutBox() override;
  void RunOptionsDialog(int startPage) override;
  void CreateMainWindow() override;
  bool HasMainWindow() override { return frame_ != nullptr; }
  void BringForward() override;
  void RegisterFileTypes() override;
  // After a run that was cut short the bug report is offered.
  void CheckUncleanExit() override;
  // Only the marker this run made goes: a start that never checked (options or about
  // box only) leaves the sign of a crash for the next full start.
  void RemoveCrashMarker() override;
  int OpenFile(const std::string& path) override;
  // The files wait while the main window is not up, hidden or closing, while a wait
  // window serves events, a print runs or a modal dialog is open; a review or filter
  // manager open on top refills its list with the file instead.
  void ServeOpenRequests(OpenRequests* requests) override;
  // While a modal dialog is open (or a wait serves events, a print or a run works) the
  // close waits for it.
  bool CloseMainWindow() override;
  void DestroyController() override {}

  CMainFrame* Frame() const { return frame_; }
  // How the main window asks for a download run (today's news).
  void SetRunRequester(std::function<void()> request) { requestRun_ = std::move(request); }
  // The program's database, for the panes.
  void SetDatabase(std::function<CCBData*()> database) { database_ = std::move(database); }
  MainPanes* Panes() const { return panes_.get(); }
  // The download run's controller (null while the program has none).
  void SetController(std::function<ShellRunController*()> controller) { controller_ = std::move(controller); }
  ShellRunController* Controller() const { return controller_ ? controller_() : nullptr; }
  // The options pages' hooks into the main window, filled while it exists.
  void SetOptionHooks(MainWindowOptionHooks* hooks) { optionHooks_ = hooks; }

 private:
  // The CSV export and the article archive commands of the main window.
  void RegisterExportCommands();
  // Whether the main window may take a file now.
  bool ReadyForFiles() const;
  // A dialog, a wait, a print or a run that a close of the main window waits for.
  bool WorkHoldsTheWindow() const;
  void OpenWaitingFiles();
  void OnIdleOpenFiles(wxIdleEvent& e);

  Prompts& prompts_;
  CMainFrame* frame_ = nullptr;
  bool markerChecked_ = false;
  std::unique_ptr<MainPanes> panes_;
  std::unique_ptr<FrameCommandHost> commandHost_;
  std::unique_ptr<FrameMail> mail_;
  std::unique_ptr<FramePrint> print_;
  std::function<void()> requestRun_;
  std::function<CCBData*()> database_;
  MainWindowOptionHooks* optionHooks_ = nullptr;
  std::function<ShellRunController*()> controller_;
  OpenRequests* requests_ = nullptr;
  bool idleBound_ = false;
  int openingFiles_ = 0;
  bool closePending_ = false;
};

// The connection-failure notice: its window, except while a scheduled run nobody
// watches is under way, when it waits for its automatic retry without a window.
class ShellConnErrPrompt : public ConnErrPrompt {
 public:
  explicit ShellConnErrPrompt(const std::atomic<bool>* unattended) : unattended_(unattended) {}
  int Show(CConnErrDlg& notice) override;

 private:
  const std::atomic<bool>* unattended_;
  ConnErrWindowPrompt window_;
};

class ShellApp : public wxApp {
 public:
  explicit ShellApp(CommandLine line) : line_(std::move(line)) {}
  // Runs the start-up road; always true, so that the shutdown runs after every mode.
  bool OnInit() override;
  int OnRun() override;
  int OnExit() override;
  int FilterEvent(wxEvent& event) override;
  // Today's news from the main window: the source catalogue is fetched once, the first
  // time, and the run goes to the controller.
  void RequestRun();

  // A termination signal (a logout): the program ends as "Esci" ends it, from the
  // loop. The dialogs open meanwhile are closed as by their Cancel first, one at a
  // time from the innermost, since nobody is there to answer them.
  void EndOnTerminationSignal();

  int ExitCode() const { return exitCode_; }
  ShellContext* Context() const { return context_.get(); }
  WxShellWindows& Windows() { return windows_; }

 private:
  void OnIdle(wxIdleEvent& e);
  // Cancels the innermost modal dialog while the program ends on a signal.
  void CancelTopDialogForExit();

  CommandLine line_;
  WxPrompts prompts_;
  WxSplash splash_;
  WxShellWindows windows_{prompts_};
  WxLoop loop_;
  std::unique_ptr<WxHighlightHost> highlight_;
  std::unique_ptr<ArticleEditorWindow> editor_;
  // The user guide, behind ShowHelp from every window.
  std::unique_ptr<HelpViewer> help_;
  std::unique_ptr<ShellContext> context_;
  std::unique_ptr<ShellConnErrPrompt> connErr_;
  WxRunPrompts runPrompts_;
  bool stopped_ = false;
  int exitCode_ = 0;
  bool endingOnSignal_ = false;
  // The native dialog and the print last cancelled, so that each is cancelled once.
  void* cancelledNative_ = nullptr;
  const void* cancelledPrint_ = nullptr;
};

// The application's event filter while a print runs: wxApp::Event_Ignore for mouse
// input and commands outside the print progress window, else wxApp::Event_Skip.
int FenceEvent(wxEvent& event);

// The windows' own date controls (the date pickers) show dates as the user's locale
// writes them, day first for an Italian desktop as the rest of the program; numbers
// keep the point that the files use.
void UseUserLocaleInWindows();

// The program's windows speak Italian whatever the desktop's language: the toolkit's
// own texts (the help viewer's tabs and buttons, stock buttons, the buttons of message
// boxes, the file and print choosers) are taken from their Italian catalogues when
// those are installed, and stay as they are when they are not.
void UseItalianToolkitTexts();

// The process of the windowed modes; its exit code.
int RunWindowedProcess(const CommandLine& line, int argc, char** argv);

}  // namespace cv
