// The program's message, question and wait windows behind the prompt interface: the
// message box (with an optional automatic close), the delete question, the question
// with "do not show again", the yes/no question with a remembered answer, the warning
// about reviews without sources, the question before a damaged table is recovered,
// the upgrade question, and the wait windows of busy work, recovery, conversion and
// closing. A call from a worker thread is carried over to the user-interface thread and
// waits there for its answer.
#pragma once
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/utils.h>
#include <wx/timer.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <functional>
#include <memory>
#include <string>

#include "platform/prompts.h"
#include "platform/string_table.h"

class wxButton;
class wxCheckBox;
class wxGauge;
class wxStaticText;

namespace cv {

// The fixed texts of the windows (UTF-8).
struct PromptTexts {
  static constexpr const char* kTitle = kProductName;
  static constexpr const char* kAttention = "Attenzione";
  static constexpr const char* kConfirm = "Conferma";
  static constexpr const char* kYes = "&Sì";
  static constexpr const char* kNo = "&No";
  static constexpr const char* kCancel = "Annulla";
  static constexpr const char* kDontShowMessage = "Non mostrare &più questo messaggio.";
  static constexpr const char* kDontShowWindow = "Non mostrare più questa finestra";
  static constexpr const char* kSourcesTitle = "Rassegne inconsistenti";
  static constexpr const char* kSourcesLead = "Vi sono delle rassegne senza fonti assegnate:";
  static constexpr const char* kSourcesPoint1 =
      "nessun articolo verrà selezionato per le rassegne a cui non sono associate fonti;";
  static constexpr const char* kSourcesPoint2 =
      "in Gestione Rassegne vengono evidenziate in rosso le rassegne con questo problema;";
  static constexpr const char* kSourcesPoint3 =
      "per ciascuna rassegna si associ almeno una fonte su cui effettuare la ricerca.";
  static constexpr const char* kSourcesManager = "Gestione Rassegne";
  static constexpr const char* kUpgradeTitle = "Aggiornamento archivio";
  static constexpr const char* kUpgradeLead =
      "L'archivio degli articoli è stato creato da una versione precedente del programma e deve essere "
      "aggiornato al nuovo formato.";
  static constexpr const char* kUpgradeNote =
      "L'aggiornamento può richiedere alcuni minuti. Scegliendo \"Più tardi\" la domanda verrà ripetuta al "
      "prossimo avvio.";
  static constexpr const char* kUpgradeNow = "A&ggiorna ora";
  static constexpr const char* kUpgradeLater = "Più tardi";
  static constexpr const char* kBusy1 = "Attendere prego.";
  static constexpr const char* kBusy2 = "Operazione in corso...";
  static constexpr const char* kRepair =
      "Un componente dell'archivio è corrotto.\nSi prega di attendere, recupero dei dati in corso...";
  static constexpr const char* kClosing = "Attendere la chiusura di Clipdesk.";
};

// The program's message box and yes/no question, with its own timer: ends with OK by
// itself after the delay. Escape ends it with Cancel even when no Cancel button is
// shown. The button of the request's focused answer has the focus; Tab moves between
// the buttons only.
class AutoCloseMessageBox : public wxDialog {
 public:
  static constexpr int kTimerId = 6969;
  AutoCloseMessageBox(wxWindow* parent, const MessageRequest& request);

 private:
  void OnTimer(wxTimerEvent&);
  wxTimer timer_;
};

// The question with a "do not show again" box: Sì ends with OK, No with No, Escape
// with Cancel.
class DontShowAgainDialog : public wxDialog {
 public:
  // `focusNo`: "No" has the focus (a question whose Sì deletes), else "Sì".
  DontShowAgainDialog(wxWindow* parent, const wxString& text, const wxString& boxLabel, bool yesNoIds, bool focusNo);
  bool Ticked() const;

 private:
  wxCheckBox* box_;
};

// A wait window, modeless, that cannot be closed by the user; its texts and progress
// may be set from any thread (they are shown on the next tick of its timer).
class WaitDialog : public wxDialog {
 public:
  WaitDialog(wxWindow* parent, WaitKind kind, const wxString& text);
  void SetStatus(const std::string& text);
  void ShowProgress();
  void SetRange(long low, long high);
  void SetPosition(long position);
  // The cancellable window: true once "Annulla" (or Escape) was pressed. Called on the
  // user-interface thread by the job that runs there, it first shows the progress and
  // serves the user's input to this window (the others are disabled meanwhile).
  bool CancelRequested();
  // The job is over: the other windows take input again.
  void EndWait();

 private:
  void OnTick(wxTimerEvent&);
  void ShowNow();
  void ServeInput();
  void PressCancel();  // "Annulla" or Escape: the job is asked to stop
  WaitKind kind_;
  wxStaticText* status_ = nullptr;
  wxGauge* gauge_ = nullptr;
  wxButton* cancel_ = nullptr;
  std::unique_ptr<wxWindowDisabler> others_;
  std::atomic<bool> cancelled_{false};
  std::chrono::steady_clock::time_point served_{};
  wxTimer tick_;
  std::mutex mutex_;
  std::string pendingStatus_;
  bool statusChanged_ = false;
  std::atomic<bool> progressShown_{false};
  std::atomic<long> low_{0}, high_{100}, position_{0};
};

class WxPrompts : public Prompts {
 public:
  // While `*flag` is set (a scheduled run that nobody watches) every question takes
  // its safe answer and is logged, as in a process without windows; wait windows
  // still show.
  void FollowUnattended(const std::atomic<bool>* flag) { unattended_ = flag; }

  bool Unattended() const override { return unattended_ && unattended_->load(); }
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
  // Serves the user-interface thread's events until `done()`, testing it at least every
  // 100 ms. Nested waits are counted so the application knows when it may end its loop.
  void PumpUntil(const std::function<bool()>& done) override;

  // True while a wait serves events (a quit asked for meanwhile is kept for later).
  static bool Pumping();

  // The window dialogs open over: the active top-level window of the program.
  static wxWindow* Parent();

 private:
  const std::atomic<bool>* unattended_ = nullptr;
  HeadlessPrompts headless_;
};

// Runs `fn` on the user-interface thread and returns its result; at once when called
// there.
void RunOnUiThread(const std::function<void()>& fn);

}  // namespace cv
