#include "export/ui/print_windows.h"

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <webkit2/webkit2.h>
#include <wx/activityindicator.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/checkbox.h>
#include <wx/valnum.h>
#include <wx/timer.h>
#include <wx/webview.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "export/docs/print_stamp.h"
#include "export/jobs/print_ports.h"
#include "pages/page_helpers.h"
#include "panes/link_policy.h"
#include "panes/show_article.h"
#include "panes/ui/article_browser.h"
#include "platform/input_fence.h"
#include "platform/log.h"
#include "store/clock.h"
#include "store/locale_date.h"
#include "store/options_data.h"
#include "store/registry_settings.h"

namespace cv {
namespace {

std::string FileUrl(const std::string& path) {
  if (path.rfind("about:", 0) == 0 || path.rfind("file:", 0) == 0) return path;
  return FileAddress(path);
}

std::string FolderOf(const std::string& url) { return url.substr(0, url.rfind('/') + 1); }

gboolean FindRealPrinter(GtkPrinter* printer, gpointer data) {
  if (!gtk_printer_is_virtual(printer)) {
    *static_cast<bool*>(data) = true;
    return TRUE;  // enough
  }
  return FALSE;
}

// The default printer, or else the first real one (referenced for the caller).
gboolean FindDefaultPrinter(GtkPrinter* printer, gpointer data) {
  auto** found = static_cast<GtkPrinter**>(data);
  if (gtk_printer_is_virtual(printer)) return FALSE;
  if (!*found || gtk_printer_is_default(printer)) {
    if (*found) g_object_unref(*found);
    *found = GTK_PRINTER(g_object_ref(printer));
  }
  return gtk_printer_is_default(printer);
}

// The print-to-file printer's name in the running GTK.
gboolean FindFilePrinter(GtkPrinter* printer, gpointer data) {
  if (gtk_printer_is_virtual(printer) && gtk_printer_accepts_pdf(printer)) {
    *static_cast<std::string*>(data) = gtk_printer_get_name(printer);
    return TRUE;
  }
  return FALSE;
}

std::string LongDate(const std::tm& local) { return FormatLocaleLongDate(local, 0); }

}  // namespace

std::string PrintToPdfFolder() {
  const char* folder = std::getenv("CLIPVANE_PRINT_TO_PDF");
  if (!folder || !*folder) return "";
  std::string out = folder;
  if (out.back() != '/') out += '/';
  return out;
}

bool PrinterAvailable() {
  if (!PrintToPdfFolder().empty()) return true;
  bool found = false;
  gtk_enumerate_printers(FindRealPrinter, &found, nullptr, TRUE);
  return found;
}

// ---- timers ----

struct WxPrintTimers::Timer : wxTimer {
  std::function<void()> fire;
  void Notify() override {
    // The callback may start this id again: it runs from a copy.
    auto run = fire;
    if (run) run();
  }
};

WxPrintTimers::WxPrintTimers() = default;
WxPrintTimers::~WxPrintTimers() = default;

void WxPrintTimers::Start(int id, int ms, std::function<void()> fire) {
  auto& timer = timers_[id];
  if (!timer) timer = std::make_unique<Timer>();
  timer->Stop();
  timer->fire = std::move(fire);
  timer->StartOnce(ms);
}

void WxPrintTimers::Stop(int id) {
  const auto it = timers_.find(id);
  if (it != timers_.end()) it->second->Stop();
}

// ---- the web view ----

struct WebPageBrowser::Glue {
  // One page on its way: printed by the engine to `raw`, stamped into `stamped`,
  // then handed to the printer (or, with the PDF seam, kept as `lastPdf_`).
  struct Job {
    Job(std::weak_ptr<bool> a, WebPageBrowser* s, PrintRequest r) : alive(std::move(a)), self(s), request(std::move(r)) {}
    Job(const Job&) = default;
    std::weak_ptr<bool> alive;
    WebPageBrowser* self;
    PrintRequest request;
    PrintMarkContext context;
    std::string reserved, raw, stamped;
    GtkPrinter* printer = nullptr;          // null: the PDF seam
    GtkPrintSettings* settings = nullptr;   // the printer's settings (dialog or stored)
    GtkPageSetup* setup = nullptr;
    bool reported = false;
    int holders = 2;  // the engine's two signal handlers
    ~Job() {
      for (const std::string* f : {&reserved, &raw, &stamped})
        if (!f->empty()) ::unlink(f->c_str());
      if (printer) g_object_unref(printer);
      if (settings) g_object_unref(settings);
      if (setup) g_object_unref(setup);
    }
  };

