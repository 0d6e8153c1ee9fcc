/*
 * Lays a document out once into a tall bitmap, so that a scrolling step costs one blit and no text
 * layout. A file becomes RTF text, then UTF-8 HTML, and the HTML start does the work for the other
 * two. After that the timer moves position_ and asks for a repaint, and the paint handler copies
 * the slice that position_, docHeight_ and the window's height call for.
 */
#include "panes/ui/scrolling_rtf.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/html/htmprint.h>
#include <wx/utils.h>

#include <climits>

#include "panes/rtf_display.h"
#include "panes/scroll_steps.h"
#include "platform/cp1252.h"
#include "platform/files.h"

namespace cv {
namespace {

// The document is drawn 5 pixels in from each side.
constexpr int kSideMargin = 5;

}  // namespace

CScrollingRtf::CScrollingRtf(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : wxWindow(parent, id, pos, size, style), timer_(this) {
  // wxAutoBufferedPaintDC, used in OnPaint, requires this background style.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CScrollingRtf::OnPaint, this);
  Bind(wxEVT_TIMER, &CScrollingRtf::OnTimer, this);
}

CScrollingRtf::~CScrollingRtf() { timer_.Stop(); }

bool CScrollingRtf::Start(const std::string& rtfPath) { return StartWithText(ReadWholeFile(rtfPath).value_or("")); }

bool CScrollingRtf::StartWithText(const std::string& rtf) { return StartWithHtml(Cp1252ToUtf8(RtfDisplayHtml(rtf))); }

bool CScrollingRtf::StartWithHtml(const std::string& utf8Html) {
  const wxSize client = GetClientSize();
  const int width = std::max(client.x - 2 * kSideMargin, 1);
  const int view = std::max(client.y, 1);
  const wxString html = wxString::FromUTF8(utf8Html);

  // Lay the text out once to learn its height, then draw it into the bitmap.
  wxBitmap probe(width, 1);
  wxMemoryDC measure(probe);
  wxHtmlDCRenderer layout;
  layout.SetDC(&measure);
  layout.SetStandardFonts(GetFont().GetPointSize());
  // No real page limits the height in this pass, so the total height is that of the whole text at
  // this width.
  layout.SetSize(width, INT_MAX / 2);
  layout.SetHtmlText(html);
  docHeight_ = ScrollDocumentHeight(html.empty() ? 0 : layout.GetTotalHeight(), view);
  measure.SelectObject(wxNullBitmap);

  document_ = wxBitmap(width, docHeight_);
  if (!document_.IsOk()) return false;
  wxMemoryDC dc(document_);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  wxHtmlDCRenderer renderer;
  renderer.SetDC(&dc);
  renderer.SetStandardFonts(GetFont().GetPointSize());
  renderer.SetSize(width, docHeight_);
  renderer.SetHtmlText(html);
  renderer.Render(0, 0, 0);
  // A bitmap can be selected into one DC at a time, and OnPaint selects this one again.
  dc.SelectObject(wxNullBitmap);

  position_ = ScrollStartPosition(docHeight_, view);
  timer_.StartOnce(ScrollDelayMs(false));
  return true;
}

void CScrollingRtf::Stop() { timer_.Stop(); }

void CScrollingRtf::Step() {
  if (document_.IsOk() && !wxGetKeyState(WXK_ALT)) {
    position_ = NextScrollPosition(position_, docHeight_, GetClientSize().y, wxGetKeyState(WXK_SHIFT));
    wxWindow::Refresh(false);
  }
}

// The timer fires once per arming, so the delay is chosen anew after each step and follows the
// Ctrl key. It is armed again even while Alt holds the position, so scrolling resumes on release.
void CScrollingRtf::OnTimer(wxTimerEvent&) {
  Step();
  timer_.StartOnce(ScrollDelayMs(wxGetKeyState(WXK_CONTROL)));
}

void CScrollingRtf::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize client = GetClientSize();
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  if (!document_.IsOk()) return;
  const ScrollBlit blit = ScrollFrame(position_, docHeight_, client.y, 0);
  if (blit.height <= 0) return;
  wxMemoryDC source(document_);
  dc.Blit(kSideMargin, blit.targetY, std::min(client.x - 2 * kSideMargin, document_.GetWidth()), blit.height, &source,
          0, blit.sourceRow);
}

}  // namespace cv
