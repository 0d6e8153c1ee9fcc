/*
 * Makes the window for a page index and supplies what the page windows share: links between
 * controls and model members, small control makers, file dialogs and prompts. A page links its
 * controls while it is being built; each link stores one function that fills the control and one
 * that reads it back. The page's ToControls and FromControls then run these lists through
 * PutLinked and GetLinked, so a link made after the first fill would leave its control empty until
 * the next one.
 */
#include "app/ui/options_panels.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filename.h>

#include <algorithm>
#include <cctype>

#include "platform/prompts.h"
#include "platform/string_table.h"

namespace cv {

// ShowPage uses the result at once, so each page in the tree needs a case here. The case must also
// pair the index with the right maker, as the makers cast the model to their own type unchecked.
OptionPanel* MakeOptionPanel(int index, OptionsDialog& dialog, wxWindow* parent, COptDialog& model) {
  using namespace optui;
  switch (index) {
    case kPageAppearance: return MakeAppearancePanel(parent, model);
    case kPageBackup: return MakeBackupPanel(parent, model);
    case kPageIdentity: return MakeIdentityPanel(parent, model);
    case kPageHtml: return MakeHtmlPanel(parent, model);
    case kPageOutput: return MakeOutputPanel(parent, model);
    case kPageAutomation: return MakeAutomationPanel(parent, model);
    case kPagePrinting: return MakePrintingPanel(parent, model);
    case kPageClassification: return MakeClassificationPanel(dialog, parent, model);
    case kPageClassQuery: return MakeClassQueryPanel(parent, model);
    case kPageConnection: return MakeConnectionPanel(parent, model);
    case kPageMail: return MakeMailPanel(parent, model);
    case kPagePublish: return MakePublishPanel(parent, model);
    default: return nullptr;
  }
}

// The control is held by pointer and the member by reference, so both must stay where they are as
// long as the links are run. Any value but 0 shows as ticked and is read back as 1: a 5 becomes 1.
void OptionPanel::Link(wxCheckBox* box, int& value) {
  put_.push_back([box, &value] { box->SetValue(value != 0); });
  get_.push_back([box, &value] { value = box->GetValue() ? 1 : 0; });
}

void OptionPanel::Link(wxTextCtrl* edit, std::string& text) {
  // ChangeValue sends no text event. SetValue would send one, and a page that collects its
  // controls on typing would then read fields not filled yet and overwrite their members with
  // empty text.
  put_.push_back([edit, &text] { edit->ChangeValue(Core(text)); });
  get_.push_back([edit, &text] { text = ToCore(edit->GetValue()); });
}

void OptionPanel::Link(wxRadioButton* first, wxRadioButton* second, int& index) {
  put_.push_back([first, second, &index] {
    first->SetValue(index == 0);
    second->SetValue(index != 0);
  });
  // Reading the second button is enough: the result is 0 when the first is chosen and also when
  // neither is.
  get_.push_back([second, &index] { index = second->GetValue() ? 1 : 0; });
}

void OptionPanel::PutLinked() {
  for (const auto& put : put_) put();
}

void OptionPanel::GetLinked() {
  for (const auto& get : get_) get();
}

namespace optui {

wxStaticText* Label(wxWindow* parent, const char* text) { return new wxStaticText(parent, wxID_ANY, Utf8(text)); }

wxStaticText* Paragraph(wxWindow* parent, const char* text, int width) {
  auto* label = Label(parent, text);
  // Wrap takes pixels and breaks the text once, so the paragraph does not reflow when the window
  // is resized.
  label->Wrap(parent->FromDIP(width));
  return label;
}

wxCheckBox* Check(wxWindow* parent, const char* text, const char* name) {
  auto* box = new wxCheckBox(parent, wxID_ANY, Utf8(text));
  box->SetName(name);
  return box;
}

wxRadioButton* Radio(wxWindow* parent, const char* text, const char* name, bool first) {
  // wxRB_GROUP opens a new group and the radio buttons made after it join in, so the first of a
  // group has to be created first.
  auto* radio = new wxRadioButton(parent, wxID_ANY, Utf8(text), wxDefaultPosition, wxDefaultSize, first ? wxRB_GROUP : 0);
  radio->SetName(name);
  return radio;
}

wxTextCtrl* Edit(wxWindow* parent, const char* name, long style, int width) {
  auto* edit = new wxTextCtrl(parent, wxID_ANY, "", wxDefaultPosition, wxSize(width > 0 ? parent->FromDIP(width) : -1, -1),
                              style);
  edit->SetName(name);
  return edit;
}

wxButton* Button(wxWindow* parent, const char* text, const char* name) {
  auto* button = new wxButton(parent, wxID_ANY, Utf8(text));
  button->SetName(name);
  return button;
}

wxChoice* DropList(wxWindow* parent, const char* name) {
  auto* list = new wxChoice(parent, wxID_ANY);
  list->SetName(name);
  return list;
}

wxComboBox* DropDown(wxWindow* parent, const char* name, int width) {
  auto* combo = new wxComboBox(parent, wxID_ANY, "", wxDefaultPosition,
                               wxSize(width > 0 ? parent->FromDIP(width) : -1, -1), 0, nullptr, wxCB_DROPDOWN);
  combo->SetName(name);
  return combo;
}

wxSizer* Stretched(wxWindow* control) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(control, 1, wxALIGN_CENTER_VERTICAL);
  return row;
}

wxStaticBoxSizer* Group(wxWindow* parent, const char* title) {
  return new wxStaticBoxSizer(wxVERTICAL, parent, Utf8(title));
}

// Splits at the bars and reads the pieces as pairs of title and patterns. "Text (*.x)|*.x||" gives
// "Text (*.x)", "*.x" and two empty pieces; the empty title ends the loop, and the result is "Text
// (*.x)|*.x;*.X".
wxString FileFilter(const std::string& programFilter) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : programFilter) {
    if (c == '|') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  std::string filter;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].empty()) break;
    std::vector<std::string> patterns;
    std::string pattern;
    // Trims the spaces around a pattern and drops a blank one, so "*.a; *.b;" yields two patterns.
    auto take = [&] {
      const size_t b = pattern.find_first_not_of(' ');
      if (b != std::string::npos) patterns.push_back(pattern.substr(b, pattern.find_last_not_of(' ') - b + 1));
      pattern.clear();
    };
    for (char c : parts[i + 1]) {
      if (c == ';') take();
      else pattern += c;
    }
    take();
    // The count is fixed before the loop because the list grows inside it. "*.Htm" becomes
    // "*.Htm;*.htm;*.HTM", and a form already in the list is not added again.
    const size_t given = patterns.size();
    for (size_t p = 0; p < given; ++p) {
      for (int (*convert)(int) : {::tolower, ::toupper}) {
        std::string other = patterns[p];
        for (char& c : other) c = static_cast<char>(convert(static_cast<unsigned char>(c)));
        if (std::find(patterns.begin(), patterns.end(), other) == patterns.end()) patterns.push_back(other);
      }
    }
    if (!filter.empty()) filter += '|';
    filter += parts[i] + '|';
    for (size_t p = 0; p < patterns.size(); ++p) filter += (p ? ";" : "") + patterns[p];
  }
  return Core(filter);
}

