#include "export/ui/print_view.h"

#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <unistd.h>
#include <webkit2/webkit2.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/timer.h>
#include <wx/webview.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <thread>
#include <vector>

#include "export/docs/print_stamp.h"
#include "export/spool/print_spool.h"
#include "export/ui/print_windows.h"
#include "pages/page_helpers.h"
#include "panes/link_policy.h"
#include "panes/show_article.h"
#include "panes/ui/article_browser.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/string_table.h"
#include "store/clock.h"
#include "store/locale_date.h"
#include "store/options_data.h"
#include "store/registry_settings.h"

namespace cv {
namespace {

// How long the printers may take to be listed.
constexpr int kPrinterListSeconds = 15;
// The name the seam gives its "printer" in messages.
constexpr const char* kPdfSeamName = "PDF";

std::string FileUrl(const std::string& path) {
  if (path.rfind("about:", 0) == 0 || path.rfind("file:", 0) == 0) return path;
  return FileAddress(path);
}

// The address the view reads a local page by: the program serves its own files under
// the page scheme.
std::string ViewAddress(const std::string& path) {
  if (path.rfind("about:", 0) == 0) return path;
  return PageAddress(path);
}

std::string FolderOf(const std::string& url) { return url.substr(0, url.rfind('/') + 1); }

// The printers GTK knows, each referenced for the caller, listed with a time limit:
// a print server that does not answer cannot hold the window up. With `enough`, the
// listing stops as soon as a printer it accepts has been listed: the print-to-file
// printer is listed at once, whatever a print server does.
struct PrinterListing {
  std::vector<GtkPrinter*> printers;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::function<bool(GtkPrinter*)> enough;
  bool listed = false;    // every backend has listed its printers
  bool given_up = false;  // the caller stopped waiting: later printers are not taken
  int holders = 2;        // the caller and the enumeration
  static void Release(PrinterListing* l) {
    if (--l->holders > 0) return;
    for (GtkPrinter* p : l->printers) g_object_unref(p);
    g_main_loop_unref(l->loop);
    delete l;
  }
};

std::vector<GtkPrinter*> ListPrinters(std::function<bool(GtkPrinter*)> enough = {}) {
  auto* listing = new PrinterListing;
  listing->enough = std::move(enough);
  gtk_enumerate_printers(
      [](GtkPrinter* printer, gpointer data) -> gboolean {
        auto* l = static_cast<PrinterListing*>(data);
        if (l->given_up) return TRUE;
        l->printers.push_back(GTK_PRINTER(g_object_ref(printer)));
        if (l->enough && l->enough(printer)) {
          // Stops the enumeration; the caller stops waiting.
          l->given_up = true;
          g_main_loop_quit(l->loop);
          return TRUE;
        }
        return FALSE;
      },
      listing,
      [](gpointer data) {
        auto* l = static_cast<PrinterListing*>(data);
        l->listed = true;
        g_main_loop_quit(l->loop);
        PrinterListing::Release(l);
      },
      FALSE);
  if (!listing->listed && !listing->given_up) {
    struct Limit {
      PrinterListing* listing;
      bool fired = false;
    } limit{listing};
    const guint source = g_timeout_add_seconds(
        kPrinterListSeconds,
        [](gpointer data) -> gboolean {
          auto* l = static_cast<Limit*>(data);
          l->fired = true;
          g_main_loop_quit(l->listing->loop);
          return G_SOURCE_REMOVE;
        },
        &limit);
    g_main_loop_run(listing->loop);
    if (!limit.fired) g_source_remove(source);
    else LogLine("the printers were not all listed within " + std::to_string(kPrinterListSeconds) + " seconds");
  }
  listing->given_up = true;
  std::vector<GtkPrinter*> found;
  for (GtkPrinter* p : listing->printers) found.push_back(GTK_PRINTER(g_object_ref(p)));
  PrinterListing::Release(listing);
  return found;
}

void UnrefAll(std::vector<GtkPrinter*>& printers) {
  for (GtkPrinter* p : printers) g_object_unref(p);
  printers.clear();
}

// The default printer, or else the first real one (referenced for the caller).
GtkPrinter* DefaultRealPrinter() {
  std::vector<GtkPrinter*> printers = ListPrinters();
  GtkPrinter* found = nullptr;
  for (GtkPrinter* p : printers) {
    if (gtk_printer_is_virtual(p)) continue;
    if (!found || gtk_printer_is_default(p)) found = p;
    if (gtk_printer_is_default(p)) break;
  }
  if (found) g_object_ref(found);
  UnrefAll(printers);
  return found;
}

// The print-to-file printer's name in the running GTK.
bool IsFilePrinter(GtkPrinter* p) { return gtk_printer_is_virtual(p) && gtk_printer_accepts_pdf(p); }

std::string FilePrinterName() {
  std::vector<GtkPrinter*> printers = ListPrinters(IsFilePrinter);
  std::string name;
  for (GtkPrinter* p : printers)
    if (IsFilePrinter(p)) {
      name = gtk_printer_get_name(p);
      break;
    }
  UnrefAll(printers);
  return name;
}

// What the print dialog showed last in this run: the next dialog starts there.
GtkPrintSettings* g_lastSettings = nullptr;
GtkPageSetup* g_lastPaper = nullptr;

// The paper of a print nobody chose: the one chosen last in this run, else the
// paper of the user's locale; the orientation is the page setup's.
GtkPageSetup* PaperFor(PrintOrientation orientation) {
  GtkPageSetup* setup = g_lastPaper ? gtk_page_setup_copy(g_lastPaper) : gtk_page_setup_new();
  if (!g_lastPaper) {
    GtkPaperSize* paper = gtk_paper_size_new(nullptr);  // the locale's default paper
    gtk_page_setup_set_paper_size(setup, paper);
    gtk_paper_size_free(paper);
  }
  gtk_page_setup_set_orientation(setup, orientation == PrintOrientation::kLandscape
                                            ? GTK_PAGE_ORIENTATION_LANDSCAPE
                                            : GTK_PAGE_ORIENTATION_PORTRAIT);
  return setup;
}

std::string Utf8Name(const char* name) { return name ? name : ""; }

}  // namespace

std::string PrintToPdfFolder() {
  const char* folder = std::getenv("CLIPVANE_PRINT_TO_PDF");
  if (!folder || !*folder) return "";
  std::string out = folder;
  if (out.back() != '/') out += '/';
  return out;
}

bool PrinterAvailable(bool unattended) {
  if (!PrintToPdfFolder().empty()) return true;
  const auto offered = [unattended](GtkPrinter* p) { return !unattended || !gtk_printer_is_virtual(p); };
  std::vector<GtkPrinter*> printers = ListPrinters(offered);
  bool found = false;
  for (GtkPrinter* p : printers) found |= offered(p);
  UnrefAll(printers);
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

// ---- the print's job ----

struct WebPageBrowser::Job {
  GtkPrinter* printer = nullptr;         // null: the PDF seam
  GtkPrintSettings* settings = nullptr;  // the printer's settings (dialog or stored)
  GtkPageSetup* paper = nullptr;         // paper size and orientation of every page
  std::string name;                      // the printer's name, for messages
  std::vector<std::string> pages;        // the stamped pages, in print order
  std::string joined;                    // the file the printer takes
  std::string filePrinter;               // GTK's print-to-file printer, looked up once
  ~Job() {
    for (const std::string& f : pages) ::unlink(f.c_str());
    if (!joined.empty()) ::unlink(joined.c_str());
    if (printer) g_object_unref(printer);
    if (settings) g_object_unref(settings);
    if (paper) g_object_unref(paper);
  }
  SheetSize Sheet() const {
    SheetSize sheet;
    if (paper) {
      sheet.width = gtk_page_setup_get_paper_width(paper, GTK_UNIT_POINTS);
      sheet.height = gtk_page_setup_get_paper_height(paper, GTK_UNIT_POINTS);
    }
    return sheet;
  }
};

// One page on its way: printed by the engine to `raw`, then stamped into the job.
struct WebPageBrowser::Page {
  std::weak_ptr<bool> alive;
  WebPageBrowser* self = nullptr;
  unsigned serial = 0;
  unsigned number = 0;  // the page's count among those the engine printed (0: a PDF document)
  PrintRequest request;
  PrintMarkContext context;
  SheetSize sheet;
  std::string reserved, raw;
  bool reported = false;
  int holders = 2;  // the engine's two signal handlers
  ~Page() {
    for (const std::string* f : {&reserved, &raw})
      if (!f->empty()) ::unlink(f->c_str());
  }

  // Lays the header and footer over `printed` and hands the result to the job.
  void Stamp(const std::string& printed) {
    std::string stamped = reserved + ".out.pdf";
    std::string why;
    if (!StampPrintMarks(printed, stamped, request.setup, request.footer, context, sheet, &why,
                         !request.pdfFile.empty())) {
      ::unlink(stamped.c_str());
      if (!request.pdfFile.empty()) {
        // An attached document that cannot be read stops the print with its reason.
        LogLine("an attached PDF document could not be read: " + why);
        Deliver("", PrintOutcome::kFailed, "il documento PDF allegato non si pu\xF2 leggere");
        return;
      }
      // The page itself is worth more than its header: it goes out without one.
      LogLine("the page header and footer were left out: " + why);
      stamped = reserved + ".as-is.pdf";
      if (!CopyFile(printed, stamped)) {
        Deliver("", PrintOutcome::kFailed, "il file stampato non si pu\xF2 leggere");
        return;
      }
    }
    Deliver(stamped, PrintOutcome::kFinished, "");
  }

  // After the toolkit has left its callback.
  void Deliver(const std::string& file, PrintOutcome outcome, const std::string& why) {
    std::weak_ptr<bool> a = alive;
    WebPageBrowser* s = self;
    const unsigned n = serial, page = number;
    wxTheApp->CallAfter([a, s, n, page, file, outcome, why] {
      if (a.lock()) s->AddPage(n, page, file, outcome, why);
      else if (!file.empty()) ::unlink(file.c_str());
    });
  }

  static bool CopyFile(const std::string& from, const std::string& to) {
    const std::optional<std::string> bytes = ReadWholeFile(from);
    return bytes && !bytes->empty() && WriteBufferToFile(to, *bytes);
  }

  // The page's web process ended while the engine printed it: the page is lost (a
  // notice takes its place), whatever the engine reports of it.
  // (The engine may report it from inside the call that ends the process, before the
  // view has told of the end.)
  bool Lost() const {
    return number != 0 && alive.lock() && (number != self->printingPage_ || self->view_->PageGone());
  }

  static void Finished(WebKitPrintOperation*, gpointer data) {
    auto* page = static_cast<Page*>(data);
    if (page->reported) return;
    page->reported = true;
    if (page->Lost()) return;
    page->Stamp(page->raw);
  }

  static void Failed(WebKitPrintOperation*, GError* error, gpointer data) {
    auto* page = static_cast<Page*>(data);
    // The engine's words are UTF-8; the program's messages and log take core text.
    const std::string why = error && error->message ? Utf8ToCp1252(error->message) : "errore del motore di stampa";
    if (page->reported) return;
    page->reported = true;
    if (page->Lost()) return;
    LogLine("a page could not be printed: " + why);
    page->Deliver("", PrintOutcome::kFailed, why);
  }

  static void Free(gpointer data, GClosure*) {
    auto* page = static_cast<Page*>(data);
    if (--page->holders == 0) delete page;
  }
};

// The job on its way to the printer, until GTK has said how it went.
struct SentJob {
  std::weak_ptr<bool> alive;
  WebPageBrowser* self = nullptr;
  unsigned serial = 0;
  std::unique_ptr<WebPageBrowser::Job> job;
};

// ---- the web view ----

namespace {

// The frame that holds the controller's view: never shown, and never a reason for
// the program to keep running once its main window has closed.
class HiddenHolderFrame : public wxFrame {
 public:
  HiddenHolderFrame()
      : wxFrame(nullptr, wxID_ANY, "print", wxDefaultPosition, wxSize(800, 600),
                wxFRAME_NO_TASKBAR | wxFRAME_TOOL_WINDOW) {}
  bool ShouldPreventAppExit() const override { return false; }
};

}  // namespace

WebPageBrowser::WebPageBrowser(wxWindow* parent) : parent_(parent), alive_(std::make_shared<bool>(true)) {
  // The view lives in a window that is never shown; the engine lays pages out for the
  // paper, not for the window: a hidden child of the owner's window, or a frame of
  // its own.
  if (parent) {
    holder_ = new wxWindow(parent, wxID_ANY, wxDefaultPosition, wxSize(800, 600));
    holder_->Hide();
  } else {
    holder_ = new HiddenHolderFrame;
  }
  view_ = std::make_unique<ArticleBrowser>(holder_, 109, ArticleBrowser::Use::kPrinting);
  view_->SetNavigationHook([this](const NavigationRequest& r) { return Decide(r.address); });
  // Only the page asked for counts: the view's first empty page, or a page still
  // held until the content rules are in place, does not.
  // The view may outlive this object until its hidden frame goes at the next idle time:
  // its late events, and those of this object's own end, find it gone.
  const std::weak_ptr<bool> alive = alive_;
  view_->View()->Bind(wxEVT_WEBVIEW_NAVIGATED, [this, alive](wxWebViewEvent& e) {
    if (const auto live = alive.lock(); !live || !*live) return;
    if (!loading_.empty() && e.GetURL().utf8_string() == loading_) committed_ = true;
  });
  view_->View()->Bind(wxEVT_WEBVIEW_LOADED, [this, alive](wxWebViewEvent& e) {
    if (const auto live = alive.lock(); !live || !*live) return;
    if (!loading_.empty() && e.GetURL().utf8_string() == loading_) {
      committed_ = true;
      if (browser_) browser_->OnLoaded();
    }
  });
  // The view's web process ended (it crashed, or held more than its bound): its page is
  // gone with it. A page being loaded to print is printed as a notice instead.
  // A page being printed when its web process ends is lost with it, whatever the
  // engine still reports of it.
  view_->SetEndedHook([this, alive](ArticleBrowser::ViewEnd why) {
    if (const auto live = alive.lock(); !live || !*live) return;
    committed_ = false;
    const bool printing = printingPage_ != 0;
    printingPage_ = 0;
    // Said after the engine's notice has returned: the notice loads in a new process.
    const std::string page = loading_;
    wxTheApp->CallAfter([this, alive, why, page, printing] {
      if (const auto live = alive.lock(); !live || !*live) return;
      if (!browser_) return;
      // The only bound a print view has is the memory its page may hold.
      const std::string reason = why == ArticleBrowser::ViewEnd::kOutOfMemory
                                     ? "\xE8 troppo grande (il motore web ha finito la memoria)"
                                 : printing ? "il motore web che la stampava si \xE8 fermato"
                                            : "il motore web che la mostrava si \xE8 fermato";
      if (printing) browser_->OnPageLost(reason);
      else if (!page.empty() && page == loading_) browser_->OnLoadFailed(reason);
    });
  });
  view_->View()->Bind(wxEVT_WEBVIEW_ERROR, [this, alive](wxWebViewEvent& e) {
    if (const auto live = alive.lock(); !live || !*live) return;
    // What the view shows then is another page: the browser prints a notice instead,
    // in the program's words (the engine's, and the refusal of the program's own page
    // files, are not the user's language).
    if (browser_ && !loading_.empty() && e.GetURL().utf8_string() == loading_)
      browser_->OnLoadFailed(PageNotLoadedReason(loading_));
  });
}

namespace {
std::function<void()> g_beforeHandOver;
constexpr int kPrintServerSilenceSeconds = 60;
std::atomic<int> g_silenceSeconds{kPrintServerSilenceSeconds};
}  // namespace

void SetBeforeHandOver(std::function<void()> watch) { g_beforeHandOver = std::move(watch); }

void SetPrintServerSilenceSeconds(int seconds) { g_silenceSeconds = seconds > 0 ? seconds : kPrintServerSilenceSeconds; }

WebPageBrowser::~WebPageBrowser() {
  *alive_ = false;
  // A hand-over under way is given up; its thread ends on its own.
  if (giveUp_) giveUp_->store(true);
  job_.reset();
  // The owner's window may have taken the view with it already.
  view_.reset();
  if (holder_) holder_->Destroy();
}

bool WebPageBrowser::Decide(const std::string& address) {
  if (browser_ && !browser_->OnBeforeNavigate(address)) return false;
  if (address == "about:blank" || address == loading_) return true;
  // The file a wrapper page frames, beside it; nothing from the web, no other file.
  return !loading_.empty() && address.rfind(std::string(kPageScheme) + ":", 0) == 0 &&
         address.rfind(FolderOf(loading_), 0) == 0 &&
         address.find('/', FolderOf(loading_).size()) == std::string::npos;
}

void WebPageBrowser::Load(const std::string& address, bool offline) {
  loading_ = ViewAddress(address);
  committed_ = false;
  view_->SetWebLoads(offline ? WebLoads{} : WebLoadsFromOptions(g_Settings.htmlOptions));
  view_->Load(loading_);
}

std::string WebPageBrowser::PrinterName() const { return job_ ? job_->name : printerName_; }

wxWindow* WebPageBrowser::DialogParent() const {
  wxWindow* top = parent_ ? wxGetTopLevelParent(parent_) : (wxTheApp ? wxTheApp->GetTopWindow() : nullptr);
  return top && top->IsShown() ? top : nullptr;
}

bool WebPageBrowser::BeginJob(const PrintRequest& request) {
  auto job = std::make_unique<Job>();
  const std::string pdfFolder = PrintToPdfFolder();
  if (!pdfFolder.empty()) {
    job->name = kPdfSeamName;
    job->paper = PaperFor(request.setup.orientation);
  } else if (request.prompt) {
    // An interactive print: the user picks the printer, its settings and the paper.
    wxWindow* top = DialogParent();
    GtkWidget* dialog = gtk_print_unix_dialog_new("Stampa", top ? GTK_WINDOW(top->GetHandle()) : nullptr);
    auto* unix = GTK_PRINT_UNIX_DIALOG(dialog);
    GtkPageSetup* initial = PaperFor(request.setup.orientation);
    gtk_print_unix_dialog_set_page_setup(unix, initial);
    g_object_unref(initial);
    if (g_lastSettings) gtk_print_unix_dialog_set_settings(unix, g_lastSettings);
    gtk_print_unix_dialog_set_embed_page_setup(unix, TRUE);
    // The program hands printers a PDF document: printing to a file writes one.
    gtk_print_unix_dialog_set_manual_capabilities(unix, GTK_PRINT_CAPABILITY_GENERATE_PDF);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    if (response == GTK_RESPONSE_OK) {
      if (GtkPrinter* chosen = gtk_print_unix_dialog_get_selected_printer(unix)) {
        job->printer = GTK_PRINTER(g_object_ref(chosen));
        job->name = Utf8Name(gtk_printer_get_name(chosen));
      }
      job->settings = gtk_print_unix_dialog_get_settings(unix);
      job->paper = gtk_page_setup_copy(gtk_print_unix_dialog_get_page_setup(unix));
      if (g_lastSettings) g_object_unref(g_lastSettings);
      g_lastSettings = GTK_PRINT_SETTINGS(g_object_ref(job->settings));
      if (g_lastPaper) g_object_unref(g_lastPaper);
      g_lastPaper = gtk_page_setup_copy(job->paper);
    }
    gtk_widget_destroy(dialog);
    if (!job->printer) {
      ReportPage(serial_, PrintOutcome::kCancelled, "");
      return false;
    }
  } else {
    // Nobody chooses: the default printer with its stored settings.
    job->printer = DefaultRealPrinter();
    if (!job->printer) {
      LogLine("a page could not be printed: there is no default printer");
      ReportPage(serial_, PrintOutcome::kFailed, "non c'\xE8 una stampante predefinita");
      return false;
    }
    job->name = Utf8Name(gtk_printer_get_name(job->printer));
    job->settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(job->settings, gtk_printer_get_name(job->printer));
    job->paper = PaperFor(request.setup.orientation);
  }
  ++serial_;
  printerName_ = job->name;
  job_ = std::move(job);
  return true;
}

void WebPageBrowser::Print(const PrintRequest& request) {
  // A view whose web process has ended holds no page: the engine is never asked to
  // print it.
  if (request.pdfFile.empty() && view_->PageGone()) {
    ReportPage(serial_, PrintOutcome::kFailed, "il motore web che mostrava la pagina si \xE8 fermato");
    return;
  }
  if (!job_ && !BeginJob(request)) return;
  auto* page = new Page;
  page->alive = alive_;
  page->self = this;
  page->serial = serial_;
  page->request = request;
  page->sheet = job_->Sheet();
  auto* web = WEBKIT_WEB_VIEW(view_->View()->GetNativeBackend());
  PrintMarkContext& context = page->context;
  const char* title = webkit_web_view_get_title(web);
  // The article being printed names its pages; the view's title may still be the one
  // of the page before (it follows the load), and a PDF document has none.
  context.title = !request.title.empty() ? request.title : request.pdfFile.empty() && title ? title : "";
  // The article's own address: the view shows a file of the program's temporary folder.
  context.address = request.address;
  context.heading = request.heading;
  const std::time_t now = static_cast<std::time_t>(NowSeconds());
  std::tm local{};
  localtime_r(&now, &local);
  context.shortDate = FormatLocaleShortDate(local);
  context.longDate = FormatLocaleLongDate(local, 0);
  char time[16];
  std::strftime(time, sizeof time, "%H:%M", &local);
  context.time = time;

  page->reserved = MakeTempFileName();
  if (page->reserved.empty()) {
    delete page;
    ReportPage(serial_, PrintOutcome::kFailed, "nessun file temporaneo disponibile");
    return;
  }
  if (!request.pdfFile.empty()) {
    // A PDF document goes into the job as it is, with the header and footer.
    page->holders = 1;
    page->reported = true;
    page->Stamp(request.pdfFile);
    delete page;
    return;
  }
  // Listing the printers may wait for a print server: once a job, not once a page.
  if (job_->filePrinter.empty()) job_->filePrinter = FilePrinterName();
  const std::string filePrinter = job_->filePrinter;
  if (filePrinter.empty()) {
    delete page;
    ReportPage(serial_, PrintOutcome::kFailed, "la stampa su file di GTK non \xE8 disponibile");
    return;
  }
  page->raw = page->reserved + ".pdf";
  // The engine prints to a PDF file of the program's own temporary folder first, on
  // the job's paper with the program's margins.
  GtkPageSetup* setup = gtk_page_setup_copy(job_->paper);
  gtk_page_setup_set_left_margin(setup, request.setup.left, GTK_UNIT_INCH);
  gtk_page_setup_set_right_margin(setup, request.setup.right, GTK_UNIT_INCH);
  gtk_page_setup_set_top_margin(setup, request.setup.top, GTK_UNIT_INCH);
  gtk_page_setup_set_bottom_margin(setup, request.setup.bottom, GTK_UNIT_INCH);
  WebKitPrintOperation* operation = webkit_print_operation_new(web);
  webkit_print_operation_set_page_setup(operation, setup);
  g_object_unref(setup);
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_printer(settings, filePrinter.c_str());
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, FileUrl(page->raw).c_str());
  webkit_print_operation_set_print_settings(operation, settings);
  g_object_unref(settings);
  page->number = printingPage_ = ++pagesPrinted_;
  g_signal_connect_data(operation, "finished", G_CALLBACK(Page::Finished), page, Page::Free, GConnectFlags(0));
  g_signal_connect_data(operation, "failed", G_CALLBACK(Page::Failed), page, Page::Free, GConnectFlags(0));
  webkit_print_operation_print(operation);
  // The operation keeps itself alive until it has finished.
  g_object_unref(operation);
}

void WebPageBrowser::AddPage(unsigned serial, unsigned number, const std::string& file, PrintOutcome outcome,
                             const std::string& why) {
  // A page of a print that was dropped or sent meanwhile, or one whose web process
  // ended while the engine printed it (what the engine made of it is not the page).
  if (!job_ || serial != serial_ || (number != 0 && number != printingPage_)) {
    if (!file.empty()) ::unlink(file.c_str());
    return;
  }
  if (number != 0) printingPage_ = 0;
  if (!file.empty()) job_->pages.push_back(file);
  if (browser_) browser_->OnPrintDone(outcome, why);
}

void WebPageBrowser::ReportPage(unsigned serial, PrintOutcome outcome, const std::string& why) {
  std::weak_ptr<bool> alive = alive_;
  wxTheApp->CallAfter([this, alive, serial, outcome, why] {
    if (alive.lock() && serial == serial_ && browser_) browser_->OnPrintDone(outcome, why);
  });
}

void WebPageBrowser::ReportJob(unsigned serial, PrintOutcome outcome, const std::string& why) {
  std::weak_ptr<bool> alive = alive_;
  wxTheApp->CallAfter([this, alive, serial, outcome, why] {
    if (!alive.lock() || serial != sending_) return;
    sending_ = 0;
    if (browser_) browser_->OnJobDone(outcome, why);
  });
}

void WebPageBrowser::EndJob(bool send) {
  ++serial_;
  printingPage_ = 0;
  std::unique_ptr<Job> job = std::move(job_);
  if (!send) {
    // A job on its way to the print server is given up there.
    if (sending_ && giveUp_) giveUp_->store(true);
    sending_ = 0;
    return;
  }
  sending_ = serial_;
  if (!job || job->pages.empty()) {
    ReportJob(sending_, PrintOutcome::kFinished, "");
    return;
  }
  const std::string reserved = MakeTempFileName();
  if (reserved.empty()) {
    ReportJob(sending_, PrintOutcome::kFailed, "nessun file temporaneo disponibile");
    return;
  }
  ::unlink(reserved.c_str());
  job->joined = reserved + ".pdf";
  std::string why;
  if (!JoinPdfFiles(job->pages, job->joined, &why)) {
    LogLine("the pages of a print could not be joined: " + why);
    ReportJob(sending_, PrintOutcome::kFailed, why);
    return;
  }
  if (!job->printer) {
    static int printed = 0;
    lastPdf_ = PrintToPdfFolder() + "print-" + std::to_string(++printed) + ".pdf";
    const bool kept = std::rename(job->joined.c_str(), lastPdf_.c_str()) == 0;
    if (kept) job->joined.clear();
    ReportJob(sending_, kept ? PrintOutcome::kFinished : PrintOutcome::kFailed, kept ? "" : lastPdf_);
    return;
  }
  // A queue of the CUPS print server is handed the job by the program itself, so that
  // a job it gives up never prints later; other printers go through the toolkit.
  GtkPrintBackend* backend = gtk_printer_get_backend(job->printer);
  if (backend && std::string(G_OBJECT_TYPE_NAME(backend)) == "GtkPrintBackendCups") {
    // The toolkit's job turns the dialog's choices (copies, paper, sides, the queue's
    // own options) into the server's job options, named "cups-<option>".
    std::vector<std::pair<std::string, std::string>> options;
    GtkPrintJob* prepared = gtk_print_job_new(kProductName, job->printer, job->settings, job->paper);
    gtk_print_settings_foreach(
        gtk_print_job_get_settings(prepared),
        [](const gchar* key, const gchar* value, gpointer data) {
          const std::string name = key;
          if (name.rfind("cups-", 0) == 0 && name.size() > 5 && value)
            static_cast<std::vector<std::pair<std::string, std::string>>*>(data)->emplace_back(name.substr(5), value);
        },
        &options);
    g_object_unref(prepared);
    HandToServerQueue(std::move(job), std::move(options));
    return;
  }
  SendThroughToolkit(std::move(job));
}

void WebPageBrowser::SendThroughToolkit(std::unique_ptr<Job> job) {
  // The print queue shows the job under the product's name.
  GtkPrintJob* print = gtk_print_job_new(kProductName, job->printer, job->settings, job->paper);
  GError* error = nullptr;
  if (!gtk_print_job_set_source_file(print, job->joined.c_str(), &error)) {
    const std::string reason = error && error->message ? Utf8ToCp1252(error->message) : "errore di stampa";
    LogLine("a print could not be handed to the printer: " + reason);
    if (error) g_error_free(error);
    g_object_unref(print);
    ReportJob(sending_, PrintOutcome::kFailed, reason);
    return;
  }
  // The files stay until the printer has taken them.
  auto* sent = new SentJob{alive_, this, sending_, std::move(job)};
  gtk_print_job_send(
      print,
      [](GtkPrintJob*, gpointer data, const GError* failure) {
        auto* s = static_cast<SentJob*>(data);
        const std::string why = failure ? Utf8ToCp1252(failure->message) : "";
        if (failure) LogLine("a print could not be printed: " + why);
        if (s->alive.lock())
          s->self->ReportJob(s->serial, failure ? PrintOutcome::kFailed : PrintOutcome::kFinished, why);
      },
      sent, [](gpointer data) { delete static_cast<SentJob*>(data); });
  g_object_unref(print);
}

void WebPageBrowser::HandToServerQueue(std::unique_ptr<Job> job,
                                       std::vector<std::pair<std::string, std::string>> options) {
  SpoolRequest request;
  request.queue = Utf8Name(gtk_printer_get_name(job->printer));
  request.file = job->joined;
  request.title = kProductName;
  request.options = std::move(options);
  request.silenceSeconds = g_silenceSeconds.load();
  const unsigned serial = sending_;
  std::weak_ptr<bool> alive = alive_;
  // A server that says nothing for a while is said in the progress window, which stays
  // with its Annulla until the hand-over ends one way or the other.
  request.silent = [this, alive, serial] {
    if (wxTheApp)
      wxTheApp->CallAfter([this, alive, serial] {
        if (alive.lock() && serial == sending_) SayPrintServerSilent();
      });
  };
  handingOver_[serial] = std::move(job);
  giveUp_ = std::make_shared<std::atomic<bool>>(false);
  if (g_beforeHandOver) g_beforeHandOver();
  // The job's files stay with it here until the thread has ended.
  std::thread([this, alive, serial, request = std::move(request), giveUp = giveUp_] {
    const SpoolOutcome outcome = HandToPrintServer(request, *giveUp);
    const int kind = outcome.kind;
    // The hand-over says why in UTF-8; the program's messages and log take core text.
    const std::string why = Utf8ToCp1252(outcome.why);
    if (outcome.kind != SpoolOutcome::kPrinted)
      LogLine("a print was not handed to the print server queue \"" + Utf8ToCp1252(request.queue) + "\"" +
              (outcome.job ? " (held job " + std::to_string(outcome.job) + ")" : std::string()) + ": " + why);
    if (wxTheApp)
      wxTheApp->CallAfter([this, alive, serial, kind, why] {
        if (alive.lock()) HandedOver(serial, kind, why);
      });
  }).detach();
}

void WebPageBrowser::HandedOver(unsigned serial, int kind, const std::string& why) {
  auto found = handingOver_.find(serial);
  if (found == handingOver_.end()) return;
  std::unique_ptr<Job> job = std::move(found->second);
  handingOver_.erase(found);
  // Given up meanwhile: nothing more to say.
  if (serial != sending_) return;
  switch (static_cast<SpoolOutcome::Kind>(kind)) {
    case SpoolOutcome::kPrinted:
      ReportJob(serial, PrintOutcome::kFinished, "");
      return;
    case SpoolOutcome::kNotAQueue:
      // A printer the toolkit found that the server keeps no queue for.
      SendThroughToolkit(std::move(job));
      return;
    case SpoolOutcome::kGivenUp:
      ReportJob(serial, PrintOutcome::kFailed, why + "; la stampa non sar\xE0 eseguita");
      return;
    case SpoolOutcome::kFailed:
      ReportJob(serial, PrintOutcome::kFailed, why);
      return;
  }
}

void WebPageBrowser::EditPageSetup() { CPageSetupDlg::Run(parent_ ? wxGetTopLevelParent(parent_) : nullptr); }

}  // namespace cv
