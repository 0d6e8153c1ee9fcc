// What every window of the program needs at its border: core text is code page 1252,
// the toolkit's is Unicode, and labels written in the sources are UTF-8; and the row of
// the affirmative button, "Annulla" and "&Guida". Header-only, for the windows' libraries (the
// cores never include the toolkit).
#pragma once
#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/string.h>

#include <string>

#include "platform/cp1252.h"
#include "platform/string_table.h"

namespace cv {

inline wxString Utf8(const char* text) { return wxString::FromUTF8(text); }
inline wxString Core(const std::string& text) { return wxString::FromUTF8(Cp1252ToUtf8(text)); }
inline std::string ToCore(const wxString& text) { return Utf8ToCp1252(text.utf8_string()); }

// A message box of the program: `text` under the product's name, with an OK button and
// the icon of `style`.
inline void ProductMessage(wxWindow* parent, const wxString& text, long style = wxICON_EXCLAMATION) {
  wxMessageBox(text, Utf8(kProductName), wxOK | style, parent);
}

// The "&Guida" button of a window (platform/ui/help_keys.h binds it).
inline wxButton* MakeHelpButton(wxWindow* parent) { return new wxButton(parent, wxID_HELP, "&Guida"); }

// The affirmative button (default, labelled `okLabel`) and "Annulla", in the order
// the desktop puts them, and "&Guida" when asked for. The button is the sizer's
// GetAffirmativeButton().
inline wxStdDialogButtonSizer* OkCancelButtons(wxWindow* parent, const wxString& okLabel, bool withHelp = false) {
  auto* buttons = new wxStdDialogButtonSizer;
  auto* ok = new wxButton(parent, wxID_OK, okLabel);
  ok->SetDefault();
  buttons->AddButton(ok);
  buttons->AddButton(new wxButton(parent, wxID_CANCEL, "Annulla"));
  if (withHelp) buttons->AddButton(MakeHelpButton(parent));
  buttons->Realize();
  return buttons;
}

}  // namespace cv
