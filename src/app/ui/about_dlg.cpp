#include "app/ui/about_dlg.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/html/htmprint.h>
#include <wx/statbmp.h>
#include <wx/utils.h>
#include <wx/wx.h>

#include <climits>

#include "app/about_credits.h"
#include "app/ui/splash_wx.h"

namespace cv {
namespace {

constexpr int kMargin = 5;  // the frame's border on each side of the text
constexpr int kSlowMs = 50;
constexpr int kFastMs = 10;

}  // namespace

ScrollingCredits::ScrollingCredits(wxWindow* parent, const wxSize& size, const std::string& html)
    : wxWindow(parent, AboutDialog::kIdCredits, wxDefaultPosition, size, wxBORDER_SUNKEN), html_(html), timer_(this) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetMinSize(size);
  Render();
  position_ = GetClientSize().y + documentHeight_;
  Bind(wxEVT_PAINT, &ScrollingCredits::OnPaint, this);
  Bind(wxEVT_TIMER, &ScrollingCredits::OnTimer, this);
  timer_.Start(kSlowMs);
}

void ScrollingCredits::Render() {
  const wxSize client = GetClientSize();
  const int width = std::max(1, client.x - 2 * kMargin);
  wxHtmlDCRenderer renderer;
  wxBitmap probe(width, 1);
  wxMemoryDC measure(probe);
  renderer.SetDC(&measure);
  renderer.SetStandardFonts(GetFont().GetPointSize());
  renderer.SetSize(width, INT_MAX / 2);
  renderer.SetHtmlText(wxString::FromUTF8(html_));
  // An empty or unreadable text still scrolls: a white page as high as the frame.
  documentHeight_ = html_.empty() ? client.y : std::max(1, renderer.GetTotalHeight());
  measure.SelectObject(wxNullBitmap);
  document_ = wxBitmap(width, documentHeight_);
  wxMemoryDC dc(document_);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  if (!html_.empty()) {
    renderer.SetDC(&dc);
    renderer.SetSize(width, documentHeight_);
    renderer.SetHtmlText(wxString::FromUTF8(html_));
    renderer.Render(0, 0, 0, documentHeight_);
  }
  dc.SelectObject(wxNullBitmap);
}

void ScrollingCredits::Step() {
  // Alt holds the text still; Shift runs it backwards.
  if (wxGetKeyState(WXK_ALT)) return;
  position_ = NextCreditsPosition(position_, documentHeight_, GetClientSize().y, wxGetKeyState(WXK_SHIFT));
  Refresh(false);
}

void ScrollingCredits::OnTimer(wxTimerEvent&) {
  const bool fast = wxGetKeyState(WXK_CONTROL);
  if (fast != fast_) {
    fast_ = fast;
    timer_.Start(fast ? kFastMs : kSlowMs);
  }
  Step();
}

void ScrollingCredits::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  const CreditsCopy copy = CreditsCopyAt(position_, documentHeight_, GetClientSize().y);
  if (copy.height <= 0 || !document_.IsOk()) return;
  wxMemoryDC source(document_);
  dc.Blit(kMargin, copy.targetRow, document_.GetWidth(), copy.height, &source, 0, copy.sourceRow);
}

AboutDialog::AboutDialog(wxWindow* parent, int credits)
    : wxDialog(parent, wxID_ANY, wxString::FromUTF8("Informazioni su Clipdesk")) {
  SetIcons(ProgramIcons());
  const std::string version = VersionFromLine(ModuleVersionLine("clipvane"));
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  const wxBitmapBundle icon = ProgramIcon();
  top->Add(new wxStaticBitmap(this, wxID_ANY, icon.IsOk() ? icon.GetBitmap(FromDIP(wxSize(48, 48))) : wxBitmap()), 0,
           wxALL, FromDIP(10));
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* product = new wxStaticText(this, kIdProduct, "Clipdesk");
  product->SetFont(GetFont().Bold().Scaled(1.7f));
  column->Add(product, 0, wxBOTTOM, FromDIP(2));
  column->Add(new wxStaticText(this, kIdVersion, "Versione " + wxString::FromUTF8(version)), 0, wxBOTTOM, FromDIP(10));
  credits_ = new ScrollingCredits(this, ConvertDialogToPixels(wxSize(220, 87)), CreditsText(credits, version));
  column->Add(credits_, 0, wxEXPAND);
  top->Add(column, 1, wxTOP | wxRIGHT | wxBOTTOM, FromDIP(10));
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->AddStretchSpacer();
  auto* close = new wxButton(this, wxID_OK, "Chiudi");
  close->SetDefault();
  buttons->Add(close);
  auto* all = new wxBoxSizer(wxVERTICAL);
  all->Add(top, 1, wxEXPAND);
  all->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(10));
  SetSizerAndFit(all);
  SetEscapeId(wxID_OK);
  CentreOnParent();
}

void RunAboutDialog(wxWindow* parent) {
  AboutDialog box(parent, CreditsChoice(wxGetKeyState(WXK_CONTROL), static_cast<unsigned long>(wxGetLocalTimeMillis().GetLo())));
  box.ShowModal();
}

}  // namespace cv
