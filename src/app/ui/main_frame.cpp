#include "app/ui/main_frame.h"

#include <gtk/gtk.h>
#include <wx/artprov.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/fontenum.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/wx.h>

#include <algorithm>
#include <ctime>

#include "classify/categories.h"
#include "app/appearance.h"
#include "app/option_pages.h"
#include "app/ui/splash_wx.h"
#include "panes/ui/color_menu_item.h"
#include "panes/ui/float_category.h"
#include "panes/ui/font_faces.h"
#include "panes/ui/menu_key_hint.h"
#include "panes/ui/pane_art.h"
#include "platform/cp1252.h"
#include "platform/help_contexts.h"
#include "export/ui/print_windows.h"
#include "platform/input_fence.h"
#include "platform/log.h"
#include "platform/prompts.h"
#include "platform/string_table.h"
#include "platform/ui/help_keys.h"
#include "retrieval/run_progress.h"
#include "store/archive_access.h"
#include "store/clock.h"
#include "store/options_data.h"
#include "store/registry.h"
#include "store/registry_settings.h"

namespace cv {
namespace {

constexpr RegRoot kUser = RegRoot::CurrentUser;

wxString Utf8(const std::string& text) { return wxString::FromUTF8(text); }
wxString Res(int id) { return Utf8(Cp1252ToUtf8(LoadResString(id))); }

// The string-table texts that size the status panes, and the toolbar's name.
constexpr int kTextPositionPane = 247;
constexpr int kTextFindPane = 254;
constexpr int kTextCaption = 623;
constexpr int kTextToolbar = 710;

// The desktop's icons of the toolbar's buttons.
const char* IconOf(int command) {
  switch (command) {
    case kCmdTodaysNews: return "mail-send-receive";
    case kCmdNewQuery: return "document-new";
    case kCmdNewView: return "folder-new";
    case kCmdPrint: return "document-print";
    case kCmdSendMail: return "mail-send";
    case kCmdFindInArchive: return "edit-find";
    case kCmdDelete: return "edit-delete";
    case kCmdManageQueries: return "emblem-documents";
    case kCmdManageViews: return "document-properties";
    case kCmdTextOnly: return "format-justify-fill";
    case kCmdCategoryWindowButton: return "applications-graphics";
    case kCmdZoom: return "zoom-fit-best";
    case kCmdHome: return "go-home";
    case kCmdHelp: return "help-browser";
    default: return "image-missing";
  }
}

bool IsFrameCommand(int id) {
  return FindCommand(id) != nullptr || IsColorMarkCommand(id) || IsOtherFontCommand(id);
}

bool IsCheckable(int id) {
  if (IsOtherFontCommand(id)) return true;
  const CommandInfo* info = FindCommand(id);
  return info && info->kind != CommandKind::kNormal;
}

ScreenRect ToScreenRect(const wxRect& r) { return {r.x, r.y, r.x + r.width, r.y + r.height}; }
wxRect ToWxRect(const ScreenRect& r) { return wxRect(r.left, r.top, r.Width(), r.Height()); }

// The splitters' colours for a look, from the desktop's.
CNSplit::Colours LookColours(int look) {
  const CNSplit::Colours desktop = CNSplit::DesktopColours();
  auto ref = [](const wxColour& c) { return Rgb(c.Red(), c.Green(), c.Blue()); };
  auto wx = [](ColorRef r) { return wxColour(r & 0xFF, (r >> 8) & 0xFF, (r >> 16) & 0xFF); };
  const SplitterColours c = SplitterColoursForLook(look, {ref(desktop.highlight), ref(desktop.shadow), ref(desktop.face)});
  return {wx(c.highlight), wx(c.shadow), wx(c.face)};
}

// The desktop's real families (not the toolkit's aliases such as "Sans"), with what
// fontconfig knows of them: pitch, the letters they have, the family they stand for.
std::vector<std::string> InstalledPaneFaces() {
  std::vector<InstalledFace> faces;
  for (const DesktopFace& f : DesktopFaces()) faces.push_back({f.name, f.fixedPitch, f.writesText, f.alias});
  return OtherPaneFaces(faces);
}

// The toolkit's hook on every window that leaves the screen.
gboolean WindowUnmapped(GSignalInvocationHint*, guint, const GValue* params, gpointer frame) {
  static_cast<CMainFrame*>(frame)->ProgramWindowGone(g_value_get_object(&params[0]));
  return TRUE;
}

// The window manager's close button on the main window while a print has it disabled:
// the toolkit would drop the request unseen, so it is handed to the window as a close
// that asks whether to stop the print or to wait for it.
gboolean DeleteRequested(GSignalInvocationHint*, guint, const GValue* params, gpointer data) {
  auto* frame = static_cast<CMainFrame*>(data);
  if (g_value_get_object(&params[0]) == static_cast<gpointer>(frame->GetHandle()) && !frame->IsEnabled() &&
      PrintProgressWindow()) {
    auto* close = new wxCloseEvent(wxEVT_CLOSE_WINDOW, frame->GetId());
    close->SetEventObject(frame);
    close->SetCanVeto(true);
    frame->GetEventHandler()->QueueEvent(close);
  }
  return TRUE;
}

// The toolkit marks a top-level window as shown when the X server's notice that it was
// mapped arrives. A window hidden again before that notice came back (shown, then hidden
// at once by a dialog opening) would be marked as shown while it is off the screen, and
// a later showing would do nothing. When the notice comes for a window that is hidden,
// the mark is put back.
gboolean KeepHiddenMarkOnLateMap(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* window = static_cast<wxTopLevelWindow*>(data);
  if (!gtk_widget_get_visible(widget) && window->IsShown()) window->Hide();
  return FALSE;
}

// The window's normal size from its creation on, so that the window manager knows it
// before the window is first shown (maximised): restoring it later gives this size,
// not the few pixels of an empty window.
wxSize NormalFrameSize() {
  const wxSize wanted = wxWindow::FromDIP(wxSize(1100, 760), nullptr);
  const wxRect area = wxDisplay(0u).GetClientArea();
  return wxSize(std::min(wanted.x, area.width), std::min(wanted.y, area.height));
}

}  // namespace

CMainFrame::CMainFrame(FrameServices services, PaneLayout::Factories panes)
    : wxFrame(nullptr, wxID_ANY, "Clipdesk - " + Res(kTextCaption), wxDefaultPosition, NormalFrameSize()),
      services_(std::move(services)) {
  SetIcons(ProgramIcons());
  SetName("Clipvane");
  // The categories of the data folder, for the categories window, the list's menus and
  // the article pane: the built-ins, then the user's from "category.cfg".
  LoadCategories();
  lookChoice_ = LoadLookChoice();
  fontNames_ = InstalledPaneFaces();
  // The face in use is offered even when the desktop's own face is not among the
  // sans-serif ones found.
  const auto& fixed = COptAppearence::FixedFamilies();
  if (const std::string used = PaneFaceInUse().utf8_string();
      !used.empty() && std::find(fontNames_.begin(), fontNames_.end(), used) == fontNames_.end() &&
      std::find(fixed.begin(), fixed.end(), used) == fixed.end() && fontNames_.size() < static_cast<size_t>(kCmdOtherFontLast - kCmdOtherFontFirst + 1)) {
    fontNames_.insert(std::upper_bound(fontNames_.begin(), fontNames_.end(), used), used);
  }

  BuildMenus();
  BuildToolBar();
  BuildStatusBar();

  // A real tree pane opens the article panes when it selects its first item; with the
  // stand-in the frame opens them itself, as the tree would for a review.
  const bool standInTree = !panes.tree;
  layout_ = std::make_unique<PaneLayout>(
      this, std::move(panes),
      InitialTreeWidth(ReadRegistryDword(kUser, kProductKey, "cxLeftPane", 0), DefaultTreeWidth()));
  layout_->SetColours(LookColours(lookChoice_));
  clickFilter_ = std::make_unique<PaneClickFilter>();

  // A window kept from a larger display never opens larger than this one.
  ScreenRect place{0, 0, FromDIP(1100), FromDIP(760)};
  FitRectToScreen(place, Screen());
  SetSize(ToWxRect(place));
  SetMinSize(wxSize(350, 350));
  Centre();
  lastRect_ = ToScreenRect(GetRect());
  // Shown for the first time, the toolkit waits for the window manager to tell the size
  // of the window's frame and meanwhile lays the window out at a stand-in size of 2 x 1
  // pixels: the toolbar, which GTK itself places, is squeezed below its smallest width
  // and GTK complains on standard error. Made real now, the window is laid out at its
  // own size from the start.
  gtk_widget_realize(static_cast<GtkWidget*>(GetHandle()));

  BindCommands();
  RegisterOwnHandlers();
  if (standInTree) OpenArticlePanes(kPaneModeReview);
  // The bars show the commands' states from the start.
  UpdateWindowUI(wxUPDATE_UI_RECURSE);
  // The categories window takes its place once the frame has its own.
  CallAfter([this] { CreateCategoryWindow(); });
  tableWait_ = std::make_unique<TableWaitOnScreen>(this);
  // A window of the program that lay over this one (a dialog, the categories window)
  // has gone: what it covered is drawn again, the article's page too, since the web
  // view does not always draw a part of it that comes to light.
  unmapHook_ = g_signal_add_emission_hook(g_signal_lookup("unmap", GTK_TYPE_WIDGET), 0, &WindowUnmapped, this, nullptr);
  deleteHook_ =
      g_signal_add_emission_hook(g_signal_lookup("delete-event", GTK_TYPE_WIDGET), 0, &DeleteRequested, this, nullptr);
}

void CMainFrame::ProgramWindowGone(void* gtkWidget) {
  auto* widget = static_cast<GtkWidget*>(gtkWidget);
  // Windows a window manager stacks (dialogs, the categories window) and menus (the main
  // menu's submenus reach down over the page); not tooltips or the list's title tip,
  // which lie over a line of text and go too often to draw the window again each time.
  if (closing_ || widget == GetHandle() || !GTK_IS_WINDOW(widget)) return;
  const bool stacked = gtk_window_get_window_type(GTK_WINDOW(widget)) == GTK_WINDOW_TOPLEVEL;
  GtkWidget* content = gtk_bin_get_child(GTK_BIN(widget));
  if (!stacked && !(content && GTK_IS_MENU(content))) return;
  CallAfter([this] {
    if (!closing_) Refresh();
  });
}

CMainFrame::~CMainFrame() {
  closing_ = true;
  if (unmapHook_ != 0) g_signal_remove_emission_hook(g_signal_lookup("unmap", GTK_TYPE_WIDGET), unmapHook_);
  if (deleteHook_ != 0) g_signal_remove_emission_hook(g_signal_lookup("delete-event", GTK_TYPE_WIDGET), deleteHook_);
  tableWait_.reset();
  clickFilter_.reset();
  // The panes go while the frame and the tracker they report to still exist.
  if (layout_) {
    wxWindow* panes = layout_->MainSplitter();
    layout_.reset();
    panes->Destroy();
  }
}

// ---- building ----

wxMenu* CMainFrame::BuildMenu(const std::vector<MainMenuEntry>& items) {
  auto* menu = new wxMenu;
  for (const auto& e : items) {
    switch (e.type) {
      case MainMenuEntry::Type::kSeparator: menu->AppendSeparator(); break;
      case MainMenuEntry::Type::kSubmenu: menu->AppendSubMenu(BuildMenu(e.items), Utf8(e.text)); break;
      case MainMenuEntry::Type::kFontPlaceholder: {
        // The faces found on the system follow the fixed four after a separator.
        faceMenu_ = menu;
        menu->AppendSeparator();
        for (size_t k = 0; k < fontNames_.size(); ++k)
          menu->AppendCheckItem(MenuIdOfCommand(kCmdOtherFontFirst + static_cast<int>(k)), Utf8(fontNames_[k]));
        break;
      }
      case MainMenuEntry::Type::kCommand: {
        const CommandInfo* info = FindCommand(e.command);
        const wxString text = Utf8(e.text.empty() ? info->text : e.text);
        const wxString help = Utf8(info->tip);
        // Choices are check items: a face or size the menu does not list leaves all unmarked.
        const int id = MenuIdOfCommand(e.command);
        wxMenuItem* item =
            info->kind == CommandKind::kNormal ? menu->Append(id, text, help) : menu->AppendCheckItem(id, text, help);
        // "Canc" beside "Elimina", shown as a hint only: the panes that handle the
        // key do the deleting, and a text field keeps its own Delete key.
        if (e.command == kCmdDelete) ShowDeleteKeyHint(item);
        break;
      }
    }
  }
  return menu;
}

void CMainFrame::BuildMenus() {
  auto* bar = new wxMenuBar;
  for (const auto& m : MainMenu()) bar->Append(BuildMenu(m.items), Utf8(m.title));
  SetMenuBar(bar);
  // The keys no menu item shows.
  std::vector<wxAcceleratorEntry> entries;
  for (const auto& a : FrameAccelerators()) {
    wxAcceleratorEntry entry;
    if (entry.FromString(a.keys))
      entries.emplace_back(entry.GetFlags(), entry.GetKeyCode(), MenuIdOfCommand(a.command));
  }
  SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(entries.size()), entries.data()));
}

