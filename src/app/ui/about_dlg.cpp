/*
 * Lays the about box out as nested sizers, with the icon beside a column of name, version and
 * scrolling credits and the closing button below, and runs it modally. The version is read once
 * and goes both to its label and to the text of the credits.
 */
#include "app/ui/about_dlg.h"

#include <wx/statbmp.h>
#include <wx/utils.h>
#include <wx/wx.h>

#include "app/about_credits.h"
#include "app/ui/splash_wx.h"
#include "platform/string_table.h"

namespace cv {

AboutDialog::AboutDialog(wxWindow* parent, int credits)
    : wxDialog(parent, wxID_ANY, wxString::FromUTF8(std::string("Informazioni su ") + kProductName)) {
  SetIcons(ProgramIcons());
  const std::string version = VersionFromLine(ModuleVersionLine("clipvane"));
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  top->Add(new wxStaticBitmap(this, kIdIcon, ProgramIconBitmap(FromDIP(wxSize(48, 48)))), 0, wxALL, FromDIP(10));
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* product = new wxStaticText(this, kIdProduct, kProductName);
  product->SetFont(GetFont().Bold().Scaled(1.7f));
  column->Add(product, 0, wxBOTTOM, FromDIP(2));
  column->Add(new wxStaticText(this, kIdVersion, "Versione " + wxString::FromUTF8(version)), 0, wxBOTTOM, FromDIP(10));
  const wxSize creditsSize = ConvertDialogToPixels(wxSize(220, 87));
  credits_ = new CScrollingRtf(this, kIdCredits, wxDefaultPosition, creditsSize, wxBORDER_SUNKEN);
  // The minimum keeps the sizers from giving the credits less than the size computed in dialog
  // units, which follow the dialog's font.
  credits_->SetMinSize(creditsSize);
  credits_->StartWithHtml(CreditsText(credits, version));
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
  // Escape acts as "Chiudi", since the box has no Cancel button.
  SetEscapeId(wxID_OK);
  CentreOnParent();
}

void RunAboutDialog(wxWindow* parent) {
  // Ctrl is read once, before the box is built; the low half of the millisecond clock serves as a
  // varying number.
  AboutDialog box(parent, CreditsChoice(wxGetKeyState(WXK_CONTROL), static_cast<unsigned long>(wxGetLocalTimeMillis().GetLo())));
  box.ShowModal();
}

}  // namespace cv
