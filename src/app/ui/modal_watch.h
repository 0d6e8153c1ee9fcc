// Every modal dialog of the program, the toolkit's native ones too, passes here as it
// opens and as it closes (the toolkit's modal-dialog hook). So each one opens above the
// window it belongs to and centred on it (unless it put back a place of its own), and
// comes back above that window whenever the window is activated while the dialog is
// open, as a desktop's window manager may raise a freshly maximised window over it.
// The program also learns which dialog is open on top: work handed to it from outside
// (a file to open) waits until the user has answered.
#pragma once
#include <wx/modalhook.h>

#include <vector>

class wxDialog;
class wxWindow;

namespace cv {

class ModalDialogs : public wxModalDialogHook {
 public:
  // Installs the watch once for the process.
  static void Watch();
  // The innermost modal dialog open, or null.
  static wxDialog* Top();

 protected:
  int Enter(wxDialog* dialog) override;
  void Exit(wxDialog* dialog) override;

 private:
  // The open modal dialogs, the innermost last.
  static std::vector<wxDialog*>& Stack();
  static void Place(wxDialog* dialog, wxWindow* owner);
};

}  // namespace cv
