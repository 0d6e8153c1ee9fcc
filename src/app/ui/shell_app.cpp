#include "app/ui/shell_app.h"
#include "app/ui/frame_categories.h"

#include <gtk/gtk.h>
#include <wx/evtloop.h>
#include <wx/settings.h>
#include <wx/translation.h>
#include <wx/uilocale.h>
#include <wx/wx.h>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "app/app_services.h"
#include "app/file_types.h"
#include "app/shell_open.h"
#include "app/bug_report.h"
#include "app/ui/about_dlg.h"
#include "app/ui/bug_report_dlg.h"
#include "app/ui/frame_command_host.h"
#include "reviews/ui/manager_dlg.h"
#include "app/ui/frame_mail.h"
#include "panes/list_pane.h"
#include "app/options_model.h"
#include "app/ui/options_dlg.h"
#include "app/ui/main_frame.h"
#include "app/ui/main_panes.h"
#include "app/ui/modal_watch.h"
#include "export/ui/doc_export_commands.h"
#include "export/ui/export_commands.h"
#include "app/main_commands.h"
#include "app/program_options_host.h"
#include "app/run_controller.h"
#include "retrieval/run_progress.h"
#include "retrieval/ui/progress_dlg.h"
#include "panes/ui/tree_view.h"
#include "mail/ui/mail_windows.h"
#include "app/ui/frame_print.h"
#include "mail/publish_run.h"
#include "mail/publish_storage.h"
#include "mail/ui/publish_windows.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "export/ui/print_windows.h"
#include "platform/input_fence.h"
#include "platform/process.h"
#include "platform/termination_watch.h"
#include "platform/log.h"
#include "platform/ui/row_access.h"
#include "platform/ui/secret_calls.h"
#include "platform/ui/toolkit_asserts.h"
#include "retrieval/catalogue_refresh.h"
#include "retrieval/controller.h"
#include "platform/folders.h"
#include "sources/ui/source_windows.h"
#include "store/article_view.h"
#include "store/cb_data.h"
#include "store/registry.h"
#include "store/registry_settings.h"

namespace cv {
namespace {

uint32_t Rgb(const wxColour& c) {
  return (static_cast<uint32_t>(c.Red()) << 16) | (static_cast<uint32_t>(c.Green()) << 8) | c.Blue();
}

InputKind KindOf(wxEvent& e) {
  if (dynamic_cast<wxMouseEvent*>(&e) != nullptr) return InputKind::kMouse;
  if (e.IsCommandEvent()) {
    const wxEventType t = e.GetEventType();
    if (t == wxEVT_MENU || t == wxEVT_BUTTON || t == wxEVT_CHECKBOX || t == wxEVT_CHOICE || t == wxEVT_LISTBOX ||
        t == wxEVT_TEXT_ENTER)
      return InputKind::kCommand;
  }
  return InputKind::kOther;
}

}  // namespace

// ---- highlighting host ----

WxHighlightHost::WxHighlightHost()
    : text_(Rgb(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT))),
      back_(Rgb(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT))) {}

void WxHighlightHost::Beep() {
  // The highlighter may run on a worker; the bell rings on the user-interface thread.
  if (wxTheApp) wxTheApp->CallAfter([] { wxBell(); });
}

bool WxHighlightHost::ShowTextOnly() { return g_Settings.showTextOnly.load() == 1; }

// ---- loop ----

void WxLoop::Post(std::function<void()> task) {
  if (wxTheApp) wxTheApp->CallAfter(std::move(task));
}

void WxLoop::Quit(int exitCode) {
  if (!quit_.exchange(true)) code_ = exitCode;
  wxWakeUpIdle();
}

// ---- windows ----

WxShellWindows::WxShellWindows(Prompts& prompts) : prompts_(prompts) {}

WxShellWindows::~WxShellWindows() {
  if (idleBound_ && wxTheApp) wxTheApp->Unbind(wxEVT_IDLE, &WxShellWindows::OnIdleOpenFiles, this);
}

