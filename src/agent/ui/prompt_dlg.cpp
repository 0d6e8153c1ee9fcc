/*
 * Asks a yes-or-no question in a modal window that draws its own background. The constructor makes
 * the buttons and calls Lay(), which measures the texts, sizes the window and has PromptPicture
 * render the background once into picture_; OnPaint only copies it. ShowModal() starts the
 * one-shot timer around the modal loop, which the buttons, the close event and the timer leave
 * through EndModal(). AskDailyQuestionNow turns the result into a DailyAnswer.
 */
#include "agent/ui/prompt_dlg.h"

#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/graphics.h>
#include <wx/settings.h>

#include <algorithm>
#include <memory>

#include "platform/cp1252.h"
#include "platform/folders.h"
#include "platform/string_table.h"

namespace cv {
namespace {

constexpr int kTextQuestion = 203;
// The window's least size and its buttons' least size, as the question was designed.
constexpr int kMinWidth = 290;
constexpr int kMinHeight = 150;
constexpr int kMinButtonWidth = 60;
constexpr int kMinButtonHeight = 23;
constexpr int kMargin = 12;
constexpr int kIconSize = 48;

wxString FromCore(const std::string& text) { return wxString::FromUTF8(Cp1252ToUtf8(text)); }

wxString Title() { return wxString::FromUTF8("Le notizie di oggi"); }
wxString Question() { return FromCore(LoadResString(kTextQuestion)); }

// Lay() measures with this font and PromptPicture draws with it; both must use the same one or the
// text no longer fits the window.
wxFont TitleFont() {
  wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  font.SetPointSize(font.GetPointSize() + 3);
  font.SetWeight(wxFONTWEIGHT_BOLD);
  return font;
}

wxFont QuestionFont() { return wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT); }

// The SVG is loaded on the first call and kept for later ones. A load that fails is kept too, and
// PromptPicture then leaves the icon's place empty.
wxBitmapBundle ProgramIcon() {
  static const wxBitmapBundle icon = wxBitmapBundle::FromSVGFile(
      wxString::FromUTF8(ResourceFolder() + "images/clipvane.svg"), wxSize(kIconSize, kIconSize));
  return icon;
}

}  // namespace

wxBitmap PromptPicture(const wxSize& size, int paperTop) {
  wxBitmap picture(size, 24);
  wxMemoryDC dc(picture);
  std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
  const double w = size.x, h = size.y;
  gc->SetBrush(gc->CreateLinearGradientBrush(0, 0, w, paperTop, wxColour(0x1f, 0x3b, 0x5c), wxColour(0x2e, 0x6f, 0x8e)));
  gc->DrawRectangle(0, 0, w, paperTop);
  // The buttons stand on a band of paper, like the edge of a newspaper page.
  gc->SetBrush(wxBrush(wxColour(0xf4, 0xf1, 0xea)));
  gc->DrawRectangle(0, paperTop, w, h - paperTop);
  const wxBitmapBundle icon = ProgramIcon();
  const double iconTop = (paperTop - kIconSize) / 2.0;
  if (icon.IsOk()) gc->DrawBitmap(icon.GetBitmap(wxSize(kIconSize, kIconSize)), kMargin, iconTop, kIconSize, kIconSize);
  const double textX = kMargin + kIconSize + kMargin;
  double titleW = 0, titleH = 0, questionW = 0, questionH = 0;
  gc->SetFont(TitleFont(), *wxWHITE);
  gc->GetTextExtent(Title(), &titleW, &titleH);
  gc->SetFont(QuestionFont(), wxColour(0xdd, 0xe8, 0xf0));
  gc->GetTextExtent(Question(), &questionW, &questionH);
  // Title, a gap of 4 and the question are centred as one block in the band: with paperTop 96, a
  // title 22 high and a question 18 high, top is (96 - 44) / 2 = 26. Lay() counts the same gap of
  // 4.
  const double top = (paperTop - (titleH + 4 + questionH)) / 2.0;
  gc->SetFont(TitleFont(), *wxWHITE);
  gc->DrawText(Title(), textX, top);
  gc->SetFont(QuestionFont(), wxColour(0xdd, 0xe8, 0xf0));
  gc->DrawText(Question(), textX, top + titleH + 4);
  // The graphics context must go first: it draws through the DC and may still hold unflushed
  // output. Only then is the bitmap taken out of the DC, so that it can be used elsewhere.
  gc.reset();
  dc.SelectObject(wxNullBitmap);
  return picture;
}