namespace {

// The toolkit asks a control under the pointer for its tip: none while the main window
// is not active (the emission stops before the toolkit's own answer).
gboolean NoTipWhileInactive(GtkWidget* widget, gint, gint, gboolean, GtkTooltip*, gpointer quiet) {
  if (*static_cast<const bool*>(quiet)) g_signal_stop_emission_by_name(widget, "query-tooltip");
  return FALSE;
}

void QuietTips(GtkWidget* widget, const bool* quiet) {
  g_signal_connect(widget, "query-tooltip", G_CALLBACK(NoTipWhileInactive), const_cast<bool*>(quiet));
  if (GTK_IS_CONTAINER(widget))
    gtk_container_forall(
        GTK_CONTAINER(widget), [](GtkWidget* child, gpointer q) { QuietTips(child, static_cast<const bool*>(q)); },
        const_cast<bool*>(quiet));
}

}  // namespace

void CMainFrame::BuildToolBar() {
  wxToolBar* bar = CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT);
  bar->SetName(Res(kTextToolbar));
  bar->SetLabel(Res(kTextToolbar));
  const wxSize icon = FromDIP(wxSize(24, 24));
  bar->SetToolBitmapSize(icon);
  for (int id : ToolbarButtons()) {
    if (id == 0) {
      bar->AddSeparator();
      continue;
    }
    const CommandInfo* info = FindCommand(id);
    const wxItemKind kind = info->kind == CommandKind::kNormal ? wxITEM_NORMAL : wxITEM_CHECK;
    bar->AddTool(MenuIdOfCommand(id), Utf8(info->tip), wxArtProvider::GetBitmapBundle(IconOf(id), wxART_TOOLBAR, icon),
                 Utf8(info->tip), kind);
  }
  bar->Realize();
  QuietTips(bar->GetHandle(), &tipsQuiet_);
}

