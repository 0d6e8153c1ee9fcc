/*
 * Answers the program's questions when no windowed implementation is installed, and runs long jobs
 * behind a wait window. Callers reach the current implementation through ThePrompts, which falls
 * back to one shared headless object. That object logs what was asked and returns an answer
 * without blocking; for message boxes SafeAnswerOf picks it. RunWithWait works with either kind:
 * the job goes to a worker thread while the calling thread stays in PumpUntil.
 */
#include "platform/prompts.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

#include "platform/event_queue.h"
#include "platform/log.h"
#include "platform/string_table.h"

namespace cv {
namespace {

// Not owned; null selects the headless object. Atomic because prompts may be asked for on one
// thread while another installs them.
std::atomic<Prompts*> g_installed{nullptr};

const char* AnswerName(int answer) {
  switch (answer) {
    case kAnswerOk: return "OK";
    case kAnswerCancel: return "Cancel";
    case kAnswerYes: return "Yes";
    case kAnswerNo: return "No";
    default: return "?";
  }
}

void LogAnswer(const char* what, const std::string& text, int answer) {
  LogLine(std::string(what) + " \"" + text + "\": nobody at the screen, answered " + AnswerName(answer));
}

// Stands in for a window by writing to the log; it keeps no other state than its kind, so calls
// from the worker need no lock here.
class LoggedWait : public WaitWindow {
 public:
  LoggedWait(WaitKind kind, const std::string& text) : kind_(kind) {
    if (!text.empty()) LogLine("wait: " + text);
  }
  void SetStatus(const std::string& text) override {
    // Status lines of a close or an upgrade are worth keeping; progress is not.
    if (kind_ != WaitKind::kBusy && !text.empty()) LogLine("wait: " + text);
  }
  void ShowProgress() override {}
  void SetRange(long, long) override {}
  void SetPosition(long) override {}

 private:
  WaitKind kind_;
};

}  // namespace

// On Linux PRIO_PROCESS with a thread id changes that thread alone. Raising the nice value to 5
// needs no privilege, and a failure is ignored because the job works at any priority.
void LowerThisThreadPriority() {
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 5);
}

// A yes/no request that sets neither answer field focuses No; one with safeAnswer set to
// kAnswerYes and no focusedAnswer focuses Yes. An OK/Cancel box focuses OK although its safe
// answer is Cancel.
int FocusedAnswerOf(const MessageRequest& request) {
  if (request.focusedAnswer != 0) return request.focusedAnswer;
  if (request.buttons == PromptButtons::kYesNo) return SafeAnswerOf(request);
  return kAnswerOk;
}

int SafeAnswerOf(const MessageRequest& request) {
  if (request.safeAnswer != 0) return request.safeAnswer;
  switch (request.buttons) {
    case PromptButtons::kOk: return kAnswerOk;
    case PromptButtons::kOkCancel: return kAnswerCancel;
    case PromptButtons::kYesNo: return kAnswerNo;
  }
  // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
  // when a new button set is left out.
  return kAnswerCancel;
}

int HeadlessPrompts::Message(const MessageRequest& request) {
  const int answer = SafeAnswerOf(request);
  LogAnswer("message", request.text, answer);
  return answer;
}

int HeadlessPrompts::ConfirmDelete(const std::string& text) {
  LogAnswer("delete question", text, kAnswerCancel);
  return kAnswerCancel;
}

// The tick is returned as false, so an unattended run never silences the question for the user.
TickedAnswer HeadlessPrompts::AskDontShowAgain(const std::string& text, int safeAnswer) {
  LogAnswer("question", text, safeAnswer);
  return {safeAnswer, false};
}

// An answer the user already gave is honoured without logging. Otherwise `remembered` stays false,
// so the No given here is not taken for the user's lasting choice.
int HeadlessPrompts::AskYesNoRemembered(const std::string& text, bool rememberedYes, bool& remembered) {
  if (remembered) return rememberedYes ? kAnswerYes : kAnswerNo;
  LogAnswer("question", text, kAnswerNo);
  return kAnswerNo;
}

int HeadlessPrompts::ReviewsWithoutSources() {
  LogAnswer("warning", "some reviews have no source", kAnswerCancel);
  return kAnswerCancel;
}

int HeadlessPrompts::CorruptTable() {
  // Recovering a table rewrites it; without the user's consent it stays as it is.
  LogLine("a table is damaged: nobody at the screen to agree to its repair, the program stops");
  return 2;
}

// The upgrade callback is never run, so the table keeps its layout and the answer is the same as
// for a postponed conversion.
int HeadlessPrompts::OfferUpgrade(const std::function<bool()>&) {
  LogLine("the article table has an older layout: the conversion waits for a start with the user present");
  return kAnswerCancel;
}

int HeadlessPrompts::ChooseReview(const std::string& review, const std::string&, const std::string&,
                                  const std::vector<std::string>&) {
  // Which review an imported article joins is the user's choice; nobody makes it here.
  LogLine("no review chosen for the imported review name \"" + review + "\": the import is cancelled");
  return -1;
}

std::unique_ptr<WaitWindow> HeadlessPrompts::OpenWait(WaitKind kind, const std::string& text) {
  return std::make_unique<LoggedWait>(kind, text);
}

// With a queue, the calling thread goes on serving its events; without one it only sleeps, and
// notices the end of a job up to about 10 ms late.
void HeadlessPrompts::PumpUntil(const std::function<bool()>& done) {
  if (queue_) {
    queue_->PumpUntil(done);
    return;
  }
  while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

Prompts& ThePrompts() {
  // Built on the first call and without a queue, so its PumpUntil sleeps between tests.
  static HeadlessPrompts headless;
  Prompts* p = g_installed.load();
  return p ? *p : headless;
}

void InstallPrompts(Prompts* prompts) { g_installed.store(prompts); }

int ShowMessage(const std::string& text, PromptIcon icon, PromptButtons buttons) {
  MessageRequest request;
  request.text = text;
  request.icon = icon;
  request.buttons = buttons;
  return ThePrompts().Message(request);
}

int ShowMessageId(int textId, PromptIcon icon, PromptButtons buttons) {
  return ShowMessage(LoadResString(textId), icon, buttons);
}

void RunWithWait(Prompts& prompts, WaitKind kind, const std::string& text,
                 const std::function<void(WaitWindow&)>& job) {
  // The window and the flag are declared before the thread because the worker uses both by
  // reference.
  std::unique_ptr<WaitWindow> wait = prompts.OpenWait(kind, text);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    LowerThisThreadPriority();
    try {
      // A std::exception from the job ends here in the log; the caller gets no sign of it, so a
      // job that must report failure has to do so through its own captured state.
      job(*wait);
    } catch (const std::exception& e) {
      LogLine(std::string("a background job failed: ") + e.what());
    }
    // Set after a caught failure too, otherwise PumpUntil would wait for ever.
    done.store(true);
  });
  prompts.PumpUntil([&] { return done.load(); });
  // The flag is set just before the thread ends, so the join is still needed: it keeps the locals
  // alive until the worker has left them, and only then does the window close, on the calling
  // thread.
  worker.join();
}

}  // namespace cv