PromptDlg::PromptDlg(wxWindow* parent, std::chrono::milliseconds timeout)
    : wxDialog(parent, wxID_ANY, "Clipvane Agent", wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE | wxSTAY_ON_TOP),
      timeout_(timeout),
      timer_(this) {
  // wxAutoBufferedPaintDC in OnPaint requires this style; it also stops the background from being
  // erased before each paint.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  // The desktop's order: the answer that acts stands last, and is the default.
  no_ = new wxButton(this, wxID_NO, wxString::FromUTF8("&No"));
  yes_ = new wxButton(this, wxID_YES, wxString::FromUTF8("&S\xC3\xAC"));
  yes_->SetDefault();
  yes_->SetFocus();
  SetEscapeId(wxID_NO);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_YES); }, wxID_YES);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_NO); }, wxID_NO);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { EndModal(wxID_NO); });
  // A timer event can still be delivered after a button has ended the modal loop, and EndModal()
  // is only valid while the dialog is modal.
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    if (IsModal()) EndModal(wxID_NO);
  });
  Bind(wxEVT_PAINT, &PromptDlg::OnPaint, this);
  // Needs both buttons, since their best sizes go into the layout.
  Lay();
  CentreOnScreen();
}

void PromptDlg::Lay() {
  wxClientDC dc(this);
  dc.SetFont(TitleFont());
  const wxSize title = dc.GetTextExtent(Title());
  dc.SetFont(QuestionFont());
  const wxSize question = dc.GetTextExtent(Question());
  const wxSize yesBest = yes_->GetBestSize(), noBest = no_->GetBestSize();
  const int bw = std::max({kMinButtonWidth, yesBest.x, noBest.x});
  const int bh = std::max({kMinButtonHeight, yesBest.y, noBest.y});
  // Leaves 10 pixels above and below the buttons: a button height of 34 gives a paper band of 54.
  const int paperHeight = bh + 2 * (kMargin - 2);
  const int textWidth = std::max(title.x, question.x);
  const int bandHeight = std::max(kIconSize, title.y + 4 + question.y) + 2 * kMargin + 8;
  // The widest of three needs wins. With text 250 wide and buttons 80 wide these are 290, 12 + 48
  // + 12 + 250 + 24 = 346 and 160 + 8 + 24 = 192, so the width is 346.
  const int width = std::max({kMinWidth, kMargin + kIconSize + kMargin + textWidth + 2 * kMargin, 2 * bw + 8 + 2 * kMargin});
  const int height = std::max(kMinHeight, bandHeight + paperHeight);
  const int paperTop = height - paperHeight;
  SetClientSize(width, height);
  const int buttonTop = paperTop + (paperHeight - bh) / 2;
  // Placed from the right edge: at width 346 with buttons 80 wide, Yes starts at 254 and No at
  // 166, 8 pixels apart.
  yes_->SetSize(width - kMargin - bw, buttonTop, bw, bh);
  no_->SetSize(width - kMargin - bw - 8 - bw, buttonTop, bw, bh);
  picture_ = PromptPicture(wxSize(width, height), paperTop);
}

void PromptDlg::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.DrawBitmap(picture_, 0, 0);
}

int PromptDlg::ShowModal() {
  // Started before the modal loop, because the base call returns only once the question is over.
  timer_.StartOnce(static_cast<int>(timeout_.count()));
  Raise();
  const int answer = wxDialog::ShowModal();
  timer_.Stop();
  // Whatever else ended the loop counts as No, so callers see just two results.
  return answer == wxID_YES ? wxID_YES : wxID_NO;
}

DailyAnswer AskDailyQuestionNow(wxWindow* parent, std::chrono::milliseconds timeout) {
  PromptDlg dialog(parent, timeout);
  return dialog.ShowModal() == wxID_YES ? DailyAnswer::kYes : DailyAnswer::kNo;
}

}  // namespace cv
