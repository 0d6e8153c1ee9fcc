// Parts the sources' windows share: text at their border (core text is code page
// 1252, the toolkit's is Unicode; labels written in the source are UTF-8), the
// program's messages and the OK and "Annulla" row.
#pragma once
#include <string>

#include "platform/prompts.h"
#include "platform/string_table.h"
#include "platform/ui/dialog_text.h"
#include "sources/text_util.h"

namespace cv::source_text {

using cv::Core;
using cv::ToCore;
using cv::Utf8;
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
inline wxStdDialogButtonSizer* OkCancel(wxWindow* parent) { return OkCancelButtons(parent, "OK"); }

}  // namespace cv::source_text
