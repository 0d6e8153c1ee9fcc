#include "maintenance/ui/progress_layout.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/wx.h>

#include "net/ui/dialog_animation.h"

namespace cv {

wxGauge* LayOutProgressWindow(wxDialog* dialog, wxWindow* message, int gaugeId, int width,
                              std::initializer_list<wxButton*> buttons) {
  const int gap = dialog->FromDIP(12);
  auto* all = new wxBoxSizer(wxVERTICAL);
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  // The animation is laid over this placeholder (ShowDialogAnimation).
  auto* placeholder = new wxPanel(dialog, kAnimationPlaceholderId, wxDefaultPosition, dialog->FromDIP(wxSize(64, 32)));
  top->Add(placeholder, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
  auto* texts = new wxBoxSizer(wxVERTICAL);
  texts->Add(message, 0, wxEXPAND | wxBOTTOM, dialog->FromDIP(8));
  auto* gauge = new wxGauge(dialog, gaugeId, 1000, wxDefaultPosition, wxSize(dialog->FromDIP(width), dialog->FromDIP(12)));
  texts->Add(gauge, 0, wxEXPAND);
  top->Add(texts, 1, wxEXPAND);
  all->Add(top, 1, wxEXPAND | wxALL, gap);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->AddStretchSpacer();
  bool first = true;
  for (wxButton* b : buttons) {
    row->Add(b, 0, first ? 0 : wxLEFT, dialog->FromDIP(6));
    first = false;
  }
  all->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);
  dialog->SetSizerAndFit(all);
  return gauge;
}

}  // namespace cv
