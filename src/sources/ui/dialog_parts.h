// Parts the sources' windows share: text at their border (core text is code page
// 1252, the toolkit's is Unicode; labels written in the source are UTF-8), the
// program's messages and the OK and "Annulla" row.
#pragma once
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/string.h>

#include <string>

#include "platform/cp1252.h"
#include "platform/prompts.h"
#include "platform/string_table.h"
#include "sources/text_util.h"

namespace cv::source_text {

inline wxString Core(const std::string& text) { return wxString::FromUTF8(Cp1252ToUtf8(text)); }
inline wxString Utf8(const char* text) { return wxString::FromUTF8(text); }
inline std::string ToCore(const wxString& text) { return Utf8ToCp1252(text.utf8_string()); }
inline std::string Trimmed(const wxString& text) { return std::string(sources::Trim(ToCore(text))); }

// Shows the program's text `textId`; the answer of the prompt.
inline int Say(int textId, PromptIcon icon, PromptButtons buttons = PromptButtons::kOk) {
  MessageRequest m;
  m.text = LoadResString(textId);
  m.icon = icon;
  m.buttons = buttons;
  return ThePrompts().Message(m);
}

// OK (the default button) and "Annulla".
inline wxStdDialogButtonSizer* OkCancel(wxWindow* parent) {
  auto* buttons = new wxStdDialogButtonSizer;
  auto* ok = new wxButton(parent, wxID_OK, "OK");
  ok->SetDefault();
  buttons->AddButton(ok);
  buttons->AddButton(new wxButton(parent, wxID_CANCEL, "Annulla"));
  buttons->Realize();
  return buttons;
}

}  // namespace cv::source_text