void WxShellWindows::RunAboutBox() { RunAboutDialog(WxPrompts::Parent()); }

void WxShellWindows::RunOptionsDialog(int startPage) { ShowOptionsDialog(startPage, WxPrompts::Parent()); }

void WxShellWindows::CheckUncleanExit() {
  markerChecked_ = true;
  CheckUncleanExitAndOffer(WxPrompts::Parent());
}

void WxShellWindows::RemoveCrashMarker() {
  if (markerChecked_) cv::RemoveCrashMarker(DataFolder());
  markerChecked_ = false;
}

void WxShellWindows::CreateMainWindow() {
  ModalDialogs::Watch();
  FrameServices services;
  services.about = [this] { RunAboutBox(); };
  services.options = [](int page) { return ShowOptionsDialog(page, WxPrompts::Parent()); };
  services.requestRun = [this] {
    if (requestRun_) requestRun_();
  };
  panes_ = std::make_unique<MainPanes>(database_);
  MainPanes* panes = panes_.get();
  services.describe = [this, panes](UiSnapshot& ui) {
    panes->Describe(ui);
    if (commandHost_) commandHost_->Describe(ui);
  };
  // After a run: archive when it is due.
  services.autoArchive = [this] {
    if (commandHost_) commandHost_->Maintenance().Archive(false);
  };
  services.updatePaneFonts = [panes] { panes->UpdateFonts(); };
  services.applyLook = [panes](int look) { panes->ApplyLook(look); };
  services.setCategory = [panes](int32_t category) { panes->SetCategory(category); };
  services.runBusy = [] { return g_bNetworkBusy.load() != 0; };
  services.closeWhenFree = [this] {
    if (ShellRunController* controller = controller_ ? controller_() : nullptr) controller->OnClose();
  };
  services.refreshTree = [panes] {
    if (CNTreeView* tree = panes->Tree()) tree->Refresh();
  };
  frame_ = new CMainFrame(std::move(services), panes_->Factories());
  frame_->SetCommandHandler(kCmdBugReport, [](int) { SendBugReport(WxPrompts::Parent()); });
  // Publishing: the filter selected in the tree (or the review under it), and the
  // publication entries one after the other; the categories window keeps out of the
  // way meanwhile, and the list reads its rows' categories again afterwards.
  const auto afterPublishing = [panes] {
    if (ListPane* list = panes->List()) list->ReloadCategories();
  };
  // Publishing that was never set up has nowhere to go: instead of a connection that
  // cannot be made, the user is told so and offered the publishing settings.
  const auto publishingSetUp = [] {
    if (PublishingSetUp()) return true;
    MessageRequest question;
    question.text = PublishingNotSetUpQuestion();
    question.icon = PromptIcon::kQuestion;
    question.buttons = PromptButtons::kYesNo;
    question.focusedAnswer = kAnswerYes;
    if (ThePrompts().Message(question) == kAnswerYes) ShowOptionsDialog(kStartAtPublishing, WxPrompts::Parent());
    return false;
  };
  frame_->SetCommandHandler(kCmdPublish, [this, panes, afterPublishing, publishingSetUp](int) {
    if (!publishingSetUp()) return;
    CNTreeView* tree = panes->Tree();
    const TreeNode* node = tree ? tree->NodeOf(tree->Tree()->GetSelection()) : nullptr;
    if (!node || !node->ref.IsFilterKind() || !frame_) return;
    const bool byReview = node->ref.kind == NodeKind::kFilterReview;
    const NodeRef ref = node->ref;
    frame_->WithCategoriesHidden([&] {
      // "Annulla" on the notice of a service that cannot be reached ends the command.
      const auto folders = ChooseDateFolders();
      if (!folders) return;
      PublishCommand(WxPrompts::Parent(), ref.filterId, byReview, byReview ? ref.reviewId : 0,
                     [](const PublishParams& p) { PublishReview(p, false); }, *folders);
    });
    afterPublishing();
  });
  frame_->SetCommandHandler(kCmdMultiplePublish, [this, afterPublishing, publishingSetUp](int) {
    if (!frame_ || !publishingSetUp()) return;
    std::vector<std::string> folders;
    if (!GetPublishFolders(folders)) return;
    frame_->WithCategoriesHidden([&] {
      MultiplePublishCommand(WxPrompts::Parent(), [](const PublishParams& p) { PublishReview(p, false); }, folders);
    });
    afterPublishing();
  });
  RegisterExportCommands();
  // The commands on reviews, filters and articles, and the reload.
  FrameCommandHooks commandHooks;
  commandHooks.database = database_;
  commandHooks.runBusy = [] { return g_bNetworkBusy.load() != 0; };
  commandHooks.archiveView = [] { return ArchiveTableShown(); };
  commandHooks.refreshCatalogue = [] { return RefreshSourceCatalogue(); };
  commandHooks.clearScheduledRun = [this] {
    if (ShellRunController* controller = controller_ ? controller_() : nullptr)
      controller->Controller().SetFrameRunFlag(0);
  };
  commandHooks.requestRun = [this] {
    if (requestRun_) requestRun_();
  };
  commandHooks.reload = [this](std::shared_ptr<ReloadRowSource> rows) {
    if (ShellRunController* controller = controller_ ? controller_() : nullptr)
      controller->Controller().OnReload(std::move(rows));
  };
  commandHost_ = std::make_unique<FrameCommandHost>(*frame_, *panes_, std::move(commandHooks));
  commandHost_->Install();
  InstallCategoryCommands(*frame_, *commandHost_);
  // Mail: the selected articles or the tree's filter, and the stored e-mail entries.
  mail_ = std::make_unique<FrameMail>(*frame_, *panes_);
  mail_->Install();
  // Printing: the selected articles or the tree's filter, and the page setup.
  print_ = std::make_unique<FramePrint>(*frame_, *mail_);
  print_->Install();
  // The options pages reach the main window's look and its faces while it exists.
  if (optionHooks_) {
    optionHooks_->currentLook = [this] { return frame_ ? frame_->LookChoice() : 0; };
    optionHooks_->applyLook = [this](int look) {
      if (frame_) frame_->RunCommand(look != 0 ? kCmdLookVS2005 : kCmdLookOffice2003);
    };
    optionHooks_->archiveNow = [this] {
      if (commandHost_) commandHost_->Maintenance().Archive(true);
    };
  }
  TheOptionsWindowHooks().mainWindowFonts = [this] {
    return frame_ ? frame_->FontNames() : std::vector<std::string>();
  };
  frame_->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& e) {
    if (e.GetEventObject() == frame_) {
      frame_ = nullptr;
      // The program ends with its main window: a later start takes its own files.
      if (requests_) requests_->StopTaking();
      // A running search stops before the panes go.
      if (commandHost_) commandHost_->Detach();
      if (mail_) mail_->Detach();
      if (print_) print_->Detach();
      if (panes_) panes_->Detach();
      if (optionHooks_) {
        optionHooks_->currentLook = nullptr;
        optionHooks_->applyLook = nullptr;
        optionHooks_->archiveNow = nullptr;
      }
      if (ShellRunController* controller = controller_ ? controller_() : nullptr) controller->Host().SetFrameHooks({});
      TheOptionsWindowHooks().mainWindowFonts = nullptr;
    }
    e.Skip();
  });
  panes_->Attach(frame_);
  panes_->ApplyLook(frame_->LookChoice());
  // Around a run: before it, a running find in the archive stopped and its progress
  // window closed, and the list back on the current articles (the run stores into
  // them); before a reload only the find stopped, since the rows to reload are those
  // the list shows. After a run the tree again from the tables with its first item
  // selected, open and in sight, the categories window back, the archiving check.
  if (ShellRunController* controller = controller_ ? controller_() : nullptr) {
    FrameRunHooks hooks;
    hooks.prepareForRun = [this] {
      if (!frame_ || !commandHost_) return;
      commandHost_->Maintenance().StopFind();
      if (ArchiveTableShown()) commandHost_->Maintenance().ShowCurrent();
    };
    hooks.stopFindInArchive = [this] {
      if (frame_ && commandHost_) commandHost_->Maintenance().StopFind();
    };
    hooks.refreshAfterRun = [this] {
      if (!frame_) return;
      if (CNTreeView* tree = panes_ ? panes_->Tree() : nullptr) {
        tree->Refresh();
        const wxTreeItemId first = tree->ItemOf(tree->Model().FirstItem());
        if (first.IsOk()) {
          tree->Tree()->SelectItem(first);
          tree->Tree()->Expand(first);
          tree->Tree()->EnsureVisible(first);
        }
      }
      frame_->ShowCategoryWindow(true);
    };
    // The sources the last version check reported as new, once the user can see them.
    hooks.showNewSources = [this] {
      if (!frame_) return false;
      bool shown = false;
      frame_->WithCategoriesHidden([&] {
        CNewsUpdateDlg dialog(frame_, ReadNewSources(DataFolder() + "papers.txt"));
        shown = dialog.Run();
      });
      return shown;
    };
    hooks.startArchivingCheck = [this] {
      if (frame_) frame_->RunEnded();
    };
    controller->Host().SetFrameHooks(std::move(hooks));
  }
  wxTheApp->SetTopWindow(frame_);
  frame_->Maximize();
  frame_->Show();
  frame_->Update();
  // The reviews that have no sources are pointed out once the window is up.
  frame_->CallAfter([this] {
    if (frame_ && commandHost_) commandHost_->Commands().CheckQueriesWithoutSources();
  });
}