  // The outcome reaches the loop after the toolkit has left its callback.
  static void Report(Job* job, PrintOutcome outcome) {
    std::weak_ptr<bool> alive = job->alive;
    WebPageBrowser* self = job->self;
    wxTheApp->CallAfter([self, alive, outcome] {
      if (alive.lock() && self->browser_) self->browser_->OnPrintDone(outcome);
    });
  }

  static void Finished(WebKitPrintOperation*, gpointer data) {
    auto* job = static_cast<Job*>(data);
    if (job->reported) return;
    job->reported = true;
    std::string why;
    const std::string* send = &job->stamped;
    if (!StampPrintMarks(job->raw, job->stamped, job->request.setup, job->request.footer, job->context, &why)) {
      // The page itself is worth more than its header: it goes out without one.
      LogLine("the page header and footer were left out: " + why);
      send = &job->raw;
    }
    if (!job->printer) {
      const bool kept = job->alive.lock() && std::rename(send->c_str(), job->self->lastPdf_.c_str()) == 0;
      Report(job, kept ? PrintOutcome::kFinished : PrintOutcome::kFailed);
      return;
    }
    GtkPrintJob* print = gtk_print_job_new("Clipvane", job->printer, job->settings, job->setup);
    GError* error = nullptr;
    if (!gtk_print_job_set_source_file(print, send->c_str(), &error)) {
      LogLine(std::string("a page could not be handed to the printer: ") + (error ? error->message : "?"));
      if (error) g_error_free(error);
      g_object_unref(print);
      Report(job, PrintOutcome::kFailed);
      return;
    }
    // The files stay until the printer has taken them.
    auto* sent = new Job(std::move(*job));
    job->reserved.clear(), job->raw.clear(), job->stamped.clear();
    job->printer = nullptr, job->settings = nullptr, job->setup = nullptr;
    gtk_print_job_send(print, Sent, sent, [](gpointer d) { delete static_cast<Job*>(d); });
    g_object_unref(print);
  }

  static void Sent(GtkPrintJob*, gpointer data, const GError* error) {
    auto* job = static_cast<Job*>(data);
    if (error) LogLine(std::string("a page could not be printed: ") + error->message);
    Report(job, error ? PrintOutcome::kFailed : PrintOutcome::kFinished);
  }

  static void Failed(WebKitPrintOperation*, GError* error, gpointer data) {
    auto* job = static_cast<Job*>(data);
    LogLine(std::string("a page could not be printed: ") + (error && error->message ? error->message : "?"));
    if (job->reported) return;
    job->reported = true;
    Report(job, PrintOutcome::kFailed);
  }

