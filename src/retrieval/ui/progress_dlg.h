// The download progress window: shown modally while a download run or a reload works
// on its worker thread. It shows an animation, the step line, the progress bar and,
// with the details shown, one row per article with its source, title, address and
// state. "Annulla" stops the run; nothing else closes the window: it ends when the
// worker says that the work is over. Enter and Escape do nothing.
//
// The worker never touches the window: it calls the DownloadProgress of
// ProgressWindowLink, which carries every call over to the user-interface thread
// (CallAfter) and answers the worker's own questions (review index, job count) from
// values it keeps itself. Calls that arrive after the window has gone are dropped.
#pragma once
#include <wx/dialog.h>

#include <atomic>
#include <memory>
#include <mutex>

#include <wx/utils.h>

#include "retrieval/run_progress.h"
#include "platform/ui/window_ids.h"

class wxAnimationCtrl;
class wxButton;
class wxGauge;
class wxListCtrl;
class wxStaticText;

namespace cv {

class CClipUpdateDlg;

// The worker's side of the window (any thread). Shared between the window and the
// worker; it outlives whichever ends first.
class ProgressWindowLink : public DownloadProgress, public std::enable_shared_from_this<ProgressWindowLink> {
 public:
  void AddRow(const std::string& url, const std::string& source, const std::string& title) override;
  void SetRowState(const std::string& url, const std::string& state) override;
  void SetProgressRange(int jobs) override;
  void SetProgressPos(int position) override;
  int ReviewIndex() override { return reviewIndex_; }
  int JobCount() override { return jobCount_; }
  void SetListRedraw(bool on) override;
  void SetCaption(const std::string& text) override;
  void SetReviewCount(int count) override;
  void SetReviewCaption(int index, const std::string& name) override;
  void DeleteAllRows() override;
  void RunDone(int code) override;
  void ReloadDone() override;
  bool HasWindow() override { return shown_; }

 private:
  friend class CClipUpdateDlg;
  // Runs `step` on the user-interface thread with the window, if it still exists.
  void Post(std::function<void(CClipUpdateDlg&)> step);
  void Attach(CClipUpdateDlg* window);
  void Shown() { shown_ = true; }
  void Detach();

  std::mutex mutex_;
  CClipUpdateDlg* window_ = nullptr;
  std::atomic<bool> shown_{false};
  std::atomic<int> reviewIndex_{0};
  std::atomic<int> jobCount_{1};
};

class CClipUpdateDlg : public wxDialog {
 public:
  enum {
    kIdAnimation = 1014,
    kIdCaption = 1003,
    kIdListLabel = 158,
    kIdList = 1035,
    kIdProgress = 1034,
    kIdCancelRun = 1015,
    kIdDetails = ControlId(5044),
    kIdAnimationControl = 150,
  };
  // The bar's scale: the content's range is mapped onto it.
  static constexpr int kGaugeScale = 10000;

  explicit CClipUpdateDlg(wxWindow* parent);
  ~CClipUpdateDlg() override;

  // The worker's side; pass it to the worker before ShowModal.
  std::shared_ptr<ProgressWindowLink> Link() const { return link_; }
  // The run's result code once RunDone has ended the window.
  int RunResult() const { return result_; }

  // The content and the operations on it (user-interface thread).
  const ProgressContent& Content() const { return content_; }
  void AddRow(const std::string& url, const std::string& source, const std::string& title);
  void SetRowState(const std::string& url, const std::string& state);
  void SetCaption(const std::string& text);
  void SetReviewCount(int count);
  void SetReviewCaption(int index, const std::string& name);
  void SetProgressRange(int jobs);
  void SetProgressPos(int position);
  void SetListRedraw(bool on);
  void DeleteAllRows();
  void EndRun(int code);
  void EndReload();

  bool DetailsShown() const { return showDetails_; }
  void ShowDetails(bool on);
  void ToggleDetails();

  wxListCtrl* List() const { return list_; }
  wxGauge* Gauge() const { return gauge_; }
  wxStaticText* CaptionText() const { return caption_; }
  wxButton* DetailsButton() const { return details_; }

 private:
  void CreateColumns();
  void UpdateGauge();
  void OnIconize(wxIconizeEvent& event);
  void OnCancelRun(wxCommandEvent& event);

  std::shared_ptr<ProgressWindowLink> link_;
  ProgressContent content_;
  wxStaticText* caption_ = nullptr;
  wxStaticText* listLabel_ = nullptr;
  wxListCtrl* list_ = nullptr;
  wxGauge* gauge_ = nullptr;
  wxButton* details_ = nullptr;
  wxAnimationCtrl* animation_ = nullptr;
  bool showDetails_ = false;
  int frozen_ = 0;
  int result_ = 0;
};

// The progress window as the run's controller opens it: shown at once over the program's
// windows, which stay disabled while it is open (as a modal window keeps them, without
// holding the controller's thread); closed, and the windows enabled again, when the
// controller lets the handle go after the run's end. The calls go to the window's link.
class ProgressWindowHandle : public DownloadProgress {
 public:
  explicit ProgressWindowHandle(wxWindow* parent);
  ~ProgressWindowHandle() override;

  void AddRow(const std::string& url, const std::string& source, const std::string& title) override {
    link_->AddRow(url, source, title);
  }
  void SetRowState(const std::string& url, const std::string& state) override { link_->SetRowState(url, state); }
  void SetProgressRange(int jobs) override { link_->SetProgressRange(jobs); }
  void SetProgressPos(int position) override { link_->SetProgressPos(position); }
  int ReviewIndex() override { return link_->ReviewIndex(); }
  int JobCount() override { return link_->JobCount(); }
  void SetListRedraw(bool on) override { link_->SetListRedraw(on); }
  void SetCaption(const std::string& text) override { link_->SetCaption(text); }
  void SetReviewCount(int count) override { link_->SetReviewCount(count); }
  void SetReviewCaption(int index, const std::string& name) override { link_->SetReviewCaption(index, name); }
  void DeleteAllRows() override { link_->DeleteAllRows(); }
  void RunDone(int code) override { link_->RunDone(code); }
  void ReloadDone() override { link_->ReloadDone(); }
  bool HasWindow() override { return link_->HasWindow(); }

  CClipUpdateDlg* Window() const { return window_; }

 private:
  CClipUpdateDlg* window_;
  std::shared_ptr<ProgressWindowLink> link_;
  std::unique_ptr<wxWindowDisabler> others_;
};

}  // namespace cv