std::string ChooseFile(wxWindow* parent, const std::string& title, const std::string& filter,
                       const std::string& current, const std::string& defaultName) {
  const wxFileName now(Core(current));
  // The default name is offered only while there is no current file; otherwise the dialog opens in
  // that file's folder with its name filled in.
  wxFileDialog dialog(parent, Core(title), now.GetPath(), current.empty() ? Core(defaultName) : now.GetFullName(),
                      FileFilter(filter), wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return {};
  return ToCore(dialog.GetPath());
}

std::string ChooseFolder(wxWindow* parent, const std::string& current) {
  wxDirDialog dialog(parent, Core(LoadResString(278)), Core(current), wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return {};
  return ToCore(dialog.GetPath());
}

bool AskYesNo(const std::string& text) {
  MessageRequest box;
  box.text = text;
  box.icon = PromptIcon::kQuestion;
  box.buttons = PromptButtons::kYesNo;
  // Any answer other than yes counts as no.
  return ThePrompts().Message(box) == kAnswerYes;
}

void Tell(const std::string& text, PromptIcon icon) {
  MessageRequest box;
  box.text = text;
  box.icon = icon;
  ThePrompts().Message(box);
}

// Command events travel up from a control to its parents, so binding on the panel also covers
// controls inside its group boxes. Skip lets the event travel on. Typing in a text field is not
// among the events bound here.
void OnAnyChoice(wxWindow* panel, std::function<void()> changed) {
  auto handler = [changed](wxCommandEvent& e) {
    changed();
    e.Skip();
  };
  panel->Bind(wxEVT_CHECKBOX, handler);
  panel->Bind(wxEVT_RADIOBUTTON, handler);
  panel->Bind(wxEVT_CHOICE, handler);
  panel->Bind(wxEVT_COMBOBOX, handler);
}

}  // namespace optui
}  // namespace cv