void CMainFrame::BuildStatusBar() {
  wxStatusBar* bar = CreateStatusBar(3);
  wxClientDC dc(bar);
  dc.SetFont(bar->GetFont());
  const int pad = FromDIP(16);
  const int widths[] = {-1, dc.GetTextExtent(Res(kTextPositionPane)).x + pad,
                        dc.GetTextExtent(Res(kTextFindPane)).x + pad};
  bar->SetStatusWidths(3, widths);
  bar->Bind(wxEVT_LEFT_DCLICK, &CMainFrame::OnStatusDoubleClick, this);
}

void CMainFrame::BindCommands() {
  Bind(wxEVT_MENU, &CMainFrame::OnMenu, this);
  Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateUI, this);
  // The pop-up menu hook: colour commands named by a category id show its colour.
  Bind(wxEVT_MENU_OPEN, [](wxMenuEvent& e) {
    e.Skip();
    if (wxMenu* menu = e.GetMenu()) SetUpColorMenuItems(*menu, TheCategories(), CommandOfMenuId);
  });
  Bind(wxEVT_ACTIVATE, &CMainFrame::OnActivate, this);
  Bind(wxEVT_SET_FOCUS, &CMainFrame::OnSetFocus, this);
  Bind(wxEVT_MOVE, &CMainFrame::OnMove, this);
  Bind(wxEVT_SIZE, &CMainFrame::OnSize, this);
  Bind(wxEVT_ICONIZE, &CMainFrame::OnIconize, this);
  Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
  Bind(wxEVT_IDLE, [this](wxIdleEvent& e) {
    e.Skip();
    if (closing_ || !GetStatusBar()) return;
    // The article position while the list pane exists; otherwise the pane keeps its text.
    UiSnapshot ui = Snapshot();
    if (GetListView()) SetArticlePosition(ui.shownRow, ui.listRows);
  });
}

