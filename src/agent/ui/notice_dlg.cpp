/*
 * Builds the agent's notice window: an icon beside wrapped text, with the OK button below, centred
 * on the screen. The constructor does all the work, and its two handlers end the window with
 * Destroy(), so it has to be made with new and a holder needs a weak reference rather than an
 * owning pointer.
 */
#include "agent/ui/notice_dlg.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "platform/cp1252.h"

namespace cv {
namespace {

constexpr int kMargin = 12;
constexpr int kTextWidth = 520;

}  // namespace

NoticeDlg::NoticeDlg(wxWindow* parent, const std::string& text)
    : wxDialog(parent, wxID_ANY, "Clipvane Agent", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxSTAY_ON_TOP) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmapBundle(wxART_INFORMATION, wxART_MESSAGE_BOX)), 0,
           wxRIGHT, kMargin);
  auto* label = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(Cp1252ToUtf8(text)));
  // Wrapped before SetSizerAndFit, which takes the window's size from the label's wrapped extent.
  label->Wrap(FromDIP(kTextWidth));
  row->Add(label, 1, wxEXPAND);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(row, 1, wxEXPAND | wxALL, kMargin);
  auto* ok = new wxButton(this, wxID_OK);
  ok->SetDefault();
  column->Add(ok, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, kMargin);
  SetSizerAndFit(column);
  // Escape presses OK, so it ends in the same Destroy().
  SetEscapeId(wxID_OK);
  // Not modal: OK and the window's close button take it away for good.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Destroy(); }, wxID_OK);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Destroy(); });
  CentreOnScreen();
}

}  // namespace cv
