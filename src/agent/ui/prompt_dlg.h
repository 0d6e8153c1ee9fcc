// The daily question: a small window without caption, centred and in front, that
// shows the question's picture with the buttons "&Sì" and "&No" on it. Without an
// answer it closes itself as "No" after five minutes; Escape is "No" too.
#pragma once
#include <wx/dialog.h>
#include <wx/timer.h>

#include <chrono>

#include "agent/agent.h"

class wxButton;

namespace cv {

inline constexpr std::chrono::milliseconds kPromptTimeout{300000};

class PromptDlg : public wxDialog {
 public:
  PromptDlg(wxWindow* parent, std::chrono::milliseconds timeout = kPromptTimeout);
  // wxID_YES or wxID_NO.
  int ShowModal() override;

 private:
  void OnPaint(wxPaintEvent& event);
  void Lay();

  std::chrono::milliseconds timeout_;
  wxTimer timer_;
  wxButton* yes_ = nullptr;
  wxButton* no_ = nullptr;
  wxBitmap picture_;
};

// Shows the question modally: kYes or kNo (a time-out is kNo).
DailyAnswer AskDailyQuestionNow(wxWindow* parent, std::chrono::milliseconds timeout = kPromptTimeout);

// The question's picture at `size`: a blue band with the program's icon, the title
// and the question, over a band of paper where the buttons stand (`paperTop` pixels
// from the top).
wxBitmap PromptPicture(const wxSize& size, int paperTop);

}  // namespace cv
