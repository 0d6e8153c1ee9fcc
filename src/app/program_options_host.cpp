/*
 * Serves the option pages by passing each request to the shell's state, window, settings or
 * database object, or to a free function. The hooked requests check both HasMainWindow() and the
 * hook before calling it, so a filled hook is not run while there is no main window. Without a
 * window the look falls back to a registry value, and the archive questions answer false. The
 * connection test and the notice to the agent keep nothing between calls.
 */
#include "app/program_options_host.h"

#include <algorithm>

#include "app/program_libraries.h"
#include "app/startup.h"
#include "app/startup_ports.h"
#include "app/store_ports.h"
#include "net/http_chooser.h"
#include "platform/local_channel.h"
#include "platform/log.h"
#include "store/registry.h"

namespace cv {
namespace {

constexpr const char* kLookValue = "CBCGVisualManager";
// A test answer is a page, not a download: more than this is refused.
constexpr size_t kProbeBodyCap = size_t(1) << 20;
constexpr int kProbeTimeoutSeconds = 30;

}  // namespace

// The endpoint is probed first, so a missing agent ends here without a log line; one that goes
// away between probe and post still ends in the log. Tray frames use the same message kind with l
// set to 1 (ChannelAgentLink::SendTrayFrame), and the 0 here keeps this message distinct from
// them.
void TellAgentSettingsChanged(int automaticRuns) {
  const std::string endpoint = EndpointSocketPath(kAgentEndpoint);
  if (!EndpointAnswers(endpoint)) return;
  ChannelMessage message;
  message.kind = ChannelKind::kSetState;
  message.w = automaticRuns;
  message.l = 0;
  std::string error;
  if (!PostChannelMessage(endpoint, message, &error)) LogLine("the agent was not told of the new settings: " + error);
}

bool ProbeConnection(const ConnectionProbe& probe) {
  CHTTP_Chooser http;
  http.SetMaxBodyBytes(kProbeBodyCap);
  http.SetReceiveTimeout(kProbeTimeoutSeconds);
  if (!http.SetUrl(probe.url, probe.proxy, probe.proxyUser, probe.proxyPassword)) return false;
  std::string answer;
  const int result = http.Get(answer);
  // The test asks whether the server can be reached, not whether it has a page at
  // its root: any answer of the server itself (a 404 included) means the connection
  // was made. A proxy that asks for its login (407) has not let it through.
  const int status = std::max(http.OwnStack().Status(), http.LibraryStack().Status());
  // A result of 0 counts as reached whatever the status. With any other result, 503 gives true,
  // while 407 and 0 (no status from either stack) give false.
  const bool reached = result == 0 || (status >= 100 && status != 407);
  http.Close();
  if (!reached)
    LogLine("connection test of " + probe.url + " failed: " + http.LastError());
  else if (result != 0)
    LogLine("connection test of " + probe.url + ": the server answered with status " + std::to_string(status));
  return reached;
}

bool ProgramOptionsHost::MailClientAvailable() { return state_.mailClientAvailable; }
bool ProgramOptionsHost::HasMainWindow() { return windows_.HasMainWindow(); }
std::string ProgramOptionsHost::ProgramFolder() { return state_.programFolder; }
void ProgramOptionsHost::NotifyAgent(int automaticRuns) { TellAgentSettingsChanged(automaticRuns); }
void ProgramOptionsHost::ApplySavedSettings() { settings_.ApplyNetworkSettings(); }

std::optional<int> ProgramOptionsHost::ClearLearningMarks(int32_t reviewId, const std::function<void()>& afterOpen) {
  // The search is stopped before ClearArticleLearningMarks opens the article table for writing;
  // afterOpen runs only once that open has succeeded.
  if (hooks.stopFindInArchive && HasMainWindow()) hooks.stopFindInArchive();
  return ClearArticleLearningMarks(database_, reviewId, afterOpen);
}

bool ProgramOptionsHost::TestConnection(const ConnectionProbe& probe) { return ProbeConnection(probe); }

std::vector<PickerEntry> ProgramOptionsHost::FilterChoices() { return LoadPickerEntries(); }

int ProgramOptionsHost::CurrentLook() {
  if (HasMainWindow() && hooks.currentLook) return hooks.currentLook();
  // Any non-zero value reads as the Visual Studio 2005 look. The default of 0 makes it Office
  // 2003.
  return ReadRegistryDword(RegRoot::CurrentUser, kProductKey, kLookValue, 0) != 0 ? kLookVisualStudio2005
                                                                                : kLookOffice2003;
}

void ProgramOptionsHost::ApplyLook(int look) {
  if (HasMainWindow() && hooks.applyLook) {
    hooks.applyLook(look);
    return;
  }
  // Any look other than Visual Studio 2005 is stored as 0, so a third look would read back as
  // Office 2003 unless CurrentLook changes too.
  WriteRegistryDword(RegRoot::CurrentUser, kProductKey, kLookValue, look == kLookVisualStudio2005 ? 1 : 0);
}

bool ProgramOptionsHost::ShowsArchive() { return HasMainWindow() && hooks.showsArchive && hooks.showsArchive(); }
bool ProgramOptionsHost::CanArchiveNow() { return HasMainWindow() && hooks.archiveNow != nullptr; }

// Asks again instead of relying on the caller, because calling an empty std::function throws
// std::bad_function_call.
void ProgramOptionsHost::ArchiveNow() {
  if (CanArchiveNow()) hooks.archiveNow();
}

}  // namespace cv
