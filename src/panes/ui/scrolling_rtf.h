// The scrolling text window of the about box: a document (RTF, or HTML as the about
// box's credits are) rendered once into a bitmap and moved upward through the window
// one pixel per step, like film credits, starting again when its end has left the
// top. Holding Alt pauses it, Shift runs it backwards, Ctrl makes it five times faster.
//
// A timer on the user-interface thread drives it (no worker thread), so stopping is
// stopping the timer, and the window and its bitmap go together.
#pragma once
#include <wx/bitmap.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <string>

namespace cv {

class CScrollingRtf : public wxWindow {
 public:
  CScrollingRtf(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxBORDER_NONE);
  ~CScrollingRtf() override;

  // Renders the RTF file (a file that cannot be read gives an empty, white document
  // of the window's height) and starts scrolling. True when the document was rendered.
  bool Start(const std::string& rtfPath);
  // The same from RTF text, and from an HTML page (UTF-8).
  bool StartWithText(const std::string& rtf);
  bool StartWithHtml(const std::string& html);
  // Stops scrolling; the window stays as it is.
  void Stop();

  // One step, as the timer takes it (tests drive it directly).
  void Step();

  int Position() const { return position_; }
  int DocumentHeight() const { return docHeight_; }
  bool Running() const { return timer_.IsRunning(); }
  const wxBitmap& Document() const { return document_; }

 private:
  void OnPaint(wxPaintEvent& event);
  void OnTimer(wxTimerEvent& event);

  wxTimer timer_;
  wxBitmap document_;
  int docHeight_ = 0;
  int position_ = 0;
};

}  // namespace cv
