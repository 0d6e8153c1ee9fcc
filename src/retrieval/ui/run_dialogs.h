// The download run's questions as windows: the offer of a program update (which counts
// as postponed when nobody answers within five minutes) and the date dialog of "Tutte
// le notizie". WxRunPrompts installs them as the run's prompts; a worker thread that
// asks waits while the window runs on the user-interface thread.
#pragma once
#include <wx/dialog.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdint>

#include "retrieval/run_prompts.h"
#include "platform/ui/date_field.h"
#include "platform/ui/window_ids.h"


namespace cv {

class CUpdateDlg : public wxDialog {
 public:
  enum {
    kIdUpdateNow = 1,
    kIdLater = 2,
    kIdTitle = ControlId(5199),
    kIdMessage = ControlId(5223),
    kIdLink = 1086,
    kTimerId = 6969
  };

  explicit CUpdateDlg(wxWindow* parent, std::chrono::milliseconds timeout = kUpdateOfferTimeout);

 private:
  void End(int answer);
  wxTimer timer_;
};

class CChooseRefreshDateDlg : public wxDialog {
 public:
  enum { kIdDate = ControlId(5165) };

  // Starts on `date` (seconds since 1970).
  CChooseRefreshDateDlg(wxWindow* parent, int64_t date);
  // After OK: the chosen day, with the time of day the dialog started with.
  int64_t Date() const;
  CDateField* Picker() const { return picker_; }

 private:
  int64_t start_;
  CDateField* picker_ = nullptr;
};

// The chosen day at the time of day of `start` (local time).
int64_t DayWithTimeOf(int year, int month, int day, int64_t start);

class WxRunPrompts : public RunPrompts {
 public:
  int OfferProgramUpdate() override;
  bool ChooseRefreshDate(int64_t& date) override;
};

}  // namespace cv
