// The main window's category commands: the category editor (32815), and the
// learning commands of the article list (40507 learn, Ctrl to learn again, 40508
// forget, 40510 classify now), plus the prior-probability dialog the options'
// classification page opens.
#pragma once
#include <cstdint>

class wxWindow;

namespace cv {

class CMainFrame;
class FrameCommandHost;

void InstallCategoryCommands(CMainFrame& frame, FrameCommandHost& host);
// The category editor, run with the categories window hidden; the table is saved and
// read again afterwards and the floating list filled again.
void RunCategoryEditor(CMainFrame& frame);
// "Probabilità a priori" of a review, modal over `parent`.
void ShowPriorsDialog(wxWindow* parent, int32_t reviewId);

}  // namespace cv