void CMainFrame::RegisterOwnHandlers() {
  SetCommandHandler(kCmdAbout, [this](int) {
    if (services_.about) services_.about();
  });
  SetCommandHandler(kCmdOptions, [this](int) {
    int refresh = 0;
    WithCategoriesHidden([&] {
      if (services_.options) refresh = services_.options(0);
    });
    // The appearance and classification pages change the panes' fonts and categories.
    if (refresh & 2) {
      RebuildPaneFonts();
      if (categories_) categories_->Fill();
      if (services_.refreshTree) services_.refreshTree();
    }
  });
  SetCommandHandler(kCmdAutomation, [this](int) {
    WithCategoriesHidden([this] {
      if (services_.options) services_.options(2);
    });
  });
  SetCommandHandler(kCmdTodaysNews, [this](int) {
    // The categories window comes back with the activation after the run.
    if (categories_) HideCategoriesKeepingPlace();
    if (services_.requestRun) services_.requestRun();
  });
  SetCommandHandler(kCmdExit, [this](int) { Close(); });
  // F1, the toolbar's and the menu's help: the main window's topic; Shift+F1 that of
  // the pane under focus.
  const Handler help = [this](int id) { ShowHelp(HelpContextOfCommand(id, FocusNow())); };
  SetCommandHandler(kCmdHelp, help);
  SetCommandHandler(kCmdContextHelp, help);
  SetCommandHandler(kCmdToolBar, [this](int) {
    if (wxToolBar* bar = GetToolBar()) {
      bar->Show(!bar->IsShown());
      SendSizeEvent();
    }
  });
  SetCommandHandler(kCmdStatusBar, [this](int) {
    if (wxStatusBar* bar = GetStatusBar()) {
      bar->Show(!bar->IsShown());
      SendSizeEvent();
    }
  });
  SetCommandHandler(kCmdCategoryWindow, [this](int) { ToggleCategoryWindow(); });
  SetCommandHandler(kCmdCategoryWindowButton, [this](int) { ToggleCategoryWindow(); });
  const Handler appearance = [this](int id) { OnAppearance(id); };
  SetCommandHandler(kCmdLookOffice2003, appearance);
  SetCommandHandler(kCmdLookVS2005, appearance);
  SetCommandRange(kCmdFontArial, kCmdFontVerdana, appearance);
  SetCommandRange(kCmdTextSizeFirst, kCmdTextSizeLast, appearance);
  if (!fontNames_.empty())
    SetCommandRange(kCmdOtherFontFirst, kCmdOtherFontFirst + static_cast<int>(fontNames_.size()) - 1, appearance);
}

// ---- commands ----

void CMainFrame::SetCommandHandler(int command, Handler handler) { handlers_[command] = std::move(handler); }

void CMainFrame::SetCommandRange(int first, int last, Handler handler) {
  ranges_.emplace_back(first, last, std::move(handler));
}

bool CMainFrame::HasHandler(int command) const {
  if (handlers_.count(command)) return true;
  for (const auto& [first, last, h] : ranges_)
    if (command >= first && command <= last) return true;
  return false;
}

