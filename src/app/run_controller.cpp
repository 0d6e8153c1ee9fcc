/*
 * Connects the retrieval controller CMyWnd to the shell. ShellRunController owns the host, the
 * agent link and the follow-ups, and hands them to CMyWnd as pointers in ControllerPorts. Agent
 * messages enter through ShellRunController, which passes them on to CMyWnd or, for menu commands
 * and the close, to the shell's own handlers. The progress window factory and the print hook
 * belong to the whole process: both are set and copied under one mutex and called after it is
 * released.
 */
#include "app/run_controller.h"

#include <mutex>

#include "app/app_services.h"
#include "app/shell_context.h"
#include "app/version_check.h"
#include "mail/auto_publish.h"
#include "mail/publish_run.h"
#include "platform/local_channel.h"
#include "mail/auto_email.h"
#include "platform/log.h"
#include "platform/prompts.h"
#include "platform/string_table.h"
#include "retrieval/catalogue_refresh.h"
#include "retrieval/headless_progress.h"
#include "reviews/query_cache.h"

namespace cv {
namespace {

constexpr auto kTrayFrameWait = std::chrono::seconds(2);

std::mutex g_progressFactoryLock;
ProgressWindowFactory g_progressFactory;
ReviewPrintHook g_reviewPrint;  // under g_progressFactoryLock

ChannelMessage StateMessage(int64_t wParam, int64_t lParam) {
  ChannelMessage m;
  m.kind = ChannelKind::kSetState;
  m.w = wParam;
  m.l = lParam;
  return m;
}

}  // namespace

void SetProgressWindowFactory(ProgressWindowFactory factory) {
  std::lock_guard<std::mutex> hold(g_progressFactoryLock);
  g_progressFactory = std::move(factory);
}

void SetReviewPrintHook(ReviewPrintHook hook) {
  std::lock_guard<std::mutex> hold(g_progressFactoryLock);
  g_reviewPrint = std::move(hook);
}

void InstallDownloadRunController() {
  // The factory also fills the libraries' refreshCatalogue as a side effect. Until it has run,
  // ProgramLibraries::RefreshCatalogue only logs a line and returns false.
  SetRunControllerFactory([](ShellContext& context) -> std::unique_ptr<RunController> {
    // A start with an empty source list fetches it from the central server.
    context.libraries.refreshCatalogue = [] { return RefreshSourceCatalogue(); };
    return std::make_unique<ShellRunController>(context);
  });
}

// ---- agent ----

bool ChannelAgentLink::PostSetState(int64_t wParam, int64_t lParam) {
  return PostChannelMessage(EndpointSocketPath(kAgentEndpoint), StateMessage(wParam, lParam));
}

// The frame travels in w, with l set to 1 to mark it. The wait is limited to kTrayFrameWait and
// the outcome is ignored, so a frame that does not get through is simply lost.
void ChannelAgentLink::SendTrayFrame(int frame) {
  SendChannelMessage(EndpointSocketPath(kAgentEndpoint), StateMessage(frame, 1), kTrayFrameWait);
}

// ---- follow-ups ----

std::vector<AutoPublishEntry> ProgramFollowUps::LoadAutoPublish() { return AutoPublishEntries(); }

void ProgramFollowUps::PublishReview(int filterId, const std::string& folder, bool byReview, int reviewId, bool keep) {
  PublishScheduled(filterId, folder, byReview, reviewId, keep);
}

// Follow-ups run only after runs that nobody watches: their mailings never wait for a
// person, so the mailer keeps an unattended flag of its own, always on.
ProgramFollowUps::ProgramFollowUps() : mailer_(&export_) { mailer_.SetUnattended(true); }

// Disabled entries are returned too, with their flag, so the caller has to check it. The index is
// the position in the stored list, and SendReviewByMail finds the entry again by it; leaving
// entries out must therefore not renumber the rest.
std::vector<AutoEmailEntry> ProgramFollowUps::LoadAutoEmails() {
  std::vector<AutoEmailEntry> entries;
  const std::unique_ptr<AutoEmailList> stored = cv::LoadAutoEmails();
  if (!stored) return entries;
  for (size_t i = 0; i < stored->size(); ++i) {
    const CAutoEmail& mail = (*stored)[i];
    AutoEmailEntry entry;
    entry.enabled = mail.enabled;
    entry.filterId = mail.filterId;
    entry.reviewId = mail.reviewId;
    entry.index = static_cast<int>(i);
    entries.push_back(entry);
  }
  return entries;
}

void ProgramFollowUps::SendReviewByMail(int filterId, int reviewId, const AutoEmailEntry& entry) {
  // The entry is read again whole: recipients, subject and formats live only in the
  // stored list. One removed meanwhile is not mailed.
  const std::unique_ptr<AutoEmailList> stored = cv::LoadAutoEmails();
  // With two entries left in the list, an index of 2 is past the end and nothing is mailed. The
  // test for a negative index must come before the cast, which would turn it into a huge size_t.
  if (!stored || entry.index < 0 || static_cast<size_t>(entry.index) >= stored->size()) {
    LogLine("mailing after a run: the e-mail entry is no longer stored");
    return;
  }
  const CAutoEmail& mail = (*stored)[static_cast<size_t>(entry.index)];
  // An index is only a position, and a removal further up moves the later entries. An entry with
  // another filter, or one switched off since, is therefore not mailed.
  if (mail.filterId != entry.filterId || !mail.enabled) {
    LogLine("mailing after a run: the e-mail entry changed meanwhile");
    return;
  }
  mailer_.SendReviewByMail(filterId, reviewId, &mail);
}

// The hook is copied under the lock and called outside it, because std::mutex is not recursive and
// a hook that called SetReviewPrintHook would otherwise block itself. Without a hook, done runs
// before this method returns, so whoever waits for the print is still released.
void ProgramFollowUps::PrintReview(int filterId, int reviewId, bool indexOnly, std::function<void()> done) {
  ReviewPrintHook print;
  {
    std::lock_guard<std::mutex> hold(g_progressFactoryLock);
    print = g_reviewPrint;
  }
  if (!print) {
    LogLine("printing after a run needs the program's windows: skipped");
    done();
    return;
  }
  print(filterId, reviewId, indexOnly, std::move(done));
}

void ProgramFollowUps::PlaySound(const std::string& file, std::function<void()> done) {
  player_.Play(file, std::move(done));
}

// ---- host ----

std::unique_ptr<DownloadProgress> ShellControllerHost::OpenProgress() {
  ProgressWindowFactory factory;
  {
    std::lock_guard<std::mutex> hold(g_progressFactoryLock);
    factory = g_progressFactory;
  }
  // A factory may return null to decline. The headless progress then takes over, so the caller
  // gets an object in either case.
  if (factory) {
    if (auto window = factory()) return window;
  }
  return std::make_unique<HeadlessProgress>();
}

bool ShellControllerHost::EnsureConnection(bool hangUp) { return cv::EnsureConnection(hangUp); }

// ---- controller ----

namespace {

// The ports hold raw pointers and lambdas that capture the context by reference, so all of these
// objects must outlive the controller. The database, the unattended flag and the retries setting
// are read at each call, not fixed here.
ControllerPorts PortsOf(ShellContext& context, ControllerHost& host, AgentLink& agent, FollowUps& followUps) {
  ControllerPorts ports;
  ports.host = &host;
  ports.agent = &agent;
  ports.followUps = &followUps;
  ports.appUnattended = &context.state.unattended;
  ports.database = [&context] { return context.database.Get(); };
  ports.checkServerVersion = [&context](bool scheduledRun) {
    VersionCheckOptions options;
    options.scheduledRun = scheduledRun;
    options.unattended = context.state.unattended.load();
    options.unattendedRetries = UnattendedRetriesSetting();
    return CheckServerVersion(options);
  };
  return ports;
}

}  // namespace

// wnd_ is declared last in the class, so it is built after the host, agent link and follow-ups it
// points to, and destroyed before them. Moving it up in the header would leave it with pointers to
// dead members during destruction.
ShellRunController::ShellRunController(ShellContext& context)
    : context_(context),
      host_(context.frontEnd.loop, context.frontEnd.windows),
      wnd_(PortsOf(context, host_, agent_, followUps_)) {
  wnd_.Create();
}

void ShellRunController::OnDogo(int64_t wParam) {
  if (wParam != 0) {
    // The inner block releases the query lock before the message box appears, so the review list
    // is not held while the user reads it. For example, wParam 1 with an empty cache shows the box
    // and returns, with three reviews it reaches wnd_.OnDogo, and wParam 0 skips this check.
    bool anyReview = false;
    {
      CQueryLock lock(true);
      anyReview = g_QueryCache.GetSize() > 0;
    }
    if (!anyReview) {
      LogLine("no download run: there is no review to download for");
      MessageRequest r;
      r.text = LoadResString(CMyWnd::kTextCreateReviewFirst);
      r.icon = PromptIcon::kInformation;
      ThePrompts().Message(r);
      // The refused request never reaches wnd_.OnDogo, so the state is reported from here.
      wnd_.ReportState();
      return;
    }
  }
  wnd_.OnDogo(wParam);
}

void ShellRunController::OnCommand(int64_t command) {
  ServeAgentCommand(command, context_.frontEnd.windows, context_.frontEnd.loop);
}

void ShellRunController::OnClose() {
  ServeCloseRequest(context_.state, context_.frontEnd.windows, context_.frontEnd.loop);
}

}  // namespace cv
