// The animation control of the progress dialogs: laid over the dialog's
// placeholder control 1014 and playing at once.
#pragma once
#include <string>

class wxAnimationCtrl;
class wxWindow;

namespace cv {

inline constexpr int kAnimationPlaceholderId = 1014;

// The file of an animation resource: "animations/<id>.gif" of the resources when it
// exists, else the shared "animations/working.gif".
std::string AnimationFile(int animationId);

// Creates an animation control with `controlId` over the dialog's control 1014 (same
// place and size; the placeholder is hidden), loads the animation `animationId` and
// plays it. Null when the dialog has no control 1014 or the animation cannot be read.
wxAnimationCtrl* ShowDialogAnimation(wxWindow* dialog, int controlId, int animationId);

}  // namespace cv