bool CMainFrame::RunCommand(int command) {
  if (firstTarget_ && firstTarget_(command)) return true;
  const CommandState state = StateOf(command);
  if (state.enabled.has_value() && !*state.enabled) return false;
  // An archive opened read-only: a command that would change it says so and stops,
  // instead of failing without a word.
  if (ArchiveReadOnly() && CommandChangesArchive(command)) {
    LogLine("command " + std::to_string(command) + " refused: the archive is read-only (" + ArchiveReadOnlyReason() +
            ")");
    ShowMessage(ArchiveReadOnlyRefusal(), PromptIcon::kExclamation);
    return true;
  }
  if (auto it = handlers_.find(command); it != handlers_.end()) {
    it->second(command);
    return true;
  }
  for (const auto& [first, last, h] : ranges_) {
    if (command >= first && command <= last) {
      h(command);
      return true;
    }
  }
  return false;
}

void CMainFrame::OnMenu(wxCommandEvent& event) {
  const int id = CommandOfMenuId(event.GetId());
  if (!IsFrameCommand(id)) {
    event.Skip();
    return;
  }
  if (!RunCommand(id)) event.Skip();
}

FocusArea CMainFrame::FocusNow() const {
  if (focusOverride_) return *focusOverride_;
  wxWindow* focus = wxWindow::FindFocus();
  if (!focus || wxGetTopLevelParent(focus) != this) return FocusArea::kNone;
  CNView* pane = CNView::PaneOf(focus);
  if (pane && pane == GetTreeView()) return FocusArea::kTree;
  if (pane && pane == GetListView()) return FocusArea::kList;
  if (pane && pane == GetDescView()) return FocusArea::kArticle;
  return FocusArea::kOther;
}

UiSnapshot CMainFrame::Snapshot() const {
  UiSnapshot ui;
  ui.mainSplitter = layout_ != nullptr;
  ui.treePane = GetTreeView() && !dynamic_cast<PlaceholderPane*>(GetTreeView());
  ui.rightSplitter = GetListView() != nullptr && !dynamic_cast<PlaceholderPane*>(GetListView());
  ui.focus = FocusNow();
  ui.printRunning = PrintProgressWindow() != nullptr;
  ui.showTextOnly = g_Settings.showTextOnly.load() == 1;
  ui.showCategories = showCategories_;
  ui.toolBarShown = GetToolBar() && GetToolBar()->IsShown();
  ui.statusBarShown = GetStatusBar() && GetStatusBar()->IsShown();
  ui.lookChoice = lookChoice_;
  // The face the panes really use: a stored face that is not installed gives way to
  // the desktop's, and the menu marks that one.
  // The family the panes are really drawn with (asked of the desktop once per face).
  if (faceInUseOf_ != g_Settings.fontFamily || faceInUse_.empty()) {
    faceInUseOf_ = g_Settings.fontFamily;
    faceInUse_ = PaneFaceInUse().utf8_string();
  }
  ui.fontFamily = faceInUse_;
  ui.pointSize = g_Settings.pointSize;
  ui.fontNames = fontNames_;
  if (services_.describe) services_.describe(ui);
  ui.handled = [this](int id) { return HasHandler(id); };
  return ui;
}

void CMainFrame::OnUpdateUI(wxUpdateUIEvent& event) {
  const int id = CommandOfMenuId(event.GetId());
  if (!IsFrameCommand(id)) {
    event.Skip();
    return;
  }
  const CommandState state = StateOf(id);
  if (state.enabled) event.Enable(*state.enabled);
  if (state.checked && IsCheckable(id)) event.Check(*state.checked);
  if (state.text) event.SetText(Utf8(*state.text));
}

// ---- panes ----

void CMainFrame::OpenArticlePanes(int mode) {
  int height = GetSize().y;
  if (IsMaximized() || IsIconized()) height = std::max(height, FromDIP(600));
  layout_->OpenArticlePanes(mode, ListPaneHeight(height, false));
}

void CMainFrame::CloseArticlePanes() { layout_->CloseArticlePanes(); }

// The tree's width on a first start: 180 pixels, or what the built-in filters' names
// need in the panes' font (with the indent and the icon before them) where that is more.
int CMainFrame::DefaultTreeWidth() const {
  wxClientDC dc(const_cast<CMainFrame*>(this));
  dc.SetFont(PaneFont());
  int widest = 0;
  for (int text = 2; text <= 5; ++text) {
    std::string name = LoadResString(text);
    name.erase(0, name.find_first_not_of(' '));
    widest = std::max(widest, dc.GetTextExtent(wxString::FromUTF8(Cp1252ToUtf8(name))).x);
  }
  return std::clamp(widest + FromDIP(72), kDefaultTreeWidth, 500);
}

// ---- categories window ----