void WxShellWindows::RegisterExportCommands() {
  const WithCategoriesHidden hidden = [this](const std::function<void()>& dialog) {
    if (frame_) frame_->WithCategoriesHidden(dialog);
    else dialog();
  };
  frame_->SetCommandHandler(kCmdExportCsv, [this, hidden](int) {
    if (frame_ && panes_) RunExportCsv(frame_, panes_->SelectedNode(), hidden);
  });
  frame_->SetCommandHandler(kCmdExportArticles, [this, hidden](int) {
    if (frame_ && panes_) RunExportArticles(frame_, panes_->SelectedNode(), hidden);
  });
  frame_->SetCommandHandler(kCmdExportPdf, [this, hidden](int) {
    if (frame_ && panes_) RunExportPdf(frame_, panes_->SelectedNode(), hidden);
  });
  frame_->SetCommandHandler(kCmdExportMhtml, [this, hidden](int) {
    if (frame_ && panes_) RunExportMhtml(frame_, panes_->SelectedNode(), hidden);
  });
  frame_->SetCommandHandler(kCmdExportWinHelp, [this, hidden](int) {
    if (frame_ && panes_) RunExportChm(frame_, panes_->SelectedNode(), hidden);
  });
  frame_->SetCommandHandler(kCmdImportArticles, [this, hidden](int) {
    CCBData* database = panes_ ? panes_->Database() : nullptr;
    if (!frame_ || !database) return;
    // The list shows the imported articles: the tree selects its node again.
    if (RunImportArticles(frame_, *database, hidden))
      if (CNTreeView* tree = panes_->Tree()) tree->Refresh();
  });
}

