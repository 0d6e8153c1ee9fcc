// The user guide's viewer: the toolkit's HTML help window over the book
// "clipvane.htb" (a zip of the help project, its contents, index and pages). A
// context number becomes a page through the project's [MAP] and [ALIAS] sections
// (platform/help_contexts.h); a number the project does not map opens the default
// topic. The window is an ordinary frame: it never blocks the program, stays usable
// beside a modal dialog, does not keep the program alive, and comes back where and
// as large as it was last closed. A book that is missing or cannot be read gives one
// clear message per request and nothing else.
#pragma once
#include <memory>
#include <string>

#include "platform/help_contexts.h"

class wxFrame;

namespace cv {

class HelpViewer {
 public:
  explicit HelpViewer(std::string bookPath = HelpBookPath());
  ~HelpViewer();
  HelpViewer(const HelpViewer&) = delete;
  HelpViewer& operator=(const HelpViewer&) = delete;

  // Opens the guide at the topic of `context`; false (after the message) when the
  // book cannot be read.
  bool DisplaySection(int context);
  // The project read from the book; empty until a display has loaded it.
  const HelpProject& Project() const { return project_; }
  // The viewer's window while it is open, and the page it shows (for tests).
  wxFrame* Frame() const;
  std::string OpenedPage() const;
  // Closes the window (its place is kept).
  void Close();

 private:
  class Controller;
  bool Load();

  std::string bookPath_;
  std::unique_ptr<Controller> controller_;
  HelpProject project_;
  bool loaded_ = false;
};

// Installs a viewer as the program's help (ShowHelp) until Uninstall or the
// viewer's end.
void InstallHelpViewer(HelpViewer* viewer);

}  // namespace cv
