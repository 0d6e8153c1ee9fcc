// The download progress window of a process without windows (the unattended run, and
// the windowed program until its own window is installed): it keeps what a window
// would show, so the log and the tests can read it, writes each step line to the log
// (how the run ended is the controller's last line), and never waits for anybody. Any
// thread may call it.
#pragma once
#include <functional>
#include <mutex>
#include <string>

#include "retrieval/run_progress.h"

namespace cv {

class HeadlessProgress : public DownloadProgress {
 public:
  // `log` receives the step lines, core text on one line (null: the program's log).
  explicit HeadlessProgress(std::function<void(const std::string&)> log = nullptr);

  void AddRow(const std::string& url, const std::string& source, const std::string& title) override;
  void SetRowState(const std::string& url, const std::string& state) override;
  void SetProgressRange(int jobs) override;
  void SetProgressPos(int position) override;
  int ReviewIndex() override;
  int JobCount() override;
  void SetListRedraw(bool) override {}
  void SetCaption(const std::string& text) override;
  void SetReviewCount(int count) override;
  void SetReviewCaption(int index, const std::string& name) override;
  void DeleteAllRows() override;
  void RunDone(int code) override;
  void ReloadDone() override;
  bool HasWindow() override { return true; }

  // A copy of what the window shows.
  ProgressContent Content() const;
  // How the window ended: -1 still open, -2 after a reload, else the run's code.
  int Ended() const;

 private:
  void Log(const std::string& line);

  std::function<void(const std::string&)> log_;
  mutable std::mutex lock_;
  ProgressContent content_;
  int ended_ = -1;
};

}  // namespace cv