void WxShellWindows::BringForward() {
  // A dialog open in the program comes forward before the main window.
  wxTopLevelWindow* target = frame_;
  if (wxDialog* top = ModalDialogs::Top(); top && top->IsShown()) target = top;
  for (wxWindow* w : wxTopLevelWindows) {
    auto* dialog = wxDynamicCast(w, wxDialog);
    if (!ModalDialogs::Top() && dialog && dialog->IsShown() && dialog->IsModal()) target = dialog;
  }
  if (!target || target->IsBeingDeleted()) return;
  if (target->IsIconized()) target->Restore();
  target->Show();
  target->Raise();
  // The toolkit's attention request serves events on the program's loop: never before
  // that loop runs (at start-up), never on a window not yet on the screen.
  if (wxTheApp && wxTheApp->GetMainLoop() && target->IsShownOnScreen())
    target->RequestUserAttention(wxUSER_ATTENTION_INFO);
}

void WxShellWindows::RegisterFileTypes() {
  const std::string home = GetAppDataFolder();
  const std::string icon = ReadWholeFile(ResourceFolder() + "images/clipvane.svg").value_or("");
  const FileTypeInstall done = WriteFileTypes(home, ProgramFolder() + "Clipvane", icon);
  if (!done.ok) LogLine("the file types of reviews and filters could not be registered in " + home);
  RefreshDesktopDatabases(home, done);
}

