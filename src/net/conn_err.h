// The connection-failure notice (CConnErrDlg): shown when a request to the central
// server or to the publishing service fails, it offers to retry, to give up or to
// open the connection options, and left alone it retries by itself after five
// minutes. The decisions live here; a window (installed by the windowed program as
// the prompt) only shows them. Without a prompt nobody can answer, and the notice
// ends the way it does with no user present: with the automatic retry.
//
// ConnErrRetry is the loop of a caller that repeats its request while the notice
// answers retry; in an unattended run the automatic retry gives up after a bounded
// number of tries, so a run with no one at the screen ends with its failure and
// does not block the runs scheduled after it.
#pragma once
#include <chrono>
#include <functional>
#include <string>

namespace cv {

inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

// Monotonic time and waiting, replaceable in tests.
class NoticeClock {
 public:
  virtual ~NoticeClock() = default;
  virtual std::chrono::milliseconds Now() = 0;
  virtual void Sleep(std::chrono::milliseconds span) = 0;
};
NoticeClock& SystemNoticeClock();

class CConnErrDlg;

// Shows a notice and returns how it ended (kIdOk or kIdCancel).
class ConnErrPrompt {
 public:
  virtual ~ConnErrPrompt() = default;
  virtual int Show(CConnErrDlg& notice) = 0;
};
// The prompt every notice uses (null: none, the notice answers by itself).
void SetConnErrPrompt(ConnErrPrompt* prompt);
ConnErrPrompt* CurrentConnErrPrompt();
// Opens the options dialog at a page; true when the user closed it with OK.
using OptionsOpener = std::function<bool(int page)>;
void SetConnectionOptionsOpener(OptionsOpener opener);

// The notice's fixed texts (UTF-8, as the window shows them).
struct ConnErrTexts {
  static constexpr const char* kCaption = "Attenzione";
  static constexpr const char* kTitle = "Impossibile stabilire una connessione.";
  static constexpr const char* kCause1 =
      "il sito che si sta cercando di raggiungere potrebbe essere temporaneamente non disponibile;";
  static constexpr const char* kCause2 =
      "se il problema è presente anche su altri programmi si verifichi la connessione del computer alla rete;";
  static constexpr const char* kCause3 =
      "se il computer o la rete locale è protetta da un firewall o proxy si verifichi che Clipvane disponga delle "
      "necessarie autorizzazioni;";
  static constexpr const char* kRetry = "Riprova";
  static constexpr const char* kCancel = "Annulla";
  static constexpr const char* kSettings = "Impostazioni...";
};

class CConnErrDlg {
 public:
  // String-table ids of the two messages.
  static constexpr int kMsgNoInternet = 761;
  static constexpr int kMsgNoPublishing = 762;
  static constexpr int kRetryTimerId = 167;
  static constexpr std::chrono::milliseconds kAutoRetryDelay{300000};
  static constexpr int kConnectionOptionsPage = 10;

  // The message comes from the string table; `clock` null: the system clock.
  explicit CConnErrDlg(int messageId, NoticeClock* clock = nullptr);

  // Clears (or sets) the flag that enables "Riprova" before the notice is shown.
  void SetRetryAllowed(bool on) { retryAllowed_ = on; }
  // Shows the notice through the prompt; kIdOk: retry, kIdCancel: give up.
  int DoModal();

  // The steps of a shown notice, called by its window (and by tests).
  // Loads the message and starts the five-minute timer.
  void OnInitDialog();
  // The timer: true once the automatic retry is due, which enables "Riprova",
  // presses it and ends the notice with kIdOk.
  bool OnTimer();
  void OnRetry();
  void OnCancel();
  // "Impostazioni...": the options at the connection page; OK there ends the notice
  // with kIdOk, otherwise it stays open and the timer keeps running.
  void OnSettings();
  // With nobody to answer: waits for the automatic retry (kIdOk), or ends as "Annulla"
  // does (kIdCancel) as soon as the requests are cancelled (g_HTTPCancel), so that a
  // program that is asked to end does not wait out the five minutes.
  int AwaitAutomaticRetry();

  int MessageId() const { return messageId_; }
  const std::string& Message() const { return message_; }  // cp1252
  bool RetryEnabled() const { return retryEnabled_; }
  bool SettingsAvailable() const;
  bool Ended() const { return result_ != 0; }
  int Result() const { return result_; }
  bool EndedByTimer() const { return endedByTimer_; }
  // Time until the automatic retry (0 when due).
  std::chrono::milliseconds TimeLeft() const;
  NoticeClock& Clock() const { return *clock_; }

 private:
  int messageId_;
  NoticeClock* clock_;
  std::string message_;
  bool retryAllowed_ = true;
  bool retryEnabled_ = false;
  bool timerRunning_ = false;
  std::chrono::milliseconds deadline_{0};
  int result_ = 0;
  bool endedByTimer_ = false;
};

// The retry loop around a request: after each failure call AskRetry, which shows the
// notice and says whether to send the request again.
class ConnErrRetry {
 public:
  static constexpr int kMaxUnattendedRetries = 3;

  // `maxUnattendedRetries`: how many automatic retries an unattended caller makes
  // before it gives up.
  ConnErrRetry(int messageId, bool unattended, NoticeClock* clock = nullptr,
               int maxUnattendedRetries = kMaxUnattendedRetries)
      : messageId_(messageId), unattended_(unattended), clock_(clock), maxUnattendedRetries_(maxUnattendedRetries) {}
  bool AskRetry();
  int AutomaticRetries() const { return automaticRetries_; }

 private:
  int messageId_;
  bool unattended_;
  NoticeClock* clock_;
  int maxUnattendedRetries_;
  int automaticRetries_ = 0;
};

}  // namespace cv