  static void Free(gpointer data, GClosure*) {
    auto* job = static_cast<Job*>(data);
    if (--job->holders == 0) delete job;
  }
};

WebPageBrowser::WebPageBrowser(wxWindow* parent) : parent_(parent), alive_(std::make_shared<bool>(true)) {
  // The view lives in a frame that is never shown; the engine lays pages out for the
  // paper, not for the window.
  // A hidden child of the owner's window, or a frame of its own that is never shown.
  if (parent) {
    holder_ = new wxWindow(parent, wxID_ANY, wxDefaultPosition, wxSize(800, 600));
    holder_->Hide();
  } else {
    holder_ = new wxFrame(nullptr, wxID_ANY, "print", wxDefaultPosition, wxSize(800, 600),
                          wxFRAME_NO_TASKBAR | wxFRAME_TOOL_WINDOW);
  }
  view_ = std::make_unique<ArticleBrowser>(holder_, 109);
  view_->SetNavigationHook([this](const NavigationRequest& r) { return Decide(r.address); });
  // Only the page asked for counts: the view's first empty page, or a page still
  // held until the content rules are in place, does not.
  view_->View()->Bind(wxEVT_WEBVIEW_LOADED, [this](wxWebViewEvent& e) {
    if (browser_ && !loading_.empty() && e.GetURL().utf8_string() == loading_) browser_->OnLoaded();
  });
  view_->View()->Bind(wxEVT_WEBVIEW_ERROR, [this](wxWebViewEvent& e) {
    // What the view shows then is printed, as after the watchdog.
    if (browser_ && !loading_.empty() && e.GetURL().utf8_string() == loading_) browser_->OnLoaded();
  });
}

WebPageBrowser::~WebPageBrowser() {
  *alive_ = false;
  if (!holder_) {
    // The owner's window took the view with it.
    (void)view_.release();
    return;
  }
  view_.reset();
  holder_->Destroy();
}

bool WebPageBrowser::Decide(const std::string& address) {
  if (browser_ && !browser_->OnBeforeNavigate(address)) return false;
  if (address == "about:blank" || address == loading_) return true;
  // The file a wrapper page frames, beside it; nothing from the web, no other file.
  return !loading_.empty() && address.rfind("file:", 0) == 0 && address.rfind(FolderOf(loading_), 0) == 0 &&
         address.find('/', FolderOf(loading_).size()) == std::string::npos;
}

void WebPageBrowser::Load(const std::string& address, bool offline) {
  loading_ = FileUrl(address);
  offline_ = offline;
  view_->SetWebLoads(offline ? WebLoads{} : WebLoadsFromOptions(g_Settings.htmlOptions));
  view_->Load(loading_);
}

void WebPageBrowser::Print(const PrintRequest& request) {
  auto* web = WEBKIT_WEB_VIEW(view_->View()->GetNativeBackend());
  auto* job = new Glue::Job(alive_, this, request);
  PrintMarkContext& context = job->context;
  const char* title = webkit_web_view_get_title(web);
  context.title = title ? title : "";
  const char* uri = webkit_web_view_get_uri(web);
  context.address = uri ? uri : "";
  const std::time_t now = static_cast<std::time_t>(NowSeconds());
  std::tm local{};
  localtime_r(&now, &local);
  context.shortDate = FormatLocaleShortDate(local);
  context.longDate = LongDate(local);
  char time[16];
  std::strftime(time, sizeof time, "%H:%M", &local);
  context.time = time;

  GtkPageSetup* setup = gtk_page_setup_new();
  GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
  gtk_page_setup_set_paper_size(setup, a4);
  gtk_paper_size_free(a4);
  gtk_page_setup_set_orientation(setup, request.setup.orientation == PrintOrientation::kLandscape
                                            ? GTK_PAGE_ORIENTATION_LANDSCAPE
                                            : GTK_PAGE_ORIENTATION_PORTRAIT);
  gtk_page_setup_set_left_margin(setup, request.setup.left, GTK_UNIT_INCH);
  gtk_page_setup_set_right_margin(setup, request.setup.right, GTK_UNIT_INCH);
  gtk_page_setup_set_top_margin(setup, request.setup.top, GTK_UNIT_INCH);
  gtk_page_setup_set_bottom_margin(setup, request.setup.bottom, GTK_UNIT_INCH);
  job->setup = setup;

  const std::string pdfFolder = PrintToPdfFolder();
  if (!pdfFolder.empty()) {
    static int serial = 0;
    lastPdf_ = pdfFolder + "print-" + std::to_string(++serial) + ".pdf";
  } else if (request.prompt) {
    // An interactive page: the user picks the printer and its settings.
    wxWindow* top = parent_ ? wxGetTopLevelParent(parent_) : nullptr;
    GtkWidget* dialog = gtk_print_unix_dialog_new("Stampa", top ? GTK_WINDOW(top->GetHandle()) : nullptr);
    gtk_print_unix_dialog_set_page_setup(GTK_PRINT_UNIX_DIALOG(dialog), setup);
    gtk_print_unix_dialog_set_manual_capabilities(GTK_PRINT_UNIX_DIALOG(dialog), GtkPrintCapabilities(0));
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    if (response == GTK_RESPONSE_OK) {
      job->printer = gtk_print_unix_dialog_get_selected_printer(GTK_PRINT_UNIX_DIALOG(dialog));
      if (job->printer) g_object_ref(job->printer);
      job->settings = gtk_print_unix_dialog_get_settings(GTK_PRINT_UNIX_DIALOG(dialog));
    }
    gtk_widget_destroy(dialog);
    if (!job->printer) {
      delete job;
      if (browser_) browser_->OnPrintDone(PrintOutcome::kCancelled);
      return;
    }
  } else {
    // Unattended or no prompt: the default printer with its stored settings.
    gtk_enumerate_printers(FindDefaultPrinter, &job->printer, nullptr, TRUE);
    if (!job->printer) {
      LogLine("a page could not be printed: there is no default printer");
      delete job;
      if (browser_) browser_->OnPrintDone(PrintOutcome::kFailed);
      return;
    }
    job->settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(job->settings, gtk_printer_get_name(job->printer));
  }

  // The engine prints to a PDF file of the program's own temporary folder first.
  job->reserved = MakeTempFileName();
  std::string filePrinter;
  gtk_enumerate_printers(FindFilePrinter, &filePrinter, nullptr, TRUE);
  if (job->reserved.empty() || filePrinter.empty()) {
    LogLine("a page could not be printed: no temporary file or no print-to-file backend");
    delete job;
    if (browser_) browser_->OnPrintDone(PrintOutcome::kFailed);
    return;
  }
  job->raw = job->reserved + ".pdf";
  job->stamped = job->reserved + ".out.pdf";
  WebKitPrintOperation* operation = webkit_print_operation_new(web);
  webkit_print_operation_set_page_setup(operation, setup);
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, filePrinter.c_str());
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, FileUrl(job->raw).c_str());
  webkit_print_operation_set_print_settings(operation, settings);
  g_object_unref(settings);
  g_signal_connect_data(operation, "finished", G_CALLBACK(Glue::Finished), job, Glue::Free, GConnectFlags(0));
  g_signal_connect_data(operation, "failed", G_CALLBACK(Glue::Failed), job, Glue::Free, GConnectFlags(0));
  webkit_print_operation_print(operation);
  // The operation keeps itself alive until it has finished.
  g_object_unref(operation);
}

