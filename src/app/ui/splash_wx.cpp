/*
 * Draws the start-up picture, shows it in a borderless window that can be dragged, and supplies
 * the icon that other windows use too. WxSplash drives the window in the order Show, HoldAtLeast,
 * Close: Show notes the time from which the hold is counted, and Close lifts the window's refusal
 * before asking it to close. Painting and dragging need events to be served, which Show and
 * HoldAtLeast do through PumpUntil.
 */
#include "app/ui/splash_wx.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/wx.h>

#include "app/about_credits.h"
#include "app/ui/prompts_wx.h"
#include "platform/folders.h"

namespace cv {

wxBitmapBundle ProgramIcon() {
  // Loaded at the first call and kept for the whole process, so a load that failed is not tried
  // again.
  static const wxBitmapBundle icon =
      wxBitmapBundle::FromSVGFile(wxString::FromUTF8(ResourceFolder() + "images/clipvane.svg"), wxSize(64, 64));
  return icon;
}

wxBitmap ProgramIconBitmap(const wxSize& size) {
  const wxBitmapBundle bundle = ProgramIcon();
  if (!bundle.IsOk()) return wxBitmap();
  return wxBitmap(bundle.GetBitmap(size).ConvertToImage());
}

wxIconBundle ProgramIcons() {
  wxIconBundle icons;
  const wxBitmapBundle bundle = ProgramIcon();
  if (!bundle.IsOk()) return icons;
  for (int size : {16, 24, 32, 48, 64, 128}) {
    wxIcon icon;
    icon.CopyFromBitmap(bundle.GetBitmap(wxSize(size, size)));
    icons.AddIcon(icon);
  }
  return icons;
}

wxBitmap SplashPicture(const wxSize& size) {
  wxBitmap picture(size, 24);
  wxMemoryDC dc(picture);
  std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
  const double w = size.x, h = size.y;
  gc->SetBrush(gc->CreateLinearGradientBrush(0, 0, w, h, wxColour(0x1f, 0x3b, 0x5c), wxColour(0x2e, 0x6f, 0x8e)));
  gc->DrawRectangle(0, 0, w, h);
  // A band of paper along the bottom, like the edge of a newspaper page.
  gc->SetBrush(wxBrush(wxColour(0xf4, 0xf1, 0xea)));
  gc->DrawRectangle(0, h * 0.78, w, h * 0.22);
  const wxBitmapBundle icon = ProgramIcon();
  if (icon.IsOk()) gc->DrawBitmap(icon.GetBitmap(wxSize(96, 96)), w * 0.07, h * 0.18, 96, 96);
  // 120 is the icon's 96 plus a gap of 24: at a width of 480 the icon spans 33.6 to 129.6 and the
  // text starts at 153.6.
  const double textX = w * 0.07 + 120;
  wxFont title(wxFontInfo(30).Family(wxFONTFAMILY_SWISS).Bold());
  gc->SetFont(title, *wxWHITE);
  gc->DrawText("Clipdesk", textX, h * 0.20);
  gc->SetFont(wxFont(wxFontInfo(13).Family(wxFONTFAMILY_SWISS)), wxColour(0xdd, 0xe8, 0xf0));
  gc->DrawText(wxString::FromUTF8("Rassegna stampa e notizie dal web"), textX, h * 0.20 + 52);
  gc->SetFont(wxFont(wxFontInfo(10).Family(wxFONTFAMILY_SWISS)), wxColour(0x33, 0x44, 0x55));
  const wxString version = "Versione " + wxString::FromUTF8(VersionFromLine(ModuleVersionLine("clipvane")));
  gc->DrawText(version, w * 0.07, h * 0.78 + (h * 0.22 - 14) / 2);
  gc->DrawText(wxString::FromUTF8("Avvio in corso\xE2\x80\xA6"), w * 0.68, h * 0.78 + (h * 0.22 - 14) / 2);
  // The context goes first, since its destruction flushes pending drawing into the bitmap; only
  // then is the bitmap taken out of the DC.
  gc.reset();
  dc.SelectObject(wxNullBitmap);
  return picture;
}

SplashWindow::SplashWindow()
    : wxFrame(nullptr, wxID_ANY, "Clipdesk", wxDefaultPosition, wxDefaultSize,
              wxBORDER_NONE | wxFRAME_NO_TASKBAR | wxSTAY_ON_TOP) {
  // wxAutoBufferedPaintDC in OnPaint requires this style.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  const wxSize size = FromDIP(wxSize(480, 280));
  picture_ = SplashPicture(size);
  SetClientSize(size);
  SetIcons(ProgramIcons());
  Centre(wxBOTH);
  Bind(wxEVT_PAINT, &SplashWindow::OnPaint, this);
  Bind(wxEVT_CLOSE_WINDOW, &SplashWindow::OnClose, this);
  Bind(wxEVT_LEFT_DOWN, &SplashWindow::OnLeftDown, this);
  Bind(wxEVT_MOTION, &SplashWindow::OnMotion, this);
  Bind(wxEVT_LEFT_UP, &SplashWindow::OnLeftUp, this);
  // The capture is already gone here, so only the flag is cleared and ReleaseMouse is not called.
  Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { dragging_ = false; });
}

void SplashWindow::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.DrawBitmap(picture_, 0, 0);
}

void SplashWindow::OnClose(wxCloseEvent& e) {
  if (!allowClose_ && e.CanVeto()) {
    e.Veto();
    return;
  }
  Destroy();
}

void SplashWindow::OnLeftDown(wxMouseEvent& e) {
  dragging_ = true;
  // The pointer's offset from the window's corner, in screen coordinates: window at (100,100),
  // pointer at (130,150) gives (30,50), and a move to (140,150) puts the window at (110,100).
  grab_ = ClientToScreen(e.GetPosition()) - GetPosition();
  CaptureMouse();
}

void SplashWindow::OnMotion(wxMouseEvent& e) {
  if (dragging_ && e.LeftIsDown()) Move(ClientToScreen(e.GetPosition()) - grab_);
}

void SplashWindow::OnLeftUp(wxMouseEvent&) {
  if (!dragging_) return;
  dragging_ = false;
  if (HasCapture()) ReleaseMouse();
}

void WxSplash::Show() {
  if (window_) return;
  window_ = new SplashWindow();
  window_->Show();
  window_->Update();
  shownAt_ = std::chrono::steady_clock::now();
  // Mapped and painted before the start-up goes on with its work.
  int turns = 0;
  // The condition holds the third time it is asked, which ends the wait.
  WxPrompts().PumpUntil([&turns] { return ++turns > 2; });
}

void WxSplash::HoldAtLeast(int milliseconds) {
  if (!window_) return;
  // Counted from Show, not from this call: 300 ms after Show, a hold of 1000 waits about 700 more.
  const auto until = shownAt_ + std::chrono::milliseconds(milliseconds);
  WxPrompts().PumpUntil([until] { return std::chrono::steady_clock::now() >= until; });
}

void WxSplash::Close() {
  if (!window_) return;
  window_->AllowClose();
  window_->Close(true);
  // Destroy() deletes the frame later by itself, so the pointer is dropped here and a later Show
  // makes a new window.
  window_ = nullptr;
}

}  // namespace cv