int WxShellWindows::OpenFile(const std::string& path) {
  OpenFileSteps steps;
  steps.bringForward = [this] { BringForward(); };
  // The tree shows the imported review or filter.
  steps.refreshTree = [this] {
    if (CNTreeView* tree = panes_ ? panes_->Tree() : nullptr) tree->Refresh();
  };
  // A manager that is open (the filter manager first) is refilled and comes forward,
  // whichever kind was imported; else the manager of the kind imported opens.
  steps.showManager = [this](ShellFileKind kind) {
    const int mode = kind == ShellFileKind::kReview ? kManageReviews : kManageFilters;
    CManagerDlg* open = nullptr;
    for (wxWindow* w : wxTopLevelWindows) {
      auto* manager = dynamic_cast<CManagerDlg*>(w);
      if (manager && manager->IsShown() && (!open || manager->Mode() == kManageFilters)) open = manager;
    }
    if (open) {
      open->FillList();
      open->Raise();
      return;
    }
    if (!frame_ || !commandHost_) return;
    if (mode == kManageReviews) commandHost_->Commands().OnManageQueries();
    else commandHost_->Commands().OnManageViews();
  };
  return OpenShellFile(path, prompts_, steps);
}

void WxShellWindows::ServeOpenRequests(OpenRequests* requests) {
  requests_ = requests;
  if (!requests_ || !wxTheApp) return;
  if (!idleBound_) {
    wxTheApp->Bind(wxEVT_IDLE, &WxShellWindows::OnIdleOpenFiles, this);
    idleBound_ = true;
  }
  // Opened from the loop, never from inside the caller (the start-up road, a
  // message of the channel): the main window's own first steps come first.
  if (requests_->Waiting() > 0) wxWakeUpIdle();
}

void WxShellWindows::OnIdleOpenFiles(wxIdleEvent& e) {
  e.Skip();
  if (closePending_ && frame_ && !WorkHoldsTheWindow()) {
    closePending_ = false;
    frame_->Close();
    return;
  }
  OpenWaitingFiles();
}

bool WxShellWindows::ReadyForFiles() const {
  if (!frame_ || !frame_->IsShown() || frame_->IsBeingDeleted() || !requests_ || !requests_->Taking()) return false;
  if (WxPrompts::Pumping() || PrintProgressWindow()) return false;
  // A question or dialog is open: the file waits until the user has answered, except
  // that a review or filter manager open on top takes it into its list.
  if (wxDialog* top = ModalDialogs::Top()) return dynamic_cast<CManagerDlg*>(top) != nullptr && openingFiles_ <= 1;
  return openingFiles_ == 0;
}

void WxShellWindows::OpenWaitingFiles() {
  while (requests_ && requests_->Waiting() > 0 && ReadyForFiles()) {
    const std::optional<std::string> file = requests_->Next();
    if (!file) break;
    ++openingFiles_;
    OpenFile(*file);
    --openingFiles_;
  }
}

bool WxShellWindows::WorkHoldsTheWindow() const {
  if (ModalDialogs::Top() || WxPrompts::Pumping() || PrintProgressWindow()) return true;
  ShellRunController* controller = controller_ ? controller_() : nullptr;
  return controller && controller->Controller().WorkerRunning();
}

