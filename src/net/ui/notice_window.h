// What the program's own notices share (the connection notice, the update offer): their
// fonts and labels, and asking from a worker thread, whose question opens its window on
// the user-interface thread while the worker waits for the answer.
#pragma once
#include <wx/app.h>
#include <wx/font.h>
#include <wx/stattext.h>
#include <wx/thread.h>

#include <future>
#include <vector>

class wxSizer;

namespace cv {

// "Tahoma", else "Arial", else the desktop's face (a missing face never falls back to a
// bitmap font), at `points`.
wxFont NoticeFont(double points, bool bold);

// A label in `font`, wrapped at `wrap` pixels (0: not wrapped).
wxStaticText* NoticeLabel(wxWindow* parent, int id, const wxString& text, const wxFont& font, int wrap);

// One point of a notice after its bullet: a text, or a row of controls of its own.
struct NoticePoint {
  int id = -1;
  wxString text;
  wxSizer* row = nullptr;
};

// The notices' upper part: the desktop's icon `art` at the left; at its right the title
// (12 points, bold), the message (10 points) and the points with their bullets (8.5
// points). The bullets take the ids from `firstBulletId` on.
wxSizer* NoticeBody(wxWindow* parent, const wxString& art, int titleId, const wxString& title, int messageId,
                    const wxString& message, const std::vector<NoticePoint>& points, int firstBulletId);
// The width notices wrap their texts at.
int NoticeWrapWidth(const wxWindow* parent);

// Runs `show` on the user-interface thread and gives its answer to the thread that asks.
template <typename F>
auto AskOnUiThread(F show) -> decltype(show()) {
  if (wxThread::IsMain() || !wxTheApp) return show();
  std::promise<decltype(show())> answer;
  auto result = answer.get_future();
  wxTheApp->CallAfter([&] { answer.set_value(show()); });
  return result.get();
}

}  // namespace cv
