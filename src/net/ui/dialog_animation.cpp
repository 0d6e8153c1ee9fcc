#include "net/ui/dialog_animation.h"

#include <wx/animate.h>
#include <wx/wx.h>

#include "platform/files.h"
#include "platform/folders.h"

namespace cv {

std::string AnimationFile(int animationId) {
  const std::string own = ResourceFolder() + "animations/" + std::to_string(animationId) + ".gif";
  if (wxFileExists(wxString::FromUTF8(own))) return own;
  return ResourceFolder() + "animations/working.gif";
}

wxAnimationCtrl* ShowDialogAnimation(wxWindow* dialog, int controlId, int animationId) {
  if (!dialog) return nullptr;
  wxWindow* placeholder = dialog->FindWindow(kAnimationPlaceholderId);
  if (!placeholder) return nullptr;
  wxAnimation animation;
  if (!animation.LoadFile(wxString::FromUTF8(AnimationFile(animationId)))) return nullptr;
  // GTK's static controls take no children: the control goes beside the placeholder,
  // over the same rectangle, and the placeholder steps aside.
  wxWindow* parent = placeholder->GetParent();
  auto* control = new wxAnimationCtrl(parent, controlId, animation, placeholder->GetPosition(),
                                      placeholder->GetSize(), wxAC_DEFAULT_STYLE | wxTAB_TRAVERSAL);
  control->SetBackgroundColour(parent->GetBackgroundColour());
  control->SetMinSize(placeholder->GetSize());
  if (wxSizer* sizer = placeholder->GetContainingSizer()) {
    sizer->Replace(placeholder, control);
    sizer->Layout();
  }
  placeholder->Hide();
  control->Play();
  return control;
}

}  // namespace cv
