#include "agent/ui/agent_app.h"

#include <wx/app.h>
#include <wx/image.h>
#include <wx/msgdlg.h>

#include "agent/ui/notice_dlg.h"
#include "agent/ui/prompt_dlg.h"
#include "platform/cp1252.h"
#include "platform/log.h"
#include "platform/ui/toolkit_asserts.h"

namespace cv {
namespace {

class AgentApp : public wxApp {
 public:
  bool OnInit() override {
    // The agent has no window that stays: closing the question must not end it.
    SetExitOnFrameDelete(false);
    return true;
  }
};

}  // namespace

WxAgentHost::WxAgentHost(std::chrono::milliseconds promptTimeout) : promptTimeout_(promptTimeout) {}

WxAgentHost::~WxAgentHost() { Detach(); }

void WxAgentHost::Attach(Agent& agent, std::unique_ptr<AgentTray> tray) {
  tray_ = std::move(tray);
  timer_.Bind(wxEVT_TIMER, [&agent](wxTimerEvent&) { agent.OnTimer(); });
}

void WxAgentHost::Detach() {
  timer_.Stop();
  tray_.reset();
  if (notice_) notice_->Destroy();
}

void WxAgentHost::StartTimer(int ms) { timer_.StartOnce(ms); }

void WxAgentHost::StopTimer() { timer_.Stop(); }

void WxAgentHost::ShowStateIcon(bool enabled) {
  shown_ = TrayImage{enabled, -1};
  if (tray_) tray_->Show(shown_);
}

void WxAgentHost::ShowRunFrame(int frame) {
  shown_ = TrayImage{true, frame};
  if (tray_) tray_->Show(shown_);
}

void WxAgentHost::MenuChanged() {
  if (tray_) tray_->MenuChanged();
}

DailyAnswer WxAgentHost::AskDailyQuestion() {
  // Told to quit before the question came up (a quit can arrive while the agent is
  // still starting): nothing is asked, or its modal loop would hold up the end.
  if (quitAsked_) return DailyAnswer::kNotShown;
  PromptDlg dialog(nullptr, promptTimeout_);
  prompt_ = &dialog;
  const int answer = dialog.ShowModal();
  prompt_ = nullptr;
  if (quitAsked_) {
    // Told to quit while the question was open: the loop ends now that it has closed.
    wxTheApp->ExitMainLoop();
    return DailyAnswer::kNo;
  }
  return answer == wxID_YES ? DailyAnswer::kYes : DailyAnswer::kNo;
}

void WxAgentHost::CloseDailyQuestion() {
  if (prompt_) prompt_->EndModal(wxID_NO);
}

void WxAgentHost::ShowError(const std::string& text) {
  LogLine("Error: " + text);
  // Once told to quit, the log keeps the error; a box would hold up the end.
  if (quitAsked_) return;
  wxMessageDialog box(nullptr, wxString::FromUTF8(Cp1252ToUtf8(text)), "Error", wxOK | wxICON_ERROR | wxCENTRE);
  box.ShowModal();
}

void WxAgentHost::ShowNotice(const std::string& text) {
  // Once told to quit, the log keeps it; a window would only be taken away again.
  if (quitAsked_) return;
  if (notice_) notice_->Destroy();
  notice_ = new NoticeDlg(nullptr, text);
  notice_->Show();
  notice_->Raise();
}

void WxAgentHost::BringForward() {
  if (prompt_) prompt_->Raise();
}

void WxAgentHost::Quit(int code) {
  if (quitAsked_) return;
  quitAsked_ = true;
  exitCode_ = code;
  timer_.Stop();
  // An open question is closed first; its loop is the one running now.
  if (prompt_) {
    prompt_->EndModal(wxID_NO);
    return;
  }
  wxTheApp->ExitMainLoop();
}

std::optional<int> RunAgentWithWindows(AgentInstance& instance, MainProgram& main,
                                       const std::vector<std::string>& arguments, char* programName) {
  auto* app = new AgentApp;
  wxApp::SetInstance(app);
  // Only the program's name goes to the toolkit: the arguments are the agent's own.
  int wxArgc = 1;
  char* wxArgv[] = {programName, nullptr};
  RouteToolkitAssertsToLog();
  if (!wxEntryStart(wxArgc, wxArgv)) return std::nullopt;
  int code = 1;
  if (app->CallOnInit()) {
    wxInitAllImageHandlers();
    WxAgentHost host;
    Agent agent(host, main);
    host.Attach(agent, MakeAgentTray(agent));
    instance.Listen([&agent, &host](const ChannelMessage& m) {
      wxTheApp->CallAfter([&agent, &host, m] { AgentWndProc(agent, host, m); });
    });
    // Started by hand or at login, the agent says why no icon shows. Started by the
    // main program it keeps quiet: that start prints nothing on standard error, and a
    // desktop without a tray is no fault (the schedule is kept all the same).
    if (!StartedByMainProgram(arguments) && !host.Tray()->DesktopShowsIt())
      LogLine("the desktop has no tray: the agent runs without its icon");
    app->CallAfter([&agent, arguments] { agent.Start(arguments); });
    TerminationWatch watch(AgentTerminationSignals(), [app, &agent] { app->CallAfter([&agent] { agent.OnQuit(0); }); },
                           TerminationWatch::Repeat::kEndsAtOnce);
    app->OnRun();
    instance.StopListening();
    host.Detach();
    code = host.ExitCode();
    app->OnExit();
  }
  wxEntryCleanup();
  return code;
}

}  // namespace cv
