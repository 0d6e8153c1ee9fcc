// Prompts that answer from a script and record what they were asked, including the
// wait windows opened and what the workers wrote into them.
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/prompts.h"

namespace cv::test {

// Stands in for the user: a test sets the answer fields, hands the object over as Prompts, then
// inspects the three lists. Questions go through Record, which logs a kind prefix plus the text,
// and the matching field is returned. Wait windows write their status texts back into the same
// object, under the same mutex as the other lists.
class RecordingPrompts : public Prompts {
 public:
  int corruptAnswer = 2;       // 1 proceed, 2 exit
  int upgradeAnswer = -1;      // -1: run the upgrade as "Aggiorna ora" does
  int chosenReview = -1;       // the review name chosen for an imported article, -1 Cancel
  TickedAnswer ticked{kAnswerOk, false};
  int messageAnswer = kAnswerOk;
  int sourcesAnswer = kAnswerCancel;

  std::vector<std::string> asked;  // in order
  std::vector<std::string> waits;
  std::vector<std::string> statuses;

  bool Unattended() const override { return false; }
  int Message(const MessageRequest& r) override { Record("message: " + r.text); return messageAnswer; }
  int ConfirmDelete(const std::string& t) override { Record("delete: " + t); return kAnswerOk; }
  TickedAnswer AskDontShowAgain(const std::string& t, int) override { Record("ticked: " + t); return ticked; }
  // An already remembered answer is returned without an entry in asked, so a test can tell that no
  // question came up. The flag is left for the caller to set.
  int AskYesNoRemembered(const std::string& t, bool yes, bool& remembered) override {
    if (remembered) return yes ? kAnswerYes : kAnswerNo;
    Record("yes/no: " + t);
    return kAnswerYes;
  }
  int ReviewsWithoutSources() override { Record("sources"); return sourcesAnswer; }
  int CorruptTable() override { Record("corrupt"); return corruptAnswer; }
  int OfferUpgrade(const std::function<bool()>& upgrade) override {
    Record("upgrade");
    // From 0 up the answer is returned as it is and the upgrade callback never runs.
    if (upgradeAnswer >= 0) return upgradeAnswer;
    return upgrade() ? kAnswerOk : kAnswerCancel;
  }
  int ChooseReview(const std::string& review, const std::string&, const std::string&,
                   const std::vector<std::string>&) override {
    Record("review: " + review);
    return chosenReview;
  }
  std::unique_ptr<WaitWindow> OpenWait(WaitKind kind, const std::string& text) override {
    std::lock_guard lock(mutex_);
    // Kind value 1 with text "Copy" is logged as "1:Copy".
    waits.push_back(std::to_string(static_cast<int>(kind)) + ":" + text);
    return std::make_unique<Wait>(*this);
  }
  // Blocks the calling thread until done() holds, so another thread, or done itself, must bring
  // that about.
  void PumpUntil(const std::function<bool()>& done) override {
    while (!done()) std::this_thread::yield();
  }

  bool Asked(const std::string& prefix) const {
    for (const auto& a : asked)
      if (a.rfind(prefix, 0) == 0) return true;
    return false;
  }

 private:
  struct Wait : WaitWindow {
    explicit Wait(RecordingPrompts& p) : p(p) {}
    void SetStatus(const std::string& text) override {
      std::lock_guard lock(p.mutex_);
      p.statuses.push_back(text);
    }
    void ShowProgress() override {}
    void SetRange(long, long) override {}
    void SetPosition(long) override {}
    // A reference, so the prompts object must outlive the windows it opened.
    RecordingPrompts& p;
  };
  void Record(const std::string& s) {
    std::lock_guard lock(mutex_);
    asked.push_back(s);
  }
  std::mutex mutex_;
};

}  // namespace cv::test
