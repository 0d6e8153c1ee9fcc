#include "export/print_loop.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "pages/page_helpers.h"
#include "panes/show_article.h"
#include "retrieval/controller.h"
#include "store/options_data.h"

namespace cv {

PrintSession& ThePrintSession() {
  static PrintSession session;
  return session;
}

bool BeginPrintBusy() {
  int idle = static_cast<int>(NetworkJob::kNone);
  return g_bNetworkBusy.compare_exchange_strong(idle, static_cast<int>(NetworkJob::kPrint));
}

void EndPrintBusy() {
  int printing = static_cast<int>(NetworkJob::kPrint);
  g_bNetworkBusy.compare_exchange_strong(printing, static_cast<int>(NetworkJob::kNone));
}

namespace {

std::string WithExtension(const std::string& file, const std::string& extension) {
  const size_t slash = file.rfind('/');
  const size_t dot = file.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return file + extension;
  return file.substr(0, dot) + extension;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  for (size_t i = 0; prefix[i]; ++i)
    if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

}  // namespace

void DeletePrintTempPage(const std::string& file) {
  if (file.empty()) return;
  ::unlink(file.c_str());
  ::unlink(WithExtension(file, ".HTM").c_str());
  // The empty file that reserved the name.
  ::unlink(WithExtension(file, ".TMP").c_str());
}

// ---- the hidden browser ----

void CBrowser::NavigateAndPrint(const std::string& address, bool print, bool noPrompt) {
  printMode_ = print;
  url_ = address;
  noPrompt_ = noPrompt;
  page_.Load(address, print && ThePrintSession().offline);
  timers_.Start(kPrintWatchdogTimer, kPrintWatchdogMs, [this] { OnTimeout(); });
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
  timers_.Stop(kPrintWatchdogTimer);
  timers_.Stop(kPrintPauseTimer);
}

void CBrowser::OnLoaded() { Completed(); }

void CBrowser::OnTimeout() { Completed(); }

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

void CBrowser::PrintDocument() {
  PrintSession& session = ThePrintSession();
  // Printed once: the watchdog and a late "loaded" find print mode cleared.
  printMode_ = false;
  const bool numbered = noPrompt_ || session.unattended;
  PrintRequest request;
  request.prompt = !numbered;
  request.setup = ReadPageSetup();
  request.footer = PageFooter(numbered, session.counter);
  if (numbered) ++session.counter;
  printing_ = true;
  page_.Print(request);
}

void CBrowser::OnPrintDone(PrintOutcome outcome) {
  if (!printing_) return;
  printing_ = false;
  if (outcome == PrintOutcome::kCancelled) {
    // A cancelled print dialog ends the loop at once.
    ThePrintSession().cancelled = true;
    if (next_) next_();
    return;
  }
  timers_.Start(kPrintPauseTimer, kPrintPauseMs, [this] {
    if (next_) next_();
  });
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
  DeletePrintTempPage(current_);
  current_.clear();
  browser_.SetNextStep([this] { OnPrintNext(); });
  const bool started = !queue_.empty() && PrintRow(queue_[0], true);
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

bool RowPrint::PrintRow(int row, bool first) {
  const std::string reserved = MakeTempFileName();
  if (reserved.empty()) return false;
  const std::string htm = WithExtension(reserved, ".HTM");
  current_ = htm;
  if (first) ports_.ShowCategoryWindow(false);
  std::optional<RowPage> built = ports_.BuildRowPage(row, !g_Options.noHighPrint);
  if (!built) return false;
  std::string attachment;
  if (built->hasAttachment) {
    attachment = WithExtension(htm, "." + SafeFileExtension(built->attachmentExtension));
    current_ = attachment;
    ReplaceAll(built->page, "%url%", attachment.substr(attachment.rfind('/') + 1));
  } else if (first) {
    InjectErrorHandlerScript(built->page);
  }
  if (!WriteBufferToFile(htm, built->page)) return false;
  if (built->hasAttachment) {
    if (!WriteBufferToFile(attachment, built->attachmentBytes)) return false;
    // A picture prints through its wrapper page on the first row only.
    std::string ext = "." + SafeFileExtension(built->attachmentExtension);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (first && (ext == ".gif" || ext == ".jpg" || ext == ".jpeg" || ext == ".png")) current_ = htm;
  }
  browser_.NavigateAndPrint(current_, true, !first);
  return true;
}

void RowPrint::OnPrintNext() {
  DeletePrintTempPage(current_);
  current_.clear();
  // A late step (the pause after a page the user cancelled) finds the loop ended.
  if (queue_.empty()) return;
  if (!ThePrintSession().cancelled) {
    if (++position_ >= queue_.size()) {
      queue_.clear();
      progress_.Close();
      return;
    }
    if (PrintRow(queue_[position_], false)) return;
    DeletePrintTempPage(current_);
    current_.clear();
  }
  End();
}

void RowPrint::End() {
  browser_.Stop();
  queue_.clear();
  progress_.Close();
  ports_.ShowCategoryWindow(true);
}

// ---- a filter or review ----

std::vector<std::string> ReviewPrintList(EntryList& entries, ReviewPrintChoice choice, const GroupKeys& keys,
                                         const std::function<std::string(const CEntry&, int)>& keyText) {
  std::vector<std::string> list;
  if (entries.empty()) return list;
  list.push_back(entries[0].pageFile);
  entries.erase(entries.begin());
  SortEntries(entries, keys);
  const bool indexOnly = choice == ReviewPrintChoice::kIndexOnly;
  if (!indexOnly)
    for (const CEntry& entry : entries) list.push_back(entry.pageFile);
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
    else entry.pageFile = entry.pageFile.substr(entry.pageFile.rfind('/') + 1);
  }
  return list;
}

void ReviewPrint::PrintReview(int filterId, int reviewId, ReviewPrintChoice choice, bool articleDates,
                              bool automation) {
  PrintSession& session = ThePrintSession();
  session.cancelled = false;
  automation_ = automation;
  list_.clear();
  folder_ = MakeTempFolder();
  EntryList entries;
  if (folder_.empty() ||
      !ports_.ExportReviewHtml(folder_, filterId, reviewId, choice == ReviewPrintChoice::kIndexOnly,
                               !g_Options.noHighPrint, articleDates, entries) ||
      entries.empty() || entries[0].pageFile.empty()) {
    End();
    return;
  }
  list_ = ReviewPrintList(entries, choice, ports_.Keys(),
                          [this](const CEntry& e, int key) { return ports_.GroupKeyText(e, key); });
  ports_.ComposeIndexPage(list_[0], entries, articleDates);
  position_ = 1;
  session.counter = 0;
  browser_.SetNextStep([this] { OnPrintNext(); });
  progress_.Open();
  if (choice == ReviewPrintChoice::kArticlesOnly) OnPrintNext(true);
  else browser_.NavigateAndPrint(list_[0], true, false);
}

void ReviewPrint::OnPrintNext(bool startArticlesOnly) {
  // A late step (the pause after a cancelled page) finds the print ended: the cycle
  // and the flag are not handed back twice.
  if (list_.empty()) return;
  if (position_ < list_.size() && !ThePrintSession().cancelled) {
    const std::string file = list_[position_++];
    browser_.NavigateAndPrint(file, true, !startArticlesOnly);
    return;
  }
  End();
}

void ReviewPrint::End() {
  browser_.Stop();
  progress_.Close();
  // Every file the export wrote goes with the folder, attachments included.
  RemoveTempFolder(folder_);
  folder_.clear();
  list_.clear();
  position_ = 0;
  if (automation_) ports_.EndCycle();
  else EndPrintBusy();
}

}  // namespace cv