void CMainFrame::CreateCategoryWindow() {
  if (categories_ || closing_) return;
  showCategories_ = CategoryWindowWanted(ReadRegistryString(kUser, kProductKey, "bShowCategories"));
  const bool stored = !ReadRegistryString(kUser, kProductKey, "bShowCategories").empty();
  ScreenRect rect;
  rect.left = static_cast<int>(ReadRegistryDword(kUser, kProductKey, "categListLeft", 0));
  rect.top = static_cast<int>(ReadRegistryDword(kUser, kProductKey, "categListTop", 0));
  rect.right = static_cast<int>(ReadRegistryDword(kUser, kProductKey, "categListRight", 0));
  rect.bottom = static_cast<int>(ReadRegistryDword(kUser, kProductKey, "categListBottom", 0));
  const ScreenRect place = CategoryWindowPlace(stored, rect, ToScreenRect(GetRect()), Screen());
  CFloatCategory::Hooks hooks;
  hooks.setCategory = [this](int32_t category) {
    if (services_.setCategory) services_.setCategory(category);
  };
  hooks.focusList = [this] {
    if (CNView* list = GetListView()) list->SetFocus();
  };
  hooks.closed = [this] { showCategories_ = false; };
  categories_ = new CFloatCategory(this, ToWxRect(place), hooks);
  g_signal_connect(categories_->GetHandle(), "map-event", G_CALLBACK(KeepHiddenMarkOnLateMap), categories_);
  BindHelpKeys(categories_, kHelpCategoryWindow);
  // Without a stored place the window is as wide as the categories' names need.
  if (!stored || rect.Empty()) {
    const ScreenRect wide =
        CategoryWindowPlace(false, rect, ToScreenRect(GetRect()), Screen(), categories_->WidthForNames());
    if (wide != place) categories_->SetSize(ToWxRect(wide));
    categoryPlace_ = ToWxRect(wide);
  } else {
    categoryPlace_ = ToWxRect(place);
    categoryPlaceUnchecked_ = true;
    CheckStoredCategoryPlace();
    // Checked again whenever the program is idle, until the frame has its first size.
    if (categoryPlaceUnchecked_)
      Bind(wxEVT_IDLE, [this](wxIdleEvent& event) {
        event.Skip();
        if (categoryPlaceUnchecked_ && !closing_) CheckStoredCategoryPlace();
      });
  }
  // Made while a dialog is up (a file opened at start brings its manager at once), it
  // waits for the dialog like a window hidden for it.
  if (showCategories_ && IsShown() && !IsIconized() && dialogsUp_ == 0) ShowCategoriesInPlace();
  followReady_ = true;
  lastRect_ = ToScreenRect(GetRect());
}

// A stored place is kept, unless it cuts the names or lies over the menus and the
// toolbar (where an earlier version could leave it). Where the bars lie is known once
// the frame is on the screen: until then only the width is made good, and the check
// is made again when the frame is laid out or the window is shown, until the frame
// has reached its first size.
void CMainFrame::CheckStoredCategoryPlace() {
  if (!categoryPlaceUnchecked_ || !categories_) return;
  ScreenRect bars;
  if (IsShownOnScreen() && !IsIconized()) {
    wxRect covered;
    if (wxMenuBar* menus = GetMenuBar(); menus && menus->IsShownOnScreen()) covered = menus->GetScreenRect();
    if (wxToolBar* tools = GetToolBar(); tools && tools->IsShownOnScreen())
      covered = covered.IsEmpty() ? tools->GetScreenRect() : covered.Union(tools->GetScreenRect());
    if (!covered.IsEmpty()) bars = ToScreenRect(covered);
  }
  const ScreenRect stored = ToScreenRect(categoryPlace_);
  const ScreenRect usable = UsableCategoryPlace(stored, categories_->WidthForNames(), bars, Screen());
  // The frame may still be on its way to its first size (shown, then maximised by the
  // window manager): the check is done with the bars where they stay.
  // The toolkit says "maximised" as soon as it has asked for it; the window's own state
  // says when the window manager has done it.
  GdkWindow* window = gtk_widget_get_window(static_cast<GtkWidget*>(GetHandle()));
  const bool maximised = window && (gdk_window_get_state(window) & GDK_WINDOW_STATE_MAXIMIZED);
  // The window manager may still be decorating and placing the frame when its state
  // first says so: the check goes on for a few seconds from then.
  if (!bars.Empty() && (maximised || (IsActive() && !IsMaximized()))) {
    const auto now = std::chrono::steady_clock::now();
    if (categoryCheckEnds_ == std::chrono::steady_clock::time_point{})
      categoryCheckEnds_ = now + std::chrono::seconds(5);
    else if (now > categoryCheckEnds_)
      categoryPlaceUnchecked_ = false;
  }
  if (usable == stored) return;
  categoryPlace_ = ToWxRect(usable);
  if (categories_->IsShown()) categories_->SetSize(categoryPlace_);
}

void CMainFrame::ShowCategoryWindow(bool show) {
  if (!showCategories_ || !categories_ || IsIconized()) return;
  // While a dialog is up the window stays hidden, whatever the dialog's own questions
  // and the panes below it do: it comes back when the outermost dialog has gone.
  if (show && dialogsUp_ > 0) return;
  if (show) ShowCategoriesInPlace();
  else HideCategoriesKeepingPlace();
}

// A window shown again is placed by the window manager as a new one: the categories
// window keeps the place it had when it was hidden. Only a window that is really on
// the screen tells its place (one whose showing the toolkit still holds back, waiting
// for the window manager, knows none yet), and it goes back there before and after it
// is shown again, whatever hid it (a dialog, the main window losing the activation).
void CMainFrame::HideCategoriesKeepingPlace() {
  if (categories_->IsShown() && gtk_widget_get_mapped(static_cast<GtkWidget*>(categories_->GetHandle())) &&
      !categories_->GetRect().IsEmpty())
    categoryPlace_ = categories_->GetRect();
  categories_->Hide();
}

