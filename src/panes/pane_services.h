// What the article pane and its page builder need from the rest of the program: the
// open database, the preparation of a stored page for display, the message box, and
// the find-in-archive search that must stop before an article record is rewritten.
// The application installs its implementation at start-up; until then the defaults
// stand: no database, pages prepared by article retrieval, messages through the
// program's prompts, no search running.
#pragma once
#include <string>

namespace cv {

class CCBData;

class PaneServices {
 public:
  virtual ~PaneServices() = default;

  // The program's database object; null while none is open.
  virtual CCBData* Database() { return nullptr; }

  // Prepares a stored page for display (text-only display, region cuts): may change
  // `page` and fill `head`; returns the page's region pattern ("" when none).
  virtual std::string PrepareArticlePage(std::string& page, std::string& head, bool force);

  // A message box with an OK button.
  virtual void ShowMessage(const std::string& text);

  // Stops a running find in archive (it writes the article table too).
  virtual void StopFindInArchive() {}
};

// Installs the implementation (null puts the defaults back). Set once at start-up on
// the user-interface thread; the object must outlive its use.
void SetPaneServices(PaneServices* services);
PaneServices& GetPaneServices();

}  // namespace cv
