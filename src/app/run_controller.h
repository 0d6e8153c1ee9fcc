// The download run's controller in the main program: the controller of the retrieval
// subsystem (CMyWnd) over the shell's loop, windows and channel, with the version
// check of the shell, the catalogue refresh from the central server for a start with
// an empty source list, and the follow-ups of a run nobody watches.
#pragma once
#include <functional>
#include <memory>

#include "app/startup_ports.h"
#include "app/program_review_export.h"
#include "mail/review_mail.h"
#include "retrieval/automation.h"
#include "retrieval/controller.h"
#include "retrieval/sound.h"

namespace cv {

class ShellContext;

// Installs the controller for every shell context built afterwards.
void InstallDownloadRunController();

// The progress window the controller opens for a run or reload; null: the headless one,
// which writes the steps to the log. The windowed program installs its window.
using ProgressWindowFactory = std::function<std::unique_ptr<DownloadProgress>()>;
void SetProgressWindowFactory(ProgressWindowFactory factory);

// The print of a run's follow-up, installed by the windows: prints the filter (or one
// review of it) unattended and calls `done` when the print has ended, whatever way.
// Without it (a process without windows) the print is logged and skipped.
using ReviewPrintHook = std::function<void(int filterId, int reviewId, bool indexOnly, std::function<void()> done)>;
void SetReviewPrintHook(ReviewPrintHook hook);

// The agent over the local channel: each message goes to the agent's endpoint, which
// is looked up afresh every time.
class ChannelAgentLink : public AgentLink {
 public:
  bool PostSetState(int64_t wParam, int64_t lParam) override;
  void SendTrayFrame(int frame) override;
};

// What follows a run in the main program: the stored publication entries are published,
// the stored e-mail entries mailed through the mail subsystem over the program's
// exports, the review printed through the windows' printer, and the sound is played.
class ProgramFollowUps : public FollowUps {
 public:
  ProgramFollowUps();
  std::vector<AutoPublishEntry> LoadAutoPublish() override;
  void PublishReview(int filterId, const std::string& folder, bool byReview, int reviewId, bool keep) override;
  std::vector<AutoEmailEntry> LoadAutoEmails() override;
  void SendReviewByMail(int filterId, int reviewId, const AutoEmailEntry& entry) override;
  void PrintReview(int filterId, int reviewId, bool indexOnly, std::function<void()> done) override;
  void PlaySound(const std::string& file, std::function<void()> done) override;

 private:
  ProgramReviewExport export_;
  ReviewMailer mailer_;
  SoundPlayer player_;
};

// What the main window does around a run, set by the main window while it exists.
struct FrameRunHooks {
  std::function<void()> prepareForRun;
  std::function<void()> stopFindInArchive;
  std::function<void()> refreshAfterRun;
  // True once the new sources were shown to the user.
  std::function<bool()> showNewSources;
  std::function<void()> startArchivingCheck;
};

// The controller's view of the shell.
class ShellControllerHost : public ControllerHost {
 public:
  ShellControllerHost(ShellLoop& loop, ShellWindows& windows) : loop_(loop), windows_(windows) {}
  void Post(std::function<void()> task) override { loop_.Post(std::move(task)); }
  void EndProcess(int code) override { loop_.Quit(code); }
  bool HasMainFrame() override { return windows_.HasMainWindow(); }
  std::unique_ptr<DownloadProgress> OpenProgress() override;
  bool EnsureConnection(bool hangUp) override;
  void PrepareFrameForRun() override { Call(frame_.prepareForRun); }
  void StopFindInArchive() override { Call(frame_.stopFindInArchive); }
  void RefreshFrameAfterRun() override { Call(frame_.refreshAfterRun); }
  bool ShowNewSources() override { return frame_.showNewSources && frame_.showNewSources(); }
  void StartArchivingCheck() override { Call(frame_.startArchivingCheck); }

  // The main window's hooks (empty ones when it goes).
  void SetFrameHooks(FrameRunHooks hooks) { frame_ = std::move(hooks); }

 private:
  static void Call(const std::function<void()>& hook) {
    if (hook) hook();
  }

  ShellLoop& loop_;
  ShellWindows& windows_;
  FrameRunHooks frame_;
};

// The shell's RunController: the agent's messages go to the controller; its menu
// commands and the close to the windows.
class ShellRunController : public RunController {
 public:
  explicit ShellRunController(ShellContext& context);

  // A run the user asked for (wParam 1: the agent's tray, "-GONOW") with no review to
  // download for is not started: the user is told what to do first, as the main
  // window's command does.
  void OnDogo(int64_t wParam) override;
  int64_t OnSetState(int64_t wParam, int64_t lParam) override { return wnd_.OnSetState(wParam, lParam); }
  void OnConnectionDone(int64_t code) override { wnd_.OnConnectionDone(code); }
  void OnCommand(int64_t command) override;
  void OnClose() override;
  void StopWork() override { wnd_.StopWork(); }
  uint64_t ChangesNotStored() override { return wnd_.ChangesNotStored(); }

  CMyWnd& Controller() { return wnd_; }
  ShellControllerHost& Host() { return host_; }

 private:
  ShellContext& context_;
  ShellControllerHost host_;
  ChannelAgentLink agent_;
  ProgramFollowUps followUps_;
  CMyWnd wnd_;
};

}  // namespace cv