bool WxShellWindows::CloseMainWindow() {
  if (!frame_) return false;
  // A dialog open over the window (or a wait serving events, a print, a run) holds
  // what the user is doing: it comes forward, and the window closes as soon as it has
  // been answered or the work has ended.
  if (WorkHoldsTheWindow()) {
    closePending_ = true;
    BringForward();
    if (!idleBound_ && wxTheApp) {
      wxTheApp->Bind(wxEVT_IDLE, &WxShellWindows::OnIdleOpenFiles, this);
      idleBound_ = true;
    }
    return true;
  }
  frame_->Close();
  return true;
}

// ---- connection notice ----

int ShellConnErrPrompt::Show(CConnErrDlg& notice) {
  if (!unattended_ || !unattended_->load()) return window_.Show(notice);
  notice.OnInitDialog();
  return notice.AwaitAutomaticRetry();
}

// ---- application ----

void UseUserLocaleInWindows() {
  wxUILocale::UseDefault();
  std::setlocale(LC_NUMERIC, "C");
}

void UseItalianToolkitTexts() {
  // GTK's own texts (stock buttons, the buttons of message boxes, the file, print and
  // colour choosers) and the C library's come from their catalogues by the messages
  // locale and LANGUAGE: they are asked for in Italian. gettext passes LANGUAGE over
  // under the plain C locale; its UTF-8 twin reads the same and does not.
  if (const char* messages = std::setlocale(LC_MESSAGES, nullptr);
      messages != nullptr && (std::strcmp(messages, "C") == 0 || std::strcmp(messages, "POSIX") == 0))
    std::setlocale(LC_MESSAGES, "C.UTF-8");
  // The user's own setting stays for the desktop's programs the program starts.
  UseOwnTextsLanguage("it");
  if (wxTranslations::Get()) return;
  auto* translations = new wxTranslations;
  translations->SetLanguage("it");
  translations->AddStdCatalog();
  wxTranslations::Set(translations);
}

bool ShellApp::OnInit() {
  // Every modal dialog opens above the window it belongs to, centred on it.
  ModalDialogs::Watch();
  UseUserLocaleInWindows();
  UseItalianToolkitTexts();
  SetAppName("Clipvane");
  SetAppDisplayName("Clipdesk");
  InstallPrompts(&prompts_);
  // Storing a password may wait on the keyring's own prompt: the windows keep answering.
  RunSecretCallsAsideFromWindows();
  help_ = std::make_unique<HelpViewer>();
  InstallHelpViewer(help_.get());
  // Mail goes through the send windows; the automation page edits the mail entries.
  InstallProgramMailWindows();
  TheOptionsWindowHooks().editMailAutomation = [](wxWindow* parent) { EditMailAutomation(parent); };
  TheOptionsWindowHooks().editPublications = [](wxWindow* parent) { EditPublications(parent); };
  TheOptionsWindowHooks().showPriors = [](wxWindow* parent, int32_t reviewId) { ShowPriorsDialog(parent, reviewId); };
  // "Impostazioni..." of the connection notice: confirmed when the options end with OK.
  SetConnectionOptionsOpener([](int page) { return ShowOptionsDialog(page, WxPrompts::Parent()) != 0; });
  highlight_ = std::make_unique<WxHighlightHost>();
  SetHighlightHost(highlight_.get());
  // The article pane's convert button edits the article in the editor.
  editor_ = std::make_unique<ArticleEditorWindow>([] { return WxPrompts::Parent(); },
                                                  [] { return ConfirmArticleReplacement(); });
  SetArticleEditor(editor_.get());
  Bind(wxEVT_IDLE, &ShellApp::OnIdle, this);

  context_ = std::make_unique<ShellContext>(line_, ShellFrontEnd{prompts_, splash_, windows_, loop_});
  prompts_.FollowUnattended(&context_->state.unattended);
  connErr_ = std::make_unique<ShellConnErrPrompt>(&context_->state.unattended);
  SetConnErrPrompt(connErr_.get());
  SetRunPrompts(&runPrompts_);
  windows_.SetRunRequester([this] { RequestRun(); });
  windows_.SetDatabase([this]() -> CCBData* { return context_ ? context_->database.Get() : nullptr; });
  windows_.SetOptionHooks(&context_->optionsHost.hooks);
  windows_.SetController([this]() -> ShellRunController* {
    return context_ ? dynamic_cast<ShellRunController*>(context_->controller.get()) : nullptr;
  });
  // The progress window of runs and reloads; without it the steps go to the log.
  SetProgressWindowFactory([] { return std::make_unique<ProgressWindowHandle>(WxPrompts::Parent()); });
  InstallProgramPrinting();
  const StartupResult started = context_->Start();
  if (!started.runLoop) {
    stopped_ = true;
    exitCode_ = started.exitCode;
  }
  return true;
}

