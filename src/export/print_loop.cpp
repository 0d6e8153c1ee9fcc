#include "export/print_loop.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>

#include "pages/html_to_text.h"
#include "pages/page_helpers.h"
#include "panes/article_page.h"
#include "panes/link_policy.h"
#include "panes/show_article.h"
#include "platform/cp1252.h"
#include "platform/log.h"
#include "retrieval/controller.h"
#include "store/options_data.h"

namespace cv {

PrintSession& ThePrintSession() {
  static PrintSession session;
  return session;
}

namespace {

std::atomic<int> g_pauseMs{kPrintPauseMs};

std::string WithExtension(const std::string& file, const std::string& extension) {
  const size_t slash = file.rfind('/');
  const size_t dot = file.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return file + extension;
  return file.substr(0, dot) + extension;
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  for (size_t i = 0; prefix[i]; ++i)
    if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// A page of the program's own saying something in place of an article (cp1252):
// under the article's own heading (`heading`, HTML: the header its page begins with),
// or, without one, under its title.
std::string NoticePage(const std::string& title, const std::string& text, const std::string& heading = "") {
  const std::string name = HtmlEscape(title.empty() ? std::string("Articolo") : title);
  return "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">"
         "<title>" + name + "</title></head><body style=\"font-family:sans-serif\">" +
         (heading.empty() ? "<h3>" + name + "</h3>" : heading) + "<p>" + HtmlEscape(text) + "</p></body></html>";
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// An article's heading (HTML, code page 1252) as one line of text in UTF-8.
std::string HeadingLine(const std::string& heading) {
  std::string text = heading;
  int tagState = 0;
  HtmlToText(text, tagState, false);
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
  for (char& c : text)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return Cp1252ToUtf8(text);
}

// A page larger than the print view reads (the limit of the program's page files) is
// printed as the article pane shows it: cut to the size and the elements the pane shows
// (its text shown, CutPageToShow), what the cut left open closed, and under its heading
// (`heading`, put back after the cut) a line that says so. The heading and the line go
// into the page in its own encoding: UTF-8 behind its mark for a page stored in UTF-16,
// which the page was built in, else code page 1252.
void CutAsThePaneShowsIt(std::string& page, const std::string& heading) {
  static constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
  const bool utf8 = page.compare(0, kUtf8Mark.size(), kUtf8Mark) == 0;
  const std::string placed = utf8 ? Cp1252ToUtf8(heading) : heading;
  // The cut looks for the article's own text, not the heading's.
  const size_t at = placed.empty() ? std::string::npos : page.find(placed);
  if (at != std::string::npos) page.erase(at, placed.size());
  const ShownCut shown = CutPageToShow(page, kMaxShownPage, false, kMaxShownElements);
  CloseWhatTheCutLeftOpen(page);
  const std::string line = "<p><b>" + HtmlEscape(CutNoticeText(shown.shownBytes, CutNoticeUse::kPrinted)) + "</b></p>";
  PlaceArticleHeader(page, "", placed + (utf8 ? Cp1252ToUtf8(line) : line));
}

}  // namespace

int PrintPauseMs() { return g_pauseMs.load(); }
void SetPrintPauseMs(int ms) { g_pauseMs = ms > 0 ? ms : kPrintPauseMs; }

bool BeginPrintBusy() {
  int idle = static_cast<int>(NetworkJob::kNone);
  return g_bNetworkBusy.compare_exchange_strong(idle, static_cast<int>(NetworkJob::kPrint));
}

void EndPrintBusy() {
  int printing = static_cast<int>(NetworkJob::kPrint);
  g_bNetworkBusy.compare_exchange_strong(printing, static_cast<int>(NetworkJob::kNone));
}

std::string PageNotLoadedReason(const std::string& address) {
  const std::optional<LocalPageFile> file = LocalPageFileOf(address, ProgramFileAreas());
  if (file) {
    std::string path = file->folder;
    for (const std::string& step : file->steps) path += (path.empty() || path.back() == '/' ? "" : "/") + step;
    struct stat about {};
    if (::lstat(path.c_str(), &about) == 0 && S_ISREG(about.st_mode) &&
        static_cast<uint64_t>(about.st_size) > LocalPageFileLimit(*file))
      return "\xE8 troppo grande";
  }
  return "la pagina non si pu\xF2 caricare";
}

void DeletePrintTempPage(const std::string& file) {
  if (file.empty()) return;
  ::unlink(file.c_str());
  ::unlink(WithExtension(file, ".HTM").c_str());
  // The empty file that reserved the name.
  ::unlink(WithExtension(file, ".TMP").c_str());
}

AttachmentPrint HowToPrintAttachment(const std::string& extension) {
  std::string ext = Lower(extension);
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  if (ext == "gif" || ext == "jpg" || ext == "jpeg" || ext == "png") return AttachmentPrint::kPicturePage;
  if (ext == "pdf") return AttachmentPrint::kPdfDocument;
  if (ext == "txt" || ext == "htm" || ext == "html") return AttachmentPrint::kItself;
  return AttachmentPrint::kNotice;
}

std::string UnprintableAttachmentPage(const std::string& title, const std::string& extension,
                                      const std::string& heading) {
  std::string ext = Lower(extension);
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  const std::string kind = ext.empty() ? std::string("senza estensione") : "." + ext;
  return NoticePage(title, "Questo articolo \xE8 un documento allegato (file " + kind +
                               ") che non pu\xF2 essere stampato da qui: per stamparlo, aprirlo con il "
                               "programma adatto.",
                    heading);
}

// ---- the hidden browser ----

CBrowser::~CBrowser() { DropNotice(); }

void CBrowser::DropNotice() {
  DeletePrintTempPage(notice_);
  notice_.clear();
}

void CBrowser::NavigateAndPrint(const std::string& address, bool print, bool noPrompt, const std::string& label,
                                const std::string& articleAddress, const std::string& heading, bool storedFile) {
  DropNotice();
  printMode_ = print;
  url_ = address;
  noPrompt_ = noPrompt;
  label_ = label;
  articleAddress_ = articleAddress;
  heading_ = heading;
  storedFile_ = storedFile;
  page_.Load(address, print && ThePrintSession().offline);
  timers_.Start(kPrintWatchdogTimer, kPrintWatchdogMs, [this] { OnTimeout(); });
}

void CBrowser::PrintPdfFile(const std::string& file, bool noPrompt, const std::string& label,
                            const std::string& articleAddress, const std::string& heading) {
  DropNotice();
  timers_.Stop(kPrintWatchdogTimer);
  url_ = file;
  noPrompt_ = noPrompt;
  label_ = label;
  articleAddress_ = articleAddress;
  heading_ = heading;
  storedFile_ = true;
  printMode_ = true;
  PrintDocument(file);
}

void CBrowser::PageSetupCommand() {
  if (navigated_) {
    page_.EditPageSetup();
    return;
  }
  pageSetupMode_ = true;
  NavigateAndPrint("about:blank", false, true);
}

void CBrowser::Stop() {
  printMode_ = false;
  printing_ = false;
  timers_.Stop(kPrintWatchdogTimer);
  timers_.Stop(kPrintPauseTimer);
  timers_.Stop(kPrintOperationTimer);
  DropNotice();
}

void CBrowser::OnLoaded() { Completed(); }

void CBrowser::OnLoadFailed(const std::string& why) {
  // The notice itself, or a page that is not being printed: nothing to put in place.
  if (!printMode_ || !notice_.empty()) {
    Completed();
    return;
  }
  const std::string reserved = MakeTempFileName();
  if (reserved.empty()) {
    Failed(why);
    return;
  }
  notice_ = WithExtension(reserved, ".HTM");
  if (!WriteBufferToFile(notice_,
                         NoticePage(label_, "Questa pagina non pu\xF2 essere stampata: " + why + ".", heading_))) {
    Failed(why);
    return;
  }
  // What the view shows now belongs to another page: the notice is printed instead.
  page_.Load(notice_, true);
  timers_.Start(kPrintWatchdogTimer, kPrintWatchdogMs, [this] { OnTimeout(); });
}

void CBrowser::OnTimeout() {
  if (printMode_ && !pageSetupMode_ && !page_.ShowsLoadedPage()) {
    OnLoadFailed("non si \xE8 caricata entro " + std::to_string(kPrintWatchdogMs / 1000) + " secondi");
    return;
  }
  Completed();
}

void CBrowser::Completed() {
  timers_.Stop(kPrintWatchdogTimer);
  if (pageSetupMode_) {
    navigated_ = true;
    pageSetupMode_ = false;
    page_.EditPageSetup();
  } else if (printMode_) {
    PrintDocument();
  }
}

void CBrowser::PrintDocument(const std::string& pdfFile) {
  PrintSession& session = ThePrintSession();
  // Printed once: the watchdog and a late "loaded" find print mode cleared.
  printMode_ = false;
  const bool numbered = noPrompt_ || session.unattended;
  PrintRequest request;
  request.prompt = !numbered;
  request.setup = ReadPageSetup();
  request.footer = PageFooter(request.setup.footer, numbered, session.counter);
  request.pdfFile = pdfFile;
  request.title = label_;
  request.address = articleAddress_;
  // A stored file printed as it is has no place for the heading: it is printed above
  // it. A notice printed in its place carries the heading itself.
  if (storedFile_ && notice_.empty()) request.heading = HeadingLine(heading_);
  if (numbered) ++session.counter;
  printing_ = true;
  page_.Print(request);
  // The time runs from when the page is with the engine: the print dialog the first
  // page may show waits for the user, as long as the user likes.
  if (!printing_) return;
  timers_.Start(kPrintOperationTimer, kPrintOperationMs, [this] {
    if (!printing_) return;
    printing_ = false;
    Failed("la stampa della pagina non \xE8 terminata entro " + std::to_string(kPrintOperationMs / 1000) +
           " secondi");
  });
}

void CBrowser::Failed(const std::string& why) {
  timers_.Stop(kPrintOperationTimer);
  timers_.Stop(kPrintWatchdogTimer);
  printMode_ = false;
  const std::string printer = page_.PrinterName();
  std::string message = "Impossibile stampare " + Quoted(label_.empty() ? BaseName(url_) : label_);
  if (!printer.empty()) message += " sulla stampante " + Quoted(printer);
  message += ": " + why + ". La stampa \xE8 stata interrotta.";
  if (failed_) failed_(message);
}

void CBrowser::OnPrintDone(PrintOutcome outcome, const std::string& why) {
  if (!printing_) return;
  printing_ = false;
  timers_.Stop(kPrintOperationTimer);
  if (outcome == PrintOutcome::kCancelled) {
    // A cancelled print dialog ends the loop at once.
    ThePrintSession().cancelled = true;
    if (next_) next_();
    return;
  }
  if (outcome == PrintOutcome::kFailed) {
    Failed(why.empty() ? std::string("errore di stampa") : why);
    return;
  }
  timers_.Start(kPrintPauseTimer, PrintPauseMs(), [this] {
    if (next_) next_();
  });
}

void CBrowser::OnPageLost(const std::string& why) {
  // Not printing after all: the page was lost while it loaded.
  if (!printing_) {
    OnLoadFailed(why);
    return;
  }
  printing_ = false;
  timers_.Stop(kPrintOperationTimer);
  // The notice takes the number the page had.
  PrintSession& session = ThePrintSession();
  if ((noPrompt_ || session.unattended) && session.counter > 0) --session.counter;
  printMode_ = true;
  OnLoadFailed(why);
}

void CBrowser::EndPrint(bool send, std::function<void(bool ok, const std::string& message)> done) {
  jobDone_ = send ? std::move(done) : nullptr;
  if (send) {
    timers_.Start(kPrintJobTimer, kPrintJobMs, [this] {
      // The job is given up: a late word of the printer is not taken for another's.
      page_.EndJob(false);
      OnJobDone(PrintOutcome::kFailed, "la stampante non ha preso la stampa entro " +
                                           std::to_string(kPrintJobMs / 1000) + " secondi");
    });
  } else {
    timers_.Stop(kPrintJobTimer);
  }
  page_.EndJob(send);
}

void CBrowser::CancelJob() {
  if (!jobDone_) return;
  // The job on its way is given up where it is: the page printer sees that it never
  // prints, and a late word of the printer is not taken for another's.
  page_.EndJob(false);
  OnJobDone(PrintOutcome::kCancelled);
}

void CBrowser::OnJobDone(PrintOutcome outcome, const std::string& why) {
  timers_.Stop(kPrintJobTimer);
  auto done = std::move(jobDone_);
  jobDone_ = nullptr;
  if (!done) return;
  if (outcome == PrintOutcome::kFinished) {
    done(true, "");
    return;
  }
  // Cancelled by the user: nothing to tell.
  if (outcome == PrintOutcome::kCancelled) {
    done(false, "");
    return;
  }
  const std::string printer = page_.PrinterName();
  std::string message = "La stampa non \xE8 stata consegnata";
  if (!printer.empty()) message += " alla stampante " + Quoted(printer);
  message += ": " + (why.empty() ? std::string("errore di stampa") : why) + ".";
  done(false, message);
}

bool CBrowser::OnBeforeNavigate(const std::string& address) {
  if (StartsWithNoCase(address, "app:")) return false;
  navigated_ = true;
  return true;
}

// ---- the selected rows ----

bool RowPrint::Start() {
  if (!BeginPrintBusy()) return false;
  PrintSession& session = ThePrintSession();
  session.unattended = false;
  session.cancelled = false;
  if (!ports_.PrinterAvailable()) {
    ports_.NoPrinterMessage();
    EndPrintBusy();
    return false;
  }
  queue_ = ports_.SelectedRows();
  position_ = 0;
  sending_ = false;
  DeletePrintTempPage(current_);
  current_.clear();
  browser_.SetNextStep([this] { OnPrintNext(); });
  browser_.SetFailureStep([this](const std::string& message) { Fail(message); });
  const bool started = !queue_.empty() && PrintRow(queue_[0], true, 1);
  if (!started) {
    DeletePrintTempPage(current_);
    current_.clear();
    queue_.clear();
  }
  // The first page is with the printer (or its dialog): the progress window follows,
  // and the flag is free again; the open progress window keeps the command off.
  EndPrintBusy();
  if (started) OnPrintStarted();
  return started;
}

void RowPrint::OnPrintStarted() {
  if (!ThePrintSession().cancelled && Running()) progress_.Open();
}

bool RowPrint::PrintRow(int row, bool first, int number) {
  const std::string reserved = MakeTempFileName();
  if (reserved.empty()) return false;
  const std::string htm = WithExtension(reserved, ".HTM");
  current_ = htm;
  if (first) ports_.ShowCategoryWindow(false);
  std::optional<RowPage> built = ports_.BuildRowPage(row, !g_Options.noHighPrint, number);
  if (!built) return false;
  std::string address = htm;
  if (built->hasAttachment) {
    const std::string extension = SafeFileExtension(built->attachmentExtension);
    const std::string attachment = WithExtension(htm, "." + extension);
    current_ = attachment;
    if (!WriteBufferToFile(attachment, built->attachmentBytes)) return false;
    switch (HowToPrintAttachment(extension)) {
      case AttachmentPrint::kPdfDocument:
        browser_.PrintPdfFile(attachment, !first, built->title, built->url, built->heading);
        return true;
      case AttachmentPrint::kPicturePage:
        // Through the page that shows it, on every row: the engine prints a picture
        // loaded on its own as an empty sheet.
        ReplaceAll(built->page, "%url%", BaseName(attachment));
        if (!WriteBufferToFile(htm, built->page)) return false;
        break;
      case AttachmentPrint::kItself:
        address = attachment;
        break;
      case AttachmentPrint::kNotice:
        if (!WriteBufferToFile(htm, UnprintableAttachmentPage(built->title, extension, built->heading))) return false;
        break;
    }
  } else {
    if (built->page.size() > kMaxLocalPageBytes) CutAsThePaneShowsIt(built->page, built->heading);
    if (first) InjectErrorHandlerScript(built->page);
    if (!WriteBufferToFile(htm, built->page)) return false;
  }
  browser_.NavigateAndPrint(address, true, !first, built->title, built->url, built->heading, address != htm);
  return true;
}

void RowPrint::OnPrintNext() {
  // The job is on its way to the printer: its end closes the print; Annulla gives it up.
  if (sending_) {
    if (ThePrintSession().cancelled) browser_.CancelJob();
    return;
  }
  DeletePrintTempPage(current_);
  current_.clear();
  // A late step (the pause after a page the user cancelled) finds the loop ended.
  if (queue_.empty()) return;
  if (!ThePrintSession().cancelled) {
    if (++position_ >= queue_.size()) {
      Finish();
      return;
    }
    if (PrintRow(queue_[position_], false, static_cast<int>(position_) + 1)) return;
    DeletePrintTempPage(current_);
    current_.clear();
  }
  End();
}

void RowPrint::Finish() {
  sending_ = true;
  browser_.EndPrint(true, [this](bool ok, const std::string& message) {
    sending_ = false;
    browser_.Stop();
    queue_.clear();
    progress_.Close();
    if (!ok && !message.empty()) ports_.PrintFailed(message);
  });
}

void RowPrint::Fail(const std::string& message) {
  if (queue_.empty()) return;
  DeletePrintTempPage(current_);
  current_.clear();
  End();
  ports_.PrintFailed(message);
}

void RowPrint::End() {
  browser_.Stop();
  browser_.EndPrint(false, nullptr);
  sending_ = false;
  queue_.clear();
  progress_.Close();
  ports_.ShowCategoryWindow(true);
}

// ---- a filter or review ----

std::vector<ReviewPrintItem> ReviewPrintList(EntryList& entries, ReviewPrintChoice choice, const GroupKeys& keys,
                                             const std::function<std::string(const CEntry&, int)>& keyText) {
  std::vector<ReviewPrintItem> list;
  if (entries.empty()) return list;
  list.push_back({entries[0].pageFile, entries[0].title, AttachmentPrint::kItself, "", ""});  // the index: no address
  entries.erase(entries.begin());
  SortEntries(entries, keys);
  const bool indexOnly = choice == ReviewPrintChoice::kIndexOnly;
  if (!indexOnly) {
    NumberEntryPages(entries);
    int number = 0;
    for (const CEntry& entry : entries) {
      ReviewPrintItem item{entry.pageFile, entry.title, AttachmentPrint::kItself, entry.url, entry.header};
      // Numbered as NumberEntryPages numbered its page, for a notice printed in its place.
      ReplaceAll(item.heading, kProgrPlaceholder, "# " + std::to_string(++number));
      if (!entry.attachmentFile.empty()) {
        const std::string extension = entry.attachmentFile.substr(entry.attachmentFile.rfind('.') + 1);
        switch (HowToPrintAttachment(extension)) {
          case AttachmentPrint::kPicturePage: break;  // the export's page shows the picture
          case AttachmentPrint::kPdfDocument:
          case AttachmentPrint::kItself:
            item.file = entry.attachmentFile;
            item.kind = HowToPrintAttachment(extension);
            item.storedFile = true;
            break;
          case AttachmentPrint::kNotice:
            // The export's page frames the file, which the view cannot show: a page
            // naming it is printed in its place.
            WriteBufferToFile(entry.pageFile, UnprintableAttachmentPage(entry.title, extension, item.heading));
            break;
        }
      }
      list.push_back(std::move(item));
    }
  }
  const bool bySource = std::find(keys.begin(), keys.begin() + 3, 4) != keys.begin() + 3;
  for (CEntry& entry : entries) {
    std::string heading = keyText(entry, keys[0]);
    for (int k = 1; k < 3; ++k) {
      const std::string more = keyText(entry, keys[k]);
      if (!more.empty()) heading += " : " + more;
    }
    entry.review = heading;
    if (keys[3] != 0) entry.source = keyText(entry, keys[3]);
    else if (bySource) entry.source.clear();
    entry.filter.clear();
    if (indexOnly) entry.pageFile = entry.url;
    else entry.pageFile = BaseName(entry.pageFile);
  }
  return list;
}

std::vector<std::string> ReviewPrint::List() const {
  std::vector<std::string> files;
  for (const ReviewPrintItem& item : list_) files.push_back(item.file);
  return files;
}

void ReviewPrint::PrintReview(int filterId, int reviewId, ReviewPrintChoice choice, bool articleDates,
                              bool automation) {
  PrintSession& session = ThePrintSession();
  session.cancelled = false;
  automation_ = automation;
  sending_ = false;
  list_.clear();
  folder_ = MakeTempFolder();
  EntryList entries;
  if (folder_.empty()) {
    End("no temporary folder for the pages");
    return;
  }
  if (!ports_.ExportReviewHtml(folder_, filterId, reviewId, choice == ReviewPrintChoice::kIndexOnly,
                               !g_Options.noHighPrint, articleDates, entries) ||
      entries.empty() || entries[0].pageFile.empty()) {
    End("the review could not be exported");
    return;
  }
  list_ = ReviewPrintList(entries, choice, ports_.Keys(),
                          [this](const CEntry& e, int key) { return ports_.GroupKeyText(e, key); });
  ports_.ComposeIndexPage(list_[0].file, entries, articleDates);
  position_ = 1;
  session.counter = 0;
  browser_.SetNextStep([this] { OnPrintNext(); });
  browser_.SetFailureStep([this](const std::string& message) { Fail(message); });
  progress_.Open();
  if (choice == ReviewPrintChoice::kArticlesOnly) OnPrintNext(true);
  else PrintItem(list_[0], false);
}

void ReviewPrint::PrintItem(const ReviewPrintItem& item, bool noPrompt) {
  if (item.kind == AttachmentPrint::kPdfDocument)
    browser_.PrintPdfFile(item.file, noPrompt, item.title, item.url, item.heading);
  else browser_.NavigateAndPrint(item.file, true, noPrompt, item.title, item.url, item.heading, item.storedFile);
}

void ReviewPrint::OnPrintNext(bool startArticlesOnly) {
  // A late step (the pause after a cancelled page) finds the print ended: the cycle
  // and the flag are not handed back twice; the job on its way ends the print, and
  // Annulla gives it up.
  if (sending_ && !list_.empty() && ThePrintSession().cancelled) {
    browser_.CancelJob();
    return;
  }
  if (list_.empty() || sending_) return;
  if (ThePrintSession().cancelled) {
    End("cancelled");
    return;
  }
  if (position_ < list_.size()) {
    const ReviewPrintItem& item = list_[position_++];
    PrintItem(item, !startArticlesOnly);
    return;
  }
  Finish();
}

void ReviewPrint::Finish() {
  sending_ = true;
  browser_.EndPrint(true, [this](bool ok, const std::string& message) {
    if (ok) {
      End();
      return;
    }
    Fail(message);
  });
}

void ReviewPrint::Fail(const std::string& message) {
  if (list_.empty()) return;
  const bool automation = automation_;
  End(message.empty() ? std::string("cancelled") : message);
  if (!automation && !message.empty()) ports_.PrintFailed(message);
}

void ReviewPrint::Abandon() {
  if (list_.empty()) return;
  browser_.Stop();
  browser_.EndPrint(false, nullptr);
  progress_.Close();
  RemoveTempFolder(folder_);
  folder_.clear();
  list_.clear();
  sending_ = false;
}

void ReviewPrint::End(const std::string& why) {
  browser_.Stop();
  // A job not handed over is dropped (cancel, failure, nothing exported).
  if (!sending_) browser_.EndPrint(false, nullptr);
  sending_ = false;
  progress_.Close();
  // Every file the export wrote goes with the folder, attachments included.
  RemoveTempFolder(folder_);
  folder_.clear();
  list_.clear();
  position_ = 0;
  if (automation_) {
    if (!why.empty()) LogLine("printing after a run ended without printing everything: " + why);
    ports_.EndCycle();
  } else {
    EndPrintBusy();
  }
}

}  // namespace cv