void WebPageBrowser::EditPageSetup() { CPageSetupDlg::Run(parent_ ? wxGetTopLevelParent(parent_) : nullptr); }

// ---- the progress window ----

CPrinting::~CPrinting() { Close(); }

void CPrinting::Open() {
  if (open_) return;
  wxWindow* main = mainWindow_ ? mainWindow_() : nullptr;
  auto* window = new wxDialog(main, 154, "Stampa in corso...", wxDefaultPosition, wxDefaultSize, wxCAPTION);
  window_ = window;
  auto* all = new wxBoxSizer(wxVERTICAL);
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  auto* animation = new wxActivityIndicator(window_, 1014);
  animation->Start();
  top->Add(animation, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, window_->FromDIP(12));
  top->Add(new wxStaticText(window_, wxID_ANY, "Attendere prego.\nStampa in corso..."), 1, wxALIGN_CENTER_VERTICAL);
  all->Add(top, 0, wxEXPAND | wxALL, window_->FromDIP(12));
  auto* cancel = new wxButton(window_, wxID_CANCEL, "Annulla");
  all->Add(cancel, 0, wxALIGN_CENTER | wxLEFT | wxRIGHT | wxBOTTOM, window_->FromDIP(12));
  window_->SetSizerAndFit(all);
  window_->SetMinSize(wxSize(window_->FromDIP(260), -1));
  window_->Fit();
  window_->CentreOnParent();
  // Enter does nothing; Annulla and Escape cancel the print.
  window_->SetAffirmativeId(wxID_NONE);
  window_->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
    if (e.GetId() != wxID_CANCEL) return;
    ThePrintSession().cancelled = true;
    if (onCancel_) onCancel_();
  });
  window_->Bind(wxEVT_CLOSE_WINDOW, [](wxCloseEvent& e) { e.Veto(); });
  if (main) main->Disable();
  SetPrintProgressWindow(window);
  open_ = true;
  window->Show();
}

void CPrinting::Close() {
  if (!open_) return;
  open_ = false;
  SetPrintProgressWindow(nullptr);
  if (!window_) return;
  wxWindow* main = window_->GetParent();
  window_->Destroy();
  window_ = nullptr;
  if (main) main->Enable();
}

