#include "app/ui/table_wait.h"

#include <wx/eventfilter.h>
#include <wx/frame.h>
#include <wx/statusbr.h>
#include <wx/utils.h>

#include <atomic>

#include "platform/prompts.h"
#include "platform/string_table.h"
#include "platform/ui/dialog_text.h"
#include "store/cb_file.h"

namespace cv {
namespace {

constexpr int kTextWaitingStatus = 5102;  // the status line while the window waits
constexpr int kTextWaitQuestion = 5103;   // wait again? (%s the table, %d the seconds)
// A holder that lets go within this time is waited for without a word.
constexpr uint32_t kGraceMs = 150;
constexpr uint32_t kStepMs = 20;

std::atomic<int64_t> g_patienceMs{5000};

// While the window waits, what the user does is not taken: the window goes on drawing
// itself and its timers run, but no click, key or command reaches it.
class InputHold : public wxEventFilter {
 public:
  InputHold() { wxEvtHandler::AddFilter(this); }
  ~InputHold() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    if (dynamic_cast<wxMouseEvent*>(&event) || dynamic_cast<wxKeyEvent*>(&event)) return Event_Ignore;
    const wxEventType t = event.GetEventType();
    if (t == wxEVT_MENU || t == wxEVT_BUTTON || t == wxEVT_TOOL) return Event_Ignore;
    return Event_Skip;
  }
};

std::string WaitQuestion(const std::string& table, int64_t ms) {
  std::string text = LoadResString(kTextWaitQuestion);
  if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, table);
  const int64_t seconds = std::max<int64_t>(1, (ms + 500) / 1000);
  if (seconds == 1) {
    if (const size_t at = text.find("%d secondi"); at != std::string::npos) text.replace(at, 10, "un secondo");
  }
  if (const size_t at = text.find("%d"); at != std::string::npos) text.replace(at, 2, std::to_string(seconds));
  return text;
}

}  // namespace

TableWaitOnScreen::TableWaitOnScreen(wxFrame* frame) : frame_(frame) {
  SetTableLockWaiter([this](const std::string& table, const std::function<bool(uint32_t)>& tryLock) {
    return Wait(table, tryLock);
  });
}

TableWaitOnScreen::~TableWaitOnScreen() { SetTableLockWaiter(nullptr); }

void TableWaitOnScreen::SetPatience(std::chrono::milliseconds patience) { g_patienceMs = patience.count(); }

std::optional<bool> TableWaitOnScreen::Wait(const std::string& table, const std::function<bool(uint32_t)>& tryLock) {
  if (!wxIsMainThread()) return std::nullopt;
  // A table wanted while the window already waits for one, or again by what the user
  // has just given up (a click reads and marks the article: one question for both):
  // that open gives up at once.
  if (waiting_ || gaveUp_) return false;
  if (tryLock(kGraceMs)) return true;
  waiting_ = true;
  bool got = false;
  wxStatusBar* bar = frame_ ? frame_->GetStatusBar() : nullptr;
  const wxString before = bar ? bar->GetStatusText(0) : wxString();
  if (bar) bar->SetStatusText(Core(LoadResString(kTextWaitingStatus)), 0);
  for (;;) {
    const int64_t patience = g_patienceMs.load();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience);
    {
      wxBusyCursor busy;
      InputHold hold;
      ThePrompts().PumpUntil([&] {
        got = tryLock(kStepMs);
        return got || std::chrono::steady_clock::now() >= until;
      });
    }
    if (got) break;
    MessageRequest question;
    question.text = WaitQuestion(table, patience);
    question.icon = PromptIcon::kQuestion;
    question.buttons = PromptButtons::kYesNo;
    // Waiting again loses nothing: Enter waits.
    question.focusedAnswer = kAnswerYes;
    if (ThePrompts().Message(question) != kAnswerYes) {
      gaveUp_ = true;
      // Until the window is back in its loop.
      if (frame_) frame_->CallAfter([this] { gaveUp_ = false; });
      else gaveUp_ = false;
      break;
    }
  }
  if (bar) bar->SetStatusText(before, 0);
  waiting_ = false;
  return got;
}

}  // namespace cv