void CMainFrame::ShowCategoriesInPlace() {
  CheckStoredCategoryPlace();
  if (!categoryPlace_.IsEmpty()) categories_->SetSize(categoryPlace_);
  categories_->ShowWithoutActivating();
  if (!categoryPlace_.IsEmpty()) categories_->SetSize(categoryPlace_);
}

void CMainFrame::WithCategoriesHidden(const std::function<void()>& dialog) {
  ShowCategoryWindow(false);
  ++dialogsUp_;
  try {
    dialog();
  } catch (...) {
    --dialogsUp_;
    throw;
  }
  --dialogsUp_;
  ShowCategoryWindow(true);
}

void CMainFrame::ToggleCategoryWindow() {
  if (!categories_) CreateCategoryWindow();
  if (showCategories_) HideCategoriesKeepingPlace();
  else ShowCategoriesInPlace();
  showCategories_ = !showCategories_;
}

void CMainFrame::FollowWithCategories(bool sizing) {
  const ScreenRect now = ToScreenRect(GetRect());
  if (categories_ && followReady_ && !IsIconized() && !IsMaximized() && now != lastRect_) {
    const ScreenRect window = ToScreenRect(categories_->GetRect());
    const ScreenRect moved = sizing ? FollowFrameSize(window, lastRect_, now, Screen())
                                    : FollowFrameMove(window, lastRect_, now, Screen());
    if (moved != window) categories_->SetSize(ToWxRect(moved));
  }
  if (!IsIconized() && !IsMaximized()) lastRect_ = now;
}

void CMainFrame::OnMove(wxMoveEvent& event) {
  event.Skip();
  FollowWithCategories(false);
}

void CMainFrame::OnSize(wxSizeEvent& event) {
  // The panes fill the client area at every size (the frame holds other children
  // besides them, so the toolkit would not size them by itself); the splitters keep
  // the tree's width and the list's height, and the article pane takes the rest.
  event.Skip();
  // Shown maximised from the start, the window may come back from maximised at the
  // least size (the window manager never saw another): it takes its normal size.
  const bool maximised = IsMaximized();
  if (wasMaximised_ && !maximised && !IsIconized()) {
    const wxSize least = GetMinSize(), now = GetSize();
    if (now.x <= least.x + kLeastSlack && now.y <= least.y + kLeastSlack)
      CallAfter([this] {
        if (closing_ || IsMaximized() || IsIconized()) return;
        SetSize(NormalFrameSize());
        CentreOnScreen();
      });
  }
  wasMaximised_ = maximised;
  if (categoryPlaceUnchecked_) CheckStoredCategoryPlace();
  if (layout_ && layout_->MainSplitter()) {
    const wxPoint origin = GetClientAreaOrigin();
    const wxSize client = GetClientSize();
    if (client.x > 0 && client.y > 0) {
      layout_->NoteSashes();
      layout_->MainSplitter()->SetSize(origin.x, origin.y, client.x, client.y);
      layout_->KeepPaneSizes();
    }
  }
  FollowWithCategories(true);
}

void CMainFrame::OnIconize(wxIconizeEvent& event) {
  event.Skip();
  // Restored alone while a run's progress window is minimised: stays disabled.
  if (!event.IsIconized() && g_bKeepFrameEnabled.load() == 0) Disable();
  if (event.IsIconized() && categories_) HideCategoriesKeepingPlace();
}

void CMainFrame::OnActivate(wxActivateEvent& event) {
  event.Skip();
  if (closing_) return;
  tipsQuiet_ = !event.GetActive();
  // A tip shown now is asked for again, and goes.
  if (wxToolBar* bar = GetToolBar(); tipsQuiet_ && bar) gtk_widget_trigger_tooltip_query(bar->GetHandle());
  ActivationFacts facts;
  facts.active = event.GetActive();
  facts.wanted = showCategories_;
  facts.exists = categories_ != nullptr;
  facts.runBusy = services_.runBusy && services_.runBusy();
  if (!event.GetActive()) {
    panes_.FrameDeactivated();
    // Where the activation went is known only afterwards: the categories window itself
    // keeps it shown.
    CallAfter([this, facts]() mutable {
      if (closing_ || IsActive()) return;
      facts.minimised = IsIconized();
      facts.printOpen = PrintProgressWindow() != nullptr;
      facts.otherIsCompanion = categories_ && categories_->IsActive();
      if (CompanionAfterActivation(facts) == CompanionAction::kHide) HideCategoriesKeepingPlace();
    });
    return;
  }
  if (const void* print = PrintProgressWindow()) {
    // While a print runs its progress window keeps the activation and the focus.
    auto* w = static_cast<wxWindow*>(const_cast<void*>(print));
    w->Raise();
    w->SetFocus();
    return;
  }
  if (!panes_.FrameActivated(panes_.Active() != nullptr, GetTreeView())) return;
  facts.minimised = IsIconized();
  facts.printOpen = false;
  switch (CompanionAfterActivation(facts)) {
    case CompanionAction::kShow:
      // Not while a dialog is up: the main window may be activated for a moment under
      // it (a question closing, the window manager's focus), and the window would come
      // up over the dialog.
      if (!categories_->IsShown() && dialogsUp_ == 0) ShowCategoriesInPlace();
      break;
    case CompanionAction::kHide: HideCategoriesKeepingPlace(); break;
    case CompanionAction::kLeave: break;
  }
}