int ShellApp::OnRun() {
  if (stopped_) return exitCode_;
  if (loop_.QuitPending()) return exitCode_ = loop_.ExitCode();
  wxApp::OnRun();
  if (loop_.QuitPending()) exitCode_ = loop_.ExitCode();
  return exitCode_;
}

void ShellApp::EndOnTerminationSignal() {
  if (!context_ || endingOnSignal_) return;
  endingOnSignal_ = true;
  CancelTopDialogForExit();
  // The agent's "Esci" takes the same way: the main window closes once no dialog or
  // wait holds it (tables closed, settings saved, a run or print under way stopped),
  // or, before there is one, the start ends where it stands.
  context_->controller->OnClose();
  wxWakeUpIdle();
}

void ShellApp::CancelTopDialogForExit() {
  // The run and the print under way stop as their own Annulla stops them.
  if (ShellRunController* controller = windows_.Controller(); controller && controller->Controller().WorkerRunning())
    CancelDownloadRun();
  if (const void* print = PrintProgressWindow(); print && print != cancelledPrint_) {
    cancelledPrint_ = print;
    CancelPrintUnderWay();
  }
  wxDialog* top = ModalDialogs::Top();
  if (!top) return;
  // A native dialog (message box, file chooser) runs the toolkit's own loop: it is
  // answered; the program's own dialogs end their modal loop.
  GtkWidget* widget = top->GetHandle();
  if (widget && GTK_IS_DIALOG(widget)) {
    if (cancelledNative_ == widget) return;
    cancelledNative_ = widget;
    gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_CANCEL);
  } else if (top->IsModal()) {
    top->EndModal(wxID_CANCEL);
  }
}

void ShellApp::OnIdle(wxIdleEvent& e) {
  e.Skip();
  // Idle comes in the dialogs' loops too: one dialog is closed at a time, the next
  // (an outer one, or one that the closing opened) at the next idle.
  if (endingOnSignal_) CancelTopDialogForExit();
  // A quit is carried out only when the program's own loop serves events (no wait
  // or modal dialog inside it).
  if (!loop_.QuitPending() || WxPrompts::Pumping()) return;
  wxEventLoopBase* active = wxEventLoopBase::GetActive();
  if (active && active == GetMainLoop()) {
    if (windows_.Frame()) windows_.Frame()->Destroy();
    ExitMainLoop();
  }
}