// ---- filters and reviews ----

struct ReviewPrinter::Parts {
  explicit Parts(std::function<wxWindow*()> mainWindow)
      : view(nullptr), browser(view, timers), progress(std::move(mainWindow), [this] { print.OnPrintNext(); }),
        print(browser, progress, ports) {
    view.Attach(&browser);
  }
  WxPrintTimers timers;
  WebPageBrowser view;
  CBrowser browser;
  CPrinting progress;
  ProgramReviewPrintPorts ports;
  ReviewPrint print;
  std::function<void()> done;
};

ReviewPrinter::ReviewPrinter(std::function<wxWindow*()> mainWindow)
    : parts_(std::make_unique<Parts>(std::move(mainWindow))) {
  parts_->ports.SetEndCycle([this] {
    ThePrintSession().unattended = false;
    if (auto done = std::move(parts_->done)) done();
  });
}

ReviewPrinter::~ReviewPrinter() = default;

bool ReviewPrinter::Running() const { return parts_->print.Running(); }

void ReviewPrinter::Print(int filterId, int reviewId, ReviewPrintChoice choice, bool articleDates, bool automation,
                          std::function<void()> done) {
  parts_->done = std::move(done);
  ThePrintSession().unattended = automation;
  ThePrintSession().offline = g_Options.alwaysPrintOffline != 0;
  parts_->print.PrintReview(filterId, reviewId, choice, articleDates, automation);
}

// ---- page setup ----

namespace {

wxTextCtrl* MarginField(wxWindow* parent, double value) {
  auto* field = new wxTextCtrl(parent, wxID_ANY, FormatMargin(value), wxDefaultPosition,
                               wxSize(parent->FromDIP(70), -1));
  return field;
}

}  // namespace

