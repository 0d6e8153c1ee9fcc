// Every question, notice and wait window of the program goes through one interface,
// so that the core libraries ask without knowing whether anybody is at the screen.
// The windowed program installs its dialogs; until then, and in a process that runs
// unattended, the headless implementation answers: it logs the question and takes
// the safe answer (the one that changes nothing stored and starts nothing), so such a
// process never waits for a person.
//
// Texts are core text (cp1252). Calls may come from any thread; an implementation
// with windows carries them over to its user-interface thread.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cv {

class EventQueue;

// Answers, numbered as the system's standard buttons.
enum PromptAnswer : int { kAnswerOk = 1, kAnswerCancel = 2, kAnswerYes = 6, kAnswerNo = 7 };

enum class PromptIcon { kNone, kInformation, kExclamation, kStop, kQuestion };
enum class PromptButtons { kOk, kOkCancel, kYesNo };

// The message box (also the program's own box with an automatic close).
struct MessageRequest {
  std::string text;
  // Empty: the program's title.
  std::string caption;
  PromptIcon icon = PromptIcon::kNone;
  PromptButtons buttons = PromptButtons::kOk;
  // Ends the box with OK by itself after this many milliseconds; 0 never.
  int autoCloseMs = 0;
  // What nobody at the screen answers; 0: OK for an OK box, Cancel with a Cancel
  // button, No for a yes/no question.
  int safeAnswer = 0;
  // The answer whose button has the focus (Enter): 0, the safe answer of a yes/no
  // question, so that Enter never deletes or throws anything away; OK otherwise. A
  // question whose Sì loses nothing may name kAnswerYes.
  int focusedAnswer = 0;
};
// The answer whose button a box shows with the focus.
int FocusedAnswerOf(const MessageRequest& request);
int SafeAnswerOf(const MessageRequest& request);

// The question with a "do not show again" box.
struct TickedAnswer {
  int answer = kAnswerCancel;  // kAnswerOk ("Sì"), kAnswerNo, kAnswerCancel (Escape)
  bool dontShowAgain = false;
};

// The windows that say "please wait" while a job runs.
enum class WaitKind {
  kBusy,       // "Attendere prego." while work runs on the user-interface thread
  kRepair,     // a damaged table is being recovered, with a progress bar
  kUpgrade,    // the article table is being converted, with status text and progress
  kClosing,    // the program is closing its database, with status text and progress
  kCancellable,  // work on the user-interface thread with a progress bar and "Annulla"
};

// An open wait window; closed when destroyed. Its setters may be called from the
// worker thread that does the job.
class WaitWindow {
 public:
  virtual ~WaitWindow() = default;
  virtual void SetStatus(const std::string& text) = 0;
  // Shows the progress bar (hidden at first in the closing window).
  virtual void ShowProgress() = 0;
  virtual void SetRange(long low, long high) = 0;
  virtual void SetPosition(long position) = 0;
  // True once the user asked the job to stop (windows that offer "Annulla").
  virtual bool CancelRequested() const { return false; }
};

class Prompts {
 public:
  virtual ~Prompts() = default;

  // True when nobody is at the screen: every call takes its safe answer.
  virtual bool Unattended() const = 0;

  virtual int Message(const MessageRequest& request) = 0;
  // "Conferma" with Sì / No: kAnswerOk or kAnswerCancel.
  virtual int ConfirmDelete(const std::string& text) = 0;
  // "Sì" / "No" with "Non mostrare più questo messaggio.".
  virtual TickedAnswer AskDontShowAgain(const std::string& text, int safeAnswer) = 0;
  // Yes / No with "Non mostrare più questa finestra". With `remembered` set the
  // remembered answer (`rememberedYes`) comes back at once and nothing is shown.
  // Returns kAnswerYes or kAnswerNo; `remembered` receives the state of the box.
  virtual int AskYesNoRemembered(const std::string& text, bool rememberedYes, bool& remembered) = 0;
  // Some reviews have no source: kAnswerOk opens the review manager, else kAnswerCancel.
  virtual int ReviewsWithoutSources() = 0;
  // A table is damaged: 1 "Procedi" (repair), 2 "Esci".
  virtual int CorruptTable() = 0;
  // The article table has an older layout: offers "Aggiorna ora" (which runs
  // `upgrade`, true on success) and "Più tardi". kAnswerOk when upgraded, else
  // kAnswerCancel.
  virtual int OfferUpgrade(const std::function<bool()>& upgrade) = 0;
  // "Seleziona Rassegna": an imported article's review name, title and source, and
  // the review names to choose from (the first selected). The chosen name's index, or
  // -1 for Cancel.
  virtual int ChooseReview(const std::string& review, const std::string& title, const std::string& source,
                           const std::vector<std::string>& names) = 0;
  // Opens a wait window; `text` empty keeps the window's own text.
  virtual std::unique_ptr<WaitWindow> OpenWait(WaitKind kind, const std::string& text = "") = 0;
  // Keeps the user-interface thread serving its events until `done()` is true
  // (tested at least every 100 ms); for the waits on a worker thread.
  virtual void PumpUntil(const std::function<bool()>& done) = 0;
};

// Logs every question and takes its safe answer; waits by pumping `queue` when one is
// given, else by sleeping between the tests.
class HeadlessPrompts : public Prompts {
 public:
  explicit HeadlessPrompts(EventQueue* queue = nullptr) : queue_(queue) {}

  bool Unattended() const override { return true; }
  int Message(const MessageRequest& request) override;
  int ConfirmDelete(const std::string& text) override;
  TickedAnswer AskDontShowAgain(const std::string& text, int safeAnswer) override;
  int AskYesNoRemembered(const std::string& text, bool rememberedYes, bool& remembered) override;
  int ReviewsWithoutSources() override;
  int CorruptTable() override;
  int OfferUpgrade(const std::function<bool()>& upgrade) override;
  int ChooseReview(const std::string& review, const std::string& title, const std::string& source,
                   const std::vector<std::string>& names) override;
  std::unique_ptr<WaitWindow> OpenWait(WaitKind kind, const std::string& text) override;
  void PumpUntil(const std::function<bool()>& done) override;

 private:
  EventQueue* queue_;
};

// The program's prompts: the installed implementation, else a headless one.
Prompts& ThePrompts();
// Installs `prompts` (null: the headless one again). The object must outlive its use.
void InstallPrompts(Prompts* prompts);

// Short forms of the message box.
int ShowMessage(const std::string& text, PromptIcon icon = PromptIcon::kNone,
                PromptButtons buttons = PromptButtons::kOk);
// The text of a string-table entry.
int ShowMessageId(int textId, PromptIcon icon = PromptIcon::kNone,
                  PromptButtons buttons = PromptButtons::kOk);

// Worker threads of long jobs yield to the user-interface thread: lowers the calling
// thread's priority (on Linux each thread has a nice value of its own).
void LowerThisThreadPriority();

// Runs `job` on a worker thread while a wait window of `kind` is open and the
// user-interface thread keeps serving its events; returns when the job has ended.
void RunWithWait(Prompts& prompts, WaitKind kind, const std::string& text,
                 const std::function<void(WaitWindow&)>& job);

}  // namespace cv
