#include "net/conn_err.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "net/socket.h"
#include "platform/cp1252.h"
#include "platform/log.h"
#include "platform/string_table.h"

namespace cv {
namespace {

// How often a wait for the automatic retry looks at the cancel flag.
constexpr std::chrono::milliseconds kCancelLook{100};

class SystemClock : public NoticeClock {
 public:
  std::chrono::milliseconds Now() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
  }
  void Sleep(std::chrono::milliseconds span) override { std::this_thread::sleep_for(span); }
};

std::mutex g_promptMutex;
ConnErrPrompt* g_prompt = nullptr;
OptionsOpener g_optionsOpener;

OptionsOpener CurrentOptionsOpener() {
  std::lock_guard<std::mutex> lock(g_promptMutex);
  return g_optionsOpener;
}

}  // namespace

NoticeClock& SystemNoticeClock() {
  static SystemClock clock;
  return clock;
}

void SetConnErrPrompt(ConnErrPrompt* prompt) {
  std::lock_guard<std::mutex> lock(g_promptMutex);
  g_prompt = prompt;
}

ConnErrPrompt* CurrentConnErrPrompt() {
  std::lock_guard<std::mutex> lock(g_promptMutex);
  return g_prompt;
}

void SetConnectionOptionsOpener(OptionsOpener opener) {
  std::lock_guard<std::mutex> lock(g_promptMutex);
  g_optionsOpener = std::move(opener);
}

CConnErrDlg::CConnErrDlg(int messageId, NoticeClock* clock)
    : messageId_(messageId), clock_(clock ? clock : &SystemNoticeClock()) {}

void CConnErrDlg::OnInitDialog() {
  message_ = LoadResString(messageId_);
  retryEnabled_ = retryAllowed_;
  result_ = 0;
  endedByTimer_ = false;
  timerRunning_ = true;
  deadline_ = clock_->Now() + kAutoRetryDelay;
}

std::chrono::milliseconds CConnErrDlg::TimeLeft() const {
  if (!timerRunning_) return std::chrono::milliseconds(0);
  const auto now = clock_->Now();
  return now >= deadline_ ? std::chrono::milliseconds(0) : deadline_ - now;
}

bool CConnErrDlg::OnTimer() {
  if (Ended() || !timerRunning_ || clock_->Now() < deadline_) return false;
  timerRunning_ = false;
  retryEnabled_ = true;
  endedByTimer_ = true;
  OnRetry();
  return true;
}

void CConnErrDlg::OnRetry() {
  if (Ended() || !retryEnabled_) return;
  timerRunning_ = false;
  result_ = kIdOk;
}

void CConnErrDlg::OnCancel() {
  if (Ended()) return;
  timerRunning_ = false;
  result_ = kIdCancel;
}

bool CConnErrDlg::SettingsAvailable() const { return static_cast<bool>(CurrentOptionsOpener()); }

void CConnErrDlg::OnSettings() {
  if (Ended()) return;
  const OptionsOpener opener = CurrentOptionsOpener();
  if (opener && opener(kConnectionOptionsPage)) {
    timerRunning_ = false;
    result_ = kIdOk;
  }
}

int CConnErrDlg::DoModal() {
  if (ConnErrPrompt* prompt = CurrentConnErrPrompt()) {
    const int r = prompt->Show(*this);
    if (!Ended()) result_ = r == kIdOk ? kIdOk : kIdCancel;
    return result_;
  }
  // Nobody can answer: the notice waits for its automatic retry.
  OnInitDialog();
  return AwaitAutomaticRetry();
}

int CConnErrDlg::AwaitAutomaticRetry() {
  while (!OnTimer()) {
    if (g_HTTPCancel) {
      OnCancel();
      break;
    }
    clock_->Sleep(std::clamp(TimeLeft(), std::chrono::milliseconds(1), kCancelLook));
  }
  return result_;
}

bool ConnErrRetry::AskRetry() {
  CConnErrDlg notice(messageId_, clock_);
  if (unattended_) {
    // Nobody reads the notice: the log says it, in its own words, with what follows.
    const std::string words = Cp1252ToUtf8(LoadResString(messageId_));
    if (automaticRetries_ >= maxUnattendedRetries_) {
      LogLine(words + ": no further try after " + std::to_string(automaticRetries_) + " automatic retries");
      return false;
    }
    LogLine(words + ": a new try in " +
            std::to_string(std::chrono::duration_cast<std::chrono::minutes>(CConnErrDlg::kAutoRetryDelay).count()) +
            " minutes (automatic retry " + std::to_string(automaticRetries_ + 1) + " of " +
            std::to_string(maxUnattendedRetries_) + ")");
  }
  const int r = notice.DoModal();
  if (r != kIdOk) return false;
  if (notice.EndedByTimer()) ++automaticRetries_;
  return true;
}

}  // namespace cv