CPageSetupDlg::CPageSetupDlg(wxWindow* parent, const PageSetup& setup)
    : wxDialog(parent, wxID_ANY, "Imposta pagina"), setup_(setup) {
  auto* all = new wxBoxSizer(wxVERTICAL);
  const int gap = FromDIP(8);

  auto* marks = new wxStaticBoxSizer(wxVERTICAL, this, wxString::FromUTF8("Intestazione e piè di pagina"));
  auto* grid = new wxFlexGridSizer(2, gap, gap);
  grid->AddGrowableCol(1);
  header_ = new wxTextCtrl(marks->GetStaticBox(), wxID_ANY, setup.header, wxDefaultPosition,
                           wxSize(FromDIP(280), -1));
  footer_ = new wxTextCtrl(marks->GetStaticBox(), wxID_ANY, setup.footer);
  grid->Add(new wxStaticText(marks->GetStaticBox(), wxID_ANY, "Intestazione"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(header_, 1, wxEXPAND);
  grid->Add(new wxStaticText(marks->GetStaticBox(), wxID_ANY, wxString::FromUTF8("Piè di pagina")), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(footer_, 1, wxEXPAND);
  marks->Add(grid, 0, wxEXPAND | wxALL, gap);
  marks->Add(new wxStaticText(marks->GetStaticBox(), wxID_ANY,
                              "&&w titolo, &&u indirizzo, &&d data, &&D data estesa, &&t ora, &&b allinea a destra"),
             0, wxLEFT | wxRIGHT | wxBOTTOM, gap);
  all->Add(marks, 0, wxEXPAND | wxALL, gap);

  auto* row = new wxBoxSizer(wxHORIZONTAL);
  auto* orientation = new wxStaticBoxSizer(wxVERTICAL, this, "Orientamento");
  portrait_ = new wxRadioButton(orientation->GetStaticBox(), 1056, "Verticale", wxDefaultPosition, wxDefaultSize,
                                wxRB_GROUP);
  landscape_ = new wxRadioButton(orientation->GetStaticBox(), 1057, "Orizzontale");
  (setup.orientation == PrintOrientation::kLandscape ? landscape_ : portrait_)->SetValue(true);
  orientation->Add(portrait_, 0, wxALL, gap / 2);
  orientation->Add(landscape_, 0, wxALL, gap / 2);
  row->Add(orientation, 0, wxEXPAND | wxRIGHT, gap);

  auto* margins = new wxStaticBoxSizer(wxVERTICAL, this, "Margini (pollici)");
  auto* mgrid = new wxFlexGridSizer(4, gap, gap);
  const char* names[4] = {"Sinistro", "Superiore", "Destro", "Inferiore"};
  const double values[4] = {setup.left, setup.top, setup.right, setup.bottom};
  const int ids[4] = {1155, 1156, 1157, 1158};
  for (int i = 0; i < 4; ++i) {
    mgrid->Add(new wxStaticText(margins->GetStaticBox(), wxID_ANY, names[i]), 0, wxALIGN_CENTER_VERTICAL);
    margins_[i] = MarginField(margins->GetStaticBox(), values[i]);
    margins_[i]->SetId(ids[i]);
    mgrid->Add(margins_[i], 0);
  }
  margins->Add(mgrid, 0, wxALL, gap);
  row->Add(margins, 1, wxEXPAND);
  all->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT, gap);

  all->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, gap);
  if (auto* ok = FindWindow(wxID_OK)) ok->SetLabel("OK");
  if (auto* cancel = FindWindow(wxID_CANCEL)) cancel->SetLabel("Annulla");
  SetSizerAndFit(all);
  CentreOnParent();
}

PageSetup CPageSetupDlg::Result() const {
  PageSetup out = setup_;
  out.header = header_->GetValue().utf8_string();
  out.footer = footer_->GetValue().utf8_string();
  double* fields[4] = {&out.left, &out.top, &out.right, &out.bottom};
  // A margin the user left unreadable keeps its earlier value.
  for (int i = 0; i < 4; ++i) *fields[i] = ParseMargin(margins_[i]->GetValue().ToStdString(), *fields[i]);
  out.orientation = landscape_->GetValue() ? PrintOrientation::kLandscape : PrintOrientation::kPortrait;
  return out;
}

bool CPageSetupDlg::Run(wxWindow* parent) {
  CPageSetupDlg dialog(parent, ReadPageSetup());
  if (dialog.ShowModal() != wxID_OK) return false;
  return WritePageSetup(dialog.Result());
}

// ---- "Stampa Filtro" ----

CPrintReviewDlg::CPrintReviewDlg(wxWindow* parent) : wxDialog(parent, 172, "Stampa Filtro") {
  const int gap = FromDIP(8);
  auto* all = new wxBoxSizer(wxVERTICAL);
  auto* group = new wxStaticBoxSizer(wxVERTICAL, this, "Dati da stampare:");
  const char* texts[3] = {"indice e articoli", "solo indice", "solo articoli"};
  const int ids[3] = {1073, 1071, 1072};
  for (int i = 0; i < 3; ++i) {
    choices_[i] = new wxRadioButton(group->GetStaticBox(), ids[i], texts[i], wxDefaultPosition, wxDefaultSize,
                                    i == 0 ? wxRB_GROUP : 0);
    group->Add(choices_[i], 0, wxALL, gap / 2);
  }
  all->Add(group, 0, wxEXPAND | wxALL, gap);
  dates_ = new wxCheckBox(this, 5046, "Mostra le date degli articoli nell'indice.");
  all->Add(dates_, 0, wxLEFT | wxRIGHT, gap);
  all->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, gap);
  if (auto* ok = FindWindow(wxID_OK)) ok->SetLabel("&OK");
  if (auto* cancel = FindWindow(wxID_CANCEL)) cancel->SetLabel("Annulla");
  // Opens on "solo indice" when the print setting asks for the index only.
  choices_[g_Options.printIndexOnly ? 1 : 0]->SetValue(true);
  SetSizerAndFit(all);
  CentreOnParent();
}

ReviewPrintChoice CPrintReviewDlg::Choice() const {
  if (choices_[1]->GetValue()) return ReviewPrintChoice::kIndexOnly;
  if (choices_[2]->GetValue()) return ReviewPrintChoice::kArticlesOnly;
  return ReviewPrintChoice::kIndexAndArticles;
}

bool CPrintReviewDlg::ArticleDates() const { return dates_->GetValue(); }

}  // namespace cv
