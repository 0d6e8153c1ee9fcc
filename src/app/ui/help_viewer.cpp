#include "app/ui/help_viewer.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <functional>

#include <wx/app.h>
#include <wx/bookctrl.h>
#include <wx/display.h>
#include <wx/filesys.h>
#include <wx/fs_zip.h>
#include <wx/html/helpctrl.h>
#include <wx/html/helpfrm.h>
#include <wx/html/helpwnd.h>
#include <wx/log.h>
#include <wx/splitter.h>
#include <wx/dcclient.h>
#include <wx/treectrl.h>
#include <wx/sstream.h>
#include <wx/wfstream.h>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/prompts.h"
#include "platform/ui/dialog_text.h"
#include "platform/ui/notebook_teardown.h"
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

// The width the help window's contents tree needs to show every title whole, opened
// out: each level's indent, the title, and the room of the button and the icon.
int ContentsWidth(wxWindow* help) {
  std::function<wxTreeCtrl*(wxWindow*)> find = [&find](wxWindow* w) -> wxTreeCtrl* {
    if (auto* t = dynamic_cast<wxTreeCtrl*>(w)) return t;
    for (wxWindow* c : w->GetChildren())
      if (wxTreeCtrl* t = find(c)) return t;
    return nullptr;
  };
  wxTreeCtrl* tree = find(help);
  if (!tree) return 0;
  wxClientDC dc(tree);
  dc.SetFont(tree->GetFont());
  int widest = 0;
  std::function<void(const wxTreeItemId&, int)> walk = [&](const wxTreeItemId& item, int depth) {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId c = tree->GetFirstChild(item, cookie); c.IsOk(); c = tree->GetNextChild(item, cookie)) {
      widest = std::max(widest, depth * static_cast<int>(tree->GetIndent()) + dc.GetTextExtent(tree->GetItemText(c)).x);
      walk(c, depth + 1);
    }
  };
  if (tree->GetRootItem().IsOk()) walk(tree->GetRootItem(), 1);
  return widest + tree->FromDIP(64);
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
    // The first time it opens (no place kept yet) the guide takes most of the screen,
    // up to a size that shows the whole contents tree beside a page; the toolkit's own
    // first size cuts the tree's titles and hides the tabs behind arrows.
    const wxRect area = wxDisplay(wxDisplay::GetFromWindow(wxTheApp->GetTopWindow()) == wxNOT_FOUND
                                      ? 0u
                                      : static_cast<unsigned>(wxDisplay::GetFromWindow(wxTheApp->GetTopWindow())))
                            .GetClientArea();
    const wxSize first(std::min(area.width * 4 / 5, frame->FromDIP(1100)), std::min(area.height * 4 / 5, frame->FromDIP(760)));
    frame->SetSize(first);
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
    // The contents tree gets the room its titles need (up to half the window).
    if (wxHtmlHelpWindow* help = frame->GetHelpWindow(); help && help->GetSplitterWindow()) {
      wxSplitterWindow* split = help->GetSplitterWindow();
      const int wanted = std::min(ContentsWidth(help), frame->GetClientSize().x / 2);
      if (split->IsSplit() && split->GetSashPosition() < wanted) split->SetSashPosition(wanted);
    }
    HideNotebookTabsWhenDestroyed(frame);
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
