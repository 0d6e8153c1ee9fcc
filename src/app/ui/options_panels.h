// Shared pieces of the option pages' windows: text conversion at the window's border,
// small control makers (each control is given a name, by which tests find it) and
// the makers of the pages themselves.
#pragma once
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <functional>
#include <string>

#include "app/ui/dialog_parts.h"
#include "app/ui/options_dlg.h"
#include "platform/prompts.h"

namespace cv::optui {

inline constexpr int kGap = 6;  // between controls, in DIP

using cv::Core;
using cv::ToCore;
using cv::Utf8;

wxStaticText* Label(wxWindow* parent, const char* text);
// A paragraph wrapped to `width` DIP.
wxStaticText* Paragraph(wxWindow* parent, const char* text, int width);
wxCheckBox* Check(wxWindow* parent, const char* text, const char* name);
wxRadioButton* Radio(wxWindow* parent, const char* text, const char* name, bool first);
wxTextCtrl* Edit(wxWindow* parent, const char* name, long style = 0, int width = -1);
wxButton* Button(wxWindow* parent, const char* text, const char* name);
// A drop list (no typing) and a drop-down that takes typed text.
wxChoice* DropList(wxWindow* parent, const char* name);
wxComboBox* DropDown(wxWindow* parent, const char* name, int width = -1);

// A sizer that stretches the control across a grid cell and keeps its own height,
// centred in the row.
wxSizer* Stretched(wxWindow* control);

// A titled group of rows.
wxStaticBoxSizer* Group(wxWindow* parent, const char* title);

// The file-dialog filter of the program's texts ("Text (*.x)|*.x||") in the
// toolkit's form; each pattern is offered in lower and upper case too, as the names
// of files from other systems come in either.
wxString FileFilter(const std::string& programFilter);
// A file-open dialog; empty when cancelled.
std::string ChooseFile(wxWindow* parent, const std::string& title, const std::string& filter,
                       const std::string& current, const std::string& defaultName = "");
// The folder dialog "Seleziona una cartella:" starting at `current`; empty when cancelled.
std::string ChooseFolder(wxWindow* parent, const std::string& current);

// Asks a question with the question icon; true for yes.
bool AskYesNo(const std::string& text);
void Tell(const std::string& text, PromptIcon icon);

// Binds every click of a check box, radio button, list or drop-down inside `panel`
// to `changed` (the pages collect their controls and apply their rules there).
void OnAnyChoice(wxWindow* panel, std::function<void()> changed);

OptionPanel* MakeAppearancePanel(wxWindow* parent, COptDialog& model);
OptionPanel* MakeMailPanel(wxWindow* parent, COptDialog& model);
OptionPanel* MakeAutomationPanel(wxWindow* parent, COptDialog& model);
OptionPanel* MakeHtmlPanel(wxWindow* parent, COptDialog& model);
OptionPanel* MakeIdentityPanel(wxWindow* parent, COptDialog& model);
OptionPanel* MakeOutputPanel(wxWindow* parent, COptDialog& model);
OptionPanel* MakePrintingPanel(wxWindow* parent, COptDialog& model);
OptionPanel* MakePublishPanel(wxWindow* parent, COptDialog& model);
OptionPanel* MakeBackupPanel(wxWindow* parent, COptDialog& model);
OptionPanel* MakeClassificationPanel(OptionsDialog& dialog, wxWindow* parent, COptDialog& model);
OptionPanel* MakeClassQueryPanel(wxWindow* parent, COptDialog& model);
OptionPanel* MakeConnectionPanel(wxWindow* parent, COptDialog& model);

}  // namespace cv::optui
