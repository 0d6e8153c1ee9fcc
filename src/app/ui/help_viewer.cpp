#include "app/ui/help_viewer.h"

#include <gtk/gtk.h>

#include <functional>

#include <wx/bookctrl.h>
#include <wx/filesys.h>
#include <wx/fs_zip.h>
#include <wx/html/helpctrl.h>
#include <wx/html/helpfrm.h>
#include <wx/html/helpwnd.h>
#include <wx/log.h>
#include <wx/sstream.h>
#include <wx/wfstream.h>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/prompts.h"
#include "platform/ui/dialog_text.h"
#include "reviews/ui/placement.h"

namespace cv {
namespace {

constexpr char kPlacementName[] = "HelpWindow";
constexpr char kProjectName[] = "clipvane.hhp";

void AddZipHandlerOnce() {
  static const bool added = [] {
    wxFileSystem::AddHandler(new wxZipFSHandler);
    return true;
  }();
  (void)added;
}

// The project file's text inside the book; empty when the book holds none.
std::string ReadProject(const std::string& bookPath) {
  wxFileSystem fs;
  std::unique_ptr<wxFSFile> file(
      fs.OpenFile(wxFileSystem::FileNameToURL(wxFileName(wxString::FromUTF8(bookPath))) + "#zip:" + kProjectName));
  if (!file || !file->GetStream()) return {};
  std::string text;
  char buffer[4096];
  wxInputStream* in = file->GetStream();
  while (in->CanRead()) {
    in->Read(buffer, sizeof buffer);
    const size_t n = in->LastRead();
    if (n == 0) break;
    text.append(buffer, n);
  }
  return text;
}

}  // namespace

// The toolkit's controller, making its frame a window of its own: out of the grab of
// a modal dialog (its own window group), not keeping the program alive, and placed
// where the user last left it.
class HelpViewer::Controller : public wxHtmlHelpController {
 public:
  Controller() : wxHtmlHelpController(wxHF_DEFAULT_STYLE, nullptr) { SetShouldPreventAppExit(false); }
  ~Controller() override { SaveFramePlacement(); }

  void SaveFramePlacement() {
    if (wxHtmlHelpFrame* frame = GetFrame()) SaveWindowPlacement(frame, kPlacementName);
  }

 protected:
  wxHtmlHelpFrame* CreateHelpFrame(wxHtmlHelpData* data) override {
    wxHtmlHelpFrame* frame = wxHtmlHelpController::CreateHelpFrame(data);
    frame->SetTitle(wxString::FromUTF8("Guida di Clipdesk"));
    RestoreWindowPlacement(frame, kPlacementName, frame->FromDIP(wxSize(500, 360)));
    if (GtkWidget* widget = frame->GetHandle(); widget && GTK_IS_WINDOW(widget)) {
      GtkWindowGroup* group = gtk_window_group_new();
      gtk_window_group_add_window(group, GTK_WINDOW(widget));
      g_object_unref(group);
      // Laid out and made real at its own size before the controller shows it. Shown as
      // it comes, the frame's contents still have the stand-in sizes of windows never
      // laid out (the pages of the contents, index and search book 20 x 20 pixels) when
      // the toolkit first allocates them: their lists are squeezed below the smallest
      // size of their scrollbars and GTK complains on standard error.
      frame->Layout();
      std::function<void(wxWindow*)> layOutPages = [&layOutPages](wxWindow* w) {
        if (auto* book = wxDynamicCast(w, wxBookCtrlBase))
          for (size_t i = 0; i < book->GetPageCount(); ++i) {
            book->GetPage(i)->SetSize(book->GetClientSize());
            book->GetPage(i)->Layout();
          }
        for (wxWindow* child : w->GetChildren()) layOutPages(child);
      };
      layOutPages(frame);
      gtk_widget_realize(widget);
    }
    // Escape closes the guide, as it closes the program's other windows.
    frame->Bind(wxEVT_CHAR_HOOK, [frame](wxKeyEvent& e) {
      if (e.GetKeyCode() == WXK_ESCAPE && !e.HasAnyModifiers()) frame->Close();
      else e.Skip();
    });
    frame->Bind(wxEVT_CLOSE_WINDOW, [this, frame](wxCloseEvent& e) {
      SaveWindowPlacement(frame, kPlacementName);
      e.Skip();
    });
    return frame;
  }
};

HelpViewer::HelpViewer(std::string bookPath) : bookPath_(std::move(bookPath)) {}

HelpViewer::~HelpViewer() = default;

bool HelpViewer::Load() {
  if (loaded_) return true;
  AddZipHandlerOnce();
  // The toolkit reports a damaged book through its log: the program says it once.
  wxLogNull quiet;
  if (!FileExists(bookPath_)) return false;
  project_ = ParseHelpProject(ReadProject(bookPath_));
  if (project_.files.empty()) return false;
  auto controller = std::make_unique<Controller>();
  if (!controller->AddBook(wxFileName(wxString::FromUTF8(bookPath_)), false)) return false;
  controller_ = std::move(controller);
  loaded_ = true;
  return true;
}

bool HelpViewer::DisplaySection(int context) {
  if (!Load()) {
    project_ = {};
    LogLine("the user guide cannot be read from " + bookPath_);
    ShowMessage(HelpBookUnavailableText(bookPath_), PromptIcon::kExclamation);
    return false;
  }
  std::string page = project_.PageOf(context).value_or(std::string());
  if (page.empty()) {
    LogLine("the user guide has no topic for context " + std::to_string(context));
    page = project_.DefaultTopic();
  }
  {
    wxLogNull quiet;
    if (!controller_->Display(wxString::FromUTF8(page))) controller_->DisplayContents();
  }
  if (wxFrame* frame = Frame()) {
    // A modal dialog opened after the viewer disabled it with the other windows.
    frame->Enable();
    if (frame->IsIconized()) frame->Restore();
    frame->Raise();
  }
  return true;
}

wxFrame* HelpViewer::Frame() const { return controller_ ? controller_->GetFrame() : nullptr; }

std::string HelpViewer::OpenedPage() const {
  if (!controller_ || !controller_->GetHelpWindow() || !controller_->GetHelpWindow()->GetHtmlWindow()) return {};
  return controller_->GetHelpWindow()->GetHtmlWindow()->GetOpenedPage().utf8_string();
}

void HelpViewer::Close() {
  if (wxFrame* frame = Frame()) frame->Close(true);
}

void InstallHelpViewer(HelpViewer* viewer) {
  if (!viewer) {
    SetHelpHandler(nullptr);
    return;
  }
  SetHelpHandler([viewer](int context) { viewer->DisplaySection(context); });
}

}  // namespace cv
