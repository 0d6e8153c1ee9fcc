#include "edit_walk.h"

#include <wx/button.h>
#include <wx/combo.h>
#include <wx/combobox.h>
#include <wx/datectrl.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "gui_test_environment.h"

namespace cv::test {
namespace {

struct Box {
  wxWindow* window;
  std::string name;
};

std::string NameOf(wxWindow* w) {
  std::string label = w->GetLabel().utf8_string();
  if (label.empty()) label = w->GetName().utf8_string();
  return wxString(w->GetClassInfo()->GetClassName()).utf8_string() + " " + std::to_string(w->GetId()) + " \"" + label +
         "\"";
}

bool IsEditBox(wxWindow* w) {
  if (auto* rich = dynamic_cast<wxRichTextCtrl*>(w)) return rich->IsEditable();
  // A box with a drop-down of the program's own (the date fields) is one box with its text.
  if (auto* combo = dynamic_cast<wxComboCtrl*>(w)) return combo->GetTextCtrl() && combo->GetTextCtrl()->IsEditable();
  if (auto* text = dynamic_cast<wxTextCtrl*>(w)) return text->IsEditable();
  if (auto* combo = dynamic_cast<wxComboBox*>(w)) return !combo->HasFlag(wxCB_READONLY);
  if (dynamic_cast<wxSpinCtrl*>(w)) return true;
  return false;
}

// The text a box shows.
std::string ValueOf(wxWindow* w) {
  if (auto* rich = dynamic_cast<wxRichTextCtrl*>(w)) return rich->GetValue().utf8_string();
  if (auto* combo = dynamic_cast<wxComboCtrl*>(w)) return combo->GetValue().utf8_string();
  if (auto* text = dynamic_cast<wxTextCtrl*>(w)) return text->GetValue().utf8_string();
  if (auto* combo = dynamic_cast<wxComboBox*>(w)) return combo->GetValue().utf8_string();
  if (auto* spin = dynamic_cast<wxSpinCtrl*>(w)) return std::to_string(spin->GetValue());
  return {};
}

// Puts back the text a box showed before the walk typed into it.
void PutBack(wxWindow* w, const std::string& value) {
  const wxString text = wxString::FromUTF8(value);
  if (auto* rich = dynamic_cast<wxRichTextCtrl*>(w)) rich->SetValue(text);
  else if (auto* c = dynamic_cast<wxComboCtrl*>(w)) c->ChangeValue(text);
  else if (auto* t = dynamic_cast<wxTextCtrl*>(w)) t->ChangeValue(text);
  else if (auto* combo = dynamic_cast<wxComboBox*>(w)) combo->SetValue(text);
  else if (auto* spin = dynamic_cast<wxSpinCtrl*>(w)) spin->SetValue(std::atoi(value.c_str()));
}

// A stock button in its stock role may bear the toolkit's number.
bool StockRole(wxWindow* w) {
  if (!dynamic_cast<wxButton*>(w)) return false;
  const int id = w->GetId();
  return id == wxID_OK || id == wxID_CANCEL || id == wxID_HELP || id == wxID_YES || id == wxID_NO ||
         id == wxID_APPLY || id == wxID_CLOSE;
}

void Collect(wxWindow* w, std::vector<Box>& boxes, std::vector<std::string>& faults, const std::string& where) {
  for (wxWindow* child : w->GetChildren()) {
    if (child->IsTopLevel()) continue;
    const int id = child->GetId();
    if (id >= wxID_LOWEST && id <= wxID_HIGHEST && !StockRole(child))
      faults.push_back(where + ": " + NameOf(child) + " bears a number the toolkit keeps for itself");
    // A date picker is set by its calendar, not typed into.
    if (dynamic_cast<wxDatePickerCtrlBase*>(child)) continue;
    if (IsEditBox(child)) {
      if (child->IsShownOnScreen()) boxes.push_back({child, NameOf(child)});
      continue;  // its own parts are not boxes of their own
    }
    Collect(child, boxes, faults, where);
  }
}

bool Inside(wxWindow* focus, wxWindow* box) {
  for (wxWindow* w = focus; w; w = w->GetParent())
    if (w == box) return true;
  return false;
}

}  // namespace

std::vector<std::string> WalkEditBoxes(wxWindow* window, const std::string& where) {
  std::vector<std::string> faults;
  std::vector<Box> all;
  Collect(window, all, faults, where);
  // Enabled before the toolkit's command updates run: greyed out by them is a fault.
  std::vector<Box> boxes;
  for (const Box& b : all)
    if (b.window->IsEnabled()) boxes.push_back(b);
  window->UpdateWindowUI(wxUPDATE_UI_RECURSE);
  PumpEvents(60);
  window->UpdateWindowUI(wxUPDATE_UI_RECURSE);
  PumpEvents(60);
  wxUIActionSimulator sim;
  for (const Box& b : boxes) {
    if (!b.window->IsEnabled()) {
      faults.push_back(where + ": " + b.name + " is greyed out by the toolkit's own command update");
      continue;
    }
    // A click into its text: it takes the focus.
    const wxRect r = b.window->GetScreenRect();
    sim.MouseMove(r.x + std::min(12, r.width / 2), r.y + r.height / 2);
    PumpEvents(30);
    sim.MouseClick();
    if (!PumpUntil([&] { return Inside(wxWindow::FindFocus(), b.window); }, 2000)) {
      faults.push_back(where + ": " + b.name + " takes no focus by a click");
      continue;
    }
    // What is typed shows in it.
    const std::string before = ValueOf(b.window);
    // A number box takes a number in place of the one it shows.
    auto* spin = dynamic_cast<wxSpinCtrl*>(b.window);
    if (spin) spin->SetSelection(-1, -1);
    const std::string typed = spin ? "7" : "qz";
    sim.Text(typed.c_str());
    if (!PumpUntil([&] { return ValueOf(b.window).find(typed) != std::string::npos; }, 2000))
      faults.push_back(where + ": " + b.name + " does not take what is typed (it shows \"" + ValueOf(b.window) +
                       "\")");
    // The window is left as it was: its own checks never see the walk's letters.
    PutBack(b.window, before);
    PumpEvents(20);
  }
  // Tab from the first box goes round the window and reaches every box.
  if (!boxes.empty()) {
    boxes.front().window->SetFocus();
    PumpEvents(30);
    std::vector<bool> reached(boxes.size(), false);
    size_t controls = 0;
    std::function<void(wxWindow*)> count = [&](wxWindow* w) {
      for (wxWindow* c : w->GetChildren()) {
        ++controls;
        count(c);
      }
    };
    count(window);
    for (size_t press = 0; press < 2 * controls + 10; ++press) {
      wxWindow* focus = wxWindow::FindFocus();
      for (size_t i = 0; i < boxes.size(); ++i)
        if (Inside(focus, boxes[i].window)) reached[i] = true;
      if (std::all_of(reached.begin(), reached.end(), [](bool x) { return x; })) break;
      sim.Char(WXK_TAB);
      PumpEvents(20);
    }
    for (size_t i = 0; i < boxes.size(); ++i)
      if (!reached[i] && boxes[i].window->IsEnabled())
        faults.push_back(where + ": " + boxes[i].name + " is not reached by Tab");
  }
  return faults;
}

}  // namespace cv::test