int ShellApp::OnExit() {
  // A quit asked for before the loop ran (a termination signal while a question of the
  // start was open) leaves the main window standing: it goes now, as the loop's end
  // takes it, before the context that its panes and option hooks point into.
  if (CMainFrame* frame = windows_.Frame()) {
    frame->Destroy();
    DeletePendingObjects();
  }
  if (context_) {
    // Ctrl held while the program closes skips the compaction of the articles, Shift
    // forces it; the keys are read here, on the user-interface thread.
    const bool ctrl = wxGetKeyState(WXK_CONTROL);
    const bool shift = wxGetKeyState(WXK_SHIFT);
    context_->database.closeModifiers.ctrlDown = [ctrl] { return ctrl; };
    context_->database.closeModifiers.shiftDown = [shift] { return shift; };
    context_->Shutdown();
    SetConnErrPrompt(nullptr);
    SetRunPrompts(nullptr);
    SetProgressWindowFactory(nullptr);
    RemoveProgramPrinting();
    prompts_.FollowUnattended(nullptr);
    context_.reset();
  }
  SetHighlightHost(nullptr);
  SetArticleEditor(nullptr);
  editor_.reset();
  SetConnectionOptionsOpener(nullptr);
  TheOptionsWindowHooks().editMailAutomation = nullptr;
  TheOptionsWindowHooks().editPublications = nullptr;
  TheOptionsWindowHooks().showPriors = nullptr;
  RemoveProgramMailWindows();
  InstallHelpViewer(nullptr);
  help_.reset();
  InstallPrompts(nullptr);
  return wxApp::OnExit();
}

int ShellApp::FilterEvent(wxEvent& event) {
  // Every list and tree the toolkit draws itself shows its rows to a screen reader.
  if (event.GetEventType() == wxEVT_CREATE) ExposeRows(wxDynamicCast(event.GetEventObject(), wxWindow));
  return FenceEvent(event);
}

void ShellApp::RequestRun() {
  if (!context_) return;
  if (ReadRegistryDword(RegRoot::CurrentUser, kProductKey, "RealoadedPapers", 0) == 0 &&
      context_->libraries.RefreshCatalogue())
    WriteRegistryDword(RegRoot::CurrentUser, kProductKey, "RealoadedPapers", 1);
  // A run the user asked for, not a scheduled one; the controller refuses it while
  // another network job works.
  if (auto* shell = dynamic_cast<ShellRunController*>(context_->controller.get()))
    shell->Controller().SetFrameRunFlag(0);
  loop_.Post([this] {
    if (context_) context_->controller->OnDogo(1);
  });
}

int FenceEvent(wxEvent& event) {
  const void* printWindow = PrintProgressWindow();
  if (!printWindow) return wxApp::Event_Skip;
  // A box opened over the print (the question on Ctrl+Q, a print's failure) is answered
  // while the print runs: its clicks and buttons reach it like the print window's own.
  const wxDialog* over = ModalDialogs::Top();
  bool inside = false;
  for (auto* w = wxDynamicCast(event.GetEventObject(), wxWindow); w && !inside; w = w->GetParent())
    inside = static_cast<const void*>(w) == printWindow || (over && w == over);
  return FenceSwallows(true, KindOf(event), inside) ? wxApp::Event_Ignore : wxApp::Event_Skip;
}

int RunWindowedProcess(const CommandLine& line, int argc, char** argv) {
  auto* app = new ShellApp(line);
  wxApp::SetInstance(app);
  // A logout's SIGTERM, or the session's SIGHUP, ends the program as "Esci" does. The
  // signals are not held meanwhile: the programs this one starts (the agent, the web
  // view's processes) would inherit them held.
  TerminationWatch watch(ProgramTerminationSignals(), [app] { app->CallAfter([app] { app->EndOnTerminationSignal(); }); },
                         TerminationWatch::Repeat::kIgnored);
  // Only the program's name goes to the toolkit: the switches are the program's own.
  int wxArgc = argc > 0 ? 1 : 0;
  char* wxArgv[] = {argc > 0 ? argv[0] : nullptr, nullptr};
  // A failed check of the toolkit is written to the log; no window of its own opens.
  RouteToolkitAssertsToLog();
  if (!wxEntryStart(wxArgc, wxArgv)) {
    LogLine("the windows cannot be opened (no display?); an unattended run needs -DOGO");
    return kExitFailure;
  }
  int code = kExitFailure;
  if (app->CallOnInit()) {
    app->OnRun();
    app->OnExit();
    code = app->ExitCode();
  }
  wxEntryCleanup();
  return code;
}

}  // namespace cv