void CMainFrame::OnSetFocus(wxFocusEvent& event) {
  if (auto* pane = dynamic_cast<CNView*>(panes_.Active())) {
    pane->SetFocus();
    return;
  }
  event.Skip();
}

// ---- status bar ----

void CMainFrame::SetArticlePosition(int shownRow, int rowCount) {
  const wxString text = Utf8(ArticlePositionText(shownRow, rowCount));
  if (GetStatusBar() && GetStatusBar()->GetStatusText(kStatusPosition) != text)
    SetStatusText(text, kStatusPosition);
}

void CMainFrame::OnStatusDoubleClick(wxMouseEvent& event) {
  wxStatusBar* bar = GetStatusBar();
  wxRect r;
  if (bar && bar->GetFieldRect(kStatusFind, r) && r.Contains(event.GetPosition())) RunCommand(kCmdFindPane);
  event.Skip();
}

// ---- runs ----

void CMainFrame::RunEnded() {
  CallAfter([this] {
    const int days = g_Options.backupDays >= 1 && g_Options.backupDays <= 356 ? g_Options.backupDays : 14;
    const bool busy = services_.runBusy && services_.runBusy();
    if (ArchiveDue(g_Options.lastBackup, days, NowSeconds(), busy) &&
        services_.autoArchive)
      services_.autoArchive();
  });
}

// ---- appearance ----

void CMainFrame::RebuildPaneFonts() {
  if (services_.updatePaneFonts) services_.updatePaneFonts();
  if (categories_) categories_->UpdateFont();
}

void CMainFrame::OnAppearance(int command) {
  switch (RunAppearanceCommand(command, fontNames_, lookChoice_)) {
    case AppearanceChange::kFonts: RebuildPaneFonts(); break;
    case AppearanceChange::kLook: {
      layout_->SetColours(LookColours(lookChoice_));
      if (services_.applyLook) services_.applyLook(lookChoice_);
      Refresh();
      break;
    }
    case AppearanceChange::kNone: break;
  }
}

// ---- placement and close ----

ScreenMetrics CMainFrame::Screen() const {
  int index = wxDisplay::GetFromWindow(this);
  if (index == wxNOT_FOUND) index = 0;
  const wxRect primary = wxDisplay(static_cast<unsigned>(index)).GetClientArea();
  ScreenMetrics s;
  s.width = primary.GetRight() + 1;
  s.height = primary.GetBottom() + 1;
  for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) {
    const wxRect g = wxDisplay(i).GetGeometry();
    s.virtualLeft = std::min(s.virtualLeft, g.x);
    s.virtualTop = std::min(s.virtualTop, g.y);
  }
  return s;
}

bool CMainFrame::SavePlacement() {
  if (layout_ && GetTreeView()) {
    const int width = layout_->TreeWidth();
    if (width > 0) WriteRegistryDword(kUser, kProductKey, "cxLeftPane", static_cast<uint32_t>(width));
  }
  if (PrintProgressWindow()) return false;
  WriteRegistryString(kUser, kProductKey, "bShowCategories", showCategories_ ? "yes" : "no");
  if (categories_) {
    const ScreenRect r = ToScreenRect(categories_->GetRect());
    if (!r.Empty()) {
      WriteRegistryDword(kUser, kProductKey, "categListLeft", static_cast<uint32_t>(r.left));
      WriteRegistryDword(kUser, kProductKey, "categListTop", static_cast<uint32_t>(r.top));
      WriteRegistryDword(kUser, kProductKey, "categListRight", static_cast<uint32_t>(r.right));
      WriteRegistryDword(kUser, kProductKey, "categListBottom", static_cast<uint32_t>(r.bottom));
    }
  }
  return true;
}

void CMainFrame::OnClose(wxCloseEvent& event) {
  if (PrintProgressWindow() && event.CanVeto()) {
    event.Veto();
    CallAfter([this] { CloseDuringPrint(); });
    return;
  }
  if (!SavePlacement() && event.CanVeto()) {
    event.Veto();
    return;
  }
  closing_ = true;
  event.Skip();
}

void CMainFrame::CloseDuringPrint() {
  if (closeDuringPrintAsked_ || !services_.closeWhenFree || !PrintProgressWindow()) return;
  closeDuringPrintAsked_ = true;
  MessageRequest box;
  box.text =
      "\xC8 in corso una stampa.\n\nS\xEC: la stampa si interrompe e il programma si chiude.\n"
      "No: il programma si chiude al termine della stampa.";
  box.icon = PromptIcon::kQuestion;
  box.buttons = PromptButtons::kYesNo;
  box.safeAnswer = kAnswerNo;
  const bool stop = ThePrompts().Message(box) == kAnswerYes;
  if (stop) CancelPrintUnderWay();
  LogLine(stop ? "the program closes: the print under way is stopped"
               : "the program closes once the print under way has ended");
  services_.closeWhenFree();
}

}  // namespace cv
